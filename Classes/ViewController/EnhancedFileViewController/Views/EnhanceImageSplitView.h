#pragma once
// Before/after comparison: the overlay image (before) shows left of a vertical divider, the
// background image (after) right of it; both are fitted (aspect kept) into the same frame, the
// view's bounds scaled by scaleValue about their centre. A press moves the divider to the
// pointer; a drag moves it too but stops it at the view's edges, while mouseEventPosition keeps
// the pointer's x, so a later zoom puts the divider back under it.
//
// The view paints both images itself, so panels the workspace adds as children stay above them;
// the divider is a raised child, transparent for the mouse. Each image is kept as a view-sized
// rendition, remade on resize, zoom or a new image, so a drag only repaints from the renditions.
// Below zoom 1 the mask and the divider span the shrunken image, aligned with it. Main thread.

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <ZuDizudor/VyTView.h>

class EnhanceImageSplitView : public QWidget {
    Q_OBJECT
public:
    explicit EnhanceImageSplitView(QWidget* parent = nullptr);
    EnhanceImageSplitView(const QRect& frame, QWidget* parent);

    QImage backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage& image);
    QImage overlayImage() const { return m_overlayImage; }
    void setOverlayImage(const QImage& image);

    double scaleValue() const { return m_scaleValue; }
    // A factor that is not a positive number is ignored (it would divide by zero at every press).
    void setScaleValue(double scaleValue);
    double dividerPosition() const { return m_dividerPosition; }
    void setDividerPosition(double position);
    double mouseEventPosition() const { return m_mouseEventPosition; }
    void setMouseEventPosition(double position) { m_mouseEventPosition = position; }

    VyTView* pixelInfoView() const { return m_pixelInfoView; }
    void setPixelInfoView(VyTView* view) { m_pixelInfoView = view; }
    VyTView* enhancedPixelInfoVIew() const { return m_enhancedPixelInfoVIew; }
    void setEnhancedPixelInfoVIew(VyTView* view) { m_enhancedPixelInfoVIew = view; }

    // Geometry in view coordinates (y down): the zoomed frame both images are fitted into, the
    // visible part of the overlay, and the 1 px divider line.
    QRectF backgroundFrame() const;
    QRectF maskRect() const;
    QRectF dividerFrame() const;
    QWidget* dividerView() const { return m_dividerView; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setUp();
    void layoutDivider();
    void invalidate();
    QPixmap rendition(const QImage& image) const;

    QImage m_backgroundImage;
    QImage m_overlayImage;
    double m_scaleValue = 1;
    double m_dividerPosition = 428;
    double m_mouseEventPosition = 428;
    QPointer<VyTView> m_pixelInfoView;
    QPointer<VyTView> m_enhancedPixelInfoVIew;
    QWidget* m_dividerView = nullptr;
    QPixmap m_backgroundRendition;
    QPixmap m_overlayRendition;
    bool m_renditionsValid = false;
};
