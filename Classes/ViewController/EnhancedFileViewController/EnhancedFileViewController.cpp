/*
 * Builds the enhancement page and runs its set-up, file list and leaving. The constructor makes
 * the widgets and the clock; view() or the first show then runs the set-up once, which fills the
 * widgets from the first file and the page's traits. Files come through one list pointer, aimed
 * either at a list the page owns or at one lent to it, and changes to it are followed by a table
 * reload. The right-hand box switches between settings and progress panels. Stopping and
 * destruction both cut off running work first, so that late replies do not reach the page.
 */
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/AddFileView.h"
#include "ViewController/AddFileViewController/AddFileImportFlow.h"
#include "Dispatch.h"
#include "EnhancedFileViewControllerPrivate.h"
#include "Manager/RepairFileManager.h"
#include "Manager/Request/Request.h"
#include "Model/EnhancdModel.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableRowView.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeSelectViewController.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSettingsPanelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "ViewController/EnhancedFileViewController/CloudEnhanceTipPresenter.h"
#include <ZuDizudor/VyTButton.h>

#include <cmath>

namespace {

// Sets the object name and returns the widget with its own type, so creating, naming and assigning
// fit in one expression.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* label(QWidget* parent, const char* name)
{
    return named(new QLabel(parent), name);
}

} // namespace

EnhancedFileViewController::EnhancedFileViewController(QWidget* parent)
    : QWidget(parent)
    , m_ownList(std::make_unique<FileModelList>())
    , m_list(m_ownList.get())
    , m_localRun(std::make_unique<LocalEnhanceRun>(*this))
    , m_repairDelegate(std::make_shared<EngineDelegate>(this))
{
    buildLayout();
    buildEnhancingPanel();
    buildDownloadPanel();
    // The elapsed-time clock runs on the Dispatch clock, so tests can move it.
    QPointer<EnhancedFileViewController> self = this;
    // Ticks once a second. The block holds a guarded pointer, so a tick that arrives after the
    // page is gone does nothing.
    m_timer = std::make_unique<DispatchTimer>(DispatchQueue::main(), std::chrono::milliseconds(1000), [self] {
        if (self)
            self->updateEnhancingTime();
    });
}

EnhancedFileViewController::~EnhancedFileViewController()
{
    // Removed first, so a stop notification can no longer start enhancementStopped() while the
    // page is being taken apart.
    NotificationCenter::defaultCenter().removeObserver(m_stoppedObserver);
    // The children outlive this part of the page: nothing of theirs may call back into it.
    if (m_addFileView) {
        m_addFileView->setFileDelegate(nullptr);
        m_addFileView->setDragDelegate(nullptr);
    }
    if (m_imageSizeSelectViewController)
        m_imageSizeSelectViewController->setDelege(nullptr);
    // A cloud run and a service check of this page end with it; their late replies find no page.
    m_cloudRun->abandon();
    // A page torn down during a run stops its job; the runs give the busy flag back.
    if (m_isEnhancing && m_job)
        ModelHttpHelper::stop(m_job);
    m_localRun->abandon();
    m_timer->cancel();
    if (m_cloudEnhanceTipPresenter)
        m_cloudEnhanceTipPresenter->hide(false);
    stopScanAnimation();
    // The listener is taken off both kinds, 0 and 1, whichever of them this page used.
    for (quint64 kind : {0u, 1u})
        ModelHttpHelper::removeDownloadDelegate(m_downloadListener, kind);
    removeOwnCacheFolder();
}

// ---- Files -----------------------------------------------------------------------------------

QList<std::shared_ptr<FileModel>> EnhancedFileViewController::fileModels() const
{
    // Null entries are dropped, so a row number counts only real files: with A, null, B in the
    // list, B is row 1. The other methods here use these same row numbers.
    QList<std::shared_ptr<FileModel>> files;
    for (const auto& file : m_list->snapshot()) {
        if (file)
            files.append(file);
    }
    return files;
}

