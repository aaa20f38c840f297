// The page's answer to the user's settings: the model tiles, the output size (standard tiles,
// the custom size chooser, the cloud presets), the processing mode, and the auto-export switch
// across a visit to the cloud mode. Every choice is written into the current file and the summary
// card; then an earlier result made with exactly these settings is shown again instead of asking
// for a new run.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>

#include <array>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "Manager/GA/GABuriedManager.h"
#include "Model/CloudEnhance/CloudEnhanceVideoSize.h"
#include "Model/EnhancdModel.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/Localization.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewControllerPrivate.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBoxView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSettingsPanelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>

namespace {

// The index of view among tiles, -1 when it is none of them.
int tileIndex(std::initializer_list<const EnhanceSelectView*> tiles, const EnhanceSelectView* view)
{
    int index = 0;
    for (const EnhanceSelectView* tile : tiles) {
        if (tile == view)
            return index;
        ++index;
    }
    return -1;
}

QString factorText(qint64 factor)
{
    return QString::number(factor) + QLatin1Char('x');
}

} // namespace

std::shared_ptr<ImageSizeSelectItem> EnhancedFileViewController::makeSizeItem(double width, double height, qint64 value)
{
    auto item = std::make_shared<ImageSizeSelectItem>();
    item->setSize(QSizeF(width, height));
    item->setValue(value);
    return item;
}

void EnhancedFileViewController::didSelectView(EnhanceSelectView* view)
{
    // The settings are covered during a run; a selection then changes nothing. (No cloud result
    // download and no cloud preflight exist in this build to hold back or drop.)
    if (m_isEnhancing)
        return;
    const std::shared_ptr<FileModel> file = fileAt(0);
    if (!file)
        return;
    VideoEnhanceConfigurationView* panel = m_videoEnhanceConfigurationView;
    std::optional<VideoEnhanceMode> oldMode;
    if (panel)
        oldMode = panel->selectedMode();
    if (panel && selectCloudChoice(*panel, view, *file)) {
        refreshFileChoices();
        return;
    }
    const int modelTile = tileIndex({m_model1, m_model2, m_model3}, view);
    const int sizeTile = tileIndex({m_pixelx1View, m_pixelx2View, m_pixelx4View}, view);
    if (modelTile >= 0)
        selectModelTile(modelTile, *file);
    else if (sizeTile >= 0)
        selectSizeTile(sizeTile, *file);
    else if (view == m_qualityFirstView || view == m_speedFirstVIew)
        selectModeTile(view == m_speedFirstVIew, *file);
    // Cloud enhancement exists only for the general model; forbidding it while it is selected
    // puts the panel back in quality mode.
    if (modelTile >= 0 && panel)
        panel->setCloudModeAvailable(modelTile == 0);
    if (oldMode && panel) {
        const VideoEnhanceMode newMode = panel->selectedMode();
        if (VideoEnhanceMode::Case(newMode) != VideoEnhanceMode::Case(*oldMode)) {
            updateAutoExportState(oldMode, newMode);
            if (*oldMode == VideoEnhanceMode::cloud && newMode != VideoEnhanceMode::cloud)
                applySelectedStandardResolution(*file);
        }
    }
    // The file's card in the table shows the size and model just chosen.
    refreshFileChoices();
    restoreCachedEnhancementIfAvailable();
}

bool EnhancedFileViewController::selectCloudChoice(VideoEnhanceConfigurationView& panel, EnhanceSelectView* view, FileModel& file)
{
    if (view == panel.cloudModeView()) {
        if (!panel.isCloudModeAvailable())
            return true;
        const VideoEnhanceMode oldMode = panel.selectedMode();
        panel.setMode(VideoEnhanceMode::cloud);
        updateAutoExportState(oldMode, panel.selectedMode());
        applyCloudResolution(panel.selectedCloudResolution(), file);
        restoreCachedEnhancementIfAvailable();
        return true;
    }
    const std::optional<VideoEnhanceResolutionPreset> preset = panel.cloudResolutionPreset(view);
    if (!preset)
        return false;
    panel.selectCloudResolution(*preset);
    applyCloudResolution(*preset, file);
    restoreCachedEnhancementIfAvailable();
    return true;
}

void EnhancedFileViewController::selectModelTile(int tile, FileModel& file)
{
    const std::array<EnhanceModelView*, 3> models{m_model1, m_model2, m_model3};
    for (int i = 0; i < 3; ++i) {
        if (i != tile)
            models.at(i)->setIsSelected(false);
    }
    if (const qint32 model = m_traits->storedModels.at(tile); model >= 0)
        file.setSelectedModel(model);
    m_itemView->setType(models.at(tile)->modelType());
}

