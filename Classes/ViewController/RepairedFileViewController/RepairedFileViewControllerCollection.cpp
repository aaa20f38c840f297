// The strip of the selected row's result files and the output-file table of a repaired archive.
#include "ViewController/RepairedFileViewController/RepairedFileViewController.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <ZuDizudor/VyTLinkTextField.h>
#include <ZuDizudor/VyTView.h>
#include <ZuDizudor/VyTableRowView.h>

#include "Dispatch.h"
#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/View/ScrollView/QeScrollView.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Model/FileModel.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairedFileViewModel.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/ImageTextTableCellView.h"
#include "ViewController/RepairedFileViewController/ZipPreviewViewController/TextTableCellView.h"

namespace {

// Both registerItem() and makeItem() use this key, so a changed identifier has to reach both calls
// or the strip finds no factory for its items.
const QString kItemIdentifier = QString::fromLatin1(RepairedCollectionViewItem::identifier);
// The gap is shared by the layout settings and by the width sum in updateStripWidth(); if the two
// differed, the strip's width would no longer fit its items.
constexpr int kSpacing = 8;

} // namespace

// Locks the weak selected row on each call and returns its list by value. Once the row's model is
// gone the list is empty, so the strip and the archive table count zero items instead of reaching
// into a dead row.
QList<std::shared_ptr<PreviewViewModel>> RepairedFileViewController::selectedPreviewModels() const
{
    const auto row = selectedFileModel();
    return row ? row->previewModels() : QList<std::shared_ptr<PreviewViewModel>>();
}

// The item size set here is read back by updateStripWidth(), so this has to run before the first
// strip update. The data source comes last, when the item factory and the sizes are in place.
void RepairedFileViewController::configureCollectionView()
{
    m_collectionView->registerItem(kItemIdentifier, [] { return new RepairedCollectionViewItem; });
    m_collectionView->setItemSize(m_fileType == VideoRepair ? QSize(88, 54) : QSize(68, 54));
    m_collectionView->setMinimumInteritemSpacing(kSpacing);
    m_collectionView->setMinimumLineSpacing(kSpacing);
    m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionView->setDataSource(this);
}

qsizetype RepairedFileViewController::numberOfItems()
{
    return selectedPreviewModels().size();
}

void RepairedFileViewController::updateStripWidth()
{
    // One row that scrolls sideways: the strip is as wide as all its items.
    const QSize item = m_collectionView->itemSize();
    // Each item brings one gap, including the last one: three video results give 3 * (88 + 8) =
    // 288, while the items and the gaps between them need 280. No results give 0. The comparison
    // below skips setting a width that already holds.
    const int width = int(selectedPreviewModels().size()) * (item.width() + kSpacing);
    if (m_collectionView->minimumWidth() != width)
        m_collectionView->setMinimumWidth(width);
}

CollectionViewItem* RepairedFileViewController::itemForIndex(CollectionView& view, qsizetype index)
{
    auto* item = static_cast<RepairedCollectionViewItem*>(view.makeItem(kItemIdentifier, index));
    item->setDelegate(this);
    const auto results = selectedPreviewModels();
    // The index is checked again because the results are read anew through the weak row. Past the
    // end, the item comes back without new content but with its selection state set.
    if (index < results.size()) {
        const auto& p = results.at(index);
        item->setViewModel(p);
        const QString placeholder = m_fileType == VideoRepair   ? QStringLiteral("video_thumbnail")
                                    : m_fileType == AudioRepair ? QStringLiteral("audio_thumbnail")
                                    : m_fileType == PhotoRepair ? QStringLiteral("image_thumbnail")
                                                                : QStringLiteral("document_thumbnail");
        // The placeholder follows the page's kind and stays for a missing result or one whose
        // thumbnail is still null.
        QImage image = imageNamed(placeholder);
        if (p && !p->thumbnail().isNull())
            image = p->thumbnail();
        item->thumbnail()->setPixmap(QPixmap::fromImage(image));
        item->checkBox()->setState(p ? int(p->selectState()) : 0);
        const quint64 tool = Utilities::currentFunction();
        // The look follows the tool in use, not the page's kind. Photo and audio thumbnails are
        // stretched over the whole label; video and document ones keep their size, centred on a
        // light card. Both branches set scaling and style, so an item that had the other look does
        // not keep it.
        if (tool != DocumentRepair && tool != VideoRepair) {
            item->thumbnail()->setScaledContents(true);
            item->thumbnail()->setStyleSheet(
                QStringLiteral("QLabel { background-color: rgb(37, 50, 85); border-radius: 8px; }"));
        } else {
            item->thumbnail()->setScaledContents(false);
            item->thumbnail()->setAlignment(Qt::AlignCenter);
            item->thumbnail()->setStyleSheet(
                QStringLiteral("QLabel { background-color: rgb(244, 249, 255); border-radius: 8px;"
                               " border: 0.3px solid rgb(170, 184, 219); }"));
        }
    }
    // Selection is derived from the stored index, so items built later, for example after
    // scrolling, come out right without further work. With no stored index nothing is selected.
    item->setSelected(m_collectionViewSelectedIndexPath && *m_collectionViewSelectedIndexPath == index);
    return item;
}

