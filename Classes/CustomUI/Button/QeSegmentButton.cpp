/*
 * Lays out text labels once per title list and moves a bar and a red dot over them.
 * setTitleArray() records a frame per title, and these records drive the hit test and the bar from
 * then on. A click slides the bar and selectAtIndex() moves it at once; both tell the delegate
 * next and restyle the labels last, so during the callback currentSegment() still gives the old
 * index. The delegate may delete this widget, so the callers of tellDelegate() go on only when it
 * returns true.
 */
#include "QeSegmentButton.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <cmath>

#include <Dispatch.h>
#include <ZuDizudor/VyTView.h>

#include "QeSegmentedDelegate.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"

namespace {

constexpr double kTitleGap = 45;
constexpr double kTrailingInset = 30;
constexpr int kBarHeight = 4;
constexpr int kDotSize = 8;
constexpr int kSlideMs = 500;

using Clock = std::chrono::milliseconds;

} // namespace

QeSegmentButton::QeSegmentButton(QWidget* parent) : QWidget(parent) {}

QeSegmentButton::QeSegmentButton(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
}

QeSegmentButton::~QeSegmentButton() = default;

// m_delegate can outlive the object it points to. The flag separates a QObject delegate that has
// been destroyed from one that never was a QObject; the latter must be unset before it goes.
QeSegmentedDelegate* QeSegmentButton::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

// A null argument resets all three fields, as dynamic_cast of null gives null.
void QeSegmentButton::setDelegate(QeSegmentedDelegate* delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

QFont QeSegmentButton::titleFont(bool selected)
{
    QFont f = QApplication::font();
    f.setPixelSize(16);
    f.setBold(selected);
    return f;
}

QSizeF QeSegmentButton::calculateStringSize(const QString& string, const QFont& font) const
{
    if (string.isEmpty())
        return {};
    const QFontMetricsF fm(font);
    return {fm.horizontalAdvance(string), fm.height()};
}

void QeSegmentButton::styleLabel(QLabel* label, bool selected) const
{
    label->setFont(titleFont(selected));
    QPalette p = label->palette();
    QColor text = selected ? ColorRepair::themeColor().color() : QColor(0, 0, 0);
    if (!selected)
        text.setAlphaF(0.88f);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Window, QColor(245, 249, 255));
    label->setPalette(p);
}

VyTView* QeSegmentButton::bottomBar()
{
    if (!m_bottomBar) {
        m_bottomBar = new VyTView(this);
        m_bottomBar->setBackgroundColor(ColorRepair::themeColor());
        m_bottomBar->setCornerRadius(2);
        const QRectF first = m_labelRectArray.value(0).itemRect;
        m_bottomBar->setGeometry(barFrame(first));
        m_bottomBar->show();
    }
    return m_bottomBar;
}

// The dot is shown as soon as it exists, and setTitleArray() creates it, so a bar without a dot
// needs showRedDot(false).
QLabel* QeSegmentButton::redDotIcon()
{
    if (!m_redDotIcon) {
        m_redDotIcon = new QLabel(this);
        m_redDotIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_redDotIcon->setScaledContents(true);
        m_redDotIcon->setPixmap(QPixmap::fromImage(imageNamed(QStringLiteral("red_dot"))));
        // (0, 0, 8, 8) measured from the bottom edge.
        m_redDotIcon->setGeometry(0, height() - kDotSize, kDotSize, kDotSize);
        m_redDotIcon->show();
    }
    return m_redDotIcon;
}

QRect QeSegmentButton::barFrame(const QRectF& itemRect) const
{
    // The bar lies along the bottom edge.
    return QRect(int(itemRect.x()), height() - kBarHeight, int(itemRect.width()), kBarHeight);
}

// Titles are measured in bold whatever their state, so a frame fits both styles and a new
// selection needs no new layout. The selected index is kept: if the new list has no title for it,
// no label is highlighted and the bar gets zero width.
void QeSegmentButton::setTitleArray(const QStringList& titles)
{
    for (QLabel* label : std::as_const(m_labelArray))
        delete label;
    m_labelArray.clear();
    m_labelRectArray.clear();

    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    m_titleArray = titles;
    const QFont measureFont = titleFont(true);
    for (qint64 i = 0; i < titles.size(); ++i) {
        const QSizeF size = calculateStringSize(titles[i], measureFont);
        const QRectF previous = m_labelRectArray.value(i - 1).itemRect;
        double x = 0;
        // Titles 50 and 60 wide land at 0 and 0 + 50 + 45 = 95. Right to left in a width of 400
        // they land at 400 - 50 - 30 = 320 and 320 - 45 - 60 = 215.
        if (i == 0)
            x = rightToLeft ? width() - size.width() - kTrailingInset : 0;
        else
            x = rightToLeft ? previous.x() - kTitleGap - size.width() : previous.x() + previous.width() + kTitleGap;
        // Whole points; titles wider than the bar would start left of it: pin them to the edge.
        x = std::trunc(x);
        if (x < 0)
            x = 0;
        const double y = (height() - size.height()) / 2;
        const QRectF frame(x, y, size.width(), size.height());

        auto* label = new QLabel(titles[i], this);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setGeometry(frame.toRect());
        styleLabel(label, i == m_currentSegment);
        label->show();
        m_labelArray.insert(i, label);
        m_labelRectArray.insert(i, QeSegmentedLayoutItem(frame));
    }
    // A running slide would otherwise go on moving the bar towards a frame of the old titles.
    stopSlide();
    bottomBar()->setGeometry(barFrame(m_labelRectArray.value(m_currentSegment).itemRect));
    // The new labels are later siblings with filled backgrounds and would cover the bar; the same
    // holds for the dot below.
    bottomBar()->raise();
    // Right of the second title and 8 px above its top; (0, 8) from the bottom left without one.
    const QRectF second = m_labelRectArray.value(1).itemRect;
    // With height 60 and the second title at y 20 this is 48, so the dot's top lands at 60 - 48 -
    // 8 = 4 and its bottom at 12.
    const double dotBottomUpY = m_labelRectArray.contains(1) ? (height() - second.y()) + kDotSize : kDotSize;
    redDotIcon()->setGeometry(int(second.x() + second.width()), int(height() - dotBottomUpY) - kDotSize, kDotSize,
                              kDotSize);
    redDotIcon()->raise();
    update();
}

