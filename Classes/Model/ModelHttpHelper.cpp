#include "ModelHttpHelper.h"

#include <zip.h>

#include <csignal>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QtDebug>

#include "Bundle.h"
#include "Dispatch.h"
#include "GeneralProgress.h"
#include "Paths.h"
#include "QeZirozazevData.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"

namespace {

const QStringList kPhotoModelEntries = {
    QStringLiteral("KX_DENOISINGx4"),      QStringLiteral("KX_DEOLDIFY.zip"),
    QStringLiteral("KX_FACE_DETECTOR"),    QStringLiteral("KX_FACE_ENHANCEMENT"),
    QStringLiteral("KX_FACE_ENHANCEMENT.zip"), QStringLiteral("KX_GENERALx4"),
};
const QStringList kVideoModelEntries = {
    QStringLiteral("KX_ANIMEx4"),       QStringLiteral("KX_ANIMEx4.zip"),
    QStringLiteral("KX_DEOLDIFY.zip"),  QStringLiteral("KX_FACE_DETECTOR"),
    QStringLiteral("KX_FACE_DETECTOR.zip"), QStringLiteral("KX_FAST2x2"),
    QStringLiteral("KX_FAST2x2.zip"),   QStringLiteral("KX_FAST2x4"),
    QStringLiteral("KX_FAST2x4.zip"),   QStringLiteral("KX_FAST_FACE"),
    QStringLiteral("KX_FAST_FACE.zip"),
};

constexpr quint64 kPhotoPackage = 0;
constexpr quint64 kVideoPackage = 1;

struct DownloadState
{
    bool downloading = false;
    std::vector<std::weak_ptr<GeneralProgress>> listeners;
};

std::mutex& downloadMutex()
{
    static std::mutex mutex;
    return mutex;
}

DownloadState& downloadState(quint64 type)
{
    static DownloadState states[2];
    return states[type == kVideoPackage ? 1 : 0];
}

std::atomic<qint64>& websocketPid()
{
    static std::atomic<qint64> pid{0};
    return pid;
}

bool modelEntriesExist(const QStringList& entries)
{
    const QString folder = ModelHttpHelper::dataPath() + QStringLiteral("/mds");
    if (!QFileInfo(folder).isDir())
        return false;
    for (const QString& entry : entries) {
        if (!QFileInfo::exists(folder + QLatin1Char('/') + entry))
            return false;
    }
    return true;
}

// The package download is not part of this build: every start ends at once as a failure, so
// pages waiting on it leave their progress state.
void startDownload(quint64 type, const std::weak_ptr<GeneralProgress>& listener)
{
    {
        std::lock_guard lock(downloadMutex());
        DownloadState& state = downloadState(type);
        if (!listener.expired())
            state.listeners.push_back(listener);
        if (state.downloading) {
            qInfo() << "model package download already running, type" << type;
            return;
        }
        state.downloading = true;
    }
    DispatchQueue::main().async([type] {
        std::vector<std::weak_ptr<GeneralProgress>> listeners;
        {
            std::lock_guard lock(downloadMutex());
            DownloadState& state = downloadState(type);
            state.downloading = false;
            listeners = state.listeners;
        }
        qWarning() << "model package download is not available, type" << type;
        for (const auto& weak : listeners) {
            if (auto strong = weak.lock())
                strong->progress(true, -1, 0, type);
        }
    });
}

bool isOurChild(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so parse from the last ')'.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 1).trimmed().split(' ');
    return fields.size() >= 2 && fields.at(1).toLongLong() == qint64(::getpid());
}

bool writeEntry(zip_t* archive, zip_uint64_t index, const QString& target, quint32 mode)
{
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        return false;
    // Never write through a link that happens to sit where the entry goes.
    const QFileInfo existing(target);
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

QString ModelHttpHelper::dataPath()
{
    QString name = Utilities::bundelName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    return Paths::homeDirectory() + QStringLiteral("/Documents/.Mendcraft/") + name;
}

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
        if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || !target.startsWith(rootPath + QLatin1Char('/'))) {
            qWarning() << "archive entry outside its folder refused:" << name;
            continue;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &opsys, &attributes);
        const quint32 mode = opsys == ZIP_OPSYS_UNIX ? (attributes >> 16) : 0;
        if ((mode & S_IFMT) == S_IFLNK) {
            qWarning() << "symbolic link in archive skipped:" << name;
            continue;
        }
        if (name.endsWith(QLatin1Char('/')) || (mode & S_IFMT) == S_IFDIR) {
            ok = QDir().mkpath(target);
            continue;
        }
        ok = QDir().mkpath(QFileInfo(target).absolutePath())
             && writeEntry(archive, zip_uint64_t(i), target, mode & 0777);
        if (!ok)
            qWarning() << "cannot unpack" << name << "to" << target;
    }
    zip_discard(archive);
    return ok;
}

