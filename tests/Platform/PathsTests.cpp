#include "Paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Points HOME, XDG_RUNTIME_DIR and XDG_CACHE_HOME into a scratch folder, so nothing here touches
// the real home folder. Runs under the umask many desktops use (002), where a folder made with
// default permissions is group-writable.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_base.isValid());
        m_umask = ::umask(002);
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        ASSERT_TRUE(QDir().mkpath(home()));
        qputenv("HOME", QFile::encodeName(home()));
        qunsetenv("XDG_CACHE_HOME");
        ASSERT_TRUE(QDir().mkpath(runtime()));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime()).constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime()));
    }
    void TearDown() override
    {
        Paths::setPrivateRootForTesting(QString());
        ::umask(m_umask);
        for (const auto& [name, value, wasSet] : m_saved) {
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

    QString home() const { return m_base.path() + QStringLiteral("/home"); }
    QString runtime() const { return m_base.path() + QStringLiteral("/run"); }
    QString cacheRoot() const { return home() + QStringLiteral("/.cache/mendquill"); }

    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QTemporaryDir m_base;
    QList<Saved> m_saved;
    mode_t m_umask = 022;
};

struct RuntimeFolder {
    const char* name;
    mode_t mode; // 0: the folder is missing
    bool relative;
};

class RuntimeFolderTest : public PathsTest, public ::testing::WithParamInterface<RuntimeFolder> {};

// Large work goes into the temporary folder: whatever the runtime folder (a small memory-backed
// folder on desktops) looks like, the private root is on disk under the cache folder.
TEST_P(RuntimeFolderTest, PrivateRootIs0700UnderTheCacheFolder)
{
    const RuntimeFolder c = GetParam();
    if (c.relative)
        qputenv("XDG_RUNTIME_DIR", "run");
    else if (c.mode == 0)
        ASSERT_TRUE(QDir(runtime()).removeRecursively());
    else
        ASSERT_EQ(::chmod(QFile::encodeName(runtime()).constData(), c.mode), 0);

    const QString root = Paths::privateRoot();
    EXPECT_EQ(root, cacheRoot());
    EXPECT_EQ(modeOf(root), 0700u);
    const QString tmp = Paths::temporaryDirectory();
    EXPECT_EQ(tmp, root + QStringLiteral("/T"));
    EXPECT_EQ(QFileInfo(tmp).absolutePath(), root);
    EXPECT_EQ(modeOf(tmp), 0700u);
    EXPECT_FALSE(QFileInfo::exists(runtime() + QStringLiteral("/mendquill")));
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeFolderTest,
                         ::testing::Values(RuntimeFolder{"usable", 0700, false},
                                           RuntimeFolder{"group_writable", 0770, false},
                                           RuntimeFolder{"other_writable", 0703, false},
                                           RuntimeFolder{"missing", 0, false},
                                           RuntimeFolder{"relative", 0700, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathsTest, CacheHomeIsFollowed)
{
    const QString cache = m_base.path() + QStringLiteral("/cache-home");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    EXPECT_EQ(Paths::privateRoot(), cache + QStringLiteral("/mendquill"));
    EXPECT_EQ(modeOf(cache), 0700u);
}

TEST_F(PathsTest, ExistingRootIsTightenedAndKeepsItsFiles)
{
    const QString root = cacheRoot();
    ASSERT_EQ(::mkdir(QFile::encodeName(QFileInfo(root).absolutePath()).constData(), 0700), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(root).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    QFile kept(root + QStringLiteral("/frame-0001.png"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("frame");
    kept.close();

    EXPECT_EQ(Paths::privateRoot(), root);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_TRUE(QFileInfo::exists(kept.fileName()));
}

TEST_F(PathsTest, RootPlantedAsALinkIsRefused)
{
    const QString elsewhere = m_base.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(home() + QStringLiteral("/.cache")).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(elsewhere, cacheRoot()));

    const QString root = Paths::privateRoot();
    EXPECT_TRUE(root.startsWith(QDir::tempPath() + QStringLiteral("/mendquill-"))) << root.toStdString();
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(elsewhere), 0755u); // the link's target is left alone
    QDir(root).removeRecursively();
}

// A private root an earlier build left in the runtime folder: removed at start-up only when it is
// plainly ours.
struct LeftoverRoot {
    const char* name;
    bool removed;
    std::function<void(const QString& root, const QString& base)> damage; // applied to a root of ours
};

class LeftoverRootTest : public PathsTest, public ::testing::WithParamInterface<LeftoverRoot> {};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST_P(LeftoverRootTest, RemovedOnlyWhenOurs)
{
    // What an earlier build left: the temporary folder with work in progress, a service's save
    // folder beside it, and a link inside pointing out of the root.
    const QString root = runtime() + QStringLiteral("/mendquill");
    const QString outside = m_base.path() + QStringLiteral("/users-photos");
    ASSERT_TRUE(QDir().mkpath(outside));
    writeFile(outside + QStringLiteral("/holiday.jpg"), "jpeg");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/T/VideoRepairDataTmp/nested")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/VideoRepairDataTmp")));
    writeFile(root + QStringLiteral("/T/VideoRepairDataTmp/nested/partial.mp4"), "partial");
    writeFile(root + QStringLiteral("/VideoRepairDataTmp/1700000000.000000.mp4"), "saved");
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/T/link-to-outside")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/holiday.jpg"), root + QStringLiteral("/T/link-to-file")));
    for (const QString& folder : {root, root + QStringLiteral("/T")})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    // A read-only folder of ours inside is still emptied.
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/T/VideoRepairDataTmp/nested")).constData(), 0500), 0);

    const LeftoverRoot c = GetParam();
    if (c.damage)
        c.damage(root, m_base.path());
    if (IsSkipped() || HasFatalFailure())
        return;

    EXPECT_EQ(Paths::removeLeftoverRuntimeRoot(), c.removed);
    EXPECT_EQ(QFileInfo::exists(root) || QFileInfo(root).isSymLink(), !c.removed);
    // Whatever happens, nothing a link points to is touched.
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/holiday.jpg")));
    // The root in use is elsewhere and stays.
    EXPECT_EQ(Paths::privateRoot(), cacheRoot());
    EXPECT_TRUE(QFileInfo(cacheRoot()).isDir());
    // Let the scratch folder go where the root was kept.
    ::chmod(QFile::encodeName(root + QStringLiteral("/T/VideoRepairDataTmp/nested")).constData(), 0700);
}

