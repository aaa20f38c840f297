#include "ServerAddress.h"

namespace ServerAddress {

bool isUsable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString host = url.host().toLower();
    const QString scheme = url.scheme().toLower();
    if (host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid")))
        return false;
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && host == QLatin1String("127.0.0.1"));
}

} // namespace ServerAddress
