#pragma once
// Client end of one repair service: the connection to the service named at
// initServiceBundleID(), and the blocking initialisation of the service's repair engine.
//
// Owner: the repair engine holds one manager per kind (always through std::shared_ptr) and drops
// it after invalidate(); a manager connects once and never reconnects. Its service process may
// come and go underneath: a crash is an interruption (logged and reported), the next request
// starts the service again.
//
// Every request with a reply settles on its own (see RepairServiceProtocol.h): the semaphores
// below are kept for callers that read them, but no connection event signals them, and the
// three flags only tell who is waiting.
#include "RepairServiceProtocol.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class DispatchSemaphore;
class XPCConnection;

class RepairServiceManager
{
public:
    // A service that has not answered its initialisation by then is taken as not ready: a hung
    // service must not hold the repair queue for good.
    static constexpr std::chrono::milliseconds initialisationTimeLimit{30000};

    RepairServiceManager();
    ~RepairServiceManager(); // invalidates
    RepairServiceManager(const RepairServiceManager&) = delete;
    RepairServiceManager& operator=(const RepairServiceManager&) = delete;

    std::shared_ptr<DispatchSemaphore> serviceSemaphore() const;
    std::shared_ptr<DispatchSemaphore> reloadServerSemaphore() const;
    bool serviceOnWait() const;
    void setServiceOnWait(bool value);
    bool reoladServiceOnWait() const;
    void setReoladServiceOnWait(bool value);
    bool isNeedRetry() const;
    void setIsNeedRetry(bool value);
    // Null until initServiceBundleID() connects and again after invalidate().
    std::shared_ptr<XPCConnection> connectionToService() const;

    // Connects to the named service; does nothing when a connection exists (or existed). The
    // reply block is never called. The process starts with the first request.
    void initServiceBundleID(const QString& serviceName, std::function<void()> reply = {});

    // Initialise the service's repair engine and block the calling thread until it answers, its
    // connection fails, or initialisationTimeLimit passes; then call completion on the calling
    // thread with true when the service answered 0.
    void initRepairImageLog(const std::function<void(bool ready)>& completion);
    void initRepairAudioLog(const std::function<void(bool ready)>& completion);
    void initRepairDocumentLog(const std::function<void(bool ready)>& completion);
    void initRepairVideoLog(const QString& filePath, const std::function<void(bool ready)>& completion);

    // Closes the connection: every pending request fails at once, the service process ends.
    void invalidate();

    // The typed requests over this manager's connection; fails every request at once when there
    // is none.
    RepairServiceProtocol remoteObjectProxy() const;

    // The service temporary folder of a kind ("VideoRepairDataTmp", ...) inside the private
    // temporary folder, created 0700; empty when it cannot be made.
    static QString prepareServiceTemporaryFolder(const QString& folderName);

private:
    enum class Kind { Video, Image, Audio, Document };
    bool initialise(Kind kind, const QString& filePath);

    const std::shared_ptr<DispatchSemaphore> m_serviceSemaphore;
    const std::shared_ptr<DispatchSemaphore> m_reloadServerSemaphore;
    std::atomic_bool m_serviceOnWait{false};
    std::atomic_bool m_reoladServiceOnWait{false};
    std::atomic_bool m_isNeedRetry{false};
    // Set when we asked the service to end, so that its exit is not reported as a crash.
    const std::shared_ptr<std::atomic_bool> m_terminateRequested;

    mutable std::mutex m_mutex; // guards the two members below
    std::shared_ptr<XPCConnection> m_connectionToService;
    bool m_connected = false;
};
