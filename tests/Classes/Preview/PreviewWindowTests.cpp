/*
 * Drives the repaired-file preview sheet through its controls and checks the ticks, buttons,
 * links, players and follow-up windows that result. A test builds a view model from source() and
 * output(), passes it to open(), and then works on the sheet's collectionViewController(). The
 * fixture's lists keep the file models and results alive, while static hooks stand in for the
 * folder panel, the writability check and the site tag. Windows come and go through the event
 * loop, so flushEvents() or waitUntil() has to run between an action and the check of its effect.
 * A raw sheet pointer is good only until the sheet is closed and events are flushed.
 */
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QTemporaryDir>

#include <ZuDizudor/VyTButton.h>
#include <QeDataAnalysis/VyGALogManager.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Text/MultiLinkTextField.h"
#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "MediaFixtures.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileModel.h"
#include "RealFixtures.h"
#include "TestSupport.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairedFileViewController/AudioPlayView/AudioPreviewViewController.h"
#include "ViewController/RepairedFileViewController/PreviewCollectionViewController.h"
#include "ViewController/RepairedFileViewController/RepairedCollectionViewItem.h"
#include "ViewController/RepairedFileViewController/KBCollectionView.h"
#include "ViewController/RepairedFileViewController/VideoPlayerViewController/VideoPlayerViewController.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/ZipPreviewViewController.h"
#include "Manager/RepairFileManager.h"
#include "Model/ImportFailItem.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "WindowController/AdvancedFixWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"

namespace {

// Filters the application's top-level widgets by qobject_cast, so T also matches its subclasses.
// Hidden windows are left out, which lets the tests count just the windows a user would have in
// front of them.
template <typename T>
QList<T*> topLevel()
{
    QList<T*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* typed = qobject_cast<T*>(widget); typed && widget->isVisible())
            found << typed;
    }
    return found;
}

// Clears the log first, so events from opening the sheet don't count, then collects the action
// names in the order they were logged. The block runs synchronously: an event it merely queues is
// missed unless the block also runs the event loop.
QStringList recorded(const std::function<void()>& block)
{
    VyGALogManager::shared().clearRecordedEvents();
    block();
    QStringList seen;
    for (const VyGALogEvent& event : VyGALogManager::shared().recordedEvents())
        seen << event.action;
    return seen;
}

// GoogleTest builds a new fixture for each test, so the folder, the main window and the lists
// start out empty. The static hooks do not, which is why TearDown has to clear them.
class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(&main);
    }
    void TearDown() override
    {
        // The hooks are static and their lambdas capture a test's locals by reference, so one left
        // in place would reach into a finished test.
        PreviewCollectionViewController::setFolderPanelForTesting({});
        PreviewCollectionViewController::setWritableCheckForTesting({});
        // Closes whatever sheets a test left open, including alerts and export sheets if they
        // derive from SheetWindowController. The flush then lets their deletion happen while the
        // main window is still registered and the models still exist.
        for (auto* sheet : topLevel<SheetWindowController>())
            sheet->closeAction();
        TestSupport::flushEvents();
        Utilities::setMainWindow(nullptr);
    }

    // Only the path and kind of the source are set; no file is created for it. The outputs go into
    // a RepairedFileModel attached to the view model. A fixResult of 1 leads to the
    // advanced-repair advice and 0 to the change-sample advice.
    std::shared_ptr<FileViewModel> source(const QString& name, RepairFileType kind, const QList<std::shared_ptr<FileModel>>& outputs,
                                          quint64 fixResult = 1)
    {
        auto model = FileModel::create();
        model->setFilePath(dir.filePath(name));
        model->setFileType(kind);
        sources << model; // the view model holds its file model weakly
        auto viewModel = FileViewModel::create(model);
        auto result = std::make_shared<RepairedFileModel>();
        result->setRepairedFiles(outputs);
        result->setFixResult(fixResult);
        viewModel->setRepairedModel(result);
        results << result; // held weakly as well
        return viewModel;
    }
    // Creates a small text file only if none exists, so a test that needs real media or its own
    // text must write the file before calling this. The name may hold a folder: "docs/a.docx"
    // first makes "docs" inside the temporary folder.
    std::shared_ptr<FileModel> output(const QString& name, RepairFileType kind)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        if (!QFile::exists(path))
            MediaFixtures::writeAll(path, "repaired text\n");
        auto model = FileModel::create();
        model->setFilePath(path);
        model->setFileType(kind);
        return model;
    }
    // Nothing here owns the sheet: it is freed after it closes, as the tests confirm with a
    // QPointer. The flush lets the opening work finish before the caller looks at the content.
    FilePreviewWindowController* open(const std::shared_ptr<FileViewModel>& viewModel)
    {
        auto* sheet = new FilePreviewWindowController;
        sheet->beginSheet(viewModel);
        TestSupport::flushEvents();
        return sheet;
    }

    QWidget main;
    QTemporaryDir dir;
    QList<std::shared_ptr<FileModel>> sources;
    QList<std::shared_ptr<RepairedFileModel>> results;
};