void EnhancedFileViewController::selectSizeTile(int tile, FileModel& file)
{
    const std::array<EnhanceSizeView*, 3> sizes{m_pixelx1View, m_pixelx2View, m_pixelx4View};
    constexpr std::array<qint64, 3> factors{1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        if (i != tile)
            sizes.at(i)->setIsSelected(false);
    }
    const qint64 k = factors.at(tile);
    const QSizeF source = file.size();
    file.setSizeItem(makeSizeItem(double(k) * source.width(), double(k) * source.height(), k));
    m_itemView->setPixelStr(factorText(k));
    if (m_imageSizeSelectViewController)
        m_imageSizeSelectViewController->updateNoSelectedUI();
}

void EnhancedFileViewController::selectModeTile(bool speed, FileModel& file)
{
    (speed ? m_qualityFirstView : m_speedFirstVIew)->setIsSelected(false);
    if (m_videoEnhanceConfigurationView)
        m_videoEnhanceConfigurationView->setMode(speed ? VideoEnhanceMode::speed : VideoEnhanceMode::quality);
    applySelectedStandardResolution(file);
    if (speed)
        GABuriedManager::defaultManager().fastEnhanceClickedGA(m_fileType);
}

void EnhancedFileViewController::sizeSelectUpdata(std::shared_ptr<ImageSizeSelectItem> item)
{
    if (m_isEnhancing)
        return;
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file)
        return;
    if (!item || item->size().width() == 0) {
        const QSizeF source = fileAt(0)->size();
        item = makeSizeItem(source.width(), source.height(), 1);
    }
    m_sizeItem = item;
    file->setSizeItem(item);
    refreshFileChoices();
    // Like every other size choice: a size without its own result shows the start button again,
    // so Export can never save a result made at another size.
    restoreCachedEnhancementIfAvailable();
}

void EnhancedFileViewController::didSelectCustomSize()
{
    if (m_isEnhancing)
        return;
    for (EnhanceSizeView* tile : {m_pixelx1View, m_pixelx2View, m_pixelx4View})
        tile->setIsSelected(false);
    m_itemView->setPixelStr(QStringLiteral("C"));

    std::shared_ptr<ImageSizeSelectItem> item;
    if (m_imageSizeSelectViewController)
        item = m_imageSizeSelectViewController->nowSelectItem();
    const std::shared_ptr<FileModel> first = fileAt(0);
    if ((!item || item->size().width() == 0) && first)
        item = makeSizeItem(first->size().width(), first->size().height(), 1);
    m_sizeItem = item;
    update();
    if (const std::shared_ptr<FileModel> file = fileAt(m_currentRow)) {
        file->setSizeItem(item);
        refreshFileChoices();
        restoreCachedEnhancementIfAvailable();
    }
}

void EnhancedFileViewController::makeFirstController()
{
    // Only a page on screen takes the focus; a hidden one would take it when shown later.
    if (isVisible())
        setFocus(Qt::OtherFocusReason);
}

void EnhancedFileViewController::applyCloudResolution(VideoEnhanceResolutionPreset preset, FileModel& file)
{
    const CloudEnhanceVideoSize size(preset.outputSize(file.size()));
    file.setSizeItem(makeSizeItem(double(size.width), double(size.height), preset == VideoEnhanceResolutionPreset::scale2 ? 2 : 0));
    m_itemView->setPixelStr(preset.title());
    if (m_imageSizeSelectViewController)
        m_imageSizeSelectViewController->updateNoSelectedUI();
}

void EnhancedFileViewController::applySelectedStandardResolution(FileModel& file)
{
    // A custom size leaves all three tiles deselected: it becomes the 2x size here.
    qint64 k = 2;
    if (m_pixelx1View->isSelected())
        k = 1;
    else if (m_pixelx4View->isSelected())
        k = 4;
    else
        m_pixelx2View->setIsSelected(true);
    const QSizeF source = file.size();
    file.setSizeItem(makeSizeItem(double(k) * source.width(), double(k) * source.height(), k));
    m_itemView->setPixelStr(factorText(k));
    if (m_imageSizeSelectViewController)
        m_imageSizeSelectViewController->updateNoSelectedUI();
}

void EnhancedFileViewController::updateAutoExportState(std::optional<VideoEnhanceMode> from, VideoEnhanceMode to)
{
    if (from && *from == to)
        return;
    if (to == VideoEnhanceMode::cloud) {
        // A cloud run always delivers its result itself.
        m_localAutoExportStateBeforeCloud = m_autoExportView->isAutoExport();
        m_autoExportView->setIsAutoExport(true);
        return;
    }
    if (!from || *from != VideoEnhanceMode::cloud)
        return; // quality and speed share the switch
    m_autoExportView->setIsAutoExport(m_localAutoExportStateBeforeCloud.value_or(false));
    m_localAutoExportStateBeforeCloud.reset();
}

