/*
 * Keeps the current look in one GradientFill: pointer, resize and appearance changes all lead to
 * setupGradient, which asks the look function again and schedules a repaint that draws the stored
 * result.
 */
#include "GradientFaceView.h"

#include <QEnterEvent>
#include <QPainter>

#include <ZuDizudor/VyTDarkMode.h>

namespace {
constexpr double kCornerRadius = 8;
// The stroke is centred on the edge and clipped to the shape, so 1 of these 2 points shows.
constexpr double kRingWidth = 2;
} // namespace

GradientFaceView::GradientFaceView(LookFor lookFor, QWidget* parent) : QWidget(parent), m_lookFor(lookFor)
{
    setupGradient();
    addTrackingArea();
    // With this as context the connection ends with the view. The signal's argument is ignored
    // because setupGradient reads the appearance itself.
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this](bool) { setupGradient(); });
}

void GradientFaceView::addTrackingArea()
{
    // Qt reports entering and leaving over the view's current bounds.
    setAttribute(Qt::WA_Hover, false);
    // Enter and leave events arrive without tracking; only move events would need it.
    setMouseTracking(false);
}

void GradientFaceView::mouseEntered()
{
    m_isMouseInside = true;
    setupGradient();
}

void GradientFaceView::mouseExited()
{
    m_isMouseInside = false;
    setupGradient();
}

void GradientFaceView::setupGradient()
{
    m_gradientLayer = m_lookFor(m_isMouseInside, VyTDarkMode::isDarkMode());
    update();
}

void GradientFaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setupGradient();
}

void GradientFaceView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    mouseEntered();
}

void GradientFaceView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    mouseExited();
}

void GradientFaceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_gradientLayer.paint(painter, QRectF(rect()), kCornerRadius, kRingWidth);
}
