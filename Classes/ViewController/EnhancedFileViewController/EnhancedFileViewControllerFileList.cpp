// The workspace's file table, the Replace button and the end of an import.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableWidget>

#include "CustomUI/View/AddFileView.h"
#include "Dispatch.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/RepairFileType.h"
#include "CustomUI/View/ZoomImageView.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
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

void EnhancedFileViewController::reloadFileTable()
{
    if (!m_fileTable)
        return;
    const QList<std::shared_ptr<FileModel>> files = fileModels();
    m_fileTable->setRowCount(int(files.size()));
    for (int row = 0; row < files.size(); ++row) {
        const FileModel& file = *files.at(row);
        auto* item = new QTableWidgetItem(QFileInfo(file.filePath()).fileName());
        item->setData(Qt::UserRole, sizeText(file));
        item->setData(Qt::UserRole + 1, modelIconName(file.selectedModel()));
        item->setCheckState(file.selected() ? Qt::Checked : Qt::Unchecked);
        QImage preview = isImageType() ? file.thumbnail() : QImage();
        if (preview.isNull())
            preview = imageNamed(isImageType() ? QStringLiteral("photoMissImage") : QStringLiteral("videoMissImage"));
        if (!preview.isNull())
            item->setData(Qt::DecorationRole, QPixmap::fromImage(preview.scaled(64, 64, Qt::KeepAspectRatio)));
        item->setToolTip(sizeText(file));
        m_fileTable->setItem(row, 0, item);
        m_fileTable->setRowHeight(row, 84);
    }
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
        m_addFileView->hide();
    const std::shared_ptr<FileModel> first = fileAt(0);
    model->setSelectedModel(first ? first->selectedModel() : 4);
    replaceFileModels({model});
    removeAllEnhancdModels();
    m_currentRow = 0;
    if (!model->sizeItem())
        model->setSizeItem(ImageSizeSelectItem::itemWithSize(model->size() * 2, 2));
    // The new file is shown; the button starts a run again.
    m_enhanceCountText->setText(QStringLiteral("0/1"));
    m_enhanceExportBtn->setText(localizedString(isColorizer() ? "Start colorizing" : "Start enhancing"));
    m_enhanceExportBtn->setProperty("exportAction", false);
    if (isImageType())
        m_originImg->setImageWithURL(model->filePath());
}

void EnhancedFileViewController::draggingEntered()
{
    if (!m_addFileView)
        return;
    m_addFileView->setGeometry(rect());
    m_addFileView->show();
    m_addFileView->raise();
}

void EnhancedFileViewController::draggingExited()
{
    if (m_addFileView)
        m_addFileView->hide();
}
