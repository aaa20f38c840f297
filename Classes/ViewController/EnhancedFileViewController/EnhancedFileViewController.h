#pragma once
// The enhancement workspace: the page on which one photo or one video is enhanced or colorized
// by the local AI engine. One class serves four tools, chosen by fileType: 2 video enhancement,
// 3 video colorization, 4 photo enhancement, 5 photo colorization.
//
// A creator sets the file list (the repair engine's list of the kind, which the page then edits
// in place, or a list of its own) and the type, then calls view(): the first call runs the
// set-up. A page with no file stays inert: it observes nothing and takes no engine slot. Once
// set up it observes "EnhancementStoppedNotification" (the user went home) and stops only its
// own run.
//
// The page composes its parts and routes between them and the runs: the preview box
// (Views/EnhancePreviewBoxView: the source, the comparisons, the source video, the frame preview
// of Views/EnhanceVideoFramePreviewView, the scan line), its zoom and pan
// (EnhancePreviewZoomController), the file table (EnhancedFileTableController), the settings
// panel (Views/EnhanceSettingsPanelView, or the video tool's VideoEnhanceConfigurationView), the
// enhancing panel (Views/EnhancingPanelView) and the download panel
// (Views/EnhanceModelDownloadPanelView). The page's methods that name an operation of a part
// forward to it.
// Sources are split by role: EnhancedFileViewController.cpp (set-up, panels, leaving),
// ...Run.cpp (the page's side of a local run: its look at each phase of the LocalEnhanceRun that
// holds the start checks, the engine job, its reports and end, and the output names; stop),
// ...Export.cpp (the Export button), ...FileList.cpp (the file table's answers, import, replace),
// ...VideoSettings.cpp (the video tool's settings panel, the cloud start), ...Selection.cpp (the
// answers to the model, size and mode tiles and the custom size, cached results),
// ...ResultDisplay.cpp (what the preview box shows, the comparison buttons, the model
// description card), ...VideoPreview.cpp (the frame preview's job), ...Enhancing.cpp (the
// enhancing panel's looks and clock), ...ModelCheck.cpp (the model package, the cache folder),
// ...Cloud*.cpp (the page's side of a cloud run: its look at each change of the CloudEnhanceRun
// that holds the service check, token, upload, job, progress, network loss, local fallback and
// result; Cloud.cpp the ends, CloudProgress.cpp the percentage, CloudFallback.cpp the cloud
// and local presentation, CloudResult.cpp the result and its export, CloudGuard.cpp the reply guard).
// Main thread only; the runs' reports reach the page through the runs, which drop those of a job
// or context that is no longer their own. The runs hold the application's busy flag while they
// go and record their results in the file; the page asks them.
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "CustomUI/View/TableView/TableView.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableController.h"
#include "DispatchClock.h"
#include "Manager/LocalEnhanceRun.h"
#include "Manager/SyncList.h"
#include "Model/EnhancePageTraits.h"
#include "NotificationCenter.h"
#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeSelectViewController.h"
#include "Manager/CloudEnhanceRun.h"
#include "Manager/CloudEnhanceTaskContext.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBoxView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSelectView.h"
#include "ViewController/EnhancedFileViewController/EnhancePreviewZoomController.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceMode.h"
#include "ViewController/EnhancedFileViewController/VideoEnhancementPreviewSource.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceVideoFramePreviewView.h"

class AddFileView;
class CloudEnhancePendingResult;
class AlertWindowController;
class EnhancedFileTableCellView;
class CloudVideoEnhancingView;
class CloudEnhancePreviewPlaceholderView;
class CloudEnhanceTipPresenter;
class EnhancdModel;
class EnhanceExportView;
class EnhanceImageSplitView;
class EnhancementLoadingImageView;
class EnhancingPanelView;
class EnhanceItemView;
class EnhanceModeSelectView;
class EnhanceModelSpecifyView;
class EnhanceModelView;
class EnhancePreviewBar;
class EnhanceSizeView;
class ExportWindowController;
class FileModel;
class GradientProgressView;
class JtEventMonitor;
class QVariantAnimation;
class ScanView;
class TrackingAreaView;
class ImageSizeSelectViewController;
class LayerImageView;
class QeZirozazevData;
class QLabel;
class QMediaPlayer;
class QVideoWidget;
class QScrollArea;
class QStackedWidget;
class DispatchTimer;
class RepairFileDelegate;
class SliderCell;
class VideoEnhanceConfigurationView;
class VyTButton;
class ZoomImageView;
namespace Request {
class Cancellable;
}

// Nil sender, no user info.
inline const QString EnhancementStoppedNotification = QStringLiteral("EnhancementStoppedNotification");

