/*
 * Imports small files through the shared RepairFileManager and checks what each import leaves
 * behind: models, view models, counts, delegate calls and the oversize counter. The current
 * function on NavigationItemView decides which kind an import belongs to, so it has to be set
 * before the import. The manager and that setting outlive a test, which is why the ImportTest
 * fixture resets them around each case and installs a recording delegate. The last two tables work
 * without the fixture, because the panel's type lists and name filters come from static calls that
 * take the tool and page types as arguments.
 */
#include "Manager/RepairFileManager.h"
#include "Manager/RepairImporter.h"

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "RealFixtures.h"

#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QImage>
#include <QMainWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "Manager/RepairFileDelegate.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Paths.h"
#include "TestSupport.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/ImportWindowController.h"

namespace {

RepairFileManager& engine()
{
    return RepairFileManager::defaultManager();
}

// Keeps what the engine reports so that a test can compare it afterwards. Callbacks run on the
// importing thread, and one test imports from eight threads at once, so each append takes the
// lock.
class RecordingDelegate : public IgnoringRepairFileDelegate
{
public:
    void importFileFinished(const std::shared_ptr<FileModel>& model) override
    {
        std::lock_guard lock(mutex);
        imported << model;
        threads << std::this_thread::get_id();
    }
    void importFileViewModelFinished(const std::shared_ptr<FileViewModel>& viewModel) override
    {
        std::lock_guard lock(mutex);
        viewModels << viewModel;
    }

