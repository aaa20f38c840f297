#include "Manager/RepairServiceClient.h"

#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Manager/RepairKindTraits.h"
#include "Manager/RepairLoop.h"
#include "Manager/RepairServiceManager.h"
#include "Paths.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <variant>

namespace {

// Seconds since 1970 of the first video load; 0 until then. The video probes read it from their
// own threads.
std::atomic<double> g_videoStartTime{0.0};

void markVideoStart()
{
    double expected = 0.0;
    g_videoStartTime.compare_exchange_strong(expected, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

void logReady(const char* label, bool ready)
{
    if (ready)
        qInfo() << label << "repair service initialised";
    else
        qWarning() << label << "repair service initialisation failed";
}

} // namespace

RepairServiceClient::RepairServiceClient(RepairFileManager& engine) : m_engine(engine)
{
}

double RepairServiceClient::videoStartTime()
{
    return g_videoStartTime.load();
}

void RepairServiceClient::setVideoStartTime(double seconds)
{
    g_videoStartTime.store(seconds);
}

std::shared_ptr<RepairServiceManager> RepairServiceClient::serviceManager(RepairFileType type, bool make)
{
    RepairFileManager::KindRecord* kindRecord = m_engine.record(type);
    if (!kindRecord)
        return nullptr;
    const RepairKindTraits& traits = repairKindTraitsOrAudio(type);
    bool made = false;
    std::shared_ptr<RepairServiceManager> manager;
    {
        // Looking and making are one step: two threads asking at once share one manager.
        std::lock_guard lock(m_engine.m_engineMutex);
        std::shared_ptr<RepairServiceManager>& slot = kindRecord->service;
        if (!slot && make) {
            slot = std::make_shared<RepairServiceManager>();
            // Only makes the connection object: the process starts with the first request.
            slot->initServiceBundleID(QString::fromLatin1(traits.serviceName));
            made = true;
        }
        manager = slot;
    }
    if (made)
        qInfo() << traits.label << "repair service object initialised";
    return manager;
}

void RepairServiceClient::killServiceManager(RepairFileType type)
{
    RepairFileManager::KindRecord* kindRecord = m_engine.record(type);
    if (!kindRecord)
        return;
    std::shared_ptr<RepairServiceManager> manager;
    {
        std::lock_guard lock(m_engine.m_engineMutex);
        manager = std::exchange(kindRecord->service, nullptr);
    }
    // Outside the lock: invalidating fails the manager's pending requests, whose owners may
    // come back to the engine.
    if (manager)
        manager->invalidate();
}

void RepairServiceClient::killServer(RepairFileType type)
{
    killServiceManager(type);
}

void RepairServiceClient::killAllServer()
{
    for (const RepairKindTraits& traits : repairKinds())
        killServiceManager(traits.kind);
}

void RepairServiceClient::cleanEnvironment()
{
    m_engine.removeCommonFolder();
    killAllServer();
}

void RepairServiceClient::terminateAllService()
{
    for (const RepairKindTraits& traits : repairKinds()) {
        if (const auto manager = serviceManager(traits.kind, false))
            manager->remoteObjectProxy().terminateService();
    }
}

void RepairServiceClient::loadServer()
{
    markVideoStart();
    for (const RepairKindTraits& traits : repairKinds())
        serviceManager(traits.kind, true)->remoteObjectProxy().awakeServer();
}

void RepairServiceClient::loadServerWithType(RepairFileType type)
{
    if (!m_engine.record(type))
        return;
    if (type == VideoRepair)
        markVideoStart();
    serviceManager(type, true)->remoteObjectProxy().awakeServer();
}

void RepairServiceClient::initRepairSDK(RepairFileType type, const QString& path)
{
    if (!m_engine.record(type))
        return;
    // The video probes' start gate counts from the first use of the video service.
    if (type == VideoRepair)
        markVideoStart();
    const RepairKindTraits& traits = repairKindTraitsOrAudio(type);
    const char* label = traits.label;
    traits.initialise(*serviceManager(type, true), path, [label](bool ready) { logReady(label, ready); });
}

// ---- Blocking repair calls and result discovery ----------------------------------------------
//
// Every call owns its request record, its save slot and its results. Reply blocks run on the
// connection's I/O thread: they only note the values and the time they came; the calling thread
// then searches, restarts or gives up. The quick image and video calls wait on the repairSemaphore
// they install, so that a stop (which signals and replaces it) wakes them; every other call and
// every probe waits on its own record.
namespace {

using namespace std::chrono_literals;
using Call = RepairServiceProtocol::Call;

DispatchTime clockNow()
{
    return DispatchClock::current().now();
}

std::chrono::milliseconds remainingUntil(DispatchTime deadline)
{
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clockNow()), 0ms);
}

// Sleeps on the dispatch clock (so tests drive it); true when semaphore was signalled meanwhile.
bool pauseFor(std::chrono::milliseconds duration, std::shared_ptr<DispatchSemaphore> semaphore = nullptr)
{
    if (!semaphore)
        semaphore = std::make_shared<DispatchSemaphore>(0);
    return semaphore->wait(duration);
}

// What a reply block leaves for its caller. Written under the call's lock on the I/O thread and
// read only after the caller has abandoned the call (which takes that lock).
struct ReplyRecord
{
    qint64 code = -1;
    DispatchTime at{};
};

RepairServiceProtocol::CodeReply recordCode(const std::shared_ptr<ReplyRecord>& record)
{
    return [record](qint64 code) {
        record->code = code;
        record->at = clockNow();
    };
}

// Waits for call until deadline, with the manager's serviceOnWait set meanwhile; a call still
// pending afterwards is abandoned, so its reply can no longer land. True when the call replied.
// timedOut tells whether the wait ended by the deadline rather than by a release.
bool waitForCall(const Call& call, DispatchTime deadline, const std::shared_ptr<RepairServiceManager>& manager,
                 bool* timedOut = nullptr)
{
    if (manager)
        manager->setServiceOnWait(true);
    const bool released = call->semaphore()->wait(remainingUntil(deadline));
    if (manager)
        manager->setServiceOnWait(false);
    call->abandon();
    const bool replied = call->state() == RepairServiceCall::State::Replied;
    if (timedOut)
        *timedOut = !released && !replied;
    return replied;
}

RepairServiceProtocol proxyOf(const std::shared_ptr<RepairServiceManager>& manager)
{
    // Without a manager every request fails at once, and its caller returns without waiting.
    return manager ? manager->remoteObjectProxy() : RepairServiceProtocol();
}

bool makePrivateFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// Save names are the time in seconds since 1970 with microseconds ("%f"). Two calls in one
// microsecond, or an entry left by an earlier run with the same stamp, would mix their results:
// the stamp only ever grows within the process, and moves on past any entry already holding it.
std::atomic<qint64> g_lastSaveStampMicros{0};

QString stampText(qint64 micros)
{
    return QString::asprintf("%lld.%06lld", static_cast<long long>(micros / 1000000), static_cast<long long>(micros % 1000000));
}

QString uniqueSaveName(const QString& folder)
{
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    qint64 last = g_lastSaveStampMicros.load();
    qint64 stamp = 0;
    do {
        stamp = std::max(now, last + 1);
    } while (!g_lastSaveStampMicros.compare_exchange_weak(last, stamp));

    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const auto taken = [&](const QString& name) {
        return std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return e.contains(name); });
    };
    while (taken(stampText(stamp)))
        ++stamp;
    qint64 seen = g_lastSaveStampMicros.load();
    while (seen < stamp && !g_lastSaveStampMicros.compare_exchange_weak(seen, stamp)) {
    }
    return stampText(stamp);
}

} // namespace

