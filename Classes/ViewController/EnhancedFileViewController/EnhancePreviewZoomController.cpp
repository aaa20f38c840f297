/*
 * Zooms and drags the pictures of a preview that shows one of three pages: a single picture, a
 * split panel or a pair side by side. Opening a picture clears the zoom state, and its range is
 * then worked out from the picture and view sizes, at once or when the view gets its layout. The
 * bar, the two buttons and the wheel all change one fractional slider value, which
 * imageSliderChanged() turns into the percentage text, the button states and the zoom of the page
 * on show. Left-button drags come in through the event filter and shift the picture from one
 * pointer position to the next. PreviewZoom does the arithmetic on bottom-up frames, so frames are
 * flipped on the way in and out.
 */
#include "ViewController/EnhancedFileViewController/EnhancePreviewZoomController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "CustomUI/JtEventMonitor/JtEventMonitor.h"
#include "CustomUI/SliderCell.h"
#include "CustomUI/View/ZoomImageView.h"
#include "Dispatch.h"
#include "Utilities/PreviewZoom.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceImageSplitView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

// A frame of a view as the zoom sees it: bottom-up in its container.
QRectF bottomUpFrame(const ZoomImageView* view)
{
    // One mirror call serves both directions: in a view 300 high, a frame 100 high lying 20 below
    // the top lies 180 above the bottom, and mirroring it again gives 20.
    return PreviewZoom::toTopDown(view->frame(), view->height());
}

void setBottomUpFrame(ZoomImageView* view, const QRectF& frame)
{
    view->setFrame(PreviewZoom::toTopDown(frame, view->height()));
}

// Hands the widget back with its own type, so creating and naming it fit in one expression.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

EnhancePreviewZoomController::EnhancePreviewZoomController(const Views& views, QWidget* zoomBar) : m_views(views)
{
    // These views are used without a null check, so they must exist before the controller is made.
    for (QWidget* surface : {static_cast<QWidget*>(m_views.originImg), m_views.leftContainer, m_views.rightContainer})
        surface->installEventFilter(this);
    for (ZoomImageView* view : {m_views.leftImage, m_views.rightImage})
        view->installEventFilter(this); // their layout
    buildBar(zoomBar);
}

EnhancePreviewZoomController::~EnhancePreviewZoomController() = default;

void EnhancePreviewZoomController::buildBar(QWidget* zoomBar)
{
    m_zoomOutBtn = named(new VyTButton(zoomBar), "zoomOutBtn");
    m_zoomText = named(new QLabel(zoomBar), "zoomText");
    m_zoomInBtn = named(new VyTButton(zoomBar), "zoomInBtn");
    m_imageSlider = named(new SliderCell(zoomBar), "ImageSlider");
    m_imageSlider->setOrientation(Qt::Horizontal);
    // With an empty range the bar cannot be moved until setZoomRange() gives it one.
    m_imageSlider->setRange(0, 0);
    // The bar's range is the maximum rounded up, so its last notch is cut back: with a maximum of
    // 12.4 the bar reaches 13 while the kept value is 12.4.
    connect(m_imageSlider, &QSlider::valueChanged, this, [this](int value) {
        // Only the user moves the integer slider: the controller sets it with its signals blocked.
        m_imageSliderValue = std::clamp(double(value), 0.0, m_imageSliderMaximum);
        imageSliderChanged();
    });
    connect(m_zoomInBtn, &QAbstractButton::clicked, this, &EnhancePreviewZoomController::imageBlowUp);
    connect(m_zoomOutBtn, &QAbstractButton::clicked, this, &EnhancePreviewZoomController::imageBlowDown);
    auto* row = new QHBoxLayout(zoomBar);
    row->addWidget(m_zoomOutBtn);
    row->addWidget(m_imageSlider, 1);
    row->addWidget(m_zoomInBtn);
    row->addWidget(m_zoomText);
}

