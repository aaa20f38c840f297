/*
 * Finds the tree around the running executable and answers for its folders, its resource files and
 * its information dictionary. Each folder is built from rootDirectory(), so one override moves all
 * lookups together. The dictionary is parsed on first use and kept with the path it came from;
 * setting the root again makes the next lookup read the file anew. One mutex guards both the
 * override and the cached dictionary.
 */
#include "Bundle.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <mutex>

namespace {

std::mutex g_mutex;
QString g_root;          // set by setRootDirectory; empty: derived from the executable
QString g_infoPath;      // the file g_info was read from
QVariantMap g_info;
bool g_infoLoaded = false;

QString defaultRoot()
{
    // The application lives in <root>/bin, the services in <root>/libexec/mendquill.
    const QString dir = QCoreApplication::applicationDirPath();
    // From /opt/x/bin this gives /opt/x; from /opt/x/libexec/mendquill the branch below climbs two
    // levels and gives /opt/x too.
    QString root = dir + QStringLiteral("/..");
    if (QDir::cleanPath(dir).endsWith(QStringLiteral("/libexec/mendquill")))
        root = dir + QStringLiteral("/../..");
    // Resolves symbolic links and ".."; empty for a path that does not exist, hence the merely
    // cleaned path as the fallback.
    const QString canonical = QFileInfo(root).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(root) : canonical;
}

QVariantMap readInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON whose top level is not an object, such as an array, is refused as well.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "Ignoring malformed information dictionary" << path << ":" << error.errorString();
        return {};
    }
    return doc.object().toVariantMap();
}

} // namespace

void Bundle::setRootDirectory(const QString& root)
{
    std::lock_guard lock(g_mutex);
    g_root = root.isEmpty() ? QString() : QDir::cleanPath(root);
    g_infoLoaded = false;
}

QString Bundle::rootDirectory()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_root.isEmpty())
            return g_root;
    }
    return defaultRoot();
}

QString Bundle::executableDirectory()
{
    return rootDirectory() + QStringLiteral("/bin");
}

QString Bundle::libexecDirectory()
{
    return rootDirectory() + QStringLiteral("/libexec/mendquill");
}

QString Bundle::resourceDirectory()
{
    return rootDirectory() + QStringLiteral("/share/mendquill");
}

QString Bundle::pathForResource(const QString& name, const QString& ext)
{
    if (name.isEmpty())
        return {};
    QString fileName = name;
    // "png" and ".png" both turn "icon" into "icon.png".
    if (!ext.isEmpty())
        fileName += ext.startsWith(QLatin1Char('.')) ? ext : QLatin1Char('.') + ext;
    const QString path = resourceDirectory() + QLatin1Char('/') + fileName;
    return QFileInfo(path).isFile() ? path : QString();
}

QVariantMap Bundle::infoDictionary()
{
    // Built before locking: this call reaches rootDirectory(), which takes the same non-recursive
    // mutex and would deadlock.
    const QString path = resourceDirectory() + QStringLiteral("/Info.json");
    std::lock_guard lock(g_mutex);
    // Read once per bundle location; the file does not change while the application runs.
    if (!g_infoLoaded || g_infoPath != path) {
        g_info = readInfo(path);
        g_infoPath = path;
        // Set even when the read gave an empty map, so a missing or malformed file is not tried
        // again on each lookup.
        g_infoLoaded = true;
    }
    return g_info;
}

QVariant Bundle::objectForInfoDictionaryKey(const QString& key)
{
    return infoDictionary().value(key);
}

QString Bundle::bundleIdentifier()
{
    return objectForInfoDictionaryKey(QStringLiteral("CFBundleIdentifier")).toString();
}

QString Bundle::bundleName()
{
    return objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
}
