// The video enhancement tool's settings panel on the page: making it in place of the page's own
// tiles, the cloud card and the cloud start.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QCursor>
#include <QHideEvent>
#include <QLabel>
#include <QStackedWidget>

#include "Dispatch.h"
#include "Model/FileModel.h"
#include "NetworkPathMonitor.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/CloudEnhanceTipPresenter.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "WindowController/AlertWindowController.h"
#include <ZuDizudor/VyTButton.h>

namespace {

// A cloud run uploads the whole video: the service takes none longer than this.
constexpr double kLongestCloudVideoSeconds = 1800;

// The panel's tile takes the place and name of the page's own, which goes.
template <class T>
void replaceOutlet(T*& outlet, T* tile)
{
    if (outlet == tile)
        return;
    const QString name = outlet ? outlet->objectName() : QString();
    delete outlet;
    outlet = tile;
    outlet->setObjectName(name);
}

} // namespace

bool EnhancedFileViewController::isCloudVideoEnhancementSelected() const
{
    return m_traits->cloudAvailable && m_videoEnhanceConfigurationView
        && m_videoEnhanceConfigurationView->selectedMode() == VideoEnhanceMode::cloud;
}

void EnhancedFileViewController::setupVideoConfigurationView()
{
    if (!m_traits->settingsPanel || InfoPlistModel::siteTag().contains(QLatin1String("KWT")))
        return;
    auto* panel = new VideoEnhanceConfigurationView(m_autoExportView, m_enhanceExportBtn, m_rightBox);
    m_rightBox->addWidget(panel);
    m_videoEnhanceConfigurationView = panel;

    const QList<EnhanceModelView*> models = panel->modelViews();
    replaceOutlet(m_model1, models.at(0));
    replaceOutlet(m_model2, models.at(1));
    replaceOutlet(m_model3, models.at(2));
    const QList<EnhanceSizeView*> sizes = panel->standardResolutionViews();
    replaceOutlet(m_pixelx1View, sizes.at(0));
    replaceOutlet(m_pixelx2View, sizes.at(1));
    replaceOutlet(m_pixelx4View, sizes.at(2));
    replaceOutlet(m_qualityFirstView, panel->qualityModeView());
    replaceOutlet(m_speedFirstVIew, panel->speedModeView());
    // While a stopped job winds down, the mask covers the settings that are shown: the panel's.
    m_enhanceStopMaskView->setParent(panel);
    m_enhanceStopMaskView->hide();

    m_cloudVideoEnhancingView = new CloudVideoEnhancingView(QRect(0, 0, 280, 680), m_rightBox);
    m_rightBox->addWidget(m_cloudVideoEnhancingView);
    connect(m_cloudVideoEnhancingView->stopButton(), &QAbstractButton::clicked, this, &EnhancedFileViewController::stopEnhance);
    // A cloud run watches the network from its start: the system's network back end loads once
    // the page is set up rather than on the run's first turn.
    DispatchQueue::main().async([] { NetworkPathMonitor::prepareSystemSource(); });
}

void EnhancedFileViewController::setupCloudModeViews()
{
    VideoEnhanceConfigurationView* panel = m_videoEnhanceConfigurationView;
    if (!panel)
        return;
    EnhanceModeSelectView* cloudRow = panel->cloudModeView();
    cloudRow->setDelegate(this);
    QPointer<EnhancedFileViewController> self = this;
    cloudRow->setMouseEntered([self] {
        if (self)
            self->showCloudEnhanceTip();
    });
    cloudRow->setMouseExited([self] {
        if (self)
            self->hideCloudEnhanceTip();
    });
    for (EnhanceSizeView* tile : panel->cloudResolutionViews())
        tile->setDelegate(this);
    panel->setMode(VideoEnhanceMode::quality);
}

void EnhancedFileViewController::showCloudEnhanceTip()
{
    // Only while the page is on screen in a window.
    if (!isVisible() || !window())
        return;
    if (!m_cloudEnhanceTipPresenter)
        m_cloudEnhanceTipPresenter = std::make_unique<CloudEnhanceTipPresenter>();
    m_cloudEnhanceTipPresenter->show(localizedString("Faster Processing, Better Results"), QCursor::pos(), window());
}

void EnhancedFileViewController::hideCloudEnhanceTip()
{
    if (m_cloudEnhanceTipPresenter)
        m_cloudEnhanceTipPresenter->hide(true);
}

void EnhancedFileViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_cloudEnhanceTipPresenter)
        m_cloudEnhanceTipPresenter->hide(false);
}

void EnhancedFileViewController::startCloudEnhance()
{
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file)
        return;
    if (file->enhanceDuration() > kLongestCloudVideoSeconds) {
        AlertWindowController::alertWithMiddleMessage(
            localizedString("Cloud Enhancement is currently unavailable for videos longer than 30 minutes."),
            localizedString("OK"), QString(), 0)
            ->beginSheetCompletionHandler(nullptr);
        return;
    }
    checkNetworkBeforeCloudEnhancement();
}
