// The workspace's answers to its settings: model, size and mode tiles, the custom size, the
// auto-export switch across the cloud mode, sample files, and earlier results shown again.
#include "WorkspaceSupport.h"

#include "Utilities/InfoPlistModel.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileTableCellView.h"
#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeSelectViewController.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceItemView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace WorkspaceTest;

namespace {

using Mode = VideoEnhanceMode;
using Preset = VideoEnhanceResolutionPreset;

// Each test opens a page with page(), makes choices on its tiles and then reads three places that
// must agree: the file's model and size item, the summary card, and the export button with its
// counter. Nothing is run by an engine unless the test calls startEngine() first. The expected
// sizes follow from the source: the numbers for a.jpg fit a 64 x 48 picture (2x is 128 x 96, 4x is
// 256 x 192), and clip() is 1920 x 1080.
class SelectionTest : public Fixture
{
protected:
    void TearDown() override
    {
        // The site tag and the cloud flag are set through static calls, so they outlive the
        // fixture object. Both are put back here so that the next test does not start with this
        // one's values.
        InfoPlistModel::setSiteTagForTesting(QString());
        Utilities::setIsCloudEnhance(false);
        Fixture::TearDown();
    }

    std::shared_ptr<FileModel> clip() { return standInClip(QSizeF(1920, 1080)); }

    // A tile chosen as a click chooses it: deselected first when it already was.
    static void choose(EnhanceSelectView* tile)
    {
        // Tests also choose tiles that can be selected already, such as the General tile of a
        // freshly opened photo page, and still expect the choice to be stored. The deselection
        // makes the next call a real change in those cases too.
        tile->setIsSelected(false);
        tile->setIsSelected(true);
    }

    // An earlier result of the file, as a run or the cloud flow records it.
    static std::shared_ptr<EnhancdModel> record(FileModel& file, qint32 model, QSizeF size, const QString& mode,
                                                const QString& path, const QString& resolution = {})
    {
        // The list and the caller share one object, so a caller can still alter the returned
        // result after it has been appended, as the cloud and frame tests do.
        auto result = std::make_shared<EnhancdModel>(model, path, true, size);
        result->setEnhancementModeIdentifier(mode);
        result->setEnhancementResolutionIdentifier(resolution);
        file.enhancdModels().append(result);
        return result;
    }

