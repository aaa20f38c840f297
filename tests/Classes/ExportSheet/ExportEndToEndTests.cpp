// Once through for real: a clip cut short with its index in front, repaired by the video service,
// then saved twice into one folder through the export sheet.
#include "../ServiceConnection/ServiceConnectionSupport.h"
#include "ExportSheetSupport.h"
#include "RealFixtures.h"

#include "Manager/RepairFileManager.h"

namespace {

// Repairs and exports with the real service executables, while the clock, the free space and the
// opening of folders are under the test's control.
class ExportEndToEndTest : public ServiceTest::Fixture
{
protected:
    QWidget main;
    QList<QUrl> opened;

    void SetUp() override
    {
        ServiceTest::Fixture::SetUp(); // no service is mapped: the build's real executables answer
        // Ends services that an earlier test may have left running, so the repair starts its own.
        RepairFileManager::defaultManager().killAllServer();
        RepairFileManager::setVideoStartTime(1.0);
        installClock();
        Utilities::setMainWindow(&main);
        Utilities::setCurrentSheet(nullptr);
        Utilities::setCurrentFunction(VideoRepair);
        // Reports 2^40 bytes free for every path, so the outcome does not depend on the disk of
        // the machine.
        Utilities::setFreeSpaceSourceForTesting([](const QString&) { return std::optional<quint64>(quint64(1) << 40); });
        // Records the address instead of opening a file manager. It captures this fixture, so
        // TearDown has to clear it.
        Workspace::setOpenHandlerForTesting([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }

    void TearDown() override
    {
        RepairFileManager::defaultManager().killAllServer();
        RepairFileManager::setVideoStartTime(0);
        Workspace::setOpenHandlerForTesting({});
        Utilities::setFreeSpaceSourceForTesting({});
        Utilities::setMainWindow(nullptr);
        ServiceTest::Fixture::TearDown();
    }

    // The repair call, stepping the test clock over a service restart's pause only.
    std::optional<QStringList> repair(const QString& path)
    {
        // The repair blocks its caller, so it runs asynchronously while this thread moves the
        // clock. On one thread, a restart pause would never end.
        auto done = ServiceTest::runAsync([path] { return RepairFileManager::defaultManager().repairVideo(path); });
        // True once a service was up since the last step of the clock. A service that is gone
        // afterwards, with someone waiting on the clock, means a restart pause. Clearing the flag
        // allows one step for each pause.
        bool seen = false;
        // Measured in real time, because the test clock stands still except during a pause.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "repair call did not end";
                break;
            }
            if (RepairFileManager::defaultManager().videoService()) {
                seen = true;
            } else if (seen && clock->waitingCount() > 0) {
                clock->advance(RepairFileManager::restartPause);
                seen = false;
            }
        }
        return done.get();
    }
};

TEST_F(ExportEndToEndTest, RepairedClipSavedTwiceIntoOneFolder)
{
    const QString damaged = root.filePath("src/clip.mp4");
    ASSERT_TRUE(QDir().mkpath(root.filePath("src")));
    RealFixtures::ClipSpec recipe;
    recipe.seconds = 1;
    // The cut takes the end of the file, so an index in front survives and still describes the
    // frames that remain.
    recipe.indexFirst = true;
    ASSERT_TRUE(RealFixtures::writeClip(damaged, recipe));
    ASSERT_TRUE(RealFixtures::writeAll(damaged, RealFixtures::cutAt(RealFixtures::readAll(damaged), 0.6)));
    // Read after the cut: the last check compares the damaged source with these bytes, to show
    // that neither repair nor export changed it.
    const QByteArray original = RealFixtures::readAll(damaged);

    const auto results = repair(damaged);
    ASSERT_TRUE(results && results->size() == 1);
    auto model = ExportTest::repaired(damaged, *results);
    const QString chosen = root.filePath("chosen");
    const QString folder = chosen + "/" + Utilities::bundelName();
    // The same model is exported twice into one folder, so the second save must find the first
    // name taken and add _1.
    for (const char* name : {"clip_Repaired.mp4", "clip_Repaired_1.mp4"}) {
        auto* sheet = new ExportWindowController;
        sheet->setExportPath(chosen);
        sheet->setRepairedFileModels({model});
        sheet->beginSheetCompletionHandler();
        // The copying takes real time, so this wait leaves the clock alone. The finish pane
        // depends on the test clock, which the next wait therefore advances by 500 ms on each try.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->isFinished(); }, 30000));
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            clock->advance(std::chrono::milliseconds(500));
            return sheet->showsFinishPane();
        }));
        EXPECT_EQ(ExportTest::label(sheet, "finishCountText")->text(), "Saved: 1 videos");
        sheet->viewResultAction();
        TestSupport::flushEvents();
        const QString saved = folder + "/" + name;
        // The export must be an exact copy of the repaired file. Decoding it then shows that the
        // repair gave a playable clip.
        EXPECT_EQ(RealFixtures::readAll(saved), RealFixtures::readAll(results->first())) << name;
        const auto report = RealFixtures::decodeAll(saved);
        EXPECT_TRUE(report.opened);
        EXPECT_GT(report.videoFrames, 0);
        EXPECT_EQ(report.problems, 0) << report.messages.join("\n").toStdString();
    }
    EXPECT_TRUE(model->isExportSuccess());
    EXPECT_EQ(ExportTest::tree(folder), (QStringList{"clip_Repaired.mp4", "clip_Repaired_1.mp4"}));
    EXPECT_TRUE(opened.contains(QUrl::fromLocalFile(folder)));
    EXPECT_EQ(RealFixtures::readAll(damaged), original);
}

} // namespace
