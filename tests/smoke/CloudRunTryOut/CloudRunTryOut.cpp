// A cloud video run as a new user meets it, under a display:
//   tests/support/with-xvfb -s "-screen 0 1440x900x24" <build>/bin/CloudRunTryOut <folder for the grabs>
// The stand-ins are started as the README says: s3rver with node, then
// <build>/tests/FakeCloudService --storage <s3rver> --result <a video>, which is also the account
// service; the bundle's "AccountServerURL" names it. In the application's window: AI Enhancer,
// the video card (its Download installs the video package from the build), the add button and a
// clip picked in the file dialog.
// 0. The pointer rests on the "Cloud Enhancement" tile: its tip shows (grabbed); the pointer
//    leaves and the tip goes. A click chooses the mode.
// 1. With the shipped settings Start says "Network error. Cloud Enhancement is unavailable." and
//    no request reaches the service.
// 2. "CloudEnhanceHost" written into ZoDuzeDodConfig.json of the settings folder, AutoSave's folder
//    chosen through "Other file path": Start asks for a sign-in, the e-mail and password are
//    typed, Start again climbs to 100 % (grabbed at 55 %); the stored object equals the clip, and
//    the export sheet saves the enhanced video into the chosen folder, equal to what the service
//    served; the source is untouched.
// 3. At another output size, a run whose service goes "down" after the job was made: "Network
//    error. Unable to export video." (grabbed); "up" again and the run finishes, with no second
//    upload.
// 4. At a third size, a run stopped from the card: the job is cancelled on the service, no message.
// 5. AutoSave switched off: the run ends on "1/1" and Export without downloading anything; Export,
//    a folder in the dialog, the sheet's progress and "Save Completed"; the file equals the result.
// 6. At the fourth size, the service goes "down" after the job was made and stays down: after the
//    fifth re-check the local engine enhances the clip, which is saved at twice its size; nothing
//    is fetched from the cloud.
// Clicks, pointer moves and keys go to the widgets as a user's would. Exits non-zero when a step
// does not happen.
#include "Bundle.h"
#include "Model/FileModel.h"
#include "Model/ModelHttpHelper.h"
#include "PrivateHome.h"
#include "RealFixtures.h"
#include "SecretStore.h"
#include "TestPaths.h"
#include "TryOutSupport.h"
#include "URLSession.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "CustomUI/Button/IOSSytleSwitchBotton.h"
#include "CustomUI/View/GradientProgressView.h"
#include "Manager/CloudEnhanceTaskContext.h"
#include "ViewController/EnhancedFileViewController/CloudEnhanceTipPresenter.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/ExportPathComboBoxView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "ViewController/EnhancedFileViewController/Views/ExportPathItemView.h"
#include "ViewController/EnhancedFileViewController/Views/ExportPathWindowController.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/NavigationViewController/NavigationViewController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

#include <AccountStandIn/AccountWindow.h>
#include <QeAccountKit/QeAcountCenter.h>
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>

#include <QAbstractButton>
#include <QCursor>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

using namespace TryOut;

// A reference, not a copy: when main assigns the folder from the command line to it, the setting
// behind TryOut::outputFolder() changes too. A plain QString here would leave that setting as it
// was.
QString& out = TryOut::outputFolder();

// Alerts are matched against these two texts with contains(), so wording changed in the
// application must be changed here too. The first text is expected when no run could start, the
// second when the service is lost during a run.
const QString kUnavailable = QStringLiteral("Network error. Cloud Enhancement is unavailable.");
const QString kUnableToExport = QStringLiteral("Network error. Unable to export video.");

// The fake cloud service as a process: its port, and the requests it printed.
struct CloudServiceProcess
{
    QProcess process;
    // 0 means the service has not printed its port yet; start() waits for it to change.
    quint16 port = 0;
    // Grows only at the end and is never cleared, so its size at some moment serves as a bookmark.
    // The steps in main note it before they press Start and count only from there on.
    QStringList requests;

    // The reader is connected before the process starts, so the port line cannot arrive unread.
    // The port is set from the event loop while waitFor runs; a program that cannot be started
    // shows up as a timeout after 10 seconds and returns false.
    bool start(const QString& program, const QStringList& arguments)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            // One signal may bring several lines or only part of one. Whole lines are taken until
            // none is left, and a partial line stays in the process's buffer until its newline has
            // come.
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                // "port 45123" gives 45123 and "request POST /v1/job" is kept as "POST /v1/job". A
                // port that does not parse gives 0, which start() still reads as not printed yet.
                if (line.startsWith(QLatin1String("port ")))
                    port = quint16(line.mid(5).toUInt());
                else if (line.startsWith(QLatin1String("request ")))
                    requests << line.mid(8);
            }
        });
        process.start(program, arguments);
        return waitFor([this] { return port != 0; }, 10000);
    }
    // Sends a one-line command such as "down" on the service's standard input. It returns once the
    // line is written, not once the service has acted on it, so a caller has to wait for the
    // effect on the page or in requests.
    void say(const char* line)
    {
        process.write(QByteArray(line) + '\n');
        process.waitForBytesWritten(1000);
        step(QStringLiteral("service: %1").arg(QString::fromLatin1(line)));
    }
    // Compares whole request lines, so "POST /v1/job" does not count "POST /v1/job/cancel". The
    // count starts at the index from; with a bookmark equal to the list's size it is 0.
    int count(const QString& request, qsizetype from = 0) const
    {
        int n = 0;
        for (qsizetype i = from; i < requests.size(); ++i)
            n += requests[i] == request;
        return n;
    }
    bool stop()
    {
        // Closing standard input ends the channel that say() writes to, so no command can follow.
        // The process gets 5 seconds to leave by itself before it is killed.
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        return process.waitForFinished(3000);
    }
};