void EnhancedFileViewController::setFileModels(FileModelList& list)
{
    // The list is borrowed, so it has to outlive its use by this page. The pointer is moved over
    // before the page's own list is freed and so never points at a freed list.
    m_list = &list;
    m_ownList.reset();
    reloadFileTable();
}

void EnhancedFileViewController::setFileModels(const QList<std::shared_ptr<FileModel>>& models)
{
    // The new list is filled before the old one is let go. A list lent earlier is left untouched;
    // the page just stops using it.
    auto own = std::make_unique<FileModelList>();
    own->replaceAll(models);
    m_ownList = std::move(own);
    m_list = m_ownList.get();
    reloadFileTable();
}

void EnhancedFileViewController::replaceFileModels(const QList<std::shared_ptr<FileModel>>& models)
{
    // Changes the current list in place, so when it is a lent one its owner sees the new files
    // too.
    m_list->replaceAll(models);
    reloadFileTable();
}

void EnhancedFileViewController::removeFileModel(qsizetype index)
{
    const QList<std::shared_ptr<FileModel>> files = fileModels();
    if (index < 0 || index >= files.size())
        return;
    // Removed by the file itself, not by the index: the index counts without null entries and may
    // not match the position in the list.
    m_list->removeOne(files.at(index));
    reloadFileTable();
}

std::shared_ptr<FileModel> EnhancedFileViewController::fileAt(qsizetype row) const
{
    const QList<std::shared_ptr<FileModel>> files = fileModels();
    // A row out of range gives null, not an error. The set-up uses this to detect an empty page.
    return row >= 0 && row < files.size() ? files.at(row) : nullptr;
}

QString EnhancedFileViewController::currentEnhancementModeIdentifier() const
{
    // When the video configuration exists its mode decides and the two tiles are not looked at.
    // Otherwise a selected speed tile gives "Speed", and anything else, a missing tile included,
    // gives "Quality".
    if (m_videoEnhanceConfigurationView)
        return m_videoEnhanceConfigurationView->selectedMode().cacheIdentifier();
    return m_speedFirstVIew && m_speedFirstVIew->isSelected() ? QStringLiteral("Speed") : QStringLiteral("Quality");
}

quint64 EnhancedFileViewController::repairKindOfPageType(qint64 pageType)
{
    // 0 and 1 are the repair pages of video and photo; the enhancement tools say their own.
    if (pageType == 0)
        return VideoRepair;
    if (pageType == 1)
        return PhotoRepair;
    return enhancePageTraits(pageType).repairKind;
}

void EnhancedFileViewController::setJob(std::shared_ptr<QeZirozazevData> job)
{
    // Setting the same job again leaves its preview playing. For another job the stop comes before
    // the assignment, while m_job is still the old one.
    if (job != m_job)
        stopVideoPreviewPlayback(); // another job: the frame preview of the old one stops
    m_job = std::move(job);
}

AlertWindowController* EnhancedFileViewController::alert() const
{
    return m_alert;
}

ExportWindowController* EnhancedFileViewController::exportWindowController() const
{
    return m_exportWindowController;
}

AlertWindowController* EnhancedFileViewController::downloadFailureAlert() const
{
    return m_downloadAlert;
}

// ---- Layout ----------------------------------------------------------------------------------

void EnhancedFileViewController::buildLayout()
{
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the preview column all spare width, as the box on the right has a
    // fixed width.
    root->addWidget(buildPreviewColumn(), 1);

    // The right-hand box swaps one content widget: settings or the enhancing panel.
    m_rightBox = named(new QStackedWidget(this), "rightBox");
    m_rightBox->setFixedWidth(280);
    root->addWidget(m_rightBox);
    buildSettingsPanel();
    // The enhancing panel and the download panel: buildEnhancingPanel(), buildDownloadPanel().
    buildResultControls();

    // One button serves both actions, and the property is read at each click. While it is unset or
    // false a click starts the enhancement, once true it exports.
    connect(m_enhanceExportBtn, &QAbstractButton::clicked, this, [this] {
        if (m_enhanceExportBtn->property("exportAction").toBool())
            exportBtnClick();
        else
            startEnhance();
    });
    connect(m_changeFileBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::changeFileBtnClick);
    connect(m_fileTable, &TableView::selectionChanged, this, [this](int selected) {
        // Only rows that currently have a view are recoloured here. Others get their selection
        // from rowViewForRow() when they are built.
        for (int row : m_fileTable->shownRows()) {
            if (auto* rowView = qobject_cast<EnhancedFileTableRowView*>(m_fileTable->rowViewAtRow(row)))
                rowView->setSelected(row == selected);
        }
        tableViewSelectionDidChange();
    });
}

