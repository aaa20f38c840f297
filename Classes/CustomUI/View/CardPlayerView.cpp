#include "CustomUI/View/CardPlayerView.h"

#include "Utilities/MediaPlayerRelease.h"

#include <QMediaPlayer>
#include <QUrl>

CardPlayerView::CardPlayerView(const QString& moviePath, QWidget* parent)
    : QVideoWidget(parent)
    , m_moviePath(moviePath)
    , m_player(new QMediaPlayer(this))
{
    setAspectRatioMode(Qt::IgnoreAspectRatio);
    // No audio output: the previews are silent and need no sound device.
    m_player->setVideoOutput(this);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            endOfMedia();
    });
}

CardPlayerView::~CardPlayerView()
{
    m_endHandler = nullptr;
    m_player->disconnect(this);
    releaseMediaPipeline(*m_player);
}

void CardPlayerView::playFromStart()
{
    m_playing = true;
    // The movie is opened at its first play: a page holds several previews, most never played.
    if (m_player->source().isEmpty() && !m_moviePath.isEmpty())
        m_player->setSource(QUrl::fromLocalFile(m_moviePath));
    m_player->setPosition(0);
    m_player->play();
}

void CardPlayerView::pause()
{
    m_playing = false;
    m_player->pause();
}

void CardPlayerView::endOfMedia()
{
    // A copy: the handler may clear itself.
    const std::function<void()> handler = m_endHandler;
    if (handler)
        handler();
}
