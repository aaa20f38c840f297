#pragma once
// Stand-in for the maker's analytics library. It is configured once at launch and receives every
// usage event; events are kept in an in-process recorder (no transport), which tests read back.
// Thread-safe: events arrive from the main thread and from background queues.
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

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

    void record(const VyGALogEvent& event);
    QList<VyGALogEvent> recordedEvents() const;
    void clearRecordedEvents();

private:
    VyGALogManager() = default;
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
