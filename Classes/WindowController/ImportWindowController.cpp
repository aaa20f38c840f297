/*
 * Adds a list of files to the app behind a progress sheet. The first show picks the repair import
 * or, on an enhancement page, the enhancement import. Either one wakes the engine's service and
 * walks the paths on a global queue, recording results in a shared State and posting name and
 * progress updates to the main queue. After a short delay the matching finish method reads that
 * State on the main thread, then ends the sheet or shows a result text. Cancelling only sets a
 * flag that the loop checks between files, so the sheet still ends through the finish method.
 */
#include "WindowController/ImportWindowController.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariant>

#include <atomic>
#include <memory>

#include <ZuDizudor/VyTButton.h>

#include "BlockCount.h"
#include "Bundle.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/GradientProgressView.h"
#include "Dispatch.h"
#include "DispatchClock.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Manager/RepairImporter.h"
#include "Model/FileModel.h"
#include "NotificationCenter.h"
#include "Utilities/AttributedString.h"
#include "Utilities/ColorRepair.h"
#include "Utilities/Localization.h"
#include "Utilities/NotificationNames.h"
#include "Utilities/QeLog.h"
#include "Utilities/StringRepair.h"
#include "Utilities/Utilities.h"

namespace {

// The service needs a moment after its wake-up before the first file goes to the engine.
constexpr std::chrono::milliseconds kWakePause{300};
// The last counter stays readable for a moment before the sheet goes.
constexpr std::chrono::milliseconds kEndDelay{500};
// Marks m_functionNum as an enhancement import; a repair import leaves it 0. okAction uses it to
// decide whether anything follows the closing of the sheet.
constexpr int kEnhanceFunctionNum = 999;

RepairFileManager& engine()
{
    return RepairFileManager::defaultManager();
}

// The service kind the import wakes: photo, document and audio by name, video for the rest.
RepairFileType serviceKind(quint64 function)
{
    return (function == PhotoRepair || function == DocumentRepair || function == AudioRepair) ? function
                                                                                              : VideoRepair;
}

bool repairRunning(RepairFileType kind)
{
    // serviceKind yields only the four kinds listed here, so an import does not reach the default.
    switch (kind) {
    case VideoRepair: return engine().repairingVideo();
    case PhotoRepair: return engine().repairingImage();
    case DocumentRepair: return engine().repairingDocumnet();
    case AudioRepair: return engine().repairingAudio();
    default: return false;
    }
}

// A running repair of the kind talks to the same service: dropping its connection would fail
// that repair, so the service stays up until the repair ends.
void stopServiceUnlessRepairing(RepairFileType kind)
{
    if (!repairRunning(kind))
        engine().killServer(kind);
}

void pause(std::chrono::milliseconds duration)
{
    // Nobody signals this temporary semaphore, so the wait lasts the whole duration. It blocks the
    // calling thread and belongs on the worker, not on the main thread.
    DispatchSemaphore(0).wait(duration);
}

// The enhancement event's kind for the current page: 2/3 video, 4/5 photo; 0 for a repair page.
quint64 enhanceKind()
{
    const quint64 function = Utilities::currentFunction();
    const qint64 image = Utilities::imagePageType();
    const qint64 video = Utilities::videoPageType();
    // A page type counts only together with its own function: with PhotoRepair current, image type
    // 2 gives 5 whatever the video type is.
    if (function == PhotoRepair && (image == 1 || image == 2))
        return image == 1 ? 4 : 5;
    if (function == VideoRepair && (video == 1 || video == 2))
        return video == 1 ? 2 : 3;
    return 0;
}

// The imports whose background block has not yet been released.
BlockCount g_runningImports;

// Why the enhancement import refused a file that was not too large.
quint64 enhanceRefusal(const QString& path)
{
    // The order matters. QFileInfo reports size 0 for a missing file, so without the first test it
    // would be listed as too small, and an empty file that may not be read is listed for its
    // permission.
    const QFileInfo info(path);
    if (!info.exists())
        return ImportFailItem::CannotRead;
    if (!RepairImporter::mayRead(path))
        return ImportFailItem::NoPermission;
    if (info.size() == 0)
        return ImportFailItem::TooSmall;
    return ImportFailItem::CannotRead; // no picture could be read from it
}

QString counterText(qint64 done, qint64 total)
{
    return QStringLiteral("%1/%2").arg(done).arg(total);
}

} // namespace

