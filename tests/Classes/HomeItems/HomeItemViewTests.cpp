/*
 * Drives a home card and its round progress face through their progress values, and checks the
 * result by reading labels, palettes and fonts or by sampling pixels of an off-screen render. A
 * progress value set on the card goes on to the face, and decides the button's text, style and
 * picture. A second group covers the card's picture area, where a still picture and an animation
 * replace each other. Last, the animation files themselves are decoded. The tests share no
 * widgets, but the bundle's root directory is global, so a test that changes it has to put it
 * back.
 */
#include "ViewController/HomeItenView/HomeItemView.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QWidget>

#include <ZuDizudor/VySelectView.h>

#include "Bundle.h"
#include "Utilities/ImageNamed.h"
#include "ViewController/HomeItenView/HomeItemProgressView.h"

namespace {

// Compares red, green and blue one by one and ignores alpha. The limit is inclusive: with the
// default of 24, a red of 62 matches 86 but not 87.
bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// --- the card over its three states ---------------------------------------------------------

struct CardStateCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only characters
    // that GoogleTest allows there.
    const char* name;
    // 100 means ready, -1 means a download is needed, and 0 or 42 stand for a running download in
    // percent.
    qint64 progress;
    const char* text;
    QColor color;
    int pixelSize;
    bool bold;
    const char* faceImage; // nullptr: none
};

class HomeItemStateTest : public ::testing::TestWithParam<CardStateCase> {};

TEST_P(HomeItemStateTest, RestylesButtonTextAndFace)
{
    const CardStateCase& c = GetParam();
    HomeItemView item;
    item.view();
    item.setProgress(c.progress);

    EXPECT_EQ(item.progress(), c.progress);
    EXPECT_EQ(item.buttonImageView()->progress(), c.progress);
    QLabel* label = item.buttonLabelView();
    EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), c.color);
    EXPECT_EQ(label->font().pixelSize(), c.pixelSize);
    EXPECT_EQ(label->font().bold(), c.bold);
    if (c.faceImage) {
        const QImage expected = imageNamed(QString::fromUtf8(c.faceImage));
        // Two null images compare equal, so without this check a missing resource could let the
        // comparison below pass with no picture at all.
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(item.buttonImageView()->image(), expected);
    } else {
        // A running download has no picture, so the image must be gone and not merely covered by
        // the ring.
        EXPECT_TRUE(item.buttonImageView()->image().isNull());
    }

    // Title and description keep their own style in every state.
    QColor title(Qt::black);
    // QColor keeps 16 bits per channel and compares them exactly. 0.88 set here becomes 57671,
    // while an 8-bit alpha of 224 would become 57568 and fail the comparison.
    title.setAlphaF(0.88f);
    QColor info(Qt::black);
    info.setAlphaF(0.60f);
    EXPECT_EQ(item.titleLabelView()->palette().color(QPalette::WindowText), title);
    EXPECT_EQ(item.titleLabelView()->font().pixelSize(), 16);
    EXPECT_TRUE(item.titleLabelView()->font().bold());
    EXPECT_EQ(item.infoLabelView()->palette().color(QPalette::WindowText), info);
    EXPECT_EQ(item.infoLabelView()->font().pixelSize(), 14);
    EXPECT_FALSE(item.infoLabelView()->font().bold());
}

