/*
 * Sets up the main window, decides what a close request does and packs the log folder for crash
 * reports. A close request never closes the window directly: it opens a sheet and is answered with
 * false, and the exit happens later, when the sheet's completion handler calls
 * terminateApplicationAfterConfirmedExit. The constructor registers the window and the crash
 * reporter delegate globally before it creates the content, and the destructor withdraws those two
 * if they still point here.
 */
#include "MainWindowControler.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <ZoDuzeDod/VyLog.h>
#include <zip.h>

#include "Dispatch.h"
#include "ShellApplication.h"
#include "ShellServices.h"
#include "Utilities/Localization.h"
#include "Utilities/QeLog.h"
#include "Utilities/Utilities.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExitProgramAlertWindowController.h"
#include "WindowController/TitleBarlessWindow.h"

#include <list>

namespace {


// Writes the folder, by its name, into a new archive at archivePath; the archive itself is left
// out. Files are read whole first, so a log that grows meanwhile cannot break the archive.
bool zipFolder(const QString& folder, const QString& archivePath)
{
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even when an older one is still at the path, so
    // stale entries cannot survive.
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    const QString folderName = QFileInfo(folder).fileName();
    std::list<QByteArray> contents; // alive until zip_close reads them
    bool ok = zip_dir_add(archive, QFile::encodeName(folderName).constData(), ZIP_FL_ENC_UTF_8) >= 0;
    // Links are left out so that the archive holds only what really lies in the folder; hidden
    // files are included.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (ok && it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || QFileInfo(path).absoluteFilePath() == QFileInfo(archivePath).absoluteFilePath())
            continue;
        // Entry names start with the folder's own name: for the folder /a/logs, the file
        // /a/logs/x/y.log becomes "logs/x/y.log".
        const QByteArray name = (folderName + QLatin1Char('/') + QDir(folder).relativeFilePath(path)).toUtf8();
        if (info.isDir()) {
            ok = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8) >= 0;
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue; // a file we cannot read is not worth losing the whole archive
        contents.push_back(file.readAll());
        // The final 0 leaves the bytes in our ownership, and libzip keeps only the pointer. It
        // must therefore point into the list, not into a temporary that dies with this loop pass.
        zip_source_t* source = zip_source_buffer(archive, contents.back().constData(), zip_uint64_t(contents.back().size()), 0);
        // libzip takes over the source only when the add succeeds; after a failure it is still
        // ours to free.
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (source)
                zip_source_free(source);
            ok = false;
        }
    }
    if (!ok) {
        zip_discard(archive);
        QFile::remove(archivePath);
        return false;
    }
    // The entries are read and written during this call, so a full disk, for instance, shows up in
    // its result and not in the loop above.
    return zip_close(archive) == 0;
}

} // namespace

MainWindowControler::MainWindowControler(std::shared_ptr<ShellServices> services, QObject* parent)
    : QObject(parent)
    , m_services(services ? std::move(services) : ShellServices::shared())
    , m_window(std::make_unique<TitleBarlessWindow>())
{
    QString title = Utilities::bundelName();
    if (title.isEmpty())
        title = QStringLiteral("Mendquill");
    m_window->setWindowTitle(title);
    m_window->resize(1200, 760);
    m_window->setShouldCloseHandler([this] { return windowShouldClose(); });
    // Runs before the content is created, so code in the main view controller's construction can
    // already find the main window through Utilities.
    windowDidLoad();
    m_mainViewController = new MainViewController;
    setContentView(m_mainViewController->view());
}

MainWindowControler::~MainWindowControler()
{
    // Both registrations are compared first: if another controller has registered itself since,
    // its entries must stay.
    CrashReporter& reporter = CrashReporter::sharedManager();
    if (reporter.delegate() == this)
        reporter.setDelegate(nullptr);
    if (Utilities::mainWindow() == m_window.get())
        Utilities::setMainWindow(nullptr);
}

TitleBarlessWindow* MainWindowControler::window() const
{
    return m_window.get();
}

MainViewController* MainWindowControler::mainViewController() const
{
    return m_mainViewController;
}

void MainWindowControler::setContentView(QWidget* view)
{
    m_window->setCentralWidget(view);
}

void MainWindowControler::windowDidLoad()
{
    Utilities::setMainWindow(m_window.get());
    // Transparent, draggable, controls 8 px lower, no full-screen control: TitleBarlessWindow
    // does all but the offset.
    m_window->setTopOffset(8);
    if (ShellApplication* application = ShellApplication::current())
        application->setMainWindowController(this);

    // The settings and the delegate are in place before start(), so the reporter has them from its
    // first action.
    CrashReporter& reporter = CrashReporter::sharedManager();
    reporter.setAutoSubmitCrashReport(true);
    reporter.setAskUserDetails(false);
    reporter.setDelegate(this);
    reporter.start();
}