void EnhancePreviewZoomController::setUp(const QList<QImage>& zoomOutImages, const QList<QImage>& zoomInImages)
{
    m_zoomOutBtn->setButtonStateImages(zoomOutImages);
    m_zoomInBtn->setButtonStateImages(zoomInImages);
    m_zoomText->setText(QStringLiteral("100%"));
    m_zoomOutBtn->setEnabled(false);
    // The monitor's callback checks this guarded pointer, so an event that arrives after the
    // controller is gone does nothing.
    QPointer<EnhancePreviewZoomController> self = this;
    m_scrollWheelMonitor.reset(JtEventMonitor::initLocalMonitorWithMask(JtEventMonitor::ScrollWheelMask, [self](QEvent* event) {
        if (self)
            self->scrollWheelMonitorEvent(event);
    }));
    m_scrollWheelMonitor->start();
}

// Watches without consuming: the result is false on every path, so the views still handle their
// own events. Mouse positions are passed on in the watched view's coordinates, and the pan methods
// map them.
bool EnhancePreviewZoomController::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = qobject_cast<QWidget*>(watched);
    if (!view)
        return false;
    // The cast is made only when called, and so only in the mouse cases, where the event really is
    // a QMouseEvent.
    const auto mouse = [event] { return static_cast<const QMouseEvent*>(event); };
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
        // The last opened picture's range follows its view's layout until it is zoomed: Qt lays
        // a page out after its set-up, and a panel only when it is first shown.
        if (auto* imageView = qobject_cast<ZoomImageView*>(view); imageView && imageView == m_zoomRangeView
                                                                   && imageView->isVisible() && !imageView->size().isEmpty()
                                                                   && m_imageSliderValue == 0)
            setZoomRange(imageView);
        break;
    case QEvent::MouseButtonPress:
        if (mouse()->button() == Qt::LeftButton) {
            m_dragging = true;
            handlePanGesture(view, PanState::Began, mouse()->position());
        }
        break;
    case QEvent::MouseMove:
        // A move counts only after a left press seen here and while that button is still down.
        if (m_dragging && (mouse()->buttons() & Qt::LeftButton))
            handlePanGesture(view, PanState::Changed, mouse()->position());
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragging && mouse()->button() == Qt::LeftButton) {
            m_dragging = false;
            handlePanGesture(view, PanState::Ended, mouse()->position());
        }
        break;
    // A view hidden in mid-drag may not get the release, so the drag ends here and the tool mode
    // is put back. Cancelled does not use the location, hence the empty point.
    case QEvent::Hide:
        if (m_dragging) {
            m_dragging = false;
            handlePanGesture(view, PanState::Cancelled, QPointF());
        }
        break;
    default:
        break;
    }
    return false;
}

// ---- Opening -----------------------------------------------------------------------------------

void EnhancePreviewZoomController::openImageView(ZoomImageView* imageView, const QString& path)
{
    if (!imageView)
        return;
    // With a step of 0 the buttons and the wheel leave the slider value as it is until
    // setZoomRange() has run for the new picture.
    m_lastZoomFactor = m_zoomIncrementValue = m_baseContainerValue = 0;
    m_lastDragLocation = QPointF();
    m_zoomRangeView = imageView;
    if (imageView == m_views.originImg) {
        m_views.originImg->setFrame(QRectF(m_views.originImg->rect()));
    } else {
        // Opening either side resets both frames, because the pair is zoomed and dragged as one
        // and has to start from the same pose.
        m_views.leftImage->setFrame(QRectF(m_views.leftImage->rect()));
        m_views.rightImage->setFrame(QRectF(m_views.rightImage->rect()));
    }
    // A picture that fails to load or has no size ends here and sets no new range.
    if (!imageView->setImageWithURL(path) || imageView->imageSize().isEmpty())
        return;
    // A view not laid out yet gets its range when it is (eventFilter).
    if (imageView->isVisible() && !imageView->size().isEmpty())
        setZoomRange(imageView);
}

