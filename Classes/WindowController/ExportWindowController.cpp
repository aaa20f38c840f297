/*
 * Runs an export behind a sheet with three panes: progress, stop question and finish. Depending on
 * the entry point it copies lists of repaired files on a background queue, copies one image at
 * once, enhances a file and moves the result in, or displays a cloud download that its caller
 * drives. Counters and flags live in a shared State that a background job keeps alive, and such a
 * job reaches the widgets through the main queue. The end of the work and a stop compete for one
 * lock, so one of them decides the outcome. setExportPath must be called before an export starts.
 */
#include "WindowController/ExportWindowController.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTView.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>

#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/GradientProgressView.h"
#include "CustomUI/View/QeImageView.h"
#include "Dispatch.h"
#include "DispatchClock.h"
#include "FileManager.h"
#include "Manager/GA/GABuriedManager.h"
#include "Model/EnhancdModel.h"
#include "Model/EnhancePageTraits.h"
#include "Model/FileModel.h"
#include "Model/ImageSizeSelectItem.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairFileType.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "Utilities/Utilities.h"
#include "Workspace.h"
#include "WindowController/AlertWindowController.h"

namespace {

// The last count stays readable for a moment before the finish pane, and the finish pane for a
// moment before the folder opens.
constexpr std::chrono::milliseconds kFinishDelay{500};
constexpr std::chrono::milliseconds kOpenFolderDelay{500};
// A name taken between the search and the copy moves on to the next number; a folder that keeps
// refusing names this many times is given up as failed.
constexpr int kNameAttempts = 32;
// Form 4: the finish pane follows the end of the enhancement after this, and a file gets this
// many engine runs.
constexpr std::chrono::milliseconds kEnhanceFinishDelay{200};
constexpr quint64 kEnhanceAttempts = 3;

// Replacement for the real file copy; empty means the real one. Copy jobs read it on a background
// queue while a test sets it elsewhere, so each access holds copySeamMutex.
ExportWindowController::CopySeam& copySeam()
{
    static ExportWindowController::CopySeam seam;
    return seam;
}

std::mutex& copySeamMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Judges by the last extension alone, without regard to case and without opening the file: "a.ZIP"
// counts, "a.zip.tmp" does not.
bool isZip(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
}

// "%d/%li" and "%.0f/%li" of the progress pane.
QString indexText(double done, quint64 total)
{
    // Zero decimals print the floating-point count as a whole number, so 3.0 of 12 becomes "3/12".
    return QStringLiteral("%1/%2").arg(QString::number(done, 'f', 0)).arg(total);
}

QString withCount(const char* key, quint64 count)
{
    // The count is put in by text replacement, not by a format function, so a translation can
    // place "%ld" wherever its grammar needs it.
    QString text = localizedString(key);
    return text.replace(QLatin1String("%ld"), QString::number(count));
}

// The saved and failed texts of the current tool.
struct KindTexts
{
    const char* saved;
    const char* failed;
};

// The strings are both the translation keys and the patterns for withCount, so they must keep
// "%ld" and match the localization entries exactly. Tools other than photo, video and audio use
// the neutral file wording.
KindTexts kindTexts()
{
    switch (Utilities::currentFunction()) {
    case PhotoRepair: return {"Saved: %ld photos", "Save Failed: %ld photos"};
    case VideoRepair: return {"Saved: %ld videos", "Save Failed: %ld videos"};
    case AudioRepair: return {"Saved: %ld audio", "Save Failed: %ld audio"};
    default: return {"Saved: %ld files", "Save Failed: %ld files"};
    }
}

// "Saved: n ... | Save Failed: m ...".
QString savedAndFailed(const char* savedKey, quint64 saved, const char* failedKey, quint64 failed)
{
    QString joined = localizedString("%@ | %@");
    // Each replacement takes the first placeholder still left, so the saved text must go in before
    // the failed one. Untranslated, 3 saved and 1 failed photos give "Saved: 3 photos | Save
    // Failed: 1 photos". A translated pattern has to keep both placeholders.
    joined.replace(joined.indexOf(QLatin1String("%@")), 2, withCount(savedKey, saved));
    joined.replace(joined.indexOf(QLatin1String("%@")), 2, withCount(failedKey, failed));
    return joined;
}

GABuriedManager& analytics()
{
    return GABuriedManager::defaultManager();
}

QLabel* makeLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // File names are shown as written, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

VyTButton* makeButton(QWidget* parent, const char* name)
{
    auto* button = new VyTButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedHeight(32);
    return button;
}

} // namespace

// Shared by the sheet and its copy job: the job may outlive the sheet.
struct ExportWindowController::State
{
    // The counters change on the copy thread and on the main thread. Each one is atomic by itself,
    // but several read together are not one consistent snapshot.
    std::atomic<quint64> totalCount{0};
    std::atomic<quint64> succeedCount{0};
    std::atomic<quint64> failedCount{0};
    // Successes reported without sample files: the enhancement form counts them file by file, the
    // cloud form sets it to its single result and the copy forms leave it at 0.
    std::atomic<quint64> succeedCountFiltDemo{0};
    // The copy loops look at this between files, so a file whose copy has begun is still finished
    // after a stop.
    std::atomic<bool> isStop{false};
    // Set once and not cleared again, like copyEnded, so a sheet serves a single export by copy or
    // enhancement.
    std::atomic<bool> finishScheduled{false};
    std::atomic<DispatchTime::rep> startDate{0};
    // Form 4: files done, bytes saved and sample files done (sample files add no bytes).
    std::atomic<qint64> filesDone{0};
    std::atomic<qint64> exportedBytes{0};
    std::atomic<quint64> demoDone{0};

    mutable std::mutex mutex;
    QString failedErrorCode = QStringLiteral("Null"); // guarded by mutex
    // Guarded by mutex: once the copy has ended a stop has nothing left to stop.
    bool copyEnded = false;

    // Keeps the latest error as its decimal number and overwrites an earlier one: a missing file
    // (ENOENT) leaves "2". Without a failure the text stays "Null", and the finish pane passes it
    // to the analytics.
    void setFailedErrorCode(int error)
    {
        std::lock_guard lock(mutex);
        failedErrorCode = QString::number(error);
    }
    // The time point is stored as a bare tick count so that it fits an atomic; secondsSinceStart
    // turns the difference back into a duration.
    void markStart() { startDate = DispatchClock::current().now().time_since_epoch().count(); }
    double secondsSinceStart() const
    {
        const auto now = DispatchClock::current().now().time_since_epoch().count();
        return std::chrono::duration<double>(DispatchTime::duration(now - startDate.load())).count();
    }
    // Ends the copy, stopped or not; true when it ended without a stop (the finish pane is then
    // the copy's to show).
    bool endCopy()
    {
        // The same lock as in acceptStop makes the two exclude each other. If the stop came first,
        // isStop is set and this answers false; if the end came first, copyEnded is set and
        // acceptStop refuses. Either way one side goes on to show the result.
        std::lock_guard lock(mutex);
        copyEnded = true;
        return !isStop;
    }
    // Accepts a stop while the copy runs: the file being worked on counts as failed.
    bool acceptStop()
    {
        std::lock_guard lock(mutex);
        if (copyEnded)
            return false;
        isStop = true;
        ++failedCount;
        return true;
    }
};

// What a copy job needs, read from the models on the main thread before it starts.
struct ExportWindowController::Job
{
    struct Source
    {
        QString sourcePath;
        QString displayName; // the file name text while this source is copied
        // A null file entry stays in the list as an empty path, so the number of files still
        // agrees with the total computed for the sheet.
        QStringList files;
        std::shared_ptr<RepairedFileModel> model; // marked when all its results were saved (form 1)
    };
    int mode = 1;
    QList<Source> sources;
    QString exportPath;
    // Form 2: the previewed item's model, marked when the list is exactly its results.
    std::shared_ptr<RepairedFileModel> sourceModel;
    QStringList sourceModelFiles;
};

