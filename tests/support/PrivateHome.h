#pragma once
// A home of its own for a test or benchmark process, made by the caller (a QTemporaryDir) before
// anything reads the environment: before the application object, the settings and the paths.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace TestSupport {

// Points HOME and the XDG folders into home, so that the process reads and writes none of the
// real user's settings, data, logs or private temporary folder, and processes run side by side
// never share them. The runtime folder is made owner-only, as the XDG base directory rules want.
inline void usePrivateHome(const QString& home)
{
    const QByteArray homePath = QFile::encodeName(home);
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    qputenv("XDG_CACHE_HOME", homePath + "/.cache");
    qputenv("XDG_DATA_HOME", homePath + "/.local/share");
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", homePath + "/run");
}

} // namespace TestSupport
