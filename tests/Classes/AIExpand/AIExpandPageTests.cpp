// The image-expansion page, offscreen, on JPEGs made here, against the fake expansion service on
// the test clock.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QeAccountKit/QeAcountCenter.h>
#include <QeDataAnalysis/VyGALogManager.h>
#include <ZoDuzeDod/Helper.h>
#include <ZuDizudor/VyTButton.h>

#include "../../fakes/FakeExpandService.h"
#include "CustomUI/Button/ImageButton.h"
#include "Dispatch.h"
#include "Manager/Request/ApiRequestManager.h"
#include "Model/AIExpandModel.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "NetworkPathMonitor.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "URLSession.h"
#include "UserDefaults.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "ViewController/AIExpandViewController/AIExpandCollectionViewItem.h"
#include "ViewController/AIExpandViewController/AIExpandResultPanel.h"
#include "ViewController/AIExpandViewController/AIExpandStartButton.h"
#include "ViewController/AIExpandViewController/AIExpandViewController.h"
#include "WindowController/AIExpandPhotoTipWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"

using namespace std::chrono_literals;

namespace {

using Status = NetworkPathMonitor::Status;

// The network as the test says it is.
class ScriptedPath final : public NetworkPathMonitor::Source {
public:
    // Reports the scripted state at once, so a freshly started monitor has a status before the
    // test calls set. The callback is kept for later changes, and only the last one registered
    // hears them.
    void start(std::function<void(Status)> report) override
    {
        s_report = std::move(report);
        s_report(s_online ? Status::satisfied : Status::unsatisfied);
    }
    void stop() override { s_report = nullptr; }
    // Changes the network for whichever monitor is started. With none started, the value is still
    // stored and start reports it later.
    static void set(bool online)
    {
        s_online = online;
        if (s_report)
            s_report(online ? Status::satisfied : Status::unsatisfied);
    }
    // Both fields are static because the factory creates the source out of the test's reach. They
    // therefore outlive one test: a test that goes offline has to go back online, and SetUp resets
    // the state as well.
    static inline std::function<void(Status)> s_report;
    static inline bool s_online = true;
};

// Flattens each recorded event to "action:label". An event with a label list has its labels joined
// by commas, so labels 0, NO and 2 under aiExpandStart read "aiExpandStart:0,NO,2".
QStringList recordedActions()
{
    QStringList seen;
    for (const VyGALogEvent& event : VyGALogManager::shared().recordedEvents())
        seen << event.action + ":" + (event.labels ? event.labels->join(',') : event.label);
    return seen;
}

// Gives every test a shown main window, a signed-in user, a manual clock, a scripted network and
// its own expansion service. A test builds rows with repaired, shows them with open, acts on the
// page and lets drive move time. The clock, network, main window and settings are process-wide, so
// TearDown has to undo what SetUp installed.
class AIExpandPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(clock);
        // The factory and the online state must be in place before the monitor restarts, since the
        // restarted monitor takes its source from the factory and gets its first status from that
        // source.
        NetworkPathMonitor::setSourceFactory([] { return std::make_shared<ScriptedPath>(); });
        ScriptedPath::set(true);
        Helper::restartNetworkMonitorForTesting();
        QeAcountCenter::shareUser().signIn({"ada@example.com", "tok-page", "Ada", "L", "ada", "", "u-1", "st-1"});
        ApiRequestManager::defaultManager().setAiExpandRequestHost(service.baseURL());
        ApiRequestManager::defaultManager().setAesKey(QString::fromLatin1(FakeExpand::kKey));
        // Marks the first-visit guide as already seen. Otherwise its window would be the current
        // sheet and the alert checks in the other tests would look at the wrong window.
        UserDefaults::standard().setValue(QStringLiteral("FirstEntryAIExpandView"), true);
        main.resize(1200, 800);
        Utilities::setMainWindow(&main);
        main.show();
        VyGALogManager::shared().clearRecordedEvents();
    }
    void TearDown() override
    {
        // The order matters: sheets are closed while the page they may act on still exists, then
        // the page goes, and only then are the remaining requests waited for. The service must
        // outlive those requests, and it is destroyed with the fixture after this method.
        closeSheets();
        delete page;
        TestSupport::waitUntil([] { return URLSession::runningTaskCount() == 0; }, 2000);
        TestSupport::flushEvents();
        Utilities::setIsAIExpandingPhoto(0);
        // The main window is a fixture member and is destroyed after TearDown, so the global
        // pointer to it is cleared first.
        Utilities::setMainWindow(nullptr);
        AIExpandViewController::setAccessCheckForTesting({});
        Utilities::setFreeSpaceSourceForTesting(nullptr);
        ApiRequestManager::defaultManager().reloadSettings();
        QeAcountCenter::shareUser().signOut();
        NetworkPathMonitor::setSourceFactory({});
        Helper::restartNetworkMonitorForTesting();
        DispatchClock::setCurrent(nullptr);
    }

    // Writes a plain picture into the temporary folder and returns its path. The format is passed
    // explicitly, so the content is JPEG whatever the name says: "a.png" and "a" hold JPEG data
    // too, and a test that sees them refused is testing the name.
    QString jpeg(const QString& name, int w = 64, int h = 48)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(30, 90, 160));
        const QString path = dir.filePath(name);
        image.save(path, "JPEG");
        return path;
    }

    // A repaired photo whose quick outputs are `quick` and advanced ones `advanced`.
    std::shared_ptr<FileViewModel> repaired(const QStringList& quick, const QStringList& advanced = {}, qint64 status = 5)
    {
        // Only the path of the source is set; this helper writes no source.jpg. The outputs are
        // real files, because the page has to load and upload them.
        auto source = FileModel::create();
        source->setFilePath(dir.filePath("source.jpg"));
        source->setFileType(PhotoRepair);
        auto viewModel = FileViewModel::create(source);
        auto result = std::make_shared<RepairedFileModel>();
        QList<std::shared_ptr<FileModel>> outputs;
        for (const QString& name : quick)
            outputs << FileModel::create(jpeg(name), PhotoRepair);
        result->setRepairedFiles(outputs);
        // Quick and advanced outputs are stored separately on the same result, and the status
        // decides which set the page lists: 5 gives the quick ones, 6 the advanced ones.
        for (const QString& name : advanced)
            result->addAdvanceRepairedFile(FileModel::create(jpeg(name), PhotoRepair));
        viewModel->setRepairedModel(result);
        viewModel->setStatus(status);
        results.append(result); // the view model holds its result weakly, as the engine owns it
        return viewModel;
    }

    // Builds and shows a page for the view model and keeps that view model alive in the fixture.
    // The page pointer is overwritten without deleting the old page, so a test that opens several
    // pages deletes the previous one first.
    void open(const std::shared_ptr<FileViewModel>& viewModel)
    {
        viewModelHeld = viewModel;
        page = new AIExpandViewController(&main);
        page->setDataSource(viewModel);
        page->setGeometry(main.rect());
        page->show();
        TestSupport::flushEvents();
    }

    // Runs the event loop, moving the test clock only while no request is in flight.
    bool drive(const std::function<bool()>& until, int maxSteps = 400)
    {
        // Each turn gives the condition a short real wait, then adds 500 ms of test time if no
        // request is running. The default 400 turns thus cover at most 200 seconds of test time.
        // Holding the clock during a request keeps timers from running ahead of a reply that takes
        // real time.
        for (int i = 0; i < maxSteps; ++i) {
            if (TestSupport::waitUntil(until, 10))
                return true;
            if (URLSession::runningTaskCount() == 0)
                clock->advance(500ms);
        }
        // One last check, because the final clock step may have been the one that met the
        // condition.
        return until();
    }

    // Null when nothing is on top or when the top window is of another kind, such as the failure
    // sheet or a file panel.
    AlertWindowController* topAlert() const { return qobject_cast<AlertWindowController*>(Utilities::currentSheet()); }
    // Joins the title, the sub text and the middle text with bars, so one comparison covers all
    // three. "Notice|Failed to expand the image.|" has an empty middle text, while "||Unable to
    // export..." has only a middle text. Without an alert the result is empty, so a comparison
    // fails instead of dereferencing null.
    QString topAlertText() const
    {
        auto* alert = topAlert();
        if (!alert)
            return QString();
        return alert->messageTextField()->text() + "|" + alert->subTextField()->text() + "|" + alert->middleLabel()->text();
    }
    // Presses the right button for true and the left one for false. The assertion leaves only this
    // helper when there is no alert; the calling test goes on.
    void answer(bool right)
    {
        auto* alert = topAlert();
        ASSERT_NE(alert, nullptr);
        right ? alert->rightButtonAction() : alert->leftButtonAction();
        TestSupport::flushEvents();
    }
    void closeSheets()
    {
        // Closing one sheet can bring up another, so it looks again after each one, ten times at
        // most. It stops at the main window, which can be reported as the current sheet when
        // nothing lies over it, and at a widget it does not know how to close.
        for (int i = 0; i < 10; ++i) {
            QWidget* top = Utilities::currentSheet();
            if (!top || top == &main)
                break;
            if (auto* sheet = qobject_cast<SheetWindowController*>(top))
                sheet->rightButtonAction();
            else if (auto* panel = qobject_cast<QFileDialog*>(top))
                panel->reject();
            else
                break;
            TestSupport::flushEvents();
        }
    }
    // Counts the task creations since the fixture was built. The count grows over the rows of a
    // table test, so those tests compare it with a value taken just before the action.
    int creates() const { return int(service.http().requestsTo("/api/v1/ai/image-expansion/tasks").size()); }

    // Starts a run on the current row and waits for its end (the result or the failure alert).
    void runToResult()
    {
        // With an empty prompt the first start only raises the notice, so it is confirmed and
        // start is called again. A start that is refused also leaves the page not expanding, and
        // the wait then ends at once; callers that need a result check isExpanded themselves.
        page->startAction();
        if (topAlert() && topAlertText().startsWith("Notice|Add prompts"))
            answer(true), page->startAction();
        ASSERT_TRUE(drive([&] { return !page->isExpanding(); }));
        TestSupport::flushEvents();
    }

    // Members are destroyed in reverse order, so the main window goes before the service, and the
    // temporary folder goes last, after everything that may use its files.
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock;
    FakeExpand::Service service;
    QMainWindow main;
    AIExpandViewController* page = nullptr;
    std::shared_ptr<FileViewModel> viewModelHeld;
    // Owns the repaired results for the length of the test, including those of pages already
    // deleted.
    QList<std::shared_ptr<RepairedFileModel>> results;
};