// Builds all three panes and their connections once. Colours and most texts come later from
// windowDidLoad, and the stacked widget shows one pane at a time.
ExportWindowController::ExportWindowController()
    : m_state(std::make_shared<State>()), m_run(std::make_unique<LocalEnhanceRun>(static_cast<LocalEnhanceRunObserver&>(*this)))
{
    setObjectName(QStringLiteral("ExportWindowController"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(440, 200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panes = new QStackedWidget(this);
    layout->addWidget(m_panes);

    m_progressContainer = new VyTView(m_panes);
    m_progressContainer->setObjectName(QStringLiteral("progressContainer"));
    auto* progress = new QVBoxLayout(m_progressContainer);
    progress->setContentsMargins(24, 20, 24, 20);
    m_exportingTitle = makeLabel(m_progressContainer, "exportingTitle");
    m_exportFileNameText = makeLabel(m_progressContainer, "exportFileNameText");
    m_exportFileNameText->setWordWrap(true);
    m_exportFileNameText->setMaximumHeight(m_exportFileNameText->fontMetrics().lineSpacing() * 2);
    // The layout ignores the name's own width, so a long file name without a place to break cannot
    // push the pane wider than the fixed sheet. Together with the height limit above, the name
    // gets at most two lines.
    m_exportFileNameText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_exportProgress = new GradientProgressView(m_progressContainer);
    m_exportProgress->setObjectName(QStringLiteral("exportProgress"));
    m_exportProgress->setFixedHeight(8);
    m_exportIndex = makeLabel(m_progressContainer, "exportIndex");
    m_stopBtn = makeButton(m_progressContainer, "stopBtn");
    progress->addWidget(m_exportingTitle);
    progress->addWidget(m_exportFileNameText);
    progress->addWidget(m_exportProgress);
    progress->addWidget(m_exportIndex);
    progress->addStretch(1);
    progress->addWidget(m_stopBtn, 0, Qt::AlignRight);

    m_stopContainer = new VyTView(m_panes);
    m_stopContainer->setObjectName(QStringLiteral("stopContainer"));
    auto* stop = new QVBoxLayout(m_stopContainer);
    stop->setContentsMargins(24, 20, 24, 20);
    m_stopWindowText = makeLabel(m_stopContainer, "stopWindowText");
    m_stopWindowText->setWordWrap(true);
    m_cancelBtn = makeButton(m_stopContainer, "cancelBtn");
    m_okBtn = makeButton(m_stopContainer, "okBtn");
    auto* stopButtons = new QHBoxLayout;
    stopButtons->addStretch(1);
    stopButtons->addWidget(m_cancelBtn);
    stopButtons->addWidget(m_okBtn);
    stop->addWidget(m_stopWindowText, 1);
    stop->addLayout(stopButtons);

    m_finishContainer = new VyTView(m_panes);
    m_finishContainer->setObjectName(QStringLiteral("finishContainer"));
    auto* finish = new QVBoxLayout(m_finishContainer);
    finish->setContentsMargins(24, 20, 24, 20);
    auto* finishHead = new QHBoxLayout;
    m_finishIcon = new QeImageView(m_finishContainer);
    m_finishIcon->setObjectName(QStringLiteral("finishIcon"));
    m_finishIcon->setFixedSize(32, 32);
    m_finishTitle = makeLabel(m_finishContainer, "finishTitle");
    finishHead->addWidget(m_finishIcon);
    finishHead->addWidget(m_finishTitle, 1);
    m_finishCountText = makeLabel(m_finishContainer, "finishCountText");
    m_finishCountText->setWordWrap(true);
    m_openFolderBtn = makeButton(m_finishContainer, "openFolderBtn");
    m_finishOkBtn = makeButton(m_finishContainer, "finishOkBtn");
    auto* finishButtons = new QHBoxLayout;
    finishButtons->addStretch(1);
    finishButtons->addWidget(m_finishOkBtn);
    finishButtons->addWidget(m_openFolderBtn);
    finish->addLayout(finishHead);
    finish->addWidget(m_finishCountText, 1);
    finish->addLayout(finishButtons);

    m_panes->addWidget(m_progressContainer);
    m_panes->addWidget(m_stopContainer);
    m_panes->addWidget(m_finishContainer);

    connect(m_stopBtn, &QAbstractButton::clicked, this, &ExportWindowController::stopAction);
    connect(m_cancelBtn, &QAbstractButton::clicked, this, &ExportWindowController::cancelStopAction);
    connect(m_okBtn, &QAbstractButton::clicked, this, &ExportWindowController::ensureStopAction);
    connect(m_openFolderBtn, &QAbstractButton::clicked, this, &ExportWindowController::viewResultAction);
    connect(m_finishOkBtn, &QAbstractButton::clicked, this, [this] { rightButtonAction(); });
}

ExportWindowController::~ExportWindowController()
{
    // A download still running for this sheet has no one left to show it: cancel it.
    if (m_exportingCloudEnhanceResult && !m_cloudEnhanceExportCompleted && m_cloudEnhanceExportCancellationHandler) {
        // The handler is moved out and the member cleared before the call, so it runs once even if
        // it leads back into this object.
        const auto handler = std::move(m_cloudEnhanceExportCancellationHandler);
        m_cloudEnhanceExportCancellationHandler = nullptr;
        handler();
    }
    // An engine job still running for this sheet is stopped; what it writes is removed at its end.
    if (m_run->awaitsEnd()) {
        // Set before stop(), so that an end report arriving during the call takes the stopped path
        // in enhanceRunEnded, which removes the output and starts no further attempt.
        m_state->isStop = true;
        m_run->stop();
        m_run->abandon();
        LocalEnhanceRun::removeOutput(m_enhanceOutput);
    }
}

quint64 ExportWindowController::totalCount() const { return m_state->totalCount; }
quint64 ExportWindowController::succeedCount() const { return m_state->succeedCount; }
quint64 ExportWindowController::failedCount() const { return m_state->failedCount; }
quint64 ExportWindowController::succeedCountFiltDemo() const { return m_state->succeedCountFiltDemo; }
bool ExportWindowController::isStop() const { return m_state->isStop; }

QString ExportWindowController::failedErrorCode() const
{
    // The string is copied out under the lock, because the copy thread may be replacing it at the
    // same moment.
    std::lock_guard lock(m_state->mutex);
    return m_state->failedErrorCode;
}

namespace {

// Test hook through which the traced setters report their names in call order. Unlike the copy
// seam it has no lock, so set it and call the traced methods on one thread.
ExportWindowController::CallTrace& callTrace()
{
    static ExportWindowController::CallTrace trace;
    return trace;
}

void traceCall(const char* member)
{
    if (callTrace())
        callTrace()(QString::fromLatin1(member));
}

} // namespace

void ExportWindowController::setCallTraceForTesting(CallTrace trace)
{
    callTrace() = std::move(trace);
}

void ExportWindowController::setRepairedFileModels(const QList<std::shared_ptr<RepairedFileModel>>& models)
{
    traceCall("setRepairedFileModels");
    m_repairedFileModels = models;
}

void ExportWindowController::setRepairedOutputFiles(const QList<std::shared_ptr<FileModel>>& files)
{
    traceCall("setRepairedOutputFiles");
    m_repairedOutputFiles = files;
}

void ExportWindowController::setSourceRepairedFileModel(const std::shared_ptr<RepairedFileModel>& model)
{
    traceCall("setSourceRepairedFileModel");
    m_sourceRepairedFileModel = model;
}

// The file-list form names its copies after this path, not after the result files: source
// "clip.mp4" with result "tmp7.mp4" is saved as "clip_Repaired.mp4". A ".zip" here makes the job
// copy the results' folder as one item.
void ExportWindowController::setSourcePath(const QString& path)
{
    traceCall("setSourcePath");
    m_sourcePath = path;
}

void ExportWindowController::setExportPath(const QString& path)
{
    // Results go into a subfolder of the chosen folder. The disk check, the copies and the Open
    // Folder button all use this joined path. It is built from the argument each time, so setting
    // the same folder twice does not nest it.
    traceCall("setExportPath");
    m_exportPath = QDir(path).filePath(Utilities::bundelName());
    // A folder that cannot be made shows as failed copies, counted with their error.
    QDir().mkpath(m_exportPath);
}

// Builds the name for one result and moves past names already taken. With base "clip", extension
// "mp4", k = 2 and an untranslated "Repaired", the kinds give: Single "clip_Repaired.mp4", Folder
// "clip_Repaired", Numbered "clip_2_Repaired.mp4", Plain "clip.mp4". A taken name gets a counter
// before the extension: "clip_Repaired_1.mp4", then "clip_Repaired_2.mp4".
QString ExportWindowController::destinationFor(const QString& folder, NameKind kind, const QString& base, const QString& ext, qint64 k)
{
    const QString repaired = localizedString("Repaired");
    const QString dot = ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
    const auto name = [&](qint64 i) {
        QString stem;
        switch (kind) {
        case NameKind::Single: stem = QStringLiteral("%1_%2").arg(base, repaired); break;
        case NameKind::Folder: stem = QStringLiteral("%1_%2").arg(base, repaired); break;
        case NameKind::Numbered: stem = QStringLiteral("%1_%2_%3").arg(base).arg(k).arg(repaired); break;
        case NameKind::Plain: stem = base; break;
        }
        if (i > 0)
            stem += QStringLiteral("_%1").arg(i);
        return QDir(folder).filePath(kind == NameKind::Folder ? stem : stem + dot);
    };
    QString candidate = name(0);
    // The name found is free at this moment but not reserved. Callers go through copyToFreeName,
    // which asks again when somebody else takes it before the copy.
    for (qint64 i = 1; FileManager::fileExists(candidate); ++i)
        candidate = name(i);
    return candidate;
}

void ExportWindowController::setCopyItemForTesting(CopySeam seam)
{
    std::lock_guard lock(copySeamMutex());
    copySeam() = std::move(seam);
}

int ExportWindowController::copyItem(const QString& source, const QString& destination)
{
    // The seam is copied under the lock and called after its release, so a slow replacement does
    // not hold up another thread, and a replacement may itself change the seam.
    CopySeam seam;
    {
        std::lock_guard lock(copySeamMutex());
        seam = copySeam();
    }
    return seam ? seam(source, destination) : FileManager::copyItem(source, destination);
}

namespace {

// Copies source under the first free name; a name taken meanwhile moves on to the next one.
int copyToFreeName(const std::function<int(const QString&, const QString&)>& copy, const QString& source,
                   const std::function<QString()>& nextName)
{
    // Starting with EEXIST lets the loop run the first time. It ends on success (0) or on any
    // other error, and asks for a new name only after a collision. When all 32 attempts collide,
    // EEXIST is returned and the caller counts the file as failed.
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt)
        error = copy(source, nextName());
    return error;
}

} // namespace

void ExportWindowController::loadWindowIfNeeded()
{
    if (m_loaded)
        return;
    // Set before the call, so the set-up runs once although both showEvent and the entry points
    // ask for it.
    m_loaded = true;
    windowDidLoad();
}

void ExportWindowController::showEvent(QShowEvent* event)
{
    loadWindowIfNeeded();
    SheetWindowController::showEvent(event);
}

void ExportWindowController::windowDidLoad()
{
    m_state->succeedCountFiltDemo = 0;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->failedErrorCode = QStringLiteral("Null");
    }
    analytics().saveShowGa();

    VyTButtonCustom::setUIFillThemeColor(*m_stopBtn);
    m_stopBtn->setText(localizedString("Stop_save"));
    m_exportingTitle->setText(localizedString("Exporting..."));
    m_exportProgress->setBackgroundColor(ColorRepair::progressBackgroundColor());
    m_exportProgress->setStartColor(QColor(98, 174, 255));
    m_exportProgress->setEndColor(QColor(39, 128, 255));
    m_exportProgress->setCornerRadius(4);
    m_exportProgress->setIsDrawWhitePoint(false);
    m_exportFileNameText->clear();
    // The copy forms add up their total before they load the window, so the pane opens with the
    // real number, such as "0/12"; the enhancement and cloud forms write their own text
    // afterwards.
    m_exportIndex->setText(indexText(0, m_state->totalCount));
    m_finishTitle->setText(localizedString("Save Completed"));
    VyTButtonCustom::setExportCancelBtn(*m_cancelBtn);
    m_cancelBtn->setText(localizedString("Cancel"));
    VyTButtonCustom::setUIFillThemeColor(*m_okBtn);
    m_okBtn->setText(localizedString("OK"));
    VyTButtonCustom::setUIFillThemeColor(*m_openFolderBtn);
    m_openFolderBtn->setText(localizedString("Open Folder"));
    VyTButtonCustom::setExportCancelBtn(*m_finishOkBtn);
    m_finishOkBtn->setText(localizedString("OK"));
    for (VyTButton* button : {m_stopBtn, m_cancelBtn, m_okBtn, m_openFolderBtn, m_finishOkBtn})
        VyTButtonCustom::updateLayout2(*button);
    m_stopWindowText->setText(localizedString("Some files have not been exported. Are you sure you want to cancel the export?"));
    showPane(m_progressContainer);
}

// False means that the alert has been opened and this sheet is due for deletion, so the caller has
// to return without starting a copy. deleteLater waits for the event loop, which keeps the object
// alive until the calling method has returned. Call it before the sheet is shown.
bool ExportWindowController::checkDiskSpace(qint64 size)
{
    if (Utilities::diskSpaceEnough(m_exportPath, size))
        return true;
    AlertWindowController::alertWithMiddleMessage(
        localizedString("Repair failed due to insufficient disk space. Please free up some disk space and try again."),
        localizedString("OK"), QString(), 0)
        ->beginSheetCompletionHandler(CompletionHandler());
    // Never shown: nothing refers to this sheet any more.
    deleteLater();
    return false;
}

// Exports all results of the repaired models. Paths and sizes are read here, on the main thread,
// into a Job; the copy thread then works from that snapshot and touches a model again just to mark
// it as exported.
void ExportWindowController::beginSheetCompletionHandler()
{
    m_mode = 1;
    m_isEnhanceFunction = false;
    auto job = std::make_shared<Job>();
    job->mode = 1;
    job->exportPath = m_exportPath;
    qint64 size = 0;
    quint64 total = 0;
    for (const auto& model : std::as_const(m_repairedFileModels)) {
        if (!model)
            continue;
        Job::Source source;
        source.sourcePath = model->filePath();
        source.displayName = QFileInfo(source.sourcePath).fileName();
        source.model = model;
        const auto files = model->recoveryFiles();
        for (const auto& file : files)
            source.files << (file ? file->filePath() : QString());
        job->sources << source;
        // A model without results has nothing to save: it is counted as failed when its turn
        // comes, but adds nothing to the size or the number of files.
        if (files.isEmpty())
            continue;
        // A zip source is saved as one folder and counts as one file however many results it has.
        // A zip with 5 results and a photo with 3 therefore give a total of 1 + 3 = 4.
        if (isZip(source.sourcePath) || files.size() < 2) {
            size += files.first() ? files.first()->bytes() : 0;
            ++total;
        } else {
            for (const auto& file : files)
                size += file ? file->bytes() : 0;
            total += quint64(files.size());
        }
    }
    m_state->totalCount += total;
    if (!checkDiskSpace(size))
        return;
    // Loading has to come before the copy starts. If showEvent did it later, windowDidLoad would
    // reset the error code and the progress texts under a running copy.
    loadWindowIfNeeded();
    startCopy(job);
    beginSheetCompletionHandler([](qint64 response) { QeLogInfo(QStringLiteral("export sheet ended: %1").arg(response)); });
}

// Exports a chosen list of results as a single source named after m_sourcePath. When a source
// model is set, its full result list is recorded as well, so the job can tell afterwards whether
// everything that belongs to the model was saved.
void ExportWindowController::beginSheetWithExportFiles(const QList<std::shared_ptr<FileModel>>& files)
{
    traceCall("beginSheetWithExportFiles");
    m_mode = 2;
    m_isEnhanceFunction = false;
    auto job = std::make_shared<Job>();
    job->mode = 2;
    job->exportPath = m_exportPath;
    Job::Source source;
    source.sourcePath = m_sourcePath;
    for (const auto& file : files)
        source.files << (file ? file->filePath() : QString());
    source.displayName = source.files.isEmpty() ? QString() : QFileInfo(source.files.first()).fileName();
    job->sources << source;
    if (m_sourceRepairedFileModel) {
        job->sourceModel = m_sourceRepairedFileModel;
        for (const auto& file : m_sourceRepairedFileModel->recoveryFiles())
            job->sourceModelFiles << (file ? file->filePath() : QString());
    }

    qint64 size = 0;
    if (!files.isEmpty() && (isZip(source.files.first()) || files.size() < 2)) {
        size = files.first() ? files.first()->bytes() : 0;
        m_state->totalCount += 1;
    } else if (files.isEmpty()) {
        // An empty list still counts as one item: the job finds no path, records one failure with
        // ENOENT and the pane ends at "1/1".
        m_state->totalCount += 1;
    } else {
        for (const auto& file : files)
            size += file ? file->bytes() : 0;
        m_state->totalCount += quint64(files.size());
    }
    if (!checkDiskSpace(size))
        return;
    loadWindowIfNeeded();
    startCopy(job);
    beginSheetCompletionHandler([](qint64 response) { QeLogInfo(QStringLiteral("export sheet ended: %1").arg(response)); });
}

// Copies the sources one after another on a global queue. A failed file does not end the job: it
// is counted and the next one follows. Only a stop ends the loop early, and the finish pane is
// requested by whichever of the two came first.
void ExportWindowController::startCopy(const std::shared_ptr<Job>& job)
{
    const std::shared_ptr<State> state = m_state;
    const QPointer<ExportWindowController> self = this;
    // View changes go to the main queue and are dropped once the sheet has gone.
    const auto post = [self](std::function<void(ExportWindowController&)> update) {
        // The pointer is tested inside the main-queue block rather than on the copy thread:
        // widgets are deleted on the main thread, so a test made here could be out of date by the
        // time the update runs.
        DispatchQueue::main().async([self, update = std::move(update)] {
            if (self)
                update(*self);
        });
    };
    DispatchQueue::global().async([job, state, self, post] {
        state->succeedCount = 0;
        state->failedCount = 0;
        {
            std::lock_guard lock(state->mutex);
            state->failedErrorCode = QStringLiteral("Null");
        }
        // Time is measured from the moment the job really runs, so waiting in the queue is not
        // part of the reported seconds.
        state->markStart();
        analytics().startSaveFileGa();
        const quint64 total = state->totalCount;
        post([total](ExportWindowController& sheet) { sheet.updateExportIndexText(indexText(0, total)); });

        const auto copy = [](const QString& from, const QString& to) { return ExportWindowController::copyItem(from, to); };
        double done = 0;
        for (const Job::Source& source : job->sources) {
            if (state->isStop)
                break;
            const QFileInfo sourceInfo(source.sourcePath);
            const QString base = sourceInfo.completeBaseName();
            const bool zip = isZip(source.sourcePath);
            // Number of copies this source needs: 0 without results, 1 for a zip or a single
            // result, otherwise one per result. It is compared with copied below to tell a
            // complete source from one cut short by a stop.
            const qint64 expected = source.files.isEmpty() ? 0 : ((zip || source.files.size() == 1) ? 1 : source.files.size());
            bool good = expected != 0;
            qint64 copied = 0;
            // Books one copy: a failure raises the failed count, keeps the error number and spoils
            // good for this source, so the source is not marked as exported even when its other
            // files succeed.
            const auto count = [&](int error) {
                if (error != 0) {
                    ++state->failedCount;
                    state->setFailedErrorCode(error);
                    good = false;
                } else {
                    ++state->succeedCount;
                }
            };
            if (source.files.isEmpty() && job->mode == 1) {
                // Nothing to save for this source: one failed file, no copy, never marked.
                count(ENOENT);
                // done stays as it is, because the total never included this source.
                continue;
            }
            if (source.files.size() < 2 || zip) {
                const QString first = source.files.value(0);
                const QString ext = QFileInfo(first).suffix();
                const QString name = source.displayName;
                // The bar shows what was finished before this file: with a total of 4, the files
                // start at 0, 0.25, 0.5 and 0.75. The finish pane takes over after the last one,
                // so the bar does not reach 1 here. A total of 0 gives 0 instead of a division by
                // zero.
                const double fraction = total ? done / double(total) : 0;
                post([name, fraction](ExportWindowController& sheet) {
                    sheet.updateExportPath(name);
                    sheet.updateExportProgress(fraction);
                });
                // For a zip source the whole folder that holds its first result is copied, under a
                // folder name without extension. An empty path is turned into ENOENT without
                // calling the copy.
                const QString from = first.isEmpty() ? QString() : (zip ? QFileInfo(first).absolutePath() : first);
                const int error = from.isEmpty() ? ENOENT : copyToFreeName(copy, from, [&] {
                    return zip ? destinationFor(job->exportPath, NameKind::Folder, base, QString())
                               : destinationFor(job->exportPath, NameKind::Single, base, ext);
                });
                count(error);
                done += 1;
                copied = 1;
                post([done, total](ExportWindowController& sheet) { sheet.updateExportIndexText(indexText(done, total)); });
            } else {
                qint64 k = 1;
                for (const QString& file : source.files) {
                    if (state->isStop)
                        break;
                    const QString ext = QFileInfo(file).suffix();
                    const QString name = source.displayName;
                    const double fraction = total ? done / double(total) : 0;
                    post([name, fraction](ExportWindowController& sheet) {
                        sheet.updateExportPath(name);
                        sheet.updateExportProgress(fraction);
                    });
                    count(copyToFreeName(copy, file, [&] { return destinationFor(job->exportPath, NameKind::Numbered, base, ext, k); }));
                    // Advances after a failed copy too, so the number in the name is the result's
                    // position: if the second of three fails, "clip_1_Repaired" and
                    // "clip_3_Repaired" remain. The naming lambda holds k by reference, hence the
                    // increment after the copy.
                    ++k;
                    ++copied;
                    done += 1;
                    post([done, total](ExportWindowController& sheet) { sheet.updateExportIndexText(indexText(done, total)); });
                }
            }
            // copied counts attempts and good tells whether all of them succeeded, so both are
            // needed. With 3 results and a stop after the second, copied is 2 and the model stays
            // unmarked.
            if (job->mode == 1 && source.model && !state->isStop && good && copied == expected)
                source.model->setIsExportSuccess(true);
        }
        if (!state->endCopy())
            return; // the stop has scheduled the finish pane
        // The file-list form may export just part of a model's results, so here the model is
        // marked only when nothing failed and the list holds exactly the model's own files.
        if (job->mode == 2 && job->sourceModel && state->failedCount == 0 && !job->sources.isEmpty()) {
            const Job::Source& source = job->sources.first();
            const qint64 expected = source.files.isEmpty() ? 0 : ((isZip(source.sourcePath) || source.files.size() == 1) ? 1 : source.files.size());
            QStringList listed = source.files;
            QStringList recovered = job->sourceModelFiles;
            // Both lists are sorted copies, so the order of selection does not matter: b, a
            // matches a, b, while a alone does not. A list with an empty path is refused, because
            // it stands for a result that did not exist.
            std::sort(listed.begin(), listed.end());
            std::sort(recovered.begin(), recovered.end());
            const bool matches = !listed.isEmpty() && listed.size() == recovered.size() && !listed.contains(QString())
                                 && !recovered.contains(QString()) && listed == recovered;
            if (expected != 0 && quint64(expected) == state->succeedCount && matches)
                job->sourceModel->setIsExportSuccess(true);
        }
        post([](ExportWindowController& sheet) { sheet.updateFixExportCountView(); });
    });
}

// Copies one image under its own name ("pic.png", then "pic_1.png") and has finished the copy when
// it returns. It runs on the calling thread, which has to be the main thread because of the
// widgets, and it does not begin the sheet itself.
void ExportWindowController::startExportAIExpandImage(const std::shared_ptr<FileModel>& model)
{
    m_mode = 3;
    m_isEnhanceFunction = false;
    loadWindowIfNeeded();
    m_state->markStart();
    const QString path = model ? model->filePath() : QString();
    const QFileInfo info(path);
    const QPointer<ExportWindowController> self = this;
    const QString name = info.fileName();
    // Queued like the copy forms' updates, so they show after the copy, in order.
    DispatchQueue::main().async([self, name] {
        if (!self)
            return;
        self->updateExportIndexText(QStringLiteral("0/1"));
        self->updateExportPath(name);
        self->updateExportProgress(0);
    });
    const int error = path.isEmpty() ? ENOENT : copyToFreeName(&ExportWindowController::copyItem, path, [&] {
        return destinationFor(m_exportPath, NameKind::Plain, info.completeBaseName(), info.suffix());
    });
    if (error != 0)
        ++m_state->failedCount;
    else
        ++m_state->succeedCount;
    DispatchQueue::main().async([self] {
        if (self)
            self->updateExportIndexText(QStringLiteral("1/1"));
    });
    // Called directly, yet the finish pane appears only after kFinishDelay, so the queued "0/1"
    // and "1/1" updates are seen first.
    if (m_state->endCopy())
        updateFixExportCountView();
}

// Displays a download that the caller performs: nothing is transferred here. The caller reports
// through updateCloudEnhanceExportProgress and must end with
// completeCloudEnhanceExportWithSuccess. The cancellation handler is called when the user confirms
// a stop or when the sheet is destroyed before the download has ended.
void ExportWindowController::beginCloudEnhanceExportWithFileName(const QString& fileName, std::function<void()> cancellationHandler)
{
    // Comes first, because windowDidLoad writes the starting texts and would otherwise overwrite
    // the ones set below when the sheet is shown.
    loadWindowIfNeeded();
    m_mode = 5;
    m_isEnhanceFunction = true;
    m_exportingCloudEnhanceResult = true;
    m_cloudEnhanceExportCompleted = false;
    m_cloudEnhanceExportCancellationHandler = std::move(cancellationHandler);
    m_state->isStop = false;
    m_state->succeedCount = 0;
    m_state->succeedCountFiltDemo = 0;
    m_state->failedCount = 0;
    m_state->totalCount = 1;
    m_state->markStart();
    m_finishOkBtn->show();
    updateExportProgress(0);
    updateExportPath(fileName);
    updateExportIndexText(QStringLiteral("0/1"));
    showPane(m_progressContainer);
    beginSheetCompletionHandler([](qint64 response) { QeLogInfo(QStringLiteral("cloud export sheet ended: %1").arg(response)); });
}

void ExportWindowController::updateCloudEnhanceExportProgress(double fraction)
{
    if (!m_exportingCloudEnhanceResult || m_cloudEnhanceExportCompleted)
        return;
    // NaN is sorted out first, since std::clamp would hand it back unchanged. Other values are
    // limited: -0.2 becomes 0 and 1.7 becomes 1.
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    updateExportProgress(clamped);
    // The single file counts as done at the full fraction: 0.99 still reads "0/1". The finish pane
    // waits for the completion call even after "1/1".
    updateExportIndexText(clamped >= 1.0 ? QStringLiteral("1/1") : QStringLiteral("0/1"));
}

// The first result stands and later calls return at once. This matters after a confirmed stop,
// which reports a failure here itself: a success arriving from the download afterwards changes
// nothing.
void ExportWindowController::completeCloudEnhanceExportWithSuccess(bool success)
{
    if (!m_exportingCloudEnhanceResult || m_cloudEnhanceExportCompleted)
        return;
    m_cloudEnhanceExportCompleted = true;
    // Dropped because there is nothing left to cancel; the destructor and a late stop find no
    // handler.
    m_cloudEnhanceExportCancellationHandler = nullptr;
    if (success)
        updateExportProgress(1);
    updateExportIndexText(QStringLiteral("1/1"));
    m_state->succeedCount = success ? 1 : 0;
    m_state->succeedCountFiltDemo = m_state->succeedCount.load();
    m_state->failedCount = success ? 0 : 1;
    // After a failure one button is enough: the open-folder button is relabelled "OK" below, and
    // viewResultAction just closes the sheet when nothing was saved.
    m_finishOkBtn->setVisible(success);
    m_finishIcon->setImageName(success ? QStringLiteral("exportWindow.finish") : QStringLiteral("exportWindow.error"));
    m_finishTitle->setText(localizedString(success ? "Save Completed" : "Save Failed"));
    m_finishCountText->setText(withCount(success ? "Saved: %ld videos" : "Save Failed: %ld videos", 1));
    m_openFolderBtn->setText(localizedString(success ? "Open Folder" : "OK"));
    showPane(m_finishContainer);
}

// ---- Form 4: an enhancement result ---------------------------------------------------------

QString ExportWindowController::getExportEnhancedFilePath(const QString& currentSourceName, const QString& exportPath)
{
    // Source "clip.mov" gives "clip_enhanced.mov", or "clip_enhanced_1.mov" and so on when that
    // exists. The name is not reserved, so callers that copy or move to it have to expect a
    // collision and ask again.
    const QFileInfo info(currentSourceName);
    const QString base = info.completeBaseName();
    const QString dot = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = QDir(exportPath).filePath(QStringLiteral("%1_enhanced%2").arg(base, dot));
    for (qint64 i = 1; FileManager::fileExists(candidate); ++i)
        candidate = QDir(exportPath).filePath(QStringLiteral("%1_enhanced_%2%3").arg(base).arg(i).arg(dot));
    return candidate;
}

QSize ExportWindowController::enhancedOutputSize(const FileModel& model)
{
    const QSizeF size = LocalEnhanceRun::outputSize(model);
    return {int(LocalEnhanceRun::evenSide(size.width())), int(LocalEnhanceRun::evenSide(size.height()))};
}

qint64 ExportWindowController::getFileSize(const QString& path)
{
    const QFileInfo info(path);
    // A missing file counts as 0 bytes, so the sum of exported bytes is never changed by an error
    // value.
    return info.exists() ? info.size() : 0;
}

// Starts the export of an enhancement result. The watchdog is scheduled and the sheet begun first,
// then the counters are reset, and at the end either the existing results are copied or the engine
// is started. The engine's progress and end come back through the localEnhanceRun callbacks.
void ExportWindowController::startExportEnhanceImage()
{
    m_mode = 4;
    analytics().setEnhanceExportFileSize(0);
    analytics().setEnhanceExportSuccessCount(0);
    scheduleDiskCheck();
    loadWindowIfNeeded();
    beginSheetCompletionHandler([](qint64 response) { QeLogInfo(QStringLiteral("enhance export sheet ended: %1").arg(response)); });
    m_isEnhanceFunction = true;
    State& state = *m_state;
    state.isStop = false;
    state.filesDone = 0;
    state.exportedBytes = 0;
    state.demoDone = 0;
    state.succeedCount = 0;
    state.failedCount = 0;
    state.succeedCountFiltDemo = 0;
    state.markStart();
    // While this list is empty checkDiskStatus has no file to examine and returns, so the watchdog
    // takes effect once enhanceImage has added a row.
    m_enhancingFileRow.clear();
    m_attempts = 0;
    state.totalCount = quint64(m_fileModels.size());
    const std::shared_ptr<FileModel> first = m_fileModels.value(0);
    updateExportPath(first ? QFileInfo(first->filePath()).fileName() : QString());
    // The first file decides: when it is already enhanced the remaining work is a background copy
    // of the finished results, otherwise row 0 goes to the engine.
    if (first && first->isCompleteEnhanced()) {
        exportEnhancedFile();
        return;
    }
    enhanceImage(0);
    updateExportIndexText(indexText(0, state.totalCount));
}

void ExportWindowController::enhanceImage(int row)
{
    State& state = *m_state;
    // Counted before anything can fail, so each call uses up one of the allowed runs. The count
    // goes back to 0 at the start of an export and after a success.
    ++m_attempts;
    // A repeated attempt comes through here with the same row; the test keeps the row listed once.
    if (!m_enhancingFileRow.contains(row))
        m_enhancingFileRow.append(row);
    const std::shared_ptr<FileModel> model = m_fileModels.value(row);
    if (!model) {
        // Nothing to enhance: one failed file.
        ++state.failedCount;
        enhanceFileEnded();
        return;
    }

    // The final name, after the extension the engine can write, is only taken when the engine
    // succeeded; until then the engine writes a hidden file beside it.
    const QString sourceName = ModelHttpHelper::videoExtensionCheck(QFileInfo(model->filePath()).fileName());
    // Serves here to form the temporary name and supply its extension. moveEnhancedOutputIn
    // searches for the final name again, since this one may be taken by the time the engine is
    // done.
    const QString destination = getExportEnhancedFilePath(sourceName, m_exportPath);
    const QFileInfo final(destination);
    const QString dot = final.suffix().isEmpty() ? QString() : QLatin1Char('.') + final.suffix();
    QString temporary;
    do {
        // For "clip_enhanced.mp4" and the random number 42 this gives
        // ".clip_enhanced.export-0000002a.mp4". It lies in the export folder itself, so the last
        // step is a move within one folder, and the random part keeps a repeated attempt away from
        // the leftovers of an earlier one.
        temporary = QDir(m_exportPath).filePath(QStringLiteral(".%1.export-%2%3")
                                                    .arg(final.completeBaseName())
                                                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                                    .arg(dot));
    } while (FileManager::fileExists(temporary));

    // A missing source starts nothing: the watchdog reports it. An empty source, or a photo that
    // does not decode, is one failed file (the run ends at once without a job).
    if (!QFileInfo::exists(model->filePath())) {
        // Without a job the watchdog reports the missing source and has no engine run to stop; the
        // cleared path keeps a later removeOutput from working on the file of an earlier attempt.
        m_job.reset();
        m_enhanceOutput.clear();
        return;
    }
    LocalEnhanceRun::Settings settings;
    settings.photo = enhancePageTraits(qint64(m_fileType)).photo;
    settings.output = LocalEnhanceRun::Output::exportScratch;
    settings.outputPath = temporary;
    settings.speedFirst = m_isSpeed;
    settings.wholeVideo = true;
    // Set before the start, because a run can report its end while start is still executing, and
    // enhanceRunEnded reads or clears this path.
    m_enhanceOutput = temporary;
    m_run->start(model, settings);
}

void ExportWindowController::stopEnhanceJob()
{
    // Without a job of its own the sheet stops every engine job, as the engine client does for none.
    if (m_job)
        m_run->stop();
    else
        ModelHttpHelper::stop(m_job);
}

// Takes over the job as soon as the run is preparing, since the success path in enhanceRunEnded
// and moveEnhancedOutputIn relies on m_job being set. Phases that are neither preparing nor an end
// need no action here.
void ExportWindowController::localEnhanceRunChanged(const LocalEnhanceRunState& state)
{
    if (state.phase == LocalEnhanceRunState::Phase::preparing)
        m_job = m_run->job();
    else if (state.isEnded())
        enhanceRunEnded(state);
}

void ExportWindowController::localEnhanceRunProgressed(const LocalEnhanceRunState& state)
{
    // The run reports percent, the bar takes a fraction: 45 becomes 0.45. Reports that arrive
    // after a stop are dropped, so the pane no longer changes.
    if (!m_state->isStop)
        updateProgress(state.progress / 100.0, m_state->filesDone, 0);
}

// Decides what follows an engine run: a run that never got a job fails for good, a stopped one is
// cleaned up, a successful one is moved in and recorded, and a failed one is repeated until the
// attempts are used up.
void ExportWindowController::enhanceRunEnded(const LocalEnhanceRunState& end)
{
    State& state = *m_state;
    if (!end.jobStarted) {
        QeLogInfo(QStringLiteral("enhance export: the source cannot be read"));
        m_job.reset();
        m_enhanceOutput.clear();
        // The same source would be unreadable again, so the attempts are marked as used up and the
        // file fails without a repeat.
        m_attempts = kEnhanceAttempts;
        ++state.failedCount;
        enhanceFileEnded();
        return;
    }
    // The stop has already counted the file and seen to the pane, so what is left is to remove
    // what the engine wrote before it ended.
    if (state.isStop) {
        LocalEnhanceRun::removeOutput(m_enhanceOutput);
        return;
    }
    const std::shared_ptr<FileModel> model = m_fileModels.value(0);
    // An engine success counts only once the file has its final name. When the move fails, control
    // goes on to the failure part below and the attempt is lost like that of a failed run.
    if (end.errorCode == 0 && model && moveEnhancedOutputIn(*model)) {
        m_attempts = 0;
        ++state.succeedCount;
        const QString fileName = QFileInfo(model->filePath()).fileName();
        const bool demo = GABuriedManager::isDemoFile(fileName);
        if (!demo) {
            state.exportedBytes += getFileSize(model->enhancedFilePaths());
            ++state.succeedCountFiltDemo;
        }
        analytics().enhanceFinishedSuccessGA(qint64(m_fileType), fileName);
        if (demo)
            ++state.demoDone;
        // From now on startExportEnhanceImage takes the copying branch for this model and does not
        // start the engine again.
        model->setIsCompleteEnhanced(true);
        // The job's path is read after moveEnhancedOutputIn has replaced the hidden name with the
        // final one, so the record points to the exported file.
        auto record = std::make_shared<EnhancdModel>(model->selectedModel(), m_job->outpath(), true, LocalEnhanceRun::outputSize(*model));
        record->setEnhancementModeIdentifier(m_isSpeed ? QStringLiteral("speed") : QStringLiteral("quality"));
        model->enhancdModels().append(record);
        enhanceFileEnded();
        return;
    }
    // A failed run leaves nothing; a new run gets a new name, up to three runs in all.
    LocalEnhanceRun::removeOutput(m_enhanceOutput);
    // enhanceImage raises m_attempts itself: after the first and second failures it stands at 1
    // and 2 and a new run starts; after the third, 3 is no longer below the limit and the file
    // counts as failed.
    if (m_attempts < kEnhanceAttempts) {
        enhanceImage(0);
        return;
    }
    ++state.failedCount;
    enhanceFileEnded();
}

// Gives the engine's hidden file its final name and stores that path in the model and the job.
// False makes the caller treat the run as failed; neither the model nor the job has been changed
// in that case.
bool ExportWindowController::moveEnhancedOutputIn(FileModel& model)
{
    const QString temporary = m_enhanceOutput;
    QFileInfo written(temporary);
    if (!written.isFile() || written.isSymLink()) {
        // The engine may have written a jpg under the hidden name instead.
        const QString jpg = written.path() + QLatin1Char('/') + written.completeBaseName() + QLatin1String(".jpg");
        // For the hidden name ".clip_enhanced.export-0000002a.png" the same name ending in ".jpg"
        // is tried. It is first moved to the expected hidden name, so the rest of the method and
        // any clean-up deal with one path. Symbolic links are not accepted as a result.
        if (QFileInfo(jpg).isFile() && !QFileInfo(jpg).isSymLink() && FileManager::moveItem(jpg, temporary) != 0)
            return false;
        // Read anew, because a QFileInfo may keep the state it cached before the move.
        written = QFileInfo(temporary);
        if (!written.isFile())
            return false; // a success without a result is no success
    }
    const QString sourceName = ModelHttpHelper::videoExtensionCheck(QFileInfo(model.filePath()).fileName());
    int error = EEXIST;
    QString destination;
    // The same collision rule as in copyToFreeName, but moving: each round searches a fresh name,
    // another error ends the loop at once and 32 collisions count as a failure.
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
        destination = getExportEnhancedFilePath(sourceName, m_exportPath);
        error = FileManager::moveItem(temporary, destination);
    }
    if (error != 0) {
        m_state->setFailedErrorCode(error);
        return false;
    }
    model.setEnhancedFilePaths(destination);
    m_job->setOutpath(destination);
    return true;
}