QWidget* EnhancedFileViewController::buildPreviewColumn()
{
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    m_previewBox = new EnhancePreviewBoxView(left);
    buildVideoPreview();
    leftLayout->addWidget(m_previewBox, 1);
    m_tipsView = named(new QWidget(left), "tipsView");
    new QLabel(m_tipsView);
    leftLayout->addWidget(m_tipsView);
    m_watermark = label(left, "watermark");
    leftLayout->addWidget(m_watermark);
    m_zoomView = named(new QWidget(left), "zoomView");
    const EnhancePreviewBoxView& box = *m_previewBox;
    // The views are matched by position, so their order has to follow the fields of Views.
    // Swapping the left and right containers would still compile and would pan the wrong picture.
    m_zoom = std::make_unique<EnhancePreviewZoomController>(
        EnhancePreviewZoomController::Views{m_previewBox, box.previewBoxView(), box.originImg(), box.previewSubfieldView(),
                                            box.leftImageContainer(), box.rightImageContainer(), box.leftPreviewImage(),
                                            box.rightPreviewImage(), box.previewSplitView()},
        m_zoomView);
    // The flag is read at each wheel event, so starting or ending a run needs no call to the
    // controller.
    m_zoom->setWheelBlocked([this] { return m_isEnhancing; });
    leftLayout->addWidget(m_zoomView);
    buildFileTable(left);
    // Replace sits beside the list it acts on, outside the right-hand box: the video tool's
    // settings panel takes that box's place and would hide it.
    auto* files = new QHBoxLayout;
    files->setContentsMargins(0, 0, 0, 0);
    files->addWidget(m_fileTableScrollView);
    m_changeFileBtn = named(new VyTButton(left), "changeFileBtn");
    files->addWidget(m_changeFileBtn, 0, Qt::AlignBottom);
    files->addStretch(1);
    leftLayout->addLayout(files);
    return left;
}

void EnhancedFileViewController::buildSettingsPanel()
{
    auto* panel = new EnhanceSettingsPanelView(m_rightBox);
    // The panel makes the tiles and buttons; the page only keeps pointers to them. Tile indexes 0,
    // 1 and 2 stand for the X1, X2 and X4 sizes in the size row.
    m_setupView = panel;
    m_setupLabel = panel->setupLabel();
    m_model1 = panel->modelTile(0);
    m_model2 = panel->modelTile(1);
    m_model3 = panel->modelTile(2);
    m_pixelLabel = panel->pixelLabel();
    m_pixelx1View = panel->sizeTile(0);
    m_pixelx2View = panel->sizeTile(1);
    m_pixelx4View = panel->sizeTile(2);
    m_customPixelView = panel->customPixelView();
    m_modeLabel = panel->modeLabel();
    m_qualityFirstView = panel->qualityFirstView();
    m_speedFirstVIew = panel->speedFirstView();
    m_itemView = panel->itemView();
    m_autoExportView = panel->autoExportView();
    m_enhanceExportBtn = panel->enhanceExportBtn();
    m_enhanceCountText = panel->enhanceCountText();
    m_enhanceStopMaskView = panel->enhanceStopMaskView();
    m_enhanceStopText = panel->enhanceStopText();
    m_rightBox->addWidget(m_setupView);
}

// ---- Set-up ----------------------------------------------------------------------------------

