// The health report panel: Esc, presses on the anchor and elsewhere, switching away, actions
// that close first, placement at the screen's edges, height changes, and another window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTest>

#include <NotificationCenter.h>
#include <ZuDizudor/VyTView.h>

#include "TestSupport.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportActionButton.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportArrowView.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportCloseButton.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairHealthReportWindowController.h"

namespace {

using Action = RepairHealthReport::PrimaryAction;

// Counts Esc presses that reach it.
class KeySpy : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    // Stays 0 when a press is taken before it gets to the field, which is how the Esc test proves
    // that the report swallowed the key.
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
        // The base class still handles the key, so typed letters end up in text(), which
        // OtherKeysCloseAndStillArrive reads.
        QLineEdit::keyPressEvent(event);
    }
};

// Sets up one main window with a key-counting field, an anchor button, a second button and an Esc
// shortcut, so that a test can tell which of them an event reached. The buttons, field and
// shortcut are children of main and go with it, while the report is created without a parent and
// deleted in TearDown.
class HealthReportPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With the anchor at (40, 20) inside, its global rectangle is (80, 60, 90, 28) when the
        // window lands where asked; the placement checks work from that rectangle.
        main.setGeometry(40, 40, 700, 400);
        field = new KeySpy(&main);
        field->setGeometry(300, 20, 120, 24);
        anchor = new QPushButton("AI Report", &main);
        anchor->setGeometry(40, 20, 90, 28);
        other = new QPushButton("Other", &main);
        other->setGeometry(500, 360, 90, 28);
        // A second receiver for Esc beside the field. Qt hands one press either to the shortcut or
        // to the focused widget, so tests for a free Esc check that the two counters add up to 1.
        shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &main);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcuts; });
        QObject::connect(other, &QPushButton::clicked, [this] { ++otherClicks; });
        // The anchor toggles the report, as the repair list does.
        QObject::connect(anchor, &QPushButton::clicked, [this] {
            // clicked fires on release, after the report has had its chance to see the press. If
            // the press alone closed the report, this branch would find it hidden and open it
            // again.
            if (report && report->isShownRelativeTo(anchor))
                report->closeReport();
            else if (report)
                report->showRelativeTo(anchor);
        });
        main.show();
        // Window shortcuts fire in the active window and focus takes effect there, so activation
        // comes before setFocus().
        QApplication::setActiveWindow(&main);
        field->setFocus();
        report = new RepairHealthReportWindowController;
        TestSupport::flushEvents();
    }
    void TearDown() override
    {
        // The QPointer is null if a test has already destroyed the controller, and deleting null
        // does nothing, so tests may release it themselves.
        delete report;
        TestSupport::flushEvents();
    }

    // The available area leaves out space reserved by the desktop, such as a task bar; the 8 point
    // margins in the tests are measured from it.
    QRect screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    QWidget main;
    KeySpy* field = nullptr;
    QPushButton* anchor = nullptr;
    QPushButton* other = nullptr;
    QShortcut* shortcut = nullptr;
    int shortcuts = 0;
    int otherClicks = 0;
    // Turns null by itself when the controller is destroyed, which the release tests and the
    // callbacks rely on.
    QPointer<RepairHealthReportWindowController> report;
};

TEST_F(HealthReportPanelTest, ShowsAsATranslucentChildWindowBelowTheAnchor)
{
    report->showRelativeTo(anchor);
    TestSupport::flushEvents();
    ASSERT_TRUE(report->isVisible());
    QWidget* panel = report->window();
    // The panel has no QObject parent, so its tie to the main window is checked through
    // parentWindow() instead.
    EXPECT_EQ(panel->parent(), nullptr);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::Tool);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    // Showing without activating leaves the main window active, with the keyboard focus still in
    // its field.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(report->parentWindow(), &main);
    EXPECT_TRUE(report->isShownRelativeTo(anchor));
    EXPECT_FALSE(report->isShownRelativeTo(other));
    EXPECT_EQ(panel->width(), 544);
    // A fractional content height is rounded up, so the last partial point isn't cut off.
    EXPECT_EQ(panel->height(), int(std::ceil(report->reportViewController()->preferredContentHeight())));
    const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // Uses top() + height() because QRect::bottom() is one less than the true lower edge. For an
    // anchor at y 60 and 28 high, the panel starts at 60 + 28 + 5 = 93.
    EXPECT_EQ(panel->y(), a.top() + a.height() + 5);
    // The panel's left side sits 40 left of the anchor's centre, but at least 8 inside the screen.
    // An anchor at x 80 and 90 wide has its centre at 125, which gives 85 on a screen starting at
    // 0.
    EXPECT_EQ(panel->x(), std::max(screen().left() + 8, int(std::lround(a.left() + a.width() / 2.0 - 40))));
    // The tip is in the panel's own coordinates and points at the anchor's centre: 125 - 85 = 40
    // when no edge interferes.
    EXPECT_DOUBLE_EQ(report->reportViewController()->arrowView()->tipX(), a.left() + a.width() / 2.0 - panel->x());
}

