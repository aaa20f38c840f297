// The repair list's ways in and out: the drop zone under the cards, the add buttons and the
// events they record, the empty state with its dark-appearance cover, the preview's AI entries
// (image expansion, colorization) and the export's analytics labels.
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>

#include <ZuDizudor/VyTButton.h>

#include <QeDataAnalysis/VyGALogManager.h>

#include "AppearanceSwitch.h"
#include "CustomUI/Button/ImgGradientTextButton.h"
#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileModel.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/AnimatedImage.h"
#include "ViewController/AIExpandViewController/AIExpandViewController.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "WindowController/AlertWindowController.h"
#include "ViewController/RepairedFileViewController/PreviewCollectionViewController.h"
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"

namespace {

RepairFileManager& engine() { return RepairFileManager::defaultManager(); }

// The events a block records, as "action:labels".
QStringList recorded(const std::function<void()>& block)
{
    VyGALogManager::shared().clearRecordedEvents();
    block();
    QStringList seen;
    for (const VyGALogEvent& event : VyGALogManager::shared().recordedEvents())
        seen << event.action + ":" + (event.labels ? event.labels->join(',') : event.label);
    return seen;
}

void rejectOpenPanels()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<QFileDialog*>(widget))
            panel->reject();
    }
    TestSupport::flushEvents();
}

class RepairListEntriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(clock);
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(&main);
        Utilities::setCurrentFunction(kind);
        engine().removeAll();
        page = std::make_unique<FileCollectionViewController>(kind);
        page->setFileModels(list());
        page->resize(1000, 640);
    }
    void TearDown() override
    {
        rejectOpenPanels();
        while (auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet())) {
            alert->closeAction();
            TestSupport::flushEvents();
        }
        page.reset();
        engine().removeAll();
        TestSupport::flushEvents();
        Utilities::setCurrentFunction(8);
        Utilities::setImagePageType(0);
        Utilities::setVideoPageType(0);
        Utilities::setMainWindow(nullptr);
        DispatchClock::setCurrent(nullptr);
    }
    FileViewModelList& list() { return kind == PhotoRepair ? engine().fileRepairImageModels() : engine().fileRepairVideoModels(); }
    std::shared_ptr<FileViewModel> addFile(const QString& name)
    {
        auto model = FileModel::create();
        model->setFilePath("/nowhere/" + name);
        model->setFileType(kind);
        models.append(model);
        auto viewModel = FileViewModel::create(model);
        list().append(viewModel);
        page->reloadData();
        return viewModel;
    }
    // A result with quick outputs, or advanced ones, as the loop leaves it.
    std::shared_ptr<RepairedFileModel> resultOf(const std::shared_ptr<FileViewModel>& file, int quick, int advanced)
    {
        auto result = std::make_shared<RepairedFileModel>();
        result->setFilePath(file->filePath());
        QList<std::shared_ptr<FileModel>> outputs;
        for (int i = 0; i < quick; ++i) {
            outputs << FileModel::create();
            outputs.last()->setFilePath(QStringLiteral("/out/quick%1.jpg").arg(i));
        }
        result->setRepairedFiles(outputs);
        for (int i = 0; i < advanced; ++i) {
            auto output = FileModel::create();
            output->setFilePath(QStringLiteral("/out/advanced%1.jpg").arg(i));
            result->addAdvanceRepairedFile(output);
        }
        result->setFixResult(advanced > 0 ? 0 : 1);
        file->setRepairedModel(result);
        results.append(result);
        return result;
    }

    RepairFileType kind = VideoRepair;
    QWidget main;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<FileCollectionViewController> page;
    QList<std::shared_ptr<FileModel>> models;
    QList<std::shared_ptr<RepairedFileModel>> results;
};

