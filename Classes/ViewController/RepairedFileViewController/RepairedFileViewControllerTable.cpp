// The file table of the repaired-results page: its rows, order, ticks, selection, exports and
// the start and end of advanced repair.
#include "ViewController/RepairedFileViewController/RepairedFileViewController.h"
#include "WindowController/ExportFolderCheck.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QSet>

#include <algorithm>
#include <vector>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include "Dispatch.h"
#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Button/ExportButton.h"
#include "CustomUI/Button/ProRepairButton.h"
#include "CustomUI/View/LayerImageView.h"
#include "CustomUI/View/NumberBackgroundView.h"
#include "CustomUI/View/QeImageView.h"
#include "CustomUI/View/TableView/TableCellView.h"
#include "CustomUI/View/TableView/TableRowView.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairedFileViewModel.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/StringRepair.h"
#include "Utilities/Utilities.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "WindowController/ProRepairWindowController.h"

namespace {

// One check serves every controller in the process. It starts empty, and runExport() then falls
// back to StringRepair::writable().
std::function<bool(const QString&)>& writableCheck()
{
    static std::function<bool(const QString&)> check;
    return check;
}

// Results 0 and 1 are the ones that the header box ticks and counts. The result is read afresh on
// each call, so the answer follows the row's present state.
bool isEligible(const std::shared_ptr<RepairedFileViewModel>& row)
{
    const quint64 fixResult = row->fixResult();
    return fixResult == 0 || fixResult == 1;
}

QColor rgb(int r, int g, int b) { return QColor(r, g, b); }

} // namespace

// Takes effect for all controllers at once, even for a folder panel already open, because the
// check is looked up when the folder is judged. Passing an empty function brings back the default
// check.
void RepairedFileViewController::setWritableCheckForTesting(std::function<bool(const QString&)> check)
{
    writableCheck() = std::move(check);
}

// ---- Rows ----------------------------------------------------------------------------------------

void RepairedFileViewController::sortRepairedViewModels()
{
    // The keys are read once per row, not once per comparison: the table asks for its count on
    // every reload, and a list of thousands is sorted each time.
    const quint64 tool = Utilities::currentFunction();
    // Holds the sort keys beside the row they belong to, so that the comparison touches no file
    // path and calls no model.
    struct Keyed
    {
        quint64 fixResult;
        bool notCapable;
        std::shared_ptr<RepairedFileViewModel> row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(m_repairedViewModels.size()));
    for (const auto& row : std::as_const(m_repairedViewModels))
        keyed.push_back({row->fixResult(), !supportsAdvancedRepair(row->filePath(), tool), row});
    // Lower results come first, and within one result the rows that advanced repair supports come
    // before those it does not. For example (2, unsupported), (0, supported), (2, supported)
    // becomes 0, 2 supported, 2 unsupported. The sort must be stable: rows with equal keys keep
    // their places, so repeated sorts do not shuffle the table.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.fixResult != b.fixResult ? a.fixResult < b.fixResult : (!a.notCapable && b.notCapable);
    });
    // There is one keyed entry per row, so both lists have the same length and each slot is
    // refilled.
    for (qsizetype i = 0; i < m_repairedViewModels.size(); ++i)
        m_repairedViewModels[i] = std::move(keyed[size_t(i)].row);
    // The selection is the selected row's model: its index follows it through every re-sort.
    if (const auto selected = selectedFileModel()) {
        // If row 3 was selected and sorts to the top, the index becomes 0. A selected model that
        // is not in the list leaves the index as it was.
        const qsizetype position = m_repairedViewModels.indexOf(selected);
        if (position >= 0)
            m_tableViewSelectedIndex = quint64(position);
    }
}

void RepairedFileViewController::reloadTableKeepingSelection()
{
    // The reload must come before the selection is set: it asks numberOfRows(), which sorts and
    // may move m_tableViewSelectedIndex. Setting the selection first would mark the row that used
    // to stand at that place.
    m_tableView->reloadData();
    if (!m_repairedViewModels.isEmpty())
        m_tableView->setSelectedRow(int(m_tableViewSelectedIndex));
    else
        m_tableView->setSelectedRow(-1);
    updateRowHighlights();
}

