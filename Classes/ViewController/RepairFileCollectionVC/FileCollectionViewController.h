#pragma once
// The repair list of one kind: one card per file of the engine's list of that kind, Repair All /
// Stop Repairing / Save All, Remove All, the count and the run's progress ring, and the run's
// summary. It starts and stops the engine and keeps its own counters; each card follows its file
// through the file's view model.
//
// The page owns its RepairFileDelegate object; the engine holds it weakly and calls it on its own
// threads, and the object hops to the main queue and checks that the page still exists. The list
// is the engine's own list object, never a copy; before the owner hands one over the page shows
// an empty list of its own. Main thread only.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "CustomUI/View/AddFileView.h"
#include "CustomUI/View/CollectionView/CollectionView.h"
#include "Manager/RepairFileManager.h"
#include "Model/RepairFileType.h"

class AIExpandViewController;
class AlertWindowController;
class AnimatedImage;
class CircularProgressView;
class EnhancedFileViewController;
class ImgGradientTextButton;
class ImportFailurePresenter;
class PreviewViewModel;
class FileViewModel;
class QLabel;
class RepairFileCollectionViewItem;
class RepairedFileModel;
class RepairRecordViewController;
class RepairFileDelegate;
class RepairHealthReportWindowController;
class Subscription;
class VyTButton;
class VyTView;

class FileCollectionViewController : public QWidget, private CollectionViewDataSource, public AddFileViewDelegate
{
    Q_OBJECT

public:
    explicit FileCollectionViewController(RepairFileType fileType, QWidget* parent = nullptr);
    ~FileCollectionViewController() override;

    RepairFileType fileType() const { return m_fileType; }
    // The engine's list of the kind; an empty list leaves the page on its own empty list.
    void setFileModels(FileViewModelList& list);
    FileViewModelList& fileModels() const { return *m_fileModels; }
    // What the engine holds as this kind's delegate.
    std::weak_ptr<RepairFileDelegate> repairDelegate() const;
    bool fileFromDrag() const { return m_fileFromDrag; }
    void setFileFromDrag(bool value) { m_fileFromDrag = value; }

    bool repairingFile() const { return m_repairingFile; }
    void setRepairingFile(bool value);
    bool isProRepairing() const { return m_isProRepairing; }
    quint64 curRepairCount() const { return m_curRepairCount; }
    quint64 curRepairedCount() const { return m_curRepairedCount; }
    // The ring's ratio: finished / max(count, finished), 0 for nothing to do.
    double ringProgress() const;
    bool isShowingEmptyState() const;

    void reloadData();
    // The two segments: the cards of the kind, or the repair history of the kind.
    void selectRepairListSegment();
    void selectRepairRecordSegment();
    bool isSelectRepairList() const { return m_isSelectRepairList; }
    RepairRecordViewController* repairRecordViewController() const { return m_repairRecordViewController; }
    // The owner emptied the engine's lists: forget the cards and show the empty state.
    void removeAll();

    // Repair All / Stop / Save All.
    void startRepairAction();
    void deleteAction();
    void exportAction();
    // Card blocks, by the card's file.
    void repairFile(const std::shared_ptr<FileViewModel>& viewModel);
    void stopFile(const std::shared_ptr<FileViewModel>& viewModel);
    void deleteFile(const std::shared_ptr<FileViewModel>& viewModel);
    void removeItemWithModel(const std::shared_ptr<FileViewModel>& viewModel);
    void saveFile(const std::shared_ptr<FileViewModel>& viewModel);
    void previewFile(const std::shared_ptr<FileViewModel>& viewModel);
    // Advanced repair of one file: refused while a run goes or when the file or its results are
    // gone; otherwise the sample sheet, then the engine's advanced repair on its repair queue.
    void proRepairFile(const std::shared_ptr<FileViewModel>& viewModel);
    std::shared_ptr<FileViewModel> curProfixModel() const { return m_curProfixModel; }
    // What the health report of one file may do, copied from its card when the card is made.
    struct HealthReportActions
    {
        std::function<void()> save;
        std::function<void()> advancedRepair;
        std::function<void()> feedbackExpert;
        bool shouldUseFeedbackExpert = false;
    };
    // Shows the file's health report at the anchor, or closes it when it is already shown there.
    // The page shows at most one report.
    void aiReportFile(const std::shared_ptr<FileViewModel>& viewModel, QWidget* anchor, const HealthReportActions& actions);
    RepairHealthReportWindowController* healthReportWindowController() const;
    // The preview's AI entries: image expansion over the page, and colorization of one output.
    void openAIExpand(const std::shared_ptr<FileViewModel>& viewModel);
    void openColorize(const std::shared_ptr<PreviewViewModel>& preview);
    // The image-expansion page asked to leave ("AIExpandBackConfirmNotification").
    void aiExpandConfirmBack();
    AIExpandViewController* aiExpandViewController() const;
    EnhancedFileViewController* enhanceViewController() const;
    // Asks for a folder, then runs the export sheet over the models.
    void exportRepairedFiles(const QList<std::shared_ptr<RepairedFileModel>>& models);
    // The folder panel and the writable check; tests replace them (they may run as root).
    using FolderPanel = std::function<void(QWidget* parent, std::function<void(const QString& folder)> chosen)>;
    static void setFolderPanelForTesting(FolderPanel panel);
    static void setWritableCheckForTesting(std::function<bool(const QString&)> check);