    QString resultPicture(const QString& name)
    {
        // Every picture is 128 x 96, even the one recorded as 256 x 192. A result is therefore
        // looked up by the size in its record, not by the pixels of its file.
        const QString path = dir.filePath("out/" + name);
        // QImage::save does not create folders, so the folder has to exist before the picture is
        // written.
        QDir().mkpath(dir.filePath("out"));
        QImage image(128, 96, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    static void expectStart(EnhancedFileViewController& workspace, const FileModel& file, const char* trace)
    {
        // A failure below is reported with a line of this helper, which many tests share. The
        // trace names the step that called it.
        SCOPED_TRACE(trace);
        EXPECT_FALSE(file.isEnhanced());
        EXPECT_EQ(workspace.enhanceExportBtn()->text(), "Start enhancing");
        // A property that was never set reads as an invalid QVariant, which toBool() turns into
        // false, so a button that has not yet been given an action passes as well.
        EXPECT_FALSE(workspace.enhanceExportBtn()->property("exportAction").toBool());
        EXPECT_EQ(workspace.enhanceCountText()->text(), "0/1");
    }

    // Expects a shown result: the file counts as enhanced, its path is the recorded one, and the
    // button exports instead of starting. Only the path text is compared, so the cloud test can
    // use paths for which it creates no files.
    static void expectExport(EnhancedFileViewController& workspace, const FileModel& file, const QString& path,
                             const char* trace)
    {
        SCOPED_TRACE(trace);
        EXPECT_TRUE(file.isEnhanced());
        EXPECT_EQ(file.enhancedFilePaths(), path);
        EXPECT_EQ(workspace.enhanceExportBtn()->text(), "Export");
        EXPECT_TRUE(workspace.enhanceExportBtn()->property("exportAction").toBool());
        EXPECT_EQ(workspace.enhanceCountText()->text(), "1/1");
    }
};

// ---- Tiles -----------------------------------------------------------------------------------

TEST_F(SelectionTest, ModelTilesStoreTheNumberOfTheirPageKindAndShowTheirTypeOnTheCard)
{
    // One tile of one page kind. The same tile stands for different numbers on different pages:
    // the second tile stores 1 on page 4, 2 on pages 3 and 5, and 3 on page 2.
    struct Case
    {
        qint64 pageType;
        // Counted from 0 as an index into the tiles array; the trace adds 1 for the reader.
        int tile;
        qint32 stored;
        // The card has its own numbering, separate from the stored model: Anime on page 2 is
        // stored as 5 but shown as type 3.
        quint64 cardType;
    };
    const Case cases[] = {
        {4, 0, 4, 0}, {4, 1, 1, 1}, {4, 2, 3, 2}, // photo enhancement: General, Denoise, Face
        {5, 0, 0, 0}, {5, 1, 2, 2},               // photo colorization: General, Face
        {3, 1, 2, 2},                             // video colorization: Face
        {2, 0, 4, 0}, {2, 1, 3, 2}, {2, 2, 5, 3}, // video enhancement: General, Face, Anime
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.pageType << " tile " << c.tile + 1);
        // Page kinds 4 and 5 work on photos, 2 and 3 on videos, so the file has to fit the page
        // before it is opened.
        auto file = c.pageType >= 4 ? photo("a.jpg") : clip();
        auto workspace = page(c.pageType, {file});
        EnhanceModelView* tiles[] = {workspace->model1(), workspace->model2(), workspace->model3()};
        // No case stores 99, so a matching number afterwards can only come from the choice, not
        // from what the page set on opening.
        file->setSelectedModel(99);
        choose(tiles[c.tile]);
        EXPECT_EQ(file->selectedModel(), c.stored);
        EXPECT_EQ(workspace->itemView()->type(), c.cardType);
        // The tiles exclude one another: choosing one must also leave the other two deselected.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tiles[i]->isSelected(), i == c.tile) << "tile " << i + 1;
    }
}

TEST_F(SelectionTest, TheHiddenThirdTileOfAColorizerKeepsTheFilesModel)
{
    auto file = photo("a.jpg");
    auto workspace = page(5, {file});
    EXPECT_TRUE(workspace->model3()->isHidden());
    // 2 is what the colorizer's second tile stores. The hidden tile is still a live object that
    // can be selected from code, and that must not write a number of its own over it.
    file->setSelectedModel(2);
    choose(workspace->model3());
    EXPECT_EQ(file->selectedModel(), 2);
}

TEST_F(SelectionTest, SizeTilesScaleTheSourceAndTheCustomBoxTakesTheChoosersItem)
{
    auto file = photo("a.jpg");
    // Replaces the picture's own size before the page opens, so that the products are easy to
    // read: 1000 x 750 gives 4000 x 3000 at 4x.
    file->setSize(QSizeF(1000, 750));
    auto workspace = page(4, {file});

    struct Case
    {
        EnhanceSizeView* tile;
        QSizeF size;
        // The factor of a standard tile. Sizes that are not a multiple of the source, such as
        // typed ones, carry 0 instead.
        qint64 value;
        const char* text;
    };
    // The page opens at 2x, so 2x comes last here. Each step is then a change from the size before
    // it.
    const Case cases[] = {
        {workspace->pixelx4View(), {4000, 3000}, 4, "4x"},
        {workspace->pixelx1View(), {1000, 750}, 1, "1x"},
        {workspace->pixelx2View(), {2000, 1500}, 2, "2x"},
    };
    // The file's card in the table follows each choice, not only the summary card.
    EnhancedFileTableCellView* card = workspace->cellAtRow(0);
    // The loop dereferences the card, so the test has to stop here if the row has none.
    ASSERT_NE(card, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        choose(c.tile);
        ASSERT_TRUE(file->sizeItem());
        EXPECT_EQ(file->sizeItem()->size(), c.size);
        EXPECT_EQ(file->sizeItem()->value(), c.value);
        EXPECT_EQ(workspace->itemView()->pixelStr(), c.text);
        // The two cards write the same factor differently: "4x" on the summary card, "4X" in the
        // table.
        EXPECT_EQ(card->CurrentSize()->text(), QString::fromLatin1(c.text).toUpper());
        for (EnhanceSizeView* other : {workspace->pixelx1View(), workspace->pixelx2View(), workspace->pixelx4View()})
            EXPECT_EQ(other->isSelected(), other == c.tile);
        EXPECT_FALSE(workspace->imageSizeSelectViewController()->isSelected());
    }

    workspace->didSelectCustomSize();
    EXPECT_EQ(workspace->itemView()->pixelStr(), "C");
    for (EnhanceSizeView* tile : {workspace->pixelx1View(), workspace->pixelx2View(), workspace->pixelx4View()})
        EXPECT_FALSE(tile->isSelected());
    // Checked before the comparison below, because two null pointers would also be equal.
    ASSERT_TRUE(workspace->sizeItem());
    // This compares shared pointers: the file holds the chooser's very item, not a copy with the
    // same numbers.
    EXPECT_EQ(file->sizeItem(), workspace->sizeItem());

    // An edited size of width 0 stands for the source itself.
    workspace->sizeSelectUpdata(EnhancedFileViewController::makeSizeItem(0, 0, 0));
    ASSERT_TRUE(file->sizeItem());
    EXPECT_EQ(file->sizeItem()->size(), QSizeF(1000, 750));
    // The item was passed in with value 0 and comes back as 1, just as if the 1x tile had been
    // chosen. The next edit, 2400 x 1800, is a real custom size and keeps its 0.
    EXPECT_EQ(file->sizeItem()->value(), 1);
    EXPECT_EQ(workspace->sizeItem(), file->sizeItem());
    workspace->sizeSelectUpdata(EnhancedFileViewController::makeSizeItem(2400, 1800, 0));
    EXPECT_EQ(file->sizeItem()->size(), QSizeF(2400, 1800));
    EXPECT_EQ(file->sizeItem()->value(), 0);
}

// Takes the same path as the direct calls in the test before, but through real mouse and key
// events, so the wiring of the fields is covered too.
TEST_F(SelectionTest, TheChoosersCustomBoxAndATypedWidthReachTheFile)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    workspace->resize(900, 700);
    workspace->show();
    // The fields get their real geometry only once the shown window has been laid out; the mouse
    // click below needs a field with an area to hit.
    QCoreApplication::processEvents();
    ImageSizeSelectViewController* chooser = workspace->imageSizeSelectViewController();
    QLineEdit* width = chooser->widthEditView();
    ASSERT_TRUE(width && width->isVisible());
    ASSERT_GT(width->height(), 10) << "the fields can be clicked";

