/*
 * Hosts the preview content in a sheet and connects it to the caller. beginSheet() presents the
 * sheet, wires the content's blocks in windowDidLoad() and then hands over the file. The close
 * button, Escape and the window manager's close all lead to reportClose(), which sends the closing
 * event once and stops playback.
 */
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"

#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Model/FileViewModel.h"
#include "Model/PreviewViewModel.h"
#include "Utilities/QeLog.h"
#include "ViewController/RepairedFileViewController/PreviewCollectionViewController.h"

FilePreviewWindowController::FilePreviewWindowController()
{
    setObjectName(QStringLiteral("FilePreviewWindowController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("box"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    m_collectionViewController = new PreviewCollectionViewController(box);
    boxLayout->addWidget(m_collectionViewController);
    resize(960, 600);
}

// Deleting the content also takes it out of its parent's list of children, so the base destructor
// does not delete it a second time.
FilePreviewWindowController::~FilePreviewWindowController()
{
    // The content goes first: it stops the players while the window still stands.
    delete m_collectionViewController;
}

VyTButton* FilePreviewWindowController::aiExpandButton() const
{
    return m_collectionViewController->aiExpandBtn();
}

VyTButton* FilePreviewWindowController::colorizeButton() const
{
    return m_collectionViewController->colorizeBtn();
}

void FilePreviewWindowController::windowDidLoad()
{
    PreviewCollectionViewController* content = m_collectionViewController;
    content->curWC = this;
    content->hideAIActionButtons = m_hideAIActionButtons;
    content->usePreviewFileType = m_usePreviewFileType;
    content->previewFileType = m_previewFileType;
    QPointer<FilePreviewWindowController> self(this);
    content->closePreviewBlock = [self] {
        if (self)
            self->closePreview();
    };
    // The sheet is gone before a block runs, so what the block opens is not under it.
    content->aiExpandBlock = [self] {
        if (!self)
            return;
        // Copied before the sheet closes, because closing can delete this window and the member
        // along with it.
        const std::function<void()> run = self->aiExpandBlock;
        self->closePreview();
        if (run)
            DispatchQueue::main().async(run);
    };
    // The sheet closes even when no output is shown; the caller's block is then left out.
    content->aiColorizeBlock = [self](const std::shared_ptr<PreviewViewModel>& chosen) {
        if (!self)
            return;
        const auto run = self->aiColorizeBlock;
        self->closePreview();
        if (run && chosen)
            DispatchQueue::main().async([run, chosen] { run(chosen); });
    };
    // Builds the widgets, whose layout depends on the type and the AI setting, so both have to be
    // assigned above this call.
    content->view();
}

void FilePreviewWindowController::beginSheet(const std::shared_ptr<FileViewModel>& viewModel)
{
    m_usePreviewFileType = true;
    m_previewFileType = viewModel ? viewModel->fileType() : 8;
    QPointer<FilePreviewWindowController> self(this);
    beginSheetCompletionHandler([self](qint64) { QeLogInfo(QStringLiteral("preview sheet ended")); });
    windowDidLoad();
    PreviewCollectionViewController* content = m_collectionViewController;
    content->hideAIActionButtons = m_hideAIActionButtons;
    content->usePreviewFileType = m_usePreviewFileType;
    // The entry flags have to be in place before setDataSource(), which sends them to analytics.
    content->isRepairCordEntry = m_isRepairCordEntry;
    content->isRepairReportEntry = m_isRepairReportEntry;
    content->previewFileType = m_previewFileType;
    content->setDataSource(viewModel);
    activateWindow();
    content->setFocus();
}

// One closing can pass through here more than once, for instance from closePreview() and then from
// a close event. The flag lets only the first pass report and stop the players.
void FilePreviewWindowController::reportClose()
{
    if (m_closeReported)
        return;
    m_closeReported = true;
    GABuriedManager::defaultManager().previewCloseGa();
    m_collectionViewController->stopPreviews();
}

void FilePreviewWindowController::closePreview()
{
    reportClose();
    closeAction();
}

void FilePreviewWindowController::reject()
{
    reportClose();
    SheetWindowController::reject();
}

void FilePreviewWindowController::closeEvent(QCloseEvent* event)
{
    if (!isClosing())
        reportClose();
    SheetWindowController::closeEvent(event);
}
