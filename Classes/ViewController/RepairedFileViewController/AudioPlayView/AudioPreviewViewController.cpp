/*
 * Plays one audio file at a time behind a small panel with a play button, a position slider and a
 * volume slider. The panel is built on first use, and opening a file replaces the previous player,
 * checks that the audio decodes and leaves the new player ready but not started. From then on a
 * repeating tick copies the player's position to the slider and label. Dragging works the other
 * way: the slider records the chosen time, and the tick pauses the player, then seeks once the
 * handle is released. The button's checked state is the shared record of whether playback is
 * wanted.
 */
#include "ViewController/RepairedFileViewController/AudioPlayView/AudioPreviewViewController.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QVBoxLayout>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTDarkMode.h>

#include <cmath>

#include "CustomUI/View/GifImageView.h"
#include "Dispatch.h"
#include "MediaAsset.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/MediaPlayerRelease.h"
#include "Utilities/QeLog.h"
#include "ViewController/RepairedFileViewController/AudioPlayView/CustomSliderCell.h"

namespace {
// The position slider counts milliseconds.
constexpr double kSliderScale = 1000.0;
} // namespace

AudioPreviewViewController::AudioPreviewViewController(QObject* parent) : QObject(parent) {}

// The timer goes first so that no tick runs against a half-destroyed player or view. The view is
// created without a parent, so it is deleted here.
AudioPreviewViewController::~AudioPreviewViewController()
{
    QeLogInfo(QStringLiteral("audio previewer goes away"));
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
    releasePlayer();
    delete m_view;
}

QSlider* AudioPreviewViewController::progressBar() const { return m_progressBar; }
QSlider* AudioPreviewViewController::volumeSlider() const { return m_volumeSlider; }

QWidget* AudioPreviewViewController::view()
{
    if (m_view)
        return m_view;
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("AudioPreviewViewController"));
    auto* layout = new QVBoxLayout(m_view);
    m_playerImage = new QLabel(m_view);
    m_playerImage->setObjectName(QStringLiteral("playerImage"));
    m_playerImage->setAlignment(Qt::AlignCenter);
    m_playerImage->setMinimumSize(120, 120);
    m_playerImage->setScaledContents(false);
    layout->addWidget(m_playerImage, 1);
    m_audioPlayGIfImg = new GifImageView(m_view);
    m_audioPlayGIfImg->setObjectName(QStringLiteral("audioPlayGIfImg"));
    m_audioPlayGIfImg->setFixedHeight(40);
    layout->addWidget(m_audioPlayGIfImg);

    auto* controls = new QHBoxLayout;
    m_startPlayingButton = new QPushButton(m_view);
    m_startPlayingButton->setObjectName(QStringLiteral("startPlayingButton"));
    m_startPlayingButton->setCheckable(true);
    m_startPlayingButton->setFixedSize(32, 32);
    m_currentTimeLabel = new QLabel(m_view);
    m_currentTimeLabel->setObjectName(QStringLiteral("currentTimeLabel"));
    m_progressBar = new CustomSliderCell(Qt::Horizontal, m_view);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_totalTimeLabel = new QLabel(m_view);
    m_totalTimeLabel->setObjectName(QStringLiteral("totalTimeLabel"));
    m_volumeBtn = new VyTButton(m_view);
    m_volumeBtn->setObjectName(QStringLiteral("volumeBtn"));
    m_volumeBtn->setFixedSize(24, 24);
    controls->addWidget(m_startPlayingButton);
    controls->addWidget(m_currentTimeLabel);
    controls->addWidget(m_progressBar, 1);
    controls->addWidget(m_totalTimeLabel);
    controls->addWidget(m_volumeBtn);
    layout->addLayout(controls);

    m_volumeView = new QWidget(m_view);
    m_volumeView->setObjectName(QStringLiteral("volumeView"));
    auto* volumeLayout = new QHBoxLayout(m_volumeView);
    m_volumeSlider = new CustomSliderCell(Qt::Horizontal, m_volumeView);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    m_volumeSlider->setRange(0, 100);
    m_volumeValue = new QLabel(m_volumeView);
    m_volumeValue->setObjectName(QStringLiteral("volumeValue"));
    volumeLayout->addWidget(m_volumeSlider, 1);
    volumeLayout->addWidget(m_volumeValue);
    layout->addWidget(m_volumeView);

    m_progressBar->setRange(0, 0);
    m_progressBar->setValue(0);
    m_progressBar->setTracking(true);
    // Runs for drags and for values set in code, except in the tick, which blocks the signal. It
    // only records the time and updates the label, for example 1500 becomes 1.5 s; the player
    // itself is moved by the tick after a drag.
    connect(m_progressBar, &QSlider::valueChanged, this, [this](int value) {
        m_currentTime = float(value / kSliderScale);
        sliderChanged();
    });
    m_volumeView->hide();
    m_volumeSlider->setValue(0);
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this] { volumeSliderChanged(); });
    // Connected to clicked, not toggled: setButtonPlaying changes the checked state from code, and
    // that must not come back here as a user action.
    connect(m_startPlayingButton, &QPushButton::clicked, this, [this] { startAction(); });
    m_volumeBtn->setButtonStyle(0);
    m_volumeBtn->setCornerRadius(4);
    m_volumeBtn->setButtonStateImages({imageNamed(QStringLiteral("audioPlay.volume")),
                                       imageNamed(QStringLiteral("audioPlay.volume_down")),
                                       imageNamed(QStringLiteral("audioPlay.volume")),
                                       imageNamed(QStringLiteral("audioPlay.volume"))});
    // isHidden reports the panel's own setting, so the toggle also works while the parent is not
    // on screen.
    connect(m_volumeBtn, &QAbstractButton::clicked, this, [this] { m_volumeView->setVisible(m_volumeView->isHidden()); });
    m_currentTime = 0;
    m_flag = 0;
    m_currentTimeLabel->setText(timeToString(0));
    m_totalTimeLabel->setText(timeToString(0));
    setButtonPlaying(false);

    // The tick runs on the main queue as long as the previewer lives, player or not.
    QPointer<AudioPreviewViewController> guard(this);
    // The guard turns null with the previewer, so a tick that still arrives afterwards does
    // nothing.
    m_timer = std::make_unique<DispatchTimer>(DispatchQueue::main(), tickInterval(), [guard] {
        if (guard)
            guard->tick();
    });
    m_timer->start();

    applyAppearance();
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this] { applyAppearance(); });
    return m_view;
}

