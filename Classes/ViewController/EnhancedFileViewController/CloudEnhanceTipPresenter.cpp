/*
 * Measures a message, lays out a card with a shadow around it, attaches the panel to a window and
 * fades its opacity. Measuring and painting share layoutLines and the same font, so the drawn
 * lines break where they were measured. Both show and an animated hide run through animateAlpha,
 * which replaces the fade in progress and starts from the present opacity, so a reversal does not
 * jump. Callbacks check a weak token for the presenter's life, and the end of a fade-out also
 * checks the generation counter.
 */
#include "ViewController/EnhancedFileViewController/CloudEnhanceTipPresenter.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "CustomUI/View/ChildWindow/ChildWindow.h"
#include "Dispatch.h"
#include "CustomUI/View/ShadowBlur.h"
#include <ZuDizudor/VyTDarkMode.h>

namespace {

constexpr std::chrono::milliseconds kFadeFrame{16};

// The pixel size is fixed, so the measured widths do not follow the application font's size.
QFont tipFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(12);
    return font;
}

// Lays text out in lines of at most `width`, word-wrapped; answers the widest line.
qreal layoutLines(QTextLayout& layout, qreal width, int* lineCount)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal widest = 0;
    int count = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width comes first, because it decides which words the line takes and thus what
        // naturalTextWidth answers. Lines are placed at y = 0, 18, 36 and so on, whatever the
        // font's own height.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, count * CloudEnhanceTipPresenter::Metrics::lineHeight));
        widest = std::max(widest, line.naturalTextWidth());
        ++count;
    }
    layout.endLayout();
    if (lineCount)
        *lineCount = count;
    return widest;
}

// The message, drawn in lines 18 points apart.
class TipMessageLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own painting, whose line spacing would follow the font. The label's width
    // is the one measureText gave, so the lines break as measured.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        QTextLayout layout(text(), font());
        layoutLines(layout, width(), nullptr);
        // A font 15 high moves down by 1.5 in its slot; one higher than 18 gives a negative shift
        // and moves up.
        const QFontMetricsF metrics(font());
        // Each line centred in its 18-point slot.
        const qreal shift = (CloudEnhanceTipPresenter::Metrics::lineHeight - metrics.height()) / 2;
        layout.draw(&painter, QPointF(0, shift));
    }
};

// The visible card: a rounded rectangle with a border and its own soft shadow.
class TipCardView : public QWidget {
public:
    using QWidget::QWidget;
    CloudEnhanceTipPresenter::Colors colors;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal r = CloudEnhanceTipPresenter::Metrics::cornerRadius;
        QPainterPath path;
        // The border's pen is 1 wide and centred on the path, so half a unit of inset keeps it
        // inside the widget instead of being cut off at the edges.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        painter.setPen(QPen(colors.border, 1));
        painter.setBrush(colors.background);
        painter.drawPath(path);
    }
};

// The panel's content: clear, with the card's shadow (offset 4 downwards, radius 8) under it.
class TipContentView : public QWidget {
public:
    using QWidget::QWidget;
    // Read for its geometry only; without a card no shadow is painted.
    QWidget* card = nullptr;
    CloudEnhanceTipPresenter::Colors colors;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!card)
            return;
        QPainter painter(this);
        const qreal r = CloudEnhanceTipPresenter::Metrics::cornerRadius;
        QPainterPath path;
        path.addRoundedRect(QRectF(card->geometry()), r, r);
        // The path is in the panel's coordinates and the image has the panel's size, so it is
        // drawn at the origin. The offset of 4 and the radius of 8 add up to the shadowMargin of
        // 12 left around the card.
        painter.drawImage(QPointF(0, 0), ShadowBlur::shadowImage(path, size(), colors.shadow, QPointF(0, 4), 8, false));
    }
};

} // namespace

