/*
 * Turns typed repair requests into a method name with a JSON argument array, and JSON replies back
 * into typed blocks. The request methods with a reply go through send(), which creates a
 * RepairServiceCall and gives the connection one handler for the reply and one for the error. A
 * call leaves Pending once, by a matching reply, a failure or its caller giving up, and what
 * arrives later is ignored. Replies are checked against the method table and then decoded
 * strictly, so the block runs with complete values or not at all. Waking and terminating a service
 * are sent without a call to wait on.
 */
#include "RepairServiceProtocol.h"

#include "Dispatch.h"
#include "RepairServiceMethods.h"
#include "XPCConnection.h"

#include <QDebug>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

// JSON numbers travel as doubles: a 64-bit code is exact only within 2^53.
constexpr double maxExactInteger = 9007199254740992.0;

// Accepts whole numbers only: 3.0 gives 3, while 3.5 and the string "3" are refused. On refusal
// the output is left as it was.
bool toInt64(const QJsonValue& v, qint64* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range test must come before the cast, since converting a double that does not fit qint64
    // is undefined behaviour.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > maxExactInteger)
        return false;
    *out = qint64(d);
    return true;
}

// Goes through 64 bits so that an oversized value is refused rather than wrapped: 2147483647
// passes, 2147483648 does not.
bool toInt32(const QJsonValue& v, int* out)
{
    qint64 wide = 0;
    if (!toInt64(v, &wide) || wide < std::numeric_limits<qint32>::min() || wide > std::numeric_limits<qint32>::max())
        return false;
    *out = int(wide);
    return true;
}

// The decodeValue overloads are chosen by the type of the output pointer, which comes from the
// reply block's parameters. A block with a new parameter type needs its own overload here.
bool decodeValue(const QJsonValue& v, qint64* out)
{
    return toInt64(v, out);
}

bool decodeValue(const QJsonValue& v, int* out)
{
    return toInt32(v, out);
}

// No conversion from numbers: a reply of 0 or 1 where a boolean is expected makes the whole reply
// malformed.
bool decodeValue(const QJsonValue& v, bool* out)
{
    if (!v.isBool())
        return false;
    *out = v.toBool();
    return true;
}

// Unlike the integer overloads this takes fractions, so 12.5 passes unchanged.
bool decodeValue(const QJsonValue& v, double* out)
{
    if (!v.isDouble())
        return false;
    *out = v.toDouble();
    return true;
}

// An empty object is valid and gives an empty map; null or an array is refused.
bool decodeValue(const QJsonValue& v, QVariantMap* out)
{
    if (!v.isObject())
        return false;
    *out = v.toObject().toVariantMap();
    return true;
}

template <class... Args, std::size_t... I>
bool deliverDecoded(const std::function<void(Args...)>& reply, const QJsonArray& values, std::index_sequence<I...>)
{
    // Extra values are refused as well as missing ones, which also keeps the indexed reads below
    // within the array.
    if (values.size() != qsizetype(sizeof...(Args)))
        return false;
    // Every value is decoded, in order, before the block sees any of them: a reply that goes
    // wrong halfway calls nothing.
    std::tuple<std::decay_t<Args>...> decoded;
    // The fold runs left to right and stops at the first refusal: for a block of three integers,
    // [0, "x", 5] fails at "x", the 5 is never decoded and the block is not called.
    if (!(decodeValue(values.at(qsizetype(I)), &std::get<I>(decoded)) && ...))
        return false;
    // A caller may pass no block; the values are still checked and the reply still counts as
    // delivered.
    if (reply)
        reply(std::get<I>(decoded)...);
    return true;
}

// The decoder for a reply block: exactly as many values as the block takes, each of its type.
template <class... Args>
RepairServiceCall::Deliver replyDecoder(std::function<void(Args...)> reply)
{
    // The lambda owns the block, so clearing a call's m_deliver also releases what the block
    // captured.
    return [reply = std::move(reply)](const QJsonArray& values) {
        return deliverDecoded(reply, values, std::index_sequence_for<Args...>{});
    };
}

} // namespace

// --- RepairServiceCall

RepairServiceCall::RepairServiceCall(const QString& method, std::shared_ptr<DispatchSemaphore> semaphore, Deliver deliver)
    : m_method(method)
    , m_semaphore(semaphore ? std::move(semaphore) : std::make_shared<DispatchSemaphore>(0))
    , m_deliver(std::move(deliver))
{
}

QString RepairServiceCall::method() const
{
    return m_method;
}

