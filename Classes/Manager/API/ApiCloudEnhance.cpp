/*
 * Builds the HTTP requests of the cloud enhancement service from a case and its payload.
 * urlRequest() gathers address, method, headers and body, which are each chosen by the case; where
 * they need the payload they take one type out of the variant, so case and payload type must
 * belong together. The upload stands apart: its address and headers come whole from its payload
 * and its body is the file's content. The identity behind the other cases' headers comes from a
 * replaceable source, or from RegisterManager when none is set.
 */
#include "ApiCloudEnhance.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <ZoDuzeDod/Helper.h>

#include <mutex>

#include "Bundle.h"
#include "Manager/RegisterManager/RegisterManager.h"
#include "Utilities/Utilities.h"

namespace {

std::mutex s_identityMutex;
std::function<ApiCloudEnhance::Identity()> s_identitySource;

ApiCloudEnhance::Identity currentIdentity()
{
    {
        // The source is called with the lock held and std::mutex is not recursive, so a source
        // must not itself call identity(), userToken(), productId() or setIdentitySource().
        std::lock_guard lock(s_identityMutex);
        if (s_identitySource)
            return s_identitySource();
    }
    ApiCloudEnhance::Identity identity;
    RegisterManager& account = RegisterManager::defaultManager();
    identity.isLogin = account.isLogin();
    identity.userToken = identity.isLogin ? account.userToken() : QString();
    identity.productId = Utilities::mainPid();
    return identity;
}

// T must be the type the payload holds at the moment, as std::get throws std::bad_variant_access
// otherwise; the static factories pair each case with its type.
template<class T>
QByteArray jsonBody(const ApiCloudEnhance::Payload& payload)
{
    return QJsonDocument(std::get<T>(payload).toJson()).toJson(QJsonDocument::Compact);
}

} // namespace

ApiCloudEnhance::Identity ApiCloudEnhance::identity()
{
    return currentIdentity();
}

void ApiCloudEnhance::setIdentitySource(std::function<Identity()> source)
{
    std::lock_guard lock(s_identityMutex);
    s_identitySource = std::move(source);
}

QString ApiCloudEnhance::userToken()
{
    return currentIdentity().userToken;
}

QString ApiCloudEnhance::productId()
{
    return currentIdentity().productId;
}

QUrl ApiCloudEnhance::builtInBaseURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(Bundle::objectForInfoDictionaryKey(QStringLiteral("CloudEnhanceAPIHost")).toString());
    url.setPort(41149);
    return url;
}

QUrl ApiCloudEnhance::baseURL() const
{
    if (m_case == Case::uploadFile)
        return std::get<UploadFile>(m_payload).uploadURL;
    const QString configPath = Helper::configPlistPath();
    // Every obstacle on the way (no path, an unreadable file, no JSON object, no string, an
    // invalid or empty address) falls through to the built-in address.
    if (!configPath.isEmpty()) {
        QFile file(configPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
            const QJsonValue host = document.object().value(QStringLiteral("CloudEnhanceHost"));
            if (document.isObject() && host.isString()) {
                const QUrl url(host.toString(), QUrl::StrictMode);
                if (url.isValid() && !url.isEmpty())
                    return url;
            }
        }
    }
    return builtInBaseURL();
}

QString ApiCloudEnhance::encodeJobID(const QString& jobID)
{
    QString out;
    // Goes by code points, not UTF-16 units, so a character outside the basic plane is judged and
    // encoded whole. "a b/1" becomes "a%20b%2F1", and the slash cannot split the path segment.
    for (const char32_t c : jobID.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        // The two ranges rest on the order of QChar::Category: marks and numbers come first, then
        // separators and control characters, then letters.
        const bool keep = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
            || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other)
            || c == U'-' || c == U'_' || c == U'.' || c == U'~';
        const QString text = QString::fromUcs4(&c, 1);
        if (keep) {
            out += text;
            continue;
        }
        // The cast to uchar matters where char is signed: the byte 0xC3 would otherwise widen to a
        // huge number instead of giving "%C3".
        for (const char byte : text.toUtf8())
            out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out.isEmpty() ? jobID : out;
}

