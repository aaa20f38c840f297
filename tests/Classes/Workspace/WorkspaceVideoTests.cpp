// Video runs of the workspace on the scripted engine, with the video service replaced by a seam
// that writes one frame when splitting and the output file when joining.
#include "WorkspaceSupport.h"

#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include <ZuDizudor/VyTButton.h>

#include <atomic>

using namespace WorkspaceTest;

namespace {

// A progress reply for one file. Only the last reply of a run carries endCode, so a script made
// without it describes a run that has not ended.
FakeHttp::Response frames(double progress, int done, bool end)
{
    QJsonObject answer{{"progress", progress}, {"file_count", 1}, {"file_end_count", done}};
    if (end)
        answer.insert("endCode", 0);
    return json(answer);
}

// The counters are atomic, so the callbacks may run on another thread while a test reads them.
class VideoRunTest : public Fixture
{
protected:
    std::atomic<int> splits{0};
    std::atomic<int> joins{0};

    void SetUp() override
    {
        Fixture::SetUp();
        const QString mds = ModelHttpHelper::dataPath() + "/mds";
        // Opening for writing creates each entry as an empty file, closed again as the temporary
        // dies. open makes no folders, so mds must already exist.
        for (const char* entry : {"KX_ANIMEx4", "KX_ANIMEx4.zip", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR", "KX_FACE_DETECTOR.zip",
                                  "KX_FAST2x2", "KX_FAST2x2.zip", "KX_FAST2x4", "KX_FAST2x4.zip", "KX_FAST_FACE", "KX_FAST_FACE.zip"})
            QFile(mds + "/" + entry).open(QIODevice::WriteOnly);
        // Both callbacks answer 0 for success and 1 for failure.
        ModelHttpHelper::setVideoServiceForTesting({
            [this](const QString&, const QString& outDir, int) {
                ++splits;
                // The splitter never writes into a folder that already holds frames.
                if (!QDir(outDir).isEmpty())
                    return qint64(1);
                QFile(outDir + "/1.jpg").open(QIODevice::WriteOnly);
                return qint64(0);
            },
            [this](const QString&, const QString&, const QString& outPath) {
                ++joins;
                QFile joined(outPath);
                // NewOnly fails when the output already exists, so a second join to the same path
                // answers 1 instead of overwriting.
                if (!joined.open(QIODevice::NewOnly))
                    return qint64(1);
                joined.write("joined video");
                return qint64(0);
            },
        });
    }

    std::shared_ptr<FileModel> clip() { return standInClip(); }
};

TEST_F(VideoRunTest, APreviewRunLeavesItsFramesAndARecordThatIsNotFinished)
{
    auto file = clip();
    auto workspace = page(2, {file});
    // Two polls: halfway with no file done, then the end with the one file done.
    startEngine({frames(50, 0, false), frames(100, 1, true)});
    workspace->startEnhance();
    ASSERT_TRUE(runEnded(*workspace));
    EXPECT_EQ(topAlert(), nullptr) << alertText(topAlert()).toStdString();
    ASSERT_EQ(file->enhancdModels().size(), 1);
    const auto record = file->enhancdModels().constFirst();
    // The record exists but is not finished. The file already counts as enhanced, though not as
    // completely enhanced.
    EXPECT_FALSE(record->isEnhanced());
    EXPECT_FALSE(file->isCompleteEnhanced());
    EXPECT_TRUE(file->isEnhanced());
    EXPECT_EQ(record->outFilePath(), workspace->job()->outpathTemp());
    // The name holds the clip's 320 and 240 and ends with 1 before the suffix; the second run in
    // the retry test has 2 there.
    EXPECT_TRUE(record->outFilePath().endsWith("cp_320_4_240_1_outpathTemp")) << record->outFilePath().toStdString();
    EXPECT_EQ(record->size(), QSizeF(320, 240));
    EXPECT_EQ(joins.load(), 0) << "a preview joins no video";
    EXPECT_EQ(workspace->enhanceExportBtn()->text(), "Export");
    EXPECT_EQ(workspace->exportWindowController(), nullptr) << "auto export is off";
}

TEST_F(VideoRunTest, AFullRunJoinsTheVideoAndAutoExportSavesIt)
{
    auto file = clip();
    auto workspace = page(2, {file});
    // Apart from a shorter script, this switch is the only change in set-up from the preview test,
    // which ended without a join.
    workspace->autoExportView()->setIsAutoExport(true);
    startEngine({frames(100, 1, true)});
    workspace->startEnhance();
    ASSERT_TRUE(runEnded(*workspace));
    EXPECT_EQ(topAlert() ? alertText(topAlert()) : QString(), QString());
    EXPECT_EQ(joins.load(), 1);
    ASSERT_EQ(file->enhancdModels().size(), 1);
    EXPECT_TRUE(file->enhancdModels().constFirst()->isEnhanced());
    EXPECT_TRUE(file->isCompleteEnhanced());
    ExportWindowController* sheet = workspace->exportWindowController();
    ASSERT_NE(sheet, nullptr);
    // The export may still be going when the run has ended, so its count is read only after the
    // sheet reports that it finished.
    ASSERT_TRUE(drive([&] { return sheet->isFinished(); }));
    EXPECT_EQ(sheet->succeedCount(), 1u);
}

TEST_F(VideoRunTest, RetryAfterAStoppedClipRunSucceeds)
{
    auto file = clip();
    auto workspace = page(2, {file});
    // This script has no endCode, so the run is still open when it is stopped.
    startEngine({frames(10, 0, false)});
    workspace->startEnhance();
    ASSERT_TRUE(drive([&] { return engine->pollsAnswered() > 0; }));
    const QString stoppedFrames = workspace->job()->outpathTemp();
    workspace->stopEnhance();
    // The alert raised by stopEnhance is confirmed with its right button. Stopping then takes some
    // time, and the flag drops when it is over.
    topAlert()->rightButtonAction();
    ASSERT_TRUE(drive([&] { return !workspace->isStopEnhance(); }));
    EXPECT_EQ(topAlert(), nullptr) << "a user stop shows no message";

    startEngine({frames(100, 1, true)});
    workspace->startEnhance();
    ASSERT_TRUE(runEnded(*workspace));
    EXPECT_EQ(topAlert(), nullptr) << alertText(topAlert()).toStdString();
    ASSERT_EQ(file->enhancdModels().size(), 1);
    // A reused folder would still hold 1.jpg, and the splitter would answer 1.
    EXPECT_NE(workspace->job()->outpathTemp(), stoppedFrames) << "the stopped run's frames are not reused";
    EXPECT_TRUE(workspace->job()->outpathTemp().endsWith("_2_outpathTemp")) << workspace->job()->outpathTemp().toStdString();
}

} // namespace
