// A cloud video run as a new user meets it, under a display:
//   xvfb-run -a -s "-screen 0 1440x900x24" <build>/bin/CloudRunTryOut <folder for the grabs>
// The stand-ins are started as the README says: s3rver with node, then
// <build>/tests/FakeCloudService --storage <s3rver>, which is also the account service; the
// bundle's "AccountServerURL" names it. In the application's window: AI Enhancer, the video card,
// the add button and a clip picked in the file dialog; "Cloud Enhancement" chosen on the right.
// 1. With the shipped settings Start says "Network error. Cloud Enhancement is unavailable." and
//    no request reaches the service.
// 2. "CloudEnhanceHost" written into ZoDuzeDodConfig.json of the settings folder: Start asks for a
//    sign-in, the e-mail and password are typed, Start again climbs to 100 % (grabbed at 55 %); the
//    stored object equals the clip.
// 3. A second run whose service goes "down" after the job was made: "Network error. Unable to
//    export video." (grabbed); "up" again and the run finishes, with no second upload.
// 4. A third run stopped from the card: the job is cancelled on the service, no message.
// Clicks and keys go to the widgets as a user's would. Exits non-zero when a step does not happen.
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
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "ViewController/NavigationViewController/NavigationItemView.h"
#include "ViewController/NavigationViewController/NavigationViewController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

#include <AccountStandIn/AccountWindow.h>
#include <QeAccountKit/QeAcountCenter.h>
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using namespace TryOut;

QString& out = TryOut::outputFolder();

const QString kUnavailable = QStringLiteral("Network error. Cloud Enhancement is unavailable.");
const QString kUnableToExport = QStringLiteral("Network error. Unable to export video.");

// The fake cloud service as a process: its port, and the requests it printed.
struct CloudServiceProcess
{
    QProcess process;
    quint16 port = 0;
    QStringList requests;

    bool start(const QString& program, const QString& storage)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("port ")))
                    port = quint16(line.mid(5).toUInt());
                else if (line.startsWith(QLatin1String("request ")))
                    requests << line.mid(8);
            }
        });
        process.start(program, {QStringLiteral("--storage"), storage});
        return waitFor([this] { return port != 0; }, 10000);
    }
    void say(const char* line)
    {
        process.write(QByteArray(line) + '\n');
        process.waitForBytesWritten(1000);
        step(QStringLiteral("service: %1").arg(QString::fromLatin1(line)));
    }
    int count(const QString& request, qsizetype from = 0) const
    {
        int n = 0;
        for (qsizetype i = from; i < requests.size(); ++i)
            n += requests[i] == request;
        return n;
    }
    bool stop()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        return process.waitForFinished(3000);
    }
};

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// The alert on screen reading text, if any.
AlertWindowController* alertSaying(const QString& text)
{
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
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(alert->leftButton()), static_cast<QAbstractButton*>(alert->rightButton())}) {
        if (button && button->isVisible() && button->text() == text)
            return button;
    }
    return nullptr;
}

// Answers the alert with its button titled text; false when it has none.
bool press(AlertWindowController* alert, const QString& text)
{
    QAbstractButton* button = alert ? alertButton(alert, text) : nullptr;
    if (!button)
        return false;
    click(button);
    return true;
}

bool runIsOver(EnhancedFileViewController* page)
{
    return !page->isEnhancing() && !page->cloudEnhanceTaskContext() && !page->isCloudEnhancePreflightInFlight();
}

