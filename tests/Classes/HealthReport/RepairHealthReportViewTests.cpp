// The health report's cards and view: details heights, the preview box's states and clicks,
// the failure view, the heights told to the owner, the action button, and grabs of the close
// button and the arrow. Set MQ_GRAB_DIR to keep the grabs as PNG files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <QeDataAnalysis/VyGALogManager.h>

#include "Manager/GA/GABuriedManager.h"
#include "MediaFixtures.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "TestSupport.h"
#include "Utilities/Utilities.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportActionButton.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportArrowView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportCardView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportCloseButton.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPalette.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPreviewFailureView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportPreviewView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportProgressView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportStatusRowView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportVideoPlayView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportViewController.h"
#include "ViewController/RepairedFileViewController/FilePreviewWindowController.h"

namespace {

using Column = RepairHealthReport::Column;
using Action = RepairHealthReport::PrimaryAction;

// Does nothing when the variable is unset or empty, so an ordinary run writes no files. The folder
// is created on demand, and a later grab of the same name overwrites the earlier one.
void keepGrab(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("MQ_GRAB_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A picture that is not null, which is what the preview box needs to count as having a thumbnail.
QImage picture()
{
    QImage image(64, 36, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    return image;
}

// A before column with just its texts and progress filled in. The images, flags, status and
// preview file keep the record's defaults, and a test sets the ones it cares about.
Column column(const QStringList& details)
{
    Column c;
    c.title = "Before Repair";
    c.progressText = "Damage Level: 40%";
    c.progress = 0.4;
    c.detailsTitle = "Causes";
    c.details = details;
    c.previewTitle = "Damaged File Preview";
    return c;
}

// Gives each test a shown main window, a temporary folder and an empty event log. The models live
// here as well, so the files a card refers to last as long as the test.
class HealthReportViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Utilities::setMainWindow(&main);
        // The main window serves as the current sheet too, until a test opens another one.
        Utilities::setCurrentSheet(&main);
        main.resize(800, 600);
        main.show();
        // The log is shared by the whole process; without this, events from an earlier test would
        // be counted here.
        VyGALogManager::shared().clearRecordedEvents();
    }
    void TearDown() override
    {
        // topLevelWidgets returns a list of its own, so closing a sheet inside the loop does not
        // disturb the iteration.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* sheet = qobject_cast<FilePreviewWindowController*>(widget); sheet && sheet->isVisible())
                sheet->closePreview();
        }
        // Lets work queued by the closing sheets run while the window and the models still exist.
        TestSupport::flushEvents();
        // Both pointers refer to a member that is destroyed after this method, so they must be
        // cleared before it goes.
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
    }

    // A listed file; with results, its repaired model holds one output.
    std::shared_ptr<FileViewModel> file(const QString& name, bool withResults)
    {
        // An empty name gives a model with an empty path and writes nothing to disk. Otherwise the
        // file exists but its bytes are no valid image, which is enough for tests that need a path
        // and not a decoded picture.
        auto model = FileModel::create();
        model->setFilePath(name.isEmpty() ? QString() : dir.filePath(name));
        model->setFileType(PhotoRepair);
        if (!name.isEmpty())
            MediaFixtures::writeAll(dir.filePath(name), "not really a picture");
        models << model; // the view model holds its file model weakly
        auto viewModel = FileViewModel::create(model);
        if (withResults) {
            // The output has just a path; no file is written for it.
            auto out = FileModel::create();
            out->setFilePath(dir.filePath("out-" + name));
            out->setFileType(PhotoRepair);
            models << out;
            auto result = std::make_shared<RepairedFileModel>();
            result->setRepairedFiles({out});
            result->setFixResult(1);
            viewModel->setRepairedModel(result);
            results << result;
        }
        // A starting value; a test that needs another status sets it on the returned object, as
        // the preview click test does with 6.
        viewModel->setStatus(5);
        return viewModel;
    }

    // Returns the label lists of one action in the order they were recorded. Events without labels
    // are skipped, so an empty result does not prove that no such event was sent, just that none
    // carried labels.
    static QList<QStringList> labelsOf(const QString& action)
    {
        QList<QStringList> out;
        for (const auto& e : VyGALogManager::shared().recordedEvents()) {
            if (e.action == action && e.labels)
                out << *e.labels;
        }
        return out;
    }

    // Members are destroyed in reverse order: the models go first, then the folder with its files,
    // then the window.
    QWidget main;
    QTemporaryDir dir;
    QList<std::shared_ptr<FileModel>> models;
    QList<std::shared_ptr<RepairedFileModel>> results;
};

TEST_F(HealthReportViewTest, DetailsHeightFollowsTheLines)
{
    RepairHealthReportCardView card;
    // With no lines just the padding of 16 is left.
    EXPECT_EQ(card.rebuildDetails({}, Column::Status::damaged, Column::DetailIconStyle::status), 16);
    EXPECT_TRUE(card.detailRows().isEmpty());
    // Three lines: 3 x 16 for the rows, 2 x 8 for the gaps between them and 16 of padding make 80.
    EXPECT_EQ(card.rebuildDetails({"One", "Two", "Three"}, Column::Status::repaired, Column::DetailIconStyle::status), 80);
    EXPECT_EQ(card.detailRows().size(), 3);

    const QString longLine = "A detail line long enough to wrap onto several lines inside the details box of the card";
    const int needed = card.rebuildDetails({longLine}, Column::Status::damaged, Column::DetailIconStyle::fallbackWarning);
    // The text is measured in the row's width of 202 with a height too large to limit it, so the
    // result is the full wrapped height in the font the card uses.
    const double wrapped = QFontMetricsF(RepairHealthReportPalette::font(11))
                               .boundingRect(QRectF(0, 0, 202, 1e6), Qt::TextWordWrap, longLine).height();
    // Guards the test itself: with a font so narrow that the line hardly wraps, the check below
    // would say little about wrapping.
    ASSERT_GT(wrapped, 2 * QFontMetricsF(RepairHealthReportPalette::font(11)).height()) << "wraps to three lines";
    // One row has no gaps: its height, at least 16, plus the padding of 16.
    EXPECT_EQ(needed, int(std::ceil(std::max(16.0, std::ceil(wrapped)) + 16)));
    // rebuildDetails reports the height needed and setDetailsHeight applies it. The two are
    // separate so that an owner can compare both cards before giving them the same height.
    card.setDetailsHeight(needed);
    ASSERT_EQ(card.detailRows().size(), 1);
    EXPECT_EQ(card.detailRows().first()->height(), int(std::ceil(wrapped)));
    // The rest of the card takes 192, so a box of 80 gives a card of 272.
    EXPECT_EQ(card.height(), 192 + needed);
}

// The height follows the text: the built-in message takes two lines and 52, and a short one takes
// one line and 38.
TEST_F(HealthReportViewTest, FailureViewIsOneOrTwoLinesHigh)
{
    RepairHealthReportPreviewFailureView view;
    EXPECT_EQ(view.text(), "The file is serverly damaged and cannot be previewed");
    EXPECT_EQ(view.preferredHeight(), 52);
    view.setText("No preview");
    EXPECT_EQ(view.preferredHeight(), 38);
}

TEST_F(HealthReportViewTest, PreviewStates)
{
    // The first four values after the name go to setContent; the remaining four say which parts
    // must then be showing.
    struct Row
    {
        const char* name;
        QImage image;
        QImage placeholder;
        bool overlay;
        bool failure;
        bool thumbnail, icon, play, failureView;
    } rows[] = {
        {"thumbnail", picture(), picture(), false, false, true, false, false, false},
        {"video-thumbnail", picture(), picture(), true, false, true, false, true, false},
        {"no-thumbnail-shows-icon-without-play", QImage(), picture(), true, false, true, true, false, false},
        {"no-thumbnail-no-icon", QImage(), QImage(), false, false, true, false, false, false},
        {"failure-shows-only-the-failure-view", picture(), picture(), true, true, false, false, false, true},
        {"failure-without-images", QImage(), picture(), false, true, false, false, false, true},
    };
    // One view serves every row, so each setContent must also undo what the row before it had
    // shown.
    RepairHealthReportPreviewView view;
    view.resize(230, 60);
    for (const Row& r : rows) {
        view.setContent(r.image, r.placeholder, r.overlay, r.failure);
        // isHidden is asked instead of isVisible because the view itself is never shown, which
        // would make isVisible false for all its parts.
        EXPECT_EQ(!view.displayImageView()->isHidden(), r.thumbnail) << r.name;
        // The icon stands in for a missing thumbnail. It needs a placeholder image and stays
        // hidden in the failure state.
        EXPECT_EQ(!view.tempIcon()->isHidden(), r.icon) << r.name;
        // The play sign needs the overlay flag, a real thumbnail and no failure; a video with just
        // its icon gets none.
        EXPECT_EQ(!view.videoPlayView()->isHidden(), r.play) << r.name;
        EXPECT_EQ(!view.failureStateView()->isHidden(), r.failureView) << r.name;
        // The image is handed on in the failure state as well, although the part holding it is
        // hidden there.
        EXPECT_EQ(view.displayImageView()->pixmap().isNull(), r.image.isNull()) << r.name;
    }
    view.setContent(picture(), QImage(), false, true);
    // The failure view is inset by 12 on both sides and centred: 230 - 2 x 12 = 206 wide, and (60
    // - 52) / 2 = 4 from the top.
    EXPECT_EQ(view.failureStateView()->geometry(), QRect(12, (60 - 52) / 2, 206, 52));
}

TEST_F(HealthReportViewTest, PreviewWithoutResultsShowsTheHandButIgnoresHoverAndClicks)
{
    RepairHealthReportCardView card;
    // The size of a card whose details box is 80 high: 192 + 80 = 272.
    card.resize(254, 272);
    int willPreview = 0;
    card.onWillPreview = [&] { ++willPreview; };
    Column c = column({"x"});
    // This file has a path but no repaired outputs, so there is nothing to preview.
    c.previewFile = file("a.jpg", false);
    card.update(c);
    // The hand follows the presence of a file, while previewIsActive also asks for results. That
    // is why the two differ here.
    EXPECT_TRUE(card.previewImageView()->handCursor());
    EXPECT_FALSE(card.previewIsActive());
    // mouseEntered() returns the stored callback, and the second pair of brackets runs it, which
    // stands for the pointer entering without a real event.
    card.previewImageView()->mouseEntered()();
    EXPECT_FALSE(card.previewImageView()->isHighlighted());
    card.previewImageView()->mouseDown()();
    // Gives a queued event the chance to arrive, so the empty log below means that nothing was
    // sent.
    TestSupport::flushEvents();
    EXPECT_EQ(willPreview, 0);
    EXPECT_TRUE(labelsOf("Click_Preview").isEmpty());

    // A file without a path: the click does nothing either.
    c.previewFile = file(QString(), true);
    card.update(c);
    card.previewImageView()->mouseDown()();
    EXPECT_EQ(willPreview, 0);

    // No file: no hand.
    c.previewFile = nullptr;
    // The same card is updated, so the hand set for the earlier files has to be taken away.
    card.update(c);
    EXPECT_FALSE(card.previewImageView()->handCursor());
}

TEST_F(HealthReportViewTest, PreviewClickClosesTheReportRecordsAndOpensTheSheet)
{
    // Follows one click from the preview box through the card to the owner's close callback, then
    // the analytics and at last the preview sheet.
    RepairHealthReport report = RepairHealthReport::placeholder();
    const auto viewModel = file("holiday.jpg", true);
    // Replaces the 5 set by file(); the labels checked below expect "Advanced" for this file.
    viewModel->setStatus(6);
    // Set before the controller is built from the report, so that the after card gets the file
    // when the view loads.
    report.afterRepair.previewFile = viewModel;
    RepairHealthReportViewController view(report);
    QStringList order;
    view.onClose = [&] {
        order << "close";
        EXPECT_TRUE(labelsOf("Click_Preview").isEmpty()) << "closed before the preview is recorded";
    };
    // Loads the view before its after card is fetched and used.
    view.loadViewIfNeeded();
    RepairHealthReportCardView* card = view.afterCard();
    card->previewImageView()->mouseEntered()();
    EXPECT_TRUE(card->previewImageView()->isHighlighted());
    EXPECT_EQ(card->previewImageView()->borderWidth(), 1);
    card->previewImageView()->mouseExited()();
    EXPECT_FALSE(card->previewImageView()->isHighlighted());
    // The box takes a press on any of its parts.
    QTest::mouseClick(card->previewImageView()->displayImageView(), Qt::LeftButton);
    TestSupport::flushEvents();
    EXPECT_EQ(order, QStringList{"close"});
    // The event may reach the log later than the click, so the test waits up to five seconds for
    // it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !labelsOf("Click_Preview").isEmpty(); }, 5000));
    EXPECT_EQ(labelsOf("Click_Preview").last(),
              (QStringList{"holiday.jpg", "jpg", viewModel->fileSize(), "Advanced", "Report"}));
    // The sheet is a top-level window that the report gives no access to, so it is searched for
    // among the application's windows. TearDown closes it.
    FilePreviewWindowController* sheet = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* s = qobject_cast<FilePreviewWindowController*>(widget); s && s->isVisible())
            sheet = s;
    }
    // Stops here when no sheet opened, since the checks below go through the pointer.
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->hideAIActionButtons());
    EXPECT_TRUE(sheet->isRepairReportEntry());
}

