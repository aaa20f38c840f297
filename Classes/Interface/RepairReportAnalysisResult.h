#pragma once
// Damage percent (0 to 100) and at most three issue codes of one file, as the report bridge read
// them from the analyzer's report, and whether the analysis checked the whole file: one cut short
// by its time budget counts only what its finished checks found, so a low figure is no verdict.
// Immutable once made, so it may be shared across threads.
#include <QStringList>

class RepairReportAnalysisResult
{
public:
    RepairReportAnalysisResult(quint64 damagePercent, const QStringList& issueCodeValues, bool fullyChecked = true)
        : m_damagePercent(damagePercent), m_issueCodeValues(issueCodeValues), m_fullyChecked(fullyChecked)
    {
    }

    quint64 damagePercent() const { return m_damagePercent; }
    QStringList issueCodeValues() const { return m_issueCodeValues; }
    bool fullyChecked() const { return m_fullyChecked; }

private:
    quint64 m_damagePercent;
    QStringList m_issueCodeValues;
    bool m_fullyChecked;
};
