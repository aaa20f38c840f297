#include "URLSession.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

#include "../fakes/FakeHttpServer.h"
#include "Dispatch.h"
#include "ServerPort.h"
#include "TestSupport.h"

namespace {

using Failure = URLResponse::Failure;

std::optional<URLResponse> run(URLRequest request, std::shared_ptr<URLSessionDataTask>* keep = nullptr)
{
    std::optional<URLResponse> result;
    auto task = URLSession::dataTask(std::move(request), [&](const URLResponse& r) {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        result = r;
    });
    task->resume();
    if (keep)
        *keep = task;
    else
        TestSupport::waitUntil([&] { return result.has_value(); });
    return result;
}

TEST(URLSessionTest, SendsMethodHeadersAndBodyAndHandsBackTheAnswer)
{
    FakeHttp::Server server([](const FakeHttp::Request&) {
        FakeHttp::Response r;
        r.status = 201;
        r.body = R"({"ok":true})";
        r.headers = {{"X-Answer", "yes"}};
        return r;
    });
    URLRequest request;
    request.url = QUrl(server.baseURL() + "/api/v1/login");
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer abc"}};
    request.body = R"({"email":"a@b.c"})";
    const auto response = run(request);
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->isSuccess());
    EXPECT_EQ(response->statusCode, 201);
    EXPECT_EQ(response->body, QByteArray(R"({"ok":true})"));
    EXPECT_EQ(response->header("x-answer"), QByteArray("yes"));
    ASSERT_EQ(server.requestCount(), 1);
    const FakeHttp::Request sent = server.requests().first();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.headers.value("authorization"), QByteArray("Bearer abc"));
    EXPECT_EQ(sent.body, request.body);
}

TEST(URLSessionTest, ServerErrorsAndRedirectsAreAnswersNotFollowed)
{
    FakeHttp::Server target;
    FakeHttp::Server server([&](const FakeHttp::Request& request) {
        FakeHttp::Response r;
        if (request.path == "/moved") {
            r.status = 302;
            r.headers = {{"Location", (target.baseURL() + "/elsewhere").toUtf8()}};
        } else {
            r.status = request.path == "/gone" ? 401 : 500;
        }
        return r;
    });
    const struct { const char* path; int status; } rows[] = {{"/moved", 302}, {"/gone", 401}, {"/broken", 500}};
    for (const auto& row : rows) {
        URLRequest request;
        request.url = QUrl(server.baseURL() + row.path);
        const auto response = run(request);
        ASSERT_TRUE(response) << row.path;
        EXPECT_TRUE(response->hasAnswer()) << row.path;
        EXPECT_FALSE(response->isSuccess()) << row.path;
        EXPECT_EQ(response->statusCode, row.status) << row.path;
    }
    EXPECT_EQ(target.requestCount(), 0);
}

TEST(URLSessionTest, RefusedAddressesSendNothingAndCompleteLater)
{
    FakeHttp::Server server;
    const struct { QString url; Failure failure; } rows[] = {
        {"https://account.example.invalid/api/v1/login", Failure::NotConfigured},
        {"", Failure::NotConfigured},
        // Plain http only to this machine; no user info in an address.
        {"http://localhost:" + QString::number(server.port()) + "/x", Failure::Refused},
        {"http://user:pw@127.0.0.1:" + QString::number(server.port()) + "/x", Failure::Refused},
        {"ftp://example.com/x", Failure::Refused},
    };
    for (const auto& row : rows) {
        URLRequest request;
        request.url = QUrl(row.url);
        bool called = false;
        std::optional<URLResponse> result;
        auto task = URLSession::dataTask(request, [&](const URLResponse& r) { called = true; result = r; });
        task->resume();
        EXPECT_FALSE(called) << row.url.toStdString(); // never inside resume()
        ASSERT_TRUE(TestSupport::waitUntil([&] { return called; })) << row.url.toStdString();
        EXPECT_EQ(result->failure, row.failure) << row.url.toStdString();
        EXPECT_FALSE(result->errorText.isEmpty());
        EXPECT_FALSE(result->errorText.contains("invalid") || result->errorText.contains("127.0.0.1"));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(URLSessionTest, BrokenConnectionsAreToldApartAndOversizedAnswersAreErrors)
{
    FakeHttp::Server server([](const FakeHttp::Request& request) {
        FakeHttp::Response r;
        r.body = QByteArray(4096, 'x');
        if (request.path == "/cut")
            r.cutAfter = 100;
        if (request.path == "/cut-at-start")
            r.cutAfter = 0;
        return r;
    });
    const TestSupport::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const quint16 closedPort = refusing.port();
    QTemporaryDir dir;
    const auto tls = FakeHttp::Server::makeSelfSignedTls(dir.path());
    ASSERT_TRUE(tls);
    FakeHttp::Server untrusted([](const FakeHttp::Request&) { return FakeHttp::Response{}; }, tls);

    const struct {
        QString url;
        Failure failure;
    } rows[] = {
        {QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), Failure::CannotConnect},
        {server.baseURL() + "/cut", Failure::ConnectionLost},
        {server.baseURL() + "/cut-at-start", Failure::ConnectionLost},
        {untrusted.baseURL() + "/x", Failure::SecureConnectionFailed},
    };
    for (const auto& row : rows) {
        URLRequest request;
        request.url = QUrl(row.url);
        const auto response = run(request);
        ASSERT_TRUE(response) << row.url.toStdString();
        EXPECT_EQ(response->failure, row.failure) << row.url.toStdString();
        EXPECT_EQ(response->errorText, URLSession::errorText(row.failure));
        EXPECT_FALSE(response->errorText.contains("127.0.0.1"));
    }
    EXPECT_EQ(untrusted.requestCount(), 0);
    // Each broken connection has a text of its own.
    const QString texts[] = {URLSession::errorText(Failure::CannotFindHost), URLSession::errorText(Failure::CannotConnect),
                             URLSession::errorText(Failure::ConnectionLost),
                             URLSession::errorText(Failure::SecureConnectionFailed), URLSession::errorText(Failure::Network)};
    for (size_t i = 0; i < std::size(texts); ++i)
        for (size_t j = i + 1; j < std::size(texts); ++j)
            EXPECT_NE(texts[i], texts[j]);

    URLRequest big;
    big.url = QUrl(server.baseURL() + "/big");
    big.maxResponseBytes = 1000;
    const auto response = run(big);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->failure, Failure::TooLarge);
}

