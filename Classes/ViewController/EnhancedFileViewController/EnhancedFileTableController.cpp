/*
 * Feeds the table with row views and cells, reusing those the table hands back and making new ones
 * otherwise. It keeps no file list: counts, files and the image or video choice are asked from the
 * page's callbacks each time, and check and delete clicks go back the same way. Filling a cell
 * sets all its row-dependent state, because a reused cell still carries another row's. A change of
 * size or model can be shown without rebuilding the row.
 */
#include "ViewController/EnhancedFileViewController/EnhancedFileTableController.h"

#include <QHash>
#include <QLabel>
#include <QScrollArea>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/View/LayerImageView.h"
#include "MediaAsset.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Utilities/ImageNamed.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableCellView.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableRowView.h"
#include <ZuDizudor/VyTButton.h>

EnhancedFileTableController::EnhancedFileTableController(Page page, QWidget* parent) : m_page(std::move(page))
{
    m_scrollView = new QScrollArea(parent);
    m_scrollView->setObjectName(QStringLiteral("fileTableScrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport is 16 wider than the 152 column and 6 higher than one 84 row, so about one row
    // shows at a time.
    m_scrollView->setFixedSize(168, 90);
    m_table = new TableView;
    m_table->setObjectName(QStringLiteral("fileTable"));
    m_table->setFixedWidth(152);
    m_table->setAllowsSelection(true);
    m_table->setDataSource(this);
    m_table->setRowHeight(84);
    m_scrollView->setWidget(m_table);
}

EnhancedFileTableController::~EnhancedFileTableController()
{
    // The table outlives the controller: nothing of it may call back into it.
    m_table->setDataSource(nullptr);
}

QString EnhancedFileTableController::sizeText(const FileModel& file)
{
    const std::shared_ptr<ImageSizeSelectItem> item = file.sizeItem();
    // A file without a size choice reads as 2X, the same as a value outside 0 to 4.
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

QString EnhancedFileTableController::modelIconName(qint32 selectedModel)
{
    // Models 2 and 3 share one icon. The default also takes negative numbers, so only 0 hides the
    // icon.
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

QImage EnhancedFileTableController::videoThumbnail(const QString& path)
{
    // Decoding a frame takes a while: each path's picture is made once.
    static QHash<QString, QImage> cache;
    // The cache is static: all controllers share it and an entry stays until the program ends. It
    // has no lock, so calls have to stay on one thread. A file changed under the same path keeps
    // its old picture.
    const auto it = cache.constFind(path);
    if (it != cache.constEnd())
        return *it;
    QImage frame = MediaAsset(path).imageAtTimeZero();
    // The longer side becomes 320 and the ratio stays: 1920 x 1080 becomes 320 x 180. A 300 x 200
    // frame is kept as it is, never enlarged.
    if (!frame.isNull() && (frame.width() > 320 || frame.height() > 320))
        frame = frame.scaled(320, 320, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A null frame is stored too, so a video that does not decode is not tried again on each
    // reload.
    cache.insert(path, frame);
    return frame;
}

EnhancedFileTableCellView* EnhancedFileTableController::cellAtRow(int row) const
{
    return qobject_cast<EnhancedFileTableCellView*>(m_table->viewAtRow(row, QStringLiteral("main")));
}

int EnhancedFileTableController::numberOfRows(TableView&)
{
    return int(m_page.fileCount());
}

QWidget* EnhancedFileTableController::rowViewForRow(TableView& table, int row)
{
    auto* rowView = qobject_cast<EnhancedFileTableRowView*>(table.makeView(QStringLiteral("EnhancedFileTableRowView")));
    if (!rowView) {
        rowView = new EnhancedFileTableRowView(QRect(0, 0, 152, 85));
        TableView::setIdentifier(rowView, QStringLiteral("EnhancedFileTableRowView"));
    }
    // Set on new and reused views alike, since a reused one may still show the selection of its
    // former row.
    rowView->setSelected(row == table.selectedRow());
    return rowView;
}

QWidget* EnhancedFileTableController::viewForRow(TableView& table, const QString&, int row)
{
    const std::shared_ptr<FileModel> file = m_page.fileAt(row);
    if (!file)
        return nullptr;
    EnhancedFileTableCellView* cell = makeCell(table);
    if (!cell)
        return nullptr; // not a file cell: the row gets no view
    fillCell(*cell, *file, row);
    // Runs each time row 0 is built, so a reload of the table reports the first file again.
    // refreshChoices() goes past this on purpose of its effect: it only touches the existing cell.
    if (row == 0 && file->sizeItem())
        m_page.firstRowShown(*file);
    return cell;
}

EnhancedFileTableCellView* EnhancedFileTableController::makeCell(TableView& table)
{
    const QString identifier = QString::fromLatin1(EnhancedFileTableCellView::identifier);
    QWidget* view = table.makeView(identifier);
    auto* cell = qobject_cast<EnhancedFileTableCellView*>(view);
    // Two cases end here: a reused file cell, or a reused view of another class, for which the
    // cast gave null. Only when the table had nothing to reuse is a cell made below.
    if (view || cell)
        return cell;
    cell = new EnhancedFileTableCellView;
    TableView::setIdentifier(cell, identifier);
    // Connected only when the cell is made. Connecting on each reuse would report one click
    // several times.
    connect(cell, &EnhancedFileTableCellView::checkBoxAction, this,
            [this](qint64 tag, int state) { m_page.checkBoxAction(tag, state == 1); });
    connect(cell, &EnhancedFileTableCellView::deleteAction, this, [this](qint64 tag) { m_page.deleteAction(tag); });
    return cell;
}

void EnhancedFileTableController::fillCell(EnhancedFileTableCellView& cell, const FileModel& file, int row) const
{
    QImage preview;
    if (m_page.isImageType()) {
        preview = file.thumbnail();
        if (preview.isNull())
            preview = imageNamed(QStringLiteral("photoMissImage"));
    } else {
        preview = videoThumbnail(file.filePath());
        if (preview.isNull())
            preview = imageNamed(QStringLiteral("videoMissImage"));
    }
    cell.previewIcon()->setImage(preview);
    cell.setTag(row);
    // A cell reused while the pointer was over it could still show the button for the row it now
    // stands for.
    cell.imageDeleteBtn()->hide();
    cell.checkBox()->setState(file.selected() ? 1 : 0);
    showChoices(cell, file);
    cell.setSize(file.size());
}

void EnhancedFileTableController::showChoices(EnhancedFileTableCellView& cell, const FileModel& file)
{
    cell.CurrentSize()->setText(sizeText(file));
    const QString icon = modelIconName(file.selectedModel());
    // An empty name clears the old picture as well as hiding the view, so no former icon is left
    // in it.
    cell.modelImage()->setImage(icon.isEmpty() ? QImage() : imageNamed(icon));
    cell.modelImage()->setVisible(!icon.isEmpty());
}

void EnhancedFileTableController::refreshChoices(int row) const
{
    EnhancedFileTableCellView* cell = cellAtRow(row);
    // The row is checked against the count before the page is asked, so a negative or outdated row
    // changes nothing. A row without a cell is skipped as well.
    const std::shared_ptr<FileModel> file = row >= 0 && row < m_page.fileCount() ? m_page.fileAt(row) : nullptr;
    if (cell && file)
        showChoices(*cell, *file);
}
