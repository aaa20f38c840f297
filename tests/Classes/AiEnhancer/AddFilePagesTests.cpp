// The enhancement add-file pages: page types with their texts, samples, cover and movies, the
// sample buttons, the preview card and the hand-over to the workspace when an import finishes;
// the older page of the photo and video sub-home likewise.
#include "AiEnhancerTestSupport.h"

#include <QLabel>
#include <QPushButton>

#include "CustomUI/Button/ImgGradientTextButton.h"
#include "CustomUI/View/CardPlayerView.h"
#include "Model/FileModel.h"
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTLinkTextField.h>
#include "NotificationCenter.h"
#include "CustomUI/View/QeImageView.h"
#include "Model/ImportFailItem.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "ViewController/EnhanceFileViewController/EnhanceFileViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "WindowController/ImportWindowController.h"

namespace {

using namespace AiTest;

// Each test builds its page with makePage as a child of main. A test that needs a second page
// deletes the first one itself.
class AddFilePageTest : public Fixture
{
protected:
    void TearDown() override
    {
        // The page goes before the base class clears the main window, the current sheet and the
        // engine's lists, so it never sees them half torn down. After a test that deleted its page
        // the pointer is null and the delete does nothing.
        delete page.data();
        Fixture::TearDown();
    }

    // The tool page types are global, so they are set before the page is created and before
    // setFileType turns the kind into a page type. The other tool's type is set too, which lets a
    // test show that it has no influence.
    AIEnhanceAddFileViewController& makePage(quint64 kind, qint64 videoPageType, qint64 imagePageType)
    {
        Utilities::setVideoPageType(videoPageType);
        Utilities::setImagePageType(imagePageType);
        // Assigning here does not delete an earlier page. That page would stay alive under main
        // and still answer notifications.
        page = new AIEnhanceAddFileViewController(&main);
        page->setFileType(kind);
        page->setGeometry(0, 40, 1300, 800);
        page->view();
        page->show();
        return *page;
    }

