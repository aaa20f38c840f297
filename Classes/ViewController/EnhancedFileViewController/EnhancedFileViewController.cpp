#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QPointer>
#include <QTimer>

#include "Dispatch.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Utilities/Utilities.h"

EnhancedFileViewController::EnhancedFileViewController(QWidget* parent)
    : QWidget(parent)
    , m_progressTimer(new QTimer(this))
    , m_repairDelegate(std::make_shared<IgnoringRepairFileDelegate>())
{
    QPointer<EnhancedFileViewController> self = this;
    m_stoppedObserver = NotificationCenter::defaultCenter().addObserver(
        EnhancementStoppedNotification, [self](const QString&, const QVariantMap&, const void*) {
            if (self)
                self->enhancementStopped();
        });
}

EnhancedFileViewController::~EnhancedFileViewController()
{
    NotificationCenter::defaultCenter().removeObserver(m_stoppedObserver);
}

void EnhancedFileViewController::enhancementStopped()
{
    m_isBack = true;
    m_previewPlaying = false;
    if (!Utilities::isEnhancing())
        return;
    Utilities::setIsEnhancing(false);
    // No cloud requests exist in this build to cancel.
    if (m_job)
        ModelHttpHelper::stop(m_job);
    // Removing the engine's folders may take a while on a large job.
    DispatchQueue::global().async([] { ModelHttpHelper::removeAllTempFile(); });
    m_progressTimer->stop();
}

quint64 EnhancedFileViewController::repairKindOfPageType(qint64 pageType)
{
    switch (pageType) {
    case 0:
    case 2:
    case 3:
        return VideoRepair;
    case 1:
    case 4:
    case 5:
        return PhotoRepair;
    default:
        return 8;
    }
}

void EnhancedFileViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const quint64 kind = repairKindOfPageType(m_fileType);
    if (kind != 8)
        RepairFileManager::defaultManager().setDelegateOf(kind, m_repairDelegate);
}
