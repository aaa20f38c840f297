/*
 * Keeps key-value settings in INI files, one file per suite name, and syncs each change to disk
 * before the call returns. The typed getters go through value(), and each object locks its own
 * mutex around its settings object. A process-wide list of live objects lets setStorageDirectory()
 * reopen all of them in another folder. Where both locks are needed, the registry mutex is taken
 * before the object's.
 */
#include "UserDefaults.h"

#include "Bundle.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <map>
#include <mutex>
#include <set>

namespace {

// Guards the storage folder and the set of live objects.
std::mutex g_registryMutex;
QString g_storageDirectory;
std::set<UserDefaults::Private*> g_live;

QString defaultStorageDirectory()
{
    // The generic location carries no application name, so processes with different names reach
    // the same files.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mendquill");
}

QString storageDirectoryLocked()
{
    return g_storageDirectory.isEmpty() ? defaultStorageDirectory() : g_storageDirectory;
}

// The suite name becomes a file name: keep it inside the storage folder.
QString fileBaseName(const QString& suiteName)
{
    QString base = suiteName;
    if (base.isEmpty()) {
        base = Bundle::bundleIdentifier();
        if (base.isEmpty())
            base = QCoreApplication::applicationName();
        if (base.isEmpty())
            base = QStringLiteral("Mendquill");
    }
    // For example "../x" becomes ".._x" and then "_.._x": the name can neither leave the folder
    // nor make a hidden file.
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    base.replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (base.startsWith(QLatin1Char('.')))
        base.prepend(QLatin1Char('_'));
    return base;
}

} // namespace

struct UserDefaults::Private {
    QString suiteName;
    mutable std::mutex mutex; // QSettings is reentrant, not thread-safe
    std::unique_ptr<QSettings> settings;

    // Caller holds `mutex`.
    void open(const QString& directory)
    {
        // Changes still waiting go to the old file. Values are not copied: after a switch, reads
        // come from whatever the new file holds.
        if (settings)
            settings->sync();
        // QSettings makes the folder on its first write; opening alone leaves no trace.
        const QString path = directory + QLatin1Char('/') + fileBaseName(suiteName) + QStringLiteral(".ini");
        settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
};

UserDefaults::UserDefaults(const QString& suiteName)
    : d(std::make_unique<Private>())
{
    d->suiteName = suiteName;
    // Holding the registry from the folder lookup to the insertion keeps setStorageDirectory()
    // from slipping in between, which would leave this object in the old folder.
    std::lock_guard registry(g_registryMutex);
    std::lock_guard lock(d->mutex);
    d->open(storageDirectoryLocked());
    g_live.insert(d.get());
}

UserDefaults::~UserDefaults()
{
    {
        // Leaves the list first, so setStorageDirectory() cannot reopen an object that is going
        // away.
        std::lock_guard registry(g_registryMutex);
        g_live.erase(d.get());
    }
    std::lock_guard lock(d->mutex);
    d->settings->sync();
}

UserDefaults& UserDefaults::standard()
{
    // Never destroyed: written through on every change and on synchronize(), so nothing waits for
    // exit, and no static destruction order can reach a dead object.
    static UserDefaults* defaults = new UserDefaults;
    return *defaults;
}

UserDefaults& UserDefaults::suite(const QString& name)
{
    static std::mutex mutex;
    static auto* suites = new std::map<QString, UserDefaults*>;
    std::lock_guard lock(mutex);
    // A reference to the map's slot: null the first time a name is seen, then filled once and kept
    // for the life of the process.
    UserDefaults*& slot = (*suites)[name];
    if (!slot)
        slot = new UserDefaults(name);
    return *slot;
}

void UserDefaults::setStorageDirectory(const QString& dir)
{
    std::lock_guard registry(g_registryMutex);
    g_storageDirectory = dir;
    const QString directory = storageDirectoryLocked();
    for (Private* p : g_live) {
        std::lock_guard lock(p->mutex);
        p->open(directory);
    }
}

QString UserDefaults::storageDirectory()
{
    std::lock_guard registry(g_registryMutex);
    return storageDirectoryLocked();
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->settings->value(key);
}

bool UserDefaults::boolForKey(const QString& key) const
{
    // By Qt's rules the texts "false", "0" and "" read as false and other text as true; an absent
    // key is false.
    return value(key).toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    // An absent key, or text that is no number, ends up as 0.
    const QVariant v = value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    // "2.7" as text does not convert to an integer directly; a stored double is cut like one.
    return static_cast<qint64>(v.toDouble());
}

double UserDefaults::doubleForKey(const QString& key) const
{
    return value(key).toDouble();
}

QString UserDefaults::stringForKey(const QString& key) const
{
    return value(key).toString();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(d->mutex);
    // QSettings::remove() also drops the keys below this one: removing "a" takes "a/b" with it.
    if (!value.isValid())
        d->settings->remove(key);
    else
        d->settings->setValue(key, value);
    d->settings->sync();
}

void UserDefaults::removeObject(const QString& key)
{
    std::lock_guard lock(d->mutex);
    d->settings->remove(key);
    d->settings->sync();
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->settings->contains(key);
}

void UserDefaults::synchronize()
{
    std::lock_guard lock(d->mutex);
    d->settings->sync();
    if (d->settings->status() != QSettings::NoError)
        qWarning() << "Could not write the settings file" << d->settings->fileName() << d->settings->status();
}

QString UserDefaults::fileName() const
{
    std::lock_guard lock(d->mutex);
    return d->settings->fileName();
}
