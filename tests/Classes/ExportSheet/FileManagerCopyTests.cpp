// The copy that every export goes through: never replaces, leaves nothing half-written.
#include "ExportSheetSupport.h"

#include <cerrno>
#include <sys/stat.h>

using namespace ExportTest;

namespace {

// Copies and moves real files in a temporary folder, then compares the returned errno and the
// names left behind with what is expected. A table row builds its starting files, and the
// parameterised test copies "src" to "dst" and checks the whole tree, so a leftover partial file
// shows up as an extra name. Rows that need a failing write set FileManager's static write seam;
// it would outlive the test that set it, so the fixture clears it after each one.
struct CopyCase
{
    const char* name;
    std::function<void(const QString& root)> prepare; // makes "src" (and maybe "dst") in root
    int error;
    QStringList after; // the whole tree of root afterwards
};

std::ostream& operator<<(std::ostream& os, const CopyCase& c)
{
    return os << c.name;
}

class CopyItemTest : public ::testing::TestWithParam<CopyCase>
{
protected:
    QTemporaryDir dir;
    void TearDown() override { FileManager::setWriteSeamForTesting({}); }
};

TEST_P(CopyItemTest, CopiesOrFailsWithoutLeftovers)
{
    const CopyCase& c = GetParam();
    c.prepare(dir.path());
    // Only the folder rows put names in this list: tree() of a plain file, of a link to a file or
    // of a missing path is empty.
    const QStringList sourceBefore = tree(dir.filePath("src"));
    EXPECT_EQ(FileManager::copyItem(dir.filePath("src"), dir.filePath("dst")), c.error);
    EXPECT_EQ(tree(dir.path()), c.after);
    EXPECT_EQ(tree(dir.filePath("src")), sourceBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyItemTest,
    ::testing::Values(
        CopyCase{"file", [](const QString& root) { write(root + "/src", "bytes"); }, 0, {"dst", "src"}},
        CopyCase{"existing_destination",
                 [](const QString& root) {
                     write(root + "/src", "new");
                     write(root + "/dst", "old");
                 },
                 EEXIST, {"dst", "src"}},
        CopyCase{"missing_source", [](const QString&) {}, ENOENT, {}},
        CopyCase{"link_source",
                 [](const QString& root) {
                     // A link given as the source itself is refused with ENOENT, although its
                     // target exists.
                     write(root + "/target", "t");
                     QFile::link(root + "/target", root + "/src");
                 },
                 ENOENT, {"src", "target"}},
        CopyCase{"folder_without_links",
                 [](const QString& root) {
                     // A link inside a copied folder is skipped without failing the copy: the
                     // result is 0 and dst has no "link".
                     write(root + "/src/a.txt", "a");
                     write(root + "/src/deep/b.txt", "b");
                     QFile::link(root + "/src/a.txt", root + "/src/link");
                 },
                 0, {"dst/", "dst/a.txt", "dst/deep/", "dst/deep/b.txt", "src/", "src/a.txt", "src/deep/", "src/deep/b.txt", "src/link"}},
        CopyCase{"write_fails",
                 [](const QString& root) {
                     write(root + "/src", "bytes");
                     FileManager::setWriteSeamForTesting([](const QString&, qint64) { return ENOSPC; });
                 },
                 ENOSPC, {"src"}},
        CopyCase{"write_fails_inside_a_folder",
                 [](const QString& root) {
                     // Every write fails here, so the folder "dst/" must be gone from the tree as
                     // well, not just the file begun in it.
                     write(root + "/src/a.txt", "a");
                     write(root + "/src/b.txt", "b");
                     FileManager::setWriteSeamForTesting([](const QString&, qint64) { return EIO; });
                 },
                 EIO, {"src/", "src/a.txt", "src/b.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileManagerCopy, CopyHasTheBytesAndReadsLikeAnyFile)
{
    QTemporaryDir dir;
    QByteArray bytes(3 << 20, '\0'); // more than one buffer
    // Values run 0, 7, 14 up to 252 and then wrap to 3, so neighbouring bytes differ and a
    // zero-filled or shortened copy cannot compare equal.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    write(dir.filePath("src"), bytes);
    ASSERT_EQ(FileManager::copyItem(dir.filePath("src"), dir.filePath("dst")), 0);
    EXPECT_EQ(read(dir.filePath("dst")), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("dst")).constData(), &info), 0);
    // The mask drops the file type bits; an owner-only mode such as 0600 would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(FileManagerCopy, MoveRefusesAnExistingName)
{
    QTemporaryDir dir;
    write(dir.filePath("a"), "a");
    write(dir.filePath("b"), "b");
    EXPECT_EQ(FileManager::moveItem(dir.filePath("a"), dir.filePath("b")), EEXIST);
    EXPECT_EQ(read(dir.filePath("a")), "a");
    EXPECT_EQ(read(dir.filePath("b")), "b");
    EXPECT_EQ(FileManager::moveItem(dir.filePath("a"), dir.filePath("c")), 0);
    EXPECT_EQ(tree(dir.path()), (QStringList{"b", "c"}));
}

} // namespace
