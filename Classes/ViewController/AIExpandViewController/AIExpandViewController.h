#pragma once
// The AI image-expansion page. The repair list lays it over itself for one repaired photo; its
// rows are that file's outputs (the advanced repair's after an advanced success, else the quick
// repair's). The user picks a row, may type a prompt (at most 200 UTF-16 units, refused whole
// past that on every path) and starts one job through ApiRequestManager; a busy overlay turns
// while it runs, then the row shows Before/After with a rating panel, to export into a folder or
// expand again. The title bar's back link ("AIExpandBackClickNotification") is refused while a
// job runs, else confirmed with the user and answered with "AIExpandBackConfirmNotification".
//
// Pictures are decoded off the main thread, scaled to their view. The client's callbacks arrive on
// its queue; the page notes the row a job started on and settles that row in one main-queue step.
// Main thread.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "NotificationCenter.h"
#include "ViewController/AIExpandViewController/AIExpandCollectionViewItemDelegate.h"

class AIExpandCollectionViewItem;
class AIExpandModel;
class AIExpandPhotoTipWindowController;
class AIExpandResultPanel;
class AIExpandStartButton;
class AlertWindowController;
class ExportWindowController;
class FileModel;
class FileViewModel;
class ImageButton;
class ImageExpandDelegate;
class PvkScrollView;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class TrackingAreaView;
class VyTButton;
class VyTView;

