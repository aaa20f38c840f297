/*
 * Paints a round play badge in layers, dark, then white, then the glyph, and lets clicks through
 * to the widget below.
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportVideoPlayView.h"

#include <QPainter>
#include <QPainterPath>

#include "Utilities/ImageNamed.h"

RepairHealthReportVideoPlayView::RepairHealthReportVideoPlayView(QWidget* parent) : QWidget(parent)
{
    setFixedSize(28, 28);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RepairHealthReportVideoPlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath disk;
    disk.addEllipse(QRectF(0, 0, 28, 28));
    p.setClipPath(disk);
    p.fillPath(disk, QColor(0, 0, 0, 90));
    // 0.24 * 255 is 61.2, so the alpha is 61.
    p.fillPath(disk, QColor(255, 255, 255, qRound(0.24 * 255)));
    const QImage glyph = imageNamed(QStringLiteral("RHRVideoPlayGlyph"));
    // A glyph 15 wide from 6.5 has its centre at 14, the middle of the box; a null image leaves
    // the bare disk.
    if (!glyph.isNull())
        p.drawImage(QRectF(6.5, 6.5, 15, 15), glyph);
}
