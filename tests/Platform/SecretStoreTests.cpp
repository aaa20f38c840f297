#include "SecretStore.h"

#include <gtest/gtest.h>

#include <optional>

#include "Dispatch.h"
#include "TestSupport.h"

namespace {

TEST(SecretStoreTest, InMemoryStoreKeepsReplacesAndRemovesAndAnswersOnTheMainQueue)
{
    InMemorySecretStore store;
    std::optional<SecretStore::Status> status;
    QByteArray secret;
    auto read = [&](const QString& key) {
        status.reset();
        store.read(key, [&](SecretStore::Status s, const QByteArray& value) {
            EXPECT_TRUE(DispatchQueue::isMainThread());
            status = s;
            secret = value;
        });
        EXPECT_FALSE(status); // never inside the call
        TestSupport::waitUntil([&] { return status.has_value(); });
    };
    read("session");
    EXPECT_EQ(*status, SecretStore::Status::NotFound);
    store.write("session", "one", {});
    store.write("session", "two", {});
    read("session");
    EXPECT_EQ(*status, SecretStore::Status::Done);
    EXPECT_EQ(secret, QByteArray("two"));
    store.remove("session", {});
    read("session");
    EXPECT_EQ(*status, SecretStore::Status::NotFound);

    store.write("session", "three", {});
    store.setAvailable(false);
    read("session");
    EXPECT_EQ(*status, SecretStore::Status::Unavailable);
    EXPECT_TRUE(store.entries().isEmpty());
}

TEST(SecretStoreTest, KeychainWithoutASecretServiceAnswersUnavailableWithinItsLimit)
{
    // No session bus, as on CI: the store must not fall back to a plain file.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mendquill-test-bus");
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    auto store = SecretStore::keychain(QStringLiteral("com.quennard.Mendaloft.tests"));
    std::optional<SecretStore::Status> written;
    std::optional<SecretStore::Status> read;
    store->write("session", "token-value", [&](SecretStore::Status s) { written = s; });
    store->read("session", [&](SecretStore::Status s, const QByteArray&) { read = s; });
    TestSupport::waitUntil([&] { return written && read; }, 1000);
    clock->advance(std::chrono::seconds(5)); // a service that never answers counts as none
    ASSERT_TRUE(TestSupport::waitUntil([&] { return written && read; }));
    EXPECT_EQ(*written, SecretStore::Status::Unavailable);
    EXPECT_EQ(*read, SecretStore::Status::Unavailable);
    DispatchClock::setCurrent(nullptr);
}

} // namespace
