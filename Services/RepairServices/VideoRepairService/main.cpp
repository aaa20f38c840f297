/*
 * Turns the video functions into a service process: jobs are registered by name, and
 * runRepairService runs them and supplies the exit code. A job reads its arguments by position
 * from a JSON array and answers with another array, so the caller must agree on every index. Jobs
 * that write files also pass on the service's temporary folder.
 */
#include "RepairService.h"
#include "VideoProbes.h"
#include "VideoRepair.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using RepairServiceMethods::Method;

void addJobs(RepairService& service)
{
    service.setJob(Method::repairVideo, [](const RepairService& s, const QJsonArray& a) {
        return QJsonArray{VideoRepair::quickRepair(a.at(0).toString(), a.at(1).toString(), s.temporaryFolder())};
    });
    service.setJob(Method::proRepairVideo, [](const RepairService& s, const QJsonArray& a) {
        return QJsonArray{VideoRepair::advancedRepair(a.at(0).toString(), a.at(1).toString(), a.at(2).toString(), s.temporaryFolder())};
    });
    service.setJob(Method::videIsGood, [](const RepairService&, const QJsonArray& a) {
        return QJsonArray{VideoProbes::isGood(a.at(0).toString())};
    });
    service.setJob(Method::getVideoInfo, [](const RepairService&, const QJsonArray& a) {
        return QJsonArray{VideoProbes::info(a.at(0).toString())};
    });
    service.setJob(Method::getVideoDuration, [](const RepairService&, const QJsonArray& a) {
        return QJsonArray{VideoProbes::duration(a.at(0).toString())};
    });
    // The array carries both the code and the object even when the code is -1, so the code has to
    // be read first.
    service.setJob(Method::getVideoMetaData, [](const RepairService&, const QJsonArray& a) {
        QJsonObject meta;
        const int code = VideoProbes::metaData(a.at(0).toString(), &meta);
        return QJsonArray{code, meta};
    });
    // Position 1 is not read. A missing or non-numeric count becomes 0 through toInt, which asks
    // for every frame.
    service.setJob(Method::videoTopic, [](const RepairService& s, const QJsonArray& a) {
        return QJsonArray{VideoProbes::extractFrames(a.at(0).toString(), a.at(2).toString(), a.at(3).toInt(), s.temporaryFolder())};
    });
    // Position 1 is not read here either; the two flags travel as 1 or 0.
    service.setJob(Method::picToVideo, [](const RepairService& s, const QJsonArray& a) {
        const VideoProbes::JoinResult r = VideoProbes::joinFrames(a.at(0).toString(), a.at(2).toString(), a.at(3).toString(), s.temporaryFolder());
        return QJsonArray{r.code, r.framesReadable ? 1 : 0, r.sourceReadable ? 1 : 0};
    });
}

} // namespace

int main(int argc, char* argv[])
{
    return runRepairService(argc, argv, "VideoRepairService", addJobs);
}