    // A missing child is recorded as a failure with its name, but the null pointer is still
    // returned, because a fatal assertion cannot be used in a function that returns a value.
    template <class T = QWidget>
    T* child(const char* name) const
    {
        T* found = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString image(const char* name) const { return child(name)->property("imageName").toString(); }

    // Turns null by itself when the page is deleted, whether by a test, by TearDown or by its
    // parent.
    QPointer<AIEnhanceAddFileViewController> page;
};

// The first three values after the name are the input; the rest is what the page must show for it.
struct PageCase
{
    const char* name;
    quint64 kind;
    qint64 videoPageType;
    qint64 imagePageType;
    // Follows from the kind and that kind's own tool page type: for videos (kind 0) 1 gives 2 and
    // 2 gives 3, for photos (kind 1) 1 gives 4 and 2 gives 5.
    quint64 pageType;
    const char* buttonText;
    const char* line;
    const char* firstSample;
    const char* cover;
    const char* movies; // enter[,exit]
};

class AddFilePageTypeTest : public AddFilePageTest, public ::testing::WithParamInterface<PageCase> {};

// Enhance and colorize pages differ in their cover widget and in their players: enhance has one
// looping player, colorize has a pair for entering and leaving. The test checks that the widgets
// of the other sort are hidden or were not created.
TEST_P(AddFilePageTypeTest, KindAndToolPageTypeGiveThePageAndItsContent)
{
    const PageCase& c = GetParam();
    makePage(c.kind, c.videoPageType, c.imagePageType);
    EXPECT_EQ(page->fileType(), c.pageType);
    EXPECT_EQ(child<ImgGradientTextButton>("addButton")->buttonText(), c.buttonText);
    EXPECT_EQ(child<QLabel>("addText")->text(), c.line);
    EXPECT_EQ(image("testSampleBtn_1"), c.firstSample);
    EXPECT_EQ(child("testSampleBtn_3")->width(), 84);
    EXPECT_GE(page->minimumHeight(), 700);
    EXPECT_EQ(page->addFileView()->virtualLineInsets(), (VyEdgeInsets{103, 204, 103, 204}));
    EXPECT_EQ(page->addFileView()->fileDelegate(), page.data());

    // Page types 3 (videos) and 5 (photos) are the colorize pages; 2 and 4 are the enhance pages.
    const bool colorize = c.pageType == 3 || c.pageType == 5;
    EXPECT_EQ(image(colorize ? "colorizerCoverImg" : "coverImg"), c.cover);
    EXPECT_EQ(child("coverImg")->isHidden(), colorize);
    EXPECT_EQ(child("coverImg_right")->isHidden(), colorize);
    // An enhance page gives a list of one movie. For a colorize page
    // "photo_coloring1,photo_coloring2" splits into the enter movie at 0 and the exit movie at 1.
    const QStringList movies = QString::fromLatin1(c.movies).split(',');
    if (colorize) {
        EXPECT_EQ(page->playerView(), nullptr);
        EXPECT_EQ(page->enterPlayerView()->property("movieName").toString(), movies.value(0));
        EXPECT_EQ(page->exitPlayerView()->property("movieName").toString(), movies.value(1));
    } else {
        EXPECT_EQ(page->playerView()->property("movieName").toString(), movies.value(0));
        EXPECT_EQ(page->enterPlayerView(), nullptr);
    }
}

// Two cases also give the other tool a page type that must be ignored: photoEnhance has video type
// 2 and image type 1, and still has to become page 4, not a colorize page.
INSTANTIATE_TEST_SUITE_P(
    PageTypes, AddFilePageTypeTest,
    ::testing::Values(PageCase{"videoEnhance", 0, 1, 0, 2, "Add Video(s)", "No videos? Try one of these:",
                               "AIAddFile-video1", "AIAddFile-ve", "video_enhance_small"},
                      PageCase{"videoColorize", 0, 2, 1, 3, "Add Video(s)", "No videos? Try one of these:",
                               "AIAddFile-video4", "AIAddFile-vc", "video_coloring1,video_coloring2"},
                      PageCase{"photoEnhance", 1, 2, 1, 4, "Add Photo(s)", "No photos? Try one of these:",
                               "AIAddFile-image1", "AIAddFile-ie", "photo_enhance_small"},
                      PageCase{"photoColorize", 1, 0, 2, 5, "Add Photo(s)", "No photos? Try one of these:",
                               "AIAddFile-image4", "AIAddFile-ic", "photo_coloring1,photo_coloring2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The files an enhancement import left out are listed by the page the user added them from, the
// older page as this one; a page not on screen leaves them to the page that is.
TEST_F(AddFilePageTest, LeftOutFilesOpenTheFailureSheetOnThePageOnScreen)
{
    const QVariantMap failure{
        {"failItems", QVariantList{QVariant::fromValue(ImportFailItem{"/photos/locked.jpg", ImportFailItem::NoPermission})}},
        {"noneSuccessItems", true}};
    // The older page is not the fixture's page, so it lives on the stack and is reused for all
    // three rounds. Giving its view a new parent hides it; the loop then decides when it is
    // visible.
    EnhanceFileViewController older;
    older.setFileType(4);
    older.view()->setParent(&main);
    for (const int shown : {0, 1, 2}) { // none, this page, the older page
        makePage(1, 0, 1);
        page->setVisible(shown == 1);
        older.view()->setVisible(shown == 2);
        NotificationCenter::defaultCenter().post(kImportFileFailedDetailNotification, failure);
        // Lets work that the notification queued run before the current sheet is looked at.
        TestSupport::flushEvents();
        // The cast gives null both for no sheet and for a sheet of another class, so the round
        // with no page on screen needs no special case.
        auto* sheet = qobject_cast<ImportFailDetailWindowController*>(Utilities::currentSheet());
        EXPECT_EQ(sheet != nullptr, shown != 0) << shown;
        if (sheet) {
            EXPECT_EQ(sheet->failItems().value(0).reason, quint64(ImportFailItem::NoPermission));
            // Without closing it, the sheet would still be the current one in the next round and
            // would be taken for a new one.
            sheet->closeSheetWindow();
            TestSupport::flushEvents();
        }
        // makePage does not remove the earlier page, which would otherwise receive the next
        // round's notification as well.
        delete page.data();
    }
}

// The arguments are kind, video page type and image page type. For (1, 1, 0) the photo kind finds
// its own type 0 and stays 1, though the video type is set; 7 is neither kind and comes back
// unchanged.
TEST_F(AddFilePageTest, AKindWithoutAToolPageTypeStaysAsItIs)
{
    EXPECT_EQ(AIEnhanceAddFileViewController::pageTypeFor(1, 1, 0), 1u);
    EXPECT_EQ(AIEnhanceAddFileViewController::pageTypeFor(0, 0, 2), 0u);
    EXPECT_EQ(AIEnhanceAddFileViewController::pageTypeFor(7, 1, 1), 7u);
}

TEST_F(AddFilePageTest, SampleButtonsReportOneTwoAndThree)
{
    makePage(1, 0, 1);
    for (int i = 1; i <= 3; ++i) {
        // The temporary name lives until the end of the whole expression, so the pointer passed to
        // child is still valid during the lookup.
        child<QPushButton>(QStringLiteral("testSampleBtn_%1").arg(i).toLatin1().constData())->click();
        // An alert raised by one sample must not be in the way of the next click.
        closeAlerts();
    }
    QStringList labels;
    for (const VyGALogEvent& e : VyGALogManager::shared().recordedEvents()) {
        // The sample's number is the part of the label after its last underscore. Collecting the
        // parts in recorded order also checks that each click reported once.
        if (e.action == QLatin1String("PhotoEnhTry"))
            labels << e.label.section('_', -1);
    }
    EXPECT_EQ(labels, (QStringList{"1", "2", "3"}));
}

// Ends of movies are produced by calling endOfMedia, so the test does not wait for real playback.
TEST_F(AddFilePageTest, ThePreviewCardLoopsTheEnhanceDemoAndPlaysTheColorizePairOnce)
{
    makePage(0, 1, 0);
    CardPlayerView* demo = page->playerView();
    page->playerEntered();
    EXPECT_TRUE(demo->isVisible() && demo->isPlaying());
    EXPECT_TRUE(child("coverImg")->isHidden());
    demo->endOfMedia();
    EXPECT_TRUE(demo->isPlaying());
    page->playerExited();
    EXPECT_TRUE(demo->isHidden());
    // A player that still watched for the end could start its loop again while hidden.
    EXPECT_FALSE(demo->isObservingEnd());
    EXPECT_FALSE(child("coverImg")->isHidden());
    // The colorize half needs a page of another type, and makePage would leave this one alive.
    delete page.data();

    makePage(1, 0, 2);
    CardPlayerView* in = page->enterPlayerView();
    CardPlayerView* out = page->exitPlayerView();
    page->playerEntered();
    EXPECT_TRUE(child("enhancePlayerBorderView")->isHidden());
    EXPECT_TRUE(in->isVisible());
    // The enter movie stops but stays visible, so its last frame remains on the card until the
    // pointer leaves.
    in->endOfMedia();
    EXPECT_FALSE(in->isPlaying());
    EXPECT_TRUE(in->isVisible());
    page->playerExited();
    EXPECT_TRUE(out->isVisible() && in->isHidden());
    // Only the end of the exit movie brings the still cover back; leaving the card merely swaps
    // the two players.
    out->endOfMedia();
    EXPECT_TRUE(out->isHidden());
    EXPECT_FALSE(child("colorizerCoverImg")->isHidden());
    EXPECT_EQ(image("colorizerCoverImg"), "AIAddFile-ic");
}

struct ImportCase
{
    const char* name;
    quint64 currentFunction;
    quint64 kind;
    qint64 videoPageType;
    qint64 imagePageType;
    // True where the page's kind equals the current function, since both tools' pages hear the
    // same notification.
    bool takesIt;
};

class AddFileImportTest : public AddFilePageTest, public ::testing::WithParamInterface<ImportCase> {};

// The notification carries no kind, so the page has to compare its own kind with the current
// function to know whether the import is meant for it.
TEST_P(AddFileImportTest, TheFirstFinishedImportOfTheToolPlacesOneWorkspace)
{
    const ImportCase& c = GetParam();
    makePage(c.kind, c.videoPageType, c.imagePageType);
    NavigationItemView::setCurrentFunction(c.currentFunction);
    NotificationCenter::defaultCenter().post(kImportEnhanceFileFinishedNotification);
    // The second post arrives before events are flushed. It must not place a second workspace,
    // which the count of children below checks.
    NotificationCenter::defaultCenter().post(kImportEnhanceFileFinishedNotification);
    TestSupport::flushEvents();
    EnhancedFileViewController* workspace = page->enhancedFileViewController();
    EXPECT_EQ(workspace != nullptr, c.takesIt);
    EXPECT_EQ(page->findChildren<EnhancedFileViewController*>().size(), c.takesIt ? 1 : 0);
    EXPECT_EQ(child("addFileContainer")->isHidden(), c.takesIt);
    if (!workspace)
        return;
    EXPECT_EQ(workspace->fileType(), qint64(page->fileType()));
    RepairFileManager& engine = RepairFileManager::defaultManager();
    FileModelList& list = c.kind == 1 ? engine.repairImageModels() : engine.repairVideoModels();
    EXPECT_EQ(workspace->fileModels(), list.snapshot());
    // Comparing addresses shows that later changes to the engine's list reach the workspace; equal
    // contents alone would not prove it.
    EXPECT_EQ(&workspace->fileModelList(), &list); // the engine's own list, not a copy

    // Nothing is compared afterwards: the call just has to return with a workspace in place.
    page->refresh();
}

INSTANTIATE_TEST_SUITE_P(Imports, AddFileImportTest,
                         ::testing::Values(ImportCase{"photoPageOfThePhotoTool", 1, 1, 0, 1, true},
                                           ImportCase{"photoColorizeOfThePhotoTool", 1, 1, 0, 2, true},
                                           ImportCase{"videoPageOfTheVideoTool", 0, 0, 2, 0, true},
                                           ImportCase{"photoPageWhileTheVideoToolIsCurrent", 0, 1, 0, 1, false},
                                           ImportCase{"videoPageWhileThePhotoToolIsCurrent", 1, 0, 1, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---- The older page ----------------------------------------------------------------------------

struct OlderCase
{
    const char* name;
    quint64 pageType;
    const char* addTitle;
    const char* logo;
    const char* firstSample;
};

// Here the page type is set directly. The global tool page types stay at the fixture's 0 and play
// no part.
class OlderPageTest : public Fixture, public ::testing::WithParamInterface<OlderCase> {};

TEST_P(OlderPageTest, ShowsItsTypesTextsIconsAndTaggedSamples)
{
    const OlderCase& c = GetParam();
    EnhanceFileViewController page;
    page.setFileType(c.pageType);
    QWidget* view = page.view();
    EXPECT_EQ(view->findChild<VyTButton*>("addButton")->text(), c.addTitle);
    EXPECT_EQ(view->findChild<QeImageView*>("addFileIcon")->imageName(), "DottedLine");
    EXPECT_EQ(view->findChild<QeImageView*>("addIconImage")->imageName(), c.logo);
    EXPECT_EQ(view->findChild<VyTLinkTextField*>("addFileText")->stringValue(), "Get started with our samples.");
    for (int i = 1; i <= 3; ++i) {
        auto* sample = view->findChild<QWidget*>(QStringLiteral("testSampleBtn_%1").arg(i));
        EXPECT_EQ(sample->property("tag").toInt(), i);
        // All three samples must carry their number as tag, but the table holds an image name for
        // the first one alone.
        if (i == 1) {
            EXPECT_EQ(sample->property("imageName").toString(), c.firstSample);
        }
    }
    EXPECT_EQ(page.addFileView()->virtualLineInsets(), (VyEdgeInsets{64, 24, 24, 24}));
    EXPECT_EQ(page.addFileView()->fileType(), c.pageType);
}

INSTANTIATE_TEST_SUITE_P(
    PageTypes, OlderPageTest,
    ::testing::Values(OlderCase{"videoEnhance", 2, "Add/Drag Video", "Logo_videoEnhance", "VideoEnhanceTest_1"},
                      OlderCase{"videoColorize", 3, "Add/Drag Video", "Logo_videoColor", "VideoColorTest_1"},
                      OlderCase{"photoEnhance", 4, "Add/Drag Photo", "Logo_ImageEnhance", "ImageEnhanceTest_1"},
                      OlderCase{"photoColorize", 5, "Add/Drag Photo", "Logo_ImageColor", "ImageColorTest_1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A separate suite for the test without parameters, as OlderPageTest runs its tests once per table
// case.
class OlderPageOnly : public Fixture {};

TEST_F(OlderPageOnly, ADropWithFilesHidesTheDropZoneAndTheImportRefreshesTheWorkspaceAtOnce)
{
    EnhanceFileViewController page;
    page.setFileType(4);
    QWidget* view = page.view();
    view->resize(960, 700);
    auto* container = view->findChild<QWidget*>("addFileContainer");
    // The second argument is true in both calls, so the first one alone decides whether the drop
    // zone goes.
    page.isGetFileInfo(false, true);
    EXPECT_FALSE(container->isHidden());
    page.isGetFileInfo(true, true);
    EXPECT_TRUE(container->isHidden());

    NavigationItemView::setCurrentFunction(0);
    // Events are deliberately not flushed after the posts in this test, so a workspace found below
    // was placed during the post itself.
    NotificationCenter::defaultCenter().post(kImportEnhanceFileFinishedNotification);
    EXPECT_EQ(page.enhancedFileViewController(), nullptr) << "the video tool is current";
    NavigationItemView::setCurrentFunction(1);
    NotificationCenter::defaultCenter().post(kImportEnhanceFileFinishedNotification);
    EnhancedFileViewController* workspace = page.enhancedFileViewController();
    ASSERT_NE(workspace, nullptr) << "on the posting thread, without waiting for the main queue";
    EXPECT_EQ(workspace->fileModels(), RepairFileManager::defaultManager().repairImageModels().snapshot());
    // A further import has to keep the existing workspace rather than replace it.
    NotificationCenter::defaultCenter().post(kImportEnhanceFileFinishedNotification);
    EXPECT_EQ(page.enhancedFileViewController(), workspace);
    page.refresh();
}

} // namespace
