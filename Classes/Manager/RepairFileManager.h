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
// The class is a facade: the pages and the shell use its names, which forward to the repair loop
// (RepairLoop), the service client (RepairServiceClient) and the import (RepairImporter); what
// differs between the kinds is one row of RepairKindTraits, what each kind owns one KindRecord.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtContainerFwd>

#include <array>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "Manager/SyncList.h"
#include "Model/RepairFileType.h"

class DispatchQueue;
class QWidget;
class DispatchSemaphore;
class FileModel;
class FileViewModel;
class RepairedFileModel;
class RepairedFileViewModel;
class RepairFileDelegate;
class RepairImporter;
class RepairLoop;
class RepairServiceClient;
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
    std::shared_ptr<RepairServiceManager> service(RepairFileType kind) const;
    void setService(RepairFileType kind, std::shared_ptr<RepairServiceManager> service);
    std::shared_ptr<RepairServiceManager> videoService() const { return service(VideoRepair); }
    void setVideoService(std::shared_ptr<RepairServiceManager> value) { setService(VideoRepair, std::move(value)); }
    std::shared_ptr<RepairServiceManager> imageService() const { return service(PhotoRepair); }
    void setImageService(std::shared_ptr<RepairServiceManager> value) { setService(PhotoRepair, std::move(value)); }
    std::shared_ptr<RepairServiceManager> audioService() const { return service(AudioRepair); }
    void setAudioService(std::shared_ptr<RepairServiceManager> value) { setService(AudioRepair, std::move(value)); }
    std::shared_ptr<RepairServiceManager> documentService() const { return service(DocumentRepair); }
    void setDocumentService(std::shared_ptr<RepairServiceManager> value) { setService(DocumentRepair, std::move(value)); }

    // Per-kind lists; created with the engine and never replaced.
    FileModelList& repairVideoModels() { return recordOf(VideoRepair).imported; }
    FileModelList& repairImageModels() { return recordOf(PhotoRepair).imported; }
    FileModelList& repairDocumentModels() { return recordOf(DocumentRepair).imported; }
    FileModelList& repairAudioModels() { return recordOf(AudioRepair).imported; }
    FileViewModelList& fileRepairVideoModels() { return recordOf(VideoRepair).viewModels; }
    FileViewModelList& fileRepairImageModels() { return recordOf(PhotoRepair).viewModels; }
    FileViewModelList& fileRepairDocumentModels() { return recordOf(DocumentRepair).viewModels; }
    FileViewModelList& fileRepairAudioModels() { return recordOf(AudioRepair).viewModels; }
    RepairedFileModelList& repairedVideoModels() { return recordOf(VideoRepair).repaired; }
    RepairedFileModelList& repairedImageModels() { return recordOf(PhotoRepair).repaired; }
    RepairedFileModelList& repairedDocumentModels() { return recordOf(DocumentRepair).repaired; }
    RepairedFileModelList& repairedAudioModels() { return recordOf(AudioRepair).repaired; }

    // Lists of the whole run.
    RepairedFileModelList& repairedRecordModels() { return m_repairedRecordModels; }
    RepairedFileModelList& repairFailedModels() { return m_repairFailedModels; }
    FileViewModelList& lostFileModels() { return m_lostFileModels; }
    FileViewModelList& fileRepairingModels() { return m_fileRepairingModels; }

    // Files still to repair per kind. A decrement never goes below 0.
    qint64 repairVideoCount() const { return recordOf(VideoRepair).count; }
    void setRepairVideoCount(qint64 value) { recordOf(VideoRepair).count = value; }
    qint64 repairImageCount() const { return recordOf(PhotoRepair).count; }
    void setRepairImageCount(qint64 value) { recordOf(PhotoRepair).count = value; }
    qint64 repairDocumentCount() const { return recordOf(DocumentRepair).count; }
    void setRepairDocumentCount(qint64 value) { recordOf(DocumentRepair).count = value; }
    qint64 repairAudioCount() const { return recordOf(AudioRepair).count; }
    void setRepairAudioCount(qint64 value) { recordOf(AudioRepair).count = value; }
    static void incrementCount(std::atomic<qint64>& count) { ++count; }
    static void decrementCount(std::atomic<qint64>& count);

    // Running flags of the four repair loops, and the rest of the engine's flags.
    bool repairingVideo() const { return recordOf(VideoRepair).running; }
    void setRepairingVideo(bool value) { recordOf(VideoRepair).running = value; }
    bool repairingImage() const { return recordOf(PhotoRepair).running; }
    void setRepairingImage(bool value) { recordOf(PhotoRepair).running = value; }
    bool repairingDocumnet() const { return recordOf(DocumentRepair).running; }
    void setRepairingDocumnet(bool value) { recordOf(DocumentRepair).running = value; }
    bool repairingAudio() const { return recordOf(AudioRepair).running; }
    void setRepairingAudio(bool value) { recordOf(AudioRepair).running = value; }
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

    // Delegates of the list pages, held weakly and locked per call; any kind other than video,
    // photo and document reads and sets audio's.
    std::shared_ptr<RepairFileDelegate> delegateOf(RepairFileType kind) const;
    void setDelegateOf(RepairFileType kind, const std::weak_ptr<RepairFileDelegate>& delegate);
    std::shared_ptr<RepairFileDelegate> videoDelegate() const { return delegateOf(VideoRepair); }
    void setVideoDelegate(const std::weak_ptr<RepairFileDelegate>& value) { setDelegateOf(VideoRepair, value); }
    std::shared_ptr<RepairFileDelegate> imageDelegate() const { return delegateOf(PhotoRepair); }
    void setImageDelegate(const std::weak_ptr<RepairFileDelegate>& value) { setDelegateOf(PhotoRepair, value); }
    std::shared_ptr<RepairFileDelegate> documentDelegate() const { return delegateOf(DocumentRepair); }
    void setDocumentDelegate(const std::weak_ptr<RepairFileDelegate>& value) { setDelegateOf(DocumentRepair, value); }
    std::shared_ptr<RepairFileDelegate> audioDelegate() const { return delegateOf(AudioRepair); }
    void setAudioDelegate(const std::weak_ptr<RepairFileDelegate>& value) { setDelegateOf(AudioRepair, value); }

    // Appends to repairedRecordModels unless null or already listed.
    void addRuntimeRepairedModel(const std::shared_ptr<RepairedFileModel>& model);
    // The kinds the report analyzer understands: video, photo and document.
    static bool supportsRepairReportForFileType(RepairFileType fileType);
    // Analyses the view model's source file once (a failed analysis is retried next time) and
    // keeps the result on it. Blocks for the analysis; runs on the repair queue.
    void prepareSourceRepairAnalysisForModel(const std::shared_ptr<FileViewModel>& viewModel);
    // Damage percent of the first file, or nothing when the kind is not analysed, there is no
    // first file, its path is empty or the analysis failed (logged). A photo salvaged from a
    // damaged source (sourceDamaged) counts its lost rows too: they are written empty, which the
    // analyzer takes for part of a whole picture.
    std::optional<quint64> damagePercentForFirstRepairedFileInFiles(
        const QList<std::shared_ptr<FileModel>>& files, RepairFileType fileType, bool sourceDamaged = false);
    // The share (percent, rounded up) of a picture's rows, counted from its bottom, that are empty
    // as a salvage leaves lost rows: every pixel transparent, or every pixel pure black. 0 for a
    // picture that cannot be read.
    static quint64 emptyBottomRowsPercent(const QString& path);
    // Deletes the four save folders in the parent of the private temporary folder.
    void removeCommonFolder();

    // Posted (on the repair's thread, userInfo "fileType") when a repair finds too little room
    // on the save volume; the shell tells the user. The engine itself shows no window.
    static const QString repairDiskFullNotification;

    // ---- Repair service lifecycle (RepairServiceClient) -------------------------------------
    // To kill: invalidate the kind's connection and forget its manager; the service process
    // ends with its connection. Kinds other than 0, 1, 6 and 7 are ignored. Loads and
    // initialisations first make the kind's manager if it is missing; an initialisation blocks
    // its thread until the service answers, its connection fails or 30 s pass, and only logs the
    // outcome. Any thread; the four service properties are read and replaced under
    // m_engineMutex, and no connection is touched while it is held.
    void killVideoRepairService() { killServer(VideoRepair); }
    void killImageRepairService() { killServer(PhotoRepair); }
    void killDocumentRepairService() { killServer(DocumentRepair); }
    void killAudioRepairService() { killServer(AudioRepair); }
    void killServer(RepairFileType type);
    void killAllServer();
    void cleanEnvironment();
    void terminateAllService();
    void loadServer();
    void loadServerWithType(RepairFileType type);
    // The kind's initialisation; path is the video's (other services ignore it).
    void initRepairSDK(RepairFileType type, const QString& path);
    void initVideoRepairSDK(const QString& path) { initRepairSDK(VideoRepair, path); }
    void initImageRepairSDK() { initRepairSDK(PhotoRepair, QString()); }
    void initAudioRepairSDK() { initRepairSDK(AudioRepair, QString()); }
    void initDocumentRepairSDK() { initRepairSDK(DocumentRepair, QString()); }
    // Seconds since 1970 of the first video load; 0 until then, then never changed.
    static double videoStartTime();
    static void setVideoStartTime(double seconds); // tests

    // ---- Import into the repair lists (RepairImporter) ---------------------------------------
    // Answer 1 and the chosen paths, in panel order; called only when at least one file was
    // confirmed. Main thread.
    using OpenPanelHandler = std::function<void(qint64 response, const QStringList& paths)>;
    // Window-modal file dialog on the main window, made the current sheet while it is open; the
    // allowed extensions follow the current tool and page type and match in any letter case.
    void openPanelCompletionHandler(OpenPanelHandler handler);
    void openPanelSelectSingleFileCompletionHandler(OpenPanelHandler handler);
    // The open panel of the repair pages' imports: the chosen files of the tool's types, and the
    // others (a typed name passes the panel's filter), which the import lists as not supported.
    // Called once unless the panel was cancelled or nothing was chosen.
    using ImportPanelHandler = std::function<void(const QStringList& accepted, const QStringList& refused)>;
    void openImportPanelCompletionHandler(ImportPanelHandler handler);
    // Upper-case extensions the open panel offers for the tool and page types.
    static QStringList openPanelAllowedFileTypes(quint64 currentFunction, qint64 videoPageType, qint64 imagePageType);

    // ---- Export folders ----------------------------------------------------------------------
    // Called with the folder chosen in the folder panel. Main thread.
    using FolderPanelHandler = std::function<void(const QString& folder)>;
    // Window-modal panel that chooses one folder, on the main window and named objectName so that
    // tests can find it; it is the current sheet while it is open. When it closes the main window,
    // or without one sheetAfterwards, becomes the current sheet again; then a confirmed choice goes
    // to the handler (Cancel and an empty choice call nothing). The user interface shows it
    // (UserInterfaceRequests::chooseFolder); without one nothing opens. Main thread.
    static void openFolderPanelCompletionHandler(const QString& objectName, FolderPanelHandler handler,
                                                 QWidget* sheetAfterwards = nullptr);

    // Imports, any thread. Null: not listed (missing, already listed, refused); a model with
    // bytes() 0: read as empty and not listed; any other model was listed. The duplicate check
    // and the insertion are one step under m_engineMutex, so concurrent imports of one path list
    // it once; the model is read before, outside every lock. Delegates are called on the caller's
    // thread.
    std::shared_ptr<FileModel> importFile(const QString& path, bool append);
    std::shared_ptr<FileModel> importRepairFile(const QString& path, bool append, RepairFileType kind);
    std::shared_ptr<FileModel> importVideoFile(const QString& path, bool append) { return importRepairFile(path, append, VideoRepair); }
    std::shared_ptr<FileModel> importImageFile(const QString& path, bool append) { return importRepairFile(path, append, PhotoRepair); }
    std::shared_ptr<FileModel> importDocumentFile(const QString& path, bool append) { return importRepairFile(path, append, DocumentRepair); }
    std::shared_ptr<FileModel> importAudioFile(const QString& path, bool append) { return importRepairFile(path, append, AudioRepair); }
    std::shared_ptr<FileModel> importEnhanceFile(const QString& path, bool append);
    std::shared_ptr<FileModel> importEnhanceImageFile(const QString& path, bool append);
    // Measured by MediaAsset (display size after rotation), then checked by the video service.
    std::shared_ptr<FileModel> importEnhanceVideoFile(const QString& path, bool append);
    // Enhancement inputs above this many pixels (7680 x 4320) are refused.
    static constexpr double enhanceMaxPixels = 33177600.0;

    // Views of the current tool's lists (Utilities::currentFunction).
    // The repaired list itself (not a copy); null for a tool other than 0, 1, 6 and 7.
    RepairedFileModelList* currentRepairedFiles();
    std::optional<QList<std::shared_ptr<RepairedFileModel>>> repairedFiles(RepairFileType type);
    // Counts and delegates fall back to audio for any other tool.
    qint64 currentUnrepairedFilesCount() const;
    void currentUnrepairedFilesCountAdd();
    std::shared_ptr<RepairFileDelegate> currentFileDelegate() const;
    bool repairingFile() const;

    // Removal: main thread, or queued on repairQueue. Changes for tools other than 0, 1, 6 and 7
    // are ignored. A count only goes down for a file still to repair (status 0, 1 or 2, or an
    // import without a view model): a finished file was counted down by its repair already.
    void removeAll();
    void removeOfType(RepairFileType type);
    // An index outside the current tool's imported list changes nothing.
    void removeRepairFile(qsizetype index);
    // A view model that is not listed changes nothing.
    void removeFileViewModel(const std::shared_ptr<FileViewModel>& viewModel);

    // ---- Quick repair loop and advanced repair (RepairLoop) ----------------------------------
    // A loop runs on repairQueue over a snapshot of view models, one file at a time, and calls
    // its reply when it ends. Starts and stops come from the main thread; they reach a running
    // loop only through the running flags, isRestartServer, the files' status and `repairing`,
    // the running call's wait object and the dropped connection.
    using RepairReply = std::function<void()>;
    void startRepair();
    void startRepair(const std::shared_ptr<FileViewModel>& viewModel);
    void contiuneSingleRepair();
    void startRepairOfKind(RepairFileType kind, const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply);
    void startRepairVideo(const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply) { startRepairOfKind(VideoRepair, files, std::move(reply)); }
    void startRepairImage(const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply) { startRepairOfKind(PhotoRepair, files, std::move(reply)); }
    void startRepairDocumet(const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply) { startRepairOfKind(DocumentRepair, files, std::move(reply)); }
    void startRepairAudio(const QList<std::shared_ptr<FileViewModel>>& files, RepairReply reply) { startRepairOfKind(AudioRepair, files, std::move(reply)); }
    void stopRepair();
    void stopRepair(const std::shared_ptr<FileViewModel>& viewModel);
    void terminateService() { terminateAllService(); }

    // Advanced repair of a file whose quick repair is done, with a sample file of its format.
    // Blocking: advanceRepair on repairQueue, startProRepair from the advanced sheet's own thread.
    // True / non-empty when the advanced repair produced files.
    bool advanceRepair(const std::shared_ptr<FileViewModel>& viewModel, const QString& sampleFilePath);
    using ProRepairFiles = std::optional<QList<std::shared_ptr<FileModel>>>;
    ProRepairFiles startProRepair(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix);
    ProRepairFiles startProRepairOfKind(RepairFileType kind, const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix);
    ProRepairFiles startProRepairVideo(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
    {
        return startProRepairOfKind(VideoRepair, viewModel, refFilePath, isSuccessProFix);
    }
    ProRepairFiles startProRepairImage(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
    {
        return startProRepairOfKind(PhotoRepair, viewModel, refFilePath, isSuccessProFix);
    }
    ProRepairFiles startProRepairDocument(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
    {
        return startProRepairOfKind(DocumentRepair, viewModel, refFilePath, isSuccessProFix);
    }
    ProRepairFiles startProRepairAudio(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix)
    {
        return startProRepairOfKind(AudioRepair, viewModel, refFilePath, isSuccessProFix);
    }

    // The running repair call's wait object. A blocking repair call takes it at its first step
    // (before it starts its service) and waits on it; every stop signals the running one and
    // puts another in its place, so a call that was stopped before it could send anything sees
    // repairCallStopped() and returns without a request. A file the loop handed to a call after
    // a stop already reached it gets a wait object that is signalled and stopped from the start.
    std::shared_ptr<DispatchSemaphore> beginRepairCall();
    bool repairCallStopped(const std::shared_ptr<DispatchSemaphore>& wait) const;

    // ---- Unexported results (import views) -------------------------------------------------
    // An unexported result: a repaired model whose fixResult is 0 or 1, with recovery files, not
    // yet exported. Checks the current tool's repaired list first, then the run's history list.
    static bool hasUnexportedRepairedFilesInModels(const QList<std::shared_ptr<RepairedFileModel>>& models);
    bool hasUnexportedCurrentRepairedFiles();
    bool hasUnexportedRepairedRecordModels();
    bool hasUnexportedRepairedFiles();

    // ---- Blocking repair calls and result discovery (RepairServiceClient) --------------------
    // Each call turns one source file into one request to its kind's service and blocks until
    // the reply, a failure of the connection, a stop or the time limit; then it returns the files
    // the service produced (empty: nothing), or nothing at all when the source does not exist.
    // Every call keeps its own record, save name and results: a late reply, or a call of the
    // same kind running beside it, never reaches another call's results. Results are non-empty
    // regular files whose names contain the call's save name (for a ".zip" document: what the
    // service extracted). Repair queue (or any thread that may block).
    static constexpr std::chrono::seconds extractMultiImageTimeLimit{40};
    static constexpr std::chrono::seconds repairVideoTimeLimit{900};
    static constexpr std::chrono::seconds repairAudioTimeLimit{60};
    static constexpr std::chrono::seconds repairDocumentTimeLimit{180};
    static constexpr std::chrono::seconds proRepairTimeLimit{900};
    // A quick image or video service that answers this soon without a result gets one restart.
    static constexpr std::chrono::seconds earlyAnswerInterval{1};
    static constexpr std::chrono::seconds restartPause{5};

    // The kind's quick repair call.
    std::optional<QStringList> quickRepair(RepairFileType type, const QString& path);
    std::optional<QStringList> extractMultiImage(const QString& path) { return quickRepair(PhotoRepair, path); }
    std::optional<QStringList> repairVideo(const QString& path) { return quickRepair(VideoRepair, path); }
    std::optional<QStringList> repairAudio(const QString& path) { return quickRepair(AudioRepair, path); }
    std::optional<QStringList> repairDocument(const QString& path) { return quickRepair(DocumentRepair, path); }
    // The code the service failed the last repair call with, 0 when it did not (see
    // RepairServiceClient::lastFailureCode). On the thread that made the call.
    qint64 lastRepairFailureCode() const;
    // The kind's advanced repair call with a sample file.
    std::optional<QStringList> proRepair(const QString& path, const QString& refFilePath, bool isSuccessProFix, RepairFileType type);
    std::optional<QStringList> proRepairVideo(const QString& path, const QString& refFilePath, bool isSuccessProFix)
    {
        return proRepair(path, refFilePath, isSuccessProFix, VideoRepair);
    }
    std::optional<QStringList> proRepairImage(const QString& path, const QString& refFilePath, bool isSuccessProFix)
    {
        return proRepair(path, refFilePath, isSuccessProFix, PhotoRepair);
    }
    std::optional<QStringList> proRepairDocument(const QString& path, const QString& refFilePath, bool isSuccessProFix)
    {
        return proRepair(path, refFilePath, isSuccessProFix, DocumentRepair);
    }
    std::optional<QStringList> proRepairAudio(const QString& path, const QString& refFilePath, bool isSuccessProFix)
    {
        return proRepair(path, refFilePath, isSuccessProFix, AudioRepair);
    }

    // Names a new save slot of the kind (its save folder, 0700, in the parent of the private
    // temporary folder, and a save name no entry of that folder contains yet) and returns the
    // save prefix; for a ".zip" document also makes the folder at the prefix. The slot is also
    // kept as the kind's last save folder and name below (for logs; calls use their own).
    QString setRepairSavePath(const QString& path, RepairFileType fileType);
    QString saveFolderOf(RepairFileType type) const;
    QString saveNameOf(RepairFileType type) const;
    QString saveVideoFolder() const { return saveFolderOf(VideoRepair); }
    QString saveVideoName() const { return saveNameOf(VideoRepair); }
    QString saveImageFolder() const { return saveFolderOf(PhotoRepair); }
    QString saveImageName() const { return saveNameOf(PhotoRepair); }
    QString saveDucumentFolder() const { return saveFolderOf(DocumentRepair); }
    QString saveDucumentName() const { return saveNameOf(DocumentRepair); }
    QString saveAudioFolder() const { return saveFolderOf(AudioRepair); }
    QString saveAudioName() const { return saveNameOf(AudioRepair); }
    // The kind's save folder ("VideoRepairDataTmp", ... in the parent of the private temporary
    // folder); other kinds use the audio folder. Empty without a private temporary folder.
    static QString saveFolderForType(RepairFileType fileType);

    // Non-empty regular files directly in folder whose names contain text, sorted by name;
    // empty (logged) when the folder cannot be read.
    static QStringList findFilesInSaveFolder(const QString& folder, const QString& text);
    // Ascending by the number after "TempJpg" in the base name (none: 0); names without
    // "TempJpg" last; ties by name.
    static QStringList sortJpgArray(const QStringList& paths);
    // The entries of folder, or of its only entry when that is a folder: folders and non-empty
    // regular files, never links; sorted by name.
    static QStringList searchFolderFiles(const QString& folder);

    // ---- Video probes and frame conversion (RepairServiceClient) -----------------------------
    // Each probe waits on its own request, up to its limit; a probe that gets no answer (limit,
    // crash, dropped connection) returns its value for a missing reply.
    static constexpr std::chrono::seconds probeTimeLimit{60};
    static constexpr std::chrono::seconds frameConversionTimeLimit{3600};
    // How long after the first video load videoTopic and videIsGood wait before they start.
    static constexpr std::chrono::seconds videoStartGate{3};
    // The pause after waking the services before videoTopic and picToVideo go out.
    static constexpr std::chrono::milliseconds frameConversionPause{1500};

    // Missing file: nothing. No answer: an empty map.
    std::optional<QVariantMap> getVideoInfo(const QString& path);
    // Missing file or no answer: 0.
    double getVideoDuration(const QString& path);
    // Missing file 1077; no answer 0; -1: not a usable video.
    qint64 videIsGood(const QString& path);
    // Frames "1.jpg".. into outDir (len 0: all). Missing file 915; no answer -1.
    qint64 videoTopic(const QString& path, const QString& outDir, int len);
    // Joins "1.jpg".. of inDir into outPath. Missing source 953; no answer -1.
    qint64 picToVideo(const QString& path, const QString& inDir, const QString& outPath);
    // Missing file, an extension not listed, no answer, a failure code or a colour frame: false.
    bool videoIsWhiteAndBlack(const QString& path);
    // Missing file, no answer or a code other than 0: nothing.
    std::optional<QVariantMap> getVideoMetaData(const QString& path);
    // Missing file, an extension not listed, or no answer: false.
    bool isBlackAndWhiteImage(const QString& path);
    // Missing file or no answer: false.
    bool isCorruptedImage(const QString& path);

private:
    friend class RepairImporter;
    friend class RepairLoop;
    friend class RepairServiceClient;

    RepairFileManager();
    ~RepairFileManager();

    // What the engine keeps of one kind. The lists, the count and the running flag guard
    // themselves; delegate, service and the last save slot are read and replaced under
    // m_engineMutex.
    struct KindRecord
    {
        FileModelList imported;
        FileViewModelList viewModels;
        RepairedFileModelList repaired;
        std::atomic<qint64> count{0};
        std::atomic<bool> running{false};
        std::weak_ptr<RepairFileDelegate> delegate;
        std::shared_ptr<RepairServiceManager> service;
        QString saveFolder; // the last save slot, for logs: every call keeps its own
        QString saveName;
    };
    // The kind's record; null for kinds the engine does not repair.
    KindRecord* record(RepairFileType kind);
    const KindRecord* record(RepairFileType kind) const;
    // The kind's record, audio's for any other kind (the engine's long-standing fallback).
    KindRecord& recordOf(RepairFileType kind);
    const KindRecord& recordOf(RepairFileType kind) const;

    RepairServiceClient& client() { return *m_client; }
    // Whether a repaired file of the kind is black and white; nothing for kinds not probed.
    std::optional<bool> resultIsBlackAndWhite(RepairFileType kind, const QString& path);
    // Keeps the repaired video's metadata on its view model and uploads a non-empty one (a
    // failure is only logged).
    void keepVideoMetaData(const std::shared_ptr<FileViewModel>& viewModel, const QString& path);
    // A repair of the kind found too little room on the save volume: posts
    // repairDiskFullNotification from the calling thread.
    void reportDiskFull(RepairFileType kind);

    mutable std::mutex m_engineMutex;
    std::array<KindRecord, 4> m_records; // in the order of repairKinds()
    std::shared_ptr<DispatchSemaphore> m_repairSemaphore;
    quint64 m_repairStopGeneration = 0; // guarded by m_engineMutex
    QString m_enhancedFolderVideopath;
    QString m_enhancedFolderImagepath;

    RepairedFileModelList m_repairedRecordModels;
    RepairedFileModelList m_repairFailedModels;
    FileViewModelList m_lostFileModels;
    FileViewModelList m_fileRepairingModels;

    std::atomic<bool> m_isSingleMendcraft{false};
    std::atomic<bool> m_isRestartServer{false};
    std::atomic<bool> m_isNoSpaceEnough{false};
    std::atomic<bool> m_isTriggerStopAllAlert{false};
    std::atomic<bool> m_isFixFunction{false};
    std::atomic<RepairFileType> m_fileType{0};

    std::unique_ptr<RepairServiceClient> m_client;
    std::unique_ptr<RepairImporter> m_importer;
    std::unique_ptr<RepairLoop> m_loop;
    // Last: it goes first, so no queued work outlives the parts it uses.
    std::shared_ptr<DispatchQueue> m_repairQueue;
};
