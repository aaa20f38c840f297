#include "SafeOutput.h"

#include "FileManager.h"
#include "PartialFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Partial names carry the writer's pid, so a later process can tell a dead writer's leftovers.
constexpr char partialPrefix[] = "mq-partial-";
constexpr char ownOutputsRecord[] = "own-outputs";

std::mutex g_partialsMutex; // guards g_partials and every final move, so clean-up never races a move
std::set<std::string> g_partials; // named partials, and the /proc paths of unnamed ones

constexpr char procFd[] = "/proc/self/fd/";

bool isUnnamed(const std::string& path)
{
    return path.rfind(procFd, 0) == 0;
}

// Only ever called on the service temporary folder, which holds nothing but our own partials: in a
// folder of the user's, a file may merely look like one (the partials made there are PartialFile's,
// which removes only its own).
void removeDeadWritersPartials(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({QString::fromLatin1(partialPrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QString rest = name.mid(int(sizeof partialPrefix) - 1);
        bool ok = false;
        const long pid = rest.section(QLatin1Char('-'), 0, 0).toLong(&ok);
        if (!ok || pid <= 0 || pid == long(::getpid()))
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        ::unlink(path.constData());
    }
}

std::string makePartial(const QString& folder)
{
    const QByteArray pattern = QFile::encodeName(folder) + '/' + partialPrefix + QByteArray::number(qint64(::getpid())) + "-XXXXXX";
    std::string path(pattern.constData(), size_t(pattern.size()));
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    ::fchmod(fd, 0600);
    ::close(fd);
    return path;
}

// Copies the finished partial into the staged file out and flushes it; target names the copy for
// the platform's write seam.
bool copyInto(const std::string& from, int out, const QString& target)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // A copy onto another file system keeps the mode the writer gave its partial.
    struct stat st {};
    if (::fstat(in, &st) == 0)
        ::fchmod(out, st.st_mode & 0777);
    const bool ok = FileManager::copyContents(in, out, target) == 0 && ::fsync(out) == 0;
    ::close(in);
    return ok;
}

// Identity of a file we wrote: device, inode, size and change time; a user's file that later
// takes the name differs in at least one.
QByteArray identity(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return QByteArray::number(qulonglong(st.st_dev)) + ' ' + QByteArray::number(qulonglong(st.st_ino)) + ' '
        + QByteArray::number(qlonglong(st.st_size)) + ' ' + QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(st.st_ctim.tv_nsec)) + ' ' + path.toHex();
}

bool isRecorded(const QString& folder, const QByteArray& line)
{
    QFile record(folder + QLatin1Char('/') + QLatin1String(ownOutputsRecord));
    if (line.isEmpty() || !record.open(QIODevice::ReadOnly))
        return false;
    while (!record.atEnd()) {
        if (record.readLine().trimmed() == line)
            return true;
    }
    return false;
}

void record(const QString& folder, const QByteArray& line)
{
    if (line.isEmpty())
        return;
    // Kept short: only the latest outputs can still be replaced.
    const QString path = folder + QLatin1Char('/') + QLatin1String(ownOutputsRecord);
    QList<QByteArray> lines;
    {
        QFile in(path);
        if (in.open(QIODevice::ReadOnly))
            lines = in.readAll().split('\n');
    }
    lines.removeAll(QByteArray());
    lines.append(line);
    while (lines.size() > 64)
        lines.removeFirst();
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        out.write(lines.join('\n') + '\n');
    }
}

} // namespace

