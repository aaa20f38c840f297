#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include <ZuDizudor/VyTButton.h>

#include "CustomUI/View/CollectionView/CollectionView.h"
#include "Dispatch.h"
#include <QeDataAnalysis/VyGALogManager.h>
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "ViewController/RepairRecordViewController/RepairRecordViewController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"

#include <QTemporaryDir>
#include <QFile>

namespace {

class RepairListPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(clock);
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(&main);
        Utilities::setCurrentFunction(VideoRepair);
        engine().removeAll();
        engine().lostFileModels().clear();
        engine().setIsSingleMendcraft(false);
        page = std::make_unique<FileCollectionViewController>(VideoRepair);
        page->setFileModels(engine().fileRepairVideoModels());
    }
    void TearDown() override
    {
        drainRepairQueue();
        closeSheets();
        page.reset();
        engine().removeAll();
        engine().lostFileModels().clear();
        drain();
        Utilities::setCurrentFunction(8);
        Utilities::setMainWindow(nullptr);
        DispatchClock::setCurrent(nullptr);
    }
    static void drainRepairQueue()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        engine().repairQueue().async([done] { *done = true; });
        TestSupport::waitUntil([&] { return done->load(); });
    }
    static RepairFileManager& engine() { return RepairFileManager::defaultManager(); }
    static void drain() { TestSupport::flushEvents(5); }
    static AlertWindowController* topAlert() { return qobject_cast<AlertWindowController*>(Utilities::currentSheet()); }
    static void closeSheets()
    {
        while (auto* alert = topAlert()) {
            alert->closeAction();
            drain();
        }
    }
    // A listed file of the page's kind, counted as still to repair, as an import leaves it.
    std::shared_ptr<FileViewModel> addFile(const QString& name, RepairFileType kind = VideoRepair)
    {
        auto model = FileModel::create();
        model->setFilePath("/nowhere/" + name);
        model->setFileType(kind);
        models.append(model);
        auto viewModel = FileViewModel::create(model);
        engine().fileRepairVideoModels().append(viewModel);
        engine().setRepairVideoCount(engine().repairVideoCount() + 1);
        return viewModel;
    }
    // Ends a file's repair as the loop does: its result is listed and its card shows the end.
    void finish(const std::shared_ptr<FileViewModel>& file, quint64 status)
    {
        if (status == 5) {
            auto result = std::make_shared<RepairedFileModel>();
            results.append(result);
            file->setRepairedModel(result);
            engine().repairedVideoModels().append(result);
        }
        file->setStatus(status);
        file->finishRepairProgressPresentationImmediately();
    }

    QWidget main;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<FileCollectionViewController> page;
    QList<std::shared_ptr<FileModel>> models;
    QList<std::shared_ptr<RepairedFileModel>> results;
};

TEST_F(RepairListPageTest, ImportedFilesBecomeCardsAndTheEmptyStateGoes)
{
    EXPECT_TRUE(page->isShowingEmptyState());
    auto a = addFile("a.mp4");
    auto b = addFile("b.mp4");
    page->importFileViewModelFinished(b);
    drain();
    EXPECT_FALSE(page->isShowingEmptyState());
    EXPECT_EQ(page->fileCountLabel()->text(), "2");
    EXPECT_EQ(page->repairAllButton()->text(), QStringLiteral("%1 (2)").arg(localizedString("Repair All")));
    ASSERT_NE(page->cardAt(1), nullptr);
    EXPECT_EQ(page->cardAt(1)->viewModel(), b);
}

// On a wide window the cards span the list, their buttons at its right edge, and a narrow one
// keeps their own width.
TEST_F(RepairListPageTest, CardsSpanAWideListAndKeepTheirWidthInANarrowOne)
{
    addFile("a.mp4");
    auto b = addFile("b.mp4");
    page->importFileViewModelFinished(b);
    page->show();
    drain();
    for (const int width : {1400, 700}) {
        page->resize(width, 700);
        drain();
        ASSERT_NE(page->cardAt(0), nullptr);
        const int room = page->collectionView()->viewport()->width();
        EXPECT_EQ(page->cardAt(0)->width(), std::max(900, room)) << width;
        EXPECT_EQ(page->cardAt(1)->x(), page->cardAt(0)->x()) << "one column at " << width;
    }
}

