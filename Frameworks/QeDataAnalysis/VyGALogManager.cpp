/*
 * Records analytics events in a bounded list and, when a usable collector address exists, posts
 * them there as JSON arrays. record() hands an event to the Transport's serial queue, where it
 * becomes a hit and waits until a batch is full or five seconds have passed; recordAndSendNow()
 * skips the queue and sends a batch of one. Settings and recorded events are guarded by m_mutex,
 * while pending hits are touched only on the queue. The free functions at the end fill in an event
 * and choose one of the two ways.
 */
#include "VyGALogManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include "Bundle.h"
#include "Dispatch.h"
#include "ServerAddress.h"
#include "URLSession.h"

// The queue's state; touched only on its serial queue.
struct VyGALogManager::Transport {
    // Blocks run one at a time, which is why pending and batchGeneration need no lock.
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial(QStringLiteral("com.quennard.QeDataAnalysis"));
    QList<QByteArray> pending;
    // Hits accepted and not yet handed to a send, counted on the callers' side too, so that a
    // backlog on the queue is bounded as well.
    std::atomic<int> waiting{0};
    quint64 batchGeneration = 0; // a 5 s flush scheduled for an older batch does nothing
    std::atomic<int> dropped{0};
    std::atomic<bool> failureLogged{false};

    // Runs on the queue when called by flush() and on the caller's thread when called by
    // recordAndSendNow(), so it must not touch pending or batchGeneration. The hits are finished
    // JSON texts and are only joined: {"a":1} and {"b":2} become [{"a":1},{"b":2}].
    void send(const QUrl& server, QList<QByteArray> hits, std::function<void()> done = {})
    {
        QByteArray body = "[";
        for (qsizetype i = 0; i < hits.size(); ++i) {
            if (i)
                body += ',';
            body += hits.at(i);
        }
        body += ']';
        URLRequest request;
        request.url = QUrl(server.toString() + QStringLiteral("/collect"));
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body;
        request.maxResponseBytes = 64 * 1024;
        const qsizetype count = hits.size();
        auto task = URLSession::dataTask(request, [this, count, done](const URLResponse& response) {
            if (!response.isSuccess()) {
                ++dropped;
                // exchange() returns the previous value, so only the first failure gets the
                // warning, even when two fail together. The counter still goes up for each one,
                // and a failed batch is not sent again.
                if (!failureLogged.exchange(true))
                    qWarning().noquote() << QStringLiteral("Analytics: a batch of %1 hits was dropped (%2); later failures are not logged.")
                                                .arg(count)
                                                .arg(response.hasAnswer() ? QStringLiteral("status %1").arg(response.statusCode) : response.errorText);
            }
            // Called on failure as well, so that a waiting caller is released either way.
            if (done)
                done();
        });
        task->resume();
    }

    void flush(const QUrl& server)
    {
        // Makes a timer already started for these hits void; it compares the number it saved with
        // this one.
        ++batchGeneration;
        // Sends everything pending in pieces of at most kBatchSize; the last piece may be smaller.
        while (!pending.isEmpty()) {
            const qsizetype n = std::min<qsizetype>(pending.size(), kBatchSize);
            send(server, pending.mid(0, n));
            pending.remove(0, n);
            // The places are given back when the hits are handed to a send, not when the server
            // answers, so the limit in record() does not cover requests under way.
            waiting -= int(n);
        }
    }
};

VyGALogManager& VyGALogManager::shared()
{
    static VyGALogManager manager;
    return manager;
}

// Transport is shared so that blocks on the queue can hold it for themselves.
VyGALogManager::VyGALogManager()
    : m_transport(std::make_shared<Transport>())
{
}

VyGALogManager::~VyGALogManager() = default;

void VyGALogManager::setServerURL(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    m_serverURL = url;
    m_serverSet = true;
    // Forces usableCollector() to judge the new address at its next call.
    m_collectorChecked = false;
}

std::optional<QUrl> VyGALogManager::usableCollector()
{
    std::lock_guard lock(m_mutex);
    // The address is judged once and the result kept until setServerURL() resets it, as this runs
    // for each event.
    if (!m_collectorChecked) {
        // The bundle's entry is read only if no address was set in code. From then on it counts as
        // set, so serverURL() returns the stored one.
        if (!m_serverSet)
            m_serverURL = QUrl(Bundle::objectForInfoDictionaryKey(QStringLiteral("AnalyticsServerURL")).toString());
        m_serverSet = true;
        m_collectorUsable = ServerAddress::isUsable(m_serverURL);
        m_collectorChecked = true;
    }
    if (!m_collectorUsable)
        return std::nullopt;
    return m_serverURL;
}

