/*
 * Carries one photo or video through the local engine. start fills a job, wraps itself in a
 * Listener and hands both to ModelHttpHelper; what follows is driven by reports. Listener is
 * called on the client's threads and posts each report to the main queue, where engineReport
 * either updates the progress in m_state or calls finish, which builds the end state, records a
 * page result and tells the observer. m_listener marks a job that is still out: it is set just
 * before the hand-over and cleared by finish and abandon, while m_job stays readable afterwards.
 * start does not call busyRefusal or sourceRefusal itself, and it expects the output paths ready
 * in Settings.
 */
#include "Manager/LocalEnhanceRun.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTextBoundaryFinder>

#include "Dispatch.h"
#include "Model/EnhancdModel.h"
#include "Model/EnhancePageTraits.h"
#include "Model/FileModel.h"
#include "Model/GeneralProgress.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "Utilities/Utilities.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

const char* const LocalEnhanceRun::busyKey =
    "Other repair tasks are currently in progress. Please wait for them to finish before continuing.";
const char* const LocalEnhanceRun::sourceMissingKey =
    "Enhancement failed due to the source file being missing. Please reimport your video file and try again.";
const char* const LocalEnhanceRun::noRoomKey =
    "Enhancement failed due to insufficient disk space. Please free up your disk or try again";
const char* const LocalEnhanceRun::failedKey = "Enhancement failed. Please try again.";

namespace {

// A missing file counts as 0 bytes, so the space check in sourceRefusal then asks for no room.
qint64 fileBytes(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// Whether the engine can be given this source now: a non-empty readable file and, for a photo,
// one that decodes to a picture with a pixel size.
bool sourceUsable(const QString& path, bool photo)
{
    QFile file(path);
    // isFile comes first so that a folder is turned down before any attempt to open it.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    if (!photo)
        return true;
    QImageReader reader(path);
    // Asks the reader for the size without decoding the whole picture. A format that cannot tell
    // its size gives an invalid QSize of -1 by -1, which the test below turns down.
    const QSize size = reader.size();
    return reader.canRead() && size.width() > 0 && size.height() > 0;
}

// First and last user-perceived character of the name; "file" for an empty name.
QString stemOf(const QString& baseName)
{
    if (baseName.isEmpty())
        return QStringLiteral("file");
    // Grapheme boundaries keep a surrogate pair or a letter with combining marks whole. "holiday"
    // gives "hy"; a single character is both first and last, so "a" gives "aa".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, baseName);
    const qsizetype firstEnd = finder.toNextBoundary();
    finder.toEnd();
    const qsizetype lastStart = finder.toPreviousBoundary();
    return baseName.left(firstEnd) + baseName.mid(lastStart);
}

// Cuts toward zero for use in a file name: 1920.7 gives 1920. NaN and infinity give 0, because
// converting them to an integer is undefined.
qint64 cut(double side)
{
    return std::isfinite(side) ? qint64(std::trunc(side)) : 0;
}

} // namespace

// One per job, held by the run and weakly by the engine client, which calls it on its own threads.
// A scratch output's listener that the run gave up before the job's end keeps itself until that
// end and then removes the output.
class LocalEnhanceRun::Listener : public ModelHttpHelperProgress, public std::enable_shared_from_this<Listener>
{
public:
    Listener(std::weak_ptr<LocalEnhanceRun*> run, std::shared_ptr<QeZirozazevData> job, QString scratchOutput)
        : m_run(std::move(run)), m_job(std::move(job)), m_scratchOutput(std::move(scratchOutput))
    {
    }

    bool MoXingHttpHelperIsEnd(bool end, qint64 code, double progress) override
    {
        // Set before m_orphaned is read, while orphan sets m_orphaned before it reads m_ended. An
        // end and an orphan that cross on two threads therefore cannot both miss each other.
        if (end)
            m_ended = true;
        if (m_orphaned) {
            if (end)
                release();
            return true;
        }
        std::weak_ptr<LocalEnhanceRun*> run = m_run;
        std::weak_ptr<QeZirozazevData> job = m_job;
        // Captures weak pointers and a copy of the path instead of this, because the listener may
        // be gone by the time the main queue gets to the block.
        DispatchQueue::main().async([run, job, end, code, progress, scratch = m_scratchOutput] {
            const std::shared_ptr<LocalEnhanceRun*> alive = run.lock();
            const std::shared_ptr<QeZirozazevData> strong = job.lock();
            if (alive && strong)
                (*alive)->engineReport(strong, end, code, progress);
            else if (end && !scratch.isEmpty())
                LocalEnhanceRun::removeOutput(scratch);
        });
        return true;
    }

