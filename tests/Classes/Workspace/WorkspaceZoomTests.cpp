// The photo preview's zoom and pan on the page: the range set when the source's view is first
// laid out, the slider, buttons and wheel, dragging, the split panel's scale, an unreadable
// picture; and the image view's display copy.
#include "WorkspaceSupport.h"

#include "CustomUI/JtEventMonitor/JtEventMonitor.h"
#include "CustomUI/SliderCell.h"
#include "CustomUI/View/ZoomImageView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceImageSplitView.h"
#include <ZuDizudor/VyTButton.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <deque>

using namespace WorkspaceTest;

namespace {

// Each test opens pictures on a page, sends wheel or mouse events or sets the slider's value
// directly, then compares the zoom numbers with values worked out from the picture and container
// sizes.
class WorkspaceZoom : public Fixture
{
protected:
    // Wheel events stay alive until the end of the test: the monitor tells a new event from one
    // it has just seen by its address.
    std::deque<std::unique_ptr<QWheelEvent>> wheels;

    // A photo page whose preview is 800 x 600, shown, its source opened at set-up.
    std::unique_ptr<EnhancedFileViewController> shownPage(const std::shared_ptr<FileModel>& file)
    {
        // The preview's size is fixed before the page is shown, so the first layout already
        // measures 800 x 600. Events are flushed before returning because the zoom range does not
        // exist until that layout has happened.
        auto workspace = page(4, {file});
        workspace->previewBox()->setFixedSize(800, 600);
        workspace->resize(1200, 900);
        workspace->show();
        TestSupport::flushEvents();
        return workspace;
    }

    // Sends one wheel event to the centre of the widget. sendEvent delivers it before returning,
    // so the caller can check the slider on its next line. The pixel delta is left empty; only the
    // angle delta tells the direction.
    void wheel(QWidget* over, QPoint angleDelta, Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        const QPointF local = QRectF(over->rect()).center();
        wheels.push_back(std::make_unique<QWheelEvent>(local, over->mapToGlobal(local), QPoint(), angleDelta, Qt::NoButton,
                                                       Qt::NoModifier, phase, false));
        QCoreApplication::sendEvent(over, wheels.back().get());
    }

    // Qt reports no single button for a move, so that argument depends on the type. The buttons
    // argument is the state after the event, which is why a release passes NoButton. The event can
    // live on the stack because sendEvent does not queue it.
    static void mouse(QWidget* on, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, on->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(on, &event);
    }

    // Stores the value first, so that the change handler works from the new one. It takes a double
    // and can therefore reach values between the slider's whole steps, such as 2395.2.
    static void zoomTo(EnhancedFileViewController& workspace, double value)
    {
        workspace.setImageSliderValue(value);
        workspace.imageSliderChanged();
    }
};

TEST_F(WorkspaceZoom, SourceOpenedAtSetUpZoomsOnceShownAsTheTableSays)
{
    // 400 x 200 is the table's 4000 x 2000 at a tenth: the same base, range and percentages.
    auto workspace = page(4, {photo("wide.png", {400, 200})});
    EXPECT_DOUBLE_EQ(workspace->baseContainerValue(), 0) << "no size before the first layout";
    workspace->previewBox()->setFixedSize(800, 600);
    workspace->resize(1200, 900);
    workspace->show();
    TestSupport::flushEvents();
    ASSERT_EQ(workspace->originImg()->size(), QSize(800, 600));
    // Fitted into 800 x 600, the 400 x 200 picture becomes 800 x 400. The base is the longer
    // fitted side, here 800, and the range is three times that, 2400.
    EXPECT_DOUBLE_EQ(workspace->baseContainerValue(), 800);
    EXPECT_DOUBLE_EQ(workspace->imageSliderMaximum(), 2400);
    // One button or wheel step is a hundredth of the range, and one page step of the slider a
    // tenth.
    EXPECT_DOUBLE_EQ(workspace->zoomIncrementValue(), 24);
    EXPECT_EQ(workspace->imageSlider()->maximum(), 2400);
    EXPECT_EQ(workspace->imageSlider()->pageStep(), 240);

    // The user's slider: its integer value becomes the zoom's.
    workspace->imageSlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 240);
    EXPECT_EQ(workspace->zoomText()->text(), QLatin1String("120%"));

