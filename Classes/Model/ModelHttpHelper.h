#pragma once
// Client of the local AI engine: unpacking the engine, stopping jobs, removing its temporary
// folders and the model-package state. All class methods; safe on any thread unless noted.
#include <QString>

#include <functional>
#include <memory>

class GeneralProgress;
class QeZirozazevData;

class ModelHttpHelper
{
public:
    ModelHttpHelper() = delete;

    // "~/Documents/.Mendcraft/<bundle name>": the unpacked engine and the model packages.
    static QString dataPath();

    // Unpacks the bundle's "DML.zip" into the data folder, replacing what is there. NO when the
    // folder cannot be made, exists as a file, or the archive cannot be unpacked (each logged).
    static bool unzipQezirozazev();

    // Unpacks a zip archive into destination. Entries that would land outside destination
    // (absolute names, "..") and symbolic-link entries are refused; file modes keep their
    // executable bits. Returns NO when the archive cannot be read or an entry cannot be written.
    static bool unzipArchive(const QString& zipPath, const QString& destination);

    // Sends POST /stop to the engine's server without waiting for an answer. With a job the
    // body is {"sid": id} and the job and its preview job are marked stopped; without one the
    // body is {"all": "None"}. Always YES.
    static bool stop(const std::shared_ptr<QeZirozazevData>& job);

    // "host:port" of the engine's server: the user default "AIEngineServerAddress", else
    // "127.0.0.1:17071".
    static QString serverAddress();

    // The engine's helper server that this process started (0: none). killWebsocket kills only
    // that process, and only while it is still our child, so a recycled id is never hit.
    static void setWebsocketProcessId(qint64 pid);
    static qint64 websocketProcessId();
    // Kills the recorded server on a global queue; the outcome is logged and, when given, passed
    // to done on that queue.
    static void killWebsocket(std::function<void(bool killed)> done = {});

    // Removes "MendaloftTemp" and "mccache" in the private temporary folder; errors are ignored.
    static void removeAllTempFile();
    static void removeMccache();

    static bool isDownloadingPhotoModel();
    static bool isDownloadingVideoModel();
    // A page that suspends the package's downloader clears the flag, so that its next start
    // begins the download again instead of only attaching a listener.
    static void setIsDownloadingPhotoModel(bool value);
    static void setIsDownloadingVideoModel(bool value);
    // Adds the listener (when given) to the package's listeners and starts its download; a
    // download already running only gains the listener. Package downloads are not available in
    // this build: each ends at once, on the main queue, with code -1.
    static void downloadMds_photo_mac(const std::weak_ptr<GeneralProgress>& listener);
    static void downloadMds_video_mac(const std::weak_ptr<GeneralProgress>& listener);

    // YES when the data folder's "mds" folder holds every entry the package needs.
    static bool photoModIsExists();
    static bool videoModIsExists();
    // YES when the package's partial download file is in the data folder.
    static bool photoDownloadFileIsExists();
    static bool videoDownloadFileIsExists();
};
