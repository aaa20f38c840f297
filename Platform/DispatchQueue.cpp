#include "DispatchQueue.h"

#include "DispatchInternals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The queue whose block the current thread is running (a serial queue's state or the global
// queue's identity); compared only, never dereferenced.
thread_local const void* t_currentQueue = nullptr;

struct CurrentQueueScope {
    explicit CurrentQueueScope(const void* queue)
        : m_previous(t_currentQueue)
    {
        t_currentQueue = queue;
    }
    ~CurrentQueueScope() { t_currentQueue = m_previous; }
    const void* m_previous;
};

// A serial queue's work list. The worker thread holds it too, so that a queue released from one
// of its own blocks can finish draining after the DispatchQueue object is gone.
struct SerialState {
    QString label;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> blocks;
    bool stopping = false;
};

void serialLoop(std::shared_ptr<SerialState> state)
{
    // Linux limits thread names to 15 bytes; the tail of a reverse-domain label is the telling part.
    const QByteArray name = state->label.toUtf8().right(15);
    pthread_setname_np(pthread_self(), name.constData());

    CurrentQueueScope scope(state.get());
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return state->stopping || !state->blocks.empty(); });
            if (state->blocks.empty())
                return; // stopping and drained
            block = std::move(state->blocks.front());
            state->blocks.pop_front();
        }
        DispatchInternals::runGuarded(block, state->label);
        // Destroyed here, unlocked: it may hold the last reference to this very queue.
        block = nullptr;
    }
}

// Blocks queued for the main queue before any QCoreApplication existed; handed over on the first
// post once one does.
// Never destroyed: delayed work can still fire on the scheduler's thread while the process runs
// its static destructors after the application object is gone.
struct EarlyMain {
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
};

EarlyMain& earlyMain()
{
    static EarlyMain* early = new EarlyMain;
    return *early;
}

void postToMainThread(QCoreApplication* app, std::function<void()> block)
{
    QMetaObject::invokeMethod(
        app, [b = std::move(block)] { DispatchInternals::runGuarded(b, QStringLiteral("main")); },
        Qt::QueuedConnection);
}

QThreadPool& globalPool()
{
    // Never destroyed: a block still running at exit must not make exit wait for it. Blocks on
    // the global queue may wait on semaphores for each other, so the pool grows well past the
    // core count rather than starving.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(64, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

} // namespace

struct DispatchQueue::Private {
    Kind kind = Kind::Serial;
    QString label;
    std::shared_ptr<SerialState> serial;
    std::thread thread;
};

DispatchQueue::DispatchQueue(Kind kind, const QString& label)
    : d(std::make_shared<Private>())
{
    d->kind = kind;
    d->label = label;
    if (kind == Kind::Serial) {
        d->serial = std::make_shared<SerialState>();
        d->serial->label = label;
        d->thread = std::thread(serialLoop, d->serial);
    }
}

DispatchQueue::~DispatchQueue()
{
    if (d->kind != Kind::Serial)
        return;
    {
        std::lock_guard lock(d->serial->mutex);
        d->serial->stopping = true;
    }
    d->serial->changed.notify_all();
    if (std::this_thread::get_id() == d->thread.get_id())
        d->thread.detach(); // released from one of its own blocks: the thread drains and ends alone
    else
        d->thread.join();
}

DispatchQueue& DispatchQueue::main()
{
    static DispatchQueue* queue = new DispatchQueue(Kind::Main, QStringLiteral("main"));
    return *queue;
}

DispatchQueue& DispatchQueue::global()
{
    static DispatchQueue* queue = new DispatchQueue(Kind::Global, QStringLiteral("global"));
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(const QString& label)
{
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(Kind::Serial, label));
}

QString DispatchQueue::label() const
{
    return d->label;
}

void DispatchQueue::async(std::function<void()> block)
{
    if (!block)
        return;
    switch (d->kind) {
    case Kind::Main: {
        QCoreApplication* app = QCoreApplication::instance();
        EarlyMain& early = earlyMain();
        std::unique_lock lock(early.mutex);
        if (!app) {
            if (early.blocks.empty())
                qWarning() << "Main queue used while no application object exists; the block waits for one";
            early.blocks.push_back(std::move(block));
            return;
        }
        while (!early.blocks.empty()) {
            postToMainThread(app, std::move(early.blocks.front()));
            early.blocks.pop_front();
        }
        lock.unlock();
        postToMainThread(app, std::move(block));
        return;
    }
    case Kind::Global: {
        const void* identity = d.get();
        globalPool().start([identity, b = std::move(block)] {
            CurrentQueueScope scope(identity);
            DispatchInternals::runGuarded(b, QStringLiteral("global"));
        });
        return;
    }
    case Kind::Serial: {
        {
            std::lock_guard lock(d->serial->mutex);
            d->serial->blocks.push_back(std::move(block));
        }
        d->serial->changed.notify_one();
        return;
    }
    }
}

void DispatchQueue::sync(std::function<void()> block)
{
    if (!block)
        return;
    if (d->kind == Kind::Global) {
        // A concurrent queue may run it right here; waiting for a pool thread only risks starving.
        CurrentQueueScope scope(d.get());
        block();
        return;
    }
    if (isCurrent()) {
        block();
        return;
    }

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    async([&] {
        try {
            block();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
    if (error)
        std::rethrow_exception(error);
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> block)
{
    if (!block)
        return;
    const std::shared_ptr<DispatchClock> clock = DispatchClock::currentShared();
    const DispatchTime deadline = DispatchInternals::later(clock->now(), delay);
    // Pending work keeps a serial queue alive, as the queue's owner expects it to run; main() and
    // global() live for the whole process.
    std::shared_ptr<DispatchQueue> keep = weak_from_this().lock();
    auto work = std::make_shared<std::function<void()>>(std::move(block));
    DispatchQueue* queue = this;
    DispatchInternals::schedule(*clock, deadline, std::chrono::nanoseconds(0), [queue, keep, work] {
        queue->async([keep, work] { (*work)(); });
    });
}

bool DispatchQueue::isCurrent() const
{
    switch (d->kind) {
    case Kind::Main:
        return isMainThread();
    case Kind::Global:
        return t_currentQueue == d.get();
    case Kind::Serial:
        return t_currentQueue == d->serial.get();
    }
    return false;
}

bool DispatchQueue::isMainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    // Before the application object exists: on Linux the initial thread's id is the process id.
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}
