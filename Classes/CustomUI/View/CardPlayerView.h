#pragma once
// A silent movie view of a card preview: a QVideoWidget with its own player, no controls. The
// owner plays it from the start, pauses it and sets what happens at the end of the movie (a
// loop, a pause on the last frame, a swap back to the still image); the end handler runs on the
// main thread. The movie is opened at the first play; one that cannot be played leaves the view
// blank. Main thread.
#include <QVideoWidget>

#include <functional>

class QMediaPlayer;

class CardPlayerView : public QVideoWidget
{
    Q_OBJECT

public:
    CardPlayerView(const QString& moviePath, QWidget* parent);
    ~CardPlayerView() override;

    QString moviePath() const { return m_moviePath; }
    QMediaPlayer* player() const { return m_player; }

    // Rewinds to time zero and plays.
    void playFromStart();
    void pause();
    // Whether the owner last asked it to play (the media may still be loading).
    bool isPlaying() const { return m_playing; }

    // Observes the end of the movie; an empty handler stops observing.
    void setEndHandler(std::function<void()> handler) { m_endHandler = std::move(handler); }
    bool isObservingEnd() const { return bool(m_endHandler); }
    // What the player's end of media runs; tests call it to stand for the end.
    void endOfMedia();

private:
    QString m_moviePath;
    QMediaPlayer* m_player = nullptr;
    bool m_playing = false;
    std::function<void()> m_endHandler;
};