    struct Row
    {
        double value;
        const char* text;
        bool zoomIn;
        bool zoomOut;
    };
    // The texts fit value / max * (max - base) / base + 1: 1200 gives 0.5 * 1600 / 800 + 1 = 2, so
    // 200%. 2395.2 gives 2.996, which rounds to 300%, and zooming in is already off there although
    // the value is 4.8 short of the end.
    for (const Row& row : {Row{1200, "200%", true, true}, Row{2400, "300%", false, true}, Row{2395.2, "300%", false, true},
                           Row{0, "100%", true, false}}) {
        SCOPED_TRACE(row.value);
        zoomTo(*workspace, row.value);
        EXPECT_EQ(workspace->zoomText()->text(), QLatin1String(row.text));
        EXPECT_EQ(workspace->zoomInBtn()->isEnabled(), row.zoomIn);
        EXPECT_EQ(workspace->zoomOutBtn()->isEnabled(), row.zoomOut);
        // The factor is the drawn length of the longer side over its length in the picture: at
        // 1200 it is 2000 / 400 = 5.
        EXPECT_DOUBLE_EQ(workspace->originImg()->zoomFactor(), (800 + row.value) / 400);
    }
    // The buttons step by one hundredth of the range and stop at its ends.
    workspace->zoomOutBtn()->setEnabled(true);
    // The loop ended at 0, where zoom out is off. With the button enabled by hand, the step itself
    // has to stop at the lower end.
    workspace->imageBlowDown();
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 0);
    EXPECT_EQ(workspace->zoomText()->text(), QLatin1String("100%"));
    workspace->imageBlowUp();
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 24);
    EXPECT_EQ(workspace->zoomText()->text(), QLatin1String("102%"));
    zoomTo(*workspace, 2400);
    workspace->imageBlowUp();
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 2400);
}

TEST_F(WorkspaceZoom, TallPictureTopsAtTwoHundredPercent)
{
    auto workspace = shownPage(photo("tall.png", {200, 400}));
    // 200 x 400 is limited by the height: it fits as 300 x 600, so the base is 600. For this tall
    // picture the range is twice the base, not three times.
    EXPECT_DOUBLE_EQ(workspace->baseContainerValue(), 600);
    EXPECT_DOUBLE_EQ(workspace->imageSliderMaximum(), 1200);
    zoomTo(*workspace, 1200);
    EXPECT_EQ(workspace->zoomText()->text(), QLatin1String("200%"));
    EXPECT_FALSE(workspace->zoomInBtn()->isEnabled()) << "the slider is at its end";
    // The drawn height is 600 + 1200 = 1800 for a picture 400 high, a factor of 4.5.
    EXPECT_DOUBLE_EQ(workspace->originImg()->zoomFactor(), 1800.0 / 400);
}

