// The workspace's file table (its cells and rows, hover and delete, selection showing the current
// file's result) and the drop zone under the page.
#include "WorkspaceSupport.h"

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/View/AddFileView.h"
#include "CustomUI/View/LayerImageView.h"
#include "CustomUI/View/ZoomImageView.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableCellView.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableRowView.h"
#include <ZuDizudor/VyTButton.h>

#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QUrl>

using namespace WorkspaceTest;

namespace {

// Delivers a made-up enter event to the widget alone. sendEvent() runs the handler before it
// returns, so the hover state can be checked on the next line with no real pointer and no event
// loop.
void enter(QWidget* widget)
{
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(widget, &event);
}

// The counterpart of enter(). A leave event carries no position, so a plain QEvent of that type is
// enough.
void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// Where a child lies among its siblings, bottom first.
qsizetype stackIndex(const QWidget* child)
{
    // Qt's raise() moves a widget to the end of its parent's child list and lower() moves it to
    // the start, so 0 is the bottom and children().size() - 1 the top. Children that are not
    // widgets count as well, hence the comparison with the whole list. The widget must have a
    // parent.
    return child->parentWidget()->children().indexOf(const_cast<QWidget*>(child));
}

// ---- Cells -----------------------------------------------------------------------------------

struct CellCase
{
    // Becomes the suffix of the generated test name, so it must be unique in the suite and hold
    // only letters, digits and underscores.
    const char* name;
    std::optional<qint64> sizeValue; // none: no size item
    qint32 model;
    bool selected;
    const char* sizeText;
    bool iconShown;
};

// A new fixture is built for each case, so no case sees the files or the page of another.
class FileCellTest : public Fixture, public ::testing::WithParamInterface<CellCase> {};

TEST_P(FileCellTest, ShowsSizeModelTickAndAHiddenDeleteButton)
{
    const CellCase& c = GetParam();
    auto file = photo("a.jpg");
    QImage thumbnail(16, 12, QImage::Format_RGB32);
    // A new QImage has undefined pixels. Filling it makes the later comparison with the cell's
    // preview meaningful.
    thumbnail.fill(Qt::red);
    file->setThumbnail(thumbnail);
    auto workspace = page(4, {file});
    // After set-up, which gives the file its default model and size.
    file->setSelectedModel(c.model);
    // A value of 0 is not the same as no value: 0 makes a size item that reads "C", while nullopt
    // leaves the file without an item and reads "2X".
    file->setSizeItem(c.sizeValue ? ImageSizeSelectItem::itemWithSize(QSizeF(128, 96), *c.sizeValue) : nullptr);
    file->setSelected(c.selected);
    // The model was changed behind the page's back, so the table has to be reloaded before the
    // cell is fetched and checked.
    workspace->reloadFileTable();

    ASSERT_EQ(workspace->fileTable()->numberOfRows(), 1);
    EXPECT_EQ(workspace->fileTable()->rowHeight(), 84);
    EnhancedFileTableCellView* cell = workspace->cellAtRow(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->objectName(), "EnhancedFileCellView");
    EXPECT_NE(qobject_cast<EnhancedFileTableRowView*>(workspace->fileTable()->rowViewAtRow(0)), nullptr);
    EXPECT_EQ(cell->CurrentSize()->text(), c.sizeText);
    // isVisibleTo() asks whether the icon would show if the cell did. The page is never shown in
    // this test, so isVisible() would be false in every case.
    EXPECT_EQ(cell->modelImage()->isVisibleTo(cell), c.iconShown);
    EXPECT_EQ(cell->modelImage()->image().isNull(), !c.iconShown);
    EXPECT_EQ(cell->checkBox()->state(), c.selected ? 1 : 0);
    EXPECT_TRUE(cell->imageDeleteBtn()->isHidden());
    EXPECT_EQ(cell->tag(), 0);
    // This is the test photo's own size, neither the thumbnail's 16 by 12 nor the size item's 128
    // by 96.
    EXPECT_EQ(cell->size(), QSizeF(64, 48));
    EXPECT_EQ(cell->previewIcon()->image(), thumbnail);
    EXPECT_EQ(cell->CurrentSize()->font().pointSizeF(), 10);
    EXPECT_TRUE(cell->CurrentSize()->font().bold());
}

// The size item is 128 by 96 wherever there is one, so the text can only follow the value: 0 gives
// "C", 1 gives "1X" and 4 gives "4X". A value without a text of its own, such as 7, falls back to
// "2X", the same as no item. Only model 0 goes without an icon.
INSTANTIATE_TEST_SUITE_P(
    Rows, FileCellTest,
    ::testing::Values(CellCase{"noSizeItem", std::nullopt, 4, false, "2X", true},
                      CellCase{"customSize", 0, 1, true, "C", true},
                      CellCase{"x4", 4, 3, false, "4X", true},
                      CellCase{"oddValue", 7, 5, false, "2X", true},
                      CellCase{"modelZeroHidesTheIcon", 1, 0, false, "1X", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fixture, TheCellsButtonsTickAndDeleteTheirFile)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    EnhancedFileTableCellView* cell = workspace->cellAtRow(0);
    ASSERT_NE(cell, nullptr);
    // Two clicks, so that both directions are covered: the box must write its new state to the
    // file each time, not just set it once.
    cell->checkBox()->click();
    EXPECT_TRUE(file->selected());
    cell->checkBox()->click();
    EXPECT_FALSE(file->selected());

    // No hover came before this, so the button is still hidden, yet click() must reach the page
    // and remove the file of the cell's row.
    cell->imageDeleteBtn()->click();
    EXPECT_TRUE(workspace->fileModels().isEmpty());
    EXPECT_EQ(workspace->fileTable()->numberOfRows(), 0) << "the table reloads";
    EXPECT_EQ(workspace->cellAtRow(0), nullptr);
}

TEST_F(Fixture, AVideoCellShowsTheClipsFirstFrameOrItsPlaceholder)
{
    auto clip = photo("clip.png", {40, 30}); // decodes as a one-frame video
    auto broken = FileModel::create();
    broken->setFilePath(dir.filePath("src/broken.mov"));
    QFile junk(broken->filePath());
    // QFile does not create folders, so src must already exist under dir, otherwise the test stops
    // here.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a video");
    // Closing flushes the buffered text to disk, so the decoder reads the junk and not an empty
    // file.
    junk.close();
    EXPECT_EQ(EnhancedFileViewController::videoThumbnail(clip->filePath()).size(), QSize(40, 30));
    EXPECT_TRUE(EnhancedFileViewController::videoThumbnail(broken->filePath()).isNull());

    // Page type 3 is one of the video tools, so the cell takes its preview from videoThumbnail(),
    // which has just proved to be null for this file.
    auto workspace = page(3, {broken});
    ASSERT_NE(workspace->cellAtRow(0), nullptr);
    EXPECT_EQ(workspace->cellAtRow(0)->previewIcon()->image(), imageNamed(QStringLiteral("videoMissImage")));
    // Guards the check above: if the placeholder were missing from the resources, two null images
    // would compare equal and prove nothing.
    EXPECT_FALSE(imageNamed(QStringLiteral("videoMissImage")).isNull());
}

// ---- Hover -----------------------------------------------------------------------------------

TEST_F(Fixture, HoverShowsTheDeleteButtonAndLeavingARowHidesItInEveryCell)
{
    auto workspace = page(4, {photo("a.jpg")});
    EnhancedFileTableCellView* cell = workspace->cellAtRow(0);
    auto* row = qobject_cast<EnhancedFileTableRowView*>(workspace->fileTable()->rowViewAtRow(0));
    ASSERT_TRUE(cell && row);
    EXPECT_EQ(row->backgroundColor(), QColor(Qt::white));

    // Each event goes to one widget only, so the row and the cell are entered separately: the row
    // changes its colour, the cell shows its button.
    enter(row);
    enter(cell);
    EXPECT_FALSE(cell->imageDeleteBtn()->isHidden());
    EXPECT_EQ(row->backgroundColor(), QColor(245, 249, 254));

    // A second cell, as a reused one would be, hears the row's notification too.
    EnhancedFileTableCellView other;
    enter(&other);
    // Only the row gets the event. The stand-alone cell is not in the table, so its button can
    // hide only through the notification that the row posts.
    leave(row);
    EXPECT_TRUE(cell->imageDeleteBtn()->isHidden());
    EXPECT_TRUE(other.imageDeleteBtn()->isHidden());
    EXPECT_FALSE(row->backgroundColor().isValid()) << "clear once the pointer left";

    // The cell's own leave event hides the button too, without any help from the row.
    enter(cell);
    leave(cell);
    EXPECT_TRUE(cell->imageDeleteBtn()->isHidden());

    workspace->fileTable()->setSelectedRow(0);
    EXPECT_TRUE(row->isSelected());
    EXPECT_EQ(row->backgroundColor(), QColor(197, 213, 255));
    // Selection outranks hover: neither entering nor leaving may replace the selected colour,
    // whereas the same leave cleared the background of the unselected row above.
    enter(row);
    leave(row);
    EXPECT_EQ(row->backgroundColor(), QColor(197, 213, 255)) << "a selected row keeps its colour";
    workspace->fileTable()->setSelectedRow(-1);
    EXPECT_EQ(row->backgroundColor(), QColor(Qt::white));
}

// ---- Selection -------------------------------------------------------------------------------

TEST_F(Fixture, SelectingTheRowShowsTheFilesResultOrItsSourceAgain)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    // Twice the 64 by 48 source, so the image sizes alone tell which picture a preview holds.
    QImage result(128, 96, QImage::Format_RGB32);
    result.fill(Qt::yellow);
    const QString resultPath = dir.filePath("a_result.png");
    // The result has to exist on disk before the row is selected, because a file whose result is
    // gone does not count as enhanced, as the second half shows.
    ASSERT_TRUE(result.save(resultPath));
    file->setEnhancedFilePaths(resultPath);

    workspace->fileTable()->setSelectedRow(0);
    EXPECT_EQ(workspace->currentRow(), 0);
    EXPECT_EQ(workspace->selectedFileModel(), file);
    EXPECT_EQ(workspace->tableViewSelectedIndex(), 0);
    EXPECT_TRUE(file->isEnhanced());
    EXPECT_EQ(workspace->rightPreviewImage()->image().size(), QSize(128, 96)) << "the result";
    EXPECT_EQ(workspace->leftPreviewImage()->image().size(), QSize(64, 48)) << "beside its source";

    // A click on the empty part of the table keeps the current file and shows it again.
    QFile::remove(resultPath);
    // Row -1 clears the table's selection but not the page's current row. Showing the file again
    // makes the page notice that the result was removed, so the right preview empties and the
    // source stays on the left.
    workspace->fileTable()->setSelectedRow(-1);
    EXPECT_EQ(workspace->currentRow(), 0);
    EXPECT_FALSE(file->isEnhanced()) << "its result is gone";
    EXPECT_TRUE(workspace->rightPreviewImage()->image().isNull());
    EXPECT_EQ(workspace->leftPreviewImage()->image().size(), QSize(64, 48)) << "the source";
}

// ---- Drop zone -------------------------------------------------------------------------------

TEST_F(Fixture, TheDropZoneLiesUnderThePageUntilAFileIsDraggedOverIt)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    workspace->show();
    workspace->resize(900, 600);
    // Lets the pending show and resize events run, so that the zone's geometry can be compared
    // with the page's final rectangle.
    TestSupport::flushEvents();
    AddFileView* zone = workspace->addFileView();
    ASSERT_NE(zone, nullptr);
    EXPECT_NE(zone->fileDelegate(), nullptr);
    EXPECT_NE(zone->dragDelegate(), nullptr);
    EXPECT_EQ(zone->virtualLineInsets(), (VyEdgeInsets{103, 103, 103, 103}));
    // Both sides are converted to QColor so that values of one type are compared.
    EXPECT_EQ(QColor(zone->fillColor()), QColor(ColorRepair::cellBackgroundColor()));
    EXPECT_FALSE(zone->isHidden());
    EXPECT_EQ(zone->geometry(), workspace->rect());
    EXPECT_EQ(stackIndex(zone), 0) << "under everything";

