#pragma once
// The repair engine: one process-wide instance that owns, per repair kind (video 0, photo 1,
// document 6, audio 7), the imported files, their view models, the repaired results and a count of
// files still to repair; the run's lists of results; the running flags; the delegates of the list
// pages; the serial repair queue; and the semaphore the blocking repair calls wait on.
//
// Threads: pages use it on the main thread, imports on pool threads, repairs on repairQueue. Each
// list is its own thread-safe object (see SyncList); counts, flags and the file type are atomic;
// everything else (service connections, delegates, semaphore, folder paths) is read and replaced
// under m_engineMutex. Compound steps across several of these take m_engineMutex, and nothing
// blocks or calls out while it is held.
//
// The import, repair and service-client operations live in further source files of this class.
#include <QString>
#include <QtContainerFwd>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "Manager/SyncList.h"
#include "Model/RepairFileType.h"

class DispatchQueue;
class DispatchSemaphore;
class FileModel;
class FileViewModel;
class RepairedFileModel;
class RepairFileDelegate;
class RepairServiceManager;

using FileModelList = SyncList<std::shared_ptr<FileModel>>;
using FileViewModelList = SyncList<std::shared_ptr<FileViewModel>>;
using RepairedFileModelList = SyncList<std::shared_ptr<RepairedFileModel>>;

class RepairFileManager
{
public:
    static RepairFileManager& defaultManager();
    RepairFileManager(const RepairFileManager&) = delete;
    RepairFileManager& operator=(const RepairFileManager&) = delete;

    // Service connections, one per kind; null until the service client makes one.
    std::shared_ptr<RepairServiceManager> videoService() const;
    void setVideoService(std::shared_ptr<RepairServiceManager> service);
    std::shared_ptr<RepairServiceManager> imageService() const;
    void setImageService(std::shared_ptr<RepairServiceManager> service);
    std::shared_ptr<RepairServiceManager> audioService() const;
    void setAudioService(std::shared_ptr<RepairServiceManager> service);
    std::shared_ptr<RepairServiceManager> documentService() const;
    void setDocumentService(std::shared_ptr<RepairServiceManager> service);

    // Per-kind lists; created with the engine and never replaced.
    FileModelList& repairVideoModels() { return m_repairVideoModels; }
    FileModelList& repairImageModels() { return m_repairImageModels; }
    FileModelList& repairDocumentModels() { return m_repairDocumentModels; }
    FileModelList& repairAudioModels() { return m_repairAudioModels; }
    FileViewModelList& fileRepairVideoModels() { return m_fileRepairVideoModels; }
    FileViewModelList& fileRepairImageModels() { return m_fileRepairImageModels; }
    FileViewModelList& fileRepairDocumentModels() { return m_fileRepairDocumentModels; }
    FileViewModelList& fileRepairAudioModels() { return m_fileRepairAudioModels; }
    RepairedFileModelList& repairedVideoModels() { return m_repairedVideoModels; }
    RepairedFileModelList& repairedImageModels() { return m_repairedImageModels; }
    RepairedFileModelList& repairedDocumentModels() { return m_repairedDocumentModels; }
    RepairedFileModelList& repairedAudioModels() { return m_repairedAudioModels; }

    // Lists of the whole run.
    RepairedFileModelList& repairedRecordModels() { return m_repairedRecordModels; }
    RepairedFileModelList& repairFailedModels() { return m_repairFailedModels; }
    FileViewModelList& lostFileModels() { return m_lostFileModels; }
    FileViewModelList& fileRepairingModels() { return m_fileRepairingModels; }

    // Files still to repair per kind. A decrement never goes below 0.
    qint64 repairVideoCount() const { return m_repairVideoCount; }
    void setRepairVideoCount(qint64 value) { m_repairVideoCount = value; }
    qint64 repairImageCount() const { return m_repairImageCount; }
    void setRepairImageCount(qint64 value) { m_repairImageCount = value; }
    qint64 repairDocumentCount() const { return m_repairDocumentCount; }
    void setRepairDocumentCount(qint64 value) { m_repairDocumentCount = value; }
    qint64 repairAudioCount() const { return m_repairAudioCount; }
    void setRepairAudioCount(qint64 value) { m_repairAudioCount = value; }
    static void incrementCount(std::atomic<qint64>& count) { ++count; }
    static void decrementCount(std::atomic<qint64>& count);

