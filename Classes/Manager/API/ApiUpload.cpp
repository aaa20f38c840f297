/*
 * Builds the video-information request: urlRequest() joins the configured host, the fixed path,
 * two JSON headers and the body given at creation.
 */
#include "Manager/API/ApiUpload.h"

#include <ZoDuzeDod/Helper.h>

#include "Bundle.h"

namespace Api {

QUrl Upload::baseURL() const
{
    // The same hosts and switch as the image-expansion client's.
    const QString key = Helper::account3TestEnvironment() ? QStringLiteral("AIExpandTestHost") : QStringLiteral("AIExpandHost");
    // Strict parsing: a malformed setting gives an invalid address rather than a corrected one.
    return QUrl(Bundle::objectForInfoDictionaryKey(key).toString(), QUrl::StrictMode);
}

QString Upload::path() const
{
    return QStringLiteral("/api/v1/track/video");
}

QByteArray Upload::method() const
{
    return "POST";
}

QList<QPair<QByteArray, QByteArray>> Upload::headers() const
{
    return {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
}

QUrl Upload::requestURL() const
{
    QUrl url = baseURL();
    QString base = url.path(QUrl::FullyEncoded);
    // Avoids a double slash: base path "/web/" leads to "/web/api/v1/track/video".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path(), QUrl::TolerantMode);
    return url;
}

URLRequest Upload::urlRequest() const
{
    URLRequest request;
    request.url = requestURL();
    request.method = method();
    request.headers = headers();
    request.body = body();
    return request;
}

} // namespace Api
