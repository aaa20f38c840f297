#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        UserDefaults::setStorageDirectory(m_dir.path());
    }
    void TearDown() override { UserDefaults::setStorageDirectory(QString()); }

    QTemporaryDir m_dir;
};

TEST_F(UserDefaultsTest, ValuesSurviveANewObjectAndReachTheFile)
{
    QString fileName;
    {
        UserDefaults defaults;
        defaults.setValue(QStringLiteral("fl_user_type"), 2);
        defaults.setValue(QStringLiteral("IsUsedAIEnhancer"), true);
        defaults.setValue(QStringLiteral("selectedPath"), QStringLiteral("/home/ana/Vidéos/holiday 2023.mp4"));
        defaults.setValue(QStringLiteral("ratio"), 0.25);
        fileName = defaults.fileName();
    }
    EXPECT_TRUE(fileName.startsWith(m_dir.path()));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("fl_user_type=2"));

    UserDefaults reopened;
    EXPECT_EQ(reopened.integerForKey(QStringLiteral("fl_user_type")), 2);
    EXPECT_TRUE(reopened.boolForKey(QStringLiteral("IsUsedAIEnhancer")));
    EXPECT_EQ(reopened.stringForKey(QStringLiteral("selectedPath")), QStringLiteral("/home/ana/Vidéos/holiday 2023.mp4"));
    EXPECT_DOUBLE_EQ(reopened.doubleForKey(QStringLiteral("ratio")), 0.25);
    EXPECT_FALSE(reopened.contains(QStringLiteral("missing")));
    EXPECT_FALSE(reopened.boolForKey(QStringLiteral("missing")));
    EXPECT_EQ(reopened.integerForKey(QStringLiteral("missing")), 0);
}

TEST_F(UserDefaultsTest, RemovingAndSettingNothingDeleteTheKey)
{
    UserDefaults defaults;
    defaults.setValue(QStringLiteral("a"), 1);
    defaults.setValue(QStringLiteral("b"), 1);
    defaults.removeObject(QStringLiteral("a"));
    defaults.setValue(QStringLiteral("b"), QVariant());
    UserDefaults reopened;
    EXPECT_FALSE(reopened.contains(QStringLiteral("a")));
    EXPECT_FALSE(reopened.contains(QStringLiteral("b")));
}

TEST_F(UserDefaultsTest, TheGroupSuiteIsASecondFileAndFollowsTheStorageFolder)
{
    UserDefaults& group = UserDefaults::suite(QStringLiteral("group.test.mendquill"));
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(&group, &UserDefaults::suite(QStringLiteral("group.test.mendquill")));

    group.setValue(QStringLiteral("SharedKey"), QStringLiteral("launched"));
    group.synchronize();
    EXPECT_FALSE(standard.contains(QStringLiteral("SharedKey")));
    EXPECT_NE(group.fileName(), standard.fileName());
    EXPECT_EQ(QFileInfo(group.fileName()).absolutePath(), m_dir.path());
    EXPECT_TRUE(QFileInfo::exists(group.fileName()));

    UserDefaults other(QStringLiteral("group.test.mendquill"));
    EXPECT_EQ(other.stringForKey(QStringLiteral("SharedKey")), QStringLiteral("launched"));
}

} // namespace
