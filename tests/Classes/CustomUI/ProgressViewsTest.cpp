/*
 * Checks a progress bar, a progress ring and a translucent scan band, first by computed geometry
 * and then by rendered pixels. Tables of cases feed the two parameterised tests. The bar clamps
 * its progress when it is set, while the ring keeps the value as given and limits only the arc it
 * draws.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

#include "CustomUI/View/CircularProgressView.h"
#include "CustomUI/View/GradientProgressView.h"
#include "CustomUI/View/ScanView.h"

namespace {

// In the rows with a dot, filled is dotX + 7: the 6 px dot and 1 px beyond it, as in 47 + 7 = 54.
// Without a dot it is width times progress, and dotX is not checked.
struct BarCase {
    const char* name;
    int width;
    bool dot;
    double progress;
    double dotX;
    double filled;
};

class BarGeometry : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarGeometry, DotAndFilledPart)
{
    const BarCase& c = GetParam();
    GradientProgressView bar(QRect(0, 0, c.width, 10), nullptr);
    bar.setIsDrawWhitePoint(c.dot);
    bar.setProgress(c.progress);
    EXPECT_DOUBLE_EQ(bar.filledWidth(), c.filled);
    if (c.dot) {
        // The dot is centred in the 10 px height: (10 - 6) / 2 = 2. Its x stays between 1 and 93
        // on a 100 px bar; at a width of 4 the left limit of 1 wins.
        EXPECT_EQ(bar.dotRect(), QRectF(c.dotX, 2, 6, 6));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BarGeometry,
                         ::testing::Values(BarCase{"half_with_dot", 100, true, 0.5, 47, 54},
                                           BarCase{"empty_with_dot_is_a_stub", 100, true, 0, 1, 8},
                                           BarCase{"full_with_dot", 100, true, 1, 93, 100},
                                           BarCase{"empty_without_dot", 100, false, 0, 0, 0},
                                           BarCase{"quarter_without_dot", 100, false, 0.25, 0, 25},
                                           BarCase{"too_narrow_for_the_dot", 4, true, 1, 1, 8}),
                         [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

TEST(GradientProgressView, ProgressIsClampedAndNaNCountsAsZero)
{
    GradientProgressView bar;
    bar.setProgress(1.7);
    EXPECT_EQ(bar.progress(), 1);
    bar.setProgress(-0.2);
    EXPECT_EQ(bar.progress(), 0);
    // Moves the value off 0 first, so the 0 read below must come from the NaN and not from the
    // call before.
    bar.setProgress(0.3);
    bar.setProgress(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(bar.progress(), 0);
    bar.setProgress(std::numeric_limits<double>::infinity());
    EXPECT_EQ(bar.progress(), 1);
}

TEST(GradientProgressViewRendering, FillOverTrack)
{
    GradientProgressView bar(QRect(0, 0, 100, 10), nullptr);
    bar.setBackgroundColor(QColor(200, 200, 200));
    bar.setIsDrawWhitePoint(false);
    // Equal start and end colours make the gradient flat, so a pixel can be compared exactly.
    bar.setStartColor(QColor(0, 0, 255));
    bar.setEndColor(QColor(0, 0, 255));
    bar.setProgress(0.5);
    const QImage image = bar.grab().toImage();
    EXPECT_EQ(image.pixelColor(25, 5), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(75, 5), QColor(200, 200, 200));

    bar.setIsDrawWhitePoint(true);
    bar.setProgress(0.5);
    const QImage withDot = bar.grab().toImage();
    EXPECT_EQ(withDot.pixelColor(50, 5), QColor(Qt::white));  // the dot spans 47..53
}

struct RingCase {
    const char* name;
    double progress;
    double span;
};

class Ring : public ::testing::TestWithParam<RingCase> {};

TEST_P(Ring, KeepsTheValueAndDrawsItClamped)
{
    const RingCase& c = GetParam();
    CircularProgressView ring(QRect(0, 0, 40, 30), nullptr);
    // Half the shorter side less 1 px: 30 / 2 - 1 = 14.
    EXPECT_DOUBLE_EQ(ring.radius(), 14);
    EXPECT_EQ(ring.center(), QPointF(20, 15));
    ring.setProgress(c.progress);
    // NaN is not equal to itself, so the equality check would fail even for a value kept
    // correctly.
    if (std::isnan(c.progress))
        EXPECT_TRUE(std::isnan(ring.progress()));
    else
        EXPECT_DOUBLE_EQ(ring.progress(), c.progress);
    // Qt counts angles counter-clockwise from three o'clock. So 90 is the top, and a negative span
    // runs clockwise: 0.25 gives -90 and ends at three o'clock.
    EXPECT_DOUBLE_EQ(ring.arcStartDegrees(), 90);
    EXPECT_DOUBLE_EQ(ring.arcSpanDegrees(), c.span);
}

INSTANTIATE_TEST_SUITE_P(Table, Ring,
                         ::testing::Values(RingCase{"quarter_to_three_o_clock", 0.25, -90},
                                           RingCase{"full", 1, -360}, RingCase{"above_one", 1.7, -360},
                                           RingCase{"negative", -0.2, 0},
                                           RingCase{"nan", std::numeric_limits<double>::quiet_NaN(), 0}),
                         [](const ::testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

// Paints onto a clear image without the window background, so the alpha read back is what the
// widget itself drew.
QImage renderTransparent(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(ScanView, OneTranslucentBandPerPaint)
{
    ScanView band(QRect(0, 0, 20, 100), nullptr);
    const QImage first = renderTransparent(band);
    // The band fades upwards, from about 0.6 opacity in the bottom row to almost nothing in the
    // top row.
    EXPECT_NEAR(first.pixelColor(10, 99).alphaF(), 0.6, 0.03);
    EXPECT_LT(first.pixelColor(10, 0).alpha(), 5);
    // Painting again must not pile up layers: the band never turns opaque.
    QImage again;
    for (int i = 0; i < 5; ++i)
        again = renderTransparent(band);
    // Each render starts on a clear image, so a difference could only come from something earlier
    // paints left in the widget.
    EXPECT_EQ(again, first);
}

} // namespace
