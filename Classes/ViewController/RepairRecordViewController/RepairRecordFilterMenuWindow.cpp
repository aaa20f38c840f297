/*
 * Runs a drop-down of filter lines in a ChildWindow placed by its anchor. The constructor builds
 * the lines once; showMenu() then marks the selection, works out a position on the anchor's
 * screen, attaches the window and starts a monitor for left presses. A picked line or a press
 * elsewhere leads to closeMenu(), which undoes the attachment and the monitor together. The
 * selected and enabled types are kept here and copied to the lines by the two update methods.
 */
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuWindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QScreen>

#include <ZuDizudor/VyTDarkMode.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/JtEventMonitor/JtEventMonitor.h"
#include "CustomUI/View/ChildWindow/ChildWindow.h"
#include "Utilities/Localization.h"
#include "ViewController/RepairRecordViewController/RepairRecordFilterMenuItemView.h"
#include "ViewController/RepairRecordViewController/RepairRecordFont.h"

namespace {
constexpr int kAnchorGap = 6;
constexpr int kScreenMargin = 4;
} // namespace

RepairRecordFilterMenuWindow::RepairRecordFilterMenuWindow(QWidget* anchorView, QObject* parent)
    : QObject(parent), m_anchorView(anchorView)
{
    const auto& types = RepairRecordFilter::allCases();
    // Every type can be picked until updateEnabledTypes() narrows the set.
    m_enabledTypes = QSet<RepairRecordFilterType>(types.begin(), types.end());
    m_contentView = new VyTView;
    m_contentView->setObjectName(QStringLiteral("repairRecordFilterMenu"));
    m_contentView->setAttribute(Qt::WA_TranslucentBackground);
    m_contentView->setCornerRadius(6);
    m_contentView->setBackgroundColor(VyTDarkMode::colorNamed(QStringLiteral("repairRecordFilterBGColor")));
    m_window = new ChildWindow(m_contentView, this);
    // Needs m_contentView as the lines' parent, and must precede updateSelectedType(), which goes
    // through m_itemViews.
    buildItems();
    m_contentView->resize(menuWidth(), menuHeight());
    updateSelectedType(m_selectedType);
}

RepairRecordFilterMenuWindow::~RepairRecordFilterMenuWindow()
{
    // Stops the monitor and detaches the window while the members are still alive.
    closeMenu();
}

int RepairRecordFilterMenuWindow::menuWidth() const
{
    const QFontMetrics metrics(repairRecordFont(14));
    int widest = 0;
    for (RepairRecordFilterType type : RepairRecordFilter::allCases())
        widest = qMax(widest, metrics.horizontalAdvance(localizedString(RepairRecordFilter::rawValue(type))));
    // Adds 32 to the widest title and keeps the result within 128 to 180: a title of 60 gives 128,
    // one of 120 gives 152, one of 200 gives 180.
    return qMax(qMin(widest + 32, 180), 128);
}

int RepairRecordFilterMenuWindow::menuHeight() const
{
    const int n = int(RepairRecordFilter::allCases().size());
    // Five types, for example, would need 2 * 4 + 5 * 32 + 4 * 4 = 184. The qMax keeps the gap
    // count from going negative with no types.
    return int(2 * contentInset + n * itemHeight + qMax(n - 1, 0) * itemSpacing);
}

void RepairRecordFilterMenuWindow::buildItems()
{
    QPointer<RepairRecordFilterMenuWindow> self(this);
    int top = int(contentInset);
    const int width = menuWidth();
    for (RepairRecordFilterType type : RepairRecordFilter::allCases()) {
        auto* item = new RepairRecordFilterMenuItemView(type, m_contentView);
        item->onClick = [self](RepairRecordFilterType picked) {
            if (!self || !self->m_enabledTypes.contains(picked))
                return;
            // The selection is updated and the menu closed before onSelect runs, so the callback
            // already sees the new selectedType() and a closed menu.
            self->updateSelectedType(picked);
            self->closeMenu();
            if (self->onSelect)
                self->onSelect(picked);
        };
        item->setGeometry(int(contentInset), top, width - int(2 * contentInset), int(itemHeight));
        top += int(itemHeight + itemSpacing);
        m_itemViews.append(item);
    }
}

bool RepairRecordFilterMenuWindow::isShown() const
{
    return m_window && m_window->isAttached() && m_window->window()->isVisible();
}

QWidget* RepairRecordFilterMenuWindow::panel() const
{
    return m_window ? m_window->window() : nullptr;
}