void RepairedFileViewController::updateRowHighlights()
{
    // Only rows now on screen have a view to update; the others get their highlight in
    // rowViewForRow() when they are built.
    const int selected = m_tableView->selectedRow();
    for (int row : m_tableView->shownRows()) {
        if (auto* rowView = qobject_cast<TableRowView*>(m_tableView->rowViewAtRow(row)))
            rowView->setSelected(row == selected);
    }
}

void RepairedFileViewController::reloadData()
{
    view();
    // No list at all is handled like an empty one.
    const auto list = RepairFileManager::defaultManager().repairedFiles(m_fileType).value_or(
        QList<std::shared_ptr<RepairedFileModel>>());

    // Rows whose model the engine let go can show nothing and must not be exported: drop them,
    // the others keep their ticks.
    const qsizetype before = m_repairedViewModels.size();
    // Rows are merged, not rebuilt: the surviving objects stay in the list, and new models are
    // appended further down.
    m_repairedViewModels.removeIf([](const auto& row) { return !row->model(); });
    const bool dropped = m_repairedViewModels.size() != before;

    // With nothing listed, the rows that still have a model stay in m_repairedViewModels under the
    // empty view. The table and the header box are refreshed only if rows were dropped.
    if (list.isEmpty()) {
        layoutEmptyView();
        m_emptyView->show();
        m_emptyView->raise();
        if (dropped) {
            m_tableViewSelectedIndex = 0;
            reloadTableKeepingSelection();
            updateTableHeaderCheckBoxState();
        }
        return;
    }
    m_emptyView->hide();
    // Models are matched by address, so two models for the same path count as two files.
    QSet<const RepairedFileModel*> listed;
    listed.reserve(m_repairedViewModels.size());
    for (const auto& row : std::as_const(m_repairedViewModels))
        listed.insert(row->model().get());
    for (const auto& model : list) {
        if (!model || listed.contains(model.get()))
            continue;
        // Adding the model here as well keeps a repeated entry from making two rows: a list of A,
        // A, B gives one row for A and one for B.
        listed.insert(model.get());
        auto row = std::make_shared<RepairedFileViewModel>(model);
        // A new row joins the ticks only while the header box is fully on. A mixed box (-1) leaves
        // it unticked, as does a result other than 0 or 1.
        if (m_selectAllBtn->state() == 1 && isEligible(row))
            row->setSelectState(1);
        m_repairedViewModels.append(row);
    }

    // The positions worked out below are valid only for the sorted order, so the sort comes first.
    sortRepairedViewModels();
    qsizetype index = -1;
    if (const auto selected = selectedFileModel())
        index = m_repairedViewModels.indexOf(selected);
    // With the selected model gone, the selection stays at the same place or moves to the last
    // row: index 5 with 3 rows left becomes 2.
    if (index < 0)
        index = std::min<qsizetype>(qsizetype(m_tableViewSelectedIndex), m_repairedViewModels.size() - 1);
    // If the list held only null entries and there are no rows, the line above gives -1. Raising
    // it to 0 keeps it from turning into a huge unsigned number.
    m_tableViewSelectedIndex = quint64(std::max<qsizetype>(0, index));

    reloadTableKeepingSelection();
    updateTableHeaderCheckBoxState();
    // A preview that still has both its file and its row is left untouched, so a refresh of the
    // list does not restart it.
    if (currentPreviewModel() && selectedFileModel())
        return;
    const auto row = rowAt(qsizetype(m_tableViewSelectedIndex));
    // The same row is still selected but has no current preview: refreshing its items is enough,
    // and the selection is not set again.
    if (row && row == selectedFileModel()) {
        m_collectionView->reloadData();
        return;
    }
    m_selectedFileModel = row;
    m_collectionView->reloadData();
    updatePreviewView();
}

int RepairedFileViewController::numberOfRows(TableView&)
{
    // Sorting here means that the row numbers the table asks for next refer to the order just
    // counted.
    sortRepairedViewModels();
    return int(m_repairedViewModels.size());
}

QWidget* RepairedFileViewController::rowViewForRow(TableView& table, int row)
{
    // A recycled view still carries the number and highlight of its former row, so both are set
    // again below, whether the view is new or reused.
    auto* rowView = qobject_cast<TableRowView*>(table.makeView(QStringLiteral("TableRowView")));
    if (!rowView) {
        rowView = new TableRowView(nullptr);
        TableView::setIdentifier(rowView, QStringLiteral("TableRowView"));
    }
    rowView->setRow(quint64(row));
    rowView->setSelected(row == table.selectedRow());
    return rowView;
}

