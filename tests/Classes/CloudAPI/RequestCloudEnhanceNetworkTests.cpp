/*
 * Checks the reachability probe and the watcher for lost network paths. A probe sends a HEAD
 * request to the service's export-records address and, when the given URL has another scheme, host
 * or port, probes that address too; the combined answer comes once, on the main thread. Local fake
 * servers play both ends, and a manual clock stands in where a time limit has to pass. The watcher
 * is driven by a scripted path source whose reports are counted.
 */
#include "Manager/Request/Request.h"

#include <optional>

#include "../../fakes/FakeCloudService.h"
#include "CloudAPITestSupport.h"
#include "Dispatch.h"
#include "NetworkPathMonitor.h"

namespace {

class ProbeTest : public CloudAPIFixture {
protected:
    void SetUp() override
    {
        // The base signs out and creates the configuration folder, so signIn and setHost must come
        // after it.
        CloudAPIFixture::SetUp();
        signIn("tok");
        setHost(m_service.baseURL());
    }
    void TearDown() override
    {
        // The current clock is process-wide; a ManualClock left behind would hold later tests on a
        // time that moves only when advanced.
        DispatchClock::setCurrent(nullptr);
        CloudAPIFixture::TearDown();
    }

    // The probe's answers; waits until the first arrives (and a little longer, to catch a second).
    QList<bool> probe(const std::optional<QUrl>& url, const std::function<void(Request::Cancellable&)>& after = {})
    {
        QList<bool> answers;
        auto token = Request::checkCloudEnhanceNetwork(url, [&](bool available) {
            EXPECT_TRUE(DispatchQueue::isMainThread());
            answers.append(available);
        });
        // The answer must come after the call has returned, even when nothing is sent.
        EXPECT_TRUE(answers.isEmpty());
        // Runs between the call and its first answer, which is where a test can cancel.
        if (after)
            after(*token);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !answers.isEmpty(); }));
        TestSupport::flushEvents();
        return answers;
    }

    FakeCloud::Service m_service;
};

FakeHttp::Response status(int code)
{
    FakeHttp::Response r;
    r.status = code;
    return r;
}

} // namespace

TEST_F(ProbeTest, AnyAnswerMeansReachableAndOtherAddressesAreProbedWithoutHeaders)
{
    // 401 here and 500 below are refusals, yet both count as reachable, because the probe asks
    // only whether something answered.
    m_service.route("/v1/user/export-records", status(401));
    FakeHttp::Server other([](const FakeHttp::Request&) { return status(500); });
    const QString own = m_service.baseURL();
    // otherRequests is the number of hits expected on the second server; the service itself gets
    // one in each row. A different path on the same scheme, host and port adds no second probe.
    const struct {
        const char* name;
        std::optional<QUrl> url;
        int otherRequests;
        bool available;
    } rows[] = {
        {"none", std::nullopt, 0, true},
        {"same-host-port-scheme", QUrl(own + "/some/other/path"), 0, true},
        {"other-port", QUrl(other.baseURL() + "/x"), 1, true},
        {"other-host", QUrl(QStringLiteral("http://localhost:%1/").arg(other.port())), 0, false}, // plain http off 127.0.0.1: refused, not sent
    };
    for (const auto& row : rows) {
        // Both servers live through the whole table, so requests are counted as differences per
        // row.
        const qsizetype ownBefore = m_service.http().requestCount();
        const qsizetype otherBefore = other.requestCount();
        EXPECT_EQ(probe(row.url), QList<bool>{row.available}) << row.name;
        ASSERT_EQ(m_service.http().requestCount(), ownBefore + 1) << row.name;
        const FakeHttp::Request sent = m_service.http().requests().last();
        EXPECT_EQ(sent.method, "HEAD") << row.name;
        EXPECT_EQ(sent.path, "/v1/user/export-records") << row.name;
        EXPECT_EQ(sent.headers.value("authorization"), "Bearer tok") << row.name;
        EXPECT_EQ(sent.headers.value("x-client-platform"), "pc") << row.name;
        ASSERT_EQ(other.requestCount(), otherBefore + row.otherRequests) << row.name;
        if (row.otherRequests) {
            EXPECT_EQ(other.requests().last().method, "HEAD");
            // The sign-in token is for the cloud service and must not go to another address.
            EXPECT_FALSE(other.requests().last().headers.contains("authorization"));
        }
    }
}