// The same outputs are opened under both statuses. Status 6 lists only the single advanced file,
// status 5 only the two quick ones, so the lists are never merged.
TEST_F(AIExpandPageTest, RowsComeFromTheOutputsOfTheStatus)
{
    open(repaired({"q1.jpg", "q2.jpg"}, {"a1.jpg"}, 6));
    ASSERT_EQ(page->dataSources().size(), 1);
    EXPECT_TRUE(page->dataSources()[0]->filePath().endsWith("a1.jpg"));
    delete page;
    page = nullptr;
    open(repaired({"q1.jpg", "q2.jpg"}, {"a1.jpg"}, 5));
    ASSERT_EQ(page->dataSources().size(), 2);
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_TRUE(page->items()[0]->isSelected());
    // The picture is waited for instead of checked directly, since it may arrive after the page is
    // shown.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !page->originImg()->pixmap().isNull(); })) << "the first row's picture shows";
}

// Five and six rows are the two sides of the limit: up to five the strip keeps margins of 12 and
// hides the buttons, from six on the margins grow to 44 and both buttons show.
TEST_F(AIExpandPageTest, StripMarginsAndScrollButtonsFollowTheRowCount)
{
    for (int n : {5, 6}) {
        SCOPED_TRACE(n);
        QStringList names;
        for (int i = 0; i < n; ++i)
            names << QStringLiteral("p%1.jpg").arg(i);
        delete page;
        page = nullptr;
        open(repaired(names));
        EXPECT_EQ(page->items().size(), n);
        EXPECT_EQ(page->scrollViewLeftLayout(), n >= 6 ? 44 : 12);
        EXPECT_EQ(page->scrollViewRightLayout(), n >= 6 ? 44 : 12);
        EXPECT_EQ(page->lastScrollBtn()->isVisible(), n >= 6);
        EXPECT_EQ(page->nextScrollBtn()->isVisible(), n >= 6);
    }
    // Both buttons draw their own arrows.
    EXPECT_EQ(page->lastScrollBtn()->imageName(), "aiexpand_scroll_last");
    EXPECT_EQ(page->nextScrollBtn()->imageName(), "aiexpand_scroll_next");
    EXPECT_FALSE(page->lastScrollBtn()->image().isNull());
    EXPECT_FALSE(page->nextScrollBtn()->image().isNull());
    EXPECT_NE(page->lastScrollBtn()->image(), page->nextScrollBtn()->image());
}