    // Running flags of the four repair loops, and the rest of the engine's flags.
    bool repairingVideo() const { return m_repairingVideo; }
    void setRepairingVideo(bool value) { m_repairingVideo = value; }
    bool repairingImage() const { return m_repairingImage; }
    void setRepairingImage(bool value) { m_repairingImage = value; }
    bool repairingDocumnet() const { return m_repairingDocumnet; }
    void setRepairingDocumnet(bool value) { m_repairingDocumnet = value; }
    bool repairingAudio() const { return m_repairingAudio; }
    void setRepairingAudio(bool value) { m_repairingAudio = value; }
    bool isSingleMendcraft() const { return m_isSingleMendcraft; }
    void setIsSingleMendcraft(bool value) { m_isSingleMendcraft = value; }
    bool isRestartServer() const { return m_isRestartServer; }
    void setIsRestartServer(bool value) { m_isRestartServer = value; }
    bool isNoSpaceEnough() const { return m_isNoSpaceEnough; }
    void setIsNoSpaceEnough(bool value) { m_isNoSpaceEnough = value; }
    bool isTriggerStopAllAlert() const { return m_isTriggerStopAllAlert; }
    void setIsTriggerStopAllAlert(bool value) { m_isTriggerStopAllAlert = value; }
    bool isFixFunction() const { return m_isFixFunction; }
    void setIsFixFunction(bool value) { m_isFixFunction = value; }

    // The kind of the tool page last opened (stored by the pages; the engine does not read it).
    RepairFileType fileType() const { return m_fileType; }
    void setFileType(RepairFileType value) { m_fileType = value; }
    QString enhancedFolderVideopath() const;
    void setEnhancedFolderVideopath(const QString& value);
    QString enhancedFolderImagepath() const;
    void setEnhancedFolderImagepath(const QString& value);

    // "com.repair.serialQueue": every repair loop and advanced repair runs on it, one at a time.
    DispatchQueue& repairQueue() const { return *m_repairQueue; }

    // The semaphore the quick image and video calls wait on. Whoever waits takes the current one
    // and keeps its own reference; a stop signals it and puts a new one (value 0) in its place.
    std::shared_ptr<DispatchSemaphore> repairSemaphore() const;
    void setRepairSemaphore(std::shared_ptr<DispatchSemaphore> semaphore);
    // Replaces the semaphore with a new one and signals the old one, so its waiter wakes.
    void signalAndReplaceRepairSemaphore();

    // Delegates of the list pages, held weakly and locked per call.
    std::shared_ptr<RepairFileDelegate> videoDelegate() const;
    void setVideoDelegate(const std::weak_ptr<RepairFileDelegate>& delegate);
    std::shared_ptr<RepairFileDelegate> imageDelegate() const;
    void setImageDelegate(const std::weak_ptr<RepairFileDelegate>& delegate);
    std::shared_ptr<RepairFileDelegate> documentDelegate() const;
    void setDocumentDelegate(const std::weak_ptr<RepairFileDelegate>& delegate);
    std::shared_ptr<RepairFileDelegate> audioDelegate() const;
    void setAudioDelegate(const std::weak_ptr<RepairFileDelegate>& delegate);

    // Appends to repairedRecordModels unless null or already listed.
    void addRuntimeRepairedModel(const std::shared_ptr<RepairedFileModel>& model);
    // The kinds the report analyzer understands: video, photo and document.
    static bool supportsRepairReportForFileType(RepairFileType fileType);
    // Analyses the view model's source file once (a failed analysis is retried next time) and
    // keeps the result on it. Blocks for the analysis; runs on the repair queue.
    void prepareSourceRepairAnalysisForModel(const std::shared_ptr<FileViewModel>& viewModel);
    // Damage percent of the first file, or nothing when the kind is not analysed, there is no
    // first file, its path is empty or the analysis failed (logged).
    std::optional<quint64> damagePercentForFirstRepairedFileInFiles(
        const QList<std::shared_ptr<FileModel>>& files, RepairFileType fileType);
    // Deletes the four save folders in the parent of the private temporary folder.
    void removeCommonFolder();

private:
    RepairFileManager();
    ~RepairFileManager();

    // Per-kind view of the state; null for kinds the engine does not know.
    struct KindState
    {
        FileModelList* imported;
        FileViewModelList* viewModels;
        RepairedFileModelList* repaired;
        std::atomic<qint64>* count;
    };
    std::optional<KindState> kindState(RepairFileType kind);