// Shared by the sheet and its background block through a shared_ptr, so the loop can finish its
// work after the sheet is gone. The fields up to resourceDirectory are filled on the main thread
// before the block is queued and are only read afterwards.
struct ImportWindowController::State
{
    QStringList paths;
    RepairFileType kind = VideoRepair;
    // Passed to the engine with each enhancement file; the opposite of m_isDragAdd.
    bool append = false;
    // The engine's file type when the enhancement import started; presetSelectedModel picks by it.
    RepairFileType pageType = 0;
    QString resourceDirectory;

    // Tested between files only, so a file already handed to the engine is finished and counted.
    std::atomic<bool> isCancel{false};
    std::atomic<qint64> succeedCount{0};
    std::atomic<qint64> duplicateCount{0};
    // Wider than its name: the repair import also counts files closed to this user, and the
    // enhancement import counts every refused file here, including those refused for size.
    std::atomic<qint64> fileNotExistCount{0};
    // Repair import only; an empty file in the enhancement import goes into fileNotExistCount when
    // the engine refuses it.
    std::atomic<qint64> zeroByteFileCount{0};
    // Set once, after the enhancement loop; it stays 0 in a repair import.
    std::atomic<qint64> oversizeFileCount{0};
    // Written by the loop only; read on the main thread once the loop has ended.
    QList<ImportFailItem> failItems;
    // Added enhancement files per lower-case suffix, bundled samples left out: A.JPG and b.jpg
    // give "jpg" 2.
    QMap<QString, qint64> formats;
};

// Only stores the paths; the import starts when the sheet is first shown, so properties that steer
// it have to be set before that.
ImportWindowController* ImportWindowController::importWindowController(const QStringList& filePaths)
{
    auto* controller = new ImportWindowController();
    controller->m_filePaths = filePaths;
    return controller;
}

// Builds both pages without texts or colours, which windowDidLoad sets on the first show.
ImportWindowController::ImportWindowController()
    : m_state(std::make_shared<State>())
{
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(420, 190);
    m_pages = new QStackedLayout(this);

    m_progressContainer = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(m_progressContainer);
    progressLayout->setContentsMargins(24, 20, 24, 20);
    m_titleText = new QLabel(m_progressContainer);
    m_fileNameText = new QLabel(m_progressContainer);
    // File names are shown as written, never as markup, and cut at the end.
    m_fileNameText->setTextFormat(Qt::PlainText);
    m_fileNameText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_progress = new GradientProgressView(m_progressContainer);
    m_progress->setFixedHeight(8);
    m_indexText = new QLabel(m_progressContainer);
    m_cancelBtn = new VyTButton(m_progressContainer);
    progressLayout->addWidget(m_titleText);
    progressLayout->addWidget(m_fileNameText);
    progressLayout->addWidget(m_progress);
    progressLayout->addWidget(m_indexText);
    progressLayout->addWidget(m_cancelBtn, 0, Qt::AlignRight);

    m_finishContainer = new QWidget(this);
    auto* finishLayout = new QVBoxLayout(m_finishContainer);
    finishLayout->setContentsMargins(24, 20, 24, 20);
    m_importCountText = new QLabel(m_finishContainer);
    m_importCountText->setWordWrap(true);
    m_okBtn = new VyTButton(m_finishContainer);
    finishLayout->addWidget(m_importCountText, 1);
    finishLayout->addWidget(m_okBtn, 0, Qt::AlignRight);

    m_pages->addWidget(m_progressContainer);
    m_pages->addWidget(m_finishContainer);

    connect(m_cancelBtn, &QAbstractButton::clicked, this, &ImportWindowController::cancelButtonAction);
    connect(m_okBtn, &QAbstractButton::clicked, this, &ImportWindowController::okAction);
}

