/*
 * Runs the import sheet end to end against scripted fake services and a clock moved by hand, then
 * checks what it leaves behind: notifications, analytics events, progress, the models in the
 * engine and the service connection. A test writes its files, builds the sheet with make, sets its
 * options, starts it with begin and moves the clock with finish or in single steps. The import
 * works on a background thread while completions reach the main one, so the cancel tests park that
 * thread at a known point before they act. The engine is shared by all of it, so page, file type
 * and delegates are set before begin.
 */
#include "WindowController/ImportWindowController.h"

#include "ImportSheetSupport.h"

#include <unistd.h>

#include "Manager/RepairImporter.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <ZuDizudor/VyTButton.h>

#include <algorithm>
#include <vector>

#include "Manager/RepairFileDelegate.h"
#include "Model/FileModel.h"

using namespace ImportSheetTest;

namespace {

// What the table makes: a file of some bytes, an empty one, a FIFO, a path never made, or a file
// already listed before the import.
enum class Make { Bytes, Empty, Fifo, Missing, Listed };

// One row of the repair import table. finishedCount picks the branch of checks: 0 or more expects
// the finished notification with that count, and items and noneSuccess are then not looked at; -1
// expects the failure notification and compares both.
struct RepairCase
{
    const char* name;
    std::vector<std::pair<const char*, Make>> files;
    bool fromDrag;
    QStringList rejected;                       // the drop's rejected paths (file names)
    // Each pair is a file name and its reason number: in the rows below 0 goes with a missing
    // path, 1 with one already listed, 2 with a drop's reject and 3 with an empty file or a FIFO.
    // Order counts, since the whole list is compared.
    std::vector<std::pair<const char*, quint64>> items; // expected failure items
    qint64 finishedCount;                       // -1: no finished notification
    bool noneSuccess;
    // First label of the summary event. It follows the paths given to the sheet and not the drop's
    // rejects: one new file beside a rejected notes.txt is still "Success", although the failure
    // notification is posted.
    const char* outcome;
};

class RepairImport : public Fixture, public ::testing::WithParamInterface<RepairCase>
{
};

// Builds the row's files on disk, runs one import to its end and compares every trace it leaves.
// The rejects go in through setNotSupportedPaths and are not part of paths, so the counts of
// events and progress steps below leave them out.
TEST_P(RepairImport, ItemsNotificationsEventsAndTheService)
{
    const RepairCase& c = GetParam();
    QStringList paths;
    for (const auto& [name, make] : c.files) {
        switch (make) {
        case Make::Bytes: paths << write(name); break;
        case Make::Empty: paths << write(name, {}); break;
        case Make::Fifo: paths << fifo(name); break;
        case Make::Missing: paths << files.filePath(name); break;
        case Make::Listed:
            paths << write(name);
            // Importing the same path ahead of the sheet is what makes it a duplicate later. It
            // goes straight to the engine, so it adds nothing to the per-path event counts checked
            // below.
            ASSERT_NE(engine().importFile(paths.last(), false), nullptr);
            break;
        }
    }
    QStringList rejected;
    for (const QString& name : c.rejected)
        rejected << write(name);

    ImportWindowController* sheet = make(paths);
    sheet->setIsFromDrag(c.fromDrag);
    sheet->setNotSupportedPaths(rejected);
    // The spy is attached before begin, so that no step of the progress can be missed; the count
    // at the end needs one signal for each path.
    QSignalSpy progress(sheet, &ImportWindowController::progressChanged);
    auto run = begin(sheet);
    awaitWakeUp();
    finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return run->completions == 1; }));
    EXPECT_EQ(run->response, 1);

    if (c.finishedCount >= 0) {
        // Comparing the whole list of names also proves that none of the other recorded
        // notifications was posted, and that this one came once.
        ASSERT_EQ(postNames(), QStringList{kImportFileFinishedNotification});
        EXPECT_EQ(posts[0].userInfo.value(kImportSucceedCountKey).toLongLong(), c.finishedCount);
    } else {
        ASSERT_EQ(postNames(), QStringList{kImportFileFailedDetailNotification});
        QList<ImportFailItem> expected;
        for (const auto& [name, reason] : c.items)
            expected << ImportFailItem{files.filePath(name), reason};
        EXPECT_EQ(itemsOf(posts[0]), expected);
        EXPECT_EQ(posts[0].userInfo.value("noneSuccessItems").toBool(), c.noneSuccess);
    }

    // One single-start and one single-result event per path; the summary with the outcome.
    EXPECT_EQ(events("Trigger_SingleStartAdd").size(), paths.size());
    EXPECT_EQ(events("Result_SingleAdd").size(), paths.size());
    ASSERT_EQ(events("Result_AllAdd").size(), 1);
    EXPECT_EQ(*events("Result_AllAdd")[0].labels, (QStringList{c.outcome, QString::number(paths.size())}));

    // Woken once before and dropped after.
    EXPECT_EQ(recorded("awakeServer").size(), 1);
    // No repair is marked as running here, so the import has to let go of the service it woke. The
    // case where it must keep it is tested further down.
    EXPECT_EQ(engine().service(VideoRepair), nullptr);

    // The progress rises to 1 and never past it.
    double last = 0;
    for (const auto& args : progress) {
        const double f = args.at(0).toDouble();
        EXPECT_GE(f, last);
        EXPECT_LE(f, 1.0);
        last = f;
    }
    EXPECT_EQ(progress.size(), paths.size());
    // With no paths there is no signal and last stays 0, so the check for a full bar holds only
    // for a list with files.
    if (!paths.isEmpty()) {
        EXPECT_DOUBLE_EQ(last, 1.0);
    }
}

