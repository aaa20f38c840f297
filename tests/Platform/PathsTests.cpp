#include "Paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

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
    QString cacheRoot() const { return home() + QStringLiteral("/.cache/mendquill-private"); }

    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QTemporaryDir m_base;
    QList<Saved> m_saved;
    mode_t m_umask = 022;
};

TEST_F(PathsTest, PrivateTemporaryRootIs0700UnderTheRuntimeFolder)
{
    const QString root = Paths::privateRoot();
    EXPECT_EQ(root, runtime() + QStringLiteral("/mendquill"));
    EXPECT_EQ(modeOf(root), 0700u);

    const QString tmp = Paths::temporaryDirectory();
    EXPECT_EQ(tmp, root + QStringLiteral("/T"));
    EXPECT_EQ(QFileInfo(tmp).absolutePath(), root);
    EXPECT_EQ(modeOf(tmp), 0700u);
}

struct UnusableRuntime {
    const char* name;
    mode_t mode; // 0: the folder is missing
    bool relative;
};

class UnusableRuntimeTest : public PathsTest, public ::testing::WithParamInterface<UnusableRuntime> {};

TEST_P(UnusableRuntimeTest, FallsBackToThePrivateCacheFolder)
{
    const UnusableRuntime c = GetParam();
    if (c.relative)
        qputenv("XDG_RUNTIME_DIR", "run");
    else if (c.mode == 0)
        ASSERT_TRUE(QDir(runtime()).removeRecursively());
    else
        ASSERT_EQ(::chmod(QFile::encodeName(runtime()).constData(), c.mode), 0);

    const QString root = Paths::privateRoot();
    EXPECT_EQ(root, cacheRoot());
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_FALSE(QFileInfo::exists(runtime() + QStringLiteral("/mendquill")));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableRuntimeTest,
                         ::testing::Values(UnusableRuntime{"group_writable", 0770, false},
                                           UnusableRuntime{"other_writable", 0703, false},
                                           UnusableRuntime{"missing", 0, false},
                                           UnusableRuntime{"relative", 0700, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathsTest, ExistingRootIsTightenedAndKeepsItsFiles)
{
    const QString root = runtime() + QStringLiteral("/mendquill");
    ASSERT_TRUE(QDir().mkpath(root));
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
    ASSERT_TRUE(QFile::link(elsewhere, runtime() + QStringLiteral("/mendquill")));

    EXPECT_EQ(Paths::privateRoot(), cacheRoot());
    EXPECT_EQ(modeOf(elsewhere), 0755u); // the link's target is left alone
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