TEST_F(PreviewWindowTest, TheStripTicksTheFirstOutputAndTheBoxFollowsTheTicks)
{
    // The box has three states: 0 for no ticks, 1 when all outputs are ticked, 2 for some. As one
    // output is ticked on opening, one output gives 1, while three or six give 2. With no output,
    // the tip shows instead. The leading inset is 17 for six outputs and 0 for the smaller strips.
    struct Case { int outputs; int box; int leading; bool tip; };
    const Case cases[] = {{0, 0, 0, true}, {1, 1, 0, false}, {3, 2, 0, false}, {6, 2, 17, false}};
    for (const Case& c : cases) {
        QList<std::shared_ptr<FileModel>> outputs;
        for (int i = 0; i < c.outputs; ++i)
            outputs << output(QStringLiteral("out%1.txt").arg(i), DocumentRepair);
        auto* sheet = open(source("a.txt", DocumentRepair, outputs));
        PreviewCollectionViewController* content = sheet->collectionViewController();
        // Just the first output starts ticked, so the counts on the buttons read 1 however long
        // the strip is, and 0 when it is empty.
        const int ticked = c.outputs > 0 ? 1 : 0;
        EXPECT_EQ(content->dataSources().size(), c.outputs);
        EXPECT_EQ(content->checkBtn()->state(), c.box) << c.outputs;
        EXPECT_EQ(content->saveBtn()->isEnabled(), ticked == 1);
        EXPECT_EQ(content->saveBtn()->text(), QStringLiteral("Save (%1)").arg(ticked));
        EXPECT_EQ(content->selectAllText()->text(), QStringLiteral("Select All (%1)").arg(ticked));
        EXPECT_EQ(content->scrollViewLeadingLayout(), c.leading);
        // isVisibleTo(content) asks whether the tip would show if content did, so the answer
        // doesn't depend on the state of the windows above it.
        EXPECT_EQ(content->proRepairTipView()->isVisibleTo(content), c.tip) << c.outputs;
        sheet->closePreview();
        TestSupport::flushEvents();
    }

    auto* sheet = open(source("a.txt", DocumentRepair, {output("x.txt", DocumentRepair), output("y.txt", DocumentRepair),
                                                        output("z.txt", DocumentRepair)}));
    PreviewCollectionViewController* content = sheet->collectionViewController();
    KBCollectionView* strip = content->collectionView();
    // The first item is ticked already, so clicking items 1 and 2 makes three of three, and the
    // box goes from mixed to fully on.
    for (qsizetype i : {1, 2}) {
        auto* item = static_cast<RepairedCollectionViewItem*>(strip->itemAtIndex(i));
        ASSERT_TRUE(item);
        item->checkBox()->click();
    }
    EXPECT_EQ(content->checkBtn()->state(), 1);
    EXPECT_EQ(content->curSelectFiles().size(), 3);
    EXPECT_EQ(content->saveBtn()->text(), "Save (3)");
    content->checkBtn()->click(); // on -> off
    EXPECT_EQ(content->checkBtn()->state(), 0);
    EXPECT_FALSE(content->saveBtn()->isEnabled());
    EXPECT_EQ(content->saveBtn()->text(), "Save (0)");

    // Up on the first item and down on the last change nothing.
    content->upArrowKeyDown();
    // Clearing the ticks leaves the selection alone: the previewed item is still index 0. Two
    // steps down then go 0, 1, 2, and a third has nowhere to go.
    EXPECT_EQ(content->collectionViewSelectedIndex(), 0);
    content->downArrowKeyDown();
    content->downArrowKeyDown();
    // Kept so that the check covers the previewed model as well as the index: a step past the end
    // must not reload or clear the preview.
    const auto last = content->currentPreviewModel();
    content->downArrowKeyDown();
    EXPECT_EQ(content->collectionViewSelectedIndex(), 2);
    EXPECT_EQ(content->currentPreviewModel(), last);
}