TEST_F(HealthReportPanelTest, EscClosesAndNothingElseSeesIt)
{
    report->showRelativeTo(anchor);
    // The key is sent to the field in the main window, not to the panel, so the report has to
    // catch it on its way to another window's widget.
    QTest::keyClick(field, Qt::Key_Escape);
    TestSupport::flushEvents();
    EXPECT_FALSE(report->isVisible());
    EXPECT_EQ(field->escapes, 0);
    EXPECT_EQ(shortcuts, 0);

    // Closed: Esc goes where it always goes.
    QTest::keyClick(field, Qt::Key_Escape);
    // Either receiver may take the press, so the sum is checked rather than one of the counters.
    EXPECT_EQ(field->escapes + shortcuts, 1);
}

TEST_F(HealthReportPanelTest, OtherKeysCloseAndStillArrive)
{
    report->showRelativeTo(anchor);
    // No events are flushed before the checks, so the report must close while the key is being
    // delivered, without eating it.
    QTest::keyClicks(field, "a");
    EXPECT_FALSE(report->isVisible());
    EXPECT_EQ(field->text(), "a");
}

TEST_F(HealthReportPanelTest, AnchorPressPassesAndToggles)
{
    report->showRelativeTo(anchor);
    // The report must leave this press alone and let the button's clicked handler close it.
    // Closing on the press as well would make the handler reopen it, and the next check would
    // fail.
    QTest::mouseClick(anchor, Qt::LeftButton);
    TestSupport::flushEvents();
    EXPECT_FALSE(report->isVisible()) << "the anchor's own action closed it";
    QTest::mouseClick(anchor, Qt::LeftButton);
    TestSupport::flushEvents();
    EXPECT_TRUE(report->isShownRelativeTo(anchor)) << "and a second press opens it again";
}

TEST_F(HealthReportPanelTest, PressesElsewhereCloseAndStillAct)
{
    // A separate top-level window, to show that presses are noticed outside the report's parent
    // window too.
    QWidget second;
    second.setGeometry(200, 500, 200, 80);
    auto* secondButton = new QPushButton("There", &second);
    secondButton->setGeometry(10, 10, 100, 30);
    int secondClicks = 0;
    QObject::connect(secondButton, &QPushButton::clicked, [&] { ++secondClicks; });
    second.show();

    report->showRelativeTo(anchor);
    // The point is in the body view's coordinates.
    QTest::mouseClick(report->reportViewController()->bodyView(), Qt::LeftButton, {}, QPoint(200, 300));
    EXPECT_TRUE(report->isVisible()) << "a press inside the panel keeps it";
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(report->isVisible());
    // Closing must not cost the user the click: the button still acts on the same press that
    // closed the report.
    EXPECT_EQ(otherClicks, 1);

    report->showRelativeTo(anchor);
    QTest::mouseClick(secondButton, Qt::LeftButton);
    EXPECT_FALSE(report->isVisible());
    EXPECT_EQ(secondClicks, 1);

    report->showRelativeTo(anchor);
    // No child widget lies at (600, 200), so this press lands on the bare window.
    QTest::mouseClick(&main, Qt::RightButton, {}, QPoint(600, 200));
    EXPECT_FALSE(report->isVisible()) << "a right press too";
}

