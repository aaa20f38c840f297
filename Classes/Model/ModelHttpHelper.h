#pragma once
// Client of the local AI engine: its fixed places (data folder, engine, logs, temporary folders),
// the helper server's launch and jobs (photo jobs, frame-folder jobs and the video runs around
// them), and the model-package state. Never instantiated: class methods over process-wide state,
// safe on any thread unless noted.
//
// A job reports to its delegate, held weakly, on the client's background threads; a delegate
// released mid-run only stops the reports. Requests go to 127.0.0.1 through URLSession; every
// limit is measured on the Dispatch clock. The helper server is trusted only once it has proved
// it knows the launch secret: each request carries a fresh nonce and an HMAC under the secret
// (never the secret), each answer must carry the server's HMAC over that nonce and the answer.
// An answer without it comes from a listener that is not ours: it is treated as a transport
// failure (-1200), logged, and nothing more (no path, no job) is sent there.
#include <QDate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class GeneralProgress;
class ModelHttpHelperProgress;
class QeZirozazevData;

class ModelHttpHelper
{
public:
    ModelHttpHelper() = delete;

    // ---- Places ---------------------------------------------------------------------------
    // Paths::dataDirectory() (0700, made when missing); empty (logged) when it cannot be made or
    // is not ours. Its first call moves the folder earlier versions used,
    // "~/Documents/.Mendcraft/<bundle name>", there when it holds only what the engine and the
    // packages leave (dataFolderEntryNames) and the new folder is empty.
    static QString dataPath();
    static QString legacyDataPath();
    static QStringList dataFolderEntryNames();
    // "<data folder>/DML/qezirozazev".
    static QString qezirozazevPath();
    // Today's logs in VyLog's folder: "yyyy-MM-dd" directly followed by the name. Computed at
    // every call, so a new day starts new files.
    static QString HelperLogPath();      // the helper server's standard output
    static QString HelperLog2Path();     // its standard error
    static QString qezirozazevLogPath(); // the engine's own log
    static QString logPath(const QString& name, const QDate& day);
    // "MendaloftTemp" in the private temporary folder: the frame folders of video runs.
    static QString engineTemporaryRoot();
    // "mccache" beside it, made at every call.
    static QString mccachePath();
    // YES when path is a folder, or was made with its intermediate folders; NO for a file.
    static bool creatDir(const QString& path);
    // Remove the frame cache, or the engine temporary root with everything in it; links are
    // removed as links, errors ignored.
    static void removeMccache();
    static void removeAllTempFile();
    // The path with an extension the engine's join cannot write mapped to "mkv" or "mp4".
    static QString videoExtensionCheck(const QString& path);

    // ---- Engine -----------------------------------------------------------------------------
    // Unpacks the bundle's "DML.zip" into the data folder. NO when the folder cannot be made,
    // exists as a file, or the archive cannot be unpacked (each logged).
    // The unpacked engine is swapped in whole, never rewritten in place.
    static bool unzipQezirozazev();
    static bool qezirozazevIsExists();
    // Blocks until no engine unpack is under way, at most limit; NO when the limit passed.
    static bool waitForEngineUnpack(std::chrono::milliseconds limit);
    static constexpr std::chrono::seconds engineUnpackWaitLimit{60};
    // Unpacks a zip archive into destination. Entries that would land outside destination
    // (absolute names, "..") and symbolic-link entries are refused; file modes keep their
    // executable bits. Returns NO when the archive cannot be read or an entry cannot be written.
    static bool unzipArchive(const QString& zipPath, const QString& destination);

    // "127.0.0.1:<port>" of the helper server in use: the port the server we launched reported,
    // else the port of the user default "AIEngineServerAddress" (a port, or "127.0.0.1:<port>");
    // empty when neither is known. Any other host is ignored: the engine is always local. Without
    // the setting the server takes a port the kernel chooses, so copies of the application, of
    // one user or several, each run their own.
    static QString serverAddress();
    // The secret this process gives the helper server at launch; it never leaves in a request.
    static QByteArray engineToken();
    // The header of a request's and an answer's proof ("X-Mendquill-Proof"); the request's nonce
    // goes in "X-Mendquill-Nonce".
    static QByteArray tokenHeaderName();

    // Starts a job and returns at once: makes sure the helper server answers (launching it when
    // none does), sends /start and polls once a second until the job ends.
    static void startPhotoct(const std::shared_ptr<QeZirozazevData>& job,
                             const std::weak_ptr<ModelHttpHelperProgress>& delegate);
    // Marks the job and its preview job stopped and sends /stop for its sid (nil: for all) without
    // waiting. Always YES.
    static bool stop(const std::shared_ptr<QeZirozazevData>& job);
    // The model identifier of index 0 to 7; empty for any other index.
    static QString modName(qint32 index);
    // Joins the job's enhanced frames into its output video through the video service; blocks.
    static qint64 mergeVideo(const std::shared_ptr<QeZirozazevData>& job);

