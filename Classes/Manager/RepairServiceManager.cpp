/*
 * Holds the connection to one repair service and runs the blocking start-up of that service's
 * repair engine. initServiceBundleID() connects once, remoteObjectProxy() wraps the connection in
 * typed requests, and initialise() prepares a temporary folder, sends the request for its kind and
 * waits for the answer. The mutex guards only the connection and the connected mark; the waiting
 * flags are atomics that can be read without it. A shared terminate flag links the proxy, which
 * sets it, to the interruption handler, which consumes it to tell a requested exit from a crash.
 */
#include "RepairServiceManager.h"

#include "Bundle.h"
#include "Dispatch.h"
#include "FeedbackManager.h"
#include "Paths.h"
#include "XPCConnection.h"

#include <ZoDuzeDod/VyLog.h>

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The terminate flag is shared rather than a plain member because the connection handlers and
// proxies copy it and may outlive the manager.
RepairServiceManager::RepairServiceManager()
    : m_serviceSemaphore(std::make_shared<DispatchSemaphore>(0))
    , m_reloadServerSemaphore(std::make_shared<DispatchSemaphore>(0))
    , m_terminateRequested(std::make_shared<std::atomic_bool>(false))
{
}

RepairServiceManager::~RepairServiceManager()
{
    // Covers an owner that drops the manager without closing it; after an earlier invalidate() the
    // pointer is already null and this does nothing.
    invalidate();
}

std::shared_ptr<DispatchSemaphore> RepairServiceManager::serviceSemaphore() const
{
    return m_serviceSemaphore;
}

std::shared_ptr<DispatchSemaphore> RepairServiceManager::reloadServerSemaphore() const
{
    return m_reloadServerSemaphore;
}

bool RepairServiceManager::serviceOnWait() const
{
    return m_serviceOnWait;
}

void RepairServiceManager::setServiceOnWait(bool value)
{
    m_serviceOnWait = value;
}

bool RepairServiceManager::reoladServiceOnWait() const
{
    return m_reoladServiceOnWait;
}

void RepairServiceManager::setReoladServiceOnWait(bool value)
{
    m_reoladServiceOnWait = value;
}

bool RepairServiceManager::isNeedRetry() const
{
    return m_isNeedRetry;
}

void RepairServiceManager::setIsNeedRetry(bool value)
{
    m_isNeedRetry = value;
}

std::shared_ptr<XPCConnection> RepairServiceManager::connectionToService() const
{
    std::lock_guard lock(m_mutex);
    // The returned copy keeps the connection object alive for the caller even if invalidate() runs
    // right after the lock is released.
    return m_connectionToService;
}

void RepairServiceManager::initServiceBundleID(const QString& serviceName, std::function<void()>)
{
    std::lock_guard lock(m_mutex);
    // The mark stays set after invalidate(), so a closed manager refuses to connect again; testing
    // the pointer instead would let it reconnect.
    if (m_connected)
        return;
    m_connected = true;
    auto connection = std::make_shared<XPCConnection>(serviceName);
    // The handlers hold nothing of the manager: pending requests settle through the connection
    // itself, so a handler has nobody to release.
    connection->setInterruptionHandler([serviceName, terminateRequested = m_terminateRequested] {
        // Reading and clearing in one step lets one terminate request excuse one interruption: the
        // first exit after it is logged as asked for, and a second without a new request counts as
        // a crash.
        if (terminateRequested->exchange(false)) {
            qInfo().noquote() << "repair service ended as asked:" << serviceName;
            return;
        }
        qWarning().noquote() << "repair service crashed:" << serviceName;
        // Only the part after the last dot is reported: "a.b.VideoRepairService" gives
        // "VideoRepairService", a name without dots is used whole, and a name ending in a dot
        // gives an empty part and no report.
        const QString last = serviceName.section(QLatin1Char('.'), -1);
        if (!last.isEmpty())
            DispatchQueue::global().async([last] { FeedbackManager::reportServiceCrashed(last); });
    });
    connection->setInvalidationHandler([serviceName] {
        qInfo().noquote() << "repair service disconnected:" << serviceName;
    });
    m_connectionToService = std::move(connection);
}

void RepairServiceManager::invalidate()
{
    std::shared_ptr<XPCConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        // The pointer is taken out under the lock but closed after it, so whatever closing sets
        // off can call connectionToService() without meeting a held mutex. Of two concurrent
        // calls, only one gets the connection.
        connection = std::exchange(m_connectionToService, nullptr);
    }
    if (connection)
        connection->invalidate();
}

RepairServiceProtocol RepairServiceManager::remoteObjectProxy() const
{
    // The proxy holds its own references to the connection and the flag, so it stays usable as an
    // object after the manager is gone. With no connection it gets null, and its requests with a
    // reply fail at once.
    return RepairServiceProtocol(connectionToService(), [flag = m_terminateRequested] { *flag = true; });
}

