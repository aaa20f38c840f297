/*
 * Drives the audio preview with a generated two-second WAV file and checks what its labels,
 * sliders, button and animation show. Time is a manual clock: each tick moves it by one interval
 * and flushes events, which is when the controller takes over the position or notices that the
 * knob was pressed or released. A separate test checks the geometry of the slider's filled part,
 * which needs neither player nor clock.
 */
#include "ViewController/RepairedFileViewController/AudioPlayView/AudioPreviewViewController.h"
#include "ViewController/RepairedFileViewController/AudioPlayView/CustomSliderCell.h"

#include <gtest/gtest.h>

#include <QAudioOutput>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <cmath>

#include "AppearanceSwitch.h"
#include "CustomUI/View/GifImageView.h"
#include "Dispatch.h"
#include "MediaFixtures.h"
#include "TestSupport.h"

namespace {

class AudioPreviewTest : public ::testing::Test {
protected:
    // The clock is installed before a test constructs its controller, so the controller's timing
    // runs on it from the start.
    void SetUp() override
    {
        clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(clock);
        wav = dir.filePath("song.wav");
        ASSERT_TRUE(MediaFixtures::writeWav(wav, 2, false));
    }
    void TearDown() override { DispatchClock::setCurrent(nullptr); }
    // Advancing the clock makes the timer due; flushing events lets the resulting work run before
    // the test looks.
    void tick()
    {
        clock->advance(AudioPreviewViewController::tickInterval());
        TestSupport::flushEvents();
    }
    std::shared_ptr<ManualClock> clock;
    QTemporaryDir dir;
    QString wav;
};

// One controller goes through three paths that must be refused and then a good one, so leftovers
// of a failed opening would show. The good file comes last because the checks after the loop need
// it open.
TEST_F(AudioPreviewTest, OpensPausedOrRefusesWhatHoldsNoAudio)
{
    AudioPreviewViewController preview;
    const QString noise = dir.filePath("noise.mp3");
    QByteArray bytes(8192, '\0');
    // A fixed pattern, starting 7, 138, 16, gives the same non-audio bytes on each run, so the
    // refusal rests on the content and not on the .mp3 name.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + 7) % 253);
    ASSERT_TRUE(MediaFixtures::writeAll(noise, bytes));
    struct Case { QString path; bool opens; };
    const Case cases[] = {{dir.filePath("missing.wav"), false}, {noise, false}, {dir.path(), false}, {wav, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(preview.playFromPath(c.path, QImage()), c.opens) << c.path.toStdString();
        // The path is remembered even when opening fails.
        EXPECT_EQ(preview.path(), c.path);
        EXPECT_FALSE(preview.startPlayingButton()->isChecked());
        EXPECT_EQ(preview.currentTimeLabel()->text(), "00:00:00");
        if (!c.opens) {
            EXPECT_EQ(preview.audioPlayer(), nullptr);
            EXPECT_EQ(preview.totalTimeLabel()->text(), "00:00:00");
            EXPECT_EQ(preview.progressBar()->value(), 0);
            EXPECT_FALSE(preview.play());
        }
    }
    ASSERT_TRUE(preview.audioPlayer());
    EXPECT_NE(preview.audioPlayer()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(preview.totalTimeLabel()->text(), "00:00:02");
    EXPECT_EQ(preview.volumeSlider()->value(), 100);
    EXPECT_EQ(preview.volumeValue()->text(), "100");
    preview.volumeSlider()->setValue(37);
    EXPECT_EQ(preview.volumeValue()->text(), "37");
    // The slider runs to 100 and the output to 1.0, so 37 becomes 0.37.
    EXPECT_NEAR(preview.audioPlayer()->audioOutput()->volume(), 0.37, 0.001);
}

// Fractions are cut, not rounded: 59.9 stays at 59 seconds. 3725 is 1 hour, 2 minutes and 5
// seconds, hours may grow past two digits, and NaN is written as zero.
TEST_F(AudioPreviewTest, WritesTimesAsHoursMinutesSeconds)
{
    AudioPreviewViewController preview;
    EXPECT_EQ(preview.timeToString(3725), "00:00:00") << "without a player";
    ASSERT_TRUE(preview.playFromPath(wav, QImage()));
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"}, {59.9, "00:00:59"}, {3725, "01:02:05"}, {360000, "100:00:00"}, {NAN, "00:00:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(preview.timeToString(seconds), text) << seconds;
}

TEST_F(AudioPreviewTest, HoldingTheKnobPausesAndLettingGoSeeksAndResumesAsTheButtonSays)
{
    AudioPreviewViewController preview;
    ASSERT_TRUE(preview.playFromPath(wav, QImage()));
    double position = 0.5;
    // Replaces the player's own position, so the test decides where playback stands and does not
    // depend on real audio running.
    preview.positionProvider = [&] { return position; };
    // The button shows its glyph in both states, not a blank face.
    EXPECT_FALSE(preview.startPlayingButton()->icon().isNull());
    ASSERT_TRUE(preview.play());
    EXPECT_FALSE(preview.startPlayingButton()->icon().isNull());
    tick();
    EXPECT_FLOAT_EQ(preview.currentTime(), 0.5f);
    // The bar counts in thousandths of a second: 0.5 s is 500.
    EXPECT_EQ(preview.progressBar()->value(), 500);

    // Pressing the knob takes effect at the next tick, so each change of the slider state is
    // followed by one.
    preview.progressBar()->setSliderDown(true);
    tick();
    EXPECT_TRUE(preview.startPlayingButton()->isChecked()) << "the button stays as it was";
    preview.setCurrentTime(2.0f); // dragged to the very end
    EXPECT_EQ(preview.currentTimeLabel()->text(), "00:00:02");
    position = 9; // the player must not move the knob while it is held
    tick();
    EXPECT_FLOAT_EQ(preview.currentTime(), 2.0f);
    preview.progressBar()->setSliderDown(false);
    tick();
    // The end was chosen at 2.0 s, and 2.0 - 0.2 gives 1.8, which leaves a little to play after
    // the release.
    EXPECT_NEAR(preview.lastSeek(), 1.8, 1e-6) << "a release at the end moves 0.2 s back";
    EXPECT_TRUE(preview.startPlayingButton()->isChecked());

    // Released in the middle: the chosen point itself; the button in pause keeps it paused.
    preview.pause();
    preview.progressBar()->setSliderDown(true);
    tick();
    preview.setCurrentTime(0.75f);
    preview.progressBar()->setSliderDown(false);
    tick();
    EXPECT_NEAR(preview.lastSeek(), 0.75, 1e-6);
    EXPECT_NE(preview.audioPlayer()->playbackState(), QMediaPlayer::PlayingState);
    // Pausing again while already paused must change nothing.
    preview.pause();
    EXPECT_FALSE(preview.startPlayingButton()->isChecked());
    EXPECT_FALSE(preview.audioPlayGIfImg()->isAnimating());
}

// The file is open but not playing. A change of appearance must swap the animation's name without
// setting it in motion, and the second pass shows that the light name comes back.
TEST_F(AudioPreviewTest, TheAnimationFollowsTheAppearanceWithoutStarting)
{
    AudioPreviewViewController preview;
    ASSERT_TRUE(preview.playFromPath(wav, QImage()));
    for (const bool dark : {true, false}) {
        AppearanceSwitch appearance(dark);
        TestSupport::flushEvents();
        EXPECT_EQ(preview.animationName(), dark ? "audioPlayGif_dark" : "audioPlayGif");
        EXPECT_FALSE(preview.audioPlayGIfImg()->isAnimating());
    }
}

// The width is the bar's length times the value's share of the range: 5 of 0 to 10 fills 50 of
// 100. Values outside are clamped to 0 or 100, and an empty range or NaN fills nothing instead of
// dividing by zero.
TEST(CustomSliderCell, FillsTheBarUpToTheValueAndNothingForAnEmptyRange)
{
    const QRectF bar(10, 20, 100, 4);
    struct Case { double value, minimum, maximum; double width; };
    const Case cases[] = {{5, 0, 10, 50}, {0, 0, 0, 0}, {3, 3, 3, 0}, {20, 0, 10, 100}, {-5, 0, 10, 0}, {NAN, 0, 10, 0}};
    for (const Case& c : cases) {
        const QRectF fill = CustomSliderCell::fillRect(bar, c.value, c.minimum, c.maximum, Qt::Horizontal);
        EXPECT_DOUBLE_EQ(fill.width(), c.width) << c.value << " " << c.maximum;
        EXPECT_TRUE(std::isfinite(fill.x()) && std::isfinite(fill.width()));
    }
    // A vertical bar fills from the bottom: 25 of 100 is 25 high, so its top lies at 100 - 25 =
    // 75.
    const QRectF vertical = CustomSliderCell::fillRect(QRectF(0, 0, 4, 100), 25, 0, 100, Qt::Vertical);
    EXPECT_EQ(vertical, QRectF(0, 75, 4, 25));
}

} // namespace
