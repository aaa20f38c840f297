/*
 * Exercises the alert window from its factories through presentation, response and self-deletion.
 * A presented alert becomes the current sheet in Utilities and is parented to the sheet that was
 * on top, or to the main window; an answer takes it off, runs the completion with a number and
 * leaves the deletion to a deferred event. Tests therefore send those events by hand before
 * checking that an alert is gone. Alerts that are never presented are owned by the test, mostly
 * through a unique_ptr. The fixture resets the shared sheet slots around each test.
 */
#include "WindowController/AlertWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <ZuDizudor/VyTButton.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "Utilities/AttributedString.h"
#include "Utilities/Utilities.h"

#include <functional>
#include <optional>

namespace {

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_main.resize(800, 600);
        m_main.show();
        Utilities::setMainWindow(&m_main);
        // Starting from null makes the tests show that the first alert falls back to the main
        // window as its parent.
        Utilities::setCurrentSheet(nullptr);
    }
    // The shared pointers are cleared first, then the pending deletions run while m_main still
    // exists, since presented alerts are its children.
    void TearDown() override
    {
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QWidget m_main;
};

// --- factories and styles --------------------------------------------------------------------

struct FactoryCase {
    const char* name;
    // Held as a function so that the widget is created inside the test body, after SetUp, and not
    // while the parameter list is being built.
    std::function<AlertWindowController*()> make;
    bool message;
    bool sub;
    bool middle;
    bool left;
    const char* icon;
};

// WithParamInterface is used because AlertTest already derives from testing::Test; TestWithParam
// would bring in a second copy of that base.
class AlertFactoryTest : public AlertTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(AlertFactoryTest, ShowsTheFieldsAndIconOfItsLayoutAndStyle)
{
    const FactoryCase& c = GetParam();
    AlertWindowController* alert = c.make();
    ASSERT_NE(alert, nullptr);
    // The alert has not been shown, so isVisible() would be false for every child. isHidden()
    // tells whether the field itself was hidden.
    EXPECT_EQ(!alert->messageTextField()->isHidden(), c.message);
    EXPECT_EQ(!alert->subTextField()->isHidden(), c.sub);
    EXPECT_EQ(!alert->middleLabel()->isHidden(), c.middle);
    EXPECT_TRUE(alert->docErrView()->isHidden());
    EXPECT_FALSE(alert->rightButton()->isHidden());
    EXPECT_EQ(!alert->leftButton()->isHidden(), c.left);
    EXPECT_EQ(alert->iconName(), QString::fromLatin1(c.icon));
    // An icon name must come with a loaded pixmap and an empty name with none, so a name whose
    // image cannot be found fails here.
    EXPECT_EQ(alert->alertImageView()->pixmap().isNull(), QString::fromLatin1(c.icon).isEmpty());
    // The row is off until asked for.
    EXPECT_TRUE(alert->noPromptCheckBox()->isHidden());
    EXPECT_TRUE(alert->noPromptText()->text().isEmpty());
    // Never presented, so it would not delete itself.
    delete alert;
}