// Common end of the engine path, whether the file was saved, failed for good or had no model. It
// counts the file as done, ends the watchdog and, unless a stop came first, schedules the finish
// pane.
void ExportWindowController::enhanceFileEnded()
{
    ++m_state->filesDone;
    invalidateDiskCheck();
    if (!m_state->endCopy())
        return; // a stop has shown its own pane
    const QPointer<ExportWindowController> self = this;
    DispatchQueue::main().asyncAfter(kEnhanceFinishDelay, [self] {
        if (self)
            self->updateExportFinishView();
    });
}

void ExportWindowController::exportEnhancedFile()
{
    const std::shared_ptr<State> state = m_state;
    state->totalCount = quint64(m_fileModels.size());
    struct Item
    {
        QString filePath;
        QString enhancedFilePath;
        bool isEnhanced;
    };
    // The background loop gets plain copies of the paths and flags, so it does not read the models
    // while the main thread may change them. Null models are left out here but remain part of the
    // total.
    QList<Item> items;
    for (const auto& model : std::as_const(m_fileModels)) {
        if (model)
            items.append({model->filePath(), model->enhancedFilePaths(), model->isEnhanced()});
    }
    const QString exportPath = m_exportPath;
    const QPointer<ExportWindowController> self = this;
    DispatchQueue::global().async([state, items, exportPath, self] {
        const quint64 total = state->totalCount;
        const auto copy = [](const QString& from, const QString& to) { return ExportWindowController::copyItem(from, to); };
        for (const Item& item : items) {
            if (state->isStop)
                break;
            if (!item.isEnhanced)
                continue;
            const QString fileName = QFileInfo(item.filePath).fileName();
            const bool demo = GABuriedManager::isDemoFile(fileName);
            if (demo)
                ++state->demoDone;
            const int error = item.enhancedFilePath.isEmpty()
                                  ? ENOENT
                                  : copyToFreeName(copy, item.enhancedFilePath, [&] { return getExportEnhancedFilePath(fileName, exportPath); });
            if (!demo && error == 0)
                state->exportedBytes += getFileSize(item.enhancedFilePath);
            // The new count is kept in a local value: filesDone may have moved on before the main
            // queue runs the block below, which would then show a number too high for this file.
            const qint64 done = ++state->filesDone;
            if (error != 0) {
                ++state->failedCount;
                state->setFailedErrorCode(error);
                continue;
            }
            if (!demo)
                ++state->succeedCountFiltDemo;
            ++state->succeedCount;
            DispatchQueue::main().async([self, done, total] {
                if (!self)
                    return;
                self->updateExportProgress(0.8);
                self->updateExportIndexText(indexText(double(done), total));
            });
        }
        // Files that are not enhanced have nothing to save: the finish pane follows the loop.
        if (!state->endCopy())
            return;
        DispatchQueue::main().async([self] {
            if (!self)
                return;
            // The watchdog's members belong to the main thread, so it is ended here and not in the
            // copy loop.
            self->invalidateDiskCheck();
            self->updateExportFinishView();
        });
    });
}

