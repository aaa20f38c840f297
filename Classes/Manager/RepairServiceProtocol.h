#pragma once
// The requests the application sends to the four repair services, one method per selector, and
// the record of one request that expects a reply.
//
// Every method that expects a reply returns its RepairServiceCall at once. The call settles
// exactly once: by its reply, by an error reply, by the interruption, invalidation or kill of the
// connection, or at once when the request cannot go out; settling signals the call's semaphore
// once. A reply is decoded strictly by its method's reply types (the row of RepairServiceMethods'
// table): a wrong count or type settles the call as failed and the typed reply block is not
// called. A caller that stops waiting (time limit, stop) abandons the call; a reply that comes
// later is logged and dropped.
//
// The application exports nothing to the services: a message from a service that is not a reply
// is logged and dropped by the connection.
//
// Threads: methods may be called from any thread. Reply blocks run on the connection's I/O
// thread, under the call's lock, and must be short: decode into the caller's state and return.
#include <QJsonArray>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class DispatchSemaphore;
class XPCConnection;
namespace RepairServiceMethods {
enum class Method;
}

class RepairServiceCall
{
public:
    enum class State { Pending, Replied, Failed, Abandoned };
    // Decodes a reply and hands it to the typed block; false when the reply does not decode.
    using Deliver = std::function<bool(const QJsonArray& reply)>;

    RepairServiceCall(const QString& method, std::shared_ptr<DispatchSemaphore> semaphore, Deliver deliver);

    QString method() const;
    // The semaphore this call signals when it settles; its caller waits on it.
    std::shared_ptr<DispatchSemaphore> semaphore() const;
    State state() const;
    QString error() const; // why a failed call failed

    // Waits on the semaphore up to limit (on the dispatch clock). When the wait ends while the
    // call is still pending (time limit, or someone else signalled the semaphore: a stop), the
    // call is abandoned. Returns the final state.
    State wait(std::chrono::milliseconds limit);
    // Gives up a pending call; false when the call had settled already. Once this returns, the
    // reply block will not run any more.
    bool abandon();

    // Settling, from the connection's handlers.
    void settleWithReply(const QJsonArray& reply);
    void settleWithError(const QString& error);

private:
    void signalOnce();

    const QString m_method;
    const std::shared_ptr<DispatchSemaphore> m_semaphore;
    mutable std::mutex m_mutex;
    Deliver m_deliver;
    State m_state = State::Pending;
    QString m_error;
};

class RepairServiceProtocol
{
public:
    using Call = std::shared_ptr<RepairServiceCall>;
    using Semaphore = std::shared_ptr<DispatchSemaphore>;
    using CodeReply = std::function<void(qint64 code)>;
    using IntReply = std::function<void(int code)>;
    using BoolReply = std::function<void(bool value)>;

    // Without a connection every request fails at once.
    RepairServiceProtocol() = default;
    // willTerminate runs just before terminateService goes out, so that the exit it asks for is
    // not taken for a crash.
    explicit RepairServiceProtocol(std::shared_ptr<XPCConnection> connection, std::function<void()> willTerminate = {});

    // Requests without a reply block.
    void awakeServer() const;
    void terminateService() const;

    // Requests with a reply. semaphore: the one the caller waits on; a fresh one when empty.
    Call initImageRepairSDKLog(const QString& resourcePath, const QString& logPath, const QString& tempPath, IntReply reply, Semaphore semaphore = {}) const;
    Call repairImage(const QString& path, const QString& outPath, CodeReply reply, Semaphore semaphore = {}) const;
    Call proRepairImage(const QString& path, const QString& samplePath, const QString& outPath, CodeReply reply, Semaphore semaphore = {}) const;
    Call isJpegFileCorrupted(const QString& path, BoolReply reply, Semaphore semaphore = {}) const;
    Call isBlackAndWhiteImage(const QString& path, BoolReply reply, Semaphore semaphore = {}) const;

    Call initVideoRepairSDKLog(const QString& resourcePath, const QString& filePath, const QString& logPath, const QString& tempPath, IntReply reply, Semaphore semaphore = {}) const;
    Call videIsGood(const QString& path, bool isAPPStore, CodeReply reply, Semaphore semaphore = {}) const;
    Call getVideoInfo(const QString& path, bool isAPPStore, std::function<void(const QVariantMap& info)> reply, Semaphore semaphore = {}) const;
    Call getVideoDuration(const QString& path, bool isAPPStore, std::function<void(double seconds)> reply, Semaphore semaphore = {}) const;
    Call videoTopic(const QString& path, bool isAPPStore, const QString& outDir, int len, CodeReply reply, Semaphore semaphore = {}) const;
    Call picToVideo(const QString& path, bool isAPPStore, const QString& inDir, const QString& outPath,
                    std::function<void(qint64 code, qint64 frameFolderReadable, qint64 videoReadable)> reply, Semaphore semaphore = {}) const;
    Call repairVideo(const QString& path, const QString& outPath, CodeReply reply, Semaphore semaphore = {}) const;
    Call proRepairVideo(const QString& path, const QString& samplePath, const QString& outPath, CodeReply reply, Semaphore semaphore = {}) const;
    Call getVideoMetaData(const QString& path, bool isAPPStore, std::function<void(qint64 code, const QVariantMap& metadata)> reply, Semaphore semaphore = {}) const;

    Call initAudioRepairSDKLog(const QString& resourcePath, const QString& logPath, const QString& tempPath, IntReply reply, Semaphore semaphore = {}) const;
    Call repairAudio(const QString& path, const QString& outPath, CodeReply reply, Semaphore semaphore = {}) const;
    Call proRepairAudio(const QString& path, const QString& samplePath, const QString& outPath, CodeReply reply, Semaphore semaphore = {}) const;

    Call initDocumentRepairSDKLog(const QString& resourcePath, const QString& logPath, const QString& tempPath, IntReply reply, Semaphore semaphore = {}) const;
    Call repairDocument(const QString& path, const QString& outPath, CodeReply reply, Semaphore semaphore = {}) const;
    Call proRepairDucument(const QString& path, const QString& samplePath, const QString& outPath, CodeReply reply, Semaphore semaphore = {}) const;

private:
    using Method = RepairServiceMethods::Method;
    Call send(Method method, const QJsonArray& args, RepairServiceCall::Deliver deliver, Semaphore semaphore) const;

    std::shared_ptr<XPCConnection> m_connection;
    std::function<void()> m_willTerminate;
};
