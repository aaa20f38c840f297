#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/JtEventMonitor/JtEventMonitor.h"
#include "CustomUI/SliderCell.h"
#include "CustomUI/View/AddFileView.h"
#include "CustomUI/View/ZoomImageView.h"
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
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "ViewController/EnhancedFileViewController/CloudEnhanceTipPresenter.h"
#include <ZuDizudor/VyTButton.h>

#include <cmath>

namespace {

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
    m_timer = std::make_unique<DispatchTimer>(DispatchQueue::main(), std::chrono::milliseconds(1000), [self] {
        if (self)
            self->updateEnhancingTime();
    });
}

EnhancedFileViewController::~EnhancedFileViewController()
{
    NotificationCenter::defaultCenter().removeObserver(m_stoppedObserver);
    // The children outlive this part of the page: nothing of theirs may call back into it.
    m_fileTable->setDataSource(nullptr);
    if (m_addFileView) {
        m_addFileView->setFileDelegate(nullptr);
        m_addFileView->setDragDelegate(nullptr);
    }
    if (m_imageSizeSelectViewController)
        m_imageSizeSelectViewController->setDelege(nullptr);
    // A cloud run and a preflight of this page end with it; their late replies find no page.
    m_cloudEnhancePreflightID.reset();
    if (const auto preflight = std::exchange(m_cloudEnhancePreflightRequest, nullptr))
        preflight->cancel();
    if (const auto context = std::exchange(m_cloudEnhanceTaskContext, nullptr))
        context->cancel();
    if (m_isEnhancing) {
        // A page torn down during a run stops its job and clears the busy flag it holds.
        if (m_job)
            ModelHttpHelper::stop(m_job);
        Utilities::setIsEnhancing(false);
    }
    m_localRun->abandon();
    m_timer->cancel();
    if (m_cloudEnhanceTipPresenter)
        m_cloudEnhanceTipPresenter->hide(false);
    stopScanAnimation();
    for (quint64 kind : {0u, 1u})
        ModelHttpHelper::removeDownloadDelegate(m_downloadListener, kind);
    removeOwnCacheFolder();
}

// ---- Files -----------------------------------------------------------------------------------

QList<std::shared_ptr<FileModel>> EnhancedFileViewController::fileModels() const
{
    QList<std::shared_ptr<FileModel>> files;
    for (const auto& file : m_list->snapshot()) {
        if (file)
            files.append(file);
    }
    return files;
}

void EnhancedFileViewController::setFileModels(FileModelList& list)
{
    m_list = &list;
    m_ownList.reset();
    reloadFileTable();
}

void EnhancedFileViewController::setFileModels(const QList<std::shared_ptr<FileModel>>& models)
{
    auto own = std::make_unique<FileModelList>();
    own->replaceAll(models);
    m_ownList = std::move(own);
    m_list = m_ownList.get();
    reloadFileTable();
}

void EnhancedFileViewController::replaceFileModels(const QList<std::shared_ptr<FileModel>>& models)
{
    m_list->replaceAll(models);
    reloadFileTable();
}

void EnhancedFileViewController::removeFileModel(qsizetype index)
{
    const QList<std::shared_ptr<FileModel>> files = fileModels();
    if (index < 0 || index >= files.size())
        return;
    m_list->removeOne(files.at(index));
    reloadFileTable();
}

std::shared_ptr<FileModel> EnhancedFileViewController::fileAt(qsizetype row) const
{
    const QList<std::shared_ptr<FileModel>> files = fileModels();
    return row >= 0 && row < files.size() ? files.at(row) : nullptr;
}

