/*
 * Serves requests arriving on one socket. run() reads bytes and has a FrameReader cut them into
 * messages, and dispatch() picks the handler by method name and calls it inline or posts it to the
 * Worker. Each request that carries a valid id gets a Reply::Target with the descriptor, the id
 * and the shared write mutex, so a handler can answer from either thread. The method map has no
 * lock and is read on the run() thread, so registration has to be finished before run() starts.
 */
#include "XPCListener.h"

#include <QDebug>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

// --- Reply

struct XPCListener::Reply::Target
{
    int fd = -1;
    // Shared ownership keeps the mutex alive for a Reply that a handler holds longer than the
    // listener exists.
    std::shared_ptr<std::mutex> writeMutex;
    qint64 id = 0;
    std::atomic_bool answered{false};

    void write(const QJsonObject& message)
    {
        // exchange() returns the previous value, so of two threads answering at once only one gets
        // past this line. The flag is set before the write, so a failed write uses up the answer
        // too.
        if (answered.exchange(true))
            return;
        const QByteArray frame = XPCWire::encode(message);
        // writeAll() may need several sends for one frame; without the lock, bytes of two replies
        // could mix and break the framing.
        std::lock_guard lock(*writeMutex);
        if (!XPCWire::writeAll(fd, frame))
            qWarning("service: the application is gone; reply not sent");
    }
};

XPCListener::Reply::Reply() = default;

XPCListener::Reply::Reply(std::shared_ptr<Target> target)
    : m_target(std::move(target))
{
}

void XPCListener::Reply::operator()(const QJsonArray& values) const
{
    // A request without an id leaves the target null, so handlers can answer without checking
    // whether a reply was wanted.
    if (m_target)
        m_target->write(QJsonObject{{QStringLiteral("id"), m_target->id}, {QStringLiteral("reply"), values}});
}

void XPCListener::Reply::fail(const QString& error) const
{
    if (m_target)
        m_target->write(QJsonObject{{QStringLiteral("id"), m_target->id}, {QStringLiteral("error"), error}});
}

// --- Worker

// One thread, started with the first queued request: requests run in the order they came.
struct XPCListener::Worker
{
    std::mutex mutex;
    std::condition_variable added;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    // joinable() doubles as the "already started" flag, and post() reads and sets it under the
    // mutex.
    std::thread thread;

    void post(std::function<void()> job)
    {
        std::lock_guard lock(mutex);
        // The new thread's loop() first needs the mutex held here, so it cannot look at the queue
        // before the job is in it.
        if (!thread.joinable())
            thread = std::thread([this] { loop(); });
        queue.push_back(std::move(job));
        added.notify_one();
    }

    void loop()
    {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(mutex);
                // The predicate is tested before sleeping and after each wake-up, so a
                // notification sent before the wait is not lost and a spurious one does no harm.
                added.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                next = std::move(queue.front());
                queue.pop_front();
            }
            // Runs with the mutex released, so post() on the reader thread does not wait for a
            // long job. An exception leaving the job would terminate the process.
            next();
        }
    }

    ~Worker()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            added.notify_one();
        }
        // The lock is released by now, because loop() needs it to see stopping. The thread is not
        // joinable when no job was ever posted.
        if (thread.joinable())
            thread.join();
    }
};

// --- XPCListener

XPCListener::XPCListener(int fd)
    : m_fd(fd)
    , m_writeMutex(std::make_shared<std::mutex>())
    , m_worker(std::make_unique<Worker>())
{
}

// Defined here because deleting the Worker needs its complete type, which the header only
// declares.
XPCListener::~XPCListener() = default;

void XPCListener::registerMethod(const QString& method, Handler handler)
{
    // With no signature, dispatch() skips both the argument check and the reply id check.
    // Registering a name again replaces its earlier entry.
    m_methods[method] = Method{std::nullopt, Thread::Reader, std::move(handler)};
}

