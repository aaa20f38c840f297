/*
 * Keeps the clock in force and one process-wide table of delayed jobs, with a timeline per
 * ManualClock and one for the system clock. schedule() files a job under its deadline; a detached
 * thread takes due jobs off the system timeline, while ManualClock::advance() does the same for
 * its own through fireDue(). Both go through takeDue() under the scheduler's lock and run the
 * posts after releasing it, so a post may schedule or unschedule work itself. The index maps
 * pending ids to timeline entries and must change together with the timelines. A ManualClock also
 * lists the semaphore waits that advance() has to wake.
 */
#include "DispatchClock.h"

#include "DispatchInternals.h"
#include "DispatchSemaphorePrivate.h"

#include <QDebug>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

class SystemClock final : public DispatchClock {
public:
    DispatchTime now() const override { return std::chrono::steady_clock::now(); }
};

struct ClockState {
    std::mutex mutex;
    // Kept apart from current so that setCurrent(nullptr) has something to restore; declared first
    // because current is initialised from it.
    std::shared_ptr<DispatchClock> system = std::make_shared<SystemClock>();
    std::shared_ptr<DispatchClock> current = system;
};

// Never destroyed: queues and timers may still consult the clock while statics are torn down.
ClockState& clockState()
{
    static ClockState* state = new ClockState;
    return *state;
}

struct Job {
    quint64 id = 0;
    // Zero means the job runs once and leaves the table.
    std::chrono::nanoseconds interval{0};
    // Shared, so a post already taken for running survives an unschedule() of its job.
    std::shared_ptr<const DispatchInternals::Post> post;
};
using Timeline = std::multimap<DispatchTime, Job>;

struct Location {
    const ManualClock* key = nullptr; // nullptr: the system timeline
    Timeline::iterator it;
};

// One table of delayed work for the whole process. Equal deadlines keep their scheduling order.
struct SchedulerState {
    std::mutex mutex;
    std::condition_variable wake; // the system timeline's thread
    std::map<const ManualClock*, Timeline> timelines;
    std::unordered_map<quint64, Location> index;
    // Ids start at 1, so 0 never names a job.
    quint64 nextId = 1;
    bool threadStarted = false;
};

SchedulerState& scheduler()
{
    // Never destroyed, because the detached system thread uses it until the process ends.
    static SchedulerState* state = new SchedulerState;
    return *state;
}

// Takes every job due at `now` off the timeline, re-inserting repeating ones. With catchUp a
// repeating job that missed several intervals is due several times (test clock jumps); without
// it, missed ticks are skipped (a stalled process should not get a burst).
std::vector<std::shared_ptr<const DispatchInternals::Post>> takeDue(SchedulerState& s, const ManualClock* key,
                                                                     DispatchTime now, bool catchUp)
{
    std::vector<std::shared_ptr<const DispatchInternals::Post>> due;
    auto tl = s.timelines.find(key);
    if (tl == s.timelines.end())
        return due;
    Timeline& jobs = tl->second;
    while (!jobs.empty() && jobs.begin()->first <= now) {
        auto node = jobs.extract(jobs.begin());
        Job& job = node.mapped();
        due.push_back(job.post);
        if (job.interval.count() > 0) {
            // Example with a 10 ms interval, a deadline at 10 and now at 35: with catchUp the job
            // is taken at 10, 20 and 30 and stays filed at 40. Without it the job is taken once;
            // 20 has already passed, so the next deadline is 35 + 10 = 45.
            DispatchTime next = DispatchInternals::later(node.key(), job.interval);
            if (!catchUp && next <= now)
                next = DispatchInternals::later(now, job.interval);
            node.key() = next;
            const quint64 id = job.id;
            // extract() invalidated the iterator held in the index, so it is replaced here;
            // unschedule() would otherwise use a stale one.
            s.index[id].it = jobs.insert(std::move(node));
        } else {
            s.index.erase(job.id);
        }
    }
    return due;
}