// For a zip source the strip holds one entry, the archive itself, and the repaired files appear in
// the zip view controller. Saving goes through the same button as for other kinds.
TEST_F(PreviewWindowTest, AZipSourceListsItsRepairedFilesAndSaveExportsThemOrAlertsOnAReadOnlyFolder)
{
    auto archive = source("docs.zip", DocumentRepair, {output("docs/a.docx", DocumentRepair), output("docs/b.xlsx", DocumentRepair)});
    auto* sheet = open(archive);
    PreviewCollectionViewController* content = sheet->collectionViewController();
    ASSERT_EQ(content->dataSources().size(), 1);
    EXPECT_EQ(content->dataSources().first()->filePath(), dir.filePath("docs.zip"));
    ASSERT_TRUE(content->zipViewController());
    EXPECT_EQ(content->zipViewController()->files().size(), 2);
    EXPECT_EQ(content->fileIconName(), "file.zip");

    // Captured by reference, so the one hook can offer a different folder for each of the two
    // saves.
    QString offered;
    PreviewCollectionViewController::setFolderPanelForTesting([&](QWidget*, std::function<void(const QString&)> chosen) {
        chosen(offered);
    });
    // Writability is decided by the folder's name alone, so "locked" needn't exist or have special
    // permissions, and the test gives the same result when run as root.
    PreviewCollectionViewController::setWritableCheckForTesting([](const QString& folder) { return !folder.endsWith("locked"); });
    offered = dir.filePath("locked");
    content->saveBtn()->click();
    TestSupport::flushEvents();
    EXPECT_EQ(topLevel<AlertWindowController>().size(), 1);
    // A refused folder must stop the save before an export sheet is made, not just add an alert
    // next to one.
    EXPECT_TRUE(topLevel<ExportWindowController>().isEmpty());
    for (auto* alert : topLevel<AlertWindowController>())
        alert->closeAction();
    TestSupport::flushEvents();

    offered = dir.path();
    content->saveBtn()->click();
    TestSupport::flushEvents();
    const auto exports = topLevel<ExportWindowController>();
    ASSERT_EQ(exports.size(), 1);
    // Only the start of the path is compared, which allows the export to use a folder below the
    // chosen one.
    EXPECT_TRUE(exports.first()->exportPath().startsWith(dir.path())) << exports.first()->exportPath().toStdString();
    EXPECT_EQ(exports.first()->sourcePath(), dir.filePath("docs.zip"));
    // Compares shared pointers, so the export sheet must hold the very same result object as the
    // preview, not an equal copy.
    EXPECT_EQ(exports.first()->sourceRepairedFileModel(), archive->repairedModel());
}

