#pragma once
// An image view on a layer: the base view's background, border and rounded corners, with one
// image drawn inside and clipped to the corners. The scaling says how the image meets the bounds:
// stretched on both axes, shrunk to fit (never enlarged), or fitted either way. Main thread.
#include <QImage>

#include <ZuDizudor/VyTView.h>

class LayerImageView : public VyTView {
    Q_OBJECT
public:
    enum class Scaling { AxesIndependently, ProportionallyDown, ProportionallyUpOrDown };

    explicit LayerImageView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    Scaling imageScaling() const { return m_scaling; }
    void setImageScaling(Scaling scaling);

    // Where the image lands inside bounds for a given image size (device-independent pixels).
    static QRectF imageRect(const QRectF& bounds, const QSizeF& imageSize, Scaling scaling);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    Scaling m_scaling = Scaling::ProportionallyDown;
};