    // A file dragged onto the page past the widgets that take no drops.
    QMimeData files;
    // Drag and drop events keep only a pointer to their mime data, so this object has to outlive
    // all the events below that use it.
    files.setUrls({QUrl::fromLocalFile(file->filePath())});
    QDragEnterEvent dragEnter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(workspace.get(), &dragEnter);
    EXPECT_TRUE(dragEnter.isAccepted());
    EXPECT_EQ(stackIndex(zone), workspace->children().size() - 1) << "in front";
    QDragLeaveEvent dragLeave;
    QCoreApplication::sendEvent(workspace.get(), &dragLeave);
    // The order is checked only after the pending events have run. The zone's own draggingExited()
    // further down is checked at once, with no flush.
    TestSupport::flushEvents();
    EXPECT_EQ(stackIndex(zone), 0) << "the drag left the page: back under it";

    // The zone's own enter and exit.
    zone->dragDelegate()->draggingEntered();
    EXPECT_EQ(stackIndex(zone), workspace->children().size() - 1);
    zone->dragDelegate()->draggingExited();
    EXPECT_EQ(stackIndex(zone), 0);

    // A drop puts it back under the page whatever the import makes of it.
    QDragEnterEvent onZone(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &onZone);
    EXPECT_EQ(stackIndex(zone), workspace->children().size() - 1);
    // Empty mime data gives the import no file to take, so the zone must go back under the page
    // even when a drop brings nothing.
    QMimeData nothing;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &nothing, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &drop);
    TestSupport::flushEvents();
    EXPECT_EQ(stackIndex(zone), 0);

    // Hidden while a run goes, shown again at its end.
    startEngine({running(10), ended(0)});
    workspace->startEnhance();
    EXPECT_TRUE(zone->isHidden());
    QDragEnterEvent duringRun(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(workspace.get(), &duringRun);
    EXPECT_FALSE(duringRun.isAccepted());
    EXPECT_EQ(stackIndex(zone), 0);
    // The zone comes back only at the end of the run, so the last check has to wait for it. If the
    // run does not end, the test stops here.
    ASSERT_TRUE(runEnded(*workspace));
    EXPECT_FALSE(zone->isHidden());
}

// Both files are JPEG photos, so the caption can only come from the page type: 4 gives the image
// text and 2 the video text.
TEST_F(Fixture, TheSourceCaptionNamesTheKind)
{
    EXPECT_EQ(page(4, {photo("a.jpg")})->infoTypeLable()->text(), "Before_image");
    EXPECT_EQ(page(2, {photo("b.jpg")})->infoTypeLable()->text(), "Before_video");
}

} // namespace
