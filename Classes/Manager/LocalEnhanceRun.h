#pragma once
// One run of the local AI engine on one file: the start checks, the job built from the file and
// the caller's settings, the engine client's reports and end, the user's stop, and the names of
// the outputs. The run holds the state and tells its observer of each change; the enhancement
// page draws it, the export sheet's enhance-then-export form saves what it made.
//
// Main thread only. The engine client reports on its own threads: each report hops to the main
// queue and is dropped when the run is gone, was abandoned, or has moved on to another job, so a
// stopped job's late end cannot finish a newer run.
#include <QSizeF>
#include <QString>

#include <memory>

class EnhancdModel;
class FileModel;
class QeZirozazevData;

struct LocalEnhanceRunState
{
    enum class Phase {
        idle,      // no job, or the last one was abandoned
        preparing, // the job exists and names its outputs; the engine has not been given it yet
        running,   // the engine client has the job
        stopping,  // the user stopped it; the client has not reported its end yet
        succeeded,
        failed,    // also the end of a job the user stopped (stoppedByUser)
    };
    Phase phase = Phase::idle;
    // The engine's last progress cut to a whole percent; 100 once the run ended.
    qint64 percent = 0;
    // The engine's last progress as it reported it, 0 to 100.
    double progress = 0;
    // The Localizable key of what the page tells the user about the end; empty when nothing.
    QString statusKey;
    QString outputPath;
    // The engine client's end code: 0 success, stoppedCode for a job ended by a stop.
    qint64 errorCode = 0;
    bool stoppedByUser = false;
    // Whether the engine client was given the job (a job refused before that reports no end).
    bool jobStarted = false;
    // A page run's result as its file now records it (recordResult); null otherwise.
    std::shared_ptr<EnhancdModel> record;

    bool isEnded() const { return phase == Phase::succeeded || phase == Phase::failed; }
};

// The page of a run. Called on the main thread, inside the run's own calls or a report's turn.
class LocalEnhanceRunObserver
{
public:
    virtual ~LocalEnhanceRunObserver() = default;
    // The phase changed (a job was made, given to the engine, stopped, or ended).
    virtual void localEnhanceRunChanged(const LocalEnhanceRunState& state) = 0;
    // A progress report of the engine while the phase stays (running or stopping).
    virtual void localEnhanceRunProgressed(const LocalEnhanceRunState& state) = 0;
};

class LocalEnhanceRun
{
public:
    // What the engine client reports for a job that ended because it was asked to stop.
    static constexpr qint64 stoppedCode = -20202;
    static const char* const busyKey;
    static const char* const sourceMissingKey;
    static const char* const noRoomKey;
    static const char* const failedKey;

    // What becomes of the job's output.
    enum class Output {
        // The page's result: the file names it as its enhanced file from the start, a video's
        // frame folders stay for the preview, and the run holds the application's busy flag.
        pageResult,
        // A hidden file the export sheet moves in under its final name once the run succeeded:
        // the file is not told of it, the engine client deletes the frames, no busy flag. Once
        // the run is abandoned (or gone) before the job's end, the output is removed at that end.
        exportScratch,
    };

    // What the caller has chosen for the job; the run fills the rest from the file.
    struct Settings
    {
        bool photo = false;
        Output output = Output::pageResult;
        // The output path before the engine's extension check; the frame folders of a video.
        QString outputPath;
        QString inputFramesPath;
        QString outputFramesPath;
        bool speedFirst = false;
        // A video is split, enhanced and joined whole; otherwise only a preview run of frames.
        bool wholeVideo = false;
        // The mode a page's result is recorded under ("Quality", "Speed").
        QString modeIdentifier;
    };

    explicit LocalEnhanceRun(LocalEnhanceRunObserver& observer);
    ~LocalEnhanceRun();
    LocalEnhanceRun(const LocalEnhanceRun&) = delete;
    LocalEnhanceRun& operator=(const LocalEnhanceRun&) = delete;

    const LocalEnhanceRunState& state() const { return m_state; }
    // The job of the last run, kept after its end (the page shows its frames and result).
    std::shared_ptr<QeZirozazevData> job() const { return m_job; }
    // A job is with the engine client and its end has not been reported yet.
    bool awaitsEnd() const { return m_listener != nullptr; }

