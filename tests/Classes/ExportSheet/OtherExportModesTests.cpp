// The file-list, expanded-image and cloud-result forms of the export sheet.
#include "ExportSheetSupport.h"

#include "CustomUI/View/GradientProgressView.h"
#include "Model/RepairFileType.h"

#include <QPointer>

using namespace ExportTest;

namespace {

// Opens a sheet in each of three forms, brings it to its end and reads the outcome from its
// labels, the export folder and the models. The list and expanded-image forms copy files, so their
// tests wait in toFinishPane() for the copy and then for the test clock. The cloud form gets its
// progress and its end from the caller, so those tests report both themselves and can check the
// sheet straight after each call. Its cancel handler only counts, which shows whether stopping or
// closing reached the download, and how often.
struct MarkCase
{
    const char* name;
    QStringList listed;    // the list saved, by result name ("-" for an entry without a path)
    QStringList recovered; // the previewed item's results
    QStringList missing;   // results gone before the export
    bool marked;
};

std::ostream& operator<<(std::ostream& os, const MarkCase& c)
{
    return os << c.name;
}

class ListExportMarkTest : public Fixture, public ::testing::WithParamInterface<MarkCase>
{
};

// The previewed item is marked exported only when the list saved is exactly its results and all
// of them were saved.
TEST_P(ListExportMarkTest, MarksOnlyACompleteSaveOfTheItemsResults)
{
    const MarkCase& c = GetParam();
    // "-" becomes an empty path, which stands for an entry that has no file at all.
    const auto path = [&](const QString& name) { return name == "-" ? QString() : dir.filePath("results/" + name); };
    for (const QString& name : c.recovered + c.listed) {
        if (name != "-")
            write(path(name), name.toUtf8());
    }
    // Removed only after the models' files were written: the path stays in both lists, but its
    // copy must fail.
    for (const QString& name : c.missing)
        QFile::remove(path(name));
    QStringList recoveredPaths;
    for (const QString& name : c.recovered)
        recoveredPaths << path(name);
    auto source = repaired(dir.filePath("scan.tif"), recoveredPaths);
    QList<std::shared_ptr<FileModel>> list;
    for (const QString& name : c.listed)
        list << fileModel(path(name));

    ExportWindowController* sheet = newSheet();
    sheet->setRepairedFileModels({source});
    // This is the previewed item, the one whose mark the test reads at the end.
    sheet->setSourceRepairedFileModel(source);
    sheet->setSourcePath(source->filePath());
    sheet->beginSheetWithExportFiles(list);
    ASSERT_TRUE(toFinishPane(sheet));
    EXPECT_EQ(source->isExportSuccess(), c.marked);
}

// Equal length is not enough for a mark: "one_twice" saves {a, a} against results {a, b}, two
// entries each, and b was never saved. Equal lists are not enough either: "entry_without_path" and
// "one_failed" match their results entry by entry but hold one that cannot be saved, and
// "empty_list" matches with nothing saved. Order does not matter, as "other_order" shows.
INSTANTIATE_TEST_SUITE_P(
    Table, ListExportMarkTest,
    ::testing::Values(MarkCase{"same_list", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}, {}, true},
                      MarkCase{"other_order", {"b.jpg", "a.jpg"}, {"a.jpg", "b.jpg"}, {}, true},
                      MarkCase{"single", {"a.jpg"}, {"a.jpg"}, {}, true},
                      MarkCase{"part_of_them", {"a.jpg"}, {"a.jpg", "b.jpg"}, {}, false},
                      MarkCase{"one_twice", {"a.jpg", "a.jpg"}, {"a.jpg", "b.jpg"}, {}, false},
                      MarkCase{"entry_without_path", {"a.jpg", "-"}, {"a.jpg", "-"}, {}, false},
                      MarkCase{"one_failed", {"a.jpg", "b.jpg"}, {"a.jpg", "b.jpg"}, {"b.jpg"}, false},
                      MarkCase{"empty_list", {}, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fixture, ListExportNamesAfterTheSourceAndShowsTheFirstFile)
{
    write(dir.filePath("results/x.png"), "x");
    write(dir.filePath("results/y.jpg"), "y");
    ExportWindowController* sheet = newSheet();
    sheet->setSourcePath("/src/scan.tif");
    sheet->beginSheetWithExportFiles({fileModel(dir.filePath("results/x.png")), fileModel(dir.filePath("results/y.jpg"))});
    ASSERT_TRUE(toFinishPane(sheet));
    // The stem comes from the source path, the number from the place in the list and the extension
    // from each result, so y.jpg as second entry becomes scan_2_Repaired.jpg.
    EXPECT_EQ(tree(exportRoot()), (QStringList{"scan_1_Repaired.png", "scan_2_Repaired.jpg"}));
    // The name label keeps the first file even when the index has reached the last one.
    EXPECT_EQ(label(sheet, "exportFileNameText")->text(), "x.png");
    EXPECT_EQ(label(sheet, "exportIndex")->text(), "2/2");
}

// The expanded image keeps its own name; the caller presents the sheet and reads the count in
// its completion, once the sheet has ended.
TEST_F(Fixture, ExpandedImageSavedTwiceThenAFailure)
{
    Utilities::setCurrentFunction(PhotoRepair);
    const QString image = dir.filePath("expanded/p.jpg");
    write(image, "expanded");
    // The runs share one export folder, so their order matters: the first takes p.jpg and the
    // second, saving the same image, has to move on to p_1.jpg. The third path is never written,
    // so its copy fails, yet the index still reads 1/1 because it counts the file as handled.
    const struct
    {
        QString path;
        const char* saved;
        const char* title;
        const char* count;
        quint64 succeed;
    } runs[] = {
        {image, "p.jpg", "Save Completed", "Saved: 1 photos", 1},
        {image, "p_1.jpg", "Save Completed", "Saved: 1 photos", 1},
        {dir.filePath("expanded/gone.jpg"), nullptr, "Save Failed", "Save Failed: 1 files", 0},
    };
    for (const auto& run : runs) {
        ExportWindowController* sheet = newSheet();
        sheet->setFileType(1);
        // Left empty until the completion runs. A plain 0 would let the failing run, which expects
        // 0, pass without any completion.
        std::optional<quint64> seenInCompletion;
        sheet->beginSheetCompletionHandler([&](qint64) { seenInCompletion = sheet->succeedCount(); });
        sheet->startExportAIExpandImage(fileModel(run.path));
        ASSERT_TRUE(toFinishPane(sheet));
        EXPECT_EQ(label(sheet, "finishTitle")->text(), run.title);
        EXPECT_EQ(label(sheet, "finishCountText")->text(), run.count);
        EXPECT_EQ(label(sheet, "exportIndex")->text(), "1/1");
        if (run.saved) {
            EXPECT_EQ(read(exportRoot() + "/" + run.saved), "expanded");
        }
        sheet->viewResultAction();
        // The completion has to run before the next line reads its value, and while the local it
        // captures by reference still exists.
        TestSupport::flushEvents();
        EXPECT_EQ(seenInCompletion, run.succeed);
    }
    EXPECT_EQ(tree(exportRoot()), (QStringList{"p.jpg", "p_1.jpg"}));
    EXPECT_EQ(read(image), "expanded");
}

class CloudExportTest : public Fixture
{
protected:
    int cancels = 0;
    ExportWindowController* begin()
    {
        ExportWindowController* sheet = newSheet();
        sheet->setFileType(2);
        // The handler captures the fixture. TearDown closes a sheet that is still current, so a
        // late cancel finds the counter alive.
        sheet->beginCloudEnhanceExportWithFileName("trip.mp4", [this] { ++cancels; });
        return sheet;
    }
    static double bar(ExportWindowController* sheet) { return sheet->findChild<GradientProgressView*>("exportProgress")->progress(); }
    // The cloud flow reports its own export: the sheet's end, whatever it is, sends nothing.
    static qsizetype eventCount() { return VyGALogManager::shared().recordedEvents().size(); }
};

TEST_F(CloudExportTest, ProgressIsClampedAndTheEndIsFinal)
{
    ExportWindowController* sheet = begin();
    // Taken after the sheet has opened, so that only events sent from here on count as a
    // difference.
    const qsizetype events = eventCount();
    EXPECT_EQ(label(sheet, "exportFileNameText")->text(), "trip.mp4");
    const struct
    {
        double report;
        double shown;
        // The index follows the clamped value: 1.3 is shown as 1.0 and gives 1/1, and -0.2 is
        // shown as 0.0 and takes it back to 0/1.
        const char* index;
    } reports[] = {{0.4, 0.4, "0/1"}, {1.3, 1.0, "1/1"}, {-0.2, 0.0, "0/1"}};
    for (const auto& r : reports) {
        sheet->updateCloudEnhanceExportProgress(r.report);
        EXPECT_DOUBLE_EQ(bar(sheet), r.shown) << r.report;
        EXPECT_EQ(label(sheet, "exportIndex")->text(), r.index) << r.report;
    }
    sheet->completeCloudEnhanceExportWithSuccess(true);
    // No clock step comes before this check: the cloud form shows its finish pane at once.
    EXPECT_TRUE(sheet->showsFinishPane());
    EXPECT_EQ(label(sheet, "finishTitle")->text(), "Save Completed");
    EXPECT_EQ(label(sheet, "finishCountText")->text(), "Saved: 1 videos");
    sheet->completeCloudEnhanceExportWithSuccess(false);
    sheet->updateCloudEnhanceExportProgress(0.1);
    EXPECT_EQ(label(sheet, "finishTitle")->text(), "Save Completed") << "a second end changes nothing";
    // The last accepted report left the bar at 0.0, so it was the successful end that filled it,
    // and the late 0.1 was ignored.
    EXPECT_DOUBLE_EQ(bar(sheet), 1.0);
    EXPECT_EQ(sheet->succeedCount(), 1u);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(eventCount(), events) << "a success sends no analytics";
    sheet->viewResultAction();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(exportRoot())});
}