// A drag over a card finds no drop target before the drop zone, so files dropped on the list are
// added as on the add-files page; the zone reports to the page.
TEST_F(RepairListEntriesTest, DropsOnTheCardsReachTheDropZone)
{
    addFile("a.mp4");
    RepairFileCollectionViewItem* card = page->cardAt(0);
    ASSERT_NE(card, nullptr);
    AddFileView* zone = page->dropView();
    EXPECT_TRUE(zone->acceptDrops());
    EXPECT_EQ(zone->fileDelegate(), page.get());
    EXPECT_EQ(zone->fileType(), quint64(VideoRepair));
    QWidget* widget = card;
    while (widget && widget != zone) {
        EXPECT_FALSE(widget->acceptDrops()) << widget->metaObject()->className();
        widget = widget->parentWidget();
    }
    EXPECT_EQ(widget, zone) << "the cards lie inside the drop zone";

    page->selectRepairRecordSegment();
    EXPECT_TRUE(zone->isHidden()) << "the history takes no drops";
    page->selectRepairListSegment();
    EXPECT_FALSE(zone->isHidden());
}

// A drag held over the list shows the zone's hint for the page's kind above the cards (the zone
// under them is never drawn, so the hint cannot wait for its drawing); over the empty state, the
// state's own picture, button and hint give way to the zone's outline and hint until it leaves.
TEST_F(RepairListEntriesTest, ADragShowsTheHintOfTheKindAndTheEmptyStateGivesWay)
{
    AddFileView* zone = page->dropView();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/nowhere/b.mp4"), QUrl::fromLocalFile("/nowhere/c.mp4")});
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    const auto shown = [&](QWidget* widget) { return widget->isVisibleTo(page.get()); };
    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "list" : "empty state");
        list().clear();
        if (withFile)
            addFile("a.mp4");
        else
            page->reloadData();
        QDragEnterEvent enter(QPoint(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &enter);
        ASSERT_TRUE(enter.isAccepted());
        EXPECT_TRUE(shown(zone->text()));
        EXPECT_TRUE(shown(zone->image()));
        EXPECT_EQ(zone->text()->text(), "Drag and drop videos here to repair");
        EXPECT_TRUE(zone->showsVirtualLine());
        EXPECT_FALSE(shown(page->addButton())) << "nothing of the empty state under the hint";
        EXPECT_EQ(page->isShowingEmptyState(), !withFile);

        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(zone, &leave);
        EXPECT_FALSE(shown(zone->text()));
        EXPECT_FALSE(shown(zone->image()));
        EXPECT_EQ(shown(page->addButton()), !withFile) << "the empty state comes back";
        EXPECT_EQ(shown(page->collectionView()), withFile);
    }
}

struct AddRow
{
    const char* name;
    bool emptyStateButton; // else the kind's add button in the header
    bool withFile;
    bool withResult;
    std::function<void(GABuriedManager&)> expected; // nothing recorded when empty
};

class RepairListAddEventsTest : public RepairListEntriesTest, public ::testing::WithParamInterface<AddRow>
{
};