void systemTimelineLoop()
{
    SchedulerState& s = scheduler();
    std::unique_lock lock(s.mutex);
    for (;;) {
        // Looked up afresh after each wait, since the earliest job may have changed or gone while
        // the lock was released.
        auto tl = s.timelines.find(nullptr);
        if (tl == s.timelines.end() || tl->second.empty()) {
            s.wake.wait(lock);
            continue;
        }
        const DispatchTime deadline = tl->second.begin()->first;
        if (std::chrono::steady_clock::now() < deadline) {
            // The end of time is never reached, so only a notification from schedule() is worth
            // waking for.
            if (deadline == DispatchTime::max())
                s.wake.wait(lock);
            else
                s.wake.wait_until(lock, deadline);
            continue;
        }
        auto due = takeDue(s, nullptr, std::chrono::steady_clock::now(), false);
        lock.unlock();
        for (const auto& post : due)
            DispatchInternals::runGuarded(*post, QStringLiteral("dispatch scheduler"));
        due.clear(); // a post may hold the last reference to a queue: release it unlocked
        lock.lock();
    }
}

} // namespace

// ---- DispatchInternals ----

DispatchTime DispatchInternals::later(DispatchTime t, std::chrono::nanoseconds d)
{
    if (d.count() <= 0)
        return t;
    // Comparing with the room left avoids the overflowing sum: 5 ns short of the maximum, adding 4
    // still gives an exact time, while 5 or more gives the maximum.
    if (d >= DispatchTime::max() - t)
        return DispatchTime::max();
    return t + d;
}

DispatchTime DispatchInternals::later(DispatchTime t, std::chrono::milliseconds d)
{
    using namespace std::chrono;
    if (d.count() <= 0)
        return t;
    // Compare in milliseconds: a very long limit does not fit in nanoseconds.
    if (d >= duration_cast<milliseconds>(DispatchTime::max() - t))
        return DispatchTime::max();
    return t + duration_cast<DispatchTime::duration>(d);
}

ManualClock* DispatchInternals::asManual(DispatchClock* clock)
{
    // Null for a clock that is not a ManualClock, and null is also the key of the system timeline.
    return dynamic_cast<ManualClock*>(clock);
}

quint64 DispatchInternals::schedule(DispatchClock& clock, DispatchTime deadline, std::chrono::nanoseconds interval,
                                    Post post)
{
    const ManualClock* key = asManual(&clock);
    SchedulerState& s = scheduler();
    std::lock_guard lock(s.mutex);
    const quint64 id = s.nextId++;
    Job job{id, interval, std::make_shared<const Post>(std::move(post))};
    // Creates the timeline on first use. emplace() puts the job behind those with an equal
    // deadline, which keeps them in scheduling order.
    auto it = s.timelines[key].emplace(deadline, std::move(job));
    s.index[id] = Location{key, it};
    if (!key) {
        if (!s.threadStarted) {
            // Lives as long as the process; it only ever waits on the scheduler's own lock.
            std::thread(systemTimelineLoop).detach();
            s.threadStarted = true;
        }
        // The new job may be due before the one the thread is sleeping for, so it must look again.
        s.wake.notify_one();
    }
    return id;
}

void DispatchInternals::unschedule(quint64 id)
{
    Timeline::node_type removed; // destroyed after the lock is released
    SchedulerState& s = scheduler();
    std::lock_guard lock(s.mutex);
    // A one-shot job leaves the index when it is taken, so a late call for it, or one with id 0,
    // does nothing. It does not stop a post already taken.
    auto found = s.index.find(id);
    if (found == s.index.end())
        return;
    auto tl = s.timelines.find(found->second.key);
    if (tl != s.timelines.end())
        removed = tl->second.extract(found->second.it);
    s.index.erase(found);
}

void DispatchInternals::fireDue(const ManualClock* clock, DispatchTime now)
{
    SchedulerState& s = scheduler();
    std::vector<std::shared_ptr<const Post>> due;
    {
        std::lock_guard lock(s.mutex);
        // Only collected under the lock: the posts run below without it, because they may come
        // back into the scheduler.
        due = takeDue(s, clock, now, true);
    }
    for (const auto& post : due)
        runGuarded(*post, QStringLiteral("dispatch scheduler"));
}