// Also runs on a theme change in the middle of playback; the checked button then keeps the newly
// loaded animation moving.
void AudioPreviewViewController::applyAppearance()
{
    m_animationName = VyTDarkMode::isDarkMode() ? QStringLiteral("audioPlayGif_dark") : QStringLiteral("audioPlayGif");
    m_audioPlayGIfImg->setImage(imageNamed(m_animationName));
    m_audioPlayGIfImg->stop();
    m_audioPlayGIfImg->loadGIFWithImageName(m_animationName);
    // It moves only while playing.
    if (!m_startPlayingButton->isChecked())
        m_audioPlayGIfImg->stop();
}

void AudioPreviewViewController::setButtonPlaying(bool playing)
{
    m_startPlayingButton->setChecked(playing);
    // The same glyphs as the enhancement preview's play button.
    m_startPlayingButton->setIcon(QIcon(QPixmap::fromImage(
        imageNamed(playing ? QStringLiteral("stopIcon") : QStringLiteral("StartPlayingIcon")))));
    m_startPlayingButton->setIconSize(QSize(24, 24));
    m_startPlayingButton->setToolTip(playing ? tr("Pause") : tr("Play"));
}

// The player is deleted before the output because it still refers to it. Clearing the duration
// makes later seeks clamp to 0 until another file is opened. Calling this without a player does
// nothing.
void AudioPreviewViewController::releasePlayer()
{
    if (!m_audioPlayer)
        return;
    releaseMediaPipeline(*m_audioPlayer);
    delete m_audioPlayer;
    delete m_audioOutput;
    m_audioPlayer = nullptr;
    m_audioOutput = nullptr;
    m_duration = 0;
}

// Can be called before the panel exists. Unlike pause, it gives up the player, so play returns
// false until playFromPath succeeds again.
void AudioPreviewViewController::stop()
{
    if (m_view)
        setButtonPlaying(false);
    if (m_audioPlayGIfImg)
        m_audioPlayGIfImg->stop();
    releasePlayer();
}

