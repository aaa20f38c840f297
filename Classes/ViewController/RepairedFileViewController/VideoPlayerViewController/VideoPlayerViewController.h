#pragma once
// Plays one video inside the preview window: a player view with its own controls, and the player
// of the last file given. Each playFile() replaces the player; stop() pauses it. The owner decides
// beforehand whether the file can be played. Main thread.
#include <QPointer>
#include <QUrl>
#include <QWidget>

class PlayerView;
class QAudioOutput;
class QMediaPlayer;

class VideoPlayerViewController : public QObject {
    Q_OBJECT

public:
    explicit VideoPlayerViewController(QObject* parent = nullptr);
    ~VideoPlayerViewController() override;

    QWidget* view();
    PlayerView* playerView();

    // Opens the file and starts playing it at once.
    void playFile(const QString& path);
    // Pauses the current player, when there is one.
    void stop();

    QMediaPlayer* player() const { return m_player; }
    QUrl playerItem() const { return m_playerItem; }

private:
    void releasePlayer();

    QPointer<QWidget> m_view;
    PlayerView* m_playerView = nullptr;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audioOutput = nullptr;
    QUrl m_playerItem;
};
