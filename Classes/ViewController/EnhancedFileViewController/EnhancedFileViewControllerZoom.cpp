// The photo preview's zoom and pan: the slider, the zoom buttons, the scroll wheel over the
// picture and dragging the zoomed picture about. The arithmetic is PreviewZoom's; this file
// reads the views, turns frames and points between bottom-up and Qt's top-down coordinates, and
// writes the results back.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "CustomUI/JtEventMonitor/JtEventMonitor.h"
#include "CustomUI/SliderCell.h"
#include "CustomUI/View/ZoomImageView.h"
#include "Dispatch.h"
#include "EnhancedFileViewControllerPrivate.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/PreviewZoom.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceImageSplitView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

// A frame of a view as the zoom sees it: bottom-up in its container.
QRectF bottomUpFrame(const ZoomImageView* view)
{
    // The same flip serves both directions because it undoes itself. In a view 400 high, a frame
    // 300 high lying 20 below the top lies 80 above the bottom, and flipping that gives 20 again.
    return PreviewZoom::toTopDown(view->frame(), view->height());
}

void setBottomUpFrame(ZoomImageView* view, const QRectF& frame)
{
    view->setFrame(PreviewZoom::toTopDown(frame, view->height()));
}

} // namespace

// Turns raw mouse events into one pan sequence: Began on a left press, Changed while dragging,
// then Ended or Cancelled. m_dragging ties them together, so a move or release without an earlier
// press here is ignored.
bool EnhancedFileViewController::ZoomInput::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = qobject_cast<QWidget*>(watched);
    if (!view)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
        // The last opened picture's range follows its view's layout until it is zoomed: Qt lays
        // a page out after its set-up, and a panel only when it is first shown.
        if (auto* imageView = qobject_cast<ZoomImageView*>(view); imageView && imageView == m_page->m_zoomRangeView
                                                                   && imageView->isVisible() && !imageView->size().isEmpty()
                                                                   && m_page->m_imageSliderValue == 0)
            m_page->setZoomRange(imageView);
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            m_page->handlePanGesture(view, PanState::Began, mouse->position());
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The button state is tested as well as the flag, because a widget with mouse tracking
        // also gets moves with no button held.
        if (m_dragging && (mouse->buttons() & Qt::LeftButton))
            m_page->handlePanGesture(view, PanState::Changed, mouse->position());
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_dragging && mouse->button() == Qt::LeftButton) {
            m_dragging = false;
            m_page->handlePanGesture(view, PanState::Ended, mouse->position());
        }
        break;
    }
    // A surface hidden in the middle of a drag may not get its release. Cancelling here puts the
    // pictures back to the None tool mode; the empty point is fine because that case does not use
    // it.
    case QEvent::Hide:
        if (m_dragging) {
            m_dragging = false;
            m_page->handlePanGesture(view, PanState::Cancelled, QPointF());
        }
        break;
    default:
        break;
    }
    // The event is never consumed, so the watched widgets still do their own layout and mouse
    // handling.
    return false;
}

// ---- Layout ----------------------------------------------------------------------------------

void EnhancedFileViewController::buildZoomControls(QWidget* zoomBar)
{
    m_zoomInput = std::make_unique<ZoomInput>(this);
    for (QWidget* surface : {static_cast<QWidget*>(m_originImg), m_leftImageContainer, m_rightImageContainer})
        m_zoomInput->watch(surface);
    for (ZoomImageView* view : {m_leftPreviewImage, m_rightPreviewImage})
        m_zoomInput->watch(view); // their layout
    m_imageSlider = new SliderCell(zoomBar);
    m_imageSlider->setObjectName(QStringLiteral("ImageSlider"));
    m_imageSlider->setOrientation(Qt::Horizontal);
    // An empty range leaves nothing to slide over until setZoomRange knows a picture and the size
    // of its view.
    m_imageSlider->setRange(0, 0);
    connect(m_imageSlider, &QSlider::valueChanged, this, [this](int value) {
        // Only the user moves the integer slider: the page sets it with its signals blocked.
        m_imageSliderValue = std::clamp(double(value), 0.0, m_imageSliderMaximum);
        imageSliderChanged();
    });
    connect(m_zoomInBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::imageBlowUp);
    connect(m_zoomOutBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::imageBlowDown);
}

