/*
 * Paints a rounded gradient and leaves presses to a child tracking view covering the whole panel.
 * setMouseDown() hands the block to that view, resizeEvent() keeps it at full size and
 * childEvent() keeps it on top. The title and icon labels are only remembered here, neither owned
 * nor positioned.
 */
#include "GradientPanelButton.h"

#include <QChildEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "CustomUI/View/TrackingAreaView.h"

GradientPanelButton::GradientPanelButton(QWidget* parent, QPointF start, QPointF end, QColor first, QColor second)
    : VyTView(parent)
    , m_startPoint(start)
    , m_endPoint(end)
    , m_firstColor(first)
    , m_secondColor(second)
{
    setCornerRadius(4);
    // Adding this child triggers childEvent() before the pointer is assigned, which is why that
    // method tests it for null.
    m_trackingView = new TrackingAreaView(rect(), this);
}

QLabel* GradientPanelButton::titleText() const
{
    return m_titleText;
}

void GradientPanelButton::setTitleText(QLabel* label)
{
    m_titleText = label;
}

QLabel* GradientPanelButton::iconView() const
{
    return m_iconView;
}

void GradientPanelButton::setIconView(QLabel* view)
{
    m_iconView = view;
}

void GradientPanelButton::setMouseDown(Block block)
{
    // Copied before the move below; in the reverse order mouseDown() would return a moved-from
    // block.
    m_mouseDown = block;
    m_trackingView->setMouseDown(std::move(block));
}

void GradientPanelButton::resizeEvent(QResizeEvent* event)
{
    VyTView::resizeEvent(event);
    m_trackingView->setGeometry(rect());
}

void GradientPanelButton::childEvent(QChildEvent* event)
{
    VyTView::childEvent(event);
    // Labels the page adds later would otherwise sit above the tracking view and take presses.
    if (event->added() && m_trackingView && event->child() != m_trackingView)
        m_trackingView->raise();
}

void GradientPanelButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    // Unit y grows upwards and widget y downwards, hence 1 - y: at a height of 40, y = 1 maps to 0
    // (top) and y = 0 to 40 (bottom).
    QLinearGradient g(QPointF(m_startPoint.x() * w, (1 - m_startPoint.y()) * h),
                      QPointF(m_endPoint.x() * w, (1 - m_endPoint.y()) * h));
    g.setColorAt(0, m_firstColor);
    g.setColorAt(1, m_secondColor);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.fillPath(path, g);
}