TEST_F(WorkspaceZoom, WheelStepsOverThePictureOnly)
{
    auto workspace = shownPage(photo("wide.png", {400, 200}));
    // Without a live monitor the checks below that expect no change would pass for the wrong
    // reason.
    ASSERT_TRUE(workspace->scrollWheelMonitor() && workspace->scrollWheelMonitor()->localMonitor());
    zoomTo(*workspace, 1200);
    wheel(workspace->originImg(), {0, 120});
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 1224) << "up zooms in";
    // Only the vertical delta is looked at, and anything not above 0 steps down, so this sideways
    // event takes back the 24 just added.
    wheel(workspace->originImg(), {120, 0});
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 1200) << "a vertical delta of 0 zooms out";
    // These also have a vertical delta of 0 and would each step down by 24 if their phase were not
    // looked at.
    wheel(workspace->originImg(), {0, 0}, Qt::ScrollBegin);
    wheel(workspace->originImg(), {0, 0}, Qt::ScrollEnd);
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 1200) << "a touchpad's begin and end are no steps";
    // This widget is on the same page, so it is the place and not the window that rules the event
    // out.
    wheel(workspace->rightBox(), {0, -120});
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 1200) << "outside the picture's container";
    {
        // A window over the picture takes its own wheel.
        QWidget above;
        // The window spans (300, 200) to (500, 400) in the picture's coordinates and so covers the
        // centre, (400, 300). The assertion below makes sure it really is on top before the wheel
        // is sent.
        above.setGeometry(QRect(workspace->originImg()->mapToGlobal(QPoint(300, 200)), QSize(200, 200)));
        above.show();
        TestSupport::flushEvents();
        const QPoint centre(workspace->originImg()->rect().center());
        ASSERT_EQ(QApplication::widgetAt(workspace->originImg()->mapToGlobal(centre)), &above);
        wheel(&above, {0, 120});
        EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 1200) << "the wheel over another window";
    }
    EXPECT_EQ(workspace->zoomText()->text(), QLatin1String("200%"));

    // The side-by-side pair: over either container, both pictures follow.
    workspace->previewBox()->setCurrentWidget(workspace->previewSubfieldView());
    workspace->openImageView(workspace->leftPreviewImage(), workspace->fileAt(0)->filePath());
    // The result is twice the source's size in each direction, with the same shape, so both fill
    // the same frame at different factors.
    workspace->openImageView(workspace->rightPreviewImage(), photo("result.png", {800, 400})->filePath());
    TestSupport::flushEvents();
    // The base is read from the page here because the containers' share of the width depends on
    // the layout.
    const double base = workspace->baseContainerValue();
    ASSERT_GT(base, 0);
    wheel(workspace->rightImageContainer(), {0, -120});
    // The slider stood at 1200 before the pair was opened, and one step could not bring it to 0,
    // so it had already gone back to the minimum.
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 0) << "down at the minimum stays there";
    wheel(workspace->rightImageContainer(), {0, 120});
    wheel(workspace->leftImageContainer(), {0, 120});
    // One step up over each container adds to the same slider value, making two steps.
    const double v = 2 * workspace->zoomIncrementValue();
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), v);
    // Both pictures are drawn base + v long. Divided by 400 and by 800, that makes the left factor
    // twice the right one.
    EXPECT_DOUBLE_EQ(workspace->leftPreviewImage()->zoomFactor(), (base + v) / 400);
    EXPECT_DOUBLE_EQ(workspace->rightPreviewImage()->zoomFactor(), (base + v) / 800);
    EXPECT_EQ(workspace->leftPreviewImage()->frame(), workspace->rightPreviewImage()->frame());
    EXPECT_LT(workspace->leftPreviewImage()->frame().x(), 0) << "grown about its centre";

    // Gone with the page: a later wheel event reaches no page.
    workspace.reset();
    QWidget other;
    other.resize(50, 50);
    other.show();
    // Nothing is compared here: the test passes if the event is handled without touching the
    // destroyed page.
    wheel(&other, {0, 120});
}

TEST_F(WorkspaceZoom, DraggingMovesTheZoomedPictureWithTheClosedHand)
{
    auto workspace = shownPage(photo("wide.png", {400, 200}));
    ZoomImageView* image = workspace->originImg();
    zoomTo(*workspace, 1200); // 2000 x 1000 in 800 x 600
    const QRectF zoomed = image->frame();
    EXPECT_EQ(zoomed.size(), QSizeF(800, 600)) << "the frame's size never changes";
    // The offsets are half the growth on each axis: the width goes from 800 to 2000, giving 600 to
    // the left, and the height from 400 to 1000, giving 300.
    EXPECT_EQ(zoomed.topLeft(), QPointF(-600, 300));

    mouse(image, QEvent::MouseButtonPress, {400, 300}, Qt::LeftButton);
    EXPECT_EQ(image->currentToolMode(), ZoomImageView::ToolMode::Move);
    EXPECT_EQ(image->cursor().shape(), Qt::ClosedHandCursor);
    mouse(image, QEvent::MouseMove, {300, 250}, Qt::LeftButton);
    EXPECT_EQ(image->frame().topLeft(), QPointF(-700, 250)) << "left by 100 and up by 50 with the pointer";
    // One jump far outside the widget passes the limits of both axes at once.
    mouse(image, QEvent::MouseMove, {-2000, -2000}, Qt::LeftButton);
    // The left limit is 800 - 2000 = -1200, where the right edges meet; the vertical position is
    // held at 0.
    EXPECT_EQ(image->frame().topLeft(), QPointF(-1200, 0)) << "stopped where the picture's edges meet the container's";
    mouse(image, QEvent::MouseButtonRelease, {-2000, -2000}, Qt::NoButton);
    EXPECT_EQ(image->currentToolMode(), ZoomImageView::ToolMode::None);
    EXPECT_NE(image->cursor().shape(), Qt::ClosedHandCursor);
    // If the drag were still active, this move from (-2000, -2000) to the origin would shift the
    // picture.
    mouse(image, QEvent::MouseMove, {0, 0}, Qt::NoButton);
    EXPECT_EQ(image->frame().topLeft(), QPointF(-1200, 0)) << "a move without a press drags nothing";

    // At slider 0 a drag puts the picture back at the container's origin.
    workspace->setImageSliderValue(0);
    // Only the value was set, without zoomTo, so the test never calls imageSliderChanged here. The
    // pointer's move by (10, 10) must not show in the result.
    mouse(image, QEvent::MouseButtonPress, {400, 300}, Qt::LeftButton);
    mouse(image, QEvent::MouseMove, {410, 310}, Qt::LeftButton);
    mouse(image, QEvent::MouseButtonRelease, {410, 310}, Qt::NoButton);
    EXPECT_EQ(image->frame().topLeft(), QPointF(0, 0));
}

