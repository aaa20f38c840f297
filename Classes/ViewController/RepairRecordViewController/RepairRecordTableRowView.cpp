/*
 * Paints one row's background and tells the row's cells whether the pointer is over them. The
 * setters and the move, resize, show, enter and leave events end in refresh, which schedules a
 * repaint and passes the hover state on. Painting asks for the pointer again, so no stored hover
 * flag can go stale.
 */
#include "ViewController/RepairRecordViewController/RepairRecordTableRowView.h"

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>

#include <ZuDizudor/VyTColor.h>

#include "Utilities/ColorRepair.h"
#include "ViewController/RepairRecordViewController/RepairRecordCellView.h"

RepairRecordTableRowView::RepairRecordTableRowView(QWidget* parent) : QWidget(parent) {}

void RepairRecordTableRowView::configure(int row)
{
    m_rowIndex = row;
    refresh();
}

void RepairRecordTableRowView::setIsSelected(bool selected)
{
    m_isSelected = selected;
    refresh();
}

// The visibility test comes first because a hidden row still has a rectangle that could contain
// the pointer.
bool RepairRecordTableRowView::isPointerInside() const
{
    return isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
}

// Hover wins over striping: row 3 under the pointer gets the hover colour, otherwise the odd-row
// colour.
VyTColor RepairRecordTableRowView::currentBackgroundColor() const
{
    if (isPointerInside())
        return ColorRepair::repairRecordCellHoverColor();
    if (m_rowIndex % 2 != 0)
        return ColorRepair::repairRecordCellColor();
    return VyTColor(QColor(Qt::transparent));
}

// Looks at direct children only, so a cell nested deeper would miss the hover state.
void RepairRecordTableRowView::updateContentAppearance()
{
    const bool hovered = isPointerInside();
    for (QObject* child : children()) {
        if (auto* cell = qobject_cast<RepairRecordCellView*>(child))
            cell->applyHoverState(hovered);
    }
}

void RepairRecordTableRowView::refresh()
{
    update();
    updateContentAppearance();
}

void RepairRecordTableRowView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Selection paints the same colour as the background: a selected row looks like any other.
    painter.fillRect(event->rect(), currentBackgroundColor().color());
}

void RepairRecordTableRowView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    refresh();
}

void RepairRecordTableRowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void RepairRecordTableRowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void RepairRecordTableRowView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    refresh();
}

void RepairRecordTableRowView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    refresh();
}