ImportWindowController::~ImportWindowController()
{
    QeLogInfo(QStringLiteral("dealloc"));
}

// Writes the process-wide counter in Utilities, not this import's own share in State.
void ImportWindowController::setOversizeFileCount(qint32 count)
{
    Utilities::setOversizeFileCount(count);
}

// Includes blocks still waiting in the queue and blocks whose sheet has already gone, because the
// hold lives in the block itself.
qint32 ImportWindowController::runningImports()
{
    return g_runningImports.value();
}

qint32 ImportWindowController::oversizeFileCount()
{
    return Utilities::oversizeFileCount();
}

qint64 ImportWindowController::succeedCount() const
{
    return m_state->succeedCount;
}

// Copies a list that the loop appends to without a lock, so call it only after the loop has ended.
// In a repair import the paths refused for their format are added later still, in
// finishRepairImport.
QList<ImportFailItem> ImportWindowController::failItems() const
{
    return m_state->failItems;
}

bool ImportWindowController::showsFinishPage() const
{
    return m_pages->currentWidget() == m_finishContainer;
}

// A widget can be shown more than once; m_loaded keeps a second show from starting the import
// again.
void ImportWindowController::showEvent(QShowEvent* event)
{
    SheetWindowController::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        windowDidLoad();
    }
}

void ImportWindowController::windowDidLoad()
{
    m_progress->setBackgroundColor(ColorRepair::progressBackgroundColor());
    m_progress->setStartColor(QColor(98, 174, 255));
    m_progress->setEndColor(QColor(39, 128, 255));
    m_progress->setCornerRadius(4);
    m_progress->setIsDrawWhitePoint(false);

    m_titleText->setText(localizedString("Adding..."));
    VyTButtonCustom::setUIFillThemeColor(*m_cancelBtn);
    m_cancelBtn->setText(localizedString("Cancel"));
    VyTButtonCustom::setRightBtnColorNew(*m_okBtn);
    m_okBtn->setText(localizedString("OK"));
    VyTButtonCustom::updateLayout2(*m_cancelBtn);
    VyTButtonCustom::updateLayout2(*m_okBtn);

    m_pages->setCurrentWidget(m_progressContainer);
    // Set before the choice below, because startImportEnhance overwrites it with its own mark.
    m_functionNum = 0;

    const quint64 kind = enhanceKind();
    if (kind != 0) {
        startImportEnhance();
        GABuriedManager::defaultManager().enhanceAddFileGA(kind);
    } else {
        startImport();
    }
}

void ImportWindowController::showFileName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    m_fileNameText->setText(name);
    m_fileNameText->setToolTip(name);
}

// Runs on the main thread once for each file the loop handled, failed ones included. With 4 paths
// the first call gives 0.25 and "1/4". Paths skipped after a cancel do not advance it, so the bar
// then stops short of the end.
void ImportWindowController::advance()
{
    const qint64 total = m_filePaths.size();
    ++m_done;
    const double fraction = total > 0 ? std::min(1.0, double(m_done) / double(total)) : 0.0;
    m_progress->setProgress(fraction);
    const QString index = counterText(m_done, total);
    m_indexText->setText(index);
    emit progressChanged(fraction, index);
}

// ---- The repair import -------------------------------------------------------------------------

