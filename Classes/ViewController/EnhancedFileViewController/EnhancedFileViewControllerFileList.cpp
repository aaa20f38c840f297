// The workspace's file table, the Replace button and the end of an import.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QLabel>
#include <QStackedWidget>

#include "CustomUI/View/AddFileView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Dispatch.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableController.h"
#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeSelectViewController.h"
#include "WindowController/ImportWindowController.h"
#include <ZuDizudor/VyTButton.h>

void EnhancedFileViewController::buildFileTable(QWidget* parent)
{
    EnhancedFileTableController::Page page;
    page.fileCount = [this] { return fileModels().size(); };
    page.fileAt = [this](qsizetype row) { return fileAt(row); };
    page.isImageType = [this] { return isImageType(); };
    page.firstRowShown = [this](const FileModel& file) {
        if (m_imageSizeSelectViewController)
            m_imageSizeSelectViewController->ssetSelectItem(file.sizeItem(), file.size());
    };
    page.checkBoxAction = [this](qint64 row, bool on) { cellViewCheckBoxAction(row, on); };
    page.deleteAction = [this](qint64 row) { cellViewDeleteAction(row); };
    m_fileTableController = std::make_unique<EnhancedFileTableController>(std::move(page), parent);
    m_fileTableScrollView = m_fileTableController->scrollView();
    m_fileTable = m_fileTableController->table();
}

void EnhancedFileViewController::reloadFileTable()
{
    if (m_fileTable)
        m_fileTable->reloadData();
}

void EnhancedFileViewController::refreshFileChoices()
{
    if (!m_fileTableController)
        return;
    for (int row = 0; row < int(fileModels().size()); ++row)
        m_fileTableController->refreshChoices(row);
}

void EnhancedFileViewController::tableViewSelectionDidChange()
{
    // No cloud result is ever downloaded in this build, so no selection is held back.
    const qint64 selected = m_fileTable ? m_fileTable->selectedRow() : -1;
    const qint64 row = selected >= 0 ? selected : m_currentRow;
    const std::shared_ptr<FileModel> file = fileAt(row);
    if (!file)
        return;
    m_currentRow = row;
    m_selectedFileModel = file;
    m_tableViewSelectedIndex = row;
    if (file->sizeItem() && m_imageSizeSelectViewController)
        m_imageSizeSelectViewController->ssetSelectItem(file->sizeItem(), file->size());
    compareCurrentEnhancementData();
}

void EnhancedFileViewController::compareCurrentEnhancementData()
{
    if (m_imageSizeSelectViewController)
        m_imageSizeSelectViewController->flushEditEnd();
    if (isImageType())
        updateTableSelectionImage();
    else
        updateTableSelectionVideo();
}

void EnhancedFileViewController::cellViewCheckBoxAction(qint64 row, bool on)
{
    if (const std::shared_ptr<FileModel> file = fileAt(row))
        file->setSelected(on);
}

void EnhancedFileViewController::cellViewDeleteAction(qint64 row)
{
    if (!fileAt(row))
        return;
    removeFileModel(row);
}

QStringList EnhancedFileViewController::replaceFileTypes(bool photo)
{
    return RepairFileManager::openPanelAllowedFileTypes(photo ? PhotoEnhance : VideoEnhance, 1, 1);
}

void EnhancedFileViewController::changeFileBtnClick()
{
    if (m_isEnhancing)
        return; // the file cannot change during a run
    QPointer<EnhancedFileViewController> self = this;
    RepairFileManager::defaultManager().openPanelSelectSingleFileCompletionHandler(
        [self](qint64 response, const QStringList& paths) {
            if (response != 1 || paths.isEmpty())
                return;
            DispatchQueue::main().async([self, paths] {
                if (!self)
                    return;
                ImportWindowController* sheet = ImportWindowController::importWindowController(paths);
                if (!sheet)
                    return;
                sheet->setIsDragAdd(true);
                sheet->setIsEnhancedView(true);
                Utilities::beginSheet(sheet, {});
            });
        });
}

void EnhancedFileViewController::importFileFinished(const std::shared_ptr<FileModel>& model)
{
    if (!model)
        return;
    if (m_addFileView)
        m_addFileView->lower(); // back under the page
    const std::shared_ptr<FileModel> first = fileAt(0);
    model->setSelectedModel(first ? first->selectedModel() : 4);
    replaceFileModels({model});
    removeAllEnhancdModels();
    m_currentRow = 0;
    // The new file is shown; the button starts a run again.
    updateFileInfo();
}

void EnhancedFileViewController::draggingEntered()
{
    // In front of everything while a drag is over it; never during a run.
    if (!m_addFileView || m_isEnhancing)
        return;
    m_addFileView->setGeometry(rect());
    m_addFileView->raise();
}

void EnhancedFileViewController::draggingExited()
{
    if (m_addFileView)
        m_addFileView->lower();
}

void EnhancedFileViewController::dragEnterEvent(QDragEnterEvent* event)
{
    // The drag reached the page past widgets that take no drops: the zone comes to the front,
    // and the drag passes to it at the next move.
    if (!m_addFileView || m_isEnhancing || m_addFileView->isHidden() || !event->mimeData()->hasUrls()
        || DragView::sheetIsOpen()) {
        event->ignore();
        return;
    }
    draggingEntered();
    event->acceptProposedAction();
}

void EnhancedFileViewController::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    // Left for the zone itself, or left the page: only in the second case does it go back.
    QPointer<EnhancedFileViewController> self = this;
    DispatchQueue::main().async([self] {
        if (self && self->m_addFileView && !self->m_addFileView->dragEnter())
            self->draggingExited();
    });
}
