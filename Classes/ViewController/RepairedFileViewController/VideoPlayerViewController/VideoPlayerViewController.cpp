/*
 * Plays one local video at a time in a lazily built widget. Starting a file tears down the
 * previous player and its audio output, then connects a new pair to the same player view. Stopping
 * only pauses, so the file stays loaded until the next start or destruction.
 */
#include "ViewController/RepairedFileViewController/VideoPlayerViewController/VideoPlayerViewController.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVBoxLayout>

#include "CustomUI/View/PlayerView.h"
#include "Utilities/MediaPlayerRelease.h"

VideoPlayerViewController::VideoPlayerViewController(QObject* parent) : QObject(parent) {}

VideoPlayerViewController::~VideoPlayerViewController()
{
    // The player must be detached while the player view still exists, since deleting m_view also
    // deletes that child.
    releasePlayer();
    delete m_view;
}

QWidget* VideoPlayerViewController::view()
{
    if (!m_view) {
        m_view = new QWidget;
        m_view->setObjectName(QStringLiteral("VideoPlayerViewController"));
        auto* layout = new QVBoxLayout(m_view);
        layout->setContentsMargins(0, 0, 0, 0);
        m_playerView = new PlayerView(m_view);
        m_playerView->setObjectName(QStringLiteral("playerView"));
        layout->addWidget(m_playerView);
    }
    return m_view;
}

PlayerView* VideoPlayerViewController::playerView()
{
    view();
    return m_playerView;
}

void VideoPlayerViewController::releasePlayer()
{
    if (!m_player)
        return;
    // Dropping the source also closes the file before the player goes.
    releaseMediaPipeline(*m_player);
    // The view lets go of the player before it is deleted, so it is not left with a dangling
    // pointer.
    if (m_playerView)
        m_playerView->setPlayer(nullptr);
    delete m_player;
    delete m_audioOutput;
    m_player = nullptr;
    m_audioOutput = nullptr;
    m_playerItem.clear();
}

void VideoPlayerViewController::playFile(const QString& path)
{
    releasePlayer();
    m_playerItem = QUrl::fromLocalFile(path);
    m_player = new QMediaPlayer(this);
    m_audioOutput = new QAudioOutput(this);
    m_player->setAudioOutput(m_audioOutput);
    // Goes through playerView(), which builds the widget if nobody has asked for it yet.
    playerView()->setPlayer(m_player);
    m_player->setSource(m_playerItem);
    m_player->play();
}

void VideoPlayerViewController::stop()
{
    if (m_player)
        m_player->pause();
}
