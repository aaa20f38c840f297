// The rows of the repaired-files table (badge, hover, failed forms, tick box, placeholders) and the
// exports: ticked rows into a chosen folder, a folder that is not writable, a cancelled panel, a
// row's own Export and the output pane's "Click Export".
#include "RepairedResultsTestSupport.h"

#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTLinkTextField.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Button/ExportButton.h"
#include "CustomUI/Button/ProRepairButton.h"
#include "CustomUI/View/LayerImageView.h"
#include "CustomUI/View/NumberBackgroundView.h"
#include "CustomUI/View/QeImageView.h"
#include "Model/PreviewViewModel.h"
#include "Utilities/ImageNamed.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "WindowController/ProRepairWindowController.h"

namespace {

using RepairedResultsTest::Page;
using RepairedResultsTest::engineList;

// Lists the files directly inside root, without entering subfolders. Sorting makes the result
// comparable with a fixed list, and a root that does not exist gives an empty one.
QStringList ExportTreeOf(const QString& root)
{
    QStringList names = QDir(root).entryList(QDir::Files);
    names.sort();
    return names;
}

class RepairedFileRows : public Page
{
protected:
    // Sends the enter or leave event straight to the cell, so the result does not depend on where
    // the real pointer is. sendEvent returns only after the event was handled, which is why the
    // events can live on the stack.
    void hover(TableCellView* c, bool inside)
    {
        if (inside) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(c, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(c, &leave);
        }
    }
};

// The cases sit on both sides of each limit: no badge up to one result, an exact count from 2 to
// 99, and "99+" from 100.
TEST_F(RepairedFileRows, TheBadgeCountsResultFiles)
{
    struct Case
    {
        int results;
        bool badge;
        const char* text;
    };
    const Case cases[] = {{0, false, ""}, {1, false, ""}, {2, true, "x2"}, {99, true, "x99"}, {100, true, "99+"}};
    makePage(PhotoRepair);
    // The last argument is the number of result files, and the file name carries it too, so the
    // names stay distinct.
    for (const Case& c : cases)
        repaired(PhotoRepair, QStringLiteral("p%1.jpg").arg(c.results), 1, c.results);
    m_page->reloadData();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        TableCellView* c = cell(i);
        ASSERT_NE(c, nullptr);
        // The case is found by the row's own number of results, so the test does not rely on the
        // order in which the rows are sorted.
        const int results = int(c->viewModel()->previewModels().size());
        const auto it = std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return k.results == results; });
        // isVisibleTo(c) asks whether the view would show if the cell did, so a page that is not
        // on screen does not spoil the check.
        EXPECT_EQ(c->numberBackgroundView()->isVisibleTo(c), it->badge) << results;
        EXPECT_EQ(c->thumbnailBackground()->isVisibleTo(c), it->badge) << results;
        // The text is compared only where the badge shows; for 0 and 1 results its content does
        // not matter.
        if (it->badge) {
            EXPECT_EQ(c->numberText()->text(), QString::fromLatin1(it->text));
        }
    }
}

// The pill and the Export button take turns on a successful row: hovering shows the button and
// hides the pill, leaving reverses both. A failed row keeps its pill.
TEST_F(RepairedFileRows, HoveringASuccessfulRowSwapsThePillForExport)
{
    makePage(VideoRepair);
    repaired(VideoRepair, "ok.mp4", 1);
    // Fix result 2 sorts below 1, so the failed file is cell 1 in the checks that follow.
    repaired(VideoRepair, "failed.txt", 2);
    m_page->reloadData();
    TableCellView* ok = cell(0);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->succeededText()->text(), QStringLiteral("Succeeded"));
    EXPECT_EQ(ok->successIcon()->imageName(), QStringLiteral("greeen_dot"));
    EXPECT_EQ(ok->successTextContainer()->backgroundColor().color(), QColor(237, 250, 240));
    EXPECT_EQ(ok->exportBtn()->titleText()->text(), QStringLiteral("Export"));
    EXPECT_FALSE(ok->exportBtn()->isVisibleTo(ok));
    hover(ok, true);
    EXPECT_TRUE(ok->exportBtn()->isVisibleTo(ok));
    EXPECT_FALSE(ok->successTextContainer()->isVisibleTo(ok));
    hover(ok, false);
    EXPECT_FALSE(ok->exportBtn()->isVisibleTo(ok));
    EXPECT_TRUE(ok->successTextContainer()->isVisibleTo(ok));

    TableCellView* failed = cell(1);
    hover(failed, true);
    EXPECT_FALSE(failed->exportBtn()->isVisibleTo(failed)) << "a failed row has nothing to export";
    EXPECT_TRUE(failed->successTextContainer()->isVisibleTo(failed));
}

