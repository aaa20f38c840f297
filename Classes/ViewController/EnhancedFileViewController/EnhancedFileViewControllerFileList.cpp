// The workspace's file table, the Replace button and the end of an import.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QLabel>
#include <QStackedWidget>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/View/AddFileView.h"
#include "CustomUI/View/LayerImageView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Dispatch.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/RepairFileType.h"
#include "MediaAsset.h"
#include "CustomUI/View/ZoomImageView.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableCellView.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableRowView.h"
#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeSelectViewController.h"
#include "WindowController/ImportWindowController.h"
#include <ZuDizudor/VyTButton.h>

QString EnhancedFileViewController::sizeText(const FileModel& file)
{
    const std::shared_ptr<ImageSizeSelectItem> item = file.sizeItem();
    if (!item)
        return QStringLiteral("2X");
    switch (item->value()) {
    case 0:
        return QStringLiteral("C");
    case 1:
    case 2:
    case 3:
    case 4:
        return QStringLiteral("%1X").arg(item->value());
    default:
        return QStringLiteral("2X");
    }
}

QString EnhancedFileViewController::modelIconName(qint32 selectedModel)
{
    switch (selectedModel) {
    case 0:
        return {};
    case 1:
        return QStringLiteral("DenoiseImageModelIcon");
    case 2:
    case 3:
        return QStringLiteral("FaceModleIcon");
    case 4:
        return QStringLiteral("GeneralModelIcon");
    default:
        return QStringLiteral("DenoiseVideoModelIcon");
    }
}

QImage EnhancedFileViewController::videoThumbnail(const QString& path)
{
    // Decoding a frame takes a while: each path's picture is made once.
    static QHash<QString, QImage> cache;
    const auto it = cache.constFind(path);
    if (it != cache.constEnd())
        return *it;
    QImage frame = MediaAsset(path).imageAtTimeZero();
    if (!frame.isNull() && (frame.width() > 320 || frame.height() > 320))
        frame = frame.scaled(320, 320, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    cache.insert(path, frame);
    return frame;
}

void EnhancedFileViewController::reloadFileTable()
{
    if (m_fileTable)
        m_fileTable->reloadData();
}

EnhancedFileTableCellView* EnhancedFileViewController::cellAtRow(int row) const
{
    return m_fileTable ? qobject_cast<EnhancedFileTableCellView*>(m_fileTable->viewAtRow(row, QStringLiteral("main")))
                       : nullptr;
}

int EnhancedFileViewController::numberOfRows(TableView&)
{
    return int(fileModels().size());
}

QWidget* EnhancedFileViewController::rowViewForRow(TableView& table, int row)
{
    auto* rowView = qobject_cast<EnhancedFileTableRowView*>(table.makeView(QStringLiteral("EnhancedFileTableRowView")));
    if (!rowView) {
        rowView = new EnhancedFileTableRowView(QRect(0, 0, 152, 85));
        TableView::setIdentifier(rowView, QStringLiteral("EnhancedFileTableRowView"));
    }
    rowView->setSelected(row == table.selectedRow());
    return rowView;
}

QWidget* EnhancedFileViewController::viewForRow(TableView& table, const QString&, int row)
{
    const std::shared_ptr<FileModel> file = fileAt(row);
    if (!file)
        return nullptr;
    const QString identifier = QString::fromLatin1(EnhancedFileTableCellView::identifier);
    QWidget* view = table.makeView(identifier);
    auto* cell = qobject_cast<EnhancedFileTableCellView*>(view);
    if (view && !cell)
        return nullptr; // not a file cell: the row gets no view
    if (!cell) {
        cell = new EnhancedFileTableCellView;
        TableView::setIdentifier(cell, identifier);
        connect(cell, &EnhancedFileTableCellView::checkBoxAction, this,
                [this](qint64 tag, int state) { cellViewCheckBoxAction(tag, state == 1); });
        connect(cell, &EnhancedFileTableCellView::deleteAction, this, [this](qint64 tag) { cellViewDeleteAction(tag); });
    }

    QImage preview;
    if (isImageType()) {
        preview = file->thumbnail();
        if (preview.isNull())
            preview = imageNamed(QStringLiteral("photoMissImage"));
    } else {
        preview = videoThumbnail(file->filePath());
        if (preview.isNull())
            preview = imageNamed(QStringLiteral("videoMissImage"));
    }
    cell->previewIcon()->setImage(preview);
    cell->setTag(row);
    cell->imageDeleteBtn()->hide();
    cell->checkBox()->setState(file->selected() ? 1 : 0);
    cell->CurrentSize()->setText(sizeText(*file));
    const QString icon = modelIconName(file->selectedModel());
    cell->modelImage()->setImage(icon.isEmpty() ? QImage() : imageNamed(icon));
    cell->modelImage()->setVisible(!icon.isEmpty());
    cell->setSize(file->size());
    if (row == 0 && file->sizeItem() && m_imageSizeSelectViewController)
        m_imageSizeSelectViewController->ssetSelectItem(file->sizeItem(), file->size());
    return cell;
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
