/*
 * Keeps a sidebar entry's look in step with its selection, the pointer and the light or dark
 * appearance. Changes of selection or appearance restyle the title, and these as well as pointer
 * moves end in paintBand(), which stores the colour that paintEvent() draws later. updateLayout()
 * has to run once the entry has its height: until then the band has no frame and is not drawn, and
 * a resize moves neither icon nor title. On a press, the block set by the owner runs before the
 * entry marks itself selected.
 */
#include "CustomUI/View/NavigationItemView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>


#include <UserDefaults.h>
#include <ZuDizudor/VyTDarkMode.h>

#include "CustomUI/View/QeImageView.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Utilities.h"

namespace {

constexpr int kIconLeading = 25;
constexpr int kIconSize = 24;
constexpr int kTitleGap = 8;
constexpr int kTitleWidth = 136;
constexpr double kBandX = 16;
constexpr double kBandY = 10;
constexpr double kBandWidth = 208;
constexpr double kBandRadius = 8;
constexpr quint64 kAIEnhancerType = 1;

QFont titleFont(bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setBold(bold);
    return font;
}
} // namespace

const QString NavigationItemView::kIsUsedAIEnhancer = QStringLiteral("IsUsedAIEnhancer");

quint64 NavigationItemView::currentFunction() { return Utilities::currentFunction(); }
void NavigationItemView::setCurrentFunction(quint64 value) { Utilities::setCurrentFunction(value); }
quint64 NavigationItemView::currentNavigationType() { return Utilities::currentNavigationType(); }
void NavigationItemView::setCurrentNavigationType(quint64 value) { Utilities::setCurrentNavigationType(value); }
quint64 NavigationItemView::actionNameType() { return Utilities::actionNameType(); }
void NavigationItemView::setActionNameType(quint64 value) { Utilities::setActionNameType(value); }

NavigationItemView::NavigationItemView(const QRect& frame, QWidget* parent) : TrackingAreaView(frame, parent)
{
    m_iconView = new QeImageView(QRect(0, 0, 30, 24), this);
    // Presses on the icon pass through to the entry, which handles them in mousePressEvent().
    m_iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleField = new QLabel(this);
    m_titleField->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // Without text interaction the label ignores presses, and Qt then offers them to the entry as
    // its parent.
    m_titleField->setTextInteractionFlags(Qt::NoTextInteraction);
    m_titleField->setAutoFillBackground(false);
    m_titleField->setFont(titleFont(false));
    // Presses on the title belong to the entry; the title keeps its tooltip.
    m_titleField->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setBackgroundColor(QColor(Qt::transparent));
    applyTitleLook();
    // The band and the title colour are light/dark pairs.
    connect(&VyTDarkMode::shared(), &VyTDarkMode::appearanceChanged, this, [this](bool) {
        applyTitleLook();
        // Passing the stored pointer state keeps the hover colour when the appearance changes
        // under the pointer.
        paintBand(m_pointerInside);
    });
}

NavigationItemView::~NavigationItemView() = default;

QColor NavigationItemView::bandColor(bool selected, bool pointerInside, bool dark)
{
    if (selected)
        return dark ? (pointerInside ? QColor(32, 35, 55) : QColor(44, 44, 68)) : QColor(236, 236, 243);
    if (pointerInside)
        return dark ? QColor(44, 44, 68) : QColor(225, 226, 235);
    return QColor(Qt::transparent);
}

void NavigationItemView::setNormalImage(const QString& name)
{
    // The name is kept in either state, but the icon changes only if this is the image now on
    // show; otherwise setSelected() picks it up later.
    m_normalImage = name;
    if (!m_selected)
        m_iconView->setImageName(name);
}

void NavigationItemView::setHighLightImage(const QString& name)
{
    m_highLightImage = name;
    if (m_selected)
        m_iconView->setImageName(name);
}

void NavigationItemView::setTitle(const QString& title)
{
    m_title = title;
    m_titleField->setToolTip(title);
    layoutTitle();
}

