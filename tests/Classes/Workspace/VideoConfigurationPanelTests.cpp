// The video enhancement tool's settings panel: its state and invariants, the presets' sizes and
// texts, its geometry, and the panel on the page (tiles, answers, the cloud start).
#include "WorkspaceSupport.h"

#include "Utilities/InfoPlistModel.h"
#include "Utilities/StringRepair.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "CustomUI/View/NavigationItemView.h"
#include <ZuDizudor/VyTButton.h>

#include <QFileDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace WorkspaceTest;

namespace {

using Mode = VideoEnhanceMode;
using Preset = VideoEnhanceResolutionPreset;

// Stands in as the delegate of tiles and rows and logs the views it is told about in call order. A
// test can then compare the whole list, which catches an extra call as well as a lost one.
struct Recorder : EnhanceSelectDelegate
{
    // Borrowed pointers, compared by identity; the views belong to the panel under test.
    QList<EnhanceSelectView*> selected;
    void didSelectView(EnhanceSelectView* view) override { selected << view; }
};

// A panel with the two views a page hands it, kept alive by the test.
struct PanelHost
{
    // Declared before the panel and so destroyed after it, since members go in reverse order. The
    // two views start as children of this widget, and the first test checks that the panel has
    // since become their ancestor.
    QWidget formerParent;
    EnhanceExportView* exportBar = new EnhanceExportView(&formerParent);
    VyTButton* startButton = new VyTButton(&formerParent);
    // This initializer reads exportBar and startButton, so it has to stay below them: members are
    // built in the order of their declaration.
    std::unique_ptr<VideoEnhanceConfigurationView> panel =
        std::make_unique<VideoEnhanceConfigurationView>(exportBar, startButton);
    // The body runs before the members are destroyed, so the flag is cleared while the panel still
    // exists. Without it, a test that ends in cloud mode would hand a set flag to the next one.
    ~PanelHost() { Utilities::setIsCloudEnhance(false); } // the shell's flag outlives the panel
};

// Every invariant the panel keeps after each call.
void expectInvariants(const VideoEnhanceConfigurationView& p, const std::string& where)
{
    // Adds the step's name to any failure below; the line number alone would point into this
    // shared helper and not tell which call broke the state.
    SCOPED_TRACE(where);
    const Mode mode = p.selectedMode();
    // "Cloud implies available", written as an or: quality and speed pass whether or not the cloud
    // is available, and cloud passes only while it is.
    EXPECT_TRUE(mode != Mode::cloud || p.isCloudModeAvailable());
    // The mode has one value, so these three comparisons together demand that its row is selected
    // and the other two are not.
    EXPECT_EQ(p.qualityModeView()->isSelected(), mode == Mode::quality);
    EXPECT_EQ(p.speedModeView()->isSelected(), mode == Mode::speed);
    EXPECT_EQ(p.cloudModeView()->isSelected(), mode == Mode::cloud);
    // The cloud tiles stand in the order of allCases(), which lets index i pair a tile with its
    // preset. With HD chosen, only tile 1 may be selected. This must hold outside cloud mode too,
    // because the chosen size is kept while the grid is hidden.
    const QList<Preset> presets = Preset::allCases();
    for (int i = 0; i < presets.size(); ++i)
        EXPECT_EQ(p.cloudResolutionViews().at(i)->isSelected(), presets.at(i) == p.selectedCloudResolution()) << i;
    // isHidden() is asked instead of isVisible(): in a panel that was never shown, a child is not
    // visible although nobody hid it, so isVisible() would be false for the row and the grid
    // alike.
    EXPECT_EQ(p.standardResolutionRow()->isHidden(), mode == Mode::cloud);
    EXPECT_EQ(p.cloudResolutionGrid()->isHidden(), mode != Mode::cloud);
    EXPECT_EQ(p.cloudModeView()->isHidden(), !p.isCloudModeAvailable());
    // The process-wide flag has to follow the mode after every call, including a fall back from
    // cloud to quality.
    EXPECT_EQ(Utilities::isCloudEnhance(), mode == Mode::cloud);
}

// ---- The panel ---------------------------------------------------------------------------------

TEST(VideoConfigurationPanel, ANewPanelIsQualityWithTheStandardRowAndX2)
{
    // The flag starts out set, so the invariants below prove that building a panel clears it.
    // Starting from false, the check would also pass for a constructor that leaves the flag alone.
    Utilities::setIsCloudEnhance(true);
    PanelHost host;
    VideoEnhanceConfigurationView& p = *host.panel;
    EXPECT_EQ(p.selectedMode(), Mode::quality);
    EXPECT_EQ(p.selectedCloudResolution(), Preset::scale2);
    EXPECT_TRUE(p.isCloudModeAvailable());
    expectInvariants(p, "new");
    EXPECT_EQ(p.modelViews().size(), 3);
    EXPECT_EQ(p.standardResolutionViews().size(), 3);
    EXPECT_EQ(p.cloudResolutionViews().size(), 4);
    // The page's two views now live in the panel; the panel does not own them.
    EXPECT_TRUE(p.isAncestorOf(host.exportBar));
    EXPECT_TRUE(p.bottomBar()->isAncestorOf(host.startButton));
    EXPECT_EQ(p.cloudModeView()->titleLabel()->text(), "Cloud Enhancement");
    EXPECT_EQ(p.qualityModeView()->toolTip(), "Quality first");
    // Collected into one list, so the order of the tiles is checked along with their titles.
    QStringList titles;
    for (EnhanceSizeView* tile : p.cloudResolutionViews())
        titles << tile->titleLabel()->text();
    EXPECT_EQ(titles, QStringList({"X2", "HD", "Full HD", "Ultra HD / 4K"}));
    // A bare panel leaves both texts of the standard tiles blank, while its cloud tiles already
    // carry their preset titles.
    for (EnhanceSizeView* tile : p.standardResolutionViews())
        EXPECT_TRUE(tile->titleLabel()->text().isEmpty() && tile->sizeLabel()->text().isEmpty());
}

// One call and the mode expected right after it. The word is mapped to a setter in the test body
// and reused in the failure text, so a new word needs a branch there; without one the step calls
// no setter.
struct Step
{
    const char* call;
    Mode expected;
};

// The name becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores and must be unique among the scripts.
struct ModeScript
{
    const char* name;
    QList<Step> steps;
};

class PanelModeTest : public ::testing::TestWithParam<ModeScript> {};

TEST_P(PanelModeTest, ModeAndAvailabilityKeepTheInvariants)
{
    // A new panel for each script: it starts in quality mode with the cloud available, and that is
    // the state the first step acts on.
    PanelHost host;
    VideoEnhanceConfigurationView& p = *host.panel;
    for (const Step& step : GetParam().steps) {
        const QString call = QString::fromLatin1(step.call);
        if (call == "quality")
            p.setMode(Mode::quality);
        else if (call == "speed")
            p.setMode(Mode::speed);
        else if (call == "cloud")
            p.setMode(Mode::cloud);
        else if (call == "forbid")
            p.setCloudModeAvailable(false);
        else if (call == "allow")
            p.setCloudModeAvailable(true);
        // Checked inside the loop, so a wrong state between two steps is caught even when a later
        // step would put it right.
        EXPECT_EQ(p.selectedMode(), step.expected) << step.call;
        expectInvariants(p, step.call);
    }
}

// The scripts pin three rules. Asking for cloud while it is forbidden gives quality. Forbidding
// moves the panel only when it is in cloud mode: cloud then forbid ends in quality, speed then
// forbid stays in speed. Allowing changes no mode, so the panel goes from speed to cloud only on
// the separate "cloud" step that follows.
INSTANTIATE_TEST_SUITE_P(
    Scripts, PanelModeTest,
    ::testing::Values(ModeScript{"cloudWhileUnavailableGivesQuality", {{"forbid", Mode::quality}, {"cloud", Mode::quality}}},
                      ModeScript{"forbiddingDuringCloudGivesQuality", {{"cloud", Mode::cloud}, {"forbid", Mode::quality}}},
                      ModeScript{"forbiddingDuringSpeedKeepsSpeed", {{"speed", Mode::speed}, {"forbid", Mode::speed}}},
                      ModeScript{"allowingShowsTheRowAndKeepsTheMode",
                                 {{"speed", Mode::speed}, {"forbid", Mode::speed}, {"allow", Mode::speed}, {"cloud", Mode::cloud}}},
                      ModeScript{"eachModeInTurn",
                                 {{"cloud", Mode::cloud}, {"speed", Mode::speed}, {"quality", Mode::quality}, {"cloud", Mode::cloud}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A new panel has quality and X2 selected. The first HD call logs tile 1 and the second logs
// nothing; the first speed call logs the speed row and the second logs nothing. The X2 tile and
// the quality row lose their selection on the way and must stay silent, so four calls leave two
// entries.
TEST(VideoConfigurationPanel, OnlyATileThatBecomesSelectedTellsItsDelegate)
{
    PanelHost host;
    VideoEnhanceConfigurationView& p = *host.panel;
    // Attached after the panel is built, so the selection it starts with does not reach the log.
    Recorder recorder;
    for (EnhanceSizeView* tile : p.cloudResolutionViews())
        tile->setDelegate(&recorder);
    for (EnhanceModeSelectView* row : {p.qualityModeView(), p.speedModeView(), p.cloudModeView()})
        row->setDelegate(&recorder);

    p.selectCloudResolution(Preset::hd);
    EXPECT_EQ(p.selectedCloudResolution(), Preset::hd);
    p.selectCloudResolution(Preset::hd);
    p.setMode(Mode::speed);
    p.setMode(Mode::speed);
    const QList<EnhanceSelectView*> expected{p.cloudResolutionViews().at(1), p.speedModeView()};
    EXPECT_EQ(recorder.selected, expected) << "re-selecting what is selected sends nothing";
    expectInvariants(p, "after");
}

// ---- Presets as a table ------------------------------------------------------------------------

struct PresetCase
{
    Preset preset;
    const char* identifier;
    const char* title;
    QSizeF landscape; // for 1920 x 1080
    QSizeF portrait;  // for 1080 x 1920
    QSizeF square;    // for 1000 x 1000
};

// Runs the same checks once per preset, for a wide, a tall and a square source, so a new preset
// needs only a new row in the table.
class PresetTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetTest, IdentifierTitleAndOutputSizes)
{
    const PresetCase& c = GetParam();
    EXPECT_EQ(c.preset.cacheIdentifier(), c.identifier);
    EXPECT_EQ(c.preset.title(), c.title);
    EXPECT_EQ(c.preset.outputSize({1920, 1080}), c.landscape);
    EXPECT_EQ(c.preset.outputSize({1080, 1920}), c.portrait);
    // A square has no longer side, so the comparison of width and height needs a rule for the tie.
    // HD turns 1000 x 1000 into 1280 x 720, not 720 x 1280, while X2 simply doubles it to 2000 x
    // 2000.
    EXPECT_EQ(c.preset.outputSize({1000, 1000}), c.square) << "a square gets the landscape size";
}

// X2 and Ultra HD agree for the 1920 x 1080 source, both 3840 x 2160, and only the square column
// tells a factor from a fixed size. The name function cuts the six characters "Cloud-" from the
// identifier, so "Cloud-FullHD" gives the test name "FullHD"; the hyphen would not be allowed in a
// test name.
INSTANTIATE_TEST_SUITE_P(
    AllCases, PresetTest,
    ::testing::Values(PresetCase{Preset::scale2, "Cloud-X2", "X2", {3840, 2160}, {2160, 3840}, {2000, 2000}},
                      PresetCase{Preset::hd, "Cloud-HD", "HD", {1280, 720}, {720, 1280}, {1280, 720}},
                      PresetCase{Preset::fullHD, "Cloud-FullHD", "Full HD", {1920, 1080}, {1080, 1920}, {1920, 1080}},
                      PresetCase{Preset::ultraHD, "Cloud-UltraHD", "Ultra HD / 4K", {3840, 2160}, {2160, 3840}, {3840, 2160}}),
    [](const auto& info) { return info.param.preset.cacheIdentifier().mid(6).toStdString(); });

TEST(VideoEnhancePresets, OrderModesAndFractions)
{
    // The order matters beyond this list: other tests here find a preset's tile by its position,
    // such as tile 1 for HD.
    EXPECT_EQ(Preset::allCases(), QList<Preset>({Preset::scale2, Preset::hd, Preset::fullHD, Preset::ultraHD}));
    EXPECT_EQ(Mode(Mode::quality).cacheIdentifier(), "Quality");
    EXPECT_EQ(Mode(Mode::speed).cacheIdentifier(), "Speed");
    EXPECT_EQ(Mode(Mode::cloud).cacheIdentifier(), "Cloud");
    // Doubling keeps the fractions: 2 x 1000.5 is 2001 and 2 x 600.25 is 1200.5. Cutting to whole
    // pixels belongs to the tile's text, not to outputSize().
    EXPECT_EQ(Preset(Preset::scale2).outputSize({1000.5, 600.25}), QSizeF(2001, 1200.5));
    // A source that already has the target size comes back unchanged, still upright.
    EXPECT_EQ(Preset(Preset::hd).outputSize({720, 1280}), QSizeF(720, 1280));
}

// The texts are listed in tile order: X2, HD, Full HD, Ultra HD.
struct SourceCase
{
    const char* name;
    QSizeF source;
    QStringList texts;
};

class SourceSizeTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourceSizeTest, CloudTilesShowTheOutputSizes)
{
    PanelHost host;
    // One call refreshes the size texts of all four cloud tiles. It must leave the standard tiles
    // alone, or it would write over texts that the page sets.
    host.panel->updateSourceSize(GetParam().source);
    QStringList texts;
    for (EnhanceSizeView* tile : host.panel->cloudResolutionViews())
        texts << tile->sizeLabel()->text();
    EXPECT_EQ(texts, GetParam().texts);
    for (EnhanceSizeView* tile : host.panel->standardResolutionViews())
        EXPECT_TRUE(tile->sizeLabel()->text().isEmpty()) << "the page fills the standard tiles";
}

// The X2 tile follows the source's numbers, while the other three depend only on its orientation.
// For 1000.6 x 500.4, doubling gives 2001.2 x 1000.8, shown as "2001x1000"; rounding would show
// 1001. For 0 x 0 the sides are equal, so the fixed sizes are the landscape ones and X2 reads
// "0x0".
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceSizeTest,
    ::testing::Values(SourceCase{"landscape", {1920, 1080}, {"3840x2160", "1280x720", "1920x1080", "3840x2160"}},
                      SourceCase{"portrait", {1080, 1920}, {"2160x3840", "720x1280", "1080x1920", "2160x3840"}},
                      SourceCase{"fractionsCutTowardZero", {1000.6, 500.4}, {"2001x1000", "1280x720", "1920x1080", "3840x2160"}},
                      SourceCase{"unknownSize", {0, 0}, {"0x0", "1280x720", "1920x1080", "3840x2160"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoConfigurationPanel, CloudResolutionPresetKnowsOnlyTheCloudTiles)
{
    PanelHost host;
    VideoEnhanceConfigurationView& p = *host.panel;
    // The lookup goes by the view itself, not by its place in a row: standard tile 2 gets no
    // preset although cloud tile 2 has one. Cloud tile 0 must give a preset and not an empty
    // answer. Mode rows, model tiles and null give an empty answer, so a caller may pass in
    // whatever view it was told about.
    EXPECT_EQ(p.cloudResolutionPreset(p.cloudResolutionViews().at(2)), Preset::fullHD);
    EXPECT_EQ(p.cloudResolutionPreset(p.cloudResolutionViews().at(0)), Preset::scale2);
    EXPECT_FALSE(p.cloudResolutionPreset(p.standardResolutionViews().at(2)));
    EXPECT_FALSE(p.cloudResolutionPreset(p.cloudModeView()));
    EXPECT_FALSE(p.cloudResolutionPreset(p.modelViews().at(0)));
    EXPECT_FALSE(p.cloudResolutionPreset(nullptr));
}

// Sizes and places as the user sees them, in the panel's own coordinates.
QRect frameIn(const QWidget* view, const QWidget* panel)
{
    // mapTo() needs the second widget to be an ancestor of the first. The position includes any
    // scrolling, so compare two frames only at the same scroll position.
    return QRect(view->mapTo(panel, QPoint(0, 0)), view->size());
}

TEST(VideoConfigurationPanel, TilesRowsAndBarHaveTheirSizes)
{
    PanelHost host;
    VideoEnhanceConfigurationView& p = *host.panel;
    // The width of 280 leaves 256 between two margins of 12, the full width expected of the model
    // tiles and mode rows below.
    p.resize(280, 680);
    p.show();
    // Showing the panel and running the pending events lets the layouts settle; sizes read before
    // that would not be the final ones.
    QCoreApplication::processEvents();

    for (EnhanceModelView* tile : p.modelViews())
        EXPECT_EQ(tile->size(), QSize(256, 44));
    EXPECT_EQ(p.qualityModeView()->size(), QSize(256, 38));
    EXPECT_EQ(p.speedModeView()->size(), QSize(256, 38));
    EXPECT_EQ(p.cloudModeView()->size(), QSize(256, 44));
    // The title is found by its text. Its height depends on the font, so the expectations below
    // take it from the label and do not fix a number.
    const QLabel* firstTitle = nullptr;
    for (const QLabel* label : p.findChildren<QLabel*>()) {
        if (label->text() == "AI Model")
            firstTitle = label;
    }
    ASSERT_TRUE(firstTitle);
    EXPECT_EQ(frameIn(firstTitle, &p), QRect(12, 20, 256, firstTitle->height()));
    EXPECT_EQ(frameIn(p.modelViews().at(0), &p).topLeft(), QPoint(12, 20 + firstTitle->height() + 8))
        << "the column starts 20 below the top, 12 from the side, under its section title";
    // QRect::bottom() is the last row inside the rectangle, hence the extra minus one. A tile at
    // 100 with a height of 44 ends at 143; if the next starts at 156, the gap is 156 - 143 - 1 =
    // 12.
    EXPECT_EQ(frameIn(p.modelViews().at(1), &p).top() - frameIn(p.modelViews().at(0), &p).bottom() - 1, 12);
    EXPECT_EQ(frameIn(p.speedModeView(), &p).top() - frameIn(p.qualityModeView(), &p).bottom() - 1, 8);
    QList<QRect> standard;
    for (EnhanceSizeView* tile : p.standardResolutionViews())
        standard << frameIn(tile, &p);
    // Three tiles of 80 and two gaps of 8 fill the 256 of the column, so the left edges lie 88
    // apart.
    EXPECT_EQ(standard.at(0).size(), QSize(80, 54));
    EXPECT_EQ(standard.at(1).left() - standard.at(0).left(), 88);
    EXPECT_EQ(standard.at(2).left() - standard.at(1).left(), 88);
    EXPECT_EQ(standard.at(0).left(), 12);

    // The bar takes the lowest 73 of 680, from 607 down, and the scroll area gets the 607 above
    // it. The button's last column is 280 - 12 - 1 = 267 and its last row 680 - 20 - 1 = 659.
    const QRect bar = frameIn(p.bottomBar(), &p);
    EXPECT_EQ(bar, QRect(0, 680 - 73, 280, 73));
    const QRect button = frameIn(host.startButton, &p);
    EXPECT_EQ(button.left(), 12);
    EXPECT_EQ(button.right(), 280 - 12 - 1);
    EXPECT_EQ(button.bottom(), 680 - 20 - 1);
    EXPECT_EQ(frameIn(p.scrollView(), &p), QRect(0, 0, 280, 680 - 73));
    EXPECT_EQ(host.exportBar->width(), 256);

    // The badge sits at the cloud row's top-right corner, 4 beyond it each way.
    const auto* badge = p.findChild<QLabel*>("cloudEnhanceTag");
    ASSERT_TRUE(badge);
    const QRect row = frameIn(p.cloudModeView(), &p);
    // The row spans 12 to 267, so its outer edge is 268; 4 beyond that, less the width of 24, puts
    // the badge at 248. A child of the row would be clipped at the row's edge, so the badge has to
    // sit outside it, which is why its hiding with the row is checked at the end.
    EXPECT_EQ(frameIn(badge, &p), QRect(row.right() + 1 + 4 - 24, row.top() - 4, 24, 12));
    EXPECT_TRUE(badge->isVisible());

    p.setMode(Mode::cloud);
    QCoreApplication::processEvents();
    QList<QRect> cloud;
    for (EnhanceSizeView* tile : p.cloudResolutionViews())
        cloud << frameIn(tile, &p);
    EXPECT_EQ(cloud.at(0).size(), QSize(124, 54));
    EXPECT_EQ(cloud.at(1).topLeft(), cloud.at(0).topLeft() + QPoint(132, 0)) << "X2 | HD";
    EXPECT_EQ(cloud.at(2).topLeft(), cloud.at(0).topLeft() + QPoint(0, 62)) << "Full HD under X2";
    EXPECT_EQ(cloud.at(3).topLeft(), cloud.at(0).topLeft() + QPoint(132, 62));
    // The standard frames are copies taken before the switch to cloud, so they still hold the
    // place of the row that is now hidden.
    EXPECT_EQ(cloud.at(0).top(), standard.at(0).top()) << "the grid takes the standard row's place";

    // The column scrolls only when it does not fit; the bar stays.
    p.resize(280, 1000);
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.scrollView()->verticalScrollBar()->isVisible());
    p.resize(280, 400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.scrollView()->verticalScrollBar()->isVisible());
    EXPECT_EQ(frameIn(p.bottomBar(), &p), QRect(0, 400 - 73, 280, 73));

    p.setCloudModeAvailable(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(badge->isVisible()) << "the badge goes with its row";
}

// ---- On the page -------------------------------------------------------------------------------

class PanelPageTest : public Fixture
{
protected:
    void SetUp() override
    {
        // The base class sets up first. Opening a file for writing creates the file but not its
        // folder, so "mds" has to exist when the loop runs. The files stay empty: for these tests
        // it is enough that they are there.
        Fixture::SetUp();
        const QString mds = ModelHttpHelper::dataPath() + "/mds";
        for (const char* entry : {"KX_ANIMEx4", "KX_ANIMEx4.zip", "KX_FACE_DETECTOR.zip", "KX_FAST2x2", "KX_FAST2x2.zip",
                                  "KX_FAST2x4", "KX_FAST2x4.zip", "KX_FAST_FACE", "KX_FAST_FACE.zip"})
            QFile(mds + "/" + entry).open(QIODevice::WriteOnly);
    }

    void TearDown() override
    {
        // The site tag and the cloud flag are process-wide. Putting them back here, not in the
        // test bodies, covers a test that ends early on a failed assertion.
        InfoPlistModel::setSiteTagForTesting(QString());
        Utilities::setIsCloudEnhance(false);
        Fixture::TearDown();
    }

    // The 1920 x 1080 size is what the tile texts below are computed from. The default of 10
    // seconds lies far under the cloud limit; the cloud start tests pass their own length.
    std::shared_ptr<FileModel> clip(double seconds = 10)
    {
        auto model = standInClip(QSizeF(1920, 1080));
        model->setEnhanceDuration(seconds);
        return model;
    }
};

TEST_F(PanelPageTest, TheVideoToolsTilesAreThePanels)
{
    auto workspace = page(2, {clip()});
    VideoEnhanceConfigurationView* p = workspace->videoEnhanceConfigurationView();
    ASSERT_TRUE(p);
    // The page's accessors must return the panel's own views, not look-alikes: a selection or text
    // set through the page would otherwise land on a tile the user does not see.
    EXPECT_EQ(workspace->model1(), p->modelViews().at(0));
    EXPECT_EQ(workspace->model2(), p->modelViews().at(1));
    EXPECT_EQ(workspace->model3(), p->modelViews().at(2));
    EXPECT_EQ(workspace->pixelx1View(), p->standardResolutionViews().at(0));
    EXPECT_EQ(workspace->pixelx2View(), p->standardResolutionViews().at(1));
    EXPECT_EQ(workspace->pixelx4View(), p->standardResolutionViews().at(2));
    EXPECT_EQ(workspace->qualityFirstView(), p->qualityModeView());
    EXPECT_EQ(workspace->speedFirstVIew(), p->speedModeView());
    // findChildren() searches the whole tree, so the panel's three tiles are counted; a second set
    // on the page would make six.
    EXPECT_EQ(workspace->findChildren<EnhanceModelView*>().size(), 3) << "the page's own tiles went";
    EXPECT_EQ(workspace->findChild<EnhanceModelView*>("model2"), workspace->model2());

    EXPECT_EQ(workspace->rightBox()->currentWidget(), p);
    EXPECT_TRUE(p->isAncestorOf(workspace->autoExportView()));
    EXPECT_TRUE(p->isAncestorOf(workspace->enhanceExportBtn()));
    // The page starts on the second standard tile, whose text is twice the clip's size: 2 x 1920
    // by 2 x 1080.
    EXPECT_TRUE(workspace->pixelx2View()->isSelected());
    EXPECT_EQ(workspace->pixelx2View()->sizeLabel()->text(), "3840x2160");
    EXPECT_EQ(p->cloudResolutionViews().at(1)->sizeLabel()->text(), "1280x720");
    EXPECT_EQ(p->selectedMode(), Mode::quality);
    EXPECT_EQ(p->cloudModeView()->delegate(), workspace.get());
    for (EnhanceSizeView* tile : p->cloudResolutionViews())
        EXPECT_EQ(tile->delegate(), workspace.get());
    // The row hands out two callables: the first brackets fetch one, the second run it. They must
    // be set before they are run, and here they only have to return.
    EXPECT_TRUE(p->cloudModeView()->mouseEntered() && p->cloudModeView()->mouseExited());
    p->cloudModeView()->mouseEntered()(); // the tip is silent for now
    p->cloudModeView()->mouseExited()();
    ASSERT_TRUE(workspace->cloudVideoEnhancingView());
    EXPECT_EQ(workspace->cloudVideoEnhancingView()->parentWidget(), workspace->rightBox());
}

TEST_F(PanelPageTest, OtherToolsAndTheKwtSiteHaveNoPanel)
{
    // Types 4 and 5 get a photo and type 3 a clip. None of them builds the panel or the cloud
    // progress view, so both accessors give null and the right-hand box shows the setup view.
    for (qint64 type : {3, 4, 5}) {
        auto workspace = page(type, {type >= 4 ? photo("a.jpg") : clip()});
        EXPECT_FALSE(workspace->videoEnhanceConfigurationView()) << type;
        EXPECT_FALSE(workspace->cloudVideoEnhancingView()) << type;
        EXPECT_EQ(workspace->rightBox()->currentWidget(), workspace->setupView()) << type;
    }
    // The tag is set before the page is made. The same video tool that has a panel in the test
    // above then falls back to the setup view.
    InfoPlistModel::setSiteTagForTesting(QStringLiteral("KWT_JP"));
    auto workspace = page(2, {clip()});
    EXPECT_FALSE(workspace->videoEnhanceConfigurationView());
    EXPECT_EQ(workspace->rightBox()->currentWidget(), workspace->setupView());
}

TEST_F(PanelPageTest, ClicksOnRowsAndCloudTilesMoveThePanel)
{
    auto workspace = page(2, {clip()});
    // The clicks below go to the centre of real widgets, so the page needs a size and a finished
    // layout first.
    workspace->resize(900, 700);
    workspace->show();
    QCoreApplication::processEvents();
    VideoEnhanceConfigurationView* p = workspace->videoEnhanceConfigurationView();
    // The start button spans the bar, whatever width its title asked for.
    const QRect button = frameIn(workspace->enhanceExportBtn(), p);
    EXPECT_EQ(button.left(), 12);
    EXPECT_EQ(button.width(), p->width() - 24);

    QTest::mouseClick(p->speedModeView(), Qt::LeftButton);
    EXPECT_EQ(p->selectedMode(), Mode::speed);
    EXPECT_FALSE(p->qualityModeView()->isSelected());
    // Each click is checked on both sides: the panel's mode and the identifier the page reports
    // must agree, or a run could start in a mode other than the one shown.
    EXPECT_EQ(workspace->currentEnhancementModeIdentifier(), "Speed");
    EXPECT_FALSE(workspace->isCloudVideoEnhancementSelected());

    QTest::mouseClick(p->cloudModeView(), Qt::LeftButton);
    EXPECT_EQ(p->selectedMode(), Mode::cloud);
    EXPECT_TRUE(workspace->isCloudVideoEnhancementSelected());
    EXPECT_EQ(workspace->currentEnhancementModeIdentifier(), "Cloud");
    // The grid has just replaced the standard row, so the events run before its last tile is
    // clicked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(p->cloudResolutionViews().at(3)->isVisible());
    QTest::mouseClick(p->cloudResolutionViews().at(3), Qt::LeftButton);
    EXPECT_EQ(p->selectedCloudResolution(), Preset::ultraHD);
    expectInvariants(*p, "after the clicks");

    QTest::mouseClick(p->qualityModeView(), Qt::LeftButton);
    EXPECT_EQ(p->selectedMode(), Mode::quality);
    EXPECT_EQ(workspace->currentEnhancementModeIdentifier(), "Quality");
    expectInvariants(*p, "back to quality");
}

// The settings panel takes the right-hand box: Replace stays visible, enabled and uncovered beside
// the file list, and opens the single-file panel with the video types of the enhancement pages.
TEST_F(PanelPageTest, ReplaceStaysAtHandBesideTheSettingsPanel)
{
    // Both values are process-wide. They are saved here, replaced before the page is made, and put
    // back at the end.
    const quint64 function = NavigationItemView::currentFunction();
    const qint64 pageType = Utilities::videoPageType();
    NavigationItemView::setCurrentFunction(VideoEnhance);
    Utilities::setVideoPageType(1);
    auto workspace = page(2, {clip()});
    workspace->resize(900, 700);
    workspace->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(workspace->rightBox()->currentWidget(), workspace->videoEnhanceConfigurationView());

    VyTButton* replace = workspace->changeFileBtn();
    EXPECT_EQ(replace->text(), "Replace");
    EXPECT_TRUE(replace->isVisible());
    EXPECT_TRUE(replace->isEnabled());
    const QRect frame = frameIn(replace, workspace.get());
    EXPECT_FALSE(frame.isEmpty());
    EXPECT_TRUE(workspace->rect().contains(frame)) << "inside the page";
    // childAt() returns the topmost visible child at that point, so a panel lying over the button
    // would be returned in its place.
    EXPECT_EQ(workspace->childAt(frame.center()), replace) << "nothing lies over it";

    QTest::mouseClick(replace, Qt::LeftButton, {}, replace->rect().center());
    // The click returns while the file panel is still open, and the cast gives null if the open
    // sheet is of another kind.
    auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    // The filter is compared as one string, so the order of the types counts as well as their
    // spelling. Each type becomes a pattern that matches any letter case, and the patterns are
    // joined by spaces inside "Videos (...)".
    QStringList expected;
    for (const char* type : {"3G2", "3GP", "ASF", "AVI", "DIVX", "F4V", "FLV", "TH261", "H263", "H264", "HEVC", "M4V", "MKV",
                             "MOV", "OGV", "RM", "TRP", "TS", "MP4", "MPEG", "MPEG4", "MPG", "MXF", "OGWTRM", "RMVB", "WEBM",
                             "WMV", "3GP2", "DMSM", "DVDMEDIA", "DVR-MS", "MTS", "TRPTS", "VOB", "VRO", "GIF", "XVID"})
        expected << StringRepair::anyCasePattern(QString::fromLatin1(type));
    EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("Videos (%1)").arg(expected.join(' '))});
    // Closed and flushed here, so that no open sheet is left for the next test.
    panel->reject();
    TestSupport::flushEvents();
    NavigationItemView::setCurrentFunction(function);
    Utilities::setVideoPageType(pageType);
}

struct CloudStartCase
{
    const char* name;
    double seconds;
    const char* message;
};

// Takes only the parameter interface, because the fixture already derives from the test base
// class; TestWithParam would bring in that base a second time.
class CloudStartTest : public PanelPageTest, public ::testing::WithParamInterface<CloudStartCase> {};

TEST_P(CloudStartTest, TheThirtyMinuteRuleThenTheNetworkProbe)
{
    auto workspace = page(2, {clip(GetParam().seconds)});
    workspace->videoEnhanceConfigurationView()->setMode(Mode::cloud);
    workspace->enhanceExportBtn()->click();
    // The probe of the shipped placeholder host answers on a later turn, sending nothing.
    EXPECT_TRUE(TestSupport::waitUntil([] { return topAlert() != nullptr; }));
    EXPECT_EQ(alertText(topAlert()), GetParam().message);
    // Whichever step refuses the start, the page must be as before: nothing running here or in the
    // shell, the panel still in the box and no job made.
    EXPECT_FALSE(workspace->isEnhancing());
    EXPECT_FALSE(Utilities::isEnhancing());
    EXPECT_EQ(workspace->rightBox()->currentWidget(), workspace->videoEnhanceConfigurationView());
    EXPECT_EQ(workspace->job(), nullptr) << "no local job for a cloud start";
}

// The limit is 30 x 60 = 1800 seconds and includes its end: 1800 passes on to the probe, 1800.5 is
// refused. The message tells which of the two steps stopped the start.
INSTANTIATE_TEST_SUITE_P(
    Durations, CloudStartTest,
    ::testing::Values(CloudStartCase{"exactlyThirtyMinutesGoesToTheProbe", 1800, "Network error. Cloud Enhancement is unavailable."},
                      CloudStartCase{"longerShowsTheLimit", 1800.5,
                                     "Cloud Enhancement is currently unavailable for videos longer than 30 minutes."}),
    [](const auto& info) { return std::string(info.param.name); });

// Pictures of the panel for the record, written only when a folder is named.
TEST_F(PanelPageTest, GrabsOfThePanel)
{
    const QString folder = qEnvironmentVariable("MENDQUILL_GRAB_DIR");
    // Skipping leaves the test body at once, so an ordinary run builds no page and writes no file.
    if (folder.isEmpty())
        GTEST_SKIP() << "MENDQUILL_GRAB_DIR not set";
    auto workspace = page(2, {clip()});
    workspace->resize(1100, 760);
    workspace->show();
    QCoreApplication::processEvents();
    VideoEnhanceConfigurationView* p = workspace->videoEnhanceConfigurationView();
    QDir().mkpath(folder);
    EXPECT_TRUE(p->grab().save(folder + "/panel-quality.png"));
    EXPECT_TRUE(workspace->grab().save(folder + "/page-quality.png"));
    QTest::mouseClick(p->cloudModeView(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(p->grab().save(folder + "/panel-cloud.png"));
}

} // namespace
