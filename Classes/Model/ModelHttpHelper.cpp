/*
 * Works out where the engine, its logs and its temporary files live, and installs the engine from
 * the bundled archive. dataPath is the base for the engine's location and brings an older data
 * folder along on first use. unzipQezirozazev unpacks into a staging folder through unzipArchive
 * and writeEntry, then swaps the result into place. While it runs, an EngineUnpackScope keeps a
 * shared count raised, and waitForEngineUnpack blocks on that count so a job does not start in the
 * middle of an unpack.
 */
#include "ModelHttpHelper.h"

#include <zip.h>

#include <mutex>
#include <vector>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtDebug>

#include "Bundle.h"
#include "Dispatch.h"
#include "GeneralProgress.h"
#include "Paths.h"
#include "Utilities/Utilities.h"
#include <ZoDuzeDod/VyLog.h>

namespace {

// Copies one archive entry to target in chunks of 64 KiB and returns false on the first failed
// read or short write. A mode of 0 means the archive gave no Unix permissions, and the new file
// keeps its defaults.
bool writeEntry(zip_t* archive, zip_uint64_t index, const QString& target, quint32 mode)
{
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        return false;
    // Never write through a link that happens to sit where the entry goes.
    const QFileInfo existing(target);
    // A regular file is removed too rather than overwritten, so a process that has the old one
    // open keeps its contents.
    if (existing.isSymLink() || existing.isFile())
        QFile::remove(target);
    QFile out(target);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    char buffer[64 * 1024];
    while (ok) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof(buffer));
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else if (out.write(buffer, n) != n)
            ok = false;
    }
    zip_fclose(file);
    out.close();
    if (ok && mode != 0) {
        // The owner can read and write whatever the archive says, and write access for group and
        // others is dropped: 0777 becomes 0755 and 0400 becomes 0600.
        QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
        if (mode & 0100)
            p |= QFile::ExeOwner;
        if (mode & 0040)
            p |= QFile::ReadGroup;
        if (mode & 0010)
            p |= QFile::ExeGroup;
        if (mode & 0004)
            p |= QFile::ReadOther;
        if (mode & 0001)
            p |= QFile::ExeOther;
        QFile::setPermissions(target, p);
    }
    return ok;
}

} // namespace

QString ModelHttpHelper::legacyDataPath()
{
    QString name = Utilities::bundelName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    return Paths::homeDirectory() + QStringLiteral("/Documents/.Mendcraft/") + name;
}

QStringList ModelHttpHelper::dataFolderEntryNames()
{
    // What the engine unpack and the package installs leave in the data folder.
    return {QStringLiteral("DML"), QStringLiteral("mds"), QStringLiteral("mds_*.zip"),
            QStringLiteral(".mds_*.zip.download"), QStringLiteral(".DML-unpacking-*"),
            QStringLiteral(".mds-staging-*")};
}

QString ModelHttpHelper::dataPath()
{
    // Earlier versions kept the engine and the packages in the Documents folder: taken along once,
    // before anything is unpacked into the new folder.
    static std::once_flag moved;
    // Concurrent first callers wait here until the move is over. A move that fails is not tried
    // again in this process, because the lambda returns normally.
    std::call_once(moved, [] {
        const QString legacy = legacyDataPath();
        // isDir follows links, so the second test is needed to leave a linked folder where it is.
        if (!QFileInfo(legacy).isDir() || QFileInfo(legacy).isSymLink())
            return;
        const QString target = Paths::dataDirectory();
        if (target.isEmpty() || !Paths::moveFolderIfOurs(legacy, target, dataFolderEntryNames()))
            return;
        // The ".Mendcraft" folder goes too when nothing else was in it.
        QDir().rmdir(QFileInfo(legacy).absolutePath());
    });
    const QString path = Paths::dataDirectory();
    if (path.isEmpty())
        qWarning().noquote() << "cannot make the engine's data folder";
    return path;
}

QString ModelHttpHelper::qezirozazevPath()
{
    const QString data = dataPath();
    // An empty data folder must stay empty here, or the result would be a path at the file system
    // root.
    return data.isEmpty() ? QString() : data + QStringLiteral("/DML/qezirozazev");
}

QString ModelHttpHelper::logPath(const QString& name, const QDate& day)
{
    // The day is joined to the name without a separator, which gives each day its own file.
    return VyLog::shared().logPath() + QLatin1Char('/') + day.toString(QStringLiteral("yyyy-MM-dd")) + name;
}

QString ModelHttpHelper::HelperLogPath()
{
    return logPath(QStringLiteral("webSocketsHelper.log"), QDate::currentDate());
}

