#include "ProRepairButton.h"

#include <QChildEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "CustomUI/View/TrackingAreaView.h"

ProRepairButton::ProRepairButton(QWidget* parent) : VyTView(parent)
{
    setUp(QPointF(0, 0), QPointF(1, 0));
}

ProRepairButton::ProRepairButton(const QRect& frame, QWidget* parent) : VyTView(parent)
{
    setUp(QPointF(0, 1), QPointF(0, 0));
    setGeometry(frame);
}

void ProRepairButton::setUp(QPointF start, QPointF end)
{
    m_startPoint = start;
    m_endPoint = end;
    setCornerRadius(4);
    m_trackingView = new TrackingAreaView(rect(), this);
}

void ProRepairButton::setMouseDown(Block block)
{
    m_mouseDown = block;
    m_trackingView->setMouseDown(std::move(block));
}

void ProRepairButton::resizeEvent(QResizeEvent* event)
{
    VyTView::resizeEvent(event);
    m_trackingView->setGeometry(rect());
}

void ProRepairButton::childEvent(QChildEvent* event)
{
    VyTView::childEvent(event);
    // Labels the page adds later would otherwise sit above the tracking view and take presses.
    if (event->added() && m_trackingView && event->child() != m_trackingView)
        m_trackingView->raise();
}

void ProRepairButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    QLinearGradient g(QPointF(m_startPoint.x() * w, (1 - m_startPoint.y()) * h),
                      QPointF(m_endPoint.x() * w, (1 - m_endPoint.y()) * h));
    g.setColorAt(0, QColor(255, 236, 191));
    g.setColorAt(1, QColor(255, 208, 99));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.fillPath(path, g);
}
