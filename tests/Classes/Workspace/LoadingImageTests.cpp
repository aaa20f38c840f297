// The enhancing panel's spinning picture and the selectable model card.
#include "WorkspaceSupport.h"

#include "CustomUI/View/LayerImageView.h"
#include "Utilities/ImageNamed.h"
#include "ViewController/EnhancedFileViewController/ModSelectViewController.h"

#include <QGuiApplication>
#include <QTest>
#include <QScreen>

#include <cmath>
#include <numbers>

using namespace WorkspaceTest;

namespace {

class LoadingImageTest : public Fixture
{
protected:
    // Builds a new picture on each call. QImage compares by content, so a fresh one still equals
    // the one handed to the spinner.
    QImage picture()
    {
        QImage image(20, 10, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }

    // The spinner has no parent, so the unique_ptr is its sole owner and destroys it at the end of
    // the test.
    std::unique_ptr<EnhancementLoadingImageView> view()
    {
        auto spinner = std::make_unique<EnhancementLoadingImageView>(QRect(0, 0, 64, 64), nullptr);
        spinner->setImage(picture());
        return spinner;
    }

    double screenScale()
    {
        return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 2.0;
    }
};

TEST_F(LoadingImageTest, TwoStartsAddOneEndlessClockwiseTurn)
{
    auto spinner = view();
    spinner->hide();
    spinner->startAnimating();
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isVisible() || !spinner->isHidden());
    // The list must hold exactly one key: the second start may not put another turn on top of the
    // first.
    ASSERT_EQ(spinner->rotatingLayer().animationKeys(), QStringList{"enhancementRotation"});
    const auto& turn = spinner->rotatingLayer().animations.value("enhancementRotation");
    EXPECT_EQ(turn.keyPath, "transform.rotation.z");
    EXPECT_EQ(turn.fromValue, 0);
    // A full turn is 2 pi; the minus sign makes it run clockwise.
    EXPECT_DOUBLE_EQ(turn.toValue, -2 * std::numbers::pi);
    EXPECT_EQ(turn.duration, 2.0);
    EXPECT_TRUE(turn.repeatsForever);
    // Only the layer draws the picture while it spins.
    EXPECT_TRUE(spinner->image().isNull());
    EXPECT_EQ(spinner->animationImage(), picture());
    EXPECT_EQ(spinner->rotatingLayer().contents, picture());

    // The turn follows the Dispatch clock and starts over every 2 s.
    EXPECT_NEAR(spinner->currentRotation(), 0, 1e-9);
    // 500 of 2000 ms is a quarter of the turn, hence minus pi / 2.
    clock->advance(500ms);
    EXPECT_NEAR(spinner->currentRotation(), -std::numbers::pi / 2, 1e-6);
    // 2500 ms in all is one loop and 500 ms, so the angle is again minus pi / 2 and does not grow
    // to minus 5 pi / 2.
    clock->advance(2000ms);
    EXPECT_NEAR(spinner->currentRotation(), -std::numbers::pi / 2, 1e-6);
}

// A start moves the picture out of the view and a stop moves it back. A stop without a start has
// nothing to give back and must not replace the picture with that nothing.
TEST_F(LoadingImageTest, AStopOnAnIdleViewHidesItAndKeepsItsPicture)
{
    auto spinner = view();
    spinner->show();
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(spinner->image(), picture());
    EXPECT_TRUE(spinner->animationImage().isNull());
    EXPECT_TRUE(spinner->rotatingLayer().animationKeys().isEmpty());
}

// The second start works only if the stop returned the picture; were it lost, the view would be
// shown but stay idle.
TEST_F(LoadingImageTest, StartStopStartSpinsTheSamePicture)
{
    auto spinner = view();
    spinner->startAnimating();
    spinner->stopAnimating();
    EXPECT_EQ(spinner->image(), picture()) << "the picture is given back";
    EXPECT_TRUE(spinner->animationImage().isNull());
    EXPECT_FALSE(spinner->rotatingLayer().inViewLayer);
    // The stopped layer lets go of the picture as well, so it is held in one place again.
    EXPECT_TRUE(spinner->rotatingLayer().contents.isNull());
    EXPECT_EQ(spinner->currentRotation(), 0);

    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->rotatingLayer().contents, picture());
    EXPECT_EQ(spinner->animationImage(), picture());
}

TEST_F(LoadingImageTest, AResizeKeepsThePictureCentredAtTheScreensScale)
{
    auto spinner = view();
    spinner->startAnimating();
    // Resized while spinning, so the layer must follow the view and not keep the size it had at
    // the start.
    spinner->resize(100, 60);
    const auto& layer = spinner->rotatingLayer();
    EXPECT_EQ(layer.anchorPoint, QPointF(0.5, 0.5));
    EXPECT_EQ(layer.bounds, QRectF(0, 0, 100, 60));
    // Half of 100 x 60. With the anchor in the middle, the position names the centre, so the
    // picture turns about the middle of the view.
    EXPECT_EQ(layer.position, QPointF(50, 30));
    EXPECT_EQ(layer.contentsScale, screenScale());
    // Drawn: the centre pixel is the picture's.
    clock->advance(250ms);
    // The grab may have more pixels than the view has units, so the centre is taken from the
    // grab's own size. The picture is red all over, so its angle at this moment does not matter.
    const QImage shot = spinner->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::red));
}

