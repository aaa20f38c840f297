// The engine-client half of ModelHttpHelper: the helper server's launch, probe and kill, one job
// from /start through its polls to the last report, and the video runs around frame-folder jobs.
#include "ModelHttpHelper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>
#include <QtDebug>

#include "Bundle.h"
#include "Dispatch.h"
#include "GeneralProgress.h"
#include "QeZirozazevData.h"
#include "URLSession.h"
#include "UserDefaults.h"
#include <ZoDuzeDod/VyLog.h>

namespace {

std::atomic<qint64>& websocketPid()
{
    static std::atomic<qint64> pid{0};
    return pid;
}

struct Seams
{
    std::mutex mutex;
    ModelHttpHelper::VideoService videoService;
    ModelHttpHelper::VideoService installedVideoService;
    std::function<qint32()> launcher;
};

Seams& seams()
{
    static Seams s;
    return s;
}

ModelHttpHelper::VideoService videoService()
{
    std::lock_guard lock(seams().mutex);
    ModelHttpHelper::VideoService service = seams().videoService;
    if (!service.videoTopic)
        service.videoTopic = seams().installedVideoService.videoTopic;
    if (!service.picToVideo)
        service.picToVideo = seams().installedVideoService.picToVideo;
    // Without a video service nothing can be split or joined: the step fails as the service's
    // own failure would.
    if (!service.videoTopic)
        service.videoTopic = [](const QString&, const QString&, int) -> qint64 { return -1; };
    if (!service.picToVideo)
        service.picToVideo = [](const QString&, const QString&, const QString&) -> qint64 { return -1; };
    return service;
}

DispatchTime now()
{
    return DispatchClock::current().now();
}

// ---- Talking to the helper server ----------------------------------------------------------

// The port the server we launched reported (0: none, or it is gone).
std::atomic<quint16>& launchedPort()
{
    static std::atomic<quint16> port{0};
    return port;
}

// The port of the user default "AIEngineServerAddress" (a port, or "127.0.0.1:<port>"); 0 when
// it is not set or names no port on this machine.
quint16 configuredPort()
{
    QString text = UserDefaults::standard().stringForKey(QStringLiteral("AIEngineServerAddress")).trimmed();
    if (text.isEmpty())
        return 0;
    const QString localPrefix = QStringLiteral("127.0.0.1:");
    if (text.startsWith(localPrefix))
        text = text.mid(localPrefix.size());
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        qWarning() << "AIEngineServerAddress names no port on 127.0.0.1; the engine's server takes any free port";
        return 0;
    }
    return quint16(port);
}

// What the server we launched last said on its pipe. None: no launch of ours is awaited (none
// made, or a test's stand-in), so the port is simply probed.
enum class LaunchReport { None, Pending, Listening, PortTaken, Silent };

std::atomic<LaunchReport>& launchReport()
{
    static std::atomic<LaunchReport> report{LaunchReport::None};
    return report;
}

quint16 activePort()
{
    const quint16 launched = launchedPort();
    return launched ? launched : configuredPort();
}

QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// HMAC-SHA256 under the launch secret, in lower-case hex; the helper server computes the same.
QByteArray proofOf(const QByteArray& message)
{
    const QByteArray secret = ModelHttpHelper::engineToken();
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t size = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, secret.constData(), size_t(secret.size()),
                   reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()), mac, sizeof mac, &size))
        return {};
    return QByteArray(reinterpret_cast<const char*>(mac), qsizetype(size)).toHex();
}

QByteArray freshNonce()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

// The request carries a proof that we know the secret, bound to its nonce, path and body; the
// secret itself never leaves this process. The answer is taken as it was sent (no compression),
// since the server's proof covers its bytes.
URLRequest engineRequest(quint16 port, const QString& path, const QJsonObject& body, std::chrono::milliseconds limit,
                         const QByteArray& nonce)
{
    URLRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    request.method = "POST";
    request.body = QJsonDocument(body).toJson(QJsonDocument::Indented);
    const QByteArray proof = proofOf("request\n" + request.method + "\n" + path.toUtf8() + "\n" + nonce + "\n" + sha256Hex(request.body));
    request.headers = {{"Content-Type", "application/json"},
                       {"Accept-Encoding", "identity"},
                       {"X-Mendquill-Nonce", nonce},
                       {ModelHttpHelper::tokenHeaderName(), proof}};
    request.idleTimeout = limit;
    request.lifetimeLimit = limit;
    request.maxResponseBytes = 1024 * 1024;
    return request;
}