QColor blackAt60()
{
    QColor c(Qt::black);
    c.setAlphaF(0.60f);
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    States, HomeItemStateTest,
    ::testing::Values(CardStateCase{"ready", 100, "Start", QColor(62, 116, 255), 16, true, "buttonStart"},
                      CardStateCase{"downloadNeeded", -1, "Download", QColor(62, 116, 255), 16, true, "buttonDownload"},
                      CardStateCase{"downloading42", 42, "Downloading 42%", blackAt60(), 13, false, nullptr},
                      CardStateCase{"downloading0", 0, "Downloading 0%", blackAt60(), 13, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Once view() has run, the card is already in its downloading state at 0 without any setProgress
// call. A face created alone starts at -1 and has no picture view yet.
TEST(HomeItemView, CardFaceStartsAtZeroAndAFaceOnItsOwnAtMinusOne)
{
    HomeItemView item;
    item.view();
    EXPECT_EQ(item.buttonImageView()->progress(), 0);
    EXPECT_EQ(item.buttonLabelView()->text(), QStringLiteral("Downloading 0%"));
    HomeItemProgressView face;
    EXPECT_EQ(face.progress(), -1);
    EXPECT_EQ(face.iamgeView(), nullptr) << "the picture view is made only when a value needs it";
}

TEST(HomeItemView, DownloadEndSwitchesBackToStart)
{
    HomeItemView item;
    item.setProgress(-1);
    // Coming from -1, which has a picture, the face must hide its picture view at 57 and bring it
    // back at 100.
    item.setProgress(57);
    ASSERT_NE(item.buttonImageView()->iamgeView(), nullptr);
    // The card is never shown, so isVisible() would be false in both cases. isHidden() reads the
    // widget's own flag and can tell them apart.
    EXPECT_TRUE(item.buttonImageView()->iamgeView()->isHidden());
    item.setProgress(100);
    EXPECT_EQ(item.buttonLabelView()->text(), QStringLiteral("Start"));
    EXPECT_EQ(item.buttonImageView()->image(), imageNamed(QStringLiteral("buttonStart")));
    EXPECT_FALSE(item.buttonImageView()->iamgeView()->isHidden());
}

// --- the face's drawing ----------------------------------------------------------------------

// A 40 x 40 face on a white ground; the ring's radius is 10 around (20, 20).
QImage renderFace(qint64 progress)
{
    QWidget ground;
    ground.resize(40, 40);
    ground.setAutoFillBackground(true);
    QPalette palette = ground.palette();
    palette.setColor(QPalette::Window, Qt::white);
    ground.setPalette(palette);
    // The ground owns the face and deletes it on return. grab() also paints child widgets, so no
    // window has to be opened.
    auto* face = new HomeItemProgressView(&ground);
    face->setGeometry(0, 0, 40, 40);
    face->setImage(imageNamed(QStringLiteral("buttonStart")));
    face->setProgress(progress);
    return ground.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Samples one pixel on the ring. Angles start at the top and run clockwise: 0 gives (20, 10), 90
// gives (30, 20) and 270 gives (10, 20). Image y grows downwards, hence the minus before the
// cosine.
QColor pixelAtAngle(const QImage& image, double degrees)
{
    const double a = degrees / 180.0 * M_PI;
    const QPointF p(20 + 10 * std::sin(a), 20 - 10 * std::cos(a));
    return image.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
}

TEST(HomeItemProgressView, ZeroDrawsOnlyTheCentreSquare)
{
    const QImage image = renderFace(0);
    EXPECT_TRUE(near(image.pixelColor(20, 20), HomeItemProgressView::defaultFangKuaiColor(), 4));
    for (double angle : {0.0, 45.0, 90.0, 180.0, 270.0, 315.0})
        EXPECT_EQ(pixelAtAngle(image, angle), QColor(Qt::white)) << angle;
    EXPECT_EQ(image.pixelColor(20, 14), QColor(Qt::white)) << "nothing between the square and the ring";
}

TEST(HomeItemProgressView, TwentyFiveSpansTheTopLeftQuarterOnly)
{
    const QImage image = renderFace(25);
    EXPECT_TRUE(near(image.pixelColor(20, 20), HomeItemProgressView::defaultFangKuaiColor(), 4));
    // The quarter runs from 270 to 360 degrees. The samples stay 10 degrees inside its ends, and
    // the wide tolerance still accepts a ring pixel partly blended with the white ground.
    for (double angle : {280.0, 300.0, 315.0, 330.0, 350.0})
        EXPECT_TRUE(near(pixelAtAngle(image, angle), HomeItemProgressView::defaultHuColor(), 60)) << angle;
    for (double angle : {30.0, 90.0, 135.0, 180.0, 225.0, 250.0})
        EXPECT_EQ(pixelAtAngle(image, angle), QColor(Qt::white)) << angle;
}

TEST(HomeItemProgressView, HundredShowsThePictureAndNoRing)
{
    const QImage image = renderFace(100);
    // "buttonStart": a filled circle in RGB 62, 116, 255 with a white play sign in its middle.
    EXPECT_TRUE(near(image.pixelColor(20, 20), QColor(Qt::white), 40));
    // 300 degrees falls on pixel (11, 15), which lies in the blue circle and clear of the play
    // sign.
    EXPECT_TRUE(near(pixelAtAngle(image, 300), QColor(62, 116, 255), 30));
    EXPECT_FALSE(near(image.pixelColor(20, 20), HomeItemProgressView::defaultFangKuaiColor(), 40));
}

TEST(HomeItemProgressView, RingColoursFollowTheirSettings)
{
    QWidget ground;
    ground.resize(40, 40);
    ground.setAutoFillBackground(true);
    QPalette palette = ground.palette();
    palette.setColor(QPalette::Window, Qt::white);
    ground.setPalette(palette);
    auto* face = new HomeItemProgressView(&ground);
    face->setGeometry(0, 0, 40, 40);
    face->setHuColor(QColor(255, 0, 0));
    face->setFangKuaiColor(QColor(0, 160, 0));
    face->setProgress(50);
    const QImage image = ground.grab().toImage();
    EXPECT_TRUE(near(image.pixelColor(20, 20), QColor(0, 160, 0), 4));
    // At 50 the left side is painted and the right side, sampled at 90 degrees, is still blank.
    EXPECT_TRUE(near(pixelAtAngle(image, 270), QColor(255, 0, 0), 60));
    EXPECT_EQ(pixelAtAngle(image, 90), QColor(Qt::white));
}

// --- picture and animation -------------------------------------------------------------------

class HomeItemPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        item.view();
        item.setImageName(QStringLiteral("FixVideoError"));
        item.showImage();
        ASSERT_FALSE(item.imageView()->pixmap().isNull());
        // The cache key identifies the pixmap's content, so an unchanged key later proves that the
        // picture was not replaced. If the assertion above fails, GoogleTest skips the test body.
        pictureKey = item.imageView()->pixmap().cacheKey();
    }
    HomeItemView item;
    qint64 pictureKey = 0;
};

TEST_F(HomeItemPictureTest, ShowGifWithoutANameChangesNothing)
{
    item.showGif();
    EXPECT_EQ(item.movie(), nullptr);
    EXPECT_EQ(item.imageView()->pixmap().cacheKey(), pictureKey);
}

TEST_F(HomeItemPictureTest, MissingOrUnreadableAnimationKeepsThePicture)
{
    item.setGifName(QStringLiteral("no such animation.mov"));
    item.showGif();
    EXPECT_EQ(item.movie(), nullptr);
    EXPECT_EQ(item.imageView()->pixmap().cacheKey(), pictureKey);

    // A file of that name that is no GIF at all, in a bundle of its own.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/share/mendquill")));
    // The resource type is appended to the full name, so "broken.mov" with type "gif" is looked up
    // as "broken.mov.gif".
    QFile junk(root.path() + QStringLiteral("/share/mendquill/broken.mov.gif"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("GIF89a but nothing after it");
    junk.close();
    const QString buildRoot = Bundle::rootDirectory();
    Bundle::setRootDirectory(root.path());
    item.setGifName(QStringLiteral("broken.mov"));
    item.showGif();
    // Restored before the checks. No ASSERT may stand between the two root changes, since its
    // early return would leave later tests pointing at a deleted temporary directory.
    Bundle::setRootDirectory(buildRoot);
    EXPECT_EQ(item.movie(), nullptr);
    EXPECT_EQ(item.imageView()->pixmap().cacheKey(), pictureKey);
}

TEST_F(HomeItemPictureTest, AnimationPlaysAndThePictureComesBack)
{
    item.setGifName(QStringLiteral("视频修复.mov"));
    item.showGif();
    ASSERT_NE(item.movie(), nullptr);
    EXPECT_TRUE(item.movie()->isValid());
    EXPECT_EQ(item.movie()->frameCount(), 10);
    EXPECT_EQ(item.movie()->state(), QMovie::Running);
    EXPECT_EQ(item.imageView()->movie(), item.movie());

    // Going back to the still picture drops the movie from both the card and the label.
    item.showImage();
    EXPECT_EQ(item.movie(), nullptr);
    EXPECT_EQ(item.imageView()->movie(), nullptr);
    EXPECT_FALSE(item.imageView()->pixmap().isNull());

    // Unlike a missing animation, which leaves the view as it was, a missing picture empties it.
    item.setImageName(QStringLiteral("no such picture"));
    item.showImage();
    EXPECT_TRUE(item.imageView()->pixmap().isNull()) << "an unknown picture clears the view";
}

TEST(HomeItemAnimations, EveryCardAnimationDecodes)
{
    for (const char* name : {"视频修复.mov", "视频变清晰.mov", "视频上色.mov", "照片修复.mov", "照片变清晰.mov", "照片上色.mov"}) {
        const QString path = Bundle::pathForResource(QString::fromUtf8(name), QStringLiteral("gif"));
        ASSERT_FALSE(path.isEmpty()) << name;
        QMovie movie(path);
        EXPECT_TRUE(movie.isValid()) << name;
        EXPECT_EQ(movie.frameCount(), 10) << name;
        QImageReader reader(path);
        QImage last;
        // Each read() moves on to the next frame, so after ten reads the variable holds the final
        // one. If that read fails, the image is null and the assertion below reports the reader's
        // error.
        for (int frame = 0; frame < 10; ++frame)
            last = reader.read();
        ASSERT_FALSE(last.isNull()) << name << reader.errorString().toStdString();
        EXPECT_EQ(last.size(), QSize(114, 75)) << name;
        // The progress bar along the bottom is full in the last frame: the medium's colour.
        const QColor bar = last.pixelColor(90, 70);
        EXPECT_TRUE(bar == QColor(48, 133, 255) || bar == QColor(0, 180, 42)) << name << bar.name().toStdString();
    }
}

} // namespace
