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
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        ASSERT_TRUE(QDir().mkpath(home()));
        qputenv("HOME", QFile::encodeName(home()));
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_DATA_HOME");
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

struct DataHome {
    const char* name;
    const char* xdgDataHome; // nullptr: unset; "@" stands for the scratch folder
    const char* expected;    // under the scratch folder
};

class DataFolderTest : public PathsTest, public ::testing::WithParamInterface<DataHome> {};

TEST_P(DataFolderTest, FollowsTheDataHomeAndIsPrivate)
{
    const DataHome& c = GetParam();
    if (c.xdgDataHome)
        qputenv("XDG_DATA_HOME", QByteArray(c.xdgDataHome).replace("@", QFile::encodeName(m_base.path())));
    const QString expected = m_base.path() + QLatin1String(c.expected);
    EXPECT_EQ(Paths::dataDirectory(), expected);
    EXPECT_EQ(modeOf(expected), 0700u);
    // A second call accepts it, and tightens a widened mode.
    ASSERT_EQ(::chmod(QFile::encodeName(expected).constData(), 0755), 0);
    EXPECT_EQ(Paths::dataDirectory(), expected);
    EXPECT_EQ(modeOf(expected), 0700u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFolderTest,
                         ::testing::Values(DataHome{"unset", nullptr, "/home/.local/share/mendquill"},
                                           DataHome{"empty", "", "/home/.local/share/mendquill"},
                                           DataHome{"relative_ignored", "data", "/home/.local/share/mendquill"},
                                           DataHome{"absolute", "@/xdg-data", "/xdg-data/mendquill"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathsTest, DataFolderPlantedAsALinkIsRefused)
{
    const QString elsewhere = m_base.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/.local/share")));
    ASSERT_TRUE(QFile::link(elsewhere, home() + QStringLiteral("/.local/share/mendquill")));
    EXPECT_TRUE(Paths::dataDirectory().isEmpty());
}

// What moving an earlier data folder does with what it finds: only a folder holding nothing but
// known entries of ours moves, and never onto anything.
struct LegacyCase {
    const char* name;
    std::function<void(const QString& legacy, const QString& target)> arrange;
    bool moved;
};

class LegacyFolderTest : public PathsTest, public ::testing::WithParamInterface<LegacyCase> {};

void makeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST_P(LegacyFolderTest, MovesOnlyWhatIsOurs)
{
    const QString legacy = home() + QStringLiteral("/Documents/.Maker/App");
    const QString target = home() + QStringLiteral("/.local/share/mendquill");
    makeFile(legacy + QStringLiteral("/DML/engine"), "engine");
    makeFile(legacy + QStringLiteral("/mds/model"), "model");
    makeFile(legacy + QStringLiteral("/mds_photo.zip"));
    ASSERT_EQ(::chmod(QFile::encodeName(legacy).constData(), 0755), 0);
    GetParam().arrange(legacy, target);
    const QStringList known{QStringLiteral("DML"), QStringLiteral("mds"), QStringLiteral("mds_*.zip")};

    EXPECT_EQ(Paths::moveFolderIfOurs(legacy, target, known), GetParam().moved);
    if (GetParam().moved) {
        EXPECT_FALSE(QFileInfo::exists(legacy));
        EXPECT_EQ(modeOf(target), 0700u);
        QFile engine(target + QStringLiteral("/DML/engine"));
        ASSERT_TRUE(engine.open(QIODevice::ReadOnly));
        EXPECT_EQ(engine.readAll(), QByteArray("engine"));
    } else {
        EXPECT_TRUE(QFileInfo(legacy + QStringLiteral("/DML/engine")).isFile());
        EXPECT_TRUE(QFileInfo(legacy + QStringLiteral("/mds/model")).isFile());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyFolderTest,
    ::testing::Values(
        LegacyCase{"ours_no_target", [](const QString&, const QString&) {}, true},
        LegacyCase{"ours_empty_target", [](const QString&, const QString& t) { QDir().mkpath(t); }, true},
        LegacyCase{"target_not_empty",
                   [](const QString&, const QString& t) { makeFile(t + QStringLiteral("/DML/newer")); }, false},
        LegacyCase{"target_is_a_file", [](const QString&, const QString& t) { makeFile(t); }, false},
        LegacyCase{"foreign_file", [](const QString& l, const QString&) { makeFile(l + QStringLiteral("/notes.txt")); },
                   false},
        LegacyCase{"link_inside",
                   [](const QString& l, const QString&) { QFile::link(QStringLiteral("/etc"), l + QStringLiteral("/mds_x.zip")); },
                   false},
        LegacyCase{"legacy_is_a_link",
                   [](const QString& l, const QString&) {
                       const QString real = l + QStringLiteral("-real");
                       ASSERT_TRUE(QDir().rename(l, real));
                       ASSERT_TRUE(QFile::link(real, l));
                   },
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathsTest, NoEarlierFolderOrAnEmptyOneIsNotMoved)
{
    const QString target = home() + QStringLiteral("/.local/share/mendquill");
    EXPECT_FALSE(Paths::moveFolderIfOurs(home() + QStringLiteral("/missing"), target, {QStringLiteral("DML")}));
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/empty")));
    EXPECT_FALSE(Paths::moveFolderIfOurs(home() + QStringLiteral("/empty"), target, {QStringLiteral("DML")}));
    EXPECT_TRUE(QFileInfo(home() + QStringLiteral("/empty")).isDir());
}

// A first start of this version with both data folders of earlier ones: the engine's lowercase
// one and the logs' and crash reports' one named after the application. Each subfolder asked for
// is taken in once; the old folder goes when nothing is left in it, and anything not ours stays.
struct SecondFolderCase {
    const char* name;
    const char* extra;    // a further file in the old folder, relative to it; none when null
    bool oldFolderGoes;
    bool logsMoved;
};

class SecondDataFolderTest : public PathsTest, public ::testing::WithParamInterface<SecondFolderCase> {};

TEST_P(SecondDataFolderTest, LogsAndCrashReportsMoveIntoTheOneDataFolder)
{
    const QString share = home() + QStringLiteral("/.local/share");
    const QString old = share + QStringLiteral("/Mendquill");
    makeFile(share + QStringLiteral("/mendquill/DML/engine"), "engine");
    makeFile(old + QStringLiteral("/Logs/2026-01-02webSocketsHelper.log"), "log");
    makeFile(old + QStringLiteral("/Logs/Mendquill_2026-01-02.log"), "ui");
    makeFile(old + QStringLiteral("/CrashReports/crash-1767312000-42.crash"), "crash");
    if (GetParam().extra)
        makeFile(old + QLatin1Char('/') + QLatin1String(GetParam().extra), "theirs");
    const QStringList logNames{QStringLiteral("*.log"), QStringLiteral("*.log.*")};
    const QStringList crashNames{QStringLiteral("crash-*")};

    const QString logs = Paths::dataSubdirectory(QStringLiteral("Logs"), QStringLiteral("Mendquill"), logNames);
    const QString reports = Paths::dataSubdirectory(QStringLiteral("CrashReports"), QStringLiteral("Mendquill"), crashNames);
    EXPECT_EQ(logs, share + QStringLiteral("/mendquill/Logs"));
    EXPECT_EQ(reports, share + QStringLiteral("/mendquill/CrashReports"));
    EXPECT_TRUE(QFileInfo(share + QStringLiteral("/mendquill/DML/engine")).isFile());
    EXPECT_TRUE(QFileInfo(reports + QStringLiteral("/crash-1767312000-42.crash")).isFile());
    EXPECT_EQ(QFileInfo(logs + QStringLiteral("/Mendquill_2026-01-02.log")).isFile(), GetParam().logsMoved);
    EXPECT_EQ(QFileInfo(old + QStringLiteral("/Logs/Mendquill_2026-01-02.log")).isFile(), !GetParam().logsMoved);
    EXPECT_EQ(QFileInfo::exists(old), !GetParam().oldFolderGoes);
    if (GetParam().extra) {
        QFile kept(old + QLatin1Char('/') + QLatin1String(GetParam().extra));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("theirs"));
    }

    // A later start finds one folder and moves nothing again.
    makeFile(old + QStringLiteral("/Logs/later.log"));
    EXPECT_EQ(Paths::dataSubdirectory(QStringLiteral("Logs"), QStringLiteral("Mendquill"), logNames), logs);
    EXPECT_TRUE(QFileInfo(old + QStringLiteral("/Logs/later.log")).isFile());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondDataFolderTest,
    ::testing::Values(SecondFolderCase{"only_ours", nullptr, true, true},
                      SecondFolderCase{"foreign_file_in_logs", "Logs/notes.txt", false, false},
                      SecondFolderCase{"foreign_folder_beside", "Settings/user.conf", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames, work folders and links left in the temporary folder go; what links point at stays.
TEST_F(PathsTest, EmptyingTheTemporaryFolderFollowsNoLink)
{
    const QString outside = m_base.path() + QStringLiteral("/outside");
    makeFile(outside + QStringLiteral("/keep.txt"), "keep");
    const QString temporary = Paths::temporaryDirectory();
    ASSERT_FALSE(temporary.isEmpty());
    makeFile(temporary + QStringLiteral("/mccache/frame_0001.png"));
    makeFile(temporary + QStringLiteral("/MendaloftTemp/job/in/1.png"));
    ASSERT_TRUE(QFile::link(outside, temporary + QStringLiteral("/link-to-folder")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep.txt"), temporary + QStringLiteral("/mccache/link-to-file")));
    ASSERT_EQ(::chmod(QFile::encodeName(temporary + QStringLiteral("/MendaloftTemp/job")).constData(), 0500), 0);
    // What an interrupted earlier removal set aside.
    makeFile(Paths::privateRoot() + QStringLiteral("/T.removing-1/frame.png"));

    EXPECT_TRUE(Paths::emptyTemporaryDirectory());

    EXPECT_EQ(QDir(Paths::privateRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{});
    QFile keep(outside + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("keep"));
    // Asked for again, it is there and private.
    EXPECT_EQ(Paths::temporaryDirectory(), temporary);
    EXPECT_EQ(modeOf(temporary), 0700u);
    EXPECT_TRUE(Paths::emptyTemporaryDirectory());
}

// In two steps, the removal takes only what was set aside: work begun in the fresh temporary
// folder in between stays.
TEST_F(PathsTest, RemovingWhatWasSetAsideLeavesTheFreshTemporaryFolder)
{
    const QString temporary = Paths::temporaryDirectory();
    makeFile(temporary + QStringLiteral("/mccache/old.png"));
    EXPECT_TRUE(Paths::setTemporaryDirectoryAside());
    EXPECT_FALSE(QFileInfo::exists(temporary + QStringLiteral("/mccache/old.png")));
    ASSERT_EQ(Paths::temporaryDirectory(), temporary);
    makeFile(temporary + QStringLiteral("/mccache/new.png"));

    EXPECT_TRUE(Paths::removeTemporaryDirectoriesSetAside());
    EXPECT_EQ(QDir(Paths::privateRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("T")});
    EXPECT_TRUE(QFileInfo::exists(temporary + QStringLiteral("/mccache/new.png")));
}

} // namespace