QString ModelHttpHelper::HelperLog2Path()
{
    return logPath(QStringLiteral("webSocketsHelper2.log"), QDate::currentDate());
}

QString ModelHttpHelper::qezirozazevLogPath()
{
    return logPath(QStringLiteral("qezirozazev.log"), QDate::currentDate());
}

QString ModelHttpHelper::engineTemporaryRoot()
{
    const QString temporary = Paths::temporaryDirectory();
    // Without this check an empty base would yield a folder at the file system root, and
    // removeAllTempFile would go on to delete it.
    return temporary.isEmpty() ? QString() : temporary + QStringLiteral("/MendaloftTemp");
}

QString ModelHttpHelper::mccachePath()
{
    const QString temporary = Paths::temporaryDirectory();
    const QString path = temporary + QStringLiteral("/mccache");
    // Only a leading dot hides a folder here, and that would change the name every caller
    // shares; the folder lies in the private temporary folder, out of the user's sight anyway.
    if (temporary.isEmpty() || !creatDir(path))
        qWarning().noquote() << "cannot make the frame cache" << path;
    return path;
}

// Succeeds when the folder already exists, including through a link to a folder, and otherwise
// creates it with any missing parents.
bool ModelHttpHelper::creatDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    // exists() is false for a link whose target is gone, so the link test is what catches a
    // dangling one.
    if (info.exists() || info.isSymLink())
        return false;
    return QDir().mkpath(path);
}

void ModelHttpHelper::removeAllTempFile()
{
    const QString root = engineTemporaryRoot();
    if (root.isEmpty())
        return;
    removeItemNoFollow(root);
    qInfo().noquote() << "removed the engine temporary root" << root;
}

void ModelHttpHelper::removeMccache()
{
    // The path is put together here because mccachePath would first create the folder that is
    // about to go.
    if (!Paths::temporaryDirectory().isEmpty())
        removeItemNoFollow(Paths::temporaryDirectory() + QStringLiteral("/mccache"));
}

// Changes only the returned text and touches no file; a path without a listed suffix comes back as
// it was.
QString ModelHttpHelper::videoExtensionCheck(const QString& path)
{
    struct Row
    {
        const char* from;
        const char* to;
    };
    static constexpr Row kRows[] = {
        {"rmvb", "mkv"}, {"dvr-ms", "mkv"}, {"divx", "mkv"}, {"dvdmedia", "mkv"}, {"trp", "mkv"},
        {"3gp2", "mkv"}, {"dmsm", "mkv"},   {"xvid", "mp4"}, {"vro", "mp4"},
    };
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return path;
    for (const Row& row : kRows) {
        // The cut keeps the dot: "clip.RMVB" loses 4 of its 9 characters, leaving "clip.", and
        // becomes "clip.mkv".
        if (suffix.compare(QLatin1String(row.from), Qt::CaseInsensitive) == 0)
            return path.left(path.size() - suffix.size()) + QLatin1String(row.to);
    }
    return path;
}

// Unpacks the archive below destination. Refused and skipped entries do not count as failures, but
// the first entry that cannot be written ends the loop with false, leaving what was already
// unpacked in place.
bool ModelHttpHelper::unzipArchive(const QString& zipPath, const QString& destination)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        qWarning() << "cannot open archive" << zipPath << "libzip error" << error;
        return false;
    }
    const QDir root(destination);
    const QString rootPath = QDir::cleanPath(root.absolutePath());
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        const char* rawName = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!rawName)
            continue;
        const QString name = QString::fromUtf8(rawName);
        const QString target = QDir::cleanPath(rootPath + QLatin1Char('/') + name);
        // The trailing slash in the prefix matters: with root /a/b, the entry "../bc/x" resolves
        // to /a/bc/x, which starts with /a/b but not with /a/b/.
        if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || !target.startsWith(rootPath + QLatin1Char('/'))) {
            qWarning() << "archive entry outside its folder refused:" << name;
            continue;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &opsys, &attributes);
        // Archives made on Unix keep the file mode in the upper 16 bits, so 0x81ED0000 gives
        // 0100755, a regular file with 0755. For other systems 0 stands for unknown.
        const quint32 mode = opsys == ZIP_OPSYS_UNIX ? (attributes >> 16) : 0;
        // A link created here could lead a later entry out of the destination folder.
        if ((mode & S_IFMT) == S_IFLNK) {
            qWarning() << "symbolic link in archive skipped:" << name;
            continue;
        }
        // The trailing slash marks folders in archives that carry no Unix mode.
        if (name.endsWith(QLatin1Char('/')) || (mode & S_IFMT) == S_IFDIR) {
            ok = QDir().mkpath(target);
            continue;
        }
        // An archive may list a file without an entry for its folder, so the parent is made first.
        // The mask strips the file type and the set-id bits.
        ok = QDir().mkpath(QFileInfo(target).absolutePath())
             && writeEntry(archive, zip_uint64_t(i), target, mode & 0777);
        if (!ok)
            qWarning() << "cannot unpack" << name << "to" << target;
    }
    zip_discard(archive);
    return ok;
}

