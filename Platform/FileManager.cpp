#include "FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <unistd.h>

namespace {

int copyFile(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return ENOENT;
    QTemporaryFile temp(QFileInfo(destination).absolutePath() + QStringLiteral("/.export-XXXXXX"));
    if (!temp.open())
        return EACCES;
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return EIO;
        if (n == 0)
            break;
        if (temp.write(buffer, n) != n)
            return ENOSPC;
    }
    if (!temp.flush())
        return ENOSPC;
    temp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return FileManager::moveItemNoReplace(temp.fileName(), destination);
}

int copyFolder(const QString& source, const QString& destination)
{
    const QFileInfo info(source);
    if (!info.isDir())
        return ENOENT;
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
        return EEXIST;
    if (!QDir().mkdir(destination))
        return EEXIST;
    const auto entries = QDir(source).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QString target = destination + QLatin1Char('/') + entry.fileName();
        const int error = entry.isDir() ? copyFolder(entry.filePath(), target) : copyFile(entry.filePath(), target);
        if (error != 0) {
            QDir(destination).removeRecursively();
            return error;
        }
    }
    return 0;
}

} // namespace

int FileManager::copyItem(const QString& source, const QString& destination)
{
    const QFileInfo info(source);
    if (info.isSymLink() || !info.exists())
        return ENOENT;
    return info.isDir() ? copyFolder(source, destination) : copyFile(source, destination);
}

int FileManager::moveItemNoReplace(const QString& source, const QString& destination)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    // link() refuses an existing name; the temporary name goes once the link stands.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

bool FileManager::fileExists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}