    // The click alone selects the custom box and clears the standard tile, before any number has
    // been typed.
    QTest::mouseClick(width, Qt::LeftButton);
    EXPECT_TRUE(chooser->isSelected());
    EXPECT_EQ(workspace->itemView()->pixelStr(), "C");
    EXPECT_FALSE(workspace->pixelx2View()->isSelected());
    // With the old text selected, the typed digits replace it instead of being added to it.
    width->selectAll();
    QTest::keyClicks(width, "800");
    QTest::keyClick(width, Qt::Key_Return);
    ASSERT_TRUE(file->sizeItem());
    // Only the width was typed. The height follows the source's 4:3 shape: 800 * 3 / 4 = 600.
    EXPECT_EQ(file->sizeItem()->size(), QSizeF(800, 600));
    EXPECT_EQ(workspace->sizeItem(), file->sizeItem());
    EXPECT_FALSE(width->hasFocus()) << "the page takes the focus back";

    // A standard tile afterwards deselects the custom box.
    QTest::mouseClick(workspace->pixelx4View(), Qt::LeftButton);
    EXPECT_FALSE(chooser->isSelected());
    // The factor applies to the source, 64 x 48, and not to the 800 x 600 typed just before.
    EXPECT_EQ(file->sizeItem()->size(), QSizeF(256, 192));
}

// A picture of the photo settings with a typed size, written only when a folder is named.
TEST_F(SelectionTest, GrabOfThePhotoSettingsWithACustomSize)
{
    const QString folder = qEnvironmentVariable("MENDQUILL_GRAB_DIR");
    // GTEST_SKIP returns from the test, so without the variable no window is opened and nothing is
    // written.
    if (folder.isEmpty())
        GTEST_SKIP() << "MENDQUILL_GRAB_DIR not set";
    auto workspace = page(4, {photo("a.jpg")});
    workspace->resize(1100, 760);
    workspace->show();
    QCoreApplication::processEvents();
    QLineEdit* width = workspace->imageSizeSelectViewController()->widthEditView();
    QTest::mouseClick(width, Qt::LeftButton);
    QTest::keyClicks(width, "800");
    QTest::keyClick(width, Qt::Key_Return);
    // Lets the page handle what the Return key set off, so that the grab shows the settled state.
    QCoreApplication::processEvents();
    QDir().mkpath(folder);
    EXPECT_TRUE(workspace->rightBox()->grab().save(folder + "/settings-custom-size.png"));
}

TEST_F(SelectionTest, ClicksDuringARunChangeNeitherModelNorSize)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    // The engine has to be ready with its answer before the run starts. It reports a run still in
    // progress, which keeps the page busy during the choices below.
    startEngine({running(10)});
    workspace->startEnhance();
    // Waits for an answered poll, so the choices arrive in the middle of a run and not while it is
    // still starting.
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
    ASSERT_TRUE(workspace->isEnhancing());
    // Kept as a pointer, so the check below also notices an item replaced by another of equal
    // size.
    const std::shared_ptr<ImageSizeSelectItem> size = file->sizeItem();

