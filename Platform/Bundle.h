#pragma once
// The installed (or built) tree that the application runs from: bin/, libexec/mendquill/,
// share/mendquill/ (the resources and the information dictionary Info.json).
#include <QString>
#include <QVariant>
#include <QVariantMap>

class Bundle {
public:
    // Tests point this at the build tree; an empty root restores the default.
    static void setRootDirectory(const QString& root);
    // Default: the folder above bin/ for the application, above libexec/mendquill/ for a service.
    static QString rootDirectory();
    static QString executableDirectory(); // root/bin
    static QString libexecDirectory();    // root/libexec/mendquill
    static QString resourceDirectory();   // root/share/mendquill
    // "name.ext" (or "name" when ext is empty) in the resource folder; empty when missing.
    static QString pathForResource(const QString& name, const QString& ext = {});
    // share/mendquill/Info.json, a JSON object; empty when missing or malformed.
    static QVariantMap infoDictionary();
    static QVariant objectForInfoDictionaryKey(const QString& key);
    static QString bundleIdentifier(); // "CFBundleIdentifier"
    static QString bundleName();       // "CFBundleName"
};
