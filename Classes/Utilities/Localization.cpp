#include "Localization.h"

#include <QCoreApplication>

QString localizedString(const char* key)
{
    return QCoreApplication::translate("Localizable", key);
}

QString localizedString(const QString& key)
{
    const QByteArray utf8 = key.toUtf8();
    return QCoreApplication::translate("Localizable", utf8.constData());
}