// A repeating check made of single delayed blocks, each of which schedules the next. A queued
// block cannot be withdrawn, so it carries the generation it was made for: a block made for
// generation 1 finds 2 after an invalidation and does nothing, even if a new series has been
// started since.
void ExportWindowController::scheduleDiskCheck()
{
    m_diskCheckRunning = true;
    const quint64 generation = ++m_diskCheckGeneration;
    const QPointer<ExportWindowController> self = this;
    DispatchQueue::main().asyncAfter(diskCheckInterval, [self, generation] {
        if (!self || !self->m_diskCheckRunning || self->m_diskCheckGeneration != generation)
            return;
        self->checkDiskStatus();
        // Tested again, because checkDiskStatus may have ended the watchdog itself; without this
        // the series would start anew.
        if (self && self->m_diskCheckRunning && self->m_diskCheckGeneration == generation)
            self->scheduleDiskCheck();
    });
}

void ExportWindowController::invalidateDiskCheck()
{
    m_diskCheckRunning = false;
    ++m_diskCheckGeneration;
}

// Watches for a source file or export folder that disappears during an engine run, for example
// with an unplugged disk. Such a loss ends the export like a stop, but with its own message and
// without the finish pane.
void ExportWindowController::checkDiskStatus()
{
    State& state = *m_state;
    if (state.isStop) {
        invalidateDiskCheck();
        return;
    }
    if (m_enhancingFileRow.isEmpty())
        return;
    const std::shared_ptr<FileModel> model = m_fileModels.value(m_enhancingFileRow.first());
    const bool sourceExists = model && QFileInfo::exists(model->filePath());
    const bool folderExists = QFileInfo(m_exportPath).isDir();
    if (sourceExists && folderExists)
        return;
    {
        std::lock_guard lock(state.mutex);
        if (state.copyEnded)
            return; // the run has ended meanwhile
        // Setting both flags in one locked step shuts out the other endings: endCopy then answers
        // false, and acceptStop refuses. The OK button, which finds isStop set, just closes the
        // sheet.
        state.isStop = true;
        state.copyEnded = true;
    }
    // Marks the attempts as used up before the engine is stopped, so the failure that may follow
    // does not start another run.
    m_attempts = kEnhanceAttempts;
    if (m_job)
        stopEnhanceJob();
    invalidateDiskCheck();
    // There is no running export to go back to, so the question pane is left with its OK button
    // and becomes a plain message.
    m_cancelBtn->hide();
    // With both the source and the folder gone the missing source is reported; the disk message
    // appears when the source is still there.
    m_stopWindowText->setText(
        localizedString(sourceExists ? "Disk disconnected. Please reconnect it and try again."
                                     : "Enhancement failed due to the source file being missing. Please reimport your video file and try again."));
    showPane(m_stopContainer);
}