void ImportWindowController::startImport()
{
    // The block captures this copy and not the controller, which may be destroyed while the loop
    // runs.
    auto state = m_state;
    state->paths = m_filePaths;
    state->kind = serviceKind(Utilities::currentFunction());
    m_indexText->setText(counterText(0, m_filePaths.size()));

    // The worker only hands this pointer on. It is tested inside the main-queue blocks, on the
    // thread where the sheet lives, so a sheet that has gone is skipped.
    QPointer<ImportWindowController> self(this);
    // Counted from the moment it is queued until the block is gone.
    auto running = g_runningImports.hold();
    DispatchQueue::global().async([state, self, running] {
        GABuriedManager& ga = GABuriedManager::defaultManager();
        engine().loadServerWithType(state->kind);
        pause(kWakePause);
        // Taken after the wake-up pause, so the reported seconds cover the files only.
        const DispatchTime start = DispatchClock::current().now();

        for (const QString& path : std::as_const(state->paths)) {
            // After a cancel the loop goes on, so that each remaining path still gets a "Stop"
            // record. With 5 paths and a cancel after the second, three are recorded this way and
            // enter no counter.
            if (state->isCancel) {
                ga.addSingleFileResultGa({QStringLiteral("Stop"), QStringLiteral("Null"), QStringLiteral("Null"),
                                          QStringLiteral("Null")});
                continue;
            }
            DispatchQueue::main().async([self, path] {
                if (self)
                    self->showFileName(path);
            });
            ga.startAddSingleFileGa();
            const std::shared_ptr<FileModel> model = engine().importFile(path, false);
            QStringList labels;
            // The engine returns no model without saying why, so the reason is worked out from the
            // file itself. This test must come before the next one, which would otherwise count an
            // unreadable file as a duplicate.
            if (!model && QFileInfo::exists(path) && !RepairImporter::mayRead(path)) {
                // There but closed to this user: counted with the files that could not be read,
                // listed with the reason the user can act on.
                ++state->fileNotExistCount;
                state->failItems.append({path, ImportFailItem::NoPermission});
                labels = {QStringLiteral("Fail"), QStringLiteral("0"), QStringLiteral("Null"), QStringLiteral("Null")};
            } else if (!model && QFileInfo::exists(path)) {
                // The file exists and may be read, yet gave no model: it is taken to be in the
                // list already.
                ++state->duplicateCount;
                state->failItems.append({path, ImportFailItem::AlreadyListed});
                labels = {QStringLiteral("Fail"), QStringLiteral("1"), QStringLiteral("Null"), QStringLiteral("Null")};
            } else if (!model) {
                // Reached only when nothing exists at the path.
                ++state->fileNotExistCount;
                state->failItems.append({path, ImportFailItem::CannotRead});
                labels = {QStringLiteral("Fail"), QStringLiteral("0"), QStringLiteral("Null"), QStringLiteral("Null")};
            } else if (model->bytes() == 0) {
                // Here the engine did return a model, but one of 0 bytes, which counts as a
                // failure and not as a success.
                ++state->zeroByteFileCount;
                state->failItems.append({path, ImportFailItem::TooSmall});
                labels = {QStringLiteral("Fail"), QStringLiteral("0KB"), QStringLiteral("Null"), QStringLiteral("Null")};
            } else {
                ++state->succeedCount;
                labels = {QStringLiteral("Success"), QStringLiteral("Null"), QFileInfo(path).suffix().toLower(),
                          Utilities::convertFileSizeToGMB(model->bytes())};
            }
            ga.addSingleFileResultGa(labels);
            DispatchQueue::main().async([self] {
                if (self)
                    self->advance();
            });
        }

        // Reached after a cancel as well, so a stopped import also lets go of the service.
        stopServiceUnlessRepairing(state->kind);

        const qint64 total = state->paths.size();
        // Paths skipped by a cancel are in neither this sum nor succeedCount, so the two can add
        // up to less than total.
        const qint64 failed = state->duplicateCount + state->fileNotExistCount + state->zeroByteFileCount;
        // Whole seconds, cut and not rounded: 2.9 s is reported as 2.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(DispatchClock::current().now() - start).count();
        ga.addedGA({QString::number(state->succeedCount.load()), QString::number(failed),
                    state->fileNotExistCount != 0 ? QStringLiteral("NotExist") : QString(QLatin1String("")),
                    QString::number(seconds)});
        QString outcome;
        // The last branch is the cancelled case: 2 of 5 files added and no failure is still
        // partial, because 2 is less than total. If nothing was added the outcome is "Fail",
        // whether through errors or a cancel.
        if (state->succeedCount == 0)
            outcome = QStringLiteral("Fail");
        else if (!state->failItems.isEmpty())
            outcome = QStringLiteral("Partialuccess");
        else if (state->succeedCount >= total)
            outcome = QStringLiteral("Success");
        else
            outcome = QStringLiteral("Partialuccess");
        ga.addFileResultGa({outcome, QString::number(total)});

        // Queued once the loop is over, after the last advance(), so the finish method finds the
        // lists complete.
        DispatchQueue::main().asyncAfter(kEndDelay, [self] {
            if (self)
                self->finishRepairImport();
        });
    });
}