void XPCListener::registerMethod(const QString& method, Signature signature, Thread thread, Handler handler)
{
    m_methods[method] = Method{std::move(signature), thread, std::move(handler)};
}

void XPCListener::setFallback(Fallback fallback)
{
    m_fallback = std::move(fallback);
}

int XPCListener::run()
{
    if (::fcntl(m_fd, F_GETFD) < 0) {
        qCritical("service: no connection on descriptor %d; services are started by Mendquill", m_fd);
        return 2;
    }
    XPCWire::FrameReader reader;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed its end; a read error other than EINTR ends the loop the same
        // way.
        if (n <= 0) {
            qInfo("service: the application closed the connection");
            return 0;
        }
        // One read can bring part of a frame or several frames; the reader keeps an unfinished
        // rest for the next pass.
        reader.append(buffer, n);
        // drain() returns false both for a bad frame and for a message the callback turns down;
        // this flag tells them apart for the log.
        bool refused = false;
        const bool ok = reader.drain([this, &refused](const QJsonObject& message) {
            const QJsonValue method = message.value(QStringLiteral("method"));
            const QJsonValue args = message.value(QStringLiteral("args"));
            if (!method.isString() || !args.isArray()) {
                refused = true;
                return false;
            }
            dispatch(message);
            return true;
        });
        if (!ok) {
            if (refused)
                qWarning("service: request without method or args, closing the connection");
            else
                qWarning("service: malformed frame, closing the connection");
            return 1;
        }
    }
}

void XPCListener::dispatch(const QJsonObject& request)
{
    const QString method = request.value(QStringLiteral("method")).toString();
    const QJsonArray args = request.value(QStringLiteral("args")).toArray();
    const QJsonValue idValue = request.value(QStringLiteral("id"));
    // A missing key reads as undefined, but an explicit null does not: "id": null counts as
    // wanting a reply and then fails the id check.
    const bool wantsReply = !idValue.isUndefined();
    if (wantsReply && !XPCWire::isRequestId(idValue)) {
        // No id of ours can stand for it, and a guessed one could answer another call: the error
        // goes out with a null id, which no caller waits for, and the request does nothing.
        qWarning().noquote() << "service: invalid request id for" << method;
        const QByteArray frame = XPCWire::encode(
            QJsonObject{{QStringLiteral("id"), QJsonValue::Null}, {QStringLiteral("error"), QStringLiteral("invalid arguments for ") + method}});
        std::lock_guard lock(*m_writeMutex);
        if (!XPCWire::writeAll(m_fd, frame))
            qWarning("service: the application is gone; reply not sent");
        return;
    }

    Reply reply;
    if (wantsReply) {
        auto target = std::make_shared<Reply::Target>();
        target->fd = m_fd;
        target->writeMutex = m_writeMutex;
        target->id = qint64(idValue.toDouble());
        reply = Reply(std::move(target));
    }

    const auto found = m_methods.find(method);
    if (found == m_methods.end()) {
        if (m_fallback) {
            // Runs on the reader thread with unchecked arguments, so the next frame waits until it
            // returns.
            m_fallback(method, args, reply);
            return;
        }
        qWarning().noquote() << "service: unknown method" << method;
        reply.fail(QStringLiteral("unknown method ") + method);
        return;
    }
    const Method& m = found->second;
    // When the method needs a reply but the request has no id, fail() sends nothing and the
    // warning is the only trace.
    if (m.signature && (!XPCWire::valuesMatch(m.signature->args, args) || wantsReply != m.signature->hasReply)) {
        qWarning().noquote() << "service: invalid arguments for" << method;
        reply.fail(QStringLiteral("invalid arguments for ") + method);
        return;
    }
    if (m.thread == Thread::Reader) {
        m.handler(args, reply);
        return;
    }
    // Captures copies, since the job can run after dispatch() has returned and the request is
    // gone.
    m_worker->post([handler = m.handler, args, reply] { handler(args, reply); });
}
