#pragma once
// Values that each build carries in the bundle's information dictionary (share/mendquill/
// Info.json): the site tag that picks the flavour, product ids, the language, the version and the
// addresses of the maker's pages. Class methods only.
//
// Each value is read with its own JSON type: a key holding something other than a string answers
// as if it were absent. Links pass through appendVersion(); a missing link gives an empty QUrl,
// and callers then open nothing. Safe on any thread.

#include <QString>
#include <QUrl>

class InfoPlistModel {
public:
    InfoPlistModel() = delete;

    static QString siteTag();       // "SiteTag"
    static QString pid();           // "pid"
    static QString languageCode();  // "lang"
    static QString aboutHomeDisplayURL(); // "AboutHomeDisplayURL", the text shown, no version added
    // "CFBundleShortVersionString", kept after the first successful read.
    static QString version();

    // The address as a URL; when "LinkHasVersion" is the string "1", "&v=<version>" is added
    // after the address's own query. Empty for an empty text or one that makes no URL.
    static QUrl appendVersion(const QString& address);

    static QUrl guideURL();        // "GuideURL"
    static QUrl AboutHomeURL();    // "AboutHomeURL"
    static QUrl supportURL();      // "SupportURL"
    static QUrl PrivacyURL();      // "PrivacyURL"
    static QUrl UserURL();         // "UserURL"
    static QUrl TermsURL();        // "TermsURL"
    static QUrl AccountGuideURL(); // "AccountGuideURL"
    static QUrl facebookURL();     // "FacebookURL"

    // Settings of the build used by the feedback, update and About code.
    static QString makerUpdateServerURL();    // "MakerUpdateServerURL", the site tag "KWT"
    static QString regionalUpdateServerURL(); // "RegionalUpdateServerURL", the site tag "KWTSoftware"
    static QString crashUploadEmail();        // "CrashUploadEmail"
    static QString crashUploadProductID();    // "CrashUploadProductID"
    static QString companyName();             // "CompanyName"
    static QString regionalCompanyName();     // "RegionalCompanyName"

    // The site tag contains "KWT" ("KWT" and "KWTSoftware"): the regional flavour.
    static bool isRegionalSiteTag();

    // A string value of the dictionary; null when absent or not a string.
    static QString stringForKey(const QString& key);

    // Tests: forget the kept version.
    static void resetVersionCacheForTesting();
    // Tests: answer this site tag instead of the dictionary's; a null string restores it.
    static void setSiteTagForTesting(const QString& tag);

private:
    static QUrl linkForKey(const QString& key);
};
