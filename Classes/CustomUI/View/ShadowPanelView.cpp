/*
 * Shows a count in a rounded panel sized to its text. setSuccessCount() sets the text and then
 * resizes to sizeHint(), which measures that text, and resizeEvent() places the icon and label.
 * The bottom kShadowMargin pixels belong to the shadow, so layout and painting both subtract them
 * from the height.
 */
#include "CustomUI/View/ShadowPanelView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"

namespace {
constexpr double kCornerRadius = 8;
constexpr int kIconLeading = 24;
constexpr int kIconSize = 16;
constexpr int kLabelGap = 8;
constexpr int kLabelTrailing = 24;
constexpr int kLabelHeight = 18;
// Room for the shadow below the panel (offset 6, radius 12).
constexpr int kShadowMargin = 12;
} // namespace

ShadowPanelView::ShadowPanelView(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_icon->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("addfilepanel_success"))));
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_icon->setScaledContents(true);
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    m_label->setTextFormat(Qt::PlainText);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, QColor(251, 251, 252));
    m_label->setPalette(palette);
    m_label->setFixedHeight(kLabelHeight);
}

void ShadowPanelView::setSuccessCount(qint64 count)
{
    m_successCount = count;
    // The number is put in by text replacement, so a translation may place %ld anywhere in its
    // sentence.
    m_label->setText(localizedString("%ld file(s) successfully added").replace(QStringLiteral("%ld"), QString::number(count)));
    m_label->adjustSize();
    updateGeometry();
    resize(sizeHint());
}

QSize ShadowPanelView::sizeHint() const
{
    // A text 150 px wide gives 24 + 16 + 8 + 150 + 24 = 222 by 52. resizeEvent() uses the same
    // constants, which leaves the label exactly those 150 px.
    const int labelWidth = m_label->fontMetrics().horizontalAdvance(m_label->text());
    return {kIconLeading + kIconSize + kLabelGap + labelWidth + kLabelTrailing, 40 + kShadowMargin};
}

void ShadowPanelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // At the hinted height the panel is 40 high, so the icon starts at y 12 and the label at y 11.
    const int panelHeight = height() - kShadowMargin;
    m_icon->move(kIconLeading, (panelHeight - kIconSize) / 2);
    m_label->setGeometry(kIconLeading + kIconSize + kLabelGap, (panelHeight - kLabelHeight) / 2,
                         std::max(0, width() - (kIconLeading + kIconSize + kLabelGap) - kLabelTrailing), kLabelHeight);
}

void ShadowPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(0, 0, width(), height() - kShadowMargin);
    // A soft shadow: a few widening translucent outlines, offset downwards.
    QColor shadow(19, 19, 20);
    // Each layer has alpha of about 0.04. They add up where they overlap, to roughly 0.23 under
    // all six, and fade outwards.
    for (int i = 6; i >= 1; --i) {
        shadow.setAlphaF(0.5 * 0.5 / 6.0);
        QPainterPath path;
        // The largest layer, i = 6, reaches 6 px below a panel already moved down by 6, which just
        // fills the 12 px margin. Growth at the top is half as much.
        path.addRoundedRect(panel.translated(0, 6).adjusted(-i, -i / 2.0, i, i), kCornerRadius + i, kCornerRadius + i);
        painter.fillPath(path, shadow);
    }
    QPainterPath content;
    // The half pixel inset centres the 1 px outline on whole pixels, so it stays sharp and inside
    // the widget.
    content.addRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(content, QColor(10, 191, 122));
    painter.setPen(QPen(QColor(47, 216, 146), 1));
    painter.drawPath(content);
}