QString EnhancedFileViewController::currentEnhancementModeIdentifier() const
{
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

// ---- Layout ----------------------------------------------------------------------------------

void EnhancedFileViewController::buildLayout()
{
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    m_previewBox = named(new QStackedWidget(left), "previewBox");
    buildResultPanels();
    buildVideoPreview(m_previewBox);
    leftLayout->addWidget(m_previewBox, 1);
    m_tipsView = named(new QWidget(left), "tipsView");
    new QLabel(m_tipsView);
    leftLayout->addWidget(m_tipsView);
    m_watermark = label(left, "watermark");
    leftLayout->addWidget(m_watermark);
    m_zoomView = named(new QWidget(left), "zoomView");
    auto* zoomLayout = new QHBoxLayout(m_zoomView);
    m_zoomOutBtn = named(new VyTButton(m_zoomView), "zoomOutBtn");
    m_zoomText = label(m_zoomView, "zoomText");
    m_zoomInBtn = named(new VyTButton(m_zoomView), "zoomInBtn");
    buildZoomControls(m_zoomView);
    zoomLayout->addWidget(m_zoomOutBtn);
    zoomLayout->addWidget(m_imageSlider, 1);
    zoomLayout->addWidget(m_zoomInBtn);
    zoomLayout->addWidget(m_zoomText);
    leftLayout->addWidget(m_zoomView);
    // The file list: one column of 152-wide rows under the preview.
    m_fileTableScrollView = named(new QScrollArea(left), "fileTableScrollView");
    m_fileTableScrollView->setFrameShape(QFrame::NoFrame);
    m_fileTableScrollView->setWidgetResizable(false);
    m_fileTableScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fileTableScrollView->setFixedSize(168, 90);
    m_fileTable = named(new TableView, "fileTable");
    m_fileTable->setFixedWidth(152);
    m_fileTable->setAllowsSelection(true);
    m_fileTable->setDataSource(this);
    m_fileTable->setRowHeight(84);
    m_fileTableScrollView->setWidget(m_fileTable);
    // Replace sits beside the list it acts on, outside the right-hand box: the video tool's
    // settings panel takes that box's place and would hide it.
    auto* files = new QHBoxLayout;
    files->setContentsMargins(0, 0, 0, 0);
    files->addWidget(m_fileTableScrollView);
    m_changeFileBtn = named(new VyTButton(left), "changeFileBtn");
    files->addWidget(m_changeFileBtn, 0, Qt::AlignBottom);
    files->addStretch(1);
    leftLayout->addLayout(files);
    root->addWidget(left, 1);

    // The right-hand box swaps one content widget: settings or the enhancing panel.
    m_rightBox = named(new QStackedWidget(this), "rightBox");
    m_rightBox->setFixedWidth(280);
    root->addWidget(m_rightBox);

    m_setupView = named(new QWidget(m_rightBox), "setupView");
    auto* setup = new QVBoxLayout(m_setupView);
    m_setupLabel = label(m_setupView, "setupLabel");
    setup->addWidget(m_setupLabel);
    m_model1 = named(new EnhanceModelView(m_setupView), "model1");
    m_model2 = named(new EnhanceModelView(m_setupView), "model2");
    m_model3 = named(new EnhanceModelView(m_setupView), "model3");
    // The tiles and the file card draw themselves and have no size of their own.
    for (EnhanceModelView* tile : {m_model1, m_model2, m_model3}) {
        tile->setFixedHeight(44);
        setup->addWidget(tile);
    }
    m_pixelLabel = label(m_setupView, "pixelLabel");
    setup->addWidget(m_pixelLabel);
    auto* sizes = new QHBoxLayout;
    const auto sizeTile = [this, sizes](const char* name) {
        auto* tile = named(new EnhanceSizeView(m_setupView), name);
        auto* tileLayout = new QVBoxLayout(tile);
        auto* title = new QLabel(tile);
        auto* size = new QLabel(tile);
        tileLayout->addWidget(title);
        tileLayout->addWidget(size);
        tile->setTitleLabel(title);
        tile->setSizeLabel(size);
        sizes->addWidget(tile);
        return tile;
    };
    m_pixelx1View = sizeTile("pixelx1View");
    m_pixelx2View = sizeTile("pixelx2View");
    m_pixelx4View = sizeTile("pixelx4View");
    setup->addLayout(sizes);
    m_customPixelView = named(new QWidget(m_setupView), "customPixelView");
    new QVBoxLayout(m_customPixelView);
    m_customPixelView->layout()->setContentsMargins(0, 0, 0, 0);
    // The chooser's tile has no size of its own either: two rows of text and fields.
    m_customPixelView->setFixedHeight(64);
    setup->addWidget(m_customPixelView);
    m_modeLabel = label(m_setupView, "modeLabel");
    setup->addWidget(m_modeLabel);
    auto* modes = new QHBoxLayout;
    const auto modeTile = [this, modes](const char* name) {
        auto* tile = named(new EnhanceModeSelectView(m_setupView), name);
        auto* tileLayout = new QVBoxLayout(tile);
        auto* title = new QLabel(tile);
        tileLayout->addWidget(title);
        tile->setTitleLabel(title);
        modes->addWidget(tile);
        return tile;
    };
    m_qualityFirstView = modeTile("qualityFirstView");
    m_speedFirstVIew = modeTile("speedFirstVIew");
    setup->addLayout(modes);
    m_itemView = named(new EnhanceItemView(m_setupView), "itemView");
    m_itemView->setFixedSize(112, 76);
    setup->addWidget(m_itemView);
    m_autoExportView = named(new EnhanceExportView(m_setupView), "autoExportView");
    setup->addWidget(m_autoExportView);
    m_enhanceExportBtn = named(new VyTButton(m_setupView), "enhanceExportBtn");
    setup->addWidget(m_enhanceExportBtn);
    m_enhanceCountText = label(m_setupView, "enhanceCountText");
    setup->addWidget(m_enhanceCountText);
    setup->addStretch(1);
    // Covers the settings while a stopped job winds down, so nothing can be started under it.
    m_enhanceStopMaskView = named(new QWidget(m_setupView), "enhanceStopMaskView");
    m_enhanceStopMaskView->setAttribute(Qt::WA_NoSystemBackground, false);
    m_enhanceStopMaskView->setAutoFillBackground(true);
    m_enhanceStopText = label(m_enhanceStopMaskView, "enhanceStopText");
    m_enhanceStopMaskView->hide();
    m_rightBox->addWidget(m_setupView);

    // The enhancing panel and the download panel: buildEnhancingPanel(), buildDownloadPanel().
    buildResultControls();

    connect(m_enhanceExportBtn, &QAbstractButton::clicked, this, [this] {
        if (m_enhanceExportBtn->property("exportAction").toBool())
            exportBtnClick();
        else
            startEnhance();
    });
    connect(m_changeFileBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::changeFileBtnClick);
    connect(m_fileTable, &TableView::selectionChanged, this, [this](int selected) {
        for (int row : m_fileTable->shownRows()) {
            if (auto* rowView = qobject_cast<EnhancedFileTableRowView*>(m_fileTable->rowViewAtRow(row)))
                rowView->setSelected(row == selected);
        }
        tableViewSelectionDidChange();
    });
}

// ---- Set-up ----------------------------------------------------------------------------------

QWidget* EnhancedFileViewController::view()
{
    if (!m_isSetUp) {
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
    if (m_addFileView)
        m_addFileView->setGeometry(rect());
}

void EnhancedFileViewController::setUp()
{
    const QList<std::shared_ptr<FileModel>> files = fileModels();
    if (files.isEmpty())
        return; // an empty page stays inert
    const std::shared_ptr<FileModel> first = files.first();

    m_isEnhancing = m_isBackMainView = m_isStopEnhance = m_needStartEnhance = false;
    m_currentRow = 0;
    stopVideoPreviewPlayback();
    const EnhancePageTraits& traits = *m_traits;
    first->setSelectedModel(traits.defaultModel);

    const quint64 kind = traits.repairKind;
    if (kind != 8)
        RepairFileManager::defaultManager().setDelegateOf(RepairFileType(kind), m_repairDelegate);

    first->setSizeItem(ImageSizeSelectItem::itemWithSize(first->size() * 2, 2));
    removeAllEnhancdModels();

    QPointer<EnhancedFileViewController> self = this;
    m_stoppedObserver = NotificationCenter::defaultCenter().addObserver(
        EnhancementStoppedNotification, [self](const QString&, const QVariantMap&, const void*) {
            if (self)
                self->enhancementStopped();
        });

    // The drop zone covers the page from below; a file dragged over the page brings it in front.
    m_addFileView = named(new AddFileView(this), "addFileView");
    m_dropZoneDelegate = std::make_unique<DropZoneDelegate>(this);
    m_addFileView->setFileDelegate(m_dropZoneDelegate.get());
    m_addFileView->setDragDelegate(m_dropZoneDelegate.get());
    m_dropZoneDelegate->watch(m_addFileView);
    m_addFileView->setVirtualLineInsets(VyEdgeInsets{103, 103, 103, 103});
    m_addFileView->setFillColor(ColorRepair::cellBackgroundColor());
    m_addFileView->setGeometry(rect());
    m_addFileView->lower();
    m_addFileView->show();
    setAcceptDrops(true);

    setupVideoConfigurationView();
    showConfigurationView();

    m_imageSizeSelectViewController = new ImageSizeSelectViewController(this);
    m_imageSizeSelectViewController->setDelege(this);
    m_imageSizeSelectViewController->setMaxWidth(traits.maxOutputWidth);
    m_imageSizeSelectViewController->setMinWidth(400);
    m_imageSizeSelectViewController->ssetSelectItem(first->sizeItem(), first->size());
    m_customPixelView->layout()->addWidget(m_imageSizeSelectViewController->view());

    m_setupLabel->setText(localizedString("AI Model"));
    m_model1->setIsSelected(true);
    for (EnhanceModelView* tile : {m_model1, m_model2, m_model3})
        tile->setDelegate(this);
    EnhanceModelView* const tiles[] = {m_model1, m_model2, m_model3};
    for (std::size_t i = 0; i < std::size(tiles); ++i) {
        if (traits.modelTiles[i] >= 0)
            tiles[i]->setModelType(quint64(traits.modelTiles[i]));
    }
    m_model3->setVisible(traits.thirdModelShown);
    setUpResultDisplay();
    m_enhanceExportBtn->setText(localizedString(traits.startTitleKey));
    m_enhanceExportBtn->setProperty("exportAction", false);
    m_modeLabel->setText(localizedString(traits.modeTitleKey));

    m_pixelLabel->setText(localizedString("Resolution"));
    const QSizeF size = first->size();
    m_pixelx1View->titleLabel()->setText(QStringLiteral("X1"));
    m_pixelx1View->sizeLabel()->setText(pixelText(size));
    m_pixelx2View->titleLabel()->setText(QStringLiteral("X2"));
    m_pixelx2View->sizeLabel()->setText(pixelText(size * 2));
    m_pixelx2View->setIsSelected(true);
    m_pixelx4View->titleLabel()->setText(QStringLiteral("X4"));
    m_pixelx4View->sizeLabel()->setText(pixelText(size * 4));
    for (EnhanceSizeView* tile : {m_pixelx1View, m_pixelx2View, m_pixelx4View})
        tile->setDelegate(this);
    if (m_videoEnhanceConfigurationView)
        m_videoEnhanceConfigurationView->updateSourceSize(size);

    m_qualityFirstView->setIsSelected(true);
    m_qualityFirstView->titleLabel()->setText(localizedString("Quality first"));
    m_qualityFirstView->setToolTip(localizedString("Quality first"));
    m_speedFirstVIew->titleLabel()->setText(localizedString("Speed first"));
    m_speedFirstVIew->setToolTip(localizedString("Speed first"));
    m_qualityFirstView->setDelegate(this);
    m_speedFirstVIew->setDelegate(this);
    setupCloudModeViews();

    QImage thumbnail = first->thumbnail();
    if (thumbnail.isNull())
        thumbnail = imageNamed(QStringLiteral("photoMissImage"));
    m_itemView->setImage(thumbnail);
    m_itemView->setType(0);
    m_itemView->setPixelStr(QStringLiteral("2x"));
    VyTButtonCustom::setUIFillThemeColor(*m_enhanceExportBtn);
    VyTButtonCustom::updateLayout2(*m_enhanceExportBtn);
    m_enhanceCountText->setText(QStringLiteral("0/1"));
    m_enhanceStopText->setText(localizedString("It's stopping..."));
    setupSampleSelection();

    m_customPixelView->setVisible(traits.customSizeShown);
    m_infoTypeLable->setText(localizedString(traits.beforeKey));
    if (isImageType()) {
        m_previewBox->setCurrentWidget(m_previewBoxView);
        openImageView(m_originImg, first->filePath());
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
    m_zoomView->setVisible(traits.zoomShown);
    setUpZoomControls();

    m_enhancedFolderPath = makeEnhancementCacheFolder();
    RepairFileManager& engine = RepairFileManager::defaultManager();
    if (isImageType())
        engine.setEnhancedFolderImagepath(m_enhancedFolderPath);
    else
        engine.setEnhancedFolderVideopath(m_enhancedFolderPath);
    reloadFileTable();
    setDownloadViewVisible(false);
    checkAndDownloadModelIfNeeded();
}

// ---- Panels ----------------------------------------------------------------------------------

void EnhancedFileViewController::showConfigurationView()
{
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->stopAnimating();
    if (m_videoEnhanceConfigurationView)
        m_rightBox->setCurrentWidget(m_videoEnhanceConfigurationView);
    else
        m_rightBox->setCurrentWidget(m_setupView);
}

void EnhancedFileViewController::showEnhancingViewForCurrentMode()
{
    if (isCloudVideoEnhancementSelected() && m_cloudVideoEnhancingView)
        m_rightBox->setCurrentWidget(m_cloudVideoEnhancingView);
    else
        m_rightBox->setCurrentWidget(m_enhancingView);
}

void EnhancedFileViewController::showError(const QString& key)
{
    AlertWindowController* alert = AlertWindowController::alertWithMiddleMessage(
        localizedString(key), localizedString("OK"), QString(), 6);
    alert->beginSheetCompletionHandler(nullptr);
}

QString EnhancedFileViewController::pixelText(const QSizeF& size)
{
    const auto side = [](double v) { return std::isfinite(v) ? qint64(std::trunc(v)) : 0; };
    return QStringLiteral("%1x%2").arg(side(size.width())).arg(side(size.height()));
}

bool EnhancedFileViewController::imageHasAlpha(const QString& path)
{
    return LocalEnhanceRun::imageHasAlpha(path);
}

// ---- Leaving ---------------------------------------------------------------------------------

void EnhancedFileViewController::enhancementStopped()
{
    m_isBackMainView = true;
    m_localRun->abandon(); // later reports of its job change nothing
    stopVideoPreviewPlayback();
    if (!m_isEnhancing)
        return;
    Utilities::setIsEnhancing(false);
    cancelCloudEnhanceRequests();
    if (m_job) {
        ModelHttpHelper::stop(m_job);
        // Removing the engine's folders may take a while on a large job.
        DispatchQueue::global().async([] { ModelHttpHelper::removeAllTempFile(); });
    }
    m_timer->cancel();
    stopScanAnimation();
    m_elapsedTime = 0;
    m_isEnhancing = false;
}
