/*
 * Builds a video surface with a play button and a position slider under it, and binds them to
 * whichever player setPlayer receives. User input goes from the controls to the player, while the
 * player's state, duration and position signals come back to refresh the controls. m_connections
 * holds the links to the current player, so they must be cut before another one is bound.
 */
#include "CustomUI/View/PlayerView.h"

#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "Utilities/Localization.h"

PlayerView::PlayerView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_video = new QVideoWidget(this);
    m_video->setObjectName(QStringLiteral("videoWidget"));
    layout->addWidget(m_video, 1);
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(8, 0, 8, 4);
    m_playButton = new QPushButton(this);
    m_playButton->setObjectName(QStringLiteral("playButton"));
    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setObjectName(QStringLiteral("positionSlider"));
    controls->addWidget(m_playButton);
    controls->addWidget(m_position, 1);
    layout->addLayout(controls);
    connect(m_playButton, &QPushButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    // sliderMoved fires only while the user drags, so the setValue calls made during playback do
    // not seek in turn. The target is held between 0 and the duration, which gives 0 while the
    // duration is still 0.
    connect(m_position, &QSlider::sliderMoved, this, [this](int value) {
        if (m_player)
            m_player->setPosition(qBound<qint64>(0, qint64(value), m_player->duration()));
    });
    updateControls();
}

PlayerView::~PlayerView() = default;

void PlayerView::setPlayer(QMediaPlayer* player)
{
    // Cut first, even when the same player is passed again: otherwise each call would add another
    // set of handlers.
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // The previous player must let go of the video surface before the new one takes it.
    if (m_player && m_player != player)
        m_player->setVideoOutput(nullptr);
    m_player = player;
    if (player) {
        player->setVideoOutput(m_video);
        m_connections << connect(player, &QMediaPlayer::playbackStateChanged, this, [this] { updateControls(); })
                      << connect(player, &QMediaPlayer::durationChanged, this, [this] { updateControls(); })
                      << connect(player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
                             // While the user holds the handle, playback must not pull it away.
                             if (!m_position->isSliderDown())
                                 m_position->setValue(int(qMin<qint64>(position, INT_MAX)));
                         });
    }
    updateControls();
}

void PlayerView::updateControls()
{
    const bool playing = m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
    m_playButton->setText(playing ? localizedString("Pause") : localizedString("Play"));
    m_playButton->setEnabled(m_player);
    m_position->setEnabled(m_player);
    // Positions are 64-bit milliseconds but the slider holds an int, hence the cap. Without a
    // player the range collapses to 0.
    m_position->setRange(0, m_player ? int(qMin<qint64>(m_player->duration(), INT_MAX)) : 0);
}