QString RepairServiceClient::makeSaveFolder(RepairFileType type)
{
    const QString folder = saveFolderForType(type);
    if (folder.isEmpty() || !makePrivateFolder(folder)) {
        qWarning().noquote() << "no save folder for repair results:" << folder;
        return {};
    }
    return folder;
}

RepairServiceClient::SaveSlot RepairServiceClient::newSaveSlot(const QString& sourcePath, RepairFileType type)
{
    SaveSlot slot;
    slot.folder = makeSaveFolder(type);
    if (slot.folder.isEmpty())
        return {};
    slot.name = uniqueSaveName(slot.folder);
    slot.prefix = slot.folder + QLatin1Char('/') + slot.name;
    // A ".zip" document is extracted into the folder named by the prefix.
    if (type == DocumentRepair && QFileInfo(sourcePath).suffix().toLower() == QLatin1String("zip")
        && ::mkdir(QFile::encodeName(slot.prefix).constData(), 0700) != 0)
        qWarning().noquote() << "cannot create" << slot.prefix << ":" << qt_error_string(errno);
    return slot;
}

void RepairServiceClient::rememberSaveSlot(RepairFileType type, const SaveSlot& slot)
{
    RepairFileManager::KindRecord& kindRecord = m_engine.recordOf(type);
    std::lock_guard lock(m_engine.m_engineMutex);
    kindRecord.saveFolder = slot.folder;
    kindRecord.saveName = slot.name;
}