void EnhancedFileViewController::restoreCachedEnhancementIfAvailable()
{
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file)
        return;
    const bool wasEnhanced = file->isEnhanced();
    file->setIsEnhanced(false);
    // A finished cloud run whose result is still remote would be offered here; no cloud run
    // finishes in this build.
    const std::shared_ptr<ImageSizeSelectItem> item = file->sizeItem();
    if (!item) {
        updateUIWhenModeChanged();
        return;
    }

    std::optional<QString> resolution;
    if (isCloudVideoEnhancementSelected())
        resolution = m_videoEnhanceConfigurationView->selectedCloudResolution().cacheIdentifier();
    const QString mode = currentEnhancementModeIdentifier();
    std::shared_ptr<EnhancdModel> match;
    for (const std::shared_ptr<EnhancdModel>& record : file->enhancdModels()) {
        if (record && record->selectedModel() == file->selectedModel()
            && record->matchesEnhancementResolution(resolution, item->size())
            && record->enhancementModeIdentifier() == mode) {
            match = record;
            break;
        }
    }
    if (match) {
        file->setEnhancedFilePaths(match->outFilePath());
        file->setIsCompleteEnhanced(match->isEnhanced());
        // The frame preview reads the shown result's folders from the page's job.
        std::shared_ptr<QeZirozazevData> job = m_job ? m_job : std::make_shared<QeZirozazevData>();
        job->setInpathTemp(match->inTempPath());
        job->setOutpathTemp(match->outTempPath());
        setJob(job);
        file->setIsEnhanced(true);
    }
    if (wasEnhanced || file->isEnhanced())
        updateUIWhenModeChanged();
}

void EnhancedFileViewController::updateUIWhenModeChanged()
{
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file)
        return;
    const bool enhanced = file->isEnhanced();
    if (enhanced)
        showEnhancedLook(file);
    else
        showSourceLook();
    m_enhanceCountText->setText(enhanced ? QStringLiteral("1/1") : QStringLiteral("0/1"));
    m_enhanceExportBtn->setText(localizedString(enhanced ? "Export" : m_traits->startTitleKey));
    m_enhanceExportBtn->setProperty("exportAction", enhanced);
    VyTButtonCustom::updateLayout2(*m_enhanceExportBtn);
}

void EnhancedFileViewController::showEnhancedLook(const std::shared_ptr<FileModel>& file)
{
    const std::shared_ptr<ImageSizeSelectItem> item = file->sizeItem();
    m_tipsView->show();
    if (isImageType()) {
        m_watermark->show();
        setComparisonButtonsShown(true);
        if (item) {
            m_previewBox->infoResolutionEnhancedLable()->setText(pixelText(item->size()));
            m_previewBox->splitInfoResolutionEnhancedLable()->setText(pixelText(item->size()));
        }
        imagePreviewMode2BtnClick();
        return;
    }
    if (item)
        m_rightEnhancedResolutionLable->setText(pixelText(item->size()));
    if (isCloudVideoEnhancementSelected()) {
        // A cloud result is saved whole: the source video stays in the preview.
        showSourceVideo(file);
        m_tipsView->hide();
    } else {
        showVideoEnhancementResult();
    }
}

void EnhancedFileViewController::showSourceLook()
{
    if (isImageType()) {
        m_previewBox->setCurrentWidget(m_previewBox->previewBoxView());
        openImageView(m_previewBox->originImg(), fileAt(0)->filePath());
        m_watermark->hide();
        setComparisonButtonsShown(false);
    } else if (const std::shared_ptr<FileModel> first = fileAt(0)) {
        // The source's own view: no result frames of other settings stay on screen.
        showSourceVideo(first);
    }
    m_tipsView->hide();
}

void EnhancedFileViewController::setupSampleSelection()
{
    const std::shared_ptr<FileModel> first = fileAt(0);
    if (!first)
        return;
    const int tile = EnhanceSettingsPanelView::sampleModelTile(QFileInfo(first->filePath()).completeBaseName());
    if (tile < 0)
        return;
    EnhanceModelView* model = std::array<EnhanceModelView*, 3>{m_model1, m_model2, m_model3}.at(tile);
    // A tile that was not selected reports itself too; applying the choice twice is harmless.
    model->setIsSelected(true);
    didSelectView(model);
}