class EnhancedFileViewController : public QWidget,
                                   public EnhanceSelectDelegate,
                                   public ImageSizeSelectViewDelege,
                                   public LocalEnhanceRunObserver,
                                   public CloudEnhanceRunObserver
{
    Q_OBJECT

public:
    using FileModelList = SyncList<std::shared_ptr<FileModel>>;

    explicit EnhancedFileViewController(QWidget* parent = nullptr);
    ~EnhancedFileViewController() override;

    // ---- Files -----------------------------------------------------------------------------
    // The page's files in order, nulls skipped.
    QList<std::shared_ptr<FileModel>> fileModels() const;
    // The list object itself: the engine's list the page was given, or the page's own.
    FileModelList& fileModelList() const { return *m_list; }
    // Shares the given list: every later change the page makes changes it too.
    void setFileModels(FileModelList& list);
    // A list of the creator's own: the page keeps it in a list object of its own.
    void setFileModels(const QList<std::shared_ptr<FileModel>>& models);
    void replaceFileModels(const QList<std::shared_ptr<FileModel>>& models);
    // An index outside the list is ignored.
    void removeFileModel(qsizetype index);
    std::shared_ptr<FileModel> fileAt(qsizetype row) const;

    // Page type: 2 video enhancement, 3 video colorization, 4 photo enhancement, 5 photo
    // colorization (0 and 1 are the repair pages of video and photo).
    qint64 fileType() const { return m_fileType; }
    // Looks the type's row up once: what the tool shows and offers is asked of the row.
    void setFileType(qint64 value)
    {
        m_fileType = value;
        m_traits = &enhancePageTraits(value);
    }
    const EnhancePageTraits& pageTraits() const { return *m_traits; }
    bool isImageType() const { return m_traits->photo; }
    bool isColorizer() const { return m_traits->colorizer; }
    // The video enhancement tool with its settings panel in the cloud mode.
    bool isCloudVideoEnhancementSelected() const;
    QString currentEnhancementModeIdentifier() const;
    // The repair kind whose engine delegate slot the page takes: video for 0, 2 and 3, photo for
    // 1, 4 and 5; none (8) for anything else.
    static quint64 repairKindOfPageType(qint64 pageType);

    // Loads the page: the first call runs the set-up.
    QWidget* view();
    bool isSetUp() const { return m_isSetUp; }

    // ---- Run state -------------------------------------------------------------------------
    // The engine job of the current run, if any.
    std::shared_ptr<QeZirozazevData> job() const { return m_job; }
    void setJob(std::shared_ptr<QeZirozazevData> job);
    bool isEnhancing() const { return m_isEnhancing; }
    bool isStopEnhance() const { return m_isStopEnhance; }
    bool needStartEnhance() const { return m_needStartEnhance; }
    qint64 currentRow() const { return m_currentRow; }
    void setCurrentRow(qint64 row) { m_currentRow = row; }
    qint64 elapsedTime() const { return m_elapsedTime; }
    bool isBack() const { return m_isBackMainView; }
    // The 1 s elapsed-time clock of a run (on the Dispatch clock).
    DispatchTimer* progressTimer() const { return m_timer.get(); }
    QString enhancedFolderPath() const { return m_enhancedFolderPath; }
    void setEnhancedFolderPath(const QString& path) { m_enhancedFolderPath = path; }
    QList<std::shared_ptr<EnhancdModel>> enhancdModel() const { return m_enhancdModel; }
    void removeAllEnhancdModels() { m_enhancdModel.clear(); }
    QStringList exportFilesPath() const { return m_exportFilesPath; }
    AlertWindowController* alert() const;
    ExportWindowController* exportWindowController() const;

    // The user went back home ("EnhancementStoppedNotification"): mark the page left, stop the
    // preview, and when this page runs an enhancement stop it (its job, the engine's temporary
    // files off the main thread, the clock).
    void enhancementStopped();

    // ---- Run (EnhancedFileViewControllerRun.cpp) --------------------------------------------
    // The local run: its checks, job and reports live in LocalEnhanceRun; the page draws it.
    LocalEnhanceRun& localRun() const { return *m_localRun; }
    void startEnhance();
    void beginEnhancement();
    void enhanceCurrentFile();
    // A report of the engine client, already on the main queue: the run's, dropped once the page
    // was left.
    void engineReport(const std::shared_ptr<QeZirozazevData>& job, bool end, qint64 code, double progress);
    // The end of a run without a local job of the page's own (a cloud run's local fallback, with
    // the record the run made of a good end; a stop before any job started) or of a file that
    // went: drawn as a local run's end.
    void finishEnhancement(qint64 resultCode, const std::shared_ptr<EnhancdModel>& record = nullptr);
    void localEnhanceRunChanged(const LocalEnhanceRunState& state) override;
    void localEnhanceRunProgressed(const LocalEnhanceRunState& state) override;
    // Asks first (type 5); OK stops the local job.
    void stopEnhance();
    void retryBtnClick();
    void showConfigurationView();
    void showEnhancingViewForCurrentMode();
    void showError(const QString& key);
    // Output size: the chosen size item's, else twice the source's.
    static QSizeF outputSize(const FileModel& file) { return LocalEnhanceRun::outputSize(file); }
    // The job's size: each side rounded up, then made even.
    static qint64 evenSide(double side) { return LocalEnhanceRun::evenSide(side); }

    // ---- Names and export (EnhancedFileViewControllerExport.cpp) -----------------------------
    // The output path for the file at row ("" for the output, "inpathTemp" / "outpathTemp" for a
    // video job's frame folders). A name already taken (for a video: any of the three) gets
    // "_2", "_3", ... after the import number. Empty when row names no file.
    QString enhancementOutputPath(qint64 row, const QString& temporaryComponent) const;
    void exportBtnClick();
    // The folder panel, then exportToFolder.
    void exportFiles();
    // The checks of a chosen folder and, when they pass, the export sheet. NO when a check
    // failed (its alert is shown).
    bool exportToFolder(const QString& folder);
    void reportExportGA();
    // Free bytes of the volume that holds a path; 0 when unreadable.
    static quint64 freeSpace(const QString& path);

    // ---- File list (EnhancedFileViewControllerFileList.cpp) ----------------------------------
    // The table is EnhancedFileTableController's; the page answers its rows' actions.
    TableView* fileTable() const { return m_fileTable; }
    EnhancedFileTableCellView* cellAtRow(int row) const { return m_fileTableController->cellAtRow(row); }
    void reloadFileTable();
    // Every row's size text and model icon again, after a choice changed a file's.
    void refreshFileChoices();
    int numberOfRows(TableView& table) { return m_fileTableController->numberOfRows(table); }
    QWidget* rowViewForRow(TableView& table, int row) { return m_fileTableController->rowViewForRow(table, row); }
    QWidget* viewForRow(TableView& table, const QString& column, int row)
    {
        return m_fileTableController->viewForRow(table, column, row);
    }
    // The table's selected row (else currentRow) becomes the current file and shows its result.
    // Ignored while a cloud result downloads.
    void tableViewSelectionDidChange();
    // Shows what belongs to the current file: its result when one exists, else its source.
    void compareCurrentEnhancementData();
    void updateTableSelectionImage();
    std::shared_ptr<FileModel> selectedFileModel() const { return m_selectedFileModel; }
    qint64 tableViewSelectedIndex() const { return m_tableViewSelectedIndex; }
    static QString sizeText(const FileModel& file) { return EnhancedFileTableController::sizeText(file); }
    static QString modelIconName(qint32 selectedModel) { return EnhancedFileTableController::modelIconName(selectedModel); }
    // A tag that names no file does nothing.
    void cellViewCheckBoxAction(qint64 row, bool on);
    void cellViewDeleteAction(qint64 row);
    void changeFileBtnClick();
    void importFileFinished(const std::shared_ptr<FileModel>& model);
    void draggingEntered();
    void draggingExited();
    // The open panel's types on these pages.
    static QStringList replaceFileTypes(bool photo);

    // ---- Video frame preview (EnhancedFileViewControllerVideoPreview.cpp) ---------------------
    // The preview box's EnhanceVideoFramePreviewView over the current job's frames; the page says
    // which job and when the box turns to it.
    // The job's two frame folders, when it names both.
    std::optional<VideoEnhancementPreviewSource> videoPreviewSource() const;
    // Stops the playback and shows the first pair (none: empty images, "0/0").
    void updateTableSelectionVideo();
    // During a run: the counter and the slider take in new pairs; the shown pair stays.
    void updateEnhancingVideoFrameCount() { m_videoPrewView->updateFrameCount(); }
    void updateVideoPreviewControls(qint64 frameCount, qint64 index) { m_videoPrewView->updateControls(frameCount, index); }
    // Index outside 0...59 or the list, or a pair whose images cannot be read: nothing changes.
    void displayVideoPreviewFrame(qint64 index, const QList<VideoEnhancementPreviewSource::Frame>& frames)
    {
        m_videoPrewView->displayFrame(index, frames);
    }
    void stopVideoPreviewPlayback() { m_videoPrewView->stopPlayback(); }
    // The play button: a toggle.
    void startPlayingPreview() { m_videoPrewView->togglePlayback(); }
    void videoSliderChanged() { m_videoPrewView->sliderChanged(); }
    // The preview box shows the frame preview of the page's result.
    void showVideoEnhancementResult();
    bool isPreviewPlaying() const { return m_videoPrewView->isPlaying(); }
    QString videoPreviewDisplayedInputURL() const { return m_videoPrewView->displayedInputURL(); }
    QWidget* videoPrewView() const { return m_videoPrewView; }
    LayerImageView* leftPrewImageView() const { return m_leftPrewImageView; }
    LayerImageView* rightPrewImageView() const { return m_rightPrewImageView; }
    QWidget* leftEnhancedInfoView() const { return m_videoPrewView->leftInfoView(); }
    QWidget* rightEnhancedInfoView() const { return m_videoPrewView->rightInfoView(); }
    EnhancePreviewBar* videoSlider() const { return m_videoPrewView->slider(); }
    VyTButton* playIconBtn() const { return m_videoPrewView->playButton(); }
    QLabel* frameCountLable() const { return m_videoPrewView->frameCountLabel(); }

    // ---- Shared helpers --------------------------------------------------------------------
    // "1920x1080" from a size, sides cut toward zero.
    static QString pixelText(const QSizeF& size);
    // Whether any pixel of the image at path is below full alpha (scans lines, stops at the first).
    static bool imageHasAlpha(const QString& path) { return LocalEnhanceRun::imageHasAlpha(path); }
    static QImage videoThumbnail(const QString& path) { return EnhancedFileTableController::videoThumbnail(path); }

    // ---- Video settings panel (EnhancedFileViewControllerVideoSettings.cpp) -------------------
    // Only the video enhancement tool has them, and not under the "KWT" site tag; there the model,
    // size and mode outlets are the panel's tiles.
    VideoEnhanceConfigurationView* videoEnhanceConfigurationView() const { return m_videoEnhanceConfigurationView; }
    CloudVideoEnhancingView* cloudVideoEnhancingView() const { return m_cloudVideoEnhancingView; }
    // The reachability probe before a cloud run (the run's service check); no cloud service
    // answers in this build.
    void checkNetworkBeforeCloudEnhancement();
    // The pointer entered or left the cloud mode row: the tip bubble beside the pointer.
    void showCloudEnhanceTip();
    void hideCloudEnhanceTip();
    // Created on the first entry over the cloud row.
    CloudEnhanceTipPresenter* cloudEnhanceTipPresenter() const { return m_cloudEnhanceTipPresenter.get(); }

    // ---- Result display (EnhancedFileViewControllerResultDisplay.cpp) ------------------------
    // The preview box shows one panel at a time: the source photo (previewBoxView with originImg),
    // the split comparison (previewSplitView), the side-by-side comparison (previewSubfieldView:
    // leftPreviewImage and rightPreviewImage in their containers), the video frame preview or
    // the source video (leftVideoView with its player view leftAVPlayer).
    // Shows a newly imported file: its sizes, its default model and size, its source.
    void updateFileInfo();
    // The split comparison of the job's source and result, with both sizes; nothing without a job
    // that names its source.
    void showImageEnhancementResult();
    // Stops and drops the previous player; the new one starts nothing by itself.
    void showSourceVideo(const std::shared_ptr<FileModel>& file);
    void showCloudEnhanceCompletedPreview(const std::shared_ptr<FileModel>& file);
    void showCloudEnhanceFinishedLook(const std::shared_ptr<FileModel>& source);
    // The file's thumbnail under a sweeping scan bar, in place of any playback.
    void showCloudEnhancePreviewPlaceholder(const std::shared_ptr<FileModel>& file);
    CloudEnhancePreviewPlaceholderView* cloudEnhancePreviewPlaceholderView() const { return m_previewBox->placeholder(); }
    // Side by side (subfieldBtn) and split (splitBtn).
    void imagePreviewMode1BtnClick();
    void imagePreviewMode2BtnClick();
    // Resting on the tile for 0.5 s (on the Dispatch clock) shows its description card with the
    // sample playing; leaving hides it. Flag 1 and 2 name tiles 1 and 2, anything else tile 3.
    void configureHover(EnhanceModelView* tile, qint64 flag);
    bool isHoverModel1() const { return m_isHoverModel1; }
    bool isHoverModel2() const { return m_isHoverModel2; }
    bool isHoverModel3() const { return m_isHoverModel3; }
    // The named images that exist, in order.
    static QList<QImage> buttonImages(const QStringList& names);
    QWidget* previewBoxView() const { return m_previewBox->previewBoxView(); }
    QWidget* previewSubfieldView() const { return m_previewBox->previewSubfieldView(); }
    EnhanceImageSplitView* previewSplitView() const { return m_previewBox->previewSplitView(); }
    QWidget* leftImageContainer() const { return m_previewBox->leftImageContainer(); }
    QWidget* rightImageContainer() const { return m_previewBox->rightImageContainer(); }
    ZoomImageView* leftPreviewImage() const { return m_previewBox->leftPreviewImage(); }
    ZoomImageView* rightPreviewImage() const { return m_previewBox->rightPreviewImage(); }
    QWidget* leftVideoView() const { return m_previewBox->leftVideoView(); }
    QVideoWidget* leftAVPlayer() const { return m_previewBox->leftAVPlayer(); }
    // The player of leftAVPlayer; null before the first source video.
    QMediaPlayer* leftPlayer() const { return m_previewBox->leftPlayer(); }
    EnhanceModelSpecifyView* modelSpecifyView() const { return m_modelSpecifyView; }
    QLabel* infoResolutionLable() const { return m_previewBox->infoResolutionLable(); }
    QLabel* infoTypeEnhancedLable() const { return m_previewBox->infoTypeEnhancedLable(); }
    QLabel* infoResolutionEnhancedLable() const { return m_previewBox->infoResolutionEnhancedLable(); }
    QLabel* splitInfoTypeLable() const { return m_previewBox->splitInfoTypeLable(); }
    QLabel* splitInfoResolutionLable() const { return m_previewBox->splitInfoResolutionLable(); }
    QLabel* splitInfoTypeEnhancedLable() const { return m_previewBox->splitInfoTypeEnhancedLable(); }
    QLabel* splitInfoResolutionEnhancedLable() const { return m_previewBox->splitInfoResolutionEnhancedLable(); }
    QLabel* tipsTextLabel() const;
    QLabel* watermark() const { return m_watermark; }
    QLabel* zoomText() const { return m_zoom->zoomText(); }
    VyTButton* subfieldBtn() const { return m_subfieldBtn; }
    VyTButton* splitBtn() const { return m_splitBtn; }
    QWidget* zoomDivieLine() const { return m_zoomDivieLine; }
    // Room the zoom bar keeps for the comparison buttons: 86 while they show, else 0.
    double zoomInTrailConst() const { return m_zoomInTrailConst; }
    // ---- Model, size and mode (EnhancedFileViewControllerSelection.cpp) -------------------------
    // A tile became selected. Each choice is written into the current file and the summary card,
    // then an earlier result made with exactly these settings shows again. Ignored during a run.
    void didSelectView(EnhanceSelectView* view) override;
    // The chooser's custom size after an edit; a width of 0 stands for the source size.
    void sizeSelectUpdata(std::shared_ptr<ImageSizeSelectItem> item);
    void SizeSelectUpdata(std::shared_ptr<ImageSizeSelectItem> item) override { sizeSelectUpdata(std::move(item)); }
    void didSelectCustomSize() override;
    // Takes the keyboard focus out of the chooser's fields.
    void makeFirstController() override;
    // A size item of that size and value, untitled and not selected.
    static std::shared_ptr<ImageSizeSelectItem> makeSizeItem(double width, double height, qint64 value);
    // The model tile that fits one of the application's sample files, by exact base name.
    void setupSampleSelection();
    // Shows the current file's earlier result for the current model, size and mode, if any;
    // otherwise the file is not enhanced and the start button returns.
    void restoreCachedEnhancementIfAvailable();
    // Entering the cloud mode turns auto-export on and remembers the switch; leaving restores it.
    void updateAutoExportState(std::optional<VideoEnhanceMode> from, VideoEnhanceMode to);
    void applyCloudResolution(VideoEnhanceResolutionPreset preset, FileModel& file);
    // The selected standard factor (2x when none is, which selects that tile).
    void applySelectedStandardResolution(FileModel& file);
    // Buttons, tips and preview for the current file, enhanced or not.
    void updateUIWhenModeChanged();
    void showEnhancedLook(const std::shared_ptr<FileModel>& file);
    void showSourceLook();
    // The cloud mode row or a cloud size: true when view was one of them (and is answered).
    bool selectCloudChoice(VideoEnhanceConfigurationView& panel, EnhanceSelectView* view, FileModel& file);
    void selectModelTile(int tile, FileModel& file);
    void selectSizeTile(int tile, FileModel& file);
    void selectModeTile(bool speed, FileModel& file);
    std::shared_ptr<ImageSizeSelectItem> sizeItem() const { return m_sizeItem; }
    std::optional<bool> localAutoExportStateBeforeCloud() const { return m_localAutoExportStateBeforeCloud; }
    EnhanceItemView* itemView() const { return m_itemView; }
    // ---- Cloud run ---------------------------------------------------------------------------
    // One video enhanced in the cloud: the run (CloudEnhanceRun) holds it, its context (compared
    // by identity), its steps and its result; the page starts it with what it has chosen, stops
    // it, and draws each change. The methods below keep the names the page has always offered.
    using CloudJobKind = CloudEnhanceTaskContext::JobKind;
    using CloudExportProgressMode = CloudEnhanceTaskContext::ExportProgressMode;
    using CloudContextPtr = std::shared_ptr<CloudEnhanceTaskContext>;
    using CloudEnhanceUIUpdate = std::function<void(EnhancedFileViewController& page, const CloudContextPtr& context)>;
    CloudEnhanceRun& cloudRun() const { return *m_cloudRun; }
    void cloudEnhanceRunChanged(const CloudEnhanceRunState& state) override;
    void cloudEnhanceRunProgressed(const CloudEnhanceRunState& state) override;
    void cloudEnhanceRunNotice(const CloudEnhanceRunState& state) override;
    void cloudEnhanceRunJobChanged(const CloudEnhanceRunState& state) override;
    void cloudEnhanceRunExecutionChanged(const CloudEnhanceRunState& state, const CloudContextPtr& context) override;
    void cloudEnhanceRunResultInstalled(const std::shared_ptr<FileModel>& source, bool autoExport) override;
    // The answer of the check before a cloud run: the run starts, or the page says why not.
    void cloudEnhanceServiceChecked(const std::shared_ptr<FileModel>& file, bool available) override;
    CloudContextPtr cloudEnhanceTaskContext() const { return m_cloudRun->context(); }
    VyTButton* cloudRetryBtn() const { return m_cloudRetryBtn; }
    std::shared_ptr<CloudEnhancePendingResult> pendingCloudEnhanceResult() const { return m_cloudRun->pendingResult(); }
    bool isCloudEnhancePreflightInFlight() const { return m_cloudRun->state().checkingService; }
    qint64 currentEnhanceCount() const { return m_currentEnhanceCount; }
    qint64 enhanceCount() const { return m_enhanceCount; }

    // The UI-update guard of every cloud reply: the run's (CloudEnhanceRun::performUpdate), for
    // as long as the page exists.
    static void performCloudEnhanceUIUpdate(QPointer<EnhancedFileViewController> page, std::weak_ptr<CloudEnhanceTaskContext> context,
                                            qint64 generation, CloudEnhanceUIUpdate update,
                                            std::shared_ptr<const CloudEnhanceTaskContext::CancellationMark> cancelled = {});

    // Start and stop (EnhancedFileViewControllerCloud.cpp). checkNetworkBeforeCloudEnhancement()
    // above is the preflight.
    void startCloudEnhance(const std::shared_ptr<FileModel>& file);
    void cancelCloudEnhanceRequests();
    void cancelCloudEnhanceByUserAndRestoreUI();
    void finishCloudEnhanceUI();
    // The retry button's action.
    void checkCloudEnhanceNetworkManually();
    void resetCloudFallbackExportPermission();

    // The result of a run (EnhancedFileViewControllerCloudResult.cpp): downloaded into the cache
    // folder and exported when automatic export is on and the volumes have room, else kept on the
    // server as the pending result that Export saves into a folder the user chooses. File names,
    // sizes and the disk rule are Model/CloudEnhanceResultFiles.h.
    // The page's enhancement cache folder: enhancedFolderPath, else the model cache folder.
    QString cloudEnhanceCacheFolder() const;
    // The Export button with a pending result: a folder, then the download through the export sheet.
    void exportPendingCloudEnhanceResult();
    // Where a manual export saves, asked in place of the folder panel (tests); nullptr shows it.
    using CloudEnhanceExportFolderChooser = std::function<std::optional<QString>()>;
    void setCloudEnhanceExportFolderChooserForTesting(CloudEnhanceExportFolderChooser chooser);

    // ---- Outlets ---------------------------------------------------------------------------
    QStackedWidget* rightBox() const { return m_rightBox; }
    QWidget* setupView() const { return m_setupView; }
    QWidget* enhancingView() const { return m_enhancingView; }
    EnhanceModelView* model1() const { return m_model1; }
    EnhanceModelView* model2() const { return m_model2; }
    EnhanceModelView* model3() const { return m_model3; }
    EnhanceSizeView* pixelx1View() const { return m_pixelx1View; }
    EnhanceSizeView* pixelx2View() const { return m_pixelx2View; }
    EnhanceSizeView* pixelx4View() const { return m_pixelx4View; }
    QWidget* customPixelView() const { return m_customPixelView; }
    EnhanceModeSelectView* qualityFirstView() const { return m_qualityFirstView; }
    EnhanceModeSelectView* speedFirstVIew() const { return m_speedFirstVIew; }
    ImageSizeSelectViewController* imageSizeSelectViewController() const { return m_imageSizeSelectViewController; }
    EnhanceExportView* autoExportView() const { return m_autoExportView; }
    VyTButton* enhanceExportBtn() const { return m_enhanceExportBtn; }
    VyTButton* changeFileBtn() const { return m_changeFileBtn; }
    QLabel* setupLabel() const { return m_setupLabel; }
    QLabel* modeLabel() const { return m_modeLabel; }
    QLabel* pixelLabel() const { return m_pixelLabel; }
    QLabel* enhanceCountText() const { return m_enhanceCountText; }
    QLabel* enhanceProgress() const { return m_enhanceProgress; }
    QLabel* enhancingInfo3() const { return m_enhancingInfo3; }
    QWidget* enhanceStopMaskView() const { return m_enhanceStopMaskView; }
    VyTButton* stopCancelBtn() const { return m_stopCancelBtn; }
    VyTButton* enhanceRetryBtn() const { return m_enhanceRetryBtn; }
    QLabel* enhanceErrorIcon() const { return m_enhanceErrorIcon; }
    QStackedWidget* previewBox() const { return m_previewBox; }
    ZoomImageView* originImg() const { return m_previewBox->originImg(); }
    QWidget* zoomView() const { return m_zoomView; }
    QWidget* tipsView() const { return m_tipsView; }
    EnhancementLoadingImageView* loadingImage() const { return m_animeView; }
    QLabel* infoTypeLable() const { return m_previewBox->infoTypeLable(); }
    AddFileView* addFileView() const { return m_addFileView; }

    // ---- Model package, download panel, cache folder (...ModelCheck.cpp) --------------------
    // YES when the page's model package is present (the start button is then enabled); NO when
    // it is missing (its download is started and the panel shown) or, on a colorizer page, when
    // no colorization model exists (nothing is downloaded, the start button stays disabled).
    // A missing engine is unpacked in the background meanwhile.
    bool checkAndDownloadModelIfNeeded();
    // Takes effect on a later turn of the main loop, in call order: the panel shown or hidden,
    // its bar and text back at 0, the start button enabled exactly when the panel is hidden.
    void setDownloadViewVisible(bool visible);
    // A report of the package download, on the main queue; the type is ignored (the page hears
    // only its own kind). A failed end shows the failure sheet, a good one hides the panel and
    // runs a start that was waiting for the package.
    void progress(bool end, qint64 code, qint64 percent, quint64 type);
    void showDownloadFailureAlert();
    // "UIOPKKL1" (photo pages) or "UIOPKKL2" (video pages) in the engine's frame cache, emptied
    // for each new page of the kind; empty (logged) when it cannot be made.
    QString makeEnhancementCacheFolder();
    static QString cacheFolderName(qint64 pageType) { return QString::fromLatin1(enhancePageTraits(pageType).cacheFolderName); }
    TrackingAreaView* downloadView() const { return m_downloadView; }
    QLabel* downloadTitle() const { return m_downloadTitle; }
    GradientProgressView* downloadProgress() const { return m_downloadProgress; }
    QLabel* downloadProgressText() const { return m_downloadProgressText; }
    AlertWindowController* downloadFailureAlert() const;

    // ---- Enhancing panel (...Enhancing.cpp) -------------------------------------------------
    // The running look, set at every start and retry.
    void configureEnhancingView();
    // One tick of the 1 s clock: on a later turn, one second more in "hh:mm:ss" (hours unbounded).
    void updateEnhancingTime();
    static QString elapsedTimeText(qint64 seconds);
    void setElapsedTime(qint64 seconds) { m_elapsedTime = seconds; }
    // The scan line sweeps the preview top to bottom every 2 s, on the Dispatch clock, until stopped;
    // while the cloud placeholder is the preview, the placeholder's own bar sweeps instead.
    void startScanAnimation() { m_previewBox->startScanAnimation(); }
    void stopScanAnimation() { m_previewBox->stopScanAnimation(); }
    void showEnhancementFailure();
    // "Cancel" of the failure look: back to the settings.
    void cancelBtnClick();
    QLabel* enhancingTitle() const { return m_enhancingTitle; }
    QLabel* enhancingTip() const { return m_enhancingTip; }
    QLabel* enhancingLabel1() const { return m_enhancingLabel1; }
    QLabel* enhancingLabel2() const { return m_enhancingLabel2; }
    QLabel* enhancingLabel3() const { return m_enhancingLabel3; }
    QLabel* enhancingInfo1() const { return m_enhancingInfo1; }
    QLabel* enhancingInfo2() const { return m_enhancingInfo2; }
    ScanView* scanView() const { return m_previewBox->scanView(); }
    QVariantAnimation* animation() const { return m_previewBox->animation(); }

    // ---- Preview zoom and pan: EnhancePreviewZoomController ---------------------------------
    using PanState = EnhancePreviewZoomController::PanState;
    void openImageView(ZoomImageView* imageView, const QString& path) { m_zoom->openImageView(imageView, path); }
    void imageSliderChanged() { m_zoom->imageSliderChanged(); }
    void imageBlowUp() { m_zoom->imageBlowUp(); }
    void imageBlowDown() { m_zoom->imageBlowDown(); }
    // Ignored during a run.
    void handleScrollWheelEvent(double scrollingDeltaY) { m_zoom->handleScrollWheelEvent(scrollingDeltaY); }
    void handlePanGesture(QWidget* view, PanState state, const QPointF& location) { m_zoom->handlePanGesture(view, state, location); }
    void moveZoomPreviewImage(const QPointF& to, ZoomImageView* imageView) { m_zoom->moveZoomPreviewImage(to, imageView); }
    void refreshIKImageView() { m_zoom->refreshIKImageView(); }
    double imageSliderValue() const { return m_zoom->imageSliderValue(); }
    void setImageSliderValue(double value) { m_zoom->setImageSliderValue(value); }
    double imageSliderMaximum() const { return m_zoom->imageSliderMaximum(); }
    double baseContainerValue() const { return m_zoom->baseContainerValue(); }
    double zoomIncrementValue() const { return m_zoom->zoomIncrementValue(); }
    double lastZoomFactor() const { return m_zoom->lastZoomFactor(); }
    QPointF lastDragLocation() const { return m_zoom->lastDragLocation(); }
    SliderCell* imageSlider() const { return m_zoom->imageSlider(); }
    VyTButton* zoomInBtn() const { return m_zoom->zoomInBtn(); }
    VyTButton* zoomOutBtn() const { return m_zoom->zoomOutBtn(); }
    JtEventMonitor* scrollWheelMonitor() const { return m_zoom->scrollWheelMonitor(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The drop zone lies under the page and follows its size; a file dragged over the page
    // brings it to the front.
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;

private:
    class EngineDelegate;
    class DropZoneDelegate;
    class DownloadListener;

    void setUp();
    void setUpDropZone();
    void setUpSettings(const FileModel& first);
    void setUpModelTiles();
    void setUpSizeTiles(const QSizeF& size);
    void setUpModeTiles();
    void setUpPreview(const FileModel& first);
    void buildLayout();
    QWidget* buildPreviewColumn();
    void buildSettingsPanel();
    void setEnhancingControls(bool running);
    void endRunState();
    // The look of an ended run: the result and auto export, or the failure.
    void presentEnhancementEnd(const LocalEnhanceRunState& end);
    // A good end, which the run has recorded in the file: Export, the result's look, the auto export.
    void presentEnhancementResult(const std::shared_ptr<EnhancdModel>& record);
    // The package, a busy engine, the source, the sign-in of a cloud run; a refusal is shown.
    bool passesStartChecks(const FileModel& file, bool cloud);
    void reportStartGA(const FileModel& file);
    LocalEnhanceRun::Settings localRunSettings() const;
    void openExportSheet(const QString& folder);
    void handleStopAnswer(qint64 response);
    void setupVideoConfigurationView();
    void setupCloudModeViews();
    void startCloudEnhance();
    // The look of a cloud run at its end and where it executes (EnhancedFileViewControllerCloud*.cpp).
    void showCloudEnhanceEnd(const CloudEnhanceRunState& state, bool failed);
    void showCloudEnhanceSucceeded(const CloudEnhanceRunState& state);
    void showCloudEnhancePercentage(qint64 percent);
    void showCloudEnhanceExecutionSettings(bool useCloud);
    void showCloudEnhanceExecutionPanel(const CloudContextPtr& context, bool useCloud);
    void exportPendingCloudEnhanceResultTo(const std::shared_ptr<CloudEnhancePendingResult>& pending, const QString& folder);
    void setCloudEnhanceExportControlsEnabled(bool enabled);
    // The automatic export's folder chosen on the page; empty for the source's folder.
    QString cloudEnhanceExportFolder() const;

    NotificationCenter::Observer m_stoppedObserver = 0;
    std::unique_ptr<FileModelList> m_ownList;
    FileModelList* m_list = nullptr;
    qint64 m_fileType = 9;
    const EnhancePageTraits* m_traits = &enhancePageTraits(9);
    bool m_isSetUp = false;

    std::shared_ptr<QeZirozazevData> m_job;
    std::unique_ptr<LocalEnhanceRun> m_localRun;
    std::shared_ptr<EngineDelegate> m_repairDelegate;
    std::unique_ptr<DropZoneDelegate> m_dropZoneDelegate;
    QList<std::shared_ptr<EnhancdModel>> m_enhancdModel;
    QStringList m_exportFilesPath;
    QStringList m_enhanceGA;
    std::unique_ptr<DispatchTimer> m_timer;
    QPointer<AlertWindowController> m_alert;
    QPointer<ExportWindowController> m_exportWindowController;
    QString m_enhancedFolderPath;
    qint64 m_currentRow = 0;
    qint64 m_elapsedTime = 0;
    bool m_isStopEnhance = false;
    bool m_needStartEnhance = false;
    bool m_isEnhancing = false;
    bool m_isBackMainView = false;

    QStackedWidget* m_rightBox = nullptr;
    QWidget* m_setupView = nullptr;
    QWidget* m_enhancingView = nullptr;
    QLabel* m_setupLabel = nullptr;
    EnhanceModelView* m_model1 = nullptr;
    EnhanceModelView* m_model2 = nullptr;
    EnhanceModelView* m_model3 = nullptr;
    QLabel* m_pixelLabel = nullptr;
    EnhanceSizeView* m_pixelx1View = nullptr;
    EnhanceSizeView* m_pixelx2View = nullptr;
    EnhanceSizeView* m_pixelx4View = nullptr;
    QWidget* m_customPixelView = nullptr;
    QLabel* m_modeLabel = nullptr;
    EnhanceModeSelectView* m_qualityFirstView = nullptr;
    EnhanceModeSelectView* m_speedFirstVIew = nullptr;
    EnhanceItemView* m_itemView = nullptr;
    EnhanceExportView* m_autoExportView = nullptr;
    VyTButton* m_enhanceExportBtn = nullptr;
    QLabel* m_enhanceCountText = nullptr;
    VyTButton* m_changeFileBtn = nullptr;
    QLabel* m_enhancingTitle = nullptr;
    EnhancementLoadingImageView* m_animeView = nullptr;
    QLabel* m_enhanceProgress = nullptr;
    QLabel* m_enhancingInfo3 = nullptr;
    QLabel* m_enhanceErrorIcon = nullptr;
    VyTButton* m_enhanceRetryBtn = nullptr;
    VyTButton* m_stopCancelBtn = nullptr;
    QWidget* m_enhanceStopMaskView = nullptr;
    QLabel* m_enhanceStopText = nullptr;
    EnhancePreviewBoxView* m_previewBox = nullptr;
    QWidget* m_tipsView = nullptr;
    QLabel* m_watermark = nullptr;
    QWidget* m_zoomView = nullptr;
    // The file table (...FileList.cpp), destroyed before the table.
    void buildFileTable(QWidget* parent);
    std::unique_ptr<EnhancedFileTableController> m_fileTableController;
    QScrollArea* m_fileTableScrollView = nullptr;
    TableView* m_fileTable = nullptr;
    std::shared_ptr<FileModel> m_selectedFileModel;
    qint64 m_tableViewSelectedIndex = 0;
    AddFileView* m_addFileView = nullptr;
    ImageSizeSelectViewController* m_imageSizeSelectViewController = nullptr;

    // Model package, download panel and cache folder (...ModelCheck.cpp); enhancing panel and
    // scan line (...Enhancing.cpp).
    void buildDownloadPanel();
    void buildEnhancingPanel();
    // Points the panel's Stop/Cancel button, or the cloud card's one button, at Stop (running
    // look) or Cancel (failure look).
    void setStopCancelAction(void (EnhancedFileViewController::*action)());
    void setCloudCardButtonAction(void (EnhancedFileViewController::*action)());
    EnhancingPanelView* m_enhancingPanel = nullptr;
    void removeOwnCacheFolder();
    std::shared_ptr<DownloadListener> m_downloadListener;
    QPointer<AlertWindowController> m_downloadAlert;
    quint64 m_cacheFolderGeneration = 0;
    TrackingAreaView* m_downloadView = nullptr;
    QLabel* m_downloadTitle = nullptr;
    GradientProgressView* m_downloadProgress = nullptr;
    QLabel* m_downloadProgressText = nullptr;
    QLabel* m_enhancingTip = nullptr;
    QLabel* m_enhancingLabel1 = nullptr;
    QLabel* m_enhancingLabel2 = nullptr;
    QLabel* m_enhancingLabel3 = nullptr;
    QLabel* m_enhancingInfo1 = nullptr;
    QLabel* m_enhancingInfo2 = nullptr;
    // Result display (...ResultDisplay.cpp): the comparison buttons and the description card,
    // placed once the rest exists; the part of the set-up that belongs to them.
    void buildResultControls();
    void setComparisonButtonsShown(bool shown);
    void showSourceSizes(const QSizeF& size);
    void setUpResultDisplay();
    EnhanceModelSpecifyView* m_modelSpecifyView = nullptr;
    VyTButton* m_subfieldBtn = nullptr;
    VyTButton* m_splitBtn = nullptr;
    QWidget* m_zoomDivieLine = nullptr;
    double m_zoomInTrailConst = 0;
    bool m_isHoverModel1 = false;
    bool m_isHoverModel2 = false;
    bool m_isHoverModel3 = false;
    // The video tool's settings panel and cloud card (owned through the right-hand box).
    VideoEnhanceConfigurationView* m_videoEnhanceConfigurationView = nullptr;
    CloudVideoEnhancingView* m_cloudVideoEnhancingView = nullptr;
    std::unique_ptr<CloudEnhanceTipPresenter> m_cloudEnhanceTipPresenter;
    // Selection (...Selection.cpp): the last size chosen through the chooser, and the auto-export
    // switch as it was when the cloud mode was entered.
    std::shared_ptr<ImageSizeSelectItem> m_sizeItem;
    std::optional<bool> m_localAutoExportStateBeforeCloud;
    // The cloud run and its service check (EnhancedFileViewControllerCloud*.cpp draw it).
    std::unique_ptr<CloudEnhanceRun> m_cloudRun = std::make_unique<CloudEnhanceRun>(*this);
    CloudEnhanceExportFolderChooser m_cloudEnhanceExportFolderChooser;
    VyTButton* m_cloudRetryBtn = nullptr;
    qint64 m_currentEnhanceCount = 0;
    qint64 m_enhanceCount = 0;
    // Video frame preview: the view, and the outlets of it that the cloud run's look reaches.
    void buildVideoPreview();
    // A local video run begins: the preview box shows its frames, empty until the first pair.
    void showRunFramePreview();
    EnhanceVideoFramePreviewView* m_videoPrewView = nullptr;
    LayerImageView* m_leftPrewImageView = nullptr;
    LayerImageView* m_rightPrewImageView = nullptr;
    QLabel* m_rightEnhancedResolutionLable = nullptr;
    // Preview zoom and pan, over the preview box's panels; destroyed before them.
    std::unique_ptr<EnhancePreviewZoomController> m_zoom;
};
