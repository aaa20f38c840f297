#include "CustomUI/View/ZoomImageView.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

ZoomImageView::ZoomImageView(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

bool ZoomImageView::setImageWithURL(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    setImage(image);
    return !image.isNull();
}

void ZoomImageView::setImage(const QImage& image)
{
    m_image = image;
    zoomImageToFit();
}

void ZoomImageView::setZoomFactor(double factor)
{
    if (!std::isfinite(factor) || factor <= 0)
        return;
    m_fits = false;
    m_zoomFactor = factor;
    update();
}

void ZoomImageView::zoomImageToFit()
{
    m_fits = true;
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        m_zoomFactor = 1.0;
    } else {
        const double fx = double(width()) / m_image.width();
        const double fy = double(height()) / m_image.height();
        m_zoomFactor = std::min({fx, fy, 1.0});
    }
    update();
}

void ZoomImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF shown = QSizeF(m_image.size()) * m_zoomFactor;
    const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height());
    painter.drawImage(target, m_image);
}

void ZoomImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_fits)
        zoomImageToFit();
}