// In the first row one of five paths is added, which gives four items and "Partialuccess"; with no
// path added the outcome is "Fail" and noneSuccess is true. The drop rows put the rejected file
// after the failures of the import itself, as in b-empty.mp4 and then notes.txt.
INSTANTIATE_TEST_SUITE_P(
    Table, RepairImport,
    ::testing::Values(
        RepairCase{"panel-every-reason",
                   {{"a-new.mp4", Make::Bytes}, {"b-listed.mp4", Make::Listed}, {"c-missing.mp4", Make::Missing},
                    {"d-empty.mp4", Make::Empty}, {"e-clip.mp4", Make::Fifo}},
                   false, {},
                   {{"b-listed.mp4", 1}, {"c-missing.mp4", 0}, {"d-empty.mp4", 3}, {"e-clip.mp4", 3}},
                   -1, false, "Partialuccess"},
        RepairCase{"panel-only-failures", {{"a-listed.mp4", Make::Listed}, {"b-missing.mp4", Make::Missing}},
                   false, {}, {{"a-listed.mp4", 1}, {"b-missing.mp4", 0}}, -1, true, "Fail"},
        RepairCase{"panel-all-new", {{"a.mp4", Make::Bytes}, {"b.mp4", Make::Bytes}}, false, {}, {}, 2, false,
                   "Success"},
        RepairCase{"drop-rejects-last",
                   {{"a.mp4", Make::Bytes}, {"b-empty.mp4", Make::Empty}, {"c.mp4", Make::Bytes}},
                   true, {"notes.txt"}, {{"b-empty.mp4", 3}, {"notes.txt", 2}}, -1, false, "Partialuccess"},
        RepairCase{"drop-only-rejects-beside-new", {{"a.mp4", Make::Bytes}}, true, {"notes.txt"},
                   {{"notes.txt", 2}}, -1, false, "Success"},
        RepairCase{"drop-all-new", {{"a.mp4", Make::Bytes}}, true, {}, {}, 1, false, "Success"}),
    [](const auto& info) {
        std::string n = info.param.name;
        // GoogleTest does not take dashes in the name of a parameterized test, so "drop-all-new"
        // becomes "drop_all_new".
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

// An empty list still goes through the whole course: the wake-up, the pause of 300 ms, the summary
// event and the closing delay. It ends with the finished notification and a count of 0, while the
// summary says "Fail" for 0 paths.
TEST_F(Fixture, EmptyListShowsZeroOfZeroAndEndsAfterThePauseAndTheDelay)
{
    ImportWindowController* sheet = make({});
    auto run = begin(sheet);
    EXPECT_EQ(sheet->indexText()->text(), "0/0");
    EXPECT_EQ(sheet->titleText()->text(), "Adding...");
    awaitWakeUp();
    advanceWhenWaiting(300ms);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !events("Result_AllAdd").isEmpty(); }));
    // The end's delay is armed on the clock at the close of the background block: advancing any
    // earlier would leave it armed after the step, and the last millisecond would not fire it.
    ASSERT_TRUE(TestSupport::waitUntil([] { return ImportWindowController::runningImports() == 0; }));
    // Pins the closing delay at exactly 500 ms: after 499 nothing may have completed, even with
    // the queue flushed, and one more millisecond ends the sheet.
    clock->advance(499ms);
    TestSupport::flushEvents();
    EXPECT_EQ(run->completions, 0);
    clock->advance(1ms);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return run->completions == 1; }));
    ASSERT_EQ(postNames(), QStringList{kImportFileFinishedNotification});
    EXPECT_EQ(posts[0].userInfo.value(kImportSucceedCountKey).toLongLong(), 0);
    EXPECT_EQ(*events("Result_AllAdd")[0].labels, (QStringList{"Fail", "0"}));
    EXPECT_EQ(recorded("awakeServer").size(), 1);
}

