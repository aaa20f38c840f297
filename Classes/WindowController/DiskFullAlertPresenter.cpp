/*
 * Answers each disk-full notification with a one-button alert queued on the main thread, from
 * construction until the destructor removes the observer.
 */
#include "WindowController/DiskFullAlertPresenter.h"

#include <QLabel> // AlertWindowController.h converts QPointer<QLabel>

#include "Dispatch.h"
#include "Manager/RepairFileManager.h"
#include "NotificationCenter.h"
#include "Utilities/Localization.h"
#include "WindowController/AlertWindowController.h"

DiskFullAlertPresenter::DiskFullAlertPresenter()
{
    // The observer captures nothing and calls a static method, so an alert that is already queued
    // can still open after the presenter is gone.
    m_observer = NotificationCenter::defaultCenter().addObserver(
        RepairFileManager::repairDiskFullNotification,
        [](const QString&, const QVariantMap&, const void*) { DispatchQueue::main().async([] { showDiskFullAlert(); }); });
}

DiskFullAlertPresenter::~DiskFullAlertPresenter()
{
    NotificationCenter::defaultCenter().removeObserver(m_observer);
}

void DiskFullAlertPresenter::showDiskFullAlert()
{
    AlertWindowController* alert = AlertWindowController::alertWithMiddleMessage(
        localizedString("Repair failed due to insufficient disk space. Please free up some disk space and try again."),
        localizedString("OK"), QString(), 0);
    alert->beginSheetCompletionHandler({});
}