TEST_F(AIExpandPageTest, PromptTakesTwoHundredUnitsAndRefusesMoreWhole)
{
    open(repaired({"p.jpg"}));
    QPlainTextEdit* text = page->textView();
    EXPECT_TRUE(page->placeholderString()->isVisible());
    // One unit over the limit. The paste must leave the field empty, not keep the first 200 units,
    // and the placeholder must stay because no text went in.
    QApplication::clipboard()->setText(QString(201, 'x'));
    text->paste();
    EXPECT_TRUE(text->toPlainText().isEmpty());
    EXPECT_TRUE(page->placeholderString()->isVisible());
    QApplication::clipboard()->setText(QString(200, 'y'));
    text->paste();
    EXPECT_EQ(text->toPlainText().size(), 200);
    EXPECT_FALSE(page->placeholderString()->isVisible());
    // At exactly 200 units a single further character is refused and the existing text stays
    // untouched.
    text->insertPlainText(QStringLiteral("z"));
    EXPECT_EQ(text->toPlainText(), QString(200, 'y'));
    // A character outside the basic plane counts two units.
    text->clear();
    text->insertPlainText(QString(199, 'a'));
    // 199 + 2 = 201, so the character is refused as a whole. Cutting at 200 would leave half of a
    // surrogate pair in the text.
    text->insertPlainText(QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(text->toPlainText().size(), 199);
}

// Each row must end with no run and no task created. The extension test is case sensitive: "a.JPG"
// is refused just like "a.png" and a name without an extension.
TEST_F(AIExpandPageTest, StartIsRefusedWithoutNetworkAndForOtherExtensions)
{
    struct Row {
        const char* name;
        QString file;
        bool online;
        QString expectedAlert; // empty: the failure sheet
    } rows[] = {
        {"no network", "a.jpg", false, "Network Error!|Network error. Please check your internet connection and try again.|"},
        {"capital JPG", "a.JPG", true, QString()},
        {"no extension", "a", true, QString()},
        {"png", "a.png", true, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        delete page;
        page = nullptr;
        open(repaired({row.file}));
        // A prompt is set so that the empty-prompt notice cannot come up in place of the refusal
        // being tested.
        page->textView()->setPlainText("sky");
        ScriptedPath::set(row.online);
        TestSupport::flushEvents();
        const int before = creates();
        page->startAction();
        TestSupport::flushEvents();
        if (row.expectedAlert.isEmpty()) {
            auto* sheet = qobject_cast<ImportFailDetailWindowController*>(Utilities::currentSheet());
            ASSERT_NE(sheet, nullptr);
            EXPECT_TRUE(sheet->isAiExpand());
            ASSERT_EQ(sheet->failItems().size(), 1);
            // The single item is refused as not supported, and since it is the only one, the sheet
            // must also report that all of them failed.
            EXPECT_EQ(sheet->failItems()[0].reason, ImportFailItem::NotSupported);
            EXPECT_TRUE(sheet->isAllFail());
        } else {
            EXPECT_EQ(topAlertText(), row.expectedAlert);
        }
        closeSheets();
        EXPECT_FALSE(page->isExpanding());
        EXPECT_EQ(creates(), before);
        // The scripted state is static, so the network is put back before the next row opens its
        // page.
        ScriptedPath::set(true);
        TestSupport::flushEvents();
    }
}

// Confirming the notice does not start a run by itself: no task exists after the answer, and the
// second start goes through without asking again. The first row is a .jpeg, so that extension is
// accepted next to .jpg.
TEST_F(AIExpandPageTest, EmptyPromptNoticeOnceThenARunWithItsEvents)
{
    open(repaired({"a.jpeg", "b.jpg"}));
    page->startAction();
    EXPECT_EQ(topAlertText(), "Notice|Add prompts to improve the image expand results.|");
    answer(true);
    EXPECT_EQ(creates(), 0);
    // Drops the events logged so far, so that the check below sees only those of the real start.
    VyGALogManager::shared().clearRecordedEvents();
    page->startAction();
    EXPECT_TRUE(page->isExpanding());
    EXPECT_TRUE(page->loadingView()->isVisible());
    EXPECT_TRUE(Helper::isAnimating(page->loadingImage()));
    EXPECT_TRUE(recordedActions().contains("aiExpandStart:0,NO,2") || recordedActions().join(';').contains("0,NO,2")) << recordedActions().join(';').toStdString();
    ASSERT_TRUE(drive([&] { return !page->isExpanding(); }));
    // An empty prompt is left out of the request body altogether; it is not sent as an empty
    // string.
    EXPECT_FALSE(service.createBodies().value(0).contains("prompt"));
    EXPECT_EQ(service.createBodies().value(0).value("file_name").toString(), "a.jpeg");
}

// Follows one row through its whole life: locked while running, then shown with its result, voted
// on, and run again. The test clock stands still until drive is called, so the checks on the
// locked page are made while the job is still in progress.
TEST_F(AIExpandPageTest, ARunLocksThePageThenShowsBeforeAfterWithTheRatingPanel)
{
    open(repaired({"a.jpg", "b.jpg"}));
    page->textView()->setPlainText("blue sky");
    service.setProcessingPolls(3);
    page->startAction();
    ASSERT_TRUE(page->isExpanding());
    EXPECT_TRUE(Utilities::isAIExpandingPhoto());
    // Another row cannot be chosen or deleted, and Back is refused.
    page->items()[1]->mouseDown()();
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_FALSE(page->items()[1]->isSelected());
    page->aiExpandCollectionViewItemDelete(page->items()[1]);
    EXPECT_EQ(page->dataSources().size(), 2);
    page->aiExpandConfirmBack();
    EXPECT_EQ(topAlertText(), "AI expanding image, please try again later.||");
    answer(true);

    ASSERT_TRUE(drive([&] { return !page->isExpanding(); }));
    TestSupport::flushEvents();
    EXPECT_FALSE(Utilities::isAIExpandingPhoto());
    EXPECT_FALSE(page->loadingView()->isVisible());
    auto row = page->dataSources()[0];
    EXPECT_TRUE(row->isExpanded());
    EXPECT_EQ(page->previewBox()->currentWidget(), page->expandedView());
    EXPECT_EQ(page->infoTypeLable()->text(), "Before");
    EXPECT_EQ(page->infoTypeEnhancedLable()->text(), "After");
    EXPECT_EQ(page->infoResolutionLable()->text(), "64x48");
    // The service's result is 1.5 times as large each way: 64x48 becomes 96x72. Different sizes
    // also prove that the two labels do not read the same file.
    EXPECT_EQ(page->infoResolutionEnhancedLable()->text(), "96x72");
    EXPECT_TRUE(page->retryBtn()->isVisible());
    EXPECT_TRUE(page->exportBtn()->isVisible());
    EXPECT_FALSE(page->startBtn()->isVisible());
    ASSERT_NE(page->expandSuccessPanel(), nullptr);
    EXPECT_TRUE(drive([&] { return !page->rightPreviewImage()->pixmap().isNull(); }));

    // Voting hides the panel for this row, also when it is shown again.
    page->expandSuccessPanel()->findChild<VyTButton*>("agreeBtn")->click();
    EXPECT_EQ(page->expandSuccessPanel(), nullptr);
    EXPECT_TRUE(row->isisAppraise());
    // Leaves the row and comes back, which makes the page rebuild its view of it. The vote is kept
    // on the row, so the rating panel must stay away.
    page->items()[1]->mouseDown()();
    page->items()[0]->mouseDown()();
    EXPECT_EQ(page->previewBox()->currentWidget(), page->expandedView());
    EXPECT_EQ(page->expandSuccessPanel(), nullptr);
    // A new result of the row brings it back.
    row->setIsExported(true);
    page->retryAction();
    ASSERT_TRUE(drive([&] { return !page->isExpanding(); }));
    TestSupport::flushEvents();
    EXPECT_NE(page->expandSuccessPanel(), nullptr);
    EXPECT_FALSE(row->isExported()) << "the new result is not saved yet";
}

// Covers a failing job and a failing download, with and without an earlier result. A failed job
// keeps the earlier result on show, whereas a failed download after a new job falls back to the
// plain preview.
TEST_F(AIExpandPageTest, FailuresShowTheGenericNoticeAndTheRightPreview)
{
    struct Row {
        const char* name;
        bool online;
        bool downloadFails;
        bool earlierResult;
        QString alert;
        bool showsResult;
    } rows[] = {
        {"job fails, online", true, false, false, "Notice|Failed to expand the image.|", false},
        {"job fails, offline", false, false, false, "Network Error!|Network error. Please check your internet connection and try again.|", false},
        {"job fails after a result", true, false, true, "Notice|Failed to expand the image.|", true},
        {"download fails after a result", true, true, true, "Notice|Failed to expand the image.|", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        delete page;
        page = nullptr;
        // Removes the failure of the previous row, so that the earlier result this row may need
        // can be made.
        service.setOverride({});
        open(repaired({"a.jpg"}));
        page->textView()->setPlainText("x");
        if (r.earlierResult) {
            runToResult();
            ASSERT_TRUE(page->dataSources()[0]->isExpanded());
            // A result marked as exported lets Retry run at once; otherwise it would first ask
            // whether to save.
            page->dataSources()[0]->setIsExported(true);
        }
        // Answers one kind of request with an empty 500 reply: the result download or the task
        // creation, depending on the row. The other requests return no override and get the
        // service's normal reply, so a download row still gets through its job.
        service.setOverride([&](const FakeHttp::Request& req) -> std::optional<FakeHttp::Response> {
            if (r.downloadFails ? req.path.startsWith("/oss/result/") : req.path == "/api/v1/ai/image-expansion/tasks") {
                FakeHttp::Response bad;
                bad.status = 500;
                bad.body.clear();
                return bad;
            }
            return std::nullopt;
        });
        ScriptedPath::set(r.online);
        r.earlierResult ? page->retryAction() : page->startAction();
        if (!r.online) {
            // Start itself is refused offline; the job's own failure needs the network lost later.
            closeSheets();
            // Goes online for the start and offline right after it, before the event loop turns.
            // The run has begun by then, and its failure must be reported as a network error
            // because the network is down when it ends.
            ScriptedPath::set(true);
            page->startAction();
            ScriptedPath::set(false);
        }
        ASSERT_TRUE(drive([&] { return !page->isExpanding(); }));
        TestSupport::flushEvents();
        EXPECT_EQ(topAlertText(), r.alert);
        // The loading view stays behind the failure alert, and the preview is switched only once
        // the alert is answered.
        EXPECT_TRUE(page->loadingView()->isVisible()) << "until the alert is closed";
        answer(true);
        EXPECT_FALSE(page->loadingView()->isVisible());
        EXPECT_EQ(page->previewBox()->currentWidget(), r.showsResult ? page->expandedView() : page->previewBoxView());
        ScriptedPath::set(true);
    }
}

// Retry on an unsaved result asks first. Continue, a cancelled panel and a completed export all
// lead to a new run, while a bad folder, missing access or a failed copy stop it, so the unsaved
// result is not replaced.
TEST_F(AIExpandPageTest, RetryAndExportTable)
{
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    struct Row {
        const char* name;
        bool exported;            // the result was exported before Retry
        int retryAnswer;          // 1 Save and Continue, -1 Continue (ignored when exported)
        QString panelFolder;      // empty: the panel is cancelled
        bool accessible;
        qint64 freeBytes;         // -1: plenty
        bool copyFails;
        bool runs;                // Retry starts a new run
        bool markedExported;
        QString alert;            // shown after the panel, empty for none
    } rows[] = {
        {"exported: runs at once", true, 0, {}, true, -1, false, true, true, {}},
        {"Continue", false, -1, {}, true, -1, false, true, false, {}},
        {"Save and Continue, panel cancelled", false, 1, {}, true, -1, false, true, true, {}},
        {"Save and Continue, folder missing", false, 1, "missing", true, -1, false, false, false, "||Unable to export the file to this path. Please select a valid export path."},
        {"Save and Continue, no permission", false, 1, "out", false, -1, false, false, false, "||No read and write permissions on the disk. Please select another disk and try again."},
        {"Save and Continue, copy fails", false, 1, "out", true, -1, true, false, false, {}},
        {"Save and Continue, saved", false, 1, "out", true, -1, false, true, true, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        delete page;
        page = nullptr;
        open(repaired({"a.jpg"}));
        page->textView()->setPlainText("x");
        runToResult();
        auto row = page->dataSources()[0];
        ASSERT_TRUE(row->isExpanded());
        row->setIsExported(r.exported);
        AIExpandViewController::setAccessCheckForTesting([&](const QString&) { return r.accessible; });
        const QString target = r.panelFolder == "missing" ? dir.filePath("missing") : out;
        if (r.copyFails) {
            // The result is gone from the temporary folder by the time it is copied.
            ASSERT_TRUE(QFile::remove(row->expandedModel()->filePath()));
        }
        const int before = creates();
        // Created again for each row, because the row that uses it deletes it, and the panel can
        // only accept a folder that exists.
        QDir().mkpath(dir.filePath("missing"));
        page->retryAction();
        if (!r.exported) {
            // The right button is Save and Continue, the left one is Continue, which opens no
            // panel.
            answer(r.retryAnswer == 1);
            if (r.retryAnswer == 1) {
                auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
                ASSERT_NE(panel, nullptr);
                if (r.panelFolder.isEmpty()) {
                    panel->reject();
                } else {
                    if (r.panelFolder == "missing") {
                        // Chosen, then gone before the export looks at it.
                        panel->setDirectory(target);
                        QObject::connect(panel, &QFileDialog::fileSelected, [](const QString& chosen) { QDir(chosen).removeRecursively(); });
                    } else {
                        panel->setDirectory(QFileInfo(target).absolutePath());
                        panel->selectFile(target);
                    }
                    // QFileDialog declares accept as protected, but it is public in QDialog. The
                    // call is virtual, so the file dialog's own version still runs and emits
                    // fileSelected.
                    static_cast<QDialog*>(panel)->accept();
                }
                TestSupport::flushEvents();
                if (!r.alert.isEmpty()) {
                    EXPECT_EQ(topAlertText(), r.alert);
                    answer(true);
                } else if (!r.panelFolder.isEmpty()) {
                    ASSERT_TRUE(drive([&] { return qobject_cast<ExportWindowController*>(Utilities::currentSheet()) != nullptr; }));
                    auto* sheet = qobject_cast<ExportWindowController*>(Utilities::currentSheet());
                    ASSERT_TRUE(drive([&] { return sheet->isFinished(); }));
                    // A failed copy still opens the export sheet and lets it finish, only with a
                    // count of zero. That count is what separates it from a saved export here.
                    EXPECT_EQ(sheet->succeedCount(), r.copyFails ? 0u : 1u);
                    sheet->rightButtonAction();
                    TestSupport::flushEvents();
                }
            }
        }
        // The outcome is not asserted, because some rows start no run. It only lets a possible run
        // end, so that the count of created tasks is final.
        drive([&] { return !page->isExpanding() && URLSession::runningTaskCount() == 0; }, 200);
        TestSupport::flushEvents();
        EXPECT_EQ(creates() > before, r.runs);
        // The mark is checked only where no run followed, since a new result clears it.
        if (!r.runs) {
            EXPECT_EQ(row->isExported(), r.markedExported);
        }
        // Empties the export folder so that each row starts from the same state and finds no
        // earlier copy of the result.
        QFile::remove(out + "/" + Utilities::bundelName());
        QDir(out + "/" + Utilities::bundelName()).removeRecursively();
    }
}

TEST_F(AIExpandPageTest, ExportChecksFreeSpaceAndNeverReplaces)
{
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    open(repaired({"p.jpg"}));
    page->textView()->setPlainText("x");
    service.setResultName("p.jpg");
    runToResult();
    auto row = page->dataSources()[0];
    const qint64 size = QFileInfo(row->expandedModel()->filePath()).size();
    AIExpandViewController::setAccessCheckForTesting([](const QString&) { return true; });
    // Runs one export with a given amount of free space and tells whether it reached the export
    // sheet. An alert after the panel counts as a refusal and is answered here, so the next call
    // starts without a sheet.
    auto exportOnce = [&](qint64 free) {
        // The amount is captured by value because the installed source outlives this call.
        Utilities::setFreeSpaceSourceForTesting([free](const QString&) { return std::optional<quint64>(quint64(free)); });
        page->exportAction();
        auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
        EXPECT_NE(panel, nullptr);
        if (!panel)
            return false;
        panel->setDirectory(dir.path());
        panel->selectFile(out);
        static_cast<QDialog*>(panel)->accept();
        TestSupport::flushEvents();
        if (topAlert()) {
            answer(true);
            return false;
        }
        if (!drive([&] { return qobject_cast<ExportWindowController*>(Utilities::currentSheet()) != nullptr; }))
            return false;
        auto* sheet = qobject_cast<ExportWindowController*>(Utilities::currentSheet());
        drive([&] { return sheet->isFinished(); });
        sheet->rightButtonAction();
        TestSupport::flushEvents();
        return true;
    };
    // 4.5 times the size must be free: one byte short is refused.
    EXPECT_FALSE(exportOnce((size * 9 + 1) / 2 - 1));
    // Rounds 4.5 times the size up to a whole byte. For a size of 1001 the need is 4504.5, and
    // (9009 + 1) / 2 gives 4505, which is enough, while 4504 is refused.
    EXPECT_TRUE(exportOnce((size * 9 + 1) / 2));
    EXPECT_TRUE(exportOnce(qint64(1) << 40));
    const QString folder = out + "/" + Utilities::bundelName();
    EXPECT_TRUE(QFileInfo::exists(folder + "/p.jpg"));
    // The first accepted export wrote p.jpg. The second found that name taken and wrote its copy
    // as p_1.jpg beside it.
    EXPECT_TRUE(QFileInfo::exists(folder + "/p_1.jpg"));
    EXPECT_TRUE(row->isExported());
}

// Deletes the selected row, then a row before the selection, then the last one left, as each case
// moves the index differently.
TEST_F(AIExpandPageTest, DeletingRowsMovesTheSelection)
{
    open(repaired({"a.jpg", "b.jpg", "c.jpg"}));
    // The selected of three: row 0.
    page->items()[2]->mouseDown()();
    EXPECT_EQ(page->selectedIndex(), 2);
    page->aiExpandCollectionViewItemDelete(page->items()[2]);
    EXPECT_EQ(page->dataSources().size(), 2);
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_TRUE(page->items()[0]->isSelected());
    // One before the selection: the same image stays selected.
    page->items()[1]->mouseDown()();
    // Two rows are left and row 1 is selected. Deleting row 0 shifts the index from 1 to 0, so the
    // model is compared too, to show that the selection stayed on the same image.
    const auto selected = page->currentExpandModel();
    page->aiExpandCollectionViewItemDelete(page->items()[0]);
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_EQ(page->currentExpandModel(), selected);
    // The last: nothing left to act on.
    page->aiExpandCollectionViewItemDelete(page->items()[0]);
    EXPECT_TRUE(page->dataSources().isEmpty());
    EXPECT_EQ(page->currentExpandModel(), nullptr);
    EXPECT_FALSE(page->startBtn()->isEnabled());
    EXPECT_FALSE(page->retryBtn()->isVisible());
    EXPECT_FALSE(page->exportBtn()->isVisible());
    // With no rows, the three actions must do nothing: they open no window and send no request.
    page->startAction();
    page->retryAction();
    page->exportAction();
    EXPECT_TRUE(Utilities::currentSheet() == nullptr || Utilities::currentSheet() == &main) << "no sheet, no panel";
    EXPECT_EQ(creates(), 0);
}

// Cancelling leaves the page listening, so the next click asks again. Confirming posts the
// notification once and ends the listening, so a third click brings up no alert.
TEST_F(AIExpandPageTest, BackIsConfirmedOnceAndCancelStays)
{
    open(repaired({"a.jpg"}));
    int confirms = 0;
    // The observer changes a local variable by reference, so it has to be removed before the test
    // returns.
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        AIExpandBackConfirmNotification, [&](const QString&, const QVariantMap&, const void*) { ++confirms; });
    NotificationCenter::defaultCenter().post(AIExpandBackClickNotification);
    TestSupport::flushEvents();
    EXPECT_EQ(topAlertText(), "Return to Photo Repair?|Returning to the Photo Repair page will interrupt the AI Expand Image process and discard the processced image.|");
    answer(false);
    EXPECT_EQ(confirms, 0);
    NotificationCenter::defaultCenter().post(AIExpandBackClickNotification);
    TestSupport::flushEvents();
    answer(true);
    EXPECT_EQ(confirms, 1);
    NotificationCenter::defaultCenter().post(AIExpandBackClickNotification);
    TestSupport::flushEvents();
    EXPECT_EQ(Utilities::currentSheet(), &main) << "no longer listening";
    EXPECT_EQ(confirms, 1);
    NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(AIExpandPageTest, TheGuideShowsOnceEver)
{
    // Undoes the flag that SetUp sets, so that this page counts as the first visit.
    UserDefaults::standard().setValue(QStringLiteral("FirstEntryAIExpandView"), false);
    open(repaired({"a.jpg"}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->tipWindow() != nullptr; }));
    EXPECT_EQ(Utilities::currentSheet(), page->tipWindow());
    page->tipWindow()->okButtonAction();
    TestSupport::flushEvents();
    EXPECT_TRUE(UserDefaults::standard().boolForKey("FirstEntryAIExpandView"));
    // A new page reads the stored flag again, which shows that the guide stays away because of the
    // setting and not because of state in the old page.
    delete page;
    page = nullptr;
    open(repaired({"a.jpg"}));
    TestSupport::flushEvents();
    EXPECT_EQ(page->tipWindow(), nullptr);
}

} // namespace
