// The repair engine end to end: damaged files made here are imported into their kind's list and
// repaired by Repair All through the real service executables of the build tree; each file ends
// with its status, results, damage percent and issue codes, and its outputs on disk. Then a batch
// stopped after its first file, an advanced repair with a sample, and one run per kind as a user
// makes it: dropped on the add-files page, repaired from the list, summarised and saved.
#include "RealFixtures.h"
#include "../RepairLoop/RepairLoopSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QLabel>
#include <QtEndian>

#include <ZuDizudor/VyTButton.h>

#include <QeDataAnalysis/VyGALogManager.h>

#include <cmath>
#include <csignal>
#include <future>
#include <iostream>
#include <mutex>

#include "Bundle.h"
#include "Interface/RepairReportAnalysisResult.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/Request/ApiRequestManager.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Manager/RepairServiceManager.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Paths.h"
#include "TestSupport.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLogSetup.h"
#include "Utilities/Utilities.h"
#include "ViewController/AddFileViewController/AddFileViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "XPCConnection.h"

#include "../../fakes/FakeHttpServer.h"

using namespace ServiceTest;
using namespace RealFixtures;
using namespace RepairLoopSupport;

namespace {

// An H.264 clip whose index sits at its end, cut so that the index is gone.
bool writeClipCutBeforeIndex(const QString& path)
{
    ClipSpec params;
    params.seconds = 1;
    return writeClip(path, params) && writeAll(path, cutAt(readAll(path), 0.7));
}

// Bytes of the entropy-coded picture data XOR-ed at four places; the markers stay whole.
bool writeJpegWithFlippedBytes(const QString& path)
{
    if (!writeJpeg(path, 640, 480))
        return false;
    QByteArray bytes = readAll(path);
    const qsizetype scan = bytes.indexOf(QByteArray("\xff\xda", 2));
    if (scan < 0)
        return false;
    const qsizetype length = bytes.size() - 2 - scan;
    for (int k = 1; k <= 4; ++k) {
        const qsizetype at = scan + length * k / 6;
        if (quint8(bytes[at]) == 0xff || quint8(bytes[at - 1]) == 0xff)
            continue; // keep stuffed bytes and markers as they are
        bytes[at] = char(bytes[at] ^ 0x55);
    }
    return writeAll(path, bytes);
}

// A package whose end (the central directory) is cut off.
bool writeCutDocx(const QString& path)
{
    if (!writeZip(path, packageEntries))
        return false;
    const QByteArray bytes = readAll(path);
    const std::int64_t cd = centralDirectoryOffset(bytes);
    return cd > 0 && writeAll(path, bytes.left(qsizetype(cd)));
}

// 16-bit mono PCM at 8 kHz, a 440 Hz tone; the header still names the whole length after the cut.
bool writeCutWav(const QString& path)
{
    constexpr int rate = 8000;
    constexpr int seconds = 2;
    QByteArray samples;
    for (int i = 0; i < rate * seconds; ++i) {
        const auto v = qint16(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        samples.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray wav("RIFF");
    wav += le32(quint32(36 + samples.size()));
    wav += "WAVEfmt ";
    wav += le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
    wav += "data";
    wav += le32(quint32(samples.size()));
    wav += samples;
    return writeAll(path, wav.left(wav.size() * 7 / 10 + 1)); // mid-sample
}

class RepairEndToEndTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp(); // no service is mapped: the real executables of the build answer
        engine().killAllServer();
        resetEngine();
        RepairFileManager::setVideoStartTime(1.0);
        installClock(); // moved only over a service restart's pause (see runToEnd)
        recordEngine();
        ASSERT_TRUE(QDir().mkpath(root.filePath("src")));
    }

    void TearDown() override
    {
        delegate->setOnFinished({});
        stopEngine();
        RepairFileManager::setVideoStartTime(0);
        NavigationItemView::setCurrentFunction(8);
        Fixture::TearDown();
    }

    static std::shared_ptr<RepairServiceManager> serviceOf(RepairFileType kind)
    {
        switch (kind) {
        case VideoRepair: return engine().videoService();
        case PhotoRepair: return engine().imageService();
        case DocumentRepair: return engine().documentService();
        default: return engine().audioService();
        }
    }

    static FileViewModelList& viewModelsOf(RepairFileType kind)
    {
        switch (kind) {
        case VideoRepair: return engine().fileRepairVideoModels();
        case PhotoRepair: return engine().fileRepairImageModels();
        case DocumentRepair: return engine().fileRepairDocumentModels();
        default: return engine().fileRepairAudioModels();
        }
    }

    static RepairedFileModelList& repairedOf(RepairFileType kind)
    {
        switch (kind) {
        case VideoRepair: return engine().repairedVideoModels();
        case PhotoRepair: return engine().repairedImageModels();
        case DocumentRepair: return engine().repairedDocumentModels();
        default: return engine().repairedAudioModels();
        }
    }

    // Imports the files into the kind's list and marks them waiting, as the list page does.
    QList<std::shared_ptr<FileViewModel>> importWaiting(RepairFileType kind, const QStringList& paths)
    {
        NavigationItemView::setCurrentFunction(kind);
        for (const QString& path : paths) {
            const auto model = engine().importFile(path, true);
            EXPECT_TRUE(model && model->bytes() > 0) << path.toStdString();
        }
        const auto viewModels = viewModelsOf(kind).snapshot();
        for (const auto& vm : viewModels)
            vm->setStatus(1);
        return viewModels;
    }

    // Waits for the end of a run. The services answer in real time; the test clock moves only
    // over the pause in which a quick photo or video call restarts a service that answered at
    // once without a result: its connection is gone and the call waits on the clock.
    bool runToEnd(RepairFileType kind, const std::function<bool()>& ended)
    {
        const bool restarts = kind == VideoRepair || kind == PhotoRepair;
        bool seen = false;
        const auto end = std::chrono::steady_clock::now() + 240s;
        while (!ended()) {
            if (std::chrono::steady_clock::now() > end)
                return ended();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(5ms);
            if (!restarts)
                continue;
            if (serviceOf(kind)) {
                seen = true;
            } else if (seen && clock->waitingCount() > 0) {
                clock->advance(RepairFileManager::restartPause);
                seen = false;
            }
        }
        return true;
    }

    static bool processGone(qint64 pid)
    {
        return eventually([&] { return ::kill(pid_t(pid), 0) != 0; });
    }
};

// What one output must be for its kind: a clean clip, a picture that reads, the whole package,
// a sound that decodes.
using OutputCheck = std::function<void(const QString& output)>;

struct EndToEndCase
{
    const char* name;
    RepairFileType kind;
    const char* file;
    std::function<bool(const QString& path)> make;
    quint64 status;    // final status of the file
    quint64 fixResult; // 1: the quick repair produced files, 2: it did not
    bool analysed;     // the kind gets a source report and a damage percent
    // A code the source report must list, with a damage percent above 0; null where the report
    // sees no damage (FFmpeg conceals a few flipped bytes in a JPEG's picture data).
    const char* issueCode;
    OutputCheck check;
};

class RepairEndToEndTable : public RepairEndToEndTest, public ::testing::WithParamInterface<EndToEndCase>
{
};

TEST_P(RepairEndToEndTable, RepairAllEndsTheFileWithItsOutcome)
{
    const EndToEndCase& c = GetParam();
    const QString path = src(c.file);
    ASSERT_TRUE(c.make(path));
    const QByteArray original = readAll(path);
    const auto vms = importWaiting(c.kind, {path});
    ASSERT_EQ(vms.size(), 1);
    const auto vm = vms.first();
    ASSERT_EQ(engine().currentUnrepairedFilesCount(), 1);

    engine().startRepair();
    ASSERT_TRUE(runToEnd(c.kind, [&] { return delegate->ended(); }));
    engine().repairQueue().sync([] {});

    const auto result = vm->repairedModel();
    ASSERT_TRUE(result);
    QStringList outputs;
    for (const auto& f : result->repairedFiles())
        outputs << f->filePath();
    const auto report = vm->sourceRepairAnalysisResult();
    const auto damage = vm->normalRepairDamagePercent();
    std::cout << "[ outcome  ] " << c.name << ": status " << vm->status() << ", fix result " << result->fixResult()
              << ", damage " << (damage ? QString::number(*damage) : QStringLiteral("none")).toStdString()
              << ", source damage " << (report ? QString::number(report->damagePercent()) : QStringLiteral("none")).toStdString()
              << ", issue codes [" << (report ? report->issueCodeValues().join(", ") : QString()).toStdString()
              << "], outputs [" << outputs.join(", ").toStdString() << "]" << std::endl;

    EXPECT_EQ(vm->status(), c.status);
    EXPECT_EQ(result->fixResult(), c.fixResult);
    EXPECT_EQ(result->firstFixResult(), c.fixResult);
    EXPECT_EQ(result->filePath(), path);
    EXPECT_EQ(delegate->calls(), (QStringList{"finished:" + QString(c.file), "allDone"}));
    EXPECT_EQ(engine().currentUnrepairedFilesCount(), 0);
    EXPECT_EQ(finalEvent(), (QStringList{c.fixResult == 1 ? "Success" : "Fail", "1"}));
    EXPECT_EQ(serviceOf(c.kind), nullptr); // Repair All drops the connection at its end
    EXPECT_EQ(readAll(path), original);    // the user's file is never touched

    if (c.analysed) {
        ASSERT_TRUE(report) << "the damaged source gets a report";
        if (c.issueCode) {
            EXPECT_GT(report->damagePercent(), 0u);
            EXPECT_TRUE(report->issueCodeValues().contains(QString::fromLatin1(c.issueCode)));
        }
    } else {
        EXPECT_FALSE(report);
        EXPECT_FALSE(damage.has_value());
    }

    ASSERT_FALSE(outputs.isEmpty());
    if (c.fixResult == 1) {
        for (const QString& output : outputs) {
            EXPECT_TRUE(output.startsWith(Paths::privateRoot() + "/")) << output.toStdString();
            EXPECT_GT(QFileInfo(output).size(), 0) << output.toStdString();
        }
        for (const auto& f : result->repairedFiles())
            EXPECT_EQ(f->fileType(), c.kind);
        c.check(outputs.first());
        if (c.analysed) {
            ASSERT_TRUE(damage.has_value());
            EXPECT_LE(*damage, report->damagePercent()) << "the repaired file is no more damaged than its source";
            if (c.issueCode) {
                EXPECT_LT(*damage, report->damagePercent());
            }
        }
        EXPECT_TRUE(repairedOf(c.kind).contains(result));
        EXPECT_TRUE(engine().repairedRecordModels().contains(result));
    } else {
        // Nothing came back: the source itself is kept for an advanced repair.
        EXPECT_EQ(outputs, QStringList{path});
        EXPECT_FALSE(damage.has_value());
        EXPECT_FALSE(repairedOf(c.kind).contains(result));
        EXPECT_FALSE(engine().repairedRecordModels().contains(result));
        EXPECT_TRUE(engine().repairFailedModels().contains(result));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RepairEndToEndTable,
    ::testing::Values(
        EndToEndCase{"mp4_cut_before_index", VideoRepair, "holiday.mp4", writeClipCutBeforeIndex, 7, 2, true, "container_corrupt", {}},
        EndToEndCase{"jpeg_flipped_bytes", PhotoRepair, "beach.jpg", writeJpegWithFlippedBytes, 5, 1, true, nullptr,
                     [](const QString& output) {
                         QString error;
                         EXPECT_TRUE(imageReads(output, &error)) << error.toStdString();
                     }},
        EndToEndCase{"docx_cut", DocumentRepair, "letter.docx", writeCutDocx, 5, 1, true, "structure_corrupt",
                     [](const QString& output) {
                         QMap<QString, QByteArray> entries;
                         QString error;
                         EXPECT_TRUE(readZip(output, &entries, &error)) << error.toStdString();
                         EXPECT_EQ(entries, packageEntries);
                     }},
        EndToEndCase{"wav_cut", AudioRepair, "song.wav", writeCutWav, 5, 1, false, nullptr,
                     [](const QString& output) {
                         const DecodeReport report = decodeAll(output);
                         EXPECT_TRUE(report.opened);
                         EXPECT_GT(report.audioFrames, 0);
                         EXPECT_EQ(report.problems, 0) << report.messages.join("\n").toStdString();
                     }}),
    [](const ::testing::TestParamInfo<EndToEndCase>& info) { return std::string(info.param.name); });

TEST_F(RepairEndToEndTest, BatchStoppedAfterItsFirstFileStopsTheRestAndDropsTheConnection)
{
    QStringList paths;
    for (const char* name : {"a.docx", "b.docx", "c.docx"}) {
        paths << src(name);
        ASSERT_TRUE(writeCutDocx(paths.last()));
    }
    const auto vms = importWaiting(DocumentRepair, paths);
    ASSERT_EQ(vms.size(), 3);

    // The first file's end holds the loop until the stop is in, so the stop lands between files.
    std::promise<void> firstDone;
    std::promise<void> stopped;
    std::shared_future<void> stoppedFuture = stopped.get_future().share();
    std::atomic<qint64> pid{0};
    delegate->setOnFinished([&, stoppedFuture](const QString& name) {
        if (name != QLatin1String("a.docx"))
            return;
        if (const auto service = engine().documentService())
            pid = service->connectionToService()->processIdentifier();
        firstDone.set_value();
        stoppedFuture.wait();
    });
    engine().startRepair();
    ASSERT_EQ(firstDone.get_future().wait_for(120s), std::future_status::ready);
    engine().stopRepair();
    stopped.set_value();
    ASSERT_TRUE(runToEnd(DocumentRepair, [&] { return delegate->ended(); }));
    engine().repairQueue().sync([] {});
    delegate->setOnFinished({});

    EXPECT_EQ(vms[0]->status(), 5u);
    EXPECT_EQ(vms[1]->status(), 2u);
    EXPECT_EQ(vms[2]->status(), 2u);
    EXPECT_EQ(delegate->calls(), (QStringList{"finished:a.docx", "stop"}));
    EXPECT_EQ(finalEvent(), (QStringList{"Partialuccess", "3"}));
    EXPECT_EQ(engine().repairDocumentCount(), 2); // stopped files are still to repair
    EXPECT_FALSE(engine().repairingDocumnet());
    EXPECT_EQ(engine().documentService(), nullptr);
    ASSERT_GT(pid.load(), 0);
    EXPECT_TRUE(processGone(pid)) << "the service ends with its connection";
    EXPECT_FALSE(vms[1]->repairedModel());
    EXPECT_FALSE(vms[2]->repairedModel());
}

TEST_F(RepairEndToEndTest, AdvancedRepairOfTheFailedClipWithASampleJoinsTheHistory)
{
    const QString damaged = src("holiday.mp4");
    const QString sample = src("sample.mp4");
    ASSERT_TRUE(writeClipCutBeforeIndex(damaged));
    ASSERT_TRUE(writeClip(sample, ClipSpec{}));
    const QByteArray original = readAll(damaged);
    const QByteArray sampleBytes = readAll(sample);
    const auto vms = importWaiting(VideoRepair, {damaged});
    ASSERT_EQ(vms.size(), 1);
    const auto vm = vms.first();
    engine().startRepair();
    ASSERT_TRUE(runToEnd(VideoRepair, [&] { return delegate->ended(); }));
    engine().repairQueue().sync([] {});
    ASSERT_EQ(vm->status(), 7u);
    const auto model = vm->repairedModel();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->fixResult(), 2u);

    vm->setStatus(1);
    vm->setProFixSamplePath(sample);
    bool answer = false;
    auto done = runAsync([&] {
        engine().repairQueue().sync([&] { answer = engine().advanceRepair(vm, sample); });
        return true;
    });
    ASSERT_TRUE(runToEnd(VideoRepair, [&] { return done.wait_for(0s) == std::future_status::ready; }));

    EXPECT_TRUE(answer);
    EXPECT_EQ(vm->status(), 6u);
    EXPECT_EQ(model->fixResult(), 0u);
    EXPECT_EQ(model->firstFixResult(), 2u);
    const auto advanced = model->advanceRepairedFiles();
    ASSERT_FALSE(advanced.isEmpty());
    EXPECT_EQ(advanced.first()->fileType(), VideoRepair);
    const QString output = advanced.first()->filePath();
    EXPECT_TRUE(output.startsWith(Paths::privateRoot() + "/")) << output.toStdString();
    const DecodeReport report = decodeAll(output);
    EXPECT_TRUE(report.opened);
    EXPECT_GT(report.videoFrames, 0);
    EXPECT_EQ(report.problems, 0) << report.messages.join("\n").toStdString();
    EXPECT_TRUE(vm->advancedRepairDamagePercent().has_value());
    EXPECT_FALSE(model->isExportSuccess());
    EXPECT_EQ(engine().repairedVideoModels().snapshot(), QList<std::shared_ptr<RepairedFileModel>>{model});
    EXPECT_EQ(engine().repairedRecordModels().snapshot(), QList<std::shared_ptr<RepairedFileModel>>{model});
    EXPECT_TRUE(engine().hasUnexportedCurrentRepairedFiles());
    const QStringList calls = delegate->calls();
    EXPECT_EQ(calls.mid(calls.size() - 2), (QStringList{"proStart", "proFinished"}));
    EXPECT_EQ(readAll(damaged), original);
    EXPECT_EQ(readAll(sample), sampleBytes);
    std::cout << "[ outcome  ] advanced: status " << vm->status() << ", fix result " << model->fixResult()
              << ", first fix result " << model->firstFixResult() << ", damage " << vm->advancedRepairDamagePercent().value_or(0)
              << ", output " << output.toStdString() << std::endl;
}

// The build's bundle with the web API's hosts pointed at a server of the test: every other entry
// is a link into the build tree, so the services and resources stay the real ones.
class BundleWithWebAPI
{
public:
    explicit BundleWithWebAPI(const QString& host)
    {
        const QDir build(TestSupport::buildRoot());
        const QDir root(m_dir.path());
        for (const QString& entry : build.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry != QLatin1String("share"))
                QFile::link(build.filePath(entry), root.filePath(entry));
        }
        const QDir share(build.filePath("share"));
        for (const QString& entry : share.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry != QLatin1String("mendquill"))
                QFile::link(share.filePath(entry), root.filePath("share/" + entry));
        }
        root.mkpath("share/mendquill");
        const QDir resources(build.filePath("share/mendquill"));
        for (const QString& entry : resources.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry != QLatin1String("Info.json"))
                QFile::link(resources.filePath(entry), root.filePath("share/mendquill/" + entry));
        }
        QJsonObject info = QJsonDocument::fromJson(readAll(resources.filePath("Info.json"))).object();
        info.insert("AIExpandHost", host);
        info.insert("AIExpandTestHost", host);
        writeAll(root.filePath("share/mendquill/Info.json"), QJsonDocument(info).toJson());
        Bundle::setRootDirectory(root.path());
        ApiRequestManager::defaultManager().reloadSettings();
    }
    ~BundleWithWebAPI()
    {
        Bundle::setRootDirectory(TestSupport::buildRoot());
        ApiRequestManager::defaultManager().reloadSettings();
    }
    BundleWithWebAPI(const BundleWithWebAPI&) = delete;
    BundleWithWebAPI& operator=(const BundleWithWebAPI&) = delete;