    choose(workspace->model2());
    choose(workspace->pixelx4View());
    choose(workspace->speedFirstVIew());
    // The tiles are not the only way in: the custom box and an edited size reach the page by calls
    // of their own, and both must be refused during a run as well.
    workspace->didSelectCustomSize();
    workspace->sizeSelectUpdata(EnhancedFileViewController::makeSizeItem(2400, 1800, 0));
    EXPECT_EQ(file->selectedModel(), 4);
    EXPECT_EQ(file->sizeItem(), size);
    EXPECT_EQ(workspace->itemView()->type(), 0u);
    EXPECT_EQ(workspace->itemView()->pixelStr(), "2x");
    // The page's own custom item stays empty too, so a refused size cannot turn up once the run is
    // over.
    EXPECT_FALSE(workspace->sizeItem());
}

// No tile is chosen by the test. Opening the page with the file has to select the model by itself,
// and the size stays at 2x in all cases.
TEST_F(SelectionTest, SampleFilesOpenWithTheirModelByExactName)
{
    struct Case
    {
        const char* name;
        qint64 pageType;
        int tile;
        qint32 stored;
    };
    // The last name guards the word "exact": cut at its first dot, "PhotoEnhance3.copy.jpg" would
    // look like the sample, so it must open with the General model like any other file.
    const Case cases[] = {
        {"PhotoEnhance3.jpg", 4, 2, 3},
        {"PhotoEnhance2.jpg", 4, 1, 1},
        {"PhotoColorizer3.jpg", 5, 1, 2},
        {"PhotoColorizer1.jpg", 5, 0, 0},
        {"photoenhance3.jpg", 4, 0, 4}, // case counts: nothing changes
        {"PhotoEnhance3.copy.jpg", 4, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto workspace = page(c.pageType, {photo(QString::fromLatin1(c.name))});
        EnhanceModelView* tiles[] = {workspace->model1(), workspace->model2(), workspace->model3()};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tiles[i]->isSelected(), i == c.tile) << "tile " << i + 1;
        EXPECT_EQ(workspace->fileModels().constFirst()->selectedModel(), c.stored);
        // Compared with the selected tile's own type, so card and tile must agree whatever the
        // number is.
        EXPECT_EQ(workspace->itemView()->type(), tiles[c.tile]->modelType());
        EXPECT_EQ(workspace->itemView()->pixelStr(), "2x");
    }
}