// The four flags are message, sub, middle and left button. The sub field counts as shown even
// where the factory gets no sub text, and the left button is hidden wherever its title is empty.
// Style 7 shows the middle label together with the other two, while style 6 has the same icon
// without it. Style 12 has no icon name at all.
INSTANTIATE_TEST_SUITE_P(
    Factories, AlertFactoryTest,
    ::testing::Values(
        FactoryCase{"message_style0", [] { return AlertWindowController::alertWithMessage("Disk full", "OK", "", 0); },
                    true, true, false, false, "warning"},
        FactoryCase{"attributed_style1",
                    [] {
                        AttributedString s("Done");
                        return AlertWindowController::alertWithAttributedMessage(s, "OK", "Cancel", 1);
                    },
                    true, true, false, true, "informational"},
        FactoryCase{"sub_style2",
                    [] { return AlertWindowController::alertWithMessage("Failed", "Try again", "OK", "Cancel", 2); },
                    true, true, false, true, "critical"},
        FactoryCase{"subAttributed_style3",
                    [] {
                        AttributedString s("details");
                        return AlertWindowController::alertWithMessage("Sure?", s, "Yes", "No", 3);
                    },
                    true, true, false, true, "interrogative"},
        FactoryCase{"message1_style4",
                    [] { return AlertWindowController::alertWithMessage1("a-very-long-name.mp4", "sub", "Yes", "No", 4); },
                    true, true, false, true, "inquiry"},
        FactoryCase{"middle_style5",
                    [] { return AlertWindowController::alertWithMiddleMessage("Centred", "OK", "", 5); }, false, false,
                    true, false, "stop"},
        FactoryCase{"sub_style6", [] { return AlertWindowController::alertWithMessage("m", "s", "OK", "", 6); }, true,
                    true, false, false, "errors"},
        FactoryCase{"twoLine_style7_showsMiddle",
                    [] { return AlertWindowController::alertWithMessage("m", "s", "OK", "", 7); }, true, true, true,
                    false, "errors"},
        FactoryCase{"message_style8", [] { return AlertWindowController::alertWithMessage("ok", "OK", "", 8); }, true,
                    true, false, false, "alertSuccess"},
        FactoryCase{"message_style9", [] { return AlertWindowController::alertWithMessage("hm", "OK", "", 9); }, true,
                    true, false, false, "alertWarning"},
        FactoryCase{"style12_keepsWindowIcon",
                    [] { return AlertWindowController::alertWithMessage("x", "OK", "", 12); }, true, true, false, false,
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlertTest, MessageFactoriesFillTheirFields)
{
    // With two texts before the button titles, the order is message, sub, right, left, style; the
    // right title comes before the left.
    std::unique_ptr<AlertWindowController> plain(
        AlertWindowController::alertWithMessage("Main", "Sub", "Right", "Left", 4));
    EXPECT_EQ(plain->messageTextField()->text(), "Main");
    EXPECT_EQ(plain->subTextField()->text(), "Sub");
    EXPECT_EQ(plain->rightButton()->text(), "Right");
    EXPECT_EQ(plain->leftButton()->text(), "Left");
    EXPECT_EQ(plain->alertStyle(), 4u);

    // At 204 characters the name is far too long for one line. This factory keeps it unwrapped and
    // puts the full name in the tooltip.
    const QString longName = QString(200, QLatin1Char('x')) + ".mov";
    std::unique_ptr<AlertWindowController> named(
        AlertWindowController::alertWithMessage1(longName, "Sub", "Right", "", 4));
    EXPECT_EQ(named->messageTextField()->toolTip(), longName);
    EXPECT_FALSE(named->messageTextField()->wordWrap());

    std::unique_ptr<AlertWindowController> middle(AlertWindowController::alertWithMiddleMessage("Centre", "OK", "", 4));
    EXPECT_EQ(middle->middleLabel()->text(), "Centre");
}

TEST_F(AlertTest, EmptyTitlesHideTheirButtons)
{
    // This overload has no sub text, so the two empty strings are the right and left titles.
    std::unique_ptr<AlertWindowController> alert(AlertWindowController::alertWithMessage("m", "", "", 4));
    EXPECT_TRUE(alert->rightButton()->isHidden());
    EXPECT_TRUE(alert->leftButton()->isHidden());
    alert->setLeftButtonTitle("Back");
    EXPECT_FALSE(alert->leftButton()->isHidden());
    // A null title hides the button just as an empty one does, and visibility follows each later
    // change of title.
    alert->setLeftButtonTitle(QString());
    EXPECT_TRUE(alert->leftButton()->isHidden());
}

// --- responses -------------------------------------------------------------------------------

struct ResponseCase {
    const char* name;
    std::function<void(AlertWindowController*)> act;
    qint64 expected;
};

class AlertResponseTest : public AlertTest, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(AlertResponseTest, CompletionGetsTheResponseAndTheTopIsReset)
{
    AlertWindowController* alert = AlertWindowController::alertWithMessage("m", "s", "OK", "Cancel", 4);
    QPointer<AlertWindowController> guard(alert);
    int calls = 0;
    // 99 is none of the real answers (1, -1 and 0), so a completion that never ran cannot look
    // like a close.
    qint64 response = 99;
    alert->beginSheetCompletionHandler([&](qint64 r) {
        ++calls;
        response = r;
    });
    EXPECT_EQ(Utilities::currentSheet(), alert);
    EXPECT_EQ(alert->parentWidget(), &m_main);
    EXPECT_TRUE(alert->isVisible());

    GetParam().act(alert);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(response, GetParam().expected);
    // The top goes to the main window, although the slot was null before the alert was presented.
    EXPECT_EQ(Utilities::currentSheet(), &m_main);
    // The alert has only been scheduled for deletion; it must outlive its completion and the click
    // handler that is still on the call stack.
    flushDeletes();
    EXPECT_TRUE(guard.isNull()) << "the alert deletes itself after its completion";
}

// Right answers 1, left answers -1, and every way of closing without a button answers 0: the close
// control, Escape and the window's own close. In the last case the first answer stands and the
// completion is not called again. The second call is possible because deletion is deferred, so the
// object still exists.
INSTANTIATE_TEST_SUITE_P(
    Actions, AlertResponseTest,
    ::testing::Values(
        ResponseCase{"right", [](AlertWindowController* a) { QTest::mouseClick(a->rightButton(), Qt::LeftButton); }, 1},
        ResponseCase{"left", [](AlertWindowController* a) { QTest::mouseClick(a->leftButton(), Qt::LeftButton); }, -1},
        ResponseCase{"closeControl", [](AlertWindowController* a) { a->closeControl()->click(); }, 0},
        ResponseCase{"escape", [](AlertWindowController* a) { QTest::keyClick(a, Qt::Key_Escape); }, 0},
        ResponseCase{"windowManagerClose", [](AlertWindowController* a) { a->close(); }, 0},
        ResponseCase{"rightThenClose", [](AlertWindowController* a) {
                         a->rightButtonAction();
                         a->closeAction(); // a late second action changes nothing
                     }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlertTest, NilCompletionJustCloses)
{
    AlertWindowController* alert = AlertWindowController::alertWithMessage("m", "OK", "", 4);
    QPointer<AlertWindowController> guard(alert);
    // An empty completion is allowed: the alert still hides, resets the top and deletes itself.
    alert->beginSheetCompletionHandler(nullptr);
    alert->rightButtonAction();
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(Utilities::currentSheet(), &m_main);
    flushDeletes();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(AlertTest, AlertNeverPresentedClosesWithoutReportingOrTouchingTheStack)
{
    // The alert is never begun, so it is not the top of the stack. Answering it must leave the
    // unrelated sheet in place, yet the alert still deletes itself.
    QWidget other;
    Utilities::setCurrentSheet(&other);
    AlertWindowController* alert = AlertWindowController::alertWithMessage("m", "OK", "", 4);
    QPointer<AlertWindowController> guard(alert);
    alert->rightButtonAction();
    EXPECT_EQ(Utilities::currentSheet(), &other);
    flushDeletes();
    EXPECT_TRUE(guard.isNull());
}

// --- "Don't show again" ----------------------------------------------------------------------

class NoPromptTest : public AlertTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoPromptTest, TickedBoxIsReadInTheCompletionWhicheverButton)
{
    const bool useRight = GetParam();
    AlertWindowController* alert = AlertWindowController::alertWithMessage("Go home?", "Yes", "No", 4);
    alert->setShowsNoPromptOption(true);
    EXPECT_FALSE(alert->noPromptCheckBox()->isHidden());
    EXPECT_FALSE(alert->noPromptText()->isHidden());
    EXPECT_EQ(alert->noPromptText()->text(), "Don't show again");
    EXPECT_EQ(alert->noPromptCheckBox()->state(), 0);
    EXPECT_FALSE(alert->noPromptChecked());

    // The optional separates a completion that never ran from one that read false.
    std::optional<bool> checkedInCompletion;
    // The box is read through the alert inside its own completion, so the alert and its tick must
    // both survive until the completion has returned.
    alert->beginSheetCompletionHandler([&, alert](qint64) { checkedInCompletion = alert->noPromptChecked(); });
    // The click comes after presentation, when the box is visible and can receive mouse events.
    QTest::mouseClick(alert->noPromptCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(alert->noPromptChecked());
    QTest::mouseClick(useRight ? alert->rightButton() : alert->leftButton(), Qt::LeftButton);
    ASSERT_TRUE(checkedInCompletion.has_value());
    EXPECT_TRUE(*checkedInCompletion);
}

INSTANTIATE_TEST_SUITE_P(Buttons, NoPromptTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("right") : std::string("left"); });

TEST_F(AlertTest, TurningTheRowOffHidesItAndEmptiesTheLabel)
{
    std::unique_ptr<AlertWindowController> alert(AlertWindowController::alertWithMessage("m", "OK", "", 4));
    alert->setShowsNoPromptOption(true);
    // The box is ticked first so that the zero checked below proves a reset and not just the
    // initial state.
    alert->noPromptCheckBox()->setState(1);
    alert->setShowsNoPromptOption(false);
    EXPECT_TRUE(alert->noPromptCheckBox()->isHidden());
    EXPECT_TRUE(alert->noPromptText()->isHidden());
    EXPECT_TRUE(alert->noPromptText()->text().isEmpty());
    EXPECT_EQ(alert->noPromptCheckBox()->state(), 0) << "the box is set off every time";
}

// --- document-repair block -------------------------------------------------------------------

class DocumentAlert : public AlertWindowController {
public:
    // Adds no behaviour; it gives the factory template a distinct type to create.
    DocumentAlert() = default;
};

// Free pixels between two widgets. QRect::bottom() is top + height - 1, hence the extra -1: an
// upper widget at 0 with height 20 has bottom 19, and a lower one at 26 gives 26 - 19 - 1 = 6.
// Both must share a parent, since geometry is relative to it, and the layout must already have
// been applied.
int gapBetween(const QWidget* upper, const QWidget* lower)
{
    return lower->geometry().top() - upper->geometry().bottom() - 1;
}

TEST_F(AlertTest, DocumentPartialSuccessWithNilSuccessShowsAnEmptyGreenLine)
{
    // The arguments are title, success text, error text, right title, left title and style. Style
    // 11 is the partial form, which has a success line.
    AlertWindowController* alert = AlertWindowController::alertWithDocumentTitle(
        QString("Repair Completed"), std::nullopt, QString("1 file failed"), "View Results", "Feedback Expert", 11);
    alert->beginSheetCompletionHandler(nullptr);
    // Layouts are normally applied on a later event; activating this one places the labels now so
    // that the gaps can be measured.
    alert->docErrView()->layout()->activate();
    EXPECT_FALSE(alert->docErrView()->isHidden());
    EXPECT_TRUE(alert->messageTextField()->isHidden());
    EXPECT_TRUE(alert->subTextField()->isHidden());
    EXPECT_TRUE(alert->middleLabel()->isHidden());
    ASSERT_NE(alert->docSuccessTitle(), nullptr);
    EXPECT_FALSE(alert->docSuccessTitle()->isHidden());
    // A missing success text leaves the line empty but still shown, so it keeps its place between
    // the title and the error line.
    EXPECT_EQ(alert->docSuccessTitle()->text(), "");
    EXPECT_EQ(alert->docSuccessTitle()->palette().color(QPalette::WindowText), QColor(10, 191, 122));
    EXPECT_EQ(alert->docErrTitle()->text(), "Repair Completed");
    EXPECT_EQ(alert->docErrLabel()->text(), "1 file failed");
    EXPECT_EQ(alert->docErrLabel()->palette().color(QPalette::WindowText), QColor(239, 70, 66));
    EXPECT_EQ(alert->iconName(), "alertWarning");
    EXPECT_EQ(gapBetween(alert->docErrTitle(), alert->docSuccessTitle()), 6);
    EXPECT_EQ(gapBetween(alert->docSuccessTitle(), alert->docErrLabel()), 4);
    // The presented alert is closed so that it schedules its own deletion, which TearDown then
    // carries out.
    alert->closeAction();
}

TEST_F(AlertTest, DocumentFailureHidesTheSuccessLineAndPlacesTheRedLineEightBelow)
{
    // A success text is passed on purpose: style 10 hides that line whatever it was given.
    AlertWindowController* alert = AlertWindowController::alertWithDocumentTitle(
        QString("Repair Completed"), QString("ignored"), QString("All failed"), "View Results", "", 10);
    alert->beginSheetCompletionHandler(nullptr);
    alert->docErrView()->layout()->activate();
    EXPECT_TRUE(alert->docSuccessTitle()->isHidden());
    EXPECT_EQ(alert->docSuccessTitle()->size(), QSize(0, 0));
    EXPECT_EQ(alert->iconName(), "errors");
    // With the success line gone the gap is a single 8, not the 6 and 4 of the partial form.
    EXPECT_EQ(gapBetween(alert->docErrTitle(), alert->docErrLabel()), 8);
    alert->closeAction();
}

TEST_F(AlertTest, DocumentNilTextsFallBackToTheMessageFields)
{
    // This factory takes no document texts, so the document lines have to borrow the message and
    // sub texts once a document style is set.
    std::unique_ptr<AlertWindowController> alert(
        AlertWindowController::alertWithMessage("Message text", "Sub text", "OK", "", 4));
    alert->setAlertStyle(10);
    EXPECT_EQ(alert->docErrTitle()->text(), "Message text");
    EXPECT_EQ(alert->docErrLabel()->text(), "Sub text");
    // Switching to the partial form remakes the arrangement rather than adding to it.
    alert->setAlertStyle(11);
    // The counts match three labels with two gaps between them, and two labels with one gap.
    // Rebuilding on top of the old arrangement would have given 3 + 5 = 8 here.
    EXPECT_EQ(alert->docErrView()->layout()->count(), 5);
    alert->setAlertStyle(10);
    EXPECT_EQ(alert->docErrView()->layout()->count(), 3);
    // The success label is still found in style 10, where it is hidden and outside the layout,
    // because it is kept for the next switch.
    EXPECT_EQ(alert->docErrView()->findChildren<QLabel*>().size(), 3) << "the labels are made once";
}

// File and volume names reach the messages: one that looks like markup is shown as written.
TEST_F(AlertTest, NamesThatLookLikeMarkupAreShownAsWritten)
{
    // By default a QLabel guesses the format from its text and would render this name as rich
    // text, so each label must be set to plain text explicitly.
    const QString name = QStringLiteral("<b>Holiday</b> <img src=x>.mov");
    std::unique_ptr<AlertWindowController> plain(AlertWindowController::alertWithMessage(name, name, "OK", "", 4));
    std::unique_ptr<AlertWindowController> middle(AlertWindowController::alertWithMiddleMessage(name, "OK", "", 4));
    for (QLabel* label : {plain->messageTextField(), plain->subTextField(), middle->middleLabel()})
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    // The document lines now borrow the file name, so they need the plain format as well.
    plain->setAlertStyle(10);
    EXPECT_EQ(plain->docErrTitle()->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain->docErrLabel()->textFormat(), Qt::PlainText);

    // An attributed message stays rich, also where the document lines take it over.
    const AttributedString styled("Styled");
    std::unique_ptr<AlertWindowController> rich(AlertWindowController::alertWithAttributedMessage(styled, "OK", "", 4));
    EXPECT_EQ(rich->messageTextField()->textFormat(), Qt::RichText);
    // The format has to travel with the borrowed text; otherwise the title would show the markup
    // of the styled message.
    rich->setAlertStyle(10);
    EXPECT_EQ(rich->docErrTitle()->textFormat(), Qt::RichText);
}

TEST_F(AlertTest, DocumentFactoryMakesTheSubclassItIsAskedFor)
{
    // The unique_ptr accepts only a DocumentAlert pointer, so the factory's return type is checked
    // at compile time. With no document texts and no message to borrow, both lines end up empty.
    std::unique_ptr<DocumentAlert> alert(AlertWindowController::alertWithDocumentTitle<DocumentAlert>(
        std::nullopt, std::nullopt, std::nullopt, "OK", "", 10));
    EXPECT_EQ(alert->docErrTitle()->text(), "");
    EXPECT_EQ(alert->docErrLabel()->text(), "");
}

// --- the sheet stack -------------------------------------------------------------------------

TEST_F(AlertTest, SecondAlertStacksOnTheFirstAndTheTopReturnsToTheMainWindow)
{
    // Both are created before either is presented, so the parent is chosen by
    // beginSheetCompletionHandler and not by the factory.
    AlertWindowController* first = AlertWindowController::alertWithMessage("first", "OK", "Cancel", 4);
    AlertWindowController* second = AlertWindowController::alertWithMessage("second", "OK", "", 0);
    QList<qint64> order;
    // The offsets tell the two alerts apart in one list: right on the second gives 20 + 1 = 21,
    // left on the first gives 10 - 1 = 9.
    first->beginSheetCompletionHandler([&](qint64 r) { order.append(10 + r); });
    second->beginSheetCompletionHandler([&](qint64 r) { order.append(20 + r); });
    EXPECT_EQ(second->parentWidget(), first);
    EXPECT_EQ(Utilities::currentSheet(), second);

    // Answered from the top down. Each close hands the top back to the alert's parent, first to
    // the other alert and then to the main window.
    second->rightButtonAction();
    EXPECT_EQ(Utilities::currentSheet(), first);
    first->leftButtonAction();
    EXPECT_EQ(Utilities::currentSheet(), &m_main);
    EXPECT_EQ(order, (QList<qint64>{21, 9}));
}

TEST_F(AlertTest, FollowUpAlertFromACompletionAttachesToTheSameParent)
{
    AlertWindowController* first = AlertWindowController::alertWithMessage("first", "OK", "", 4);
    QPointer<AlertWindowController> followUp;
    // The first alert must be off the stack before its completion runs. Otherwise the follow-up
    // would be parented to it and destroyed along with it.
    first->beginSheetCompletionHandler([&](qint64) {
        followUp = AlertWindowController::alertWithMessage("next", "OK", "", 1);
        followUp->beginSheetCompletionHandler(nullptr);
    });
    first->rightButtonAction();
    // A non-null pointer here shows that the completion ran inside rightButtonAction(), without
    // waiting for an event.
    ASSERT_FALSE(followUp.isNull());
    EXPECT_EQ(followUp->parentWidget(), &m_main);
    // The first alert must not reset the top after its completion returns, as that would push out
    // the follow-up just presented.
    EXPECT_EQ(Utilities::currentSheet(), followUp.data());
    followUp->closeAction();
    EXPECT_EQ(Utilities::currentSheet(), &m_main);
}

} // namespace