QWidget* RepairedFileViewController::viewForRow(TableView& table, const QString&, int row)
{
    // An index outside the list gives no cell.
    const auto vm = rowAt(row);
    if (!vm)
        return nullptr;
    // Video and other rows are recycled under separate identifiers, so a cell is reused only for
    // its own kind.
    const QString identifier = vm->fileType() == VideoRepair ? QString::fromLatin1(TableCellView::videoIdentifier)
                                                              : QString::fromLatin1(TableCellView::photoIdentifier);
    QWidget* view = table.makeView(identifier);
    auto* cell = qobject_cast<TableCellView*>(view);
    // A recycled view of another class is handed back as it is, without being filled.
    if (view && !cell)
        return view;
    if (cell) {
        cell->prepareForReuse();
    } else {
        // The starting width follows the table but is at least 320, which covers a table not yet
        // laid out.
        cell = new TableCellView(QRect(0, 0, std::max(320, table.width()), TableCellView::rowHeight), nullptr);
        TableView::setIdentifier(cell, identifier);
    }
    fillCell(cell, vm);
    return cell;
}

void RepairedFileViewController::fillCell(TableCellView* cell, const std::shared_ptr<RepairedFileViewModel>& vm)
{
    // Cells are recycled, so the look of a successful row is written in full first, and the last
    // part of the method overrides it for results 2 and 3. A property set only in one branch would
    // linger on the next row that uses the cell.
    const quint64 tool = Utilities::currentFunction();
    cell->setViewModel(vm);
    cell->exportBtn()->titleText()->setText(localizedString("Export"));
    cell->succeededText()->setText(localizedString("Succeeded"));
    cell->ProBtn()->titleText()->setText(localizedString("Advanced Repair"));
    cell->layoutProButton();
    cell->ProBtn()->iconView()->setPixmap(QPixmap::fromImage(imageNamed(
        layoutDirection() == Qt::RightToLeft ? QStringLiteral("Pro_fixicon_rtl") : QStringLiteral("Pro_fixicon"))));

    const auto& results = vm->previewModels();
    // One advanced result among the previews is enough to show the icon; null entries are skipped.
    const bool proFixResult = std::any_of(results.cbegin(), results.cend(),
                                          [](const auto& p) { return p && p->isProFixFile(); });
    cell->proFixIcon()->setVisible(proFixResult);

    LayerImageView* thumbnail = cell->thumbnail();
    const QImage image = vm->thumbnail();
    thumbnail->setImage(image);
    thumbnail->setCornerRadius(6);
    thumbnail->setBackgroundColor(QColor::fromRgbF(37 / 255.0, 50 / 255.0, 85 / 255.0, 1));
    thumbnail->setImageScaling(LayerImageView::Scaling::ProportionallyDown);
    thumbnail->setBorderWidth(0);
    // These two tools replace the fill, scaling and border set just above; the other tools keep
    // them.
    if (tool == DocumentRepair || tool == VideoRepair) {
        thumbnail->setBackgroundColor(QColor::fromRgbF(244 / 255.0, 249 / 255.0, 1.0, 1));
        thumbnail->setImageScaling(LayerImageView::Scaling::ProportionallyUpOrDown);
        thumbnail->setBorderWidth(0.3);
        thumbnail->setBorderColor(QColor::fromRgbF(170 / 255.0, 184 / 255.0, 219 / 255.0, 1));
    }
    for (const char* name : {"image_thumbnail", "video_thumbnail", "audio_thumbnail", "document_thumbnail"}) {
        const QImage placeholder = imageNamed(QString::fromLatin1(name));
        // Copies of a QImage share its cache key until one is changed, so equal keys mean that the
        // row shows this very placeholder. The null test is needed because null images all have
        // key 0, and a missing placeholder would match a missing thumbnail.
        if (!placeholder.isNull() && placeholder.cacheKey() == image.cacheKey()) {
            thumbnail->setBackgroundColor(QColor(Qt::transparent));
            break;
        }
    }

    const QString path = vm->filePath();
    if (!path.isEmpty()) {
        cell->fileNameText()->setText(QFileInfo(path).fileName());
        cell->fileNameText()->setToolTip(QFileInfo(path).fileName());
    }

    cell->numberBackgroundView()->setAutoFillBackground(false);
    const qsizetype count = results.size();
    cell->thumbnailBackground()->setVisible(count > 1);
    cell->numberBackgroundView()->setVisible(count > 1);
    // One result shows no badge, 2 to 99 show "x2" to "x99", and from 100 on the text is "99+".
    if (count > 1)
        cell->numberText()->setText(count > 99 ? QStringLiteral("99+") : QStringLiteral("x%1").arg(count));

    cell->succeededText()->setStyleSheet(QStringLiteral("color: rgb(79, 202, 106); font-size: 13px;"));
    cell->successIcon()->setImageName(QStringLiteral("greeen_dot"));
    VyTView* pill = cell->successTextContainer();
    pill->setCornerRadius(4);
    pill->setBorderWidth(1.0);
    pill->setBorderColor(rgb(220, 244, 225));
    pill->setBackgroundColor(rgb(237, 250, 240));

    // The cell keeps these callbacks and may outlive the controller, so they hold guarded
    // pointers. The row is read from the cell at click time, because by then a reused cell may
    // show another one.
    QPointer<RepairedFileViewController> self(this);
    QPointer<TableCellView> weakCell(cell);
    cell->setStateChangeBlock([self](const std::shared_ptr<RepairedFileViewModel>&, CheckBoxBtn*) {
        if (!self)
            return;
        // A single tick can change the header box from on to mixed, and the count with it, so both
        // are worked out again from all rows.
        self->updateTableHeaderCheckBoxState();
        self->m_collectionView->reloadData();
    });
    cell->exportBtn()->setMouseDown([self, weakCell] {
        if (self && weakCell)
            self->exportRow(weakCell->viewModel());
    });
    cell->exportBtn()->hide();
    cell->checkBox()->setState(int(vm->selectState()));

    const quint64 fixResult = vm->fixResult();
    // Only results 2 and 3 without any advanced result go on to the warning or failure look. A row
    // with result 2 and one advanced result stops here, keeping its success look and a usable box.
    if ((fixResult != 2 && fixResult != 3) || !vm->proFixModels().isEmpty()) {
        cell->checkBox()->setEnabled(true);
        cell->ProBtn()->hide();
        return;
    }
    cell->checkBox()->setEnabled(false);
    cell->exportBtn()->hide();
    // Forms the start of the icon name, such as "video_fixWarn_Icon"; any tool not named here uses
    // the audio icons.
    const QString kind = tool == VideoRepair     ? QStringLiteral("video")
                         : tool == PhotoRepair    ? QStringLiteral("image")
                         : tool == DocumentRepair ? QStringLiteral("document")
                                                  : QStringLiteral("audio");
    if (supportsAdvancedRepair(path, tool)) {
        cell->ProBtn()->show();
        // The warning icon replaces the row's own thumbnail, which was set further up.
        thumbnail->setImage(imageNamed(kind + QStringLiteral("_fixWarn_Icon")));
    } else {
        cell->ProBtn()->hide();
        cell->succeededText()->setText(localizedString("Failed"));
        cell->succeededText()->setStyleSheet(QStringLiteral("color: rgb(255, 107, 66); font-size: 13px;"));
        cell->successIcon()->setImageName(QStringLiteral("red_dot"));
        pill->setCornerRadius(4);
        pill->setBorderWidth(1.0);
        pill->setBorderColor(rgb(255, 245, 241));
        pill->setBackgroundColor(rgb(255, 245, 241));
        thumbnail->setImage(imageNamed(kind + QStringLiteral("_fixFail_Icon")));
    }
    // Both icons need another scaling than the thumbnail they replace, so this must follow the
    // settings above.
    thumbnail->setImageScaling(LayerImageView::Scaling::AxesIndependently);
    cell->ProBtn()->setMouseDown([self, weakCell] {
        if (!self || !weakCell)
            return;
        // Checked at click time, since another task may have begun after the cell was filled.
        if (Utilities::isEnhancing()) {
            AlertWindowController::alertWithMiddleMessage(
                localizedString("Other repair tasks are currently in progress. Please wait for them to finish before continuing."),
                localizedString("OK"), QString(), 0)
                ->beginSheetCompletionHandler({});
            return;
        }
        // startProRepair() takes no argument and works on the row stored here, so the order of
        // these two lines matters.
        self->m_proRepairFileModel = weakCell->viewModel();
        self->startProRepair();
    });
}

