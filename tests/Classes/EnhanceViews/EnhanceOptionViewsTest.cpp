/*
 * Exercises the option tiles, the thumbnail item and the model card of the enhance page by
 * building each widget directly, driving it with synthetic clicks or setter calls, and reading
 * back geometry, palettes, image names and players. The tile tests go from a selection change to
 * the delegate, the mask and the label styles. The card tests go from a file type and model pair
 * to a sample name, then to a movie, a player and frames in the player view, with the cover
 * staying in place until a frame arrives. Movies are found through the process-wide bundle root,
 * which one fixture replaces during its test and puts back afterwards.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <cstring>
#include <functional>
#include <memory>

#include "Bundle.h"
#include "CustomUI/View/QeImageView.h"
#include "MediaFixtures.h"
#include "TestSupport.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/ImageNamed.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceCustomSizeView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelSpecifyView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "ViewController/EnhancedFileViewController/Views/SamplePlayerView.h"
#include "ZuDizudor/VyTView.h"

namespace {

// Keeps both the count and the last sender, so a test can tell a missing call from a repeated one
// and from one made for another view.
struct SelectRecorder : EnhanceSelectDelegate {
    int calls = 0;
    EnhanceSelectView* last = nullptr;
    void didSelectView(EnhanceSelectView* view) override
    {
        ++calls;
        last = view;
    }
};

// Compares each channel separately and ignores alpha. The limit is inclusive: with the default of
// 24, red 100 matches 124 but not 125. The slack is there for colours read from rendered pixels,
// which can be blended at edges.
bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// The length a player reads from the container, in seconds; -1 when it does not open.
double containerSeconds(const QString& path)
{
    // Has to start as null so that FFmpeg allocates the context itself. When opening fails nothing
    // is left allocated, which is why the early return closes nothing.
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1;
    // The duration counts units of AV_TIME_BASE, a million to the second, so 3000000 becomes 3.0.
    // An unknown duration is a negative marker value and fails the test for being above zero,
    // giving -1. The value must be taken before the close, which frees the context.
    const double seconds = avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->duration > 0
                               ? double(fmt->duration) / AV_TIME_BASE
                               : -1;
    avformat_close_input(&fmt);
    return seconds;
}

// Reads the colour from the palette, so the label needs neither to be shown nor painted.
QColor labelColor(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

// SetOnTwice is an act of its own because each table row performs one act, and the second call has
// to land on a tile that is already selected.
enum class Act { Click, DoubleClick, SetOn, SetOff, SetOnTwice };

// One row of the selection table. The start state is applied before the delegate is attached, so
// delegateCalls counts only what the act itself causes.
struct TileCase {
    const char* name;
    bool startSelected;
    Act act;
    bool endSelected;
    int delegateCalls;
};

// A frame of one grey, in memory, as a decoder hands it to a video sink.
QVideoFrame solidFrame(const QSize& size)
{
    // The pixels can be written only between map and unmap. Filling all the mapped bytes with 0x80
    // covers row padding too, and sets blue, green, red and alpha alike to 128. If mapping fails,
    // the frame is returned unfilled.
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
    if (frame.map(QVideoFrame::WriteOnly)) {
        std::memset(frame.bits(0), 0x80, size_t(frame.mappedBytes(0)));
        frame.unmap();
    }
    return frame;
}

} // namespace

TEST(EnhanceSelectView, SelectionTable)
{
    // The delegate hears only of a change from off to on: selecting a selected tile gives 0 calls,
    // and so does any switching off. The double click delivers several presses to one tile and
    // must still count as one selection.
    const TileCase cases[] = {
        {"click-unselected", false, Act::Click, true, 1},
        {"click-selected-changes-nothing", true, Act::Click, true, 0},
        {"double-click-selects-once", false, Act::DoubleClick, true, 1},
        {"set-on", false, Act::SetOn, true, 1},
        {"set-on-twice-tells-once", false, Act::SetOnTwice, true, 1},
        {"set-off-not-told", true, Act::SetOff, false, 0},
        {"set-off-when-off", false, Act::SetOff, false, 0},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnhanceSelectView tile(QRect(0, 0, 120, 40), nullptr);
        // Done ahead of setDelegate on purpose. With the order swapped, a row that starts selected
        // would record a call before its act, and click-selected-changes-nothing would see 1
        // instead of 0.
        tile.setIsSelected(c.startSelected);
        SelectRecorder recorder;
        tile.setDelegate(&recorder);
        int entered = 0;
        int baseDown = 0;
        tile.setMouseEntered([&] { ++entered; });
        tile.setMouseDown([&] { ++baseDown; });
        switch (c.act) {
        case Act::Click: QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(60, 20)); break;
        case Act::DoubleClick: QTest::mouseDClick(&tile, Qt::LeftButton, {}, QPoint(60, 20)); break;
        case Act::SetOn: tile.setIsSelected(true); break;
        case Act::SetOnTwice: tile.setIsSelected(true); tile.setIsSelected(true); break;
        case Act::SetOff: tile.setIsSelected(false); break;
        }
        EXPECT_EQ(tile.isSelected(), c.endSelected);
        EXPECT_EQ(recorder.calls, c.delegateCalls);
        // The recorder's last view stays null in rows that expect no call, so the sender is
        // compared only where there is one.
        if (c.delegateCalls) {
            EXPECT_EQ(recorder.last, &tile);
        }
        EXPECT_EQ(baseDown, 0) << "the base's click block never runs on a tile";
        // isHidden tells whether the mask itself was hidden. isVisible would be false in all rows
        // here, because the tile is not shown.
        EXPECT_EQ(!tile.maskView()->isHidden(), c.endSelected);
        EXPECT_EQ(tile.maskView()->geometry(), tile.rect());
        // The mask covers the full tile, so it has to let the mouse through to what lies beneath
        // it.
        EXPECT_TRUE(tile.maskView()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Samples the leftmost column halfway down the 40 px height, away from the corners, so the
        // pixel belongs to the border. It must be close to the theme colour exactly when the tile
        // ends up selected.
        const QColor border = tile.grab().toImage().pixelColor(0, 20);
        EXPECT_EQ(near(border, ColorRepair::themeColor().color()), c.endSelected) << border.name().toStdString();
    }
}

TEST(EnhanceSelectView, DeletedDelegateIsNotCalled)
{
    EnhanceSelectView tile(QRect(0, 0, 60, 30), nullptr);
    // Unlike SelectRecorder, this delegate is also a QObject. After its deletion the tile must
    // report a null delegate, and the selection that follows must still take effect with nobody to
    // tell.
    struct ObjectDelegate : QObject, EnhanceSelectDelegate {};
    auto* delegate = new ObjectDelegate;
    tile.setDelegate(delegate);
    delete delegate;
    EXPECT_EQ(tile.delegate(), nullptr);
    tile.setIsSelected(true);
    EXPECT_TRUE(tile.isSelected());
}

TEST(EnhanceModelView, NamesAndIconsInBothStates)
{
    // The icon strings are compared letter for letter with the names the chip asks for, and the
    // selected ones are then looked up as real images. A changed spelling therefore has to be
    // changed in the chip and in the image's name as well.
    const struct {
        quint64 type;
        const char* name;
        const char* icon;
        const char* selectedIcon;
    } rows[] = {
        {0, "General Model", "enhanceModel.general", "enhanceModel.general_selected"},
        {1, "Denoise Model", "enhanceModel.denoiser", "enhanceModel.denoiser_seleted"},
        {2, "Face Model", "enhanceModel.face", "enhanceModel.face_seleted"},
        {3, "Anime Model", "enhanceModel.anim", "enhanceModel.anim_seleted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EnhanceModelView chip(QRect(0, 0, 180, 40), nullptr);
        // The type is set while the chip is unselected, so the plain icon, regular weight and text
        // colour are checked first, and selecting must then replace all three.
        chip.setModelType(row.type);
        EXPECT_EQ(chip.textLabel()->text(), QString::fromLatin1(row.name));
        EXPECT_EQ(chip.iconView()->imageName(), QString::fromLatin1(row.icon));
        EXPECT_FALSE(chip.textLabel()->font().bold());
        EXPECT_EQ(labelColor(chip.textLabel()), ColorRepair::modelTextColor().color());
        chip.setIsSelected(true);
        EXPECT_EQ(chip.iconView()->imageName(), QString::fromLatin1(row.selectedIcon));
        EXPECT_TRUE(chip.textLabel()->font().bold());
        EXPECT_EQ(chip.textLabel()->font().pixelSize(), 14);
        EXPECT_EQ(labelColor(chip.textLabel()), ColorRepair::themeColor().color());
        // The real image exists for every name the chip shows.
        EXPECT_FALSE(imagePathNamed(chip.iconView()->imageName(), false).isEmpty());
    }
}

TEST(EnhanceModelView, OutOfRangeTypeKeepsTheLook)
{
    EnhanceModelView chip(QRect(0, 0, 180, 40), nullptr);
    chip.setModelType(2);
    // Type 5 is stored and reported, but the chip has no look for it, so the name and icon of type
    // 2 remain. Selecting it afterwards does not switch to a selected icon either: the plain face
    // icon is still expected.
    chip.setModelType(5);
    EXPECT_EQ(chip.modelType(), 5u);
    EXPECT_EQ(chip.textLabel()->text(), QStringLiteral("Face Model"));
    chip.setIsSelected(true);
    EXPECT_EQ(chip.iconView()->imageName(), QStringLiteral("enhanceModel.face"));
    // Laid out as the chip's rows say: icon 24 px at 12, name 8 after it, 12 before the end.
    EXPECT_EQ(chip.iconView()->geometry(), QRect(12, 8, 24, 24));
    // The name starts at 12 + 24 + 8 = 44. QRect::right() is the last pixel inside, so one is
    // added to get the edge: 180 - 12 = 168.
    EXPECT_EQ(chip.textLabel()->geometry().left(), 44);
    EXPECT_EQ(chip.textLabel()->geometry().right() + 1, 168);
}

TEST(EnhanceSizeAndModeTiles, LabelStyles)
{
    EnhanceSizeView size(QRect(0, 0, 100, 60), nullptr);
    // The labels are children of the tiles, which own them. The tiles are then told which child
    // plays which part.
    auto* title = new QLabel(QStringLiteral("2x"), &size);
    auto* line = new QLabel(QStringLiteral("3840 x 2160"), &size);
    size.setTitleLabel(title);
    size.setSizeLabel(line);
    EnhanceModeSelectView mode(QRect(0, 0, 100, 40), nullptr);
    auto* modeTitle = new QLabel(QStringLiteral("Quality first"), &mode);
    mode.setTitleLabel(modeTitle);

    // Unselected, the two lines of the size tile have different colours. Selected, all three
    // labels share the theme colour.
    const struct {
        bool selected;
        QColor sizeTitle, sizeLine, modeTitle;
    } rows[] = {
        {false, ColorRepair::fontColor1().color(), ColorRepair::fontColor3().color(), ColorRepair::modelTextColor().color()},
        {true, ColorRepair::themeColor().color(), ColorRepair::themeColor().color(), ColorRepair::themeColor().color()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.selected);
        size.setIsSelected(row.selected);
        mode.setIsSelected(row.selected);
        EXPECT_EQ(labelColor(title), row.sizeTitle);
        EXPECT_EQ(labelColor(line), row.sizeLine);
        EXPECT_EQ(labelColor(modeTitle), row.modeTitle);
        EXPECT_EQ(title->font().bold(), row.selected);
        EXPECT_EQ(modeTitle->font().bold(), row.selected);
        // Only colour and weight follow the selection. The pixel size must be the same in both
        // states, so a restyle that replaces the font has to set it again.
        EXPECT_EQ(title->font().pixelSize(), 14);
    }
    // A label that went away leaves the tile working.
    delete title;
    // Deleting the title also removes it from its parent, so the tile will not delete it twice.
    // Restyling must now skip the missing title, and its getter must return null rather than a
    // stale pointer.
    size.setIsSelected(false);
    EXPECT_EQ(size.titleLabel(), nullptr);
}

TEST(EnhanceItemView, BadgeIconsAndBand)
{
    EnhanceItemView item(QRect(0, 0, 116, 80), nullptr);
    const char* icons[] = {"enhanceModel.general1", "enhanceModel.denoiser1", "enhanceModel.face1", "enhanceModel.anim1"};
    for (quint64 type = 0; type < 4; ++type) {
        item.setType(type);
        EXPECT_EQ(item.modelIcon()->imageName(), QString::fromLatin1(icons[type]));
    }
    // The loop ended on type 3, so an unknown type must leave that badge in place while type()
    // reports 7.
    item.setType(7);
    EXPECT_EQ(item.type(), 7u);
    EXPECT_EQ(item.modelIcon()->imageName(), QStringLiteral("enhanceModel.anim1"));

    // The picture is inset by 2 px on each side: 116 - 4 = 112 wide and 80 - 4 = 76 high.
    EXPECT_EQ(item.itemImageView()->geometry(), QRect(2, 2, 112, 76));
    // The band is 26 px high and ends at 78, so it starts at 52. Its left edge lies 2 px before
    // its parent's origin, and the badge sits 6 px into the band.
    const QRect band = item.leftBottomView()->geometry();
    EXPECT_EQ(band.left(), -2);
    EXPECT_EQ(band.bottom() + 1, 78);
    EXPECT_EQ(band.height(), 26);
    EXPECT_EQ(item.modelIcon()->geometry(), QRect(6, 2, 20, 20));
    const int narrow = band.width();
    item.setPixelStr(QStringLiteral("3840 x 2160"));
    EXPECT_EQ(item.multiText()->text(), QStringLiteral("3840 x 2160"));
    EXPECT_GT(item.leftBottomView()->width(), narrow) << "the band follows its text";
    // From left to right: 6 before the badge, 20 for the badge, 4 between, the text, and 4 after
    // it. That is the text width plus 34.
    EXPECT_EQ(item.leftBottomView()->width(), 6 + 20 + 4 + item.multiText()->width() + 4);

    // The source is 2:1, unlike the 112 x 76 view. Fitted with its ratio kept it would be 112 x 56
    // and, centred, start at y = 12. Unscaled it would be 40 px wide. A red pixel at (100, 10)
    // rules out both.
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    item.setImage(red);
    const QImage shot = item.grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(100, 10), Qt::red)) << "the picture is stretched over the thumbnail";
}

TEST(EnhanceModelSpecifyView, CardTable)
{
    // Each row is a pair that has a card. The sample name selects the cover, and the movie tests
    // further down use the same names.
    const struct {
        quint64 model, tool;
        const char* sample;
        const char* text;
    } rows[] = {
        {0, 2, "VideoEnhance.general", "Improve the sharpness and adjust colors or brightness in landscape, animal, and object videos."},
        {0, 3, "VideoColorizer.general", "Add natural and realistic color to black-and-white videos, bring them back to life."},
        {0, 4, "ImageEnhance.general", "Improve the sharpness and adjust colors or brightness in images of landscapes, animals, and objects."},
        {0, 5, "ImageColorizer.general", "Add natural and realistic color to black-and-white photos, bring them back to life."},
        {1, 3, "ImageEnhance.denoise", "Remove noise & grain from photos and boost clarity."},
        {2, 2, "VideoEnhance.face", "Precisely recognize people and faces in videos and perform HD restoration."},
        {2, 3, "VideoColorizer.face", "Restore facial details while colorizing black and white videos."},
        {2, 4, "ImageEnhance.face", "Precisely recognize faces in images and perform HD restoration."},
        {2, 5, "ImageColorizer.face", "Restore facial details while colorizing black and white photos."},
        {3, 7, "VideoEnhance.anime", "Enhance the quality of anime videos or turn any video into anime."},
    };
    QWidget parent;
    parent.resize(900, 600);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sample);
        EnhanceModelSpecifyView card(&parent);
        EXPECT_EQ(card.fileType(), 4u);
        // The file type goes first and the model second, so the pair is complete when the last
        // call runs.
        card.setFileType(row.tool);
        card.setModelType(row.model);
        EXPECT_EQ(card.sampleName(), QString::fromLatin1(row.sample));
        EXPECT_EQ(card.text()->text(), QString::fromLatin1(row.text));
        EXPECT_FALSE(card.coverImg()->image().isNull()) << "every cover is in the bundle";
    }
    // No entry: the card keeps what it showed, and reports the stored type.
    EnhanceModelSpecifyView card(&parent);
    // The pair of type 3 and model 1 gives the denoise card. Neither model 0 with type 7 nor model
    // 9 has a card, so both leave the denoise sample showing, while modelType() still returns what
    // was stored.
    card.setFileType(3);
    card.setModelType(1);
    card.setFileType(7);
    card.setModelType(0);
    EXPECT_EQ(card.modelType(), 0u);
    EXPECT_EQ(card.sampleName(), QStringLiteral("ImageEnhance.denoise"));
    card.setModelType(9);
    EXPECT_EQ(card.sampleName(), QStringLiteral("ImageEnhance.denoise"));

    // Placed in its parent: top 52, trailing edge 278 inside, 200 wide, as high as its text.
    EXPECT_EQ(card.geometry().topLeft(), QPoint(900 - 278 - 200, 52));
    EXPECT_EQ(card.width(), 200);
    // The fixed parts add up to 160, so the card is 160 px plus the height of its wrapped text.
    EXPECT_EQ(card.height(), 10 + 122 + 10 + card.text()->height() + 18);
    parent.show();
    // A hidden widget gets its resize event only once it is shown, so the parent is shown before
    // it is widened. The card must then move with the trailing edge, from x = 422 to x = 522.
    parent.resize(1000, 600);
    EXPECT_EQ(card.x(), 1000 - 278 - 200);
}

TEST(EnhanceModelSpecifyView, MissingSampleKeepsTheCover)
{
    // No file for the sample (an empty URL, as a bundle without it gives), or a file that is gone:
    // the card stays on its cover.
    QTemporaryDir gone;
    ASSERT_TRUE(gone.isValid());
    for (const QUrl& sample : {QUrl(), QUrl::fromLocalFile(gone.filePath(QStringLiteral("ImageEnhance.face.mp4")))}) {
        SCOPED_TRACE(sample.toString().toStdString());
        // Declared before the card, so the card is destroyed first and leaves its parent cleanly.
        QWidget parent;
        parent.resize(800, 500);
        EnhanceModelSpecifyView card(&parent);
        parent.show();
        card.setFileType(4);
        card.setModelType(2);
        card.setVideoPath(sample);
        card.showEnhancePlayerView();
        // Nothing to play starts no player; a gone file ends in the player's error, after which
        // no frame can come.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            // The player is fetched again at each poll, because a null one is itself a valid
            // outcome for the empty URL.
            QMediaPlayer* player = card.player();
            return !player || player->error() != QMediaPlayer::NoError
                || player->mediaStatus() == QMediaPlayer::InvalidMedia;
        }, 30000));
        // Events still queued after the error are handled now. Otherwise the checks below could
        // pass merely because a frame had not been delivered yet.
        TestSupport::flushEvents();
        // One check covers both cases: an empty URL must create no player, and a path to a missing
        // file must create one.
        EXPECT_EQ(card.player() == nullptr, sample.isEmpty());
        EXPECT_TRUE(card.playerView()->isHidden());
        EXPECT_FALSE(card.coverImg()->isHidden());
        EXPECT_FALSE(card.coverImg()->image().isNull());
        // Going back to the cover has to work without a player as well as with one that failed.
        card.showEnhanceImg();
        EXPECT_TRUE(card.playerView()->isHidden());
    }
}

// The build makes every card movie from its cover: three silent seconds at 360 x 244 that change
// from the first picture to the last (the wipe), and the card plays the one of its pair.
TEST(EnhanceModelSpecifyView, BuiltSamplesDecodeAtTheirSizeAndLength)
{
    for (const char* name : {"VideoEnhance.general", "VideoColorizer.general", "ImageEnhance.general",
                             "ImageColorizer.general", "ImageEnhance.denoise", "VideoEnhance.face",
                             "VideoColorizer.face", "ImageEnhance.face", "ImageColorizer.face",
                             "VideoEnhance.anime"}) {
        SCOPED_TRACE(name);
        const QString path = Bundle::pathForResource(QString::fromLatin1(name), QStringLiteral("mp4"));
        // A missing file ends the whole test here, since nothing after this can be checked without
        // it.
        ASSERT_FALSE(path.isEmpty()) << "the build made the sample";
        const MediaFixtures::DecodeReport report = MediaFixtures::decodeAll(path);
        EXPECT_TRUE(report.opened);
        EXPECT_EQ(report.problems, 0) << report.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(report.width, 360);
        EXPECT_EQ(report.height, 244);
        EXPECT_EQ(report.audioFrames, 0) << "no sound";
        // A file that does not open or has no known length yields -1, which is far outside the
        // tolerance.
        EXPECT_NEAR(containerSeconds(path), 3.0, 0.02);
        const QList<MediaFixtures::Picture> pictures = MediaFixtures::pictures(path);
        // With fewer than two pictures, first and last would be the same one or would not exist,
        // so this has to stop the test before they are compared.
        ASSERT_GE(pictures.size(), 2);
        EXPECT_NE(pictures.first().digest, pictures.last().digest) << "the picture changes";
    }
}

TEST(EnhanceModelSpecifyView, PlaysTheBuiltSampleOfAPair)
{
    QWidget parent;
    parent.resize(800, 500);
    EnhanceModelSpecifyView card(&parent);
    parent.show();
    card.setFileType(3);
    card.setModelType(0);
    EXPECT_EQ(card.videoPath(),
              QUrl::fromLocalFile(Bundle::resourceDirectory() + QStringLiteral("/VideoColorizer.general.mp4")));
    card.showEnhancePlayerView();
    // The player view stays hidden until a frame reaches it, so its becoming visible is the sign
    // that decoding worked. Starting the player is not enough.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !card.playerView()->isHidden(); }, 30000))
        << "a frame of the built sample shows over the cover";
    EXPECT_GT(card.playerView()->frameCount(), 0);
    card.showEnhanceImg();
    EXPECT_TRUE(card.playerView()->isHidden());
}

// Gives the card a private bundle with just two small movies, so playback runs to its end quickly
// and does not depend on the built samples.
class SampleBundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        const QString share = m_root.path() + QStringLiteral("/share/mendquill");
        ASSERT_TRUE(QDir().mkpath(share));
        // Six frames in 0.6 seconds are 100 ms apart: long enough to catch the start of playback,
        // short enough to wait for the end.
        MediaFixtures::VideoSpec recipe;
        recipe.width = 64;
        recipe.height = 44;
        recipe.durationSeconds = 0.6;
        recipe.frames = 6;
        for (const char* name : {"ImageEnhance.denoise", "VideoEnhance.anime"})
            ASSERT_TRUE(MediaFixtures::writeMp4(share + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".mp4"), recipe));
        // This is global state, so it is set only after the movies exist. If an assertion above
        // fails, the test body is skipped but TearDown still runs.
        Bundle::setRootDirectory(m_root.path());
    }
    // Later tests in the same process need the built bundle. The root is switched back before
    // m_root is destroyed and removes its directory.
    void TearDown() override { Bundle::setRootDirectory(TestSupport::buildRoot()); }

    QTemporaryDir m_root;
};

TEST_F(SampleBundle, SamplePlaysFromStartLoopsAndStops)
{
    QWidget parent;
    parent.resize(800, 500);
    EnhanceModelSpecifyView card(&parent);
    parent.show();
    // No file type is set, so the card's starting value of 4 applies. With only two movies in the
    // bundle, a path that is not empty shows that this pair leads to one of them.
    card.setModelType(1);
    ASSERT_FALSE(card.videoPath().isEmpty());
    card.showEnhancePlayerView();
    QMediaPlayer* first = card.player();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->audioOutput(), nullptr) << "the sample plays without sound";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !card.playerView()->isHidden(); }, 30000))
        << "a frame of the sample shows over the cover";
    // The movie lasts 600 ms, so a position under 400 shows that the first frame was shown near
    // the start and not at the end.
    EXPECT_LT(first->position(), 400);

    // It reaches its end and starts again from the beginning.
    int ends = 0;
    // The end is counted through the signal because the loop leaves that status again at once, and
    // polling mediaStatus could miss it.
    QObject::connect(first, &QMediaPlayer::mediaStatusChanged, [&](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia)
            ++ends;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ends > 0; }, 30000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return first->playbackState() == QMediaPlayer::PlayingState; }, 5000));
    // Read after playback has resumed, so a higher count proves that frames arrive in the second
    // round too.
    const int framesAfterEnd = card.playerView()->frameCount();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return card.playerView()->frameCount() > framesAfterEnd; }, 5000));

    // Chip to chip: a new player for the next sample, from its start.
    card.setModelType(3);
    card.showEnhancePlayerView();
    ASSERT_NE(card.player(), nullptr);
    // From here on the old pointer is only compared, not used, because the card now holds another
    // player.
    EXPECT_NE(card.player(), first);
    EXPECT_EQ(card.player()->source(), card.videoPath());
    EXPECT_LT(card.player()->position(), 400);
    EXPECT_EQ(card.player()->playbackState(), QMediaPlayer::PlayingState);

    card.showEnhanceImg();
    EXPECT_TRUE(card.playerView()->isHidden());
    EXPECT_NE(card.player()->playbackState(), QMediaPlayer::PlayingState);
    // The baseline for the late-frame check. If it is 12 and the paused player still delivers 1,
    // the frame injected below must bring the count to 14.
    const int frames = card.playerView()->frameCount();
    // Frames the player had sent before the pause are handled first; then one more reaches the
    // view's sink, as a frame still in the pipeline would.
    TestSupport::flushEvents();
    const int fromPlayer = card.playerView()->frameCount() - frames;
    EXPECT_LE(fromPlayer, 1) << "the paused player sends at most its last frame";
    // Handing the frame to the sink directly makes the late arrival certain instead of a matter of
    // timing. The view counts it even while hidden, so the counter proves delivery and isHidden
    // proves that it was not shown.
    card.playerView()->videoSink()->setVideoFrame(solidFrame(QSize(8, 8)));
    EXPECT_EQ(card.playerView()->frameCount(), frames + fromPlayer + 1) << "the late frame arrived";
    EXPECT_TRUE(card.playerView()->isHidden()) << "a late frame does not bring the player back";
}

TEST(EnhanceCustomSizeView, IsASelectView)
{
    EnhanceCustomSizeView view(QRect(0, 0, 10, 10), nullptr);
    // The cast goes through Qt's meta-object, so it gives null unless the view really derives from
    // VySelectView.
    EXPECT_NE(qobject_cast<VySelectView*>(&view), nullptr);
}