// ---- Modes and auto-export -------------------------------------------------------------------

TEST_F(SelectionTest, TheAutoExportSwitchIsKeptAcrossAVisitToTheCloud)
{
    auto file = clip();
    auto workspace = page(2, {file});
    VideoEnhanceConfigurationView* p = workspace->videoEnhanceConfigurationView();
    ASSERT_TRUE(p);
    EnhanceExportView* autoExport = workspace->autoExportView();

    // One mode change. The switch is set by hand to switchBefore, then the mode tile is chosen. An
    // empty stored value means that no state is being kept for the way back.
    struct Step
    {
        EnhanceSelectView* row;
        bool switchBefore;
        bool switchAfter;
        std::optional<bool> stored;
    };
    // The order matters, because each step starts in the mode the previous one left. Entering the
    // cloud stores the switch and turns it on; leaving puts the stored value back and empties the
    // store. In step one false is stored; in step two the switch is on, yet it returns to false.
    const Step steps[] = {
        {p->cloudModeView(), false, true, false},  // quality to cloud turns it on
        {p->qualityModeView(), true, false, {}},   // back to quality restores it
        {p->speedModeView(), true, true, {}},      // quality to speed leaves it
        {p->cloudModeView(), true, true, true},    // speed to cloud, already on
        {p->speedModeView(), true, true, {}},      // and back
        {p->qualityModeView(), false, false, {}},  // speed to quality leaves it
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "to " << s.row->objectName().toStdString() << " from " << int(p->selectedMode()));
        // Setting the switch by hand leaves the stored value alone. Step two shows it: true is set
        // here, but the false stored by step one wins.
        autoExport->setIsAutoExport(s.switchBefore);
        choose(s.row);
        EXPECT_EQ(autoExport->isAutoExport(), s.switchAfter);
        EXPECT_EQ(workspace->localAutoExportStateBeforeCloud(), s.stored);
    }

    // Leaving the cloud with nothing stored turns the switch off.
    autoExport->setIsAutoExport(true);
    // Called directly because the steps above ended outside the cloud with an empty store, a state
    // that choosing tiles does not pair with leaving the cloud.
    workspace->updateAutoExportState(Mode::cloud, Mode::quality);
    EXPECT_FALSE(autoExport->isAutoExport());
    // No old mode: only entering the cloud does something.
    workspace->updateAutoExportState(std::nullopt, Mode::speed);
    EXPECT_FALSE(autoExport->isAutoExport());
    workspace->updateAutoExportState(std::nullopt, Mode::cloud);
    EXPECT_TRUE(autoExport->isAutoExport());
    // The switch was off just before this entry, so false is what gets stored. That differs from
    // an empty store, which would not equal false.
    EXPECT_EQ(workspace->localAutoExportStateBeforeCloud(), false);
}

