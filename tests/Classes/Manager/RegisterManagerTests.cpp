#include "Manager/RegisterManager/RegisterManager.h"

#include <gtest/gtest.h>

#include <QeAccountKit/QeNewAccountManager.h>

#include "Dispatch.h"
#include "Manager/Request/QeVideoInfoUploader.h"
#include "NotificationCenter.h"
#include "TestSupport.h"

namespace {

TEST(RegisterManagerTest, StartsSignedOutAndPostsAChangeHalfASecondAfterSignIn)
{
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    auto& manager = RegisterManager::defaultManager();
    ASSERT_FALSE(manager.usesOlderBackEnd()); // the test bundle's site tag is not a regional one
    manager.checkRegisterInfo();
    manager.checkRegisterInfo(); // once only: one notification per change
    EXPECT_FALSE(manager.isLogin());
    EXPECT_TRUE(manager.registeredEmail().isNull());
    EXPECT_EQ(manager.stid(), QString(""));

    int posts = 0;
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("RegisterChangeNotification"),
        [&](const QString&, const QVariantMap&, const void*) { ++posts; });
    QeNewAccountManager::shared().signIn({"ann@example.com", "tok-1", "Ann", "Lee", "ann", ""});
    EXPECT_TRUE(manager.isLogin());
    EXPECT_EQ(manager.registeredEmail(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(manager.stid(), QStringLiteral("tok-1"));
    EXPECT_EQ(QeNewAccountManager::shared().name(), QStringLiteral("Ann Lee"));

    clock->advance(std::chrono::milliseconds(499));
    QCoreApplication::processEvents();
    EXPECT_EQ(posts, 0);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return posts == 1; }, 2000));

    QeNewAccountManager::shared().signOut();
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return posts == 2; }, 2000));
    EXPECT_FALSE(manager.isLogin());
    NotificationCenter::defaultCenter().removeObserver(observer);
    DispatchClock::setCurrent(nullptr);
}

TEST(QeNewAccountManagerTest, DisplayNameFallsBackInOrder)
{
    // Sign-in changes schedule notifications; a test clock discards them when the test ends.
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    auto& account = QeNewAccountManager::shared();
    account.signIn({"a@b.c", "t", "", "Lee", "ann", "https://example.com/a.png"});
    EXPECT_EQ(account.name(), QStringLiteral("Lee"));
    EXPECT_EQ(account.head_pic(), QStringLiteral("https://example.com/a.png"));
    account.signIn({"a@b.c", "t", "", "", "ann", ""});
    EXPECT_EQ(account.name(), QStringLiteral("ann"));
    EXPECT_EQ(account.head_pic(), QString(""));
    account.signIn({"a@b.c", "t", "", "", "", ""});
    EXPECT_EQ(account.name(), QString(""));
    account.signOut();
    DispatchClock::setCurrent(nullptr);
}

TEST(QeVideoInfoUploaderTest, EmptyCompletesAtOnceOtherwiseAnError)
{
    bool called = false;
    std::optional<AppError> received;
    QeVideoInfoUploader::uploadVideoInfo({}, [&](const std::optional<AppError>& e) {
        called = true;
        received = e;
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(received);

    called = false;
    QeVideoInfoUploader::uploadVideoInfo({{"codec", "h264"}}, [&](const std::optional<AppError>& e) {
        called = true;
        received = e;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return called; }));
    EXPECT_TRUE(received);
}

} // namespace