TEST_F(PreviewWindowTest, TheAdviceLinkFitsTheRepairAndFeedbackKeepsThePreviewOpen)
{
    // With 1 the text begins "Try Advanced Repair or Give Feedback"; with 0 it begins "Change
    // Sample or Give Feedback". Feedback must behave the same in both cases.
    for (const quint64 fixResult : {quint64(1), quint64(0)}) {
        auto* sheet = open(source("a.txt", DocumentRepair, {output("x.txt", DocumentRepair)}, fixResult));
        // A QPointer turns null when its object is destroyed, so it can be asked whether the sheet
        // still exists without touching a freed pointer.
        QPointer<FilePreviewWindowController> guard(sheet);
        MultiLinkTextField* link = sheet->collectionViewController()->hyperLinkText();
        EXPECT_TRUE(link->stringValue().startsWith(fixResult ? "Try Advanced Repair or Give Feedback" : "Change Sample or Give Feedback"))
            << link->stringValue().toStdString();
        // The link is identified by its visible text. Comparing the whole list also catches a
        // click that is logged twice or logs something extra.
        EXPECT_EQ(recorded([&] { sheet->collectionViewController()->linkClicked("Give Feedback"); }),
                  QStringList{"Click_Feedback"});
        TestSupport::flushEvents();
        EXPECT_FALSE(guard.isNull()) << "feedback never closes the preview";
        sheet->closePreview();
        TestSupport::flushEvents();
        EXPECT_TRUE(guard.isNull());
    }
}

TEST_F(PreviewWindowTest, AnUnplayableClipAfterAPlayingOneLeavesNothingPlayingAndClosingLetsGoOfTheFiles)
{
    // A real one-second clip, kept tiny so that encoding and decoding are quick. Its neighbour is
    // a file of zero bytes, which output() leaves alone because it already exists.
    RealFixtures::ClipSpec small;
    small.seconds = 1;
    small.width = 64;
    small.height = 48;
    ASSERT_TRUE(RealFixtures::writeClip(dir.filePath("good.mp4"), small));
    ASSERT_TRUE(MediaFixtures::writeAll(dir.filePath("empty.mp4"), QByteArray()));
    auto* sheet = open(source("clip.mp4", VideoRepair, {output("good.mp4", VideoRepair), output("empty.mp4", VideoRepair)}));
    QPointer<FilePreviewWindowController> guard(sheet);
    PreviewCollectionViewController* content = sheet->collectionViewController();
    // The player may appear some time after the sheet opens, so both the video controller and its
    // player are waited for before either is used.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return content->videoViewController() && content->videoViewController()->player();
    }));
    // Kept across the move to the next item, so the later check asks the player that had the good
    // clip whether it is still running.
    QMediaPlayer* player = content->videoViewController()->player();
    EXPECT_EQ(content->videoViewController()->playerItem().toLocalFile(), dir.filePath("good.mp4"));
    content->downArrowKeyDown();
    // The tip appearing is the sign that the empty clip has been given up on; checking the
    // playback state earlier could catch the switch halfway.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return content->proRepairTipView()->isVisibleTo(content); }));
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);

    // Back to the clip, and a WAV loaded beside it: closing leaves no previewed file open.
    content->upArrowKeyDown();
    // Both conditions are needed: a player could exist while the tip of the empty clip is still
    // showing.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return content->videoViewController()->player() != nullptr
                                                    && !content->proRepairTipView()->isVisibleTo(content); }));
    sheet->closePreview();
    TestSupport::flushEvents();
    EXPECT_TRUE(guard.isNull());

    // The same file serves as source and output. It is written before output() runs, which would
    // otherwise fill the missing file with text.
    ASSERT_TRUE(MediaFixtures::writeWav(dir.filePath("song.wav"), 1, false));
    auto* audioSheet = open(source("song.wav", AudioRepair, {output("song.wav", AudioRepair)}));
    QPointer<FilePreviewWindowController> audioGuard(audioSheet);
    AudioPreviewViewController* audio = audioSheet->collectionViewController()->audioPreViewController();
    ASSERT_TRUE(audio && audio->audioPlayer());
    EXPECT_FALSE(audioSheet->collectionViewController()->proRepairTipView()->isVisibleTo(audioSheet));
    EXPECT_EQ(audioSheet->collectionViewController()->fileIconName(), "file.wav");
    // Playback is started first so that the sheet is closed on an audio player in use, the harder
    // case for letting go of the file.
    audio->play();
    audioSheet->reject(); // Escape
    TestSupport::flushEvents();
    EXPECT_TRUE(audioGuard.isNull());
    // The players' threads let go of their files after the windows went: wait for that.
    const auto stillOpen = [&] {
        QStringList open;
        // On Linux each entry here is a link to what an open descriptor refers to. Comparing the
        // targets with the test's full paths finds any of the three files that this process still
        // holds open.
        for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System))
            open << fd.symLinkTarget();
        QStringList names;
        for (const char* name : {"good.mp4", "empty.mp4", "song.wav"}) {
            if (open.contains(dir.filePath(QString::fromLatin1(name))))
                names << QString::fromLatin1(name);
        }
        return names;
    };
    // Polls with a longer limit than the other waits because the release happens on other threads.
    // On failure the list is built again, so the message names the files still held.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return stillOpen().isEmpty(); }, 20000))
        << stillOpen().join(QStringLiteral(", ")).toStdString();
}

} // namespace