// Each case gets a page with a single row. The look depends on three things together: the fix
// result, whether the tool's advanced repair takes the extension, and whether advanced results are
// present.
TEST_F(RepairedFileRows, FailedRowsShowAdvancedRepairOrTheFailurePill)
{
    struct Case
    {
        const char* name;
        quint64 tool;
        quint64 fixResult;
        // When set, the row is given a result of advanced repair after the page has loaded.
        bool proResults;
        bool checkEnabled;
        bool proButton;
        const char* pill;
        const char* dot;
        const char* picture; // empty: the row's own thumbnail
    };
    // wmv and psd suit their tools, so those rows offer the button and the fixWarn picture while
    // the text stays "Succeeded". txt and ogg do not, so they show "Failed" with the fixFail
    // picture. clip.mp4 has fix result 3 but also an advanced result, which makes it look like a
    // successful row: its box is enabled, there is no button and it keeps its own thumbnail.
    const Case cases[] = {
        {"clip.wmv", VideoRepair, 2, false, false, true, "Succeeded", "greeen_dot", "video_fixWarn_Icon"},
        {"notes.txt", DocumentRepair, 2, false, false, false, "Failed", "red_dot", "document_fixFail_Icon"},
        {"shot.psd", DocumentRepair, 3, false, false, true, "Succeeded", "greeen_dot", "document_fixWarn_Icon"},
        {"song.ogg", AudioRepair, 3, false, false, false, "Failed", "red_dot", "audio_fixFail_Icon"},
        {"clip.mp4", VideoRepair, 3, true, true, false, "Succeeded", "greeen_dot", ""},
    };
    for (const Case& c : cases) {
        makePage(c.tool);
        repaired(c.tool, QString::fromLatin1(c.name), c.fixResult);
        m_page->reloadData();
        // The row objects exist only after the page's reload, so the result is added here. Then
        // the table alone is reloaded, to redraw the cell from the changed row.
        if (c.proResults) {
            row(0)->proFixModels() << std::make_shared<PreviewViewModel>(output("pro.mp4", c.tool));
            m_page->tableView()->reloadData();
        }
        TableCellView* rowCell = cell(0);
        ASSERT_NE(rowCell, nullptr) << c.name;
        EXPECT_EQ(rowCell->checkBox()->isEnabled(), c.checkEnabled) << c.name;
        EXPECT_EQ(rowCell->ProBtn()->isVisibleTo(rowCell), c.proButton) << c.name;
        EXPECT_EQ(rowCell->succeededText()->text(), QString::fromLatin1(c.pill)) << c.name;
        EXPECT_EQ(rowCell->successIcon()->imageName(), QString::fromLatin1(c.dot)) << c.name;
        // Equal cache keys mean that both images share the same data. That works as a test of
        // identity because imageNamed returns one shared image per name.
        if (*c.picture) {
            EXPECT_EQ(rowCell->thumbnail()->image().cacheKey(), imageNamed(QString::fromLatin1(c.picture)).cacheKey()) << c.name;
            EXPECT_EQ(rowCell->thumbnail()->imageScaling(), LayerImageView::Scaling::AxesIndependently);
        }
        if (QString::fromLatin1(c.pill) == QLatin1String("Failed")) {
            EXPECT_EQ(rowCell->successTextContainer()->backgroundColor().color(), QColor(255, 245, 241));
        }
        // The page is removed by hand because the next case makes another, and the pointer is
        // cleared so that no dangling page is left.
        settlePreview();
        delete m_page;
        m_page = nullptr;
        // Two tools occur twice in the cases. If notes.txt (2) were left in the list, it would
        // sort above shot.psd (3) and cell(0) would be the wrong row.
        engineList(c.tool).clear();
    }
}