// One click on another model has to undo the whole cloud visit: the mode, the cloud tile, the
// auto-export switch, the stored state and the preset size.
TEST_F(SelectionTest, AnotherModelDuringTheCloudGoesBackToQualityAndAStandardSize)
{
    struct Case
    {
        const char* name;
        // An index into the sizes array below: 0 is 1x, 1 is 2x and 2 is 4x.
        int standardTile; // selected before the visit; -1: none (a custom size)
        QSizeF size;
        qint64 value;
        const char* text;
    };
    const Case cases[] = {
        {"4x", 2, {7680, 4320}, 4, "4x"},
        {"1x", 0, {1920, 1080}, 1, "1x"},
        {"none", -1, {3840, 2160}, 2, "2x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = clip();
        auto workspace = page(2, {file});
        VideoEnhanceConfigurationView* p = workspace->videoEnhanceConfigurationView();
        EnhanceSizeView* sizes[] = {workspace->pixelx1View(), workspace->pixelx2View(), workspace->pixelx4View()};
        if (c.standardTile >= 0)
            choose(sizes[c.standardTile]);
        // Off before the visit, so that the switch the cloud turns on can be seen to go back.
        workspace->autoExportView()->setIsAutoExport(false);

        choose(p->cloudModeView());
        choose(p->cloudResolutionViews().at(1)); // HD
        // A preset has a fixed size of its own, so it carries value 0 like a custom size, and the
        // card shows the preset's title instead of a factor.
        EXPECT_EQ(file->sizeItem()->size(), QSizeF(1280, 720));
        EXPECT_EQ(file->sizeItem()->value(), 0);
        EXPECT_EQ(workspace->itemView()->pixelStr(), Preset(Preset::hd).title());
        EXPECT_TRUE(workspace->autoExportView()->isAutoExport());
        // The page opens with 2x selected, so the case without a standard tile has to clear all
        // three by hand. With none selected, leaving the cloud must fall back to 2x: 3840 x 2160.
        if (c.standardTile < 0) {
            for (EnhanceSizeView* tile : sizes)
                tile->setIsSelected(false);
        }

        // The second tile of this page stores 3, a model for which the cloud is not offered.
        choose(workspace->model2());
        EXPECT_EQ(file->selectedModel(), 3);
        EXPECT_FALSE(p->isCloudModeAvailable());
        EXPECT_TRUE(p->cloudModeView()->isHidden());
        EXPECT_EQ(p->selectedMode(), Mode::quality);
        EXPECT_TRUE(workspace->qualityFirstView()->isSelected());
        EXPECT_FALSE(workspace->autoExportView()->isAutoExport());
        // This asks whether the optional holds anything at all, so a stored false would fail here
        // as well. The store must be empty, not merely off.
        EXPECT_FALSE(workspace->localAutoExportStateBeforeCloud());
        EXPECT_EQ(file->sizeItem()->size(), c.size);
        EXPECT_EQ(file->sizeItem()->value(), c.value);
        EXPECT_EQ(workspace->itemView()->pixelStr(), c.text);
        // The tile must match the size given to the file: the one selected before the visit, or
        // index 1, the 2x tile, when there was none.
        EXPECT_TRUE(sizes[c.standardTile >= 0 ? c.standardTile : 1]->isSelected());

        // The general model allows the cloud again, without choosing it.
        choose(workspace->model1());
        // Being available and being selected are separate: the cloud tile returns, but the mode
        // stays at quality until the user picks it.
        EXPECT_TRUE(p->isCloudModeAvailable());
        EXPECT_FALSE(p->cloudModeView()->isHidden());
        EXPECT_EQ(p->selectedMode(), Mode::quality);
    }
}

TEST_F(SelectionTest, ModeTilesOfThePhotoToolsKeepTheSizeAndReportSpeed)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    choose(workspace->pixelx4View());
    choose(workspace->speedFirstVIew());
    EXPECT_FALSE(workspace->qualityFirstView()->isSelected());
    EXPECT_EQ(workspace->currentEnhancementModeIdentifier(), "Speed");
    // Changing to speed must not reset the size to 2x: 64 x 48 at 4x is still 256 x 192.
    EXPECT_EQ(file->sizeItem()->size(), QSizeF(256, 192));
    EXPECT_EQ(file->sizeItem()->value(), 4);
    int reported = 0;
    // The events are counted and not just searched for, so a choice reported twice fails too.
    for (const VyGALogEvent& event : VyGALogManager::shared().recordedEvents())
        reported += event.action == QLatin1String("FastPhotoEnh") ? 1 : 0;
    EXPECT_EQ(reported, 1);

    // A custom size becomes the 2x size when the mode changes.
    workspace->didSelectCustomSize();
    choose(workspace->qualityFirstView());
    EXPECT_TRUE(workspace->pixelx2View()->isSelected());
    // Unlike the 4x size above, a custom size does not survive the change of mode: the file
    // returns to 2x of 64 x 48.
    EXPECT_EQ(file->sizeItem()->size(), QSizeF(128, 96));
    EXPECT_EQ(workspace->itemView()->pixelStr(), "2x");
}

// ---- Earlier results -------------------------------------------------------------------------

