#pragma once
// The cloud service the cloud benchmarks talk to, on FakeHttp::Server: the storage token naming
// s3rver and the key an upload goes to, job creation, an empty job list, and the job's progress
// events; each benchmark serves the job's stream itself.
#include "../fakes/FakeHttpServer.h"
#include "S3rverProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace BenchCloudService {

inline FakeHttp::Response json(const QJsonObject& object)
{
    FakeHttp::Response r;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

// One progress event of job "job-1"; with a link the job is completed and its result is there
// (with its size when above 0).
inline QByteArray progressEvent(double percent, const QString& link = QString(), qint64 size = 0)
{
    QJsonObject data{{"overall_progress", percent}, {"stage", link.isEmpty() ? "processing" : "completed"}, {"job_id", "job-1"}};
    if (!link.isEmpty()) {
        data.insert("final_result_url", link);
        if (size > 0)
            data.insert("output_file_size", size);
    }
    const QJsonObject envelope{{"type", "progress"}, {"job_id", "job-1"}, {"data", data}};
    return "event: progress\ndata: " + QJsonDocument(envelope).toJson(QJsonDocument::Compact) + "\n\n";
}

// The answer to the storage token or the job's creation; nothing for other requests.
inline std::optional<FakeHttp::Response> answerTokenOrJob(const FakeHttp::Request& request, const TestSupport::S3rverProcess& s3rver,
                                                          const QString& objectKey)
{
    if (request.path == QLatin1String("/v1/oss/security-token"))
        return json(QJsonObject{{"data", QJsonObject{{"accessKeyId", "S3RVER"}, {"accessKeySecret", "S3RVER"}, {"securityToken", "bench"},
                                                     {"expiration", "2099-01-01T00:00:00Z"}, {"expiresAt", "2099-01-01T00:00:00Z"},
                                                     {"region", "local"}, {"endpoint", s3rver.endpoint()}, {"bucket", s3rver.bucket()},
                                                     {"objectKey", objectKey}}}});
    if (request.path == QLatin1String("/v1/job"))
        return json(QJsonObject{{"data", QJsonObject{{"jobId", "job-1"}}}});
    return std::nullopt;
}

// What any other request gets: an empty job list.
inline FakeHttp::Response noRecords()
{
    return json(QJsonObject{{"records", QJsonArray()}});
}

// Points the application's cloud host at the service, in the settings folder given.
inline void useService(const QString& settingsFolder, const QString& baseURL)
{
    QFile config(QDir(settingsFolder).filePath(QStringLiteral("ZoDuzeDodConfig.json")));
    config.open(QIODevice::WriteOnly);
    config.write(QJsonDocument(QJsonObject{{"CloudEnhanceHost", baseURL}}).toJson());
}

} // namespace BenchCloudService
