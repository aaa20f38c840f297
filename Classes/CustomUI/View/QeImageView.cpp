/*
 * Keeps only an image name and looks the image up on every paint, stretching it to the widget's
 * bounds without keeping proportions; a null image paints nothing.
 */
#include "QeImageView.h"

#include <QPainter>

#include "Utilities/ImageNamed.h"

QeImageView::QeImageView(QWidget* parent) : QWidget(parent) {}

QeImageView::QeImageView(const QRect& frame, QWidget* parent) : QeImageView(parent)
{
    setGeometry(frame);
}

void QeImageView::setImageName(const QString& name)
{
    m_imageName = name;
    repaint();
}

void QeImageView::paintEvent(QPaintEvent*)
{
    const QImage image = imageNamed(m_imageName);
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), image);
}
