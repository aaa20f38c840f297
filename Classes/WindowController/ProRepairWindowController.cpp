/*
 * Runs a two-page sheet that takes a sample file from the user and then repairs one file, or a
 * whole list, with its help. The selected view model and the list must be set before
 * beginSheetCompletionHandler, which fills the first page from them. startAction copies the
 * choices into a shared Run and queues runJob on a global queue; each repair's outputs go back to
 * the main queue, where takeProFixOutputs merges them into the view model. The job touches the
 * sheet only in main-queue blocks that test a QPointer. The normal finish and a confirmed stop can
 * cross, and Run's ended flag settles which one reports.
 */
#include "WindowController/ProRepairWindowController.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

#include <BlockCount.h>
#include <Dispatch.h>
#include <ZuDizudor/VyTButton.h>
#include <ZuDizudor/VyTProgress.h>

#include "CustomUI/Button/CheckBoxBtn.h"
#include "CustomUI/Button/VyTButtonCustom.h"
#include "CustomUI/View/TrackingAreaView.h"
#include "Manager/GA/GABuriedManager.h"
#include "Manager/RepairFileManager.h"
#include "Model/FileModel.h"
#include "Model/PreviewViewModel.h"
#include "Model/RepairStatus.h"
#include "Model/RepairedFileModel.h"
#include "Model/RepairedFileViewModel.h"
#include "Utilities/InfoPlistModel.h"
#include "Utilities/Localization.h"
#include "Utilities/StringRepair.h"
#include "Utilities/Utilities.h"
#include "CustomUI/View/NavigationItemView.h"
#include "WindowController/AdvancedFixWindowController.h"
#include "WindowController/AlertWindowController.h"

// What the background job shares with the sheet. The job holds it alone once the sheet is gone.
struct ProRepairWindowController::Run
{
    QString refFilePath;
    // True when the selected file's first result was QuickFiles. In all-files mode the same value
    // goes with every file's repair call, so it describes the selected file and not the one being
    // repaired.
    bool isSuccessProFix = false;
    std::shared_ptr<RepairedFileViewModel> selected;
    // A copy of the sheet's list taken at the start, so the background walk does not read a member
    // of a sheet that may be gone.
    ViewModels files;
    bool allMode = false;
    bool italian = false;
    // Set on the main thread when a stop is confirmed and read by the job between files, hence
    // atomic.
    std::atomic<bool> isStop{false};
    // The job counts here while the stop handler reads the values on the main thread, so both
    // counters are atomic.
    std::atomic<quint64> successCount{0};
    std::atomic<quint64> failCount{0};
    // Set once the run's end was shown (finish or confirmed stop): the other one shows nothing.
    bool ended = false; // main thread
};

