#pragma once
// The workspace's small listener objects, shared by its sources. The engine client and the repair
// engine hold them weakly and call them on their own threads; each hops to the main queue behind
// a QPointer, so a page that is gone hears nothing.
#include <QEvent>
#include <QPointer>

#include <memory>

#include "CustomUI/View/AddFileView.h"
#include "Dispatch.h"
#include "Manager/RepairFileDelegate.h"
#include "Model/GeneralProgress.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

// The room the zoom bar keeps for the two comparison buttons while they show.
inline constexpr double kComparisonButtonsRoom = 86;

// The page as the repair engine's delegate of its kind: only the end of an import matters.
class EnhancedFileViewController::EngineDelegate : public IgnoringRepairFileDelegate
{
public:
    explicit EngineDelegate(EnhancedFileViewController* page) : m_page(page) {}

    void importFileFinished(const std::shared_ptr<FileModel>& model) override
    {
        QPointer<EnhancedFileViewController> page = m_page;
        DispatchQueue::main().async([page, model] {
            if (page)
                page->importFileFinished(model);
        });
    }

private:
    QPointer<EnhancedFileViewController> m_page;
};

// The page as its drop zone's delegate: a drag over the zone keeps it in front until the drag
// leaves; what a drop imports reaches the page through the repair engine's import end. A drop
// puts the zone back under the page whatever the import then does (a refused drop tells the
// page nothing, and a zone left in front would cover its controls).
class EnhancedFileViewController::DropZoneDelegate : public QObject, public AddFileViewDelegate, public DragDelegate
{
public:
    explicit DropZoneDelegate(EnhancedFileViewController* page) : m_page(page) {}

    void watch(AddFileView* zone) { zone->installEventFilter(this); }

    void isGetFileInfo(bool, bool) override {}
    void draggingEntered() override
    {
        if (m_page)
            m_page->draggingEntered();
    }
    void draggingExited() override
    {
        if (m_page)
            m_page->draggingExited();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Drop) {
            QPointer<EnhancedFileViewController> page = m_page;
            DispatchQueue::main().async([page] {
                if (page)
                    page->draggingExited();
            });
        }
        return false;
    }

private:
    QPointer<EnhancedFileViewController> m_page;
};

// The page as listener of its model package's download. The engine client already calls on the
// main queue; the report is posted once more, so it takes effect on a later turn.
class EnhancedFileViewController::DownloadListener : public GeneralProgress
{
public:
    explicit DownloadListener(EnhancedFileViewController* page) : m_page(page) {}

    bool progress(bool end, qint64 code, qint64 percent, quint64 type) override
    {
        QPointer<EnhancedFileViewController> page = m_page;
        DispatchQueue::main().async([page, end, code, percent, type] {
            if (page)
                page->progress(end, code, percent, type);
        });
        return true;
    }

private:
    QPointer<EnhancedFileViewController> m_page;
};
