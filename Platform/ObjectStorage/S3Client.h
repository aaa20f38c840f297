#pragma once
// A small S3 client over Platform/URLSession: resumable multipart upload of one file with
// temporary credentials. Parts are hashed on worker threads straight from the file and sent from
// it, never held in memory; at most `maxConcurrentRequests` parts are on the way at once. A
// request that got no answer or a 5xx is sent again up to `maxRetries` times. The record folder
// remembers the stored parts, so a cancelled or failed upload of the same unchanged file to the
// same key continues where it stopped; the multipart upload is never aborted here.
//
// Thread: made, started and cancelled on the main thread; progress and the completion come on the
// main queue, the completion exactly once and never inside resumableUpload().
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "ObjectStorage/S3Signer.h"
#include "URLSession.h"

struct S3Error {
    enum class Domain { Client, Server };
    // Client-domain codes.
    static constexpr int kNoResponse = 0;
    static constexpr int kCancelled = 5;
    static constexpr int kNetworkFailure = 6;
    static constexpr int kFileUnreadable = 7;
    static constexpr int kInvalidReply = 8;

    Domain domain = Domain::Client;
    int code = 0;        // Client: the codes above; Server: the HTTP status
    QString message;     // Server: "<Code>: <Message>" from the reply's XML
    QString requestId;   // Server: "x-amz-request-id"
    std::optional<URLResponse> underlying; // the transport failure, kept as it came

    QString description() const { return message; }
};

struct S3UploadResult {
    int statusCode = 0;
    QString requestId;
};

class S3UploadTask;

class S3Client {
public:
    struct Configuration {
        int maxRetries = 3;
        int maxConcurrentRequests = 3;
        std::chrono::seconds requestTimeout{60};     // no byte moved for this long ends a request
        std::chrono::seconds resourceTimeout{86400}; // a request's whole life
    };
    struct UploadRequest {
        QString bucket;
        QString key;
        QString filePath;
        QString contentType;
        qint64 partSize = 20 * 1024 * 1024;
        int threadCount = 3;
        QString recordDirectory;
    };
    // (bytes just sent, total sent, total expected); the total never goes back.
    using ProgressHandler = std::function<void(qint64 sent, qint64 totalSent, qint64 totalExpected)>;
    using Result = std::variant<S3UploadResult, S3Error>;
    using Completion = std::function<void(const Result& result)>;

    S3Client(QUrl endpoint, S3Credentials credentials, Configuration configuration);

    // "us-east-1" until set.
    void setRegion(const QString& region) { m_region = region; }
    const QString& region() const { return m_region; }
    const QUrl& endpoint() const { return m_endpoint; }

    // The address of an object: path style ("/bucket/key") for an IP address or "localhost",
    // otherwise the bucket is the host's first label.
    QUrl objectURL(const QString& bucket, const QString& key) const;

    std::shared_ptr<S3UploadTask> resumableUpload(UploadRequest request, ProgressHandler progress, Completion completion);

private:
    friend class S3UploadTask;
    QUrl m_endpoint;
    S3Credentials m_credentials;
    Configuration m_configuration;
    QString m_region = QStringLiteral("us-east-1");
};

class S3UploadTask {
public:
    // Stops the upload; it completes with the client-domain cancellation. Stored parts and the
    // record stay for a later run.
    void cancel();

    struct Private;
    explicit S3UploadTask(std::shared_ptr<Private> d) : d(std::move(d)) {}

private:
    std::shared_ptr<Private> d;
};
