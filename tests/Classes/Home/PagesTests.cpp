// The least form of the history page, the AI add-file page's removal and the enhancement
// workspace's answer to going home.
#include "HomeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <ZuDizudor/VyTButton.h>

#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/RepairRecordViewController/RepairEntryCardView.h"
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"

namespace {

using namespace HomeTest;

// --- history page ---------------------------------------------------------------------------

TEST(RepairRecordPage, TheSetterOnlyStoresAndAShowListsTheEnginesRecords)
{
    // Items a and b are handed to the setter but only b is in the engine, so the list {b} after
    // the show proves that the page reads the engine and not the stored items. The record list
    // belongs to the shared engine and is cleared at the end, or b would turn up in later tests.
    RepairRecordViewController page;
    page.view();
    auto a = unexportedResult(VideoRepair, QStringLiteral("/videos/holiday.mp4"));
    auto b = unexportedResult(DocumentRepair, QStringLiteral("/docs/report.pdf"));
    page.setAllItems({a, b});
    EXPECT_TRUE(page.displayItems().isEmpty()) << "the setter only stores";
    RepairFileManager::defaultManager().repairedRecordModels().append(b);
    page.show();
    EXPECT_EQ(page.displayItems(), (QList<std::shared_ptr<RepairedFileModel>>{b}));
    RepairFileManager::defaultManager().repairedRecordModels().clear();
}

TEST(RepairRecordPage, GoToRepairOpensTheCardsWhoseChoiceCallsTheBlock)
{
    // The first click comes before a block is set, which covers the empty block. The kind passed
    // on is the argument of selectedAction, here AudioRepair.
    RepairRecordViewController page;
    page.view();
    page.goToRepairButton()->click(); // no block: only the panel opens
    EXPECT_TRUE(page.isRepairEntryPanelShown());
    QList<RepairFileType> kinds;
    page.setRepairFunctionBlock([&](RepairFileType kind) { kinds << kind; });
    page.repairEntryCards().last()->selectedAction(AudioRepair);
    EXPECT_EQ(kinds, (QList<RepairFileType>{AudioRepair}));
}

// --- AI add-file page -----------------------------------------------------------------------

TEST(AIEnhanceAddFilePage, RemoveAllReturnsAtOnceAndHidesThePageOnTheMainQueue)
{
    // The parent on the stack owns the page. The page still counts as not hidden right after
    // removeAll because hiding waits for the flush.
    QWidget parent;
    auto* page = new AIEnhanceAddFileViewController(&parent);
    page->setFileType(1);
    page->view();
    parent.show();
    page->removeAll();
    EXPECT_FALSE(page->isHidden());
    flush();
    EXPECT_TRUE(page->isHidden());

    // A page deleted before the main queue gets there is skipped.
    auto* gone = new AIEnhanceAddFileViewController(&parent);
    // The queued step is still pending when its page is deleted; the flush then runs it with the
    // page gone, and the test passes if nothing touches the dead object.
    gone->removeAll();
    delete gone;
    flush();
}

} // namespace