// Either the semaphore the caller supplied or a fresh one starting at 0. A caller that supplied
// its own can signal it to end wait() before the service answers.
std::shared_ptr<DispatchSemaphore> RepairServiceCall::semaphore() const
{
    return m_semaphore;
}

RepairServiceCall::State RepairServiceCall::state() const
{
    // The same lock is held while a reply block runs, so another thread asking for the state waits
    // for the block to finish and then sees the outcome.
    std::lock_guard lock(m_mutex);
    return m_state;
}

QString RepairServiceCall::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// Returns on settlement, on an outside signal to the semaphore, or when the limit passes. The
// result is never Pending, and once it is returned the reply block can no longer start.
RepairServiceCall::State RepairServiceCall::wait(std::chrono::milliseconds limit)
{
    if (!m_semaphore->wait(limit))
        qWarning().noquote() << m_method << "got no answer within" << limit.count() << "ms";
    // Done after every wake-up, because an outside signal looks the same as a settlement. If a
    // reply slips in between the timeout and this line, the call is already Replied, abandon()
    // changes nothing and the caller still gets the answer.
    abandon();
    return state();
}

// True only when this very call ended the waiting; false means an outcome already stood. The
// semaphore is not signalled, so a different thread blocked on it is not woken from here.
bool RepairServiceCall::abandon()
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Pending)
        return false;
    m_state = State::Abandoned;
    m_deliver = nullptr; // drops whatever the reply block holds of its caller
    return true;
}

void RepairServiceCall::settleWithReply(const QJsonArray& reply)
{
    {
        std::lock_guard lock(m_mutex);
        // Covers a reply after an error, a second reply and a reply after the caller gave up. None
        // of them signals, since an extra signal could wake a later wait on a semaphore that the
        // caller reuses.
        if (m_state != State::Pending) {
            if (m_state == State::Abandoned)
                qWarning().noquote() << "reply to" << m_method << "came after its caller gave up; dropped";
            return;
        }
        // The block runs under the lock so that a caller abandoning the call meanwhile waits for
        // it to finish, and never sees half of it.
        if (m_deliver && m_deliver(reply)) {
            // Set only after the block has returned, so a caller that sees Replied can rely on
            // what the block wrote.
            m_state = State::Replied;
        } else {
            qWarning().noquote() << "reply to" << m_method << "does not match its types; treated as no reply";
            m_state = State::Failed;
            m_error = QStringLiteral("malformed reply");
        }
        // Cleared before the waiter is woken, so nothing the block captured is still held through
        // this call when the caller goes on.
        m_deliver = nullptr;
    }
    // Signalled after the state is stored and the lock released: the woken thread finds the
    // outcome in place and need not wait for this mutex.
    signalOnce();
}

// The reply block is dropped without being called, so a caller learns of the failure from state()
// and error(), not through its block. An error after the call has ended is ignored without a log
// line.
void RepairServiceCall::settleWithError(const QString& error)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Pending)
            return;
        qWarning().noquote() << m_method << "failed:" << error;
        m_state = State::Failed;
        m_error = error;
        m_deliver = nullptr;
    }
    signalOnce();
}

void RepairServiceCall::signalOnce()
{
    // Reached once per call: only the transition out of Pending gets here.
    m_semaphore->signal();
}

// --- RepairServiceProtocol

RepairServiceProtocol::RepairServiceProtocol(std::shared_ptr<XPCConnection> connection, std::function<void()> willTerminate)
    : m_connection(std::move(connection))
    , m_willTerminate(std::move(willTerminate))
{
}

// The common path of the requests with a reply. Arguments are positional and must stand in the
// order the service expects. The returned call may already be settled.
RepairServiceProtocol::Call RepairServiceProtocol::send(Method method, const QJsonArray& args, RepairServiceCall::Deliver deliver,
                                                        Semaphore semaphore) const
{
    // Kept by reference in the check below, so the table's row has to outlive the pending call.
    const RepairServiceMethods::Row& row = RepairServiceMethods::row(method);
    // The row's reply types are checked before the typed block decodes: the table is what both
    // ends agree on.
    auto checked = [&row, deliver = std::move(deliver)](const QJsonArray& values) {
        // A mismatch with the table stops here and the typed decoder is not run; either refusal
        // ends the call as "malformed reply".
        return RepairServiceMethods::replyMatches(row, values) && deliver(values);
    };
    auto call = std::make_shared<RepairServiceCall>(QString::fromLatin1(row.name), std::move(semaphore), std::move(checked));
    // The failure is settled before returning, which leaves the semaphore signalled: a following
    // wait() comes back at once with Failed instead of sitting out its limit.
    if (!m_connection) {
        call->settleWithError(XPCConnection::invalidError);
        return call;
    }
    // Both handlers own the call, so it lives until the connection lets go of them, even when the
    // caller discards the returned pointer. If both should fire, the first one decides.
    m_connection->send(
        call->method(), args, [call](const QJsonArray& reply) { call->settleWithReply(reply); },
        [call](const QString& error) { call->settleWithError(error); });
    return call;
}

