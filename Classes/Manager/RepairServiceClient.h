#pragma once
// The repair engine's client of the four repair services: making, waking, initialising and
// dropping each kind's service manager; the blocking repair calls with their save slots and result
// discovery; the video and picture probes. Owned by RepairFileManager, which forwards the
// engine's public names here and documents each call; the service managers live in the engine's kind records.
//
// Threads: any thread that may block. A kind's manager is looked up, made and dropped in one step
// under the engine's mutex, and no connection is touched while it is held.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

#include "DispatchClock.h"
#include "Model/RepairFileType.h"

class DispatchSemaphore;
class RepairFileManager;
class RepairServiceManager;

class RepairServiceClient
{
public:
    explicit RepairServiceClient(RepairFileManager& engine);
    RepairServiceClient(const RepairServiceClient&) = delete;
    RepairServiceClient& operator=(const RepairServiceClient&) = delete;

    // ---- Lifecycle ------------------------------------------------------------------------------
    // The kind's manager, made (and connected) first when make is set; null for other kinds.
    std::shared_ptr<RepairServiceManager> serviceManager(RepairFileType type, bool make);
    void killServer(RepairFileType type);
    void killAllServer();
    void cleanEnvironment();
    void terminateAllService();
    void loadServer();
    void loadServerWithType(RepairFileType type);
    // The kind's blocking initialisation; path is the video's (other services ignore it).
    void initRepairSDK(RepairFileType type, const QString& path);
    static double videoStartTime();
    static void setVideoStartTime(double seconds);

    // ---- Blocking repair calls --------------------------------------------------------------------
    std::optional<QStringList> quickRepair(RepairFileType type, const QString& path);
    std::optional<QStringList> proRepair(const QString& path, const QString& refFilePath, bool isSuccessProFix, RepairFileType type);
    // The failure code the service answered in the last repair call since the last reset (both
    // attempts of a quick call count, the later one winning); 0 when there was none (success, no
    // answer, a stop, a call never made). Read by the thread that made the call, after it returned.
    qint64 lastFailureCode() const { return m_lastFailureCode; }
    void resetLastFailureCode() { m_lastFailureCode = 0; }

    // ---- Save slots and result discovery -------------------------------------------------------------
    QString setRepairSavePath(const QString& path, RepairFileType fileType);
    QString saveFolderOf(RepairFileType type) const;
    QString saveNameOf(RepairFileType type) const;
    static QString saveFolderForType(RepairFileType fileType);
    // The kind's save folder, made (0700) when missing; empty (logged) when it cannot be.
    static QString makeSaveFolder(RepairFileType type);
    static QStringList findFilesInSaveFolder(const QString& folder, const QString& text);
    static QStringList sortJpgArray(const QStringList& paths);
    static QStringList searchFolderFiles(const QString& folder);

    // ---- Probes ----------------------------------------------------------------------------------
    std::optional<QVariantMap> getVideoInfo(const QString& path);
    double getVideoDuration(const QString& path);
    qint64 videIsGood(const QString& path);
    qint64 videoTopic(const QString& path, const QString& outDir, int len);
    qint64 picToVideo(const QString& path, const QString& inDir, const QString& outPath);
    bool videoIsWhiteAndBlack(const QString& path);
    std::optional<QVariantMap> getVideoMetaData(const QString& path);
    bool isBlackAndWhiteImage(const QString& path);
    bool isCorruptedImage(const QString& path);

private:
    struct SaveSlot
    {
        QString folder;
        QString name;
        QString prefix; // empty: no save folder, nothing may be asked of the service
    };
    // What a repair call has once its service is started and its save slot made.
    struct PreparedRepair
    {
        bool ready = false;
        std::optional<QStringList> early; // what the call returns when it is not ready
        std::shared_ptr<DispatchSemaphore> semaphore; // the call's wait object: a stop signals it
        SaveSlot slot;
    };

    void killServiceManager(RepairFileType type);
    static SaveSlot newSaveSlot(const QString& sourcePath, RepairFileType type);
    // Kept as the kind's last save slot (for logs; calls use their own).
    void rememberSaveSlot(RepairFileType type, const SaveSlot& slot);
    // The steps every repair call takes before it asks its service.
    PreparedRepair prepareRepairCall(const QString& path, RepairFileType type);
    std::optional<QStringList> quickImageOrVideo(const QString& path, RepairFileType type);
    std::optional<QStringList> quickAudioOrDocument(const QString& path, RepairFileType type);
    // Restarts the kind's service after an early answer without a result and installs the wait
    // object of the second attempt; null when a stop came or the time ran out meanwhile.
    std::shared_ptr<DispatchSemaphore> restartForSecondAttempt(RepairFileType type, const QString& path,
                                                               const std::shared_ptr<DispatchSemaphore>& semaphore, DispatchTime deadline);

    RepairFileManager& m_engine;
    std::atomic<qint64> m_lastFailureCode{0};
};