void chmodOrFail(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverRootTest,
    ::testing::Values(
        LeftoverRoot{"ours", true, nullptr},
        LeftoverRoot{"ours_without_save_folders", true,
                     [](const QString& root, const QString&) {
                         ASSERT_TRUE(QDir(root + QStringLiteral("/VideoRepairDataTmp")).removeRecursively());
                     }},
        LeftoverRoot{"a_file_beside_the_temporary_folder", false,
                     [](const QString& root, const QString&) { writeFile(root + QStringLiteral("/notes.txt"), "mine"); }},
        LeftoverRoot{"a_link_beside_the_temporary_folder", false,
                     [](const QString& root, const QString& base) {
                         ASSERT_TRUE(QFile::link(base, root + QStringLiteral("/elsewhere")));
                     }},
        LeftoverRoot{"no_temporary_folder", false,
                     [](const QString& root, const QString&) {
                         chmodOrFail(root + QStringLiteral("/T/VideoRepairDataTmp/nested"), 0700);
                         ASSERT_TRUE(QDir(root + QStringLiteral("/T")).removeRecursively());
                     }},
        LeftoverRoot{"temporary_folder_is_a_link", false,
                     [](const QString& root, const QString& base) {
                         chmodOrFail(root + QStringLiteral("/T/VideoRepairDataTmp/nested"), 0700);
                         ASSERT_TRUE(QDir(root + QStringLiteral("/T")).removeRecursively());
                         ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/t-elsewhere")));
                         ASSERT_TRUE(QFile::link(base + QStringLiteral("/t-elsewhere"), root + QStringLiteral("/T")));
                     }},
        LeftoverRoot{"root_mode_0755", false, [](const QString& root, const QString&) { chmodOrFail(root, 0755); }},
        LeftoverRoot{"temporary_folder_mode_0755", false,
                     [](const QString& root, const QString&) { chmodOrFail(root + QStringLiteral("/T"), 0755); }},
        LeftoverRoot{"runtime_folder_group_writable", false,
                     [](const QString& root, const QString&) { chmodOrFail(QFileInfo(root).absolutePath(), 0770); }},
        LeftoverRoot{"root_is_a_link_to_a_root_of_ours", false,
                     [](const QString& root, const QString& base) {
                         const QString moved = base + QStringLiteral("/moved-root");
                         ASSERT_EQ(::rename(QFile::encodeName(root).constData(), QFile::encodeName(moved).constData()), 0);
                         ASSERT_TRUE(QFile::link(moved, root));
                     }},
        LeftoverRoot{"root_owned_by_someone_else", false,
                     [](const QString& root, const QString&) {
                         // Only root can give a folder away; elsewhere the row has nothing to show.
                         if (::geteuid() != 0)
                             GTEST_SKIP() << "needs root to change a folder's owner";
                         ASSERT_EQ(::chown(QFile::encodeName(root).constData(), 65534, 65534), 0);
                     }},
        LeftoverRoot{"temporary_folder_owned_by_someone_else", false,
                     [](const QString& root, const QString&) {
                         if (::geteuid() != 0)
                             GTEST_SKIP() << "needs root to change a folder's owner";
                         ASSERT_EQ(::chown(QFile::encodeName(root + QStringLiteral("/T")).constData(), 65534, 65534), 0);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathsTest, NoLeftoverRootIsNothingToDo)
{
    EXPECT_FALSE(Paths::removeLeftoverRuntimeRoot());
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(Paths::removeLeftoverRuntimeRoot());
}

TEST_F(PathsTest, RootInUseIsNeverRemovedAsALeftover)
{
    // A cache folder that is the runtime folder: the root in use has the leftover's place.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(runtime()));
    const QString root = Paths::temporaryDirectory();
    ASSERT_EQ(root, runtime() + QStringLiteral("/mendquill/T"));
    EXPECT_FALSE(Paths::removeLeftoverRuntimeRoot());
    EXPECT_TRUE(QFileInfo(root).isDir());
}

TEST_F(PathsTest, TestRootIsCreatedPrivateToo)
{
    const QString root = m_base.path() + QStringLiteral("/nested/private");
    Paths::setPrivateRootForTesting(root);
    EXPECT_EQ(Paths::privateRoot(), root);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(Paths::temporaryDirectory(), root + QStringLiteral("/T"));
    EXPECT_EQ(Paths::documentsDirectory(), home() + QStringLiteral("/Documents"));
}

} // namespace