TEST_F(HealthReportViewTest, HeightsToldToTheOwner)
{
    // Three single lines on each card need 80, the height the boxes have at creation.
    RepairHealthReport report = RepairHealthReport::placeholder();
    report.beforeRepair.details = report.afterRepair.details = QStringList{"One", "Two", "Three"};
    RepairHealthReportViewController view(report);
    // The cards need 192 + 80 = 272 and the parts around them 138, which makes 410. The owner can
    // ask for this before the view exists, to size its window.
    EXPECT_EQ(view.preferredContentHeight(), 410);
    // Asking for the height must not load the view, because loading is what records the report's
    // analytics.
    EXPECT_FALSE(view.isViewLoaded());
    view.loadViewIfNeeded();
    EXPECT_EQ(view.preferredContentHeight(), 410);
    EXPECT_EQ(view.beforeCard()->detailsHeight(), 80);
    // The callback is attached after loading, so the list holds just the heights told by later
    // updates.
    QList<double> told;
    view.onPreferredContentHeightChange = [&](double h) { told << h; };
    view.update(report);
    // An update tells the height even when it is still the same 410.
    EXPECT_EQ(told, QList<double>{410});

    // The taller card sets both: five single lines need 5 x 16 + 16 + 4 x 8 = 128.
    RepairHealthReport taller = RepairHealthReport::placeholder();
    taller.beforeRepair.details = {"one"};
    taller.afterRepair.details = {"1", "2", "3", "4", "5"};
    view.update(taller);
    EXPECT_EQ(view.beforeCard()->detailsHeight(), 128);
    EXPECT_EQ(view.afterCard()->detailsHeight(), 128);
    EXPECT_EQ(view.beforeCard()->height(), 320);
    // The card is 192 + 128 = 320 high, and with 138 around it the whole is 458.
    EXPECT_EQ(view.preferredContentHeight(), 458);
    EXPECT_EQ(told.last(), 458);

    // Four lines and a two-line one: 4 x 16 + the wrapped row + 16 + 4 x 8, 450 with a 26-point row.
    const QString twoLines = "A line long enough to wrap once in the details box";
    const double row = std::ceil(QFontMetricsF(RepairHealthReportPalette::font(11))
                                     .boundingRect(QRectF(0, 0, 202, 1e6), Qt::TextWordWrap, twoLines).height());
    taller.afterRepair.details = {"1", "2", "3", "4", twoLines};
    view.update(taller);
    EXPECT_EQ(view.preferredContentHeight(), 4 * 16 + std::max(16.0, row) + 16 + 4 * 8 + 192 + 138);
}