namespace {

QString lowerSuffix(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

QString videoOutPath(const QString& prefix, const QString& source)
{
    const QString ext = lowerSuffix(source);
    // Few containers take what a damaged RSV file holds; MXF does.
    if (ext == QLatin1String("rsv"))
        return prefix + QStringLiteral("Temp.mxf");
    return prefix + QStringLiteral("Temp.") + ext;
}

QString imageOutPath(const QString& prefix, const QString& source, bool* numberedJpegs)
{
    static const QStringList kept{"heic", "png", "svg", "tiff", "gif", "raw", "arw", "webp"};
    const QString ext = lowerSuffix(source);
    if (kept.contains(ext)) {
        *numberedJpegs = false;
        return prefix + QStringLiteral("Temp.") + ext;
    }
    *numberedJpegs = true;
    // A JPEG stays a JPEG: its own extension is kept, so "photo.jpg" is saved as a ".jpg" too.
    static const QStringList jpegNames{"jpg", "jpeg", "jpe", "jfif"};
    return prefix + QStringLiteral("TempJpg.") + (jpegNames.contains(ext) ? ext : QStringLiteral("jpeg"));
}

bool isNonEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() && info.size() > 0;
}

QString codeText(qint64 code)
{
    return QString::number(code);
}

using CodeReply = RepairServiceProtocol::CodeReply;
using CodeRequest = std::function<Call(const RepairServiceProtocol& proxy, CodeReply reply)>;

// When the wait for a reply ends: a time limit counted from the sending, or a fixed time that the
// attempts of one call share.
using WaitEnd = std::variant<std::chrono::milliseconds, DispatchTime>;

// How a request whose reply is one code ended; code and at hold only when it replied.
struct CodeOutcome
{
    bool replied = false;
    bool timedOut = false; // the wait ran to its end rather than being released (reply, crash, stop)
    qint64 code = -1;
    DispatchTime at{};
};

// Sends request on manager's connection (without a manager it fails at once) and waits for the
// reply on the call's own semaphore, as waitForCall does.
CodeOutcome requestCode(const std::shared_ptr<RepairServiceManager>& manager, const WaitEnd& end,
                        const CodeRequest& request)
{
    auto record = std::make_shared<ReplyRecord>();
    const Call call = request(proxyOf(manager), recordCode(record));
    const DispatchTime deadline = std::holds_alternative<DispatchTime>(end)
                                      ? std::get<DispatchTime>(end)
                                      : clockNow() + std::get<std::chrono::milliseconds>(end);
    CodeOutcome outcome;
    outcome.replied = waitForCall(call, deadline, manager, &outcome.timedOut);
    // The call is abandoned by now, so its reply block no longer writes the record.
    outcome.code = record->code;
    outcome.at = record->at;
    return outcome;
}

} // namespace

// A missing source ends the call with nothing; a stop while the service starts, or no save
// folder, ends it with no files.
RepairServiceClient::PreparedRepair RepairServiceClient::prepareRepairCall(const QString& path, RepairFileType type)
{
    PreparedRepair prepared;
    m_lastFailureCode = 0;
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << "repair source not found:" << path;
        return prepared;
    }
    // The wait object exists before the service starts, so a stop meanwhile reaches this call.
    prepared.semaphore = m_engine.beginRepairCall();
    initRepairSDK(type, path);
    prepared.early = QStringList();
    if (m_engine.repairCallStopped(prepared.semaphore))
        return prepared; // nothing is sent
    prepared.slot = newSaveSlot(path, type);
    if (!prepared.slot.prefix.isEmpty())
        rememberSaveSlot(type, prepared.slot);
    prepared.ready = !prepared.slot.prefix.isEmpty();
    return prepared;
}