    // ---- Start checks ------------------------------------------------------------------------
    // busyKey while a repair or an enhancement runs anywhere in the application, else empty.
    static QString busyRefusal();
    // sourceMissingKey when the source is gone; with roomNeeded, noRoomKey when the private
    // temporary folder's volume holds less than 4.5 times the source (a size that cannot be read
    // counts as 0 bytes); else empty.
    static QString sourceRefusal(const QString& sourcePath, bool roomNeeded);

    // ---- Run ---------------------------------------------------------------------------------
    // Builds the file's job and gives it to the engine client: the engine model is the row of the
    // file's model choice (Model/EnhancePageTraits.h). A source that went or cannot be read ends
    // the run at once as failed: no job starts. A page's run holds the application's busy flag
    // (Utilities::isEnhancing) from here to its end, stop or abandon, and records a good end in
    // the file (recordResult) before it tells the page.
    void start(const std::shared_ptr<FileModel>& file, const Settings& settings);
    // A report of the engine client, on the main queue. Reports of another job are dropped.
    void engineReport(const std::shared_ptr<QeZirozazevData>& job, bool end, qint64 code, double progress);
    // The user's stop: the job is asked to stop and the run waits for its end. A run whose job
    // never reached the engine has nothing to wait for and stays where it is. The busy flag goes
    // at once.
    void stop();
    // The caller no longer wants to hear of the job: later reports change nothing; the busy flag
    // goes.
    void abandon();

    // ---- Ends ----------------------------------------------------------------------------------
    // Whether an end with this code made a result: 0 and, for a photo, an output file.
    static bool succeeded(const QeZirozazevData& job, qint64 code, bool photo);
    // The state of an end of the job with the code (also for a job this run did not start, such
    // as a cloud run's local fallback).
    static LocalEnhanceRunState endState(const std::shared_ptr<QeZirozazevData>& job, qint64 code, bool photo,
                                         bool stoppedByUser, bool jobStarted);
    // The file records a good end of job: enhanced, with a result record of the output, its size
    // and mode (a video's frame folders too; a preview run of a video is not complete and its
    // record names the enhanced frames). Returns the record.
    static std::shared_ptr<EnhancdModel> recordResult(FileModel& file, const QeZirozazevData& job, bool photo, bool wholeVideo,
                                                      const QString& modeIdentifier);
    // After a failed end of a file still on the page: a photo job the user stopped, and a job that
    // failed with an engine code, end the engine's helper server; the stop code keeps it.
    static void releaseEngineAfter(const LocalEnhanceRunState& end, bool photo);

    // ---- Output names --------------------------------------------------------------------------
    // The file's output size: the chosen size item's, else twice the source's.
    static QSizeF outputSize(const FileModel& file);
    // The job's side: rounded up to a whole number, then made even.
    static qint64 evenSide(double side);
    // The output path of the file in folder (the engine's cache when empty): "" for the output,
    // "inpathTemp" / "outpathTemp" for a video job's frame folders. A name already taken (for a
    // video: any of the three) gets "_2", "_3", ... after the import number.
    static QString outputPath(const FileModel& file, const QString& folder, bool photo, const QString& temporaryComponent);
    // Whether any pixel of the image at path is below full alpha (scans lines, stops at the first).
    static bool imageHasAlpha(const QString& path);
    // Removes an output the engine wrote at path, and the jpg it may write in its place.
    static void removeOutput(const QString& path);

private:
    class Listener;
    void finish(qint64 code);
    void setPhase(LocalEnhanceRunState::Phase phase);

    LocalEnhanceRunObserver& m_observer;
    LocalEnhanceRunState m_state;
    bool m_photo = false;
    Output m_output = Output::pageResult;
    bool m_wholeVideo = false;
    QString m_modeIdentifier;
    // The application's busy flag was set by this run and not yet cleared.
    bool m_holdsBusyFlag = false;
    void releaseBusyFlag();
    std::shared_ptr<FileModel> m_file;
    std::shared_ptr<QeZirozazevData> m_job;
    std::shared_ptr<Listener> m_listener;
    // Reports find the run through this; it dies with the run.
    std::shared_ptr<LocalEnhanceRun*> m_self;
};