// Sent without handlers, so neither success nor failure reaches the caller; with no connection it
// does nothing.
void RepairServiceProtocol::awakeServer() const
{
    if (m_connection)
        m_connection->send(RepairServiceMethods::name(Method::awakeServer), {});
}

void RepairServiceProtocol::terminateService() const
{
    // Tested before the callback so that no terminate mark is set when nothing is sent; a leftover
    // mark would pass off a later crash as a requested exit.
    if (!m_connection)
        return;
    // Must precede the send: the service may exit right away, and its interruption has to find the
    // mark already set.
    if (m_willTerminate)
        m_willTerminate();
    m_connection->send(RepairServiceMethods::name(Method::terminateService), {});
}

// The paths are all strings, so swapping two of them would compile and pass unnoticed here; keep
// the order resource, log, temporary.
RepairServiceProtocol::Call RepairServiceProtocol::initImageRepairSDKLog(const QString& resourcePath, const QString& logPath,
                                                                         const QString& tempPath, IntReply reply, Semaphore semaphore) const
{
    return send(Method::initImageRepairSDKLog, {resourcePath, logPath, tempPath},
                replyDecoder(std::move(reply)), std::move(semaphore));
}

RepairServiceProtocol::Call RepairServiceProtocol::repairImage(const QString& path, const QString& outPath, CodeReply reply, Semaphore semaphore) const
{
    return send(Method::repairImage, {path, outPath}, replyDecoder(std::move(reply)), std::move(semaphore));
}

// The sample goes between the source and the output, so the output is third here but second in
// repairImage().
RepairServiceProtocol::Call RepairServiceProtocol::proRepairImage(const QString& path, const QString& samplePath, const QString& outPath,
                                                                  CodeReply reply, Semaphore semaphore) const
{
    return send(Method::proRepairImage, {path, samplePath, outPath},
                replyDecoder(std::move(reply)), std::move(semaphore));
}

RepairServiceProtocol::Call RepairServiceProtocol::isJpegFileCorrupted(const QString& path, BoolReply reply, Semaphore semaphore) const
{
    return send(Method::isJpegFileCorrupted, {path}, replyDecoder(std::move(reply)), std::move(semaphore));
}

RepairServiceProtocol::Call RepairServiceProtocol::isBlackAndWhiteImage(const QString& path, BoolReply reply, Semaphore semaphore) const
{
    return send(Method::isBlackAndWhiteImage, {path}, replyDecoder(std::move(reply)), std::move(semaphore));
}

// Differs from the other start-up requests in carrying the media file, placed second, before the
// log path.
RepairServiceProtocol::Call RepairServiceProtocol::initVideoRepairSDKLog(const QString& resourcePath, const QString& filePath,
                                                                         const QString& logPath, const QString& tempPath,
                                                                         IntReply reply, Semaphore semaphore) const
{
    return send(Method::initVideoRepairSDKLog, {resourcePath, filePath, logPath, tempPath},
                replyDecoder(std::move(reply)), std::move(semaphore));
}

RepairServiceProtocol::Call RepairServiceProtocol::videIsGood(const QString& path, bool isAPPStore, CodeReply reply, Semaphore semaphore) const
{
    return send(Method::videIsGood, {path, isAPPStore}, replyDecoder(std::move(reply)), std::move(semaphore));
}

// The block receives a reference to a decoded map that is destroyed once the block returns; a
// caller that needs it longer must copy it.
RepairServiceProtocol::Call RepairServiceProtocol::getVideoInfo(const QString& path, bool isAPPStore,
                                                                std::function<void(const QVariantMap&)> reply, Semaphore semaphore) const
{
    return send(Method::getVideoInfo, {path, isAPPStore}, replyDecoder(std::move(reply)), std::move(semaphore));
}

RepairServiceProtocol::Call RepairServiceProtocol::getVideoDuration(const QString& path, bool isAPPStore,
                                                                    std::function<void(double)> reply, Semaphore semaphore) const
{
    return send(Method::getVideoDuration, {path, isAPPStore}, replyDecoder(std::move(reply)), std::move(semaphore));
}

