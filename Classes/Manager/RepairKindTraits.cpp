/*
 * Holds the fixed table of the four repair kinds and finds rows in it. A kind is looked up by a
 * linear search that yields its position, and that position serves both the table here and the
 * engine's own records. Callers receive views of the constant table and not copies, so what they
 * get stays valid for the whole run.
 */
#include "Manager/RepairKindTraits.h"

#include <array>

#include "Manager/RepairFileManager.h"
#include "Manager/RepairServiceManager.h"

namespace {

// Moving a row changes its kind's position, and kAudioIndex has to follow. The initialise lambdas
// capture nothing, which lets them convert to the plain function pointers the struct holds; all
// but video's ignore the path. The request fields are member pointers, so the engine can call the
// right request for a kind without a switch.
const std::array<RepairKindTraits, 4> kKinds{{
    {.kind = VideoRepair, .label = "video", .serviceName = "com.quennard.Mendaloft.VideoRepairService",
     .saveFolder = "VideoRepairDataTmp", .callTimeLimit = RepairFileManager::repairVideoTimeLimit,
     .readsDimensions = true, .readsDuration = true, .keepsDeviceModel = true, .checksZipSpace = false,
     .retriesEarlyAnswer = true,
     .initialise = [](RepairServiceManager& m, const QString& path, const std::function<void(bool)>& done) { m.initRepairVideoLog(path, done); },
     .quickRequest = &RepairServiceProtocol::repairVideo, .proRequest = &RepairServiceProtocol::proRepairVideo},
    {.kind = PhotoRepair, .label = "image", .serviceName = "com.quennard.Mendaloft.ImageRepairService",
     .saveFolder = "ImageRepairDataTmp", .callTimeLimit = RepairFileManager::extractMultiImageTimeLimit,
     .readsDimensions = true, .readsDuration = false, .keepsDeviceModel = true, .checksZipSpace = false,
     .retriesEarlyAnswer = true,
     .initialise = [](RepairServiceManager& m, const QString&, const std::function<void(bool)>& done) { m.initRepairImageLog(done); },
     .quickRequest = &RepairServiceProtocol::repairImage, .proRequest = &RepairServiceProtocol::proRepairImage},
    {.kind = DocumentRepair, .label = "document", .serviceName = "com.quennard.Mendaloft.DocumentRepairService",
     .saveFolder = "DocumentRepairDataTmp", .callTimeLimit = RepairFileManager::repairDocumentTimeLimit,
     .readsDimensions = false, .readsDuration = false, .keepsDeviceModel = false, .checksZipSpace = true,
     .retriesEarlyAnswer = false,
     .initialise = [](RepairServiceManager& m, const QString&, const std::function<void(bool)>& done) { m.initRepairDocumentLog(done); },
     .quickRequest = &RepairServiceProtocol::repairDocument, .proRequest = &RepairServiceProtocol::proRepairDucument},
    {.kind = AudioRepair, .label = "audio", .serviceName = "com.quennard.Mendaloft.AudioRepairService",
     .saveFolder = "AudioRepairDataTmp", .callTimeLimit = RepairFileManager::repairAudioTimeLimit,
     .readsDimensions = false, .readsDuration = true, .keepsDeviceModel = false, .checksZipSpace = false,
     .retriesEarlyAnswer = false,
     .initialise = [](RepairServiceManager& m, const QString&, const std::function<void(bool)>& done) { m.initRepairAudioLog(done); },
     .quickRequest = &RepairServiceProtocol::repairAudio, .proRequest = &RepairServiceProtocol::proRepairAudio},
}};

// Audio's place in the table above: video is 0, photo 1, document 2, audio 3.
constexpr std::size_t kAudioIndex = 3;

} // namespace

std::span<const RepairKindTraits> repairKinds()
{
    return kKinds;
}

// An empty result, not 0, marks an unknown kind, because 0 is video's own place. PhotoRepair, for
// example, gives 1.
std::optional<std::size_t> repairKindIndex(RepairFileType kind)
{
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (kKinds[i].kind == kind)
            return i;
    }
    return std::nullopt;
}

// An unknown kind gives no index, so value_or supplies 3 and the audio row comes back. Code that
// must tell an unsupported kind from audio has to ask repairKindIndex instead.
const RepairKindTraits& repairKindTraitsOrAudio(RepairFileType kind)
{
    return kKinds[repairKindIndex(kind).value_or(kAudioIndex)];
}