// The order matters: the base comes from the picture and view sizes, the maximum from the base and
// the step from the maximum. The view therefore needs its final size first.
void EnhancePreviewZoomController::setZoomRange(ZoomImageView* imageView)
{
    if (imageView->imageSize().isEmpty())
        return;
    const QSizeF picture(imageView->imageSize());
    m_baseContainerValue = PreviewZoom::base(picture, QSizeF(imageView->size()));
    m_imageSliderMaximum = PreviewZoom::maximum(picture, m_baseContainerValue);
    m_zoomIncrementValue = PreviewZoom::step(m_imageSliderMaximum);
    // Changing the range can change the slider's value. Unblocked, that would run
    // imageSliderChanged() while the new state is only half set.
    QSignalBlocker blocker(m_imageSlider);
    m_imageSlider->setRange(0, int(std::ceil(m_imageSliderMaximum)));
    // The keys move one zoom step, a click on the bar a tenth of the range.
    m_imageSlider->setSingleStep(std::max(1, int(std::lround(m_zoomIncrementValue))));
    // A maximum of 12.4 gives 1.24, rounded up to a page of 2. The lower limit of 1 keeps keys and
    // clicks working when the range is tiny or empty.
    m_imageSlider->setPageStep(std::max(1, int(std::ceil(m_imageSliderMaximum / 10))));
    setImageSliderValue(0);
    // A new picture starts unzoomed: the bar must not keep the last picture's top.
    m_zoomText->setText(QStringLiteral("100%"));
    m_zoomInBtn->setEnabled(m_imageSliderMaximum > 0);
    m_zoomOutBtn->setEnabled(false);
}

// Keeps the exact value in the field and shows only a rounded one on the bar, so small steps add
// up: three steps of 0.4 give 1.2 while the bar shows 0, 1 and 1. A value that is not finite
// becomes 0. Signals are blocked, so a caller that wants the picture to follow must call
// imageSliderChanged() itself.
void EnhancePreviewZoomController::setImageSliderValue(double value)
{
    m_imageSliderValue = std::isfinite(value) ? std::clamp(value, 0.0, std::max(0.0, m_imageSliderMaximum)) : 0.0;
    QSignalBlocker blocker(m_imageSlider);
    m_imageSlider->setValue(int(std::lround(m_imageSliderValue)));
}

// Leaves the picture, the text and the range alone. Buttons and wheel have no effect afterwards
// until setZoomRange() sets a new step.
void EnhancePreviewZoomController::resetSteps()
{
    setImageSliderValue(0);
    m_zoomIncrementValue = 0;
}

// ---- Zooming -----------------------------------------------------------------------------------

void EnhancePreviewZoomController::imageSliderChanged()
{
    const double base = m_baseContainerValue;
    const double maximum = m_imageSliderMaximum;
    const double value = m_imageSliderValue;
    const std::optional<PreviewZoom::Reading> reading = PreviewZoom::reading(base, maximum, value);
    // Without a reading nothing is touched: text, buttons and picture stay as they were.
    if (!reading)
        return;
    m_zoomText->setText(QString::number(reading->percent) + QLatin1Char('%'));
    m_zoomInBtn->setEnabled(reading->zoomInEnabled);
    m_zoomOutBtn->setEnabled(reading->zoomOutEnabled);
    QWidget* shown = m_views.previewBox->currentWidget();
    if (shown == m_views.singleView)
        applyZoom(m_views.originImg, m_views.singleView, false);
    else if (shown == m_views.splitView)
        m_views.splitView->setScaleValue(PreviewZoom::splitScale(base, maximum, value));
    else
        applyZoom(m_views.leftImage, m_views.leftContainer, true);
}