// The same button is pressed twice, first with the enhancement flag on and then with it off, so
// the flag alone makes the difference between alert and sheet.
TEST_F(RepairedFileRows, AdvancedRepairFromARowWaitsForAnEnhancementAndOtherwiseOpensTheSheet)
{
    makePage(VideoRepair);
    repaired(VideoRepair, "clip.wmv", 2);
    m_page->reloadData();
    TableCellView* c = cell(0);
    ASSERT_TRUE(c->ProBtn()->isVisibleTo(c));
    EXPECT_EQ(c->ProBtn()->titleText()->text(), QStringLiteral("Advanced Repair"));
    // The whole title shows and the button stays inside its cell.
    QLabel* title = c->ProBtn()->titleText();
    // A label narrower than its size hint would cut the title off.
    EXPECT_GE(title->width(), title->sizeHint().width());
    // QRect::right() is the last column inside the rectangle, left + width - 1, so the limit is
    // the width less one.
    EXPECT_LE(title->geometry().right(), c->ProBtn()->width() - 1);
    EXPECT_LE(c->ProBtn()->geometry().right(), c->width() - 1);
    Utilities::setIsEnhancing(true);
    // mouseDown() returns the button's callback and the second pair of parentheses runs it,
    // without a mouse event.
    c->ProBtn()->mouseDown()();
    auto* alert = top<AlertWindowController>();
    ASSERT_NE(alert, nullptr);
    alert->closeAction();
    TestSupport::flushEvents();
    // The flag belongs to Utilities, not to the page, so it would stay on for the second press and
    // for later tests.
    Utilities::setIsEnhancing(false);
    c->ProBtn()->mouseDown()();
    auto* sheet = top<ProRepairWindowController>();
    ASSERT_NE(sheet, nullptr);
    // The sheet has to receive the row whose button was pressed, although the test never set one
    // with setProRepairFileModel.
    EXPECT_EQ(sheet->selectedFileModel(), row(0));
}

TEST_F(RepairedFileRows, APlaceholderThumbnailHasAClearBackground)
{
    makePage(PhotoRepair);
    // One row whose result has a picture of its own, one with none (the placeholder).
    const auto withPicture = repaired(PhotoRepair, "a.jpg", 1);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The picture is set on the result file as well as on the model, so the row has one of its own
    // at both levels.
    withPicture->repairedFiles().first()->setThumbnail(picture);
    withPicture->setThumbnail(picture);
    repaired(PhotoRepair, "b.jpg", 1);
    m_page->reloadData();
    // The loop recognises the placeholder by its cache key. If each call made a new image, the
    // keys would never match and no row would count as a placeholder.
    ASSERT_EQ(imageNamed("image_thumbnail").cacheKey(), imageNamed("image_thumbnail").cacheKey())
        << "one shared image per name";
    for (int i = 0; i < 2; ++i) {
        TableCellView* c = cell(i);
        const bool placeholder = c->thumbnail()->image().cacheKey() == imageNamed("image_thumbnail").cacheKey();
        EXPECT_EQ(placeholder, QFileInfo(c->viewModel()->filePath()).fileName() == QLatin1String("b.jpg"));
        // The check works both ways: the placeholder needs a fully transparent background, and a
        // real picture must not have one.
        EXPECT_EQ(c->thumbnail()->backgroundColor().color().alpha() == 0, placeholder) << i;
    }
}

// ---- Export --------------------------------------------------------------------------------------

TEST_F(RepairedFileRows, TwoTickedRowsAreExportedInRowOrderIntoTheChosenFolder)
{
    makePage(VideoRepair);
    // The names follow the row order, not the order of repair: b.mp4 is repaired first, but a.mp4
    // with fix result 0 sorts above it.
    const auto second = repaired(VideoRepair, "b.mp4", 1);
    const auto first = repaired(VideoRepair, "a.mp4", 0);
    repaired(VideoRepair, "c.mp4", 1);
    m_page->reloadData();
    // Cells 0 and 1 are a.mp4 and b.mp4; c.mp4 in row 2 stays unticked and must not be exported.
    QTest::mouseClick(cell(0)->checkBox(), Qt::LeftButton);
    QTest::mouseClick(cell(1)->checkBox(), Qt::LeftButton);
    // The advanced result of a.mp4 is what gets exported for it.
    first->addAdvanceRepairedFile(output("a-advanced.mp4", VideoRepair));
    ASSERT_TRUE(m_page->exportBtn()->isEnabled());

    QTest::mouseClick(m_page->exportBtn(), Qt::LeftButton);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(panel()->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel()->windowModality(), Qt::WindowModal);
    const QString folder = m_dir.filePath("chosen");
    // The folder is created beforehand so that the panel has an existing one to choose.
    QDir().mkpath(folder);
    choose(folder);
    auto* sheet = top<ExportWindowController>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->repairedFileModels(), (QList<std::shared_ptr<RepairedFileModel>>{first, second}));
    // The sheet opens before the copying is done, so the folder is read only once the export
    // reports its end.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->isFinished(); }));
    // The files do not land in the chosen folder itself but in a subfolder named by bundelName().
    const QString root = folder + QLatin1Char('/') + Utilities::bundelName();
    // The exported name comes from the repaired file, not from the result: a-advanced.mp4 is
    // written as a_Repaired.mp4.
    EXPECT_EQ(ExportTreeOf(root), (QStringList{"a_Repaired.mp4", "b_Repaired.mp4"})) << root.toStdString();

    int counted = 0;
    // The log is shared and can hold events from other tests, so only a minimum is asked for
    // below.
    for (const auto& event : VyGALogManager::shared().recordedEvents())
        counted += event.action == QLatin1String("VideoExport");
    EXPECT_GE(counted, 1) << "the export is counted";
}