QString RepairServiceClient::saveFolderForType(RepairFileType fileType)
{
    const QString temporary = Paths::temporaryDirectory();
    if (temporary.isEmpty())
        return {};
    return QFileInfo(temporary).absolutePath() + QLatin1Char('/') + QLatin1String(repairKindTraitsOrAudio(fileType).saveFolder);
}

QString RepairServiceClient::setRepairSavePath(const QString& path, RepairFileType fileType)
{
    const SaveSlot slot = newSaveSlot(path, fileType);
    if (!slot.prefix.isEmpty())
        rememberSaveSlot(fileType, slot);
    return slot.prefix;
}

QString RepairServiceClient::saveFolderOf(RepairFileType type) const
{
    const RepairFileManager::KindRecord& kindRecord = m_engine.recordOf(type);
    std::lock_guard lock(m_engine.m_engineMutex);
    return kindRecord.saveFolder;
}

QString RepairServiceClient::saveNameOf(RepairFileType type) const
{
    const RepairFileManager::KindRecord& kindRecord = m_engine.recordOf(type);
    std::lock_guard lock(m_engine.m_engineMutex);
    return kindRecord.saveName;
}

QStringList RepairServiceClient::findFilesInSaveFolder(const QString& folder, const QString& text)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists() || !QFileInfo(folder).isReadable()) {
        qWarning().noquote() << "Failed to read contents of saveFolder:" << folder;
        return {};
    }
    QStringList found;
    // Only complete results count: the services rename a finished file into place, so a file
    // here is whole; empty files and links are never results.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().contains(text) && isNonEmptyFile(entry.filePath()))
            found << entry.filePath();
    }
    return found;
}

QStringList RepairServiceClient::sortJpgArray(const QStringList& paths)
{
    struct Keyed
    {
        bool numbered;
        qint64 number;
        QString name;
        QString path;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(paths.size()));
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString base = info.completeBaseName();
        const qsizetype at = base.indexOf(QLatin1String("TempJpg"));
        qint64 number = 0;
        if (at >= 0) {
            // Leading decimal digits only; the cap keeps a very long run of digits from
            // overflowing (such a name sorts last among the numbered ones).
            for (qsizetype i = at + 7; i < base.size() && base.at(i).isDigit(); ++i)
                number = std::min<qint64>(number * 10 + base.at(i).digitValue(), qint64(1) << 53);
        }
        keyed.push_back({at >= 0, number, info.fileName(), path});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.numbered != b.numbered)
            return a.numbered;
        if (a.number != b.number)
            return a.number < b.number;
        return a.name < b.name;
    });
    QStringList sorted;
    for (const Keyed& k : keyed)
        sorted << k.path;
    return sorted;
}

QStringList RepairServiceClient::searchFolderFiles(const QString& folder)
{
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QFileInfoList entries = QDir(folder).entryInfoList(filters, QDir::Name);
    if (entries.size() == 1 && entries.first().isDir() && !entries.first().isSymLink())
        entries = QDir(entries.first().filePath()).entryInfoList(filters, QDir::Name);
    QStringList found;
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        if (entry.isDir() || isNonEmptyFile(entry.filePath()))
            found << entry.filePath();
    }
    return found;
}

std::optional<QStringList> RepairServiceClient::quickRepair(RepairFileType type, const QString& path)
{
    if (repairKindTraitsOrAudio(type).retriesEarlyAnswer)
        return quickImageOrVideo(path, type);
    return quickAudioOrDocument(path, type);
}