void ExportWindowController::updateProgress(double progress, qint64 fileCount, int row)
{
    const std::shared_ptr<FileModel> model = m_fileModels.value(row);
    updateExportPath(model ? QFileInfo(model->filePath()).fileName() : QString());
    // NaN and infinite values show as 0, others are limited to the range of the bar: 2.5 becomes
    // 1.
    updateExportProgress(std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0);
    updateExportIndexText(indexText(double(fileCount), m_state->totalCount));
}

// Finish pane of the enhancement form. It reports the result to the analytics, fills in the count
// text by what was saved and failed, and shows the pane at once; the delays lie with the callers.
void ExportWindowController::updateExportFinishView()
{
    // One finish pane per export, whether the end or a stop asked first.
    if (m_state->finishScheduled.exchange(true))
        return;
    State& state = *m_state;
    QeLogInfo(QStringLiteral("Export Finish"));
    qint64 notDemo = 0;
    // Files other than samples are counted over the whole list, saved or not, to go with the
    // number of saved ones in the report.
    for (const auto& model : std::as_const(m_fileModels)) {
        if (model && !GABuriedManager::isDemoFile(QFileInfo(model->filePath()).fileName()))
            ++notDemo;
    }
    const quint64 succeed = state.succeedCount;
    const quint64 failed = state.failedCount;
    analytics().enhanceExportSuccessGA(qint64(m_fileType), quint64(std::max<qint64>(state.exportedBytes, 0)),
                                       qint64(state.succeedCountFiltDemo.load()), notDemo);
    const quint64 function = Utilities::currentFunction();
    if (succeed > 0) {
        // The second report goes out only when something besides sample files was saved: 2 saved
        // with 2 samples done sends nothing, 3 saved with 2 samples done sends it.
        if (succeed > state.demoDone)
            analytics().enhanceExportSuccessGANew(qint64(m_fileType));
        const char* saved = function == PhotoRepair ? "Saved: %ld photos" : "Saved: %ld videos";
        const char* failedKey = function == PhotoRepair ? "Save Failed: %ld photos" : "Save Failed: %ld videos";
        // For a current tool other than photo or video repair the count text is left as it is,
        // since the wordings above cover those two.
        const bool known = function == PhotoRepair || function == VideoRepair;
        if (failed > 0) {
            m_finishIcon->setImageName(QStringLiteral("exportWindow.warning"));
            if (known) {
                m_finishCountText->setText(savedAndFailed(saved, succeed, failedKey, failed));
            }
        } else {
            m_finishIcon->setImageName(QStringLiteral("exportWindow.finish"));
            if (known)
                m_finishCountText->setText(withCount(saved, succeed));
        }
        m_openFolderBtn->setText(localizedString("Open Folder"));
        m_finishOkBtn->show();
    } else {
        showNothingSaved(failed);
    }
    showPane(m_finishContainer);
    if (succeed > 0) {
        const QString folder = m_exportPath;
        // The block holds the path and not the sheet, so the folder opens even when the user has
        // closed the sheet in the meantime.
        DispatchQueue::main().asyncAfter(kOpenFolderDelay, [folder] { Workspace::openFolder(folder); });
    }
}

