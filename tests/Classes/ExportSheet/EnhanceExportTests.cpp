// The enhance-then-export form: a finished result copied under a new name, or the local engine
// (a scripted fake) run on the source with its output moved in only when it succeeded.
#include "ExportSheetSupport.h"
#include "DriveEngineQueue.h"

#include "../../fakes/FakeAIEngine.h"
#include "Bundle.h"
#include "Model/EnhancdModel.h"
#include "Model/EnhancePageTraits.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "URLSession.h"
#include "UserDefaults.h"
#include <ZoDuzeDod/VyLog.h>

#include <QAbstractButton>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QThread>

#include <atomic>

using namespace ExportTest;
using FakeAIEngine::json;

namespace {

// A last poll answer in which only the end code varies: 0 is success, and the other codes used
// here count as a failed run although the progress says 100.
FakeHttp::Response ended(int code)
{
    return json({{QStringLiteral("progress"), 100}, {QStringLiteral("endCode"), code}, {QStringLiteral("error_status"), 0}});
}

// Keeps each test inside the fixture's temporary folder and replaces the engine and the video
// service with fakes. A test that needs the engine calls startEngine before it opens a sheet; the
// copy tests never create one.
class EnhanceExportTest : public Fixture
{
protected:
    QString oldHome;
    // Null until startEngine is called, and replaced by each further call.
    std::unique_ptr<FakeAIEngine::Engine> engine;
    std::atomic<int> joins{0};

    void SetUp() override
    {
        Fixture::SetUp();
        // Must be read before HOME is overwritten below, or TearDown would restore the temporary
        // path.
        oldHome = qEnvironmentVariable("HOME");
        qputenv("HOME", dir.filePath("home").toUtf8());
        qputenv("XDG_DATA_HOME", (dir.filePath("home") + QStringLiteral("/.local/share")).toUtf8());
        Paths::setPrivateRootForTesting(dir.filePath("private"));
        UserDefaults::setStorageDirectory(dir.filePath("settings"));
        VyLog::shared().setLogPathForTesting(dir.filePath("logs"));
        // Starts no process. The client reaches the fake engine through the address that
        // startEngine stores in the settings.
        ModelHttpHelper::setServerLauncherForTesting([] { return qint32(-999); });
        // The video service joins the frames by writing the output the engine client names.
        ModelHttpHelper::setVideoServiceForTesting({
            [](const QString&, const QString& outDir, int) {
                // Opening for writing is enough to create an empty 1.jpg, so the job finds one
                // frame, which matches the file_count of 1 in the video test.
                QFile(outDir + "/1.jpg").open(QIODevice::WriteOnly);
                return qint64(0);
            },
            [this](const QString&, const QString&, const QString& outPath) {
                ++joins;
                QFile joined(outPath);
                if (!joined.open(QIODevice::WriteOnly))
                    ADD_FAILURE() << "cannot write " << outPath.toStdString();
                joined.write("joined video");
                return qint64(0);
            },
        });
        Utilities::setCurrentFunction(PhotoRepair);
    }

    // The base class goes first, while the fake engine and the hooks are still in place. The hooks
    // and settings are shared by the whole process, so one left behind would act on the next test.
    void TearDown() override
    {
        Fixture::TearDown();
        engine.reset();
        ModelHttpHelper::setServerLauncherForTesting({});
        // The join callback captures this fixture, so it must be gone before the fixture is
        // destroyed.
        ModelHttpHelper::setVideoServiceForTesting({});
        UserDefaults::standard().removeObject(QStringLiteral("AIEngineServerAddress"));
        VyLog::shared().setLogPathForTesting({});
        Paths::setPrivateRootForTesting({});
        qputenv("HOME", oldHome.toUtf8());
        qunsetenv("XDG_DATA_HOME");
    }