void EnhancedFileViewController::setUpZoomControls()
{
    m_zoomOutBtn->setButtonStateImages(buttonImages({QStringLiteral("enhanceView.zoomOut"), QStringLiteral("enhanceView.zoomOut_hover"),
                                                    QStringLiteral("enhanceView.zoomOut_hover"), QStringLiteral("enhanceView.zoomOut")}));
    m_zoomInBtn->setButtonStateImages(buttonImages({QStringLiteral("enhanceView.zoomIn"), QStringLiteral("enhanceView.zoomIn_hover"),
                                                   QStringLiteral("enhanceView.zoomIn_hover"), QStringLiteral("enhanceView.zoomIn")}));
    m_zoomText->setText(QStringLiteral("100%"));
    m_zoomOutBtn->setEnabled(false);
    // The monitor sees every wheel event of the application once and passes it on unchanged.
    QPointer<EnhancedFileViewController> self = this;
    // Since the monitor is not bound to a widget, scrollWheelMonitorEvent has to work out for
    // itself whether the pointer is over the preview.
    m_scrollWheelMonitor.reset(JtEventMonitor::initLocalMonitorWithMask(JtEventMonitor::ScrollWheelMask, [self](QEvent* event) {
        if (self)
            self->scrollWheelMonitorEvent(event);
    }));
    m_scrollWheelMonitor->start();
}

// ---- Opening -----------------------------------------------------------------------------------

void EnhancedFileViewController::openImageView(ZoomImageView* imageView, const QString& path)
{
    if (!imageView)
        return;
    // The last picture's zoom state must not leak into the new one: applyZoom works from the last
    // zoom value and the base, and a drag from the last point.
    m_lastZoomFactor = m_zoomIncrementValue = m_baseContainerValue = 0;
    m_lastDragLocation = QPointF();
    // Set before loading, so that the event filter recognises this view when it is laid out later
    // and gives it its range then.
    m_zoomRangeView = imageView;
    if (imageView == m_originImg) {
        m_originImg->setFrame(QRectF(m_originImg->rect()));
    } else {
        // Opening either picture of the pair resets both frames, because zooming and dragging move
        // the two together.
        m_leftPreviewImage->setFrame(QRectF(m_leftPreviewImage->rect()));
        m_rightPreviewImage->setFrame(QRectF(m_rightPreviewImage->rect()));
    }
    if (!imageView->setImageWithURL(path) || imageView->imageSize().isEmpty())
        return;
    // A view not laid out yet gets its range when it is (ZoomInput).
    if (imageView->isVisible() && !imageView->size().isEmpty())
        setZoomRange(imageView);
}

// Fits the slider to a picture in its view. The order matters: the maximum is derived from the
// base, and the step from the maximum. It ends at the unzoomed state, so it must not be called
// while a zoom is to be kept.
void EnhancedFileViewController::setZoomRange(ZoomImageView* imageView)
{
    if (imageView->imageSize().isEmpty())
        return;
    const QSizeF picture(imageView->imageSize());
    m_baseContainerValue = PreviewZoom::base(picture, QSizeF(imageView->size()));
    m_imageSliderMaximum = PreviewZoom::maximum(picture, m_baseContainerValue);
    m_zoomIncrementValue = PreviewZoom::step(m_imageSliderMaximum);
    // Changing the range can move the slider's value and emit valueChanged, which the page would
    // take for a move by the user.
    QSignalBlocker blocker(m_imageSlider);
    // Rounded up so that the integer slider can reach a fractional maximum: 37.4 gives a top of
    // 38.
    m_imageSlider->setRange(0, int(std::ceil(m_imageSliderMaximum)));
    // The keys move one zoom step, a click on the bar a tenth of the range.
    m_imageSlider->setSingleStep(std::max(1, int(std::lround(m_zoomIncrementValue))));
    // A maximum of 45 gives 4.5, rounded up to a page of 5. The lower bound of 1 keeps short
    // ranges movable.
    m_imageSlider->setPageStep(std::max(1, int(std::ceil(m_imageSliderMaximum / 10))));
    setImageSliderValue(0);
    // A new picture starts unzoomed: the bar must not keep the last picture's top.
    m_zoomText->setText(QStringLiteral("100%"));
    m_zoomInBtn->setEnabled(m_imageSliderMaximum > 0);
    m_zoomOutBtn->setEnabled(false);
}

// Stores the exact value and shows the rounded one: 12.4 is kept while the slider stands at 12, so
// repeated fractional steps do not lose their remainder. It changes no picture; callers follow it
// with imageSliderChanged when the view has to change.
void EnhancedFileViewController::setImageSliderValue(double value)
{
    // A value that is not finite becomes 0. The upper bound is held at 0 or more because
    // std::clamp needs its bounds in order.
    m_imageSliderValue = std::isfinite(value) ? std::clamp(value, 0.0, std::max(0.0, m_imageSliderMaximum)) : 0.0;
    // When called from setZoomRange the signals are already blocked; this blocker restores that
    // state on leaving, so they stay blocked there.
    QSignalBlocker blocker(m_imageSlider);
    m_imageSlider->setValue(int(std::lround(m_imageSliderValue)));
}