TEST_F(HealthReportPanelTest, SwitchingAwayCloses)
{
    report->showRelativeTo(anchor);
    // Posting the notification by hand stands in for a real change of application, which a test
    // run can't count on.
    NotificationCenter::defaultCenter().post(RepairHealthReportWindowController::resignActiveNotification);
    EXPECT_FALSE(report->isVisible());
    // Closed: nothing is observed any more.
    NotificationCenter::defaultCenter().post(RepairHealthReportWindowController::resignActiveNotification);
    EXPECT_FALSE(report->isVisible());
}

TEST_F(HealthReportPanelTest, EveryActionClosesBeforeItsCallback)
{
    struct Row
    {
        const char* name;
        bool succeeded;
        // Takes precedence over succeeded: the third row has succeeded false, like the second, yet
        // expects the feedback action.
        bool feedbackExpert;
    } rows[] = {{"save", true, false}, {"advanced", false, false}, {"feedback", false, true}};
    for (const Row& r : rows) {
        // Both flags are constructor arguments, so every row needs a new controller; the old one
        // goes first.
        delete report;
        report = new RepairHealthReportWindowController(VideoRepair, 30, 90, r.succeeded, {}, {}, {}, "mp4", r.feedbackExpert,
                                                        nullptr);
        // Lives for one pass of the loop while the recorders refer to it. The code after the loop
        // therefore replaces the feedback callback before it clicks the action again.
        QStringList order;
        const auto record = [&](const char* what) {
            // Visibility is read when the callback runs, so "save visible=0" shows that the report
            // had closed by then.
            return [&order, what, this] { order << QStringLiteral("%1 visible=%2").arg(what).arg(report && report->isVisible()); };
        };
        report->setOnSave(record("save"));
        report->setOnAdvancedRepair(record("advanced"));
        report->setOnFeedbackExpert(record("feedback"));
        report->showRelativeTo(anchor);
        ASSERT_TRUE(report->isVisible());
        report->reportViewController()->actionButton()->click();
        // Comparing the whole list also proves that the callback ran once and that neither of the
        // other two ran.
        EXPECT_EQ(order, QStringList{QStringLiteral("%1 visible=0").arg(r.name)}) << r.name;
    }

    // The close button closes; an action without a callback still closes.
    report->showRelativeTo(anchor);
    report->reportViewController()->closeButton()->click();
    EXPECT_FALSE(report->isVisible());
    report->setOnFeedbackExpert(nullptr);
    report->showRelativeTo(anchor);
    report->reportViewController()->actionButton()->click();
    EXPECT_FALSE(report->isVisible());

    // A callback that releases the controller.
    report->setOnFeedbackExpert([this] { report->deleteLater(); });
    report->showRelativeTo(anchor);
    // deleteLater() waits for the event loop, so the controller outlives its own click handling
    // and is gone after the flush.
    report->reportViewController()->actionButton()->click();
    TestSupport::flushEvents();
    EXPECT_TRUE(report.isNull());
}

TEST_F(HealthReportPanelTest, KeepsInsideTheScreenNearTheRightAndBottomEdges)
{
    const QRect visible = screen();
    // Right edge: the anchor's centre 10 points from the edge.
    main.setGeometry(visible.left() + visible.width() - 300, visible.top() + 40, 300, 200);
    // With R as the screen's right edge, the anchor spans R - 8 to R and its centre is R - 4. The
    // panel starts at R - 8 - 544 = R - 552, so an unlimited tip would be at 548, past the limit
    // of 544 - 12 = 532.
    anchor->setGeometry(300 - 8, 10, 8, 20);
    TestSupport::flushEvents();
    report->showRelativeTo(anchor);
    QWidget* panel = report->window();
    const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    EXPECT_EQ(panel->x() + panel->width(), visible.left() + visible.width() - 8);
    EXPECT_DOUBLE_EQ(report->reportViewController()->arrowView()->tipX(),
                     std::min(544.0 - 12, a.left() + a.width() / 2.0 - panel->x()));
    EXPECT_DOUBLE_EQ(report->reportViewController()->arrowView()->tipX(), 532) << "stops 12 from the right side";

    // Left edge: the arrow stops 12 from the left side.
    main.setGeometry(visible.left(), visible.top() + 40, 300, 200);
    // The centre is 3 from the screen's left side while the panel starts at 8, so an unlimited tip
    // would be at -5; it is held at 12.
    anchor->setGeometry(0, 10, 6, 20);
    TestSupport::flushEvents();
    report->showRelativeTo(anchor);
    EXPECT_EQ(panel->x(), visible.left() + 8);
    EXPECT_DOUBLE_EQ(report->reportViewController()->arrowView()->tipX(), 12);

    // Bottom edge: the panel keeps 8 above the bottom even if it covers the anchor.
    main.setGeometry(visible.left() + 20, visible.top() + visible.height() - 120, 300, 100);
    // The anchor ends 52 above the screen's bottom, so a panel placed 5 below it would have 47
    // points left. It slides up instead.
    anchor->setGeometry(10, 40, 90, 28);
    TestSupport::flushEvents();
    report->showRelativeTo(anchor);
    EXPECT_EQ(panel->y() + panel->height(), visible.top() + visible.height() - 8);
}

