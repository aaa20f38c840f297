/*
 * Registers the quick and the advanced sound repair as jobs that take their arguments by position
 * and answer a one-element array with the repair's code, then leaves the process to
 * runRepairService, whose result is the exit code.
 */
#include "AudioRepair.h"
#include "RepairService.h"

#include <QJsonArray>

namespace {

using RepairServiceMethods::Method;

void addJobs(RepairService& service)
{
    service.setJob(Method::repairAudio, [](const RepairService& s, const QJsonArray& a) {
        return QJsonArray{AudioRepair::quickRepair(a.at(0).toString(), a.at(1).toString(), s.temporaryFolder())};
    });
    service.setJob(Method::proRepairAudio, [](const RepairService& s, const QJsonArray& a) {
        return QJsonArray{AudioRepair::advancedRepair(a.at(0).toString(), a.at(1).toString(), a.at(2).toString(), s.temporaryFolder())};
    });
}

} // namespace

int main(int argc, char* argv[])
{
    return runRepairService(argc, argv, "AudioRepairService", addJobs);
}
