// The workspace page without a run: set-up by tool, output names at a row, the engine model types, the file list.
#include "WorkspaceSupport.h"

#include "ViewController/EnhancedFileViewController/ImageSizeSelect/ImageSizeSelectViewController.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include <ZuDizudor/VyTButton.h>

#include <QPainter>

using namespace WorkspaceTest;

namespace {

// ---- Set-up ----------------------------------------------------------------------------------

struct SetUpCase
{
    const char* name;
    qint64 fileType;
    QList<quint64> tileTypes; // model1..model3, hidden ones left out
    const char* startTitle;
    const char* modeTitle;
    qint32 defaultModel;
    double maxWidth;
    // The engine keeps one delegate slot for each kind; this is the slot the page should fill.
    quint64 repairKind;
};

class WorkspaceSetUpTest : public Fixture, public ::testing::WithParamInterface<SetUpCase> {};

// Set-up must overwrite what the file brought along. The file starts with a known size and a model
// that is no tool's default, then the tiles, texts, size choice, engine slot and observer are
// checked in turn.
TEST_P(WorkspaceSetUpTest, TilesTextsSizeChooserDelegateAndObserver)
{
    const SetUpCase& c = GetParam();
    auto file = photo("clip.jpg");
    // Replaces the photo's real size with a round one whose double is easy to check: 1920 by 1080
    // at 2X gives 3840 by 2160.
    file->setSize(QSizeF(1920, 1080));
    // Model 3 is not the default in any of the cases (4 or 0), so finding the default later proves
    // that set-up changed it.
    file->setSelectedModel(3);
    auto workspace = page(c.fileType, {file});

    QList<quint64> shown;
    // Tiles are read in their fixed order and hidden ones skipped, so one list comparison covers
    // which tiles show, their order and their model types.
    for (EnhanceModelView* tile : {workspace->model1(), workspace->model2(), workspace->model3()}) {
        if (!tile->isHidden())
            shown << tile->modelType();
    }
    EXPECT_EQ(shown, c.tileTypes);
    EXPECT_EQ(workspace->enhanceExportBtn()->text(), c.startTitle);
    EXPECT_EQ(workspace->modeLabel()->text(), c.modeTitle);
    EXPECT_EQ(workspace->setupLabel()->text(), "AI Model");
    EXPECT_EQ(workspace->enhanceCountText()->text(), "0/1");
    EXPECT_EQ(file->selectedModel(), c.defaultModel) << "whatever it was before";
    ASSERT_TRUE(file->sizeItem());
    EXPECT_EQ(file->sizeItem()->size(), QSizeF(3840, 2160));
    EXPECT_EQ(file->sizeItem()->value(), 2);
    EXPECT_TRUE(workspace->pixelx2View()->isSelected());
    EXPECT_EQ(workspace->pixelx2View()->sizeLabel()->text(), "3840x2160");
    EXPECT_EQ(workspace->imageSizeSelectViewController()->maxWidth(), c.maxWidth);
    EXPECT_EQ(workspace->imageSizeSelectViewController()->minWidth(), 400);
    EXPECT_TRUE(RepairFileManager::defaultManager().delegateOf(c.repairKind)) << "the page took its kind's slot";

    // There is no event flush between the post and the check, so the page's observer has to run
    // inside post().
    NotificationCenter::defaultCenter().post(EnhancementStoppedNotification);
    EXPECT_TRUE(workspace->isBack());
}

// The two enhancers offer three tiles and start with model 4, the two colorizers offer two and
// start with model 0. The width limit and the engine slot depend only on photo or video: 30000 for
// photos, 8000 for videos.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WorkspaceSetUpTest,
    ::testing::Values(SetUpCase{"videoEnhance", 2, {0, 2, 3}, "Start enhancing", "AI Enhance", 4, 8000, VideoRepair},
                      SetUpCase{"videoColorize", 3, {0, 2}, "Start colorizing", "AI Colorize", 0, 8000, VideoRepair},
                      SetUpCase{"photoEnhance", 4, {0, 1, 2}, "Start enhancing", "AI Enhance", 4, 30000, PhotoRepair},
                      SetUpCase{"photoColorize", 5, {0, 2}, "Start colorizing", "AI Colorize", 0, 30000, PhotoRepair}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fixture, AnEmptyPageRegistersNothing)
{
    RepairFileManager& engine = RepairFileManager::defaultManager();
    auto before = std::make_shared<IgnoringRepairFileDelegate>();
    // A page of type 4 with a file would take this slot, so finding the same delegate afterwards
    // shows that set-up was skipped for an empty page.
    engine.setDelegateOf(PhotoRepair, before);
    auto workspace = page(4, {});
    EXPECT_EQ(engine.delegateOf(PhotoRepair), before);
    NotificationCenter::defaultCenter().post(EnhancementStoppedNotification);
    EXPECT_FALSE(workspace->isBack()) << "no observer";
    workspace->startEnhance();
    workspace->exportBtnClick();
    EXPECT_EQ(Utilities::currentSheet(), nullptr) << "Start and Export do nothing without a file";
    EXPECT_FALSE(workspace->isEnhancing());
}

TEST_F(Fixture, EditsReachTheEnginesListAndNullsAreSkipped)
{
    FileModelList& list = RepairFileManager::defaultManager().repairImageModels();
    auto a = photo("a.jpg");
    // The null entry stays in the engine's list for now; it is the page's fileModels() that has to
    // leave it out.
    list.replaceAll({a, nullptr});
    EnhancedFileViewController workspace;
    workspace.setFileModels(list);
    // Compares addresses, not contents: the page works on the engine's own list, so edits made
    // through the page show up in the engine and the other way round.
    EXPECT_EQ(&workspace.fileModelList(), &list);
    EXPECT_EQ(workspace.fileModels(), QList<std::shared_ptr<FileModel>>{a});
    auto b = photo("b.jpg");
    workspace.replaceFileModels({b});
    EXPECT_EQ(list.snapshot(), QList<std::shared_ptr<FileModel>>{b});
    // The list holds one file, so only index 0 is valid. Index 3 must be ignored rather than read
    // out of bounds.
    workspace.removeFileModel(3);
    EXPECT_EQ(list.size(), 1) << "an index past the end changes nothing";
    workspace.removeFileModel(0);
    EXPECT_TRUE(list.isEmpty());
}

// ---- Names -----------------------------------------------------------------------------------

// The names themselves are the local run's (tests/Classes/EnhanceRun): the page asks for the file
// at a row, in its own cache folder, as a photo or a video by its type.
TEST_F(Fixture, OutputNamesAreTheRunsForTheFileAtARow)
{
    auto file = photo("holiday.jpg");
    // This page is built by hand and not by page(), so no set-up chooses a model and the test has
    // to set the one that goes into the name.
    file->setSelectedModel(4);
    EnhancedFileViewController workspace;
    workspace.setFileModels(QList<std::shared_ptr<FileModel>>{file});
    workspace.setFileType(4);
    workspace.setEnhancedFolderPath(dir.filePath("cache"));
    // 128 and 96 are the photo's 64 by 48 doubled, since the file has no size item and 2X is the
    // fallback. The 4 between them is the model, not the page type: it stays 4 when the page
    // becomes type 2 below.
    EXPECT_EQ(workspace.enhancementOutputPath(0, {}), dir.filePath("cache/hy_128_4_96_1.jpg"));
    workspace.setFileType(2);
    workspace.setEnhancedFolderPath({});
    const QString cache = ModelHttpHelper::mccachePath() + "/";
    // With a suffix given, the name ends in that suffix and gets no extension.
    EXPECT_EQ(workspace.enhancementOutputPath(0, "outpathTemp"), cache + "hy_128_4_96_1_outpathTemp") << "no page folder: the engine's cache";
    EXPECT_EQ(workspace.enhancementOutputPath(5, {}), QString()) << "no file at that row";
}

// ---- Job numbers -----------------------------------------------------------------------------

TEST(WorkspaceJob, ModelsMapToEngineTypesByKind)
{
    struct Row
    {
        qint32 model;
        qint64 page;
        qint32 type;
        bool faces;
    };
    // The same model can mean different engine types: model 3 is type 3 on a photo page but 6 on a
    // video page, and model 4 is 1 or 7. Model 2 shares type 0 with model 0 and differs only by
    // the faces flag, so type and flag have to be checked together.
    for (const Row& r : {Row{0, 4, 0, false}, Row{1, 4, 1, false}, Row{2, 4, 0, true}, Row{2, 2, 0, true}, Row{3, 5, 3, false},
                         Row{3, 3, 6, false}, Row{4, 4, 1, false}, Row{4, 2, 7, false}, Row{6, 4, 6, false}}) {
        // The page type matters only through its photo flag, so pages 4 and 5 map alike, and so do
        // 2 and 3.
        const auto [type, faces] = enhanceEngineModel(r.model, enhancePageTraits(r.page).photo);
        EXPECT_EQ(type, r.type) << r.model << " on " << r.page;
        EXPECT_EQ(faces, r.faces) << r.model << " on " << r.page;
    }
}

// ---- File list -------------------------------------------------------------------------------

TEST(WorkspaceList, SizeTextsAndModelIcons)
{
    auto file = FileModel::create();
    EXPECT_EQ(EnhancedFileViewController::sizeText(*file), "2X") << "no size item";
    // The item's dimensions stay at 10 by 10, so the text depends on the value alone. 9 has no
    // text of its own and falls back to "2X", like a missing item.
    for (const auto& [value, text] : QList<std::pair<qint64, QString>>{{0, "C"}, {1, "1X"}, {3, "3X"}, {4, "4X"}, {9, "2X"}}) {
        file->setSizeItem(ImageSizeSelectItem::itemWithSize(QSizeF(10, 10), value));
        EXPECT_EQ(EnhancedFileViewController::sizeText(*file), text) << value;
    }
    // An empty name is how model 0 asks for no icon.
    EXPECT_EQ(EnhancedFileViewController::modelIconName(0), QString()) << "hidden";
    EXPECT_EQ(EnhancedFileViewController::modelIconName(1), "DenoiseImageModelIcon");
    EXPECT_EQ(EnhancedFileViewController::modelIconName(3), "FaceModleIcon");
    EXPECT_EQ(EnhancedFileViewController::modelIconName(4), "GeneralModelIcon");
    EXPECT_EQ(EnhancedFileViewController::modelIconName(8), "DenoiseVideoModelIcon");
    // The list holds upper-case extensions, and contains() is case-sensitive, so callers have to
    // match that case.
    const QStringList photos = EnhancedFileViewController::replaceFileTypes(true);
    for (const char* type : {"JPG", "JPEG", "PNG", "WEBP", "TIF", "TGA", "BMP", "JFIF"})
        EXPECT_TRUE(photos.contains(type)) << type;
    EXPECT_TRUE(EnhancedFileViewController::replaceFileTypes(false).contains("MOV"));
}

TEST_F(Fixture, AnImportStartsFromTheToolsDefaultModelAndStaleTagsDoNothing)
{
    auto first = photo("a.jpg");
    auto workspace = page(4, {first});
    // Gives the old file a model other than the default, so that a model carried over to the
    // import would show up as 3 instead of 4.
    first->setSelectedModel(3);
    auto imported = photo("b.png");
    // The import replaces the page's list instead of adding to it, so only the new file is left
    // afterwards.
    workspace->importFileFinished(imported);
    EXPECT_EQ(imported->selectedModel(), 4) << "shown as a new file, with the enhancer's default";
    EXPECT_EQ(workspace->fileModels(), QList<std::shared_ptr<FileModel>>{imported});
    EXPECT_TRUE(workspace->enhancdModel().isEmpty());

    // Tags are row numbers. With one file only tag 0 is valid, so a tick or a delete with tag 4
    // must leave the list alone.
    workspace->cellViewCheckBoxAction(4, true);
    workspace->cellViewDeleteAction(4);
    EXPECT_EQ(workspace->fileModels().size(), 1) << "a tag that names no file does nothing";
    workspace->cellViewDeleteAction(0);
    EXPECT_TRUE(workspace->fileModels().isEmpty());
    // After the delete there is no earlier file to take a model from, so the default has to come
    // from the page's tool.
    auto again = photo("c.png");
    workspace->importFileFinished(again);
    EXPECT_EQ(again->selectedModel(), 4) << "into an empty page";
}

TEST(WorkspaceImage, PixelTextCutsTheSides)
{
    // The fractions are dropped, not rounded: 1000.7 becomes 1000, where rounding would give 1001.
    EXPECT_EQ(EnhancedFileViewController::pixelText(QSizeF(1000.7, 750.2)), "1000x750");
}

} // namespace