    // The add buttons (the empty state's and the kind's): the engine's open panel, then the
    // import sheet. With no file listed only those two buttons are served.
    void addAction(QObject* sender);
    // The drop zone's import sheet closed; the page only records how files came.
    void isGetFileInfo(bool added, bool fromDrag) override;

    // Engine callbacks, on the main thread (the delegate object brings them here).
    void importFileViewModelFinished(const std::shared_ptr<FileViewModel>& viewModel);
    void repairFileFinished();
    void proRepairFileStart(const std::shared_ptr<FileViewModel>& viewModel);
    void proRepairFileFinished(const std::shared_ptr<FileViewModel>& viewModel);
    void repairFileAllDone();
    void repairFileStop();

    bool hasActiveRepairProgressPresentation() const;
    // False when no card is presenting a run: the caller goes on at once. Otherwise completion
    // runs once every card has shown its final status; waits queued meanwhile all run, in order.
    bool deferUntilRepairProgressPresentationsFinish(std::function<void()> completion);

    // Views, for the owner and for tests.
    CollectionView* collectionView() const { return m_collectionView; }
    VyTButton* repairAllButton() const { return m_repairAllButton; }
    VyTButton* deleteButton() const { return m_deleteButton; }
    VyTButton* addTexticonButton() const { return m_addTexticonButton; }
    QLabel* fileCountLabel() const { return m_fileCount; }
    AddFileView* dropView() const { return m_dropView; }
    // Opens the failure sheet for the list's own imports when it stands alone; inside the
    // add-files page that page's presenter answers first.
    ImportFailurePresenter* importFailurePresenter() const { return m_importFailurePresenter; }
    ImgGradientTextButton* addButton() const { return m_addButton; }
    AnimatedImage* addIconImage() const { return m_addIconImage; }
    QLabel* coverImage() const { return m_coverImage; }
    CircularProgressView* progressRing() const { return m_progress; }
    AlertWindowController* stopAlert() const;
    RepairFileCollectionViewItem* cardAt(qsizetype index) const;

signals:
    void repairingFileChanged(bool repairing);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Delegate;

    qsizetype numberOfItems() override;
    CollectionViewItem* itemForIndex(CollectionView& view, qsizetype index) override;
    void applyRunState(bool running);
    void layoutHeaderButtons();
    void setRepairAllTitle();
    void setSaveAllTitle(bool withCount);
    void updateRepairAllEnabled();
    void showListOrEmpty();
    void configureAddView();
    void setAddViewControlHidden(bool hidden);
    void applyCover(bool dark);
    void updateFileCount();
    void closeStopAlert();
    void showSummary();
    bool isListed(const std::shared_ptr<FileViewModel>& viewModel) const;
    bool hasAddedOrStopped() const;
    bool hasRepairedOrFailed();
    void checkPresentations();
    void closeHealthReport(const std::shared_ptr<FileViewModel>& onlyFor = {});

    RepairFileType m_fileType;
    std::unique_ptr<FileViewModelList> m_ownList; // shown until the engine's list is handed over
    FileViewModelList* m_fileModels = nullptr;
    QList<std::shared_ptr<FileViewModel>> m_layoutSnapshot; // one layout pass's view of the list
    std::shared_ptr<Delegate> m_delegate;
    bool m_fileFromDrag = false;
    bool m_repairingFile = false;
    bool m_isProRepairing = false;
    bool m_isStopAll = false;
    // How the current export was started, for its analytics: Save All, or the health report.
    bool m_isExportAll = false;
    bool m_isReportExport = false;
    // After a confirmed stop, until the stopped loop has left the repair queue.
    bool m_stopDraining = false;
    std::shared_ptr<FileViewModel> m_curProfixModel;
    quint64 m_curRepairCount = 0;
    quint64 m_curRepairedCount = 0;
    qint64 m_startRepairSeconds = 0;
    QPointer<AlertWindowController> m_stopAlert;
    std::unique_ptr<Subscription> m_presentationSubscription;
    QList<std::function<void()>> m_presentationWaiters;
    enum class ButtonRole { RepairAll, Stop, SaveAll } m_buttonRole = ButtonRole::RepairAll;

    bool m_isSelectRepairList = true;
    RepairRecordViewController* m_repairRecordViewController = nullptr;
    VyTButton* m_repairListSegment = nullptr;
    VyTButton* m_repairRecordSegment = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_fileTypeTitle = nullptr;
    QLabel* m_fileCount = nullptr;
    CircularProgressView* m_progress = nullptr;
    VyTButton* m_addTexticonButton = nullptr;
    VyTButton* m_deleteButton = nullptr;
    VyTButton* m_repairAllButton = nullptr;
    CollectionView* m_collectionView = nullptr;
    AddFileView* m_dropView = nullptr;
    VyTView* m_addView = nullptr;
    AnimatedImage* m_addIconImage = nullptr;
    ImgGradientTextButton* m_addButton = nullptr;
    QLabel* m_addText = nullptr;
    QLabel* m_coverImage = nullptr;
    QPointer<AIExpandViewController> m_aiExpandVC;
    QPointer<EnhancedFileViewController> m_enhanceVC;
    quint64 m_aiExpandBackObserver = 0;
    ImportFailurePresenter* m_importFailurePresenter = nullptr;
    QPointer<RepairHealthReportWindowController> m_healthReportWindowController;
};