// Whether the answer comes from the server we started: only it can sign our nonce with the secret.
bool answerIsProven(const URLResponse& response, const QByteArray& nonce)
{
    const QByteArray expected = proofOf("reply\n" + nonce + "\n" + QByteArray::number(response.statusCode) + "\n" + sha256Hex(response.body));
    const QByteArray given = response.header(ModelHttpHelper::tokenHeaderName().toLower());
    return !expected.isEmpty() && given.size() == expected.size() && CRYPTO_memcmp(given.constData(), expected.constData(), size_t(given.size())) == 0;
}

// An answer without our server's proof is treated as no answer at all: whatever listens there
// gets nothing more from us, and the job ends with a transport code.
URLResponse refuseUnproven(URLResponse response, quint16 port)
{
    qWarning().noquote() << QStringLiteral("the listener on 127.0.0.1:%1 is not the engine server this application started "
                                           "(its answer carries no proof); nothing more is sent to it")
                                .arg(port);
    quint16 expected = port;
    launchedPort().compare_exchange_strong(expected, 0); // the next job launches a server of its own
    response.failure = URLResponse::Failure::SecureConnectionFailed;
    response.errorText = URLSession::errorText(response.failure);
    response.statusCode = 0;
    response.body.clear();
    response.headers.clear();
    return response;
}

