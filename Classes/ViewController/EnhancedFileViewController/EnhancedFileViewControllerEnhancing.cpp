// The workspace's enhancing panel: which look it shows and what its buttons do, the elapsed-time
// clock, the scan line over the preview. The panel's widgets are EnhancingPanelView's.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>

#include "Dispatch.h"
#include "Model/FileModel.h"
#include "Utilities/Localization.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancePreviewBoxView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhancingPanelView.h"
#include <ZuDizudor/VyTButton.h>

// Creates the enhancing panel and switches it, together with the cloud card when there is one,
// between a running and a failed look. Each switch also changes what the buttons do: they stop the
// run while it works and return to the configuration view after a failure. The card takes its
// texts from the panel, so the panel is updated first in both cases. The panel has to be built
// before the other methods that touch its widgets are called. The elapsed time lives in one
// counter that feeds both places.
void EnhancedFileViewController::buildEnhancingPanel()
{
    auto* panel = new EnhancingPanelView(m_rightBox);
    m_enhancingPanel = panel;
    // Both members point to the same widget: one keeps the concrete type for the look changes, the
    // other serves as the page shown in the right box.
    m_enhancingView = panel;
    m_enhancingTitle = panel->enhancingTitle();
    m_animeView = panel->animeView();
    m_enhanceProgress = panel->enhanceProgress();
    m_enhanceErrorIcon = panel->enhanceErrorIcon();
    m_enhancingTip = panel->enhancingTip();
    m_enhancingLabel1 = panel->label(0);
    m_enhancingInfo1 = panel->info(0);
    m_enhancingLabel2 = panel->label(1);
    m_enhancingInfo2 = panel->info(1);
    m_enhancingLabel3 = panel->label(2);
    m_enhancingInfo3 = panel->info(2);
    m_enhanceRetryBtn = panel->enhanceRetryBtn();
    m_stopCancelBtn = panel->stopCancelBtn();
    m_cloudRetryBtn = panel->cloudRetryBtn();
    m_rightBox->addWidget(m_enhancingView);
    connect(m_enhanceRetryBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::retryBtnClick);
    // This is only the first connection; setStopCancelAction replaces it whenever the look
    // changes.
    connect(m_stopCancelBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::stopEnhance);
    connect(m_cloudRetryBtn, &QAbstractButton::clicked, this, &EnhancedFileViewController::checkCloudEnhanceNetworkManually);
}

void EnhancedFileViewController::configureEnhancingView()
{
    const std::shared_ptr<FileModel> first = fileAt(0);
    // Has to run before the card is reset below, which copies the label and info texts from the
    // panel. An empty file list gives an empty name.
    m_enhancingPanel->showRunningLook(isColorizer(), first ? QFileInfo(first->filePath()).fileName() : QString());
    setStopCancelAction(&EnhancedFileViewController::stopEnhance);
    if (m_cloudVideoEnhancingView) {
        // The card repeats the panel's rows; a failed card turns back to its running look here.
        m_cloudVideoEnhancingView->reset(localizedString("Cloud Enhancement in Progress..."), localizedString("Cloud AI processing..."),
                                         m_enhancingLabel1->text(), m_enhancingInfo1->text(), m_enhancingLabel2->text(),
                                         m_enhancingInfo2->text(), m_enhancingLabel3->text(), m_enhancingInfo3->text());
        setCloudCardButtonAction(&EnhancedFileViewController::stopEnhance);
    }
}

void EnhancedFileViewController::setStopCancelAction(void (EnhancedFileViewController::*action)())
{
    // Drops the page's earlier click connections first. Without this, one click after a failure
    // would run both stopEnhance and cancelBtnClick, and repeated runs would pile up connections.
    disconnect(m_stopCancelBtn, &QAbstractButton::clicked, this, nullptr);
    connect(m_stopCancelBtn, &QAbstractButton::clicked, this, action);
}

// Does the same for the card's button. The card must exist, so both callers test for it first.
void EnhancedFileViewController::setCloudCardButtonAction(void (EnhancedFileViewController::*action)())
{
    QAbstractButton* button = m_cloudVideoEnhancingView->stopButton();
    disconnect(button, &QAbstractButton::clicked, this, nullptr);
    connect(button, &QAbstractButton::clicked, this, action);
}

QString EnhancedFileViewController::elapsedTimeText(qint64 seconds)
{
    // Negative input counts as zero. For example, 3725 seconds gives 1 hour, 125 / 60 = 2 minutes
    // and 5 seconds, shown as 01:02:05. Two digits are a minimum width, so 360000 seconds reads
    // 100:00:00.
    const qint64 t = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(t / 3600, 2, 10, QLatin1Char('0'))
        .arg(t % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(t % 60, 2, 10, QLatin1Char('0'));
}

// Counts calls and does not read a clock: each call adds one second, so the caller's rhythm
// decides how true the time is.
void EnhancedFileViewController::updateEnhancingTime()
{
    QPointer<EnhancedFileViewController> self = this;
    // The counter and the labels change on the main queue, and the page may be gone by the time
    // the block runs.
    DispatchQueue::main().async([self] {
        if (!self)
            return;
        ++self->m_elapsedTime;
        self->m_enhancingInfo3->setText(elapsedTimeText(self->m_elapsedTime));
        if (self->m_cloudVideoEnhancingView)
            self->m_cloudVideoEnhancingView->updateElapsedTime(elapsedTimeText(self->m_elapsedTime));
    });
}

void EnhancedFileViewController::showEnhancementFailure()
{
    m_enhancingPanel->showFailureLook();
    setStopCancelAction(&EnhancedFileViewController::cancelBtnClick);
    if (m_cloudVideoEnhancingView) {
        // Title and tip are read from the panel after its failure look is set, so the card shows
        // the same message.
        m_cloudVideoEnhancingView->showFailure(m_enhancingTitle->text(), m_enhancingTip->text());
        setCloudCardButtonAction(&EnhancedFileViewController::cancelBtnClick);
    }
}

// Only changes the view; it does not stop a run.
void EnhancedFileViewController::cancelBtnClick()
{
    showConfigurationView();
}