SafeOutput::SafeOutput(const QString& temporaryFolder, Mode mode)
    : m_folder(temporaryFolder)
{
    if (temporaryFolder.isEmpty() || !QFileInfo(temporaryFolder).isDir())
        return;
    removeDeadWritersPartials(temporaryFolder);
    std::lock_guard lock(g_partialsMutex);
    if (mode == Mode::Unnamed) {
        const int fd = ::open(QFile::encodeName(temporaryFolder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string path = procFd + std::to_string(fd);
            // Without /proc the file cannot be reopened by writers nor linked into place.
            if (::access(path.c_str(), W_OK) == 0) {
                m_fd = fd;
                g_partials.insert(path);
                m_partial = QString::fromStdString(path);
                return;
            }
            ::close(fd);
        }
    }
    const std::string path = makePartial(temporaryFolder);
    if (path.empty())
        return;
    g_partials.insert(path);
    m_partial = QFile::decodeName(QByteArray(path.c_str()));
}

SafeOutput::~SafeOutput()
{
    if (m_fd >= 0) {
        std::lock_guard lock(g_partialsMutex);
        release();
        return;
    }
    if (m_partial.isEmpty())
        return;
    const std::string path = QFile::encodeName(m_partial).toStdString();
    std::lock_guard lock(g_partialsMutex);
    ::unlink(path.c_str());
    g_partials.erase(path);
}

void SafeOutput::release()
{
    g_partials.erase(m_partial.toStdString());
    ::close(m_fd);
    m_fd = -1;
    m_partial.clear();
}

SafeOutput::Commit SafeOutput::commit(const QString& finalPath)
{
    return moveInto(finalPath, false);
}

SafeOutput::Commit SafeOutput::commitReplacingOwn(const QString& finalPath)
{
    return moveInto(finalPath, true);
}

SafeOutput::Commit SafeOutput::moveInto(const QString& finalPath, bool replace)
{
    if (m_partial.isEmpty() || finalPath.isEmpty())
        return Commit::Failed;
    const std::string partial = QFile::encodeName(m_partial).toStdString();
    const QByteArray target = QFile::encodeName(QFileInfo(finalPath).absoluteFilePath());
    const bool mayReplace = replace && isRecorded(m_folder, identity(target));

    struct stat a {}, b {};
    const QByteArray targetDir = QFile::encodeName(QFileInfo(finalPath).absolutePath());
    if (::stat(partial.c_str(), &a) != 0 || ::stat(targetDir.constData(), &b) != 0)
        return Commit::Failed;
    // An unnamed file is linked into place, which cannot replace: replacing goes through a copy.
    const bool unnamed = m_fd >= 0;
    if (a.st_dev != b.st_dev || (unnamed && mayReplace))
        return stageInto(QFile::decodeName(targetDir), target, mayReplace, replace);

    std::lock_guard lock(g_partialsMutex);
    if (g_partials.count(partial) == 0) {
        // Removed by the clean-up at the end of the connection: the job is abandoned.
        return Commit::Failed;
    }
    int r = 0;
    if (mayReplace) {
        r = ::rename(partial.c_str(), target.constData());
    } else if (isUnnamed(partial)) {
        // Gives the finished file its name; refuses an existing one.
        r = ::linkat(AT_FDCWD, partial.c_str(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW);
    } else {
        r = ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // No atomic no-replace rename here: link refuses an existing name just as well.
            r = ::link(partial.c_str(), target.constData());
            if (r == 0)
                ::unlink(partial.c_str());
        }
    }
    if (r != 0)
        return errno == EEXIST ? Commit::Exists : Commit::Failed;
    g_partials.erase(partial);
    if (unnamed)
        release();
    else
        m_partial.clear();
    if (replace)
        record(m_folder, identity(target));
    return Commit::Done;
}

SafeOutput::Commit SafeOutput::stageInto(const QString& targetDir, const QByteArray& target, bool mayReplace, bool replace)
{
    const std::string partial = QFile::encodeName(m_partial).toStdString();
    // Written in the target's folder without a name (or under a locked hidden one, removed by the
    // next writer there if we die), so a service killed during the copy leaves nothing in it.
    PartialFile staged(targetDir);
    if (staged.error() != 0)
        return Commit::Failed;
    std::string stagedName; // a named staged file, listed so the end of the connection removes it
    if (!staged.isUnnamed()) {
        std::lock_guard lock(g_partialsMutex);
        stagedName = QFile::encodeName(staged.path()).toStdString();
        g_partials.insert(stagedName);
    }
    const bool copied = copyInto(partial, staged.fd(), QFile::decodeName(target));

    std::lock_guard lock(g_partialsMutex);
    const bool abandoned = g_partials.count(partial) == 0 || (!stagedName.empty() && g_partials.count(stagedName) == 0);
    if (!stagedName.empty())
        g_partials.erase(stagedName);
    if (!copied || abandoned)
        return Commit::Failed;
    const QString finalPath = QFile::decodeName(target);
    const int r = mayReplace ? staged.commitReplacing(finalPath) : staged.commit(finalPath);
    if (r != 0)
        return r == EEXIST ? Commit::Exists : Commit::Failed;
    if (m_fd >= 0) {
        release();
    } else {
        ::unlink(partial.c_str());
        g_partials.erase(partial);
        m_partial.clear();
    }
    if (replace)
        record(m_folder, identity(target));
    return Commit::Done;
}

bool SafeOutput::isFileName(const QString& finalPath)
{
    const QFileInfo info(finalPath);
    const QString name = info.fileName();
    if (!info.isAbsolute() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(finalPath).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return false;
    } else if (errno != ENOENT) {
        return false; // a loop, a name too long, a folder we may not look into
    }
    return ::stat(QFile::encodeName(info.absolutePath()).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SafeOutput::removeAllPartials()
{
    std::lock_guard lock(g_partialsMutex);
    // An unnamed partial has no name to remove; dropped from the list, it is never linked into
    // place, and it goes with the process.
    for (const std::string& path : g_partials) {
        if (!isUnnamed(path))
            ::unlink(path.c_str());
    }
    g_partials.clear();
}