// Prepares the file without starting it; the caller follows with play. On false no player exists,
// the times read zero and the button shows its play state.
bool AudioPreviewViewController::playFromPath(const QString& path, const QImage& image)
{
    view();
    // The old player goes before the new file is checked, so a failed open also ends the previous
    // sound.
    releasePlayer();
    m_path = path;
    setButtonPlaying(false);
    m_audioPlayGIfImg->stop();
    const QImage artwork = image.isNull() ? imageNamed(QStringLiteral("audioPlayer")) : image;
    // Fits the artwork into a 240 by 240 box without distortion: 480 by 240 becomes 240 by 120.
    m_playerImage->setPixmap(artwork.isNull() ? QPixmap()
                                              : QPixmap::fromImage(artwork.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    const auto reset = [this] {
        m_currentTimeLabel->setText(timeToString(0));
        m_totalTimeLabel->setText(timeToString(0));
        // With no duration to use, the slider gets a placeholder range of 100 s, that is 100000
        // steps.
        m_progressBar->setRange(0, int(100 * kSliderScale));
        m_progressBar->setValue(0);
    };
    if (!QFileInfo::exists(path)) {
        QeLogError(QStringLiteral("the preview file does not exist: %1").arg(path));
        reset();
        return false;
    }
    // Answered at once: the probe has a deadline, so a damaged or stalled file cannot hold the page.
    double duration = 0;
    bool playable = false;
    {
        // The inner scope destroys the probe before the player opens the same file.
        MediaAsset asset(path, probeDeadline());
        playable = asset.isOpen() && asset.hasDecodableAudio();
        duration = asset.durationSeconds();
    }
    if (!playable) {
        QeLogInfo(QStringLiteral("no audio that decodes in %1").arg(QFileInfo(path).fileName()));
        reset();
        return false;
    }
    m_audioPlayer = new QMediaPlayer(this);
    m_audioOutput = new QAudioOutput(this);
    m_audioPlayer->setAudioOutput(m_audioOutput);
    m_audioPlayer->setSource(QUrl::fromLocalFile(path));
    // A negative duration becomes 0, and so does NaN, because std::max returns its first argument
    // when the comparison fails. seek relies on this value never being below its lower bound of 0.
    m_duration = std::max(0.0, duration);
    connect(m_audioPlayer, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            QeLogInfo(QStringLiteral("audio playback finished"));
            // The player is kept at the end of the file, so the button can start it again without
            // reopening.
            pause();
        } else if (status == QMediaPlayer::InvalidMedia) {
            QeLogError(QStringLiteral("audio decode error"));
        }
    });
    connect(m_audioPlayer, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        // The duration is only ever raised: a probed 10.0 s becomes 10.4 s if the player reports
        // that, while 9.8 s is ignored. The slider range and total label catch up on the next
        // tick.
        if (ms > 0 && ms / kSliderScale > m_duration)
            m_duration = ms / kSliderScale;
    });
    m_currentTime = 0;
    m_currentTimeLabel->setText(timeToString(0));
    m_progressBar->setRange(0, int(std::lround(m_duration * kSliderScale)));
    m_progressBar->setValue(0);
    // Must come after the player is created, since timeToString gives zeros without one.
    m_totalTimeLabel->setText(timeToString(m_duration));
    const int volume = int(m_audioOutput->volume() * 100);
    // The slider follows the new output's volume, not the reverse. The label is set separately
    // because an unchanged slider value emits no signal.
    m_volumeSlider->setValue(volume);
    m_volumeValue->setText(QString::asprintf("%d", volume));
    QeLogInfo(QStringLiteral("audio previewer opened %1: %2 s, volume %3")
                  .arg(QFileInfo(path).fileName()).arg(m_duration).arg(volume));
    return true;
}

bool AudioPreviewViewController::play()
{
    if (!m_audioPlayer)
        return false;
    setButtonPlaying(true);
    m_audioPlayGIfImg->resume();
    m_audioPlayer->play();
    return true;
}

// Keeps the player and its position, so play continues from the same place.
bool AudioPreviewViewController::pause()
{
    if (!m_audioPlayer)
        return false;
    setButtonPlaying(false);
    m_audioPlayGIfImg->stop();
    m_audioPlayer->pause();
    return true;
}