TEST_F(CloudExportTest, StopCancelsTheDownloadOnceAndShowsTheFailure)
{
    ExportWindowController* sheet = begin();
    const qsizetype events = eventCount();
    sheet->stopAction();
    EXPECT_EQ(label(sheet, "stopWindowText")->text(), "Are you sure you want to stop exporting?");
    sheet->ensureStopAction();
    // A repeated confirmation must not run the cancel handler again.
    sheet->ensureStopAction();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(sheet->showsFinishPane());
    EXPECT_EQ(label(sheet, "finishTitle")->text(), "Save Failed");
    EXPECT_EQ(label(sheet, "finishCountText")->text(), "Save Failed: 1 videos");
    EXPECT_TRUE(sheet->findChild<QWidget*>("finishOkBtn")->isHidden());
    EXPECT_EQ(sheet->failedCount(), 1u);
    // Turns null when the sheet is deleted, which shows that the button ended the sheet instead of
    // opening the folder.
    QPointer<ExportWindowController> alive = sheet;
    sheet->viewResultAction();
    TestSupport::flushEvents();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(eventCount(), events) << "a stop sends no analytics";
}

TEST_F(CloudExportTest, ClosingWhileTheDownloadRunsCancelsIt)
{
    ExportWindowController* sheet = begin();
    sheet->updateCloudEnhanceExportProgress(0.5);
    sheet->closeAction();
    TestSupport::flushEvents();
    // Closing skips the stop question but must still cancel, as the download has not reported its
    // end.
    EXPECT_EQ(cancels, 1);
}

TEST_F(CloudExportTest, AFailedDownloadShowsTheFailure)
{
    ExportWindowController* sheet = begin();
    const qsizetype events = eventCount();
    sheet->updateCloudEnhanceExportProgress(0.3);
    sheet->completeCloudEnhanceExportWithSuccess(false);
    EXPECT_EQ(label(sheet, "finishCountText")->text(), "Save Failed: 1 videos");
    EXPECT_DOUBLE_EQ(bar(sheet), 0.3) << "the bar stays where it was";
    // Read through the property system, so the test does not depend on the button's class.
    EXPECT_EQ(sheet->findChild<QWidget*>("openFolderBtn")->property("text").toString(), "OK");
    sheet->closeAction();
    TestSupport::flushEvents();
    // The download had already ended, so closing finds nothing to cancel, unlike a close in
    // mid-download.
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(eventCount(), events) << "a failure sends no analytics";
}

} // namespace