TEST(URLSessionTest, StallEndsAfterTheIdleLimitOnTheTestClockAndCancelEndsATask)
{
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    FakeHttp::Server server([](const FakeHttp::Request&) {
        FakeHttp::Response r;
        r.stall = true;
        return r;
    });
    URLRequest request;
    request.url = QUrl(server.baseURL() + "/stall");
    std::optional<URLResponse> result;
    auto task = URLSession::dataTask(request, [&](const URLResponse& r) { result = r; });
    task->resume();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 1; }));
    clock->advance(std::chrono::milliseconds(29999));
    TestSupport::flushEvents();
    EXPECT_FALSE(result);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->failure, Failure::TimedOut);

    result.reset();
    auto second = URLSession::dataTask(request, [&](const URLResponse& r) { result = r; });
    second->resume();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 2; }));
    second->cancel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->failure, Failure::Cancelled);

    // The whole-life limit ends a request long before its idle limit would.
    result.reset();
    request.lifetimeLimit = std::chrono::milliseconds(1000);
    auto third = URLSession::dataTask(request, [&](const URLResponse& r) { result = r; });
    third->resume();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestCount() == 3; }));
    clock->advance(std::chrono::milliseconds(999));
    TestSupport::flushEvents();
    EXPECT_FALSE(result);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->failure, Failure::TimedOut);
    DispatchClock::setCurrent(nullptr);
}

TEST(URLSessionTest, HeldAndChunkedAnswersArriveWhenTheServerSendsThem)
{
    FakeHttp::Server server([](const FakeHttp::Request& request) {
        FakeHttp::Response r;
        if (request.path == "/held")
            r.hold = true;
        else
            r.chunks = {"{\"a\"", ":", "1}"};
        return r;
    });
    for (const char* path : {"/held", "/chunked"}) {
        URLRequest request;
        request.url = QUrl(server.baseURL() + path);
        std::shared_ptr<URLSessionDataTask> task;
        std::optional<URLResponse> result;
        task = URLSession::dataTask(request, [&](const URLResponse& r) { result = r; });
        task->resume();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requestsTo(path).size() == 1; })) << path;
        TestSupport::flushEvents();
        EXPECT_FALSE(result) << path;
        if (QByteArray(path) == "/held") {
            EXPECT_EQ(server.releaseHeld(), 1);
        } else {
            EXPECT_EQ(server.pushChunk(), 1);
            TestSupport::flushEvents();
            EXPECT_FALSE(result) << path;
            EXPECT_EQ(server.pushChunk(), 1);
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); })) << path;
        EXPECT_EQ(result->statusCode, 200) << path;
        EXPECT_EQ(result->body, QByteArray(QByteArray(path) == "/held" ? "{}" : "{\"a\":1}")) << path;
    }
}

TEST(URLSessionTest, HeadAnswersCarryHeadersOnly)
{
    FakeHttp::Server server([](const FakeHttp::Request&) {
        FakeHttp::Response r;
        r.status = 401;
        r.body = R"({"msg":"sign in"})";
        return r;
    });
    URLRequest request;
    request.url = QUrl(server.baseURL() + "/probe");
    request.method = "HEAD";
    for (int i = 0; i < 2; ++i) { // the kept-alive connection stays usable after a HEAD
        const auto response = run(request);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode, 401);
        EXPECT_TRUE(response->body.isEmpty());
    }
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().first().method, QByteArray("HEAD"));
}

} // namespace
