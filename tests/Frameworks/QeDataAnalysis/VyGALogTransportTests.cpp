// The analytics library's transport against a collector on this machine.
#include <QeDataAnalysis/VyGALogManager.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "../../fakes/FakeHttpServer.h"
#include "Dispatch.h"
#include "TestSupport.h"

namespace {

// Counts warnings that start with "Analytics:" for the whole process, so a test sets it to 0
// before it relies on it.
int g_analyticsWarnings = 0;
// The handler that was active before SetUp. Messages are passed on to it, and TearDown puts it
// back.
QtMessageHandler g_previous = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QStringLiteral("Analytics:")))
        ++g_analyticsWarnings;
    if (g_previous)
        g_previous(type, context, message);
}

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With a manual clock the batch delay passes only when a test calls advance(), so the
        // timing checks are exact and need no real waiting.
        clock = std::make_shared<ManualClock>();
        DispatchClock::setCurrent(clock);
        manager.setEmail(QStringLiteral("ann.secret@example.com"));
        manager.setServerURL(QUrl(server.baseURL()));
        manager.clearRecordedEvents();
        g_previous = qInstallMessageHandler(countWarnings);
    }
    void TearDown() override
    {
        qInstallMessageHandler(g_previous);
        // The manager outlives the fixture, so it must stop using the fixture's server and clock.
        // The queue is cancelled and waited for before the clock is removed, so that no pending
        // work still runs against it.
        manager.setServerURL(QUrl(QStringLiteral("https://analytics.mendquill.invalid")));
        manager.setEmail(QString());
        manager.cancelAllOperation();
        manager.waitForQueueForTesting();
        DispatchClock::setCurrent(nullptr);
    }
    void sendEvents(int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            VyAsyncGALog("Cat", "Act", QString::number(i));
        // Events are handled on a queue, so this waits for it before the test moves the clock or
        // counts requests.
        manager.waitForQueueForTesting();
    }
    // The labels of every hit received, in order.
    QStringList receivedLabels() const
    {
        QStringList labels;
        for (const FakeHttp::Request& request : server.requestsTo("/collect")) {
            // SetUp gives the manager this address, and it must not turn up in any body sent.
            EXPECT_FALSE(request.body.contains("ann.secret"));
            // Each body is a JSON array with one object per hit, so walking the requests in turn
            // joins the batches into a single ordered list.
            for (const QJsonValue& hit : QJsonDocument::fromJson(request.body).array())
                labels << hit.toObject().value("label").toString();
        }
        return labels;
    }

    VyGALogManager& manager = VyGALogManager::shared();
    std::shared_ptr<ManualClock> clock;
    FakeHttp::Server server;
};

TEST_F(TransportTest, HitsArriveInOrderBatchedAtTwentyAndFiveSecondsAfterTheFirst)
{
    // The first 20 of the 25 events fill a batch and go out at once. The other 5 stay queued until
    // the delay has passed.
    sendEvents(0, 25);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    // One millisecond short of five seconds must send nothing more. The next millisecond releases
    // the second request, with labels 20 to 24.
    clock->advance(std::chrono::milliseconds(4999));
    TestSupport::flushEvents();
    EXPECT_EQ(server.requestCount(), 1);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 2; }));
    QStringList expected;
    for (int i = 0; i < 25; ++i)
        expected << QString::number(i);
    EXPECT_EQ(receivedLabels(), expected);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().first().body).array().size(), 20);
    EXPECT_EQ(manager.recordedEvents().size(), 25);
}

TEST_F(TransportTest, AFailedBatchIsDroppedAndLoggedOnceAndNeverRetried)
{
    server.setHandler([](const FakeHttp::Request&) { FakeHttp::Response r; r.status = 500; return r; });
    // The manager is shared with other tests and its count may not start at 0, so the checks work
    // with the difference.
    const int before = manager.droppedBatchCount();
    g_analyticsWarnings = 0;
    // 40 events make two full batches of 20, so both go out without moving the clock and both get
    // status 500.
    sendEvents(0, 40);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager.droppedBatchCount() == before + 2; }));
    // A minute on the clock gives a retry time to fire; the request count must still be 2.
    clock->advance(std::chrono::seconds(60));
    TestSupport::flushEvents();
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(g_analyticsWarnings, before == 0 ? 1 : 0); // once per run
}

TEST_F(TransportTest, CancelDropsTheQueueAndAPlaceholderSendsNothing)
{
    // Five events are fewer than a full batch, so they are still queued when the cancel arrives.
    sendEvents(0, 5);
    manager.cancelAllOperation();
    manager.waitForQueueForTesting();
    clock->advance(std::chrono::seconds(5));
    TestSupport::flushEvents();
    EXPECT_EQ(server.requestCount(), 0);

    manager.setServerURL(QUrl(QStringLiteral("https://analytics.mendquill.invalid")));
    sendEvents(0, 45);
    VySyncGALog("Quit", "Close", "Null");
    clock->advance(std::chrono::seconds(5));
    TestSupport::flushEvents();
    EXPECT_EQ(server.requestCount(), 0);
    // Events are recorded whether or not they are sent, and cancelling keeps the record: 5 + 45 +
    // 1 = 51.
    EXPECT_EQ(manager.recordedEvents().size(), 51);
}

TEST_F(TransportTest, SyncEventIsSentAtOnceAndWaitsOffTheMainThreadOnly)
{
    VySyncGALog("Quit", "Close", "Null"); // main thread: returns without waiting
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(receivedLabels(), QStringList{"Null"});

    // Off the main thread the answer is awaited, but no longer than 2 s.
    server.setHandler([](const FakeHttp::Request&) { FakeHttp::Response r; r.stall = true; return r; });
    // Written by the worker and read by the main thread, hence atomic.
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        VySyncGALog("Quit", "Close", "Null");
        returned = true;
    });
    // The clock may move only once the worker is waiting on it, so that the two seconds count from
    // the start of that wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 2 && clock->waitingCount() == 1; }));
    EXPECT_FALSE(returned);
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return returned.load(); }));
    worker.join();
}

} // namespace
