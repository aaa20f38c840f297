/*
 * Sorts addresses by scheme and host text alone, without any lookup; isUsable first rules out what
 * isPlaceholder accepts.
 */
#include "ServerAddress.h"

namespace ServerAddress {

bool isPlaceholder(const QUrl& url)
{
    if (url.isEmpty() || !url.isValid())
        return true;
    const QString host = url.host().toLower();
    return host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"));
}

bool isUsable(const QUrl& url)
{
    if (isPlaceholder(url) || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString host = url.host().toLower();
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && host == QLatin1String("127.0.0.1"));
}

} // namespace ServerAddress