TEST_F(WorkspaceZoom, SplitPanelChangesOnlyItsScale)
{
    auto workspace = shownPage(photo("wide.png", {400, 200}));
    workspace->previewBox()->setCurrentWidget(workspace->previewSubfieldView());
    workspace->openImageView(workspace->leftPreviewImage(), workspace->fileAt(0)->filePath());
    TestSupport::flushEvents();
    // The side-by-side picture is opened first so that it has a real frame and factor, which
    // zooming in the split panel must leave alone.
    const QRectF left = workspace->leftPreviewImage()->frame();
    const double factor = workspace->leftPreviewImage()->zoomFactor();
    workspace->previewBox()->setCurrentWidget(workspace->previewSplitView());
    const double half = workspace->imageSliderMaximum() / 2;
    zoomTo(*workspace, half);
    const double base = workspace->baseContainerValue();
    const double max = workspace->imageSliderMaximum();
    // This is the same formula that the percentages follow. With a base of 800 and a range of
    // 2400, half the range gives a scale of 2.
    EXPECT_DOUBLE_EQ(workspace->previewSplitView()->scaleValue(), (half / max) * (max - base) / base + 1);
    EXPECT_EQ(workspace->leftPreviewImage()->frame(), left);
    EXPECT_DOUBLE_EQ(workspace->leftPreviewImage()->zoomFactor(), factor);
    EXPECT_DOUBLE_EQ(workspace->lastZoomFactor(), 0);
}

TEST_F(WorkspaceZoom, UnreadablePictureChangesNothing)
{
    auto workspace = shownPage(photo("wide.png", {400, 200}));
    const QString broken = dir.filePath("src/broken.png");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name and the signature both say PNG, so the picture fails only when its contents are
    // read.
    file.write("\x89PNG\r\n\x1a\nnot a picture");
    file.close();
    workspace->openImageView(workspace->originImg(), broken);
    // The failed open clears the range left by wide.png instead of keeping its 800 and 24.
    EXPECT_DOUBLE_EQ(workspace->baseContainerValue(), 0);
    EXPECT_DOUBLE_EQ(workspace->zoomIncrementValue(), 0);
    EXPECT_TRUE(workspace->originImg()->image().isNull());
    const QString text = workspace->zoomText()->text();
    // With an increment of 0 neither the button nor the wheel can move the value, and the text
    // stays as it was.
    workspace->imageBlowUp();
    wheel(workspace->originImg(), {0, 120});
    EXPECT_DOUBLE_EQ(workspace->imageSliderValue(), 0);
    EXPECT_EQ(workspace->zoomText()->text(), text);
}

// ---- The image view's display copy ------------------------------------------------------------

// A PNG that declares a size and holds no pixels: enough for a reader to learn the size.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // PNG stores its numbers with the highest byte first, whatever the machine's own order.
    const auto be = [](QByteArray& out, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    };
    // The chunk starts with its type because the checksum covers type and data but not the length
    // in front of them.
    QByteArray chunk("IHDR");
    be(chunk, width);
    be(chunk, height);
    // Eight bits per channel with colour and alpha, then the standard compression and filter
    // methods and no interlacing.
    chunk.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    quint32 crc = 0xffffffffu;
    for (char ch : chunk) {
        crc ^= quint8(ch);
        // CRC-32 one bit at a time. The subtraction gives all ones when the lowest bit is set and
        // zero otherwise, so the polynomial is applied only in the first case.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The length counts the data alone: two sizes of 4 bytes and 5 single bytes make 13, without
    // the 4 bytes of the type.
    be(png, 13);
    png.append(chunk);
    be(png, ~crc);
    return png;
}