TEST_F(Fixture, ProgressIsHalfAtTwoOfFour)
{
    QStringList paths;
    for (const char* name : {"1.mp4", "2.mp4", "3.mp4", "4.mp4"})
        paths << write(name);
    ImportWindowController* sheet = make(paths);
    QSignalSpy progress(sheet, &ImportWindowController::progressChanged);
    begin(sheet);
    finish();
    ASSERT_EQ(progress.size(), 4);
    // Index 1 is the second signal, sent for the second of four files: 2 / 4 = 0.5, with "2/4" as
    // the text beside it.
    EXPECT_DOUBLE_EQ(progress[1].at(0).toDouble(), 0.5);
    EXPECT_EQ(progress[1].at(1).toString(), "2/4");
}

// ---- Cancel ------------------------------------------------------------------------------------

// Holds the importing thread inside the first file's import until released.
class HoldingDelegate : public IgnoringRepairFileDelegate
{
public:
    // Blocks only on the first call; later ones just raise the count. entered is signalled before
    // the wait, so a test that has got past entered knows the import is inside its first file and
    // will stay there until release.
    void importFileFinished(const std::shared_ptr<FileModel>&) override
    {
        if (++calls == 1) {
            entered.signal();
            release.wait();
        }
    }

    // Raised on the importing thread and read by the test's own thread, hence atomic.
    std::atomic<int> calls{0};
    DispatchSemaphore entered;
    DispatchSemaphore release;
};

class CancelImport : public Fixture, public ::testing::WithParamInterface<bool>
{
};

