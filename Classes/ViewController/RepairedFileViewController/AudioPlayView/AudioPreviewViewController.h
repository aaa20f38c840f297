#pragma once
// Plays one repaired audio file: artwork, a sound animation, play/pause, a position slider with
// elapsed and total time, and a pop-up volume slider. playFromPath() opens a file paused and
// answers at once whether it can be played, from a probe with a deadline. A tick on the main
// queue moves the slider while playing and applies the knob when the user lets go. Main thread.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>

class CustomSliderCell;
class DispatchTimer;
class GifImageView;
class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class VyTButton;

class AudioPreviewViewController : public QObject {
    Q_OBJECT

public:
    explicit AudioPreviewViewController(QObject* parent = nullptr);
    ~AudioPreviewViewController() override;

    static constexpr std::chrono::milliseconds probeDeadline() { return std::chrono::seconds(5); }
    static constexpr std::chrono::milliseconds tickInterval() { return std::chrono::milliseconds(30); }

    // Built on first use; starts the tick.
    QWidget* view();

    // Opens the file paused; false when it does not exist or holds no audio that decodes.
    bool playFromPath(const QString& path, const QImage& image);
    bool play();
    bool pause();
    // Ends playback and lets go of the file.
    void stop();

    QString path() const { return m_path; }
    QMediaPlayer* audioPlayer() const { return m_audioPlayer; }
    double duration() const { return m_duration; }
    float currentTime() const { return m_currentTime; }
    // Writes the position as the slider's knob would (seconds).
    void setCurrentTime(float seconds);

    QString timeToString(double seconds) const;

    QPushButton* startPlayingButton() const { return m_startPlayingButton; }
    QLabel* currentTimeLabel() const { return m_currentTimeLabel; }
    QLabel* totalTimeLabel() const { return m_totalTimeLabel; }
    QSlider* progressBar() const;
    QSlider* volumeSlider() const;
    QLabel* volumeValue() const { return m_volumeValue; }
    QWidget* volumeView() const { return m_volumeView; }
    VyTButton* volumeBtn() const { return m_volumeBtn; }
    GifImageView* audioPlayGIfImg() const { return m_audioPlayGIfImg; }
    QString animationName() const { return m_animationName; }

    // Where the last seek sent the player (seconds, after clamping).
    double lastSeek() const { return m_lastSeek; }

    // The player's position as the tick reads it; tests replace it (a player's clock is real time).
    std::function<double()> positionProvider;

private:
    void tick();
    void seek(double seconds);
    double playerPosition() const;
    void releasePlayer();
    void applyAppearance();
    void startAction();
    void sliderChanged();
    void volumeSliderChanged();
    void setButtonPlaying(bool playing);

    QPointer<QWidget> m_view;
    QString m_path;
    QMediaPlayer* m_audioPlayer = nullptr;
    QAudioOutput* m_audioOutput = nullptr;
    double m_duration = 0;
    float m_currentTime = 0;
    int m_flag = 0;
    double m_lastSeek = 0;
    std::unique_ptr<DispatchTimer> m_timer;
    QString m_animationName;

    QPushButton* m_startPlayingButton = nullptr;
    QLabel* m_currentTimeLabel = nullptr;
    QLabel* m_totalTimeLabel = nullptr;
    CustomSliderCell* m_progressBar = nullptr;
    QLabel* m_playerImage = nullptr;
    VyTButton* m_volumeBtn = nullptr;
    QWidget* m_volumeView = nullptr;
    CustomSliderCell* m_volumeSlider = nullptr;
    QLabel* m_volumeValue = nullptr;
    GifImageView* m_audioPlayGIfImg = nullptr;
};