// The flag changes at once, but the layout waits for a block on the main queue. The block reads
// the flag when it runs, so after several quick calls the last value wins. Callers can't count on
// the new layout, or on the first result being previewed, when this returns.
void RepairedFileViewController::setHiddenCollectionView(bool hidden)
{
    m_hiddenCollectionView = hidden;
    QPointer<RepairedFileViewController> self(this);
    DispatchQueue::main().async([self] {
        if (self)
            self->applyCollectionVisibility();
    });
}

void RepairedFileViewController::applyCollectionVisibility()
{
    const bool hidden = m_hiddenCollectionView;
    // The four values belong together. Hiding the strip takes 60 points off the box (134 to 74),
    // and the label and button offsets move up by about as much (77 to 16, 103 to 43). They must
    // be set before layoutFileBox() runs.
    m_fileBoxHeight = hidden ? 74 : 134;
    m_scrollViewButtomLayout = hidden ? -14 : 60;
    m_proFixLableTopLayout = hidden ? 16 : 77;
    m_proFixBtnTopLayout = hidden ? 43 : 103;
    m_leftButton->setHidden(hidden);
    m_rightButton->setHidden(hidden);
    m_scrollView->setHidden(hidden);
    m_fileBox->setFixedHeight(m_fileBoxHeight + factsHeight());
    // The event filter also lays out the box, but only when it is really resized; this call covers
    // a height that stayed the same.
    layoutFileBox();
    const auto row = selectedFileModel();
    // Without a live row both invitation parts are hidden.
    const bool capable = row && supportsAdvancedRepair(row->filePath());
    m_proFixBtnBottom->setHidden(!capable);
    m_proFixLableBottom->setHidden(!capable);
    updateStripWidth();
    m_collectionView->reloadData();
    // Storing 0 makes a new row start at its first result. It also gives
    // selectFirstCollectionViewItem() a stored index, which is its condition for setting the
    // arrows, so its count rule replaces the arrow visibility set above.
    m_collectionViewSelectedIndexPath = 0;
    selectFirstCollectionViewItem();
}

void RepairedFileViewController::selectFirstCollectionViewItem()
{
    const auto results = selectedPreviewModels();
    // The layout has to be settled first, so that visibleItems() below returns items of the
    // current results and not of the previous ones.
    m_collectionView->layoutIfNeeded();
    const bool stored = m_collectionViewSelectedIndexPath.has_value();
    // Despite the method's name, a stored index that is still in range is kept. With 3 results, 2
    // stays and 3 falls back to 0.
    if (!stored || *m_collectionViewSelectedIndexPath >= results.size() || *m_collectionViewSelectedIndexPath < 0)
        m_collectionViewSelectedIndexPath = 0;
    const qsizetype index = *m_collectionViewSelectedIndexPath;
    for (CollectionViewItem* item : m_collectionView->visibleItems())
        item->setSelected(item->index() == index);
    // A row without result files leaves the preview as it was.
    if (index < results.size())
        previewModel(results.at(index));
    // Arrows appear from the seventh result on: 6 results hide them, 7 show them. If no index was
    // stored on entry, they are left as they are.
    if (stored) {
        const bool few = results.size() <= 6;
        m_leftButton->setHidden(few);
        m_rightButton->setHidden(few);
    }
}

