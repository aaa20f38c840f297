// A cloud run's progress on the page: the one percentage the user sees, which never goes down
// within a run, and the local engine's frames while the fallback works.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QLabel>

#include "CustomUI/View/LayerImageView.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"

void EnhancedFileViewController::cloudEnhanceRunProgressed(const CloudEnhanceRunState& state)
{
    showCloudEnhancePercentage(state.percent);
    if (state.phase != CloudEnhanceRunState::Phase::local)
        return;
    if (m_rightPrewImageView && !m_rightPrewImageView->image().isNull())
        updateEnhancingVideoFrameCount();
    else
        updateTableSelectionVideo();
}

void EnhancedFileViewController::showCloudEnhancePercentage(qint64 percent)
{
    if (m_enhanceProgress)
        m_enhanceProgress->setText(QString::number(percent) + QLatin1Char('%'));
    if (m_cloudVideoEnhancingView)
        m_cloudVideoEnhancingView->updateProgress(percent);
}
