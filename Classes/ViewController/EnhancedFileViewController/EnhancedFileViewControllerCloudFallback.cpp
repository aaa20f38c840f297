// The page's side of a cloud run's local fallback: how the run looks while it executes in the
// cloud or on the local engine, and the return of the auto-export switch after a cloud run. The
// fallback itself and its reconciliation are the run's (CloudEnhanceRunFallback.cpp).
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QImage>
#include <QLabel>
#include <QStackedWidget>

#include "CustomUI/View/LayerImageView.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Utilities/Localization.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/EnhancementLoadingImageView.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>

// ---- Presentation of a run -----------------------------------------------------------------------

void EnhancedFileViewController::cloudEnhanceRunExecutionChanged(const CloudEnhanceRunState& state, const CloudContextPtr& context)
{
    const bool useCloud = state.phase == CloudEnhanceRunState::Phase::cloud;
    stopVideoPreviewPlayback();
    showCloudEnhanceExecutionSettings(useCloud);
    if (m_autoExportView)
        m_autoExportView->setIsAutoExport(true);
    const std::shared_ptr<FileModel> file = context ? context->model->model : nullptr;
    if (m_rightPrewImageView)
        m_rightPrewImageView->setImage(QImage());
    if (m_rightEnhancedResolutionLable && file)
        m_rightEnhancedResolutionLable->setText(pixelText(file->sizeItem() ? file->sizeItem()->size() : file->size()));
    showEnhancingViewForCurrentMode();
    showCloudEnhanceExecutionPanel(context, useCloud);
    showCloudEnhancePercentage(state.percent);
}

// The settings the run executes with: the general model, quality mode and 2x for the local
// engine, the chosen cloud resolution in the cloud.
void EnhancedFileViewController::showCloudEnhanceExecutionSettings(bool useCloud)
{
    if (m_videoEnhanceConfigurationView)
        m_videoEnhanceConfigurationView->setMode(useCloud ? VideoEnhanceMode::cloud : VideoEnhanceMode::quality);
    if (m_qualityFirstView)
        m_qualityFirstView->setIsSelected(!useCloud);
    if (m_speedFirstVIew)
        m_speedFirstVIew->setIsSelected(false);
    for (auto [view, selected] : {std::pair{m_model1, true}, std::pair{m_model2, false}, std::pair{m_model3, false}}) {
        if (view)
            view->setIsSelected(selected);
    }
    if (m_itemView && m_model1)
        m_itemView->setType(m_model1->modelType());
    if (!useCloud) {
        for (auto [view, selected] : {std::pair{m_pixelx1View, false}, std::pair{m_pixelx4View, false}, std::pair{m_pixelx2View, true}}) {
            if (view)
                view->setIsSelected(selected);
        }
    }
    if (m_itemView && useCloud)
        m_itemView->setPixelStr(m_videoEnhanceConfigurationView ? m_videoEnhanceConfigurationView->selectedCloudResolution().title()
                                                                : QStringLiteral("2x"));
    else if (m_itemView)
        m_itemView->setPixelStr(QStringLiteral("2x"));
}

// The enhancing panel: the cloud card with its placeholder preview, or the local engine's frames
// with the re-check button while the local output is not yet made.
void EnhancedFileViewController::showCloudEnhanceExecutionPanel(const CloudContextPtr& context, bool useCloud)
{
    if (m_cloudRetryBtn)
        m_cloudRetryBtn->hide();
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->stopAnimating();
    if (m_animeView)
        m_animeView->stopAnimating();
    if (useCloud) {
        if (m_cloudVideoEnhancingView)
            m_cloudVideoEnhancingView->startAnimating();
        showCloudEnhancePreviewPlaceholder(context ? context->model->model : nullptr);
        startScanAnimation();
        return;
    }
    if (m_cloudRetryBtn && context && !context->isLocalFinished)
        m_cloudRetryBtn->show();
    if (m_enhancingTip)
        m_enhancingTip->setText(localizedString("This may take some time but it's always worth the wait."));
    if (m_animeView)
        m_animeView->startAnimating();
    stopScanAnimation();
    if (m_previewBox && m_videoPrewView)
        m_previewBox->setCurrentWidget(m_videoPrewView);
    updateTableSelectionVideo();
}

// ---- Giving the auto-export switch back ----------------------------------------------------------

void EnhancedFileViewController::resetCloudFallbackExportPermission()
{
    // A service check still out is dropped (the run has ended or never started by now).
    m_cloudRun->abandon();
    if (isCloudVideoEnhancementSelected())
        return;
    if (const std::optional<bool> saved = std::exchange(m_localAutoExportStateBeforeCloud, std::nullopt))
        m_autoExportView->setIsAutoExport(*saved);
}