void ExportWindowController::updateExportPath(const QString& name)
{
    m_exportFileNameText->setText(name);
    // The label shows two lines at most, so the tool tip is where a long name can be read in full.
    m_exportFileNameText->setToolTip(name);
}

void ExportWindowController::updateExportIndexText(const QString& text)
{
    m_exportIndex->setText(text);
}

void ExportWindowController::updateExportProgress(double value)
{
    m_exportProgress->setProgress(value);
}

void ExportWindowController::updateFixExportCountView()
{
    // One finish pane per export, whether the copy's end or a stop asked first.
    if (m_state->finishScheduled.exchange(true))
        return;
    const QPointer<ExportWindowController> self = this;
    DispatchQueue::main().asyncAfter(kFinishDelay, [self] {
        if (self)
            self->showFinishPane();
    });
}

// Finish pane of the copy forms, run once after kFinishDelay. The saved and failed counts select
// the icon and the texts, and together with the stop flag also the outcome and tag sent to the
// analytics.
void ExportWindowController::showFinishPane()
{
    State& state = *m_state;
    const quint64 succeed = state.succeedCount;
    const quint64 failed = state.failedCount;
    const bool stopped = state.isStop;
    const QString saved = QString::number(succeed);
    const QString failedText = QString::number(failed);
    // Taken when the pane appears, so the value includes the half second of kFinishDelay.
    const QString seconds = QString::number(state.secondsSinceStart(), 'f', 2);
    const QString entry = m_isRepairCordEntry ? QStringLiteral("History") : QStringLiteral("NotHistory");
    const KindTexts kind = kindTexts();
    QString outcome;
    QString tag;
    if (succeed > 0) {
        analytics().ExportSuccessGA();
        m_finishTitle->setText(localizedString("Save Completed"));
        m_openFolderBtn->setText(localizedString("Open Folder"));
        m_finishOkBtn->show();
        if (failed > 0) {
            m_finishIcon->setImageName(QStringLiteral("exportWindow.warning"));
            m_finishCountText->setText(savedAndFailed(kind.saved, succeed, kind.failed, failed));
            // An accepted stop adds one failure, so a stopped export that saved something arrives
            // in this branch: 3 saved and 1 failed are "Stop" after a stop and "PartSuc" without
            // one. The tag is the same for both.
            outcome = stopped ? QStringLiteral("Stop") : QStringLiteral("PartSuc");
            tag = QStringLiteral("Save_PartSuc");
        } else {
            m_finishIcon->setImageName(QStringLiteral("exportWindow.finish"));
            m_finishCountText->setText(withCount(kind.saved, succeed));
            outcome = QStringLiteral("Success");
            tag = QStringLiteral("Save_Suc");
        }
    } else {
        showNothingSaved(failed);
        outcome = stopped ? QStringLiteral("Stop") : QStringLiteral("Fail");
        tag = QStringLiteral("Save_Fail");
    }
    analytics().saveResultGa({saved, failedText, QString(), seconds, m_exportPath, tag});
    analytics().saveFileResultGa({outcome, failedErrorCode(), seconds, tag, entry});
    showPane(m_finishContainer);
    if (succeed > 0) {
        const QString folder = m_exportPath;
        DispatchQueue::main().asyncAfter(kOpenFolderDelay, [folder] { Workspace::openFolder(folder); });
    }
}