QWidget* RepairRecordFilterMenuWindow::parentWindow() const
{
    return m_window ? m_window->parentWindow() : nullptr;
}

void RepairRecordFilterMenuWindow::toggle(RepairRecordFilterType selectedType)
{
    if (isShown())
        closeMenu();
    else
        showMenu(selectedType);
}

void RepairRecordFilterMenuWindow::showMenu(RepairRecordFilterType selectedType)
{
    if (!m_anchorView || !m_anchorView->isVisible() || !m_window)
        return;
    updateSelectedType(selectedType);
    updateEnabledTypes(m_enabledTypes);

    // Top-left screen coordinates: centred under the anchor, above it near the screen's bottom.
    const QRect anchor(m_anchorView->mapToGlobal(QPoint(0, 0)), m_anchorView->size());
    const int w = m_contentView->width();
    const int h = m_contentView->height();
    // QRect's centre and bottom refer to its last inner pixel, hence the + 1. An anchor at 100, 50
    // sized 80 by 24 has its middle at 140 and its lower edge at 74, so a menu 128 wide goes to x
    // 76, y 80.
    int x = anchor.center().x() + 1 - w / 2;
    int y = anchor.bottom() + 1 + kAnchorGap;
    QScreen* screen = m_anchorView->screen() ? m_anchorView->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        // Keeps 4 points free at both sides. The left limit is applied last, so it wins if the
        // screen is too narrow for the menu.
        x = qMax(visible.left() + kScreenMargin, qMin(x, visible.left() + visible.width() - w - kScreenMargin));
        // With an available area ending at 900, an anchor at top 770 and height 24 puts a 184-high
        // menu at 800 to 984, so it moves above, to 770 - 6 - 184 = 580.
        if (y + h > visible.top() + visible.height())
            y = anchor.top() - kAnchorGap - h;
    }
    m_window->attach(m_anchorView->window(), QPoint(x, y));

    // A repeated showMenu() without a close in between would otherwise leave the earlier monitor
    // running beside the new one.
    delete m_monitor;
    QPointer<RepairRecordFilterMenuWindow> self(this);
    m_monitor = JtEventMonitor::initLocalMonitorWithMask(
        JtEventMonitor::LeftMouseDownMask,
        [self](QEvent* event) {
            if (self)
                self->handleMouseDown(event);
        },
        this);
    m_monitor->start();
}

// May be called when nothing is shown: each step then has nothing to undo.
void RepairRecordFilterMenuWindow::closeMenu()
{
    if (m_monitor) {
        m_monitor->stop();
        // Deleted later, not at once, because handleMouseDown() gets here from inside this
        // monitor's own callback.
        m_monitor->deleteLater();
        m_monitor = nullptr;
    }
    if (m_window)
        m_window->detach();
    // Clears the hover flags, so a line that was under the pointer at closing is not highlighted
    // at the next showing.
    for (auto* item : m_itemViews)
        item->mouseExited();
}

void RepairRecordFilterMenuWindow::handleMouseDown(QEvent* event)
{
    // Checked before the cast below, which relies on an event with a single position.
    if (!event->isSinglePointEvent())
        return;
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    // A press on a line is the line's own to handle.
    if (panel() && panel()->isVisible() && panel()->geometry().contains(global))
        return;
    // The anchor's own action toggles the menu (unless another window lies over it there).
    if (m_anchorView && QRect(m_anchorView->mapToGlobal(QPoint(0, 0)), m_anchorView->size()).contains(global)) {
        // Closing on the anchor's press would let its toggle() find the menu shut and open it
        // again, so the press is left to it. If another window is on top at that point, the anchor
        // will not get the press and the menu closes here.
        QWidget* top = QApplication::topLevelAt(global);
        if (!top || top == m_anchorView->window())
            return;
    }
    closeMenu();
}

// Moves the mark without calling onSelect, so the owner can set the type without getting a
// callback.
void RepairRecordFilterMenuWindow::updateSelectedType(RepairRecordFilterType type)
{
    m_selectedType = type;
    for (auto* item : m_itemViews)
        item->setIsSelected(item->type() == type);
}

void RepairRecordFilterMenuWindow::updateEnabledTypes(const QSet<RepairRecordFilterType>& types)
{
    // Replaces the whole set: a type left out becomes disabled. The selected type is not changed,
    // even if it is among those.
    m_enabledTypes = types;
    for (auto* item : m_itemViews)
        item->setIsItemEnabled(types.contains(item->type()));
}
