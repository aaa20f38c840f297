#include "VyGALogManager.h"

#include <QtDebug>

VyGALogManager& VyGALogManager::shared()
{
    static VyGALogManager manager;
    return manager;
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
    std::lock_guard lock(m_mutex);
    ++m_cancelCount;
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
        m_events.append(event);
        print = m_printLog;
    }
    if (print)
        qDebug().noquote() << "analytics:" << event.category << event.action << event.label
                           << event.labels.value_or(QStringList()).join(QLatin1Char(','));
}

QList<VyGALogEvent> VyGALogManager::recordedEvents() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

void VyGALogManager::clearRecordedEvents()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

void VyAsyncGALog(const QString& category, const QString& action, const QString& label)
{
    VyGALogEvent e;
    e.kind = VyGALogEvent::Kind::Plain;
    e.category = category;
    e.action = action;
    e.label = label;
    VyGALogManager::shared().record(e);
}

void VySyncGALog(const QString& category, const QString& action, const QString& label)
{
    VyGALogEvent e;
    e.kind = VyGALogEvent::Kind::PlainSync;
    e.category = category;
    e.action = action;
    e.label = label;
    VyGALogManager::shared().record(e);
}

void AsyncGA4Log(const QString& category, const QString& action, const QStringList& labels)
{
    VyGALogEvent e;
    e.kind = VyGALogEvent::Kind::GA4;
    e.category = category;
    e.action = action;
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
    e.labels = labels;
    VyGALogManager::shared().record(e);
}
