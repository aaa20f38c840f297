/*
 * Checks how the add-file page clears itself, and the static state the import screens share.
 * Clearing replaces the drop zone later, from the event loop, and ending a tool drops its delegate
 * while that tool is current. The counter and the navigation settings are static, so they are used
 * from several threads here and outlive each test.
 */
#include "ViewController/AddFileViewController/AddFileViewController.h"

#include <gtest/gtest.h>

#include <thread>

#include "CustomUI/View/AddFileView.h"
#include "Manager/RepairFileDelegate.h"
#include "Manager/RepairFileManager.h"
#include "TestSupport.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/ImportWindowController.h"

namespace {

TEST(AddFilePage, RemoveAllRemakesTheZoneOnTheMainQueueOnly)
{
    AddFileViewController page;
    page.setFileType(VideoRepair);
    page.view();
    // A QPointer turns null when its view is destroyed, so the wait below also ends if the new
    // zone is allocated at the old address.
    QPointer<AddFileView> zone = page.addFileView();
    ASSERT_FALSE(zone.isNull());
    page.removeAll();
    EXPECT_EQ(page.addFileView(), zone.data()); // returns at once
    EXPECT_TRUE(TestSupport::waitUntil([&] { return page.addFileView() != zone.data(); }));
    EXPECT_TRUE(page.isShowingEmptyState());
}

TEST(AddFilePage, RemoveEndAllActsOnlyForTheCurrentTool)
{
    RepairFileManager& engine = RepairFileManager::defaultManager();
    auto delegate = std::make_shared<IgnoringRepairFileDelegate>();
    engine.setDocumentDelegate(delegate);
    AddFileViewController page;
    page.setFileType(DocumentRepair);

    // The page belongs to DocumentRepair, so its delegate must survive while PhotoRepair is
    // current. Both calls return false; the delegate tells the two cases apart.
    NavigationItemView::setCurrentFunction(PhotoRepair);
    EXPECT_FALSE(page.removeEndAll());
    EXPECT_EQ(engine.documentDelegate(), delegate);

    NavigationItemView::setCurrentFunction(DocumentRepair);
    EXPECT_FALSE(page.removeEndAll());
    EXPECT_EQ(engine.documentDelegate(), nullptr);
    NavigationItemView::setCurrentFunction(8);
}

TEST(ImportSheetCounter, AddsItsArgumentFromAnyThread)
{
    const qint32 before = ImportWindowController::oversizeFileCount();
    // The setter adds its argument: 1000 times 1 plus 1000 times 2 makes 3000. A lost update would
    // leave the sum short.
    std::thread a([] { for (int i = 0; i < 1000; ++i) ImportWindowController::setOversizeFileCount(1); });
    std::thread b([] { for (int i = 0; i < 1000; ++i) ImportWindowController::setOversizeFileCount(2); });
    a.join();
    b.join();
    EXPECT_EQ(ImportWindowController::oversizeFileCount(), before + 3000);
}

TEST(NavigationState, SettersStoreTheirArgumentWhileAnotherThreadReads)
{
    std::atomic<bool> done{false};
    std::atomic<bool> sawOther{false};
    std::thread reader([&] {
        while (!done) {
            const quint64 v = NavigationItemView::currentFunction();
            // These are the values the loop below stores; the value present when the reader starts
            // must be one of them too.
            if (v != 0 && v != 1 && v != 6 && v != 7 && v != 8)
                sawOther = true;
        }
    });
    // Remainders 4, 3 and 2 store 8, 7 and 6; the rest store i % 2, so i = 5 stores 1 and i = 6
    // stores 0.
    for (int i = 0; i < 10000; ++i)
        NavigationItemView::setCurrentFunction(quint64((i % 5) == 4 ? 8 : (i % 5) == 3 ? 7 : (i % 5) == 2 ? 6 : i % 2));
    // Must come before join(), or the reader would never leave its loop.
    done = true;
    reader.join();
    EXPECT_FALSE(sawOther);
    NavigationItemView::setCurrentNavigationType(2);
    NavigationItemView::setActionNameType(1);
    NavigationItemView::setCurrentFunction(8);
    EXPECT_EQ(NavigationItemView::currentNavigationType(), 2u);
    EXPECT_EQ(NavigationItemView::actionNameType(), 1u);
    EXPECT_EQ(NavigationItemView::currentFunction(), 8u);
    NavigationItemView::setCurrentNavigationType(0);
    NavigationItemView::setActionNameType(0);
}

} // namespace
