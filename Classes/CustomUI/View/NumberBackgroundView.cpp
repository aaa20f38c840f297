/*
 * Looks the badge image up again for every paint and stretches it over the whole widget without
 * keeping its proportions; a null image leaves the widget unpainted.
 */
#include "NumberBackgroundView.h"

#include <QPainter>

#include "Utilities/ImageNamed.h"

NumberBackgroundView::NumberBackgroundView(QWidget* parent) : QWidget(parent) {}

NumberBackgroundView::NumberBackgroundView(const QRect& frame, QWidget* parent) : NumberBackgroundView(parent)
{
    setGeometry(frame);
}

void NumberBackgroundView::paintEvent(QPaintEvent*)
{
    const QImage image = imageNamed(QStringLiteral("number_background"));
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), image);
}
