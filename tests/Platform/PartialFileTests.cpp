// Named partials are removed by the next writer in their folder only when they carry the tag of
// that folder: a user's own file or folder that merely looks like one always survives.
#include "PartialFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString& folder)
{
    QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    list.sort();
    return list;
}

// A writer that made its named partial in folder and died without removing it.
bool leaveAPartial(const QString& folder, const QString& kept)
{
    const pid_t child = ::fork();
    if (child == 0) {
        auto* partial = new PartialFile(folder, PartialFile::Kind::File);
        const bool ok = partial->error() == 0 && !partial->isUnnamed() && QFile::copy(partial->path(), kept);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PartialFileTest, TheNextWriterRemovesOnlyTaggedLeftovers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    // A user's own entries named like partials: the old pattern (a file and a folder with a file
    // in it) and the new one with a tag that is not its folder's.
    const QStringList users{".mendquill-partial-AbCdEf", ".mendquill-partial-FoLdEr", ".mendquill-partial-AbCdEf-0123456789abcdef"};
    ASSERT_TRUE(writeFile(out + "/" + users[0], "the user's"));
    ASSERT_TRUE(QDir().mkpath(out + "/" + users[1]));
    ASSERT_TRUE(writeFile(out + "/" + users[1] + "/inside.txt", "the user's"));
    ASSERT_TRUE(writeFile(out + "/" + users[2], "the user's"));

    PartialFile::setUnnamedAllowedForTesting(false);
    ASSERT_TRUE(leaveAPartial(out, dir.filePath("copy-of-leftover")));
    // A leftover copied into another folder keeps its name but not its folder's tag.
    const QStringList left = entries(out);
    ASSERT_EQ(left.size(), users.size() + 1);
    QString leftover;
    for (const QString& name : left) {
        if (!users.contains(name))
            leftover = name;
    }
    ASSERT_TRUE(PartialFile::isPartialName(leftover)) << leftover.toStdString();
    const QString other = dir.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QFile::copy(out + "/" + leftover, other + "/" + leftover));

    {
        PartialFile next(out, PartialFile::Kind::File);
        PartialFile elsewhere(other, PartialFile::Kind::Folder);
        PartialFile::setUnnamedAllowedForTesting(true);
        ASSERT_EQ(next.error(), 0);
        ASSERT_EQ(elsewhere.error(), 0);
        QStringList expected = users;
        expected << QFileInfo(next.path()).fileName();
        expected.sort();
        EXPECT_EQ(entries(out), expected) << "the leftover goes, the user's entries stay";
        EXPECT_TRUE(entries(other).contains(leftover));
    }
    EXPECT_EQ(entries(out + "/" + users[1]), QStringList{"inside.txt"});
}

} // namespace