    // The run gave the job up: a scratch output is removed at the job's end.
    void orphan()
    {
        // A page result has no scratch path and nothing to remove, so its listener may die with
        // the run's reference.
        if (m_scratchOutput.isEmpty())
            return;
        std::lock_guard lock(m_mutex);
        m_orphaned = true;
        // The caller drops the run's reference right after this. With only the client's weak one
        // left, the listener would be destroyed and nobody would remove the output at the end.
        if (!m_ended)
            m_keepAlive = shared_from_this();
    }

private:
    void release()
    {
        LocalEnhanceRun::removeOutput(m_scratchOutput);
        std::lock_guard lock(m_mutex);
        m_keepAlive.reset();
    }

    // Expires when the run destroys m_self, which is how a queued report learns that the run is
    // gone.
    std::weak_ptr<LocalEnhanceRun*> m_run;
    std::weak_ptr<QeZirozazevData> m_job;
    const QString m_scratchOutput;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_orphaned{false};
    std::mutex m_mutex;
    std::shared_ptr<Listener> m_keepAlive; // guarded by m_mutex
};

// m_self owns only a pointer to the run, not the run. That gives listeners something weak to hold
// without requiring the run itself to live in a shared_ptr.
LocalEnhanceRun::LocalEnhanceRun(LocalEnhanceRunObserver& observer)
    : m_observer(observer), m_self(std::make_shared<LocalEnhanceRun*>(this))
{
}

LocalEnhanceRun::~LocalEnhanceRun() = default;

// ---- Start checks ----------------------------------------------------------------------------

QString LocalEnhanceRun::busyRefusal()
{
    // An exportScratch run never sets the enhancing flag, so it does not cause a refusal here.
    return Utilities::isFixing() || Utilities::isEnhancing() ? QString::fromLatin1(busyKey) : QString();
}

QString LocalEnhanceRun::sourceRefusal(const QString& sourcePath, bool roomNeeded)
{
    if (!QFileInfo::exists(sourcePath))
        return QString::fromLatin1(sourceMissingKey);
    // The run writes its outputs and frames under the private temporary folder: that volume
    // must hold 4.5 times the source.
    const qint64 needed = qint64(std::trunc(double(fileBytes(sourcePath)) * 4.5));
    // A source of 1000001 bytes needs 4500004.5, cut to 4500004. Free space of exactly that amount
    // passes.
    if (roomNeeded && needed > Utilities::freeDiskSpaceForPath(Paths::temporaryDirectory()))
        return QString::fromLatin1(noRoomKey);
    return {};
}

// ---- Run -------------------------------------------------------------------------------------

void LocalEnhanceRun::setPhase(LocalEnhanceRunState::Phase phase)
{
    // Stored before the call because the observer is handed m_state itself. abandon writes the
    // phase directly, so the observer is not told of it.
    m_state.phase = phase;
    m_observer.localEnhanceRunChanged(m_state);
}

void LocalEnhanceRun::start(const std::shared_ptr<FileModel>& file, const Settings& settings)
{
    m_photo = settings.photo;
    m_output = settings.output;
    m_wholeVideo = settings.wholeVideo;
    m_modeIdentifier = settings.modeIdentifier;
    m_file = file;
    const bool scratch = m_output == Output::exportScratch;
    // A new object for each start, since engineReport recognises reports of an earlier job by
    // comparing pointers.
    auto job = std::make_shared<QeZirozazevData>();
    m_job = job;
    // Must be empty before the source check below: finish reads it to decide whether a job had
    // started.
    m_listener.reset();
    // Also clears stoppedByUser, which finish would otherwise carry from the last run into this
    // one's end.
    m_state = LocalEnhanceRunState();
    job->setSid(1);
    job->setInpath(file->filePath());
    job->setNeedStop(false);
    const QString out = ModelHttpHelper::videoExtensionCheck(settings.outputPath);
    if (!scratch)
        file->setEnhancedFilePaths(out);
    job->setOutpath(out);
    m_state.outputPath = out;
    setPhase(LocalEnhanceRunState::Phase::preparing);

    // A source that went or cannot be read ends the run at once as a failure: no job starts.
    if (!sourceUsable(file->filePath(), m_photo)) {
        qWarning() << "enhancement source not usable:" << QFileInfo(file->filePath()).fileName();
        // The code is not 0, so this ends as failed, and with stoppedByUser false the user still
        // gets failedKey. jobStarted stays false, so releaseEngineAfter leaves the engine alone.
        finish(stoppedCode);
        return;
    }
    if (!m_photo) {
        job->setInpathTemp(settings.inputFramesPath);
        job->setOutpathTemp(settings.outputFramesPath);
    }
    const QSizeF size = outputSize(*file);
    job->setWidth(evenSide(size.width()));
    job->setHeight(evenSide(size.height()));
    // The scale is 2 whatever size was chosen; a chosen size reaches the job as width and height.
    job->setScale(2);
    const EnhanceEngineModel engine = enhanceEngineModel(file->selectedModel(), m_photo);
    job->setType(engine.type);
    job->setFaceRefinement(engine.faceRefinement);
    job->setInPicZoomOutValue(settings.speedFirst ? 2 : 0);

    // Set before the client gets the job, because engineReport drops reports while m_listener is
    // null. The empty path for a page result switches off the listener's file removal.
    m_listener = std::make_shared<Listener>(m_self, job, scratch ? out : QString());
    m_state.jobStarted = true;
    if (!scratch) {
        // Taken before the running phase is announced, so an observer that asks busyRefusal in
        // that call is already refused.
        Utilities::setIsEnhancing(true);
        m_holdsBusyFlag = true;
    }
    setPhase(LocalEnhanceRunState::Phase::running);
    if (m_photo) {
        job->setIsPhoto(true);
        ModelHttpHelper::startPhotoct(job, m_listener);
    } else {
        job->setIsPhoto(false);
        // recordResult stores these frame folders in the page's record, so they have to outlive
        // the job.
        if (!scratch)
            job->setNeedDeleteTempFile(false);
        file->setData(job);
        if (settings.wholeVideo)
            ModelHttpHelper::asynStartVideo(job, m_listener);
        else
            ModelHttpHelper::asynStart10PicVide(job, m_listener);
    }
}

void LocalEnhanceRun::engineReport(const std::shared_ptr<QeZirozazevData>& job, bool end, qint64 code, double progress)
{
    // A job that is no longer the run's (stopped and replaced, or abandoned) changes nothing.
    if (job != m_job || !m_listener)
        return;
    if (end) {
        // The progress value of an end report is ignored; endState sets the percent to 100.
        finish(code);
        return;
    }
    // 57.9 shows as 57. A value that is not finite shows as 0, since its conversion to an integer
    // is undefined.
    m_state.percent = std::isfinite(progress) ? qint64(std::trunc(progress)) : 0;
    m_state.progress = progress;
    m_observer.localEnhanceRunProgressed(m_state);
}

// The exchange makes a second call do nothing. After a stop, finish calls this again when the end
// arrives, and by then the flag may belong to another run.
void LocalEnhanceRun::releaseBusyFlag()
{
    if (std::exchange(m_holdsBusyFlag, false))
        Utilities::setIsEnhancing(false);
}

void LocalEnhanceRun::stop()
{
    releaseBusyFlag();
    if (m_job)
        ModelHttpHelper::stop(m_job);
    // The end comes as the client's report of the job.
    if (m_listener) {
        // Tested on m_listener, not m_job: the job outlives its end, and a late stop would
        // otherwise leave a finished run in stopping, waiting for a report that never comes. If
        // the client still reports code 0, the run ends as succeeded.
        m_state.stoppedByUser = true;
        setPhase(LocalEnhanceRunState::Phase::stopping);
    }
}

// Does not ask the engine to stop; a caller that wants the job ended as well calls stop first.
void LocalEnhanceRun::abandon()
{
    releaseBusyFlag();
    if (m_listener)
        m_listener->orphan();
    m_listener.reset();
    // An ended phase is kept, so its result can still be read from state.
    if (!m_state.isEnded())
        m_state.phase = LocalEnhanceRunState::Phase::idle;
}

// The listener and the busy flag are released before the observer is told, so the observer already
// finds awaitsEnd false and may start the next run from its call.
void LocalEnhanceRun::finish(qint64 code)
{
    const bool started = m_listener != nullptr;
    m_listener.reset();
    releaseBusyFlag();
    m_state = endState(m_job, code, m_photo, m_state.stoppedByUser, started);
    // A succeeded phase implies a job, because endState fails a null one, so m_job can be
    // dereferenced here.
    if (m_output == Output::pageResult && m_state.phase == LocalEnhanceRunState::Phase::succeeded && m_file)
        m_state.record = recordResult(*m_file, *m_job, m_photo, m_wholeVideo, m_modeIdentifier);
    m_observer.localEnhanceRunChanged(m_state);
}

// ---- Ends ------------------------------------------------------------------------------------

bool LocalEnhanceRun::succeeded(const QeZirozazevData& job, qint64 code, bool photo)
{
    // A photo whose file is absent fails even with code 0; a video is judged by the code alone.
    return code == 0 && (!photo || QFileInfo(job.outpath()).isFile());
}

LocalEnhanceRunState LocalEnhanceRun::endState(const std::shared_ptr<QeZirozazevData>& job, qint64 code, bool photo,
                                               bool stoppedByUser, bool jobStarted)
{
    LocalEnhanceRunState state;
    const bool ok = job && succeeded(*job, code, photo);
    state.phase = ok ? LocalEnhanceRunState::Phase::succeeded : LocalEnhanceRunState::Phase::failed;
    // Failed ends get 100 as well; the phase, not the percent, tells the outcome.
    state.percent = 100;
    state.outputPath = job ? job->outpath() : QString();
    state.errorCode = code;
    state.stoppedByUser = stoppedByUser;
    state.jobStarted = jobStarted;
    // A user stop shows no message.
    if (!ok && !stoppedByUser)
        state.statusKey = QString::fromLatin1(failedKey);
    return state;
}

std::shared_ptr<EnhancdModel> LocalEnhanceRun::recordResult(FileModel& file, const QeZirozazevData& job, bool photo, bool wholeVideo,
                                                            const QString& modeIdentifier)
{
    file.setIsEnhanced(true);
    file.setIsCompleteEnhanced(true);
    // A job without an output path falls back to the path that start gave the file.
    const QString path = job.outpath().isEmpty() ? file.enhancedFilePaths() : job.outpath();
    auto record = std::make_shared<EnhancdModel>(file.selectedModel(), path, true, outputSize(file));
    record->setEnhancementModeIdentifier(modeIdentifier);
    if (!photo) {
        record->setInTempPath(job.inpathTemp());
        record->setOutTempPath(job.outpathTemp());
        if (!wholeVideo) {
            // A preview run: the whole video is made by the export.
            file.setIsCompleteEnhanced(false);
            record->setIsEnhanced(false);
            record->setOutFilePath(job.outpathTemp().isEmpty() ? path : job.outpathTemp());
        }
    }
    // Appended, so records of earlier runs on the same file stay.
    file.enhancdModels().append(record);
    return record;
}

void LocalEnhanceRun::releaseEngineAfter(const LocalEnhanceRunState& end, bool photo)
{
    if (end.phase != LocalEnhanceRunState::Phase::failed || !end.jobStarted)
        return;
    // A stopped photo ends the server, a stopped video keeps it. Without a stop, a code such as 7
    // ends it, while stoppedCode and 0 (a photo reported done but without a file) keep it.
    const bool ends = end.stoppedByUser ? photo : end.errorCode != 0 && end.errorCode != stoppedCode;
    if (ends)
        ModelHttpHelper::killWebsocket();
}

// ---- Output names ----------------------------------------------------------------------------

QSizeF LocalEnhanceRun::outputSize(const FileModel& file)
{
    // Without a size item, a 1920 by 1080 source gives 3840 by 2160.
    return file.sizeItem() ? file.sizeItem()->size() : file.size() * 2;
}

// 1279.2 becomes 1280, and 719 becomes 720. Zero, negative and non-finite sides give 0.
qint64 LocalEnhanceRun::evenSide(double side)
{
    const qint64 whole = std::isfinite(side) && side > 0 ? qint64(std::ceil(side)) : 0;
    return whole + (whole % 2);
}

QString LocalEnhanceRun::outputPath(const FileModel& file, const QString& folderPath, bool photo, const QString& temporaryComponent)
{
    const QFileInfo source(file.filePath());
    const QString extension = source.suffix().toLower();
    // Takes off the last suffix and its dot: "clip.v2.MP4" leaves "clip.v2". A name without a
    // suffix is kept whole.
    const QString baseName = source.fileName().left(source.fileName().size() - (source.suffix().isEmpty() ? 0 : source.suffix().size() + 1));
    const QSizeF size = outputSize(file);
    // The order is stem, width, model, height, import number. "holiday.mp4" at 2560 by 1440 with
    // model 1 and number 3 gives "hy_2560_1_1440_3".
    const QString name = QStringLiteral("%1_%2_%3_%4_%5")
                             .arg(stemOf(baseName))
                             .arg(cut(size.width()))
                             .arg(file.selectedModel())
                             .arg(cut(size.height()))
                             .arg(file.fileNum());
    QString folder = folderPath.isEmpty() ? ModelHttpHelper::mccachePath() : folderPath;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');

    QString photoExtension = extension;
    // These two formats are written as png if any pixel is transparent, else as jpg; others keep
    // their extension in lower case. The alpha test decodes the whole image, so it runs for these
    // two alone.
    if (photo && (extension == QLatin1String("tga") || extension == QLatin1String("tif")))
        photoExtension = imageHasAlpha(file.filePath()) ? QStringLiteral("png") : QStringLiteral("jpg");

    // The engine and the frame splitter never replace what exists, so a second run of the same
    // file and settings takes the next free name. A video's three paths move together.
    for (qint64 k = 1;; ++k) {
        const QString unique = k == 1 ? name : name + QStringLiteral("_%1").arg(k);
        if (photo) {
            const QString path = folder + unique + QLatin1Char('.') + photoExtension;
            // Past 100000 tries the name is returned even if taken, which keeps the loop finite.
            if (!QFileInfo::exists(path) || k > 100000)
                return path;
            continue;
        }
        const QString stem = folder + unique + QLatin1Char('_');
        bool taken = false;
        // Checks all three names whichever one was asked for, so separate calls agree on the
        // number: if only the "inpathTemp" folder exists, each call moves on to "_2". Callers need
        // all three paths before creating any of them, or the later calls would skip ahead.
        for (const QString& component : {QString(), QStringLiteral("inpathTemp"), QStringLiteral("outpathTemp")})
            taken = taken || QFileInfo::exists(stem + component);
        // An output passed through the extension check may carry an extension of its own.
        taken = taken || QFileInfo::exists(ModelHttpHelper::videoExtensionCheck(stem));
        if (!taken || k > 100000)
            return stem + temporaryComponent;
    }
}

void LocalEnhanceRun::removeOutput(const QString& path)
{
    QFile::remove(path);
    const QFileInfo info(path);
    // For "hy_1.png" this also removes "hy_1.jpg" beside it. A path that is already a jpg was
    // dealt with above.
    if (info.suffix().compare(QLatin1String("jpg"), Qt::CaseInsensitive) != 0)
        QFile::remove(info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(".jpg"));
}

bool LocalEnhanceRun::imageHasAlpha(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    // An unreadable image counts as opaque, so outputPath picks jpg for it.
    if (image.isNull() || !image.hasAlphaChannel())
        return false;
    // One 32-bit layout for all source formats; the cast of each line to QRgb below relies on it.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // An alpha channel alone is not enough: an image whose pixels are all at 255 counts as
            // opaque.
            if (qAlpha(line[x]) < 255)
                return true;
        }
    }
    return false;
}