namespace {

// The launch unpacks the engine on a pool thread; a job arriving meanwhile waits for it.
struct EngineUnpack
{
    // Guards both fields below. running is a count rather than a flag, so with overlapping unpacks
    // the waiters are released only when the last one ends.
    std::mutex mutex;
    int running = 0;
    std::vector<std::shared_ptr<DispatchSemaphore>> waiters;
};

EngineUnpack& engineUnpack()
{
    static EngineUnpack state;
    return state;
}

class EngineUnpackScope
{
public:
    EngineUnpackScope()
    {
        std::lock_guard lock(engineUnpack().mutex);
        ++engineUnpack().running;
    }
    // Being a destructor, this runs on failed returns too, so waiters are not left hanging after
    // an unsuccessful unpack.
    ~EngineUnpackScope()
    {
        std::vector<std::shared_ptr<DispatchSemaphore>> waiters;
        {
            std::lock_guard lock(engineUnpack().mutex);
            // The list is taken over under the lock and signalled after it is released, so woken
            // threads do not run into a held mutex.
            if (--engineUnpack().running == 0)
                waiters = std::exchange(engineUnpack().waiters, {});
        }
        for (const auto& waiter : waiters)
            waiter->signal();
    }
};

} // namespace

// True when nothing is being unpacked says nothing about success; whether an engine is there is
// for qezirozazevIsExists to tell.
bool ModelHttpHelper::waitForEngineUnpack(std::chrono::milliseconds limit)
{
    auto waiter = std::make_shared<DispatchSemaphore>();
    {
        // Checking the count and joining the list under one lock means the last unpack cannot end
        // unnoticed in between. A signal sent before the wait begins is kept by the semaphore.
        std::lock_guard lock(engineUnpack().mutex);
        if (engineUnpack().running == 0)
            return true;
        engineUnpack().waiters.push_back(waiter);
    }
    return waiter->wait(limit);
}

bool ModelHttpHelper::unzipQezirozazev()
{
    const QString folder = dataPath();
    if (folder.isEmpty())
        return false;
    const QString archive = Bundle::pathForResource(QStringLiteral("DML"), QStringLiteral("zip"));
    if (archive.isEmpty()) {
        qWarning() << "engine archive DML.zip is missing from the bundle";
        return false;
    }
    // Declared before the staging folder because locals are destroyed in reverse order: the folder
    // is cleared first, then the waiters wake.
    EngineUnpackScope scope;
    // The engine is unpacked beside its place and swapped in whole, so neither a job starting now
    // nor an interrupted unpack ever meets a cut executable.
    QTemporaryDir staging(folder + QStringLiteral("/.DML-unpacking-XXXXXX"));
    if (!staging.isValid()) {
        qWarning() << "cannot make a folder to unpack the engine in:" << staging.errorString();
        return false;
    }
    const QString staged = staging.path() + QStringLiteral("/DML");
    // The executable is looked for before the swap, so an incomplete archive leaves the installed
    // engine untouched.
    if (!unzipArchive(archive, staging.path()) || !QFileInfo(staged + QStringLiteral("/qezirozazev")).isFile()) {
        qWarning() << "unpacking the engine failed";
        return false;
    }
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(folder + QStringLiteral("/DML"));
    // A dangling link also occupies the name although exists() is false, and the no-replace rename
    // would fail on it.
    const QFileInfo existing(folder + QStringLiteral("/DML"));
    // The old engine lands in the staging folder, which goes with it.
    const int flags = existing.exists() || existing.isSymLink() ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    // A rename works only within one file system, which is why the staging folder lies inside the
    // data folder.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags) != 0) {
        qWarning() << "cannot put the unpacked engine in place:" << qt_error_string(errno);
        return false;
    }
    return true;
}

// Going through dataPath, this may trigger the one-time move, so an engine from the older folder
// is found as well. Only a regular file counts; whether it can be executed is not tested.
bool ModelHttpHelper::qezirozazevIsExists()
{
    const QString engine = qezirozazevPath();
    return !engine.isEmpty() && QFileInfo(engine).isFile();
}
