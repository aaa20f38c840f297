#pragma once
// An error as one small value: its domain, a code fixed within that domain, an English message
// and extra entries under named keys.
#include <QString>
#include <QVariantMap>

struct AppError
{
    QString domain;
    qint64 code = 0;
    QString message;
    QVariantMap userInfo;

    QVariant value(const QString& key) const { return userInfo.value(key); }
};
