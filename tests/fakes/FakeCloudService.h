#pragma once
// The cloud enhancement service's endpoints on FakeHttp::Server, each with a canned reply of the
// shape the service gives; a test replaces the answer for one path with route(). Every request is
// recorded by the server (service.http().requests()).
//
// Include it as "../../fakes/FakeCloudService.h" relative to a test folder two levels down.
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <memory>

#include "FakeHttpServer.h"

namespace FakeCloud {

// The canned reply for a request, or a 404 naming the path.
inline FakeHttp::Response cannedReply(const FakeHttp::Request& request)
{
    FakeHttp::Response r;
    const QString path = request.path;
    auto json = [&r](const char* body) { r.body = body; };
    if (path == "/v1/oss/security-token") {
        json(R"({"accessKeyId":"STS.fake-id","accessKeySecret":"fake-secret","securityToken":"fake-token",)"
             R"("expiration":"2026-12-16T19:00:00Z","expiresAt":"2026-12-16T19:00:00Z","region":"local",)"
             R"("endpoint":"http://127.0.0.1:9","bucket":"fake-bucket","objectKey":"uploads/fake-object"})");
    } else if (path == "/v1/oss/upload-url") {
        json(R"({"uploadUrl":"http://127.0.0.1:9/fake-bucket/uploads/fake-object?signature=fake","objectKey":"uploads/fake-object",)"
             R"("bucket":"fake-bucket","expiresAt":"2026-12-16T19:00:00Z","headers":{"Content-Type":"video/mp4"}})");
    } else if (path == "/v1/job") {
        json(R"({"data":{"jobId":"job-1"}})");
    } else if (path == "/v1/preview") {
        json(R"({"jobId":"preview-1","isFree":true,"remainingFree":2,"status":"queued","queued":true})");
    } else if (path == "/v1/user/export-records/retry") {
        json(R"({"newJobId":"job-2","newRecordId":"record-2"})");
    } else if (path == "/v1/job/cancel") {
        json(R"({"success":true,"message":"cancelled","refundStatus":"done","refundAmount":"15"})");
    } else if (path == "/v1/user/export-records") {
        json(R"({"records":[{"recordId":"record-1","jobId":"job-1","status":"processing","retryCount":0,"inputObjectKey":"uploads/fake-object"}]})");
    } else if (QRegularExpression(QStringLiteral("^/v1/task/[^/]*/progress$")).match(path).hasMatch()) {
        json(R"({"jobId":"job-1","status":"processing","progressPercentage":42,)"
             R"("detail":{"totalSlices":4,"completedSlices":1,"videoSlice":{"status":"processing","message":"slicing"}}})");
    } else if (QRegularExpression(QStringLiteral("^/v1/(job|preview)/[^/]*/stream$")).match(path).hasMatch()) {
        r.contentType = "text/event-stream";
        r.body = "event: progress\ndata: {\"type\":\"progress\",\"job_id\":\"job-1\",\"data\":{\"progress\":42}}\n\n";
    } else {
        r.status = 404;
        r.body = R"({"msg":"no such endpoint"})";
    }
    return r;
}

class Service {
public:
    Service()
        : m_routes(std::make_shared<QMap<QString, FakeHttp::Server::Handler>>())
        , m_server([routes = m_routes](const FakeHttp::Request& request) {
            const auto it = routes->constFind(request.path);
            return it != routes->cend() ? (*it)(request) : cannedReply(request);
        })
    {
    }

    FakeHttp::Server& http() { return m_server; }
    QString baseURL() const { return m_server.baseURL(); }
    // Replaces the answer for one exact path.
    void route(const QString& path, FakeHttp::Server::Handler handler) { m_routes->insert(path, std::move(handler)); }
    void route(const QString& path, FakeHttp::Response response)
    {
        route(path, [response](const FakeHttp::Request&) { return response; });
    }

private:
    std::shared_ptr<QMap<QString, FakeHttp::Server::Handler>> m_routes;
    FakeHttp::Server m_server;
};

} // namespace FakeCloud