// ---- Header box and ticks ------------------------------------------------------------------------

void RepairedFileViewController::updateTableHeaderCheckBoxState()
{
    // Ticked and unticked rows are counted over the whole list, eligible ones apart, so that
    // failed rows do not keep the box from being fully on.
    qsizetype ticked = 0;
    qsizetype unticked = 0;
    qsizetype eligible = 0;
    quint64 tickedEligible = 0;
    for (const auto& row : std::as_const(m_repairedViewModels)) {
        const qint64 state = row->selectState();
        ticked += state == 1;
        unticked += state == 0;
        if (isEligible(row)) {
            ++eligible;
            tickedEligible += state == 1;
        }
    }
    m_selectAllBtn->setEnabled(eligible > 0);
    // Take three eligible rows and one failed row. Three ticks equal the three eligible, so the
    // box is on (1). One tick leaves three unticked out of four, so it is mixed (-1). No ticks
    // leave all four unticked, so it is off (0). An empty list also ends as off, with the box
    // disabled.
    if (ticked == eligible && eligible > 0)
        m_selectAllBtn->setState(1);
    else
        m_selectAllBtn->setState(unticked == m_repairedViewModels.size() ? 0 : -1);
    // The number shown counts only ticked rows that are eligible.
    setSelectCount(tickedEligible);
}