// The body of an answer as a JSON object; nothing when there is none (an empty body, a refusal
// of the server, or anything that is not an object).
std::optional<QJsonObject> answerObject(const URLResponse& response)
{
    if (!response.isSuccess() || response.body.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Sends one request and blocks the calling pool thread until its completion has run on the main
// queue. The wait has its own limit a little beyond the request's, so a lost completion never
// holds the thread; that, too, ends as a time-out. An answer that is not our server's is refused.
URLResponse sendAndWait(const QString& path, const QJsonObject& body, std::chrono::milliseconds limit, quint16 port = activePort())
{
    if (port == 0) {
        URLResponse none;
        none.failure = URLResponse::Failure::CannotConnect;
        none.errorText = URLSession::errorText(none.failure);
        return none;
    }
    struct Shared
    {
        std::mutex mutex;
        URLResponse response;
        DispatchSemaphore done;
    };
    auto shared = std::make_shared<Shared>();
    const QByteArray nonce = freshNonce();
    auto task = URLSession::dataTask(engineRequest(port, path, body, limit, nonce), [shared](const URLResponse& response) {
        {
            std::lock_guard lock(shared->mutex);
            shared->response = response;
        }
        shared->done.signal();
    });
    task->resume();
    if (!shared->done.wait(limit + ModelHttpHelper::replyWaitSlack)) {
        task->cancel();
        URLResponse timedOut;
        timedOut.failure = URLResponse::Failure::TimedOut;
        timedOut.errorText = URLSession::errorText(timedOut.failure);
        return timedOut;
    }
    std::lock_guard lock(shared->mutex);
    if (shared->response.hasAnswer() && !answerIsProven(shared->response, nonce))
        return refuseUnproven(shared->response, port);
    return shared->response;
}

void sendStop(const QJsonObject& body)
{
    const quint16 port = activePort();
    if (port == 0) {
        qInfo().noquote() << "engine /stop" << QJsonDocument(body).toJson(QJsonDocument::Compact) << "not sent: no engine server runs";
        return;
    }
    const QByteArray nonce = freshNonce();
    auto task = URLSession::dataTask(engineRequest(port, QStringLiteral("/stop"), body, ModelHttpHelper::progressRequestLimit, nonce),
                                     [body, nonce, port](const URLResponse& response) {
                                         QString outcome = response.errorText;
                                         if (response.hasAnswer())
                                             outcome = answerIsProven(response, nonce) ? QString::fromUtf8(response.body.left(200))
                                                                                       : refuseUnproven(response, port).errorText;
                                         qInfo().noquote() << "engine /stop" << QJsonDocument(body).toJson(QJsonDocument::Compact) << outcome;
                                     });
    task->resume();
}

void sendStopForSid(qint64 sid)
{
    sendStop(QJsonObject{{QStringLiteral("sid"), sid}});
}

// A number of the answer: missing, or of another type, is nothing.
std::optional<double> number(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

// One job from its /start to its last report. Shared by the completions and the poll steps that
// keep it alive; the poll steps run one after another, never at once.
struct Run : std::enable_shared_from_this<Run>
{
    Run(std::shared_ptr<QeZirozazevData> j, std::weak_ptr<ModelHttpHelperProgress> d) : job(std::move(j)), delegate(std::move(d)) {}

    std::shared_ptr<QeZirozazevData> job;
    std::weak_ptr<ModelHttpHelperProgress> delegate;
    // Watchdog: the last values seen and when one of them last moved.
    double lastProgress = -1;
    qint64 lastEndCount = -1;
    DispatchTime lastMove{};

    void report(bool end, qint64 code, double progress) const
    {
        if (!std::isfinite(progress))
            progress = 0;
        progress = std::clamp(progress, 0.0, 100.0);
        if (auto receiver = delegate.lock())
            receiver->MoXingHttpHelperIsEnd(end, code, progress);
    }

    // Before the last report, so that a receiver never sees frames that are about to go.
    void removeFrames() const { job->removeTempFile(); }

    void start();
    void handleStart(const URLResponse& response);
    void pollSoon();
    void poll();
    bool handlePhoto(const URLResponse& response);
    bool handleFrames(const URLResponse& response);
    bool watchdogFired(double progress, qint64 endCount);
    qint64 endCodeOf(const QJsonObject& answer) const;
    void moveJpgIntoPlace() const;
};

void Run::start()
{
    // A stop that came while the server was being checked must not let the engine start.
    if (job->needStop()) {
        qInfo() << "engine job" << job->sid() << "stopped before it started";
        report(true, -20202, 100);
        return;
    }
    const bool photo = job->isPhoto();
    const QJsonObject body{
        {QStringLiteral("start_qezirozazev_path"), ModelHttpHelper::qezirozazevPath()},
        {QStringLiteral("qezirozazev_log_path"), ModelHttpHelper::qezirozazevLogPath()},
        {QStringLiteral("sid"), job->sid()},
        {QStringLiteral("inpath"), photo ? job->inpath() : job->inpathTemp()},
        {QStringLiteral("outpath"), photo ? job->outpath() : job->outpathTemp()},
        {QStringLiteral("width"), job->width()},
        {QStringLiteral("height"), job->height()},
        {QStringLiteral("scale"), job->scale()},
        {QStringLiteral("type_target"), photo ? QStringLiteral("photo") : QStringLiteral("video")},
        {QStringLiteral("faceRefinement"), job->faceRefinement()},
        {QStringLiteral("modeNameList"), QJsonArray{ModelHttpHelper::modName(job->type())}},
        {QStringLiteral("inPicZoomOutValue"), job->inPicZoomOutValue()},
    };
    handleStart(sendAndWait(QStringLiteral("/start"), body, ModelHttpHelper::startRequestLimit));
}

void Run::handleStart(const URLResponse& response)
{
    if (!response.hasAnswer()) {
        qWarning().noquote() << "engine /start failed:" << response.errorText;
        report(true, URLSession::errorCode(response.failure), 100);
        return;
    }
    if (response.body.trimmed().isEmpty()) {
        report(true, 353, 100);
        return;
    }
    const std::optional<QJsonObject> answer = answerObject(response);
    if (!answer || answer->value(QStringLiteral("result")) != QJsonValue(QStringLiteral("0"))) {
        qWarning().noquote() << "engine refused the job:" << response.statusCode << response.body.left(200);
        report(true, -30303, 100);
        return;
    }
    if (job->isPhoto())
        report(false, 331, 1);
    else
        report(false, 334, 10);
    lastMove = now();
    poll();
}

void Run::pollSoon()
{
    auto self = shared_from_this();
    DispatchQueue::global().asyncAfter(ModelHttpHelper::pollInterval, [self] { self->poll(); });
}

void Run::poll()
{
    const URLResponse response = sendAndWait(QStringLiteral("/progress"), QJsonObject{{QStringLiteral("None"), QStringLiteral("None")}},
                                             ModelHttpHelper::progressRequestLimit);
    const bool ended = job->isPhoto() ? handlePhoto(response) : handleFrames(response);
    if (!ended)
        pollSoon();
}

bool Run::watchdogFired(double progress, qint64 endCount)
{
    if (progress != lastProgress || endCount != lastEndCount) {
        lastProgress = progress;
        lastEndCount = endCount;
        lastMove = now();
        return false;
    }
    if (now() - lastMove < ModelHttpHelper::stalledJobLimit)
        return false;
    qWarning() << "engine job" << job->sid() << "made no progress for"
               << ModelHttpHelper::stalledJobLimit.count() << "minutes; stopping it";
    sendStopForSid(job->sid());
    return true;
}

qint64 Run::endCodeOf(const QJsonObject& answer) const
{
    const qint64 endCode = qint64(number(answer, "endCode").value_or(0));
    if (endCode != 0 && endCode != 9)
        return endCode;
    return qint64(number(answer, "error_status").value_or(0));
}

// The engine may write a photo under outpath's name with "jpg" as its extension; it is moved into
// place unless outpath exists by now (nothing is replaced) or is a jpg already.
void Run::moveJpgIntoPlace() const
{
    const QString outpath = job->outpath();
    const QFileInfo out(outpath);
    if (out.suffix().toLower() == QLatin1String("jpg"))
        return;
    const QString base = out.suffix().isEmpty() ? outpath : outpath.left(outpath.size() - out.suffix().size() - 1);
    const QString jpg = base + QStringLiteral(".jpg");
    const QFileInfo written(jpg);
    if (!written.isFile() || written.isSymLink() || out.exists() || out.isSymLink())
        return;
    if (QFile::copy(jpg, outpath))
        QFile::remove(jpg);
    else
        qWarning().noquote() << "cannot move the engine's jpg into place:" << outpath;
}

bool Run::handlePhoto(const URLResponse& response)
{
    if (!response.hasAnswer()) {
        report(true, URLSession::errorCode(response.failure), 100);
        return true;
    }
    const std::optional<QJsonObject> answer = answerObject(response);
    if (!answer) {
        report(true, 575, 100);
        return true;
    }
    const double progress = number(*answer, "progress").value_or(0);
    if (answer->contains(QStringLiteral("endCode"))) {
        const qint64 code = endCodeOf(*answer);
        moveJpgIntoPlace();
        report(true, code, progress);
        return true;
    }
    if (job->needStop()) {
        sendStopForSid(job->sid());
        report(true, -20202, 100);
        return true;
    }
    if (watchdogFired(progress, 0)) {
        report(true, ModelHttpHelper::stalledJobCode, 100);
        return true;
    }
    report(false, 0, progress);
    return false;
}

bool Run::handleFrames(const URLResponse& response)
{
    if (!response.hasAnswer()) {
        removeFrames();
        report(true, URLSession::errorCode(response.failure), 100);
        return true;
    }
    const std::optional<QJsonObject> answer = answerObject(response);
    if (!answer) {
        removeFrames();
        report(true, 705, 100);
        return true;
    }
    const std::optional<double> fileCount = number(*answer, "file_count");
    const std::optional<double> fileEndCount = number(*answer, "file_end_count");
    if (!fileCount || !fileEndCount) {
        removeFrames();
        report(true, 726, 100);
        return true;
    }
    const bool ended = answer->contains(QStringLiteral("endCode"));
    if (!ended && job->needStop()) {
        sendStopForSid(job->sid());
        report(true, -20202, 100); // the frames stay: the workspace may still show them
        return true;
    }
    const double progress = number(*answer, "progress").value_or(0);
    // Until the engine has counted the frames it has done none of them: 10, not the 95 of "all done".
    double p = 95;
    if (*fileCount != *fileEndCount || (*fileCount <= 0 && !ended))
        p = *fileCount > 0 ? 10 + 85 * (*fileEndCount + progress / 100) / *fileCount : 10;
    if (!ended) {
        if (watchdogFired(progress, qint64(*fileEndCount))) {
            removeFrames();
            report(true, ModelHttpHelper::stalledJobCode, 100);
            return true;
        }
        report(false, 0, p);
        return false;
    }
    const qint64 code = endCodeOf(*answer);
    if (code != 0) {
        qWarning() << "engine frame job" << job->sid() << "ended with" << code;
        removeFrames();
        report(true, 794, p);
        return true;
    }
    if (*fileEndCount != *fileCount) {
        removeFrames();
        report(true, 806, p);
        return true;
    }
    report(false, 0, p);
    if (job->don_tMergeVideo()) {
        report(true, 0, p);
        return true;
    }
    report(true, ModelHttpHelper::mergeVideo(job), p);
    return true;
}

// ---- The helper server -------------------------------------------------------------------

// The server we launched; main thread only. Kept so that a second job arriving while it starts
// does not launch another one beside it.
struct LaunchedServer
{
    QPointer<QProcess> process;
    DispatchTime launchedAt{};
};

LaunchedServer& launchedServer()
{
    static LaunchedServer server;
    return server;
}

const QJsonObject& probeBody()
{
    static const QJsonObject body{{QStringLiteral("None"), QStringLiteral("None")}};
    return body;
}

// After a launch: probes every probeInterval until our server answers or the deadline passes; a
// listener that answers without our server's proof ends it at once. Runs on a pool thread.
void probeUntil(DispatchTime deadline, const std::function<void(qint64)>& block)
{
    // Until the launched server has said where it listens there is nothing to ask: whatever
    // answers on the configured port meanwhile is not it. A server that could not listen is
    // reported as such, and nothing is sent to whoever has the port.
    const qint64 noServer = URLSession::errorCode(URLResponse::Failure::CannotConnect);
    switch (launchReport().load()) {
    case LaunchReport::Pending:
        if (now() < deadline) {
            DispatchQueue::global().asyncAfter(ModelHttpHelper::probeInterval, [deadline, block] { probeUntil(deadline, block); });
            return;
        }
        qWarning() << "the engine's helper server did not say where it listens";
        block(noServer);
        return;
    case LaunchReport::PortTaken:
        qWarning().noquote() << QStringLiteral("the engine's helper server cannot listen on 127.0.0.1:%1: the port set in "
                                               "AIEngineServerAddress is taken by another program")
                                    .arg(configuredPort());
        block(noServer);
        return;
    case LaunchReport::Silent:
        qWarning() << "the engine's helper server ended without listening (its log says why)";
        block(noServer);
        return;
    case LaunchReport::None:
    case LaunchReport::Listening:
        break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
    // Until the launched server has reported its port there is nothing to ask.
    const URLResponse response = sendAndWait(QStringLiteral("/progress"), probeBody(),
                                             std::clamp(left, std::chrono::milliseconds(1000),
                                                        std::chrono::milliseconds(ModelHttpHelper::progressRequestLimit)));
    if (response.hasAnswer()) {
        block(0);
        return;
    }
    if (response.failure == URLResponse::Failure::SecureConnectionFailed || now() >= deadline) {
        qWarning().noquote() << "the engine's helper server did not answer:" << response.errorText;
        block(URLSession::errorCode(response.failure));
        return;
    }
    DispatchQueue::global().asyncAfter(ModelHttpHelper::probeInterval, [deadline, block] { probeUntil(deadline, block); });
}

// Reads the port the launched server writes on its report pipe, then closes the pipe. Runs on a
// thread of its own; the wait is in real time, as it is the child's start-up that is waited for.
void readReportedPort(int fd, qint64 pid)
{
    QByteArray text;
    const auto end = std::chrono::steady_clock::now() + ModelHttpHelper::serverStartLimit;
    while (text.size() < 16 && !text.contains('\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, qsizetype(n));
    }
    ::close(fd);
    bool ok = false;
    const uint port = text.trimmed().toUInt(&ok);
    // Only while that server is still the one we run: a later launch has its own report.
    const bool current = ModelHttpHelper::websocketProcessId() == pid;
    if (text == "taken\n") {
        if (current)
            launchReport() = LaunchReport::PortTaken;
        return;
    }
    if (!text.contains('\n') || !ok || port == 0 || port > 65535) {
        qWarning() << "the engine's helper server" << pid << "did not report its port";
        if (current)
            launchReport() = LaunchReport::Silent;
        return;
    }
    if (current) {
        launchedPort() = quint16(port);
        launchReport() = LaunchReport::Listening;
        qInfo() << "the engine's helper server" << pid << "listens on 127.0.0.1 port" << port;
    }
}

} // namespace

QString ModelHttpHelper::serverAddress()
{
    const quint16 port = activePort();
    return port ? QStringLiteral("127.0.0.1:%1").arg(port) : QString();
}

QByteArray ModelHttpHelper::engineToken()
{
    static const QByteArray token = [] {
        quint32 words[8];
        QRandomGenerator::system()->fillRange(words);
        return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
    }();
    return token;
}

QByteArray ModelHttpHelper::tokenHeaderName()
{
    return QByteArrayLiteral("X-Mendquill-Proof");
}

QString ModelHttpHelper::modName(qint32 index)
{
    static const QStringList kNames = {
        QStringLiteral("KX_DEOLDIFY"),         QStringLiteral("KX_DENOISING"), QStringLiteral("KX_FACE_DETECTOR"),
        QStringLiteral("KX_FACE_ENHANCEMENT"), QStringLiteral("KX_GENERAL"),   QStringLiteral("KX_ANIME"),
        QStringLiteral("KX_FAST_FACE"),        QStringLiteral("KX_FAST"),
    };
    if (index < 0 || index >= kNames.size()) {
        qWarning() << "no engine model has the index" << index;
        return {};
    }
    return kNames.at(index);
}

void ModelHttpHelper::setVideoService(VideoService service)
{
    std::lock_guard lock(seams().mutex);
    seams().installedVideoService = std::move(service);
}

void ModelHttpHelper::setVideoServiceForTesting(VideoService service)
{
    std::lock_guard lock(seams().mutex);
    seams().videoService = std::move(service);
}

void ModelHttpHelper::setServerLauncherForTesting(std::function<qint32()> launcher)
{
    std::lock_guard lock(seams().mutex);
    seams().launcher = std::move(launcher);
}

qint32 ModelHttpHelper::startWebSocketsHelper()
{
    {
        std::function<qint32()> launcher;
        {
            std::lock_guard lock(seams().mutex);
            launcher = seams().launcher;
        }
        if (launcher) {
            launchReport() = LaunchReport::None;
            return launcher();
        }
    }
    const QString server = Bundle::libexecDirectory() + QStringLiteral("/webSocketsHelper");
    const QFileInfo info(server);
    if (!info.isFile() || info.size() == 0) {
        qWarning().noquote() << "the engine's helper server is missing:" << server;
        return -999;
    }
    LaunchedServer& launched = launchedServer();
    if (launched.process && launched.process->state() != QProcess::NotRunning) {
        // A server killed a moment ago can still show as running until its end is reaped on this
        // thread: only the one we still count as ours may be starting for another job.
        if (now() - launched.launchedAt < serverStartLimit && websocketProcessId() == launched.process->processId())
            return 0; // still starting for another job
        launched.process->kill(); // ours, by its id, and not answering
        launched.process->waitForFinished(1000);
    }
    delete launched.process;

    // The server writes the port it bound (the kernel's choice unless one is configured) on this
    // pipe: the port is learnt from our own child, never from whoever answers on a port.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        qWarning() << "cannot launch the engine's helper server: no pipe";
        return -1;
    }
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(server);
    const QString engine = qezirozazevPath();
    process->setArguments({QStringLiteral("--port"), QString::number(configuredPort()), QStringLiteral("--engine"), engine,
                           QStringLiteral("--log-folder"), VyLog::shared().logPath(), QStringLiteral("--report-fd"),
                           QString::number(report[1])});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MENDQUILL_ENGINE_TOKEN"), QString::fromLatin1(engineToken()));
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(HelperLogPath(), QIODevice::Append);
    process->setStandardErrorFile(HelperLog2Path(), QIODevice::Append);
    // The server ends with us even when we are killed; the signal follows the thread that forked,
    // which is why this runs on the main thread. Only this child inherits the report pipe.
    const pid_t parent = ::getpid();
    const int reportFd = report[1];
    process->setChildProcessModifier([parent, reportFd] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::fcntl(reportFd, F_SETFD, 0);
    });
    launchedPort() = 0;
    launchReport() = LaunchReport::Pending;
    process->start();
    ::close(report[1]);
    if (!process->waitForStarted(5000)) {
        qWarning().noquote() << "cannot launch the engine's helper server:" << process->errorString();
        ::close(report[0]);
        delete process;
        launchReport() = LaunchReport::None;
        return -1;
    }
    launched.process = process;
    launched.launchedAt = now();
    const qint64 pid = process->processId();
    setWebsocketProcessId(pid);
    qInfo() << "launched the engine's helper server, pid" << pid;
    // A thread of its own: the wait for the child must not queue behind work on the pool.
    std::thread([fd = report[0], pid] { readReportedPort(fd, pid); }).detach();
    return 0;
}

void ModelHttpHelper::asynStartWebSocketsHelperHander(std::function<void(qint64 code)> block)
{
    DispatchQueue::global().async([block = std::move(block)] {
        if (!waitForEngineUnpack(engineUnpackWaitLimit))
            qWarning() << "the engine is still being unpacked; going on";
        // Only a server we know of is asked: the one we launched, or the one configured. Without
        // either, ours is launched on a port of the kernel's choosing.
        qint64 probeCode = URLSession::errorCode(URLResponse::Failure::CannotConnect);
        if (const quint16 port = activePort(); port != 0) {
            const bool configured = launchedPort() == 0;
            const URLResponse probe = sendAndWait(QStringLiteral("/progress"), probeBody(), progressRequestLimit, port);
            if (probe.hasAnswer()) {
                block(0);
                return;
            }
            // A stranger holds the port: a server launched there could not bind it.
            if (probe.failure == URLResponse::Failure::SecureConnectionFailed) {
                if (configured)
                    qWarning().noquote() << QStringLiteral("the port %1 set in AIEngineServerAddress is taken by another program: "
                                                           "the engine's helper server cannot listen there")
                                                .arg(port);
                block(URLSession::errorCode(probe.failure));
                return;
            }
            probeCode = URLSession::errorCode(probe.failure);
        }
        // The launch must come from the main thread.
        DispatchQueue::main().async([block, probeCode] {
            const qint32 status = startWebSocketsHelper();
            if (status != 0) {
                const qint64 code = status == -999 ? -999 : probeCode;
                DispatchQueue::global().async([block, code] { block(code); });
                return;
            }
            const DispatchTime deadline = now() + serverStartLimit;
            DispatchQueue::global().asyncAfter(probeInterval, [deadline, block] { probeUntil(deadline, block); });
        });
    });
}

void ModelHttpHelper::startPhotoct(const std::shared_ptr<QeZirozazevData>& job,
                                   const std::weak_ptr<ModelHttpHelperProgress>& delegate)
{
    if (!job)
        return;
    auto run = std::make_shared<Run>(job, delegate);
    asynStartWebSocketsHelperHander([run](qint64 code) {
        if (code != 0) {
            run->report(true, code, 100);
            return;
        }
        run->start();
    });
}

bool ModelHttpHelper::stop(const std::shared_ptr<QeZirozazevData>& job)
{
    if (!job) {
        sendStop(QJsonObject{{QStringLiteral("all"), QStringLiteral("None")}});
        return true;
    }
    job->setNeedStop(true);
    if (auto preview = job->pic10obj())
        preview->setNeedStop(true);
    sendStopForSid(job->sid());
    return true;
}

qint64 ModelHttpHelper::mergeVideo(const std::shared_ptr<QeZirozazevData>& job)
{
    const qint64 result = videoService().picToVideo(job->inpath(), job->outpathTemp(), job->outpath());
    qInfo() << "joined the enhanced frames of job" << job->sid() << "with" << result;
    return result;
}

void ModelHttpHelper::setWebsocketProcessId(qint64 pid)
{
    websocketPid() = pid;
}

qint64 ModelHttpHelper::websocketProcessId()
{
    return websocketPid();
}

namespace {

bool isOurChild(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so parse from the last ')'.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 1).trimmed().split(' ');
    return fields.size() >= 2 && fields.at(1).toLongLong() == qint64(::getpid());
}

// "%.03f" of the seconds since 1970, advanced by a millisecond until neither folder exists, so
// every run gets a pair of its own.
QString freshStamp(const QString& root)
{
    qint64 millis = QDateTime::currentMSecsSinceEpoch();
    for (int attempt = 0; attempt < 1000; ++attempt, ++millis) {
        const QString stamp = QString::asprintf("%.03f", double(millis) / 1000.0);
        if (!QFileInfo::exists(root + QStringLiteral("/inPath") + stamp)
            && !QFileInfo::exists(root + QStringLiteral("/outPath") + stamp))
            return stamp;
    }
    return QString::asprintf("%.03f", double(millis) / 1000.0);
}

} // namespace

void ModelHttpHelper::killWebsocket(std::function<void(bool killed)> done)
{
    DispatchQueue::global().async([done = std::move(done)] {
        bool killed = false;
        const qint64 pid = websocketPid().exchange(0);
        launchedPort() = 0;
        launchReport() = LaunchReport::None;
        if (pid <= 0) {
            qInfo() << "killWebsocket: no engine server was started by this process";
        } else if (!isOurChild(pid)) {
            qInfo() << "killWebsocket: engine server" << pid << "is no longer running";
        } else {
            killed = ::kill(pid_t(pid), SIGKILL) == 0;
            qInfo() << "killWebsocket: kill" << pid << (killed ? "succeeded" : "failed");
        }
        if (done)
            done(killed);
    });
}

// ---- Video runs ----------------------------------------------------------------------------

void ModelHttpHelper::asynStartVideo(const std::shared_ptr<QeZirozazevData>& job,
                                     const std::weak_ptr<ModelHttpHelperProgress>& delegate)
{
    asynStartWebSocketsHelperHander([job, delegate](qint64) { startVideo(job, delegate); });
}

void ModelHttpHelper::asynStart10PicVide(const std::shared_ptr<QeZirozazevData>& job,
                                         const std::weak_ptr<ModelHttpHelperProgress>& delegate)
{
    asynStartWebSocketsHelperHander([job, delegate](qint64) { start10PicVide(job, delegate); });
}

void ModelHttpHelper::startVideo(const std::shared_ptr<QeZirozazevData>& job,
                                 const std::weak_ptr<ModelHttpHelperProgress>& delegate)
{
    auto run = std::make_shared<Run>(job, delegate);
    const QString root = engineTemporaryRoot();
    const QString stamp = freshStamp(root);
    const QString in = root + QStringLiteral("/inPath") + stamp;
    const QString out = root + QStringLiteral("/outPath") + stamp;
    if (root.isEmpty() || !creatDir(in) || !creatDir(out)) {
        qWarning().noquote() << "cannot make the frame folders" << in << out;
        run->report(true, 391, 100);
        return;
    }
    job->setInpathTemp(in);
    job->setOutpathTemp(out);
    run->report(false, 400, 0);
    if (videoService().videoTopic(job->inpath(), in, 0) != 0) {
        run->report(true, 408, 100);
        return;
    }
    if (job->needStop()) {
        run->report(true, 415, 5);
        return;
    }
    run->report(false, 421, 5);
    startPhotoct(job, delegate);
}

void ModelHttpHelper::start10PicVide(const std::shared_ptr<QeZirozazevData>& job,
                                     const std::weak_ptr<ModelHttpHelperProgress>& delegate)
{
    auto run = std::make_shared<Run>(job, delegate);
    const QString root = engineTemporaryRoot();
    const QString stamp = freshStamp(root);
    auto sub = std::make_shared<QeZirozazevData>();
    sub->setSid(job->sid());
    sub->setInpath(job->inpath());
    sub->setWidth(job->width());
    sub->setHeight(job->height());
    sub->setScale(job->scale());
    sub->setIsPhoto(job->isPhoto());
    sub->setFaceRefinement(job->faceRefinement());
    sub->setType(job->type());
    sub->setInPicZoomOutValue(job->inPicZoomOutValue());
    sub->setOutpath(stamp + QStringLiteral("out.") + QFileInfo(job->inpath()).suffix());
    sub->setNeedDeleteTempFile(false);
    sub->setNeedStop(false);
    sub->setDon_tMergeVideo(true);
    const QString callerIn = job->inpathTemp();
    const QString callerOut = job->outpathTemp();
    const QString in = callerIn.isEmpty() ? root + QStringLiteral("/inPath") + stamp : callerIn;
    const QString out = callerOut.isEmpty() ? root + QStringLiteral("/outPath") + stamp : callerOut;
    if (root.isEmpty() || !creatDir(root) || !creatDir(in) || !creatDir(out)) {
        qWarning().noquote() << "cannot make the preview frame folders" << in << out;
        run->report(true, 492, 100);
        return;
    }
    sub->setInpathTemp(in);
    sub->setOutpathTemp(out);
    if (videoService().videoTopic(job->inpath(), in, 60) != 0) {
        run->report(true, 507, 100);
        return;
    }
    run->report(false, 513, 5);
    job->setPic10obj(sub);
    // After storing it, so that a stop arriving in between reaches the sub-job either way.
    if (job->needStop())
        sub->setNeedStop(true);
    startPhotoct(sub, delegate);
}