void ImportWindowController::finishRepairImport()
{
    State& state = *m_state;
    // Paths the caller refused for their format (a drop's, or an open panel's typed names) are
    // failures like the others, whichever way they came.
    const bool noFailure = state.fileNotExistCount == 0 && state.duplicateCount == 0 && state.zeroByteFileCount == 0
        && m_notSupportedPaths.isEmpty();
    // Cancelling is not a failure: a stopped import without failures also ends here and posts its
    // count, even when that is 0.
    if (noFailure) {
        NotificationCenter::defaultCenter().post(kImportFileFinishedNotification,
                                                 {{kImportSucceedCountKey, state.succeedCount.load()}});
        endSheet();
        return;
    }
    // Added only now, after the loop has reported its totals, so these paths are missing from
    // those reports but appear in the failure detail.
    for (const QString& path : std::as_const(m_notSupportedPaths))
        state.failItems.append({path, ImportFailItem::NotSupported});
    if (!m_isFromDrag) {
        // Only one text is chosen, and unreadable files outrank duplicates: 2 unreadable files and
        // 3 duplicates give the text with 2. The failure detail still lists all five.
        if (state.fileNotExistCount != 0) {
            showFinishPage(
                QStringLiteral("Import complete. Failed to read %li file. Please check the file and try again."), true,
                state.fileNotExistCount);
        } else if (state.duplicateCount == 1) {
            showFinishPage(QStringLiteral("Import complete. %li file already exists. It will be skipped."), true, 1);
        } else if (state.duplicateCount != 0) {
            showFinishPage(QStringLiteral("Import complete. %li files already exist. They will be skipped."), true,
                           state.duplicateCount);
        } else {
            // Only empty or refused files: none of them was read.
            showFinishPage(
                QStringLiteral("Import complete. Failed to read %li file. Please check the file and try again."), true,
                state.zeroByteFileCount + m_notSupportedPaths.size());
        }
    }
    // The sheet is ended before the detail is posted, so listeners act on it after this sheet has
    // been told to go. okAction keeps the same order.
    endSheet();
    if (!state.failItems.isEmpty())
        postFailDetail();
}

// Call it on the main thread after the loop has ended, since it reads the list that the loop
// fills.
void ImportWindowController::postFailDetail()
{
    QVariantList items;
    for (const ImportFailItem& item : std::as_const(m_state->failItems))
        items << QVariant::fromValue(item);
    // "Nothing was added" is what the failure sheet's title says; counting failures against the
    // paths would call a cancelled import that added nothing a partial success.
    const bool noneSucceeded = m_state->succeedCount == 0;
    NotificationCenter::defaultCenter().post(kImportFileFailedDetailNotification,
                                             {{QStringLiteral("failItems"), items},
                                              {QStringLiteral("noneSuccessItems"), noneSucceeded}});
}

// The key is the English text itself, looked up for the current language. With highlighted set,
// number takes the place of %li and the result is shown as rich text; otherwise the text is shown
// as it is and number is not used. The text format is set each time, so that markup is interpreted
// only in the first case.
void ImportWindowController::showFinishPage(const QString& key, bool highlighted, qint64 number)
{
    m_pages->setCurrentWidget(m_finishContainer);
    const QString format = localizedString(key);
    if (highlighted) {
        m_importCountText->setTextFormat(Qt::RichText);
        m_importCountText->setText(
            StringRepair::numberHighlightAttributedStringWithFormat(format, static_cast<long long>(number)).toHtml());
    } else {
        m_importCountText->setTextFormat(Qt::PlainText);
        m_importCountText->setText(format);
    }
}

void ImportWindowController::endSheet()
{
    // The completion always gets 1, however the import ended.
    rightButtonAction();
}

// ---- The enhancement import --------------------------------------------------------------------