// The parameter chooses the way to cancel: false clicks the button, true presses Escape. Both must
// lead to the same result: the file in progress is completed and the remaining ones are not begun.
TEST_P(CancelImport, OnlyTheFileBeingImportedIsAddedAndTheRestAreStopEvents)
{
    const bool byEscape = GetParam();
    auto holder = std::make_shared<HoldingDelegate>();
    engine().setVideoDelegate(holder);
    QStringList paths;
    for (const char* name : {"1.mp4", "2.mp4", "3.mp4", "4.mp4", "5.mp4"})
        paths << write(name);
    ImportWindowController* sheet = make(paths);
    auto run = begin(sheet);
    advanceWhenWaiting(300ms);
    // Blocks the main thread until the import is inside 1.mp4. Cancelling earlier could find no
    // file begun, and later more than one, and the counts below would depend on timing.
    holder->entered.wait();
    if (byEscape)
        QTest::keyClick(sheet, Qt::Key_Escape);
    else
        QTest::mouseClick(sheet->cancelBtn(), Qt::LeftButton);
    // Cancel does not close the sheet by itself.
    TestSupport::flushEvents();
    EXPECT_EQ(run->completions, 0);
    holder->release.signal();
    ASSERT_TRUE(advanceUntil([&] { return run->completions == 1; }));
    TestSupport::flushEvents();

    // Of five paths the held one is added and the other four become "Stop" events, so the summary
    // reads "Partialuccess" with 5, the number of paths given. Stopped files are no failures,
    // which is why the finished notification is expected.
    EXPECT_EQ(engine().repairVideoModels().size(), 1);
    EXPECT_EQ(holder->calls.load(), 1);
    EXPECT_EQ(postNames(), QStringList{kImportFileFinishedNotification});
    EXPECT_EQ(events("Click_Stop").size(), 1);
    int stops = 0;
    for (const auto& e : events("Result_SingleAdd"))
        stops += e.labels->value(0) == "Stop";
    EXPECT_EQ(stops, 4);
    EXPECT_EQ(*events("Result_AllAdd")[0].labels, (QStringList{"Partialuccess", "5"}));
    // The engine outlives this test, so the delegate is taken out again; otherwise it would stay
    // attached for the tests that follow.
    engine().setVideoDelegate({});
}

INSTANTIATE_TEST_SUITE_P(ButtonOrEscape, CancelImport, ::testing::Values(false, true));

// Holds the importing thread where it logs the first file's result event, whatever the result.
struct ResultHold
{
    // Makes the hold a one-shot: exchange(false) lets only the first matching message block. It is
    // set after both semaphore pointers, since the handler uses them as soon as it finds this
    // true.
    static inline std::atomic<bool> armed{false};
    static inline DispatchSemaphore* entered = nullptr;
    static inline DispatchSemaphore* release = nullptr;
    static inline QtMessageHandler previous = nullptr;

    // Qt takes a plain function pointer as message handler, so the state lives in static members.
    // The message is passed on to the previous handler first, so holding the thread does not hold
    // back the log line.
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (previous)
            previous(type, context, message);
        // The main thread must not be held, because it is the one that signals release. The
        // exchange stands last so that a message which does not match leaves the hold armed.
        if (!DispatchQueue::isMainThread() && message.contains(QLatin1String("action: Result_SingleAdd"))
            && armed.exchange(false)) {
            entered->signal();
            release->wait();
        }
    }
};

// The first path is already listed and fails with reason 1. The import is held at that result,
// cancelled and released, so b.mp4 and c.mp4 are not tried. The single model found at the end is
// the one imported before the sheet.
TEST_F(Fixture, ACancelledImportThatAddedNothingSaysSo)
{
    const QString listed = write("a.mp4");
    ASSERT_NE(engine().importFile(listed, false), nullptr);
    DispatchSemaphore entered;
    DispatchSemaphore release;
    ResultHold::entered = &entered;
    ResultHold::release = &release;
    ResultHold::armed = true;
    ResultHold::previous = qInstallMessageHandler(ResultHold::handler);

    ImportWindowController* sheet = make({listed, write("b.mp4"), write("c.mp4")});
    auto run = begin(sheet);
    advanceWhenWaiting(300ms);
    entered.wait();
    sheet->cancelButtonAction();
    release.signal();
    ASSERT_TRUE(advanceUntil([&] { return run->completions == 1; }));
    // Put back only after the import has completed, so that the handler is in place for as long as
    // the import can log a result.
    qInstallMessageHandler(ResultHold::previous);

    // One failure of three paths, nothing added: the failure sheet must not say others were.
    ASSERT_EQ(postNames(), QStringList{kImportFileFailedDetailNotification});
    EXPECT_EQ(itemsOf(posts[0]), (QList<ImportFailItem>{{listed, 1}}));
    EXPECT_TRUE(posts[0].userInfo.value("noneSuccessItems").toBool());
    EXPECT_EQ(engine().repairVideoModels().size(), 1);
}

