#pragma once
// The one export sheet: every save into a folder the user chose goes through it. A fresh sheet
// serves one export, in one of these forms:
//   1 repaired files (beginSheetCompletionHandler): each repaired model's results, as
//     "<name>_Repaired.<ext>", "<name>_<k>_Repaired.<ext>" or, for a zip source, a
//     "<name>_Repaired" folder; a model whose results were all saved is marked exported;
//   2 a list of files (beginSheetWithExportFiles), named as above after sourcePath;
//   3 one expanded image (startExportAIExpandImage), under its own name;
//   5 a cloud result that the cloud flow downloads by itself (beginCloudEnhanceExport...): the
//     sheet shows the progress reported to it and the end.
//   4 an enhancement result (startExportEnhanceImage): the first model's finished result is
//     copied as "<name>_enhanced.<ext>"; without one a LocalEnhanceRun enhances the source into
//     a hidden file in the export folder, moved in under that name only when the engine succeeded
//     (three attempts). A watchdog stops the run when the source or the export folder goes.
//
// Nothing is ever replaced: a taken name gets the next counter, and FileManager::copyItem refuses
// an existing destination and leaves no partial file. Forms 1 and 2 copy on a global queue over a
// shared state; views are changed on the main thread only, and a sheet closed while a copy
// finishes is not touched. The counters stay readable in the completion of the sheet.
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "Manager/LocalEnhanceRun.h"
#include "WindowController/SheetWindowController.h"

class FileModel;
class GradientProgressView;
class QeZirozazevData;
class QLabel;
class QStackedWidget;
class QeImageView;
class RepairedFileModel;
class VyTButton;
class VyTView;

class ExportWindowController : public SheetWindowController, private LocalEnhanceRunObserver
{
    Q_OBJECT

public:
    ExportWindowController();
    ~ExportWindowController() override;

    // Set by callers before an export starts.
    QList<std::shared_ptr<RepairedFileModel>> repairedFileModels() const { return m_repairedFileModels; }
    void setRepairedFileModels(const QList<std::shared_ptr<RepairedFileModel>>& models);
    // The output files a list export (form 2) is opened with, as the preview window hands over
    // its ticked outputs. Kept for the caller; the copy works from beginSheetWithExportFiles' list.
    QList<std::shared_ptr<FileModel>> repairedOutputFiles() const { return m_repairedOutputFiles; }
    void setRepairedOutputFiles(const QList<std::shared_ptr<FileModel>>& files);
    // Stores "<path>/<bundle name>", made when missing (a failure shows as failed copies).
    void setExportPath(const QString& path);
    QString exportPath() const { return m_exportPath; }
    std::shared_ptr<RepairedFileModel> sourceRepairedFileModel() const { return m_sourceRepairedFileModel; }
    void setSourceRepairedFileModel(const std::shared_ptr<RepairedFileModel>& model);
    QString sourcePath() const { return m_sourcePath; }
    void setSourcePath(const QString& path);
    bool isRepairCordEntry() const { return m_isRepairCordEntry; }
    void setIsRepairCordEntry(bool value) { m_isRepairCordEntry = value; }
    quint64 fileType() const { return m_fileType; }
    void setFileType(quint64 value) { m_fileType = value; }
    QList<std::shared_ptr<FileModel>> fileModels() const { return m_fileModels; }
    void setFileModels(const QList<std::shared_ptr<FileModel>>& models) { m_fileModels = models; }
    bool isSpeed() const { return m_isSpeed; }
    void setIsSpeed(bool value) { m_isSpeed = value; }
    QString enhancedFolderpath() const { return m_enhancedFolderpath; }
    void setEnhancedFolderpath(const QString& path) { m_enhancedFolderpath = path; }

    // Counters, safe to read from any thread.
    quint64 totalCount() const;
    quint64 succeedCount() const;
    quint64 failedCount() const;
    quint64 succeedCountFiltDemo() const;
    bool isStop() const;
    // "Null" while no copy failed, else the decimal errno of the last failed copy.
    QString failedErrorCode() const;

    // Form 1 over repairedFileModels. With too little room on the volume an alert says so, nothing
    // is copied and the sheet goes away.
    void beginSheetCompletionHandler();
    using SheetWindowController::beginSheetCompletionHandler;
    // Form 2 over files, saved after sourcePath; marks sourceRepairedFileModel when all were saved.
    void beginSheetWithExportFiles(const QList<std::shared_ptr<FileModel>>& files);
    // Form 3: the caller presents the sheet first; the copy runs here, on the main thread.
    void startExportAIExpandImage(const std::shared_ptr<FileModel>& model);
    // Form 5: presents the sheet for a download the caller runs. The handler cancels that download;
    // it is called at most once: on Stop, or when the sheet goes while the download runs.
    void beginCloudEnhanceExportWithFileName(const QString& fileName, std::function<void()> cancellationHandler);
    void updateCloudEnhanceExportProgress(double fraction);
    void completeCloudEnhanceExportWithSuccess(bool success);
    // Form 4 over fileModels (set fileType, isSpeed, exportPath, enhancedFolderpath and
    // fileModels first): presents the sheet and saves the first model's enhancement.
    void startExportEnhanceImage();
    // "<base>_enhanced.<ext>" in exportPath, then "<base>_enhanced_<i>.<ext>" until the name is free.
    static QString getExportEnhancedFilePath(const QString& currentSourceName, const QString& exportPath);
    // The engine's output size for a model: the chosen size, else twice the model's, each side
    // rounded up to a whole, even number.
    static QSize enhancedOutputSize(const FileModel& model);