// Gives an empty string only when there is no temporary directory; the later failures are logged
// and still return the path, leaving the service to judge it.
QString RepairServiceManager::prepareServiceTemporaryFolder(const QString& folderName)
{
    const QString temporary = Paths::temporaryDirectory();
    if (temporary.isEmpty()) {
        qWarning("no private temporary folder for the repair services");
        return {};
    }
    const QString path = temporary + QLatin1Char('/') + folderName;
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is the normal case on later runs and goes on to the permission check below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qWarning().noquote() << "cannot create" << path << ":" << qt_error_string(errno);
        return path;
    }
    // An existing folder from an earlier run is kept but made private again; anything else at
    // that path is left alone, and the service then reports that it is not ready.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        qWarning().noquote() << "not a folder:" << path;
        return path;
    }
    struct stat st {};
    // Checking and changing through the descriptor makes both act on the same folder, even if the
    // path is replaced meanwhile. The mask includes the special bits, so 0755 and 01700 are both
    // reset to 0700; a folder of another user is not touched.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
        ::fchmod(fd, 0700);
    ::close(fd);
    return path;
}

// Sends the start-up request of the kind and blocks until the call is settled or given up. Only
// Video uses filePath.
bool RepairServiceManager::initialise(Kind kind, const QString& filePath)
{
    struct Names
    {
        const char* service;
        const char* temporaryFolder;
    };
    // Indexed by the value of Kind, so the rows must keep the enum's order: Audio is 2 and picks
    // the third row.
    static const Names names[] = {
        {"VideoRepairService", "VideoRepairDataTmp"},
        {"ImageRepairService", "ImageRepairDataTmp"},
        {"AudioRepairService", "AudioRepairDataTmp"},
        {"DocumentRepairService", "DocumentRepairDataTmp"},
    };
    const Names& name = names[int(kind)];

    if (kind == Kind::Image || kind == Kind::Video)
        m_isNeedRetry = true;
    // An empty or unusable folder does not stop the request; the path is sent as it is and the
    // service's answer decides.
    const QString tempPath = prepareServiceTemporaryFolder(QLatin1String(name.temporaryFolder));
    const QString logPath = VyLog::shared().logPath();
    const QString resourcePath = Bundle::resourceDirectory() + QStringLiteral("/services/") + QLatin1String(name.service);

    // The reply block shares ownership of the result instead of pointing into this stack frame, as
    // it may run on another thread.
    auto ready = std::make_shared<std::atomic_bool>(false);
    auto reply = [ready](int code) { *ready = code == 0; };
    RepairServiceProtocol proxy = remoteObjectProxy();
    RepairServiceProtocol::Call call;
    // The call starts out null and is waited on below, so a new Kind needs a case here as well as
    // a row in the table.
    switch (kind) {
    case Kind::Video:
        call = proxy.initVideoRepairSDKLog(resourcePath, filePath, logPath, tempPath, reply);
        break;
    case Kind::Image:
        call = proxy.initImageRepairSDKLog(resourcePath, logPath, tempPath, reply);
        break;
    case Kind::Audio:
        call = proxy.initAudioRepairSDKLog(resourcePath, logPath, tempPath, reply);
        break;
    case Kind::Document:
        call = proxy.initDocumentRepairSDKLog(resourcePath, logPath, tempPath, reply);
        break;
    }
    m_reoladServiceOnWait = true;
    const RepairServiceCall::State state = call->wait(initialisationTimeLimit);
    m_reoladServiceOnWait = false;
    if (state == RepairServiceCall::State::Abandoned)
        qWarning().noquote() << name.service << "did not answer its initialisation in time";
    // Both tests are needed: a reply with code 3 leaves the call Replied but not ready, while a
    // failed or abandoned call has no code to go by.
    return state == RepairServiceCall::State::Replied && *ready;
}

void RepairServiceManager::initRepairImageLog(const std::function<void(bool)>& completion)
{
    // The empty path is never sent: the image request carries only the resource, log and temporary
    // paths.
    const bool ready = initialise(Kind::Image, {});
    if (completion)
        completion(ready);
}

void RepairServiceManager::initRepairAudioLog(const std::function<void(bool)>& completion)
{
    const bool ready = initialise(Kind::Audio, {});
    if (completion)
        completion(ready);
}

void RepairServiceManager::initRepairDocumentLog(const std::function<void(bool)>& completion)
{
    const bool ready = initialise(Kind::Document, {});
    if (completion)
        completion(ready);
}

void RepairServiceManager::initRepairVideoLog(const QString& filePath, const std::function<void(bool)>& completion)
{
    // The file path travels with the start-up request, so initialising for another video means
    // calling this again.
    const bool ready = initialise(Kind::Video, filePath);
    if (completion)
        completion(ready);
}