// ---- Zooming -----------------------------------------------------------------------------------

void EnhancedFileViewController::imageSliderChanged()
{
    const double base = m_baseContainerValue;
    const double maximum = m_imageSliderMaximum;
    const double value = m_imageSliderValue;
    // Without a reading for these numbers nothing is touched: the percentage, the buttons and the
    // picture stay as they are.
    const std::optional<PreviewZoom::Reading> reading = PreviewZoom::reading(base, maximum, value);
    if (!reading)
        return;
    m_zoomText->setText(QString::number(reading->percent) + QLatin1Char('%'));
    m_zoomInBtn->setEnabled(reading->zoomInEnabled);
    m_zoomOutBtn->setEnabled(reading->zoomOutEnabled);
    // The page on show decides what is zoomed. The split panel takes a single scale and does the
    // rest itself, while the others get a zoom factor and a frame from applyZoom.
    QWidget* shown = m_previewBox->currentWidget();
    if (shown == m_previewBoxView) {
        applyZoom(m_originImg, m_previewBoxView, false);
    } else if (shown == m_previewSplitView) {
        m_previewSplitView->setScaleValue(PreviewZoom::splitScale(base, maximum, value));
    } else {
        applyZoom(m_leftPreviewImage, m_leftImageContainer, true);
    }
}

// Computes a new frame and zoom factor from the picture's present frame, so earlier dragging is
// taken into account. In the side-by-side view the left picture leads and the right one follows.
void EnhancedFileViewController::applyZoom(ZoomImageView* imageView, QWidget* parent, bool sideBySide)
{
    const QSizeF picture(imageView->imageSize());
    const std::optional<PreviewZoom::Applied> applied =
        PreviewZoom::apply(picture, QSizeF(parent->size()), bottomUpFrame(imageView), m_baseContainerValue,
                           m_imageSliderValue, m_lastZoomFactor);
    if (!applied)
        return;
    imageView->setZoomFactor(applied->zoomFactor);
    if (sideBySide) {
        // The right picture can have another pixel size, so it needs its own factor for the same
        // slider value. It is fitted along the axis chosen for the left one, so that both can
        // share one frame.
        if (const auto factor = PreviewZoom::companionZoomFactor(QSizeF(m_rightPreviewImage->imageSize()), applied->byWidth,
                                                                 m_baseContainerValue, m_imageSliderValue))
            m_rightPreviewImage->setZoomFactor(*factor);
    }
    setBottomUpFrame(imageView, applied->frame);
    if (sideBySide)
        setBottomUpFrame(m_rightPreviewImage, applied->frame);
    // Despite its name this holds the slider value just applied, not a picture's zoom factor. It
    // is written last because the calculation above needs the previous one.
    m_lastZoomFactor = m_imageSliderValue;
}

void EnhancedFileViewController::imageBlowUp()
{
    // Setting the value emits no signal, so the zoom has to be applied by the explicit call below.
    // The value stops at the maximum: with a maximum of 45 and a step of 10, 40 goes to 45.
    setImageSliderValue(m_imageSliderValue + m_zoomIncrementValue);
    imageSliderChanged();
}

void EnhancedFileViewController::imageBlowDown()
{
    // The lower end is held in the same way: from 5, a step of 10 leads to 0 and not to -5.
    setImageSliderValue(m_imageSliderValue - m_zoomIncrementValue);
    imageSliderChanged();
}

void EnhancedFileViewController::handleScrollWheelEvent(double scrollingDeltaY)
{
    if (m_isEnhancing)
        return;
    // The size of the delta does not matter: 15 and 120 both zoom in by one step.
    setImageSliderValue(m_imageSliderValue + (scrollingDeltaY > 0 ? m_zoomIncrementValue : -m_zoomIncrementValue));
    imageSliderChanged();
}

void EnhancedFileViewController::scrollWheelMonitorEvent(QEvent* event)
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
    if (const QWidget* under = QApplication::widgetAt(global.toPoint()); under && under->window() != window())
        return;
    // The global position is mapped into each area's own coordinates. The visibility test is
    // needed because a hidden widget still has a rectangle that could contain the point.
    const auto over = [&global](QWidget* area) {
        return area && area->isVisible() && QRectF(area->rect()).contains(area->mapFromGlobal(global));
    };
    bool inside = false;
    // Side by side, just the two picture containers react, so a wheel turn over the rest of that
    // page does not zoom.
    if (m_previewBox->currentWidget() == m_previewSubfieldView)
        inside = over(m_leftImageContainer) || over(m_rightImageContainer);
    else
        inside = over(m_previewBox->currentWidget()); // the single picture or the split panel
    if (inside)
        handleScrollWheelEvent(wheel->angleDelta().y());
}