void RepairedFileViewController::repairedCollectionViewItemClicked(RepairedCollectionViewItem* item)
{
    if (!item)
        return;
    const qsizetype path = item->index();
    if (m_collectionViewSelectedIndexPath && path != *m_collectionViewSelectedIndexPath) {
        // The old item may have no view at the moment, for example when scrolled away, hence the
        // null check.
        if (CollectionViewItem* old = m_collectionView->itemAtIndex(*m_collectionViewSelectedIndexPath))
            old->setSelected(false);
    }
    if (item->isSelected())
        m_collectionViewSelectedIndexPath = path;
    const auto results = selectedPreviewModels();
    if (path >= 0 && path < results.size())
        previewModel(results.at(path));
    // The strip needs the keyboard focus for its arrow keys to reach leftArrowKeyDown() and
    // rightArrowKeyDown().
    m_collectionView->setFocus(Qt::OtherFocusReason);
}

void RepairedFileViewController::repairedCollectionViewItemCheckBoxClicked(RepairedCollectionViewItem*)
{
    m_collectionView->setFocus(Qt::OtherFocusReason);
    const auto row = selectedFileModel();
    if (!row)
        return;
    // Derives the row's three-way tick from its results: 1 for all, 0 for none, -1 for some. Two
    // ticked out of three give -1. A null entry counts as unticked but still counts in the total,
    // so it keeps the row from reaching 1.
    qsizetype ticked = 0;
    const auto& results = row->previewModels();
    for (const auto& p : results)
        ticked += p && p->selectState() == 1;
    const qint64 state = ticked == results.size() ? 1 : ticked == 0 ? 0 : -1;
    // The row takes its new state before the table and the header box are refreshed, as they are
    // to show the result of this click.
    row->setSelectState(state);
    reloadTableKeepingSelection();
    updateTableHeaderCheckBoxState();
}

void RepairedFileViewController::previewBack()
{
    // With no stored index the position counts as 0, so there is nothing before it. Stepping stops
    // at the first result and does not wrap.
    const qsizetype current = m_collectionViewSelectedIndexPath.value_or(0);
    if (current <= 0)
        return;
    const auto results = selectedPreviewModels();
    // Guards against a list that shrank since the index was stored: from index 3, three results
    // still allow a step to 2, two results do not.
    if (current - 1 >= results.size())
        return;
    if (CollectionViewItem* old = m_collectionView->itemAtIndex(current))
        old->setSelected(false);
    // The index is stored before scrolling, so an item created by the scroll is already selected
    // by itemForIndex(). The layout call then makes sure that itemAtIndex() can find it.
    m_collectionViewSelectedIndexPath = current - 1;
    m_collectionView->scrollToIndex(current - 1);
    m_collectionView->layoutIfNeeded();
    if (CollectionViewItem* item = m_collectionView->itemAtIndex(current - 1))
        item->setSelected(true);
    previewModel(results.at(current - 1));
}

void RepairedFileViewController::previewNext()
{
    const qsizetype current = m_collectionViewSelectedIndexPath.value_or(0);
    const auto results = selectedPreviewModels();
    // Stops at the last result. An empty list ends here too, since 0 + 1 >= 0.
    if (current + 1 >= results.size())
        return;
    if (CollectionViewItem* old = m_collectionView->itemAtIndex(current))
        old->setSelected(false);
    m_collectionViewSelectedIndexPath = current + 1;
    m_collectionView->scrollToIndex(current + 1);
    m_collectionView->layoutIfNeeded();
    if (CollectionViewItem* item = m_collectionView->itemAtIndex(current + 1))
        item->setSelected(true);
    previewModel(results.at(current + 1));
}

void RepairedFileViewController::leftArrowKeyDown() { previewBack(); }

void RepairedFileViewController::rightArrowKeyDown() { previewNext(); }

// ---- Output files of a repaired archive -----------------------------------------------------------

void RepairedFileViewController::reloadZipView()
{
    // Reloading comes before the path check, so the table empties even when the selected row is
    // gone.
    m_zipTableView->reloadData();
    const auto row = selectedFileModel();
    const QString path = row ? row->filePath() : QString();
    if (path.isEmpty())
        return;
    // Name and size are those of the row's own file, not of an output. The size is read from disk
    // at this moment; QFileInfo gives 0 if the file is missing.
    const QFileInfo info(path);
    m_zipFileName->setText(info.fileName());
    m_zipFileName->setToolTip(info.fileName());
    m_zipFileSize->setText(Utilities::convertLonglongSizeToGMB(info.size()));
}