// The same export is started twice: once the folder is refused after it was chosen, once the panel
// is cancelled before any folder is chosen.
TEST_F(RepairedFileRows, AFolderThatIsNotWritableShowsTheAlertAndACancelledPanelNothing)
{
    makePage(VideoRepair);
    repaired(VideoRepair, "a.mp4", 1);
    m_page->reloadData();
    m_page->selectAllBtn()->setState(1);
    m_page->selectAllAction(m_page->selectAllBtn());

    // The check is replaced, so no read-only folder is needed on disk. The setter is static, so
    // the replacement belongs to the class and stays until another one is set.
    RepairedFileViewController::setWritableCheckForTesting([](const QString&) { return false; });
    m_page->exportAction();
    choose(m_dir.path());
    auto* alert = top<AlertWindowController>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertStyle(), 6u);
    bool found = false;
    for (QLabel* label : alert->findChildren<QLabel*>())
        found |= label->text() == QStringLiteral("No read and write permissions on the disk. Please select another disk and try again.");
    EXPECT_TRUE(found);
    alert->closeAction();
    TestSupport::flushEvents();
    EXPECT_TRUE(alert == nullptr || top<ExportWindowController>() == nullptr);

    // With each folder now writable, cancelling the panel is the only reason left for no export
    // sheet to open.
    RepairedFileViewController::setWritableCheckForTesting([](const QString&) { return true; });
    m_page->exportAction();
    ASSERT_NE(panel(), nullptr);
    panel()->reject();
    TestSupport::flushEvents();
    EXPECT_EQ(Utilities::currentSheet(), m_main.get()) << "the panel's parent is the top again";
    EXPECT_EQ(top<ExportWindowController>(), nullptr);
}

// The sheet on top is still null afterwards, so no panel was opened; after a cancelled panel it
// would be the main window.
TEST_F(RepairedFileRows, ExportSelectedDoesNothingWhileTheEnginesListIsEmpty)
{
    makePage(VideoRepair);
    m_page->reloadData();
    m_page->exportAction();
    EXPECT_EQ(Utilities::currentSheet(), nullptr);
}

TEST_F(RepairedFileRows, ARowsExportAndClickExportExportTheirRow)
{
    makePage(DocumentRepair);
    // Both models are kept because the rows are found by them below, which spares the test any
    // assumption about the row order.
    const auto zip = repaired(DocumentRepair, "pack.zip", 1, 3);
    const auto pdf = repaired(DocumentRepair, "paper.pdf", 1);
    m_page->reloadData();
    TestSupport::flushEvents();
    const QString folder = m_dir.filePath("out");
    QDir().mkpath(folder);

    // A row's Export button: its own row, whatever is ticked.
    TableCellView* pdfCell = nullptr;
    for (int i = 0; i < 2; ++i)
        if (cell(i)->viewModel()->model() == pdf)
            pdfCell = cell(i);
    ASSERT_NE(pdfCell, nullptr);
    // No row is ticked in this test, so the export can take its file only from the row that owns
    // the button.
    pdfCell->exportBtn()->mouseDown()();
    choose(folder);
    auto* sheet = top<ExportWindowController>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->repairedFileModels(), (QList<std::shared_ptr<RepairedFileModel>>{pdf}));
    // The first sheet has to be gone before the second export, or the later lookup could find it
    // instead of the new one.
    sheet->closeAction();
    TestSupport::flushEvents();

    // The archive row selected: its output pane's link exports it.
    for (int i = 0; i < 2; ++i)
        if (row(i)->model() == zip)
            m_page->tableViewSelectionDidChange(i);
    TestSupport::flushEvents();
    ASSERT_TRUE(m_page->zipPreviewView()->isVisibleTo(m_page));
    auto* link = m_page->zipExportLinkLable();
    EXPECT_EQ(link->stringValue(), QStringLiteral("Click Export to preview the specific file."));
    // The link's callback is asserted first because the next line fetches and runs it.
    ASSERT_TRUE(link->linkBlock());
    link->linkBlock()();
    choose(folder);
    sheet = top<ExportWindowController>();
    ASSERT_NE(sheet, nullptr);
    // The link exports the selected row, so the result is now the archive and not the document
    // exported before.
    EXPECT_EQ(sheet->repairedFileModels(), (QList<std::shared_ptr<RepairedFileModel>>{zip}));
}

} // namespace