    // The buttons' actions.
    void stopAction();
    void cancelStopAction();
    void ensureStopAction();
    void viewResultAction();

    // The export has ended: its counts are final and a stop changes nothing any more.
    bool isFinished() const;
    bool showsFinishPane() const;
    QWidget* currentPane() const;

    // Names for a destination in folder; a taken name gets the next counter.
    enum class NameKind { Single, Folder, Numbered, Plain };
    static QString destinationFor(const QString& folder, NameKind kind, const QString& base, const QString& ext, qint64 k = 0);

    // Tests: replaces FileManager::copyItem for the sheet's copies (0 or an errno). Empty restores.
    using CopySeam = std::function<int(const QString& source, const QString& destination)>;
    static void setCopyItemForTesting(CopySeam seam);
    // Tests: told the name of each setter above and of beginSheetWithExportFiles as a caller
    // makes them, on the main thread. Empty stops it.
    using CallTrace = std::function<void(const QString& member)>;
    static void setCallTraceForTesting(CallTrace trace);
    // Tests: the engine job under way in form 4 (none before the first or after a stop).
    std::shared_ptr<QeZirozazevData> enhanceJob() const { return m_job; }
    // Form 4's watchdog period.
    static constexpr std::chrono::milliseconds diskCheckInterval{1500};

    struct State;

    // Escape: the shown pane's second button (Stop, Cancel, OK).
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Job;
    // Form 4: each engine job is a LocalEnhanceRun into a hidden file of the export folder.
    void enhanceImage(int row);
    void localEnhanceRunChanged(const LocalEnhanceRunState& state) override;
    void localEnhanceRunProgressed(const LocalEnhanceRunState& state) override;
    void enhanceRunEnded(const LocalEnhanceRunState& end);
    void stopEnhanceJob();
    bool moveEnhancedOutputIn(FileModel& model);
    void enhanceFileEnded();
    void exportEnhancedFile();
    void checkDiskStatus();
    void scheduleDiskCheck();
    void invalidateDiskCheck();
    void updateProgress(double progress, qint64 fileCount, int row);
    void updateExportFinishView();
    static qint64 getFileSize(const QString& path);
    void windowDidLoad();
    // Window-load set-up, once, before the first export shows.
    void loadWindowIfNeeded();
    bool checkDiskSpace(qint64 size);
    void startCopy(const std::shared_ptr<Job>& job);
    void updateExportPath(const QString& name);
    void updateExportIndexText(const QString& text);
    void updateExportProgress(double value);
    void updateFixExportCountView();
    void showFinishPane();
    // The finish pane's texts when nothing was saved.
    void showNothingSaved(quint64 failed);
    void showPane(QWidget* pane);
    // Escape and the window's close act as the shown pane's second button.
    void secondaryAction();
    static int copyItem(const QString& source, const QString& destination);

    int m_mode = 0;
    bool m_isEnhanceFunction = false;
    bool m_loaded = false;
    QList<std::shared_ptr<RepairedFileModel>> m_repairedFileModels;
    QList<std::shared_ptr<FileModel>> m_repairedOutputFiles;
    QString m_exportPath;
    std::shared_ptr<RepairedFileModel> m_sourceRepairedFileModel;
    QString m_sourcePath;
    bool m_isRepairCordEntry = false;
    quint64 m_fileType = 0;
    QList<std::shared_ptr<FileModel>> m_fileModels;
    bool m_isSpeed = false;
    QString m_enhancedFolderpath;

    // Form 5.
    bool m_exportingCloudEnhanceResult = false;
    bool m_cloudEnhanceExportCompleted = false;
    std::function<void()> m_cloudEnhanceExportCancellationHandler;

    std::shared_ptr<State> m_state;

    // Form 4, main thread only. The hidden file the current job writes; empty when none does.
    std::unique_ptr<LocalEnhanceRun> m_run;
    std::shared_ptr<QeZirozazevData> m_job;
    QString m_enhanceOutput;
    quint64 m_attempts = 0;
    QList<int> m_enhancingFileRow;
    quint64 m_diskCheckGeneration = 0;
    bool m_diskCheckRunning = false;

    QStackedWidget* m_panes = nullptr;
    VyTView* m_progressContainer = nullptr;
    VyTView* m_stopContainer = nullptr;
    VyTView* m_finishContainer = nullptr;
    QLabel* m_exportingTitle = nullptr;
    QLabel* m_exportFileNameText = nullptr;
    GradientProgressView* m_exportProgress = nullptr;
    QLabel* m_exportIndex = nullptr;
    VyTButton* m_stopBtn = nullptr;
    QLabel* m_stopWindowText = nullptr;
    VyTButton* m_cancelBtn = nullptr;
    VyTButton* m_okBtn = nullptr;
    QLabel* m_finishTitle = nullptr;
    QeImageView* m_finishIcon = nullptr;
    QLabel* m_finishCountText = nullptr;
    VyTButton* m_openFolderBtn = nullptr;
    VyTButton* m_finishOkBtn = nullptr;
};
