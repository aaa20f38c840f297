#pragma once
// The preview box's zoom and pan: the zoom bar's slider, buttons and percentage, the scroll wheel
// over the picture and dragging the zoomed picture about. One zoom state serves the single source
// picture, the side-by-side pair (moved together) and the split panel (its own scale). The
// slider's value v is the extent added to the fitted extent; the arithmetic is PreviewZoom's
// (bottom-up), turned into Qt's where a frame is set. The controller holds the views, it does not
// own them: it is destroyed before them, so a filtered event never reaches a controller being
// torn down. Main thread.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>

#include <functional>
#include <memory>

class EnhanceImageSplitView;
class JtEventMonitor;
class QImage;
class QLabel;
class QStackedWidget;
class SliderCell;
class VyTButton;
class ZoomImageView;

class EnhancePreviewZoomController : public QObject
{
public:
    enum class PanState { Began, Changed, Ended, Cancelled };
    // The preview box's panels the zoom works on.
    struct Views
    {
        QStackedWidget* previewBox = nullptr;
        QWidget* singleView = nullptr; // holds originImg
        ZoomImageView* originImg = nullptr;
        QWidget* sideBySideView = nullptr;
        QWidget* leftContainer = nullptr;
        QWidget* rightContainer = nullptr;
        ZoomImageView* leftImage = nullptr;
        ZoomImageView* rightImage = nullptr;
        EnhanceImageSplitView* splitView = nullptr;
    };

    // Makes the zoom bar's buttons, percentage and slider in zoomBar's row layout.
    EnhancePreviewZoomController(const Views& views, QWidget* zoomBar);
    ~EnhancePreviewZoomController() override;

    // The wheel does nothing while this answers yes (a run).
    void setWheelBlocked(std::function<bool()> blocked) { m_wheelBlocked = std::move(blocked); }
    // The buttons' state images, "100%", and the wheel monitor, which sees every wheel event of
    // the application once and passes it on unchanged.
    void setUp(const QList<QImage>& zoomOutImages, const QList<QImage>& zoomInImages);

    // Loads the picture and resets the zoom state. A view without a size yet gets its range when
    // it is first laid out.
    void openImageView(ZoomImageView* imageView, const QString& path);
    void imageSliderChanged();
    void imageBlowUp();
    void imageBlowDown();
    // One step per event: in for a vertical delta above 0, out for any other. Ignored while blocked.
    void handleScrollWheelEvent(double scrollingDeltaY);
    // A press (began), move (changed) or release (ended) on originImg or one of the two
    // containers, at a point in that view's top-down coordinates.
    void handlePanGesture(QWidget* view, PanState state, const QPointF& location);
    // One drag step to a bottom-up point of the image view's container.
    void moveZoomPreviewImage(const QPointF& to, ZoomImageView* imageView);
    // Re-fits the pictures 0.1 s later (on the Dispatch clock), after the layout settled.
    void refreshIKImageView();
    // Kept within the slider's range; the zoom is applied by imageSliderChanged().
    void setImageSliderValue(double value);
    // Back to no zoom and no step, before the side-by-side pair is opened again.
    void resetSteps();

    double imageSliderValue() const { return m_imageSliderValue; }
    double imageSliderMaximum() const { return m_imageSliderMaximum; }
    double baseContainerValue() const { return m_baseContainerValue; }
    double zoomIncrementValue() const { return m_zoomIncrementValue; }
    double lastZoomFactor() const { return m_lastZoomFactor; }
    QPointF lastDragLocation() const { return m_lastDragLocation; }
    SliderCell* imageSlider() const { return m_imageSlider; }
    VyTButton* zoomInBtn() const { return m_zoomInBtn; }
    VyTButton* zoomOutBtn() const { return m_zoomOutBtn; }
    QLabel* zoomText() const { return m_zoomText; }
    JtEventMonitor* scrollWheelMonitor() const { return m_scrollWheelMonitor.get(); }

protected:
    // The drag surfaces: a left press, its moves and its release stand for a pan's began, changed
    // and ended. A view opened before it had a size gets its zoom range at its first layout.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildBar(QWidget* zoomBar);
    void setZoomRange(ZoomImageView* imageView);
    void applyZoom(ZoomImageView* imageView, QWidget* parent, bool sideBySide);
    void scrollWheelMonitorEvent(QEvent* event);
    void panSingle(QWidget* view, PanState state, const QPointF& location);
    void panSideBySide(QWidget* view, PanState state, const QPointF& location);

    Views m_views;
    std::function<bool()> m_wheelBlocked;
    SliderCell* m_imageSlider = nullptr;
    VyTButton* m_zoomInBtn = nullptr;
    VyTButton* m_zoomOutBtn = nullptr;
    QLabel* m_zoomText = nullptr;
    // The slider's value and range as doubles beside the integer slider.
    double m_imageSliderValue = 0;
    double m_imageSliderMaximum = 0;
    double m_baseContainerValue = 0;
    double m_zoomIncrementValue = 0;
    double m_lastZoomFactor = 0;
    QPointF m_lastDragLocation;
    bool m_dragging = false;
    QPointer<ZoomImageView> m_zoomRangeView; // the last opened picture's view
    std::unique_ptr<JtEventMonitor> m_scrollWheelMonitor;
};