TEST_P(RepairListAddEventsTest, RecordsHowTheUserAdds)
{
    const AddRow& row = GetParam();
    if (row.withFile)
        addFile("a.mp4");
    if (row.withResult)
        engine().repairedVideoModels().append(std::make_shared<RepairedFileModel>());
    QObject* sender = row.emptyStateButton ? static_cast<QObject*>(page->addButton()) : page->addTexticonButton();
    const QStringList expected = recorded([&] { row.expected(GABuriedManager::defaultManager()); });
    EXPECT_EQ(recorded([&] { page->addAction(sender); }), expected);
    rejectOpenPanels();
    if (!row.withFile) {
        EXPECT_TRUE(recorded([&] { page->addAction(page.get()); }).isEmpty()) << "with no file listed only the two add buttons are served";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RepairListAddEventsTest,
    ::testing::Values(AddRow{"EmptyState", true, false, false,
                             [](GABuriedManager& ga) {
                                 ga.clickAddFileGa("Click_RepairAdd");
                                 ga.addingGA("Default");
                             }},
                      AddRow{"HeaderBeforeAnyResult", false, true, false,
                             [](GABuriedManager& ga) {
                                 ga.clickAddFileGa("Click_RepairAdd");
                                 ga.addingGA("Repair");
                                 ga.repairClickAddGA();
                             }},
                      AddRow{"HeaderAfterResults", false, true, true,
                             [](GABuriedManager& ga) {
                                 ga.clickAddFileGa("Click_RepairAdd");
                                 ga.addingGA("Repaired");
                                 ga.repairedClickAddGa();
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// The drop zone's import sheet closed: a drop records its own events first; the last label says
// whether the list already had files.
TEST_F(RepairListEntriesTest, ImportSheetClosedRecordsTheDrop)
{
    const QStringList dropped = recorded([&] {
        GABuriedManager& ga = GABuriedManager::defaultManager();
        ga.repairDargAddGA();
        ga.clickAddFileGa("Dragger_Add");
        ga.startAddFileGa();
        ga.addingGA("Repair");
    });
    EXPECT_EQ(recorded([&] { page->isGetFileInfo(false, true); }), dropped);
    addFile("a.mp4");
    const QStringList picked = recorded([&] {
        GABuriedManager& ga = GABuriedManager::defaultManager();
        ga.startAddFileGa();
        ga.addingGA("Default");
    });
    EXPECT_EQ(recorded([&] { page->isGetFileInfo(true, false); }), picked);
}

// The empty state shows its add icon, button and hint only while the list is empty; the cover
// picture only in the dark appearance and only with them, also when the appearance flips.
TEST_F(RepairListEntriesTest, EmptyStateAndItsDarkCover)
{
    struct Row
    {
        bool dark;
        bool withFile;
        bool controls;
        bool cover;
    };
    for (const Row& row : {Row{false, false, true, false}, Row{true, false, true, true}, Row{true, true, false, false},
                           Row{false, true, false, false}}) {
        AppearanceSwitch appearance(row.dark);
        TestSupport::flushEvents();
        list().clear();
        if (row.withFile)
            addFile("a.mp4");
        else
            page->reloadData();
        EXPECT_EQ(page->isShowingEmptyState(), !row.withFile);
        EXPECT_EQ(!page->addButton()->isHidden(), row.controls) << row.dark << row.withFile;
        EXPECT_EQ(!page->coverImage()->isHidden(), row.cover) << row.dark << row.withFile;
        EXPECT_FALSE(page->addButton()->iconImage().isNull());
    }
    list().clear();
    page->reloadData();
    {
        AppearanceSwitch light(false);
        TestSupport::flushEvents();
        EXPECT_TRUE(page->coverImage()->isHidden());
        AppearanceSwitch::apply(true);
        TestSupport::flushEvents();
        EXPECT_FALSE(page->coverImage()->isHidden()) << "follows a flip while shown";
    }
}

// The add-files page: the kind's animated icon, the add button's icon, and the cover picture in
// the dark appearance only, which lets drags through to the drop zone under it.
TEST_F(RepairListEntriesTest, AddFilesPageCoverFollowsTheAppearance)
{
    AppearanceSwitch appearance(false);
    TestSupport::flushEvents();
    AddFileViewController addPage;
    addPage.setFileType(DocumentRepair);
    addPage.view();
    EXPECT_EQ(addPage.addIconImage()->type(), 6u);
    EXPECT_FALSE(addPage.addButton()->iconImage().isNull());
    EXPECT_TRUE(addPage.coverImg()->isHidden());
    EXPECT_TRUE(addPage.coverImg()->testAttribute(Qt::WA_TransparentForMouseEvents));
    AppearanceSwitch::apply(true);
    TestSupport::flushEvents();
    EXPECT_FALSE(addPage.coverImg()->isHidden());
}

// Image expansion lies over the page with the file's outputs until the title bar's back link is
// confirmed; the list is then as it was.
TEST_F(RepairListEntriesTest, ImageExpansionOpensOverThePageAndLeavesOnTheBackLink)
{
    kind = PhotoRepair;
    SetUp();
    page->show();
    auto file = addFile("a.jpg");
    resultOf(file, 1, 2);
    file->setStatus(6);
    int backLinks = 0;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto observer = center.addObserver(AIExpandShowBackLinkNotification,
                                             [&](const QString&, const QVariantMap&, const void*) { ++backLinks; });

    UserDefaults::standard().setValue(QStringLiteral("FirstEntryAIExpandView"), true); // no guide
    page->openAIExpand(file);
    AIExpandViewController* expand = page->aiExpandViewController();
    ASSERT_NE(expand, nullptr);
    EXPECT_EQ(backLinks, 1);
    EXPECT_EQ(Utilities::isEntryAIExpandPhoto(), 1);
    EXPECT_EQ(expand->parentWidget(), page.get());
    EXPECT_EQ(expand->geometry(), page->rect());
    EXPECT_EQ(expand->images().size(), 2) << "an advanced success expands the advanced outputs";

    center.post(AIExpandBackClickNotification);
    TestSupport::flushEvents();
    auto* confirm = qobject_cast<AlertWindowController*>(Utilities::currentSheet());
    ASSERT_NE(confirm, nullptr) << "leaving is confirmed first";
    confirm->rightButtonAction();
    TestSupport::flushEvents();
    EXPECT_TRUE(expand->isHidden());
    EXPECT_EQ(page->aiExpandViewController(), expand) << "kept until the next expansion";
    EXPECT_EQ(Utilities::isEntryAIExpandPhoto(), 0);
    EXPECT_FALSE(page->isShowingEmptyState()) << "the cards show again, not the empty state";
    center.post(AIExpandBackClickNotification);
    TestSupport::flushEvents(); // a page taken down answers no more
    center.removeObserver(observer);
}

// Colorization opens the enhancement page with the chosen output, typed by the list's kind; while
// shown that page holds the engine's delegate slot of its kind.
TEST_F(RepairListEntriesTest, ColorizationOpensTheEnhancementPageOfTheKind)
{
    struct Row
    {
        RepairFileType kind;
        qint64 pageType;
        qint64 imagePageType;
        qint64 videoPageType;
    };
    for (const Row& row : {Row{PhotoRepair, 5, 2, 0}, Row{VideoRepair, 3, 0, 2}, Row{DocumentRepair, 9, 0, 0}}) {
        kind = row.kind;
        TearDown();
        SetUp();
        page->show();
        Utilities::setCurrentFunction(8);
        bool titleHidden = false;
        const auto observer = NotificationCenter::defaultCenter().addObserver(
            titleNameIsHidden,
            [&](const QString&, const QVariantMap& info, const void*) { titleHidden = !info.value("showName").toBool(); });
        engine().setDelegateOf(row.kind, page->repairDelegate());
        auto output = FileModel::create();
        output->setFilePath("/out/a_Repaired.jpg");
        page->openColorize(std::make_shared<PreviewViewModel>(output));
        EnhancedFileViewController* enhance = page->enhanceViewController();
        ASSERT_NE(enhance, nullptr);
        EXPECT_EQ(enhance->fileModels(), QList<std::shared_ptr<FileModel>>{output});
        EXPECT_EQ(enhance->fileType(), row.pageType) << row.kind;
        EXPECT_EQ(Utilities::imagePageType(), row.imagePageType);
        EXPECT_EQ(Utilities::videoPageType(), row.videoPageType);
        EXPECT_EQ(Utilities::currentFunction(), row.pageType == 9 ? 8u : quint64(row.kind));
        EXPECT_TRUE(titleHidden);
        const bool taken = engine().delegateOf(row.kind) != page->repairDelegate().lock();
        EXPECT_EQ(taken, row.pageType != 9) << "the list hears no engine callbacks while the enhancement page is shown";
        NotificationCenter::defaultCenter().removeObserver(observer);
    }
}

// Colorize hands on the output shown in the preview.
TEST_F(RepairListEntriesTest, PreviewColorizesTheChosenOutput)
{
    kind = PhotoRepair;
    SetUp();
    auto file = addFile("a.jpg");
    resultOf(file, 2, 0);
    file->setIsWhileAndBlack(true);
    auto* sheet = new FilePreviewWindowController;
    std::shared_ptr<PreviewViewModel> chosen;
    sheet->aiColorizeBlock = [&](const std::shared_ptr<PreviewViewModel>& preview) { chosen = preview; };
    sheet->beginSheet(file);
    sheet->collectionViewController()->downArrowKeyDown();
    TestSupport::flushEvents();
    sheet->colorizeButton()->click();
    TestSupport::flushEvents();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->model()->filePath(), "/out/quick1.jpg");
}

// Save and Save All label their export by what is saved and how it was started.
TEST_F(RepairListEntriesTest, ExportLabelsSayWhatIsSaved)
{
    FileCollectionViewController::setFolderPanelForTesting([](QWidget*, auto) {}); // cancelled
    auto quick = addFile("a.mp4");
    auto advanced = addFile("b.mov");
    auto quickResult = resultOf(quick, 1, 0);
    auto advancedResult = resultOf(advanced, 0, 2);
    const auto expect = [](const QString& count, const QString& extensions, const QString& label, const QString& kind) {
        return recorded([&] {
            GABuriedManager& ga = GABuriedManager::defaultManager();
            ga.repairedClickSaveGa({count, extensions, "NotHistory"});
            ga.clickSaveFileGa({label, kind, "NotConvert", "Null", "NotHistory"});
        });
    };
    engine().repairedVideoModels().append(quickResult);
    EXPECT_EQ(recorded([&] { page->exportAction(); }), expect("1", "mp4", "Normal", "Save_ListAll"));
    engine().repairedVideoModels().append(advancedResult);
    EXPECT_EQ(recorded([&] { page->exportAction(); }), expect("3", "mp4,mov", "Nor_Adv", "Save_ListAll"));
    EXPECT_EQ(recorded([&] { page->saveFile(advanced); }), expect("2", "mov", "Advance", "Save_ListSingle"));
    FileCollectionViewController::setFolderPanelForTesting({});
}

// After a run, removing a failed file keeps Save All for the results rather than turning it into
// a Repair All with nothing to repair; the retitled button stays flush with the trailing edge.
TEST_F(RepairListEntriesTest, RemovingAFailedFileAfterARunKeepsSaveAll)
{
    auto good = addFile("a.mp4");
    auto bad = addFile("b.mp4");
    engine().repairedVideoModels().append(resultOf(good, 1, 0));
    for (const auto& [file, status] : {std::pair{good, 5}, std::pair{bad, 7}}) {
        file->setStatus(status);
        file->finishRepairProgressPresentationImmediately();
    }
    engine().setRepairVideoCount(0);
    page->repairFileAllDone();
    TestSupport::flushEvents();
    if (auto* summary = qobject_cast<AlertWindowController*>(Utilities::currentSheet()))
        summary->closeAction();
    TestSupport::flushEvents();
    const QString saveAll = page->repairAllButton()->text();
    EXPECT_TRUE(saveAll.startsWith(localizedString("Save All"))) << saveAll.toStdString();
    EXPECT_EQ(page->repairAllButton()->geometry().right() + 1, page->width() - 24);

    page->removeItemWithModel(bad);
    TestSupport::flushEvents();
    EXPECT_EQ(page->repairAllButton()->text(), saveAll);
    EXPECT_TRUE(page->repairAllButton()->isEnabled());
}

} // namespace
