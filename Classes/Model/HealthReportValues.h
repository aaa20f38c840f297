#pragma once
// The numbers a file's health report shows, worked out from the file's repair state alone: whether
// the repair succeeded, the source's damage, the integrity left after repair and how complete the
// repair is. Pure: no widgets, no engine.
#include <QtGlobal>

#include <optional>

struct HealthReportValues
{
    bool repairSucceeded = false; // status 5 or 6
    quint64 damagePercent = 0;    // D
    quint64 integrity = 0;        // I: 100 minus the damage left after repair
    quint64 completePercent = 0;  // C

    // status: the file's repair status. sourceDamage: the analysis's damage percent, nullopt when
    // the file has no analysis (fixed values are used then). normalDamage / advancedDamage: the
    // damage measured on the quick / advanced repair's output, when measured. Percentages above
    // 100 count as 100.
    static HealthReportValues compute(quint64 status, std::optional<quint64> sourceDamage,
                                      std::optional<quint64> normalDamage, std::optional<quint64> advancedDamage);

    bool operator==(const HealthReportValues&) const = default;
};