void RepairedFileViewController::selectAllAction(CheckBoxBtn* sender)
{
    if (!sender)
        return;
    // A mixed box counts as on.
    const int state = sender->state() == 0 ? 0 : 1;
    // Writes the settled value back, so a mixed box turns fully on and not just its rows.
    sender->setState(state);
    quint64 eligible = 0;
    for (const auto& row : std::as_const(m_repairedViewModels)) {
        // Rows with other results keep the state they had and are not counted.
        if (!isEligible(row))
            continue;
        row->setSelectState(state);
        ++eligible;
    }
    setSelectCount(state == 1 ? eligible : 0);
    // The cells read their tick when they are filled, so the table is reloaded after the rows have
    // changed.
    reloadTableKeepingSelection();
    m_collectionView->reloadData();
    selectFirstCollectionViewItem();
}

void RepairedFileViewController::tableViewSelectionDidChange(int row)
{
    // Dropping the current index matters because reloadTableKeepingSelection() sets the same row
    // again after every reload; without this test each reload could rebuild the preview. The range
    // test also covers -1, used for no selection.
    if (row < 0 || row >= m_repairedViewModels.size() || quint64(row) == m_tableViewSelectedIndex)
        return;
    // The model and its index are stored together, before the preview is updated, because the sort
    // finds the index again through the model.
    m_selectedFileModel = m_repairedViewModels.at(row);
    m_tableViewSelectedIndex = quint64(row);
    updatePreviewView();
}

// ---- Export --------------------------------------------------------------------------------------

void RepairedFileViewController::exportAction()
{
    // The engine's list only decides whether there is anything to export; the entries themselves
    // come from the ticked rows.
    const auto list = RepairFileManager::defaultManager().repairedFiles(m_fileType);
    if (!list || list->isEmpty())
        return;
    ViewModels entries;
    for (const auto& row : std::as_const(m_repairedViewModels)) {
        if (row->selectState() != 0)
            entries << row;
    }
    runExport(entries);
}

void RepairedFileViewController::exportSelectedFile()
{
    // Exports the highlighted row whether or not it is ticked.
    if (const auto row = selectedFileModel())
        runExport({row});
}

void RepairedFileViewController::exportRow(const std::shared_ptr<RepairedFileViewModel>& row)
{
    if (row)
        runExport({row});
}

