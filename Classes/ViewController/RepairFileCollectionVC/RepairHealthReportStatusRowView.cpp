/*
 * Puts an icon and a wrapping label side by side without a layout: the icon keeps its place, and
 * resizeEvent gives the label the remaining width and the full height. The row does not work out
 * the height its wrapped text needs, so whoever places it must supply one.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportStatusRowView.h"

#include <QLabel>

#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportStatusIconView.h"

RepairHealthReportStatusRowView::RepairHealthReportStatusRowView(RepairHealthReport::Column::Status status,
                                                                 RepairHealthReport::Column::DetailIconStyle iconStyle,
                                                                 QWidget* parent)
    : QWidget(parent)
    , m_statusIconView(new RepairHealthReportStatusIconView(status, iconStyle, this))
    , m_textLabel(new QLabel(this))
{
    m_statusIconView->move(0, 2);
    m_textLabel->setObjectName(QStringLiteral("detailText"));
    m_textLabel->setFont(RepairHealthReportPalette::font(11));
    m_textLabel->setWordWrap(true);
    // Top alignment keeps the first line beside the icon when the text wraps.
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_textLabel->setContentsMargins(0, 0, 0, 0);
    QPalette palette = m_textLabel->palette();
    palette.setColor(QPalette::WindowText, RepairHealthReportPalette::secondaryText());
    m_textLabel->setPalette(palette);
}

void RepairHealthReportStatusRowView::setText(const QString& text)
{
    m_textLabel->setText(text);
}

QString RepairHealthReportStatusRowView::text() const
{
    return m_textLabel->text();
}

void RepairHealthReportStatusRowView::resizeEvent(QResizeEvent*)
{
    // The 12-wide icon and a gap of 4 take 16, so a row 230 wide leaves 214; the floor of 0 covers
    // rows narrower than 16.
    m_textLabel->setGeometry(16, 0, qMax(0, width() - 16), height());
}