// Works out the new frame from the current one, the parent's size and both the new and the
// previous slider value. In the pair the left picture leads and the right one follows.
void EnhancePreviewZoomController::applyZoom(ZoomImageView* imageView, QWidget* parent, bool sideBySide)
{
    const QSizeF picture(imageView->imageSize());
    const std::optional<PreviewZoom::Applied> applied = PreviewZoom::apply(
        picture, QSizeF(parent->size()), bottomUpFrame(imageView), m_baseContainerValue, m_imageSliderValue, m_lastZoomFactor);
    if (!applied)
        return;
    imageView->setZoomFactor(applied->zoomFactor);
    // The right picture may have other pixel dimensions, so it gets a zoom factor of its own,
    // fitted along the same side as the left one. The frame below is shared, which keeps the two
    // aligned.
    if (sideBySide) {
        if (const auto factor = PreviewZoom::companionZoomFactor(QSizeF(m_views.rightImage->imageSize()), applied->byWidth,
                                                                 m_baseContainerValue, m_imageSliderValue))
            m_views.rightImage->setZoomFactor(*factor);
    }
    setBottomUpFrame(imageView, applied->frame);
    if (sideBySide)
        setBottomUpFrame(m_views.rightImage, applied->frame);
    // Despite its name this holds the slider value last applied, not a zoom factor. It is stored
    // after the work because apply() needs the previous one.
    m_lastZoomFactor = m_imageSliderValue;
}

void EnhancePreviewZoomController::imageBlowUp()
{
    // The setter clamps the sum: at 8 with a step of 4 and a maximum of 10, the value becomes 10.
    setImageSliderValue(m_imageSliderValue + m_zoomIncrementValue);
    imageSliderChanged();
}

void EnhancePreviewZoomController::imageBlowDown()
{
    setImageSliderValue(m_imageSliderValue - m_zoomIncrementValue);
    imageSliderChanged();
}

void EnhancePreviewZoomController::handleScrollWheelEvent(double scrollingDeltaY)
{
    if (m_wheelBlocked && m_wheelBlocked())
        return;
    // Only the sign of the delta counts: at 4 with a step of 1, deltas of 120 and 360 both lead to
    // 5.
    setImageSliderValue(m_imageSliderValue + (scrollingDeltaY > 0 ? m_zoomIncrementValue : -m_zoomIncrementValue));
    imageSliderChanged();
}

void EnhancePreviewZoomController::scrollWheelMonitorEvent(QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return;
    const auto* wheel = static_cast<const QWheelEvent*>(event);
    // A touchpad opens and closes each scroll with events that move nothing.
    if ((wheel->phase() == Qt::ScrollBegin || wheel->phase() == Qt::ScrollEnd) && wheel->angleDelta().isNull()
        && wheel->pixelDelta().isNull())
        return;
    const QPointF global = wheel->globalPosition();
    // A sheet or another window over the preview takes its own wheel.
    if (const QWidget* under = QApplication::widgetAt(global.toPoint()); under && under->window() != m_views.previewBox->window())
        return;
    // Tests the global position in the area's own coordinates, so it does not matter which widget
    // the event was sent to.
    const auto over = [&global](QWidget* area) {
        return area && area->isVisible() && QRectF(area->rect()).contains(area->mapFromGlobal(global));
    };
    bool inside = false;
    // The two panels are tested one by one, so the wheel does nothing over a gap between them.
    if (m_views.previewBox->currentWidget() == m_views.sideBySideView)
        inside = over(m_views.leftContainer) || over(m_views.rightContainer);
    else
        inside = over(m_views.previewBox->currentWidget()); // the single picture or the split panel
    if (inside)
        handleScrollWheelEvent(wheel->angleDelta().y());
}

// ---- Dragging ----------------------------------------------------------------------------------

void EnhancePreviewZoomController::handlePanGesture(QWidget* view, PanState state, const QPointF& location)
{
    if (m_views.previewBox->currentWidget() == m_views.singleView)
        panSingle(view, state, location);
    else
        panSideBySide(view, state, location);
}