private:
    QTemporaryDir m_dir;
};

// A quick repair's clip sends its technical values once, never the file's name, folder or tags;
// a failing web API leaves the repair as it was and writes one error line.
TEST_F(RepairEndToEndTest, RepairedClipSendsOnlyItsTechnicalValuesAndAFailedUploadChangesNothing)
{
    int status = 200;
    FakeHttp::Server webAPI([&](const FakeHttp::Request&) {
        FakeHttp::Response r;
        r.status = status;
        r.contentType = "text/plain";
        const QString key = ApiRequestManager::defaultManager().aesKey();
        r.body = status == 200 ? ApiRequestManager::AES128EncryptAndBase64Encode(QJsonObject{{"code", 0}}, key).value_or(QString()).toUtf8()
                               : QByteArray(R"({"message":"down"})");
        return r;
    });
    BundleWithWebAPI bundle(webAPI.baseURL());
    QStringList errors;
    std::mutex errorsMutex;
    QeLog::setLineObserver([&](QeLog::Level level, const QString& line) {
        std::lock_guard lock(errorsMutex);
        if (level == QeLog::Level::Error)
            errors << line;
    });
    const auto lines = [&] {
        std::lock_guard lock(errorsMutex);
        return errors;
    };

    const auto repairClip = [&](const QString& name) {
        ClipSpec params;
        params.seconds = 1;
        params.title = "Grandma's secret recipe";
        const QString path = src(name);
        EXPECT_TRUE(writeClip(path, params));
        resetEngine(); // one file in the list
        const auto vms = importWaiting(VideoRepair, {path});
        EXPECT_EQ(vms.size(), 1);
        delegate->clear();
        engine().startRepair();
        EXPECT_TRUE(runToEnd(VideoRepair, [&] { return delegate->ended(); }));
        engine().repairQueue().sync([] {});
        return vms.value(0);
    };

    const auto vm = repairClip("Private Name.mp4");
    ASSERT_TRUE(vm);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return webAPI.requestCount() == 1; }, 10000));
    TestSupport::flushEvents();
    EXPECT_EQ(vm->status(), 5u);
    const auto requests = webAPI.requestsTo("/api/v1/track/video");
    ASSERT_EQ(requests.size(), 1);
    const auto opened = ApiRequestManager::AES128DecryptBase64String(QString::fromUtf8(requests[0].body), ApiRequestManager::defaultManager().aesKey());
    ASSERT_TRUE(opened);
    const QJsonObject envelope = QJsonDocument::fromJson(opened->toUtf8()).object();
    const QJsonObject info = envelope.value("vedio_info").toObject();
    EXPECT_FALSE(info.isEmpty());
    EXPECT_EQ(info.value("videoCodec").toString(), "h264");
    EXPECT_EQ(QVariant(info.toVariantMap()), QVariant(vm->videoMetaData()));
    const QString text = *opened;
    for (const char* secret : {"Private", "Name", "Grandma", "recipe", "src/", "Lavf"})
        EXPECT_FALSE(text.contains(QLatin1String(secret), Qt::CaseInsensitive)) << secret;
    EXPECT_TRUE(lines().isEmpty()) << lines().join('\n').toStdString();

    // The same repair while the web API fails.
    status = 500;
    const auto failing = repairClip("Second.mp4");
    ASSERT_TRUE(failing);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !lines().isEmpty(); }, 10000));
    TestSupport::flushEvents();
    EXPECT_EQ(webAPI.requestCount(), 2);
    EXPECT_EQ(failing->status(), 5u);
    const auto result = failing->repairedModel();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fixResult(), 1u);
    ASSERT_FALSE(result->repairedFiles().isEmpty());
    EXPECT_GT(QFileInfo(result->repairedFiles().first()->filePath()).size(), 0);
    EXPECT_FALSE(failing->videoMetaData().isEmpty());
    const QStringList logged = lines();
    ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.first().contains("video info upload failed: Api.NetworkError 0")) << logged.first().toStdString();
    QeLog::setLineObserver({});
}

} // namespace