std::optional<qint32> ImportWindowController::presetSelectedModel(RepairFileType pageType, const QString& baseName)
{
    // Looks at the name alone, without folder and last suffix: on page type 2
    // "VideoEnhancer_2.mp4" gets 3 and any other file gets 4. For page types outside 2 to 5 there
    // is no value, and the caller leaves the model's own setting alone.
    switch (pageType) {
    case 2: return baseName == QLatin1String("VideoEnhancer_2") ? 3 : 4;
    case 3: return baseName == QLatin1String("VideoColor_3") ? 2 : 0;
    case 4:
        if (baseName == QLatin1String("ImageEnhanceTest_2"))
            return 1;
        return baseName == QLatin1String("ImageEnhanceTest_3") ? 3 : 4;
    case 5: return baseName == QLatin1String("ImageColorTest_3") ? 2 : 0;
    default: return std::nullopt;
    }
}

void ImportWindowController::startImportEnhance()
{
    auto state = m_state;
    state->paths = m_filePaths;
    state->kind = serviceKind(Utilities::currentFunction());
    // This and the next two fields are read here, on the main thread, so a page change during the
    // loop does not affect the files still to come.
    state->append = !m_isDragAdd;
    state->pageType = engine().fileType();
    state->resourceDirectory = Bundle::resourceDirectory();
    m_functionNum = kEnhanceFunctionNum;
    m_indexText->setText(counterText(0, m_filePaths.size()));
    const quint64 kind = enhanceKind();

    QPointer<ImportWindowController> self(this);
    auto running = g_runningImports.hold();
    DispatchQueue::global().async([state, self, kind, running] {
        engine().loadServerWithType(state->kind);
        pause(kWakePause);
        // The engine counts refusals for size process-wide; this import's share is the growth.
        const qint32 oversizeBefore = Utilities::oversizeFileCount();

        for (const QString& path : std::as_const(state->paths)) {
            // Unlike the repair import, this loop leaves at once and records nothing for the
            // remaining paths.
            if (state->isCancel)
                break;
            DispatchQueue::main().async([self, path] {
                if (self)
                    self->showFileName(path);
            });
            // Compared after the call: if the counter has not grown, the refusal had another
            // reason, and enhanceRefusal looks for it.
            const qint32 oversizeBeforeFile = Utilities::oversizeFileCount();
            const std::shared_ptr<FileModel> model = engine().importEnhanceFile(path, state->append);
            if (!model) {
                ++state->fileNotExistCount;
                // A file refused for its size is named by the finish text; every other refusal is
                // listed with its reason once the user has read that text.
                if (Utilities::oversizeFileCount() == oversizeBeforeFile)
                    state->failItems.append({path, enhanceRefusal(path)});
            } else {
                ++state->succeedCount;
                const QFileInfo info(path);
                // The slash keeps a sibling folder out: with "/app/res" as resource directory,
                // "/app/res_old/a.png" is not a sample. The empty test is needed because the
                // prefix would otherwise be a lone "/", which matches every absolute Unix path.
                // Samples still count as added and are only left out of formats.
                const bool isSample = !state->resourceDirectory.isEmpty()
                    && QFileInfo(path).absoluteFilePath().startsWith(state->resourceDirectory + QLatin1Char('/'));
                if (!isSample)
                    state->formats[info.suffix().toLower()] += 1;
                // completeBaseName() drops only the last suffix, so "a.b.png" is compared as
                // "a.b".
                const std::optional<qint32> preset = presetSelectedModel(state->pageType, info.completeBaseName());
                // The model's fields belong to the main thread; posted in loop order, so the
                // running numbers follow the paths and all are set before the end is posted.
                DispatchQueue::main().async([model, preset] {
                    model->setFileNum(Utilities::fileNum());
                    Utilities::setFileNum();
                    model->setIsEnhanced(false);
                    model->setSelected(false);
                    if (preset)
                        model->setSelectedModel(*preset);
                });
            }
            DispatchQueue::main().async([self] {
                if (self)
                    self->advance();
            });
        }
        // With the counter at 3 before the loop and 5 after it, this import's share is 2.
        // finishEnhanceImport compares it with the number of refused files.
        state->oversizeFileCount = Utilities::oversizeFileCount() - oversizeBefore;

        stopServiceUnlessRepairing(state->kind);
        // Reported only when at least one file was added and the page was an enhancement page at
        // the start.
        if (state->succeedCount != 0 && kind != 0)
            GABuriedManager::defaultManager().enhanceAddFileSuccessGA(kind, state->formats);

        DispatchQueue::main().asyncAfter(kEndDelay, [self] {
            if (self)
                self->finishEnhanceImport();
        });
    });
}