void EnhancePreviewZoomController::panSingle(QWidget* view, PanState state, const QPointF& location)
{
    QWidget* box = m_views.singleView;
    // The point is taken relative to the page, which stays put while the picture's frame moves,
    // and is flipped to match the bottom-up frames.
    const QPointF q = PreviewZoom::pointToBottomUp(view->mapTo(box, location), box->height());
    switch (state) {
    case PanState::Began:
        m_lastDragLocation = q;
        m_views.originImg->setCurrentToolMode(ZoomImageView::ToolMode::Move);
        break;
    case PanState::Changed:
        // Move first, then remember the point: stored earlier, drag() would be given the same
        // point twice.
        moveZoomPreviewImage(q, m_views.originImg);
        m_lastDragLocation = q;
        break;
    case PanState::Ended:
    case PanState::Cancelled:
        m_views.originImg->setCurrentToolMode(ZoomImageView::ToolMode::None);
        break;
    }
}

void EnhancePreviewZoomController::panSideBySide(QWidget* view, PanState state, const QPointF& location)
{
    QWidget* box = view == m_views.rightContainer ? m_views.rightContainer : m_views.leftContainer;
    // mapTo() requires the box to be the view itself or one of its ancestors. A point from a view
    // outside the box is only flipped, not mapped.
    const QPointF q = view == box || box->isAncestorOf(view) ? PreviewZoom::pointToBottomUp(view->mapTo(box, location), box->height())
                                                             : PreviewZoom::pointToBottomUp(location, box->height());
    switch (state) {
    case PanState::Began:
        m_lastDragLocation = q;
        m_views.leftImage->setCurrentToolMode(ZoomImageView::ToolMode::Move);
        m_views.rightImage->setCurrentToolMode(ZoomImageView::ToolMode::Move);
        break;
    case PanState::Changed:
        moveZoomPreviewImage(q, m_views.leftImage);
        // The right side may have no picture. Both moves come before the last location is updated,
        // so the two pictures are given the same pair of points.
        if (!m_views.rightImage->imageSize().isEmpty())
            moveZoomPreviewImage(q, m_views.rightImage);
        m_lastDragLocation = q;
        break;
    case PanState::Ended:
    case PanState::Cancelled:
        m_views.leftImage->setCurrentToolMode(ZoomImageView::ToolMode::None);
        m_views.rightImage->setCurrentToolMode(ZoomImageView::ToolMode::None);
        break;
    }
}

void EnhancePreviewZoomController::moveZoomPreviewImage(const QPointF& to, ZoomImageView* imageView)
{
    if (!imageView || !imageView->parentWidget())
        return;
    // Size and zoom factor come from the left picture for both sides of the pair, while the frame
    // and the parent's size are those of the picture being moved. This keeps the sides in step
    // even when their pixel sizes differ.
    const ZoomImageView* reference = imageView == m_views.originImg ? m_views.originImg : m_views.leftImage;
    if (reference->width() <= 0 || reference->height() <= 0)
        return;
    const std::optional<QRectF> frame =
        PreviewZoom::drag(to, m_lastDragLocation, QSizeF(reference->imageSize()), reference->zoomFactor(),
                          bottomUpFrame(imageView), m_imageSliderValue, QSizeF(imageView->parentWidget()->size()));
    if (frame)
        setBottomUpFrame(imageView, *frame);
}

void EnhancePreviewZoomController::refreshIKImageView()
{
    // After the layout settled: the pictures are fitted to their views' new bounds.
    QPointer<EnhancePreviewZoomController> self = this;
    // The page is looked up when the delay ends, not when it starts, so a switch of page in
    // between is respected. The controller may be gone by then, hence the guarded pointer.
    DispatchQueue::main().asyncAfter(std::chrono::milliseconds(100), [self] {
        if (!self)
            return;
        if (self->m_views.previewBox->currentWidget() == self->m_views.singleView) {
            self->m_views.originImg->zoomImageToFit();
        } else {
            self->m_views.leftImage->zoomImageToFit();
            self->m_views.rightImage->zoomImageToFit();
        }
    });
}
