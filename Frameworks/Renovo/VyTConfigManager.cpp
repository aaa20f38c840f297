/*
 * Supplies what an update check sends and where it goes: a value set by the application wins, and
 * an empty one falls back to the bundle's info dictionary at each call.
 */
#include "Renovo/VyTConfigManager.h"

#include "ServerAddress.h"

#include <QVariant>

#include "Bundle.h"

namespace {

QString bundleString(const char* key)
{
    const QVariant v = Bundle::objectForInfoDictionaryKey(QString::fromLatin1(key));
    // An entry of another type, such as a number, counts as absent and is not converted.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

VyTConfigManager& VyTConfigManager::shared()
{
    static VyTConfigManager instance;
    return instance;
}

QString VyTConfigManager::effectiveServerURL() const
{
    return m_severURL.isEmpty() ? bundleString("UpdateServerURL") : m_severURL;
}

QUrl VyTConfigManager::updateEndpoint() const
{
    QUrl base(effectiveServerURL(), QUrl::StrictMode);
    if (!ServerAddress::isUsable(base))
        return {};
    // Trailing slashes go first so that the join has exactly one: "/api//" becomes "/api/update",
    // and a bare "/" becomes "/update".
    QString path = base.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    base.setPath(path + QStringLiteral("/update"));
    base.setQuery(QString());
    base.setFragment(QString());
    return base;
}

QString VyTConfigManager::productID() const
{
    return m_productID.isEmpty() ? bundleString("pid") : m_productID;
}

QString VyTConfigManager::currentVersion() const
{
    return m_currentVersion.isEmpty() ? bundleString("CFBundleShortVersionString") : m_currentVersion;
}
