/*
 * Builds a thumbnail from nested children with fixed geometry: the picture, a band inside it, and
 * the icon and text inside the band. setImage() and setType() only swap content, while
 * setPixelStr() also runs layoutBadge(), because the band's width follows its text. The widget
 * itself paints just the outline around the picture.
 */
#include "EnhanceItemView.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <ZuDizudor/VyTView.h>

#include <CustomUI/View/QeImageView.h>
#include <Utilities/ColorRepair.h>
#include <Utilities/ImageNamed.h>

#include "RoundedImageView.h"

namespace {

// Indexed by the badge type, so the order is part of the meaning of type().
constexpr const char* kBadgeIcons[] = {"enhanceModel.general1", "enhanceModel.denoiser1", "enhanceModel.face1",
                                       "enhanceModel.anim1"};
constexpr int kImageW = 112;
constexpr int kImageH = 76;
constexpr int kBandH = 26;

} // namespace

EnhanceItemView::EnhanceItemView(QWidget* parent) : QWidget(parent)
{
    setUp();
}

EnhanceItemView::EnhanceItemView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setUp();
    setGeometry(frame);
}

QString EnhanceItemView::badgeIconName(quint64 type)
{
    return type < std::size(kBadgeIcons) ? QString::fromLatin1(kBadgeIcons[type]) : QString();
}

void EnhanceItemView::setUp()
{
    m_itemImageView = new RoundedImageView(this);
    // The 2 px offset leaves the outline drawn by paintEvent() uncovered.
    m_itemImageView->setGeometry(2, 2, kImageW, kImageH);
    m_itemImageView->setCornerRadius(4);
    m_itemImageView->setBorder(QColor(255, 255, 255, qRound(0.15 * 255)), 1);
    m_image = imageNamed(QStringLiteral("repairstatus.wait"));
    m_itemImageView->setImage(m_image);

    // The band hangs 2 px past the picture's lower-left corner, so the picture's clip makes it
    // sit flush in that corner.
    m_leftBottomView = new VyTView(m_itemImageView);
    m_leftBottomView->setBackgroundColor(QColor(5, 8, 31, qRound(0.5 * 255)));
    m_leftBottomView->setCornerRadius(4);
    m_modelIcon = new QeImageView(m_leftBottomView);
    m_modelIcon->setImageName(badgeIconName(0));
    m_multiText = new QLabel(m_leftBottomView);
    m_multiText->setAutoFillBackground(false);
    QFont f = QApplication::font();
    f.setPixelSize(12);
    m_multiText->setFont(f);
    QPalette p = m_multiText->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    m_multiText->setPalette(p);
    m_multiText->setText(QStringLiteral("2x"));
    m_pixelStr = m_multiText->text();
    layoutBadge();
}

// Text 14 px wide gives a band of 6 + 20 + 4 + 14 + 4 = 48. Its top is 76 + 2 - 26 = 52, so it
// ends at 78, 2 px below the picture. The text is centred on the 20 px icon.
void EnhanceItemView::layoutBadge()
{
    const int textW = m_multiText->sizeHint().width();
    const int textH = m_multiText->sizeHint().height();
    const int bandW = 6 + 20 + 4 + textW + 4;
    m_leftBottomView->setGeometry(-2, kImageH + 2 - kBandH, bandW, kBandH);
    m_modelIcon->setGeometry(6, 2, 20, 20);
    m_multiText->setGeometry(6 + 20 + 4, 2 + (20 - textH) / 2, textW, textH);
}

void EnhanceItemView::setImage(const QImage& image)
{
    m_image = image;
    m_itemImageView->setImage(image);
}

void EnhanceItemView::setPixelStr(const QString& text)
{
    m_pixelStr = text;
    m_multiText->setText(text);
    layoutBadge();
}

void EnhanceItemView::setType(quint64 type)
{
    m_type = type;
    if (type < std::size(kBadgeIcons))
        m_modelIcon->setImageName(badgeIconName(type));
}

void EnhanceItemView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath edge;
    // The half-pixel inset puts the 1 px pen on whole pixels inside the widget; on the bare edge
    // half of it would be cut off.
    edge.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.strokePath(edge, QPen(ColorRepair::themeColor().color(), 1));
}
