#include "Localization.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

namespace {

// Most keys are their own English text. A few button keys carry a suffix that tells apart
// buttons reading the same word (the drop zone's hint a "1"), and one question carries a
// full-width question mark; without a translation loaded they must still read as English.
QString englishFallback(const QString& key)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("Home_inquiry"), QStringLiteral("Home")},
        {QStringLiteral("Cancel_cancel"), QStringLiteral("Cancel")},
        {QStringLiteral("Stop_save"), QStringLiteral("Stop")},
        {QStringLiteral("Stop_repair"), QStringLiteral("Stop")},
        {QStringLiteral("OK_warnning"), QStringLiteral("OK")},
        {QStringLiteral("OK_sample"), QStringLiteral("OK")},
        {QStringLiteral("OK_pro"), QStringLiteral("OK")},
        {QStringLiteral("Remove_Remove"), QStringLiteral("Remove")},
        // The drop zone's hint over a list, told apart from another text by its "1".
        {QStringLiteral("Drag and drop files here to repair1"), QStringLiteral("Drag and drop files here to repair")},
        // The key's question mark is the full-width one; English reads the plain one.
        {QStringLiteral("Remove %@\uFF1F"), QStringLiteral("Remove %@?")},
    };
    return table.value(key, key);
}

} // namespace

QString localizedString(const char* key)
{
    const QString translated = QCoreApplication::translate("Localizable", key);
    // Keys are UTF-8 (one carries a full-width question mark).
    return translated == QString::fromUtf8(key) ? englishFallback(translated) : translated;
}

QString localizedString(const QString& key)
{
    const QByteArray utf8 = key.toUtf8();
    return localizedString(utf8.constData());
}

namespace {
std::function<QStringList()>& languagesProvider()
{
    static std::function<QStringList()> provider;
    return provider;
}
} // namespace

QStringList preferredLanguages()
{
    if (const auto& provider = languagesProvider())
        return provider();
    return QLocale::system().uiLanguages();
}

void setPreferredLanguagesProvider(std::function<QStringList()> provider)
{
    languagesProvider() = std::move(provider);
}
