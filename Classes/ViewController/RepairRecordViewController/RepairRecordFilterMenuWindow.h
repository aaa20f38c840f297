#pragma once
// The history's filter drop-down: a frameless pop-up of one line per filter type, centred under
// its anchor (the filter button) and riding on the anchor's window. Picking an enabled line closes
// the menu and reports the type; a left press anywhere else in the application closes it too
// (the press still reaches its target), except on the anchor, whose own action toggles the menu.
// The page creates one and keeps it; the pop-up is never a child of a window. Main thread.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

#include "ViewController/RepairRecordViewController/RepairRecordFilterType.h"

class ChildWindow;
class JtEventMonitor;
class QEvent;
class QWidget;
class RepairRecordFilterMenuItemView;
class VyTView;

class RepairRecordFilterMenuWindow : public QObject
{
    Q_OBJECT

public:
    static constexpr double itemHeight = 32.0;
    static constexpr double itemSpacing = 4.0;
    static constexpr double contentInset = 4.0;

    explicit RepairRecordFilterMenuWindow(QWidget* anchorView, QObject* parent = nullptr);
    ~RepairRecordFilterMenuWindow() override;

    // Called with the picked type after the menu has closed.
    std::function<void(RepairRecordFilterType)> onSelect;

    void toggle(RepairRecordFilterType selectedType);
    void showMenu(RepairRecordFilterType selectedType);
    void closeMenu();
    void updateSelectedType(RepairRecordFilterType type);
    void updateEnabledTypes(const QSet<RepairRecordFilterType>& types);

    RepairRecordFilterType selectedType() const { return m_selectedType; }
    QSet<RepairRecordFilterType> enabledTypes() const { return m_enabledTypes; }
    bool isShown() const;
    bool hasMonitor() const { return m_monitor != nullptr; }
    QWidget* panel() const;
    QWidget* parentWindow() const;
    const QList<RepairRecordFilterMenuItemView*>& itemViews() const { return m_itemViews; }
    int menuWidth() const;
    int menuHeight() const;

private:
    void buildItems();
    void handleMouseDown(QEvent* event);

    QPointer<QWidget> m_anchorView;
    RepairRecordFilterType m_selectedType = RepairRecordFilterType::all;
    QSet<RepairRecordFilterType> m_enabledTypes;
    JtEventMonitor* m_monitor = nullptr;
    QList<RepairRecordFilterMenuItemView*> m_itemViews;
    ChildWindow* m_window = nullptr;
    VyTView* m_contentView = nullptr;
};