QUrl VyGALogManager::serverURL() const
{
    std::lock_guard lock(m_mutex);
    if (m_serverSet)
        return m_serverURL;
    // This method is const and stores nothing, so before the first check the entry is read again
    // on each call.
    return QUrl(Bundle::objectForInfoDictionaryKey(QStringLiteral("AnalyticsServerURL")).toString());
}

void VyGALogManager::waitForQueueForTesting()
{
    // An empty block on a serial queue runs after the blocks queued before it. Delayed flushes and
    // server answers are not waited for.
    m_transport->queue->sync([] {});
}

int VyGALogManager::droppedBatchCount() const
{
    return m_transport->dropped;
}

// One hit: the event and the product it comes from. The e-mail is not part of it.
QByteArray VyGALogManager::hitJson(const VyGALogEvent& event) const
{
    QJsonObject hit;
    // Indexed by the kind's numeric value, so the order must match the enumerators, and a new kind
    // needs an entry here.
    static const char* const kinds[] = {"event", "event_sync", "ga4", "core"};
    hit.insert(QStringLiteral("type"), QLatin1String(kinds[int(event.kind)]));
    hit.insert(QStringLiteral("category"), event.category);
    hit.insert(QStringLiteral("action"), event.action);
    // The two plain kinds carry a label even when it is empty; the other kinds have no such key.
    if (event.kind == VyGALogEvent::Kind::Plain || event.kind == VyGALogEvent::Kind::PlainSync)
        hit.insert(QStringLiteral("label"), event.label);
    // Without a list the key is left out, while an empty list is sent as [].
    if (event.labels)
        hit.insert(QStringLiteral("labels"), QJsonArray::fromStringList(*event.labels));
    if (event.kind == VyGALogEvent::Kind::CoreFunc) {
        hit.insert(QStringLiteral("eventType"), event.eventType);
        hit.insert(QStringLiteral("name"), event.name);
        hit.insert(QStringLiteral("step"), event.step);
    }
    // Taken only for the shared settings. They are read when the hit is made, so for record() a
    // setPid() that comes before the queue reaches the event still shows up in it.
    std::lock_guard lock(m_mutex);
    hit.insert(QStringLiteral("product"), m_productName);
    hit.insert(QStringLiteral("version"), m_productVersion);
    hit.insert(QStringLiteral("pid"), m_pid);
    // Only one of the two identifiers is sent, chosen by the flag at this moment.
    hit.insert(QStringLiteral("tid"), m_isGA4 ? m_ga4Identifier : m_gaIdentifier);
    hit.insert(QStringLiteral("dimension"), m_dimension);
    return QJsonDocument(hit).toJson(QJsonDocument::Compact);
}

#define MQ_SETTER(name, member, type)                                                              \
    void VyGALogManager::name(type value)                                                          \
    {                                                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        member = value;                                                                            \
    }
MQ_SETTER(setProductName, m_productName, const QString&)
MQ_SETTER(setProductVersion, m_productVersion, const QString&)
MQ_SETTER(setGaIdentifier, m_gaIdentifier, const QString&)
MQ_SETTER(setPid, m_pid, const QString&)
MQ_SETTER(setIsGA4, m_isGA4, bool)
MQ_SETTER(setPrintLog, m_printLog, bool)
MQ_SETTER(setGa4Identifier, m_ga4Identifier, const QString&)
MQ_SETTER(setEmail, m_email, const QString&)
MQ_SETTER(setGaDimension, m_dimension, const QString&)
MQ_SETTER(setCrossEndId, m_crossEndId, const QString&)
MQ_SETTER(setSourceType, m_sourceType, int)
#undef MQ_SETTER

QString VyGALogManager::productName() const
{
    std::lock_guard lock(m_mutex);
    return m_productName;
}

QString VyGALogManager::email() const
{
    std::lock_guard lock(m_mutex);
    return m_email;
}

QString VyGALogManager::gaDimension() const
{
    std::lock_guard lock(m_mutex);
    return m_dimension;
}

QString VyGALogManager::crossEndId() const
{
    std::lock_guard lock(m_mutex);
    return m_crossEndId;
}

int VyGALogManager::sourceType() const
{
    std::lock_guard lock(m_mutex);
    return m_sourceType;
}

QString VyGALogManager::pid() const
{
    std::lock_guard lock(m_mutex);
    return m_pid;
}

void VyGALogManager::cancelAllOperation()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_cancelCount;
    }
    std::shared_ptr<Transport> transport = m_transport;
    // Queued behind earlier record() calls, so their hits are thrown away too if still pending.
    // Batches already handed to send() go on, and the recorded events stay.
    transport->queue->async([transport] {
        // Gives the places of the discarded hits back. Otherwise they would count against
        // kMaxQueued for good and record() would in time refuse every hit.
        transport->waiting -= int(transport->pending.size());
        transport->pending.clear();
        ++transport->batchGeneration;
    });
}

