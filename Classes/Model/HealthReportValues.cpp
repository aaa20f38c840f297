#include "Model/HealthReportValues.h"

#include <algorithm>

#include "Model/RepairStatus.h"

namespace {
quint64 percent(quint64 value) { return std::min<quint64>(value, 100); }
} // namespace

HealthReportValues HealthReportValues::compute(quint64 status, std::optional<quint64> sourceDamage,
                                               std::optional<quint64> normalDamage, std::optional<quint64> advancedDamage)
{
    HealthReportValues out;
    out.repairSucceeded = status == RepairStatus::QuickSuccess || status == RepairStatus::AdvancedSuccess;
    if (sourceDamage) {
        out.damagePercent = percent(*sourceDamage);
        if (!out.repairSucceeded)
            out.integrity = 100 - out.damagePercent;
        else if (advancedDamage)
            out.integrity = 100 - percent(*advancedDamage);
        else if (normalDamage)
            out.integrity = 100 - percent(*normalDamage);
        else
            out.integrity = 90;
    } else {
        out.damagePercent = out.repairSucceeded ? 10 : 100;
        out.integrity = out.repairSucceeded ? 90 : 0;
    }
    // A success whose source damage is below the damage left after repair reads as nearly
    // complete: what it could not mend was never the source's damage.
    if (out.repairSucceeded && out.damagePercent < 100 - out.integrity)
        out.completePercent = out.damagePercent < 10 ? 100 : 110 - out.damagePercent;
    else
        out.completePercent = out.integrity;
    return out;
}