    mutable std::mutex m_engineMutex;
    std::shared_ptr<RepairServiceManager> m_videoService;
    std::shared_ptr<RepairServiceManager> m_imageService;
    std::shared_ptr<RepairServiceManager> m_audioService;
    std::shared_ptr<RepairServiceManager> m_documentService;
    std::shared_ptr<DispatchSemaphore> m_repairSemaphore;
    std::weak_ptr<RepairFileDelegate> m_videoDelegate;
    std::weak_ptr<RepairFileDelegate> m_imageDelegate;
    std::weak_ptr<RepairFileDelegate> m_documentDelegate;
    std::weak_ptr<RepairFileDelegate> m_audioDelegate;
    QString m_enhancedFolderVideopath;
    QString m_enhancedFolderImagepath;

    FileModelList m_repairImageModels;
    FileModelList m_repairVideoModels;
    FileModelList m_repairDocumentModels;
    FileModelList m_repairAudioModels;
    FileViewModelList m_fileRepairImageModels;
    FileViewModelList m_fileRepairVideoModels;
    FileViewModelList m_fileRepairDocumentModels;
    FileViewModelList m_fileRepairAudioModels;
    RepairedFileModelList m_repairedImageModels;
    RepairedFileModelList m_repairedVideoModels;
    RepairedFileModelList m_repairedDocumentModels;
    RepairedFileModelList m_repairedAudioModels;
    RepairedFileModelList m_repairedRecordModels;
    RepairedFileModelList m_repairFailedModels;
    FileViewModelList m_lostFileModels;
    FileViewModelList m_fileRepairingModels;

    std::atomic<qint64> m_repairVideoCount{0};
    std::atomic<qint64> m_repairImageCount{0};
    std::atomic<qint64> m_repairDocumentCount{0};
    std::atomic<qint64> m_repairAudioCount{0};

    std::atomic<bool> m_repairingVideo{false};
    std::atomic<bool> m_repairingImage{false};
    std::atomic<bool> m_repairingDocumnet{false};
    std::atomic<bool> m_repairingAudio{false};
    std::atomic<bool> m_isSingleMendcraft{false};
    std::atomic<bool> m_isRestartServer{false};
    std::atomic<bool> m_isNoSpaceEnough{false};
    std::atomic<bool> m_isTriggerStopAllAlert{false};
    std::atomic<bool> m_isFixFunction{false};
    std::atomic<RepairFileType> m_fileType{0};

    std::shared_ptr<DispatchQueue> m_repairQueue;

    // ---- Repair service lifecycle (service client, RepairFileManagerRepairSDK.cpp) ----------
public:
    // To kill: invalidate the kind's connection and forget its manager; the service process
    // ends with its connection. Kinds other than 0, 1, 6 and 7 are ignored. Loads and
    // initialisations first make the kind's manager if it is missing; an initialisation blocks
    // its thread until the service answers, its connection fails or 30 s pass, and only logs the
    // outcome. Any thread; the four service properties are read and replaced under
    // m_engineMutex, and no connection is touched while it is held.
    void killVideoRepairService();
    void killImageRepairService();
    void killDocumentRepairService();
    void killAudioRepairService();
    void killServer(RepairFileType type);
    void killAllServer();
    void cleanEnvironment();
    void terminateAllService();
    void loadServer();
    void loadServerWithType(RepairFileType type);
    void initVideoRepairSDK(const QString& path);
    void initImageRepairSDK();
    void initAudioRepairSDK();
    void initDocumentRepairSDK();
    // Seconds since 1970 of the first video load; 0 until then, then never changed.
    static double videoStartTime();
    static void setVideoStartTime(double seconds); // tests

private:
    // The kind's manager, made (and connected) first when make is set, in one locked step; null
    // for other kinds.
    std::shared_ptr<RepairServiceManager> serviceManager(RepairFileType type, bool make);
    void killServiceManager(RepairFileType type);
    std::shared_ptr<RepairServiceManager>* serviceSlotLocked(RepairFileType type);
    // ---- end of the repair service lifecycle ------------------------------------------------

    // ---- Unexported results (import views) -------------------------------------------------
public:
    // An unexported result: a repaired model whose fixResult is 0 or 1, with recovery files, not
    // yet exported. Checks the current tool's repaired list first, then the run's history list.
    static bool hasUnexportedRepairedFilesInModels(const QList<std::shared_ptr<RepairedFileModel>>& models);
    bool hasUnexportedCurrentRepairedFiles();
    bool hasUnexportedRepairedRecordModels();
    bool hasUnexportedRepairedFiles();
    // ---- end of the unexported results -------------------------------------------------------
};