TEST_F(HealthReportViewTest, ActionTitlesAndHintColours)
{
    // Save has a green hint and both failure actions share an amber one.
    struct Row
    {
        Action action;
        const char* title;
        QColor hint;
    } rows[] = {{Action::save, "Save", QColor(0, 156, 100)},
                {Action::advancedRepair, "Advanced Repair", QColor(239, 160, 0)},
                {Action::feedbackExpert, "Technical Support", QColor(239, 160, 0)}};
    RepairHealthReportViewController view;
    view.loadViewIfNeeded();
    for (const Row& r : rows) {
        RepairHealthReport report = RepairHealthReport::placeholder();
        report.primaryAction = r.action;
        view.update(report);
        EXPECT_EQ(view.actionButton()->text(), r.title);
        EXPECT_EQ(view.actionHintLabel()->text(), RepairHealthReport::actionHintText(r.action));
        EXPECT_EQ(view.actionHintLabel()->palette().color(QPalette::WindowText), r.hint) << r.title;
        // The button is at least 120 wide for short titles and grows with long ones, keeping 48 of
        // padding in total.
        EXPECT_GE(view.actionButton()->width(), 120);
        EXPECT_GE(view.actionButton()->width(),
                  QFontMetricsF(view.actionButton()->font()).horizontalAdvance(r.title) + 48) << "the padded title fits";
    }

    // The whole report as a user sees it, for each outcome.
    for (const bool succeeded : {true, false}) {
        // Built by make, so the cards show real lines and not the sample's. The feedback flag is
        // the reverse of success, which gives the failed report the Technical Support button, and
        // the null file keeps the 37% as a measured figure.
        RepairHealthReportViewController whole(RepairHealthReport::make(
            VideoRepair, 37, succeeded ? 95 : 0, succeeded, {"index_corrupt", "header_corrupt"}, picture(), picture().mirrored(),
            "mp4", !succeeded, nullptr));
        whole.loadViewIfNeeded();
        // The height comes from the report itself, so the grab shows the complete layout without
        // cut or spare space.
        whole.resize(544, int(whole.preferredContentHeight()));
        keepGrab(whole.grab().toImage(), succeeded ? QStringLiteral("report-video-success") : QStringLiteral("report-video-failure"));
        EXPECT_EQ(whole.beforeCard()->progressView()->text(), "Damage Level: 37%");
    }
}

