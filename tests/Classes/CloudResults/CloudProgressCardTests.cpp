/*
 * Tests the card shown while a video is enhanced in the cloud: its texts, its layout, and the
 * emblem of three ellipses and a slice that turn on the test clock. A run goes through reset(),
 * startAnimating() and then stopAnimating() or showFailure(); reset() alone does not start the
 * turning. The ellipses are drawn into cached images by layout(scale), and a change of colour or
 * opacity makes the next layout draw them again. The fixture creates the card without showing it,
 * so the tests that need real layout or painting call show() themselves.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QtMath>

#include <cmath>

#include "AppearanceSwitch.h"
#include "CloudViewsSupport.h"
#include "Utilities/ColorRepair.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

using namespace std::chrono_literals;

// In the same order as targets(); the tests pair the two lists by index.
const QStringList kKeys = {"cloud.outer.rotate", "cloud.middle.rotate", "cloud.inner.rotate", "cloud.slice.rotate"};

class CloudProgressCard : public CloudViewsTest {
protected:
    void SetUp() override
    {
        CloudViewsTest::SetUp();
        card = std::make_unique<CloudVideoEnhancingView>(QRect(0, 0, 280, 680));
    }
    void TearDown() override
    {
        card.reset();
        CloudViewsTest::TearDown();
    }

    // The four turning parts, outermost first and the slice last. The pointers belong to the card
    // and are valid only while it lives.
    QList<CloudEnhancingRotationTarget*> targets()
    {
        return {&card->outerEllipseView(), &card->middleEllipseView(), &card->innerEllipseView(),
                &card->rotatingSliceView()};
    }

    // Puts the card into the running look with the texts that the tests compare against later.
    void resetForRun()
    {
        card->reset("Cloud Enhancement in Progress...", "Cloud AI processing...", "Enhancing:", "clip.mp4",
                    "Processed:", "0/1", "Time elapsed:", "00:00:00");
    }

    std::unique_ptr<CloudVideoEnhancingView> card;
};

TEST_F(CloudProgressCard, PercentageIsClampedToZeroToHundred)
{
    // Both ends are tried on and beyond the limit: -5 is shown as 0% and 150 as 100%.
    const struct {
        qint64 value;
        const char* shown;
    } cases[] = {{-5, "0%"}, {0, "0%"}, {42, "42%"}, {100, "100%"}, {150, "100%"}};
    for (const auto& c : cases) {
        card->updateProgress(c.value);
        EXPECT_EQ(card->progressLabel()->text(), QString::fromLatin1(c.shown)) << c.value;
    }
}

TEST_F(CloudProgressCard, FailureThenResetGivesTheRunningLookBack)
{
    // The run is first moved away from its starting values, so that the second reset has something
    // to undo.
    resetForRun();
    card->updateProgress(37);
    card->updateProcessedValue("1/1");
    card->updateElapsedTime("00:01:05");
    EXPECT_EQ(card->secondDetailValue()->text(), "1/1");
    EXPECT_EQ(card->thirdDetailValue()->text(), "00:01:05");
    card->startAnimating();
    ASSERT_TRUE(card->isAnimating());

    card->showFailure("Enhancement failed", "Enhancement failed. Please try again.");
    EXPECT_FALSE(card->isAnimating());
    // A failure also removes the installed turns, not just the animating flag.
    for (CloudEnhancingRotationTarget* target : targets())
        EXPECT_TRUE(target->animationKeys().isEmpty());
    EXPECT_EQ(card->titleLabel()->text(), "Enhancement failed");
    EXPECT_EQ(card->titleLabel()->palette().color(QPalette::WindowText), ColorRepair::warnErrColor().color());
    EXPECT_TRUE(card->progressLabel()->isHidden());
    EXPECT_FALSE(card->errorImageView()->isHidden());
    EXPECT_EQ(card->stopButton()->text(), "Cancel");
    // The message is not shown: the description keeps its text.
    EXPECT_EQ(card->descriptionLabel()->text(), "Cloud AI processing...");

    resetForRun();
    // The failure hid the percentage and showed the error picture; the reset must swap both back
    // and also drop the 37% of the earlier run.
    EXPECT_FALSE(card->progressLabel()->isHidden());
    EXPECT_EQ(card->progressLabel()->text(), "0%");
    EXPECT_TRUE(card->errorImageView()->isHidden());
    EXPECT_EQ(card->stopButton()->text(), "Stop");
    EXPECT_EQ(card->titleLabel()->text(), "Cloud Enhancement in Progress...");
    EXPECT_EQ(card->titleLabel()->palette().color(QPalette::WindowText), ColorRepair::themeColor().color());
    EXPECT_EQ(card->secondDetailValue()->text(), "0/1");
    // The caller starts the animation again.
    EXPECT_FALSE(card->isAnimating());
}

TEST_F(CloudProgressCard, LayoutFollowsTheCardsSize)
{
    resetForRun();
    card->show();
    card->resize(280, 680);
    EXPECT_EQ(card->titleLabel()->geometry().top(), 122);
    EXPECT_EQ(card->titleLabel()->width(), 256);
    // QRect::bottom() is top + height - 1, hence the + 1 to get the real lower edge. The emblem
    // starts 8 points above that edge, overlapping the title.
    EXPECT_EQ(card->emblemView()->geometry().top(), card->titleLabel()->geometry().bottom() + 1 - 8);
    EXPECT_EQ(card->emblemView()->size(), QSize(200, 200));
    // Margins of 12 on both sides give 280 - 24 = 256. The button is 36 high and starts 56 above
    // the card's lower edge, which leaves 20 below it.
    EXPECT_EQ(card->stopButton()->geometry(), QRect(12, 680 - 56, 256, 36));
    card->resize(400, 800);
    // Lets posted layout events run before the geometry is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(card->stopButton()->geometry(), QRect(12, 800 - 56, 376, 36));
    EXPECT_EQ(card->emblemView()->geometry().center().x(), card->rect().center().x());
}

TEST_F(CloudProgressCard, TwoStartsInstallEachTurnOnceAndARestartIsInPhase)
{
    card->startAnimating();
    const DispatchTime firstBegin = card->outerEllipseView().animation(kKeys[0])->beginTime;
    // The begin time lies 20 ms after the start, one common moment for the four turns.
    EXPECT_EQ(firstBegin, m_clock->now() + 20ms);
    // Time passes between the two starts, so a turn installed anew would show a later begin time
    // than firstBegin.
    step(1500ms);
    card->startAnimating();
    const QList<CloudEnhancingRotationTarget*> all = targets();
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->animationKeys(), QStringList{kKeys[i]});
        EXPECT_EQ(all[i]->animation(kKeys[i])->beginTime, firstBegin) << "a second start changes nothing";
    }

    card->stopAnimating();
    for (CloudEnhancingRotationTarget* target : all)
        EXPECT_TRUE(target->animationKeys().isEmpty());
    // With the turns removed each part reports its resting angle: 0 for the ellipses and -1.309
    // rad, about -75 degrees, for the slice.
    const DispatchTime now = m_clock->now();
    EXPECT_DOUBLE_EQ(card->outerEllipseView().rotationAt(now), 0);
    EXPECT_DOUBLE_EQ(card->middleEllipseView().rotationAt(now), 0);
    EXPECT_DOUBLE_EQ(card->innerEllipseView().rotationAt(now), 0);
    EXPECT_DOUBLE_EQ(card->rotatingSliceView().rotationAt(now), -1.309);

    step(700ms);
    card->startAnimating();
    // The begin time is taken anew from the clock, so nothing is left of the phase of the first
    // run.
    const DispatchTime begin = m_clock->now() + 20ms;
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]->animation(kKeys[i])->beginTime, begin) << "all four restart together";
    // Every turn starts from the resting pose and reaches its middle key at 2 s.
    EXPECT_DOUBLE_EQ(card->rotatingSliceView().rotationAt(begin), -1.309);
    // The inner ellipse has made one full turn, 6.283 rad, by the middle key.
    EXPECT_DOUBLE_EQ(card->innerEllipseView().rotationAt(begin + 2s), 6.283);
    // The middle ellipse turns the other way, one and a half turns. At an even speed it would
    // still be 0.0047 rad short 1 ms before the key, so the tolerance of 1e-3 also requires it to
    // slow down towards the key.
    EXPECT_NEAR(card->middleEllipseView().rotationAt(begin + 1999ms), -9.425, 1e-3);
    EXPECT_NEAR(card->outerEllipseView().rotationAt(begin + 2s), 3.1415, 1e-3); // eased, symmetric
    // A quarter of the 4 s cycle. An even speed would give 6.283 / 4 = 1.57 rad; the eased turn
    // must lie within 0.35 of 0.63, which rules that out.
    EXPECT_NEAR(card->outerEllipseView().rotationAt(begin + 1s), 6.283 * 0.10, 0.35);
    EXPECT_GT(card->outerEllipseView().rotationAt(begin + 1s), 0) << "clockwise, unnegated";
    // Repeats: one cycle later the same angle.
    EXPECT_NEAR(card->innerEllipseView().rotationAt(begin + 6s), 6.283, 1e-9);
}

TEST_F(CloudProgressCard, ReduceMotionKeepsTheEmblemAtRestUntilStopped)
{
    // With reduced motion the card still counts as animating but installs no turns, so callers
    // need no case of their own.
    Accessibility::setReduceMotionForTesting(true);
    card->startAnimating();
    EXPECT_TRUE(card->isAnimating());
    for (CloudEnhancingRotationTarget* target : targets())
        EXPECT_TRUE(target->animationKeys().isEmpty());

    // The setting is read when an animation starts. The card is already animating here, so
    // starting again returns without installing anything.
    Accessibility::setReduceMotionForTesting(false);
    card->startAnimating();
    for (CloudEnhancingRotationTarget* target : targets())
        EXPECT_TRUE(target->animationKeys().isEmpty()) << "a second start does nothing";

    // Only a stop followed by a start picks up the changed setting.
    card->stopAnimating();
    card->startAnimating();
    for (CloudEnhancingRotationTarget* target : targets())
        EXPECT_EQ(target->animationKeys().size(), 1);
}

// The straight (unpremultiplied) colour at a point given in points.
QColor pixel(const QImage& image, const QPointF& points)
{
    // Converts points to pixels: in an image of ratio 2 the point (1, 1) is read from pixel (2,
    // 2). Fractions are cut off.
    const double s = image.devicePixelRatio();
    return image.pixelColor(int(points.x() * s), int(points.y() * s));
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3 && std::abs(a.alpha() - b.alpha()) <= 2;
}

TEST_F(CloudProgressCard, SingleColourEllipsesAreEvenFills)
{
    // Each case names the appearance, which of two ellipses is looked at and its expected straight
    // colour.
    const struct {
        bool dark;
        bool middle;
        QColor color;
    } cases[] = {
        {false, false, QColor::fromRgbF(0.184f, 0.412f, 1.0f)},
        {true, false, QColor(7, 36, 110)},
        {true, true, QColor(64, 10, 122)},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case sets its own appearance. The card is then
        // updated by hand rather than by waiting for events.
        AppearanceSwitch appearance(c.dark);
        card->updateAppearance();
        CloudEnhancingAnimatedEllipseView& ellipse = c.middle ? card->middleEllipseView() : card->outerEllipseView();
        // The argument is the scale: the image has two pixels for each point of the frame.
        ellipse.layout(2);
        const QImage image = ellipse.image();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), (ellipse.frame.size() * 2).toSize());
        const QPointF centre(ellipse.frame.width() / 2, ellipse.frame.height() / 2);
        const QColor mid = pixel(image, centre);
        // Premultiplied storage, read back as straight colour at the fill opacity.
        EXPECT_NEAR(mid.alphaF(), 0.6, 0.02) << c.dark << c.middle;
        EXPECT_NEAR(mid.redF(), c.color.redF(), 0.03);
        EXPECT_NEAR(mid.greenF(), c.color.greenF(), 0.03);
        EXPECT_NEAR(mid.blueF(), c.color.blueF(), 0.03);
        // Points well inside the ellipse, away from the blurred edge, must match the centre.
        for (const QPointF& d : {QPointF(0, -20), QPointF(0, 20), QPointF(-30, 0)})
            EXPECT_TRUE(near(pixel(image, centre + d), mid)) << "even fill";
        // Blurred edge: fades out around the drawn ellipse.
        EXPECT_EQ(pixel(image, QPointF(1, 1)).alpha(), 0);
    }
    // A two-colour ellipse is a gradient from top to bottom.
    card->updateAppearance();
    CloudEnhancingAnimatedEllipseView& inner = card->innerEllipseView();
    inner.layout(2);
    const QPointF centre(inner.frame.width() / 2, inner.frame.height() / 2);
    // Samples 35 points above and below the centre; a gradient must give them different colours.
    EXPECT_FALSE(near(pixel(inner.image(), centre - QPointF(0, 35)), pixel(inner.image(), centre + QPointF(0, 35))));
}

TEST_F(CloudProgressCard, EllipseImagesAreDrawnOncePerSizeScaleAndColours)
{
    CloudEnhancingAnimatedEllipseView& ellipse = card->outerEllipseView();
    ellipse.layout(2);
    // Counts are compared with this one, so drawing done before the test does not matter.
    const int drawn = ellipse.renderCount();
    ellipse.layout(2);
    EXPECT_EQ(ellipse.renderCount(), drawn);
    EXPECT_EQ(ellipse.renderedSize(), ellipse.frame.size());
    EXPECT_EQ(ellipse.renderedScale(), 2);
    // Another scale needs another image although the size is the same. At scale 1 the pixel size
    // equals the frame, 210 by 170.
    ellipse.layout(1);
    EXPECT_EQ(ellipse.renderCount(), drawn + 1);
    EXPECT_EQ(ellipse.image().size(), QSize(210, 170));
    ellipse.setColors({Qt::red});
    // New colours only mark the image as outdated by clearing the rendered size; the drawing waits
    // for the next layout.
    EXPECT_EQ(ellipse.renderedSize(), QSizeF());
    ellipse.layout(1);
    EXPECT_EQ(ellipse.renderCount(), drawn + 2);
    // The opacity is part of the drawn image as well, so it costs one more drawing.
    ellipse.setFillOpacity(0.3);
    ellipse.layout(1);
    EXPECT_EQ(ellipse.renderCount(), drawn + 3);
    // An empty canvas gives no image.
    EXPECT_TRUE(ellipse.makeBlurredEllipseImage(QSizeF(0, 10), 2).isNull());
    EXPECT_TRUE(ellipse.makeBlurredEllipseImage(QSizeF(10, -1), 2).isNull());
    // The pixel size is rounded up: 0.2 points still give an image of one pixel.
    EXPECT_EQ(ellipse.makeBlurredEllipseImage(QSizeF(0.2, 0.2), 1).size(), QSize(1, 1));
}

TEST_F(CloudProgressCard, SliceNoLargerThanTwoPointsCountsAsMissing)
{
    CloudEnhancingRotatingAssetView& slice = card->rotatingSliceView();
    EXPECT_TRUE(slice.hasImage()) << "the bundle's artwork";
    EXPECT_TRUE(slice.fallbackPath().isEmpty());
    // The limit applies to points, not pixels, and to each side. At ratio 2, 4 pixels are 2 points
    // and count as missing, while 6 pixels are 3 points and count. One short side is enough to
    // reject an image, as with 4 by 40.
    const struct {
        QSize pixels;
        bool counts;
    } cases[] = {{{4, 4}, false}, {{4, 40}, false}, {{40, 4}, false}, {{6, 6}, true}, {{0, 0}, false}};
    for (const auto& c : cases) {
        QImage image;
        // The 0 by 0 case passes a null image.
        if (!c.pixels.isEmpty()) {
            image = QImage(c.pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::blue);
            image.setDevicePixelRatio(2);
        }
        slice.setImage(image);
        EXPECT_EQ(slice.hasImage(), c.counts) << c.pixels.width() << "x" << c.pixels.height();
        // The fallback path exists exactly when the image does not count, so the slice has one of
        // the two to draw.
        EXPECT_EQ(slice.fallbackPath().isEmpty(), c.counts);
    }
    // The fallback arc: radius half the side minus 4, from -0.314 rad round the top to 4.241 rad.
    slice.setImage(QImage());
    const QPainterPath arc = slice.fallbackPath();
    const QPointF c(slice.frame.width() / 2, slice.frame.height() / 2);
    const double r = slice.frame.width() / 2 - 4;
    // The angles run counterclockwise from three o'clock. The sine is negated because y grows
    // downwards in the view.
    auto at = [&](double radians) { return c + QPointF(r * std::cos(radians), -r * std::sin(radians)); };
    // -0.314 rad is -18 degrees and 4.241 rad is 243 degrees, an arc of 261 degrees in all.
    EXPECT_NEAR(QLineF(arc.pointAtPercent(0), at(-0.3141592653589793)).length(), 0, 0.5);
    EXPECT_NEAR(QLineF(arc.pointAtPercent(1), at(4.241150082346221)).length(), 0, 0.5);
    EXPECT_NEAR(arc.boundingRect().top(), c.y() - r, 0.5) << "passes over the top";
    EXPECT_GT(arc.pointAtPercent(0).y(), c.y()) << "starts just below three o'clock";
}

TEST_F(CloudProgressCard, AppearanceFlipRecoloursHalosEllipsesAndDisc)
{
    // Starts from a known light appearance whatever the system uses, so that the later flip is a
    // real change.
    AppearanceSwitch appearance(false);
    card->updateAppearance();
    card->outerEllipseView().layout(2);
    const QImage lightImage = card->outerEllipseView().image();
    EXPECT_EQ(card->outerHaloView().fillColor(), QColor::fromRgbF(0.188f, 0.522f, 1.0f, 0.12f));
    EXPECT_EQ(card->centerBackgroundView().gradientFrom, QColor(Qt::white));

    // The card hears of the change through events, which is why they are processed before it is
    // asked.
    AppearanceSwitch::apply(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(card->isDarkAppearance()) << "follows the system without a call";
    // In the dark both halos are white and differ in opacity alone, 0.06 outside and 0.12 inside.
    QColor halo(Qt::white);
    halo.setAlphaF(0.06f);
    EXPECT_EQ(card->outerHaloView().fillColor(), halo);
    halo.setAlphaF(0.12f);
    EXPECT_EQ(card->innerHaloView().fillColor(), halo);
    EXPECT_EQ(card->outerEllipseView().colors(), QList<QColor>{QColor(7, 36, 110)});
    EXPECT_EQ(card->innerEllipseView().fillOpacity(), 1.0);
    EXPECT_EQ(card->centerBackgroundView().gradientFrom, QColor(18, 27, 76));
    EXPECT_EQ(card->centerBackgroundView().borderColor, QColor(33, 38, 51));
    EXPECT_EQ(card->outerEllipseView().renderedSize(), QSizeF()) << "drawn again on the next layout";
    // The outdated image is replaced only here, so the comparison with the light one must come
    // after the layout.
    card->outerEllipseView().layout(2);
    EXPECT_NE(card->outerEllipseView().image(), lightImage);

    // The inner ellipse's opacity is 1.0 in the dark and 0.8 in the light, so flipping back must
    // restore it too.
    AppearanceSwitch::apply(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(card->isDarkAppearance());
    EXPECT_EQ(card->innerEllipseView().fillOpacity(), 0.8);
}

TEST_F(CloudProgressCard, AnimatedEmblemPaintsOnTheClock)
{
    card->show();
    resetForRun();
    card->startAnimating();
    // Passes the 20 ms before the begin time, so the first picture is taken as the turns set out.
    step(20ms);
    const QImage first = card->emblemView()->grab().toImage();
    step(1000ms);
    const QImage later = card->emblemView()->grab().toImage();
    EXPECT_NE(first, later);
    card->stopAnimating();
    // Taken after the stop; another second on the clock must leave the picture identical.
    const QImage rest = card->emblemView()->grab().toImage();
    step(1000ms);
    EXPECT_EQ(card->emblemView()->grab().toImage(), rest) << "at rest nothing turns";
}

} // namespace
