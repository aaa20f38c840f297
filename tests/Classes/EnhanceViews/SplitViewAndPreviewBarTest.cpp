/*
 * Drives a split image view, a preview bar and a thumb view through their public calls and
 * synthetic mouse events, then checks geometry, values and painted pixels. No widget is shown, so
 * pixels are read by grabbing the widget into an image. The split view tests press or drag first
 * and zoom afterwards, because the remembered pointer position decides where the divider lands.
 * The bar tests convert between a value from 0 to 1 and a thumb position, and count how often the
 * callback runs.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

#include "ViewController/EnhancedFileViewController/Views/EnhanceImageSplitView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBar.h"
#include "ViewController/EnhancedFileViewController/Views/QeCapsuleThumbView.h"

namespace {

QImage flat(const QColor& colour, int w = 60, int h = 40)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The move is built by hand so that it carries the left button as held. It goes straight to the
// widget, so a target outside its bounds, such as x = 900 in a 600 wide view, still arrives.
void drag(QWidget* w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), w->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

} // namespace

TEST(EnhanceImageSplitView, FramesMaskAndDividerAtZooms)
{
    EnhanceImageSplitView view(QRect(0, 0, 600, 400), nullptr);
    EXPECT_EQ(view.scaleValue(), 1);
    EXPECT_EQ(view.dividerPosition(), 428);
    EXPECT_EQ(view.mouseEventPosition(), 428);
    // The rows depend on this click: the pointer stays at x = 300 for all of them, and the divider
    // position is 300 divided by the zoom, so zoom 2 gives 150 and zoom 0.5 gives 600.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 200));
    const struct {
        double zoom;
        double dividerPosition;
        // The background is centred: at zoom 2 it is 1200 wide and starts at (600 - 1200) / 2 =
        // -300. The mask runs from that left edge to the line, -300 + 600 = 300. The line is 1
        // wide around 300, and its height is the part of the background inside the view.
        QRectF background, mask, divider;
    } rows[] = {
        {1, 300, {0, 0, 600, 400}, {0, 0, 300, 400}, {299.5, 0, 1, 400}},
        {2, 150, {-300, -200, 1200, 800}, {-300, -200, 600, 800}, {299.5, 0, 1, 400}},
        {0.5, 600, {150, 100, 300, 200}, {150, 100, 150, 200}, {299.5, 100, 1, 200}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zoom);
        view.setScaleValue(row.zoom);
        EXPECT_DOUBLE_EQ(view.dividerPosition(), row.dividerPosition);
        EXPECT_EQ(view.backgroundFrame(), row.background);
        EXPECT_EQ(view.maskRect(), row.mask);
        EXPECT_EQ(view.dividerFrame(), row.divider);
        // The raised divider is 52 wide around the line and as high as it.
        EXPECT_EQ(view.dividerView()->geometry(), QRect(274, int(row.divider.y()), 52, int(row.divider.height())));
    }
}

TEST(EnhanceImageSplitView, DragPastTheEdgeThenZoom)
{
    EnhanceImageSplitView view(QRect(0, 0, 600, 400), nullptr);
    drag(&view, QPoint(100, 200), QPoint(900, 200));
    EXPECT_DOUBLE_EQ(view.dividerPosition(), 600);
    // The divider is held at the edge but the pointer is kept as it came. The zoom below needs the
    // raw 900: 900 / 1.5 = 600, drawn at 600 * 1.5 = 900. A pointer cut to 600 would put the line
    // at 600 instead.
    EXPECT_DOUBLE_EQ(view.mouseEventPosition(), 900);
    EXPECT_DOUBLE_EQ(view.dividerFrame().center().x(), 600);
    view.setScaleValue(1.5);
    EXPECT_DOUBLE_EQ(view.dividerFrame().center().x(), 900);
    // Left of the view the divider stops at 0.
    drag(&view, QPoint(100, 200), QPoint(-50, 200));
    EXPECT_DOUBLE_EQ(view.dividerPosition(), 0);
}

TEST(EnhanceImageSplitView, ZoomKeepsTheDividerUnderThePointer)
{
    EnhanceImageSplitView view(QRect(0, 0, 600, 400), nullptr);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 100));
    view.setScaleValue(2);
    // 300 / 2 = 150 in unscaled units, which is drawn at 150 * 2 = 300, right where the click was.
    EXPECT_DOUBLE_EQ(view.dividerPosition(), 150);
    EXPECT_DOUBLE_EQ(view.dividerFrame().center().x(), 300);
    // Factors that are not positive numbers are ignored; a later press still works.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // The divider position comes from dividing by the factor, so a zero or a NaN would leave
        // no usable position. The last good factor, 2, must survive each attempt.
        view.setScaleValue(bad);
        EXPECT_EQ(view.scaleValue(), 2);
        EXPECT_DOUBLE_EQ(view.dividerPosition(), 150);
    }
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_DOUBLE_EQ(view.dividerPosition(), 100);
}

TEST(EnhanceImageSplitView, BeforeLeftAfterRight)
{
    EnhanceImageSplitView view(QRect(0, 0, 600, 400), nullptr);
    // Both images have the 3:2 shape of the view, so they cover it without margins and each
    // sampled point lies on an image.
    view.setOverlayImage(flat(Qt::red, 60, 40));
    view.setBackgroundImage(flat(Qt::blue, 60, 40));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 200));
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 300), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(500, 300), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(300, 20), QColor(Qt::white)) << "the divider line";
    // A drag repaints from the kept renditions with the new split.
    drag(&view, QPoint(300, 200), QPoint(550, 200));
    shot = view.grab().toImage();
    // The raised divider now spans 524 to 575, so 500 and 580 lie clear of it on either side. The
    // point at 500 was blue before the drag.
    EXPECT_EQ(shot.pixelColor(500, 300), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(580, 300), QColor(Qt::blue));
}

TEST(EnhancePreviewBar, GeometryTable)
{
    // With 234 - 34 = 200 of usable track, value 0.25 puts the thumb at 50. A point stands for the
    // thumb's centre: (67 - 17) / 200 = 0.25. Points beyond either end are held to the range, so
    // 300 gives 1 and 0 gives 0.
    const struct {
        int width;
        double thumbWidth;
        double value;
        double thumbX;
        double pointX;
        double valueAtPoint;
    } rows[] = {
        {234, 34, 0, 0, 17, 0},     {234, 34, 0.25, 50, 67, 0.25}, {234, 34, 1, 200, 300, 1},
        {234, 34, 0.5, 100, 0, 0},  {108, 8, 0.5, 50, 54, 0.5},
        {20, 34, 0.7, 0, 10, 0},  // narrower than its thumb: always at 0, every point is 0
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        EnhancePreviewBar bar(QRect(0, 0, row.width, 30), nullptr);
        bar.setThumbSize(QSizeF(row.thumbWidth, 20));
        bar.setValue(row.value);
        EXPECT_DOUBLE_EQ(bar.thumbFrame().x(), row.thumbX);
        EXPECT_EQ(bar.thumbView()->geometry().x(), int(row.thumbX));
        EXPECT_DOUBLE_EQ(bar.valueForPointX(row.pointX), row.valueAtPoint);
        EXPECT_DOUBLE_EQ(bar.usableTrackWidth(), std::max(0.0, row.width - row.thumbWidth));
    }
}

TEST(EnhancePreviewBar, ValuesAndSizesAreBounded)
{
    EnhancePreviewBar bar(QRect(0, 0, 234, 20), nullptr);
    int reports = 0;
    bar.setValueChanged([&](double) { ++reports; });
    bar.setValue(1.5);
    EXPECT_EQ(bar.value(), 1.0);
    bar.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(bar.value(), 0.0);
    EXPECT_EQ(bar.thumbView()->geometry().x(), 0);
    // Setting the value from code never calls the callback; only the user's clicks and drags do.
    EXPECT_EQ(reports, 0);

    bar.setThumbSize(QSizeF(4, 30));
    // The width is raised to the minimum of 8 while the height of 30 is stored as given. Only the
    // drawn thumb is cut to the bar's height of 20.
    EXPECT_EQ(bar.thumbSize(), QSizeF(8, 30));
    EXPECT_EQ(bar.thumbView()->height(), 20);
    EXPECT_EQ(bar.thumbView()->y(), 0);
    bar.setTrackHeight(0);
    EXPECT_EQ(bar.trackHeight(), 1);
    bar.setTrackHeight(40);
    // The track rectangle is limited to the bar's height, and the corner radius is half of what is
    // left, 20 / 2 = 10.
    EXPECT_EQ(bar.trackRect(), QRectF(0, 0, 234, 20));
    EXPECT_EQ(bar.trackView()->cornerRadius(), 10);
}

TEST(EnhancePreviewBar, ClicksAndDragsReportOnce)
{
    EnhancePreviewBar bar(QRect(0, 0, 234, 30), nullptr);
    std::vector<double> reports;
    bar.setValueChanged([&](double v) { reports.push_back(v); });

    bar.setClickToSeekEnabled(false);
    // The thumb covers 0 to 34 here, so this press lands on the bare track.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(150, 15));
    EXPECT_EQ(bar.value(), 0);
    EXPECT_TRUE(reports.empty());

    bar.setClickToSeekEnabled(true);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(117, 15));
    // (117 - 17) / 200 = 0.5, with the thumb centred under the click.
    EXPECT_DOUBLE_EQ(bar.value(), 0.5);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_DOUBLE_EQ(reports[0], 0.5);

    // Press and release on the thumb without moving: the unchanged value, once.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(117, 15));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_DOUBLE_EQ(reports[1], 0.5);

    // A drag shows the pending value and reports once, at the release.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(110, 15));
    EXPECT_TRUE(bar.dragging());
    // At 0.5 the thumb starts at 100, so a press at 110 holds it 10 from its left edge. The move
    // keeps that grip: 160 - 10 = 150, and 150 / 200 = 0.75.
    EXPECT_DOUBLE_EQ(bar.dragOffsetX(), 10);
    QMouseEvent move(QEvent::MouseMove, QPointF(160, 15), bar.mapToGlobal(QPointF(160, 15)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(&bar, &move);
    EXPECT_DOUBLE_EQ(bar.pendingValue(), 0.75);
    EXPECT_EQ(bar.thumbView()->x(), 150);
    EXPECT_DOUBLE_EQ(bar.value(), 0.5);
    EXPECT_EQ(reports.size(), 2u);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(160, 15));
    EXPECT_FALSE(bar.dragging());
    EXPECT_EQ(bar.dragOffsetX(), 0);
    EXPECT_DOUBLE_EQ(bar.value(), 0.75);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_DOUBLE_EQ(reports[2], 0.75);
}

TEST(QeCapsuleThumbView, ShadowsAndShape)
{
    QeCapsuleThumbView thumb;
    thumb.resize(34, 20);
    const QPainterPath shape = thumb.capsulePathInBounds(QRectF(0, 0, 34, 20));
    EXPECT_TRUE(shape.contains(QPointF(17, 10)));
    // The corner circle is centred at (10, 10), and (0.5, 0.5) is about 13.4 away from it, beyond
    // the radius of 10.
    EXPECT_FALSE(shape.contains(QPointF(0.5, 0.5))) << "radius min(12, 10) rounds the corner";

    // Paints one inset shadow on a clear canvas and counts the pixels it touched, so 0 means that
    // nothing was drawn. A blur of zero or less must draw nothing.
    auto drawn = [&](double blur) {
        QImage canvas(34, 20, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        thumb.drawInsetShadowWithShape(p, shape, Qt::white, QSizeF(2, -2), blur);
        p.end();
        int touched = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                touched += qAlpha(canvas.pixel(x, y)) > 0;
        return touched;
    };
    EXPECT_EQ(drawn(0), 0);
    EXPECT_EQ(drawn(-1), 0);
    EXPECT_GT(drawn(6), 0);

    // The fill shows in the middle, the inner shadows only near the edge.
    const QImage shot = thumb.grab().toImage();
    const QColor middle = shot.pixelColor(17, 10);
    EXPECT_NEAR(middle.red(), 239, 12);
    EXPECT_NEAR(middle.green(), 160, 24);
    EXPECT_LT(middle.blue(), 60);
}
