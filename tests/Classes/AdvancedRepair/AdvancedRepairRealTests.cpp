// The card's Advanced Repair with the real video service: a clip cut before its index fails the
// quick repair, and a whole clip of the same camera as the sample brings it back.
#include "../RepairLoop/RepairLoopSupport.h"
#include "RealFixtures.h"

#include <QApplication>
#include <QLabel>

#include <ZuDizudor/VyTButton.h>

#include "Utilities/Localization.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/RepairFileCollectionVC/FileCollectionViewController.h"
#include "ViewController/RepairFileCollectionVC/RepairFileCollectionViewItem.h"
#include "WindowController/AdvancedFixWindowController.h"
#include "WindowController/AlertWindowController.h"

namespace {

using namespace RepairLoopSupport;
using namespace RealFixtures;
using namespace std::chrono_literals;

// SetUp puts a real collection page over the engine, and the test then works through the page's
// cards and sheets. Real processes answer in their own time while the cards' timers follow an
// installed clock, so settle() has to drive both.
class AdvancedRepairRealTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp(); // no service is mapped: the real executables of the build answer
        engine().killAllServer();
        RepairFileManager::setVideoStartTime(1.0);
        installClock();
        resetEngine();
        ASSERT_TRUE(QDir().mkpath(root.filePath("src")));
        main.resize(900, 700);
        main.show();
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(&main);
        NavigationItemView::setCurrentFunction(VideoRepair);
        page = std::make_unique<FileCollectionViewController>(VideoRepair, &main);
        page->resize(900, 700);
        page->show();
        page->setFileModels(engine().fileRepairVideoModels());
        engine().setDelegateOf(VideoRepair, page->repairDelegate());
    }

    void TearDown() override
    {
        // Alerts go first, while the main window is still set. The engine stops before the page is
        // destroyed because SetUp registered the page's delegate with it; the other way round, a
        // late engine callback could reach a deleted page.
        closeAlerts();
        stopEngine();
        page.reset();
        TestSupport::flushEvents();
        RepairFileManager::setVideoStartTime(0);
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        NavigationItemView::setCurrentFunction(8);
        Fixture::TearDown();
    }

    static void closeAlerts()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<AlertWindowController*>(widget); alert && alert->isVisible())
                alert->closeSheetWindow();
        }
        TestSupport::flushEvents();
    }

    // The clock moves while no repair runs (the cards' presentations), and during a repair only
    // over the pause of an early-answer restart (the service dropped, then a wait): the calls'
    // time limits stand.
    bool settle(const std::function<bool()>& pred)
    {
        // The limit is measured on the real steady clock, so the jumps of the installed clock
        // below don't use it up.
        const auto end = std::chrono::steady_clock::now() + 240s;
        bool seen = false;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return pred();
            TestSupport::flushEvents(1);
            std::this_thread::sleep_for(5ms);
            if (!engine().repairingVideo()) {
                clock->advance(250ms);
            } else if (engine().videoService()) {
                // Remembers that the service was up during this repair. A later loop that finds it
                // gone while something waits on the clock is then a restart pause, not a service
                // yet to start. Clearing the flag after the jump gives one advance per drop.
                seen = true;
            } else if (seen && clock->waitingCount() > 0) {
                clock->advance(RepairFileManager::restartPause);
                seen = false;
            }
        }
        return true;
    }

    // Declared before page, so it outlives page even if TearDown is cut short: the page has this
    // window as its parent and must not be deleted by both.
    QWidget main;
    std::unique_ptr<FileCollectionViewController> page;
};

TEST_F(AdvancedRepairRealTest, ClipCutBeforeItsIndexComesBackWithASample)
{
    const QString damaged = src("holiday.mp4");
    const QString sample = root.filePath("sample.mp4");
    ClipSpec params;
    params.seconds = 2;
    ASSERT_TRUE(writeClip(damaged, params));
    ASSERT_TRUE(writeAll(damaged, cutAt(readAll(damaged), 0.7)));
    // Only the length changes, so the sample keeps the damaged clip's other settings.
    params.seconds = 1;
    ASSERT_TRUE(writeClip(sample, params));
    // Read after the cut: the last check compares against the damaged bytes, not the whole clip.
    const QByteArray original = readAll(damaged);

    ASSERT_NE(engine().importFile(damaged, true), nullptr);
    TestSupport::flushEvents();
    const auto file = engine().fileRepairVideoModels().snapshot().value(0);
    ASSERT_TRUE(file);
    page->repairAllButton()->click();
    ASSERT_TRUE(settle([&] { return file->displayStatus() == 7 && !page->repairingFile(); }));
    closeAlerts();

    page->cardAt(0)->proRepairAction();
    AdvancedFixWindowController* sheet = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* s = qobject_cast<AdvancedFixWindowController*>(widget); s && s->isVisible())
            sheet = s;
    }
    ASSERT_NE(sheet, nullptr);
    sheet->chooseSample(sample);
    sheet->stratAction();
    // Accepts a status above 6 as well, so a run that ends otherwise stops the wait and fails on
    // the next line instead of using up the whole limit.
    ASSERT_TRUE(settle([&] { return file->status() >= 6 && !page->hasActiveRepairProgressPresentation(); }));
    ASSERT_EQ(file->status(), 6u);
    EXPECT_EQ(page->cardAt(0)->findChild<QLabel*>("statusText")->text(), localizedString("Advanced repair successful"));
    const auto outputs = file->repairedModel()->advanceRepairedFiles();
    ASSERT_FALSE(outputs.isEmpty());
    const DecodeReport report = decodeAll(outputs.first()->filePath());
    EXPECT_TRUE(report.opened);
    EXPECT_GT(report.videoFrames, 0);
    EXPECT_EQ(report.problems, 0) << report.messages.join("\n").toStdString();
    EXPECT_EQ(readAll(damaged), original) << "the user's file stays as it was";
}

} // namespace