void RepairedFileViewController::reloadZipExport()
{
    m_zipExportLinkLable->setAlignment(Qt::AlignCenter);
    QFont font = m_zipExportLinkLable->font();
    font.setPixelSize(13);
    m_zipExportLinkLable->setFont(font);
    m_zipExportLinkLable->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 0.6);"));
    // The link handler is kept by the label and may run much later, so it holds the page by
    // QPointer and does nothing but log once the page is gone.
    QPointer<RepairedFileViewController> self(this);
    m_zipExportLinkLable->drawLinkTextFiledAttributed(
        localizedString("Click Export to preview the specific file."), localizedString("Click Export"),
        QColor::fromRgbF(47 / 255.0, 105 / 255.0, 1.0, 1), QColor(Qt::transparent), font, [self] {
            QeLogInfo(QStringLiteral("export the repaired archive's outputs from the output-file pane"));
            if (self)
                self->exportSelectedFile();
        });
}

qint64 RepairedFileViewController::numberOfRowsInTableView(VyTableView*)
{
    // Counting has a side effect: the file rows are re-sorted, so m_repairedViewModels can change
    // order during a reload of this table. The count is not affected, because the selected row is
    // found by its model and not by its index.
    sortRepairedViewModels();
    return selectedPreviewModels().size();
}

QWidget* RepairedFileViewController::viewForTableColumn(VyTableView* tableView, const QString& column, qint64 row)
{
    const auto results = selectedPreviewModels();
    // An entry without a model gets no cell, although numberOfRowsInTableView() still counts it.
    if (row < 0 || row >= results.size() || !results.at(row) || !results.at(row)->model())
        return nullptr;
    const auto f = results.at(row)->model();
    QFont font;
    font.setPixelSize(14);
    if (column == QLatin1String("NameColumn")) {
        // Column titles are set while cells are built, so they are renewed with each cell of the
        // column.
        tableView->setColumnTitle(column, QStringLiteral("  %1").arg(localizedString("Name")));
        auto* cell = new ImageTextTableCellView;
        cell->setIdentifier(column);
        cell->text()->setFont(font);
        // The icon fits inside 24 by 24 with its proportions kept: a 480 by 240 thumbnail becomes
        // 24 by 12.
        cell->icon()->setPixmap(QPixmap::fromImage(f->thumbnail()).scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        const QString name = QFileInfo(f->filePath()).fileName();
        cell->text()->setText(name);
        cell->text()->setToolTip(name);
        return cell;
    }
    auto* cell = new TextTableCellView;
    cell->setIdentifier(column);
    cell->text()->setFont(font);
    if (column == QLatin1String("SizeColumn")) {
        tableView->setColumnTitle(column, localizedString("Size"));
        cell->text()->setText(f->fileSize());
    } else if (column == QLatin1String("TypeColumn")) {
        tableView->setColumnTitle(column, localizedString("Type"));
        cell->text()->setText(f->currentFileType());
    }
    // A column with another identifier gets a cell without text.
    return cell;
}

VyTableRowView* RepairedFileViewController::rowViewForRow(VyTableView* tableView, qint64 row)
{
    const QString identifier = QStringLiteral("TableRowView");
    VyTableRowView* rowView = tableView->reusableRowView(identifier, row);
    // The identifier given to a new row view is the one asked for above; without it the view could
    // not be found for reuse.
    if (!rowView) {
        rowView = new VyTableRowView;
        rowView->setIdentifier(identifier);
    }
    // The output table counts its rows from one, so its first row is shaded like the file
    // table's odd rows.
    rowView->setRow(row + 1);
    rowView->setBackgroundColor(QColor(255, 255, 255));
    // Row 0 counts as 1 and is tinted, row 1 counts as 2 and gets an empty VyTColor. The colour is
    // set in both cases, so a reused view does not keep the tint of its former row.
    rowView->setAlternateColor((row + 1) % 2 == 1 ? VyTColor(QColor(244, 249, 255)) : VyTColor());
    return rowView;
}