// The click is recorded before any question is asked, so it counts even when the user then stays.
bool MainWindowControler::windowShouldClose()
{
    m_services->titleBarCloseGa();
    return isWindowShouldClose();
}

bool MainWindowControler::isWindowShouldClose()
{
    if (m_services->hasUnexportedRepairedFiles()) {
        AlertWindowController* alert = AlertWindowController::alertWithMessage(
            localizedString("You have unsaved repaired files. Exit anyway?"), localizedString("Continue Processing"),
            localizedString("Exit Anyway"), 4);
        // Here the response -1 means exit, whereas in the sheet of popExitProgramAlert 1 means
        // exit and -1 feedback. The two handlers cannot be swapped or merged.
        alert->beginSheetCompletionHandler([this](qint64 response) {
            if (response == -1)
                terminateApplicationAfterConfirmedExit();
        });
        return false;
    }
    return popExitProgramAlert();
}

// The exit event goes out first, since nothing after a termination can be relied on to run.
// Without a ShellApplication the services end the program instead.
void MainWindowControler::terminateApplicationAfterConfirmedExit()
{
    m_services->exitGa();
    if (ShellApplication* application = ShellApplication::current())
        application->terminate();
    else
        m_services->terminate(0);
}

// Always returns false, as the answer comes later through the completion handler.
bool MainWindowControler::popExitProgramAlert()
{
    QString message = localizedString("Exit Program?");
    QString subMessage = localizedString("The repair may be interrupted and the repaired files will not be saved if you exit.");
    // Page type 2 selects the colouring question and is tested before 1, so photo 1 with video 2
    // asks about colouring. Both special messages stand alone, hence the cleared second text.
    if (Utilities::isEnhancing()) {
        const qint64 photo = Utilities::imagePageType();
        const qint64 video = Utilities::videoPageType();
        // Colouring wins when both pages report: its test comes last.
        if (photo == 2 || video == 2) {
            message = localizedString("There are files waiting to be colored. Are you sure you want to close the program?");
            subMessage.clear();
        } else if (photo == 1 || video == 1) {
            message = localizedString("There are files waiting to be enhanced. Are you sure you want to close the program?");
            subMessage.clear();
        }
        // Any other page: the general question, so the window can still be closed.
    }
    ExitProgramAlertWindowController* alert = ExitProgramAlertWindowController::alertWithMessage(
        message, subMessage, localizedString("Feedback"), localizedString("Exit"));
    alert->setFeedbackAction([] { ShellServices::shared()->showFeedBack(); });
    alert->beginSheetCompletionHandler([this](qint64 response) {
        if (response == 1) {
            terminateApplicationAfterConfirmedExit();
        } else if (response == -1) {
            // The task holds its own share of the services and not this, so it stays valid if the
            // controller is gone by the time the main queue runs it.
            DispatchQueue::main().async([services = m_services] { services->clickFeedbackFromExit(); });
        }
    });
    return false;
}

// The list has one element even when there is no log folder or packing fails; that element is then
// a default-constructed attachment.
QList<CrashReportAttachment> MainWindowControler::attachmentsForCrashReporter(CrashReporter&)
{
    return {logArchiveAttachment(VyLog::shared().logPath())};
}

CrashReportAttachment MainWindowControler::logArchiveAttachment(const QString& logFolder)
{
    if (logFolder.isEmpty() || !QFileInfo(logFolder).isDir())
        return {};
    const QString archivePath = logFolder + QStringLiteral("/log2upload.zip");
    // exists() follows links and is false for one whose target is gone, so isSymLink() is needed
    // to catch it. Removing a link deletes the link, not its target.
    if (QFileInfo::exists(archivePath) || QFileInfo(archivePath).isSymLink()) {
        if (!QFile::remove(archivePath))
            QeLogError(QStringLiteral("Cannot remove the old log archive %1").arg(archivePath));
    }
    if (!zipFolder(logFolder, archivePath)) {
        QeLogError(QStringLiteral("Cannot archive the log folder %1").arg(logFolder));
        return {};
    }
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly))
        return {};
    // The whole archive is read into memory, and the file stays in the log folder until the next
    // call replaces it.
    return CrashReportAttachment{QStringLiteral("Log.zip"), archive.readAll(), QStringLiteral("application/octet-stream")};
}

bool MainWindowControler::getIsEnhancedFile()
{
    return Utilities::isEnhancedFile();
}

void MainWindowControler::setIsEnhancedFile(qint64 value)
{
    // Any nonzero value counts as true, so 2 is stored like 1 and the getter cannot tell them
    // apart.
    Utilities::setIsEnhancedFile(value != 0);
}
