#include "Utilities/PreviewZoom.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const QSizeF kBox(800, 600); // the image view and its container

struct RangeCase
{
    std::string name;
    QSizeF picture;
    QSizeF bounds;
    double base;
    double maximum;
};

class PreviewZoomRange : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(PreviewZoomRange, BaseMaximumAndStep)
{
    const RangeCase& c = GetParam();
    const double base = PreviewZoom::base(c.picture, c.bounds);
    EXPECT_DOUBLE_EQ(base, c.base);
    EXPECT_DOUBLE_EQ(PreviewZoom::maximum(c.picture, base), c.maximum);
    EXPECT_DOUBLE_EQ(PreviewZoom::step(PreviewZoom::maximum(c.picture, base)), c.maximum / 100);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PreviewZoomRange,
    ::testing::Values(RangeCase{"landscape", {4000, 2000}, kBox, 800, 2400},
                      RangeCase{"portrait", {2000, 4000}, kBox, 600, 1200},
                      RangeCase{"square", {1000, 1000}, kBox, 600, 1200},
                      // Same aspect as the box: not relatively wider, so the height is the base; still landscape.
                      RangeCase{"same-aspect", {1600, 1200}, kBox, 600, 1800},
                      RangeCase{"landscape-capped", {4000, 2000}, {12000, 9000}, 12000, 30000},
                      RangeCase{"portrait-base-12000", {2000, 4000}, {30000, 12000}, 12000, 18000},
                      RangeCase{"portrait-base-9999", {2000, 4000}, {30000, 9999}, 9999, 19998},
                      RangeCase{"view-without-height", {4000, 2000}, {800, 0}, 0, 0},
                      RangeCase{"view-without-size", {4000, 2000}, {0, 0}, 0, 0},
                      RangeCase{"unreadable-picture", {0, 0}, kBox, 0, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

struct ReadingCase
{
    double base;
    double maximum;
    double value;
    std::optional<int> percent; // none: nothing is shown
    bool zoomIn;
    bool zoomOut;
};

TEST(PreviewZoomReading, PercentageAndButtons)
{
    const ReadingCase cases[] = {
        {800, 2400, 0, 100, true, false},       // the minimum
        {800, 2400, 24, 102, true, true},       // one step: 2 % of a landscape picture
        {800, 2400, 1200, 200, true, true},     // half way on a landscape picture
        {800, 2400, 2395.2, 300, false, true},  // 299.6 reads as the top
        {800, 2400, 2400, 300, false, true},    // the maximum
        {600, 1200, 1200, 200, false, true},    // a portrait's top is 200 %, at the slider's end
        {600, 1200, 600, 150, true, true},
        {0, 0, 0, std::nullopt, false, false},  // nothing opened
        {800, 0, 0, std::nullopt, false, false},
    };
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.maximum << " " << c.value);
        const auto reading = PreviewZoom::reading(c.base, c.maximum, c.value);
        ASSERT_EQ(reading.has_value(), c.percent.has_value());
        if (!reading)
            continue;
        EXPECT_EQ(reading->percent, *c.percent);
        EXPECT_EQ(reading->zoomInEnabled, c.zoomIn);
        EXPECT_EQ(reading->zoomOutEnabled, c.zoomOut);
    }
    EXPECT_DOUBLE_EQ(PreviewZoom::splitScale(800, 2400, 1200), 2.0);
    EXPECT_DOUBLE_EQ(PreviewZoom::splitScale(800, 2400, 0), 1.0);
    EXPECT_DOUBLE_EQ(PreviewZoom::splitScale(0, 0, 10), 1.0);
}

TEST(PreviewZoomApply, GrowsAboutTheCentreAndStaysOverTheContainer)
{
    const QSizeF landscape(4000, 2000);
    const QRectF atOrigin(QPointF(0, 0), kBox);
    // One step: 824 points wide, the frame moves back by half the growth; still lower than the box.
    auto step = PreviewZoom::apply(landscape, kBox, atOrigin, 800, 24, 0);
    ASSERT_TRUE(step);
    EXPECT_DOUBLE_EQ(step->zoomFactor, 824.0 / 4000);
    EXPECT_TRUE(step->byWidth);
    EXPECT_EQ(step->frame, QRectF(-12, 0, 800, 600));
    // The top: factor 0.8, 3200 x 1600, both axes moved back by half of their growth.
    auto top = PreviewZoom::apply(landscape, kBox, atOrigin, 800, 2400, 0);
    ASSERT_TRUE(top);
    EXPECT_DOUBLE_EQ(top->zoomFactor, 0.8);
    EXPECT_EQ(top->frame, QRectF(-1200, -600, 800, 600));
    // Back to the minimum: the frame returns to the origin.
    auto back = PreviewZoom::apply(landscape, kBox, top->frame, 800, 0, 2400);
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(back->zoomFactor, 0.2);
    EXPECT_EQ(back->frame.topLeft(), QPointF(0, 0));
    // A portrait picture grows upwards about its centre and stays centred across.
    auto portrait = PreviewZoom::apply({2000, 4000}, kBox, atOrigin, 600, 600, 0);
    ASSERT_TRUE(portrait);
    EXPECT_FALSE(portrait->byWidth);
    EXPECT_DOUBLE_EQ(portrait->zoomFactor, 1200.0 / 4000);
    EXPECT_EQ(portrait->frame.topLeft(), QPointF(0, -300));
    EXPECT_FALSE(PreviewZoom::apply({0, 0}, kBox, atOrigin, 800, 24, 0));
    // The picture beside it follows on the same axis, and not at all without a side.
    EXPECT_DOUBLE_EQ(*PreviewZoom::companionZoomFactor({8000, 4000}, true, 800, 2400), 0.4);
    EXPECT_FALSE(PreviewZoom::companionZoomFactor({0, 0}, true, 800, 2400));
}

TEST(PreviewZoomClamp, Rows)
{
    struct Row
    {
        const char* name;
        QPointF origin;
        QSizeF picture;
        QSizeF zoomed;
        QPointF expected;
    };
    const Row rows[] = {
        {"above the origin goes back to it", {30, 40}, {4000, 2000}, {1600, 800}, {0, 0}},
        // Past the right edge a landscape frame also goes to the top of its range.
        {"past the right edge stops at it", {-1000, -100}, {4000, 2000}, {1600, 800}, {-800, -200}},
        {"past the top stops at it", {-100, -500}, {4000, 2000}, {1600, 800}, {-100, -200}},
        {"far past the right edge, a lower picture at 0", {-2000, 0}, {4000, 2000}, {1600, 400}, {-800, 0}},
        {"a narrow portrait past its top sits at 0 across", {-20, -900}, {2000, 4000}, {400, 800}, {0, -200}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QRectF clamped = PreviewZoom::clamp(QRectF(row.origin, kBox), row.picture, row.zoomed.width(),
                                                  row.zoomed.height(), kBox);
        EXPECT_EQ(clamped.topLeft(), row.expected);
        EXPECT_EQ(clamped.size(), kBox) << "the frame's size never changes";
    }
}

TEST(PreviewZoomDrag, FollowsThePointerWithinTheEdges)
{
    const QSizeF picture(4000, 2000);
    const double z = 0.5; // 2000 x 1000 in an 800 x 600 box
    const QRectF frame(-600, -200, 800, 600);
    struct Row
    {
        const char* name;
        QPointF delta;
        double slider;
        std::optional<QPointF> expected;
    };
    const Row rows[] = {
        {"moves with the pointer", {-100, 50}, 1200, QPointF(-700, -150)},
        {"stops at the left edge", {900, 0}, 1200, QPointF(0, -200)},
        {"stops at the right edge", {-900, 0}, 1200, QPointF(-1200, -200)},
        {"stops at the top and bottom", {0, -900}, 1200, QPointF(-600, -400)},
        {"at slider 0 back at the origin", {-100, 50}, 0, QPointF(0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto moved = PreviewZoom::drag(QPointF(400, 300) + row.delta, QPointF(400, 300), picture, z, frame, row.slider, kBox);
        ASSERT_EQ(moved.has_value(), row.expected.has_value());
        EXPECT_EQ(moved->topLeft(), *row.expected);
        EXPECT_EQ(moved->size(), kBox);
    }
    // A picture smaller than the box on an axis stays at 0 there.
    const auto fitted = PreviewZoom::drag({300, 300}, {400, 400}, picture, 0.25, QRectF(QPointF(-100, 0), kBox), 24, kBox);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->topLeft(), QPointF(-200, 0));
    EXPECT_FALSE(PreviewZoom::drag({1, 1}, {0, 0}, {0, 0}, 0.5, frame, 10, kBox)) << "no picture";
    EXPECT_FALSE(PreviewZoom::drag({1, 1}, {0, 0}, picture, 0, frame, 10, kBox)) << "no zoom";
}

TEST(PreviewZoomCoordinates, BottomUpToTopDown)
{
    // A frame pushed down by 300 in a 600-high container shows its top 300 above the container.
    EXPECT_EQ(PreviewZoom::toTopDown(QRectF(-10, -300, 800, 600), 600), QRectF(-10, 300, 800, 600));
    EXPECT_EQ(PreviewZoom::toTopDown(PreviewZoom::toTopDown(QRectF(1, 2, 3, 4), 50), 50), QRectF(1, 2, 3, 4));
    EXPECT_EQ(PreviewZoom::pointToBottomUp(QPointF(5, 100), 600), QPointF(5, 500));
}

} // namespace