    // The fake engine writes "enhanced" to the output of each job it is given.
    void startEngine(QList<FakeHttp::Response> polls)
    {
        // The polls are the engine's progress answers in order. A script that ends with an
        // unfinished answer keeps its job running for as long as the test needs.
        FakeAIEngine::Script script;
        script.polls = std::move(polls);
        script.onStart = [](const QJsonObject& start) {
            const QString out = start.value("outpath").toString();
            if (!QFileInfo(out).isDir()) // a video job's frames are the video service's
                write(out, "enhanced");
        };
        engine = std::make_unique<FakeAIEngine::Engine>(std::move(script), ModelHttpHelper::tokenHeaderName(), ModelHttpHelper::engineToken());
        // Stored again on each call, since a new engine may have another address. A sheet opened
        // before this line would not find the engine.
        UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), engine->address());
    }

    // Runs the main queue and moves the test clock while no answer is awaited, so that polls come
    // at once and no request can time out.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds step = 250ms, int rounds = 40000)
    {
        return TestSupport::driveEngineQueue(*clock, done, step, rounds);
    }

    // Writes an image that really decodes, because an unreadable source starts no job. Selected
    // model 4 together with file type 4 leads to engine type 1, which the engine test checks in
    // the start request.
    std::shared_ptr<FileModel> photo(const QString& name, QSize size = {48, 32})
    {
        const QString path = dir.filePath("src/" + name);
        QDir().mkpath(dir.filePath("src"));
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path));
        auto model = fileModel(path);
        model->setSize(QSizeF(size));
        model->setSelectedModel(4);
        return model;
    }

    // The start comes last because it runs with what the setters left. The sheet gets no parent
    // and the caller does not delete it; the watchdog test checks that a click on OK does.
    ExportWindowController* sheetFor(quint64 fileType, const QList<std::shared_ptr<FileModel>>& models, bool speed = false)
    {
        auto* sheet = new ExportWindowController;
        sheet->setFileType(fileType);
        sheet->setIsSpeed(speed);
        sheet->setExportPath(dir.filePath("chosen"));
        sheet->setEnhancedFolderpath(QString());
        sheet->setFileModels(models);
        sheet->startExportEnhanceImage();
        return sheet;
    }

    // True means only that the finish pane is up, which also happens after a failed export.
    // Callers must check the counts or the labels as well.
    bool finished(ExportWindowController* sheet)
    {
        return drive([&] { return sheet->showsFinishPane(); }, 100ms);
    }
};

