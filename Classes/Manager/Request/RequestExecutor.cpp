/*
 * Runs the enhance API calls and holds what the upload code shares with them: error mapping and
 * log redaction. perform() sends a target and takes one path per response: no answer becomes a
 * transport error, an unsuccessful status a server error, and a good body goes to the caller's
 * decoder. Reply bodies and transport errors are logged through redactors that call each other: a
 * payload is parsed as JSON, strings in it are treated as free text, and free text that is itself
 * JSON is parsed again.
 */
#include "Manager/Request/Request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include "Utilities/QeLog.h"

namespace Request {

namespace {

// Which URLSession failures are failures of the connection (their codes: URLSession::errorCode).
struct FailureRow {
    URLResponse::Failure failure;
    bool isConnection;
};
// A false row, like a failure with no row, ends as a custom error in cloudEnhanceTransportError,
// so callers do not take it for a connection problem.
constexpr FailureRow kFailures[] = {
    {URLResponse::Failure::NotConfigured, true},
    {URLResponse::Failure::Refused, false},
    {URLResponse::Failure::TimedOut, true},
    {URLResponse::Failure::CannotFindHost, true},
    {URLResponse::Failure::CannotConnect, true},
    {URLResponse::Failure::ConnectionLost, true},
    {URLResponse::Failure::SecureConnectionFailed, true},
    {URLResponse::Failure::Network, true},
    {URLResponse::Failure::TooLarge, false},
    {URLResponse::Failure::Cancelled, false},
    {URLResponse::Failure::CannotReadFile, false},
};

// Expects a key already in lower case without '_' and '-'. The words are looked for anywhere in
// the key, so xaccesskeyid matches through accesskey, and a longer word such as tokens matches
// too.
bool isCredentialKey(const QString& normalised)
{
    static const char* const words[] = {"authorization", "credential", "accesskey", "signature", "token", "secret"};
    for (const char* word : words) {
        if (normalised.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

std::optional<QString> utf8(const QByteArray& bytes)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Building the QString is what runs the decoder, so hasError() has a meaning only after this
    // line. Being stateless, the decoder counts a sequence cut off at the end as an error.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

bool isCloudEnhanceConnectionError(const Api::NetworkError& error)
{
    return error.kind == Api::NetworkError::Kind::connectionError;
}

QString standardReasonPhrase(int status)
{
    static const QHash<int, QString> phrases{
        {200, QStringLiteral("no error")}, {201, QStringLiteral("created")}, {202, QStringLiteral("accepted")},
        {204, QStringLiteral("no content")}, {301, QStringLiteral("moved permanently")}, {302, QStringLiteral("found")},
        {303, QStringLiteral("see other")}, {304, QStringLiteral("not modified")}, {307, QStringLiteral("temporarily redirected")},
        {308, QStringLiteral("permanent redirect")}, {400, QStringLiteral("bad request")}, {401, QStringLiteral("unauthorized")},
        {402, QStringLiteral("payment required")}, {403, QStringLiteral("forbidden")}, {404, QStringLiteral("not found")},
        {405, QStringLiteral("method not allowed")}, {408, QStringLiteral("request timed out")}, {409, QStringLiteral("conflict")},
        {410, QStringLiteral("no longer exists")}, {413, QStringLiteral("request too large")}, {415, QStringLiteral("unsupported media type")},
        {422, QStringLiteral("unprocessable entity")}, {429, QStringLiteral("too many requests")},
        {500, QStringLiteral("internal server error")}, {501, QStringLiteral("unimplemented")}, {502, QStringLiteral("bad gateway")},
        {503, QStringLiteral("service unavailable")}, {504, QStringLiteral("gateway timed out")},
    };
    // A status without its own phrase falls back to its class: 418 / 100 is 4, giving "client
    // error". Values outside 1xx to 5xx, 0 included, give "server error".
    if (const auto it = phrases.constFind(status); it != phrases.cend())
        return *it;
    switch (status / 100) {
    case 1: return QStringLiteral("informational");
    case 2: return QStringLiteral("success");
    case 3: return QStringLiteral("redirected");
    case 4: return QStringLiteral("client error");
    case 5: return QStringLiteral("server error");
    default: return QStringLiteral("server error");
    }
}

// Builds the error from the text a JSON body offers, trying message, then msg, then error, and
// falls back to the standard phrase. {"msg":"busy","error":"x"} gives busy;
// {"message":"no","error":{}} gives the phrase, because the object under error spoils the record.
Api::NetworkError serverError(int status, const QByteArray& body)
{
    std::optional<QString> message;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        bool readable = true;
        std::optional<QString> found[3];
        const char* const keys[] = {"message", "msg", "error"};
        for (int i = 0; i < 3; ++i) {
            // A missing or null member is merely absent. An empty string counts as found and is
            // used as it is.
            const QJsonValue value = object.value(QLatin1String(keys[i]));
            if (value.isString())
                found[i] = value.toString();
            else if (!value.isUndefined() && !value.isNull())
                readable = false; // one member of another type makes the whole record unreadable
        }
        if (readable) {
            for (const auto& text : found) {
                if (text) {
                    message = text;
                    break;
                }
            }
        }
    }
    return Api::NetworkError::serverError(status, message.value_or(standardReasonPhrase(status)));
}

Api::NetworkError cloudEnhanceTransportError(const URLResponse& response, const QUrl& requestURL)
{
    const QString text = response.errorText.isEmpty() ? URLSession::errorText(response.failure) : response.errorText;
    for (const FailureRow& row : kFailures) {
        if (row.failure == response.failure && row.isConnection)
            return Api::NetworkError::connectionError(URLSession::errorCode(row.failure), text, requestURL);
    }
    return Api::NetworkError::custom(text);
}

// Scheme, host and path stay, as the parts useful in a log; user info, query and fragment can
// carry credentials or a signature. Text that strict parsing rejects is replaced whole, not
// echoed.
QString cloudEnhanceSafeLogURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("<invalid-url>");
    const QString safe = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return safe.isEmpty() ? QStringLiteral("<invalid-url>") : safe;
}

// Copies a JSON value with the sensitive parts replaced. Numbers, Booleans and null pass unchanged
// unless their key names a credential. Strings go through cloudEnhanceSafeLogText, which may come
// back here for JSON held in a string; each such round unwraps one level of quoting, so the
// recursion ends.
QJsonValue cloudEnhanceRedactedJSONObject(const QJsonValue& value)
{
    // Strings inside arrays are free text too.
    if (value.isString())
        return cloudEnhanceSafeLogText(value.toString());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray())
            out.append(cloudEnhanceRedactedJSONObject(element));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Folds spellings together for the tests below: Access_Key-Id becomes accesskeyid. The
        // output keeps the original key.
        QString key = it.key().toLower();
        key.remove(QLatin1Char('_'));
        key.remove(QLatin1Char('-'));
        const QJsonValue member = it.value();
        // Tested first, so a credential key hides its whole value, object or list included, and a
        // key like token_url is redacted instead of being cut to its path.
        if (isCredentialKey(key)) {
            out.insert(it.key(), QStringLiteral("<redacted>"));
        } else if (key.contains(QLatin1String("url")) && member.isString()) {
            out.insert(it.key(), cloudEnhanceSafeLogURL(member.toString()));
        } else if (key.contains(QLatin1String("url")) && member.isArray()) {
            const QJsonArray list = member.toArray();
            // A list counts as addresses only if each element is a string. One number or object
            // among them sends the whole list through the general rules, so that nested members
            // still get redacted.
            bool allText = true;
            for (const QJsonValue& element : list)
                allText = allText && element.isString();
            QJsonArray safe;
            for (const QJsonValue& element : list)
                safe.append(allText ? QJsonValue(cloudEnhanceSafeLogURL(element.toString())) : cloudEnhanceRedactedJSONObject(element));
            out.insert(it.key(), safe);
        } else if (member.isString()) {
            // A server's message may echo a signed address or a credential back.
            out.insert(it.key(), cloudEnhanceSafeLogText(member.toString()));
        } else {
            out.insert(it.key(), cloudEnhanceRedactedJSONObject(member));
        }
    }
    return out;
}

QString cloudEnhanceSafeLogPayload(const QByteArray& body)
{
    if (body.isEmpty())
        return QStringLiteral("<empty>");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && (document.isObject() || document.isArray())) {
        const QJsonValue redacted = cloudEnhanceRedactedJSONObject(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
        // QJsonObject keeps its keys sorted, so the compact form is the sorted one.
        const QJsonDocument out = redacted.isObject() ? QJsonDocument(redacted.toObject()) : QJsonDocument(redacted.toArray());
        return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
    }
    // Not JSON: an HTML error page, a plain text. A signed address could hide in it only if
    // the service echoed one back, which it does in JSON members only.
    return utf8(body).value_or(QStringLiteral("<non-utf8-data>"));
}

QString cloudEnhanceSafeLogText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The first character is tested to spare ordinary text a JSON parse. Text that starts like
    // JSON but fails to parse goes on to the patterns below.
    if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && (document.isObject() || document.isArray()))
            return cloudEnhanceSafeLogPayload(trimmed.toUtf8());
    }
    // Addresses first (their query goes whole), then credential-like "name=value" or
    // "name: value" pairs (after bearer and basic credentials, whose value has a blank in it).
    static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
    // Captures the name, the separator and the value apart so that just the value is replaced:
    // access_key=abc&x=1 loses abc and keeps &x=1. A quoted value may hold blanks; a bare one ends
    // at a blank or a delimiter.
    static const QRegularExpression pair(
        QStringLiteral(R"(([A-Za-z0-9_\-]*(?:authorization|credential|access[_\-]?key|signature|token|secret|password)[A-Za-z0-9_\-]*)(\s*[=:]\s*)("[^"]*"|[^\s&,;"]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scheme(QStringLiteral(R"(\b(Bearer|Basic)\s+[A-Za-z0-9._~+/\-]+=*)"), QRegularExpression::CaseInsensitiveOption);
    // Built apart from text, because the match offsets refer to the unchanged input.
    QString out;
    qsizetype at = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        out += cloudEnhanceSafeLogURL(m.captured());
        at = m.capturedEnd();
    }
    out += text.mid(at);
    // Must run before pair. In "Authorization: Bearer abc" it removes abc first; pair alone would
    // take Bearer as the value, stop at the blank and leave abc in the log.
    out.replace(scheme, QStringLiteral("\\1 <redacted>"));
    out.replace(pair, QStringLiteral("\\1\\2<redacted>"));
    return out;
}

void logCloudEnhanceResponse(const QString& api, int status, const QByteArray& body)
{
    // The body goes in last: with chained arg() calls, a %3 inside a text inserted earlier would
    // be taken for a placeholder.
    QeCloudEnhanceLogInfo(QStringLiteral("[%1] response status=%2 body=%3").arg(api).arg(status).arg(cloudEnhanceSafeLogPayload(body)));
}

void logCloudEnhanceFailure(const QString& api, const QString& error)
{
    QeCloudEnhanceLogInfo(QStringLiteral("[%1] request failure error=%2").arg(api, cloudEnhanceSafeLogText(error)));
}

// Sends one request and calls done once per response, after logging. decode returns a failure
// text, or nothing on success. Both functions are called without a test for empty, so callers must
// supply them.
CancellablePtr perform(const ApiCloudEnhance& target, int timeoutSeconds, BodyDecoder decode,
                       std::function<void(std::optional<Api::NetworkError>)> done)
{
    const QString name = target.logName();
    URLRequest request = target.urlRequest();
    // Copied before the request is moved into send().
    const QUrl url = request.url;
    auto provider = Api::customProvider(timeoutSeconds);
    auto task = provider->send(std::move(request), [name, url, decode = std::move(decode), done = std::move(done)](const URLResponse& response) {
        if (!response.hasAnswer()) {
            const Api::NetworkError error = cloudEnhanceTransportError(response, url);
            logCloudEnhanceFailure(name, error.message);
            done(error);
            return;
        }
        logCloudEnhanceResponse(name, response.statusCode, response.body);
        if (!response.isSuccess()) {
            done(serverError(response.statusCode, response.body));
            return;
        }
        // The decoder's text goes to the log; the caller gets a plain decodingError.
        if (const auto failure = decode(response.body)) {
            QeCloudEnhanceLogInfo(QStringLiteral("[%1] decode failure error=%2").arg(name, *failure));
            done(Api::NetworkError::decodingError());
            return;
        }
        done(std::nullopt);
    });
    return std::make_shared<Cancellable>([task] { task->cancel(); });
}

} // namespace Request
