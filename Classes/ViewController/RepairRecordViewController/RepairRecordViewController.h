#pragma once
// The repair history page, in its least form: it lists the source names of the records it was
// given, each time it is shown, and starts a repair tool through its repair block. The home
// container makes it once and keeps it for the run. Main thread only.
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

#include "Model/RepairFileType.h"

class QLabel;
class QListWidget;
class QPushButton;
class RepairedFileModel;

class RepairRecordViewController : public QWidget
{
    Q_OBJECT

public:
    using RepairFunctionBlock = std::function<void(RepairFileType)>;

    explicit RepairRecordViewController(QWidget* parent = nullptr);
    ~RepairRecordViewController() override;

    // The page's view: this widget, built on the first call.
    QWidget* view();
    bool isViewLoaded() const { return m_viewLoaded; }

    // Only stores the list; the page reads it when it is shown.
    QList<std::shared_ptr<RepairedFileModel>> allItems() const { return m_allItems; }
    void setAllItems(const QList<std::shared_ptr<RepairedFileModel>>& items) { m_allItems = items; }

    // Opened from a repair list: the page lists only records of that list's kind.
    bool repairCollectionEntry() const { return m_repairCollectionEntry; }
    void setRepairCollectionEntry(bool value) { m_repairCollectionEntry = value; }
    RepairFileType fixedRepairFileType() const { return m_fixedRepairFileType; }
    void setFixedRepairFileType(RepairFileType value) { m_fixedRepairFileType = value; }

    RepairFunctionBlock repairFunctionBlock() const { return m_repairFunctionBlock; }
    void setRepairFunctionBlock(RepairFunctionBlock block) { m_repairFunctionBlock = std::move(block); }

    // The kind the go-to-repair action opens.
    static constexpr RepairFileType goToRepairFileType = VideoRepair;
    // The repair-entry panel's choice: the panel hides, then the block gets the kind.
    void repairEntryPanelChose(RepairFileType kind);
    void goToRepairAction();

    // The names listed now (tests and accessibility).
    QStringList listedNames() const;
    QListWidget* fileList() const { return m_fileList; }
    QPushButton* goToRepairButton() const { return m_goToRepairButton; }

protected:
    void viewDidLoad();
    void showEvent(QShowEvent* event) override;

private:
    void reloadData();

    bool m_viewLoaded = false;
    bool m_repairCollectionEntry = false;
    RepairFileType m_fixedRepairFileType = 8;
    QList<std::shared_ptr<RepairedFileModel>> m_allItems;
    RepairFunctionBlock m_repairFunctionBlock;
    QListWidget* m_fileList = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QPushButton* m_goToRepairButton = nullptr;
};