void NavigationItemView::updateLayout()
{
    m_laidOut = true;
    // An entry 60 high gets a band 40 high, starting 10 from the top.
    m_gradientLayerFrame = QRectF(kBandX, kBandY, kBandWidth, height() - 2 * kBandY);
    m_iconView->setGeometry(kIconLeading, (height() - kIconSize) / 2, kIconSize, kIconSize);
    layoutTitle();
    setBackgroundColor(QColor(Qt::transparent));
    update();
}

void NavigationItemView::layoutTitle()
{
    const int x = kIconLeading + kIconSize + kTitleGap;
    // At least 18 high for short text, but never more than the entry less 24: in an entry 60 high,
    // a hint of 17 gives 18, placed at y = 21.
    const int titleHeight = qMin(height() - 24, qMax(m_titleField->sizeHint().height(), 18));
    m_titleField->setGeometry(x, (height() - titleHeight) / 2, kTitleWidth, titleHeight);
    // The cut is made from the full m_title, not from the label's text, so repeated layouts do not
    // shorten a title that is already cut.
    m_titleField->setText(m_titleField->fontMetrics().elidedText(m_title, Qt::ElideMiddle, kTitleWidth));
}

void NavigationItemView::resizeEvent(QResizeEvent* event)
{
    TrackingAreaView::resizeEvent(event);
    // The band keeps the height it was laid out with; icon and title stay centred.
    if (m_laidOut) {
        m_iconView->move(kIconLeading, (height() - kIconSize) / 2);
        layoutTitle();
    }
}

void NavigationItemView::updateGradientLayerColors()
{
    paintBand(false);
}

void NavigationItemView::paintBand(bool pointerInside)
{
    m_gradientLayerColor = bandColor(m_selected, pointerInside, VyTDarkMode::isDarkMode());
    update();
}

void NavigationItemView::applyTitleLook()
{
    const VyTColor colour = m_selected ? ColorRepair::mainTitleColor() : ColorRepair::leftColor();
    QPalette palette = m_titleField->palette();
    palette.setColor(QPalette::WindowText, colour.color());
    m_titleField->setPalette(palette);
    m_titleField->setFont(titleFont(m_selected));
    // Bold and plain text differ in width, so the title has to be cut again for the new font.
    layoutTitle();
}

void NavigationItemView::setSelected(bool selected)
{
    // Set first, because applyTitleLook() and paintBand() both read it.
    m_selected = selected;
    setBackgroundColor(QColor(Qt::transparent));
    applyTitleLook();
    m_iconView->setImageName(selected ? m_highLightImage : m_normalImage);
    paintBand(false);
}

void NavigationItemView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The page must not change under a running enhancement.
    if (Utilities::isEnhancing())
        return;
    // This sits after the enhancing check and before the selected check: a press refused during an
    // enhancement records nothing, while one on the selected entry still does.
    if (m_itemType == kAIEnhancerType) {
        UserDefaults::standard().setValue(kIsUsedAIEnhancer, true);
        if (m_aiEnhancerRedDotView)
            m_aiEnhancerRedDotView->setHidden(true);
    }
    if (m_selected)
        return;
    // The block may destroy this entry, so it is checked before being touched again. While the
    // block runs, selected() is still false.
    QPointer<NavigationItemView> self(this);
    if (const Block block = mouseDown())
        block();
    if (self)
        setSelected(true);
}

void NavigationItemView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: the first has selected the entry already.
    event->accept();
}

void NavigationItemView::enterEvent(QEnterEvent* event)
{
    VyTView::enterEvent(event);
    if (!isActiveWindow())
        return;
    m_pointerInside = true;
    paintBand(true);
}

void NavigationItemView::leaveEvent(QEvent* event)
{
    VyTView::leaveEvent(event);
    // An entry into an inactive window was never recorded, so there is no hover colour to take
    // back.
    if (!m_pointerInside)
        return;
    m_pointerInside = false;
    paintBand(false);
}

void NavigationItemView::paintEvent(QPaintEvent* event)
{
    TrackingAreaView::paintEvent(event);
    // An empty frame means updateLayout() has not run; zero alpha is the plain state, with no band
    // to draw.
    if (m_gradientLayerFrame.isEmpty() || m_gradientLayerColor.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath band;
    band.addRoundedRect(m_gradientLayerFrame, kBandRadius, kBandRadius);
    painter.fillPath(band, m_gradientLayerColor);
}
