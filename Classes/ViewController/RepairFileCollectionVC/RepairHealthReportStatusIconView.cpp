/*
 * Draws a small badge in vector form: a filled disc first, then a white glyph on top. Style and
 * status are fixed at construction and paintEvent picks both colour and glyph from them, so the
 * two choices must test the same conditions in the same order. Colours are read on each paint,
 * which is why an appearance change needs no more than update().
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportStatusIconView.h"

#include <QPainter>
#include <QPainterPath>

#include <ZuDizudor/VyTDarkMode.h>

#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"

RepairHealthReportStatusIconView::RepairHealthReportStatusIconView(RepairHealthReport::Column::Status status,
                                                                   RepairHealthReport::Column::DetailIconStyle iconStyle,
                                                                   QWidget* parent)
    : QWidget(parent), m_status(status), m_iconStyle(iconStyle)
{
    // The glyph coordinates in paintEvent are absolute, so another size would need them scaled.
    setFixedSize(12, 12);
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void RepairHealthReportStatusIconView::paintEvent(QPaintEvent*)
{
    using Column = RepairHealthReport::Column;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyphs are drawn in a 12-point box with y pointing down.
    const bool warning = m_iconStyle == Column::DetailIconStyle::fallbackWarning;
    // The warning style outranks the status: a repaired column with fallbackWarning is yellow, not
    // green.
    const QColor fill = warning ? RepairHealthReportPalette::warnYellow().color()
                        : m_status == Column::Status::damaged ? RepairHealthReportPalette::damageRed().color()
                                                              : RepairHealthReportPalette::repairGreen().color();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(1, 1, 10, 10));
    QPen pen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (warning) {
        p.drawLine(QPointF(6, 3.5), QPointF(6, 6.5));
        // The dot is filled without a pen, as the 1.2 stroke would widen it from 1.4 to 2.6.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(5.3, 7.8, 1.4, 1.4));
    } else if (m_status == Column::Status::damaged) {
        p.drawLine(QPointF(4.25, 4.25), QPointF(7.75, 7.75));
        p.drawLine(QPointF(7.75, 4.25), QPointF(4.25, 7.75));
    } else {
        QPainterPath tick(QPointF(3.7, 6));
        tick.lineTo(5.2, 7.5);
        tick.lineTo(8.3, 4.4);
        p.drawPath(tick);
    }
}