TEST_F(HealthReportPanelTest, HeightChangesAboveHalfAPointResizeAndPlaceAgain)
{
    report->showRelativeTo(anchor);
    QWidget* panel = report->window();
    const int h = panel->height();
    // Heights are rounded up: for h = 600, 599.5 still gives 600, while 600.6 below gives 601.
    report->applyContentHeight(h - 0.5);
    EXPECT_EQ(panel->height(), h) << "a change of 0.5 rounds up to the same height";
    report->applyContentHeight(h + 0.6);
    EXPECT_EQ(panel->height(), h + 1) << "0.6 more is a point more";

    // Near the bottom a taller panel moves up to stay inside.
    const QRect visible = screen();
    main.setGeometry(visible.left() + 20, visible.top() + visible.height() - 200, 300, 180);
    TestSupport::flushEvents();
    report->showRelativeTo(anchor);
    // The anchor ends 152 above the bottom, far too little for 500 points, so the resize has to
    // place the panel again as well.
    report->applyContentHeight(500);
    EXPECT_EQ(panel->height(), 500);
    EXPECT_EQ(panel->y() + 500, visible.top() + visible.height() - 8);
}

TEST_F(HealthReportPanelTest, AnAnchorInAnotherWindowMovesThePanelThere)
{
    QWidget second;
    second.setGeometry(100, 300, 300, 100);
    auto* secondAnchor = new QPushButton("AI Report", &second);
    secondAnchor->setGeometry(10, 10, 90, 28);
    second.show();
    report->showRelativeTo(anchor);
    EXPECT_EQ(report->parentWindow(), &main);
    // The report is still open here, so this call must move it to the new window rather than
    // ignore the request or need a close first.
    report->showRelativeTo(secondAnchor);
    EXPECT_EQ(report->parentWindow(), &second);
    EXPECT_TRUE(report->isShownRelativeTo(secondAnchor));
    EXPECT_FALSE(report->isShownRelativeTo(anchor));
    const QRect a(secondAnchor->mapToGlobal(QPoint(0, 0)), secondAnchor->size());
    EXPECT_EQ(report->window()->y(), a.top() + a.height() + 5);

    // It rides on its window.
    const QPoint before = report->window()->pos();
    // Only the window moves, with no new call to the report, so the panel has to follow by itself
    // and keep its offset.
    second.move(second.pos() + QPoint(30, 20));
    TestSupport::flushEvents();
    EXPECT_EQ(report->window()->pos(), before + QPoint(30, 20));

    // An anchor in no window shows nothing.
    report->closeReport();
    // Has no parent and is not shown. The report is closed beforehand, so a visible panel
    // afterwards could come only from this call.
    QPushButton loose("loose");
    report->showRelativeTo(&loose);
    EXPECT_FALSE(report->isVisible());
}

TEST_F(HealthReportPanelTest, AReleasedControllerLetsEscThrough)
{
    report->showRelativeTo(anchor);
    // Deleted while open, without closeReport(). Its watch on the keyboard must end with it, or
    // the next Esc would be swallowed or reach a dead object.
    delete report;
    TestSupport::flushEvents();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->escapes + shortcuts, 1);
}

} // namespace