void ImportWindowController::finishEnhanceImport()
{
    State& state = *m_state;
    // Without a refused file the sheet closes by itself, also after a cancel. With one it stays
    // open on the finish page, and okAction does the rest.
    if (state.fileNotExistCount == 0) {
        NotificationCenter::defaultCenter().post(kImportEnhanceFileFinishedNotification,
                                                 {{QStringLiteral("fileType"), m_fileType},
                                                  {QStringLiteral("btnTag"), m_btnTag}});
        // Set before the sheet ends, so that a late OK or Escape cannot post the finished
        // notification a second time.
        m_okDone = true;
        endSheet();
        return;
    }
    // The resolution text appears only when every refusal was for size. With 3 files refused, one
    // of them for size, the general text with 3 is shown.
    if (state.fileNotExistCount == state.oversizeFileCount)
        showFinishPage(QStringLiteral("The resolution of the file is too high to increase."), false, 0);
    else
        showFinishPage(QStringLiteral("Import complete. Failed to read %li file. Please check the file and try again."),
                       true, state.fileNotExistCount);
}

// ---- Actions -----------------------------------------------------------------------------------

void ImportWindowController::okAction()
{
    // OK acts once: a second press, or Escape after OK, must not open the workspace twice.
    if (m_okDone || isClosing())
        return;
    // Set ahead of endSheet, so the guard above already holds for any call that arrives while the
    // sheet is closing.
    m_okDone = true;
    endSheet();
    // After a repair import OK only closes the sheet; finishRepairImport has already posted its
    // result.
    if (m_functionNum != kEnhanceFunctionNum)
        return;
    // Before the page moves on, so the page the user added from shows which files and why.
    if (!m_state->failItems.isEmpty())
        postFailDetail();
    // Some files were added, so the flow goes on in spite of the failures. This notification
    // carries no btnTag, unlike the one in finishEnhanceImport, so a receiver must cope without
    // it.
    if (m_state->succeedCount != 0) {
        NotificationCenter::defaultCenter().post(kImportEnhanceFileFinishedNotification,
                                                 {{QStringLiteral("fileType"), m_fileType}});
        return;
    }
    // Nothing was added. An import started with m_isEnhancedView set leaves the page as it is;
    // otherwise the page type decides which view is asked to come back, 1 for enhancing and 2 for
    // colouring.
    if (m_isEnhancedView)
        return;
    const qint64 image = Utilities::imagePageType();
    const qint64 video = Utilities::videoPageType();
    if (image == 1 || video == 1)
        NotificationCenter::defaultCenter().post(KBackEnhanceImageViewNotification);
    else if (image == 2 || video == 2)
        NotificationCenter::defaultCenter().post(KBackColorImageViewNotification);
}

void ImportWindowController::cancelButtonAction()
{
    GABuriedManager::defaultManager().addingStopGA();
    // The sheet stays up until the loop sees the flag after the current file and the finish method
    // has run. Pressing again only reports another stop.
    m_state->isCancel = true;
}

// Does not pass on to the base class, so Escape cannot take the sheet away while the loop runs; it
// acts as the button of the page that is showing.
void ImportWindowController::reject()
{
    if (isClosing())
        return;
    if (showsFinishPage())
        okAction();
    else
        cancelButtonAction();
}

void ImportWindowController::closeEvent(QCloseEvent* event)
{
    // The window may close only once endSheet has begun the closing. Any earlier request is
    // refused and treated like Escape, which cancels a running import or confirms the finish page.
    if (isClosing()) {
        event->accept();
        return;
    }
    event->ignore();
    reject();
}