void DispatchInternals::dropTimeline(const ManualClock* clock)
{
    Timeline dropped; // destroyed after the lock is released
    SchedulerState& s = scheduler();
    std::lock_guard lock(s.mutex);
    auto tl = s.timelines.find(clock);
    if (tl == s.timelines.end())
        return;
    // The index entries go first, as their iterators die with the timeline.
    for (const auto& entry : tl->second)
        s.index.erase(entry.second.id);
    dropped = std::move(tl->second);
    s.timelines.erase(tl);
}

void DispatchInternals::runGuarded(const std::function<void()>& block, const QString& label)
{
    try {
        // The exception is logged and dropped, so the caller's loop goes on with its next block.
        block();
    } catch (const std::exception& e) {
        qCritical().noquote() << "Uncaught exception in a block on" << label << ":" << e.what();
    } catch (...) {
        qCritical().noquote() << "Uncaught exception in a block on" << label;
    }
}

// ---- DispatchClock ----

DispatchClock::~DispatchClock() = default;

DispatchClock& DispatchClock::current()
{
    return *currentShared();
}

std::shared_ptr<DispatchClock> DispatchClock::currentShared()
{
    ClockState& s = clockState();
    std::lock_guard lock(s.mutex);
    return s.current;
}

void DispatchClock::setCurrent(std::shared_ptr<DispatchClock> clock)
{
    std::shared_ptr<DispatchClock> previous; // may be the last reference: released unlocked
    ClockState& s = clockState();
    std::lock_guard lock(s.mutex);
    previous = std::move(s.current);
    // With previous declared before the lock, the old clock is released after unlocking; a
    // ManualClock's destructor then runs without this mutex held.
    s.current = clock ? std::move(clock) : s.system;
}

// ---- ManualClock ----

struct ManualClock::Private {
    mutable std::mutex mutex;
    DispatchTime now = std::chrono::steady_clock::now();
    mutable std::mutex waitersMutex;
    std::vector<std::shared_ptr<DispatchSemaphorePrivate>> waiters;
};

ManualClock::ManualClock()
    : d(std::make_shared<Private>())
{
}

ManualClock::~ManualClock()
{
    // Timelines are keyed by address, so jobs left behind could pass to a later clock built at the
    // same place.
    DispatchInternals::dropTimeline(this);
}

DispatchTime ManualClock::now() const
{
    std::lock_guard lock(d->mutex);
    return d->now;
}

void ManualClock::advance(std::chrono::milliseconds step)
{
    DispatchTime now;
    {
        std::lock_guard lock(d->mutex);
        d->now = DispatchInternals::later(d->now, step);
        // Copied out so that the mutex is free before any post runs; a post that reads this clock
        // would otherwise deadlock.
        now = d->now;
    }
    DispatchInternals::fireDue(this, now);

    std::vector<std::shared_ptr<DispatchSemaphorePrivate>> waiters;
    {
        std::lock_guard lock(d->waitersMutex);
        // Works on a copy so that no semaphore lock is taken while the list is locked; the shared
        // pointers keep the semaphores' state alive meanwhile.
        waiters = d->waiters;
    }
    // Taking each semaphore's lock before notifying closes the gap between a waiter reading the
    // time and starting to wait.
    for (const auto& w : waiters) {
        std::lock_guard lock(w->mutex);
        w->changed.notify_all();
    }
}

std::size_t ManualClock::waitingCount() const
{
    std::lock_guard lock(d->waitersMutex);
    return d->waiters.size();
}

void DispatchInternals::addWaiter(ManualClock& clock, const std::shared_ptr<DispatchSemaphorePrivate>& waiter)
{
    std::lock_guard lock(clock.d->waitersMutex);
    // One entry per wait, not per semaphore: two threads waiting on the same semaphore add two
    // entries, and waitingCount() reports both.
    clock.d->waiters.push_back(waiter);
}

void DispatchInternals::removeWaiter(ManualClock& clock, const std::shared_ptr<DispatchSemaphorePrivate>& waiter)
{
    std::lock_guard lock(clock.d->waitersMutex);
    auto& w = clock.d->waiters;
    // Removes a single matching entry, leaving those of other waits on the same semaphore in
    // place.
    auto it = std::find(w.begin(), w.end(), waiter);
    if (it != w.end())
        w.erase(it);
}