// ---- The service of a running repair -----------------------------------------------------------

TEST_F(Fixture, AnImportKeepsTheServiceOfARunningRepairOfItsKind)
{
    // The same import runs twice and only the flag for a running image repair differs: without it
    // the service is gone afterwards, with it the service stays.
    for (bool repairing : {false, true}) {
        SCOPED_TRACE(repairing);
        posts.clear();
        setPage(PhotoRepair, 1);
        engine().setFileType(4);
        engine().setRepairingImage(repairing);
        // Each round needs a name of its own, p0.bmp and p1.bmp: the first file is still listed in
        // the engine, and the same path would come back as a duplicate.
        ImportWindowController* sheet = make({bmpHeader(QStringLiteral("p%1.bmp").arg(repairing), 64, 64)});
        auto run = begin(sheet);
        finish();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return run->completions == 1; }));
        EXPECT_EQ(engine().service(PhotoRepair) != nullptr, repairing);
        engine().setRepairingImage(false);
        // The second round leaves the service alive on purpose, so it is ended by hand once the
        // flag is down.
        engine().killServer(PhotoRepair);
        VyGALogManager::shared().clearRecordedEvents();
    }
}

TEST_F(Fixture, ARepairHeldInTheServiceKeepsItsConnectionThroughAnEnhancementImport)
{
    const QString method = QStringLiteral("repairImage:outPath:withReply:");
    const QString release = files.filePath("release");
    // The fake holds its reply until the file named by release exists. That keeps the repair open
    // for the whole import, and touch(release) ends it later.
    script({{method, QJsonObject{{"write", QJsonArray{"${arg1}"}}, {"holdUntil", release}}}});
    const QString damaged = write("damaged.jpg");
    engine().setRepairingImage(true);
    auto repair = ServiceTest::runAsync([&] { return engine().extractMultiImage(damaged); });
    // The import may start only once the fake has received the repair call; otherwise the two
    // could run one after the other and nothing would be tested.
    ASSERT_TRUE(ServiceTest::eventually([&] { return recorded(method).size() == 1; }));

    setPage(PhotoRepair, 1);
    engine().setFileType(4);
    ImportWindowController* sheet = make({bmpHeader("p.bmp", 64, 64)});
    auto run = begin(sheet);
    finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return run->completions == 1; }));

    touch(release);
    ASSERT_TRUE(ServiceTest::isReady(repair));
    const auto results = repair.get();
    // A result with one image shows that the held reply still reached its caller, so the import
    // did not cut the connection under it.
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(results->size(), 1);
    engine().setRepairingImage(false);
}

// ---- The enhancement import --------------------------------------------------------------------

TEST_F(Fixture, EnhancementRefusesAboveTheLimitWithTheResolutionTextEachTime)
{
    setPage(PhotoRepair, 1);
    engine().setFileType(4);
    const QString ok = bmpHeader("ok.bmp", 7680, 4320);
    // One pixel wider than the largest size accepted here: 7680 x 4320 passes and 7681 x 4320 is
    // refused.
    const QString over = bmpHeader("over.bmp", 7681, 4320);

    ImportWindowController* first = make({ok});
    auto run = begin(first);
    finish();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return run->completions == 1; }));
    ASSERT_EQ(postNames(), QStringList{kImportEnhanceFileFinishedNotification});
    EXPECT_EQ(engine().repairImageModels().size(), 1);

    // The same path is refused twice to show that a refusal leaves no trace: the second round must
    // give the resolution text again and not treat the file as already listed. Until OK is clicked
    // nothing is posted and the sheet does not complete.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        posts.clear();
        ImportWindowController* sheet = make({over});
        auto r = begin(sheet);
        finish();
        ASSERT_TRUE(sheet->showsFinishPage());
        EXPECT_EQ(sheet->importCountText()->text(), "The resolution of the file is too high to increase.");
        EXPECT_TRUE(posts.isEmpty());
        EXPECT_EQ(r->completions, 0);
        QTest::mouseClick(sheet->okBtn(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return r->completions == 1; }));
        EXPECT_EQ(r->response, 1);
        EXPECT_EQ(postNames(), QStringList{KBackEnhanceImageViewNotification});
    }
}

