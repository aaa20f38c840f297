/*
 * Keeps one background colour that selection and pointer events change and painting reads.
 * Selection wins over hover: a selected row ignores the pointer for its colour.
 */
#include "ViewController/EnhancedFileViewController/EnhancedFileTableRowView.h"

#include <QPainter>
#include <QPainterPath>

#include "NotificationCenter.h"

EnhancedFileTableRowView::EnhancedFileTableRowView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_Hover);
}

void EnhancedFileTableRowView::setSelected(bool selected)
{
    m_selected = selected;
    m_background = selected ? selectedColor() : QColor(Qt::white);
    update();
}

void EnhancedFileTableRowView::paintEvent(QPaintEvent*)
{
    // Leaving an unselected row stores an invalid colour, which means nothing is drawn and the
    // parent shows through.
    if (!m_background.isValid() || m_background.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(card, m_background);
}

void EnhancedFileTableRowView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (m_selected)
        return;
    m_background = hoverColor();
    update();
}

void EnhancedFileTableRowView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Posted before the selection is looked at, so leaving a selected row hides the delete buttons
    // too.
    NotificationCenter::defaultCenter().post(hideDeleteBtnNotification);
    if (!m_selected) {
        m_background = QColor();
        update();
    }
}