// Showing the view and spinning are separate: a start always does the first, but needs a picture
// for the second.
TEST_F(LoadingImageTest, AViewWithoutAPictureIsShownButStaysIdle)
{
    EnhancementLoadingImageView spinner;
    spinner.hide();
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_TRUE(spinner.animationImage().isNull());
}

TEST_F(LoadingImageTest, ThePageSpinsItsPictureWhileARunGoes)
{
    auto workspace = page(4, {photo("a.jpg")});
    // Read before the run, because image() is null while the view spins. The same picture must be
    // back at the end.
    const QImage idle = workspace->loadingImage()->image();
    EXPECT_FALSE(idle.isNull()) << "the page's spinner picture";
    // Several progress events come before the end, so that drive() gets to see the spinner in
    // motion.
    startEngine({running(10), running(20), running(30), ended(0)});
    workspace->startEnhance();
    ASSERT_TRUE(drive([&] { return workspace->loadingImage()->isAnimating(); }));
    EXPECT_FALSE(workspace->loadingImage()->isHidden());
    ASSERT_TRUE(runEnded(*workspace));
    EXPECT_FALSE(workspace->loadingImage()->isAnimating());
    EXPECT_TRUE(workspace->loadingImage()->isHidden());
    EXPECT_EQ(workspace->loadingImage()->image(), idle);
}

// ---- The model card --------------------------------------------------------------------------

struct CardCase
{
    const char* name;
    bool selected;
    // The selected state shows the hover picture, the other state the plain one.
    const char* imageName;
    const char* imageHoverName;
    const char* check;
    double border;
    const char* picture; // the picture shown afterwards
};

class ModSelectTest : public Fixture, public ::testing::WithParamInterface<CardCase>
{
};

TEST_P(ModSelectTest, TheCardShowsItsState)
{
    const CardCase& c = GetParam();
    ModSelectViewController tile;
    tile.setImageName(c.imageName);
    tile.setImageHoverName(c.imageHoverName);
    tile.setLabName("General");
    VySelectView* card = tile.view();
    ASSERT_NE(card, nullptr);
    // A picture the card had before: kept when the name for the state is empty.
    tile.imageView()->setProperty("imageName", "earlier");
    // This call applies the names set above to the card, so it has to come after them.
    tile.setIsSelect(c.selected);

    EXPECT_EQ(tile.selectimageView()->property("imageName").toString(), c.check);
    EXPECT_EQ(tile.selectimageView()->image(), imageNamed(c.check));
    // Needed beside the comparison above: two pictures that both failed to load would also be
    // equal.
    EXPECT_FALSE(tile.selectimageView()->image().isNull());
    EXPECT_EQ(card->borderWidth(), c.border);
    EXPECT_EQ(tile.imageView()->property("imageName").toString(), c.picture);
    EXPECT_EQ(tile.nameLabelView()->text(), "General");
    EXPECT_EQ(card->backgroundColor().color(), QColor::fromRgbF(244 / 255.0, 249 / 255.0, 1.0, 1.0));
    EXPECT_EQ(card->borderColor().color(), QColor::fromRgbF(145 / 255.0, 177 / 255.0, 1.0, 1.0));
    EXPECT_EQ(card->cornerRadius(), 6);
    EXPECT_EQ(tile.nameLabelView()->font().pointSizeF(), 14);
    EXPECT_FALSE(card->keepSelected());
}

// Each state comes with and without its own picture. In the second row the hover name is empty
// although a plain name is set, and the card keeps "earlier": it does not borrow the other state's
// picture.
INSTANTIATE_TEST_SUITE_P(
    States, ModSelectTest,
    ::testing::Values(CardCase{"selected", true, "modRightImage", "photoMissImage", "modRightSelectImage", 1.5, "photoMissImage"},
                      CardCase{"selectedWithoutItsPicture", true, "photoMissImage", "", "modRightSelectImage", 1.5, "earlier"},
                      CardCase{"notSelected", false, "photoMissImage", "modRightImage", "modRightImage", 0, "photoMissImage"},
                      CardCase{"notSelectedWithoutItsPicture", false, "", "photoMissImage", "modRightImage", 0, "earlier"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterised fixture, so GetParam() must not be called here.
TEST_F(ModSelectTest, AClickReportsTheControllersStateNotTheCards)
{
    ModSelectViewController tile;
    QList<bool> reports;
    tile.setViewDidSelected([&](VySelectView* card, bool selected) {
        EXPECT_EQ(card, tile.mainView());
        reports.append(selected);
    });
    VySelectView* card = tile.view();
    card->show();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
    // The first click reports false and so does not select the card by itself. Only this call
    // changes the state, and the second click then reports true.
    tile.setIsSelect(true);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(reports, (QList<bool>{false, true}));
}

} // namespace