QWidget* EnhancedFileViewController::view()
{
    if (!m_isSetUp) {
        // Set before the set-up runs, so a call of view() from inside it returns at once. It also
        // stays set when the page had no file, so view() will not try again later.
        m_isSetUp = true;
        setUp();
    }
    return this;
}

void EnhancedFileViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    view();
}

void EnhancedFileViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The drop zone is in no layout and exists only after the set-up, so its size follows the page
    // here.
    if (m_addFileView)
        m_addFileView->setGeometry(rect());
}

void EnhancedFileViewController::setUp()
{
    const std::shared_ptr<FileModel> first = fileAt(0);
    if (!first)
        return; // an empty page stays inert
    m_isEnhancing = m_isBackMainView = m_isStopEnhance = m_needStartEnhance = false;
    m_currentRow = 0;
    stopVideoPreviewPlayback();
    // The first file is given its defaults before any panel is filled, because setUpSettings()
    // reads its size item for the size chooser.
    first->setSelectedModel(m_traits->defaultModel);
    // Kind 8 gets no delegate registered; the other kinds report to this page through
    // m_repairDelegate.
    if (m_traits->repairKind != 8)
        RepairFileManager::defaultManager().setDelegateOf(RepairFileType(m_traits->repairKind), m_repairDelegate);
    // Twice the source in both directions: 1920 x 1080 gives 3840 x 2160. This matches the X2 tile
    // selected in setUpSizeTiles() and the "2x" on the file card.
    first->setSizeItem(ImageSizeSelectItem::itemWithSize(first->size() * 2, 2));
    removeAllEnhancdModels();
    QPointer<EnhancedFileViewController> self = this;
    m_stoppedObserver = NotificationCenter::defaultCenter().addObserver(
        EnhancementStoppedNotification, [self](const QString&, const QVariantMap&, const void*) {
            if (self)
                self->enhancementStopped();
        });
    setUpDropZone();
    // Comes before showConfigurationView(), which shows the video configuration if there is one
    // and the common settings otherwise.
    setupVideoConfigurationView();
    showConfigurationView();
    setUpSettings(*first);
    setUpPreview(*first);
    m_enhancedFolderPath = makeEnhancementCacheFolder();
    RepairFileManager& engine = RepairFileManager::defaultManager();
    // The engine keeps separate folders for photo and video output, so only the one for this
    // page's type is set.
    if (isImageType())
        engine.setEnhancedFolderImagepath(m_enhancedFolderPath);
    else
        engine.setEnhancedFolderVideopath(m_enhancedFolderPath);
    // Building row 0 hands its file to the size chooser, so the reload comes after setUpSettings()
    // has made the chooser.
    reloadFileTable();
    setDownloadViewVisible(false);
    checkAndDownloadModelIfNeeded();
}

void EnhancedFileViewController::setUpDropZone()
{
    // The drop zone covers the page from below; a file dragged over the page brings it in front.
    m_addFileView = named(new AddFileView(this), "addFileView");
    AddFileImportFlow::attach(m_addFileView);
    m_dropZoneDelegate = std::make_unique<DropZoneDelegate>(this);
    m_addFileView->setFileDelegate(m_dropZoneDelegate.get());
    m_addFileView->setDragDelegate(m_dropZoneDelegate.get());
    m_dropZoneDelegate->watch(m_addFileView);
    m_addFileView->setVirtualLineInsets(VyEdgeInsets{103, 103, 103, 103});
    m_addFileView->setFillColor(ColorRepair::cellBackgroundColor());
    m_addFileView->setGeometry(rect());
    m_addFileView->lower();
    m_addFileView->show();
    // The drop zone lies beneath the other children, so the page itself has to accept drags as
    // well.
    setAcceptDrops(true);
}