std::optional<QStringList> RepairServiceClient::quickImageOrVideo(const QString& path, RepairFileType type)
{
    const bool video = type == VideoRepair;
    const char* label = repairKindTraitsOrAudio(type).label;
    const PreparedRepair prepared = prepareRepairCall(path, type);
    if (!prepared.ready)
        return prepared.early;
    const SaveSlot& slot = prepared.slot;
    std::shared_ptr<DispatchSemaphore> semaphore = prepared.semaphore;
    QStringList results;
    bool numberedJpegs = false;
    const QString outPath = video ? videoOutPath(slot.prefix, path) : imageOutPath(slot.prefix, path, &numberedJpegs);
    const auto search = [&] {
        QStringList found = findFilesInSaveFolder(slot.folder, slot.name);
        if (numberedJpegs && found.size() > 1)
            found = sortJpgArray(found);
        return found;
    };
    const auto failed = [&](qint64 code) { return video ? code < 0 : quint64(code) > 1; };
    const DispatchTime deadline = clockNow() + repairKindTraitsOrAudio(type).callTimeLimit;
    // Each attempt goes to the manager of the moment (a restart makes a new one), held until the
    // next attempt, and waits on the repairSemaphore of the moment, until the one deadline.
    std::shared_ptr<RepairServiceManager> manager;
    const auto send = [&] {
        manager = serviceManager(type, false);
        return requestCode(manager, deadline, [&](const RepairServiceProtocol& proxy, CodeReply reply) {
            return (proxy.*repairKindTraitsOrAudio(type).quickRequest)(path, outPath, std::move(reply), semaphore);
        });
    };
    const auto giveUp = [&] {
        qWarning() << label << "repair got no answer in time; dropping the connection";
        killServer(type);
    };

    const DispatchTime sentAt = clockNow();
    const CodeOutcome first = send();
    if (!first.replied) {
        if (first.timedOut) {
            giveUp();
            return results;
        }
        // No reply: the service crashed, its connection went, or the user stopped. A video
        // service may have finished its file before that; finished files are whole.
        if (video)
            results = search();
        return results;
    }
    if (!failed(first.code)) {
        results = search();
        if (!results.isEmpty())
            return results;
    } else {
        m_lastFailureCode = first.code;
    }
    if (first.at - sentAt > RepairFileManager::earlyAnswerInterval) {
        qWarning() << label << "repair failed with code" << first.code;
        return results;
    }
    // An answer this early without a result usually means the service was not ready: restart it
    // once and ask again, within the same time limit.
    qInfo() << label << "repair answered" << first.code << "at once without a result; restarting the service";
    semaphore = restartForSecondAttempt(type, path, semaphore, deadline);
    if (!semaphore)
        return results;
    const CodeOutcome second = send();
    if (!second.replied) {
        if (second.timedOut)
            giveUp();
        return results;
    }
    m_lastFailureCode = failed(second.code) ? second.code : 0;
    if (failed(second.code)) {
        GABuriedManager::defaultManager().setRepairErrorCode(codeText(second.code));
        qWarning() << label << "repair failed again after the restart with code" << second.code;
        return results;
    }
    return search();
}

std::shared_ptr<DispatchSemaphore> RepairServiceClient::restartForSecondAttempt(RepairFileType type, const QString& path,
                                                                               const std::shared_ptr<DispatchSemaphore>& semaphore,
                                                                               DispatchTime deadline)
{
    const char* label = repairKindTraitsOrAudio(type).label;
    if (m_engine.repairSemaphore() != semaphore)
        return nullptr; // stopped
    if (const auto current = serviceManager(type, false))
        current->remoteObjectProxy().terminateService();
    killServer(type);
    if (pauseFor(std::min<std::chrono::milliseconds>(RepairFileManager::restartPause, remainingUntil(deadline)), semaphore))
        return nullptr; // stopped during the pause
    if (remainingUntil(deadline) <= 0ms) {
        qWarning() << label << "repair got no answer in time";
        return nullptr;
    }
    initRepairSDK(type, path);
    // Null when a stop came during the initialisation.
    return m_engine.m_loop->replaceRepairSemaphoreIf(semaphore);
}

