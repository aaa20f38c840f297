#pragma once
// Damage percent (0 to 100) and at most three issue codes of one file, as the report bridge read
// them from the analyzer's report. Immutable once made, so it may be shared across threads.
#include <QStringList>

class RepairReportAnalysisResult
{
public:
    RepairReportAnalysisResult(quint64 damagePercent, const QStringList& issueCodeValues)
        : m_damagePercent(damagePercent), m_issueCodeValues(issueCodeValues)
    {
    }

    quint64 damagePercent() const { return m_damagePercent; }
    QStringList issueCodeValues() const { return m_issueCodeValues; }

private:
    quint64 m_damagePercent;
    QStringList m_issueCodeValues;
};
