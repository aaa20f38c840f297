// The fake cloud enhancement service as a process, for trying the cloud pages by hand and for
// tests that start the application: serves FakeCloud::Service on 127.0.0.1 and prints
// "port <N>" on its first line. Point "CloudEnhanceHost" of the configuration file at
// http://127.0.0.1:<N>. Stops when its standard input closes or on SIGTERM.
//
// For a whole run: --storage http://127.0.0.1:<P> [--bucket <name>] hands out credentials for an
// s3rver there (access key "S3RVER"), and the job's stream then climbs from 0 to 100 % in steps
// of 10, one a second, and completes with a link to the result on this service,
// /results/job-1.mp4, and the result's size. The result is the file given with --result <file>
// (read when the service starts; any video stands in for the enhanced one), else a few bytes of
// text; it is sent in five pieces a second apart, so that a download's progress shows.
// Lines on standard input:
// "down" cuts every open connection and closes every request unanswered (a lost network as the
// client sees it), "up" answers again.
//
// It is also an account service for signing in (point "AccountServerURL" of the bundle's
// Info.json at the same address): any e-mail with a non-empty password signs in as "Try Out".
// Each request is printed as "request <METHOD> <path>" (no headers, bodies or queries).
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "FakeCloudService.h"

namespace {

const QString kResultPath = QStringLiteral("/results/job-1.mp4");

QByteArray progressEvent(int percent, const QString& resultURL, qint64 resultSize)
{
    QJsonObject data{{"overall_progress", percent}, {"stage", percent < 100 ? "processing" : "completed"}, {"job_id", "job-1"}};
    if (percent >= 100) {
        data.insert("final_result_url", resultURL);
        data.insert("output_file_size", resultSize);
    }
    const QJsonObject envelope{{"type", "progress"}, {"job_id", "job-1"}, {"data", data}};
    return "event: progress\ndata: " + QJsonDocument(envelope).toJson(QJsonDocument::Compact) + "\n\n";
}

// The account service's three calls: sign-in, the signed-in user and sign-out.
FakeHttp::Response accountReply(const FakeHttp::Request& request)
{
    static const QByteArray token = "fake-account-token";
    const QJsonObject user{{"uid", "u-try"}, {"first_name", "Try"}, {"last_name", "Out"}, {"username", "tryout"}, {"email", "try@example.com"}};
    FakeHttp::Response r;
    if (request.path == QLatin1String("/api/v1/login") && request.method == "POST") {
        const QJsonObject form = QJsonDocument::fromJson(request.body).object();
        if (form.value(QStringLiteral("email")).toString().isEmpty() || form.value(QStringLiteral("password")).toString().isEmpty()) {
            r.status = 401;
            r.body = R"({"msg":"wrong e-mail or password"})";
            return r;
        }
        QJsonObject signedIn = user;
        signedIn.insert(QStringLiteral("email"), form.value(QStringLiteral("email")));
        signedIn.insert(QStringLiteral("access_token"), QString::fromLatin1(token));
        r.body = QJsonDocument(signedIn).toJson(QJsonDocument::Compact);
    } else if (request.path == QLatin1String("/api/v1/user")) {
        if (request.headers.value("authorization") != "Bearer " + token) {
            r.status = 401;
            r.body = R"({"msg":"not signed in"})";
            return r;
        }
        r.body = QJsonDocument(user).toJson(QJsonDocument::Compact);
    } else if (request.path == QLatin1String("/api/v1/logout")) {
        r.body = "{}";
    } else {
        r.status = 404;
        r.body = R"({"msg":"no such endpoint"})";
    }
    return r;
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
    QByteArray result = "stand-in for the enhanced video\n";
    if (const QString resultFile = option(QStringLiteral("--result")); !resultFile.isEmpty()) {
        QFile file(resultFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(resultFile));
            return 1;
        }
        result = file.readAll();
    }

    FakeCloud::Service service;
    if (!service.http().isListening())
        return 1;
    const QString resultURL = service.baseURL() + kResultPath;
    bool down = false;
    FakeHttp::Server::Handler serve = [&down, storage, bucket, result, resultURL](const FakeHttp::Request& request) {
        std::printf("request %s %s\n", request.method.constData(), qPrintable(request.path));
        std::fflush(stdout);
        if (down) {
            FakeHttp::Response gone;
            gone.closeWithoutAnswer = true;
            return gone;
        }
        if (request.path.startsWith(QLatin1String("/api/v1/")))
            return accountReply(request);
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
                r.chunks << progressEvent(percent, resultURL, result.size());
            return r;
        }
        if (request.path == kResultPath && request.method == "GET") {
            FakeHttp::Response r;
            r.contentType = "video/mp4";
            // In five pieces, one a second, so that a download's progress can be watched.
            const qsizetype piece = std::max<qsizetype>(1, (result.size() + 4) / 5);
            for (qsizetype at = 0; at < result.size(); at += piece)
                r.chunks << result.mid(at, piece);
            if (r.chunks.isEmpty())
                r.body.clear();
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
        if (line == "down") {
            down = true;
            service.http().dropConnections();
        } else if (line == "up")
            down = false;
    });
    return app.exec();
}
