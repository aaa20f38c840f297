/*
 * Paints a progress bar in three layers: the base view's track, a gradient cut to the track's
 * shape, and a child label that lies above both. The setters for progress and status store their
 * value and ask for a repaint, and paintEvent turns both into the fill. The caption takes another
 * path: its full text is kept and elided again for each new text or size.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportProgressView.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <ZuDizudor/VyTDarkMode.h>

#include <cmath>

#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"

RepairHealthReportProgressView::RepairHealthReportProgressView(QWidget* parent)
    : VyTView(parent), m_textLabel(new QLabel(this))
{
    setBackgroundColor(RepairHealthReportPalette::progressTrack());
    setCornerRadius(4);
    m_textLabel->setObjectName(QStringLiteral("progressText"));
    m_textLabel->setFont(RepairHealthReportPalette::font(9, QFont::DemiBold));
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = m_textLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_textLabel->setPalette(palette);
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this] {
        setBackgroundColor(RepairHealthReportPalette::progressTrack());
        update();
    });
}

void RepairHealthReportProgressView::setProgress(double progress)
{
    // NaN is caught first because std::clamp would return it unchanged, and turning it into an int
    // in fillWidth is undefined. An input of 1.3 becomes 1.0.
    m_progress = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    update();
}

void RepairHealthReportProgressView::setStatus(RepairHealthReport::Column::Status status)
{
    m_status = status;
    update();
}

void RepairHealthReportProgressView::setText(const QString& text)
{
    m_text = text;
    layoutCaption();
}

int RepairHealthReportProgressView::fillWidth() const
{
    // A width of 230 at a progress of 0.35 gives 80.
    return int(std::floor(width() * m_progress));
}

void RepairHealthReportProgressView::resizeEvent(QResizeEvent*)
{
    layoutCaption();
}

void RepairHealthReportProgressView::layoutCaption()
{
    // 8 from the left, ending 4 before the right edge, one line cut at the tail.
    const int w = qMax(0, width() - 12);
    m_textLabel->setGeometry(8, 0, w, height());
    // Elides from m_text, not from what the label holds, so a bar that grows wider gets its cut
    // words back.
    m_textLabel->setText(QFontMetrics(m_textLabel->font()).elidedText(m_text, Qt::ElideRight, w));
}

void RepairHealthReportProgressView::paintEvent(QPaintEvent* event)
{
    VyTView::paintEvent(event);
    const int fill = fillWidth();
    if (fill <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 4, 4);
    // A fill narrower than 8 has no room for full corners of 4, so the clip keeps it inside those
    // of the track.
    p.setClipPath(track);
    const bool damaged = m_status == RepairHealthReport::Column::Status::damaged;
    // The gradient ends at the fill's edge, not the track's, so even a short fill runs through
    // both colours.
    QLinearGradient gradient(QPointF(0, height() / 2.0), QPointF(fill, height() / 2.0));
    gradient.setColorAt(0, (damaged ? RepairHealthReportPalette::damageGradientStart() : RepairHealthReportPalette::repairGradientStart()).color());
    gradient.setColorAt(1, (damaged ? RepairHealthReportPalette::damageGradientEnd() : RepairHealthReportPalette::repairGradientEnd()).color());
    QPainterPath bar;
    bar.addRoundedRect(QRectF(0, 0, fill, height()), 4, 4);
    p.fillPath(bar, gradient);
}
