/*
 * Runs the job progress stream against a fake HTTP service and checks the events, the completion
 * and the log lines that come out. The fixture signs in and points the host at the service; open()
 * starts the stream, whose callbacks fill the fixture's members. A test sets its route before
 * open(), then releases the scripted chunks or moves a manual clock, and reads the members once
 * finished() has seen a completion.
 */
#include "Manager/Request/Request.h"

#include <optional>

#include "../../fakes/FakeCloudService.h"
#include "../CloudAPI/CloudAPITestSupport.h"
#include "Dispatch.h"
#include "Utilities/QeLogSetup.h"

namespace {

using Kind = Api::NetworkError::Kind;
const QString kStreamPath = QStringLiteral("/v1/job/job-1/stream");

class RequestCloudEnhanceStreamTest : public CloudAPIFixture {
protected:
    void SetUp() override
    {
        CloudAPIFixture::SetUp();
        signIn("secret-user-token");
        setHost(m_service.baseURL());
        QeLog::setLineObserver([this](QeLog::Level, const QString& line) { m_lines.append(line); });
    }
    void TearDown() override
    {
        // The token goes first, while the members that its callbacks write to still exist.
        m_token.reset();
        QeLog::setLineObserver({});
        DispatchClock::setCurrent(nullptr);
        CloudAPIFixture::TearDown();
    }

    void open()
    {
        m_token = Request::queryCloudEnhanceExportJobProgress("job-1", [this](const CloudEnhanceProgressEvent& event) {
            // Checked at each event, so m_completions must be back at 0 before a second open() in
            // the same test.
            EXPECT_EQ(m_completions, 0) << "event after the completion";
            m_events.append(event.data);
        }, [this](std::optional<Api::NetworkError> error) {
            EXPECT_TRUE(DispatchQueue::isMainThread());
            ++m_completions;
            m_error = error;
        });
    }
    bool finished() { return TestSupport::waitUntil([this] { return m_completions > 0; }); }
    bool logged(const QString& part) const
    {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const QString& line) { return line.contains(part); });
    }

    FakeCloud::Service m_service;
    QStringList m_lines;
    Request::CancellablePtr m_token;
    QStringList m_events;
    int m_completions = 0;
    std::optional<Api::NetworkError> m_error;
};

// The first chunk reaches the client without a push; pushChunk() releases the later ones, which
// lets a test look at the state in between.
FakeHttp::Response chunked(int status, QList<QByteArray> chunks)
{
    FakeHttp::Response r;
    r.status = status;
    r.contentType = "text/event-stream";
    r.chunks = std::move(chunks);
    return r;
}

} // namespace

TEST_F(RequestCloudEnhanceStreamTest, EventsArriveInOrderThenSuccess)
{
    // The second chunk breaks off inside the field name and the third has no closing blank line.
    // "c" arrives only if the chunks are joined and the open block is delivered at the end of a
    // good stream.
    m_service.route(kStreamPath, chunked(200, {"id: 1\ndata: {\"type\":\"a\",\"token\":\"hidden\"}\n\n", "data: b\n\ndata", ": c"}));
    open();
    ASSERT_TRUE(TestSupport::waitUntil([this] { return m_events.size() == 1; }));
    EXPECT_EQ(m_completions, 0);
    while (m_service.http().pushChunk() > 0)
        TestSupport::flushEvents();
    ASSERT_TRUE(finished());
    EXPECT_EQ(m_events, (QStringList{R"({"type":"a","token":"hidden"})", "b", "c"}));
    EXPECT_FALSE(m_error.has_value());
    EXPECT_EQ(m_completions, 1);

    const FakeHttp::Request request = m_service.http().requestsTo(kStreamPath).value(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.value("accept"), "text/event-stream");
    EXPECT_EQ(request.headers.value("cache-control"), "no-cache");
    EXPECT_TRUE(request.headers.value("authorization").contains("secret-user-token"));
    // The log gets a redacted copy with its keys in sorted order, while the caller receives the
    // data as sent.
    EXPECT_TRUE(logged(R"([queryExportJobProgress] event id=1 type=nil data={"token":"<redacted>","type":"a"})"));
    EXPECT_TRUE(logged("[queryExportJobProgress] stream completed successfully"));
    EXPECT_FALSE(logged("hidden"));
}

TEST_F(RequestCloudEnhanceStreamTest, ABadStatusDeliversWhatArrivedThenFails)
{
    // "data: z" is left without a blank line. After a bad status such an open block is dropped,
    // unlike at the end of a 200 stream.
    m_service.route(kStreamPath, chunked(502, {"data: a\n\n", "data: z"}));
    open();
    ASSERT_TRUE(TestSupport::waitUntil([this] { return m_events.size() == 1; }));
    m_service.http().pushChunk();
    ASSERT_TRUE(finished());
    EXPECT_EQ(m_events, QStringList{"a"});
    ASSERT_TRUE(m_error);
    EXPECT_EQ(m_error->kind, Kind::serverError);
    EXPECT_EQ(m_error->code, 502);
    EXPECT_EQ(m_error->message, "bad gateway");
    EXPECT_TRUE(logged("[queryExportJobProgress] stream completed status=502"));
}

TEST_F(RequestCloudEnhanceStreamTest, SilenceAndCancelEndTheStream)
{
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    FakeHttp::Response silent;
    silent.stall = true;
    m_service.route(kStreamPath, silent);
    open();
    ASSERT_TRUE(TestSupport::waitUntil([this] { return m_service.http().requestCount() == 1; }));
    // The limit is 60 seconds of silence: nothing happens at 59, and one more second ends the
    // stream.
    clock->advance(std::chrono::seconds(59));
    TestSupport::flushEvents();
    EXPECT_EQ(m_completions, 0);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(m_error->kind, Kind::connectionError);

    // Without this reset finished() would return at once on the first stream's completion.
    m_completions = 0;
    m_error.reset();
    open();
    ASSERT_TRUE(TestSupport::waitUntil([this] { return m_service.http().requestCount() == 2; }));
    m_token->cancel();
    ASSERT_TRUE(finished());
    EXPECT_EQ(m_error->kind, Kind::custom);
    TestSupport::flushEvents();
    EXPECT_EQ(m_completions, 1);
}

TEST_F(RequestCloudEnhanceStreamTest, AnEndlessBlockEndsTheStream)
{
    // 9 MiB without a blank line, sent in pieces.
    const QByteArray piece = "data: " + QByteArray(1024 * 1024, 'x') + "\n";
    // The pieces are nine lines of one open block, so no event is due and the client has to end
    // the stream by itself.
    m_service.route(kStreamPath, chunked(200, QList<QByteArray>(9, piece)));
    open();
    ASSERT_TRUE(TestSupport::waitUntil([this] { return m_service.http().requestCount() == 1; }));
    TestSupport::flushEvents();
    // The condition is never true, so this wait is only a pause between pieces. The loop stops
    // early once the client gives up.
    while (m_completions == 0 && m_service.http().pushChunk() > 0)
        TestSupport::waitUntil([] { return false; }, 20);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(m_events.isEmpty());
    EXPECT_EQ(m_error->kind, Kind::custom);
    TestSupport::flushEvents();
    EXPECT_EQ(m_completions, 1);
}