// ---- Through the add-files page and the repair list ---------------------------------------------

namespace {

// An H.264 clip of one second with its index in front, cut short: what is left still plays.
bool writeClipIndexInFrontCut(const QString& path)
{
    ClipSpec params;
    params.seconds = 1;
    params.indexFirst = true;
    return writeClip(path, params) && writeAll(path, cutAt(readAll(path), 0.6));
}

bool writeCutJpeg(const QString& path)
{
    return writeJpeg(path, 64, 64) && writeAll(path, cutAt(readAll(path), 0.6));
}

bool writeText(const QString& path)
{
    return writeAll(path, "Notes from the holiday.\n");
}

bool writeCutAac(const QString& path)
{
    return writeAdts(path, 1) && writeAll(path, cutAt(readAll(path), 0.7));
}

struct ListFile
{
    const char* name;
    std::function<bool(const QString& path)> make;
    const char* cardText;
    const char* button; // the card's button beside its status
};

struct ListRun
{
    const char* name;
    RepairFileType kind;
    QList<ListFile> files;
    // The summary: its message, what was repaired and what was not ("" when all were), its style
    // and its right button. Document summaries show the two parts apart.
    const char* message;
    const char* repaired;
    const char* other;
    quint64 style;
    const char* rightButton;
};

class RepairListEndToEnd : public RepairEndToEndTest, public ::testing::WithParamInterface<ListRun>
{
protected:
    // Runs the main queue and moves the test clock while the services work: the import sheet's
    // pauses, the cards' presentations and a service's restart pause run on it. While a call
    // measures its limit on the clock (a service starting or answering), the clock keeps to real
    // time, so a busy machine's slow service never meets a limit the test made pass early.
    bool driveUntil(const std::function<bool()>& pred)
    {
        const auto end = std::chrono::steady_clock::now() + 240s;
        auto last = std::chrono::steady_clock::now();
        while (!pred()) {
            const auto now = std::chrono::steady_clock::now();
            if (now > end)
                return pred();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(5ms);
            const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
            last = now;
            clock->advance(clock->waitingCount() > 0 ? real : 250ms);
        }
        return true;
    }
};

// The files are dropped on the kind's add-files page, which turns into the repair list; Repair
// All runs the real services; each card ends with its text and button, the summary shows once
// every card has presented its end, and Save All copies the results beside nothing overwritten.
TEST_P(RepairListEndToEnd, DroppedFilesAreRepairedSummarisedAndSaved)
{
    const ListRun& run = GetParam();
    QWidget main;
    Utilities::setMainWindow(&main);
    Utilities::setCurrentSheet(&main);
    NavigationItemView::setCurrentFunction(run.kind);

    QStringList paths;
    QMap<QString, QByteArray> originals;
    for (const ListFile& file : run.files) {
        paths << src(file.name);
        ASSERT_TRUE(file.make(paths.last())) << file.name;
        originals.insert(paths.last(), readAll(paths.last()));
    }
    const auto sourcesUnchanged = [&] {
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            EXPECT_EQ(readAll(it.key()), it.value()) << it.key().toStdString();
    };

    {
        AddFileViewController addPage;
        addPage.setFileType(run.kind);
        addPage.view()->resize(1000, 700);
        addPage.addFileView()->dragDropViewFileList(paths);
        ASSERT_TRUE(driveUntil([&] {
            return addPage.collectionViewController() && addPage.fileCount() == run.files.size()
                   && Utilities::currentSheet() == &main;
        }));
        FileCollectionViewController& page = *addPage.collectionViewController();

        page.repairAllButton()->click();
        EXPECT_TRUE(page.repairingFile());
        const auto summary = [] { return qobject_cast<AlertWindowController*>(Utilities::currentSheet()); };
        ASSERT_TRUE(driveUntil([&] { return summary() != nullptr; }));
        AlertWindowController* alert = summary();

        for (qsizetype i = 0; i < run.files.size(); ++i) {
            auto* card = page.cardAt(i);
            ASSERT_NE(card, nullptr);
            const QString name = QFileInfo(card->viewModel()->filePath()).fileName();
            const auto file = std::find_if(run.files.cbegin(), run.files.cend(), [&](const ListFile& f) { return name == f.name; });
            ASSERT_NE(file, run.files.cend()) << name.toStdString();
            EXPECT_EQ(card->findChild<QLabel*>("statusText")->text(), localizedString(file->cardText)) << file->name;
            EXPECT_TRUE(card->findChild<QWidget*>(file->button)->isVisibleTo(card)) << file->name;
        }

        const QString repaired = QString::fromUtf8(run.repaired);
        const QString other = QString::fromUtf8(run.other);
        EXPECT_EQ(alert->alertStyle(), run.style);
        EXPECT_EQ(alert->rightButton()->text(), localizedString(run.rightButton));
        if (run.style >= 10) {
            ASSERT_NE(alert->docErrTitle(), nullptr);
            EXPECT_EQ(alert->docErrTitle()->text(), localizedString(run.message));
            EXPECT_EQ(alert->docSuccessTitle()->text(), repaired);
            EXPECT_EQ(alert->docErrLabel()->text(), other);
        } else {
            EXPECT_EQ(alert->messageTextField()->text(), localizedString(run.message));
            EXPECT_EQ(alert->subTextField()->text(), other.isEmpty() ? repaired : repaired + ", " + other);
        }
        EXPECT_FALSE(page.repairingFile());
        sourcesUnchanged();
        alert->closeAction();
        TestSupport::flushEvents();

        // Save All into a chosen folder: a "_Repaired" copy of each repaired file.
        const QString chosen = root.filePath("chosen");
        ASSERT_TRUE(QDir().mkpath(chosen));
        FileCollectionViewController::setFolderPanelForTesting([&](QWidget*, auto done) { done(chosen); });
        FileCollectionViewController::setWritableCheckForTesting([](const QString&) { return true; });
        page.repairAllButton()->click();
        TestSupport::flushEvents();
        auto* sheet = qobject_cast<ExportWindowController*>(Utilities::currentSheet());
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return sheet->isFinished(); }));
        sheet->rightButtonAction();
        TestSupport::flushEvents();
        FileCollectionViewController::setFolderPanelForTesting({});
        FileCollectionViewController::setWritableCheckForTesting({});

        QStringList expected;
        for (const ListFile& file : run.files) {
            if (QString(file.cardText) == "Quick repair successful")
                expected << QFileInfo(file.name).completeBaseName() + "_Repaired";
        }
        QStringList saved;
        for (const QFileInfo& info : QDir(chosen + "/" + Utilities::bundelName()).entryInfoList(QDir::Files, QDir::Name))
            saved << info.completeBaseName();
        expected.sort();
        EXPECT_EQ(saved, expected);
        sourcesUnchanged();
    }
    Utilities::setCurrentSheet(nullptr);
    Utilities::setMainWindow(nullptr);
}