// Removing through the engine alone: the engine counts a file down only when it finds it listed.
TEST_F(RepairListPageTest, RemovingOneFileCountsItDownOnce)
{
    auto a = addFile("a.mp4");
    auto b = addFile("b.mp4");
    page->reloadData();
    page->removeItemWithModel(a);
    drain();
    EXPECT_FALSE(engine().fileRepairVideoModels().contains(a));
    EXPECT_EQ(engine().repairVideoCount(), 1);
    EXPECT_EQ(page->repairAllButton()->text(), QStringLiteral("%1 (1)").arg(localizedString("Repair All")));
    EXPECT_EQ(page->fileCountLabel()->text(), "1");
}

// A card's question answered after its file left the list does nothing to that file.
TEST_F(RepairListPageTest, ABlockActsOnlyWhileItsFileIsListed)
{
    auto a = addFile("a.mp4");
    page->reloadData();
    auto* card = page->cardAt(0);
    ASSERT_NE(card, nullptr);
    card->deleteAction(); // asks
    auto* question = topAlert();
    ASSERT_NE(question, nullptr);
    engine().removeFileViewModel(a); // gone meanwhile (Remove All, another card)
    const qint64 before = engine().repairVideoCount();
    question->rightButtonAction();
    drain();
    EXPECT_EQ(engine().repairVideoCount(), before);

    card->repairAction(); // a leftover card of an unlisted file starts nothing
    EXPECT_FALSE(page->repairingFile());
}

// A run from idle counts afresh: after a run stopped at 1 of 2, the next run's ring fills only
// with its own files.
TEST_F(RepairListPageTest, RingCountsEachRunAfresh)
{
    for (int i = 0; i < 3; ++i)
        addFile(QStringLiteral("%1.mp4").arg(i));
    page->reloadData();
    const auto files = engine().fileRepairVideoModels().snapshot();
    EXPECT_DOUBLE_EQ(page->ringProgress(), 0.0) << "nothing to do yet";
    page->repairFile(files[0]);
    page->repairFile(files[1]); // joins the running one
    page->repairFileFinished();
    EXPECT_DOUBLE_EQ(page->ringProgress(), 0.5);
    page->repairFileStop();

    page->repairFile(files[2]);
    EXPECT_EQ(page->curRepairCount(), 1u);
    EXPECT_EQ(page->curRepairedCount(), 0u);
    EXPECT_DOUBLE_EQ(page->ringProgress(), 0.0);
    page->repairFileFinished();
    EXPECT_DOUBLE_EQ(page->ringProgress(), 1.0);
    page->repairFileFinished(); // more finishes than counted never overfill the ring
    EXPECT_DOUBLE_EQ(page->ringProgress(), 1.0);
    engine().stopRepair();
    drain();
}

struct SummaryRow
{
    const char* name;
    int files;
    int repaired;
    int lostHere;
    int lostElsewhere;
    const char* message;
    QString subMessage;
};

class RepairSummaryTest : public RepairListPageTest, public ::testing::WithParamInterface<SummaryRow>
{
};

// Repaired and missing files are counted among this list's files: removed cards and other
// kinds' missing files are not this run's.
TEST_P(RepairSummaryTest, CountsOnlyThisListsFiles)
{
    const SummaryRow& row = GetParam();
    QList<std::shared_ptr<FileViewModel>> files;
    for (int i = 0; i < row.files; ++i)
        files.append(addFile(QStringLiteral("%1.mp4").arg(i)));
    // A result of a card removed earlier stays in the engine's repaired list.
    auto removed = std::make_shared<RepairedFileModel>();
    engine().repairedVideoModels().append(removed);
    for (int i = 0; i < row.files; ++i)
        finish(files[i], i < row.repaired ? 5 : 7);
    for (int i = 0; i < row.lostHere; ++i)
        engine().lostFileModels().append(files[row.files - 1 - i]);
    QList<std::shared_ptr<FileViewModel>> others;
    for (int i = 0; i < row.lostElsewhere; ++i) {
        auto model = FileModel::create();
        models.append(model);
        others.append(FileViewModel::create(model));
        engine().lostFileModels().append(others.last());
    }
    page->reloadData();
    page->repairFileAllDone();
    drain();
    auto* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageTextField()->text(), localizedString(row.message));
    EXPECT_EQ(alert->subTextField()->text(), row.subMessage);
    EXPECT_EQ(engine().lostFileModels().size(), row.lostElsewhere) << "other kinds' missing files wait for their summary";
}

