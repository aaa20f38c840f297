/*
 * Plays the animated views on a manual clock, so that the frame shown after each tick can be
 * checked exactly, and tries the resize helpers on a painted picture. The fixture installs the
 * clock before a view is made. Its step() advances the clock and then runs the event loop, because
 * a due tick is posted to the main queue and does not run within advance(). The GIF timing test
 * writes its own file with makeGif(), and the resize tests need no clock.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "CustomUI/View/AnimatedImage.h"
#include "CustomUI/View/GifImageView.h"
#include "CustomUI/View/ImageResize.h"
#include "Dispatch.h"

namespace {

using namespace std::chrono_literals;

// Time moves only when a test says so; every step lets the main queue run what fell due.
class ManualTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(m_clock);
    }
    void TearDown() override { DispatchClock::setCurrent(nullptr); }

    void step(std::chrono::milliseconds d)
    {
        m_clock->advance(d);
        // Several rounds, so that work posted by a running tick gets its turn as well.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    std::shared_ptr<ManualClock> m_clock;
};

qint64 indexOf(const QList<QImage>& frames, const QImage& image)
{
    for (qint64 i = 0; i < frames.size(); ++i) {
        // cacheKey() identifies the image data rather than comparing pixels, so two frames that
        // look alike are still told apart. The result is -1 when the image is not one of the list.
        if (frames[i].cacheKey() == image.cacheKey())
            return i;
    }
    return -1;
}

using AnimatedImageTest = ManualTime;

TEST_F(AnimatedImageTest, EnterShowsAllButTheLastFrameThenTheExitFollows)
{
    AnimatedImage view(QRect(0, 0, 96, 96), nullptr);
    view.setType(0);
    const QList<QImage> enter = view.mouseEnterframes();
    const QList<QImage> exit = view.mouseExitedframes();
    ASSERT_EQ(enter.size(), 26);
    ASSERT_EQ(exit.size(), 24);
    EXPECT_EQ(AnimatedImage::frameNames(0, true).first(), QStringLiteral("video-00"));
    EXPECT_EQ(AnimatedImage::frameNames(9, false).last(), QStringLiteral("add-54"));

    view.mouseEntered();
    ASSERT_TRUE(view.isAnimating());
    QList<qint64> shown;
    // 60 ticks are more than the 26 enter frames need, so a sequence that does not end fails the
    // test instead of hanging it.
    for (int tick = 0; tick < 60; ++tick) {
        step(33ms);
        if (tick == 10)
            view.mouseExited();  // leaving mid-sequence lets it finish first
        if (const qint64 i = indexOf(enter, view.image()); i >= 0)
            shown.append(i);
        if (!view.isPlayingEnterFrames())
            break;
    }
    // Of the 26 enter frames, 0 to 24 must show once each and in order; the last, index 25, is
    // left out. The exit at tick 10 must not cut this short.
    QList<qint64> expected;
    for (int i = 0; i < 25; ++i)
        expected.append(i);
    EXPECT_EQ(shown, expected);

    // The exit sequence started by itself and rests on its next-to-last frame.
    ASSERT_TRUE(view.isAnimating());
    EXPECT_FALSE(view.isPlayingEnterFrames());
    for (int tick = 0; tick < 40 && view.isAnimating(); ++tick)
        step(33ms);
    EXPECT_FALSE(view.isAnimating());
    // The same rule at the other end: of 24 exit frames the last is index 23, so the view rests on
    // 22.
    EXPECT_EQ(indexOf(exit, view.image()), 22);
}

TEST_F(AnimatedImageTest, EmptyFamilyPlaysNothingAndBlocksNothing)
{
    AnimatedImage view(QRect(0, 0, 96, 96), nullptr);
    view.setType(3);
    EXPECT_TRUE(view.mouseEnterframes().isEmpty());
    view.mouseEntered();
    EXPECT_FALSE(view.isAnimating());
    step(100ms);

    // A family with frames now has to start, which shows that the empty one left no state behind
    // that holds it up.
    view.setType(9);
    view.mouseExited();
    EXPECT_TRUE(view.isAnimating());
}

TEST_F(AnimatedImageTest, DeletionMidSequenceStopsTheTicks)
{
    auto* view = new AnimatedImage(QRect(0, 0, 96, 96), nullptr);
    view->setType(1);
    view->mouseEntered();
    step(33ms);
    step(33ms);
    // advance() is called without the event loop, so the view is deleted while its tick waits in
    // the queue. The next step() then runs that tick.
    m_clock->advance(33ms);  // a tick is posted but not yet run
    delete view;
    step(33ms);
    step(330ms);
    // Getting this far is the check: a tick that touched the deleted view could crash before it.
    SUCCEED();
}

// A GIF of 1x1 frames, each with a graphic control block carrying its delay (1/100 s).
QByteArray makeGif(const QList<int>& delaysCs)
{
    QByteArray gif("GIF89a");
    // The lengths are given because the data contains zero bytes, at which an append without a
    // length would stop.
    gif.append("\x01\x00\x01\x00", 4);    // 1 x 1
    gif.append("\x80\x00\x00", 3);        // global table of two colours
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    int colour = 0;
    for (int delay : delaysCs) {
        gif.append("\x21\xf9\x04\x00", 4);
        // The delay takes two bytes, low byte first: 5 becomes 05 00.
        gif.append(char(delay & 0xff));
        gif.append(char((delay >> 8) & 0xff));
        gif.append("\x00\x00", 2);
        gif.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        // LZW, minimum code size 2: clear (4), the colour, end (5), three bits each.
        const int bits = 4 | (colour << 3) | (5 << 6);
        gif.append('\x02');
        gif.append("\x02", 1);
        gif.append(char(bits & 0xff));
        gif.append(char(bits >> 8));
        gif.append('\x00');
        // Alternates the two colours, so neighbouring frames differ.
        colour ^= 1;
    }
    gif.append('\x3b');
    return gif;
}

using GifTest = ManualTime;

TEST_F(GifTest, EachFrameKeepsItsOwnDelayAndZeroMeansATenth)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("anim.gif"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(makeGif({0, 5, 0}));
    // Closing writes out the buffered bytes before the view opens the file by its path.
    file.close();

    GifImageView view(QRect(0, 0, 10, 10), nullptr);
    view.loadGIFWithPath(path);
    ASSERT_EQ(view.frameCount(), 3);
    EXPECT_DOUBLE_EQ(view.frameDurationAtIndex(0), 0.1);
    EXPECT_DOUBLE_EQ(view.frameDurationAtIndex(1), 0.05);
    EXPECT_DOUBLE_EQ(view.frameDurationAtIndex(2), 0.1);
    EXPECT_TRUE(view.image().isNull());  // unchanged until the first tick

    // One millisecond short of the first frame's 100 ms, so the next step shows that the change
    // comes exactly when due.
    step(99ms);
    EXPECT_EQ(view.currentFrameIndex(), 0);
    step(1ms);
    EXPECT_EQ(view.currentFrameIndex(), 1);
    EXPECT_FALSE(view.image().isNull());
    step(50ms);
    EXPECT_EQ(view.currentFrameIndex(), 2);
    step(100ms);
    EXPECT_EQ(view.currentFrameIndex(), 0);  // wraps

    view.stop();
    step(1000ms);
    EXPECT_EQ(view.currentFrameIndex(), 0);
    view.resume();
    // resume() shows the next frame at once; the clock has not moved since the call.
    EXPECT_EQ(view.currentFrameIndex(), 1);
    EXPECT_TRUE(view.isAnimating());
}

TEST_F(GifTest, MissingGifLeavesTheImageAndEndsARunningChain)
{
    GifImageView view(QRect(0, 0, 10, 10), nullptr);
    // An image of the test's own, so any write by the failed load would show.
    QImage marker(2, 2, QImage::Format_ARGB32);
    marker.fill(Qt::red);
    view.setImage(marker);
    view.loadGIFWithImageName(QStringLiteral("no-such-gif"));
    EXPECT_EQ(view.image(), marker);
    EXPECT_FALSE(view.isAnimating());
    step(1000ms);
    EXPECT_EQ(view.image(), marker);
}

QImage threeBands()
{
    // 400 x 200: red left quarter, green middle half, blue right quarter.
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::green);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 100; ++x) {
            image.setPixelColor(x, y, Qt::red);
            // Mirrors the column: x from 0 to 99 paints red there and blue from 399 down to 300.
            image.setPixelColor(399 - x, y, Qt::blue);
        }
    }
    return image;
}

TEST(ImageResize, AspectFillKeepsTheMiddle)
{
    // Filling 100 x 100 takes the larger scale, 100 / 200 = 0.5, which gives 200 x 100. The middle
    // 100 columns come from source columns 100 to 299, exactly the green band.
    const QImage result = ImageResize::resizeImage2(threeBands(), QSize(100, 100));
    ASSERT_EQ(result.size(), QSize(100, 100));
    for (int x : {1, 50, 98})
        EXPECT_EQ(result.pixelColor(x, 50), QColor(Qt::green)) << x;

    const QImage same = ImageResize::resizeImage2(threeBands(), QSize(400, 200));
    // At the same size nothing is cropped, so the red edge is still there.
    EXPECT_EQ(same.pixelColor(10, 10), QColor(Qt::red));

    // A null source, a source without width and a target without width each give a null image.
    EXPECT_TRUE(ImageResize::resizeImage2(QImage(), QSize(100, 100)).isNull());
    EXPECT_TRUE(ImageResize::resizeImage2(QImage(0, 10, QImage::Format_ARGB32), QSize(100, 100)).isNull());
    EXPECT_TRUE(ImageResize::resizeImage2(threeBands(), QSize(0, 100)).isNull());
}

TEST(ImageResize, PlainResizeStretches)
{
    const QImage result = ImageResize::resizeImageToSize(threeBands(), QSize(40, 10), false);
    ASSERT_EQ(result.size(), QSize(40, 10));
    // The width shrinks by 10 and the height by 20, with nothing cut off: column 1 comes from
    // around source column 15, in the red, and column 38 from around 385, in the blue.
    EXPECT_EQ(result.pixelColor(1, 5), QColor(Qt::red));
    EXPECT_EQ(result.pixelColor(38, 5), QColor(Qt::blue));
}

} // namespace