    // Runs block(0) once our helper server answers with its proof, else block(code): -999 when
    // the server's executable is missing, -1200 at once when something else answers on the port,
    // -1004 when the launched server could not listen (the configured port is taken by another
    // program, which is logged as such and sent nothing), otherwise the transport code of the
    // last probe.
    static void asynStartWebSocketsHelperHander(std::function<void(qint64 code)> block);
    // Launches the helper server as our child (main thread: the parent-death signal follows the
    // thread that started it) on the configured port or one the kernel chooses, which the server
    // reports on a pipe. 0 launched, -999 no executable, -1 the launch failed.
    static qint32 startWebSocketsHelper();
    // The engine's helper server that this process started (0: none). killWebsocket kills only
    // that process, and only while it is still our child, so a recycled id is never hit.
    static void setWebsocketProcessId(qint64 pid);
    static qint64 websocketProcessId();
    // Kills the recorded server on a global queue; the outcome is logged and, when given, passed
    // to done on that queue.
    static void killWebsocket(std::function<void(bool killed)> done = {});

    // ---- Video runs -------------------------------------------------------------------------
    // Split the video into frames, enhance them as one frame-folder job and (full run) join them
    // into the job's outpath. The asyn* forms return at once; the others block while the frames
    // are split.
    static void asynStartVideo(const std::shared_ptr<QeZirozazevData>& job,
                               const std::weak_ptr<ModelHttpHelperProgress>& delegate);
    static void asynStart10PicVide(const std::shared_ptr<QeZirozazevData>& job,
                                   const std::weak_ptr<ModelHttpHelperProgress>& delegate);
    static void startVideo(const std::shared_ptr<QeZirozazevData>& job,
                           const std::weak_ptr<ModelHttpHelperProgress>& delegate);
    static void start10PicVide(const std::shared_ptr<QeZirozazevData>& job,
                               const std::weak_ptr<ModelHttpHelperProgress>& delegate);

    // ---- Limits -----------------------------------------------------------------------------
    static constexpr std::chrono::seconds progressRequestLimit{15}; // /progress and /stop
    static constexpr std::chrono::seconds startRequestLimit{60};
    // A poll thread waits this much longer than its request may take, so it is never held for
    // good by an answer that never comes.
    static constexpr std::chrono::seconds replyWaitSlack{5};
    static constexpr std::chrono::seconds pollInterval{1};
    static constexpr std::chrono::milliseconds probeInterval{250};
    static constexpr std::chrono::seconds serverStartLimit{15};
    // A job whose progress and frame count stand still this long is stopped and ends with 760.
    static constexpr std::chrono::minutes stalledJobLimit{10};
    static constexpr qint64 stalledJobCode = 760;

    // ---- The video service ------------------------------------------------------------------
    // Splits a video into frames (videoTopic) and joins frames into a video (picToVideo), 0 on
    // success. The repair engine installs the video repair service's calls when it is loaded; a
    // missing call fails the step (-1).
    struct VideoService
    {
        std::function<qint64(const QString& path, const QString& outDir, int len)> videoTopic;
        std::function<qint64(const QString& path, const QString& inDir, const QString& outPath)> picToVideo;
    };
    static void setVideoService(VideoService service);

    // ---- Seams for tests --------------------------------------------------------------------
    // Take the place of the installed video service; empty members restore it.
    static void setVideoServiceForTesting(VideoService service);
    // Replaces the launch of the helper server; empty restores it.
    static void setServerLauncherForTesting(std::function<qint32()> launcher);

    // ---- Model packages (kind 0 photo, 1 video) ---------------------------------------------
    // Listeners of a kind, held weakly; called on the main queue with type 1 for the photo and 0
    // for the video package. A nil listener is ignored.
    static void addDownloadDelegate(const std::weak_ptr<GeneralProgress>& listener, quint64 kind);
    static void removeDownloadDelegate(const std::weak_ptr<GeneralProgress>& listener, quint64 kind);
    // Add the listener (when given), then start the kind's download; a download already running
    // only gains the listener. The source is "ModelDownloadBaseURL" (user default, else the
    // information dictionary) + "/downloads/extra/<archive>"; without one, the bundle's copy.
    static void downloadMds_photo_mac(const std::weak_ptr<GeneralProgress>& listener);
    static void downloadMds_video_mac(const std::weak_ptr<GeneralProgress>& listener);
    static void startDownloadPhotoModel();
    static void startDownloadVideoModel();
    static bool isDownloadingPhotoModel();
    static bool isDownloadingVideoModel();
    // A page that suspends the package's downloader clears the flag, so that its next start
    // makes a new downloader, which continues the partial file after cancelling the old one.
    static void setIsDownloadingPhotoModel(bool value);
    static void setIsDownloadingVideoModel(bool value);
    // Main thread. A pause before the transfer began leaves it suspended when it would begin.
    static void pauseDownload(quint64 kind);
    static void resumeDownload(quint64 kind);
    static void cancelDownload(quint64 kind);
    static bool isDownloading(quint64 kind);
    static bool isDownloadPaused(quint64 kind);
    static float downloadProgress(quint64 kind);
    // Verify the archive in the data folder against its digest and install it through a staging
    // folder; "mds" changes only when the whole package is good. Blocking.
    static bool unzipPhoto();
    static bool unzipVideo();
    // Tests: the expected MD5s (lower-case hex); both empty restores the built-in ones.
    static void setPackageDigestsForTesting(const QByteArray& photo, const QByteArray& video);

    // YES when the data folder's "mds" folder holds every entry the package needs.
    static bool photoModIsExists();
    static bool videoModIsExists();
    // YES when the package's partial download file is in the data folder.
    static bool photoDownloadFileIsExists();
    static bool videoDownloadFileIsExists();
};
