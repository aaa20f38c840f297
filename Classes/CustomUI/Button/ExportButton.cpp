#include "ExportButton.h"

#include <QChildEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "CustomUI/View/TrackingAreaView.h"

ExportButton::ExportButton(QWidget* parent) : VyTView(parent)
{
    setUp(QPointF(0, 1), QPointF(0, 0));
}

ExportButton::ExportButton(const QRect& frame, QWidget* parent) : VyTView(parent)
{
    setUp(QPointF(0, 0), QPointF(0, 1));
    setGeometry(frame);
}

void ExportButton::setUp(QPointF start, QPointF end)
{
    m_startPoint = start;
    m_endPoint = end;
    setCornerRadius(4);
    m_trackingView = new TrackingAreaView(rect(), this);
}

void ExportButton::setMouseDown(Block block)
{
    m_mouseDown = block;
    m_trackingView->setMouseDown(std::move(block));
}

void ExportButton::resizeEvent(QResizeEvent* event)
{
    VyTView::resizeEvent(event);
    m_trackingView->setGeometry(rect());
}

void ExportButton::childEvent(QChildEvent* event)
{
    VyTView::childEvent(event);
    // Labels the page adds later would otherwise sit above the tracking view and take presses.
    if (event->added() && m_trackingView && event->child() != m_trackingView)
        m_trackingView->raise();
}

void ExportButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    QLinearGradient g(QPointF(m_startPoint.x() * w, (1 - m_startPoint.y()) * h),
                      QPointF(m_endPoint.x() * w, (1 - m_endPoint.y()) * h));
    g.setColorAt(0, QColor(79, 128, 253));
    g.setColorAt(1, QColor(47, 105, 255));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.fillPath(path, g);
}