int percentShown(EnhancedFileViewController* page)
{
    QString text = page->enhanceProgress()->text();
    text.chop(1);
    return text.toInt();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-tryout-XXXXXX"));
    if (!home.isValid() || argc != 2)
        return 2;
    TestSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    useFolders(home.path());
    out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // The README's stand-ins: s3rver, then the fake service pointed at it.
    std::printf("== the stand-ins\n");
    const quint16 s3Port = TestSupport::serverPort();
    const QString s3Folder = home.filePath(QStringLiteral("s3"));
    QDir().mkpath(s3Folder);
    QProcess s3rver;
    s3rver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    s3rver.start(QStringLiteral("node"), {QString::fromUtf8(mqSourceRoot()) + QStringLiteral("/third_party_bin/s3rver/node_modules/s3rver/bin/s3rver.js"),
                                          QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                          QString::number(s3Port), QStringLiteral("--directory"), s3Folder,
                                          QStringLiteral("--configure-bucket"), QStringLiteral("test-bucket")});
    if (!waitFor([&] { return accepts(s3Port); }, 20000))
        return fail("s3rver listens");
    const QString storage = QStringLiteral("http://127.0.0.1:%1").arg(s3Port);
    CloudServiceProcess service;
    if (!service.start(QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/FakeCloudService"), storage))
        return fail("the fake cloud service prints its port");
    const QString serviceURL = QStringLiteral("http://127.0.0.1:%1").arg(service.port);
    step(QStringLiteral("s3rver on %1, the fake service on %2").arg(storage, serviceURL));

    // A bundle like the built one whose information dictionary names the account service; the
    // cloud addresses stay the shipped ones.
    QTemporaryDir bundle;
    if (!makeBundleWithInfo(bundle.path(), QStringLiteral("AccountServerURL"), serviceURL))
        return fail("the bundle naming the account service is made");
    Bundle::setRootDirectory(bundle.path());
    QeAcountCenter::shareUser().setSecretStore(std::make_shared<InMemorySecretStore>());

    // The video tool's package present (its download is tried elsewhere; a cloud run needs none).
    const QString mds = ModelHttpHelper::dataPath() + QStringLiteral("/mds");
    QDir().mkpath(mds);
    for (const char* entry : {"KX_ANIMEx4", "KX_ANIMEx4.zip", "KX_DEOLDIFY.zip", "KX_FACE_DETECTOR", "KX_FACE_DETECTOR.zip", "KX_FAST2x2",
                              "KX_FAST2x2.zip", "KX_FAST2x4", "KX_FAST2x4.zip", "KX_FAST_FACE", "KX_FAST_FACE.zip"})
        QFile(mds + QLatin1Char('/') + QLatin1String(entry)).open(QIODevice::WriteOnly);
    if (!ModelHttpHelper::videoModIsExists())
        return fail("the video package's entries are in place");

    const QString files = home.filePath(QStringLiteral("Videos"));
    QDir().mkpath(files);
    const QString clip = files + QStringLiteral("/Boat trip.mp4");
    RealFixtures::ClipSpec clipSpec;
    clipSpec.seconds = 3;
    clipSpec.framesPerSecond = 10;
    if (!RealFixtures::writeClip(clip, clipSpec))
        return 2;
    const QByteArray clipBytes = RealFixtures::readAll(clip);

    MainWindowControler controller;
    const MainWindow main = openMainWindow(controller);
    TitleBarlessWindow* window = main.window;
    HomeViewController* homePage = main.home;
    if (!homePage || !main.aiEntry)
        return fail("the window has its sidebar");

    std::printf("== the video page in cloud mode\n");
    if (!openAIEnhancer(main))
        return fail("the sidebar opens AI Enhancer");
    auto* card = homePage->aiEnhancerViewController()->findChild<VySelectView*>(QStringLiteral("videoEnhanceBtn"));
    if (!card)
        return fail("AI Enhancer shows the video card");
    click(card);
    if (!waitFor([&] { return homePage->AIAddFileViewController() && homePage->AIAddFileViewController()->isVisible(); }, 5000))
        return fail("the card opens its add-file page");
    AIEnhanceAddFileViewController* addPage = homePage->AIAddFileViewController();
    click(addPage->findChild<QWidget*>(QStringLiteral("addButton")));
    if (!pickInDialog(clip, QStringLiteral("cloud-0-file-dialog")))
        return fail("the file dialog takes the clip");
    if (!waitFor([&] { return addPage->enhancedFileViewController() && addPage->enhancedFileViewController()->isVisible(); }, 60000))
        return fail("the import opens the workspace");
    EnhancedFileViewController* page = addPage->enhancedFileViewController();
    closeAlerts();
    VideoEnhanceConfigurationView* settings = page->videoEnhanceConfigurationView();
    if (!settings || !settings->cloudModeView())
        return fail("the video page offers Cloud Enhancement");
    click(settings->cloudModeView());
    waitFor([] { return false; }, 300);
    closeAlerts();
    if (settings->selectedMode() != VideoEnhanceMode::cloud)
        return fail("a click on Cloud Enhancement chooses it");
    VyTButton* start = page->enhanceExportBtn();
    step(QStringLiteral("cloud mode chosen; the button reads \"%1\"").arg(start->text()));
    grabScreen(QStringLiteral("cloud-1-cloud-mode"));

    std::printf("== 1. Start with the shipped settings\n");
    const qsizetype before = service.requests.size();
    int busiest = 0;
    click(start);
    if (!waitFor([&] {
            busiest = std::max(busiest, URLSession::runningTaskCount());
            return alertSaying(kUnavailable) != nullptr;
        }, 30000))
        return fail("Start says the cloud is unavailable");
    grabScreen(QStringLiteral("cloud-2-shipped-settings"));
    waitFor([] { return false; }, 1000);
    step(QStringLiteral("requests to the service: %1; requests under way at most: %2").arg(service.requests.size() - before).arg(busiest));
    if (service.requests.size() != before || busiest != 0 || page->isEnhancing())
        return fail("nothing is sent and no run starts");
    closeAlerts();

    std::printf("== 2. A run against the stand-ins\n");
    const QString configFile = UserDefaults::storageDirectory() + QStringLiteral("/ZoDuzeDodConfig.json");
    QDir().mkpath(UserDefaults::storageDirectory());
    {
        QFile config(configFile);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail("the settings file is written");
        config.write(QJsonDocument(QJsonObject{{"CloudEnhanceHost", serviceURL}}).toJson());
    }
    step(QStringLiteral("wrote %1").arg(configFile));
    QeAcountCenter& account = QeAcountCenter::shareUser();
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
    click(email);
    QTest::keyClicks(email, QStringLiteral("new.user@example.com"));
    click(password);
    QTest::keyClicks(password, QStringLiteral("any password"));
    click(signIn);
    if (!waitFor([&] { return account.isLogin(); }, 10000))
        return fail("signing in at the fake account service succeeds");
    step(QStringLiteral("signed in; the window reads \"%1\"").arg(signInWindow->windowTitle()));
    signInWindow->close();
    window->activateWindow();
    waitFor([] { return false; }, 300);

    const qsizetype runStart = service.requests.size();
    click(start);
    if (!waitFor([&] { return page->isEnhancing(); }, 30000))
        return fail("Start starts the run");
    QStringList seen;
    bool grabbed55 = false;
    waitFor([&] {
        const QString text = page->enhanceProgress()->text();
        if (seen.isEmpty() || seen.constLast() != text)
            seen << text;
        if (!grabbed55 && text == QLatin1String("55%")) {
            grabScreen(QStringLiteral("cloud-run-55"), 100);
            grabbed55 = true;
        }
        return runIsOver(page) || alertSaying(QString()) != nullptr;
    }, 120000);
    step(QStringLiteral("percentages seen: %1").arg(seen.join(QLatin1Char(' '))));
    step(QStringLiteral("requests: %1").arg(service.requests.mid(runStart).join(QStringLiteral(", "))));
    if (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("alert: %1").arg(alertText(alert)));
        return fail("the run finishes without a message");
    }
    grabScreen(QStringLiteral("cloud-4-finished"));
    const QByteArray stored = RealFixtures::readAll(s3Folder + QStringLiteral("/test-bucket/uploads/fake-object._S3rver_object"));
    step(QStringLiteral("stored object: %1 bytes, %2 the clip's").arg(stored.size()).arg(stored == clipBytes ? "equal to" : "unlike"));
    if (!grabbed55 || seen.constLast() != QLatin1String("100%") || stored != clipBytes
        || service.count(QStringLiteral("POST /v1/job"), runStart) != 1 || service.count(QStringLiteral("HEAD /v1/user/export-records"), runStart) < 1)
        return fail("the run climbs through 55 % to 100 % with the clip stored and one job");

    std::printf("== 3. The service goes away after the job was made\n");
    const qsizetype lossStart = service.requests.size();
    click(start);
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
    waitFor([] { return false; }, 4000);
    if (runIsOver(page))
        return fail("the lost run waits for the service");
    service.say("up");
    QStringList resumed;
    waitFor([&] {
        const QString text = page->enhanceProgress()->text();
        if (resumed.isEmpty() || resumed.constLast() != text)
            resumed << text;
        return runIsOver(page) || alertSaying(QString()) != nullptr;
    }, 90000);
    step(QStringLiteral("after the service came back: %1").arg(resumed.join(QLatin1Char(' '))));
    step(QStringLiteral("requests: %1").arg(service.requests.mid(lossStart).join(QStringLiteral(", "))));
    if (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("alert: %1").arg(alertText(alert)));
        return fail("the resumed run finishes without a message");
    }
    grabScreen(QStringLiteral("cloud-5-resumed-finished"));
    if (resumed.constLast() != QLatin1String("100%") || service.count(QStringLiteral("POST /v1/job"), lossStart) != 1
        || service.count(QStringLiteral("POST /v1/oss/security-token"), lossStart) != 1)
        return fail("the resumed run finishes with one token and one job");

    std::printf("== 4. Stop\n");
    const qsizetype stopStart = service.requests.size();
    click(start);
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
    if (!waitFor([&] { return service.count(QStringLiteral("POST /v1/job/cancel"), stopStart) == 1 && runIsOver(page); }, 15000))
        return fail("OK cancels the job on the service and ends the run");
    waitFor([] { return false; }, 1000);
    step(QStringLiteral("requests: %1").arg(service.requests.mid(stopStart).join(QStringLiteral(", "))));
    if (shown<AlertWindowController>())
        return fail("a stop shows no message");
    grabScreen(QStringLiteral("cloud-7-stopped"));

    account.signOut();
    service.stop();
    s3rver.terminate();
    s3rver.waitForFinished(5000);
    std::printf("try-out passed\n");
    return 0;
}
