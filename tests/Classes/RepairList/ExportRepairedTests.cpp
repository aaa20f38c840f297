/*
 * Exports repaired results into a temporary folder and reads back what landed there. Each model is
 * built from a source path, which only supplies the name, and from result files that really exist
 * on disk unless a test wants a failure. The checks cover the names chosen, the counts returned,
 * the exported mark on each model and that neither results nor existing files are changed.
 */
#include "WindowController/ExportWindowController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FileManager.h"
#include "Model/FileModel.h"
#include "Model/RepairedFileModel.h"

namespace {

// A failed assertion ends only this helper, so the test goes on and fails later on the contents.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker text keeps a file that is absent apart from one that is empty.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

std::shared_ptr<RepairedFileModel> repaired(const QString& source, const QStringList& outputs)
{
    auto model = std::make_shared<RepairedFileModel>();
    model->setFilePath(source);
    QList<std::shared_ptr<FileModel>> files;
    for (const QString& path : outputs) {
        auto file = FileModel::create();
        file->setFilePath(path);
        // The size is read from disk, and is 0 when the path does not exist.
        file->setBytes(QFileInfo(path).size());
        files.append(file);
    }
    model->setRepairedFiles(files);
    model->setFixResult(1); // the quick repair produced these
    return model;
}

// Saved copies take "_Repaired" names with a counter on collision and never replace anything;
// a model is marked exported only when all its results were saved.
TEST(ExportRepaired, NamesCountersAndNoReplace)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    write(dir.filePath("r1.mp4"), "one");
    write(dir.filePath("p1.jpg"), "p-one");
    write(dir.filePath("p2.png"), "p-two");
    // Takes the first name the clip would get, which forces the counter.
    write(out + "/clip_Repaired.mp4", "earlier export");

    auto clip = repaired("/src/clip.mp4", {dir.filePath("r1.mp4")});
    auto photo = repaired("/src/scan.tif", {dir.filePath("p1.jpg"), dir.filePath("p2.png")});
    auto none = repaired("/src/none.mp4", {});
    std::atomic<bool> stop{false};
    // A counter for a taken name goes at the end, as in "clip_Repaired_1". Several results of one
    // model are numbered before the suffix, as in "scan_1_Repaired", and keep their own
    // extensions, not the source's "tif".
    const auto result = ExportWindowController::exportRepairedModels({clip, photo, none}, out, stop);

    // Counts files and not models: one for the clip, two for the photo and none for the model
    // without results, which is not a failure either.
    EXPECT_EQ(result.succeedCount, 3);
    EXPECT_EQ(result.failedCount, 0);
    EXPECT_EQ(read(out + "/clip_Repaired.mp4"), "earlier export");
    EXPECT_EQ(read(out + "/clip_Repaired_1.mp4"), "one");
    EXPECT_EQ(read(out + "/scan_1_Repaired.jpg"), "p-one");
    EXPECT_EQ(read(out + "/scan_2_Repaired.png"), "p-two");
    EXPECT_EQ(read(dir.filePath("r1.mp4")), "one") << "the result stays where it was";
    EXPECT_TRUE(clip->isExportSuccess());
    EXPECT_TRUE(photo->isExportSuccess());
    EXPECT_FALSE(none->isExportSuccess());
    // The earlier export and three new files make 4. Hidden files are listed too, so a leftover
    // with a dot name would be noticed.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 4) << "no temporary file is left";
}

TEST(ExportRepaired, AMissingResultFailsAndLeavesTheModelUnexported)
{
    QTemporaryDir dir;
    auto gone = repaired("/src/a.mp4", {dir.filePath("gone.mp4")});
    std::atomic<bool> stop{false};
    const auto result = ExportWindowController::exportRepairedModels({gone}, dir.path(), stop);
    EXPECT_EQ(result.failedCount, 1);
    EXPECT_FALSE(gone->isExportSuccess());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a_Repaired.mp4")));
}

TEST(FileManagerCopy, RefusesAnExistingDestination)
{
    QTemporaryDir dir;
    write(dir.filePath("a"), "new");
    write(dir.filePath("b"), "old");
    // The copy reports the errno value EEXIST and leaves the destination's contents alone.
    EXPECT_EQ(FileManager::copyItem(dir.filePath("a"), dir.filePath("b")), EEXIST);
    EXPECT_EQ(read(dir.filePath("b")), "old");
}

} // namespace
