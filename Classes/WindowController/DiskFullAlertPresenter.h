#pragma once
// Tells the user when a repair found too little room on the save volume: while it exists, every
// RepairFileManager::repairDiskFullNotification opens the disk-full alert on the main thread
// (from whichever thread the engine posted it). The shell keeps one for the whole run.
#include <QtGlobal>

class DiskFullAlertPresenter
{
public:
    DiskFullAlertPresenter();
    ~DiskFullAlertPresenter();
    DiskFullAlertPresenter(const DiskFullAlertPresenter&) = delete;
    DiskFullAlertPresenter& operator=(const DiskFullAlertPresenter&) = delete;

    // The alert itself. Main thread.
    static void showDiskFullAlert();

private:
    quint64 m_observer = 0;
};
