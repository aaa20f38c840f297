/*
 * Sends a metadata map as encrypted JSON and gives back the decrypted reply as a map. The metadata
 * is first converted strictly by two functions that call each other, one for maps and one for
 * single values, and one refused value stops the whole request. The result is wrapped in an
 * envelope, sealed with the manager's AES key and sent; openReply undoes the sealing on the
 * answer. Outcomes decided before sending reach the completion before the call returns.
 */
#include "Manager/Request/Request.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cmath>

#include "Manager/API/ApiUpload.h"
#include "Manager/Request/ApiRequestManager.h"

namespace Request {

namespace {

std::optional<QJsonValue> strictJSONValue(const QVariant& value, int depth);

// One refused member refuses the whole map, so nothing is dropped silently. Members count as one
// level deeper than the map.
std::optional<QJsonObject> strictJSONObject(const QVariantMap& map, int depth)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const auto member = strictJSONValue(it.value(), depth + 1);
        if (!member)
            return std::nullopt;
        object.insert(it.key(), *member);
    }
    return object;
}

// The value as JSON when JSON carries it exactly: texts, finite numbers, Booleans, null, lists
// and maps of these. Anything else (NaN, infinity, a date, bytes, an object pointer) is refused,
// where QJsonValue::fromVariant would quietly write null or a converted text in its place.
std::optional<QJsonValue> strictJSONValue(const QVariant& value, int depth)
{
    // Metadata is a few levels deep; a far deeper value is no metadata of ours.
    constexpr int kMaxDepth = 64;
    // The metadata map is at depth 0 and its members at 1, so in {"a":[5]} the list is at 1 and
    // the 5 at 2. Depth 64 is still accepted and 65 is not; the limit also bounds the recursion.
    if (depth > kMaxDepth)
        return std::nullopt;
    if (!value.isValid())
        return QJsonValue(QJsonValue::Null);
    switch (value.metaType().id()) {
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::LongLong:
    case QMetaType::Long:
        return QJsonValue(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // QJsonValue has no unsigned integer form, so the value must fit qint64:
        // 9223372036854775807 passes, and one more is refused rather than rounded or wrapped.
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QJsonValue(qint64(v));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        if (!std::isfinite(v))
            return std::nullopt;
        return QJsonValue(v);
    }
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QString& text : value.toStringList())
            array.append(text);
        return array;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            const auto item = strictJSONValue(element, depth + 1);
            if (!item)
                return std::nullopt;
            array.append(*item);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        // Depth is passed on as it is, because strictJSONObject adds the level for its members.
        const auto object = strictJSONObject(value.toMap(), depth);
        if (!object)
            return std::nullopt;
        return *object;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        // Copied into a map so that strictJSONObject serves both containers.
        QVariantMap map;
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        const auto object = strictJSONObject(map, depth);
        if (!object)
            return std::nullopt;
        return *object;
    }
    // Values that came from JSON hold nothing JSON cannot carry.
    case QMetaType::QJsonValue:
        return value.toJsonValue();
    case QMetaType::QJsonObject:
        return value.toJsonObject();
    case QMetaType::QJsonArray:
        return value.toJsonArray();
    default:
        return std::nullopt;
    }
}

// A do-nothing token for the outcomes decided inside the call.
CancellablePtr finishedToken()
{
    return std::make_shared<Cancellable>();
}

// Undoes the sealing step by step: UTF-8 text, Base64 and AES, then JSON. Failure at any step
// gives nothing, which the caller reports as one decodingError. A reply whose top level is a list
// is refused, since the result is a map.
std::optional<QVariantMap> openReply(const QByteArray& body, const QString& key)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    const auto opened = ApiRequestManager::AES128DecryptBase64String(text, key);
    if (!opened)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(opened->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

} // namespace

CancellablePtr uploadVideoInfo(const QVariantMap& metadata, Completion<QVariantMap> completion)
{
    // Holds completion by reference and serves the early exits only; the send() call below moves
    // completion away, so this must not be called after that.
    const auto complete = [&completion](const Api::Result<QVariantMap>& result) {
        if (completion)
            completion(result);
    };
    // Nothing to send counts as success with an empty map, and no request is made.
    if (metadata.isEmpty()) {
        complete(QVariantMap());
        return finishedToken();
    }
    const auto info = strictJSONObject(metadata, 0);
    if (!info) {
        complete(Api::NetworkError::custom(QStringLiteral("Video metadata is not valid JSON")));
        return finishedToken();
    }
    const QJsonObject envelope{
        {QStringLiteral("err_code"), 0},
        {QStringLiteral("function"), 107},
        {QStringLiteral("vedio_info"), *info},
    };
    // The key is read once, so the reply opens with the key that sealed the request.
    const QString key = ApiRequestManager::defaultManager().aesKey();
    const auto sealed = ApiRequestManager::AES128EncryptAndBase64Encode(envelope, key);
    if (!sealed) {
        complete(Api::NetworkError::custom(QStringLiteral("Video metadata encryption failed")));
        return finishedToken();
    }
    const Api::Upload target = Api::Upload::uploadVideoInfo(sealed->toUtf8());
    auto task = Api::commonProvider()->send(target.urlRequest(), [key, completion = std::move(completion)](const URLResponse& response) {
        // Run on the spot, so that each branch can return its own result while completion is
        // called in one place.
        const auto result = [&]() -> Api::Result<QVariantMap> {
            if (!response.hasAnswer()) {
                // A status may be set although the response does not count as answered; it is then
                // reported in preference to the transport failure.
                if (response.statusCode > 0)
                    return Api::NetworkError::serverError(response.statusCode, standardReasonPhrase(response.statusCode));
                const QString text = response.errorText.isEmpty() ? URLSession::errorText(response.failure) : response.errorText;
                return Api::NetworkError::custom(text);
            }
            if (!response.isSuccess())
                return Api::NetworkError::serverError(response.statusCode, standardReasonPhrase(response.statusCode));
            if (auto reply = openReply(response.body, key))
                return *reply;
            return Api::NetworkError::decodingError();
        }();
        if (completion)
            completion(result);
    });
    return std::make_shared<Cancellable>([task] { task->cancel(); });
}

} // namespace Request
