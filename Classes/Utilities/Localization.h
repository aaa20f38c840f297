#pragma once
// Texts of the "Localizable" table. The English text is the key: an untranslated key answers
// itself.

#include <QString>

QString localizedString(const char* key);
QString localizedString(const QString& key);