TEST_F(HealthReportViewTest, ActionButtonRunsTheMatchingCallbackAndUnsetOnesDoNothing)
{
    RepairHealthReportViewController view;
    view.loadViewIfNeeded();
    for (Action action : {Action::save, Action::advancedRepair, Action::feedbackExpert}) {
        RepairHealthReport report = RepairHealthReport::placeholder();
        report.primaryAction = action;
        view.update(report);
        // Clears what the previous pass set as well: those callbacks hold a reference to its list,
        // which no longer exists, so they must be gone before anything is clicked.
        view.onSave = view.onAdvancedRepair = view.onFeedbackExpert = view.onClose = nullptr;
        view.actionButton()->click(); // nothing set: nothing happens
        view.closeButton()->click();
        QStringList ran;
        view.onSave = [&] { ran << "save"; };
        view.onAdvancedRepair = [&] { ran << "advanced"; };
        view.onFeedbackExpert = [&] { ran << "feedback"; };
        view.onClose = [&] { ran << "close"; };
        view.actionButton()->click();
        view.closeButton()->click();
        const char* expected = action == Action::save ? "save" : action == Action::advancedRepair ? "advanced" : "feedback";
        // The action button runs its own callback and no other. "close" comes from the close
        // button alone, so an owner that wants the report closed after an action must do it in
        // that callback.
        EXPECT_EQ(ran, (QStringList{expected, "close"}));
    }
}