std::optional<QStringList> RepairServiceClient::quickAudioOrDocument(const QString& path, RepairFileType type)
{
    const bool audio = type == AudioRepair;
    const char* label = repairKindTraitsOrAudio(type).label;
    const PreparedRepair prepared = prepareRepairCall(path, type);
    if (!prepared.ready)
        return prepared.early;
    const SaveSlot& slot = prepared.slot;
    QStringList results;
    const bool zip = !audio && lowerSuffix(path) == QLatin1String("zip");
    QString outPath;
    if (audio)
        outPath = slot.prefix + QStringLiteral("Temp.") + QFileInfo(path).suffix();
    else if (zip)
        outPath = slot.prefix + QStringLiteral(".zip");
    else
        outPath = slot.prefix + QStringLiteral("Temp.") + lowerSuffix(path);

    const auto manager = serviceManager(type, false);
    if (!manager)
        return results;
    const CodeOutcome outcome = requestCode(manager, repairKindTraitsOrAudio(type).callTimeLimit, [&](const RepairServiceProtocol& proxy, CodeReply reply) {
        return (proxy.*repairKindTraitsOrAudio(type).quickRequest)(path, outPath, std::move(reply), prepared.semaphore);
    });
    if (!outcome.replied) {
        if (outcome.timedOut) {
            qWarning() << label << "repair got no answer in time; dropping the connection";
            killServer(type);
        }
        return results;
    }
    const qint64 code = outcome.code;
    if (audio ? code != 0 : code < 0) {
        m_lastFailureCode = code;
        GABuriedManager::defaultManager().setRepairErrorCode(codeText(code));
        qWarning() << label << "repair failed with code" << code;
        return results;
    }
    if (zip)
        results = searchFolderFiles(slot.prefix);
    else if (!audio && isNonEmptyFile(outPath))
        results = {outPath};
    else
        results = findFilesInSaveFolder(slot.folder, slot.name);
    if (results.isEmpty())
        qWarning() << label << "repair answered" << code << "but left no file; counted as failed";
    else
        qInfo() << label << "repair succeeded:" << results.size() << "file(s)";
    return results;
}

std::optional<QStringList> RepairServiceClient::proRepair(const QString& path, const QString& refFilePath, bool isSuccessProFix, RepairFileType type)
{
    const PreparedRepair prepared = prepareRepairCall(path, type);
    if (!prepared.ready)
        return prepared.early;
    const SaveSlot& slot = prepared.slot;
    QStringList results;
    QString outPath;
    if (type == VideoRepair)
        outPath = videoOutPath(slot.prefix, path);
    else // a photo takes the sample's format
        outPath = slot.prefix + QStringLiteral("Temp.") + QFileInfo(type == PhotoRepair ? refFilePath : path).suffix();

    const auto manager = serviceManager(type, false);
    if (!manager)
        return results;
    const CodeOutcome outcome = requestCode(manager, RepairFileManager::proRepairTimeLimit, [&](const RepairServiceProtocol& proxy, CodeReply reply) {
        return (proxy.*repairKindTraitsOrAudio(type).proRequest)(path, refFilePath, outPath, std::move(reply), prepared.semaphore);
    });
    // The connection is kept after the time limit: the sheet drops it when its repairs are done.
    if (!outcome.replied) {
        if (outcome.timedOut)
            qWarning() << "advanced repair got no answer in time:" << path;
        else if (type == VideoRepair)
            results = findFilesInSaveFolder(slot.folder, slot.name); // finished before the service ended
        return results;
    }
    const qint64 code = outcome.code;
    GABuriedManager::defaultManager().setProRepairErrorCode(codeText(code));
    if (code != 0) {
        m_lastFailureCode = code;
        qWarning() << "advanced repair failed with code" << code << ":" << path;
        return results;
    }
    results = findFilesInSaveFolder(slot.folder, slot.name);
    if (results.isEmpty())
        qWarning() << "advanced repair answered 0 but left no file; counted as failed:" << path;
    else
        GABuriedManager::defaultManager().ProRepairSuccessGA(lowerSuffix(path), isSuccessProFix);
    return results;
}

// ---- Video probes and frame conversion -------------------------------------------------------

