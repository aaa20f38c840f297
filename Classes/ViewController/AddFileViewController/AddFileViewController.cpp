#include "ViewController/AddFileViewController/AddFileViewController.h"

#include <QPointer>

#include "Dispatch.h"
#include "Manager/RepairFileManager.h"
#include "Utilities/Utilities.h"
#include "ViewController/NavigationViewController/NavigationItemView.h"

AddFileViewController::AddFileViewController(QWidget* parent)
    : QWidget(parent)
{
}

AddFileViewController::~AddFileViewController() = default;

void AddFileViewController::setFileCount(qsizetype count)
{
    m_fileCount = count;
}

void AddFileViewController::removeAll()
{
    QPointer<AddFileViewController> page = this;
    DispatchQueue::main().async([page] {
        if (page)
            page->setFileCount(0);
    });
}

bool AddFileViewController::removeEndAll()
{
    if (m_fileType != NavigationItemView::currentFunction())
        return false;
    RepairFileManager& engine = RepairFileManager::defaultManager();
    bool running = false;
    switch (m_fileType) {
    case VideoRepair:
        engine.setVideoDelegate({});
        running = engine.repairingVideo();
        break;
    case PhotoRepair:
        engine.setImageDelegate({});
        running = engine.repairingImage();
        break;
    case DocumentRepair:
        engine.setDocumentDelegate({});
        running = engine.repairingDocumnet();
        break;
    case AudioRepair:
        engine.setAudioDelegate({});
        running = engine.repairingAudio();
        break;
    default:
        return false;
    }
    if (!running)
        return false;
    engine.stopRepair();
    Utilities::setIsFixing(false);
    return true;
}
