/*
 * Computes the AWS Signature Version 4 headers for an S3 request. sign adds the date, payload hash
 * and token, canonicalRequest puts the request into its one fixed spelling, stringToSign condenses
 * that with time and scope, and signature keys the result. The server repeats the same steps, so a
 * single differing byte in order, case or escaping makes it refuse the request.
 */
#include "ObjectStorage/S3Signer.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <algorithm>

namespace S3Signer {

namespace {

// Returns the raw 32 bytes, not hex, because each result serves as key of the next step in
// signature.
QByteArray hmac(const QByteArray& key, const QByteArray& message)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    char digest[] = "SHA256";
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, key.constData(), size_t(key.size()),
                   reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()), out, sizeof out, &length))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(length));
}

QByteArray amzDate(const QDateTime& utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

QByteArray shortDate(const QDateTime& utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyyMMdd")).toLatin1();
}

// Appears in the string to sign and in the Credential field; both must be built from the same time
// and region.
QByteArray scope(const QString& region, const QDateTime& utc)
{
    return shortDate(utc) + '/' + region.toUtf8() + "/s3/aws4_request";
}

// Lower-case names, values trimmed with inner runs of blanks made one, sorted by name.
Headers canonicalHeaders(const Headers& headers)
{
    Headers out;
    for (const auto& [name, value] : headers)
        out.append({name.toLower(), value.simplified()});
    // Stable, so headers of the same name keep the order they were given in.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

QByteArray signedHeaderNames(const Headers& canonical)
{
    QByteArrayList names;
    for (const auto& header : canonical)
        names.append(header.first);
    return names.join(';');
}

} // namespace

// Works on the UTF-8 bytes, so "é" becomes %C3%A9, with the upper-case hex digits the signature
// rules require. A slash becomes %2F unless it is kept as a path separator.
QByteArray uriEncode(const QString& text, bool keepSlash)
{
    static const char* const hex = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_' || u == '~';
        if (unreserved || (keepSlash && u == '/')) {
            out += char(u);
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray canonicalRequest(const Request& request)
{
    QList<QPair<QByteArray, QByteArray>> query;
    for (const auto& [key, value] : request.query)
        query.append({uriEncode(key, false), uriEncode(value, false)});
    // Sorted after encoding, since the order is defined on the encoded names; equal names are
    // ordered by value.
    std::sort(query.begin(), query.end());
    QByteArrayList queryParts;
    for (const auto& [key, value] : query)
        queryParts.append(key + '=' + value);

    const Headers headers = canonicalHeaders(request.headers);
    QByteArray headerLines;
    for (const auto& [name, value] : headers)
        headerLines += name + ':' + value + '\n';

    // Each header line already ends in a newline, so the one added after them makes the required
    // empty line.
    return request.method + '\n' + uriEncode(request.path.isEmpty() ? QStringLiteral("/") : request.path, true) + '\n'
        + queryParts.join('&') + '\n' + headerLines + '\n' + signedHeaderNames(headers) + '\n' + request.payloadSHA256;
}

QByteArray stringToSign(const QByteArray& canonical, const QString& region, const QDateTime& utc)
{
    return "AWS4-HMAC-SHA256\n" + amzDate(utc) + '\n' + scope(region, utc) + '\n' + sha256Hex(canonical);
}

// Chains date, region and service into a key that is good for that day, region and S3 only; the
// secret itself never signs the request text. Only the last result becomes hex.
QByteArray signature(const QByteArray& toSign, const QByteArray& secretAccessKey, const QString& region, const QDateTime& utc)
{
    const QByteArray dateKey = hmac("AWS4" + secretAccessKey, shortDate(utc));
    const QByteArray regionKey = hmac(dateKey, region.toUtf8());
    const QByteArray serviceKey = hmac(regionKey, "s3");
    const QByteArray signingKey = hmac(serviceKey, "aws4_request");
    return hmac(signingKey, toSign).toHex();
}

Headers sign(const Request& request, const S3Credentials& credentials, const QString& region, const QDateTime& utc)
{
    Headers added{{"x-amz-date", amzDate(utc)}, {"x-amz-content-sha256", request.payloadSHA256}};
    if (!credentials.sessionToken.isEmpty())
        added.append({"x-amz-security-token", credentials.sessionToken});
    // The new headers join the copy before it is made canonical, so they are signed too.
    // Authorization comes later because it carries the signature.
    Request signedRequest = request;
    signedRequest.headers += added;
    const QByteArray canonical = canonicalRequest(signedRequest);
    const QByteArray sig = signature(stringToSign(canonical, region, utc), credentials.secretAccessKey, region, utc);
    added.append({"Authorization", "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyId + '/' + scope(region, utc)
                                       + ",SignedHeaders=" + signedHeaderNames(canonicalHeaders(signedRequest.headers)) + ",Signature=" + sig});
    return added;
}

} // namespace S3Signer
