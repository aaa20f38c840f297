/*
 * Builds a temporary installation tree, points the bundle root at it, and checks the information
 * dictionary, the derived paths and the resource lookup. The root is shared by the whole process,
 * so the fixture sets it before each test and returns it to the build tree afterwards. Tests write
 * their files first and query the bundle second.
 */
#include "Bundle.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // directory that could not be made.
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(resources()));
        Bundle::setRootDirectory(m_root.path());
    }
    void TearDown() override { Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot())); }

    QString resources() const { return m_root.path() + QStringLiteral("/share/mendquill"); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        // The file is closed when this local goes out of scope, so its bytes are flushed before
        // the test reads them back.
        QFile file(resources() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_root;
};

TEST_F(BundleTest, ReadsTheInformationDictionary)
{
    write(QStringLiteral("Info.json"),
          R"({"CFBundleIdentifier": "com.quennard.Mendaloft", "CFBundleName": "Mendaloft", "LinkHasVersion": "1"})");
    EXPECT_EQ(Bundle::bundleIdentifier(), QStringLiteral("com.quennard.Mendaloft"));
    EXPECT_EQ(Bundle::bundleName(), QStringLiteral("Mendaloft"));
    EXPECT_EQ(Bundle::objectForInfoDictionaryKey(QStringLiteral("LinkHasVersion")).toString(), QStringLiteral("1"));
    // A key absent from the file gives an invalid QVariant, which differs from a present but empty
    // string.
    EXPECT_FALSE(Bundle::objectForInfoDictionaryKey(QStringLiteral("SiteTag")).isValid());
    EXPECT_EQ(Bundle::libexecDirectory(), m_root.path() + QStringLiteral("/libexec/mendquill"));
}

struct BrokenInfo {
    const char* name;
    const char* bytes; // nullptr: no file at all
};

// BundleTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class BrokenInfoTest : public BundleTest, public ::testing::WithParamInterface<BrokenInfo> {};

TEST_P(BrokenInfoTest, GivesAnEmptyDictionary)
{
    // The null row writes nothing, which separates a missing file from an empty one.
    if (GetParam().bytes)
        write(QStringLiteral("Info.json"), GetParam().bytes);
    EXPECT_TRUE(Bundle::infoDictionary().isEmpty());
    EXPECT_TRUE(Bundle::bundleIdentifier().isEmpty());
}

// Unreadable input of each kind ends in the same empty dictionary and an empty identifier, without
// an error for the caller.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenInfoTest,
                         ::testing::Values(BrokenInfo{"missing", nullptr}, BrokenInfo{"empty", ""},
                                           BrokenInfo{"truncated", R"({"CFBundleName": "Mend)"},
                                           BrokenInfo{"array", R"(["CFBundleName"])"},
                                           BrokenInfo{"binary", "\x89PNG\r\n\x1a\n\0\0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BundleTest, FindsResourcesByNameAndExtension)
{
    write(QStringLiteral("DML.zip"), "PK");
    write(QStringLiteral("README"), "x");
    // A directory whose name matches a resource must not be found as one; the last check looks it
    // up.
    ASSERT_TRUE(QDir().mkpath(resources() + QStringLiteral("/folder.zip")));

    const QString zip = resources() + QStringLiteral("/DML.zip");
    EXPECT_EQ(Bundle::pathForResource(QStringLiteral("DML"), QStringLiteral("zip")), zip);
    // A leading dot in the extension is accepted and does not turn into two dots.
    EXPECT_EQ(Bundle::pathForResource(QStringLiteral("DML"), QStringLiteral(".zip")), zip);
    EXPECT_EQ(Bundle::pathForResource(QStringLiteral("README")), resources() + QStringLiteral("/README"));
    EXPECT_TRUE(Bundle::pathForResource(QStringLiteral("DML"), QStringLiteral("tar")).isEmpty());
    EXPECT_TRUE(Bundle::pathForResource(QStringLiteral("folder"), QStringLiteral("zip")).isEmpty());
}

} // namespace
