// The repaired-files export: names, counts, marks, the finish pane and its analytics, stops, and
// failures that must leave neither a partial file nor a changed source.
#include "ExportSheetSupport.h"
#include "TestPaths.h"

#include "Manager/RepairFileManager.h"
#include "WindowController/AlertWindowController.h"
#include "Model/RepairFileType.h"

#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QRegularExpression>

#include <cerrno>
#include <unistd.h>

using namespace ExportTest;

namespace {

// Exports repaired results from real files and checks the saved names, the counts, the marks on
// the models, the analytics and the finish pane. Models are given to a sheet, the sheet is begun,
// and toFinishPane() runs the event loop and the test clock until the end. Most special situations
// enter through the static copy seam, which runs off the main thread: it can confirm a stop, take
// a name, hold the copy back or hand it to another process. Fixture::TearDown resets that seam,
// the write seam and the free space source.
struct Source
{
    const char* name;
    std::vector<const char*> results; // relative to the source's own results folder
};

struct RepairedCase
{
    const char* name;
    std::vector<Source> sources;
    std::vector<const char*> existing; // already in the export folder before the export
    int stopAfter;                     // confirm Stop as this copy ends, before it is counted (0: never)
    // Decides the noun in the count text: videos, photos, audio or files.
    quint64 function;
    const char* title;
    const char* count;
    const char* index;
    std::vector<const char*> saved; // the export folder afterwards
    // One entry per source, in the same order; the test asserts that the sizes agree before
    // indexing.
    std::vector<bool> marks;
    const char* outcome; // analytics: outcome and tag of the result
    const char* tag;
};

std::ostream& operator<<(std::ostream& os, const RepairedCase& c)
{
    return os << c.name;
}

class RepairedExportTest : public Fixture, public ::testing::WithParamInterface<RepairedCase>
{
};

TEST_P(RepairedExportTest, SavesUnderFreeNamesAndMarksWhatWasSaved)
{
    const RepairedCase& c = GetParam();
    Utilities::setCurrentFunction(c.function);
    QList<std::shared_ptr<RepairedFileModel>> models;
    // Contents of each result before the export, by path, compared again at the end to prove that
    // results are copied and not moved or altered.
    QMap<QString, QByteArray> sources;
    int n = 0;
    for (const Source& source : c.sources) {
        QStringList outputs;
        for (const char* result : source.results) {
            // Each source gets a numbered folder of its own, so results of the same name from two
            // sources do not overwrite each other.
            const QString path = dir.filePath(QStringLiteral("results/%1/%2").arg(n).arg(result));
            write(path, QByteArray(result) + " of " + source.name);
            sources[path] = read(path);
            outputs << path;
        }
        // Nothing exists under /src; the export needs the source path only for the name it
        // derives.
        models << repaired("/src/" + QString(source.name), outputs);
        ++n;
    }
    for (const char* name : c.existing)
        write(exportRoot() + "/" + name, "earlier export");

    ExportWindowController* sheet = newSheet();
    if (c.stopAfter > 0) {
        // Shared and atomic because the seam runs on the copying thread and every copy of the
        // function object must use the same counter.
        auto copies = std::make_shared<std::atomic<int>>(0);
        ExportWindowController::setCopyItemForTesting([sheet, copies, stopAfter = c.stopAfter](const QString& from, const QString& to) {
            const int error = FileManager::copyItem(from, to);
            if (++*copies == stopAfter) {
                // sync holds the copying thread until the main thread has confirmed the stop. The
                // file is then on disk but its copy has not returned, so it is not counted yet;
                // with an asynchronous call the count could come first. It needs a running main
                // event loop, which toFinishPane() provides.
                DispatchQueue::main().sync([sheet] {
                    sheet->stopAction();
                    sheet->ensureStopAction();
                });
            }
            return error;
        });
    }
    sheet->setRepairedFileModels(models);
    sheet->beginSheetCompletionHandler();
    ASSERT_TRUE(toFinishPane(sheet));

    EXPECT_EQ(label(sheet, "finishTitle")->text(), c.title);
    EXPECT_EQ(label(sheet, "finishCountText")->text(), c.count);
    EXPECT_EQ(label(sheet, "exportIndex")->text(), c.index);
    QStringList saved;
    for (const char* name : c.saved)
        saved << name;
    // tree() returns sorted names, so the expected ones must be sorted too.
    saved.sort();
    EXPECT_EQ(tree(exportRoot()), saved);
    for (const char* name : c.existing)
        EXPECT_EQ(read(exportRoot() + "/" + name), "earlier export") << name;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        EXPECT_EQ(read(it.key()), it.value()) << "a result stays where it was";
    ASSERT_EQ(models.size(), qsizetype(c.marks.size()));
    bool unexported = false;
    for (qsizetype i = 0; i < models.size(); ++i) {
        EXPECT_EQ(models[i]->isExportSuccess(), c.marks[size_t(i)]) << i;
        // A source without results is unmarked but has nothing left to export: in
        // "model_without_results" the first mark is false and the expected answer is still false.
        unexported |= !c.marks[size_t(i)] && !models[i]->recoveryFiles().isEmpty();
    }
    EXPECT_EQ(RepairFileManager::hasUnexportedRepairedFilesInModels(models), unexported);

    const auto results = labelsOf("SaveFile", "Result_Save");
    ASSERT_EQ(results.size(), 1) << "one finish pane";
    // value() gives an empty string for an absent label, so a short list fails the comparison
    // instead of stopping the program.
    EXPECT_EQ(results.first().value(0), c.outcome);
    EXPECT_EQ(results.first().value(3), c.tag);
    EXPECT_EQ(results.first().value(4), "NotHistory");
    const auto stops = labelsOf("Save", "Click_Stop");
    if (c.stopAfter > 0) {
        ASSERT_EQ(stops.size(), 1);
        // Confirmed while the last copy was still under way: it was not counted yet, but is saved.
        const int savedAtStop = c.stopAfter - 1;
        // With a stop after copy 2 of 5 sources the labels are "1" and "4", while the finish pane
        // later says 2 saved, because the second copy is counted once it returns.
        EXPECT_EQ(stops.first().mid(0, 2), (QStringList{QString::number(savedAtStop), QString::number(qsizetype(c.sources.size()) - savedAtStop)}));
    } else {
        EXPECT_TRUE(stops.isEmpty());
    }
    const bool anySaved = !c.saved.empty() && QString(c.title) == "Save Completed";
    EXPECT_EQ(!sheet->findChild<QWidget*>("finishOkBtn")->isHidden(), anySaved);
    // Opening the folder waits on the same test clock, so without this step and the flush the list
    // could still be empty after a good save.
    clock->advance(500ms);
    TestSupport::flushEvents();
    EXPECT_EQ(opened, anySaved ? QList<QUrl>{QUrl::fromLocalFile(exportRoot())} : QList<QUrl>{}) << "the folder opens after a save";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RepairedExportTest,
    ::testing::Values(
        RepairedCase{"one_result", {{"clip.mp4", {"r.mp4"}}}, {}, 0, VideoRepair, "Save Completed", "Saved: 1 videos", "1/1",
                     {"clip_Repaired.mp4"}, {true}, "Success", "Save_Suc"},
        RepairedCase{"three_results", {{"scan.tif", {"a.jpg", "b.png", "c.jpg"}}}, {}, 0, PhotoRepair, "Save Completed", "Saved: 3 photos", "3/3",
                     {"scan_1_Repaired.jpg", "scan_2_Repaired.png", "scan_3_Repaired.jpg"}, {true}, "Success", "Save_Suc"},
        RepairedCase{"zip_is_one_folder", {{"box.zip", {"in/x.txt", "in/sub/y.txt"}}}, {}, 0, DocumentRepair, "Save Completed", "Saved: 1 files",
                     "1/1", {"box_Repaired/", "box_Repaired/sub/", "box_Repaired/sub/y.txt", "box_Repaired/x.txt"}, {true}, "Success", "Save_Suc"},
        RepairedCase{"clash_takes_next_number", {{"clip.mp4", {"r.mp4"}}}, {"clip_Repaired.mp4", "clip_Repaired_1.mp4"}, 0, AudioRepair,
                     "Save Completed", "Saved: 1 audio", "1/1", {"clip_Repaired.mp4", "clip_Repaired_1.mp4", "clip_Repaired_2.mp4"}, {true},
                     "Success", "Save_Suc"},
        RepairedCase{"empty_list", {}, {}, 0, VideoRepair, "Save Failed", "Save Failed: 0 files", "0/0", {}, {}, "Fail", "Save_Fail"},
        RepairedCase{"model_without_results", {{"none.mp4", {}}, {"clip.mp4", {"r.mp4"}}}, {}, 0, VideoRepair, "Save Completed",
                     "Saved: 1 videos | Save Failed: 1 videos", "1/1", {"clip_Repaired.mp4"}, {false, true}, "PartSuc", "Save_PartSuc"},
        RepairedCase{"stop_after_two_of_five",
                     {{"a.doc", {"a.doc"}}, {"b.doc", {"b.doc"}}, {"c.doc", {"c.doc"}}, {"d.doc", {"d.doc"}}, {"e.doc", {"e.doc"}}},
                     {}, 2, DocumentRepair, "Save Completed", "Saved: 2 files | Save Failed: 1 files", "2/5",
                     {"a_Repaired.doc", "b_Repaired.doc"}, {true, false, false, false, false}, "Stop", "Save_PartSuc"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Copies through the small program in the test folder, as another user or with a cap on the size
// of written files, and answers its exit code (the copy's errno).
ExportWindowController::CopySeam fakeCopy(const QStringList& options)
{
    // The options are captured by value because the seam is called long after fakeCopy() has
    // returned.
    return [options](const QString& from, const QString& to) {
        QProcess process;
        process.start(QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/FakeCopyItem"), options + QStringList{from, to});
        // False on a timeout and also when the program could not be started; -1 is no errno, so
        // such a run cannot match an expected code.
        if (!process.waitForFinished(30000))
            return -1;
        // After a crash the exit code means nothing, so only a normal exit is passed on as the
        // copy's result.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
}

struct FailureCase
{
    const char* name;
    // May be empty. It gets the export folder and the path of the second result, and runs before
    // the export begins.
    std::function<void(const QString& exportRoot, const QString& second)> prepare;
    // Builds the seam instead of holding it, so that the choice by user is made when the test runs
    // and not when the table is set up.
    std::function<ExportWindowController::CopySeam()> seam;
    quint64 saved;
    quint64 failed;
    // The errno as decimal text, the form in which the sheet reports it; "28" is ENOSPC.
    const char* code;
    QStringList tree;
    std::vector<bool> marks;
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c)
{
    return os << c.name;
}

class ExportFailureTest : public Fixture, public ::testing::WithParamInterface<FailureCase>
{
};

// Two sources of one result each; a failure counts, keeps its errno, leaves no partial or
// temporary file and changes no source.
TEST_P(ExportFailureTest, CountsTheFailureAndLeavesNothingHalfWritten)
{
    const FailureCase& c = GetParam();
    // The copy program may run as another user: it must reach the results and the folder.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    const QString first = dir.filePath("results/a.mp4");
    const QString second = dir.filePath("results/b.mp4");
    write(first, "first result");
    write(second, "second result");
    // Qt's flags use one hex digit each for owner, user, group and other, so 0x7755 means
    // rwxr-xr-x: others may enter and read, but not write.
    QFile::setPermissions(dir.filePath("results"), QFileDevice::Permissions(0x7755));
    auto a = repaired("/src/a.mp4", {first});
    auto b = repaired("/src/b.mp4", {second});
    ExportWindowController* sheet = newSheet();
    // Has to follow newSheet(): the folder exists only once the export path has been set.
    QFile::setPermissions(dir.filePath("chosen"), QFileDevice::Permissions(0x7755));
    if (c.prepare)
        c.prepare(exportRoot(), second);
    if (c.seam)
        ExportWindowController::setCopyItemForTesting(c.seam());
    sheet->setRepairedFileModels({a, b});
    sheet->beginSheetCompletionHandler();
    ASSERT_TRUE(toFinishPane(sheet));

    EXPECT_EQ(sheet->succeedCount(), c.saved);
    EXPECT_EQ(sheet->failedCount(), c.failed);
    EXPECT_EQ(sheet->failedErrorCode(), c.code);
    EXPECT_EQ(tree(exportRoot()), c.tree);
    EXPECT_EQ(a->isExportSuccess(), c.marks[0]);
    EXPECT_EQ(b->isExportSuccess(), c.marks[1]);
    EXPECT_EQ(read(first), "first result");
    // One row deletes the second result before the export, so there is nothing to compare there.
    if (QFileInfo::exists(second)) {
        EXPECT_EQ(read(second), "second result");
    }
    // Takes back the read-only mode set by the first row, so the folder is writable again before
    // the temporary directory is removed.
    QFile::setPermissions(exportRoot(), QFileDevice::Permissions(0x7755));
}

// Permission bits do not stop root, so as root the read-only row copies through the program under
// another user id; otherwise the empty seam leaves the normal copy in place. Both give 13, EACCES.
// The "disk_full" row limits the size of written files to less than either result needs, which
// gives 27, EFBIG, for both. The last two rows fail only the second file and show that the first
// one is still saved and marked.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportFailureTest,
    ::testing::Values(
        FailureCase{"read_only_folder",
                    [](const QString& root, const QString&) { ASSERT_TRUE(QFile::setPermissions(root, QFileDevice::Permissions(0x5555))); },
                    [] { return ::geteuid() == 0 ? fakeCopy({"--uid", "65534"}) : ExportWindowController::CopySeam{}; }, 0, 2, "13", {},
                    {false, false}},
        FailureCase{"disk_full", {}, [] { return fakeCopy({"--fsize", "4"}); }, 0, 2, "27", {}, {false, false}},
        FailureCase{"no_space_in_the_second_file",
                    [](const QString&, const QString&) {
                        FileManager::setWriteSeamForTesting([](const QString& destination, qint64) {
                            // Returning 0 lets the write go ahead, so only the second file runs
                            // out of space.
                            return destination.endsWith("b_Repaired.mp4") ? ENOSPC : 0;
                        });
                    },
                    {}, 1, 1, "28", {"a_Repaired.mp4"}, {true, false}},
        FailureCase{"source_gone_before_its_turn", [](const QString&, const QString& second) { QFile::remove(second); }, {}, 1, 1, "2",
                    {"a_Repaired.mp4"}, {true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// A name taken between the search and the copy is not replaced: the next number is used.
TEST_F(Fixture, NameTakenAfterTheSearchMovesOnToTheNextNumber)
{
    const QString result = dir.filePath("results/r.mp4");
    write(result, "repaired");
    auto clip = repaired("/src/clip.mp4", {result});
    ExportWindowController* sheet = newSheet();
    ExportWindowController::setCopyItemForTesting([](const QString& from, const QString& to) {
        // By now the sheet has settled on this name, so the real copy meets an existing file and
        // answers EEXIST. The retry comes with clip_Repaired_1.mp4, which does not match, and goes
        // straight through.
        if (to.endsWith("clip_Repaired.mp4"))
            write(to, "someone else's");
        return FileManager::copyItem(from, to);
    });
    sheet->setRepairedFileModels({clip});
    sheet->beginSheetCompletionHandler();
    ASSERT_TRUE(toFinishPane(sheet));
    EXPECT_EQ(read(exportRoot() + "/clip_Repaired.mp4"), "someone else's");
    EXPECT_EQ(read(exportRoot() + "/clip_Repaired_1.mp4"), "repaired");
    // The refused first attempt must not count as a failure or as a second file.
    EXPECT_EQ(sheet->succeedCount(), 1u);
    EXPECT_TRUE(clip->isExportSuccess());
}

// A stop confirmed after the last copy changes no count, and the one finish pane stands.
TEST_F(Fixture, StopAfterTheLastCopyChangesNothing)
{
    const QString result = dir.filePath("results/r.mp4");
    write(result, "repaired");
    auto clip = repaired("/src/clip.mp4", {result});
    ExportWindowController* sheet = newSheet();
    sheet->setRepairedFileModels({clip});
    sheet->beginSheetCompletionHandler();
    // The copy is over, but the finish pane waits for the test clock, which has not moved yet. The
    // stop question is opened in exactly this gap.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->isFinished(); }));
    sheet->stopAction();
    EXPECT_EQ(sheet->currentPane()->objectName(), "stopContainer");
    sheet->ensureStopAction();
    ASSERT_TRUE(toFinishPane(sheet));
    // Gives anything still waiting on the clock its chance to run, so a second finish pane would
    // show up in the event count below.
    clock->advance(500ms);
    TestSupport::flushEvents();
    EXPECT_EQ(sheet->succeedCount(), 1u);
    EXPECT_EQ(sheet->failedCount(), 0u);
    EXPECT_FALSE(sheet->isStop());
    EXPECT_EQ(label(sheet, "finishCountText")->text(), "Saved: 1 videos");
    EXPECT_EQ(labelsOf("SaveFile", "Result_Save").size(), 1);
    // The confirmation came too late to stop anything, so it is not reported as a stop either.
    EXPECT_TRUE(labelsOf("Save", "Click_Stop").isEmpty());
    EXPECT_TRUE(clip->isExportSuccess());
}

// Escape and the window's close act as the shown pane's second button.
TEST_F(Fixture, EscapeIsThePanesSecondButton)
{
    ExportWindowController* sheet = newSheet();
    QPointer<ExportWindowController> alive = sheet;
    // Held at the copy so the progress pane stays up.
    auto release = std::make_shared<std::atomic<bool>>(false);
    const QString result = dir.filePath("results/r.mp4");
    write(result, "repaired");
    ExportWindowController::setCopyItemForTesting([release](const QString& from, const QString& to) {
        // Blocks only the copying thread; the test goes on here and changes panes until it sets
        // the flag.
        while (!*release)
            QThread::msleep(1);
        return FileManager::copyItem(from, to);
    });
    sheet->setRepairedFileModels({repaired("/src/clip.mp4", {result})});
    sheet->beginSheetCompletionHandler();
    ASSERT_EQ(sheet->currentPane()->objectName(), "progressContainer");
    // reject() is what Escape calls in a dialog; on the progress pane it must ask first and not
    // end the sheet.
    sheet->reject();
    EXPECT_EQ(sheet->currentPane()->objectName(), "stopContainer");
    EXPECT_EQ(label(sheet, "stopWindowText")->text(), "Some files have not been exported. Are you sure you want to cancel the export?");
    // On the stop pane the second button means carry on, so closing the window returns to the
    // progress and the sheet stays open.
    sheet->close();
    EXPECT_EQ(sheet->currentPane()->objectName(), "progressContainer");
    *release = true;
    ASSERT_TRUE(toFinishPane(sheet));
    // The same call now ends the sheet; deletion takes effect in the flush, after which the
    // guarded pointer is null.
    sheet->reject();
    TestSupport::flushEvents();
    EXPECT_TRUE(alive.isNull()) << "OK on the finish pane ends the sheet";
}

// Too little room for the results: an alert says so, no sheet shows and nothing is copied.
TEST_F(Fixture, TooLittleRoomShowsTheAlertOnly)
{
    const QString result = dir.filePath("results/r.mp4");
    write(result, "repaired");
    auto clip = repaired("/src/clip.mp4", {result});
    // Four bytes free against the eight of "repaired", so the room check must fail.
    Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(4); });
    ExportWindowController* sheet = newSheet();
    sheet->setRepairedFileModels({clip});
    sheet->beginSheetCompletionHandler();
    // Read directly after the begin call: the room is checked before anything is copied, and the
    // alert has become the current sheet.
    auto* alert = qobject_cast<AlertWindowController*>(Utilities::currentSheet());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->middleLabel()->text(), "Repair failed due to insufficient disk space. Please free up some disk space and try again.");
    alert->closeAction();
    TestSupport::flushEvents();
    EXPECT_TRUE(tree(exportRoot()).isEmpty());
    EXPECT_FALSE(clip->isExportSuccess());
}

} // namespace
