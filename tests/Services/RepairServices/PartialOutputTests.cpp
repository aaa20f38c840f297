// Files written into the folder where they end up (PartialFile). A copy killed mid-way leaves
// nothing in the folder it was writing into: the export's copy (FileManager::copyItem) and a
// service output reaching a folder on another file system than the service temporary folder
// (SafeOutput). Where the partial had to be named, the next save into that folder removes what
// the killed copy left, and nothing of the user's.
#include "PartialFile.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

namespace {

// A safety net against a hung program, not a speed target.
constexpr int kLimitMs = 30000;
// Over one step of the copy loop through memory (1 MiB), so that the copy pauses having written
// part of the file whichever way it copies.
constexpr qint64 kSourceSize = 3 * 1024 * 1024;

enum class Writer { Save, Service };

struct KillCase
{
    const char* name;
    Writer writer;
    bool named;  // the partial is named, as on a file system without O_TMPFILE
    bool folder; // a folder is copied (its partial is always a named folder)
};

std::ostream& operator<<(std::ostream& os, const KillCase& c)
{
    return os << c.name;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool sameFileSystem(const QString& a, const QString& b)
{
    struct stat x {}, y {};
    return ::stat(QFile::encodeName(a).constData(), &x) == 0 && ::stat(QFile::encodeName(b).constData(), &y) == 0 && x.st_dev == y.st_dev;
}

// The program writes source to `to`; the service writer through the temporary folder `temp`.
void start(QProcess& process, const KillCase& c, QStringList options, const QString& source, const QString& temp, const QString& to)
{
    if (c.named)
        options << QStringLiteral("--named-partials");
    const QString bin = QString::fromUtf8(mqTestBinDir());
    if (c.writer == Writer::Save)
        process.start(bin + QStringLiteral("/FakeCopyItem"), options + QStringList{source, to});
    else
        process.start(bin + QStringLiteral("/FakeStagedOutput"), options + QStringList{source, temp, to});
}

bool waitForLine(QProcess& process, const QByteArray& line)
{
    QByteArray seen;
    while (!seen.contains(line + '\n')) {
        if (!process.waitForReadyRead(kLimitMs))
            return false;
        seen += process.readAllStandardOutput();
    }
    return true;
}

// An unnamed file (O_TMPFILE) shows among a process's descriptors as "<folder>/#<inode> (deleted)".
bool holdsUnnamedFileIn(qint64 pid, const QString& folder)
{
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QStringLiteral("/#");
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(prefix) && target.endsWith(QStringLiteral(" (deleted)")))
            return true;
    }
    return false;
}

class KilledCopyTest : public ::testing::TestWithParam<KillCase>
{
};