    // Guards the lists during callbacks. The tests read them without it, after the imports have
    // returned or their threads have been joined.
    std::mutex mutex;
    QList<std::shared_ptr<FileModel>> imported;
    QList<std::shared_ptr<FileViewModel>> viewModels;
    QList<std::thread::id> threads;
};

// GoogleTest builds a new fixture object for each test, so the folder and the delegate are fresh
// every time, while the engine is the same object throughout and has to be emptied by hand.
class ImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        engine().removeAll();
        // removeAll() leaves the repair history in place, so the record list needs its own clear;
        // otherwise results from one test would show up in the next.
        engine().repairedRecordModels().clear();
        engine().lostFileModels().clear();
        // The starting tool for each test; tests for another kind set theirs after this.
        NavigationItemView::setCurrentFunction(PhotoRepair);
        // The setters share one signature, so a loop over member pointers gives all four kinds the
        // same recorder, and a test can read it whichever tool it uses.
        for (auto setter : {&RepairFileManager::setVideoDelegate, &RepairFileManager::setImageDelegate,
                            &RepairFileManager::setDocumentDelegate, &RepairFileManager::setAudioDelegate})
            (engine().*setter)(delegate);
    }
    void TearDown() override
    {
        engine().removeAll();
        engine().repairedRecordModels().clear();
        // 8 is the value the import table uses for its no-tool row.
        NavigationItemView::setCurrentFunction(8);
    }

    // Makes a file in the test's folder and returns its path. The default bytes are no valid photo
    // or document, which is enough for the plain repair imports here. The file is closed when f
    // goes out of scope, so its content is written out before the caller imports it.
    QString write(const QString& name, const QByteArray& bytes = QByteArray("some bytes of a damaged file"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // A BMP whose header claims width x height; QImageReader::size() reads only the header.
    QString bmpHeader(const QString& name, qint32 width, qint32 height)
    {
        return write(name, RealFixtures::bmpHeader(width, height));
    }

    QTemporaryDir dir;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// ---- The import cases as one table ------------------------------------------------------------

struct ImportCase
{
    const char* name;
    RepairFileType tool;
    // Files to make: name and size (0: empty file; -1: not made at all).
    std::vector<std::pair<const char*, int>> files;
    // Imports in order: file index and append.
    std::vector<std::pair<int, bool>> imports;
    // Which imports answer a listed model (L), an unlisted empty model (E) or nothing (N).
    const char* answers;
    // Paths of the kind's imported list afterwards, as file indexes in list order.
    std::vector<int> listed;
};

// ImportTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ImportTable : public ImportTest, public ::testing::WithParamInterface<ImportCase>
{
};

// Plays one row: makes the files, runs the imports in order while noting one letter for each, then
// compares the lists, the count and the delegate calls. In same-path-twice the second import of
// a.jpg answers null, so the letters are "LN" and a single model, view model, count and pair of
// callbacks remain.
TEST_P(ImportTable, ListsCountsAndDelegateFollowTheImports)
{
    const ImportCase& c = GetParam();
    NavigationItemView::setCurrentFunction(c.tool);
    QStringList paths;
    // The paths keep the order of the row's files, so the indexes in imports and listed address
    // them directly.
    for (const auto& [name, size] : c.files)
        paths << (size < 0 ? dir.filePath(name) : write(name, QByteArray(size, 'x')));

    QString answers;
    for (const auto& [index, append] : c.imports) {
        const auto model = engine().importFile(paths[index], append);
        // Null has to be tested first, since only an existing model can be asked for its size.
        // Zero bytes then marks the model that is returned to the caller without being listed.
        answers += !model ? 'N' : model->bytes() == 0 ? 'E' : 'L';
    }
    EXPECT_EQ(answers.toStdString(), c.answers);

    // A tool with no case of its own, such as PhotoEnhance, is checked against the audio lists,
    // which must stay empty for it.
    const auto state = [&]() -> std::tuple<FileModelList*, FileViewModelList*> {
        switch (c.tool) {
        case VideoRepair: return {&engine().repairVideoModels(), &engine().fileRepairVideoModels()};
        case PhotoRepair: return {&engine().repairImageModels(), &engine().fileRepairImageModels()};
        case DocumentRepair: return {&engine().repairDocumentModels(), &engine().fileRepairDocumentModels()};
        default: return {&engine().repairAudioModels(), &engine().fileRepairAudioModels()};
        }
    }();
    const auto models = std::get<0>(state)->snapshot();
    const auto viewModels = std::get<1>(state)->snapshot();
    // With 8 current, the current count is the audio count, so it is compared with that one and
    // the row ends here.
    if (c.tool == 8) {
        EXPECT_TRUE(models.isEmpty());
        EXPECT_EQ(engine().currentUnrepairedFilesCount(), engine().repairAudioCount());
        return;
    }
    // These two checks stop the test on failure because the loop below indexes both lists and
    // would run past the end of a shorter one.
    ASSERT_EQ(models.size(), qsizetype(c.listed.size()));
    ASSERT_EQ(viewModels.size(), models.size());
    for (size_t i = 0; i < c.listed.size(); ++i) {
        EXPECT_EQ(models[qsizetype(i)]->filePath(), paths[c.listed[i]]) << "position " << i;
        // Both lists keep the same order: the view model at a position wraps the model at that
        // position, also after a prepend.
        EXPECT_EQ(viewModels[qsizetype(i)]->model(), models[qsizetype(i)]) << "position " << i;
        EXPECT_EQ(models[qsizetype(i)]->fileType(), c.tool);
    }
    EXPECT_EQ(engine().currentUnrepairedFilesCount(), qint64(c.listed.size()));
    EXPECT_EQ(delegate->imported.size(), qsizetype(c.listed.size()));
    EXPECT_EQ(delegate->viewModels.size(), qsizetype(c.listed.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportTable,
    ::testing::Values(
        ImportCase{"same-path-twice", PhotoRepair, {{"a.jpg", 10}}, {{0, true}, {0, true}}, "LN", {0}},
        ImportCase{"case-differs", PhotoRepair, {{"a.jpg", 10}, {"A.jpg", 10}}, {{0, true}, {1, true}}, "LL", {0, 1}},
        ImportCase{"zero-bytes", PhotoRepair, {{"empty.jpg", 0}}, {{0, true}}, "E", {}},
        ImportCase{"missing", VideoRepair, {{"gone.mp4", -1}}, {{0, true}}, "N", {}},
        ImportCase{"prepend-puts-newest-first", DocumentRepair, {{"a.pdf", 5}, {"b.pdf", 5}, {"c.pdf", 5}},
                   {{0, true}, {1, false}, {2, true}}, "LLL", {1, 0, 2}},
        ImportCase{"audio-kind", AudioRepair, {{"a.wav", 5}}, {{0, true}}, "L", {0}},
        ImportCase{"no-tool", 8, {{"a.wav", 5}}, {{0, true}}, "N", {}},
        ImportCase{"enhance-page-number-is-no-repair-tool", PhotoEnhance, {{"a.jpg", 5}}, {{0, true}}, "N", {}}),
    [](const ::testing::TestParamInfo<ImportCase>& info) {
        // GoogleTest allows letters, digits and underscores in a test name, so the dashes have to
        // go.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Eight threads import the same path and exactly one may get a model. If looking for a duplicate
// and listing the file were separate steps, two threads could both find the path absent and both
// list it.
TEST_F(ImportTest, ConcurrentImportsOfOnePathListItOnce)
{
    const QString path = write("holiday.jpg");
    std::atomic<int> listed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (engine().importImageFile(path, true))
                ++listed;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(engine().repairImageModels().size(), 1);
    EXPECT_EQ(engine().fileRepairImageModels().size(), 1);
    EXPECT_EQ(engine().repairImageCount(), 1);
}

// First a repaired result alone, with no file waiting for repair, makes an import of its path
// answer null. Once that result is cleared, the same path is imported on a second thread, and the
// delegate must be called on that thread.
TEST_F(ImportTest, ARepairedFileStaysADuplicateAfterItsCardWentAndDelegateRunsOnTheImportingThread)
{
    const QString path = write("a.jpg");
    auto result = RepairedFileModel::create();
    result->setFilePath(path);
    engine().repairedImageModels().append(result);
    EXPECT_EQ(engine().importFile(path, true), nullptr);

    engine().repairedImageModels().clear();
    std::thread::id importer;
    std::thread t([&] {
        importer = std::this_thread::get_id();
        engine().importFile(path, true);
    });
    t.join();
    // One entry also shows that the refused import above never reached the delegate. The thread id
    // can be read without a lock because join() has returned.
    ASSERT_EQ(delegate->threads.size(), 1);
    EXPECT_EQ(delegate->threads.first(), importer);
}

// The limit is inclusive: 7680 x 4320 is listed, while one more pixel of width is refused and
// counted. The text file is refused as well, but as it has no size to measure, the oversize
// counter stays at before + 1.
TEST_F(ImportTest, EnhancementPhotosAreMeasuredFromTheHeader)
{
    const qint32 before = ImportWindowController::oversizeFileCount();
    EXPECT_NE(engine().importEnhanceImageFile(bmpHeader("limit.bmp", 7680, 4320), true), nullptr);
    EXPECT_EQ(ImportWindowController::oversizeFileCount(), before);
    EXPECT_EQ(engine().importEnhanceImageFile(bmpHeader("over.bmp", 7681, 4320), true), nullptr);
    EXPECT_EQ(ImportWindowController::oversizeFileCount(), before + 1);
    EXPECT_EQ(engine().importEnhanceImageFile(write("nosize.jpg", "not an image"), true), nullptr);
    EXPECT_EQ(ImportWindowController::oversizeFileCount(), before + 1);
    // Enhancement imports list the model only: no view model, no duplicate check.
    EXPECT_EQ(engine().repairImageModels().size(), 1);
    EXPECT_TRUE(engine().fileRepairImageModels().isEmpty());
    EXPECT_EQ(engine().repairImageCount(), 1);
    EXPECT_EQ(delegate->imported.size(), 1);
}

// Enhancement videos are measured as they are shown (the natural size through the track's
// rotation) and then checked by the real video service of the build tree.
struct EnhanceVideoCase
{
    const char* name;
    int width; // as coded
    int height;
    int rotation;
    bool video; // false: text in a file named like a video
    bool listed;
    int oversized; // growth of the import sheet's count of oversized files
};

class EnhanceVideoTable : public ImportTest, public ::testing::WithParamInterface<EnhanceVideoCase>
{
protected:
    void SetUp() override
    {
        // The base setup selects PhotoRepair, so it must run before VideoRepair is set here.
        ImportTest::SetUp();
        RepairFileManager::setVideoStartTime(1.0); // long since started: no start-up pause
        NavigationItemView::setCurrentFunction(VideoRepair);
    }
    void TearDown() override
    {
        // Done here and not at the end of the test body, because TearDown also runs after a failed
        // ASSERT has left the body early.
        engine().killAllServer();
        // The start time is static and would otherwise carry over into later tests.
        RepairFileManager::setVideoStartTime(0);
        ImportTest::TearDown();
    }
};

// Imports either a generated clip or plain text under the same name, then checks that the answer,
// the oversize counter, the model list and the count all agree with the row. No view model may
// appear in any of the rows.
TEST_P(EnhanceVideoTable, DisplaySizeAndTheServiceDecide)
{
    const EnhanceVideoCase& c = GetParam();
    const QString path = dir.filePath("clip.mp4");
    if (c.video) {
        MediaFixtures::VideoSpec params;
        params.width = c.width;
        params.height = c.height;
        params.rotation = c.rotation;
        // Stops the test if the clip can't be written; a missing file would otherwise look like a
        // refused import.
        ASSERT_TRUE(MediaFixtures::writeMp4(path, params));
    } else {
        write("clip.mp4", "a shopping list, not a video");
    }
    const qint32 before = ImportWindowController::oversizeFileCount();
    const auto model = engine().importEnhanceFile(path, true);
    EXPECT_EQ(model != nullptr, c.listed);
    EXPECT_EQ(ImportWindowController::oversizeFileCount(), before + c.oversized);
    EXPECT_EQ(engine().repairVideoModels().size(), c.listed ? 1 : 0);
    EXPECT_EQ(engine().repairVideoCount(), c.listed ? 1 : 0);
    EXPECT_TRUE(engine().fileRepairVideoModels().isEmpty());
    if (model) {
        EXPECT_GT(model->enhanceDuration(), 0.0);
    }
}

// The quarter turn swaps the sides: 4320 x 7680 is shown as 7680 x 4320 and just fits, while 4322
// x 7680 is shown as 7680 x 4322 and is counted as oversized. The text file is refused without
// touching that counter.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnhanceVideoTable,
    ::testing::Values(EnhanceVideoCase{"portrait-turned-at-the-limit", 4320, 7680, 90, true, true, 0},
                      EnhanceVideoCase{"portrait-turned-over-the-limit", 4322, 7680, 90, true, false, 1},
                      EnhanceVideoCase{"small-landscape", 64, 36, 0, true, true, 0},
                      EnhanceVideoCase{"not-a-video", 0, 0, 0, false, false, 0}),
    [](const ::testing::TestParamInfo<EnhanceVideoCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// The same bitmap is refused while DocumentRepair is current and listed under PhotoRepair, so the
// tool decides before the file does. A path with no file behind it is refused even with a fitting
// tool.
TEST_F(ImportTest, EnhanceImportChoosesByTool)
{
    const QString bmp = bmpHeader("small.bmp", 16, 16);
    NavigationItemView::setCurrentFunction(DocumentRepair);
    EXPECT_EQ(engine().importEnhanceFile(bmp, true), nullptr);
    NavigationItemView::setCurrentFunction(PhotoRepair);
    EXPECT_NE(engine().importEnhanceFile(bmp, true), nullptr);
    EXPECT_EQ(engine().importEnhanceFile(dir.filePath("missing.bmp"), true), nullptr);
}

// ---- Views and removals -------------------------------------------------------------------------

TEST_F(ImportTest, ViewsFollowTheCurrentTool)
{
    NavigationItemView::setCurrentFunction(DocumentRepair);
    EXPECT_EQ(engine().currentRepairedFiles(), &engine().repairedDocumentModels());
    engine().currentUnrepairedFilesCountAdd();
    EXPECT_EQ(engine().repairDocumentCount(), 1);
    // The fallbacks differ when 8 is current: there is no list of repaired files, but the count
    // goes to the audio kind, so the add below raises repairAudioCount().
    NavigationItemView::setCurrentFunction(8);
    EXPECT_EQ(engine().currentRepairedFiles(), nullptr);
    engine().currentUnrepairedFilesCountAdd();
    EXPECT_EQ(engine().repairAudioCount(), 1);
    EXPECT_EQ(engine().currentUnrepairedFilesCount(), 1);
    EXPECT_EQ(engine().currentFileDelegate(), delegate);
    EXPECT_FALSE(engine().repairedFiles(3).has_value());
    ASSERT_TRUE(engine().repairedFiles(PhotoRepair).has_value());

    EXPECT_FALSE(engine().repairingFile());
    // The current function is still 8 here, so repairingFile() reports a document under repair
    // whichever tool is selected. The flag lives in the shared engine and is set back below for
    // the tests that follow.
    engine().setRepairingDocumnet(true);
    EXPECT_TRUE(engine().repairingFile());
    engine().setRepairingDocumnet(false);
}

TEST_F(ImportTest, RemovalsKeepHistoryAndIgnoreUnknownKinds)
{
    NavigationItemView::setCurrentFunction(DocumentRepair);
    engine().importFile(write("a.pdf"), true);
    auto result = RepairedFileModel::create();
    result->setFixResult(1);
    auto output = FileModel::create();
    result->addRepairedFile(output);
    engine().addRuntimeRepairedModel(result);

    // removeOfType() leaves the lists alone for this value, so the document and its count are
    // still there until removeAll() runs.
    engine().removeOfType(DocumentRepair);
    EXPECT_EQ(engine().repairDocumentModels().size(), 1);
    EXPECT_EQ(engine().repairDocumentCount(), 1);

    EXPECT_TRUE(engine().hasUnexportedRepairedFiles()); // only the history holds it
    engine().removeAll();
    EXPECT_TRUE(engine().repairDocumentModels().isEmpty());
    EXPECT_TRUE(engine().fileRepairDocumentModels().isEmpty());
    EXPECT_EQ(engine().repairDocumentCount(), 0);
    EXPECT_EQ(engine().repairedRecordModels().size(), 1);
}

TEST_F(ImportTest, RemoveRepairFileIgnoresAnIndexOutsideTheList)
{
    engine().importFile(write("a.jpg"), true);
    // With one file listed, 5 lies past the end and -1 before the start; both calls must leave the
    // list and the count at 1. Index 0 then removes the model and brings the count down to 0.
    engine().removeRepairFile(5);
    engine().removeRepairFile(-1);
    EXPECT_EQ(engine().repairImageModels().size(), 1);
    EXPECT_EQ(engine().repairImageCount(), 1);
    engine().removeRepairFile(0);
    EXPECT_TRUE(engine().repairImageModels().isEmpty());
    EXPECT_EQ(engine().fileRepairImageModels().size(), 1); // the card's view model is the page's to remove
    EXPECT_EQ(engine().repairImageCount(), 0);
}

struct RemovalCase
{
    const char* name;
    quint64 status;
    bool listed;
    qint64 countAfter; // starting from 2 files
};

class RemoveViewModelTable : public ImportTest, public ::testing::WithParamInterface<RemovalCase>
{
};

// Starts from two files and removes the first view model. Statuses 0, 1 and 2 lower the count from
// 2 to 1, while 5, 7 and 8 leave it at 2. The view model and its model leave their lists in either
// case; the count alone depends on the status.
TEST_P(RemoveViewModelTable, CountGoesDownOnlyForListedFilesStillToRepair)
{
    const RemovalCase& c = GetParam();
    engine().importFile(write("a.jpg"), true);
    engine().importFile(write("b.jpg"), true);
    // This shared pointer keeps the view model alive after it has left the list, so it can be
    // passed to a second removal.
    auto viewModel = engine().fileRepairImageModels().snapshot().first();
    viewModel->setStatus(c.status);
    // For the not-listed row the view model is removed once in advance, so the call under test
    // finds nothing to remove.
    if (!c.listed) {
        engine().removeFileViewModel(viewModel);
        ASSERT_EQ(engine().fileRepairImageModels().size(), 1);
    }
    // Read after the advance removal, because an unlisted view model must leave the count exactly
    // as it is at this point.
    const qint64 before = engine().repairImageCount();
    engine().removeFileViewModel(viewModel);
    EXPECT_EQ(engine().repairImageCount(), c.listed ? c.countAfter : before);
    EXPECT_EQ(engine().fileRepairImageModels().size(), 1);
    EXPECT_EQ(engine().repairImageModels().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveViewModelTable,
    ::testing::Values(RemovalCase{"added", 0, true, 1}, RemovalCase{"waiting", 1, true, 1},
                      RemovalCase{"stopped", 2, true, 1}, RemovalCase{"quick-success", 5, true, 2},
                      RemovalCase{"quick-failure", 7, true, 2}, RemovalCase{"advanced-failure", 8, true, 2},
                      RemovalCase{"not-listed", 0, false, 0}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// ---- Open panel ---------------------------------------------------------------------------------

TEST_F(ImportTest, OpenPanelIsASheetOnTheMainWindowAndMatchesExtensionsInAnyCase)
{
    QMainWindow window;
    window.show();
    Utilities::setMainWindow(&window);
    Utilities::setCurrentSheet(nullptr);
    NavigationItemView::setCurrentFunction(VideoRepair);
    Utilities::setVideoPageType(0);
    // The two names differ only in letter case, so the file system under the temporary folder has
    // to tell them apart.
    const QString upper = write("CLIP.MP4");
    const QString lower = write("clip.mp4");

    QStringList received;
    qint64 response = 0;
    // The call returns with the sheet still open. The handler fills these locals when the panel is
    // accepted, so they have to outlive it.
    engine().openPanelCompletionHandler([&](qint64 r, const QStringList& paths) {
        response = r;
        received = paths;
    });
    auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &window);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    // Named, its patterns hidden.
    EXPECT_EQ(panel->nameFilters(), QStringList{RepairImporter::openPanelNameFilter(VideoRepair, 0, 0)});
    EXPECT_TRUE(panel->nameFilters().value(0).startsWith(QLatin1String("Videos (")));
    EXPECT_TRUE(panel->testOption(QFileDialog::HideNameFilterDetails));
    panel->setDirectory(dir.path());
    // QFileDialog reads a text of quoted names as several files, resolved against the directory
    // set above.
    panel->selectFile(QStringLiteral("\"CLIP.MP4\" \"clip.mp4\""));
    // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(panel, "accept");
    // A closed sheet hands the role of current sheet back to the main window, not to null; the
    // rejected panel below does the same.
    EXPECT_EQ(Utilities::currentSheet(), &window);
    EXPECT_EQ(response, 1);
    EXPECT_EQ(QSet<QString>(received.begin(), received.end()), QSet<QString>({upper, lower}));

    // Rejecting the single-file panel must close it without calling the handler.
    bool called = false;
    engine().openPanelSelectSingleFileCompletionHandler([&](qint64, const QStringList&) { called = true; });
    panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    panel->reject();
    EXPECT_FALSE(called);
    EXPECT_EQ(Utilities::currentSheet(), &window);
    // The window is a local of this test, so the static pointers to it are cleared before it is
    // destroyed.
    Utilities::setMainWindow(nullptr);
    Utilities::setCurrentSheet(nullptr);
}

struct PanelTypesCase
{
    const char* name;
    quint64 tool;
    qint64 videoPage;
    qint64 imagePage;
    qsizetype count;
    const char* sample;
};

class PanelTypesTable : public ::testing::TestWithParam<PanelTypesCase>
{
};

// The page type, not the tool number alone, picks the list: tool 3 with video page 0 gets the same
// 57 types as tool 0, while tool 2 with video page 1 gets 37. The photo_repair row carries video
// page 1 and still gets photo types.
TEST_P(PanelTypesTable, ToolAndPageTypePickTheList)
{
    const auto& c = GetParam();
    const QStringList types = RepairFileManager::openPanelAllowedFileTypes(c.tool, c.videoPage, c.imagePage);
    EXPECT_EQ(types.size(), c.count);
    EXPECT_TRUE(types.contains(QString::fromLatin1(c.sample)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelTypesTable,
    ::testing::Values(PanelTypesCase{"video_repair", 0, 0, 0, 57, "RSV"}, PanelTypesCase{"video_enhance", 2, 1, 0, 37, "XVID"},
                      PanelTypesCase{"video_color_page_zero", 3, 0, 1, 57, "MJPEG"},
                      PanelTypesCase{"photo_repair", 1, 1, 0, 69, "SR2"}, PanelTypesCase{"photo_enhance", 4, 0, 2, 8, "JFIF"},
                      PanelTypesCase{"document", 6, 1, 1, 28, "KEYNOTE"}, PanelTypesCase{"audio", 7, 0, 0, 10, "OGA"},
                      PanelTypesCase{"no_tool", 8, 0, 0, 10, "WEBM"}),
    [](const ::testing::TestParamInfo<PanelTypesCase>& info) { return std::string(info.param.name); });

// Each tool's panel shows its kind by name and matches the same files as before in any letter case.
struct PanelFilterCase
{
    const char* name;
    quint64 tool;
    qint64 videoPage;
    qint64 imagePage;
    const char* filterName;
    QStringList matched;
    QStringList unmatched;
};

class PanelFilterTable : public ::testing::TestWithParam<PanelFilterCase>
{
};

// Takes the panel's filter text apart into its patterns and tries file names against them. The
// number of patterns must equal the number of allowed types, so letter case has to be handled
// inside each pattern and not by extra ones.
TEST_P(PanelFilterTable, NamedFilterMatchesTheToolsTypesInAnyCase)
{
    const auto& c = GetParam();
    const QString filter = RepairImporter::openPanelNameFilter(c.tool, c.videoPage, c.imagePage);
    const QString prefix = QString::fromLatin1(c.filterName) + QStringLiteral(" (");
    ASSERT_TRUE(filter.startsWith(prefix)) << filter.toStdString();
    ASSERT_TRUE(filter.endsWith(QLatin1Char(')')));
    // For "Videos (p1 p2)" the prefix takes 8 of the 14 characters and the closing bracket one
    // more, which leaves the 5 characters "p1 p2" to split at the space.
    const QStringList patterns = filter.mid(prefix.size(), filter.size() - prefix.size() - 1).split(QLatin1Char(' '));
    // One pattern per allowed type: the same accepted files as the type list.
    EXPECT_EQ(patterns.size(), RepairFileManager::openPanelAllowedFileTypes(c.tool, c.videoPage, c.imagePage).size());
    // The converted wildcard is anchored at both ends, so the whole name has to match; that is why
    // a.mp4.txt is turned down although it contains .mp4.
    const auto matches = [&](const QString& name) {
        for (const QString& pattern : patterns) {
            // Case-sensitive, as the panel's own match is.
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch())
                return true;
        }
        return false;
    };
    for (const QString& name : c.matched)
        EXPECT_TRUE(matches(name)) << name.toStdString();
    for (const QString& name : c.unmatched)
        EXPECT_FALSE(matches(name)) << name.toStdString();
}

// Some unmatched names belong to the wider repair lists: rsv is accepted for video repair and cr2
// for photo repair, but the enhancement panels must turn them down.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelFilterTable,
    ::testing::Values(PanelFilterCase{"video_repair", VideoRepair, 0, 0, "Videos", {"a.mp4", "A.MP4", "a.Mov", "c.rsv", "d.MJPEG"}, {"a.mp3", "a.mp4.txt"}},
                      PanelFilterCase{"video_enhance", VideoEnhance, 1, 0, "Videos", {"a.XVID", "a.webm", "b.DVR-MS"}, {"a.rsv"}},
                      PanelFilterCase{"photo_repair", PhotoRepair, 0, 0, "Photos", {"a.jpg", "A.JPG", "a.Cr2", "a.HEIC"}, {"a.mp4"}},
                      PanelFilterCase{"photo_enhance", PhotoEnhance, 0, 1, "Photos", {"a.JFIF", "a.png"}, {"a.cr2"}},
                      PanelFilterCase{"document", DocumentRepair, 0, 0, "Documents", {"a.pdf", "A.PDF", "a.Docx", "a.KEYNOTE"}, {"a.mp4"}},
                      PanelFilterCase{"audio", AudioRepair, 0, 0, "Audio", {"a.mp3", "A.MP3", "a.Flac"}, {"a.mp4"}}),
    [](const ::testing::TestParamInfo<PanelFilterCase>& info) { return std::string(info.param.name); });

} // namespace
