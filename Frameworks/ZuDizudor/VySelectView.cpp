#include "VySelectView.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>

VySelectView::VySelectView(QWidget* parent) : VyTView(parent)
{
    setMouseTracking(true);
}

VySelectView::VySelectView(const QRect& frame, QWidget* parent) : VySelectView(parent)
{
    setGeometry(frame);
}

void VySelectView::setShadow(double blurRadius, const QPointF& offset, const QColor& color)
{
    m_shadowBlurRadius = qMax(0.0, blurRadius);
    m_shadowOffset = offset;
    m_shadowColor = color;
    if (m_shadowBlurRadius <= 0 || !color.isValid()) {
        // The widget owns its effect and deletes it when it is replaced.
        setGraphicsEffect(nullptr);
        m_shadowEffect = nullptr;
        return;
    }
    if (!m_shadowEffect) {
        m_shadowEffect = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(m_shadowEffect);
    }
    m_shadowEffect->setBlurRadius(m_shadowBlurRadius);
    m_shadowEffect->setOffset(m_shadowOffset);
    m_shadowEffect->setColor(m_shadowColor);
}

void VySelectView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    if (!rect().contains(event->position().toPoint()))
        return;
    if (m_viewDidSelected) {
        // The block may take the view off screen or delete it; copy it so it outlives that.
        const SelectBlock block = m_viewDidSelected;
        block(this, true);
    }
}

void VySelectView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the second press of a double click here. The first press has selected already;
    // the second one belongs to the same click and selects nothing.
    event->accept();
}

void VySelectView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void VySelectView::enterEvent(QEnterEvent* event)
{
    VyTView::enterEvent(event);
    if (m_inside || !isEnabled())
        return;
    m_inside = true;
    if (m_mouseDidEntered) {
        const HoverBlock block = m_mouseDidEntered;
        block(this);
    }
}

void VySelectView::leaveEvent(QEvent* event)
{
    VyTView::leaveEvent(event);
    pointerGone();
}

void VySelectView::changeEvent(QEvent* event)
{
    VyTView::changeEvent(event);
    // A view disabled under the pointer leaves its hover look, as if the pointer had left.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        pointerGone();
}

void VySelectView::hideEvent(QHideEvent* event)
{
    VyTView::hideEvent(event);
    // Taken off screen under the pointer (its page closed): without this the view would still
    // count the pointer as inside when it comes back, and miss the next entry.
    pointerGone();
}

void VySelectView::pointerGone()
{
    if (!m_inside)
        return;
    m_inside = false;
    if (m_mouseDidExited) {
        const HoverBlock block = m_mouseDidExited;
        block(this);
    }
}