QString ApiCloudEnhance::path() const
{
    switch (m_case) {
    case Case::getSTSToken: return QStringLiteral("/v1/oss/security-token");
    case Case::getUploadURL: return QStringLiteral("/v1/oss/upload-url");
    // The empty path tells requestURL() to leave the upload address untouched.
    case Case::uploadFile: return {};
    case Case::createExportJob: return QStringLiteral("/v1/job");
    case Case::queryExportTaskProgress: return QStringLiteral("/v1/task/") + encodeJobID(std::get<QString>(m_payload)) + QStringLiteral("/progress");
    case Case::queryExportJobProgress: return QStringLiteral("/v1/job/") + encodeJobID(std::get<QString>(m_payload)) + QStringLiteral("/stream");
    case Case::createPreviewJob: return QStringLiteral("/v1/preview");
    case Case::queryPreviewJobProgress: return QStringLiteral("/v1/preview/") + encodeJobID(std::get<QString>(m_payload)) + QStringLiteral("/stream");
    case Case::retryExportJob: return QStringLiteral("/v1/user/export-records/retry");
    case Case::cancelExportJob: return QStringLiteral("/v1/job/cancel");
    case Case::queryExportJobList: return QStringLiteral("/v1/user/export-records");
    }
    return {};
}

QByteArray ApiCloudEnhance::method() const
{
    // A case not named here is sent as POST, so a new case that only reads has to join the GET
    // group.
    switch (m_case) {
    case Case::uploadFile: return "PUT";
    case Case::queryExportTaskProgress:
    case Case::queryExportJobProgress:
    case Case::queryPreviewJobProgress:
    case Case::queryExportJobList: return "GET";
    default: return "POST";
    }
}

QByteArray ApiCloudEnhance::body() const
{
    switch (m_case) {
    case Case::getSTSToken: return jsonBody<CloudEnhanceSTSTokenRequest>(m_payload);
    case Case::getUploadURL: return jsonBody<CloudEnhanceUploadURLRequest>(m_payload);
    case Case::createExportJob: return jsonBody<CloudEnhanceCreateExportJobRequest>(m_payload);
    case Case::createPreviewJob: return jsonBody<CloudEnhanceCreatePreviewJobRequest>(m_payload);
    case Case::retryExportJob: return jsonBody<CloudEnhanceRetryExportJobRequest>(m_payload);
    case Case::cancelExportJob: return jsonBody<CloudEnhanceCancelExportJobRequest>(m_payload);
    case Case::uploadFile: {
        // The whole file is read into memory; one that cannot be opened gives an empty body, not
        // an error.
        QFile file(std::get<UploadFile>(m_payload).fileURL.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    default: return {};
    }
}

QList<QPair<QByteArray, QByteArray>> ApiCloudEnhance::commonHeaders(const QByteArray& accept) const
{
    const Identity identity = currentIdentity();
    // Without a login the Authorization header is still sent, as "Bearer " with nothing after it.
    return {
        {"Content-Type", "application/json"},
        {"Accept", accept},
        {"Authorization", "Bearer " + (identity.isLogin ? identity.userToken.toUtf8() : QByteArray())},
        {"X-Product-ID", identity.productId.toUtf8()},
        {"X-Client-Platform", "pc"},
    };
}

QList<QPair<QByteArray, QByteArray>> ApiCloudEnhance::headers() const
{
    switch (m_case) {
    case Case::uploadFile: {
        QList<QPair<QByteArray, QByteArray>> own;
        // Only the payload's own headers are sent, so the upload address receives neither the user
        // token nor the product id.
        const auto& map = std::get<UploadFile>(m_payload).headers;
        for (auto it = map.begin(); it != map.end(); ++it)
            own.append({it.key().toUtf8(), it.value().toUtf8()});
        return own;
    }
    case Case::queryExportJobProgress:
    case Case::queryPreviewJobProgress: return commonHeaders("text/event-stream");
    default: return commonHeaders("application/json");
    }
}

QString ApiCloudEnhance::logName() const
{
    // Indexed by the case's number: the names must keep the order of Case, and a case added
    // without a name would read past the end.
    static const char* const names[] = {"getSTSToken", "getUploadURL", "uploadFile", "createExportJob",
                                        "queryExportTaskProgress", "queryExportJobProgress", "createPreviewJob",
                                        "queryPreviewJobProgress", "retryExportJob", "cancelExportJob", "queryExportJobList"};
    return QString::fromLatin1(names[int(m_case)]);
}

QUrl ApiCloudEnhance::requestURL() const
{
    QUrl url = baseURL();
    const QString own = path();
    if (own.isEmpty())
        return url;
    // Trailing slashes go because each path starts with one: base path "/api/" and "/v1/job" give
    // "/api/v1/job". The encoded form is read so that an escape such as %2F in the base survives.
    QString base = url.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + own, QUrl::TolerantMode);
    return url;
}

URLRequest ApiCloudEnhance::urlRequest() const
{
    URLRequest request;
    request.url = requestURL();
    request.method = method();
    request.headers = headers();
    request.body = body();
    return request;
}
