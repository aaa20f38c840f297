#include "TableRowView.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

TableRowView::TableRowView(QWidget* parent) : QWidget(parent) {}

TableRowView::TableRowView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
}

void TableRowView::setRow(quint64 row)
{
    m_row = row;
    update();
}

void TableRowView::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QColor TableRowView::fillColor() const
{
    if (m_selected)
        return selectionColor();
    if (m_mouseEnter)
        return {};
    return m_row % 2 == 1 ? oddRowColor() : QColor(Qt::white);
}

void TableRowView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (const QColor fill = fillColor(); fill.isValid())
        painter.fillRect(event->rect(), fill);
    if (showsHoverOutline()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        painter.strokePath(outline, QPen(hoverOutlineColor(), 2));
    }
}

void TableRowView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (m_selected)
        return;
    m_mouseEnter = true;
    update();
}

void TableRowView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Also on a selected row, so a row unselected later does not outline for a pointer long gone.
    m_mouseEnter = false;
    update();
}
