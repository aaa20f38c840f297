/*
 * Runs the sheets an add-files zone needs and reports back to the zone's delegate. An import opens
 * one sheet, and its completion compares file counts to tell the delegate whether anything was
 * added; the failure sheet can lead on to the format-request sheet. Sheets end long after the call
 * that opened them, so the completions that touch the flow hold it through a QPointer and do
 * nothing once it is gone.
 */
#include "ViewController/AddFileViewController/AddFileImportFlow.h"

#include <QLabel> // AlertWindowController.h converts QPointer<QLabel>

#include "Dispatch.h"
#include "Manager/RepairFileManager.h"
#include "Utilities/Localization.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "ViewController/AddFileViewController/SubmitFormatWindowController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ImportWindowController.h"

namespace {
// A follow-up sheet opens this long after the one before it ended.
constexpr std::chrono::milliseconds kFollowUpDelay{500};
} // namespace

// The zone is the flow's parent and deletes it, so the returned pointer is good only as long as
// the zone lives.
AddFileImportFlow* AddFileImportFlow::attach(AddFileView* zone)
{
    auto* flow = new AddFileImportFlow(zone);
    zone->setFlow(flow);
    return flow;
}

AddFileImportFlow::AddFileImportFlow(AddFileView* zone)
    : QObject(zone)
{
}

// Null when no such sheet is open: each completion clears its pointer, and a QPointer also clears
// itself when the sheet is destroyed.
ImportWindowController* AddFileImportFlow::importWindow() const { return m_importWindow; }
ImportFailDetailWindowController* AddFileImportFlow::importFailWindow() const { return m_importFailWindow; }
SubmitFormatWindowController* AddFileImportFlow::submitWindow() const { return m_submitWindow; }

void AddFileImportFlow::refuseSeveralFiles(const QString& message)
{
    DispatchQueue::main().async([message] {
        AlertWindowController::alertWithMiddleMessage(message, localizedString("OK"), QString(), 0)
            ->beginSheetCompletionHandler(nullptr);
    });
}

void AddFileImportFlow::showImportFailures(AddFileView&, const QList<ImportFailItem>& items)
{
    QPointer<AddFileImportFlow> self(this);
    DispatchQueue::main().async([self, items] {
        if (!self)
            return;
        auto* sheet = ImportFailDetailWindowController::importWindowController(items, true);
        self->m_importFailWindow = sheet;
        sheet->beginSheetCompletionHandler([self](qint64 response) {
            if (!self)
                return;
            self->m_importFailWindow = nullptr;
            // Response -1 asks for the format-request sheet. The flow is checked again after the
            // wait, as the zone may be deleted in that half second.
            if (response == -1) {
                DispatchQueue::main().asyncAfter(kFollowUpDelay, [self] {
                    if (self)
                        self->showSubmitFormat();
                });
            }
        });
    });
}

void AddFileImportFlow::importFiles(AddFileView& zone, const QStringList& paths)
{
    RepairFileManager& engine = RepairFileManager::defaultManager();
    // Counts repaired files, not the unrepaired ones read below: on an add-files page whose zone
    // shows, it is 0.
    const RepairedFileModelList* repaired = engine.currentRepairedFiles();
    const qint64 before = repaired ? repaired->size() : 0;

    auto* sheet = ImportWindowController::importWindowController(paths);
    m_importWindow = sheet;
    sheet->setIsFromDrag(zone.isDragAddFile());
    sheet->setIsDragAdd(zone.isDragAddFile());
    sheet->setNotSupportedPaths(zone.invalidDragPaths());
    sheet->setFileType(zone.fileType());
    sheet->setBtnTag(zone.btnTag());
    QPointer<AddFileImportFlow> self(this);
    QPointer<AddFileView> zoneAlive(&zone);
    // The sheet's response is ignored and the counts decide: with before at 0, two unrepaired
    // files give 2 > 0 and report true, none gives false. The window pointer is cleared first, so
    // the delegate already finds no open import sheet.
    sheet->beginSheetCompletionHandler([self, zoneAlive, before](qint64) {
        if (!self || !zoneAlive)
            return;
        self->m_importWindow = nullptr;
        const qint64 now = RepairFileManager::defaultManager().currentUnrepairedFilesCount();
        if (zoneAlive->fileDelegate())
            zoneAlive->fileDelegate()->isGetFileInfo(now > before, zoneAlive->isDragAddFile());
    });
}

void AddFileImportFlow::showSubmitFormat()
{
    auto* sheet = SubmitFormatWindowController::importWindowController();
    m_submitWindow = sheet;
    QPointer<AddFileImportFlow> self(this);
    sheet->beginSheetCompletionHandler([self](qint64) {
        if (self)
            self->m_submitWindow = nullptr;
    });
}