// Shared by both finish panes when the success count is 0. The one button left is the open-folder
// button under the title "OK"; viewResultAction sees that nothing was saved and closes the sheet
// without opening a folder.
void ExportWindowController::showNothingSaved(quint64 failed)
{
    m_finishIcon->setImageName(QStringLiteral("exportWindow.error"));
    m_finishTitle->setText(localizedString("Save Failed"));
    m_finishCountText->setText(withCount("Save Failed: %ld files", failed));
    m_openFolderBtn->setText(localizedString("OK"));
    m_finishOkBtn->hide();
}

void ExportWindowController::showPane(QWidget* pane)
{
    m_panes->setCurrentWidget(pane);
}

QWidget* ExportWindowController::currentPane() const
{
    return m_panes->currentWidget();
}

bool ExportWindowController::isFinished() const
{
    // The cloud form does not go through endCopy, so copyEnded says nothing about it and its own
    // flag has to answer.
    if (m_mode == 5)
        return m_cloudEnhanceExportCompleted;
    std::lock_guard lock(m_state->mutex);
    return m_state->copyEnded;
}

bool ExportWindowController::showsFinishPane() const
{
    return m_panes->currentWidget() == m_finishContainer;
}

// Only asks: the export goes on behind the question, and when it ends in the meantime the finish
// pane takes the question's place. The enhancement and cloud forms handle a single result and
// replace the text about remaining files.
void ExportWindowController::stopAction()
{
    if (m_isEnhanceFunction)
        m_stopWindowText->setText(localizedString("Are you sure you want to stop exporting?"));
    showPane(m_stopContainer);
}

