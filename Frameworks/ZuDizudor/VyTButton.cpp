/*
 * Paints a push button from settings kept per state, and follows the pointer and the geometry
 * changes around it. Setters store a value and schedule a repaint; paintEvent() asks buttonState()
 * for the current state and uses its number as the index into the colour arrays and image lists.
 * Hover is a flag moved by enter and leave events, while pressed and disabled come from
 * QAbstractButton. The button also filters the events of its ancestors, so that a moved container
 * reaches updateTrackingAreas() and the shared hook.
 */
#include "VyTButton.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <atomic>

namespace {

std::atomic<VyTButton::TrackingAreaHook> s_trackingAreaHook{nullptr};

// The enum values 0 to 3 are array positions, so they must keep the order normal, up, down,
// disable in which the setters fill the arrays.
int index(VyTButtonState state)
{
    return static_cast<int>(state);
}

void assignFromList(std::array<VyTColor, 4>& target, const QList<VyTColor>& colors)
{
    // An empty list leaves the colours in effect as they are.
    if (colors.isEmpty())
        return;
    // Fewer than four colours count as one: {red, blue} gives red in all four states. Entries
    // after the fourth are ignored.
    for (int i = 0; i < 4; ++i)
        target[i] = colors.size() >= 4 ? colors[i] : colors.first();
}

bool geometryOrVisibilityEvent(QEvent::Type type)
{
    return type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide;
}

} // namespace

VyTButton::VyTButton(QWidget* parent) : QAbstractButton(parent)
{
    // Hover is drawn from m_hovered, and enterEvent() and leaveEvent() ask for the repaint
    // themselves, so Qt's own hover handling is not needed.
    setAttribute(Qt::WA_Hover, false);
    watchAncestors();
}

VyTButton::~VyTButton()
{
    // An ancestor destroyed earlier has turned its QPointer null and is skipped.
    for (const QPointer<QWidget>& w : std::as_const(m_watchedAncestors)) {
        if (w)
            w->removeEventFilter(this);
    }
}

void VyTButton::setButtonStyle(int style)
{
    m_buttonStyle = style;
    update();
}

void VyTButton::setCornerRadius(double radius)
{
    m_cornerRadius = qMax(0.0, radius);
    update();
}

void VyTButton::setPadding(const VyEdgeInsets& padding)
{
    m_padding = padding;
    // sizeHint() includes the padding, so the layout has to ask again. The icon and text insets do
    // not enter the hint, and their setters only repaint.
    updateGeometry();
    update();
}

void VyTButton::setTitleColorWithNormal(const VyTColor& normal, const VyTColor& up, const VyTColor& down,
                                        const VyTColor& disable)
{
    m_titleColors = {normal, up, down, disable};
    update();
}

VyTColor VyTButton::titleColor(VyTButtonState state) const
{
    return m_titleColors[index(state)];
}

void VyTButton::setButtonStateColorWithNormal(const VyTColor& normal, const VyTColor& up, const VyTColor& down,
                                              const VyTColor& disable)
{
    m_fillColors = {normal, up, down, disable};
    update();
}

VyTColor VyTButton::buttonStateColor(VyTButtonState state) const
{
    return m_fillColors[index(state)];
}

void VyTButton::setButtonBorderColorWithNormal(const VyTColor& normal, const VyTColor& up, const VyTColor& down,
                                               const VyTColor& disable)
{
    m_borderColors = {normal, up, down, disable};
    update();
}

VyTColor VyTButton::buttonBorderColor(VyTButtonState state) const
{
    return m_borderColors[index(state)];
}

void VyTButton::setButtonGradientColorsWithNormal(const QList<VyTColor>& normal, const QList<VyTColor>& up,
                                                  const QList<VyTColor>& down, const QList<VyTColor>& disable)
{
    m_gradientColors = {normal, up, down, disable};
    update();
}

QList<VyTColor> VyTButton::buttonGradientColors(VyTButtonState state) const
{
    return m_gradientColors[index(state)];
}

void VyTButton::setButtonStateImages(const QList<QImage>& images)
{
    m_stateImages = images;
    update();
}

void VyTButton::setButtonIcons(const QList<QImage>& icons)
{
    m_icons = icons;
    updateGeometry();
    update();
}

