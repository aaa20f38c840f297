/*
 * Runs the image repair service: main passes addJobs to runRepairService, and addJobs binds four
 * request methods to ImageRepair calls, with arguments read by position and one reply value each.
 */
#include "ImageRepair.h"
#include "RepairService.h"

#include <QImageReader>
#include <QJsonArray>

namespace {

using RepairServiceMethods::Method;

void addJobs(RepairService& service)
{
    // Qt refuses pictures over 256 MiB decoded by default; a 100-megapixel photo needs more.
    QImageReader::setAllocationLimit(1024);
    // The temporary folder is read when the job runs, because the service learns it only from its
    // initialisation request.
    service.setJob(Method::repairImage, [](const RepairService& s, const QJsonArray& a) {
        return QJsonArray{ImageRepair::repair(a.at(0).toString(), a.at(1).toString(), s.temporaryFolder())};
    });
    // The sample path is argument 1 here, so the result path moves to 2.
    service.setJob(Method::proRepairImage, [](const RepairService& s, const QJsonArray& a) {
        return QJsonArray{ImageRepair::rebuild(a.at(0).toString(), a.at(1).toString(), a.at(2).toString(), s.temporaryFolder())};
    });
    service.setJob(Method::isJpegFileCorrupted, [](const RepairService&, const QJsonArray& a) {
        return QJsonArray{ImageRepair::isJpegFileCorrupted(a.at(0).toString())};
    });
    service.setJob(Method::isBlackAndWhiteImage, [](const RepairService&, const QJsonArray& a) {
        return QJsonArray{ImageRepair::isBlackAndWhiteImage(a.at(0).toString())};
    });
}

} // namespace

int main(int argc, char* argv[])
{
    // kindForServiceName matches this exact spelling.
    return runRepairService(argc, argv, "ImageRepairService", addJobs);
}