// The settings, in the order their set-up reads: size chooser, models, the description card and
// comparison, the start button, sizes, modes, the file card, the sample's model.
void EnhancedFileViewController::setUpSettings(const FileModel& first)
{
    const EnhancePageTraits& traits = *m_traits;
    m_imageSizeSelectViewController = new ImageSizeSelectViewController(this);
    m_imageSizeSelectViewController->setDelege(this);
    m_imageSizeSelectViewController->setMaxWidth(traits.maxOutputWidth);
    m_imageSizeSelectViewController->setMinWidth(400);
    m_imageSizeSelectViewController->ssetSelectItem(first.sizeItem(), first.size());
    // The custom size view must already have a layout, since it is used here without a check.
    m_customPixelView->layout()->addWidget(m_imageSizeSelectViewController->view());
    setUpModelTiles();
    setUpResultDisplay();
    m_enhanceExportBtn->setText(localizedString(traits.startTitleKey));
    // Puts the shared button back to its start role, together with the start title set above.
    m_enhanceExportBtn->setProperty("exportAction", false);
    m_modeLabel->setText(localizedString(traits.modeTitleKey));
    setUpSizeTiles(first.size());
    setUpModeTiles();
    setupCloudModeViews();
    const QImage thumbnail = first.thumbnail();
    // The card falls back to the photo placeholder when the file has no thumbnail, whatever the
    // page's type.
    m_itemView->setImage(thumbnail.isNull() ? imageNamed(QStringLiteral("photoMissImage")) : thumbnail);
    m_itemView->setType(0);
    m_itemView->setPixelStr(QStringLiteral("2x"));
    VyTButtonCustom::setUIFillThemeColor(*m_enhanceExportBtn);
    VyTButtonCustom::updateLayout2(*m_enhanceExportBtn);
    m_enhanceCountText->setText(QStringLiteral("0/1"));
    m_enhanceStopText->setText(localizedString("It's stopping..."));
    setupSampleSelection();
    m_customPixelView->setVisible(traits.customSizeShown);
}

void EnhancedFileViewController::setUpModelTiles()
{
    m_setupLabel->setText(localizedString("AI Model"));
    m_model1->setIsSelected(true);
    EnhanceModelView* const tiles[] = {m_model1, m_model2, m_model3};
    for (EnhanceModelView* tile : tiles)
        tile->setDelegate(this);
    for (std::size_t i = 0; i < std::size(tiles); ++i) {
        // A negative entry means the tile is given no model type. Without the test -1 would turn
        // into 18446744073709551615 in the unsigned cast.
        if (m_traits->modelTiles[i] >= 0)
            tiles[i]->setModelType(quint64(m_traits->modelTiles[i]));
    }
    m_model3->setVisible(m_traits->thirdModelShown);
}

void EnhancedFileViewController::setUpSizeTiles(const QSizeF& size)
{
    m_pixelLabel->setText(localizedString("Resolution"));
    m_pixelx1View->titleLabel()->setText(QStringLiteral("X1"));
    m_pixelx2View->titleLabel()->setText(QStringLiteral("X2"));
    m_pixelx2View->setIsSelected(true);
    m_pixelx4View->titleLabel()->setText(QStringLiteral("X4"));
    for (EnhanceSizeView* tile : {m_pixelx1View, m_pixelx2View, m_pixelx4View})
        tile->setDelegate(this);
    showSourceSizes(size);
}

void EnhancedFileViewController::setUpModeTiles()
{
    // Agrees with currentEnhancementModeIdentifier(), which answers "Quality" unless the speed
    // tile is selected.
    m_qualityFirstView->setIsSelected(true);
    m_qualityFirstView->titleLabel()->setText(localizedString("Quality first"));
    m_qualityFirstView->setToolTip(localizedString("Quality first"));
    m_speedFirstVIew->titleLabel()->setText(localizedString("Speed first"));
    m_speedFirstVIew->setToolTip(localizedString("Speed first"));
    m_qualityFirstView->setDelegate(this);
    m_speedFirstVIew->setDelegate(this);
}