// One connection attempt of at most 200 ms; the socket closes again when the function returns.
// main repeats it through waitFor to learn when s3rver is ready, since it reads no port line from
// that process.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// The alert on screen reading text, if any.
AlertWindowController* alertSaying(const QString& text)
{
    // Looks through the top-level windows each time and keeps no pointer between calls, so an
    // alert that was closed is not found again. Any string contains the empty one, so
    // alertSaying(QString()) finds whichever alert is visible; the waiting loops use that to stop
    // on an unexpected message.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* alert = qobject_cast<AlertWindowController*>(widget);
        if (alert && alert->isVisible() && alertText(alert).contains(text))
            return alert;
    }
    return nullptr;
}

// The alert's button whose title is text.
QAbstractButton* alertButton(AlertWindowController* alert, const QString& text)
{
    // The casts give the braced list one element type. A button that is null or hidden is passed
    // over, and the title has to match exactly.
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(alert->leftButton()), static_cast<QAbstractButton*>(alert->rightButton())}) {
        if (button && button->isVisible() && button->text() == text)
            return button;
    }
    return nullptr;
}

// Answers the alert with its button titled text; false when it has none.
bool press(AlertWindowController* alert, const QString& text)
{
    // A null alert is accepted, so the result of alertSaying() can be passed straight in; the
    // answer is then false, as for a missing button.
    QAbstractButton* button = alert ? alertButton(alert, text) : nullptr;
    if (!button)
        return false;
    click(button);
    return true;
}

// A run counts as over only when three things are clear: the enhancing flag, the task context and
// the check that precedes a cloud run. A run that waits for a lost service is therefore not over,
// which step 3 relies on.
bool runIsOver(EnhancedFileViewController* page)
{
    return !page->isEnhancing() && !page->cloudEnhanceTaskContext() && !page->isCloudEnhancePreflightInFlight();
}

// Cuts the last character off the text on the page and reads the rest: "55%" gives 55. Text that
// is not a number gives 0, so a test such as >= 20 simply does not hold yet.
int percentShown(EnhancedFileViewController* page)
{
    QString text = page->enhanceProgress()->text();
    text.chop(1);
    return text.toInt();
}

// The visible button under root titled text, if any.
QAbstractButton* buttonTitled(QWidget* root, const QString& text)
{
    // Searches the whole tree under root. isVisible() is also false for a child of a hidden
    // parent, so a button of the same title on a pane that is not showing is left out.
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->text() == text)
            return button;
    }
    return nullptr;
}

// The visible label under root reading text, if any.
QLabel* labelReading(QWidget* root, const QString& text)
{
    // The whole text must match. The steps use it as a yes-or-no test for "Save Completed" on the
    // export sheet.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text)
            return label;
    }
    return nullptr;
}

// The percentages the page shows until the run is over or an alert comes up; grabs the screen
// once at grabAt.
QStringList followRun(EnhancedFileViewController* page, const QString& grabAt = {}, const QString& grabName = {})
{
    // Adds a text only when it differs from the last one, so 54%, 54%, 55% becomes 54%, 55%. The
    // text is taken before the end of the run is tested, which is why the closing value is in the
    // list and callers can check that it is 100%.
    QStringList seen;
    bool grabbed = false;
    waitFor([&] {
        const QString text = page->enhanceProgress()->text();
        if (seen.isEmpty() || seen.constLast() != text)
            seen << text;
        if (!grabbed && !grabAt.isEmpty() && text == grabAt) {
            grabScreen(grabName, 100);
            grabbed = true;
        }
        // An alert ends the wait as well, since a run that shows one may not end by itself. The
        // caller cannot tell from the list which of the two happened and has to look for an alert
        // afterwards; an alert left open from before would end the wait at once.
        return runIsOver(page) || alertSaying(QString()) != nullptr;
    }, 180000);
    return seen;
}

// The export sheet on screen until it finishes: its progress values as seen (in percent), the
// screen grabbed while it shows progress and once it is done. Null when no sheet came.
ExportWindowController* followExportSheet(const QString& grabName, QList<int>* progress = nullptr, int ms = 120000)
{
    // With AutoSave on nobody opens this sheet by hand, so its arrival is waited for. After that
    // the sheet is returned even when ms runs out before the finish pane shows; callers therefore
    // check for "Save Completed" themselves.
    if (!waitFor([] { return shown<ExportWindowController>() != nullptr; }, 15000))
        return nullptr;
    ExportWindowController* sheet = shown<ExportWindowController>();
    auto* bar = sheet->findChild<GradientProgressView*>();
    bool grabbedProgress = false;
    waitFor([&] {
        // Rounds to whole percent: 0.556 becomes 55.6, then 56.1 with the half added, and is cut
        // to 56. Without a progress bar the value is -1, which never satisfies the test for the
        // progress grab.
        const int percent = bar ? int(bar->progress() * 100 + 0.5) : -1;
        // progress may be null when the caller does not want the values. Repeats are dropped, and
        // nothing is added once the finish pane shows.
        if (progress && !sheet->showsFinishPane() && (progress->isEmpty() || progress->constLast() != percent))
            *progress << percent;
        // Grabs once, and only strictly between 0 and 100, so that the picture shows a bar partly
        // filled.
        if (!grabbedProgress && !sheet->showsFinishPane() && percent > 0 && percent < 100) {
            grabScreen(grabName + QStringLiteral("-progress"), 0);
            grabbedProgress = true;
        }
        return sheet->showsFinishPane();
    }, ms);
    grabScreen(grabName, 300);
    return sheet;
}

// Closes the finished export sheet with its OK button, as a user would.
bool closeExportSheet(ExportWindowController* sheet)
{
    // When no visible OK button is found the sheet is rejected instead, so that it does not stay
    // in front of the page for the next step. Either way the result tells whether the sheet is
    // gone.
    QAbstractButton* ok = buttonTitled(sheet, QStringLiteral("OK"));
    if (ok)
        click(ok);
    else
        sheet->reject();
    return waitFor([] { return shown<ExportWindowController>() == nullptr; }, 5000);
}

bool sameBytes(const QString& path, const QByteArray& bytes)
{
    return RealFixtures::readAll(path) == bytes;
}

} // namespace