// The length is sent as a JSON number in the fourth place, after the output folder.
RepairServiceProtocol::Call RepairServiceProtocol::videoTopic(const QString& path, bool isAPPStore, const QString& outDir, int len,
                                                              CodeReply reply, Semaphore semaphore) const
{
    return send(Method::videoTopic, {path, isAPPStore, outDir, len},
                replyDecoder(std::move(reply)), std::move(semaphore));
}

// The block takes three integers, so a reply such as [0, 25] is refused for its count and the call
// ends as Failed.
RepairServiceProtocol::Call RepairServiceProtocol::picToVideo(const QString& path, bool isAPPStore, const QString& inDir,
                                                              const QString& outPath,
                                                              std::function<void(qint64, qint64, qint64)> reply, Semaphore semaphore) const
{
    return send(Method::picToVideo, {path, isAPPStore, inDir, outPath},
                replyDecoder(std::move(reply)), std::move(semaphore));
}

RepairServiceProtocol::Call RepairServiceProtocol::repairVideo(const QString& path, const QString& outPath, CodeReply reply, Semaphore semaphore) const
{
    return send(Method::repairVideo, {path, outPath}, replyDecoder(std::move(reply)), std::move(semaphore));
}

RepairServiceProtocol::Call RepairServiceProtocol::proRepairVideo(const QString& path, const QString& samplePath, const QString& outPath,
                                                                  CodeReply reply, Semaphore semaphore) const
{
    return send(Method::proRepairVideo, {path, samplePath, outPath},
                replyDecoder(std::move(reply)), std::move(semaphore));
}

// The reply is a code followed by a map: [0, {}] is delivered with an empty map, while [{}, 0] is
// refused. A service with no metadata to give must still send an object in the second place.
RepairServiceProtocol::Call RepairServiceProtocol::getVideoMetaData(const QString& path, bool isAPPStore,
                                                                    std::function<void(qint64, const QVariantMap&)> reply,
                                                                    Semaphore semaphore) const
{
    return send(Method::getVideoMetaData, {path, isAPPStore}, replyDecoder(std::move(reply)), std::move(semaphore));
}

// Takes the same three paths in the same order as the image and document requests, which is how
// the manager's initialise() passes them.
RepairServiceProtocol::Call RepairServiceProtocol::initAudioRepairSDKLog(const QString& resourcePath, const QString& logPath,
                                                                         const QString& tempPath, IntReply reply, Semaphore semaphore) const
{
    return send(Method::initAudioRepairSDKLog, {resourcePath, logPath, tempPath},
                replyDecoder(std::move(reply)), std::move(semaphore));
}

RepairServiceProtocol::Call RepairServiceProtocol::repairAudio(const QString& path, const QString& outPath, CodeReply reply, Semaphore semaphore) const
{
    return send(Method::repairAudio, {path, outPath}, replyDecoder(std::move(reply)), std::move(semaphore));
}

RepairServiceProtocol::Call RepairServiceProtocol::proRepairAudio(const QString& path, const QString& samplePath, const QString& outPath,
                                                                  CodeReply reply, Semaphore semaphore) const
{
    return send(Method::proRepairAudio, {path, samplePath, outPath},
                replyDecoder(std::move(reply)), std::move(semaphore));
}

RepairServiceProtocol::Call RepairServiceProtocol::initDocumentRepairSDKLog(const QString& resourcePath, const QString& logPath,
                                                                            const QString& tempPath, IntReply reply, Semaphore semaphore) const
{
    return send(Method::initDocumentRepairSDKLog, {resourcePath, logPath, tempPath},
                replyDecoder(std::move(reply)), std::move(semaphore));
}

// The destination is chosen by the caller and sent along; the reply brings back only what the
// block takes, not the output path.
RepairServiceProtocol::Call RepairServiceProtocol::repairDocument(const QString& path, const QString& outPath, CodeReply reply,
                                                                  Semaphore semaphore) const
{
    return send(Method::repairDocument, {path, outPath}, replyDecoder(std::move(reply)), std::move(semaphore));
}

// The name on the wire is read from the method table's row, so renaming this function alone would
// not change what the service receives.
RepairServiceProtocol::Call RepairServiceProtocol::proRepairDucument(const QString& path, const QString& samplePath, const QString& outPath,
                                                                     CodeReply reply, Semaphore semaphore) const
{
    return send(Method::proRepairDucument, {path, samplePath, outPath},
                replyDecoder(std::move(reply)), std::move(semaphore));
}
