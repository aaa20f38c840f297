#pragma once
// Shared set-up of the cloud run tests: the video page in cloud mode on a written clip, a
// signed-in user, "CloudEnhanceHost" on a scripted cloud service, object storage on s3rver, the
// test clock and a scripted network path.
//
// The service answers every endpoint of a run; a test scripts one path with a queue of one-shot
// answers (status, body, held, cut, stalled) or a handler, takes the whole service down (every
// request closed unanswered, as a lost network looks to the client) and reads what was asked.
#include "../Workspace/WorkspaceSupport.h"
#include "../../fakes/FakeCloudService.h"
#include "CloudRunObserverRecorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QApplication>
#include <cstdio>
#include <QElapsedTimer>

#include "Manager/API/ApiCloudEnhance.h"
#include "Manager/Request/Request.h"
#include "NetworkPathMonitor.h"
#include "S3rverProcess.h"
#include "Utilities/QeLogSetup.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include <ZuDizudor/VyTButton.h>

namespace CloudRunTest {

using namespace std::chrono_literals;

// Values that must never reach a log line.
inline const QString kBearerToken = QStringLiteral("bearer-7Hq2-secret-token");
inline const QString kStsSecret = QStringLiteral("sts-secret-Zk81-value");
inline const QString kStsSessionToken = QStringLiteral("sts-session-Pq55-value");
inline const QString kObjectKey = QStringLiteral("uploads/run-7f1c.mp4");
inline const QString kJobID = QStringLiteral("job-1");

// One server-sent event of the export stream.
inline QByteArray progressEvent(double progress, const QString& stage = QStringLiteral("processing"),
                                const QString& resultURL = QString(), const QString& jobID = kJobID)
{
    QJsonObject data{{"overall_progress", progress}, {"stage", stage}, {"job_id", jobID}};
    if (!resultURL.isEmpty()) {
        data.insert("final_result_url", resultURL);
        data.insert("output_file_size", 4096);
    }
    const QJsonObject envelope{{"type", "progress"}, {"job_id", jobID}, {"data", data}};
    return "event: progress\ndata: " + QJsonDocument(envelope).toJson(QJsonDocument::Compact) + "\n\n";
}

inline FakeHttp::Response jsonReply(const QJsonObject& object, int status = 200)
{
    FakeHttp::Response r;
    r.status = status;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

inline FakeHttp::Response statusReply(int status, const QByteArray& body = R"({"message":"internal error"})")
{
    FakeHttp::Response r;
    r.status = status;
    r.body = body;
    return r;
}

// A stream answer whose events go out one per Server::pushChunk() after the first.
inline FakeHttp::Response streamReply(const QList<QByteArray>& events)
{
    FakeHttp::Response r;
    r.contentType = "text/event-stream";
    r.chunks = events;
    return r;
}

// The network path as the system would report it; no report at all is an unknown state.
class ScriptedPath : public NetworkPathMonitor::Source {
public:
    explicit ScriptedPath(std::optional<NetworkPathMonitor::Status> initial) : m_initial(initial) {}
    void start(std::function<void(NetworkPathMonitor::Status)> report) override
    {
        m_report = std::move(report);
        ++starts;
        if (m_initial)
            m_report(*m_initial);
    }
    void stop() override { m_report = nullptr; }
    void push(NetworkPathMonitor::Status status)
    {
        if (m_report)
            m_report(status);
    }
    bool isWatching() const { return bool(m_report); }
    int starts = 0;

private:
    std::optional<NetworkPathMonitor::Status> m_initial;
    std::function<void(NetworkPathMonitor::Status)> m_report;
};

// The cloud service of a run on FakeHttp::Server.
class CloudService {
public:
    explicit CloudService(const TestSupport::S3rverProcess* storage) : m_storage(storage)
    {
        m_server.setHandler([this](const FakeHttp::Request& request) { return answer(request); });
        streamEvents = {progressEvent(0), progressEvent(50), progressEvent(100),
                        progressEvent(100, QStringLiteral("completed"), resultURL())};
    }

    FakeHttp::Server& http() { return m_server; }
    QString baseURL() const { return m_server.baseURL(); }

    // Every request, probes included, is closed without an answer while down.
    bool down = false;
    // Sees every request first, down or not.
    std::function<void(const FakeHttp::Request&)> observer;
    // The events of the job's stream when nothing else is scripted: the first goes out at once,
    // each further one with pushChunk().
    QList<QByteArray> streamEvents;
    // The finished job's result, signed as storage signs its links, served here with the size the
    // completed event reports.
    QString resultURL() const { return baseURL() + QStringLiteral("/results/job-1.mp4?X-Amz-Signature=sig-9d2e-secret"); }
    QByteArray resultBody = QByteArray(4096, 'r');
    // The job list's records when nothing else is scripted.
    QJsonArray records{QJsonObject{{"recordId", "record-1"}, {"jobId", kJobID}, {"status", "processing"}, {"retryCount", 0},
                                   {"inputObjectKey", kObjectKey}}};

    // One-shot answers for a path, used in order before the default.
    void script(const QString& path, const QList<FakeHttp::Response>& answers) { m_scripted[path] += answers; }
    // A handler for a path, used after the one-shot answers.
    void route(const QString& path, FakeHttp::Server::Handler handler) { m_routes[path] = std::move(handler); }

    QList<FakeHttp::Request> requestsTo(const QString& path) const { return m_server.requestsTo(path); }
    int count(const QString& path, const QByteArray& method = QByteArray()) const
    {
        int n = 0;
        for (const FakeHttp::Request& request : m_server.requestsTo(path))
            n += method.isEmpty() || request.method == method;
        return n;
    }
    // Requests other than reachability probes, in order, as "METHOD /path".
    QStringList calls() const
    {
        QStringList out;
        for (const FakeHttp::Request& request : m_server.requests()) {
            if (request.method != "HEAD")
                out << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
        }
        return out;
    }
    int probes() const { return count(QStringLiteral("/v1/user/export-records"), "HEAD"); }

    // Storage on this service instead of s3rver, where every request stalls: an upload that
    // stays under way.
    void stallStorage()
    {
        m_stallStorage = true;
    }
    QJsonObject tokenReply() const
    {
        if (m_stallStorage)
            return QJsonObject{{"accessKeyId", "S3RVER"}, {"accessKeySecret", kStsSecret}, {"securityToken", kStsSessionToken},
                               {"expiration", "2026-12-16T19:00:00Z"}, {"expiresAt", "2026-12-16T19:00:00Z"}, {"region", "local"}, {"endpoint", baseURL()},
                               {"bucket", "stalled"}, {"objectKey", kObjectKey}};
        return QJsonObject{{"accessKeyId", "S3RVER"},
                           {"accessKeySecret", kStsSecret},
                           {"securityToken", kStsSessionToken},
                           {"expiration", "2026-12-16T19:00:00Z"}, {"expiresAt", "2026-12-16T19:00:00Z"},
                           {"region", "local"},
                           {"endpoint", m_storage ? m_storage->endpoint() : QStringLiteral("http://127.0.0.1:9")},
                           {"bucket", m_storage ? m_storage->bucket() : QStringLiteral("test-bucket")},
                           {"objectKey", kObjectKey}};
    }

private:
    FakeHttp::Response answer(const FakeHttp::Request& request)
    {
        if (observer)
            observer(request);
        if (down) {
            FakeHttp::Response gone;
            gone.closeWithoutAnswer = true;
            return gone;
        }
        if (request.method != "HEAD") {
            auto queued = m_scripted.find(request.path);
            if (queued != m_scripted.end() && !queued->isEmpty())
                return queued->takeFirst();
            if (const auto route = m_routes.constFind(request.path); route != m_routes.cend())
                return (*route)(request);
        }
        const QString path = request.path;
        if (path.startsWith(QLatin1String("/stalled/"))) {
            FakeHttp::Response stalled;
            stalled.stall = true;
            return stalled;
        }
        if (path == QLatin1String("/results/job-1.mp4")) {
            FakeHttp::Response result;
            result.contentType = "video/mp4";
            result.body = resultBody;
            return result;
        }
        if (path == QLatin1String("/v1/oss/security-token"))
            return jsonReply(QJsonObject{{"data", tokenReply()}});
        if (path == QLatin1String("/v1/job"))
            return jsonReply(QJsonObject{{"data", QJsonObject{{"jobId", kJobID}}}});
        if (path == QLatin1String("/v1/job/cancel"))
            return jsonReply(QJsonObject{{"success", true}, {"message", "cancelled"}});
        if (path == QLatin1String("/v1/user/export-records"))
            return jsonReply(QJsonObject{{"records", records}});
        if (path == QStringLiteral("/v1/job/%1/stream").arg(kJobID))
            return streamReply(streamEvents);
        return FakeCloud::cannedReply(request);
    }

    const TestSupport::S3rverProcess* m_storage;
    bool m_stallStorage = false;
    FakeHttp::Server m_server;
    QMap<QString, QList<FakeHttp::Response>> m_scripted;
    QMap<QString, FakeHttp::Server::Handler> m_routes;
};

class Fixture : public WorkspaceTest::Fixture {
protected:
    // One s3rver for the whole test executable: starting node takes longer than a run. It stops
    // with the executable's last test, while the application object still exists.
    static void SetUpTestSuite()
    {
        if (s_storage)
            return;
        s_storage = new TestSupport::S3rverProcess();
        ::testing::AddGlobalTestEnvironment(new StorageEnvironment);
    }
    class StorageEnvironment : public ::testing::Environment {
    public:
        void TearDown() override
        {
            delete s_storage;
            s_storage = nullptr;
        }
    };
    static inline TestSupport::S3rverProcess* s_storage = nullptr;

    std::unique_ptr<CloudService> service;
    std::shared_ptr<ScriptedPath> path;
    std::unique_ptr<EnhancedFileViewController> workspace;
    // The run without its page, for tests that only look at the run (openRun() in place of
    // openPage()); the helpers below then read it instead of the page.
    std::unique_ptr<HeadlessRun> headless;
    std::shared_ptr<FileModel> source;
    QByteArray sourceBytes;
    QStringList logLines;
    std::optional<NetworkPathMonitor::Status> initialPath = NetworkPathMonitor::Status::satisfied;

    void SetUp() override
    {
        WorkspaceTest::Fixture::SetUp();
        // The video model package, as the engine client checks it: the start button is enabled.
        const QString mds = ModelHttpHelper::dataPath() + "/mds";
        for (const char* entry : {"KX_ANIMEx4", "KX_ANIMEx4.zip", "KX_FACE_DETECTOR.zip", "KX_FAST2x2", "KX_FAST2x2.zip",
                                  "KX_FAST2x4", "KX_FAST2x4.zip", "KX_FAST_FACE", "KX_FAST_FACE.zip"})
            QFile(mds + "/" + entry).open(QIODevice::WriteOnly);
        ASSERT_TRUE(s_storage && s_storage->isRunning())
            << "s3rver is not installed in " << qPrintable(TestSupport::S3rverProcess::installDirectory());
        service = std::make_unique<CloudService>(s_storage);
        const QJsonObject config{{"CloudEnhanceHost", service->baseURL()}};
        QDir().mkpath(UserDefaults::storageDirectory());
        QFile file(UserDefaults::storageDirectory() + "/ZoDuzeDodConfig.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(config).toJson());
        file.close();
        signIn(true);
        path = std::make_shared<ScriptedPath>(initialPath);
        NetworkPathMonitor::setSourceFactory([this] { return path; });
        QeLog::setLineObserver([this](QeLog::Level, const QString& line) { logLines.append(line); });
        s_messages = &logLines;
        s_previousHandler = qInstallMessageHandler(captureMessage);
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::fprintf(stderr, "requests: %s\n", qPrintable(service->calls().join(", ")));
            std::fprintf(stderr, "probes: %d\n", service->probes());
            for (const QString& line : logLines)
                std::fprintf(stderr, "log: %s\n", qPrintable(line));
        }
        if (preflight)
            preflight->cancel();
        headless.reset();
        workspace.reset();
        TestSupport::flushEvents();
        qInstallMessageHandler(s_previousHandler);
        s_messages = nullptr;
        QeLog::setLineObserver({});
        NetworkPathMonitor::setSourceFactory({});
        ApiCloudEnhance::setIdentitySource({});
        Utilities::setIsCloudEnhance(false);
        service.reset();
        WorkspaceTest::Fixture::TearDown();
    }

    static void signIn(bool signedIn)
    {
        ApiCloudEnhance::setIdentitySource([signedIn] {
            return ApiCloudEnhance::Identity{signedIn, signedIn ? kBearerToken : QString(), QStringLiteral("1234")};
        });
    }

    // "src/clip.mp4": bytes of a known pattern (the cloud never decodes them here), 1920 x 1080,
    // ten seconds.
    std::shared_ptr<FileModel> writeClip(qint64 bytes = 96 * 1024, QSizeF size = {1920, 1080})
    {
        QDir().mkpath(dir.filePath("src"));
        const QString file = dir.filePath("src/clip.mp4");
        sourceBytes = QByteArray(qsizetype(bytes), Qt::Uninitialized);
        for (qint64 i = 0; i < bytes; ++i)
            sourceBytes[qsizetype(i)] = char((i * 131 + i / 4093) & 0xff);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(sourceBytes);
        out.close();
        auto model = FileModel::create();
        model->setFilePath(file);
        model->setSize(size);
        model->setFileNum(1);
        model->setEnhanceDuration(10);
        return model;
    }

    // The video page on the clip, in cloud mode.
    void openPage(std::shared_ptr<FileModel> file = {})
    {
        source = file ? file : writeClip();
        workspace = page(2, {source});
        workspace->resize(1100, 760);
        ASSERT_TRUE(workspace->videoEnhanceConfigurationView());
        workspace->videoEnhanceConfigurationView()->setMode(VideoEnhanceMode::cloud);
    }

    // The run on the clip without a page: what the page would start once its preflight answered.
    void openRun(std::shared_ptr<FileModel> file = {})
    {
        source = file ? file : writeClip();
        headless = std::make_unique<HeadlessRun>();
    }
    // Start pressed on the page; without one, what the page then does: the reachability probe,
    // and the run once it answered.
    void pressStart()
    {
        if (!headless) {
            workspace->enhanceExportBtn()->click();
            return;
        }
        HeadlessRun* run = headless.get();
        const std::shared_ptr<FileModel> file = source;
        preflight = Request::checkCloudEnhanceNetwork(std::nullopt, [run, file](bool available) {
            if (available)
                run->start(file);
            else
                run->message = QStringLiteral("Network error. Cloud Enhancement is unavailable.");
        });
    }
    std::shared_ptr<Request::Cancellable> preflight;
    std::shared_ptr<CloudEnhanceTaskContext> currentContext() const
    {
        return headless ? headless->cloudEnhanceTaskContext() : workspace->cloudEnhanceTaskContext();
    }
    bool isEnhancing() const { return headless ? headless->isEnhancing() : workspace->isEnhancing(); }

    // The stream's first answer: the first event, then the connection drops while the service
    // goes down (onCut runs then); the answers after it are the whole stream.
    void cutTheFirstStream(std::function<void()> onCut = {})
    {
        auto answered = std::make_shared<int>(0);
        service->route("/v1/job/job-1/stream", [this, answered, onCut](const FakeHttp::Request&) {
            if ((*answered)++ > 0)
                return streamReply(service->streamEvents);
            FakeHttp::Response cut;
            cut.contentType = "text/event-stream";
            cut.body = progressEvent(0) + progressEvent(50);
            cut.cutAfter = progressEvent(0).size();
            service->down = true;
            if (onCut)
                onCut();
            return cut;
        });
    }

    // Runs the main queue (and the network) until done, moving the test clock by `step` only
    // while nothing is in flight.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds step = 0ms, int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (done())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
            if (step > 0ms && URLSession::runningTaskCount() == 0)
                clock->advance(step);
        }
        return done();
    }
    // Runs the main queue, without moving the clock, until no request is under way and what the
    // ended ones queued is done: anything their answers set off has happened by then. False when
    // a request is still under way (a held one) at the limit.
    bool quiet(int timeoutMs = 20000)
    {
        if (!pump([] { return URLSession::runningTaskCount() == 0; }, 0ms, timeoutMs))
            return false;
        TestSupport::flushEvents();
        return URLSession::runningTaskCount() == 0;
    }
    // Lets pending work settle without moving the clock.
    void settle(int rounds = 20)
    {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(500);
        }
    }

    QString progressText() const { return headless ? headless->progressText() : workspace->enhanceProgress()->text(); }
    qint64 shownPercent() const
    {
        QString text = progressText();
        text.chop(1);
        return text.toLongLong();
    }
    // The message of the sheet on top, "" without one.
    QString sheetText() const { return headless ? headless->message : WorkspaceTest::alertText(WorkspaceTest::topAlert()); }
    int openSheets() const
    {
        if (headless)
            return headless->openMessages;
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<AlertWindowController*>(w) && w->isVisible();
        return n;
    }
    // The settings are back: on the page, the panel; without one, a run that ended without a
    // result to show (the page draws those ends with the settings).
    bool onSettings() const
    {
        if (!headless)
            return workspace->rightBox()->currentWidget() == workspace->videoEnhanceConfigurationView();
        using Phase = CloudEnhanceRunState::Phase;
        const CloudEnhanceRunState& state = headless->run.state();
        return state.phase == Phase::failed || state.phase == Phase::cancelled
            || (state.phase == Phase::succeeded && state.outputPath.isEmpty() && !state.resultOnServer) || headless->run.pendingResult();
    }
    bool logsContain(const QString& text) const
    {
        return std::any_of(logLines.begin(), logLines.end(), [&](const QString& line) { return line.contains(text); });
    }

private:
    static void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_messages)
            s_messages->append(message);
        if (s_previousHandler)
            s_previousHandler(type, context, message);
    }
    static inline QStringList* s_messages = nullptr;
    static inline QtMessageHandler s_previousHandler = nullptr;
};

} // namespace CloudRunTest
