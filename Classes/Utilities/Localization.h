#pragma once
// Texts of the "Localizable" table. The English text is the key: an untranslated key answers
// itself.

#include <QString>

QString localizedString(const char* key);
QString localizedString(const QString& key);

#include <QStringList>
#include <functional>

// The user's preferred languages, most preferred first (the system locale's UI languages).
QStringList preferredLanguages();
// Tests put a fixed answer here; an empty function restores the system's.
void setPreferredLanguagesProvider(std::function<QStringList()> provider);