TEST(EnhanceExportNames, SearchTheNextFreeNameAfterTheEngineExtension)
{
    QTemporaryDir dir;
    // Chains the two steps in the order an export needs: first the extension is swapped for a
    // writable one, so rmvb becomes mkv and xvid becomes mp4, then a free name is searched with
    // that extension. The other way round, the search would look for the wrong file.
    const auto name = [&](const QString& source) {
        return QFileInfo(ExportWindowController::getExportEnhancedFilePath(ModelHttpHelper::videoExtensionCheck(source), dir.path())).fileName();
    };
    const struct
    {
        const char* source;
        const char* first;
        const char* second;
    } rows[] = {
        {"x.rmvb", "x_enhanced.mkv", "x_enhanced_1.mkv"},
        {"a.jpg", "a_enhanced.jpg", "a_enhanced_1.jpg"},
        {"clip.v2.mov", "clip.v2_enhanced.mov", "clip.v2_enhanced_1.mov"},
        {"clip.xvid", "clip_enhanced.mp4", "clip_enhanced_1.mp4"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(name(row.source), row.first) << row.source;
        // Occupies the first name so that the same call must move on to _1. The rows use different
        // names, so a file from one row cannot disturb the next.
        write(dir.filePath(row.first), "taken");
        EXPECT_EQ(name(row.source), row.second) << row.source;
    }
}

// Without a chosen size the output is twice the source. Each side is then raised to the next even
// whole number: 500.3 * 2 = 1000.6 becomes 1002, and a chosen 721 becomes 722. Nothing is rounded
// down, so 1001.2 gives 1002.
TEST(EnhanceExportNames, OutputSizeIsWholeAndEven)
{
    const struct
    {
        QSizeF modelSize;
        std::optional<QSizeF> chosen;
        QSize expected;
    } rows[] = {
        {{1001, 667}, std::nullopt, {2002, 1334}},
        {{1001, 667}, QSizeF(1280, 721), {1280, 722}},
        {{10, 10}, QSizeF(1001.2, 1000), {1002, 1000}},
        {{10, 10}, QSizeF(1001, 999.5), {1002, 1000}},
        {{500.3, 20}, std::nullopt, {1002, 40}},
    };
    for (const auto& row : rows) {
        auto model = FileModel::create();
        model->setSize(row.modelSize);
        if (row.chosen)
            model->setSizeItem(ImageSizeSelectItem::itemWithSize(*row.chosen, 2));
        EXPECT_EQ(ExportWindowController::enhancedOutputSize(*model), row.expected) << row.modelSize.width();
    }
}

// The type depends on the selected model and on whether the file type is a photo one: model 4
// gives 7 for file type 3 but 1 for 4 and 5. Only model 2 asks for faces, and model 0 falls back
// to type 0 without them.
TEST(EnhanceExportNames, EngineTypeFollowsTheModelAndTheTool)
{
    const struct
    {
        qint32 selectedModel;
        quint64 fileType;
        qint32 type;
        bool faces;
    } rows[] = {
        {2, 4, 0, true}, {2, 2, 0, true}, {3, 2, 6, false}, {3, 5, 3, false}, {4, 3, 7, false},
        {4, 4, 1, false}, {4, 5, 1, false}, {5, 4, 5, false}, {0, 2, 0, false},
    };
    for (const auto& row : rows) {
        const auto [type, faces] = enhanceEngineModel(row.selectedModel, enhancePageTraits(qint64(row.fileType)).photo);
        EXPECT_EQ(type, row.type) << row.selectedModel << " " << row.fileType;
        EXPECT_EQ(faces, row.faces) << row.selectedModel << " " << row.fileType;
    }
}

TEST_F(EnhanceExportTest, EnhancedPhotoCopiedTwiceOffTheMainThread)
{
    const QString result = dir.filePath("cache/a-result.jpg");
    write(result, "enhanced bytes");
    std::atomic<bool> onMain{false};
    // Notes the calling thread and then does the real copy, so the files checked below truly
    // exist. The flag is atomic because the copy is expected on another thread.
    ExportWindowController::setCopyItemForTesting([&](const QString& from, const QString& to) {
        if (QThread::currentThread() == qApp->thread())
            onMain = true;
        return FileManager::copyItem(from, to);
    });
    // Both rounds export the same result into the same folder, and the first file stays there, so
    // the second must take the next number. The name comes from the source a.jpg, while the bytes
    // come from a-result.jpg.
    for (const char* expected : {"a_enhanced.jpg", "a_enhanced_1.jpg"}) {
        auto model = fileModel(dir.filePath("src/a.jpg"));
        model->setIsEnhanced(true);
        model->setIsCompleteEnhanced(true);
        model->setEnhancedFilePaths(result);
        auto* sheet = sheetFor(4, {model});
        ASSERT_TRUE(finished(sheet)) << expected;
        EXPECT_EQ(sheet->succeedCount(), 1u);
        EXPECT_EQ(read(exportRoot() + "/" + expected), "enhanced bytes");
        EXPECT_EQ(label(sheet, "finishCountText")->text(), "Saved: 1 photos");
        EXPECT_EQ(sheet->enhanceJob(), nullptr) << "a finished result needs no engine";
        sheet->closeAction();
        TestSupport::flushEvents();
    }
    EXPECT_FALSE(onMain);
    EXPECT_EQ(tree(exportRoot()), (QStringList{"a_enhanced.jpg", "a_enhanced_1.jpg"}));
}

TEST_F(EnhanceExportTest, CopyPathSkipsModelsNotEnhancedAndStillFinishes)
{
    const QString result = dir.filePath("cache/b.png");
    write(result, "b");
    auto done = fileModel(dir.filePath("src/b.png"));
    done->setIsEnhanced(true);
    done->setIsCompleteEnhanced(true);
    done->setEnhancedFilePaths(result);
    // Never marked as enhanced, so it counts as neither saved nor failed. The sheet must finish
    // although saved plus failed is 1 for two models.
    auto pending = fileModel(dir.filePath("src/c.png"));
    auto* sheet = sheetFor(4, {done, pending});
    ASSERT_TRUE(finished(sheet));
    EXPECT_EQ(sheet->succeedCount(), 1u);
    EXPECT_EQ(sheet->failedCount(), 0u);
    EXPECT_EQ(tree(exportRoot()), QStringList{"b_enhanced.png"});
}

TEST_F(EnhanceExportTest, EngineRunsUntilSuccessAndOnlyThenTakesTheName)
{
    const struct
    {
        const char* name;
        // For the second case the five answers are used as 1 + 2 + 2: the first job polls once,
        // and the two later ones each spend one answer on the probe and one on the poll. Only the
        // last pair is a success. The third case shows that a third failure is final.
        QList<FakeHttp::Response> polls;
        int jobs;
        bool saved;
    } cases[] = {
        {"first run", {ended(0)}, 1, true},
        // Each later job's probe of the server takes an answer of its own.
        {"two failures then success", {ended(3), ended(3), ended(3), ended(0), ended(0)}, 3, true},
        {"three failures", {ended(3), ended(3), ended(5), ended(5), ended(7)}, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case saved, or a_enhanced.png would be taken and the next
        // result would be numbered.
        QDir(exportRoot()).removeRecursively();
        QDir().mkpath(exportRoot());
        startEngine(c.polls);
        auto model = photo("a.png", {1001, 667});
        auto* sheet = sheetFor(4, {model}, true);
        ASSERT_TRUE(finished(sheet));
        const QList<QJsonObject> starts = engine->bodies("/start");
        ASSERT_EQ(starts.size(), c.jobs);
        for (const QJsonObject& start : starts) {
            // Each run writes a hidden name of its own in the export folder, never the final one.
            const QFileInfo out(start.value("outpath").toString());
            EXPECT_EQ(out.path(), exportRoot());
            EXPECT_TRUE(out.fileName().startsWith(".a_enhanced.")) << out.fileName().toStdString();
            EXPECT_EQ(start.value("sid").toInteger(), 1);
            EXPECT_EQ(start.value("modeNameList").toArray(), QJsonArray{ModelHttpHelper::modName(1)});
        }
        if (c.jobs > 1) {
            // A retry gets a fresh hidden name instead of writing over the file of the failed run.
            EXPECT_NE(starts.first().value("outpath"), starts.last().value("outpath"));
        }
        if (c.saved) {
            EXPECT_EQ(tree(exportRoot()), QStringList{"a_enhanced.png"});
            // The fake wrote these bytes to the hidden name, so finding them here, with nothing
            // else in the folder, shows that the output was moved and not written in place.
            EXPECT_EQ(read(exportRoot() + "/a_enhanced.png"), "enhanced");
            EXPECT_EQ(model->enhancedFilePaths(), exportRoot() + "/a_enhanced.png");
            EXPECT_TRUE(model->isCompleteEnhanced());
            ASSERT_EQ(model->enhancdModels().size(), 1);
            const auto record = model->enhancdModels().first();
            EXPECT_EQ(record->outFilePath(), exportRoot() + "/a_enhanced.png");
            // Twice the source of 1001 by 667, as in the size table above.
            EXPECT_EQ(record->size(), QSizeF(2002, 1334));
            EXPECT_EQ(record->enhancementModeIdentifier(), "speed");
            // After success the job names the final file, no longer the hidden one it sent to the
            // engine.
            EXPECT_EQ(sheet->enhanceJob()->outpath(), exportRoot() + "/a_enhanced.png");
            EXPECT_EQ(label(sheet, "finishTitle")->text(), "Save Completed");
            EXPECT_EQ(label(sheet, "finishCountText")->text(), "Saved: 1 photos");
        } else {
            EXPECT_EQ(tree(exportRoot()), QStringList{}) << "no leftovers";
            EXPECT_EQ(model->enhancedFilePaths(), QString()) << "a failure names no file";
            EXPECT_FALSE(model->isCompleteEnhanced());
            EXPECT_TRUE(model->enhancdModels().isEmpty());
            EXPECT_EQ(label(sheet, "finishTitle")->text(), "Save Failed");
            EXPECT_EQ(label(sheet, "finishCountText")->text(), "Save Failed: 1 files");
            EXPECT_TRUE(sheet->findChild<QWidget*>("finishOkBtn")->isHidden());
        }
        // The sheet is closed before the next case replaces the engine it was talking to.
        sheet->closeAction();
        TestSupport::flushEvents();
    }
}

TEST_F(EnhanceExportTest, VideoThroughTheEngineGetsTheWritableExtensionAndTheNextNumber)
{
    // This one answer serves both exports. Its progress is 0, so the end must be recognised by the
    // end code and the file counts.
    startEngine({json({{"progress", 0}, {"file_count", 1}, {"file_end_count", 1}, {"endCode", 0}, {"error_status", 0}})});
    Utilities::setCurrentFunction(VideoRepair);
    for (const char* expected : {"x_enhanced.mkv", "x_enhanced_1.mkv"}) {
        auto model = fileModel(dir.filePath("src/x.rmvb"));
        write(model->filePath(), "rmvb source");
        // Set by hand, since the bytes written above are no video that a size could be read from.
        model->setSize({320, 240});
        model->setSelectedModel(4);
        auto* sheet = sheetFor(2, {model});
        ASSERT_TRUE(finished(sheet)) << expected;
        EXPECT_EQ(model->enhancedFilePaths(), exportRoot() + "/" + expected);
        EXPECT_EQ(model->data(), sheet->enhanceJob());
        // Model 4 gives type 7 for a video, where the photo tests get type 1.
        EXPECT_EQ(engine->bodies("/start").last().value("modeNameList").toArray(), QJsonArray{ModelHttpHelper::modName(7)});
        // The join callback in SetUp wrote this text, so the saved file came from the video
        // service and not from the fake engine, which writes "enhanced".
        EXPECT_EQ(read(model->enhancedFilePaths()), "joined video");
        sheet->closeAction();
        TestSupport::flushEvents();
    }
    EXPECT_EQ(tree(exportRoot()), (QStringList{"x_enhanced.mkv", "x_enhanced_1.mkv"}));
}

TEST_F(EnhanceExportTest, UnreadableSourceStartsNoJobAndFailsOnce)
{
    startEngine({ended(0)});
    const struct
    {
        const char* name;
        // Both names end in png, so only the content can give them away: one file is empty and the
        // other holds plain text.
        QByteArray bytes;
    } cases[] = {{"empty.png", ""}, {"text.png", "not an image"}};
    for (const auto& c : cases) {
        auto model = fileModel(dir.filePath(QStringLiteral("src/") + c.name));
        write(model->filePath(), c.bytes);
        auto* sheet = sheetFor(4, {model});
        ASSERT_TRUE(finished(sheet)) << c.name;
        EXPECT_EQ(sheet->failedCount(), 1u) << c.name;
        EXPECT_EQ(label(sheet, "finishTitle")->text(), "Save Failed") << c.name;
        sheet->closeAction();
        TestSupport::flushEvents();
    }
    // One engine serves both cases, so this covers each of them.
    EXPECT_FALSE(engine->started());
    EXPECT_EQ(tree(exportRoot()), QStringList{});
}

TEST_F(EnhanceExportTest, WatchdogStopsTheRunWhenTheSourceOrTheFolderGoes)
{
    const struct
    {
        const char* name;
        bool removeFolder;
        const char* text;
    } cases[] = {
        {"folder", true, "Disk disconnected. Please reconnect it and try again."},
        {"source", false, "Enhancement failed due to the source file being missing. Please reimport your video file and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(exportRoot());
        // The job never ends by itself.
        startEngine({json({{"progress", 10}})});
        auto model = photo("w.png");
        auto* sheet = sheetFor(4, {model});
        // Waits until a poll was answered, which proves that the job is running and that its start
        // request, read next, has arrived.
        ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
        const QString output = engine->bodies("/start").first().value("outpath").toString();
        if (c.removeFolder)
            QDir(exportRoot()).removeRecursively();
        else
            QFile::remove(model->filePath());
        // The check for the source and the folder runs on the test clock, so one full interval
        // makes it due without real waiting.
        clock->advance(ExportWindowController::diskCheckInterval);
        ASSERT_TRUE(drive([&] { return sheet->currentPane() == sheet->findChild<QWidget*>("stopContainer"); }));
        EXPECT_EQ(label(sheet, "stopWindowText")->text(), c.text);
        EXPECT_TRUE(sheet->findChild<QWidget*>("cancelBtn")->isHidden());
        // The stop request travels on its own and may arrive after the pane has changed, so it is
        // awaited separately.
        ASSERT_TRUE(drive([&] { return !engine->bodies("/stop").isEmpty(); }));
        EXPECT_EQ(engine->bodies("/stop").first().value("sid").toInteger(), 1);
        // A QPointer turns null when its object is deleted, so the test can ask about the sheet
        // after the click without touching freed memory.
        const QPointer<ExportWindowController> alive = sheet;
        sheet->findChild<QAbstractButton*>("okBtn")->click();
        TestSupport::flushEvents();
        EXPECT_TRUE(alive.isNull()) << "OK ends the sheet";
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}

TEST_F(EnhanceExportTest, StopSendsTheJobsStopAndLeavesNoFile)
{
    startEngine({json({{"progress", 30}})});
    auto model = photo("s.png");
    auto* sheet = sheetFor(4, {model});
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
    // This button only asks the question. The export goes on until okBtn confirms it.
    sheet->findChild<QAbstractButton*>("stopBtn")->click();
    EXPECT_EQ(label(sheet, "stopWindowText")->text(), "Are you sure you want to stop exporting?");
    sheet->findChild<QAbstractButton*>("okBtn")->click();
    // The pane and the request to the engine come independently, so both are awaited before the
    // request is read.
    ASSERT_TRUE(drive([&] { return sheet->showsFinishPane() && !engine->bodies("/stop").isEmpty(); }));
    EXPECT_EQ(engine->bodies("/stop").first().value("sid").toInteger(), 1);
    EXPECT_EQ(sheet->failedCount(), 1u);
    EXPECT_EQ(label(sheet, "finishTitle")->text(), "Save Failed");
    // The stopped job's last report changes nothing.
    engine->setScript({FakeAIEngine::json({{"result", "0"}}), {ended(-20202)}, {}});
    // The condition is never true, so all 400 rounds run, 40 seconds on the test clock. That gives
    // a late report time to arrive, and the result of the call carries no meaning.
    drive([] { return false; }, 100ms, 400);
    EXPECT_EQ(tree(exportRoot()), QStringList{});
    EXPECT_TRUE(model->enhancdModels().isEmpty());
    EXPECT_TRUE(sheet->showsFinishPane());
}

} // namespace
