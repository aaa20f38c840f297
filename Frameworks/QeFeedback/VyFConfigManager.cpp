/*
 * Keeps the settings that workers read behind one mutex and turns the configured server into
 * endpoint addresses. The guarded getters return copies, so nobody holds a reference into shared
 * state. endpoint() asks serverURL() afresh on each call, so a changed server applies from the
 * next request on.
 */
#include "QeFeedback/VyFConfigManager.h"

#include "ServerAddress.h"

#include <QVariant>

#include "Bundle.h"

VyFConfigManager& VyFConfigManager::shared()
{
    static VyFConfigManager instance;
    return instance;
}

QString VyFConfigManager::productID() const
{
    std::lock_guard lock(m_mutex);
    return m_productID;
}

void VyFConfigManager::setProductID(const QString& productID)
{
    std::lock_guard lock(m_mutex);
    m_productID = productID;
}

QString VyFConfigManager::serverURL() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_serverURLSet)
            return m_serverURL;
    }
    const QVariant configured = Bundle::objectForInfoDictionaryKey(QStringLiteral("FeedbackServerURL"));
    return configured.typeId() == QMetaType::QString ? configured.toString() : QString();
}

void VyFConfigManager::setServerURL(const QString& url)
{
    std::lock_guard lock(m_mutex);
    m_serverURL = url;
    // Setting an empty address brings back the bundle's value; it does not switch the server off.
    m_serverURLSet = !url.isEmpty();
}

QUrl VyFConfigManager::endpoint(const QString& path) const
{
    QUrl base(serverURL(), QUrl::StrictMode);
    // Feedback texts and log archives go to the configured server over TLS only.
    if (!ServerAddress::isUsable(base))
        return {};
    QString basePath = base.path();
    // The slashes go because path brings its own: "/api/" with "/upload" gives "/api/upload". A
    // query or fragment of the base is dropped too.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    base.setPath(basePath + path);
    base.setQuery(QString());
    base.setFragment(QString());
    return base;
}

std::chrono::milliseconds VyFConfigManager::uploadStallTimeout() const
{
    std::lock_guard lock(m_mutex);
    return m_uploadStallTimeout;
}

void VyFConfigManager::setUploadStallTimeout(std::chrono::milliseconds limit)
{
    std::lock_guard lock(m_mutex);
    m_uploadStallTimeout = limit;
}