// The steps share one page, one clip and one service process, and each builds on what the earlier
// ones left: the sign-in, AutoSave's folder and the output sizes that already have a result. They
// cannot be reordered or left out singly. Wrong arguments or fixtures that cannot be written end
// with 2; a step that does not happen ends through fail().
int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-tryout-XXXXXX"));
    if (!home.isValid() || argc != 2)
        return 2;
    // Comes before QApplication is built, so that what the application reads from the home folder
    // while starting already comes from the temporary one.
    TestSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    useFolders(home.path());
    // Step 6 hands the clip to the local engine, so the try-out does not begin without it.
    if (!prepareEngine())
        return fail("the engine unpacks");
    out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // The clip in the user's folder, and a larger video the fake service hands back as the
    // enhanced one.
    const QString files = home.filePath(QStringLiteral("Videos"));
    QDir().mkpath(files);
    const QString clip = files + QStringLiteral("/Boat trip.mp4");
    // The sizes tell later where a result came from. The clip is 160 x 120 and the served video
    // 640 x 480, while the local engine is expected to double the clip to 320 x 240.
    RealFixtures::ClipSpec clipSpec;
    clipSpec.seconds = 3;
    clipSpec.width = 160;
    clipSpec.height = 120;
    clipSpec.framesPerSecond = 10;
    const QString served = home.filePath(QStringLiteral("served-result.mp4"));
    RealFixtures::ClipSpec servedSpec;
    servedSpec.seconds = 3;
    servedSpec.width = 640;
    servedSpec.height = 480;
    servedSpec.framesPerSecond = 10;
    if (!RealFixtures::writeClip(clip, clipSpec) || !RealFixtures::writeClip(served, servedSpec))
        return 2;
    // Both contents are kept in memory as the reference for later: the clip's to check the upload
    // and that the source stays untouched, the served video's to check the downloads.
    const QByteArray clipBytes = RealFixtures::readAll(clip);
    const QByteArray servedBytes = RealFixtures::readAll(served);

    // The README's stand-ins: s3rver, then the fake service pointed at it.
    std::printf("== the stand-ins\n");
    const quint16 s3Port = TestSupport::serverPort();
    const QString s3Folder = home.filePath(QStringLiteral("s3"));
    QDir().mkpath(s3Folder);
    // The servers need no clean-up on an early return: a QProcess that is destroyed kills its
    // program, and the temporary folders are removed with their objects.
    QProcess s3rver;
    s3rver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The bucket is created at start-up because the upload goes into it. Its folder lies under
    // s3Folder, where step 2 reads the stored object straight from the disk.
    s3rver.start(QStringLiteral("node"), {QString::fromUtf8(mqSourceRoot()) + QStringLiteral("/third_party_bin/s3rver/node_modules/s3rver/bin/s3rver.js"),
                                          QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                          QString::number(s3Port), QStringLiteral("--directory"), s3Folder,
                                          QStringLiteral("--configure-bucket"), QStringLiteral("test-bucket")});
    // s3rver's output is not read here, so readiness is found by connecting. If node or the script
    // is missing this fails after 20 seconds.
    if (!waitFor([&] { return accepts(s3Port); }, 20000))
        return fail("s3rver listens");
    const QString storage = QStringLiteral("http://127.0.0.1:%1").arg(s3Port);
    CloudServiceProcess service;
    // Started second because it needs the address of the storage. Its own port is known only once
    // it has printed it, so serviceURL can be built only after this call.
    if (!service.start(QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/FakeCloudService"), {QStringLiteral("--storage"), storage, QStringLiteral("--result"), served}))
        return fail("the fake cloud service prints its port");
    const QString serviceURL = QStringLiteral("http://127.0.0.1:%1").arg(service.port);
    step(QStringLiteral("s3rver on %1, the fake service on %2 serving a %3-byte result").arg(storage, serviceURL).arg(servedBytes.size()));

    // A bundle like the built one whose information dictionary names the account service; the
    // cloud addresses stay the shipped ones.
    QTemporaryDir bundle;
    if (!makeBundleWithInfo(bundle.path(), QStringLiteral("AccountServerURL"), serviceURL))
        return fail("the bundle naming the account service is made");
    // Has to come before the main window is opened and the account centre is used, so that both
    // find the changed information dictionary. The folder's object is declared before the
    // controller and therefore outlives it.
    Bundle::setRootDirectory(bundle.path());
    // A store that lives in memory starts without a saved sign-in. Step 2 depends on that: its
    // first Start must find the user signed out.
    QeAcountCenter::shareUser().setSecretStore(std::make_shared<InMemorySecretStore>());

    MainWindowControler controller;
    const MainWindow main = openMainWindow(controller);
    TitleBarlessWindow* window = main.window;
    HomeViewController* homePage = main.home;
    if (!homePage || !main.aiEntry)
        return fail("the window has its sidebar");

    std::printf("== the video page\n");
    if (!openAIEnhancer(main))
        return fail("the sidebar opens AI Enhancer");
    AiEnhancerViewController* hub = homePage->aiEnhancerViewController();
    auto* card = hub->findChild<VySelectView*>(QStringLiteral("videoEnhanceBtn"));
    if (!card)
        return fail("AI Enhancer shows the video card");
    // The card does two things. Without the package the first click only installs it, and the
    // click after this block opens the add-file page; with the package present that later click is
    // the only one. The wait asks for both the end of the download and the package in place.
    if (!ModelHttpHelper::videoModIsExists()) {
        click(card);
        if (!waitFor([&] { return !hub->isDownloadingVideo() && ModelHttpHelper::videoModIsExists(); }, 180000))
            return fail("Download installs the video package");
        step(QStringLiteral("video package installed from the hub"));
    }
    click(card);
    if (!waitFor([&] { return homePage->AIAddFileViewController() && homePage->AIAddFileViewController()->isVisible(); }, 5000))
        return fail("the card opens its add-file page");
    AIEnhanceAddFileViewController* addPage = homePage->AIAddFileViewController();
    click(addPage->findChild<QWidget*>(QStringLiteral("addButton")));
    if (!pickInDialog(clip, QStringLiteral("cloud-0-file-dialog")))
        return fail("the file dialog takes the clip");
    // The import has to finish before the workspace appears, hence the longer limit than for a
    // change of page.
    if (!waitFor([&] { return addPage->enhancedFileViewController() && addPage->enhancedFileViewController()->isVisible(); }, 60000))
        return fail("the import opens the workspace");
    EnhancedFileViewController* page = addPage->enhancedFileViewController();
    // Clears messages that came up with the workspace; followRun() would take a leftover one for a
    // problem of the run.
    closeAlerts();
    VideoEnhanceConfigurationView* settings = page->videoEnhanceConfigurationView();
    if (!settings || !settings->cloudModeView())
        return fail("the video page offers Cloud Enhancement");

    std::printf("== 0. The cloud tile's tip\n");
    EnhanceModeSelectView* cloudTile = settings->cloudModeView();
    window->activateWindow();
    // The pointer is first parked away from the tile. If it already rested there, moving it to the
    // tile's centre would bring no enter event and the tip would not be asked for.
    QCursor::setPos(window->mapToGlobal(QPoint(20, 450)));
    // A condition that never holds turns waitFor into a plain pause in which events are still
    // handled. A blocking sleep would also hold up the pointer events and repaints it is waiting
    // for.
    waitFor([] { return false; }, 300);
    const QPoint onTile = cloudTile->mapToGlobal(cloudTile->rect().center());
    QCursor::setPos(onTile);
    // The presenter is fetched again at each check because it may not exist before the pointer
    // reaches the tile. Visible alone is not enough: the tip fades in, and an opacity above 0.99
    // means it has arrived, without comparing a floating-point value with exactly 1.
    const auto tipShown = [&] {
        CloudEnhanceTipPresenter* tip = page->cloudEnhanceTipPresenter();
        return tip && tip->panel()->isVisible() && tip->alpha() > 0.99;
    };
    if (!waitFor(tipShown, 5000))
        return fail("the pointer on the cloud tile shows its tip");
    // This pointer is used again after the tip has been hidden, so the presenter and its panel
    // have to outlive the fade-out.
    CloudEnhanceTipPresenter* tip = page->cloudEnhanceTipPresenter();
    const QRect tipFrame = tip->panel()->frameGeometry();
    step(QStringLiteral("tip \"%1\" at (%2, %3) %4 x %5, pointer at (%6, %7), on window: %8")
             .arg(tip->messageLabel()->text())
             .arg(tipFrame.x())
             .arg(tipFrame.y())
             .arg(tipFrame.width())
             .arg(tipFrame.height())
             .arg(onTile.x())
             .arg(onTile.y())
             .arg(tip->parentWindow() == window ? "yes" : "no"));
    grabScreen(QStringLiteral("cloud-tip-shown"), 200);
    if (tip->messageLabel()->text() != QLatin1String("Faster Processing, Better Results") || tip->parentWindow() != window)
        return fail("the tip reads its text and rides on the main window");
    // Off the tile onto the video: the tip, which came up under the pointer, fades out.
    QCursor::setPos(window->mapToGlobal(QPoint(20, 450)));
    if (!waitFor([&] { return !tip->panel()->isVisible(); }, 5000))
        return fail("the pointer leaving the tile hides the tip");
    grabScreen(QStringLiteral("cloud-tip-hidden"), 200);
    step(QStringLiteral("the pointer left; the tip is gone"));

    // The short pause lets a message that follows the choice appear, so that closeAlerts() can
    // remove it before the mode is checked.
    click(cloudTile);
    waitFor([] { return false; }, 300);
    closeAlerts();
    if (settings->selectedMode() != VideoEnhanceMode::cloud)
        return fail("a click on Cloud Enhancement chooses it");
    // One button serves two purposes: it starts a run, and it reads "Export" when the chosen size
    // has a finished result. The steps below check its text to know which of the two a click will
    // do.
    VyTButton* start = page->enhanceExportBtn();
    EnhanceExportView* autoSave = page->autoExportView();
    step(QStringLiteral("cloud mode chosen; the button reads \"%1\", AutoSave %2").arg(start->text(), autoSave->isAutoExport() ? "on" : "off"));
    grabScreen(QStringLiteral("cloud-1-cloud-mode"));

    std::printf("== 1. Start with the shipped settings\n");
    const qsizetype before = service.requests.size();
    // The service's log can only show requests that reach the fake service. The highest number of
    // running tasks, taken at each check, also shows one sent to another address, such as the
    // shipped one.
    int busiest = 0;
    click(start);
    if (!waitFor([&] {
            busiest = std::max(busiest, URLSession::runningTaskCount());
            return alertSaying(kUnavailable) != nullptr;
        }, 30000))
        return fail("Start says the cloud is unavailable");
    grabScreen(QStringLiteral("cloud-2-shipped-settings"));
    // Another second, so that a request sent late is still logged before the two counts are
    // compared.
    waitFor([] { return false; }, 1000);
    step(QStringLiteral("requests to the service: %1; requests under way at most: %2").arg(service.requests.size() - before).arg(busiest));
    if (service.requests.size() != before || busiest != 0 || page->isEnhancing())
        return fail("nothing is sent and no run starts");
    closeAlerts();

    std::printf("== 2. A run against the stand-ins, saved automatically\n");
    const QString configFile = UserDefaults::storageDirectory() + QStringLiteral("/ZoDuzeDodConfig.json");
    QDir().mkpath(UserDefaults::storageDirectory());
    {
        // The inner block matters: the file is closed and its content written out at the closing
        // brace, before Start is pressed. The application is already running, so this step works
        // only if the setting is read after this point.
        QFile config(configFile);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail("the settings file is written");
        config.write(QJsonDocument(QJsonObject{{"CloudEnhanceHost", serviceURL}}).toJson());
    }
    step(QStringLiteral("wrote %1").arg(configFile));

    // AutoSave's folder: the path box, "Other file path", a new folder in the dialog.
    const QString autoFolder = home.filePath(QStringLiteral("Enhanced videos"));
    QDir().mkpath(autoFolder);
    // The finished run saves by itself only with AutoSave on. Choosing cloud mode is expected to
    // have switched it on; nothing in this try-out has pressed the switch so far.
    if (!autoSave->isAutoExport())
        return fail("Cloud Enhancement turns AutoSave on");
    click(autoSave->comboBox());
    ExportPathWindowController* savePopup = autoSave->pathSelectWC();
    if (!waitFor([&] { return savePopup->isOpen(); }, 3000))
        return fail("the path box opens its pop-up");
    grabScreen(QStringLiteral("cloud-2a-save-to"), 200);
    click(savePopup->itemView3());
    if (!pickInDialog(autoFolder, QStringLiteral("cloud-2b-save-to-dialog")))
        return fail("\"Other file path\" takes the new folder");
    // Taking the folder in the dialog and the page adopting it are two events, so the path is
    // waited for before Start is pressed.
    if (!waitFor([&] { return autoSave->selectPath() == autoFolder; }, 3000))
        return fail("AutoSave saves into the chosen folder");
    step(QStringLiteral("AutoSave into %1").arg(autoSave->selectPathDisplay()));

    QeAcountCenter& account = QeAcountCenter::shareUser();
    // Signed out, this click leads to the sign-in window and not to a run. That is why Start is
    // pressed a second time further down.
    click(start);
    if (!waitFor([&] { return account.window() && account.window()->isVisible(); }, 30000))
        return fail("Start, signed out, asks for a sign-in");
    AccountWindow* signInWindow = account.window();
    grabScreen(QStringLiteral("cloud-3-sign-in"));
    auto* email = signInWindow->findChild<QLineEdit*>(QStringLiteral("email"));
    auto* password = signInWindow->findChild<QLineEdit*>(QStringLiteral("password"));
    auto* signIn = signInWindow->findChild<QAbstractButton*>(QStringLiteral("signIn"));
    if (!email || !password || !signIn)
        return fail("the sign-in window has its fields");
    // The click gives the field the focus, as it would for a user, before the keys are sent to it.
    click(email);
    QTest::keyClicks(email, QStringLiteral("new.user@example.com"));
    click(password);
    QTest::keyClicks(password, QStringLiteral("any password"));
    click(signIn);
    if (!waitFor([&] { return account.isLogin(); }, 10000))
        return fail("signing in at the fake account service succeeds");
    step(QStringLiteral("signed in; the window reads \"%1\"").arg(signInWindow->windowTitle()));
    // The sign-in window is closed and the main window activated again, so that the next click
    // does not land behind another window.
    signInWindow->close();
    window->activateWindow();
    waitFor([] { return false; }, 300);

    // The bookmark is taken after the sign-in, so the requests of the first Start and of the
    // account service are not counted with this run.
    const qsizetype runStart = service.requests.size();
    click(start);
    if (!waitFor([&] { return page->isEnhancing(); }, 30000))
        return fail("Start starts the run");
    const QStringList seen = followRun(page, QStringLiteral("55%"), QStringLiteral("cloud-run-55"));
    step(QStringLiteral("percentages seen: %1").arg(seen.join(QLatin1Char(' '))));
    // followRun() also returns when an alert comes up, so this decides whether the run ended or
    // was interrupted.
    if (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("alert: %1").arg(alertText(alert)));
        return fail("the run finishes without a message");
    }
    ExportWindowController* sheet = followExportSheet(QStringLiteral("cloud-4-saved"));
    step(QStringLiteral("requests: %1").arg(service.requests.mid(runStart).join(QStringLiteral(", "))));
    if (!sheet)
        return fail("the finished run opens the export sheet");
    // The downloaded copy is named after the clip and the job, while the copy in AutoSave's folder
    // is a second file. Both are compared with the served video, so damage in the download and
    // damage in the saving can be told apart in the log.
    const QString cached = QDir(page->cloudEnhanceCacheFolder()).filePath(QStringLiteral("Boat trip_cloud_enhanced_job-1.mp4"));
    const QStringList saved = filesIn(autoFolder);
    step(QStringLiteral("sheet: \"%1\"; downloaded %2 (%3 the served result); saved: %4")
             .arg(labelReading(sheet, QStringLiteral("Save Completed")) ? QStringLiteral("Save Completed") : QStringLiteral("not completed"), cached,
                  sameBytes(cached, servedBytes) ? QStringLiteral("equal to") : QStringLiteral("unlike"), saved.join(QStringLiteral(", "))));
    // Reads the object from s3rver's own folder instead of asking the fake service, so the
    // comparison covers what was really uploaded. It is done before the next run, which may write
    // to the same object.
    const QByteArray stored = RealFixtures::readAll(s3Folder + QStringLiteral("/test-bucket/uploads/fake-object._S3rver_object"));
    step(QStringLiteral("stored object: %1 bytes, %2 the clip's").arg(stored.size()).arg(stored == clipBytes ? "equal to" : "unlike"));
    // One job must have been made, not more, while the request for the export records only has a
    // minimum, since a run may send it several times. The isEmpty() test comes first so that
    // constLast() is not reached on an empty list.
    if (seen.isEmpty() || !seen.contains(QStringLiteral("55%")) || seen.constLast() != QLatin1String("100%") || stored != clipBytes
        || service.count(QStringLiteral("POST /v1/job"), runStart) != 1 || service.count(QStringLiteral("HEAD /v1/user/export-records"), runStart) < 1)
        return fail("the run climbs through 55 % to 100 % with the clip stored and one job");
    // The number of saved files is tested before constFirst() is used. The result must have been
    // fetched exactly once: the saved file has to come from the downloaded copy, not from a second
    // download.
    if (!labelReading(sheet, QStringLiteral("Save Completed")) || saved.size() != 1 || !sameBytes(saved.constFirst(), servedBytes)
        || !sameBytes(cached, servedBytes) || service.count(QStringLiteral("GET /results/job-1.mp4"), runStart) != 1)
        return fail("the enhanced video is downloaded once and saved into the chosen folder, equal to what the service served");
    // The folder must hold the clip and nothing else, so a temporary or enhanced file left beside
    // the source fails the step too.
    if (RealFixtures::readAll(clip) != clipBytes || filesIn(files) != QStringList{clip})
        return fail("the source is untouched and nothing is added beside it");
    step(QStringLiteral("source untouched"));
    if (!closeExportSheet(sheet))
        return fail("the sheet's OK closes it");
    step(QStringLiteral("the button reads \"%1\", the count \"%2\"").arg(start->text(), page->enhanceCountText()->text()));

    // A further run needs an output size without a result yet.
    const QList<EnhanceSizeView*> sizes = settings->cloudResolutionViews();
    // The index is used both for the size views and for the presets, so the two must keep the same
    // order; comparing the selected preset with the expected one catches a difference. Index 3 is
    // used below, so at least four views are needed. The result is false as well when the button
    // still reads "Export", which means that this size already has a result.
    const auto chooseSize = [&](int index) {
        click(sizes.at(index));
        waitFor([] { return false; }, 300);
        closeAlerts();
        step(QStringLiteral("output size \"%1\" chosen; the button reads \"%2\"").arg(settings->selectedCloudResolution().title(), start->text()));
        return settings->selectedCloudResolution() == VideoEnhanceResolutionPreset::allCases().at(index) && start->text() != QLatin1String("Export");
    };

    std::printf("== 3. The service goes away after the job was made\n");
    if (!chooseSize(1))
        return fail("another output size offers a new start");
    const qsizetype lossStart = service.requests.size();
    click(start);
    // The percentage alone does not prove that a job exists. The request for the job's stream
    // does, so the loss that follows falls after the job was made. The job is called job-1 in the
    // earlier run as well, and only counting from lossStart keeps the two apart.
    if (!waitFor([&] { return page->isEnhancing() && service.count(QStringLiteral("GET /v1/job/job-1/stream"), lossStart) > 0 && percentShown(page) >= 20; }, 60000))
        return fail("the second run reaches its job's progress");
    step(QStringLiteral("at %1").arg(page->enhanceProgress()->text()));
    service.say("down");
    if (!waitFor([&] { return alertSaying(kUnableToExport) != nullptr; }, 30000))
        return fail("the lost service shows the network message");
    grabScreen(QStringLiteral("cloud-run-network-lost"), 200);
    step(QStringLiteral("paused at %1, still running: %2").arg(page->enhanceProgress()->text()).arg(page->isEnhancing() ? "yes" : "no"));
    if (!press(alertSaying(kUnableToExport), QStringLiteral("OK")))
        return fail("the network message has an OK button");
    // Four seconds with the message closed and the service still down: dismissing the message must
    // not end the run.
    waitFor([] { return false; }, 4000);
    if (runIsOver(page))
        return fail("the lost run waits for the service");
    service.say("up");
    // This works only because the message was answered before, since followRun() stops at any
    // visible alert.
    const QStringList resumed = followRun(page);
    step(QStringLiteral("after the service came back: %1").arg(resumed.join(QLatin1Char(' '))));
    step(QStringLiteral("requests: %1").arg(service.requests.mid(lossStart).join(QStringLiteral(", "))));
    if (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("alert: %1").arg(alertText(alert)));
        return fail("the resumed run finishes without a message");
    }
    sheet = followExportSheet(QStringLiteral("cloud-5-resumed-saved"));
    // One job and one upload token since the start of this run mean that it went on with the job
    // it had. A second of either would mean that it began again from the upload.
    if (resumed.isEmpty() || resumed.constLast() != QLatin1String("100%") || service.count(QStringLiteral("POST /v1/job"), lossStart) != 1
        || service.count(QStringLiteral("POST /v1/oss/security-token"), lossStart) != 1)
        return fail("the resumed run finishes with one token and one job");
    // Two files in all: the one from step 2 and this one. A result that replaced the earlier video
    // would leave only one.
    if (!sheet || !labelReading(sheet, QStringLiteral("Save Completed")) || filesIn(autoFolder).size() != 2)
        return fail("the resumed run's video is saved beside the first");
    step(QStringLiteral("saved: %1").arg(filesIn(autoFolder).join(QStringLiteral(", "))));
    closeExportSheet(sheet);

    std::printf("== 4. Stop\n");
    if (!chooseSize(2))
        return fail("a third output size offers a new start");
    const qsizetype stopStart = service.requests.size();
    click(start);
    // Stopping needs something to cancel, so the run must have reached its job here too.
    if (!waitFor([&] { return page->isEnhancing() && service.count(QStringLiteral("GET /v1/job/job-1/stream"), stopStart) > 0 && percentShown(page) >= 20; }, 60000))
        return fail("the third run reaches its job's progress");
    CloudVideoEnhancingView* cloudCard = page->cloudVideoEnhancingView();
    if (!cloudCard || !cloudCard->stopButton()->isVisible())
        return fail("the cloud card shows its stop button");
    click(cloudCard->stopButton());
    if (!waitFor([] { return shown<AlertWindowController>() != nullptr; }, 5000))
        return fail("Stop asks first");
    AlertWindowController* question = shown<AlertWindowController>();
    step(QStringLiteral("Stop asks: %1").arg(alertText(question)));
    grabScreen(QStringLiteral("cloud-6-stop-question"));
    if (!press(question, QStringLiteral("OK")))
        return fail("the question has an OK button");
    // Both are needed: the cancel request shows that the service was told, and runIsOver() shows
    // that the page let go of the run. Exactly one cancel is accepted.
    if (!waitFor([&] { return service.count(QStringLiteral("POST /v1/job/cancel"), stopStart) == 1 && runIsOver(page); }, 15000))
        return fail("OK cancels the job on the service and ends the run");
    // Gives a late error message time to appear before its absence is checked.
    waitFor([] { return false; }, 1000);
    step(QStringLiteral("requests: %1").arg(service.requests.mid(stopStart).join(QStringLiteral(", "))));
    if (shown<AlertWindowController>())
        return fail("a stop shows no message");
    grabScreen(QStringLiteral("cloud-7-stopped"));

    std::printf("== 5. AutoSave off: Export by hand\n");
    // No new size is chosen for this step. The stopped run left no result for the third size, so
    // the button can still start a run there.
    click(autoSave->switchBtn());
    waitFor([] { return false; }, 300);
    step(QStringLiteral("AutoSave %1; the button reads \"%2\"").arg(autoSave->isAutoExport() ? "on" : "off", start->text()));
    if (autoSave->isAutoExport())
        return fail("the switch turns AutoSave off");
    const qsizetype manualStart = service.requests.size();
    click(start);
    if (!waitFor([&] { return page->isEnhancing(); }, 30000))
        return fail("Start starts the fourth run");
    const QStringList manualSeen = followRun(page);
    step(QStringLiteral("percentages seen: %1").arg(manualSeen.join(QLatin1Char(' '))));
    if (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("alert: %1").arg(alertText(alert)));
        return fail("the run finishes without a message");
    }
    // A pause before the checks, so that an export sheet or a download that begins late is
    // noticed.
    waitFor([] { return false; }, 1000);
    grabScreen(QStringLiteral("cloud-8-finished-pending"));
    step(QStringLiteral("finished: count \"%1\", info \"%2\", button \"%3\", sheet %4, result fetched %5 times")
             .arg(page->enhanceCountText()->text(), page->enhancingInfo2()->text(), start->text(),
                  shown<ExportWindowController>() ? QStringLiteral("open") : QStringLiteral("none"))
             .arg(service.count(QStringLiteral("GET /results/job-1.mp4"), manualStart)));
    // With AutoSave off the page only remembers the result: it is pending, no sheet is open and
    // the result has not been requested. The download belongs to the export that follows.
    if (page->enhanceCountText()->text() != QLatin1String("1/1") || start->text() != QLatin1String("Export") || shown<ExportWindowController>()
        || service.count(QStringLiteral("GET /results/job-1.mp4"), manualStart) != 0 || !page->pendingCloudEnhanceResult())
        return fail("the run ends on 1/1 and Export with the result left on the service");
    const QString manualFolder = home.filePath(QStringLiteral("Saved by hand"));
    QDir().mkpath(manualFolder);
    // The same button as before, now reading "Export", so this click asks for a folder and starts
    // no run.
    click(start);
    if (!pickInDialog(manualFolder, QStringLiteral("cloud-9-export-dialog")))
        return fail("Export's folder dialog takes the folder");
    QList<int> progress;
    sheet = followExportSheet(QStringLiteral("cloud-10-exported"), &progress);
    if (!sheet)
        return fail("Export opens the export sheet");
    const QStringList byHand = filesIn(manualFolder);
    QStringList progressText;
    for (int value : progress)
        progressText << QString::number(value);
    step(QStringLiteral("progress seen: %1; sheet \"%2\"; saved: %3 (%4 the served result)")
             .arg(progressText.join(QLatin1Char(' ')),
                  labelReading(sheet, QStringLiteral("Save Completed")) ? QStringLiteral("Save Completed") : QStringLiteral("not completed"),
                  byHand.join(QStringLiteral(", ")),
                  byHand.size() == 1 && sameBytes(byHand.constFirst(), servedBytes) ? QStringLiteral("equal to") : QStringLiteral("unlike")));
    // The exported name is the clip's with "_enhanced", without the job's name that the cached
    // copy carries. The pending result must be gone after the export, and at least one progress
    // value must have been seen before the finish pane. The file count is checked before
    // constFirst() is used.
    if (!labelReading(sheet, QStringLiteral("Save Completed")) || byHand.size() != 1 || !sameBytes(byHand.constFirst(), servedBytes)
        || QFileInfo(byHand.constFirst()).fileName() != QLatin1String("Boat trip_enhanced.mp4") || progress.isEmpty()
        || page->pendingCloudEnhanceResult())
        return fail("the sheet shows the download and \"Save Completed\", the file equal to the result");
    if (!closeExportSheet(sheet))
        return fail("the sheet's OK closes it");
    if (RealFixtures::readAll(clip) != clipBytes)
        return fail("the source is untouched");

    std::printf("== 6. The service goes away for good: the local engine takes over\n");
    if (!chooseSize(3))
        return fail("the fourth output size offers a new start");
    const qsizetype fallbackStart = service.requests.size();
    // AutoSave's folder already holds the earlier videos, so the new one is found later as the
    // difference between two listings.
    const QStringList savedBefore = filesIn(autoFolder);
    click(start);
    if (!waitFor([&] { return page->isEnhancing() && service.count(QStringLiteral("GET /v1/job/job-1/stream"), fallbackStart) > 0 && percentShown(page) >= 20; }, 60000))
        return fail("the fifth run reaches its job's progress");
    // Step 5 switched AutoSave off and nothing here presses the switch again, so its state is
    // printed with the progress. The checks below expect the video in AutoSave's folder.
    step(QStringLiteral("at %1, AutoSave %2").arg(page->enhanceProgress()->text(), autoSave->isAutoExport() ? "on" : "off"));
    service.say("down");
    if (!waitFor([&] { return alertSaying(kUnableToExport) != nullptr; }, 30000))
        return fail("the lost service shows the network message");
    // The value shown when the service was lost is the floor for the rest of the run: the local
    // engine must not make the display fall below it.
    const int cloudPercent = percentShown(page);
    if (!press(alertSaying(kUnableToExport), QStringLiteral("OK")))
        return fail("the network message has an OK button");
    // The context is fetched anew at each call because it can be null or change during the run; a
    // null one counts as not local.
    const auto runsLocally = [&] {
        const auto context = page->cloudEnhanceTaskContext();
        return context && context->execution == CloudEnhanceTaskContext::Execution::local;
    };
    // The wait also ends when the run is over or an alert appears, so a failed takeover is
    // reported at once and not after the full minute. The second runsLocally() then decides which
    // of the three it was.
    if (!waitFor([&] { return runsLocally() || runIsOver(page) || alertSaying(QString()) != nullptr; }, 60000) || !runsLocally()) {
        if (AlertWindowController* alert = shown<AlertWindowController>())
            step(QStringLiteral("alert: %1").arg(alertText(alert)));
        return fail("after the fifth re-check the local engine takes over");
    }
    // Counts from the start of the run, so a check made before the upload is included. For that
    // reason the final test asks for at least 5 and not for exactly 5.
    const int probes = service.count(QStringLiteral("HEAD /v1/user/export-records"), fallbackStart);
    step(QStringLiteral("local run after %1 re-checks of the service").arg(probes));
    QStringList localSeen;
    bool grabbedLocal = false;
    bool retryOffered = false;
    // followRun() is not used here because the Retry button has to be watched along with the
    // percentage, and enhancing on this machine may take far longer than the cloud run; hence the
    // limit of ten minutes.
    waitFor([&] {
        const QString text = page->enhanceProgress()->text();
        if (localSeen.isEmpty() || localSeen.constLast() != text)
            localSeen << text;
        VyTButton* retry = page->cloudRetryBtn();
        // Once true it stays true, so it is enough that the button was on offer at one check
        // during the local run. The width is tested too, because a button squeezed to nothing
        // still counts as visible.
        retryOffered = retryOffered || (runsLocally() && retry->isVisible() && retry->text() == QLatin1String("Retry") && retry->width() > 0);
        // The grab waits until the percentage has passed the cloud's last value. If the cloud
        // stopped at 42, it is taken at 43 or above, where the progress can only be the local
        // engine's.
        if (!grabbedLocal && runsLocally() && percentShown(page) > cloudPercent) {
            grabScreen(QStringLiteral("cloud-11-local-engine"), 0);
            grabbedLocal = true;
        }
        return runIsOver(page) || alertSaying(QString()) != nullptr;
    }, 600000);
    step(QStringLiteral("percentages while local (the cloud had shown %1%): %2; Retry offered: %3; tip \"%4\"")
             .arg(cloudPercent)
             .arg(localSeen.join(QLatin1Char(' ')), retryOffered ? "yes" : "no", page->enhancingTip()->text()));
    if (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("alert: %1").arg(alertText(alert)));
        return fail("the local run finishes without a message");
    }
    sheet = followExportSheet(QStringLiteral("cloud-12-local-saved"), nullptr, 600000);
    if (!sheet || !labelReading(sheet, QStringLiteral("Save Completed")))
        return fail("the local result is saved through the export sheet");
    // Taking away the files listed before the run leaves only what it saved; exactly one must
    // remain.
    QStringList added = filesIn(autoFolder);
    for (const QString& earlier : savedBefore)
        added.removeAll(earlier);
    const QStringList fallbackFiles = filesIn(ModelHttpHelper::mccachePath() + QStringLiteral("/CloudEnhanceFallback"));
    step(QStringLiteral("in the fallback folder: %1").arg(fallbackFiles.join(QStringLiteral(", "))));
    step(QStringLiteral("requests: %1").arg(service.requests.mid(fallbackStart).join(QStringLiteral(", "))));
    if (added.size() != 1)
        return fail("one video is saved into AutoSave's folder");
    // The saved video is decoded instead of compared byte by byte, as there is no reference file
    // for what the local engine writes.
    const auto report = RealFixtures::decodeAll(added.constFirst());
    step(QStringLiteral("saved %1: %2 x %3, %4 frames (the clip %5), %6 decoding problems")
             .arg(added.constFirst())
             .arg(report.width)
             .arg(report.height)
             .arg(report.videoFrames)
             .arg(RealFixtures::decodeAll(clip).videoFrames)
             .arg(report.problems));
    bool lowerShown = false;
    // Cuts the percent sign off and compares each value seen with the cloud's last one: after 42,
    // a "41%" fails the step. Text that is not a number reads as 0 and fails it too when the cloud
    // had passed 0.
    for (const QString& text : localSeen)
        lowerShown = lowerShown || QString(text).chopped(1).toInt() < cloudPercent;
    // 320 x 240 is twice the clip's 160 x 120 and differs from the served 640 x 480, so the size
    // alone shows which engine did the work. The missing request for job-1's result and the
    // different bytes confirm it.
    if (report.width != 320 || report.height != 240 || sameBytes(added.constFirst(), servedBytes)
        || service.count(QStringLiteral("GET /results/job-1.mp4"), fallbackStart) != 0 || probes < 5 || lowerShown || !retryOffered
        || !std::any_of(fallbackFiles.cbegin(), fallbackFiles.cend(), [](const QString& file) {
               // The fallback keeps its input as <run>/Boat trip.mp4, where the run's folder is
               // named by a UUID in capitals. Parsing accepts small letters as well, so the
               // comparison with toUpper() is what checks the case.
               const QFileInfo info(file);
               const QString run = info.dir().dirName();
               return info.fileName() == QLatin1String("Boat trip.mp4") && !QUuid::fromString(run).isNull() && run == run.toUpper();
           }))
        return fail("the local engine delivers the clip at twice its size, nothing comes from the cloud");
    if (RealFixtures::readAll(clip) != clipBytes)
        return fail("the source is untouched");
    closeExportSheet(sheet);
    // The fake service is also the account service, so it is brought up again before the sign-out.
    service.say("up");

    account.signOut();
    ModelHttpHelper::killWebsocket();
    waitFor([] { return false; }, 500);
    // Stopped in the reverse of the starting order, as the service points at s3rver.
    service.stop();
    s3rver.terminate();
    s3rver.waitForFinished(5000);
    std::printf("try-out passed\n");
    return 0;
}