void VyTButton::setTitleColors(const QList<VyTColor>& colors)
{
    // The list is kept for titleColors(); painting reads the array. A later per-state setter
    // changes the array and leaves this list as it was.
    m_titleColorList = colors;
    assignFromList(m_titleColors, colors);
    update();
}

void VyTButton::setButtonStateColors(const QList<VyTColor>& colors)
{
    m_fillColorList = colors;
    assignFromList(m_fillColors, colors);
    update();
}

void VyTButton::setGradientLocations(const QList<double>& locations)
{
    m_gradientLocations = locations;
    update();
}

void VyTButton::setGradientButton(bool gradient)
{
    m_gradientButton = gradient;
    update();
}

void VyTButton::setIconInsets(const VyEdgeInsets& insets)
{
    m_iconInsets = insets;
    update();
}

void VyTButton::setTextInsets(const VyEdgeInsets& insets)
{
    m_textInsets = insets;
    update();
}

VyTButtonState VyTButton::buttonState() const
{
    // The order decides when several apply: disabled wins over pressed, and pressed over hovered.
    if (!isEnabled())
        return VyTButtonState::Disable;
    if (isDown())
        return VyTButtonState::Down;
    if (m_hovered)
        return VyTButtonState::Up;
    return VyTButtonState::Normal;
}

void VyTButton::resetButtonState()
{
    // The pointer may still be inside; the hover look then returns only with the next enter event.
    // A disabled button keeps its disabled look.
    m_hovered = false;
    if (isDown())
        setDown(false);
    update();
}

void VyTButton::updateTrackingAreas()
{
    // Hover itself comes from enter and leave events; the hook may correct it.
    if (TrackingAreaHook hook = s_trackingAreaHook.load())
        hook(*this);
}

bool VyTButton::installTrackingAreaHook(TrackingAreaHook hook)
{
    // The swap succeeds only while no hook is stored, so the first one stays and a later caller
    // gets false.
    TrackingAreaHook expected = nullptr;
    return s_trackingAreaHook.compare_exchange_strong(expected, hook);
}

VyTButton::TrackingAreaHook VyTButton::trackingAreaHook()
{
    return s_trackingAreaHook.load();
}

QSize VyTButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // A title 50 wide with 10 padding on each side gives 50 + 16 + 20 = 86; an icon 16 wide adds
    // 16 + 4, making 106. The normal state's icon is measured whatever the current state, so the
    // hint does not change on hover or press.
    int width = fm.horizontalAdvance(text()) + 16 + int(m_padding.left + m_padding.right);
    const VyTButtonState state = VyTButtonState::Normal;
    if (m_icons.size() > index(state) && !m_icons[index(state)].isNull())
        width += int(m_icons[index(state)].deviceIndependentSize().width()) + 4;
    const int height = qMax(24, fm.height() + 8 + int(m_padding.top + m_padding.bottom));
    return {width, height};
}

void VyTButton::fillBackground(QPainter& painter, const QRectF& r, VyTButtonState state) const
{
    QPainterPath path;
    path.addRoundedRect(r, m_cornerRadius, m_cornerRadius);

    const QList<VyTColor>& gradient = m_gradientColors[index(state)];
    // Without the flag or one of these styles, or with no gradient colours for this state, the
    // plain fill colour is used.
    const bool useGradient = (m_gradientButton || m_buttonStyle == 1 || m_buttonStyle == 3 || m_buttonStyle == 8)
                             && !gradient.isEmpty();
    if (useGradient) {
        // A single colour is filled directly; the even spacing below would divide by zero for it.
        if (gradient.size() == 1) {
            painter.fillPath(path, gradient.first().color());
        } else {
            QLinearGradient g(r.left(), 0, r.right(), 0);
            const bool located = m_gradientLocations.size() == gradient.size();
            for (int i = 0; i < gradient.size(); ++i) {
                // Locations count only when there is one for each colour. Otherwise the colours
                // are spread evenly, three of them at 0, 0.5 and 1. The bounds keep each stop in
                // the range QGradient accepts.
                const double at = located ? m_gradientLocations[i] : double(i) / (gradient.size() - 1);
                g.setColorAt(qBound(0.0, at, 1.0), gradient[i].color());
            }
            painter.fillPath(path, g);
        }
    } else if (const QColor fill = m_fillColors[index(state)].color(); fill.isValid()) {
        painter.fillPath(path, fill);
    }

    if (const QColor border = m_borderColors[index(state)].color(); border.isValid()) {
        QPainterPath outline;
        // A pen 1 wide is centred on its path; moved in by half a pixel, the line lies fully
        // inside the widget instead of being half cut off at the edge.
        outline.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), m_cornerRadius, m_cornerRadius);
        painter.strokePath(outline, QPen(border, 1));
    }
}

void VyTButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const VyTButtonState state = buttonState();
    const QRectF bounds = rect();
    fillBackground(painter, bounds, state);

    // The state image is stretched over the whole button, padding included, and covers the fill
    // and border drawn before it.
    if (m_stateImages.size() > index(state) && !m_stateImages[index(state)].isNull())
        painter.drawImage(bounds, m_stateImages[index(state)]);

    const QRectF content = bounds.adjusted(m_padding.left, m_padding.top, -m_padding.right, -m_padding.bottom);
    QRectF textRect = content.adjusted(m_textInsets.left, m_textInsets.top, -m_textInsets.right, -m_textInsets.bottom);

    QColor titleColor = m_titleColors[index(state)].color();
    // A title colour that was not set is invalid and falls back to the palette.
    if (!titleColor.isValid())
        titleColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(titleColor);
    painter.setFont(font());

    const QImage icon = m_icons.size() > index(state) ? m_icons[index(state)] : QImage();
    if (!icon.isNull()) {
        const QSizeF iconSize = icon.deviceIndependentSize();
        const QRectF iconArea = content.adjusted(m_iconInsets.left, m_iconInsets.top, -m_iconInsets.right,
                                                 -m_iconInsets.bottom);
        const double y = iconArea.top() + (iconArea.height() - iconSize.height()) / 2;
        // With content 100 wide, a left inset of 50 or more puts the icon at that inset, and the
        // title is still centred in its own rectangle at the end. An icon alone with a smaller
        // inset is centred in its area.
        if (m_iconInsets.left >= content.width() / 2 || text().isEmpty()) {
            // The icon keeps its own place (an arrow at the right end, or an icon alone).
            const double x = text().isEmpty() && m_iconInsets.left < content.width() / 2
                                 ? iconArea.left() + (iconArea.width() - iconSize.width()) / 2
                                 : iconArea.left();
            painter.drawImage(QRectF(QPointF(x, y), iconSize), icon);
        } else {
            // Icon and title side by side, centred as one group.
            constexpr double gap = 4;
            const double titleWidth = painter.fontMetrics().horizontalAdvance(text());
            const double groupWidth = iconSize.width() + gap + titleWidth;
            // In an area 100 wide, an icon of 16 and a title of 40 form a group of 60 that starts
            // at 20, with the title at 40. A group wider than the area starts at its left edge.
            const double x = iconArea.left() + qMax(0.0, (iconArea.width() - groupWidth) / 2);
            painter.drawImage(QRectF(QPointF(x, y), iconSize), icon);
            textRect.setLeft(x + iconSize.width() + gap);
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
            return;
        }
    }
    if (!text().isEmpty())
        painter.drawText(textRect, Qt::AlignCenter, text());
}

void VyTButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void VyTButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool VyTButton::event(QEvent* event)
{
    // The base class goes first, so the hook sees the button after the event has been handled.
    const bool result = QAbstractButton::event(event);
    if (event->type() == QEvent::ParentChange)
        watchAncestors();
    else if (geometryOrVisibilityEvent(event->type()))
        updateTrackingAreas();
    return result;
}

bool VyTButton::eventFilter(QObject* watched, QEvent* event)
{
    // An ancestor with a new parent changes the chain above it, so the whole chain is collected
    // again.
    if (event->type() == QEvent::ParentChange)
        watchAncestors();
    else if (geometryOrVisibilityEvent(event->type()))
        updateTrackingAreas();
    // Ancestor events are only observed; the base implementation returns false, so they still
    // reach their target.
    return QAbstractButton::eventFilter(watched, event);
}

void VyTButton::watchAncestors()
{
    // The old filters come off first, so that widgets no longer above the button stop reporting to
    // it.
    for (const QPointer<QWidget>& w : std::as_const(m_watchedAncestors)) {
        if (w)
            w->removeEventFilter(this);
    }
    m_watchedAncestors.clear();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watchedAncestors.append(w);
    }
}