// The event belongs to the loading of the view: building the controller sends nothing, and a
// second load or an update does not repeat it.
TEST_F(HealthReportViewTest, ReportAnalyticsOnceWhenTheViewLoads)
{
    RepairHealthReport report = RepairHealthReport::placeholder();
    report.reportGA = {"Success", "3_1", "37%", "95%"};
    RepairHealthReportViewController view(report);
    TestSupport::flushEvents();
    EXPECT_TRUE(labelsOf("Trigger_Report").isEmpty());
    view.loadViewIfNeeded();
    view.loadViewIfNeeded();
    view.update(report);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !labelsOf("Trigger_Report").isEmpty(); }, 5000));
    // Lets a repeated event arrive before the comparison, which would then find two lists instead
    // of one.
    TestSupport::flushEvents();
    EXPECT_EQ(labelsOf("Trigger_Report"), QList<QStringList>{report.reportGA});
}

TEST_F(HealthReportViewTest, CloseCrossShowsOnlyWhileHoveredOrPressed)
{
    RepairHealthReportCloseButton button;
    const QColor glyph = RepairHealthReportPalette::closeButtonGlyph().color();
    // Returns the colour of the middle pixel, where the cross is drawn when it shows and the plain
    // fill otherwise. The name serves just to label the kept grab, which is enlarged four times
    // for viewing.
    const auto centre = [&](const char* name) {
        const QImage image = button.grab().toImage();
        keepGrab(image.scaled(image.size() * 4), QStringLiteral("close-button-%1").arg(name));
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    const QColor normal = centre("normal");
    EXPECT_EQ(normal, RepairHealthReportPalette::closeButtonNormal().color());
    // Set directly, so the result does not depend on where the real pointer is.
    button.setHovering(true);
    const QColor hovered = centre("hovered");
    EXPECT_NE(hovered, normal);
    EXPECT_LT(hovered.red(), normal.red()) << "the dark cross";
    // Hovering is switched off first, so the cross seen next is due to the press alone.
    button.setHovering(false);
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isPressing());
    const QColor pressed = centre("pressed");
    EXPECT_NE(pressed, RepairHealthReportPalette::closeButtonPressed().color()) << "the cross over the pressed fill";
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isPressing());
    // After the release neither state is left, and the middle shows the normal fill again.
    EXPECT_EQ(centre("released"), normal);
    (void)glyph;
}

