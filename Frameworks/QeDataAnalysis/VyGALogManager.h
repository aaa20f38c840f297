#pragma once
// Stand-in for the maker's analytics library. It is configured once at launch and receives every
// usage event. Each call is recorded (the last 10,000, which tests read back) and queued on the
// library's own serial queue; queued hits go to "<server>/collect" as a JSON array when 20 wait or
// 5 s after the first of them (Dispatch clock), at most 1,000 waiting. A failed batch is dropped,
// logged once per run and never retried. A placeholder or refused server address only records.
// The e-mail is kept for tests only: it is never sent or logged.
// Thread-safe: events arrive from the main thread and from background queues.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

class DispatchQueue;

struct VyGALogEvent
{
    enum class Kind { Plain, PlainSync, GA4, CoreFunc };
    Kind kind = Kind::Plain;
    QString eventType; // core-function reports only: "event" or "CoreFuncEvent"
    QString name;      // core-function name
    qint64 step = 0;
    QString category;
    QString action;
    QString label;                      // plain events
    std::optional<QStringList> labels;  // GA4 events and core-function reports; absent when none were sent
};

class VyGALogManager
{
public:
    static VyGALogManager& shared();

    void setProductName(const QString& value);
    void setProductVersion(const QString& value);
    void setGaIdentifier(const QString& value);
    void setPid(const QString& value);
    void setIsGA4(bool value);
    void setPrintLog(bool value);
    void setGa4Identifier(const QString& value);
    void setEmail(const QString& value);
    void setGaDimension(const QString& value);
    // Attribution: the identifier ties this installation to its advertising source; it is kept
    // in memory only and never logged.
    void setCrossEndId(const QString& value);
    void setSourceType(int value);
    QString crossEndId() const;
    int sourceType() const;
    QString productName() const;
    QString email() const;
    QString gaDimension() const;
    QString pid() const;

    // Drops events not yet handed over; the recorder keeps a count of the calls.
    void cancelAllOperation();
    int cancelCount() const;

    // The collector; the information dictionary's "AnalyticsServerURL" until set.
    void setServerURL(const QUrl& url);
    QUrl serverURL() const;

    // Records the event and queues it for the collector.
    void record(const VyGALogEvent& event);
    // Records the event and sends it at once; waits for the answer up to 2 s on the Dispatch
    // clock, and not at all on the main thread (where the answer itself is handled).
    void recordAndSendNow(const VyGALogEvent& event);
    QList<VyGALogEvent> recordedEvents() const;
    void clearRecordedEvents();
    // Batches dropped after a failed send, this run.
    int droppedBatchCount() const;
    // Tests: returns once the library's queue has taken every event recorded so far.
    void waitForQueueForTesting();

    static constexpr int kBatchSize = 20;
    static constexpr int kMaxQueued = 1000;
    static constexpr int kMaxRecorded = 10000;

private:
    VyGALogManager();
    ~VyGALogManager();
    struct Transport;
    QByteArray hitJson(const VyGALogEvent& event) const;
    // The collector when one we may contact is configured (checked once per address).
    std::optional<QUrl> usableCollector();
    std::shared_ptr<Transport> m_transport;
    QUrl m_serverURL;
    bool m_serverSet = false;
    bool m_collectorChecked = false;
    bool m_collectorUsable = false;
    mutable std::mutex m_mutex;
    QString m_productName, m_productVersion, m_gaIdentifier, m_pid, m_ga4Identifier, m_email,
        m_dimension, m_crossEndId;
    int m_sourceType = -1; // -1: never set
    bool m_isGA4 = false;
    bool m_printLog = false;
    int m_cancelCount = 0;
    QList<VyGALogEvent> m_events;
};

// The library's event calls; each returns at once.
void VyAsyncGALog(const QString& category, const QString& action, const QString& label);
void VySyncGALog(const QString& category, const QString& action, const QString& label);
void AsyncGA4Log(const QString& category, const QString& action, const QStringList& labels);
void AsyncCoreFuncReport(const QString& eventType, const QString& name, qint64 step,
                         const QString& category, const QString& action,
                         const std::optional<QStringList>& labels);