void QeSegmentButton::setCurrentSegment(qint64 index)
{
    m_currentSegment = index;
    for (auto it = m_labelArray.cbegin(); it != m_labelArray.cend(); ++it)
        styleLabel(it.value(), it.key() == index);
}

void QeSegmentButton::selectAtIndex(qint64 index)
{
    if (index < 0 || index >= m_titleArray.size())
        return;
    stopSlide();
    if (m_bottomBar)
        m_bottomBar->setGeometry(barFrame(m_labelRectArray.value(index).itemRect));
    if (!tellDelegate(index))
        return;
    setCurrentSegment(index);
}

void QeSegmentButton::setCurrentIndex(qint64 index)
{
    if (index < 0 || index >= m_titleArray.size())
        return;
    stopSlide();
    if (m_bottomBar)
        m_bottomBar->setGeometry(barFrame(m_labelRectArray.value(index).itemRect));
    setCurrentSegment(index);
}

void QeSegmentButton::updateButtonTitle(const QStringList& titles)
{
    for (qint64 i = 0; i < titles.size(); ++i) {
        if (QLabel* label = m_labelArray.value(i))
            label->setText(titles[i]);
    }
    update();
}

void QeSegmentButton::showRedDot(bool show)
{
    redDotIcon()->setVisible(show);
}

bool QeSegmentButton::isSliding() const
{
    return m_slideTimer && m_slideTimer->isActive();
}

void QeSegmentButton::stopSlide()
{
    if (m_slideTimer)
        m_slideTimer->cancel();
    if (m_slide)
        m_slide->stop();
}

// The animation is never started and only interpolates; the timer sets its time. Starting from the
// bar's present geometry lets a click during a slide carry on from there. Going from x 0 to 200,
// the bar is at 25 after 125 ms and at 100 after 250.
void QeSegmentButton::slideBarTo(const QRectF& frame)
{
    stopSlide();
    VyTView* bar = bottomBar();
    if (!m_slide) {
        m_slide = new QVariantAnimation(this);
        m_slide->setDuration(kSlideMs);
        m_slide->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            if (m_bottomBar)
                m_bottomBar->setGeometry(value.toRect());
        });
    }
    m_slide->setStartValue(bar->geometry());
    m_slide->setEndValue(barFrame(frame));
    // Stepped by hand from the dispatch clock, so the slide follows the test clock too.
    const DispatchTime started = DispatchClock::current().now();
    // The animation object is reused and still stands at the time the last slide reached.
    m_slide->setCurrentTime(0);
    QPointer<QeSegmentButton> self(this);
    m_slideTimer = std::make_unique<DispatchTimer>(DispatchQueue::main(), Clock(16), [self, started] {
        if (!self)
            return;
        // Time comes from the clock and not from a tick count, so late ticks skip ahead instead of
        // stretching the slide.
        const auto elapsed = std::chrono::duration_cast<Clock>(DispatchClock::current().now() - started).count();
        const int t = int(qMin<qint64>(elapsed, kSlideMs));
        self->m_slide->setCurrentTime(t);
        if (t >= kSlideMs) {
            self->m_bottomBar->setGeometry(self->m_slide->endValue().toRect());
            self->m_slideTimer->cancel();
        }
    });
    m_slideTimer->start();
}

// Returns false only when the callback destroyed this widget; having no delegate counts as true.
bool QeSegmentButton::tellDelegate(qint64 index)
{
    QeSegmentedDelegate* target = delegate();
    if (!target)
        return true;
    QPointer<QeSegmentButton> self(this);
    target->segmentedButton(this, index);
    return !self.isNull();
}

void QeSegmentButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const double px = event->position().x();
    for (auto it = m_labelRectArray.cbegin(); it != m_labelRectArray.cend(); ++it) {
        const QRectF frame = it.value().itemRect;
        // Only the column counts: a press above or below a title selects it too.
        if (px < frame.x() || px > frame.x() + frame.width())
            continue;
        // Copied before the callback, since a delegate that calls setTitleArray() invalidates the
        // iterator.
        const qint64 index = it.key();
        slideBarTo(frame);
        // With no delegate the bar slides, but the selection and the label styles stay.
        if (!delegate())
            return;
        if (!tellDelegate(index))
            return;
        setCurrentSegment(index);
        return;
    }
}