INSTANTIATE_TEST_SUITE_P(Rows, RepairSummaryTest, ::testing::Values(
    SummaryRow{"all", 2, 2, 0, 1, "Repair Completed", "Repaired: 2 videos"},
    SummaryRow{"some-failed", 5, 3, 0, 0, "Repair Completed", "Repaired: 3 videos, Failed: 2 videos"},
    SummaryRow{"some-missing", 3, 1, 1, 2, "Repair Completed", "Repaired: 1 videos, 1 video was missing."},
    SummaryRow{"none", 2, 0, 0, 1, "Repair Failed", "Failed: 2 videos"}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Waits queued while cards present all run, in order: a single repair ending while an advanced
// result waits keeps that result.
TEST_F(RepairListPageTest, PresentationWaitsAllRunInOrder)
{
    auto a = addFile("a.mp4");
    page->reloadData();
    a->setStatus(3);
    QStringList ran;
    EXPECT_TRUE(page->deferUntilRepairProgressPresentationsFinish([&] { ran << "advanced"; }));
    EXPECT_TRUE(page->deferUntilRepairProgressPresentationsFinish([&] { ran << "summary"; }));
    drain();
    EXPECT_TRUE(ran.isEmpty());
    finish(a, 7);
    drain();
    EXPECT_EQ(ran, QStringList({"advanced", "summary"}));
    EXPECT_FALSE(page->deferUntilRepairProgressPresentationsFinish([&] { ran << "late"; }));
}

// Events of the recorder, as "category/action/labels".
QStringList recordedEvents()
{
    QStringList seen;
    for (const VyGALogEvent& event : VyGALogManager::shared().recordedEvents())
        seen << event.category + "/" + event.action + "/" + (event.labels ? event.labels->join(',') : event.label);
    return seen;
}

struct PressRow
{
    const char* name;
    bool withResult; // a file of the kind was repaired before
    bool running;
    std::function<void(FileCollectionViewController& page, const std::shared_ptr<FileViewModel>& second)> press;
    QStringList events;
    quint64 count; // curRepairCount after the press
};

class RepairPressEventsTest : public RepairListPageTest, public ::testing::WithParamInterface<PressRow>
{
};

// Repair All, a card's Repair and a stop press record their events in order; a run from idle
// counts its files afresh.
TEST_P(RepairPressEventsTest, RecordsItsEventsInOrder)
{
    const PressRow& row = GetParam();
    auto first = addFile("a.mp4");
    auto second = addFile("b.mp4");
    if (row.withResult)
        finish(first, 5);
    page->reloadData();
    page->setRepairingFile(row.running);
    VyGALogManager::shared().clearRecordedEvents();
    row.press(*page, second);
    // The engine's own events follow once its run has begun.
    EXPECT_EQ(recordedEvents().mid(0, row.events.size()), row.events);
    EXPECT_EQ(page->curRepairCount(), row.count);
    EXPECT_EQ(page->curRepairedCount(), 0u);
    engine().stopRepair();
}

INSTANTIATE_TEST_SUITE_P(Presses, RepairPressEventsTest, ::testing::Values(
    PressRow{"repair-all", false, false, [](auto& page, auto&) { page.startRepairAction(); },
             {"Repair/Click_Repair/2", "RepairFile/Click_Repair/Normal,Normal_ListAll,2"}, 2},
    PressRow{"repair-all-after-a-result", true, false, [](auto& page, auto&) { page.startRepairAction(); },
             {"Repaired/Click_Repair/2", "RepairFile/Click_Repair/Normal,Normal_ListAll,2"}, 2},
    PressRow{"card-repair", false, false, [](auto& page, auto& file) { page.repairFile(file); },
             {"Repair/Click_Repair/1", "RepairFile/Click_Repair/Normal,Normal_ListSingle,1"}, 1},
    PressRow{"stop", false, true, [](auto& page, auto&) { page.startRepairAction(); },
             {"Repairing/Click_Stop/Fast,0,0,2"}, 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Remove All records the click (by whether the kind has results yet) before asking, and the
// removal only once confirmed; cancelling keeps every file.
TEST_F(RepairListPageTest, RemoveAllAsksThenRecordsAndEmptiesTheList)
{
    const struct
    {
        bool withResult;
        bool confirm;
        QStringList events;
    } rows[] = {
        {false, true, {"Repair/Click_Remove/3", "Remove/Click_Remove/3"}},
        {true, false, {"Repaired/Click_Remove/3,NotHistory"}},
    };
    for (const auto& row : rows) {
        for (int i = 0; i < 3; ++i)
            addFile(QStringLiteral("%1.mp4").arg(i));
        if (row.withResult)
            finish(engine().fileRepairVideoModels().at(0).value(), 5);
        page->reloadData();
        VyGALogManager::shared().clearRecordedEvents();
        page->deleteAction();
        auto* question = topAlert();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->subTextField()->text(), "3 files are to be removed.");
        if (row.confirm)
            question->rightButtonAction();
        else
            question->leftButtonAction();
        drain();
        EXPECT_EQ(recordedEvents(), row.events);
        EXPECT_EQ(engine().fileRepairVideoModels().size(), row.confirm ? 0 : 3);
        EXPECT_EQ(page->isShowingEmptyState(), row.confirm);
        EXPECT_EQ(page->fileCountLabel()->text(), row.confirm ? "0" : "3");
        engine().removeAll();
        page->removeAll();
    }
}

// The history segment shows the run's records of this kind only; the page is made once.
TEST_F(RepairListPageTest, HistorySegmentListsThisKindsRecords)
{
    addFile("a.mp4");
    page->reloadData();
    page->show();
    const auto record = [&](const QString& path, RepairFileType kind) {
        auto model = std::make_shared<RepairedFileModel>();
        model->setFilePath(path);
        model->setFileType(kind);
        results.append(model);
        engine().repairedRecordModels().append(model);
    };
    record("/src/clip.mp4", VideoRepair);
    record("/src/photo.jpg", PhotoRepair);
    page->selectRepairRecordSegment();
    RepairRecordViewController* history = page->repairRecordViewController();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->displayItems().size(), 1);
    EXPECT_EQ(history->displayItems().first()->filePath(), "/src/clip.mp4");
    EXPECT_FALSE(page->collectionView()->isVisible());
    page->selectRepairListSegment();
    EXPECT_TRUE(page->collectionView()->isVisible());
    EXPECT_FALSE(history->isVisible());
    page->selectRepairRecordSegment();
    EXPECT_EQ(page->repairRecordViewController(), history);
    engine().repairedRecordModels().clear();
}

// Save All copies the kind's results into "<folder>/<bundle name>"; an unwritable folder gets a
// message and nothing is copied.
TEST_F(RepairListPageTest, SaveAllExportsIntoTheChosenFolder)
{
    QTemporaryDir dir;
    QFile output(dir.filePath("out.mp4"));
    ASSERT_TRUE(output.open(QIODevice::WriteOnly));
    output.write("fixed");
    output.close();
    auto result = std::make_shared<RepairedFileModel>();
    result->setFilePath("/src/clip.mp4");
    auto file = FileModel::create();
    file->setFilePath(dir.filePath("out.mp4"));
    result->setRepairedFiles({file});
    result->setFixResult(1);
    engine().repairedVideoModels().append(result);
    const QString chosen = dir.filePath("chosen");
    QDir().mkpath(chosen);
    FileCollectionViewController::setFolderPanelForTesting([&](QWidget*, auto done) { done(chosen); });

    for (const bool writable : {false, true}) {
        FileCollectionViewController::setWritableCheckForTesting([writable](const QString&) { return writable; });
        page->exportAction();
        drain();
        if (!writable) {
            ASSERT_NE(topAlert(), nullptr);
            closeSheets();
            EXPECT_FALSE(result->isExportSuccess());
            continue;
        }
        auto* sheet = qobject_cast<ExportWindowController*>(Utilities::currentSheet());
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return sheet->isFinished(); }));
        sheet->rightButtonAction();
        drain();
    }
    EXPECT_TRUE(QFileInfo::exists(chosen + "/" + Utilities::bundelName() + "/clip_Repaired.mp4"));
    EXPECT_TRUE(result->isExportSuccess());
    FileCollectionViewController::setFolderPanelForTesting({});
    FileCollectionViewController::setWritableCheckForTesting({});
}

} // namespace