namespace {

// The part after the last dot, in lower case: "Clip.RSV" gives "rsv". A name without a dot gives
// an empty string.
QString lowerSuffix(const QString& path) { return QFileInfo(path).suffix().toLower(); }

// Fills "%li" with the index and "%.0f" with the total.
QString indexText(const QString& format, qint64 index, double total)
{
    // Plain text replacement, so a translation that lacks one of the marks merely shows no number
    // there. "%li/%.0f repaired" with index 2 and total 5.0 becomes "2/5 repaired"; the 'f' format
    // with precision 0 keeps the total free of decimals and exponents.
    QString text = format;
    text.replace(QLatin1String("%li"), QString::number(index));
    text.replace(QLatin1String("%.0f"), QString::number(total, 'f', 0));
    return text;
}

// True when the default locale's language matches and the site tag does not contain "KWT" in that
// letter case. A tag with it turns off the texts written out here for that language, leaving those
// from localizedString.
bool languageFlag(QLocale::Language language)
{
    return QLocale().language() == language && !InfoPlistModel::siteTag().contains(QLatin1String("KWT"));
}

enum class Kind { Video, Photo, Document, Audio };

Kind kindOfFunction(quint64 function)
{
    // Every function other than photo, document and audio counts as video, so the summary has
    // wording for whatever page is current.
    switch (function) {
    case PhotoRepair: return Kind::Photo;
    case DocumentRepair: return Kind::Document;
    case AudioRepair: return Kind::Audio;
    default: return Kind::Video;
    }
}

// The strings are at once the English text and the keys handed to localizedString, so changing a
// word here also changes the key that is looked up. Plain pointers are enough because the lines
// are built from string literals.
struct Lines {
    const char* repairedOne;
    const char* repairedMany;
    const char* failedOne;
    const char* failedMany;
    const char* hint;
};

Lines englishLines(Kind kind)
{
    switch (kind) {
    case Kind::Photo:
        return {"%li photo repaired successfully.", "%li photos repaired successfully.", "%li photo failed to repair.",
                "%li photos failed to repair.",
                "For photo(s) that failed to repair, please replace the sample photo and try again."};
    case Kind::Document:
        return {"%li file(s) repaired successfully.", "%li file(s) repaired successfully.", "%li file(s) failed to repair.",
                "%li file(s) failed to repair.", ""};
    case Kind::Audio:
        return {"%li audio file(s) repaired successfully.", "%li audio file(s) repaired successfully.",
                "%li audio file(s) failed to repair.", "%li audio file(s) failed to repair.", ""};
    // Video leaves the switch for the return below, which also gives the function a value on its
    // last path.
    case Kind::Video:
        break;
    }
    return {"%li video repaired successfully.", "%li videos repaired successfully.", "%li video failed to repair.",
            "%li videos failed to repair.",
            "For video(s) that failed to repair, please replace the sample video and try again."};
}

// The first page's wording for one file type. Like Lines, these are keys for localizedString, not
// finished text.
struct PageTexts {
    const char* titleText2;
    const char* infoText1;
    const char* infotText2;
    const char* checkMatchText;
    const char* placeholder;
};

PageTexts pageTexts(RepairFileType fileType)
{
    switch (fileType) {
    case PhotoRepair:
        return {"Add a valid photo taken with the same device for Advanced Repair. You can get it by:",
                "Looking for a photo taken with the same device previously or retaking a photo.",
                "Downloading a photo taken with the same device via the Internet or other means.",
                "Use this valid sample photo to repair all corrupted photos in the same format.", "Click to add a photo"};
    case DocumentRepair:
        return {"Add a valid file created with the same software for Advance Repair. You can get it by:",
                "Searching for a file created with the same software or create a new document.",
                "Downloading a file created with the same software or in the same format from the Internet or through "
                "alternative sources.",
                "Use this valid file as a sample to repair all documents in the same format.", "Click to add a file"};
    case VideoRepair:
        return {"Add a valid video created with the same device for Advanced Repair. You can get it by:",
                "Looking for a previous video shot with the same device or re-recording a video.",
                "Downloading a video taken with the same device via the Internet or other means.",
                "Use this valid sample video to repair all corrupted videos in the same format.", "Click to add a video"};
    // Audio has no case of its own: it and any other type not listed above get the audio wording.
    default:
        return {"Add a valid audio clip recorded with the same device for Advance Repair. You can get it by:",
                "Exporting an audio clip previously recorded with the same device or re-recording new audio.",
                "Downloading an audio clip recorded with the same device from the internet or other sources.",
                "Use this valid audio clip as a sample to repair all audio files in the same format.", "Click to add auido"};
    }
}

// The text in black at alpha 0.6 with the first "mxf", in any letter case, in red.
QString highlightedMXF(const QString& text)
{
    // In "Add a valid MXF video" the match is at 12, so 12 characters stay black, the next three
    // turn red and the rest is black again. Each part is escaped by itself before it goes into its
    // span; escaping the joined string would destroy the markup.
    const qsizetype at = text.indexOf(QLatin1String("mxf"), 0, Qt::CaseInsensitive);
    const QString plain = QStringLiteral("<span style=\"color: rgba(0,0,0,0.6)\">%1</span>");
    if (at < 0)
        return plain.arg(text.toHtmlEscaped());
    return plain.arg(text.left(at).toHtmlEscaped()) + QStringLiteral("<span style=\"color: red\">%1</span>").arg(text.mid(at, 3).toHtmlEscaped())
           + plain.arg(text.mid(at + 3).toHtmlEscaped());
}

// Adds text to the end, keeping its colours; the font and paragraph style of the text so far stay.
void append(AttributedString& to, const AttributedString& tail)
{
    AttributedString joined(to.string() + tail.string());
    // While the target is still empty the tail supplies font and paragraph style, so the first
    // piece appended decides them for the whole text.
    const std::optional<QFont> font = to.isEmpty() ? tail.font() : to.font();
    if (font)
        joined.setFont(*font);
    const auto style = to.isEmpty() ? tail.paragraphStyle() : to.paragraphStyle();
    if (style)
        joined.setParagraphStyle(*style);
    for (const AttributedColorRun& run : to.colorRuns())
        joined.addForegroundColor(run.foreground, run.start, run.length);
    // Runs of the tail count from its own start and are moved by the length of the old text: with
    // 10 characters before it, a run at 2 lands at 12.
    for (const AttributedColorRun& run : tail.colorRuns())
        joined.addForegroundColor(run.foreground, to.string().size() + run.start, run.length);
    // Assigned last, because the offsets and runs above are still read from the old value.
    to = joined;
}

QLabel* wrapped(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

VyTButton* button(QWidget* parent, const QString& name)
{
    auto* b = new VyTButton(parent);
    b->setObjectName(name);
    return b;
}

// The jobs whose background block has not yet been released.
BlockCount g_runningJobs;

} // namespace

// Builds both pages once and wires the buttons, but leaves the wording to windowDidLoad, since
// that depends on the selected file, which is not known yet.
ProRepairWindowController::ProRepairWindowController()
{
    setObjectName(QStringLiteral("ProRepairWindowController"));
    setWindowTitle(localizedString("Advanced Repair"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_selectContainer = new QWidget(this);
    m_selectContainer->setObjectName(QStringLiteral("selectContainer"));
    m_selectContainer->setFixedSize(560, 340);
    auto* select = new QVBoxLayout(m_selectContainer);
    select->setContentsMargins(32, 24, 32, 24);
    m_titleText = wrapped(m_selectContainer, QStringLiteral("titleText"));
    m_titleText2 = wrapped(m_selectContainer, QStringLiteral("titleText2"));
    m_infoText1 = wrapped(m_selectContainer, QStringLiteral("infoText1"));
    m_infotText2 = wrapped(m_selectContainer, QStringLiteral("infotText2"));
    QFont titleFont = m_titleText->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(18);
    m_titleText->setFont(titleFont);
    for (QLabel* label : {m_titleText, m_titleText2, m_infoText1, m_infotText2})
        select->addWidget(label);
    auto* pathRow = new QHBoxLayout;
    m_selectFilePath = new QLineEdit(m_selectContainer);
    m_selectFilePath->setObjectName(QStringLiteral("selectFilePath"));
    // The field cannot be typed in, so its text changes only together with m_refFilePath in
    // browerAction. The tracking view placed on it turns a click on the field into the same action
    // as the button.
    m_selectFilePath->setReadOnly(true);
    m_selectFileTrack = new TrackingAreaView(m_selectFilePath);
    m_selectFileTrack->setObjectName(QStringLiteral("selectFileTrack"));
    m_selectFileTrack->setHandCursor(true);
    m_browerBtn = button(m_selectContainer, QStringLiteral("browerBtn"));
    pathRow->addWidget(m_selectFilePath, 1);
    pathRow->addWidget(m_browerBtn);
    select->addLayout(pathRow);
    auto* checkRow = new QHBoxLayout;
    m_checkBtn = new CheckBoxBtn(m_selectContainer);
    m_checkBtn->setObjectName(QStringLiteral("checkBtn"));
    m_checkMatchText = wrapped(m_selectContainer, QStringLiteral("checkMatchText"));
    m_checkBtnTitileTrack = new TrackingAreaView(m_checkMatchText);
    m_checkBtnTitileTrack->setObjectName(QStringLiteral("checkBtnTitileTrack"));
    checkRow->addWidget(m_checkBtn);
    checkRow->addWidget(m_checkMatchText, 1);
    select->addLayout(checkRow);
    select->addStretch();
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    m_cancelButton = button(m_selectContainer, QStringLiteral("cancelButton"));
    m_startButton = button(m_selectContainer, QStringLiteral("startButton"));
    actions->addWidget(m_cancelButton);
    actions->addWidget(m_startButton);
    select->addLayout(actions);

    m_progressContainer = new QWidget(this);
    m_progressContainer->setObjectName(QStringLiteral("progressContainer"));
    m_progressContainer->setFixedSize(560, 200);
    auto* running = new QVBoxLayout(m_progressContainer);
    running->setContentsMargins(32, 24, 32, 24);
    m_repairingFileText = wrapped(m_progressContainer, QStringLiteral("repairingFileText"));
    m_repairingIndexText = new QLabel(m_progressContainer);
    m_repairingIndexText->setObjectName(QStringLiteral("repairingIndexText"));
    m_progress = new VyTProgress(m_progressContainer);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setFixedHeight(8);
    m_progress->setCornerRadius(4);
    m_progress->setBackgroundColor(QColor(229, 232, 240));
    m_progress->setProgressColor(QColor(48, 133, 255));
    // The range 0 to 1 matches the fractions that runJob posts.
    m_progress->setMinValue(0);
    m_progress->setMaxValue(1);
    running->addWidget(m_repairingFileText);
    running->addWidget(m_repairingIndexText);
    running->addWidget(m_progress);
    running->addStretch();
    auto* stopRow = new QHBoxLayout;
    stopRow->addStretch();
    m_stopButtoon = button(m_progressContainer, QStringLiteral("stopButtoon"));
    stopRow->addWidget(m_stopButtoon);
    running->addLayout(stopRow);

    outer->addWidget(m_selectContainer);
    outer->addWidget(m_progressContainer);
    m_progressContainer->hide();
    m_currentPage = m_selectContainer;

    connect(m_browerBtn, &QAbstractButton::clicked, this, &ProRepairWindowController::browerAction);
    connect(m_startButton, &QAbstractButton::clicked, this, &ProRepairWindowController::startAction);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &ProRepairWindowController::cancelAction);
    connect(m_stopButtoon, &QAbstractButton::clicked, this, &ProRepairWindowController::stopAction);
    connect(m_checkBtn, &QAbstractButton::clicked, this, &ProRepairWindowController::checkAction);
}

ProRepairWindowController::~ProRepairWindowController() = default;

// Fills the pages on the first presentation; m_loaded makes later calls do nothing, so a selected
// file changed after that does not alter the texts.
void ProRepairWindowController::windowDidLoad()
{
    if (m_loaded)
        return;
    m_loaded = true;
    VyTButtonCustom::setUIGradient(*m_startButton);
    VyTButtonCustom::setUIGradient(*m_stopButtoon);
    VyTButtonCustom::setUIGrayColor(*m_cancelButton);
    m_startButton->setText(localizedString("Repair"));
    m_stopButtoon->setText(localizedString("Stop"));
    m_cancelButton->setText(localizedString("Cancel"));
    m_browerBtn->setButtonStyle(0);
    m_browerBtn->setCornerRadius(4);
    m_browerBtn->setTitleColors({QColor(Qt::white)});
    m_browerBtn->setButtonStateColors({QColor(152, 164, 197)});
    m_browerBtn->setText(localizedString("Browse"));
    for (VyTButton* b : {m_startButton, m_stopButtoon, m_cancelButton, m_browerBtn})
        VyTButtonCustom::updateLayout(*b);

    QPointer<ProRepairWindowController> self = this;
    m_checkBtnTitileTrack->setMouseDown([self] {
        // A click on the label toggles the box: state 1 becomes 0 and any other state becomes 1.
        if (self)
            self->m_checkBtn->setState(self->m_checkBtn->state() == 1 ? 0 : 1);
    });
    m_selectFileTrack->setMouseDown([self] {
        if (self)
            self->browerAction();
    });

    const auto selected = selectedFileModel();
    // Without a selected file the page falls back to the video wording; browerAction and
    // startAction then refuse to do anything.
    const RepairFileType fileType = selected ? selected->fileType() : VideoRepair;
    const QString extension = selected ? lowerSuffix(selected->filePath()) : QString();
    const PageTexts texts = pageTexts(fileType);
    m_titleText->setText(localizedString("Advanced Repair"));
    // An rsv video asks for an MXF sample instead of just any valid video, and the format's name
    // is coloured, which needs rich text.
    if (fileType == VideoRepair && extension == QLatin1String("rsv")) {
        m_titleText2->setTextFormat(Qt::RichText);
        m_titleText2->setText(highlightedMXF(
            localizedString("Add a valid MXF video created with the same device for Advanced Repair. You can get it by:")));
    } else {
        // Set explicitly so that the label shows the text literally and does not try to detect
        // markup in it.
        m_titleText2->setTextFormat(Qt::PlainText);
        m_titleText2->setText(localizedString(texts.titleText2));
    }
    m_infoText1->setText(localizedString(texts.infoText1));
    m_infotText2->setText(localizedString(texts.infotText2));
    m_checkMatchText->setText(localizedString(texts.checkMatchText));
    m_selectFilePath->setPlaceholderText(localizedString(texts.placeholder));
    m_checkBtn->setState(0);
    // An empty path also disables the start button until a sample has been chosen.
    setRefFilePath(QString());
    // When the selected file already has results, the box that extends the repair to the whole
    // list is hidden together with its label and click area. Its state was set to 0 just above, so
    // such a run covers the selected file alone. runJob uses the same comparison to pass over
    // files.
    const bool hasResults = selected && selected->fixResult() <= FixResult::QuickFiles;
    for (QWidget* widget : {static_cast<QWidget*>(m_checkBtn), static_cast<QWidget*>(m_checkMatchText),
                            static_cast<QWidget*>(m_checkBtnTitileTrack)})
        widget->setHidden(hasResults);
    showPage(m_selectContainer);
}

void ProRepairWindowController::showPage(QWidget* page)
{
    // The new page's size at once, the window's top edge kept.
    const QPoint topLeft = pos();
    for (QWidget* p : {m_selectContainer, m_progressContainer})
        p->setVisible(p == page);
    // Must follow what is visible: browerAction and reject decide by this pointer, not by asking
    // the widgets.
    m_currentPage = page;
    setFixedSize(page->size());
    if (isVisible())
        move(topLeft);
}

// The one place that changes the sample path, so the start button is enabled exactly when there is
// a path.
void ProRepairWindowController::setRefFilePath(const QString& path)
{
    m_refFilePath = path;
    m_startButton->setEnabled(!path.isEmpty());
}

void ProRepairWindowController::beginSheetCompletionHandler(Handler handler)
{
    // Done before presenting, so the sheet appears with its texts and at the first page's size.
    windowDidLoad();
    // The caller's handler also receives whether the box was ticked. The box is held weakly, so if
    // it is gone when the sheet completes, the answer is false instead of a read of a deleted
    // widget.
    QPointer<CheckBoxBtn> check = m_checkBtn;
    SheetWindowController::beginSheetCompletionHandler([handler = std::move(handler), check](qint64 response) {
        if (handler)
            handler(response, check && check->state() != 0);
    });
}

void ProRepairWindowController::checkAction()
{
    // Turns any ticked state other than 1 into 1, because startAction and the label's toggle
    // compare with exactly 1.
    if (m_checkBtn->state() != 0)
        m_checkBtn->setState(1);
}

void ProRepairWindowController::browerAction()
{
    // Ignores clicks that arrive while the sheet is ending or after the run has replaced the first
    // page, so the sample cannot change under a running job.
    if (isClosing() || m_currentPage != m_selectContainer)
        return;
    const auto selected = selectedFileModel();
    if (!selected)
        return;
    const QString extension = lowerSuffix(selected->filePath());
    const bool quickSucceeded = selected->firstFixResult() == FixResult::QuickFiles;
    GABuriedManager::defaultManager().proRepairAddMatchFileGA(extension, quickSucceeded);
    QPointer<ProRepairWindowController> self = this;
    // The panel answers through a callback, and the sheet may be gone by then, hence the weak
    // pointer. The extension and the earlier result are captured when the panel opens, so both
    // statistics calls describe the same file.
    AdvancedFixWindowController::openSamplePanel(this, selected->filePath(), [self, extension, quickSucceeded](const QString& path) {
        if (!self)
            return;
        self->m_selectFilePath->setText(path);
        self->m_selectFilePath->setToolTip(path);
        self->setRefFilePath(path);
        GABuriedManager::defaultManager().addRepairWindowGA(extension, quickSucceeded);
    });
}

void ProRepairWindowController::startAction()
{
    const auto selected = selectedFileModel();
    // An existing m_run blocks a second start. The remaining tests give runJob its preconditions:
    // a sample path that is not empty and a selected model that is not null.
    if (isClosing() || m_run || m_refFilePath.isEmpty() || !selected)
        return;
    m_allMode = m_checkBtn->state() == 1;
    GABuriedManager::defaultManager().proRepairAllGA(m_checkBtn->state(), lowerSuffix(selected->filePath()),
                                                     selected->firstFixResult() == FixResult::QuickFiles);
    // Everything the job needs is copied here on the main thread. The job and the stop handler
    // each hold the Run by shared pointer, so it outlives the sheet if the sheet goes first.
    auto run = std::make_shared<Run>();
    run->refFilePath = m_refFilePath;
    run->isSuccessProFix = selected->firstFixResult() == FixResult::QuickFiles;
    run->selected = selected;
    run->files = m_repairedViewModels;
    run->allMode = m_allMode;
    // Decided once on the main thread, so the index text keeps one language for the whole run.
    run->italian = languageFlag(QLocale::Italian);
    m_run = run;
    showPage(m_progressContainer);
    m_repairingFileText->setText(localizedString("Repairing:") + selected->filePath());
    m_repairingIndexText->setText(indexText(localizedString("%li/%.0f repaired"), 0, 1.0));
    m_progress->setProgressValue(0);
    QPointer<ProRepairWindowController> self = this;
    // Counted from the moment it is queued until the block is gone.
    auto running = g_runningJobs.hold();
    DispatchQueue::global().async([run, self, running] { runJob(run, self); });
}

// Blocks its caller until the engine returns, then reports success if there is at least one
// output. No value from the engine counts the same as an empty list. The result is known before
// the merge has run, so a caller must not expect the view model to be updated on return.
bool ProRepairWindowController::proFix(const Run& run, const std::shared_ptr<RepairedFileViewModel>& viewModel)
{
    if (!viewModel)
        return false;
    const auto returned = RepairFileManager::defaultManager().startProRepair(viewModel, run.refFilePath, run.isSuccessProFix);
    const QList<std::shared_ptr<FileModel>> outputs = returned.value_or(QList<std::shared_ptr<FileModel>>{});
    // The results page paints the view model's lists on the main thread: the merge goes there,
    // in order, ahead of anything the job posts later.
    DispatchQueue::main().async([viewModel, outputs] {
        // The current function is read when the merge runs, so the order of the previews follows
        // the page shown at that moment.
        takeProFixOutputs(viewModel, outputs, NavigationItemView::currentFunction());
    });
    return !outputs.isEmpty();
}

// Repairs one file outside the sheet's own run, on the calling thread. Its local Run only carries
// the two inputs proFix needs; no counter or stop flag takes part, and the merge still goes
// through the main queue.
bool ProRepairWindowController::startProFix(const std::shared_ptr<RepairedFileViewModel>& viewModel)
{
    Run run;
    const auto selected = selectedFileModel();
    run.refFilePath = m_refFilePath;
    run.isSuccessProFix = selected && selected->firstFixResult() == FixResult::QuickFiles;
    return proFix(run, viewModel);
}

void ProRepairWindowController::takeProFixOutputs(const std::shared_ptr<RepairedFileViewModel>& viewModel,
                                                  const QList<std::shared_ptr<FileModel>>& outputs, quint64 function)
{
    const auto model = viewModel ? viewModel->model() : nullptr;
    if (!model)
        return;
    // Taken before anything is appended, because it tells a first advanced result from a later
    // one.
    const qsizetype earlier = viewModel->proFixModels().size();
    if (!outputs.isEmpty())
        model->setIsExportSuccess(false);
    // First outputs for a file that the quick repair left without results: they replace the whole
    // preview list. With no outputs this branch changes nothing. After two outputs the file has
    // two previews, two entries in proFixModels and the result AdvancedFiles, so the next repair
    // takes the other branch.
    if (model->fixResult() == FixResult::QuickNone && earlier == 0) {
        if (!outputs.isEmpty()) {
            viewModel->previewModels().clear();
            for (const auto& output : outputs)
                viewModel->proFixModels().append(std::make_shared<PreviewViewModel>(output));
            model->setFixResult(FixResult::AdvancedFiles);
        }
        for (const auto& output : outputs) {
            // The preview gets a wrapper of its own, separate from the one in proFixModels, so its
            // flags are independent. Both wrap the same output model, which is what sortProFixFile
            // later uses to pair them.
            auto preview = std::make_shared<PreviewViewModel>(output);
            preview->setIsProFixFile(true);
            viewModel->previewModels().append(preview);
        }
    } else {
        if (!outputs.isEmpty())
            model->setFixResult(FixResult::AdvancedFiles);
        // Existing previews are kept here and the new ones are grouped with them. This also runs
        // without outputs, in which case earlier advanced previews are only flagged and moved to
        // the front.
        sortProFixFile(*viewModel, outputs, function);
    }
    if (outputs.isEmpty())
        return;
    // The new outputs are the model's results from now on: exportable, guarded by the quit
    // warning and kept in the run's history, as after an advanced repair from the card.
    model->setAdvanceRepairedFiles(model->advanceRepairedFiles() + outputs);
    RepairFileManager::defaultManager().addRuntimeRepairedModel(model);
}

// Collects the earlier advanced previews, adds the new ones and puts the group ahead of all other
// previews, which keep their order among themselves.
void ProRepairWindowController::sortProFixFile(RepairedFileViewModel& viewModel, const QList<std::shared_ptr<FileModel>>& outputs,
                                               quint64 function)
{
    QList<std::shared_ptr<FileModel>> earlierModels;
    for (const auto& entry : viewModel.proFixModels())
        earlierModels << entry->model();
    QList<std::shared_ptr<PreviewViewModel>> working;
    auto& previews = viewModel.previewModels();
    for (auto it = previews.begin(); it != previews.end();) {
        // Compared by the shared model's pointer, since the wrappers in the two lists are
        // different objects and would not match.
        if (earlierModels.contains((*it)->model())) {
            (*it)->setIsProFixFile(true);
            working.append(*it);
            // erase returns the next element, so this branch must not advance the iterator as
            // well, or a neighbour would be skipped.
            it = previews.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& output : outputs)
        viewModel.proFixModels().append(std::make_shared<PreviewViewModel>(output));
    const bool pictures = function == VideoRepair || function == PhotoRepair;
    for (const auto& output : outputs) {
        auto preview = std::make_shared<PreviewViewModel>(output);
        // A new preview joins as selected when the whole file is in select state 1, so the file
        // and its previews agree.
        if (viewModel.selectState() == 1)
            preview->setSelectState(1);
        preview->setIsProFixFile(true);
        // With an earlier A and new outputs B and C, other kinds end as C, B, A, the newest first.
        // Videos and photos keep A, B, C here, because the sort below decides their order.
        if (pictures)
            working.append(preview);
        else
            working.prepend(preview);
    }
    if (pictures) {
        // Largest dimensions first, and a missing model counts as 0. Being stable, the sort leaves
        // equals as they were: A 100, B 300, C 100 becomes B, A, C.
        std::stable_sort(working.begin(), working.end(), [](const auto& a, const auto& b) {
            return (a->model() ? a->model()->dimensionsSize() : 0) > (b->model() ? b->model()->dimensionsSize() : 0);
        });
    }
    previews = working + previews;
}

// The body of the background job. It may not touch widgets directly, so each change of the sheet
// is posted to the main queue, which also keeps the posts in the order in which the job made them.
void ProRepairWindowController::runJob(const std::shared_ptr<Run>& run, QPointer<ProRepairWindowController> sheet)
{
    RepairFileManager& engine = RepairFileManager::defaultManager();
    if (!run->allMode) {
        DispatchQueue::main().async([run, sheet] {
            if (!sheet)
                return;
            if (run->italian)
                sheet->m_repairingIndexText->setText(indexText(QStringLiteral("%li/%.0f riparato"), 0, 1.0));
            for (int i = 0; i < 100; ++i)
                sheet->m_progress->setProgressValue(sheet->m_progress->progressValue() + 0.01);
        });
        // proFix posts its merge before it returns, so the end block queued below runs after it,
        // and the outputs are in the view model by the time the sheet ends.
        const bool ok = proFix(*run, run->selected);
        engine.killServer(run->selected->fileType());
        DispatchQueue::main().async([run, sheet, ok] {
            if (sheet) {
                // An open stop question is closed before the sheet it belongs to.
                if (sheet->m_stopAlert)
                    sheet->m_stopAlert->closeAction();
                // A confirmed stop may already have ended the sheet, and it must not be ended
                // twice.
                if (!sheet->isClosing())
                    sheet->SheetWindowController::rightButtonAction();
            }
            run->ended = true;
            // Success needs no message in this mode; only a failure opens an alert, and it does so
            // even if the sheet is gone.
            if (ok)
                return;
            const Kind kind = kindOfFunction(NavigationItemView::currentFunction());
            const QString failure = localizedString(englishLines(kind).failedOne).replace(QLatin1String("%li"), QStringLiteral("1"));
            // Photos and videos add the advice to try another sample to the failure line, while
            // documents and audio show the failure alone.
            const QString message = kind == Kind::Document || kind == Kind::Audio
                                        ? failure
                                        : QStringLiteral("%1,%2").arg(failure, localizedString(englishLines(kind).hint));
            AlertWindowController::alertWithMiddleMessage(message, localizedString("OK"), QString(), 6)
                ->beginSheetCompletionHandler([](qint64) {});
        });
        return;
    }

    // The walk repairs every file without results; the total counts exactly those, so the index
    // never passes it and an unlisted format still reads sensibly.
    double total = 0;
    for (const auto& file : run->files) {
        if (file && file->fixResult() >= FixResult::QuickNone)
            ++total;
    }
    // Counts files tried, not list positions. With one finished file followed by two without
    // results the total is 2, and the texts read 0/2, 0/2, 1/2.
    qint64 index = 0;
    for (const auto& file : run->files) {
        // Looked at between files only; a repair already under way is left to the stopRepair call
        // in stopAction's handler.
        if (run->isStop)
            break;
        if (!file)
            continue;
        const QString path = file->filePath();
        // Path, index and total are captured by value, because the loop has usually moved on by
        // the time the block runs.
        DispatchQueue::main().async([run, sheet, path, index, total] {
            if (!sheet)
                return;
            sheet->m_repairingFileText->setText(localizedString("Repairing:") + path);
            sheet->m_repairingIndexText->setText(
                indexText(run->italian ? QStringLiteral("%li/%.0f riparati") : localizedString("%li/%.0f repaired"), index, total));
        });
        // The name of a file with results is still shown, but it moves neither the index nor the
        // bar.
        if (file->fixResult() <= FixResult::QuickFiles)
            continue;
        const bool ok = proFix(*run, file);
        // Half a step is added, so the bar sits in the middle of each file's share: with a total
        // of 4 the values are 0.125, 0.375, 0.625 and 0.875. The total is not zero here, since a
        // file that gets this far was among those counted above.
        const double value = (index + 0.5) / total;
        DispatchQueue::main().async([sheet, value] {
            if (sheet)
                sheet->m_progress->setProgressValue(value);
        });
        ++index;
        if (ok)
            ++run->successCount;
        else
            ++run->failCount;
    }
    // Placed before the stop test so that it happens after a stopped walk too. The first file's
    // type stands for the whole list.
    if (!run->files.isEmpty() && run->files.first())
        engine.killServer(run->files.first()->fileType());
    // After a stop, the handler in stopAction shows the counts, so the job ends without a summary.
    if (run->isStop)
        return;
    DispatchQueue::main().async([run, sheet] {
        // A stop confirmed while this was queued has already ended the run and shown its counts.
        if (run->isStop || run->ended)
            return;
        // Set before the stop question is dismissed: that alert's handler sees it and returns
        // without stopping or reporting anything.
        run->ended = true;
        if (sheet) {
            if (sheet->m_stopAlert)
                sheet->m_stopAlert->rightButtonAction();
            if (!sheet->isClosing())
                sheet->SheetWindowController::rightButtonAction();
        }
        // Outside the sheet test on purpose, so the result is reported even when the sheet has
        // gone.
        showSummary(run->successCount, run->failCount);
    });
}

void ProRepairWindowController::showSummary(quint64 success, quint64 fail)
{
    // With no file tried there is nothing to report, as after a stop during the very first repair,
    // and no alert appears.
    if (success == 0 && fail == 0)
        return;
    AlertWindowController::alertWithAttributedMessage(repairResultString(success, fail), localizedString("View Results"),
                                                      QString(), fail == 0 ? 1 : 6)
        ->beginSheetCompletionHandler({});
}

// Asks before stopping. The job goes on while the question is open, so the run may end by itself
// first; a question already open blocks a second one.
void ProRepairWindowController::stopAction()
{
    if (isClosing() || !m_run || m_stopAlert)
        return;
    const char* text = nullptr;
    switch (NavigationItemView::currentFunction()) {
    case VideoRepair:
        text = "Advanced Repair allows you to repair corrupted videos more effectively. Are you sure you want to cancel the repair?";
        break;
    case DocumentRepair:
        text = "Advanced Repair allows you to repair corrupted files more effectively. Are you sure you want to stop the repair?";
        break;
    case AudioRepair:
        text = "Advanced Repair allows you to repair corrupted audio more effectively. Are you sure you want to stop the repair?";
        break;
    // Photos and any function not listed above share this wording.
    default:
        text = "Advanced Repair allows you to repair corrupted photos more effectively. Are you sure you want to cancel the repair?";
        break;
    }
    auto* alert = AlertWindowController::alertWithMiddleMessage(localizedString(text), localizedString("Cancel"),
                                                                localizedString("Stop"), 5);
    m_stopAlert = alert;
    QPointer<ProRepairWindowController> self = this;
    const auto run = m_run;
    // Holds the Run strongly and the sheet weakly, because the answer still has to reach the job
    // when the sheet no longer exists.
    alert->beginSheetCompletionHandler([self, run](qint64 response) {
        // Cleared whatever the answer was, so that after Cancel the question can be asked again.
        if (self)
            self->m_stopAlert.clear();
        // Only -1 stops the run. Any other answer, or one that comes after the run has ended,
        // leaves everything as it is.
        if (response != -1 || run->ended)
            return;
        // Raised before stopRepair, so that when the interrupted call returns, the job's next look
        // at the flag ends the walk.
        run->isStop = true;
        // The counts reached so far: the file whose call the stop releases is not counted.
        const quint64 success = run->successCount;
        const quint64 fail = run->failCount;
        RepairFileManager::defaultManager().stopRepair();
        // In all-files mode the job stays silent after a stop, so the sheet is ended and the
        // counts are shown here. Setting ended keeps a finish block that was already queued from
        // showing them again.
        if (run->allMode) {
            run->ended = true;
            if (self && !self->isClosing())
                self->SheetWindowController::rightButtonAction();
            showSummary(success, fail);
        }
        if (self && !self->isClosing())
            self->SheetWindowController::rightButtonAction();
    });
}

void ProRepairWindowController::cancelAction()
{
    // Cancelling belongs to the first page only; once a run exists, the way out is stopAction with
    // its question.
    if (isClosing() || m_run)
        return;
    closeAction();
}

// The common exit for closing requests: on the progress page it asks whether to stop, on the first
// page it cancels.
void ProRepairWindowController::reject()
{
    if (m_currentPage == m_progressContainer)
        stopAction();
    else
        cancelAction();
}

void ProRepairWindowController::closeEvent(QCloseEvent* event)
{
    // Lets the window close only when the sheet is already ending. Otherwise the request is
    // refused and sent through reject, so closing the window cannot drop a running repair without
    // the question.
    if (isClosing()) {
        SheetWindowController::closeEvent(event);
        return;
    }
    event->ignore();
    reject();
}

// Builds the summary from one sentence for the successes and one for the failures; a count of zero
// leaves its sentence out, and two zeros give an empty text.
AttributedString ProRepairWindowController::repairResultString(quint64 success, quint64 fail)
{
    const Kind kind = kindOfFunction(NavigationItemView::currentFunction());
    const bool portuguese = languageFlag(QLocale::Portuguese);
    const bool italian = !portuguese && languageFlag(QLocale::Italian);
    const Lines english = englishLines(kind);
    // Chooses singular for exactly 1 and plural for everything else. The literals hold accented
    // letters, so they are read as UTF-8.
    const auto pick = [](quint64 n, const char* one, const char* many) { return QString::fromUtf8(n == 1 ? one : many); };
    QString repaired = localizedString(success == 1 ? english.repairedOne : english.repairedMany);
    QString failed = localizedString(fail == 1 ? english.failedOne : english.failedMany);
    // Documents and audio bring some Portuguese and Italian sentences of their own, which replace
    // the localized ones. Photos and videos keep what localizedString returned.
    if (kind == Kind::Document && portuguese) {
        repaired = pick(success, "%li arquivo reparado com sucesso.", "%li arquivos reparados com sucesso.");
        failed = pick(fail, "%li arquivo falha no reparo.", "%li arquivos falham no reparo.");
    } else if (kind == Kind::Document && italian) {
        repaired = pick(success, "%li file riparato con successo.", "%li file riparati con successo.");
        failed = pick(fail, "%li file riparato da riparare.", "%li file riparati da riparare.");
    } else if (kind == Kind::Audio && portuguese) {
        repaired = pick(success, "%li arquivo de áudio reparado com sucesso.", "%li arquivos de áudio reparados com sucesso.");
        failed = pick(fail, "%li arquivo de áudio falha no reparo.", "%li arquivos de áudio falham no reparo.");
    } else if (kind == Kind::Audio && italian) {
        repaired = pick(success, "%li file audio riparato con successo.", "%li file audio riparati con successo.");
    }
    AttributedString out;
    if (success != 0) {
        append(out, StringRepair::numberHighlightAttributedStringWithFormat(repaired, qint64(success)));
        append(out, AttributedString(QStringLiteral(" ")));
    }
    if (fail != 0) {
        append(out, StringRepair::numberHighlightAttributedStringWithFormat(failed, qint64(fail)));
        append(out, AttributedString(QStringLiteral(" ")));
        append(out, AttributedString(QStringLiteral("\n") + (english.hint[0] ? localizedString(english.hint) : QString())));
    }
    return out;
}

// Counts queued jobs as well as running ones. It can still be above zero after a sheet has ended,
// because the job's block may take longer to finish than the sheet.
qint32 ProRepairWindowController::runningJobs()
{
    return g_runningJobs.value();
}

// Before the first start there is no Run, and these accessors answer false or 0.
bool ProRepairWindowController::isStop() const { return m_run && m_run->isStop; }
quint64 ProRepairWindowController::successCount() const { return m_run ? m_run->successCount.load() : 0; }
quint64 ProRepairWindowController::failCount() const { return m_run ? m_run->failCount.load() : 0; }
AlertWindowController* ProRepairWindowController::stopAlert() const { return m_stopAlert; }
