/*
 * Drives the repair home page and its building blocks with synthetic pointer events, then reads
 * back the state, look and notifications that result. The page tests share a fixture that shows a
 * fresh page, puts the process-wide state at known values and records what a click causes; a table
 * of cards runs the same checks on the four tools. Later groups build the arrow button, the
 * gradient faces and the badge in small windows of their own, and the last group loads images by
 * name. Notifications, recorded log events, page types and layout direction outlive a single test,
 * so fixtures reset or restore them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <functional>
#include <memory>

#include "AppearanceSwitch.h"
#include "CustomUI/View/QeImageView.h"
#include "NotificationCenter.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairEntryViewController/GradientBackgroundView.h"
#include "ViewController/RepairEntryViewController/GradientBorderView.h"
#include "ViewController/RepairEntryViewController/MainButton.h"
#include "ViewController/RepairEntryViewController/RepairEntryViewController.h"
#include "ViewController/RepairEntryViewController/ThemeTextField.h"
#include "WindowController/CustomLabelView.h"
#include <QeDataAnalysis/VyGALogManager.h>
#include <ZuDizudor/VySelectView.h>

namespace {

// The event goes straight to the widget through sendEvent, so its handler has finished on return
// and the hover state can be checked on the next line. The real cursor is not moved. A 100x40
// widget gets the point (50, 20).
void sendEnter(QWidget* w)
{
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent enter(local, local, w->mapToGlobal(local));
    QApplication::sendEvent(w, &enter);
}

// A leave event carries no position, so a plain QEvent is enough. Like sendEnter, it is delivered
// before the function returns.
void sendLeave(QWidget* w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// A point of the card's select area that no child button covers.
QPoint cardPoint(VySelectView* select)
{
    // Widget coordinates, 6 pixels in from the top right corner: a card 200 wide gives (194, 6). A
    // child button placed over this corner would take the click and make the card tests exercise
    // the wrong view.
    return QPoint(select->width() - 6, 6);
}

QPoint centre(QWidget* w)
{
    return QPoint(w->width() / 2, w->height() / 2);
}

// The cast has no runtime check, so the label passed in must really be a ThemeTextField. The
// colour is the one the label reports as shown, which is what changes on hover.
QColor labelColour(QLabel* label)
{
    return static_cast<ThemeTextField*>(label)->shownTextColor();
}

// Keeps one visible page per test, with three records of what a click did: the kinds handed to the
// entry block, the values posted under titleNameIsHidden, and the logged Home actions.
class RepairEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = std::make_unique<RepairEntryViewController>();
        page->resize(960, 720);
        // The block captures the fixture and stands in for the home container: it notes the kind
        // and posts the notification a second time. That is why a successful opening is expected
        // to leave two posts.
        page->setEntryFunctionBlock([this](quint64 kind) {
            kinds.append(kind);
            // The home container posts the same notification when it opens the tool.
            NotificationCenter::defaultCenter().post(titleNameIsHidden, {{QStringLiteral("showName"), false}});
        });
        page->view();
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Added once the page is shown, so posts made while it is being built are not recorded. A
        // post without the showName key would add an invalid QVariant, which fails the comparison
        // with false instead of passing unnoticed.
        observer = NotificationCenter::defaultCenter().addObserver(
            titleNameIsHidden, [this](const QString&, const QVariantMap& info, const void*) {
                hiddenPosts.append(info.value(QStringLiteral("showName")));
            });
        // Events recorded while the page was created and shown are dropped here, so homeActions()
        // reports what the test itself causes.
        VyGALogManager::shared().clearRecordedEvents();
        // 8 is none of the kinds in the card table (0, 1, 6, 7), so a card that forgets to set the
        // current function is caught.
        NavigationItemView::setCurrentFunction(8);
        // Start values that make a change visible: the video card must turn 2 into 0 and the photo
        // card 1 into 0, while the document and audio cards must leave 2 and 1 as they are.
        Utilities::setVideoPageType(2);
        Utilities::setImagePageType(1);
    }
    // The observer's lambda captures the fixture, so it has to be removed before the fixture is
    // destroyed; a later post would otherwise write into a dead object.
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(observer); }

    // Keeps the recorded order and skips other categories. Repeats stay in the list, so a
    // comparison with a one-element list also proves that the action was logged once.
    QStringList homeActions() const
    {
        QStringList actions;
        for (const VyGALogEvent& event : VyGALogManager::shared().recordedEvents()) {
            if (event.category == u"Home")
                actions.append(event.action);
        }
        return actions;
    }

    std::unique_ptr<RepairEntryViewController> page;
    QList<quint64> kinds;
    QVariantList hiddenPosts;
    NotificationCenter::Observer observer = 0;
};

struct CardCase {
    const char* name;
    quint64 kind;
    // Pointers to member functions let one test body reach the views of different cards. They are
    // applied to the fixture's page, as in (page.get()->*select)().
    VySelectView* (RepairEntryViewController::*select)() const;
    VySelectView* (RepairEntryViewController::*button)() const;
    const char* action;
    qint64 videoPageType; // after the choice
    qint64 imagePageType;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// CardCase. It makes a failing case print its name rather than the raw bytes of the struct.
void PrintTo(const CardCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes GetParam() from WithParamInterface because RepairEntryTest already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class RepairEntryCardTest : public RepairEntryTest, public ::testing::WithParamInterface<CardCase> {
protected:
    // Checks exact lists rather than the last entry, so a second opening fails too. For the photo
    // card this means kinds {1}, current function 1, page types 2 and 0, and the single action
    // Click_Photo.
    void expectOpenedOnce()
    {
        const CardCase& c = GetParam();
        EXPECT_EQ(kinds, QList<quint64>{c.kind});
        EXPECT_EQ(NavigationItemView::currentFunction(), c.kind);
        EXPECT_EQ(Utilities::videoPageType(), c.videoPageType);
        EXPECT_EQ(Utilities::imagePageType(), c.imagePageType);
        // One false comes from the page itself and one from the fixture's entry block.
        EXPECT_EQ(hiddenPosts, (QVariantList{false, false}));
        EXPECT_EQ(homeActions(), QStringList{QString::fromLatin1(c.action)});
    }
};

TEST_P(RepairEntryCardTest, CardOpensItsToolOnce)
{
    VySelectView* select = (page.get()->*GetParam().select)();
    QTest::mouseClick(select, Qt::LeftButton, {}, cardPoint(select));
    expectOpenedOnce();
}

// The button has a select view of its own besides the card's. If both reacted to this click, kinds
// and the Home actions would hold two entries.
TEST_P(RepairEntryCardTest, ButtonAreaOpensTheSameToolOnce)
{
    VySelectView* button = (page.get()->*GetParam().button)();
    QTest::mouseClick(button, Qt::LeftButton, {}, centre(button));
    expectOpenedOnce();
}

// Plays a double click in steps: a full click, the double-click event, then the closing release.
// The tool opens on the first click, and what follows must add nothing to the records.
TEST_P(RepairEntryCardTest, DoubleClickOpensTheToolOnce)
{
    VySelectView* select = (page.get()->*GetParam().select)();
    QTest::mouseClick(select, Qt::LeftButton, {}, cardPoint(select));
    QTest::mouseDClick(select, Qt::LeftButton, {}, cardPoint(select));
    QTest::mouseRelease(select, Qt::LeftButton, {}, cardPoint(select));
    expectOpenedOnce();
}

TEST_P(RepairEntryCardTest, NothingWithoutAnEntryBlockButTheState)
{
    // An empty block replaces the fixture's, so no kind is recorded and the block's post is
    // absent. The current function must still change, and the page's own post remains as the
    // single false.
    page->setEntryFunctionBlock({});
    VySelectView* select = (page.get()->*GetParam().select)();
    QTest::mouseClick(select, Qt::LeftButton, {}, cardPoint(select));
    EXPECT_TRUE(kinds.isEmpty());
    EXPECT_EQ(NavigationItemView::currentFunction(), GetParam().kind);
    EXPECT_EQ(hiddenPosts, QVariantList{false});
}

// The last argument turns the name field into the test's suffix, so names must be unique and made
// of letters, digits or underscores. The two numbers closing a case are the page types after the
// click, to be compared with the start values 2 and 1.
INSTANTIATE_TEST_SUITE_P(
    Cards, RepairEntryCardTest,
    ::testing::Values(
        CardCase{"video", 0, &RepairEntryViewController::videoRepairSelect, &RepairEntryViewController::videoRepairBtn,
                 "Click_Video", 0, 1},
        CardCase{"photo", 1, &RepairEntryViewController::photoRepairSelect,
                 &RepairEntryViewController::photoRepairbtnView, "Click_Photo", 2, 0},
        CardCase{"document", 6, &RepairEntryViewController::docRepairSelect,
                 &RepairEntryViewController::docRepairbtnView, "Click_Document", 2, 1},
        CardCase{"audio", 7, &RepairEntryViewController::audioRepairSelect,
                 &RepairEntryViewController::audioRepairbtnView, "Click_Audio", 2, 1}),
    [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

TEST_F(RepairEntryTest, TextsPicturesAndEqualSmallCards)
{
    EXPECT_EQ(page->videoRepairTitle()->text(), QStringLiteral("Video Repair"));
    EXPECT_EQ(page->docRepairTitle()->toolTip(), QStringLiteral("File Repair"));
    EXPECT_EQ(page->audioSubLabel()->toolTip(), page->audioSubLabel()->text());
    EXPECT_EQ(page->photoImg()->imageName(), QStringLiteral("photorepair"));
    EXPECT_EQ(page->photoRepairbtnLabel()->text(), QStringLiteral("Add Photo"));
    EXPECT_EQ(page->docRepairbtnLabel()->text(), QStringLiteral("Add File"));
    EXPECT_EQ(page->audioRepairbtnLabel()->text(), QStringLiteral("Add Audio"));
    EXPECT_EQ(page->videoRepairView()->cornerRadius(), 12);
    EXPECT_EQ(page->photoRepairbtnView()->cornerRadius(), 8);
    // 960 is the width from SetUp, so the first pass checks the layout as shown; the next two
    // shrink and widen it. Widths are compared with each other, not with fixed numbers, so the
    // spacing may change without breaking this.
    for (int width : {960, 700, 1300}) {
        page->resize(width, 720);
        EXPECT_EQ(page->photoRepairView()->width(), page->docRepairView()->width());
        EXPECT_EQ(page->photoRepairView()->width(), page->audioRepairView()->width());
    }
}

TEST_F(RepairEntryTest, SmallCardHoverAndRest)
{
    const QColor rest = ColorRepair::mainCardColor1().color();
    const QColor hover = ColorRepair::mainCardColor2().color();
    // The pointer enters the card's select view, not the button, yet the button and its label must
    // take the hover look along with the background.
    sendEnter(page->photoRepairSelect());
    EXPECT_EQ(page->photoRepairBackgroundImg()->imageName(), QStringLiteral("maincard_minhover"));
    EXPECT_TRUE(page->photoRepairbtn()->isMouseInside());
    EXPECT_EQ(labelColour(page->photoRepairbtnLabel()), hover);
    sendLeave(page->photoRepairSelect());
    EXPECT_EQ(page->photoRepairBackgroundImg()->imageName(), QStringLiteral("maincard_minbackground"));
    EXPECT_FALSE(page->photoRepairbtn()->isMouseInside());
    EXPECT_EQ(labelColour(page->photoRepairbtnLabel()), rest);

    // A click leaves the card at rest, ready for the way back.
    sendEnter(page->docRepairSelect());
    // No leave event is sent before the check, so the return to rest has to come from handling the
    // click.
    QTest::mouseClick(page->docRepairSelect(), Qt::LeftButton, {}, cardPoint(page->docRepairSelect()));
    EXPECT_EQ(page->docRepairBackgroundImg()->imageName(), QStringLiteral("maincard_minbackground"));
    EXPECT_FALSE(page->docRepairbtn()->isMouseInside());
    EXPECT_EQ(labelColour(page->docRepairbtnLabel()), rest);

    sendEnter(page->audioRepairSelect());
    // Card and button have both been entered here; one click on the button must put the whole card
    // back to rest.
    sendEnter(page->audioRepairbtnView());
    QTest::mouseClick(page->audioRepairbtnView(), Qt::LeftButton, {}, centre(page->audioRepairbtnView()));
    EXPECT_EQ(page->audioRepairBackgroundImg()->imageName(), QStringLiteral("maincard_minbackground"));
    EXPECT_EQ(labelColour(page->audioRepairbtnLabel()), rest);
}

TEST_F(RepairEntryTest, VideoCardHoverMovesTheArrowAndAClickRestsIt)
{
    MainButton* button = page->mainBtn();
    // Copied before the pointer enters, so the later checks compare with the resting place. With
    // the arrow resting at x 108, hover puts it at 116 and the click brings it back to 108.
    const QRect original = button->originalFrame();
    sendEnter(page->videoRepairSelect());
    EXPECT_EQ(page->videoRepairBackgroundImg()->imageName(), QStringLiteral("maincard_hover"));
    EXPECT_EQ(button->mouseTip(), 1);
    EXPECT_EQ(button->arrowFrame(), original.translated(8, 0));
    QTest::mouseClick(page->videoRepairSelect(), Qt::LeftButton, {}, cardPoint(page->videoRepairSelect()));
    EXPECT_EQ(page->videoRepairBackgroundImg()->imageName(), QStringLiteral("maincard_background"));
    EXPECT_EQ(button->mouseTip(), 0);
    EXPECT_EQ(button->arrowFrame(), original);
    EXPECT_FALSE(button->isHovered());
}

// The test hides the page without sending a leave to either card, so hiding itself must reset
// them. The final enter shows that the hover look still works after the page returns.
TEST_F(RepairEntryTest, HiddenPageComesBackWithCardsAtRest)
{
    sendEnter(page->videoRepairSelect());
    sendEnter(page->photoRepairSelect());
    page->hide();
    EXPECT_EQ(page->videoRepairBackgroundImg()->imageName(), QStringLiteral("maincard_background"));
    EXPECT_EQ(page->photoRepairBackgroundImg()->imageName(), QStringLiteral("maincard_minbackground"));
    EXPECT_EQ(page->mainBtn()->mouseTip(), 0);
    page->show();
    sendEnter(page->videoRepairSelect());
    EXPECT_EQ(page->videoRepairBackgroundImg()->imageName(), QStringLiteral("maincard_hover"));
}

// MainButton on its own.

class MainButtonTest : public ::testing::TestWithParam<Qt::LayoutDirection> {
protected:
    // The layout direction belongs to the whole application and must be set before the button is
    // built. TearDown restores left to right so that later tests are not mirrored.
    void SetUp() override { QApplication::setLayoutDirection(GetParam()); }
    void TearDown() override { QApplication::setLayoutDirection(Qt::LeftToRight); }
};

TEST_P(MainButtonTest, ArrowPlacedAfterTheTitleAndMovedInReadingDirection)
{
    const bool rtl = GetParam() == Qt::RightToLeft;
    QWidget window;
    window.resize(300, 100);
    auto* button = new MainButton(QRect(10, 10, 168, 48), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect title = button->titleText()->geometry();
    // Left to right, the arrow starts 8 past the title's end: a title at x 30, 80 wide, gives 118.
    // Right to left, the title is first mirrored within the button's width of 168, then 2 is
    // added: 168 - 30 - 80 + 2 = 60. The y of 14 centres a 20 high arrow in 48.
    const int x = rtl ? 168 - title.x() - title.width() + 2 : title.x() + title.width() + 8;
    EXPECT_EQ(button->originalFrame(), QRect(x, 14, 20, 20));
    EXPECT_EQ(button->titleText()->text(), QStringLiteral("Add Video"));
    EXPECT_EQ(button->backgroundView()->imageName(), QStringLiteral("mainCardBtnmax"));
    EXPECT_EQ(button->iconView()->imageName(), QStringLiteral("arrow_nomal"));

    // The tip value tells the button that the pointer is on the card. While it is 1, mouseExited()
    // leaves the arrow displaced, so moving off the button but staying on the card does not
    // flicker.
    button->setMouseTip(1);
    button->mouseEntered();
    const QRect moved = button->originalFrame().translated(rtl ? -8 : 8, 0);
    EXPECT_EQ(button->arrowFrame(), moved);
    EXPECT_EQ(button->iconView()->imageName(), QStringLiteral("arrow_hover"));
    EXPECT_EQ(button->backgroundView()->imageName(), QStringLiteral("mainCardBtnmax_hover"));
    EXPECT_EQ(labelColour(button->titleText()), ColorRepair::mainCardColor4().color());
    // Already displaced: a second entry does nothing; leaving while on the card does nothing.
    button->mouseEntered();
    EXPECT_EQ(button->arrowFrame(), moved);
    button->mouseExited();
    EXPECT_EQ(button->arrowFrame(), moved);
    // Painting lays nothing out: the hover look stays.
    button->repaint();
    (void)window.grab();
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(button->arrowFrame(), moved);

    // The order matters: with the tip still at 1 the following exit would be ignored, as checked
    // above.
    button->setMouseTip(0);
    button->mouseExited();
    EXPECT_EQ(button->arrowFrame(), button->originalFrame());
    EXPECT_EQ(button->iconView()->imageName(), QStringLiteral("arrow_nomal"));
    EXPECT_EQ(labelColour(button->titleText()), ColorRepair::mainCardColor3().color());
}

INSTANTIATE_TEST_SUITE_P(Directions, MainButtonTest, ::testing::Values(Qt::LeftToRight, Qt::RightToLeft));

TEST(MainButtonLayout, ResizeAndTitleFontChangeLayItOutAgain)
{
    QWidget window;
    window.resize(400, 100);
    auto* button = new MainButton(QRect(10, 10, 168, 48), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    button->setMouseTip(1);
    button->mouseEntered();
    ASSERT_TRUE(button->isHovered());
    // A new size lays the button out again and drops the hover look, but the tip stays 1 because
    // the pointer is still on the card. The arrow's y becomes (56 - 20) / 2 = 18.
    button->resize(220, 56);
    EXPECT_FALSE(button->isHovered());
    EXPECT_EQ(button->originalFrame().y(), 18);
    EXPECT_EQ(button->mouseTip(), 1);

    // Hovered again first, so that the later check proves the font change ended the hover and not
    // the earlier resize.
    button->mouseEntered();
    const QRect before = button->originalFrame();
    QFont bigger = button->titleText()->font();
    bigger.setPixelSize(24);
    button->titleText()->setFont(bigger);
    // Delivers layout work that the font change may have left in the event queue; the frames read
    // below are then final.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(button->isHovered());
    const QRect title = button->titleText()->geometry();
    EXPECT_EQ(button->originalFrame().x(), title.x() + title.width() + 8);
    EXPECT_NE(button->originalFrame(), before);
}

// Gradient faces.

struct FaceCase {
    bool inside;
    bool dark;
    // Colour stops in gradient order. The comparison covers the length too: two stops with the
    // pointer inside, three outside.
    QList<QColor> fill;
    QList<QColor> border;
};

class GradientBorderViewTest : public ::testing::TestWithParam<FaceCase> {};

// fillFor() depends on its two flags alone, so the colours are checked without creating a view or
// switching the appearance.
TEST_P(GradientBorderViewTest, ColoursFollowPointerAndAppearance)
{
    const FaceCase& c = GetParam();
    const GradientFill look = GradientBorderView::fillFor(c.inside, c.dark);
    EXPECT_EQ(look.fill, c.fill);
    EXPECT_EQ(look.border, c.border);
}

// Alpha is out of 255: 38 is about 15 percent and 13 about 5 percent.
const QColor kWhite15(255, 255, 255, 38);
const QColor kWhite5(255, 255, 255, 13);

INSTANTIATE_TEST_SUITE_P(
    States, GradientBorderViewTest,
    ::testing::Values(FaceCase{true, true, {QColor(98, 174, 255), QColor(39, 128, 255)}, {kWhite15, kWhite5}},
                      FaceCase{true, false, {Qt::white, Qt::white}, {QColor(89, 169, 255), QColor(89, 169, 255)}},
                      FaceCase{false, true,
                               {QColor(53, 67, 105), QColor(43, 46, 71), QColor(38, 42, 67)},
                               {kWhite15, kWhite5}},
                      FaceCase{false, false, {Qt::white, Qt::white, Qt::white},
                               {QColor(57, 133, 255), QColor(57, 133, 255)}}));

TEST(GradientFaces, LightBorderViewKeepsItsWhiteFillAndChangesItsRing)
{
    // Must be in place before the view is painted: the white fill and blue rings expected below
    // are the light cases of the table above.
    AppearanceSwitch light(false);
    QWidget window;
    window.resize(200, 80);
    auto* face = new GradientBorderView(QRect(10, 10, 128, 36), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Takes points in view coordinates and scales them, since a grabbed image is in device pixels:
    // at ratio 2, (64, 18) reads pixel (128, 36). In this 128x36 view that point is the middle,
    // and (64, 0) lies on the ring at the top edge.
    auto pixel = [face](int x, int y) {
        const QImage image = face->grab().toImage();
        const double ratio = image.devicePixelRatio();
        return image.pixelColor(int(x * ratio), int(y * ratio));
    };
    EXPECT_EQ(pixel(64, 18), QColor(Qt::white));
    EXPECT_EQ(pixel(64, 0), QColor(57, 133, 255));
    face->mouseEntered();
    EXPECT_EQ(pixel(64, 18), QColor(Qt::white));
    EXPECT_EQ(pixel(64, 0), QColor(89, 169, 255));
    face->mouseExited();
    EXPECT_EQ(pixel(64, 0), QColor(57, 133, 255));
}

// Direction changes with state as well as colour: the dark fill runs left to right with the
// pointer inside and top to bottom outside. Outside in light appearance, the border is translucent
// white, unlike the blue one of GradientBorderView.
TEST(GradientFaces, BackgroundViewDirections)
{
    const GradientFill insideDark = GradientBackgroundView::fillFor(true, true);
    EXPECT_EQ(insideDark.fill, (QList<QColor>{QColor(98, 174, 255), QColor(39, 128, 255)}));
    EXPECT_EQ(insideDark.fillStart, GradientFill::leftToRightStart);
    EXPECT_EQ(insideDark.borderStart, GradientFill::topToBottomStart);
    const GradientFill outsideDark = GradientBackgroundView::fillFor(false, true);
    EXPECT_EQ(outsideDark.fill.size(), 3);
    EXPECT_EQ(outsideDark.fillStart, GradientFill::topToBottomStart);
    const GradientFill outsideLight = GradientBackgroundView::fillFor(false, false);
    EXPECT_EQ(outsideLight.fillStart, GradientFill::leftToRightStart);
    EXPECT_EQ(outsideLight.borderStart, GradientFill::leftToRightStart);
    EXPECT_EQ(outsideLight.border, (QList<QColor>{kWhite15, kWhite5}));
}

TEST(GradientFaces, ViewThatGrowsTracksThePointerOverItsNewBounds)
{
    QWidget window;
    window.resize(300, 120);
    auto* face = new GradientBackgroundView(QRect(0, 0, 50, 20), &window);
    // Grown from 50x20 before it is shown. sendEnter() then aims at (100, 40), beyond the old
    // bounds, so a tracking area fixed at construction would miss the pointer.
    face->resize(200, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    sendEnter(face);
    EXPECT_TRUE(face->isMouseInside());
    sendLeave(face);
    EXPECT_FALSE(face->isMouseInside());
}

// Probes half a pixel in from the four corners. A point there falls outside a rounded corner once
// the radius exceeds about 1.7, and stays inside a square one.
TEST(CustomLabelViewShape, RoundedTopLeftAndBottomRightOnly)
{
    const QPainterPath path = CustomLabelView::badgePath(QSizeF(60, 24));
    EXPECT_FALSE(path.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(path.contains(QPointF(59.5, 0.5)));
    EXPECT_FALSE(path.contains(QPointF(59.5, 23.5)));
    EXPECT_TRUE(path.contains(QPointF(0.5, 23.5)));
    EXPECT_TRUE(path.contains(QPointF(30, 12)));
}

TEST(CustomLabelViewShape, FilledWithItsTableColour)
{
    QWidget window;
    window.resize(100, 60);
    auto* badge = new CustomLabelView(QRect(10, 10, 60, 24), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = badge->grab().toImage();
    const double ratio = image.devicePixelRatio();
    // The middle of the 60x24 badge, scaled to device pixels, is far from the edges, where
    // smoothing could blend the colour.
    EXPECT_EQ(image.pixelColor(int(30 * ratio), int(12 * ratio)), ColorRepair::proRepairColor7().color());
}

} // namespace

namespace {

class RepairEntryImageTest : public ::testing::TestWithParam<const char*> {};

// The flag selects the appearance, light first and then dark. A null image means the name could
// not be loaded; the picture's content is not checked. Tests here are numbered rather than named,
// so the message carries the image name.
TEST_P(RepairEntryImageTest, ImageExistsInBothAppearances)
{
    const QString name = QString::fromLatin1(GetParam());
    EXPECT_FALSE(imageNamed(name, false).isNull()) << GetParam();
    EXPECT_FALSE(imageNamed(name, true).isNull()) << GetParam();
}

// Names are looked up exactly as spelled, arrow_nomal included; the button tests above expect the
// same strings, so renaming an image means changing both places.
INSTANTIATE_TEST_SUITE_P(Images, RepairEntryImageTest,
                         ::testing::Values("videorepair", "photorepair", "docrepair", "audiorepair",
                                           "maincard_background", "maincard_hover", "maincard_minbackground",
                                           "maincard_minhover", "arrow_nomal", "arrow_hover", "mainCardBtnmax",
                                           "mainCardBtnmax_hover", "filerepair", "filerepair_highlight", "AiEnhancer",
                                           "AiEnhancer_highlight", "repairHistory", "repairHistory_highlight",
                                           "newTag", "appname", "appname_kwt"));

} // namespace
