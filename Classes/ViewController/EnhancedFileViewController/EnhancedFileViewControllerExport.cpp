// Output names of the engine's files and the Export button of the workspace.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "WindowController/ExportFolderCheck.h"

#include <QFileInfo>
#include <QLabel>
#include <QSet>

#include "Dispatch.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/LocalEnhanceRun.h"
#include "Manager/RepairFileManager.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/FileModel.h"
#include "Utilities/Utilities.h"
#include "Manager/CloudEnhancePendingResult.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "WindowController/ExportWindowController.h"

#include <cmath>

// Takes the Export button from click to export sheet and works out where the engine's output goes.
// A click leads either to the pending cloud result or to the ordinary route, where a folder is
// chosen, its free room is checked and a sheet is opened for the files in the list. Both routes
// report the export first, at the click, before a folder is known. The statistics skip demo files
// and finish on a background queue.
QString EnhancedFileViewController::enhancementOutputPath(qint64 row, const QString& temporaryComponent) const
{
    const std::shared_ptr<FileModel> file = fileAt(row);
    return file ? LocalEnhanceRun::outputPath(*file, m_enhancedFolderPath, isImageType(), temporaryComponent) : QString();
}

quint64 EnhancedFileViewController::freeSpace(const QString& path)
{
    const qint64 free = Utilities::freeDiskSpaceForPath(path);
    // Zero and negative answers both become 0, because casting -1 to an unsigned type would look
    // like a huge amount of free space.
    return free > 0 ? quint64(free) : 0;
}

void EnhancedFileViewController::exportBtnClick()
{
    const std::shared_ptr<FileModel> file = fileAt(m_currentRow);
    if (!file)
        return; // the list was emptied: nothing to export
    // A cloud result still on the server is saved straight from there.
    const std::shared_ptr<CloudEnhancePendingResult> pending = m_cloudRun->pendingResult();
    // The cloud route needs cloud mode and the very file object the result was made from. If
    // another file is current, the click falls through to the ordinary export.
    if (pending && isCloudVideoEnhancementSelected() && pending->context && pending->context->model
        && pending->context->model->model == file) {
        reportExportGA();
        exportPendingCloudEnhanceResult();
        return;
    }
    reportExportGA();
    exportFiles();
}

void EnhancedFileViewController::exportFiles()
{
    QPointer<EnhancedFileViewController> self = this;
    RepairFileManager::openFolderPanelCompletionHandler(
        QStringLiteral("exportFolderPanel"),
        [self](const QString& folder) {
            if (self)
                self->exportToFolder(folder);
        },
        window() != this ? window() : nullptr);
}

// Returns true once the sheet has been opened and started, which does not mean that the export has
// finished.
bool EnhancedFileViewController::exportToFolder(const QString& folder)
{
    ExportFolderCheck check;
    check.notFolderAlert = true;
    check.hasRoom = [this](const QString& chosen) {
        double sources = 0;
        for (const auto& file : fileModels()) {
            const QFileInfo source(file->filePath());
            sources += source.exists() ? double(source.size()) : 0;
        }
        // Asks for 4.5 times the total source size, rounded down: sources of 100 and 101 bytes
        // need 904 bytes, from 904.5. Exactly that much is enough, and a source missing from the
        // disk adds nothing.
        return double(freeSpace(chosen)) >= std::trunc(sources * 4.5);
    };
    if (!acceptExportFolder(folder, check))
        return false;
    openExportSheet(folder);
    return true;
}

void EnhancedFileViewController::openExportSheet(const QString& folder)
{
    // Clears the paths left from an earlier export before the new sheet starts.
    m_exportFilesPath.clear();
    auto* sheet = new ExportWindowController;
    sheet->setFileType(quint64(m_fileType));
    sheet->setIsSpeed(m_speedFirstVIew->isSelected());
    sheet->setExportPath(folder);
    sheet->setEnhancedFolderpath(m_enhancedFolderPath);
    sheet->setFileModels(fileModels());
    m_exportWindowController = sheet;
    sheet->startExportEnhanceImage();
}

void EnhancedFileViewController::reportExportGA()
{
    QList<std::shared_ptr<FileModel>> counted;
    for (const auto& file : fileModels()) {
        if (!GABuriedManager::isDemoFile(QFileInfo(file->filePath()).fileName()))
            counted.append(file);
    }
    if (counted.isEmpty())
        return;
    // The type is copied here so that the background block does not touch the page, which may be
    // gone by then. The block's copy of the list keeps the file models alive.
    const qint64 type = m_fileType;
    GABuriedManager::defaultManager().enhanceExportFileGA(type, counted.size(), counted.size());
    DispatchQueue::global().async([counted, type] {
        FileModel::reastModelNum(1);
        // Every file is counted before any number is read, so the reports below come after the
        // whole list has been gone through.
        for (const auto& file : counted)
            file->setFileEnhancedNumber();
        QSet<qint32> seen;
        for (const auto& file : counted) {
            // Sends one report per distinct model, with the number read from the first file using
            // it: models 1, 1 and 4 give two reports.
            if (seen.contains(file->selectedModel()))
                continue;
            seen.insert(file->selectedModel());
            GABuriedManager::defaultManager().enhanceExportModelNumGA(type, file->selectedModel(), file->getEnhancedNumber());
        }
    });
}