TEST_F(SelectionTest, EachModeShowsItsOwnResultAndASizeWithoutOneShowsStart)
{
    auto file = photo("a.jpg");
    const QString quality = resultPicture("quality.png");
    const QString speed = resultPicture("speed.png");
    // A result is found by model, size and mode together. The first two records differ only in
    // mode, and the third has another model and size, so each choice below can match one record at
    // most.
    record(*file, 4, {128, 96}, "Quality", quality);
    record(*file, 4, {128, 96}, "Speed", speed);
    record(*file, 1, {256, 192}, "Quality", resultPicture("denoise.png"));
    auto workspace = page(4, {file});
    // The page opens with General, 2x and quality, for which a record exists, yet it offers a
    // start. An earlier result appears only after a choice has been made.
    expectStart(*workspace, *file, "set up");

    choose(workspace->speedFirstVIew());
    expectExport(*workspace, *file, speed, "speed");
    EXPECT_TRUE(file->isCompleteEnhanced());
    // isVisibleTo tells whether the tip would be seen if the page were shown, so the test needs no
    // window on the screen.
    EXPECT_TRUE(workspace->tipsView()->isVisibleTo(workspace.get()));
    choose(workspace->qualityFirstView());
    expectExport(*workspace, *file, quality, "quality");
    choose(workspace->pixelx4View());
    expectStart(*workspace, *file, "4x has no result");
    EXPECT_FALSE(workspace->tipsView()->isVisibleTo(workspace.get()));
    // Only the model changes here. The size stays at 4x and the mode at quality, which together
    // complete the match with the third record.
    choose(workspace->model2());
    expectExport(*workspace, *file, dir.filePath("out/denoise.png"), "denoise at 4x");
    choose(workspace->model1());
    expectStart(*workspace, *file, "general at 4x");
    choose(workspace->pixelx2View());
    expectExport(*workspace, *file, quality, "back to 2x");
}

TEST_F(SelectionTest, CloudResultsMatchByPresetAndOthersByRoundedSize)
{
    auto file = clip();
    // The size is deliberately not that of HD. This result can be found only through its preset
    // identifier.
    record(*file, 4, {1000, 1000}, "Cloud", "/results/hd.mp4", "Cloud-HD");
    // This record has no preset identifier, so its size has to decide: 1919.6 x 1080.4 rounds to
    // 1920 x 1080.
    record(*file, 4, {1919.6, 1080.4}, "Cloud", "/results/full.mp4");
    // Marked as not enhanced after it has been added. It must still be offered for export later,
    // but the file must not count as completely enhanced.
    record(*file, 4, {3840, 2160}, "Quality", "/results/x2.mp4")->setIsEnhanced(false);
    auto workspace = page(2, {file});
    VideoEnhanceConfigurationView* p = workspace->videoEnhanceConfigurationView();
    const QList<EnhanceSizeView*> presets = p->cloudResolutionViews();

    choose(p->cloudModeView());
    // The size is still 2x, 3840 x 2160, when the cloud is entered. The record of that size
    // belongs to quality, and a result never crosses over to another mode.
    expectStart(*workspace, *file, "x2 in the cloud");
    choose(presets.at(1));
    expectExport(*workspace, *file, "/results/hd.mp4", "HD whatever its size");
    EXPECT_FALSE(workspace->tipsView()->isVisibleTo(workspace.get())) << "a cloud result has no frame preview";
    choose(presets.at(2));
    expectExport(*workspace, *file, "/results/full.mp4", "full HD by rounded size");
    choose(presets.at(3));
    expectStart(*workspace, *file, "ultra HD");

    // Quality's 2x result: a preview run's, not finished.
    choose(workspace->qualityFirstView());
    expectExport(*workspace, *file, "/results/x2.mp4", "quality 2x");
    // Being enhanced and being completely enhanced are two questions: expectExport has just
    // confirmed the first for this same result.
    EXPECT_FALSE(file->isCompleteEnhanced());
}