namespace {

// Covers both the source's extension and the hide switch. An unsuitable source gets a refusal
// window, while a hidden button gives no reaction at all, not even a refusal.
TEST_F(PreviewWindowTest, AiExpandTakesOnlyLowerCaseJpegSourcesAndHiddenButtonsDoNothing)
{
    // The match is case-sensitive: "a.jpeg" and "b.jpg" expand, "c.JPG" and "d.png" are refused.
    // "e.jpg" would qualify, but its buttons are hidden, so neither outcome is expected.
    struct Case { const char* name; bool hide; bool expands; bool refused; };
    const Case cases[] = {{"a.jpeg", false, true, false}, {"b.jpg", false, true, false}, {"c.JPG", false, false, true},
                          {"d.png", false, false, true}, {"e.jpg", true, false, false}};
    for (const Case& c : cases) {
        auto* sheet = new FilePreviewWindowController;
        sheet->setHideAIActionButtons(c.hide);
        int expanded = 0;
        int colorized = 0;
        // The counters belong to one pass of the loop and are captured by reference, so the sheet
        // has to be gone before the pass ends.
        sheet->aiExpandBlock = [&] { ++expanded; };
        sheet->aiColorizeBlock = [&](const std::shared_ptr<PreviewViewModel>&) { ++colorized; };
        auto viewModel = source(QString::fromLatin1(c.name), PhotoRepair, {output("out.txt", PhotoRepair)});
        // With this flag set, the colorize button depends in these cases only on the hide switch.
        viewModel->setIsWhileAndBlack(true);
        sheet->beginSheet(viewModel);
        TestSupport::flushEvents();
        PreviewCollectionViewController* content = sheet->collectionViewController();
        EXPECT_EQ(content->aiExpandBtn()->isVisibleTo(content), !c.hide) << c.name;
        EXPECT_EQ(content->colorizeBtn()->isVisibleTo(content), !c.hide) << c.name;
        // The actions are called directly instead of clicking, so the hide switch must be
        // respected inside them; a missing button alone would not be enough. Colorize is called
        // just in the hidden case, so its counter must stay at 0.
        content->aiExpandAction();
        if (c.hide)
            content->colorizeBtnAction();
        TestSupport::flushEvents();
        EXPECT_EQ(expanded, c.expands ? 1 : 0) << c.name;
        EXPECT_EQ(colorized, 0) << c.name;
        const auto refusals = topLevel<ImportFailDetailWindowController>();
        EXPECT_EQ(refusals.size(), c.refused ? 1 : 0) << c.name;
        for (auto* refusal : refusals) {
            ASSERT_EQ(refusal->failItems().size(), 1);
            EXPECT_EQ(refusal->failItems().first().reason, quint64(ImportFailItem::NotSupported));
            refusal->closeAction();
        }
        // Looks the preview up among the visible windows instead of using the sheet pointer, which
        // may no longer be valid if the action already closed it.
        for (auto* open : topLevel<FilePreviewWindowController>())
            open->closePreview();
        TestSupport::flushEvents();
    }
}

// Clicks the same link twice, first during a repair and then after it, so the difference in
// outcome comes from the flag alone.
TEST_F(PreviewWindowTest, TheAdvancedRepairLinkWaitsWhileAnyFileIsBeingRepaired)
{
    auto* sheet = open(source("a.txt", DocumentRepair, {output("x.txt", DocumentRepair)}, 1));
    QPointer<FilePreviewWindowController> guard(sheet);
    // An audio repair blocks the link even though this source is a document. The manager is shared
    // beyond this test, so the flag is put back straight after the click has been handled.
    RepairFileManager::defaultManager().setRepairingAudio(true);
    sheet->collectionViewController()->linkClicked("Try Advanced Repair");
    TestSupport::flushEvents();
    RepairFileManager::defaultManager().setRepairingAudio(false);
    EXPECT_FALSE(guard.isNull()) << "the preview stays open";
    EXPECT_EQ(topLevel<AlertWindowController>().size(), 1);
    EXPECT_TRUE(topLevel<AdvancedFixWindowController>().isEmpty());

    sheet->collectionViewController()->linkClicked("Try Advanced Repair");
    TestSupport::flushEvents();
    // With no repair running, the link replaces the preview: the sheet is destroyed and one
    // advanced repair window is open.
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(topLevel<AdvancedFixWindowController>().size(), 1);
}

} // namespace

