#pragma once
// The repair history page: the records the repair engine produced in this run (held in memory
// only), filtered by kind, ticked, saved through the export sheet, previewed, deleted one by one
// or all at once. It lives on the sidebar (every kind, a filter button, a panel of repair-entry
// cards behind "Go to Repair Files") and as the history segment of a repair list (one fixed kind;
// "Go to Repair Files" returns to the list). Its owner makes it once and shows it; it refreshes
// from the engine's list every time it is shown and after every change it makes. Deleting never
// touches a file. Main thread only.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "CustomUI/View/TableView/TableView.h"
#include "Model/RepairFileType.h"
#include "ViewController/RepairRecordViewController/RepairRecordFilterType.h"

class CheckBoxBtn;
class DispatchTimer;
class ExportWindowController;
class PvkScrollView;
class QLabel;
class RepairEntryCardView;
class RepairRecordFilterMenuWindow;
class RepairedFileModel;
class TrackingAreaView;
class VyTButton;
class VyTView;

class RepairRecordViewController : public QWidget, private TableViewDataSource
{
    Q_OBJECT

public:
    using RepairFunctionBlock = std::function<void(RepairFileType)>;
    using Records = QList<std::shared_ptr<RepairedFileModel>>;

    static constexpr int rowHeight = 64;
    static constexpr int panelHeight = 270;

    explicit RepairRecordViewController(QWidget* parent = nullptr);
    ~RepairRecordViewController() override;

    // The page's view: this widget, built on the first call.
    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    RepairFunctionBlock repairFunctionBlock() const { return m_repairFunctionBlock; }
    void setRepairFunctionBlock(RepairFunctionBlock block) { m_repairFunctionBlock = std::move(block); }
    // 0, 1, 6 or 7 bind the page to that kind; anything else leaves the filter free.
    RepairFileType fixedRepairFileType() const { return m_fixedRepairFileType; }
    void setFixedRepairFileType(RepairFileType value);
    bool repairCollectionEntry() const { return m_repairCollectionEntry; }
    void setRepairCollectionEntry(bool value);
    // Only stores the list: every refresh takes a fresh copy of the engine's list.
    Records allItems() const { return m_allItems; }
    void setAllItems(const Records& items) { m_allItems = items; }

    Records displayItems() const { return m_displayItems; }
    RepairRecordFilterType currentFilter() const { return m_currentFilter; }
    bool isExportAll() const { return m_isExportAll; }

    // Delete All removes without asking once "Don't show again" was ticked (this run only).
    static bool skipRemoveAllPrompt();
    static void setSkipRemoveAllPrompt(bool value);
    // Tests replace the folder check (they may run as a user who can write anywhere).
    static void setWritableCheckForTesting(std::function<bool(const QString&)> check);

    void reloadFilter();
    // The preview's status for a record's fix result: 0 → 6, 1 → 5, 2 → 7, 3 → 8, else 0.
    static quint64 previewStatusForFixResult(quint64 fixResult);

    // Actions of the page's controls.
    void selectAllChanged();
    void filterButtonAction();
    void removeAllAction();
    void saveAllAction();
    void goToRepairAction();

    // Row entry points; rows outside displayItems are ignored.
    void updateItemSelection(int row, bool selected);
    void deleteItem(int row);
    void exportRepairedFile(int row);
    void previewRepairedFile(int row);

    // The repair-entry panel of the sidebar page.
    void showRepairEntryPanel();
    void hideRepairEntryPanel();
    bool isRepairEntryPanelShown() const;

    // Views, for the owner's layout and for tests.
    QLabel* titleLabel() const { return m_titleLabel; }
    VyTView* tableHeaderView() const { return m_tableHeaderView; }
    VyTButton* filterBtn() const { return m_filterBtn; }
    RepairRecordFilterMenuWindow* filterMenuWindow() const { return m_filterMenuWindow; }
    TableView* tableView() const { return m_tableView; }
    PvkScrollView* scrollView() const { return m_scrollView; }
    VyTView* bottomView() const { return m_bottomView; }
    VyTButton* removeAllButton() const { return m_removeAllButton; }
    VyTButton* saveAllButton() const { return m_saveAllButton; }
    CheckBoxBtn* nameHeaderCheckBox() const { return m_nameHeaderCheckBox; }
    QWidget* emptyView() const { return m_emptyView; }
    VyTButton* goToRepairButton() const { return m_goToRepairButton; }
    QWidget* repairEntryOverlayView() const { return m_repairEntryOverlayView; }
    TrackingAreaView* repairEntryMaskView() const { return m_repairEntryMaskView; }
    VyTView* repairEntryPanelView() const { return m_repairEntryPanelView; }
    QList<RepairEntryCardView*> repairEntryCards() const { return m_cards; }
    ExportWindowController* exportWindowController() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Table data source.
    int numberOfRows(TableView& table) override;
    QWidget* rowViewForRow(TableView& table, int row) override;
    QWidget* viewForRow(TableView& table, const QString& column, int row) override;

    void viewDidLoad();
    void buildUI();
    void buildHeader();
    void buildRepairEntryPanel();
    void layoutViews();
    void fitTableWidth();
    void applyFixedRepairFileType();
    void applyEntryStyle();
    bool isFixedKind() const;
    RepairRecordFilterType fixedFilter() const;
    void ensureFilterMenu();
    bool validRow(int row) const;
    Records removeAllTargetRecords() const;
    void removeAllRecords();
    void exportRepairedFiles(const Records& records);
    void openExportSheet(const Records& records, const QString& folder);
    QString analyticsPlace() const;
    void fadeOverlay(double to, std::function<void()> completion);

    bool m_viewLoaded = false;
    RepairFunctionBlock m_repairFunctionBlock;
    RepairFileType m_fixedRepairFileType = 9;
    bool m_repairCollectionEntry = false;
    Records m_allItems;
    Records m_displayItems;
    RepairRecordFilterType m_currentFilter = RepairRecordFilterType::all;
    int m_titleTop = 64;
    bool m_isExportAll = false;

    QLabel* m_titleLabel = nullptr;
    QLabel* m_descLabel = nullptr;
    VyTView* m_tableHeaderView = nullptr;
    QList<QWidget*> m_headerParts;
    VyTButton* m_filterBtn = nullptr;
    RepairRecordFilterMenuWindow* m_filterMenuWindow = nullptr;
    TableView* m_tableView = nullptr;
    PvkScrollView* m_scrollView = nullptr;
    VyTView* m_bottomView = nullptr;
    VyTButton* m_removeAllButton = nullptr;
    VyTButton* m_saveAllButton = nullptr;
    CheckBoxBtn* m_nameHeaderCheckBox = nullptr;
    QWidget* m_emptyView = nullptr;
    QLabel* m_emptyImageView = nullptr;
    QLabel* m_emptyTextLabel = nullptr;
    VyTButton* m_goToRepairButton = nullptr;
    VyTView* m_topLine = nullptr;
    VyTView* m_leadingLine = nullptr;
    QWidget* m_repairEntryOverlayView = nullptr;
    TrackingAreaView* m_repairEntryMaskView = nullptr;
    VyTView* m_repairEntryPanelView = nullptr;
    QList<RepairEntryCardView*> m_cards;
    std::unique_ptr<DispatchTimer> m_fadeTimer;
    QPointer<ExportWindowController> m_exportWindowController;
};