TEST_F(SelectionTest, AVideoResultShowsItsFramesAndTheTipPromisesSixty)
{
    auto file = clip();
    const QString in = dir.filePath("frames/in");
    const QString out = dir.filePath("frames/out");
    QDir().mkpath(in);
    QDir().mkpath(out);
    // The recorded path is the folder of finished frames, and the two temporary paths are what the
    // preview reads its frames from.
    auto result = record(*file, 4, {3840, 2160}, "Speed", out);
    result->setInTempPath(in);
    result->setOutTempPath(out);
    auto workspace = page(2, {file});

    choose(workspace->speedFirstVIew());
    expectExport(*workspace, *file, out, "speed");
    // No run was started in this test. The page has to set up a job for the earlier result so that
    // the preview knows both frame folders.
    ASSERT_TRUE(workspace->job());
    EXPECT_EQ(workspace->job()->inpathTemp(), in);
    EXPECT_EQ(workspace->job()->outpathTemp(), out);
    EXPECT_EQ(workspace->previewBox()->currentWidget(), workspace->videoPrewView());
    auto* tip = workspace->tipsView()->findChild<QLabel*>();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text(), "You can preview up to 60 frames. Save the video to view the fully enhanced version.");
    EXPECT_TRUE(workspace->tipsView()->isVisibleTo(workspace.get()));

    choose(workspace->pixelx1View());
    expectStart(*workspace, *file, "1x");
    // Without a result there are no frames to show, so the frame preview must give way when the
    // size changes.
    EXPECT_NE(workspace->previewBox()->currentWidget(), workspace->videoPrewView());
    EXPECT_FALSE(workspace->tipsView()->isVisibleTo(workspace.get()));
}

TEST_F(SelectionTest, AnEditedCustomSizeWithoutItsOwnResultOffersAStartNotTheOldResult)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    // The custom box has to be chosen first; the edited size then belongs to it.
    workspace->didSelectCustomSize();
    workspace->sizeSelectUpdata(EnhancedFileViewController::makeSizeItem(400, 300, 0));
    startEngine({ended(0)});
    workspace->startEnhance();
    ASSERT_TRUE(runEnded(*workspace));
    const QString first = file->enhancedFilePaths();
    // The run must really produce the typed size, since the lookups below rely on this result
    // being 400 x 300.
    ASSERT_EQ(QImage(first).size(), QSize(400, 300));
    expectExport(*workspace, *file, first, "after the run");

    workspace->sizeSelectUpdata(EnhancedFileViewController::makeSizeItem(600, 450, 0));
    expectStart(*workspace, *file, "600 wide");
    // 400.4 rounds down and 299.6 rounds up, so both sides meet the 400 x 300 of the first result.
    workspace->sizeSelectUpdata(EnhancedFileViewController::makeSizeItem(400.4, 299.6, 0));
    expectExport(*workspace, *file, first, "400 wide again, matched by rounded size");
}

TEST_F(SelectionTest, AfterARunFourTimesOffersAStartAndTwiceShowsTheResultAgainWithoutASecondRun)
{
    auto file = photo("a.jpg");
    auto workspace = page(4, {file});
    // The tiles are clicked with the mouse below, so the page needs a real size and a finished
    // layout.
    workspace->resize(900, 700);
    workspace->show();
    QCoreApplication::processEvents();
    startEngine({ended(0)});
    workspace->enhanceExportBtn()->click();
    ASSERT_TRUE(runEnded(*workspace));
    const QString result = file->enhancedFilePaths();
    expectExport(*workspace, *file, result, "after the run");

    // The 4x choice must only put the result out of view. Its record stays with the file, which is
    // how 2x can bring it back.
    QTest::mouseClick(workspace->pixelx4View(), Qt::LeftButton);
    expectStart(*workspace, *file, "4x");
    QTest::mouseClick(workspace->pixelx2View(), Qt::LeftButton);
    expectExport(*workspace, *file, result, "2x again");
    // The start requests are counted at the engine: the one from the button is all there may be.
    // Together with the single record below, this shows that the result was looked up and not made
    // again.
    EXPECT_EQ(engine->bodies("/start").size(), 1) << "no second run";
    EXPECT_EQ(file->enhancdModels().size(), 1);
}

} // namespace
