/*
 * Stacks a 24-point icon on a centred caption and sizes the caption by measuring its text. The
 * owner reads preferredHeight() to place the view, and resizeEvent() then arranges both parts from
 * the same titleHeight().
 */
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPreviewFailureView.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPixmap>

#include <ZuDizudor/VyTDarkMode.h>

#include <cmath>

#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"

namespace {
// Matches the width the preview view grants: 230 inside the card, less 12 on each side.
constexpr double kTextWidth = 206;
constexpr int kLineHeight = 14;
} // namespace

RepairHealthReportPreviewFailureView::RepairHealthReportPreviewFailureView(QWidget* parent)
    : QWidget(parent), m_iconImageView(new QLabel(this)), m_titleLabel(new QLabel(this))
{
    // Lets hover and clicks pass to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_iconImageView->setAlignment(Qt::AlignCenter);
    m_titleLabel->setObjectName(QStringLiteral("previewFailureText"));
    m_titleLabel->setFont(RepairHealthReportPalette::font(10, QFont::DemiBold));
    m_titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_titleLabel->setWordWrap(true);
    const auto applyAppearance = [this] {
        QPalette palette = m_titleLabel->palette();
        palette.setColor(QPalette::WindowText, ColorRepair::fontColor3());
        m_titleLabel->setPalette(palette);
        const QImage icon = imageNamed(QStringLiteral("aiReport_previewErr"));
        // 48 pixels at a ratio of 2 give 24 points. A null image is not scaled, because QImage
        // warns about that.
        QPixmap pixmap = QPixmap::fromImage(icon.isNull() ? icon : icon.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(2);
        m_iconImageView->setPixmap(pixmap);
    };
    applyAppearance();
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, applyAppearance);
    setText(localizedString("The file is serverly damaged and cannot be previewed"));
}

// New text can change the caption's height without any resize, so the parts are arranged again
// here. The view's own size stays as the owner last set it.
void RepairHealthReportPreviewFailureView::setText(const QString& text)
{
    m_titleLabel->setText(text);
    resizeEvent(nullptr);
}

QString RepairHealthReportPreviewFailureView::text() const
{
    return m_titleLabel->text();
}

int RepairHealthReportPreviewFailureView::titleHeight() const
{
    const QRectF measured = QFontMetricsF(m_titleLabel->font())
                                .boundingRect(QRectF(0, 0, kTextWidth, 1e6), Qt::TextWordWrap | Qt::AlignHCenter, text());
    // A measured 13 gives 14 and 26 gives 28; 39 also gives 28, so a third line is cut off.
    return measured.height() > kLineHeight ? 2 * kLineHeight : kLineHeight;
}

void RepairHealthReportPreviewFailureView::resizeEvent(QResizeEvent*)
{
    const int h = titleHeight();
    // At the preferred height this is 0. In a smaller view the clamp keeps the icon's top in sight
    // and the text is cut instead.
    const int top = qMax(0, (height() - (24 + h)) / 2);
    m_iconImageView->setGeometry((width() - 24) / 2, top, 24, 24);
    m_titleLabel->setGeometry(0, top + 24, width(), h);
}