// ---- Dragging ----------------------------------------------------------------------------------

void EnhancedFileViewController::handlePanGesture(QWidget* view, PanState state, const QPointF& location)
{
    if (m_previewBox->currentWidget() == m_previewBoxView) {
        // Points are flipped to bottom-up like the frames they will move. On a page 600 high, a
        // point 150 below the top becomes 450.
        const QPointF q = PreviewZoom::pointToBottomUp(view->mapTo(m_previewBoxView, location), m_previewBoxView->height());
        switch (state) {
        case PanState::Began:
            m_lastDragLocation = q;
            m_originImg->setCurrentToolMode(ZoomImageView::ToolMode::Move);
            break;
        case PanState::Changed:
            // The move reads m_lastDragLocation as its starting point, so that is updated
            // afterwards. The other way round each distance would be zero.
            moveZoomPreviewImage(q, m_originImg);
            m_lastDragLocation = q;
            break;
        case PanState::Ended:
        case PanState::Cancelled:
            m_originImg->setCurrentToolMode(ZoomImageView::ToolMode::None);
            break;
        }
        return;
    }
    // Just the right container itself selects the right box; every other view uses the left. mapTo
    // needs an ancestor, so a point from a view outside the box is flipped by the box's height
    // without being mapped.
    QWidget* box = view == m_rightImageContainer ? m_rightImageContainer : m_leftImageContainer;
    const QPointF q = view == box || box->isAncestorOf(view)
                          ? PreviewZoom::pointToBottomUp(view->mapTo(box, location), box->height())
                          : PreviewZoom::pointToBottomUp(location, box->height());
    switch (state) {
    case PanState::Began:
        m_lastDragLocation = q;
        m_leftPreviewImage->setCurrentToolMode(ZoomImageView::ToolMode::Move);
        m_rightPreviewImage->setCurrentToolMode(ZoomImageView::ToolMode::Move);
        break;
    case PanState::Changed:
        // Both pictures move from the same last point, which is why it is updated after the second
        // move. An empty right view, with no picture in it, is left where it is.
        moveZoomPreviewImage(q, m_leftPreviewImage);
        if (!m_rightPreviewImage->imageSize().isEmpty())
            moveZoomPreviewImage(q, m_rightPreviewImage);
        m_lastDragLocation = q;
        break;
    case PanState::Ended:
    case PanState::Cancelled:
        m_leftPreviewImage->setCurrentToolMode(ZoomImageView::ToolMode::None);
        m_rightPreviewImage->setCurrentToolMode(ZoomImageView::ToolMode::None);
        break;
    }
}

void EnhancedFileViewController::moveZoomPreviewImage(const QPointF& to, ZoomImageView* imageView)
{
    if (!imageView || !imageView->parentWidget())
        return;
    // The right picture is dragged by the left one's size and zoom factor, so both follow the same
    // rule and stay aligned. Its own frame is still the one that moves.
    const ZoomImageView* reference = imageView == m_originImg ? m_originImg : m_leftPreviewImage;
    if (reference->width() <= 0 || reference->height() <= 0)
        return;
    const std::optional<QRectF> frame =
        PreviewZoom::drag(to, m_lastDragLocation, QSizeF(reference->imageSize()), reference->zoomFactor(),
                          bottomUpFrame(imageView), m_imageSliderValue, QSizeF(imageView->parentWidget()->size()));
    // Without a result the picture keeps its present frame.
    if (frame)
        setBottomUpFrame(imageView, *frame);
}

void EnhancedFileViewController::refreshIKImageView()
{
    // After the layout settled: the pictures are fitted to their views' new bounds.
    QPointer<EnhancedFileViewController> self = this;
    // The page may be gone when the delay ends, hence the guarded pointer. Which pictures to fit
    // is decided at that moment too, so a change of preview page during the 100 ms is respected.
    DispatchQueue::main().asyncAfter(std::chrono::milliseconds(100), [self] {
        if (!self)
            return;
        if (self->m_previewBox->currentWidget() == self->m_previewBoxView) {
            self->m_originImg->zoomImageToFit();
        } else {
            self->m_leftPreviewImage->zoomImageToFit();
            self->m_rightPreviewImage->zoomImageToFit();
        }
    });
}
