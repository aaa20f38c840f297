// The fake cloud enhancement service as a process, for trying the cloud pages by hand and for
// tests that start the application: serves FakeCloud::Service on 127.0.0.1 and prints
// "port <N>" on its first line. Point "CloudEnhanceHost" of the configuration file at
// http://127.0.0.1:<N>. Stops when its standard input closes or on SIGTERM.
//
// For a whole run: --storage http://127.0.0.1:<P> [--bucket <name>] hands out credentials for an
// s3rver there (access key "S3RVER"), and the job's stream then climbs from 0 to 100 % in steps
// of 10, one a second, and completes with a stand-in result link. Lines on standard input:
// "down" closes every request unanswered (a lost network as the client sees it), "up" answers
// again.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include "FakeCloudService.h"

namespace {

QByteArray progressEvent(int percent)
{
    QJsonObject data{{"overall_progress", percent}, {"stage", percent < 100 ? "processing" : "completed"}, {"job_id", "job-1"}};
    if (percent >= 100) {
        data.insert("final_result_url", "http://127.0.0.1:9/results/job-1.mp4");
        data.insert("output_file_size", 1);
    }
    const QJsonObject envelope{{"type", "progress"}, {"job_id", "job-1"}, {"data", data}};
    return "event: progress\ndata: " + QJsonDocument(envelope).toJson(QJsonDocument::Compact) + "\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    auto option = [&](const QString& name) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    const QString storage = option(QStringLiteral("--storage"));
    const QString bucket = option(QStringLiteral("--bucket")).isEmpty() ? QStringLiteral("test-bucket") : option(QStringLiteral("--bucket"));

    FakeCloud::Service service;
    if (!service.http().isListening())
        return 1;
    bool down = false;
    FakeHttp::Server::Handler serve = [&down, storage, bucket](const FakeHttp::Request& request) {
        if (down) {
            FakeHttp::Response gone;
            gone.closeWithoutAnswer = true;
            return gone;
        }
        if (!storage.isEmpty() && request.path == QLatin1String("/v1/oss/security-token")) {
            FakeHttp::Response r;
            r.body = QJsonDocument(QJsonObject{{"accessKeyId", "S3RVER"}, {"accessKeySecret", "S3RVER"}, {"securityToken", "local"},
                                               {"expiration", "2099-01-01T00:00:00Z"}, {"expiresAt", "2099-01-01T00:00:00Z"},
                                               {"region", "local"}, {"endpoint", storage},
                                               {"bucket", bucket}, {"objectKey", "uploads/fake-object"}})
                         .toJson(QJsonDocument::Compact);
            return r;
        }
        if (!storage.isEmpty() && request.path == QLatin1String("/v1/job/job-1/stream")) {
            FakeHttp::Response r;
            r.contentType = "text/event-stream";
            for (int percent = 0; percent <= 100; percent += 10)
                r.chunks << progressEvent(percent);
            return r;
        }
        return FakeCloud::cannedReply(request);
    };
    service.http().setHandler(serve);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&service] { service.http().pushChunk(); });
    tick.start(1000);

    std::printf("port %u\n", unsigned(service.http().port()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        const QByteArray line = QByteArray(buffer, n).trimmed();
        if (line == "down")
            down = true;
        else if (line == "up")
            down = false;
    });
    return app.exec();
}