void RepairedFileViewController::runExport(const ViewModels& entries)
{
    // Rows whose model is gone have nothing left to export.
    const bool anyLive = std::any_of(entries.cbegin(), entries.cend(), [](const auto& row) { return row->model(); });
    if (!anyLive)
        return;
    GABuriedManager::defaultManager().exportSingleFileGA();

    QPointer<RepairedFileViewController> self(this);
    // The entries are copied into the callback, so ticks changed while the panel is open do not
    // alter this export.
    RepairFileManager::openFolderPanelCompletionHandler(QStringLiteral("repairedExportFolderPanel"), [self, entries](const QString& path) {
        if (!self)
            return;
        ExportFolderCheck check;
        // The replacement check is looked up on each call and wins over the default when one is
        // set.
        check.writable = [](const QString& folder) { return writableCheck() ? writableCheck()(folder) : StringRepair::writable(folder); };
        if (!acceptExportFolder(path, check))
            return;
        // After the panel has gone, so that the export sheet opens on the window itself.
        DispatchQueue::main().async([self, entries, path] {
            // The controller is tested a second time, since it may go away between the panel's
            // answer and this queued step.
            if (self)
                self->showExportSheet(entries, path);
        });
    });
}

void RepairedFileViewController::showExportSheet(const ViewModels& entries, const QString& path)
{
    // The models are fetched only now: one that went away while the panel was open is left out,
    // and if none remain no sheet appears.
    QList<std::shared_ptr<RepairedFileModel>> models;
    for (const auto& row : entries) {
        if (auto model = row->fileModel())
            models << model;
    }
    if (models.isEmpty())
        return;
    auto* sheet = new ExportWindowController;
    sheet->setObjectName(QStringLiteral("ExportWindowController"));
    sheet->setRepairedFileModels(models);
    sheet->setExportPath(path);
    sheet->beginSheetCompletionHandler();
}

// ---- Advanced repair -----------------------------------------------------------------------------

void RepairedFileViewController::startProRepair()
{
    auto& engine = RepairFileManager::defaultManager();
    // Each page looks only at the engine flag of its own file type, so a running photo repair does
    // not hold up the video page.
    const bool busy = (m_fileType == PhotoRepair && engine.repairingImage())
                      || (m_fileType == VideoRepair && engine.repairingVideo())
                      || (m_fileType == DocumentRepair && engine.repairingDocumnet())
                      || (m_fileType == AudioRepair && engine.repairingAudio());
    if (busy) {
        AlertWindowController::alertWithMiddleMessage(
            localizedString("Please wait for all files to be repaired before performing advanced repair."),
            localizedString("OK"), QString(), 0)
            ->beginSheetCompletionHandler({});
        return;
    }
    const auto chosen = proRepairFileModel();
    // A row whose model is gone has no file to repair.
    if (!chosen || !chosen->model())
        return;
    const QString extension = QFileInfo(chosen->filePath()).suffix();
    ViewModels rows;
    for (const auto& row : std::as_const(m_repairedViewModels)) {
        // The sheet is offered every live row with the chosen file's extension, whatever its case:
        // choosing "a.MOV" also brings in "b.mov" but not "c.mp4".
        if (row->model() && QFileInfo(row->filePath()).suffix().compare(extension, Qt::CaseInsensitive) == 0)
            rows << row;
    }
    auto* sheet = new ProRepairWindowController;
    sheet->setObjectName(QStringLiteral("ProRepairWindowController"));
    sheet->setRepairedViewModels(rows);
    sheet->setSelectedFileModel(chosen);
    QPointer<RepairedFileViewController> self(this);
    sheet->beginSheetCompletionHandler([self](qint64 response, bool) {
        // Any answer other than 1 leaves ticks, selection and preview as they were.
        if (!self || response != 1)
            return;
        // With the header box fully on, rows that now have result 0 are ticked too. The chosen row
        // is handled on its own first, which covers it even if the list no longer holds it.
        if (self->m_selectAllBtn->state() == 1) {
            if (const auto chosenRow = self->proRepairFileModel(); chosenRow && chosenRow->fixResult() == 0)
                chosenRow->setSelectState(1);
            for (const auto& row : std::as_const(self->m_repairedViewModels)) {
                if (row->model() && row->fixResult() == 0)
                    row->setSelectState(1);
            }
        }
        // If the selected row is gone, the selection falls back to the first row.
        if (!self->selectedFileModel())
            self->m_tableViewSelectedIndex = 0;
        // The ticks are set before this reload so that the refilled cells show them; the header
        // box is then worked out from the same ticks.
        self->reloadTableKeepingSelection();
        self->updateTableHeaderCheckBoxState();
        self->updatePreviewView();
    });
}