TEST_F(WorkspaceZoom, DisplayCopyIsNoLargerThanTheZoomNeeds)
{
    struct Row
    {
        const char* name;
        QSize size;
        QSize bounds;
        QSize copy;
    };
    // The copy fits a box four times the bounds, which is what the longest zoom draws: base plus
    // three times the base. 1600 x 800 for 100 x 100 becomes 400 x 200, and 300 x 900 for 50 x 50
    // becomes 66 x 200, with 66.7 cut to 66. A picture smaller than the box is not enlarged.
    for (const Row& row : {Row{"big.jpg", {1600, 800}, {100, 100}, {400, 200}}, Row{"big.png", {1600, 800}, {100, 100}, {400, 200}},
                           Row{"small.png", {64, 48}, {100, 100}, {64, 48}}, Row{"tall.jpg", {300, 900}, {50, 50}, {66, 200}}}) {
        SCOPED_TRACE(row.name);
        const QString path = photo(row.name, row.size)->filePath();
        QSize full;
        const QImage copy = ZoomImageView::readDisplayCopy(path, row.bounds, &full);
        EXPECT_EQ(full, row.size) << "the picture's own size";
        EXPECT_EQ(copy.size(), row.copy);
    }
    // A picture of over 64 MiB decoded is read into a mapping of its own, which goes with the full
    // picture: the copy has its colours, both halves of them.
    {
        // 4400 x 4000 at 4 bytes a pixel is 70,400,000 bytes, just above 64 MiB, which is
        // 67,108,864.
        QImage big(4400, 4000, QImage::Format_RGB32);
        big.fill(QColor(200, 40, 90));
        // RGB32 holds one QRgb per pixel, so the row can be filled as an array. The right half
        // starts at column 2200.
        for (int y = 0; y < big.height(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(big.scanLine(y)) + 2200, 2200, qRgb(10, 220, 30));
        const QString path = dir.filePath("src/large.png");
        ASSERT_TRUE(big.save(path, "PNG", 100));
        QSize full;
        const QImage copy = ZoomImageView::readDisplayCopy(path, {110, 100}, &full);
        EXPECT_EQ(full, QSize(4400, 4000));
        ASSERT_EQ(copy.size(), QSize(440, 400));
        // The halves meet at column 220 of the copy. Both samples are far from it, so smoothing
        // cannot mix the colours.
        EXPECT_EQ(copy.pixel(100, 200), qRgb(200, 40, 90));
        EXPECT_EQ(copy.pixel(340, 200), qRgb(10, 220, 30));
    }
    // Over the decode limit (20000 x 20000 x 4 bytes): nothing is read, the view stays empty.
    const QString huge = dir.filePath("src/huge.png");
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngHeaderOnly(20000, 20000));
    file.close();
    // Starts as a valid size, so the check below shows that a refused read resets it.
    QSize full(1, 1);
    EXPECT_TRUE(ZoomImageView::readDisplayCopy(huge, {800, 600}, &full).isNull());
    EXPECT_FALSE(full.isValid());
    ZoomImageView view;
    view.resize(800, 600);
    EXPECT_FALSE(view.setImageWithURL(huge));
    EXPECT_TRUE(view.imageSize().isEmpty());
    // A shown view reads against its size, and again only once it has grown well beyond it.
    ZoomImageView shown;
    shown.resize(100, 100);
    // A visible widget gets its resize event at once; a hidden one would get it only when shown.
    shown.show();
    // Uses the file written by the big.png row above.
    ASSERT_TRUE(shown.setImageWithURL(dir.filePath("src/big.png")));
    EXPECT_EQ(shown.image().size(), QSize(400, 200));
    shown.resize(120, 120);
    // Four times 120 is 480, more than the copy's 400, but so small a growth does not cause
    // another read.
    EXPECT_EQ(shown.image().size(), QSize(400, 200)) << "a little larger: the copy still serves";
    shown.resize(400, 400);
    // Four times 400 is 1600, the full width, so this copy is as large as the picture.
    EXPECT_EQ(shown.image().size(), QSize(1600, 800)) << "four times larger: read again";
    EXPECT_EQ(shown.imageSize(), QSize(1600, 800));
    // A picture read in a view without a size is measured against the screen.
    ZoomImageView unsized;
    ASSERT_TRUE(unsized.setImageWithURL(photo("mid.png", {640, 480})->filePath()));
    EXPECT_EQ(unsized.imageSize(), QSize(640, 480));
}

} // namespace