bool ModelHttpHelper::unzipQezirozazev()
{
    const QString folder = dataPath();
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        qWarning() << "data folder exists as a file:" << folder;
        return false;
    }
    if (!info.exists() && !QDir().mkpath(folder)) {
        qWarning() << "cannot create data folder" << folder;
        return false;
    }
    const QString archive = Bundle::pathForResource(QStringLiteral("DML"), QStringLiteral("zip"));
    if (archive.isEmpty()) {
        qWarning() << "engine archive DML.zip is missing from the bundle";
        return false;
    }
    const bool ok = unzipArchive(archive, folder);
    if (!ok)
        qWarning() << "unpacking the engine failed";
    return ok;
}

QString ModelHttpHelper::serverAddress()
{
    const QString configured =
        UserDefaults::standard().stringForKey(QStringLiteral("AIEngineServerAddress")).trimmed();
    return configured.isEmpty() ? QStringLiteral("127.0.0.1:17071") : configured;
}

bool ModelHttpHelper::stop(const std::shared_ptr<QeZirozazevData>& job)
{
    QJsonObject body;
    if (job) {
        body.insert(QStringLiteral("sid"), job->sid);
        job->isStop = true;
        if (job->previewData)
            job->previewData->isStop = true;
    } else {
        body.insert(QStringLiteral("all"), QStringLiteral("None"));
    }
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QUrl url(QStringLiteral("http://%1/stop").arg(serverAddress()));
    // The network manager lives on the main thread; the request leaves from there and nobody
    // waits for the answer.
    DispatchQueue::main().async([url, payload] {
        static QNetworkAccessManager* manager = new QNetworkAccessManager(QCoreApplication::instance());
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = manager->post(request, payload);
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    });
    return true;
}

void ModelHttpHelper::setWebsocketProcessId(qint64 pid)
{
    websocketPid() = pid;
}

qint64 ModelHttpHelper::websocketProcessId()
{
    return websocketPid();
}

void ModelHttpHelper::killWebsocket(std::function<void(bool killed)> done)
{
    DispatchQueue::global().async([done = std::move(done)] {
        bool killed = false;
        const qint64 pid = websocketPid().exchange(0);
        if (pid <= 0) {
            qInfo() << "killWebsocket: no engine server was started by this process";
        } else if (!isOurChild(pid)) {
            qInfo() << "killWebsocket: engine server" << pid << "is no longer running";
        } else {
            killed = ::kill(pid_t(pid), SIGKILL) == 0;
            qInfo() << "killWebsocket: kill" << pid << (killed ? "succeeded" : "failed");
        }
        if (done)
            done(killed);
    });
}

void ModelHttpHelper::removeAllTempFile()
{
    removeItemNoFollow(Paths::temporaryDirectory() + QStringLiteral("/MendaloftTemp"));
}

void ModelHttpHelper::removeMccache()
{
    removeItemNoFollow(Paths::temporaryDirectory() + QStringLiteral("/mccache"));
}

bool ModelHttpHelper::isDownloadingPhotoModel()
{
    std::lock_guard lock(downloadMutex());
    return downloadState(kPhotoPackage).downloading;
}

bool ModelHttpHelper::isDownloadingVideoModel()
{
    std::lock_guard lock(downloadMutex());
    return downloadState(kVideoPackage).downloading;
}

void ModelHttpHelper::setIsDownloadingPhotoModel(bool value)
{
    std::lock_guard lock(downloadMutex());
    downloadState(kPhotoPackage).downloading = value;
}

void ModelHttpHelper::setIsDownloadingVideoModel(bool value)
{
    std::lock_guard lock(downloadMutex());
    downloadState(kVideoPackage).downloading = value;
}

void ModelHttpHelper::downloadMds_photo_mac(const std::weak_ptr<GeneralProgress>& listener)
{
    startDownload(kPhotoPackage, listener);
}

void ModelHttpHelper::downloadMds_video_mac(const std::weak_ptr<GeneralProgress>& listener)
{
    startDownload(kVideoPackage, listener);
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
    return QFileInfo::exists(dataPath() + QStringLiteral("/.mds_photo_mac.zip.download"));
}

bool ModelHttpHelper::videoDownloadFileIsExists()
{
    return QFileInfo::exists(dataPath() + QStringLiteral("/.mds_video_mac.zip.download"));
}
