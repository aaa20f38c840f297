#include "GradientBackgroundView.h"

#include <QEnterEvent>
#include <QPainter>

#include <ZuDizudor/VyTDarkMode.h>

namespace {
constexpr double kCornerRadius = 8;
constexpr double kRingWidth = 2;
} // namespace

GradientBackgroundView::GradientBackgroundView(QWidget* parent) : QWidget(parent)
{
    setupGradient();
    addTrackingArea();
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this](bool) { setupGradient(); });
}

GradientBackgroundView::GradientBackgroundView(const QRect& frame, QWidget* parent) : GradientBackgroundView(parent)
{
    setGeometry(frame);
}

void GradientBackgroundView::addTrackingArea()
{
    // Qt reports entering and leaving over the view's current bounds.
    setAttribute(Qt::WA_Hover, false);
    setMouseTracking(false);
}

void GradientBackgroundView::mouseEntered()
{
    m_isMouseInside = true;
    setupGradient();
}

void GradientBackgroundView::mouseExited()
{
    m_isMouseInside = false;
    setupGradient();
}

void GradientBackgroundView::setupGradient()
{
    m_gradientLayer = fillFor(m_isMouseInside, VyTDarkMode::isDarkMode());
    update();
}

void GradientBackgroundView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setupGradient();
}

void GradientBackgroundView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    mouseEntered();
}

void GradientBackgroundView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    mouseExited();
}

void GradientBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_gradientLayer.paint(painter, QRectF(rect()), kCornerRadius, kRingWidth);
}

GradientFill GradientBackgroundView::fillFor(bool inside, bool dark)
{
    const QColor whiteStrong(255, 255, 255, qRound(255 * 0.15));
    const QColor whiteWeak(255, 255, 255, qRound(255 * 0.05));
    GradientFill look;
    look.border = {whiteStrong, whiteWeak};
    look.borderStart = GradientFill::topToBottomStart;
    look.borderEnd = GradientFill::topToBottomEnd;
    if (!inside && dark) {
        look.fill = {QColor(53, 67, 105), QColor(43, 46, 71), QColor(38, 42, 67)};
        look.fillStart = GradientFill::topToBottomStart;
        look.fillEnd = GradientFill::topToBottomEnd;
    } else {
        look.fill = {QColor(98, 174, 255), QColor(39, 128, 255)};
        look.fillStart = GradientFill::leftToRightStart;
        look.fillEnd = GradientFill::leftToRightEnd;
        if (!inside) {
            // Light, pointer outside: the ring runs left to right as well.
            look.borderStart = GradientFill::leftToRightStart;
            look.borderEnd = GradientFill::leftToRightEnd;
        }
    }
    return look;
}
