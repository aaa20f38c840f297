// The model-package half of ModelHttpHelper: downloads with their listeners, digest checks and
// installs into the data folder's "mds" folder through a staging folder.
#include "ModelHttpHelper.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fcntl.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QtDebug>

#include "Bundle.h"
#include "Dispatch.h"
#include "GeneralProgress.h"
#include "UserDefaults.h"
#include <ZuDizudor/VyFileDownloader.h>

#if defined(MQ_HAVE_PACKAGE_DIGESTS)
#include "EnginePackageDigests.h"
#endif

namespace {

// Names that must all exist, first in the unpacked archive and afterwards in "mds", for the photo
// package to count as complete. A model listed both with and without ".zip" needs both. Further
// items in the archive are installed too, but their absence goes unnoticed.
const QStringList kPhotoModelEntries = {
    QStringLiteral("KX_DENOISINGx4"),      QStringLiteral("KX_DEOLDIFY.zip"),
    QStringLiteral("KX_FACE_DETECTOR"),    QStringLiteral("KX_FACE_ENHANCEMENT"),
    QStringLiteral("KX_FACE_ENHANCEMENT.zip"), QStringLiteral("KX_GENERALx4"),
};
// KX_DEOLDIFY.zip and KX_FACE_DETECTOR are in both lists and both packages land in the same "mds",
// so installing one package replaces the other's copy of these two.
const QStringList kVideoModelEntries = {
    QStringLiteral("KX_ANIMEx4"),       QStringLiteral("KX_ANIMEx4.zip"),
    QStringLiteral("KX_DEOLDIFY.zip"),  QStringLiteral("KX_FACE_DETECTOR"),
    QStringLiteral("KX_FACE_DETECTOR.zip"), QStringLiteral("KX_FAST2x2"),
    QStringLiteral("KX_FAST2x2.zip"),   QStringLiteral("KX_FAST2x4"),
    QStringLiteral("KX_FAST2x4.zip"),   QStringLiteral("KX_FAST_FACE"),
    QStringLiteral("KX_FAST_FACE.zip"),
};

// package(), downloadState() and expectedDigest() treat every kind other than 1 as the photo
// package, so an out-of-range number never indexes past the two-element arrays.
constexpr quint64 kPhotoPackage = 0;
constexpr quint64 kVideoPackage = 1;
// Code listeners get when the transfer succeeded but the install did not. The other end codes are
// 0 for success, -1 for a cancel and the downloader's own error code.
constexpr qint64 kInstallFailed = -10101;

struct Package
{
    // Serves both as the file name in the data folder and as the last part of the download
    // address.
    QString archive;
    const QStringList* entries;
    QString unpackedFolder; // what the archive unpacks into
};

const Package& package(quint64 kind)
{
    // Built once on first use, which C++ makes thread-safe, so the returned reference stays valid
    // and can be used from the background queue.
    static const Package packages[2] = {
        {QStringLiteral("mds_photo_mac.zip"), &kPhotoModelEntries, QStringLiteral("mds")},
        {QStringLiteral("mds_video_mac.zip"), &kVideoModelEntries, QStringLiteral("mds 2")},
    };
    return packages[kind == kVideoPackage ? 1 : 0];
}

// Per package kind. The flags and the progress are read from any thread; the downloader belongs
// to the main thread; the listeners sit behind the mutex.
struct DownloadState
{
    // Stays true from startDownload() through the transfer and the install after it, so it also
    // keeps a second start out while files are being moved.
    std::atomic<bool> downloading{false};
    // May be set before a downloader exists; beginDownload() looks at it when the transfer is
    // about to start.
    std::atomic<bool> paused{false};
    // Scaled so that a full transfer gives 99; the 100 is only ever sent to listeners, with the
    // end notification.
    std::atomic<float> progress{0};
    // Also identifies the current run: blocks that execute later compare their own pointer with
    // this one to learn whether the run was cancelled or replaced.
    std::shared_ptr<VyFileDownloader> downloader;
    // Weak, so registering does not keep a listener alive. Expired entries are swept out on the
    // next add or remove.
    std::vector<std::weak_ptr<GeneralProgress>> listeners;
};

std::mutex& listenerMutex()
{
    static std::mutex mutex;
    return mutex;
}

DownloadState& downloadState(quint64 kind)
{
    // Never destroyed: a transfer still running at exit must not be torn down after the event
    // loop it posts to is gone.
    static DownloadState* const states = new DownloadState[2];
    return states[kind == kVideoPackage ? 1 : 0];
}

struct Digests
{
    std::mutex mutex;
    // Photo digest first, video digest second. When set, it takes precedence over the built-in
    // digests.
    std::optional<std::pair<QByteArray, QByteArray>> forTesting;
};

Digests& digests()
{
    static Digests d;
    return d;
}

// An empty result makes installPackage() refuse the package, so a build without digests installs
// nothing unless setPackageDigestsForTesting() supplied one.
QByteArray expectedDigest(quint64 kind)
{
    std::lock_guard lock(digests().mutex);
    if (digests().forTesting)
        return kind == kVideoPackage ? digests().forTesting->second : digests().forTesting->first;
#if defined(MQ_HAVE_PACKAGE_DIGESTS)
    return QByteArray(kind == kVideoPackage ? kVideoPackageMd5 : kPhotoPackageMd5);
#else
    return {};
#endif
}

// Listeners hear 1 for the photo package and 0 for the video package, the reverse of the
// package numbers used everywhere else.
quint64 listenerType(quint64 kind)
{
    return kind == kPhotoPackage ? 1 : 0;
}

// Compares ownership rather than the pointed-to objects, so it needs no lock() and still tells two
// expired listeners apart.
bool sameListener(const std::weak_ptr<GeneralProgress>& a, const std::weak_ptr<GeneralProgress>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

// Copies strong pointers under the mutex so that callers can invoke listeners after it is
// released. A listener that adds or removes itself inside its callback would otherwise deadlock,
// and the strong pointer keeps it alive during the call.
std::vector<std::shared_ptr<GeneralProgress>> liveListeners(quint64 kind)
{
    std::vector<std::shared_ptr<GeneralProgress>> live;
    std::lock_guard lock(listenerMutex());
    for (const auto& weak : downloadState(kind).listeners) {
        if (auto strong = weak.lock())
            live.push_back(std::move(strong));
    }
    return live;
}

// The listener list is read when the block runs on the main queue, not when it is posted, so a
// listener registered in between still hears the message and a removed one does not.
void notifyDelegates(quint64 kind, bool end, qint64 code, qint64 percent)
{
    DispatchQueue::main().async([kind, end, code, percent] {
        for (const auto& listener : liveListeners(kind))
            listener->progress(end, code, percent, listenerType(kind));
    });
}

void notifyDownloadObj(quint64 kind, const std::shared_ptr<VyFileDownloader>& downloader)
{
    DispatchQueue::main().async([kind, downloader] {
        for (const auto& listener : liveListeners(kind)) {
            if (kind == kVideoPackage)
                listener->downloadObj(downloader);
            else
                listener->downloadObjPhoto(downloader);
        }
    });
}

bool modelEntriesExist(const QStringList& entries)
{
    const QString data = ModelHttpHelper::dataPath();
    const QString folder = data + QStringLiteral("/mds");
    // With an empty data path the folder would become "/mds" at the file system root, hence the
    // check.
    if (data.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    for (const QString& entry : entries) {
        if (!QFileInfo::exists(folder + QLatin1Char('/') + entry))
            return false;
    }
    return true;
}

// Returns lowercase hex, so the expected digests must be written the same way to match. The file
// is read through the device rather than loaded whole. An empty result means it could not be
// opened or read.
QByteArray fileMd5(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// Puts one staged entry in place in the model folder; an entry already there is swapped out
// into the staging folder, which goes with it.
bool moveIntoPlace(const QString& staged, const QString& target)
{
    // exists() follows links and is false for a dangling one, which still occupies the name;
    // isSymLink() catches that case.
    const QFileInfo existing(target);
    // Exchange needs an existing target and no-replace needs a free one, so neither mode
    // overwrites anything. A plain rename would fail on a non-empty folder.
    const int flags = existing.exists() || existing.isSymLink() ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, QFile::encodeName(staged).constData(), AT_FDCWD, QFile::encodeName(target).constData(), flags) != 0) {
        qWarning().noquote() << "cannot put" << target << "in place:" << qt_error_string(errno);
        return false;
    }
    return true;
}

// Verifies the package's archive in the data folder and installs it. The archive is unpacked into
// a staging folder beside "mds" and only a complete package is moved in, entry by entry, so a
// damaged or cut archive leaves "mds" as it was. The archive is deleted after a good install and
// kept after a failed one (a wrong digest means it is fetched anew next time).
bool installPackage(quint64 kind)
{
    const Package& p = package(kind);
    const QString data = ModelHttpHelper::dataPath();
    if (data.isEmpty())
        return false;
    const QString archive = data + QLatin1Char('/') + p.archive;
    const QByteArray expected = expectedDigest(kind);
    const QByteArray digest = fileMd5(archive);
    // The emptiness tests are needed besides the comparison: a missing archive and a missing
    // expected digest are both empty and would otherwise count as equal.
    if (digest.isEmpty() || expected.isEmpty() || digest != expected) {
        qWarning().noquote() << "model package" << p.archive << "has the wrong digest" << digest;
        return false;
    }
    // Placed inside the data folder because a rename cannot cross file systems. The destructor
    // deletes it on every return path, together with old entries swapped into it.
    QTemporaryDir staging(data + QStringLiteral("/.mds-staging-XXXXXX"));
    if (!staging.isValid() || !ModelHttpHelper::unzipArchive(archive, staging.path())) {
        qWarning().noquote() << "cannot unpack the model package" << p.archive;
        return false;
    }
    const QString unpacked = staging.path() + QLatin1Char('/') + p.unpackedFolder;
    if (!QFileInfo(unpacked).isDir()) {
        qWarning().noquote() << "model package" << p.archive << "holds no" << p.unpackedFolder;
        return false;
    }
    // Every required entry is checked before the first move, so an incomplete package changes
    // nothing in "mds".
    for (const QString& entry : *p.entries) {
        if (!QFileInfo::exists(unpacked + QLatin1Char('/') + entry)) {
            qWarning().noquote() << "model package" << p.archive << "lacks" << entry;
            return false;
        }
    }
    const QString models = data + QStringLiteral("/mds");
    if (!ModelHttpHelper::creatDir(models))
        return false;
    // Hidden and System bring in dot files and broken links as well; everything the package holds
    // is moved, not just the required entries.
    const QStringList items = QDir(unpacked).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& item : items) {
        // Items moved before a failure stay in "mds", and the archive is still there because its
        // removal comes later.
        if (!moveIntoPlace(unpacked + QLatin1Char('/') + item, models + QLatin1Char('/') + item))
            return false;
    }
    // Only logged, since the models are already in place and the result does not depend on the
    // deletion.
    if (!QFile::remove(archive))
        qWarning().noquote() << "cannot delete the installed package" << archive;
    return modelEntriesExist(*p.entries);
}

// A base address in the user defaults wins over the one in the bundle's Info dictionary. If both
// are blank, the archive is taken from the application's own resources through a file URL.
QUrl packageSource(quint64 kind)
{
    QString base = UserDefaults::standard().stringForKey(QStringLiteral("ModelDownloadBaseURL")).trimmed();
    if (base.isEmpty())
        base = Bundle::objectForInfoDictionaryKey(QStringLiteral("ModelDownloadBaseURL")).toString().trimmed();
    const QString path = QStringLiteral("/downloads/extra/") + package(kind).archive;
    if (base.isEmpty())
        return QUrl::fromLocalFile(Bundle::resourceDirectory() + path);
    // The path starts with a slash, so trailing ones are stripped: a base ending in "//" loses
    // both and the result has a single slash before "downloads".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

void startDownload(quint64 kind);

void onDownloadEnded(quint64 kind, const std::shared_ptr<VyFileDownloader>& downloader,
                     const std::optional<VyFileDownloader::Error>& error)
{
    DownloadState& state = downloadState(kind);
    if (state.downloader != downloader)
        return; // replaced or cancelled meanwhile
    // Released on a later turn: this runs inside the downloader's own completion.
    DispatchQueue::main().async([keep = std::exchange(state.downloader, nullptr)] {});
    // The flag is cleared before the notification is posted, so a listener can start a new
    // download from its callback.
    if (error) {
        state.downloading = false;
        notifyDelegates(kind, true, error->code, 100);
        return;
    }
    // Hashing and unpacking are slow, so they leave the main thread. The downloading flag stays
    // true meanwhile, and cancelDownload() has no effect because the downloader is already gone
    // from the state.
    DispatchQueue::global().async([kind] {
        const bool installed = installPackage(kind);
        DownloadState& s = downloadState(kind);
        s.downloading = false;
        s.progress = 0;
        notifyDelegates(kind, true, installed ? 0 : kInstallFailed, 100);
    });
}

void beginDownload(quint64 kind);

// Any thread: the flag is taken at once, the downloader is made on the main thread.
void startDownload(quint64 kind)
{
    DownloadState& state = downloadState(kind);
    // Tests and sets in one atomic step, so of two threads starting at once only one goes on.
    if (state.downloading.exchange(true)) {
        qInfo() << "model package download already running, kind" << kind;
        return;
    }
    state.paused = false;
    notifyDelegates(kind, false, 0, 0);
    // Called directly on the main thread, so the downloader is already stored when startDownload()
    // returns there.
    if (DispatchQueue::isMainThread())
        beginDownload(kind);
    else
        DispatchQueue::main().async([kind] { beginDownload(kind); });
}

void beginDownload(quint64 kind)
{
    DownloadState& state = downloadState(kind);
    const QString data = ModelHttpHelper::dataPath();
    if (auto old = std::exchange(state.downloader, nullptr))
        old->cancel(); // its partial file stays for the new one to continue
    // The completion callback needs the downloader's own shared pointer, which does not exist
    // until make_shared returns, so it is filled in afterwards. It is weak because a strong one
    // would make the downloader own itself and never be freed.
    auto holder = std::make_shared<std::weak_ptr<VyFileDownloader>>();
    auto downloader = std::make_shared<VyFileDownloader>(
        packageSource(kind), data + QLatin1Char('/') + package(kind).archive,
        [kind](qint64 total, qint64 received) {
            // With 50 of 200 bytes received this gives 24.75, and listeners get 24 after
            // truncation. An unknown or zero total gives 0 instead of a division by zero.
            const float progress = total < 1 ? 0.f : float(double(received) * 99.0 / double(total));
            downloadState(kind).progress = progress;
            notifyDelegates(kind, false, 0, qint64(progress));
        },
        [kind, holder](const std::optional<VyFileDownloader::Error>& error) {
            if (auto d = holder->lock())
                onDownloadEnded(kind, d, error);
        });
    *holder = downloader;
    downloader->setResumable(true);
    // Stored before the archive check begins, so a cancel during that check finds it and the
    // comparison further down sees the change.
    state.downloader = downloader;
    // An archive already in the data folder is tried first, off the main thread; if it installs,
    // nothing is downloaded.
    DispatchQueue::global().async([kind, downloader, data] {
        const QString archive = data + QLatin1Char('/') + package(kind).archive;
        if (!data.isEmpty() && QFileInfo(archive).isFile()) {
            if (installPackage(kind)) {
                DispatchQueue::main().async([kind, downloader] {
                    DownloadState& s = downloadState(kind);
                    if (s.downloader == downloader)
                        s.downloader.reset();
                    s.downloading = false;
                    notifyDelegates(kind, true, 0, 100);
                });
                return;
            }
            // A rejected archive is removed so that the next run does not try it again.
            QFile::remove(archive);
        }
        DispatchQueue::main().async([kind, downloader] {
            DownloadState& s = downloadState(kind);
            // Cancelled or replaced while the archive was being checked, so the transfer never
            // starts.
            if (s.downloader != downloader)
                return;
            // A pause that came before the transfer began leaves it suspended.
            if (s.paused)
                downloader->suspend();
            else
                downloader->resume();
            // Listeners get the downloader only once a transfer is under way or suspended, not
            // when an existing archive was installed.
            notifyDownloadObj(kind, downloader);
        });
    });
}

} // namespace

bool ModelHttpHelper::isDownloadingPhotoModel()
{
    return downloadState(kPhotoPackage).downloading;
}

bool ModelHttpHelper::isDownloadingVideoModel()
{
    return downloadState(kVideoPackage).downloading;
}

void ModelHttpHelper::setIsDownloadingPhotoModel(bool value)
{
    // Changes the flag alone and neither starts nor stops a transfer. While it is true,
    // startDownload() returns early.
    downloadState(kPhotoPackage).downloading = value;
}

void ModelHttpHelper::setIsDownloadingVideoModel(bool value)
{
    downloadState(kVideoPackage).downloading = value;
}

void ModelHttpHelper::addDownloadDelegate(const std::weak_ptr<GeneralProgress>& listener, quint64 kind)
{
    if (listener.expired())
        return;
    std::lock_guard lock(listenerMutex());
    auto& listeners = downloadState(kind).listeners;
    // Dropping an equal entry first means that adding a listener twice still leaves one entry, so
    // it hears each message once.
    std::erase_if(listeners, [&](const auto& weak) { return weak.expired() || sameListener(weak, listener); });
    listeners.push_back(listener);
    qInfo() << "package listeners of kind" << kind << ":" << listeners.size();
}

void ModelHttpHelper::removeDownloadDelegate(const std::weak_ptr<GeneralProgress>& listener, quint64 kind)
{
    if (listener.expired())
        return;
    std::lock_guard lock(listenerMutex());
    auto& listeners = downloadState(kind).listeners;
    std::erase_if(listeners, [&](const auto& weak) { return weak.expired() || sameListener(weak, listener); });
    qInfo() << "package listeners of kind" << kind << ":" << listeners.size();
}

void ModelHttpHelper::downloadMds_photo_mac(const std::weak_ptr<GeneralProgress>& listener)
{
    // Registered before the start so that it is in the list for the first 0 percent message. If a
    // download is already running, the listener simply joins it; an expired one is ignored, yet
    // the download starts.
    addDownloadDelegate(listener, kPhotoPackage);
    startDownload(kPhotoPackage);
}

void ModelHttpHelper::downloadMds_video_mac(const std::weak_ptr<GeneralProgress>& listener)
{
    addDownloadDelegate(listener, kVideoPackage);
    startDownload(kVideoPackage);
}

void ModelHttpHelper::startDownloadPhotoModel()
{
    startDownload(kPhotoPackage);
}

void ModelHttpHelper::startDownloadVideoModel()
{
    startDownload(kVideoPackage);
}

void ModelHttpHelper::pauseDownload(quint64 kind)
{
    DownloadState& state = downloadState(kind);
    if (!state.downloading || state.paused)
        return;
    state.paused = true;
    // There may be no downloader yet when the start came from another thread; the flag alone then
    // holds the transfer back.
    if (state.downloader)
        state.downloader->suspend();
}

void ModelHttpHelper::resumeDownload(quint64 kind)
{
    DownloadState& state = downloadState(kind);
    if (!state.downloader || !state.downloading || !state.paused)
        return;
    state.downloader->resume();
    state.paused = false;
}

void ModelHttpHelper::cancelDownload(quint64 kind)
{
    DownloadState& state = downloadState(kind);
    // Emptied before cancel(), so a completion the cancel triggers no longer matches in
    // onDownloadEnded() and is dropped. Listeners then hear only the -1 sent below.
    auto downloader = std::exchange(state.downloader, nullptr);
    if (!downloader)
        return;
    downloader->cancel();
    state.downloading = false;
    state.paused = false;
    state.progress = 0;
    notifyDelegates(kind, true, -1, 0);
}

bool ModelHttpHelper::isDownloading(quint64 kind)
{
    return downloadState(kind).downloading;
}

bool ModelHttpHelper::isDownloadPaused(quint64 kind)
{
    return downloadState(kind).paused;
}

float ModelHttpHelper::downloadProgress(quint64 kind)
{
    // Remains at its last value while the downloaded archive is installed, and goes back to 0
    // after that or after a cancel.
    return downloadState(kind).progress;
}

bool ModelHttpHelper::unzipPhoto()
{
    // Runs on the calling thread, hashing included, and needs the archive in the data folder. It
    // leaves the download flags alone and notifies no listener.
    return installPackage(kPhotoPackage);
}

bool ModelHttpHelper::unzipVideo()
{
    return installPackage(kVideoPackage);
}

void ModelHttpHelper::setPackageDigestsForTesting(const QByteArray& photo, const QByteArray& video)
{
    std::lock_guard lock(digests().mutex);
    // Only two empty values bring the built-in digests back. With just one empty, the override
    // stays active and that package is refused.
    if (photo.isEmpty() && video.isEmpty())
        digests().forTesting.reset();
    else
        digests().forTesting = std::make_pair(photo, video);
}

bool ModelHttpHelper::photoModIsExists()
{
    return modelEntriesExist(kPhotoModelEntries);
}

bool ModelHttpHelper::videoModIsExists()
{
    return modelEntriesExist(kVideoModelEntries);
}

bool ModelHttpHelper::photoDownloadFileIsExists()
{
    const QString data = dataPath();
    // The archive name is spelled out here rather than taken from package(), so the two must be
    // changed together.
    return !data.isEmpty() && QFileInfo::exists(data + QStringLiteral("/.mds_photo_mac.zip.download"));
}

bool ModelHttpHelper::videoDownloadFileIsExists()
{
    const QString data = dataPath();
    return !data.isEmpty() && QFileInfo::exists(data + QStringLiteral("/.mds_video_mac.zip.download"));
}