TEST_F(Fixture, EnhancementPresetsFollowThePageAndTheSampleName)
{
    struct Row { RepairFileType page; const char* base; std::optional<qint32> model; };
    // Each row is a page, a file name without its extension and the preset expected. A plain name
    // gets the page's default, such as 4 on page 2, and a sample name its own, such as 3 for
    // VideoEnhancer_2. Pages 0 and 6 give no preset, even for a sample name.
    const Row rows[] = {
        {2, "clip", 4}, {2, "VideoEnhancer_2", 3}, {3, "clip", 0}, {3, "VideoColor_3", 2},
        {4, "photo", 4}, {4, "ImageEnhanceTest_2", 1}, {4, "ImageEnhanceTest_3", 3},
        {5, "photo", 0}, {5, "ImageColorTest_3", 2}, {0, "photo", std::nullopt}, {6, "ImageEnhanceTest_2", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ImportWindowController::presetSelectedModel(row.page, row.base), row.model) << row.page << row.base;

    // On a real import the presets reach the model before the end is posted.
    setPage(PhotoRepair, 2);
    engine().setFileType(5);
    // Read before the import, because the models are numbered on from it: if it is 7, the two
    // files get 7 and 8.
    const qint32 before = Utilities::fileNum();
    ImportWindowController* sheet = make({bmpHeader("ImageColorTest_3.bmp", 64, 64), bmpHeader("b.bmp", 64, 64)});
    sheet->setIsDragAdd(false);
    begin(sheet);
    finish();
    ASSERT_EQ(postNames(), QStringList{kImportEnhanceFileFinishedNotification});
    const auto models = engine().repairImageModels().snapshot();
    ASSERT_EQ(models.size(), 2);
    // Appended from the panel: list order is path order.
    EXPECT_EQ(models[0]->selectedModel(), 2);
    EXPECT_EQ(models[1]->selectedModel(), 0);
    EXPECT_EQ(models[0]->fileNum(), before);
    EXPECT_EQ(models[1]->fileNum(), before + 1);
    EXPECT_FALSE(models[0]->isEnhanced());
}

struct OkCase
{
    const char* name;
    quint64 function;
    qint64 pageType;
    bool addOne;        // one file added beside the refused one
    bool enhancedView;  // the workspace's change-file button
    QString expected;   // empty: nothing posted
};

class EnhanceOk : public Fixture, public ::testing::WithParamInterface<OkCase>
{
};

// Each row has one missing file, so the finish page always appears. After OK the failure list
// comes first, and then the notification that fits the page, or none when the sheet was opened
// from the workspace.
TEST_P(EnhanceOk, OkPostsByPageTypeAndOnlyOnce)
{
    const OkCase& c = GetParam();
    setPage(c.function, c.pageType);
    // The engine's file type follows from tool and page: photo pages 1 and 2 give 4 and 5, video
    // pages 1 and 2 give 2 and 3.
    engine().setFileType(c.function == PhotoRepair ? RepairFileType(3 + c.pageType) : RepairFileType(1 + c.pageType));
    QStringList paths{files.filePath("missing.jpg")};
    if (c.addOne)
        paths << bmpHeader("a.bmp", 64, 64);
    ImportWindowController* sheet = make(paths);
    sheet->setIsEnhancedView(c.enhancedView);
    // Differs from the engine's type in every row, so the 7 found in the finished notification can
    // only have come from the sheet.
    sheet->setFileType(7);
    auto run = begin(sheet);
    finish();
    ASSERT_TRUE(sheet->showsFinishPage());
    EXPECT_TRUE(sheet->importCountText()->text().contains("Failed to read"));
    QTest::mouseClick(sheet->okBtn(), Qt::LeftButton);
    // The first click may already have destroyed the sheet, and current is then null. If it is
    // still there, a second click must neither post nor complete again.
    if (current)
        QTest::mouseClick(sheet->okBtn(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return run->completions == 1; }));
    TestSupport::flushEvents();
    EXPECT_EQ(run->completions, 1);
    // The refused file is listed first, while the page the user added from is still shown.
    QStringList expected{kImportFileFailedDetailNotification};
    if (!c.expected.isEmpty())
        expected << c.expected;
    ASSERT_EQ(postNames(), expected);
    EXPECT_EQ(itemsOf(posts[0]), (QList<ImportFailItem>{{files.filePath("missing.jpg"), ImportFailItem::CannotRead}}));
    EXPECT_EQ(posts[0].userInfo.value("noneSuccessItems").toBool(), !c.addOne);
    if (c.expected == kImportEnhanceFileFinishedNotification) {
        EXPECT_EQ(posts[1].userInfo, (QVariantMap{{"fileType", quint64(7)}}));
    }
}

