#pragma once
// The repair engine's quick repair loop, its starts and stops, the wait objects of the running
// repair call, and the advanced repair with a sample file. Owned by RepairFileManager, which
// forwards the engine's public names here and documents each of them.
//
// Threads: starts and stops come from the main thread; a loop runs on the engine's repair queue
// over a snapshot of view models, one file at a time. They reach each other only through the
// kinds' running flags, the engine's flags, the files' status and `repairing`, the running call's
// wait object and the dropped connection; compound steps take the engine's mutex.
#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

#include "Manager/SyncList.h"
#include "Model/RepairFileType.h"

class DispatchSemaphore;
class FileModel;
class FileViewModel;
class QString;
class RepairedFileModel;
class RepairedFileViewModel;
class RepairFileManager;
struct RepairKindTraits;


class RepairLoop
{
public:
    using Reply = std::function<void()>;
    using ProRepairFiles = std::optional<QList<std::shared_ptr<FileModel>>>;

    explicit RepairLoop(RepairFileManager& engine);
    RepairLoop(const RepairLoop&) = delete;
    RepairLoop& operator=(const RepairLoop&) = delete;

    // Starts, main thread. The current tool picks the kind; other tools start nothing.
    void startRepair();
    void startRepair(const std::shared_ptr<FileViewModel>& viewModel);
    void contiuneSingleRepair();
    // Sets the kind's running flag and queues a loop over files; other kinds start nothing.
    void queue(RepairFileType kind, const QList<std::shared_ptr<FileViewModel>>& files, Reply reply);

    void stopRepair();
    void stopRepair(const std::shared_ptr<FileViewModel>& viewModel);

    std::shared_ptr<DispatchSemaphore> beginRepairCall();
    bool repairCallStopped(const std::shared_ptr<DispatchSemaphore>& wait) const;
    // Replaces the running call's wait object with a new one only while it is still expected (no
    // stop came meanwhile); null otherwise.
    std::shared_ptr<DispatchSemaphore> replaceRepairSemaphoreIf(const std::shared_ptr<DispatchSemaphore>& expected);

    bool advanceRepair(const std::shared_ptr<FileViewModel>& viewModel, const QString& sampleFilePath);
    ProRepairFiles startProRepair(const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix);
    ProRepairFiles startProRepairOfKind(RepairFileType kind, const std::shared_ptr<RepairedFileViewModel>& viewModel, const QString& refFilePath, bool isSuccessProFix);

private:
    struct Run;
    struct FileEvent;
    enum class Next { NextFile, EndLoop };
    enum class Claim { Claimed, Skipped, NotRunning };

    // The loop on the repair queue: each file in turn, then the end of the run.
    void run(RepairFileType kind, const QList<std::shared_ptr<FileViewModel>>& files, const Reply& reply);
    Next repairOne(Run& run, const std::shared_ptr<FileViewModel>& viewModel);
    // Marks the file running while its kind still runs, in one step with the stops.
    Claim claim(Run& run, const std::shared_ptr<FileViewModel>& viewModel, quint64* generation);
    // Nothing when the file fits on the save volume; otherwise what the loop does next.
    std::optional<Next> checkSpace(Run& run, const std::shared_ptr<FileViewModel>& viewModel, const FileModel& source, const FileEvent& event);
    std::optional<QStringList> call(Run& run, const std::shared_ptr<FileViewModel>& viewModel, quint64 generation);
    void recordNoFiles(Run& run, const std::shared_ptr<FileViewModel>& viewModel, const std::shared_ptr<FileModel>& source, const std::shared_ptr<RepairedFileModel>& result, FileEvent& event);
    void recordFiles(Run& run, const std::shared_ptr<FileViewModel>& viewModel, const QStringList& paths, const std::shared_ptr<RepairedFileModel>& result, FileEvent& event);
    void finishFile(Run& run, const std::shared_ptr<FileViewModel>& viewModel, const std::shared_ptr<RepairedFileModel>& result);
    void finishRun(Run& run, const Reply& reply);
    // A single repair that ends early leaves the queue of single repairs.
    void leaveSingleQueue(const std::shared_ptr<FileViewModel>& viewModel);
    // Signals the running call's wait object and replaces it; counts the stop. Engine mutex held.
    void stopRunningRepairCallLocked(std::shared_ptr<DispatchSemaphore>* signalAfterUnlock);
    // The advanced repair's outcome on the model and on the tool's repaired list of when it began.
    void takeAdvancedFiles(const std::shared_ptr<FileViewModel>& viewModel, const std::shared_ptr<RepairedFileModel>& model,
                           const QList<std::shared_ptr<FileModel>>& files, SyncList<std::shared_ptr<RepairedFileModel>>* current);
    void keepQuickResults(const std::shared_ptr<FileViewModel>& viewModel, const std::shared_ptr<RepairedFileModel>& model,
                          SyncList<std::shared_ptr<RepairedFileModel>>* current, qsizetype formerIndex);

    RepairFileManager& m_engine;
};