class AIExpandViewController : public QWidget, public AIExpandCollectionViewItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kMaxPromptLength = 200;

    explicit AIExpandViewController(QWidget* parent = nullptr);
    ~AIExpandViewController() override;

    // Keeps the view model and makes one row per output.
    void setDataSource(const std::shared_ptr<FileViewModel>& viewModel);
    std::shared_ptr<FileViewModel> dataSource() const { return m_fileModel.lock(); }
    QList<std::shared_ptr<AIExpandModel>> dataSources() const { return m_dataSources; }
    // The rows' source images.
    QList<std::shared_ptr<FileModel>> images() const;
    int selectedIndex() const { return m_selectedIndex; }
    std::shared_ptr<AIExpandModel> currentExpandModel() const { return m_currentExpandModel.lock(); }
    bool isExpanding() const { return m_isExpanding; }

    // Actions.
    void startAction();
    void retryAction();
    void exportAction();
    void tipsAction();
    void leftScrollAction();
    void rightScrollAction();
    void agreeBtnAction();
    void disagreeBtnAction();
    // The back link was clicked.
    void aiExpandConfirmBack();

    // Strip items.
    void aiExpandCollectionViewItemClicked(AIExpandCollectionViewItem* item) override;
    void aiExpandCollectionViewItemCheckBoxClicked(AIExpandCollectionViewItem* item) override;
    void aiExpandCollectionViewItemDelete(AIExpandCollectionViewItem* item) override;

    // Views, for the layout's owner and for tests.
    QStackedWidget* previewBox() const { return m_previewBox; }
    QWidget* previewBoxView() const { return m_previewBoxView; }
    QWidget* expandedView() const { return m_expandedView; }
    QLabel* originImg() const { return m_originImg; }
    QLabel* cannotPreview() const { return m_cannotPreview; }
    QLabel* leftPreviewImage() const { return m_leftPreviewImage; }
    QLabel* rightPreviewImage() const { return m_rightPreviewImage; }
    QLabel* infoTypeLable() const { return m_infoTypeLable; }
    QLabel* infoResolutionLable() const { return m_infoResolutionLable; }
    QLabel* infoTypeEnhancedLable() const { return m_infoTypeEnhancedLable; }
    QLabel* infoResolutionEnhancedLable() const { return m_infoResolutionEnhancedLable; }
    PvkScrollView* collectionScrollView() const { return m_collectionScrollView; }
    QList<AIExpandCollectionViewItem*> items() const { return m_items; }
    ImageButton* lastScrollBtn() const { return m_lastScrollBtn; }
    ImageButton* nextScrollBtn() const { return m_nextScrollBtn; }
    // The strip's side margins (12, or 44 with the scroll buttons).
    int scrollViewLeftLayout() const;
    int scrollViewRightLayout() const;
    QPlainTextEdit* textView() const { return m_textView; }
    QLabel* placeholderString() const { return m_placeholderString; }
    VyTView* tipsView() const { return m_tipsView; }
    AIExpandStartButton* startBtn() const { return m_startBtn; }
    VyTButton* retryBtn() const { return m_retryBtn; }
    VyTButton* exportBtn() const { return m_exportBtn; }
    TrackingAreaView* loadingView() const { return m_loadingView; }
    QLabel* loadingLabel() const { return m_loadingLabel; }
    QLabel* loadingImage() const { return m_loadingImage; }
    AIExpandResultPanel* expandSuccessPanel() const;
    AIExpandPhotoTipWindowController* tipWindow() const;

    // Tests: whether a folder may be read and written (default: access(R_OK | W_OK)).
    using AccessCheck = std::function<bool(const QString& path)>;
    static void setAccessCheckForTesting(AccessCheck check);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class AIExpandPageDelegate;

    void buildViews();
    void reloadStrip();
    void selectFirstCollectionViewItem();
    void selectIndex(int index);
    void previewModel(const std::shared_ptr<AIExpandModel>& row);
    void startAIExpand();
    void showLoadingView();
    void hideLoadingView();
    void showExpandSuccessPanel();
    void dismissPanel();
    void placePanel();
    void fadeTips(bool in);
    void promptChanged();
    void showNetworkError();
    void showAlert(AlertWindowController* alert, std::function<void(qint64)> done = {});
    void exportToFolder(const QString& folder, const std::shared_ptr<AIExpandModel>& row);
    void finishExport(const std::shared_ptr<AIExpandModel>& row, bool exported);
    void runExportContinuation();
    int indexOf(AIExpandCollectionViewItem* item) const;
    int indexOfRow(const std::shared_ptr<AIExpandModel>& row) const;
    QStringList usageLabels(const std::shared_ptr<AIExpandModel>& row) const;

    // Callbacks from the client, on the main queue.
    void jobFailed(const QString& error, bool download);
    void jobFinished(const std::shared_ptr<FileModel>& result);

    std::weak_ptr<FileViewModel> m_fileModel;
    QList<std::shared_ptr<AIExpandModel>> m_dataSources;
    int m_selectedIndex = -1;
    std::weak_ptr<AIExpandModel> m_currentExpandModel;
    // The row the running job belongs to.
    std::weak_ptr<AIExpandModel> m_runningRow;
    bool m_isExpanding = false;
    bool m_isShowNoPromptWordTips = false;
    bool m_guideShown = false;
    QString m_lastPrompt;
    double m_startTime = 0;
    double m_endTime = 0;
    std::function<void()> m_exportCompletionHandler;
    QPointer<ExportWindowController> m_exportWindowController;
    QPointer<AIExpandPhotoTipWindowController> m_tipWindow;
    QPointer<QWidget> m_importFailWindow;
    std::shared_ptr<ImageExpandDelegate> m_expandDelegate;
    NotificationCenter::Observer m_backObserver = 0;

    QStackedWidget* m_previewBox = nullptr;
    QWidget* m_previewBoxView = nullptr;
    QWidget* m_expandedView = nullptr;
    QLabel* m_originImg = nullptr;
    QLabel* m_cannotPreview = nullptr;
    QLabel* m_leftPreviewImage = nullptr;
    QLabel* m_rightPreviewImage = nullptr;
    QLabel* m_infoTypeLable = nullptr;
    QLabel* m_infoResolutionLable = nullptr;
    QLabel* m_infoTypeEnhancedLable = nullptr;
    QLabel* m_infoResolutionEnhancedLable = nullptr;
    PvkScrollView* m_collectionScrollView = nullptr;
    QWidget* m_stripContent = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QHBoxLayout* m_stripRow = nullptr;
    QList<AIExpandCollectionViewItem*> m_items;
    ImageButton* m_lastScrollBtn = nullptr;
    ImageButton* m_nextScrollBtn = nullptr;
    QPlainTextEdit* m_textView = nullptr;
    QLabel* m_placeholderString = nullptr;
    ImageButton* m_tipsBtn = nullptr;
    VyTView* m_tipsView = nullptr;
    AIExpandStartButton* m_startBtn = nullptr;
    VyTButton* m_retryBtn = nullptr;
    VyTButton* m_exportBtn = nullptr;
    TrackingAreaView* m_loadingView = nullptr;
    QLabel* m_loadingLabel = nullptr;
    VyTView* m_loadingBtnView = nullptr;
    QLabel* m_loadingImage = nullptr;
    QPointer<AIExpandResultPanel> m_expandSuccessPanel;
};
