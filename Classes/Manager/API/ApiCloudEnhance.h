#pragma once
// One endpoint of the cloud enhancement service as a plain value: address, path, method, body
// and headers, computed on every read (the base address is read from the configuration file each
// time). Building a target never fails and sends nothing.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <variant>

#include "Model/CloudEnhance/CloudEnhanceRecords.h"
#include "URLSession.h"

class ApiCloudEnhance {
public:
    // The order is the case's tag.
    enum class Case {
        getSTSToken,
        getUploadURL,
        uploadFile,
        createExportJob,
        queryExportTaskProgress,
        queryExportJobProgress,
        createPreviewJob,
        queryPreviewJobProgress,
        retryExportJob,
        cancelExportJob,
        queryExportJobList,
    };
    struct UploadFile {
        QUrl uploadURL;
        QUrl fileURL;
        QMap<QString, QString> headers;
    };
    using Payload = std::variant<std::monostate, CloudEnhanceSTSTokenRequest, CloudEnhanceUploadURLRequest, UploadFile,
                                 CloudEnhanceCreateExportJobRequest, QString, CloudEnhanceCreatePreviewJobRequest,
                                 CloudEnhanceRetryExportJobRequest, CloudEnhanceCancelExportJobRequest>;

    static ApiCloudEnhance getSTSToken(CloudEnhanceSTSTokenRequest r) { return {Case::getSTSToken, std::move(r)}; }
    static ApiCloudEnhance getUploadURL(CloudEnhanceUploadURLRequest r) { return {Case::getUploadURL, std::move(r)}; }
    static ApiCloudEnhance uploadFile(UploadFile r) { return {Case::uploadFile, std::move(r)}; }
    static ApiCloudEnhance createExportJob(CloudEnhanceCreateExportJobRequest r) { return {Case::createExportJob, std::move(r)}; }
    static ApiCloudEnhance queryExportTaskProgress(QString jobID) { return {Case::queryExportTaskProgress, std::move(jobID)}; }
    static ApiCloudEnhance queryExportJobProgress(QString jobID) { return {Case::queryExportJobProgress, std::move(jobID)}; }
    static ApiCloudEnhance createPreviewJob(CloudEnhanceCreatePreviewJobRequest r) { return {Case::createPreviewJob, std::move(r)}; }
    static ApiCloudEnhance queryPreviewJobProgress(QString jobID) { return {Case::queryPreviewJobProgress, std::move(jobID)}; }
    static ApiCloudEnhance retryExportJob(CloudEnhanceRetryExportJobRequest r) { return {Case::retryExportJob, std::move(r)}; }
    static ApiCloudEnhance cancelExportJob(CloudEnhanceCancelExportJobRequest r) { return {Case::cancelExportJob, std::move(r)}; }
    static ApiCloudEnhance queryExportJobList() { return {Case::queryExportJobList, std::monostate{}}; }

    Case kind() const { return m_case; }
    QUrl baseURL() const;
    QString path() const; // percent-encoded; empty for uploadFile
    QByteArray method() const;
    QByteArray body() const; // empty when the case sends none
    QList<QPair<QByteArray, QByteArray>> headers() const;
    QString logName() const;
    // The base address with the path appended after the base's own path.
    QUrl requestURL() const;
    // What a provider sends.
    URLRequest urlRequest() const;

    static QString userToken();
    static QString productId();

    // Letters, marks and digits of any script and "-_.~" stay; everything else is %XX per
    // UTF-8 byte.
    static QString encodeJobID(const QString& jobID);
    // "https://<CloudEnhanceAPIHost>:41149" (shipped as a placeholder host: nothing is sent).
    static QUrl builtInBaseURL();

    // Who is asking, read for every request's headers; tests replace it.
    struct Identity {
        bool isLogin = false;
        QString userToken;
        QString productId;
    };
    static void setIdentitySource(std::function<Identity()> source); // empty: the account facade
    static Identity identity();

private:
    ApiCloudEnhance(Case c, Payload p) : m_case(c), m_payload(std::move(p)) {}
    QList<QPair<QByteArray, QByteArray>> commonHeaders(const QByteArray& accept) const;

    Case m_case;
    Payload m_payload;
};
