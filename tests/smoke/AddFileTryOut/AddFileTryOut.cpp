// Adds files the way a user does on the video repair tool and grabs each sheet on the way:
//   xvfb-run -a <build>/bin/AddFileTryOut <folder for the grabs>
// The page that normally opens the failure sheet on the import's end is stood in for here by the
// few lines that observe the notification. Exits non-zero when a step does not happen.
#include "Bundle.h"
#include "Dispatch.h"
#include "Manager/GA/GAReportTextField.h"
#include "CustomUI/View/AddFileView.h"
#include "Manager/RepairFileManager.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "PrivateHome.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "Utilities/Utilities.h"
#include "ViewController/AddFileViewController/ImportFailDetailWindowController.h"
#include "ViewController/AddFileViewController/SubmitFormatWindowController.h"
#include "ViewController/NavigationViewController/NavigationItemView.h"
#include "WindowController/ImportWindowController.h"
#include "XPCConnection.h"

#include <ZoDuzeDod/VyLog.h>
#include <ZuDizudor/VySelectView.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

bool waitFor(QApplication& app, const std::function<bool()>& pred, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        app.processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

bool grab(QWidget* widget, const QString& path)
{
    const bool ok = widget && widget->grab().save(path);
    std::printf("%s %s\n", ok ? "grabbed" : "could not grab", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mendquill-tryout-XXXXXX"));
    if (!home.isValid() || argc != 2)
        return 2;
    TestSupport::usePrivateHome(home.path());
    QApplication app(argc, argv);
    Bundle::setRootDirectory(QString::fromUtf8(mqBuildRoot()));
    Paths::setPrivateRootForTesting(home.filePath(QStringLiteral("private")));
    VyLog::shared().setLogPathForTesting(home.filePath(QStringLiteral("Logs")));
    XPCConnection::registerService(QStringLiteral("com.quennard.Mendaloft.VideoRepairService"),
                                   QString::fromUtf8(mqTestBinDir()) + QStringLiteral("/FakeRepairService"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    const QString clips = home.filePath(QStringLiteral("clips"));
    QDir().mkpath(clips);
    QStringList names{QStringLiteral("Beach.mp4"), QStringLiteral("Birthday.mp4"), QStringLiteral("Harbour.mp4"),
                      QStringLiteral("Already listed.mp4")};
    for (const QString& name : names) {
        if (!RealFixtures::writeClip(clips + QLatin1Char('/') + name, {}))
            return 3;
    }
    NavigationItemView::setCurrentFunction(0);
    Utilities::setVideoPageType(0);
    RepairFileManager::defaultManager().importFile(clips + QStringLiteral("/Already listed.mp4"), false);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Video Repair"));
    window.resize(900, 640);
    auto* zone = new AddFileView(&window);
    window.setCentralWidget(zone);
    Utilities::setMainWindow(&window);
    window.show();

    // What the add-files page does on the import's end: the failure sheet, then on request the
    // format sheet half a second later.
    QPointer<ImportFailDetailWindowController> failSheet;
    QPointer<SubmitFormatWindowController> formatSheet;
    NotificationCenter::defaultCenter().addObserver(
        kImportFileFailedDetailNotification, [&](const QString&, const QVariantMap& info, const void*) {
            QList<ImportFailItem> items;
            for (const QVariant& v : info.value(QStringLiteral("failItems")).toList())
                items << v.value<ImportFailItem>();
            DispatchQueue::main().asyncAfter(std::chrono::milliseconds(500), [&, items, info] {
                failSheet = ImportFailDetailWindowController::importWindowController(
                    items, info.value(QStringLiteral("noneSuccessItems")).toBool());
                failSheet->beginSheetCompletionHandler([&](qint64 response) {
                    if (response == -1) {
                        DispatchQueue::main().asyncAfter(std::chrono::milliseconds(500), [&] {
                            formatSheet = SubmitFormatWindowController::importWindowController();
                            formatSheet->beginSheetCompletionHandler(nullptr);
                        });
                    }
                });
            });
        });

    zone->addFile();
    auto* panel = qobject_cast<QFileDialog*>(Utilities::currentSheet());
    if (!panel)
        return 4;
    panel->setDirectory(clips);
    QStringList quoted;
    for (const QString& name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    panel->selectFile(quoted.join(QLatin1Char(' ')));
    QMetaObject::invokeMethod(panel, "accept");

    QPointer<ImportWindowController> importSheet = zone->importWindow();
    if (!importSheet)
        return 5;
    bool grabbedProgress = false;
    QObject::connect(importSheet, &ImportWindowController::progressChanged, [&](double fraction, const QString&) {
        if (!grabbedProgress && fraction >= 0.5)
            grabbedProgress = grab(importSheet, out + QStringLiteral("/1-import-sheet.png"));
    });
    if (!waitFor(app, [&] { return !failSheet.isNull(); }))
        return 6;
    waitFor(app, [] { return false; }, 300);
    grab(failSheet, out + QStringLiteral("/2-failure-sheet.png"));
    QTest::mouseClick(failSheet->submitFormatSelectedView(), Qt::LeftButton);
    if (!waitFor(app, [&] { return !formatSheet.isNull(); }))
        return 7;
    QTest::keyClicks(formatSheet->inputLabel(), QStringLiteral("braw, r3d"));
    waitFor(app, [] { return false; }, 300);
    grab(formatSheet, out + QStringLiteral("/3-format-sheet.png"));
    formatSheet->closeBtnAction();
    waitFor(app, [] { return false; }, 200);
    RepairFileManager::defaultManager().killAllServer();
    return grabbedProgress ? 0 : 8;
}