void ExportWindowController::cancelStopAction()
{
    showPane(m_progressContainer);
}

// Carries out a confirmed stop. The cases are tested in order: a running cloud download, a cloud
// result that has already ended, an enhancement the watchdog has stopped, and a copy that ended
// before the click. What remains is a real stop, which is reported and leads to the finish pane.
void ExportWindowController::ensureStopAction()
{
    State& state = *m_state;
    if (m_exportingCloudEnhanceResult && !m_cloudEnhanceExportCompleted) {
        state.isStop = true;
        // Moved out and cleared before the call, so the destructor does not cancel a second time,
        // and a handler that reports completion by itself does no harm: the call below then
        // returns at once.
        const auto handler = std::move(m_cloudEnhanceExportCancellationHandler);
        m_cloudEnhanceExportCancellationHandler = nullptr;
        if (handler)
            handler();
        completeCloudEnhanceExportWithSuccess(false);
        return;
    }
    if (m_mode == 5)
        return; // the cloud result has ended already: nothing is left to stop
    if (m_isEnhanceFunction && state.isStop) {
        // Stopped already by the enhance-then-export form's watchdog: only the sheet is left.
        rightButtonAction();
        return;
    }
    if (!state.acceptStop()) {
        // Every file was already done: the count stands and the finish pane scheduled by the end
        // of the copy is the one shown.
        if (!isFinished())
            showPane(m_progressContainer);
        return;
    }
    const quint64 succeed = state.succeedCount;
    // The single-image form does not set totalCount, so its one file is entered here.
    const quint64 exported = m_mode == 3 ? 1 : quint64(state.totalCount);
    // The counts are unsigned, so the comparison keeps the difference from wrapping round to a
    // huge number. 10 files with 4 saved give 6 not saved.
    const quint64 notSaved = exported > succeed ? exported - succeed : 0;
    // The seconds are cut to a whole number, not rounded: 12.9 is reported as 12.
    analytics().saveStopGa({QString::number(succeed), QString::number(notSaved),
                            QString::number(qint64(std::trunc(state.secondsSinceStart())))});
    if (m_mode == 4) {
        // The engine stops (every job when this export started none); what it wrote is removed
        // at its end report.
        m_attempts = kEnhanceAttempts;
        invalidateDiskCheck();
        // isStop is already set by acceptStop at this point, so an end report caused by this call
        // takes the clean-up path and is not counted a second time.
        stopEnhanceJob();
        LocalEnhanceRun::removeOutput(m_enhanceOutput);
        analytics().exportStopGA();
        updateExportFinishView();
        return;
    }
    updateFixExportCountView();
    analytics().exportStopGA();
}

void ExportWindowController::viewResultAction()
{
    // One button serves as "Open Folder" and as "OK"; the success count tells which it is. The
    // sheet ends with the right button's answer in both cases.
    if (m_state->succeedCount > 0)
        Workspace::openUrl(QUrl::fromLocalFile(m_exportPath));
    rightButtonAction();
}

// Meaning of Escape and the window's close for each pane: on the progress pane they ask, on the
// question they go back, on the finish pane they end the sheet. Pressing Escape repeatedly
// therefore does not stop a running export.
void ExportWindowController::secondaryAction()
{
    QWidget* pane = m_panes->currentWidget();
    if (pane == m_progressContainer)
        stopAction();
    else if (pane == m_stopContainer)
        cancelStopAction();
    else
        rightButtonAction();
}

// QDialog would close the sheet on Escape at once, whatever the export is doing, so the key goes
// through secondaryAction. While the sheet is already closing it has no effect.
void ExportWindowController::reject()
{
    if (!isClosing())
        secondaryAction();
}

void ExportWindowController::closeEvent(QCloseEvent* event)
{
    // The sheet's own end also arrives as a close event and has to be let through; any other close
    // is refused and handled like Escape.
    if (isClosing()) {
        event->accept();
        return;
    }
    event->ignore();
    secondaryAction();
}