namespace {

// videoTopic and videIsGood start no sooner than 3 s after the first video load; a gate that
// finds no load yet counts from now, so it never waits for good.
void waitForVideoStartGate()
{
    double start = RepairServiceClient::videoStartTime();
    if (start <= 0) {
        markVideoStart();
        start = RepairServiceClient::videoStartTime();
    }
    const double elapsed = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - start;
    const double gate = double(RepairFileManager::videoStartGate.count());
    if (elapsed >= gate)
        return;
    const double wait = std::min(gate, gate - std::max(elapsed, 0.0));
    pauseFor(std::chrono::milliseconds(qint64(wait * 1000.0 + 0.5)));
}

// "MendaloftTemp/outPath<seconds>.<ms>" in the private temporary folder, made exclusively: a
// second test in the same millisecond takes the next free one instead of sharing frames.
QString makeFrameFolder()
{
    const QString temporary = Paths::temporaryDirectory();
    if (temporary.isEmpty())
        return {};
    const QString parent = temporary + QStringLiteral("/MendaloftTemp");
    if (!makePrivateFolder(parent))
        return {};
    qint64 millis = QDateTime::currentMSecsSinceEpoch();
    for (int attempt = 0; attempt < 1000; ++attempt, ++millis) {
        const QString path = parent + QStringLiteral("/outPath") + QString::asprintf("%lld.%03lld", static_cast<long long>(millis / 1000), static_cast<long long>(millis % 1000));
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
            return path;
        if (errno != EEXIST)
            break;
    }
    return {};
}

bool hasListedExtension(const QString& path, const QStringList& list)
{
    return list.contains(QFileInfo(path).suffix().toUpper());
}

} // namespace

std::optional<QVariantMap> RepairServiceClient::getVideoInfo(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << "video not found:" << path;
        return std::nullopt;
    }
    // Uses the connection as it is: its caller has just initialised the video service.
    const auto manager = serviceManager(VideoRepair, false);
    auto info = std::make_shared<QVariantMap>();
    const Call call = proxyOf(manager).getVideoInfo(path, false, [info](const QVariantMap& reply) { *info = reply; });
    waitForCall(call, clockNow() + RepairFileManager::probeTimeLimit, manager);
    return *info;
}

double RepairServiceClient::getVideoDuration(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << "video not found:" << path;
        return 0;
    }
    initRepairSDK(VideoRepair, path);
    const auto manager = serviceManager(VideoRepair, false);
    auto seconds = std::make_shared<double>(0);
    const Call call = proxyOf(manager).getVideoDuration(path, false, [seconds](double value) { *seconds = value; });
    return waitForCall(call, clockNow() + RepairFileManager::probeTimeLimit, manager) ? *seconds : 0;
}

qint64 RepairServiceClient::videIsGood(const QString& path)
{
    waitForVideoStartGate();
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << "video not found:" << path;
        return 1077;
    }
    loadServer();
    const auto manager = serviceManager(VideoRepair, false);
    const CodeOutcome outcome = requestCode(manager, RepairFileManager::probeTimeLimit, [&](const RepairServiceProtocol& proxy, CodeReply reply) {
        return proxy.videIsGood(path, false, std::move(reply));
    });
    killAllServer();
    // No answer lets the import go on: only -1 refuses a file.
    return outcome.replied ? outcome.code : 0;
}

qint64 RepairServiceClient::videoTopic(const QString& path, const QString& outDir, int len)
{
    waitForVideoStartGate();
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << "video not found:" << path;
        return 915;
    }
    loadServer();
    pauseFor(RepairFileManager::frameConversionPause);
    // The service writes every frame through its temporary folder, which only the
    // initialisation tells it.
    initRepairSDK(VideoRepair, path);
    const auto manager = serviceManager(VideoRepair, false);
    const CodeOutcome outcome = requestCode(manager, RepairFileManager::frameConversionTimeLimit, [&](const RepairServiceProtocol& proxy, CodeReply reply) {
        return proxy.videoTopic(path, false, outDir, len, std::move(reply));
    });
    if (outcome.replied)
        qInfo() << "videoTopic answered" << outcome.code;
    killAllServer();
    // Without an answer the frames are not there: never report that as success.
    return outcome.replied ? outcome.code : -1;
}

qint64 RepairServiceClient::picToVideo(const QString& path, const QString& inDir, const QString& outPath)
{
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << "video not found:" << path;
        return 953;
    }
    loadServer();
    pauseFor(RepairFileManager::frameConversionPause);
    initRepairSDK(VideoRepair, path); // the joined video, too, is written through the temporary folder
    const auto manager = serviceManager(VideoRepair, false);
    auto code = std::make_shared<qint64>(-1);
    const Call call = proxyOf(manager).picToVideo(path, false, inDir, outPath, [code](qint64 c, qint64 framesReadable, qint64 videoReadable) {
        *code = c;
        qInfo() << "picToVideo answered" << c << framesReadable << videoReadable;
    });
    const bool replied = waitForCall(call, clockNow() + RepairFileManager::frameConversionTimeLimit, manager);
    killAllServer();
    return replied ? *code : -1;
}