int VyGALogManager::cancelCount() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelCount;
}

void VyGALogManager::record(const VyGALogEvent& event)
{
    bool print = false;
    {
        std::lock_guard lock(m_mutex);
        // The oldest event makes room, so the list holds the newest ones and does not grow past
        // kMaxRecorded.
        if (m_events.size() >= kMaxRecorded)
            m_events.removeFirst();
        m_events.append(event);
        // The flag is read under the lock and the printing done after it, so slow output does not
        // hold up other threads.
        print = m_printLog;
    }
    if (print)
        qDebug().noquote() << "analytics:" << event.category << event.action << event.label
                           << event.labels.value_or(QStringList()).join(QLatin1Char(','));
    const std::optional<QUrl> server = usableCollector();
    if (!server)
        return; // no collector configured: the record is all there is
    std::shared_ptr<Transport> transport = m_transport;
    // Takes a place first and checks afterwards, so two threads cannot both get the last one. With
    // one place left, the first sees kMaxQueued - 1 and goes on; the second sees kMaxQueued, gives
    // its place back and returns. Its event is recorded but not sent.
    if (transport->waiting.fetch_add(1) >= kMaxQueued) {
        --transport->waiting;
        return;
    }
    // The hit is made on the library's queue, off the caller's thread.
    transport->queue->async([this, transport, server = *server, event] {
        transport->pending.append(hitJson(event));
        // A full batch goes out at once. Otherwise only the first hit of a batch starts the timer,
        // and those after it wait for that same timer.
        if (transport->pending.size() >= kBatchSize) {
            transport->flush(server);
        } else if (transport->pending.size() == 1) {
            // Say 7 is saved here and the batch fills up early: flush() raises the number to 8,
            // the timer finds 8 instead of 7 and does nothing, and the next batch has its own
            // timer.
            const quint64 generation = transport->batchGeneration;
            // A weak pointer, so that a waiting timer does not keep the Transport alive.
            std::weak_ptr<Transport> weak = transport;
            transport->queue->asyncAfter(std::chrono::seconds(5), [weak, generation, server] {
                auto t = weak.lock();
                if (t && t->batchGeneration == generation)
                    t->flush(server);
            });
        }
    });
}

// Goes past the queue, the batches and the kMaxQueued limit, so this hit can reach the server
// before hits recorded earlier.
void VyGALogManager::recordAndSendNow(const VyGALogEvent& event)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_events.size() >= kMaxRecorded)
            m_events.removeFirst();
        m_events.append(event);
    }
    const std::optional<QUrl> server = usableCollector();
    if (!server)
        return;
    // Shared with the callback, because the answer may come after the two seconds, when this
    // method has already returned.
    auto done = std::make_shared<DispatchSemaphore>(0);
    m_transport->send(*server, {hitJson(event)}, [done] { done->signal(); });
    // The answer arrives on the main thread: waiting there would only stall it.
    if (!DispatchQueue::isMainThread())
        done->wait(std::chrono::seconds(2));
}

QList<VyGALogEvent> VyGALogManager::recordedEvents() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can go through it while other threads record.
    return m_events;
}

void VyGALogManager::clearRecordedEvents()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

// Returns without waiting for the network; the hit goes out with a later batch.
void VyAsyncGALog(const QString& category, const QString& action, const QString& label)
{
    VyGALogEvent e;
    e.kind = VyGALogEvent::Kind::Plain;
    e.category = category;
    e.action = action;
    e.label = label;
    VyGALogManager::shared().record(e);
}

// Off the main thread this can block the caller for up to two seconds, until the request ends.
void VySyncGALog(const QString& category, const QString& action, const QString& label)
{
    VyGALogEvent e;
    e.kind = VyGALogEvent::Kind::PlainSync;
    e.category = category;
    e.action = action;
    e.label = label;
    VyGALogManager::shared().recordAndSendNow(e);
}

void AsyncGA4Log(const QString& category, const QString& action, const QStringList& labels)
{
    VyGALogEvent e;
    e.kind = VyGALogEvent::Kind::GA4;
    e.category = category;
    e.action = action;
    // The list is always set here, so even an empty one appears in the hit.
    e.labels = labels;
    VyGALogManager::shared().record(e);
}

void AsyncCoreFuncReport(const QString& eventType, const QString& name, qint64 step,
                         const QString& category, const QString& action,
                         const std::optional<QStringList>& labels)
{
    VyGALogEvent e;
    e.kind = VyGALogEvent::Kind::CoreFunc;
    e.eventType = eventType;
    e.name = name;
    e.step = step;
    e.category = category;
    e.action = action;
    // Passed on as it is: without a value the hit has no "labels" key.
    e.labels = labels;
    VyGALogManager::shared().record(e);
}