const char* const kSucceeded = "Quick repair successful";
const char* const kFailed = "Quick repair failed";

INSTANTIATE_TEST_SUITE_P(
    Kinds, RepairListEndToEnd,
    ::testing::Values(
        ListRun{"video", VideoRepair,
                {{"front.mp4", writeClipIndexInFrontCut, kSucceeded, "saveBtn"},
                 {"behind.mp4", writeClipCutBeforeIndex, kFailed, "proRepairBtn"}},
                "Repair Completed", "Repaired: 1 videos", "Failed: 1 videos", 9, "OK"},
        ListRun{"photo", PhotoRepair, {{"beach.jpg", writeCutJpeg, kSucceeded, "saveBtn"}},
                "Repair Completed", "Repaired: 1 photos", "", 8, "OK"},
        ListRun{"document", DocumentRepair,
                {{"letter.docx", writeCutDocx, kSucceeded, "previewBtn"},
                 {"notes.txt", writeText, kFailed, "feedbackExpertBtn"}},
                "Repair Completed", "Repaired: 1 documents", "Failed: 1 documents", 11, "View Results"},
        ListRun{"audio", AudioRepair, {{"song.aac", writeCutAac, kSucceeded, "saveBtn"}},
                "Repair Completed", "Repaired: 1 audio", "", 8, "OK"}),
    [](const ::testing::TestParamInfo<ListRun>& info) { return std::string(info.param.name); });

} // namespace
