#pragma once
// Persistent settings over QSettings (INI files). standard() is the application's own file;
// suite(name) is a second file shared by every process of the application group. Values read
// back from the file come as text, so use the typed accessors for numbers and booleans.
// Thread-safe.
#include <QString>
#include <QVariant>

#include <memory>

class UserDefaults {
public:
    // An object over the standard file (empty name) or the suite of that name. Objects over the
    // same file in one process see each other's changes at once.
    explicit UserDefaults(const QString& suiteName = QString());
    ~UserDefaults(); // writes pending changes
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    static UserDefaults& standard();
    static UserDefaults& suite(const QString& name);

    // The folder holding the settings files (default: Qt's per-user config location +
    // "/mendquill"). Existing objects, standard() and the suites included, move to the new folder.
    static void setStorageDirectory(const QString& dir);
    static QString storageDirectory();

    QVariant value(const QString& key) const; // invalid when absent
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const; // empty when absent

    void setValue(const QString& key, const QVariant& value); // an invalid value removes the key
    void removeObject(const QString& key);
    bool contains(const QString& key) const;
    void synchronize(); // writes pending changes and picks up other processes' changes

    QString fileName() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