// A checkable button has already flipped when clicked arrives, so its checked state is what the
// user now wants. Without a player that flip is undone.
void AudioPreviewViewController::startAction()
{
    if (!m_audioPlayer) {
        setButtonPlaying(false);
        return;
    }
    if (m_startPlayingButton->isChecked())
        play();
    else
        pause();
}

void AudioPreviewViewController::sliderChanged()
{
    m_currentTimeLabel->setText(timeToString(m_currentTime));
}

// Slider value 35 sets the output to 0.35. Without an output only the label changes.
void AudioPreviewViewController::volumeSliderChanged()
{
    if (m_audioOutput)
        m_audioOutput->setVolume(float(m_volumeSlider->value() / 100.0));
    m_volumeValue->setText(QString::asprintf("%d", m_volumeSlider->value()));
}

void AudioPreviewViewController::setCurrentTime(float seconds)
{
    view();
    // The slider goes first because its signal stores a time rounded to milliseconds and limited
    // to the slider's range; the next line then restores the exact value.
    m_progressBar->setValue(int(std::lround(double(seconds) * kSliderScale)));
    m_currentTime = seconds;
}

// Fractions are cut, not rounded: 3725.9 gives 01:02:05. Negative, infinite or NaN times give
// zeros, which also keeps the integer conversion defined.
QString AudioPreviewViewController::timeToString(double seconds) const
{
    if (!m_audioPlayer || !std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("00:00:00");
    const auto whole = static_cast<long long>(seconds);
    return QString::asprintf("%02lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
}

// A set positionProvider takes precedence over the player's own position.
double AudioPreviewViewController::playerPosition() const
{
    if (positionProvider)
        return positionProvider();
    return m_audioPlayer ? m_audioPlayer->position() / kSliderScale : 0;
}

// The clamped target is remembered even when there is no player to move.
void AudioPreviewViewController::seek(double seconds)
{
    m_lastSeek = std::clamp(seconds, 0.0, m_duration);
    if (m_audioPlayer)
        m_audioPlayer->setPosition(qint64(std::lround(m_lastSeek * kSliderScale)));
}

// Handles three states in order: handle held, handle just released, and normal running. m_flag is
// 1 from the first tick that sees the handle held until the tick that performs the seek, so a drag
// causes one pause and one seek.
void AudioPreviewViewController::tick()
{
    if (!m_audioPlayer || !m_view)
        return;
    if (m_progressBar->isSliderDown()) {
        // Held: pause once, leaving the button and the animation as they are.
        if (m_flag == 0) {
            m_flag = 1;
            // Pauses the player directly, because pause() would uncheck the button that the
            // release step reads to decide whether to resume.
            m_audioPlayer->pause();
        }
        return;
    }
    if (m_flag == 1) {
        // Let go: a release at the very end moves a little back so playback does not end at once.
        const double chosen = m_currentTime;
        // Whole seconds are compared. With a duration of 10.4 s, releasing at 9.8 seeks to 9.8,
        // while releasing at 10.1 seeks to 9.9. In a file shorter than a second the result can
        // fall below 0, which seek clamps.
        seek(std::floor(chosen) < std::floor(m_duration) ? chosen : chosen - 0.2);
        m_flag = 0;
        if (m_startPlayingButton->isChecked())
            m_audioPlayer->play();
        else
            m_audioPlayer->pause();
        // The position is read again only on the next tick, since the player may not have
        // completed the seek yet.
        return;
    }
    const double position = playerPosition();
    m_currentTimeLabel->setText(timeToString(position));
    // Stays in force to the end of the function. Without it, moving the slider here would run the
    // same handler as a drag and overwrite the label and the current time with the slider's value.
    const QSignalBlocker quiet(m_progressBar);
    m_progressBar->setValue(int(std::lround(position * kSliderScale)));
    m_currentTime = float(position);
    // True after the player reported a longer duration: going from 10.0 s to 10.4 s raises the
    // maximum from 10000 to 10400.
    if (m_progressBar->maximum() < int(std::lround(m_duration * kSliderScale))) {
        m_progressBar->setMaximum(int(std::lround(m_duration * kSliderScale)));
        m_totalTimeLabel->setText(timeToString(m_duration));
    }
}
