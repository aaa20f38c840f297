/*
 * Checks the text of the About sheet, the link on it and the way it closes, using a shown main
 * window and a URL handler that records instead of opening. A test that needs other dictionary
 * values holds a ScopedInfo, which redirects the bundle root to a temporary Info.json and drops
 * the cached version on entry and on exit. The sheet fixture fills process-wide slots in Utilities
 * and Workspace, and its teardown empties them before the main window member is destroyed.
 */
#include "TestPaths.h"
#include "WindowController/AboutWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Bundle.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Utilities.h"
#include "Workspace.h"

namespace {

// Points the bundle at a dictionary of the test's own for the life of the object.
class ScopedInfo {
public:
    // The folder is made first because QFile does not create missing parents. Closing flushes the
    // JSON before the root is switched, and the cache is dropped last so that the next version
    // lookup reads this dictionary.
    explicit ScopedInfo(const QByteArray& json)
    {
        QDir().mkpath(m_root.path() + "/share/mendquill");
        QFile f(m_root.path() + "/share/mendquill/Info.json");
        f.open(QIODevice::WriteOnly);
        f.write(json);
        f.close();
        Bundle::setRootDirectory(m_root.path());
        InfoPlistModel::resetVersionCacheForTesting();
    }
    // The destructor body runs before m_root is destroyed, so the bundle has left the temporary
    // folder by the time it is removed. It goes back to the build root, not to the root that was
    // in force before, so these objects must not be nested.
    ~ScopedInfo()
    {
        Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
        InfoPlistModel::resetVersionCacheForTesting();
    }

private:
    QTemporaryDir m_root;
};

struct RightsCase {
    const char* name;
    const char* siteTag;
    const char* expected;
};

class AboutRightsTest : public ::testing::TestWithParam<RightsCase> {};

TEST_P(AboutRightsTest, RegionalTagsNameTheRegionalCompany)
{
    // The tag is pasted between the quotes unescaped, so a case may not contain a quote or a
    // backslash.
    ScopedInfo info(QByteArray(R"({"SiteTag": ")") + GetParam().siteTag
                    + R"(", "CompanyName": "Main Co", "RegionalCompanyName": "Regional Co"})");
    EXPECT_EQ(AboutWindowController::rightsLine(2031), QString::fromUtf8(GetParam().expected));
}

// The two wordings differ in more than the company: the regional one has no full stop after the
// name and capitalises "Rights Reserved". "KWTNet" gets the main company, which shows that sharing
// a prefix is not enough.
INSTANTIATE_TEST_SUITE_P(
    SiteTags, AboutRightsTest,
    ::testing::Values(RightsCase{"KWT", "KWT", "Copyright © 2031 Regional Co All Rights Reserved."},
                      RightsCase{"KWTSoftware", "KWTSoftware", "Copyright © 2031 Regional Co All Rights Reserved."},
                      RightsCase{"international", "Zorvik", "Copyright © 2031 Main Co. All rights reserved."},
                      RightsCase{"containsKWTButNotExactly", "KWTNet", "Copyright © 2031 Main Co. All rights reserved."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AboutInformation, NameVersionAndTheExecutablesDate)
{
    // The date varies with the executable, so only its shape is matched, while the name and
    // version are fixed text.
    const QString line = AboutWindowController::informationLine(QCoreApplication::applicationFilePath());
    EXPECT_TRUE(QRegularExpression("^Mendquill 1\\.0\\.0 Build Date \\d{4}-\\d{2}-\\d{2}$").match(line).hasMatch())
        << line.toStdString();
}

class AboutSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_main.resize(800, 600);
        m_main.show();
        Utilities::setMainWindow(&m_main);
        Utilities::setCurrentSheet(nullptr);
        // The handler captures the fixture, so it has to be removed in TearDown before the fixture
        // goes away.
        Workspace::setOpenHandlerForTesting([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        Workspace::setOpenHandlerForTesting({});
        Utilities::setCurrentSheet(nullptr);
        Utilities::setMainWindow(nullptr);
        // No event loop runs here, so objects handed to deleteLater stay alive until these events
        // are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QWidget m_main;
    QList<QUrl> m_opened;
};

TEST_F(AboutSheetTest, ShowsTheTwoLinesAndTheLinkOpensTheHomePage)
{
    // Allocated on the heap because the sheet deletes itself after closing; the QPointer turns
    // null when that happens.
    auto* about = new AboutWindowController;
    QPointer<AboutWindowController> guard(about);
    about->beginSheet();
    EXPECT_EQ(Utilities::currentSheet(), about);

    const QStringList lines = about->copyrightLabel()->text().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], AboutWindowController::informationLine(QCoreApplication::applicationFilePath()));
    // The displayed year can depend on the current date, so the expected line is built with the
    // same helper.
    EXPECT_EQ(lines[1], AboutWindowController::rightsLine(Utilities::qe_displayCopyrightYearFromBaseYear(2026)));
    EXPECT_TRUE(about->websiteLabel()->text().contains(InfoPlistModel::aboutHomeDisplayURL()));

    emit about->websiteLabel()->linkActivated(QStringLiteral("about:home"));
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.first(), InfoPlistModel::AboutHomeURL());
    EXPECT_TRUE(m_opened.first().toString().endsWith("&v=1.0.0"));

    about->closeControl()->click();
    EXPECT_EQ(Utilities::currentSheet(), &m_main);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(AboutSheetTest, MissingHomePageOpensNothing)
{
    // The dictionary has a display URL but no home page entry. The sheet is never presented or
    // closed here, so it can live on the stack.
    ScopedInfo info(R"({"AboutHomeDisplayURL": "www.example.invalid", "CFBundleName": "Mendquill"})");
    AboutWindowController about;
    emit about.websiteLabel()->linkActivated(QStringLiteral("about:home"));
    EXPECT_TRUE(m_opened.isEmpty());
}

} // namespace
