// Repair service lifecycle of the repair engine: making, waking, initialising and dropping the
// four service managers.
#include "Manager/RepairFileManager.h"

#include "Manager/RepairServiceManager.h"

#include <QDateTime>
#include <QDebug>

#include <atomic>

namespace {

// Seconds since 1970 of the first video load; 0 until then. The video probes read it from their
// own threads.
std::atomic<double> g_videoStartTime{0.0};

// Only the first call takes effect, because the exchange happens only while the stored value is
// still 0. A clock reading of 5500 ms would be stored as 5.5, and later calls would leave it
// there. Storing 0 through setVideoStartTime lets the next load set the time afresh.
void markVideoStart()
{
    double expected = 0.0;
    g_videoStartTime.compare_exchange_strong(expected, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

struct ServiceKind
{
    RepairFileType type;
    const char* serviceName;
    const char* label;
};

constexpr ServiceKind videoKind{VideoRepair, "com.quennard.Mendaloft.VideoRepairService", "video"};
constexpr ServiceKind imageKind{PhotoRepair, "com.quennard.Mendaloft.ImageRepairService", "image"};
constexpr ServiceKind audioKind{AudioRepair, "com.quennard.Mendaloft.AudioRepairService", "audio"};
constexpr ServiceKind documentKind{DocumentRepair, "com.quennard.Mendaloft.DocumentRepairService", "document"};

// Null for a type outside the four kinds. Callers use that answer to turn a type away before they
// touch a service slot. The rows are constants, so the pointer stays valid for the whole run.
const ServiceKind* kindFor(RepairFileType type)
{
    switch (type) {
    case VideoRepair: return &videoKind;
    case PhotoRepair: return &imageKind;
    case AudioRepair: return &audioKind;
    case DocumentRepair: return &documentKind;
    default: return nullptr;
    }
}

void logReady(const char* label, bool ready)
{
    if (ready)
        qInfo() << label << "repair service initialised";
    else
        qWarning() << label << "repair service initialisation failed";
}

} // namespace

// The caller must hold m_engineMutex for as long as it uses the result, which points at the member
// itself and not at a copy. This switch and the one in kindFor must accept the same types: callers
// check kindFor and then dereference this result untested.
std::shared_ptr<RepairServiceManager>* RepairFileManager::serviceSlotLocked(RepairFileType type)
{
    switch (type) {
    case VideoRepair: return &m_videoService;
    case PhotoRepair: return &m_imageService;
    case AudioRepair: return &m_audioService;
    case DocumentRepair: return &m_documentService;
    default: return nullptr;
    }
}

double RepairFileManager::videoStartTime()
{
    return g_videoStartTime.load();
}

void RepairFileManager::setVideoStartTime(double seconds)
{
    g_videoStartTime.store(seconds);
}

// With make false this only looks, and gives null when the kind has no manager yet. With make true
// it gives null only for a type outside the four kinds, which is why the callers below dereference
// the result directly for kinds they know.
std::shared_ptr<RepairServiceManager> RepairFileManager::serviceManager(RepairFileType type, bool make)
{
    const ServiceKind* kind = kindFor(type);
    if (!kind)
        return nullptr;
    bool made = false;
    std::shared_ptr<RepairServiceManager> manager;
    {
        // Looking and making are one step: two threads asking at once share one manager.
        std::lock_guard lock(m_engineMutex);
        std::shared_ptr<RepairServiceManager>& slot = *serviceSlotLocked(type);
        if (!slot && make) {
            slot = std::make_shared<RepairServiceManager>();
            // Only makes the connection object: the process starts with the first request.
            slot->initServiceBundleID(QString::fromLatin1(kind->serviceName));
            made = true;
        }
        // The copy is taken under the lock and shares ownership, so the manager outlives a
        // killServiceManager on another thread that empties the slot while the caller is still
        // using it.
        manager = slot;
    }
    if (made)
        qInfo() << kind->label << "repair service object initialised";
    return manager;
}

// Empties the kind's slot, so the next serviceManager call with make true builds a new manager. A
// second kill finds the slot empty and does nothing.
void RepairFileManager::killServiceManager(RepairFileType type)
{
    std::shared_ptr<RepairServiceManager> manager;
    if (!kindFor(type))
        return;
    {
        std::lock_guard lock(m_engineMutex);
        manager = std::exchange(*serviceSlotLocked(type), nullptr);
    }
    // Outside the lock: invalidating fails the manager's pending requests, whose owners may
    // come back to the engine.
    if (manager)
        manager->invalidate();
}

void RepairFileManager::killVideoRepairService()
{
    killServiceManager(VideoRepair);
}

void RepairFileManager::killImageRepairService()
{
    killServiceManager(PhotoRepair);
}

void RepairFileManager::killDocumentRepairService()
{
    killServiceManager(DocumentRepair);
}

void RepairFileManager::killAudioRepairService()
{
    killServiceManager(AudioRepair);
}

void RepairFileManager::killServer(RepairFileType type)
{
    if (kindFor(type))
        killServiceManager(type);
}

void RepairFileManager::killAllServer()
{
    killImageRepairService();
    killVideoRepairService();
    killDocumentRepairService();
    killAudioRepairService();
}

void RepairFileManager::cleanEnvironment()
{
    removeCommonFolder();
    killImageRepairService();
    killVideoRepairService();
    killDocumentRepairService();
    killAudioRepairService();
}

// Asks the services to end but leaves the managers in their slots, unlike the kill methods, so
// later requests go through the same managers. Passing false keeps a kind that was never used from
// getting a manager just to be told to stop.
void RepairFileManager::terminateAllService()
{
    for (RepairFileType type : {VideoRepair, PhotoRepair, AudioRepair, DocumentRepair}) {
        if (const auto manager = serviceManager(type, false))
            manager->remoteObjectProxy().terminateService();
    }
}

// Wakes all four kinds, making the managers that do not exist yet. The start time is marked first
// because video is among them.
void RepairFileManager::loadServer()
{
    markVideoStart();
    for (RepairFileType type : {VideoRepair, PhotoRepair, AudioRepair, DocumentRepair})
        serviceManager(type, true)->remoteObjectProxy().awakeServer();
}

void RepairFileManager::loadServerWithType(RepairFileType type)
{
    if (!kindFor(type))
        return;
    // Waking another kind is not a video load and must leave the start time alone.
    if (type == VideoRepair)
        markVideoStart();
    serviceManager(type, true)->remoteObjectProxy().awakeServer();
}

// Counts as a video load, so the time is marked before the request goes out. The video
// initialisation is the only one of the four that takes a path. The callback captures nothing and
// only logs, so it does not depend on this object still existing when the answer comes.
void RepairFileManager::initVideoRepairSDK(const QString& path)
{
    markVideoStart();
    serviceManager(VideoRepair, true)->initRepairVideoLog(path, [](bool ready) { logReady("video", ready); });
}

void RepairFileManager::initImageRepairSDK()
{
    serviceManager(PhotoRepair, true)->initRepairImageLog([](bool ready) { logReady("image", ready); });
}

void RepairFileManager::initAudioRepairSDK()
{
    serviceManager(AudioRepair, true)->initRepairAudioLog([](bool ready) { logReady("audio", ready); });
}

void RepairFileManager::initDocumentRepairSDK()
{
    serviceManager(DocumentRepair, true)->initRepairDocumentLog([](bool ready) { logReady("document", ready); });
}