namespace {

// The expansion button follows the exact site tag; the colorize button sits 12 points before the
// next shown button (AI Expand, else Save) for photos and videos.
TEST_F(PreviewWindowTest, SiteTagHidesAiExpandAndColorizeSitsBeforeTheNextShownButton)
{
    // The tag is not matched as a substring: "KWT" and "KWTSoftware" hide the button, but
    // "ZorvikKWT" keeps it. The last row is a video, which also shows no expansion button.
    struct Case { const char* tag; RepairFileType kind; bool expand; };
    const Case cases[] = {{"", PhotoRepair, true},          {"KWT", PhotoRepair, false}, {"KWTSoftware", PhotoRepair, false},
                          {"ZorvikKWT", PhotoRepair, true}, {"Zorvik", VideoRepair, false}};
    // The test measures positions, so the layouts must really run: the main window is shown, and
    // the sheet is given a fixed size and flushed before geometry is read.
    main.resize(1100, 720);
    main.show();
    for (const Case& c : cases) {
        InfoPlistModel::setSiteTagForTesting(QString::fromLatin1(c.tag));
        auto viewModel = source(c.kind == VideoRepair ? "a.mp4" : "a.jpg", c.kind, {output("out.txt", c.kind)});
        viewModel->setIsWhileAndBlack(true);
        auto* sheet = open(viewModel);
        sheet->resize(1000, 640);
        TestSupport::flushEvents();
        PreviewCollectionViewController* content = sheet->collectionViewController();
        EXPECT_EQ(content->aiExpandBtn()->isVisibleTo(content), c.expand) << c.tag;
        // Stops here if the button is missing, because the geometry of a button that isn't shown
        // would tell nothing about the spacing.
        ASSERT_TRUE(content->colorizeBtn()->isVisibleTo(content)) << c.tag;
        EXPECT_EQ(content->colorizeBtn()->text(), c.kind == VideoRepair ? "Video Colorizer" : "Photo Colorizer");
        const QWidget* next = c.expand ? static_cast<QWidget*>(content->aiExpandBtn()) : content->saveBtn();
        // QRect::right() is the last column inside the rectangle, hence the extra 1. A button at
        // 700 that is 100 wide has right() 799, so the next one must start at 799 + 1 + 12 = 812.
        EXPECT_EQ(content->colorizeBtn()->geometry().right() + 1 + 12, next->geometry().left()) << c.tag;
        sheet->closePreview();
        TestSupport::flushEvents();
    }
    // TearDown doesn't reset the tag, so it is cleared here to keep it from affecting tests that
    // run later.
    InfoPlistModel::setSiteTagForTesting(QString());
}

// Save with two ticked outputs copies both into the chosen folder, named after the source, and marks
// the source's result saved: the sheet had its list, result, folder and source before it began.
// Two of three outputs ticked: the export sheet is given them and the source in the order it reads
// them, and only those two are copied.
TEST_F(PreviewWindowTest, SaveCopiesTheTickedOutputsIntoTheChosenFolder)
{
    // Written before output() so that it keeps them. The three texts differ, which lets the check
    // at the end tell from contents alone which outputs were copied.
    ASSERT_TRUE(MediaFixtures::writeAll(dir.filePath("one.txt"), "first output\n"));
    ASSERT_TRUE(MediaFixtures::writeAll(dir.filePath("two.txt"), "second output\n"));
    ASSERT_TRUE(MediaFixtures::writeAll(dir.filePath("three.txt"), "third output\n"));
    auto viewModel = source("notes.txt", DocumentRepair,
                            {output("one.txt", DocumentRepair), output("two.txt", DocumentRepair),
                             output("three.txt", DocumentRepair)});
    auto* sheet = open(viewModel);
    PreviewCollectionViewController* content = sheet->collectionViewController();
    auto* third = static_cast<RepairedCollectionViewItem*>(content->collectionView()->itemAtIndex(2));
    ASSERT_TRUE(third);
    // The first output is ticked on opening, so this leaves the first and third ticked with a gap
    // between them, and a save that took the first two would be noticed.
    third->checkBox()->click();
    const QList<std::shared_ptr<FileModel>> ticked = content->curSelectFiles();
    ASSERT_EQ(ticked.size(), 2);
    EXPECT_EQ(ticked.last()->filePath(), dir.filePath("three.txt"));

    // A folder of its own, apart from the outputs, so that what is found there afterwards can only
    // have come from the export.
    QTemporaryDir target;
    PreviewCollectionViewController::setFolderPanelForTesting(
        [&](QWidget*, std::function<void(const QString&)> chosen) { chosen(target.path()); });
    QStringList calls;
    // Records the order of calls on the export sheet. The trace captures a local list and TearDown
    // doesn't clear it, so it is removed as soon as the click has been handled.
    ExportWindowController::setCallTraceForTesting([&](const QString& member) { calls << member; });
    content->saveBtn()->click();
    TestSupport::flushEvents();
    ExportWindowController::setCallTraceForTesting({});
    // The four values have to be in place before the sheet begins, since beginning is what starts
    // using them. A setter moved after that call would fail here.
    EXPECT_EQ(calls, (QStringList{"setRepairedOutputFiles", "setSourceRepairedFileModel", "setExportPath", "setSourcePath",
                                  "beginSheetWithExportFiles"}));
    const auto exports = topLevel<ExportWindowController>();
    ASSERT_EQ(exports.size(), 1);
    ExportWindowController* exporter = exports.first();
    EXPECT_EQ(exporter->repairedOutputFiles(), ticked);
    EXPECT_EQ(exporter->sourceRepairedFileModel(), viewModel->repairedModel());
    EXPECT_EQ(exporter->sourcePath(), dir.filePath("notes.txt"));
    // The copying goes on after the sheet has opened, so the counts and the folder are read only
    // once the exporter reports that it has finished.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return exporter->isFinished(); }, 20000));
    EXPECT_EQ(exporter->succeedCount(), 2u);
    EXPECT_EQ(exporter->failedCount(), 0u);
    QStringList contents;
    const QDir saved(exporter->exportPath());
    const QStringList names = saved.entryList(QDir::Files);
    for (const QString& name : names) {
        EXPECT_TRUE(name.startsWith("notes")) << name.toStdString();
        QFile file(saved.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents << QString::fromUtf8(file.readAll());
    }
    // The folder lists its files by name, and the exact names aren't fixed by this test, so the
    // texts are sorted before they are compared.
    contents.sort();
    EXPECT_EQ(contents, (QStringList{"first output\n", "third output\n"}));
    EXPECT_FALSE(viewModel->repairedModel()->isExportSuccess()) << "one output is still unsaved";
    // Reads the first output again at its old place, which shows that saving copies the file and
    // doesn't move it.
    QFile kept(dir.filePath("one.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "first output\n") << "the output itself is left as it was";
}

} // namespace