void EnhancedFileViewController::setUpPreview(const FileModel& first)
{
    m_previewBox->infoTypeLable()->setText(localizedString(m_traits->beforeKey));
    // Only a photo page opens its picture here; for other types the box keeps its current panel.
    if (isImageType()) {
        m_previewBox->setCurrentWidget(m_previewBox->previewBoxView());
        openImageView(m_previewBox->originImg(), first.filePath());
    }
    m_tipsView->hide();
    m_watermark->hide();
    m_changeFileBtn->setText(localizedString("Replace"));
    // One colour when normal or disabled, the hover colour when highlighted or pressed.
    const VyTColor replaceBackground = ColorRepair::enhanceViewAddBgColor();
    const VyTColor replaceHover = ColorRepair::enhanceViewAddBgHoverColor();
    m_changeFileBtn->setCornerRadius(4);
    m_changeFileBtn->setTitleColors({ColorRepair::enhanceViewAddTextColor()});
    m_changeFileBtn->setButtonStateColorWithNormal(replaceBackground, replaceHover, replaceHover, replaceBackground);
    VyTButtonCustom::updateLayout2(*m_changeFileBtn);
    m_zoomView->setVisible(m_traits->zoomShown);
    // Gives four images from one name, in the order normal, hover, hover, normal:
    // "enhanceView.zoomIn" is used first and last, "enhanceView.zoomIn_hover" twice between them.
    const auto states = [](const QString& name) {
        return buttonImages({name, name + QStringLiteral("_hover"), name + QStringLiteral("_hover"), name});
    };
    m_zoom->setUp(states(QStringLiteral("enhanceView.zoomOut")), states(QStringLiteral("enhanceView.zoomIn")));
}

// ---- Panels ----------------------------------------------------------------------------------

void EnhancedFileViewController::showConfigurationView()
{
    // The cloud panel's animation is stopped before the box turns to another panel, so it does not
    // run on unseen.
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->stopAnimating();
    if (m_videoEnhanceConfigurationView)
        m_rightBox->setCurrentWidget(m_videoEnhanceConfigurationView);
    else
        m_rightBox->setCurrentWidget(m_setupView);
}

void EnhancedFileViewController::showEnhancingViewForCurrentMode()
{
    // The cloud panel needs both the cloud mode and an existing view; if either is missing the
    // common enhancing panel is shown.
    if (isCloudVideoEnhancementSelected() && m_cloudVideoEnhancingView)
        m_rightBox->setCurrentWidget(m_cloudVideoEnhancingView);
    else
        m_rightBox->setCurrentWidget(m_enhancingView);
}

void EnhancedFileViewController::showError(const QString& key)
{
    AlertWindowController* alert = AlertWindowController::alertWithMiddleMessage(
        localizedString(key), localizedString("OK"), QString(), 6);
    // There is no completion handler: closing the alert leads to no further step.
    alert->beginSheetCompletionHandler(nullptr);
}

QString EnhancedFileViewController::pixelText(const QSizeF& size)
{
    // Fractions are cut off, not rounded, so 1919.9 x 1080 reads "1919x1080". Infinite or NaN
    // sides become 0, because converting them to an integer is undefined.
    const auto side = [](double v) { return std::isfinite(v) ? qint64(std::trunc(v)) : 0; };
    return QStringLiteral("%1x%2").arg(side(size.width())).arg(side(size.height()));
}

// ---- Leaving ---------------------------------------------------------------------------------

void EnhancedFileViewController::enhancementStopped()
{
    // Set even when nothing is running; an idle page then only drops its local run and preview and
    // returns.
    m_isBackMainView = true;
    m_localRun->abandon(); // later reports of its job change nothing
    stopVideoPreviewPlayback();
    if (!m_isEnhancing)
        return;
    cancelCloudEnhanceRequests();
    if (m_job) {
        ModelHttpHelper::stop(m_job);
        // Removing the engine's folders may take a while on a large job.
        DispatchQueue::global().async([] { ModelHttpHelper::removeAllTempFile(); });
    }
    m_timer->cancel();
    stopScanAnimation();
    // The clock is already cancelled, so no further tick adds to the count after it is back at 0.
    m_elapsedTime = 0;
    // Clearing the flag also gives the wheel zoom back, and it keeps the destructor from stopping
    // the same job a second time.
    m_isEnhancing = false;
}
