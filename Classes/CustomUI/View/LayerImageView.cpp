/*
 * Paints the base view first and then one image over it, placed by imageRect() from the view's
 * bounds, the image's size and the scaling mode. Changing the image or the mode only stores it and
 * asks for a repaint.
 */
#include "CustomUI/View/LayerImageView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

LayerImageView::LayerImageView(QWidget* parent)
    : VyTView(parent)
{
}

void LayerImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void LayerImageView::setImageScaling(Scaling scaling)
{
    m_scaling = scaling;
    update();
}

QRectF LayerImageView::imageRect(const QRectF& bounds, const QSizeF& imageSize, Scaling scaling)
{
    if (imageSize.isEmpty() || bounds.isEmpty())
        return {};
    if (scaling == Scaling::AxesIndependently)
        return bounds;
    // The smaller ratio makes both sides fit: 200 x 100 in 100 x 100 gives 0.5, so 100 x 50,
    // centred. A 50 x 50 image gives 2, which ProportionallyDown caps at 1.
    double factor = std::min(bounds.width() / imageSize.width(), bounds.height() / imageSize.height());
    if (scaling == Scaling::ProportionallyDown)
        factor = std::min(factor, 1.0);
    const QSizeF size = imageSize * factor;
    return {bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
            size.height()};
}

void LayerImageView::paintEvent(QPaintEvent* event)
{
    VyTView::paintEvent(event);
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (cornerRadius() > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
        painter.setClipPath(clip);
    }
    // Pixels become points here: 200 pixels at a ratio of 2 count as 100.
    const QSizeF size = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    painter.drawImage(imageRect(QRectF(rect()), size, m_scaling), m_image);
}