bool RepairServiceClient::videoIsWhiteAndBlack(const QString& path)
{
    static const QStringList videoExtensions{
        "3G2", "3GP", "ASF", "AVI", "DIVX", "F4V", "FLV", "TH261", "H263", "H264", "HEVC", "M4V", "MKV",
        "MOV", "OGV", "RM", "TRP", "TS", "MP4", "MPEG", "MPEG4", "MPG", "MXF", "OGWTRM", "RMVB", "WEBM",
        "WMV", "3GP2", "DMSM", "DVDMEDIA", "DVR-MS", "MTS", "TRPTS", "VOB", "VRO", "GIF", "XVID"};
    if (!QFileInfo::exists(path))
        return false;
    if (!hasListedExtension(path, videoExtensions)) {
        qInfo().noquote() << "not a video the black-and-white test takes:" << path;
        return false;
    }
    loadServer();
    initRepairSDK(VideoRepair, path); // frames are written through the service's temporary folder
    const QString frames = makeFrameFolder();
    if (frames.isEmpty()) {
        qWarning("no frame folder for the black-and-white test");
        return false;
    }
    const auto manager = serviceManager(VideoRepair, false);
    const CodeOutcome outcome = requestCode(manager, RepairFileManager::probeTimeLimit, [&](const RepairServiceProtocol& proxy, CodeReply reply) {
        return proxy.videoTopic(path, false, frames, 3, std::move(reply));
    });
    // No answer means no frames: an empty folder then proves nothing.
    if (!outcome.replied || outcome.code != 0) {
        qInfo() << "black-and-white test got no frames";
        return false;
    }
    const qsizetype count = QDir(frames).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();
    for (qsizetype i = 1; i <= count; ++i) {
        if (!isBlackAndWhiteImage(frames + QLatin1Char('/') + QString::number(i) + QStringLiteral(".jpg")))
            return false;
    }
    killAllServer();
    return true;
}

std::optional<QVariantMap> RepairServiceClient::getVideoMetaData(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << "video not found:" << path;
        return std::nullopt;
    }
    loadServer();
    const auto manager = serviceManager(VideoRepair, false);
    auto record = std::make_shared<ReplyRecord>();
    auto metadata = std::make_shared<QVariantMap>();
    const Call call = proxyOf(manager).getVideoMetaData(path, false, [record, metadata](qint64 code, const QVariantMap& values) {
        record->code = code;
        *metadata = values;
    });
    if (!waitForCall(call, clockNow() + RepairFileManager::probeTimeLimit, manager) || record->code != 0) {
        qInfo() << "no video metadata, code" << record->code;
        return std::nullopt;
    }
    killAllServer();
    return *metadata;
}

bool RepairServiceClient::isBlackAndWhiteImage(const QString& path)
{
    static const QStringList pictureExtensions{"JPG", "JPEG", "PNG", "WEBP", "TIF", "TGA", "BMP", "JFIF"};
    if (!QFileInfo::exists(path))
        return false;
    if (!hasListedExtension(path, pictureExtensions)) {
        qInfo().noquote() << "not a picture the black-and-white test takes:" << path;
        return false;
    }
    initRepairSDK(PhotoRepair, QString());
    const auto manager = serviceManager(PhotoRepair, false);
    auto value = std::make_shared<bool>(false);
    const Call call = proxyOf(manager).isBlackAndWhiteImage(path, [value](bool v) { *value = v; });
    const bool replied = waitForCall(call, clockNow() + RepairFileManager::probeTimeLimit, manager);
    killServer(PhotoRepair);
    return replied && *value;
}

bool RepairServiceClient::isCorruptedImage(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    initRepairSDK(PhotoRepair, QString());
    const auto manager = serviceManager(PhotoRepair, false);
    auto value = std::make_shared<bool>(false);
    const Call call = proxyOf(manager).isJpegFileCorrupted(path, [value](bool v) { *value = v; });
    const bool replied = waitForCall(call, clockNow() + RepairFileManager::probeTimeLimit, manager);
    killServer(PhotoRepair);
    return replied && *value;
}
