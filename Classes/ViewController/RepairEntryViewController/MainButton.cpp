#include "MainButton.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPropertyAnimation>

#include "CustomUI/View/QeImageView.h"
#include "ThemeTextField.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"

namespace {
constexpr int kArrowSize = 20;
constexpr int kArrowGap = 8;
constexpr int kHoverShift = 8;
} // namespace

MainButton::MainButton(QWidget* parent) : QWidget(parent)
{
    setUp();
}

MainButton::MainButton(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setUp();
    setGeometry(frame);
}

MainButton::~MainButton() = default;

void MainButton::setUp()
{
    m_backgroundView = new QeImageView(this);
    m_backgroundView->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* title = new ThemeTextField(this);
    QFont font = QApplication::font();
    font.setPixelSize(16);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleText = title;
    m_iconView = new QeImageView(this);
    m_iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arrowAnimation = new QPropertyAnimation(m_iconView, "geometry", this);
    m_arrowAnimation->setDuration(250);
    // The arrow is placed from the title's place and size: follow them.
    m_titleText->installEventFilter(this);
}

bool MainButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_titleText && !m_inLayout) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
            layoutButton();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool MainButton::event(QEvent* event)
{
    // A title whose text or font changed asks its parent for a new layout (its size hint has
    // been updated by then). Laying out gives the title its hint's width, so this settles.
    if (event->type() == QEvent::LayoutRequest && !m_inLayout && m_titleText
        && m_titleText->sizeHint().width() != m_titleText->width())
        layoutButton();
    return QWidget::event(event);
}

void MainButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButton();
}

void MainButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutButton();
}

void MainButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange
        || event->type() == QEvent::FontChange)
        layoutButton();
}

void MainButton::layoutButton()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    m_arrowAnimation->stop();
    m_hovered = false;

    // The title and the arrow after it, centred together.
    m_titleText->setText(localizedString("Add Video"));
    const int titleWidth = m_titleText->sizeHint().width();
    const int titleHeight = qMin(height(), m_titleText->sizeHint().height());
    const int groupWidth = titleWidth + kArrowGap + kArrowSize;
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    const int groupStart = (width() - groupWidth) / 2;
    // In a right-to-left interface the title sits at the right end of the group.
    const int titleX = rtl ? width() - groupStart - titleWidth : groupStart;
    m_titleText->setGeometry(titleX, (height() - titleHeight) / 2, titleWidth, titleHeight);

    // The arrow: mirrored formula for a right-to-left interface, whole points.
    m_iconView->setImageName(QStringLiteral("arrow_nomal"));
    const double arrowX = rtl ? double(width()) - m_titleText->x() - m_titleText->width() + 2
                              : double(m_titleText->x()) + m_titleText->width() + kArrowGap;
    const double arrowY = (height() - kArrowSize) / 2.0;
    m_arrowFrame = QRect(int(arrowX), int(arrowY), kArrowSize, kArrowSize);
    m_iconView->setGeometry(m_arrowFrame);
    m_originalFrame = m_arrowFrame;

    m_backgroundView->setGeometry(rect());
    m_backgroundView->setImageName(QStringLiteral("mainCardBtnmax"));
    static_cast<ThemeTextField*>(m_titleText)->setTextColor(ColorRepair::mainCardColor3());
    m_backgroundView->lower();
    m_inLayout = false;
}

void MainButton::moveArrow(const QRect& to)
{
    m_arrowFrame = to;
    m_arrowAnimation->stop();
    m_arrowAnimation->setStartValue(m_iconView->geometry());
    m_arrowAnimation->setEndValue(to);
    m_arrowAnimation->start();
}

void MainButton::mouseEntered()
{
    // Only from rest: a second entry while the arrow is away does nothing.
    if (m_arrowFrame != m_originalFrame)
        return;
    m_hovered = true;
    m_iconView->setImageName(QStringLiteral("arrow_hover"));
    const int shift = QApplication::layoutDirection() == Qt::RightToLeft ? -kHoverShift : kHoverShift;
    moveArrow(m_originalFrame.translated(shift, 0));
    m_backgroundView->setImageName(QStringLiteral("mainCardBtnmax_hover"));
    static_cast<ThemeTextField*>(m_titleText)->setTextColor(ColorRepair::mainCardColor4());
}

void MainButton::mouseExited()
{
    // Still on the card: the card's own exit (or a click) clears mouseTip first.
    if (m_mouseTip == 1)
        return;
    m_hovered = false;
    m_iconView->setImageName(QStringLiteral("arrow_nomal"));
    m_backgroundView->setImageName(QStringLiteral("mainCardBtnmax"));
    static_cast<ThemeTextField*>(m_titleText)->setTextColor(ColorRepair::mainCardColor3());
    moveArrow(m_originalFrame);
}
