/*
 * Paints one white gradient over the whole widget, running from the bottom edge (stop 0) to the
 * top (stop 1), and lets mouse events through to whatever lies beneath.
 */
#include "ScanView.h"

#include <QLinearGradient>
#include <QPainter>

ScanView::ScanView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ScanView::ScanView(const QRect& frame, QWidget* parent) : ScanView(parent)
{
    setGeometry(frame);
}

void ScanView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(0, height(), 0, 0);
    QColor bottom(Qt::white);
    bottom.setAlphaF(0.6f);
    QColor top(Qt::white);
    top.setAlphaF(0);
    gradient.setColorAt(0, bottom);
    gradient.setColorAt(1, top);
    painter.fillRect(rect(), gradient);
}