TEST_F(ProbeTest, SilenceAndCancelAnswerFalseOnce)
{
    // Installed before the probe starts, so that its time limit runs on this clock and the test
    // does not wait five real seconds.
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    FakeHttp::Response silent;
    silent.stall = true;
    FakeHttp::Server quiet([silent](const FakeHttp::Request&) { return silent; });

    QList<bool> answers;
    auto token = Request::checkCloudEnhanceNetwork(QUrl(quiet.baseURL()), [&](bool a) { answers.append(a); });
    // Both requests must have arrived before the clock moves, so that the limit ends a probe that
    // is really waiting.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return quiet.requestCount() == 1 && m_service.http().requestCount() == 1; }));
    TestSupport::flushEvents();
    EXPECT_TRUE(answers.isEmpty()); // one has answered, the other is still silent
    // The silent request runs out here, and the answer is false although the service itself has
    // replied.
    clock->advance(std::chrono::milliseconds(5000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !answers.isEmpty(); }));
    TestSupport::flushEvents();
    EXPECT_EQ(answers, QList<bool>{false});

    // Same host and port, another scheme: probed too (TLS against a plain server gets no answer).
    answers.clear();
    // Only the scheme changes. The service's count goes from 1 to 2 through its own HEAD request;
    // the TLS attempt is not counted as a request.
    token = Request::checkCloudEnhanceNetwork(QUrl(QString(m_service.baseURL()).replace("http:", "https:")), [&](bool a) { answers.append(a); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_service.http().requestCount() == 2; }));
    TestSupport::flushEvents();
    EXPECT_TRUE(answers.isEmpty());
    clock->advance(std::chrono::milliseconds(5000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<bool>{false});

    // The stalled route and the unmoved clock leave cancel as the only source of the answer, and
    // the second cancel must not add another.
    m_service.route("/v1/user/export-records", silent);
    EXPECT_EQ(probe(std::nullopt, [](Request::Cancellable& t) { t.cancel(); t.cancel(); }), QList<bool>{false});
}

// Its own case: a request cancelled just before may still reach the fake after any count read.
TEST_F(ProbeTest, ThePlaceholderAnswersFalseOnceWithoutSending)
{
    QFile::remove(configPath()); // the shipped placeholder address
    const qsizetype before = m_service.http().requestCount();
    EXPECT_EQ(probe(std::nullopt), QList<bool>{false});
    EXPECT_EQ(m_service.http().requestCount(), before);
}

namespace {

// Reports the initial status, if there is one, from inside start, and passes on later ones through
// push. stop drops the callback, so a push after it does nothing.
class ScriptedPath final : public NetworkPathMonitor::Source {
public:
    explicit ScriptedPath(std::optional<NetworkPathMonitor::Status> initial) : m_initial(initial) {}
    void start(std::function<void(NetworkPathMonitor::Status)> report) override
    {
        m_report = std::move(report);
        if (m_initial)
            m_report(*m_initial);
    }
    void stop() override { m_report = nullptr; }
    void push(NetworkPathMonitor::Status status)
    {
        if (m_report)
            m_report(status);
    }

private:
    std::optional<NetworkPathMonitor::Status> m_initial;
    std::function<void(NetworkPathMonitor::Status)> m_report;
};

} // namespace

TEST(NetworkWatcherTest, ReportsEveryUnusablePathUntilCancelled)
{
    using Status = NetworkPathMonitor::Status;
    // expected counts reports of an unusable path, not changes of state: in later-losses the first
    // loss gives 1 and the two in a row give 2 more, 3 in all.
    const struct { const char* name; std::optional<Status> initial; QList<Status> later; int expected; } rows[] = {
        {"down-at-start", Status::unsatisfied, {}, 1},
        {"later-losses", Status::satisfied, {Status::unsatisfied, Status::satisfied, Status::unsatisfied, Status::unsatisfied}, 3},
        {"up-only", Status::satisfied, {Status::satisfied}, 0},
        {"no-back-end", std::nullopt, {}, 0},
    };
    for (const auto& row : rows) {
        auto source = std::make_shared<ScriptedPath>(row.initial);
        // The factory returns the object the test keeps, so push reaches the callback the watcher
        // registered.
        NetworkPathMonitor::setSourceFactory([source] { return source; });
        int calls = 0;
        auto token = Request::monitorCloudEnhanceNetwork([&] {
            EXPECT_TRUE(DispatchQueue::isMainThread());
            ++calls;
        });
        TestSupport::flushEvents();
        for (Status status : row.later)
            source->push(status);
        TestSupport::flushEvents();
        EXPECT_EQ(calls, row.expected) << row.name;
        token->cancel();
        // One more loss after cancel must leave the count as it was.
        source->push(Status::unsatisfied);
        TestSupport::flushEvents();
        EXPECT_EQ(calls, row.expected) << row.name << " after cancel";
    }
    // The factory is process-wide, so it is cleared to keep the script away from later tests.
    NetworkPathMonitor::setSourceFactory({});
}