// Each refusal of the enhancement import but the one for size (which the finish text names) is
// listed with the reason the user can act on.
TEST_F(Fixture, EnhancementListsItsRefusalsWithTheirReasonsAfterOk)
{
    setPage(PhotoRepair, 1);
    engine().setFileType(4);
    const QString missing = files.filePath("missing.bmp");
    const QString empty = write("empty.bmp", {});
    const QString over = bmpHeader("over.bmp", 7681, 4320);
    QString locked = files.filePath("locked.bmp");
    // Permission bits do not stop root, so a root run links to a kernel entry that is meant only
    // for writing. mayRead then decides whether the file really is unreadable for this user; if
    // not, it is left out of both lists.
    if (::geteuid() != 0) {
        bmpHeader("locked.bmp", 64, 64);
        QFile::setPermissions(locked, QFileDevice::Permissions());
    } else if (!QFile::link("/proc/sys/vm/drop_caches", locked)) {
        locked.clear();
    }
    // over.bmp is among the paths but not here: a refusal for size is told by the finish text and
    // gets no item.
    QList<ImportFailItem> expected{{missing, ImportFailItem::CannotRead}, {empty, ImportFailItem::TooSmall}};
    QStringList paths{missing, empty, over};
    if (!locked.isEmpty() && !RepairImporter::mayRead(locked)) {
        paths << locked;
        expected << ImportFailItem{locked, ImportFailItem::NoPermission};
    } else {
        std::printf("[ note ] no file this user cannot read: the unreadable file is left out\n");
    }
    ImportWindowController* sheet = make(paths);
    auto run = begin(sheet);
    finish();
    ASSERT_TRUE(sheet->showsFinishPage());
    EXPECT_TRUE(posts.isEmpty()) << "nothing before the user has read the finish text";
    QTest::mouseClick(sheet->okBtn(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return run->completions == 1; }));
    ASSERT_EQ(postNames(), (QStringList{kImportFileFailedDetailNotification, KBackEnhanceImageViewNotification}));
    EXPECT_EQ(itemsOf(posts[0]), expected);
}

// The rows cover the four ends: back to the enhance view, back to the color view, no second
// notification from the workspace, and the finished one when a file was added beside the refused
// one.
INSTANTIATE_TEST_SUITE_P(
    Table, EnhanceOk,
    ::testing::Values(OkCase{"photo_enhance_nothing", PhotoRepair, 1, false, false, KBackEnhanceImageViewNotification},
                      OkCase{"video_color_nothing", VideoRepair, 2, false, false, KBackColorImageViewNotification},
                      OkCase{"from_workspace_nothing", PhotoRepair, 1, false, true, QString()},
                      OkCase{"photo_one_added", PhotoRepair, 2, true, false, kImportEnhanceFileFinishedNotification}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
