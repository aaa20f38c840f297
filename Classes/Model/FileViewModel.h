#pragma once
// On-screen state of one imported file on the repair list.
//
// The repair engine sets `status` from its queue; what the card shows (displayStatus,
// displayProgress, progressStage) follows on the main thread only, through a simulated progress:
// a one-second timer raises the percentage while the blocking repair call runs (never above 95),
// and the real result is brought to 100 % over a short fixed choreography. All timing goes
// through the dispatch clock. The file model and the repair outcome are held weakly: the engine's
// lists keep them alive, and a gone model reads as empty.
#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "Model/RepairFileType.h"
#include "Model/RepairStatus.h"

class DispatchTimer;
class FileModel;
class RepairedFileModel;
class RepairReportAnalysisResult;

class FileViewModel : public QObject
{
    Q_OBJECT

public:
    explicit FileViewModel(const std::shared_ptr<FileModel>& model);
    ~FileViewModel() override;
    // View models are shared by identity; this makes one that may be released on any thread.
    static std::shared_ptr<FileViewModel> create(const std::shared_ptr<FileModel>& model);

    std::shared_ptr<FileModel> model() const;
    // Stores the model weakly and mirrors its `repairing` flag, starting with its current value.
    void setModel(const std::shared_ptr<FileModel>& model);
    std::shared_ptr<RepairedFileModel> repairedModel() const;
    void setRepairedModel(const std::shared_ptr<RepairedFileModel>& model);

    // Read through to the model on every access.
    RepairFileType fileType() const;
    QString filePath() const;
    QString fileSize() const;
    QString dimensions() const;
    QString duration() const;
    QImage thumbnail() const;
    QString fileSizeFormat2() const;
    // The model's device model, or the localized "Unknown" when it is empty.
    QString deviceModel() const;

    bool repairing() const { return m_repairing; }
    void setRepairing(bool value);
    bool isWhileAndBlack() const { return m_isWhileAndBlack; }
    void setIsWhileAndBlack(bool value) { m_isWhileAndBlack = value; }

    std::shared_ptr<RepairReportAnalysisResult> sourceRepairAnalysisResult() const;
    void setSourceRepairAnalysisResult(std::shared_ptr<RepairReportAnalysisResult> result);
    std::optional<quint64> normalRepairDamagePercent() const;
    void setNormalRepairDamagePercent(std::optional<quint64> value);
    std::optional<quint64> advancedRepairDamagePercent() const;
    void setAdvancedRepairDamagePercent(std::optional<quint64> value);

    // Repair status (RepairStatus): 0 added, 1 waiting, 2 stopped, 3 quick repair running, 4 advanced repair
    // running, 5/6 quick/advanced success, 7/8 quick/advanced failure. Any thread.
    quint64 status() const { return m_status; }
    void setStatus(quint64 value);
    bool isRepairFinished() const;
    // Ends a finished status's presentation at once (stops, card building).
    void finishRepairProgressPresentationImmediately();

    // Presentation, main thread only.
    quint64 displayStatus() const { return m_displayStatus; }
    quint64 displayProgress() const { return m_displayProgress; }
    quint64 progressStage() const { return m_progressStage; }

    // The code the repair service failed the file's last repair with (negative: unreadable -1,
    // nothing recoverable -2, output not writable -3, sample unusable -4), 0 when that repair did
    // not fail or failed without a code (stopped, no answer). Set before the failure status, so a
    // card that shows the failure reads its cause. Any thread.
    qint64 repairFailureCode() const { return m_repairFailureCode; }
    void setRepairFailureCode(qint64 value) { m_repairFailureCode = value; }

    QString proFixSamplePath() const;
    void setProFixSamplePath(const QString& value);
    QVariantMap videoMetaData() const;
    // Stores the metadata (the repair engine uploads what it found).
    void setVideoMetaData(const QVariantMap& value);

signals:
    void repairingChanged(bool repairing);
    // displayStatus, displayProgress or progressStage changed (main thread).
    void presentationChanged();

private:
    void performProgressUpdateOnMainThread(std::function<void()> step);
    void updateProgressPresentationImmediatelyForStatus(quint64 status);
    void beginRepairProgressPresentationForStatus(quint64 status, double startTime);
    void completeRepairProgressPresentationWithStatus(quint64 status, double resultTime);
    void finishPresentation(quint64 status);
    void startProgressTimer();
    void progressTimerFired();
    void invalidateProgressTimer();
    static double mediaTime();

    std::weak_ptr<FileModel> m_model;
    std::weak_ptr<RepairedFileModel> m_repairedModel;
    QMetaObject::Connection m_repairingBinding;
    std::atomic<bool> m_repairing{false};
    std::atomic<bool> m_isWhileAndBlack{false};
    std::atomic<quint64> m_status{0};
    std::atomic<qint64> m_repairFailureCode{0};

    mutable std::mutex m_mutex; // guards the fields below it that several threads touch
    std::shared_ptr<RepairReportAnalysisResult> m_sourceRepairAnalysisResult;
    std::optional<quint64> m_normalRepairDamagePercent;
    std::optional<quint64> m_advancedRepairDamagePercent;
    QString m_proFixSamplePath;
    QVariantMap m_videoMetaData;

    // Main thread only.
    quint64 m_displayStatus = 0;
    quint64 m_displayProgress = 0;
    quint64 m_progressStage = 0;
    double m_repairStartTime = 0;
    quint64 m_pendingResultStatus = 0;
    quint64 m_presentationIdentifier = 0;
    std::unique_ptr<DispatchTimer> m_progressTimer;
};