// The values follow the order of the struct's fields: text, background, border, shadow. Only the
// shadow's alpha differs between the appearances, not its colour.
CloudEnhanceTipPresenter::Colors CloudEnhanceTipPresenter::colors(bool dark)
{
    QColor shadow(19, 19, 20);
    shadow.setAlphaF(dark ? 0.5f : 0.2f);
    if (dark)
        return {QColor(251, 251, 252), QColor(44, 44, 68), QColor(55, 55, 79), shadow};
    return {QColor(22, 24, 33), QColor(Qt::white), QColor(231, 232, 240), shadow};
}

CloudEnhanceTipPresenter::CloudEnhanceTipPresenter()
{
    auto* content = new TipContentView;
    m_panel = content;
    m_panel->setObjectName(QStringLiteral("cloudEnhanceTipPanel"));
    m_childWindow = std::make_unique<ChildWindow>(m_panel);
    // Never takes the mouse, the focus or the activation (a tool tip's window, which no window
    // manager or platform activates): clicks go to the window below.
    m_panel->setWindowFlags((m_panel->windowFlags() & ~Qt::WindowType_Mask) | Qt::ToolTip |
                            Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    // Lets the window below show through around the rounded card and its shadow.
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    m_panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setFocusPolicy(Qt::NoFocus);

    auto* card = new TipCardView(m_panel);
    card->setObjectName(QStringLiteral("cardView"));
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cardView = card;
    content->card = card;
    m_messageLabel = new TipMessageLabel(m_cardView);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_messageLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setFont(tipFont());
    // Starts clear, so that the first show fades in from nothing.
    m_panel->setWindowOpacity(0);
}

// With the timer cancelled and the token released, a step that still runs finds the token expired
// and returns before it touches a member.
CloudEnhanceTipPresenter::~CloudEnhanceTipPresenter()
{
    if (m_fadeTimer)
        m_fadeTimer->cancel();
    m_alive.reset();
}

QWidget* CloudEnhanceTipPresenter::parentWindow() const
{
    return m_childWindow->parentWindow();
}

// A text box of 100 × 18 gives a card of 148 × 42.
QSize CloudEnhanceTipPresenter::cardSize() const
{
    return m_textSize + QSize(2 * Metrics::horizontalPadding, 2 * Metrics::verticalPadding);
}

double CloudEnhanceTipPresenter::alpha() const
{
    return m_panel->windowOpacity();
}

// Lays the text out twice: once practically unbounded for its natural width, once within 256 for
// the line count. A natural width of 254 exceeds 252 and so gets the full 256, yet still fits on
// one line; a width of 99.2 becomes 100.
QSize CloudEnhanceTipPresenter::measureText(const QString& message)
{
    const int limit = Metrics::maximumTextWidth + Metrics::textFieldHorizontalInset;
    QTextLayout unlimited(message, tipFont());
    const qreal natural = layoutLines(unlimited, 1e6, nullptr);
    QTextLayout bounded(message, tipFont());
    int lines = 0;
    const qreal fitted = layoutLines(bounded, limit, &lines);
    const int width = natural > Metrics::maximumTextWidth ? limit
                                                           : std::clamp(int(std::ceil(fitted)), 1, limit);
    // At least one line high, as the width is at least 1, so the box is never empty.
    const int height = std::max(Metrics::lineHeight, lines * Metrics::lineHeight);
    return {width, height};
}

// Without a window nothing changes, not even the text. For a card 148 wide and a pointer at (500,
// 300) the panel goes to (340, 288); its margin of 12 puts the card's top-right corner at the
// pointer.
void CloudEnhanceTipPresenter::show(const QString& message, const QPoint& screenPoint, QWidget* window)
{
    if (!window)
        return;
    // Read at each show, so a changed appearance takes effect the next time the bubble is shown.
    m_isDark = VyTDarkMode::isDarkMode();
    const Colors palette = colors(m_isDark);

    m_messageLabel->setText(message);
    QPalette textPalette = m_messageLabel->palette();
    textPalette.setColor(QPalette::WindowText, palette.text);
    m_messageLabel->setPalette(textPalette);

    m_textSize = measureText(message);
    const QSize card = cardSize();
    // The panel is larger than the card by the shadow's margin on each side: a card of 148 × 42
    // needs 172 × 66.
    const QSize panelSize = card + QSize(2 * Metrics::shadowMargin, 2 * Metrics::shadowMargin);
    m_panel->resize(panelSize);
    m_cardView->setGeometry(QRect(QPoint(Metrics::shadowMargin, Metrics::shadowMargin), card));
    m_messageLabel->setGeometry(QRect(QPoint(Metrics::horizontalPadding, Metrics::verticalPadding), m_textSize));
    // The casts hold because the constructor creates exactly these types and nothing reassigns the
    // pointers.
    static_cast<TipCardView*>(m_cardView)->colors = palette;
    static_cast<TipContentView*>(m_panel)->colors = palette;

    // The card's top-right corner at the pointer; the card hangs below and to the left of it.
    const QPoint topLeft(screenPoint.x() - card.width() - Metrics::shadowMargin, screenPoint.y() - Metrics::shadowMargin);
    // Makes the end of an earlier fade-out stale, so it cannot detach the bubble now being shown.
    ++m_animationGeneration;
    // A bubble still fading out keeps its opacity, and the new fade continues from there.
    if (!m_panel->isVisible())
        m_panel->setWindowOpacity(0);
    m_childWindow->attach(window, topLeft);
    // The colours are plain fields Qt does not watch, so a change of colour alone would not cause
    // a repaint.
    m_panel->update();
    animateAlpha(1, nullptr);
}

// The fade-out remembers its own generation: if this hide raises the counter to 5 and a show then
// makes it 6, the completion for 5 leaves the panel attached. A panel that is not visible has
// nothing to fade and is detached at once.
void CloudEnhanceTipPresenter::hide(bool animated)
{
    const quint64 generation = ++m_animationGeneration;
    if (animated && m_panel->isVisible()) {
        std::weak_ptr<int> alive = m_alive;
        animateAlpha(0, [this, alive, generation] {
            if (alive.expired() || m_animationGeneration != generation)
                return;
            detachPanel();
        });
        return;
    }
    detachPanel();
}

void CloudEnhanceTipPresenter::detachPanel()
{
    // Only cancelled: this may run inside the timer's own tick.
    if (m_fadeTimer)
        m_fadeTimer->cancel();
    m_childWindow->detach();
    m_panel->setWindowOpacity(0);
}

void CloudEnhanceTipPresenter::animateAlpha(double target, std::function<void()> completion)
{
    if (m_fadeTimer)
        m_fadeTimer->cancel();
    const double from = m_panel->windowOpacity();
    const DispatchTime begin = DispatchClock::current().now();
    std::weak_ptr<int> alive = m_alive;
    auto step = [this, alive, from, target, begin, completion = std::move(completion)] {
        // Tested before anything else, because the step uses this through a raw pointer.
        if (alive.expired())
            return;
        const double elapsed = std::chrono::duration<double>(DispatchClock::current().now() - begin).count();
        // The clamp makes a late tick count as exactly 1, so the opacity ends on the target and
        // the fade is seen to be finished.
        const double t = std::clamp(elapsed / std::chrono::duration<double>(fadeDuration).count(), 0.0, 1.0);
        m_panel->setWindowOpacity(from + (target - from) * t);
        if (t < 1)
            return;
        // The timer repeats, so it must be stopped at the target. It is not destroyed here, as it
        // holds the step that is running.
        m_fadeTimer->cancel();
        if (completion)
            completion();
    };
    m_fadeTimer = std::make_unique<DispatchTimer>(DispatchQueue::main(), kFadeFrame, step);
    m_fadeTimer->start();
}
