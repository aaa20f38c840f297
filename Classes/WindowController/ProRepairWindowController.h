#pragma once
// The advanced-repair run sheet of the repaired-files page: one sample, picked through an open
// dialog, repairs the selected file and, when its check box is on, every other file of the list
// handed in that has no results yet. A selection page, then a progress page while one background
// job repairs the files one at a time; Stop asks first. The sheet ends with 1 after a run
// (finished or stopped) and 0 after Cancel, and tells its caller whether the check box was on.
// The results go into the files' view models as they arrive, on the main thread.
//
// The job never touches the sheet itself: it works on a shared run state (stop flag and counts
// atomic) and posts every view change to the main queue, guarded by a QPointer, so the sheet may
// close while a repair still blocks the job.
// Main thread, except startProFix(), which blocks and may run on any thread.
#include "WindowController/SheetWindowController.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "Utilities/AttributedString.h"

class AlertWindowController;
class CheckBoxBtn;
class FileModel;
class QLabel;
class QLineEdit;
class RepairedFileViewModel;
class TrackingAreaView;
class VyTButton;
class VyTProgress;

class ProRepairWindowController : public SheetWindowController {
    Q_OBJECT
public:
    using Handler = std::function<void(qint64 code, bool checked)>;
    using ViewModels = QList<std::shared_ptr<RepairedFileViewModel>>;

    ProRepairWindowController();
    ~ProRepairWindowController() override;

    ViewModels repairedViewModels() const { return m_repairedViewModels; }
    void setRepairedViewModels(const ViewModels& models) { m_repairedViewModels = models; }
    std::shared_ptr<RepairedFileViewModel> selectedFileModel() const { return m_selectedFileModel.lock(); }
    void setSelectedFileModel(const std::shared_ptr<RepairedFileViewModel>& model) { m_selectedFileModel = model; }
    QString refFilePath() const { return m_refFilePath; }
    // Enables Repair exactly when the path is not empty.
    void setRefFilePath(const QString& path);

    // Loads the pages for the selected file and presents the sheet; handler (may be empty) gets
    // the end code and whether the check box was on. Only the first call counts.
    void beginSheetCompletionHandler(Handler handler);

    // Runs one file's advanced repair with the sample (blocking) and posts the merge of its
    // outputs into the view model to the main queue. True when the repair produced a file.
    bool startProFix(const std::shared_ptr<RepairedFileViewModel>& viewModel);
    // The summary of a run: repaired and failed lines of the current tool, in the current
    // language, with the numbers highlighted.
    static AttributedString repairResultString(quint64 success, quint64 fail);
    // Runs whose background job has not yet ended, process-wide: once none is left, every end
    // the jobs queued for the main thread is queued (tests wait for that before they look). Any
    // thread.
    static qint32 runningJobs();
    // The merge of new advanced outputs into a view model that already has entries: every
    // advanced result, old and new, goes to the front (videos and photos by picture size, largest
    // first; other kinds newest in front). function is the current tool. Main thread.
    static void sortProFixFile(RepairedFileViewModel& viewModel, const QList<std::shared_ptr<FileModel>>& outputs,
                               quint64 function);
    // Steps after a repair returned: the outputs go into the view model's entries, its outcome
    // and its repaired model (export list, run history). Main thread.
    static void takeProFixOutputs(const std::shared_ptr<RepairedFileViewModel>& viewModel,
                                  const QList<std::shared_ptr<FileModel>>& outputs, quint64 function);

    bool isStop() const;
    quint64 successCount() const;
    quint64 failCount() const;
    AlertWindowController* stopAlert() const;
    bool isAllMode() const { return m_allMode; }

    // Outlets.
    QWidget* selectContainer() const { return m_selectContainer; }
    QWidget* progressContainer() const { return m_progressContainer; }
    QWidget* currentPage() const { return m_currentPage; }
    QLabel* titleText() const { return m_titleText; }
    QLabel* titleText2() const { return m_titleText2; }
    QLabel* infoText1() const { return m_infoText1; }
    QLabel* infotText2() const { return m_infotText2; }
    QLineEdit* selectFilePath() const { return m_selectFilePath; }
    TrackingAreaView* selectFileTrack() const { return m_selectFileTrack; }
    VyTButton* browerBtn() const { return m_browerBtn; }
    CheckBoxBtn* checkBtn() const { return m_checkBtn; }
    QLabel* checkMatchText() const { return m_checkMatchText; }
    TrackingAreaView* checkBtnTitileTrack() const { return m_checkBtnTitileTrack; }
    VyTButton* startButton() const { return m_startButton; }
    VyTButton* cancelButton() const { return m_cancelButton; }
    QLabel* repairingFileText() const { return m_repairingFileText; }
    QLabel* repairingIndexText() const { return m_repairingIndexText; }
    VyTProgress* progress() const { return m_progress; }
    VyTButton* stopButtoon() const { return m_stopButtoon; }

public slots:
    void browerAction();
    void startAction();
    void stopAction();
    void cancelAction();
    void checkAction();
    // Escape and the window manager's close: Cancel on the selection page, the Stop question on
    // the progress page.
    void reject() override;

protected:
    // The window manager's close goes the way of Escape.
    void closeEvent(QCloseEvent* event) override;

private:
    struct Run;
    void windowDidLoad();
    void showPage(QWidget* page);
    void endWithResults(bool showSummary);
    static void runJob(const std::shared_ptr<Run>& run, QPointer<ProRepairWindowController> sheet);
    static bool proFix(const Run& run, const std::shared_ptr<RepairedFileViewModel>& viewModel);
    static void showSummary(quint64 success, quint64 fail);

    ViewModels m_repairedViewModels;
    std::weak_ptr<RepairedFileViewModel> m_selectedFileModel;
    QString m_refFilePath;
    std::shared_ptr<Run> m_run;
    bool m_allMode = false;
    bool m_loaded = false;
    QPointer<AlertWindowController> m_stopAlert;

    QWidget* m_selectContainer = nullptr;
    QWidget* m_progressContainer = nullptr;
    QWidget* m_currentPage = nullptr;
    QLabel* m_titleText = nullptr;
    QLabel* m_titleText2 = nullptr;
    QLabel* m_infoText1 = nullptr;
    QLabel* m_infotText2 = nullptr;
    QLineEdit* m_selectFilePath = nullptr;
    TrackingAreaView* m_selectFileTrack = nullptr;
    VyTButton* m_browerBtn = nullptr;
    CheckBoxBtn* m_checkBtn = nullptr;
    QLabel* m_checkMatchText = nullptr;
    TrackingAreaView* m_checkBtnTitileTrack = nullptr;
    VyTButton* m_startButton = nullptr;
    VyTButton* m_cancelButton = nullptr;
    QLabel* m_repairingFileText = nullptr;
    QLabel* m_repairingIndexText = nullptr;
    VyTProgress* m_progress = nullptr;
    VyTButton* m_stopButtoon = nullptr;
};