TEST_F(HealthReportViewTest, ArrowBaseStaysInsideAtBothExtremes)
{
    QWidget holder;
    // Makes the holder paint its black window colour, so that pixels the arrow leaves free can be
    // told from its fill.
    holder.setAutoFillBackground(true);
    QPalette palette = holder.palette();
    palette.setColor(QPalette::Window, Qt::black);
    holder.setPalette(palette);
    holder.resize(544, 10);
    RepairHealthReportArrowView arrow(&holder);
    // The arrow covers the holder exactly, so positions in the arrow are also positions in the
    // grab.
    arrow.resize(544, 10);
    const QColor fill = RepairHealthReportPalette::background().color();
    // The extremes lie 12 from either edge: 544 - 12 = 532. The outermost pixels read below are 12
    // - 11 = 1 and 532 + 11 = 543, the last column, so the base must end inside the view on both
    // sides.
    for (double tip : {12.0, 532.0}) {
        arrow.setTipX(tip);
        const QImage image = holder.grab().toImage();
        keepGrab(image.scaled(image.size() * 2), QStringLiteral("arrow-tip-%1").arg(int(tip)));
        const int t = int(tip);
        // The offsets -8 and +7 are mirror images: a pixel's centre lies half a unit to its right,
        // so they sit 7.5 to the left and right of the tip.
        EXPECT_EQ(image.pixelColor(t - 8, 9), fill) << tip;
        EXPECT_EQ(image.pixelColor(t + 7, 9), fill) << tip;
        EXPECT_EQ(image.pixelColor(t, 5), fill) << tip;
        // Eleven away from the tip the bottom row is already background, so half the base is wider
        // than 7 but narrower than 11.
        EXPECT_EQ(image.pixelColor(t - 11, 9), QColor(Qt::black)) << tip;
        EXPECT_EQ(image.pixelColor(t + 11, 9), QColor(Qt::black)) << tip;
        EXPECT_EQ(image.pixelColor(t, 0), QColor(Qt::black)) << "the rounded tip" << tip;
    }
}

} // namespace
