/*
 * Drives the add-file page through what an import reports to it: the call that ends the reading of
 * files, and the notification that carries the number of files imported. The first must swap the
 * drop zone for an embedded repair list that works on the engine's own data, the second may only
 * raise a toast. The engine, the current tool and the clock are shared by the whole process, so
 * the fixture sets them before each test and puts them back afterwards. The sample buttons are
 * checked for each kind of file.
 */
#include "ViewController/AddFileViewController/AddFileViewController.h"

#include <gtest/gtest.h>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include "CustomUI/View/ShadowPanelView.h"
#include "Dispatch.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "WindowController/ImportWindowController.h"

namespace {

// Each test starts with VideoRepair as the current tool, an empty engine and a clock that moves
// only when told to.
class AddFilePageFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(clock);
        NavigationItemView::setCurrentFunction(VideoRepair);
        engine().removeAll();
    }
    void TearDown() override
    {
        // The engine is emptied and the queued events are run while the manual clock is still in
        // place, so nothing left over from a test runs under the next one's settings.
        engine().removeAll();
        TestSupport::flushEvents();
        NavigationItemView::setCurrentFunction(8);
        DispatchClock::setCurrent(nullptr);
    }
    static RepairFileManager& engine() { return RepairFileManager::defaultManager(); }
    std::shared_ptr<ManualClock> clock;
};

// After an import that added files the page embeds the repair list over the zone; the list shows
// the engine's own list and receives the engine's callbacks of the kind.
TEST_F(AddFilePageFlowTest, AnImportThatAddedFilesEmbedsTheRepairList)
{
    int titleBarPosts = 0;
    // Adds one only for posts whose "change" value is true, so a post that switches the colour
    // back would not be counted.
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        titlebarColor, [&](const QString&, const QVariantMap& info, const void*) { titleBarPosts += info.value("change").toBool(); });
    AddFileViewController page;
    page.setFileType(VideoRepair);
    page.view()->resize(1000, 700);

    page.isGetFileInfo(false, false);
    EXPECT_EQ(page.collectionViewController(), nullptr) << "nothing added: the zone stays";
    EXPECT_FALSE(page.addFileContainer()->isHidden());

    auto model = FileModel::create();
    model->setFilePath("/nowhere/a.mp4");
    model->setFileType(VideoRepair);
    // The file goes into one engine list and its view model into the other, and the count is set
    // to match. This stands in for a real import and must be complete before the page is told
    // about it.
    auto viewModel = FileViewModel::create(model);
    engine().repairVideoModels().append(model);
    engine().fileRepairVideoModels().append(viewModel);
    engine().setRepairVideoCount(1);
    page.isGetFileInfo(true, true);
    FileCollectionViewController* list = page.collectionViewController();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(titleBarPosts, 1);
    EXPECT_TRUE(page.addFileContainer()->isHidden());
    EXPECT_TRUE(list->fileFromDrag());
    // Compares addresses: the list must show the engine's own container and not a copy, or later
    // changes in the engine would not reach it.
    EXPECT_EQ(&list->fileModels(), &engine().fileRepairVideoModels());
    // The list hands out its delegate weakly. Locking it and comparing pointers proves that the
    // engine reports to this very list.
    EXPECT_EQ(engine().videoDelegate().get(), list->repairDelegate().lock().get());
    ASSERT_NE(list->cardAt(0), nullptr);
    EXPECT_EQ(list->cardAt(0)->viewModel(), viewModel);
    EXPECT_FALSE(page.isShowingEmptyState());
    EXPECT_EQ(page.fileCount(), 1);
    // The observer captures a local counter by reference, so it must be gone before the test
    // returns.
    NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(AddFilePageFlowTest, SampleButtonsFollowTheKind)
{
    // Each sample is named by its file when the pointer rests on it and to a screen reader,
    // pictured or not.
    // Audio has two samples: no third button is shown (neither a sliver nor a copy of the second),
    // and the two shown sit centred under the hint.
    const struct { RepairFileType kind; bool third; const char* first; } rows[] = {
        {VideoRepair, true, "Can't play 1.mp4"}, {PhotoRepair, true, "Wrong Color.jpg"},
        {DocumentRepair, true, "Mendcraft1.docx"}, {AudioRepair, false, "AudioRepair1.mp3"}};
    for (const auto& row : rows) {
        AddFileViewController page;
        page.setFileType(row.kind);
        page.view();
        page.show();
        page.resize(1000, 700);
        EXPECT_EQ(page.sampleButton(1)->width(), 84) << row.kind;
        // The third button keeps its width of 84 even for audio, where it is hidden, so its
        // visibility has to be tested separately.
        EXPECT_EQ(page.sampleButton(3)->width(), 84) << row.kind;
        EXPECT_EQ(!page.sampleButton(3)->isHidden(), row.third) << row.kind;
        const VyTButton* last = page.sampleButton(row.third ? 3 : 2);
        // Equal margins on a page 1000 wide: with a left margin m the last button ends at 1000 -
        // m, and right() is one less, so the two add up to 999 whatever m is.
        EXPECT_EQ(page.sampleButton(1)->x() + last->geometry().right(), 1000 - 1) << "centred: " << row.kind;
        EXPECT_EQ(page.sampleButton(1)->toolTip(), QString::fromUtf8(row.first)) << row.kind;
        EXPECT_EQ(page.sampleButton(1)->accessibleName(), QString::fromUtf8(row.first)) << row.kind;
    }
}

TEST_F(AddFilePageFlowTest, ToastOnlyForFilesAdded)
{
    for (const qint64 count : {qint64(0), qint64(3)}) {
        AddFileViewController page;
        page.setFileType(PhotoRepair); // not the current tool: the zone is left alone
        page.view();
        NotificationCenter::defaultCenter().post(kImportFileFinishedNotification, {{kImportSucceedCountKey, count}});
        TestSupport::flushEvents();
        // The toast is found by its object name. A count of 0 must not create one, while a count
        // of 3 must.
        EXPECT_EQ(page.findChild<ShadowPanelView*>("successToast") != nullptr, count != 0) << count;
        EXPECT_FALSE(page.addFileContainer()->isHidden());
    }
}

} // namespace
