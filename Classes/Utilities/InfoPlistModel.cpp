/*
 * Reads application settings from the bundle's information dictionary and shapes some of them into
 * links. Every read ends in one string lookup that turns anything but a string into a null string.
 * Links take a further step that may add the version and then validates the URL. Two values have
 * static state behind their own mutexes: the cached version and a site tag override for tests.
 */
#include "Utilities/InfoPlistModel.h"

#include <QMetaType>
#include <QVariant>

#include <mutex>

#include "Bundle.h"

namespace {

std::mutex s_versionMutex;
QString s_version;
std::mutex s_siteTagMutex;
QString s_siteTagOverride;

} // namespace

QString InfoPlistModel::stringForKey(const QString& key)
{
    const QVariant value = Bundle::objectForInfoDictionaryKey(key);
    // A missing key and a value of another type look the same to callers; a number is not
    // converted to text.
    if (value.typeId() != QMetaType::QString)
        return {};
    return value.toString();
}

QString InfoPlistModel::siteTag()
{
    {
        std::lock_guard lock(s_siteTagMutex);
        // Tests for null, not empty: an empty but non-null tag still overrides, and passing a null
        // QString brings the bundle's value back.
        if (!s_siteTagOverride.isNull())
            return s_siteTagOverride;
    }
    // Read after the lock is released, so the mutex guards only the override.
    return stringForKey(QStringLiteral("SiteTag"));
}

void InfoPlistModel::setSiteTagForTesting(const QString& tag)
{
    std::lock_guard lock(s_siteTagMutex);
    s_siteTagOverride = tag;
}

QString InfoPlistModel::pid() { return stringForKey(QStringLiteral("pid")); }
QString InfoPlistModel::languageCode() { return stringForKey(QStringLiteral("lang")); }
QString InfoPlistModel::aboutHomeDisplayURL() { return stringForKey(QStringLiteral("AboutHomeDisplayURL")); }

QString InfoPlistModel::version()
{
    // Held during the bundle read as well, so two first callers cannot both fill the cache.
    std::lock_guard lock(s_versionMutex);
    // A missing value is not kept, so a later call reads it again.
    if (s_version.isEmpty())
        s_version = stringForKey(QStringLiteral("CFBundleShortVersionString"));
    return s_version;
}

void InfoPlistModel::resetVersionCacheForTesting()
{
    std::lock_guard lock(s_versionMutex);
    s_version.clear();
}

// Returns an empty QUrl for an empty or malformed address, so callers can test isValid() or
// isEmpty().
QUrl InfoPlistModel::appendVersion(const QString& address)
{
    if (address.isEmpty())
        return {};
    // With version 2.0, "a?b=1" becomes "a?b=1&v=2.0". The two-argument arg() leaves percent
    // escapes such as %20 in the address alone. A missing version leaves a bare "&v=" at the end.
    QString text = address;
    // Only the string "1" switches it on; a number or a boolean 1 does not.
    if (stringForKey(QStringLiteral("LinkHasVersion")) == QLatin1String("1"))
        text = QStringLiteral("%1&v=%2").arg(address, version());
    // StrictMode rejects malformed text that the default tolerant mode would try to repair.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    return url;
}

// An absent key gives an empty string, which comes out as an empty QUrl.
QUrl InfoPlistModel::linkForKey(const QString& key)
{
    return appendVersion(stringForKey(key));
}

QUrl InfoPlistModel::guideURL() { return linkForKey(QStringLiteral("GuideURL")); }
QUrl InfoPlistModel::AboutHomeURL() { return linkForKey(QStringLiteral("AboutHomeURL")); }
QUrl InfoPlistModel::supportURL() { return linkForKey(QStringLiteral("SupportURL")); }
QUrl InfoPlistModel::PrivacyURL() { return linkForKey(QStringLiteral("PrivacyURL")); }
QUrl InfoPlistModel::UserURL() { return linkForKey(QStringLiteral("UserURL")); }
QUrl InfoPlistModel::TermsURL() { return linkForKey(QStringLiteral("TermsURL")); }
QUrl InfoPlistModel::AccountGuideURL() { return linkForKey(QStringLiteral("AccountGuideURL")); }
QUrl InfoPlistModel::facebookURL() { return linkForKey(QStringLiteral("FacebookURL")); }

// The values from here on are handed back as raw strings, with no version added and no URL check.
QString InfoPlistModel::makerUpdateServerURL() { return stringForKey(QStringLiteral("MakerUpdateServerURL")); }
QString InfoPlistModel::regionalUpdateServerURL() { return stringForKey(QStringLiteral("RegionalUpdateServerURL")); }
QString InfoPlistModel::crashUploadEmail() { return stringForKey(QStringLiteral("CrashUploadEmail")); }
QString InfoPlistModel::crashUploadProductID() { return stringForKey(QStringLiteral("CrashUploadProductID")); }
QString InfoPlistModel::companyName() { return stringForKey(QStringLiteral("CompanyName")); }
QString InfoPlistModel::regionalCompanyName() { return stringForKey(QStringLiteral("RegionalCompanyName")); }

bool InfoPlistModel::isRegionalSiteTag()
{
    // Matches the letters anywhere in the tag and is case-sensitive: "x-KWT-1" counts, "kwt" does
    // not. A test override is honoured, since it goes through siteTag().
    return siteTag().contains(QLatin1String("KWT"));
}