TEST_P(KilledCopyTest, LeavesNothingInTheDestinationFolder)
{
    const KillCase& c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString temp = work.filePath(QStringLiteral("T"));
    ASSERT_TRUE(QDir().mkpath(temp));
    std::unique_ptr<QTemporaryDir> elsewhere;
    QString out = work.filePath(QStringLiteral("out"));
    if (c.writer == Writer::Service) {
        elsewhere = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/mq-killed-copy-XXXXXX"));
        if (!elsewhere->isValid() || sameFileSystem(elsewhere->path(), temp))
            GTEST_SKIP() << "no second file system to write through (/dev/shm on another file system than " << temp.toStdString() << ")";
        out = elsewhere->path();
    }
    ASSERT_TRUE(QDir().mkpath(out));
    const QString source = work.filePath(QStringLiteral("clip.mp4"));
    if (c.folder) {
        ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/deep")));
        ASSERT_TRUE(write(source + QStringLiteral("/deep/part.bin"), QByteArray(kSourceSize, 'v')));
    } else {
        ASSERT_TRUE(write(source, QByteArray(kSourceSize, 'v')));
    }
    // A user's files that only look like partials (the second one an earlier export's).
    QStringList users{QStringLiteral(".clip.mp4.AbCdEf"), QStringLiteral(".mendquill-partial-Ab"), QStringLiteral("notes.txt")};
    for (const QString& name : users)
        ASSERT_TRUE(write(out + QLatin1Char('/') + name, "the user's"));
    // Named as a partial, but a link: never followed, never removed.
    users << QStringLiteral(".mendquill-partial-Lnk123");
    ASSERT_TRUE(QFile::link(out + QStringLiteral("/notes.txt"), out + QLatin1Char('/') + users.last()));

    QProcess copy;
    start(copy, c, {QStringLiteral("--pause-in-copy")}, source, temp, out + QStringLiteral("/clip_Repaired.mp4"));
    ASSERT_TRUE(waitForLine(copy, "copying")) << copy.readAllStandardError().toStdString();
    const bool named = c.named || c.folder;
    if (named) {
        // A writer still at work keeps its partial, whoever saves into the folder meanwhile.
        const QStringList during = entries(out);
        PartialFile::removeLeftovers(out);
        EXPECT_EQ(entries(out), during);
    } else {
        EXPECT_TRUE(holdsUnnamedFileIn(copy.processId(), out)) << "the copy is written in the destination's folder";
    }
    const qint64 dead = copy.processId();
    copy.kill(); // SIGKILL
    ASSERT_TRUE(copy.waitForFinished(kLimitMs));

    QStringList left = entries(out);
    for (const QString& name : users)
        left.removeOne(name);
    if (named) {
        ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(PartialFile::isPartialName(left.first())) << left.first().toStdString();
        const qint64 size = QFileInfo(out + QLatin1Char('/') + left.first() + (c.folder ? QStringLiteral("/deep/part.bin") : QString())).size();
        EXPECT_TRUE(size > 0 && size <= kSourceSize) << size;
    } else {
        EXPECT_EQ(left, QStringList()) << "nothing but the user's files";
    }
    // A user's file named as a visible partial with a dead writer's pid: it carries no tag, so it
    // is the user's and stays.
    const QString lookalike = QStringLiteral("mq-partial-%1-GhIjKl").arg(dead);
    if (c.writer == Writer::Service) {
        ASSERT_TRUE(write(out + QLatin1Char('/') + lookalike, "the user's"));
        users << lookalike;
    }

    QProcess next;
    start(next, c, {}, source, temp, out + QStringLiteral("/other_Repaired.mp4"));
    ASSERT_TRUE(next.waitForFinished(kLimitMs));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
    QStringList expected = users;
    expected << QStringLiteral("other_Repaired.mp4");
    expected.sort();
    EXPECT_EQ(entries(out), expected);
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/other_Repaired.mp4") + (c.folder ? QStringLiteral("/deep/part.bin") : QString())).size(),
              kSourceSize);
    if (c.writer == Writer::Service) {
        EXPECT_EQ(entries(temp), QStringList()) << "the killed service's own partial is cleared too";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KilledCopyTest,
                         ::testing::Values(KillCase{"save_unnamed", Writer::Save, false, false}, KillCase{"save_named", Writer::Save, true, false},
                                           KillCase{"save_folder", Writer::Save, false, true},
                                           KillCase{"service_across_file_systems_unnamed", Writer::Service, false, false},
                                           KillCase{"service_across_file_systems_named", Writer::Service, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A service replacing its own earlier output on another file system (a joined video made again)
// goes through the same partial in the final folder; a user's file there is still never replaced.
class ReplacingOwnOutputTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(ReplacingOwnOutputTest, ReplacesOnlyItsOwnFileAcrossFileSystems)
{
    const bool named = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString temp = work.filePath(QStringLiteral("T"));
    ASSERT_TRUE(QDir().mkpath(temp));
    QTemporaryDir out(QStringLiteral("/dev/shm/mq-replace-own-XXXXXX"));
    if (!out.isValid() || sameFileSystem(out.path(), temp))
        GTEST_SKIP() << "no second file system to write through (/dev/shm on another file system than " << temp.toStdString() << ")";
    ASSERT_TRUE(write(work.filePath(QStringLiteral("first")), "first"));
    ASSERT_TRUE(write(work.filePath(QStringLiteral("second")), "second"));
    ASSERT_TRUE(write(out.filePath(QStringLiteral("user.mp4")), "the user's"));
    const auto run = [&](const QString& source, const QString& name) {
        QProcess process;
        QStringList options{QStringLiteral("--replacing-own")};
        if (named)
            options << QStringLiteral("--named-partials");
        process.start(QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/FakeStagedOutput"),
                      options + QStringList{work.filePath(source), temp, out.filePath(name)});
        return process.waitForFinished(kLimitMs) ? process.exitCode() : -1;
    };
    EXPECT_EQ(run(QStringLiteral("first"), QStringLiteral("joined.mp4")), 0);
    EXPECT_EQ(run(QStringLiteral("second"), QStringLiteral("joined.mp4")), 0);
    EXPECT_EQ(run(QStringLiteral("second"), QStringLiteral("user.mp4")), 17);
    EXPECT_EQ(entries(out.path()), (QStringList{QStringLiteral("joined.mp4"), QStringLiteral("user.mp4")}));
    QFile joined(out.filePath(QStringLiteral("joined.mp4"))), user(out.filePath(QStringLiteral("user.mp4")));
    ASSERT_TRUE(joined.open(QIODevice::ReadOnly) && user.open(QIODevice::ReadOnly));
    EXPECT_EQ(joined.readAll(), "second");
    EXPECT_EQ(user.readAll(), "the user's");
}

INSTANTIATE_TEST_SUITE_P(Partials, ReplacingOwnOutputTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "named" : "unnamed"); });

} // namespace
