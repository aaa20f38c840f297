// The video enhancer as a new user meets it, on the real engine and video service, under a display:
//   tests/support/with-xvfb -s "-screen 0 1440x900x24" <build>/bin/VideoPreviewTryOut <folder for the grabs>
// In the application's window: AI Enhancer from the sidebar, the video enhancer (its Download
// first: the package comes from the build's own copy), its add-file page. The video package is
// then removed, as if by hand: the clip added next brings the workspace up under the download
// panel, which goes once the package is in again. A first run whose engine stops midway: the
// failure look, and Cancel back to the settings. The settings panel in Quality, then Cloud (the
// grid of four output sizes), then Speed first; auto export stays off. The package removed once
// more, Start: the panel comes back, and the run starts by itself once the package is in. While
// the run goes, pairs of frames appear and the counter grows to 60; Play steps through them,
// during the run and after it. Clicks go to the widgets as a user's would; the screen is grabbed
// on the way. Exits non-zero when a step does not happen.
#include "Model/ModelHttpHelper.h"
#include "PrivateHome.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "TryOutSupport.h"
#include "Utilities/Utilities.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/VideoEnhanceConfigurationView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceExportView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/NavigationViewController/NavigationViewController.h"
#include "WindowController/AlertWindowController.h"
#include "MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

#include "CustomUI/View/TrackingAreaView.h"
#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <cstdio>

#include <signal.h>

namespace {

using namespace TryOut;

QString& out = TryOut::outputFolder();

bool videoPackageInstalled()
{
    return ModelHttpHelper::videoModIsExists();
}

// As a user might, or another copy of the application: the installed models go.
void removeModels()
{
    QDir(ModelHttpHelper::dataPath() + QStringLiteral("/mds")).removeRecursively();
    step(QStringLiteral("video package removed: installed = %1").arg(videoPackageInstalled() ? "yes" : "no"));
}

bool panelShown(EnhancedFileViewController* w)
{
    return w->downloadView()->isVisible();
}

// Frames in the preview's counter: "p/n" gives n.
int counterTotal(EnhancedFileViewController* w)
{
    return w->frameCountLable()->text().section(QLatin1Char('/'), 1).toInt();
}

// Play, then the pairs shown over the next two seconds (four a second).
int stepsOfPlay(EnhancedFileViewController* w)
{
    click(w->playIconBtn());
    if (!w->isPreviewPlaying())
        return 0;
    QStringList shown{w->videoPreviewDisplayedInputURL()};
    QStringList counters{w->frameCountLable()->text()};
    waitFor([&] {
        if (w->videoPreviewDisplayedInputURL() != shown.constLast()) {
            shown << w->videoPreviewDisplayedInputURL();
            counters << w->frameCountLable()->text();
        }
        return false;
    }, 2000);
    step(QStringLiteral("play: counter %1").arg(counters.join(QLatin1Char(' '))));
    return int(shown.size()) - 1;
}

// The engine processes that the helper server started for the running job.
QList<pid_t> engineProcesses()
{
    const qint64 helper = ModelHttpHelper::websocketProcessId();
    QList<pid_t> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || helper <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        if (line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong() == helper)
            found << pid_t(pid);
    }
    return found;
}

// The engine stopping midway through a run (it crashed, or was ended from outside).
int tryFailure(EnhancedFileViewController* w)
{
    VyTButton* start = w->enhanceExportBtn();
    click(start);
    if (!waitFor([&] { return w->isEnhancing(); }, 10000))
        return fail("Start starts a second run");
    // The engine ends as a crash would end it; its helper server stays.
    if (!waitFor([] { return !engineProcesses().isEmpty(); }, 120000))
        return fail("the run starts the engine");
    for (const pid_t pid : engineProcesses())
        ::kill(pid, SIGKILL);
    step(QStringLiteral("engine ended at %1").arg(w->enhanceProgress()->text()));
    if (!waitFor([&] { return !w->isEnhancing(); }, 120000))
        return fail("the run ends when its engine stops");
    waitFor([] { return shown<AlertWindowController>() != nullptr; }, 3000);
    grabScreen(QStringLiteral("2b-failure-with-message"));
    closeAlerts();
    grabScreen(QStringLiteral("2c-failure-look"));
    VyTButton* cancel = w->stopCancelBtn();
    step(QStringLiteral("failure look: retry %1, \"%2\" shown, percent %3")
             .arg(w->enhanceRetryBtn()->isVisible() ? "shown" : "hidden", cancel ? cancel->text() : QStringLiteral("?"),
                  w->enhanceProgress()->isVisible() ? "shown" : "hidden"));
    if (!w->enhanceRetryBtn()->isVisible() || !cancel || !cancel->isVisible())
        return fail("the failure look offers Retry and Cancel");
    click(cancel);
    if (!waitFor([&] { return w->rightBox()->currentWidget() == w->videoEnhanceConfigurationView(); }, 3000))
        return fail("Cancel goes back to the settings");
    grabScreen(QStringLiteral("2d-after-cancel"));
    return 0;
}

int tryVideoTool(HomeViewController* home, const QString& clip)
{
    AiEnhancerViewController* hub = home->aiEnhancerViewController();
    auto* card = hub->findChild<VySelectView*>(QStringLiteral("videoEnhanceBtn"));
    if (!card || !hub->isVisible())
        return fail("the AI Enhancer page shows the video card");
    if (!videoPackageInstalled()) {
        click(card);
        if (!waitFor([&] { return !hub->isDownloadingVideo() && videoPackageInstalled(); }, 180000))
            return fail("Download installs the video package");
        step(QStringLiteral("package installed from the hub"));
    }
    click(card);
    if (!waitFor([&] { return home->AIAddFileViewController() && home->AIAddFileViewController()->isVisible(); }, 5000))
        return fail("the card opens its add-file page");
    AIEnhanceAddFileViewController* page = home->AIAddFileViewController();

    // ---- The package goes after the tool opened; a clip is added.
    removeModels();
    click(page->findChild<QWidget*>(QStringLiteral("addButton")));
    if (!pickInDialog(clip, QStringLiteral("1-file-dialog")))
        return fail("the file dialog takes the clip");
    if (!waitFor([&] { return page->enhancedFileViewController() && page->enhancedFileViewController()->isVisible(); }, 60000))
        return fail("the import opens the workspace");
    EnhancedFileViewController* w = page->enhancedFileViewController();
    VyTButton* start = w->enhanceExportBtn();
    if (!waitFor([&] { return panelShown(w) || videoPackageInstalled(); }, 5000) || !panelShown(w))
        return fail("the workspace comes up under the download panel");
    step(QStringLiteral("download panel: \"%1\" %2, start button %3")
             .arg(w->downloadTitle()->text(), w->downloadProgressText()->text(), start->isEnabled() ? "enabled" : "disabled"));
    grabScreen(QStringLiteral("2-download-panel"), 50);
    if (start->isEnabled())
        return fail("the start button is disabled while the package downloads");
    if (!waitFor([&] { return !panelShown(w) && start->isEnabled(); }, 180000) || !videoPackageInstalled())
        return fail("the package comes in and the panel goes");
    step(QStringLiteral("package in; panel gone, start button \"%1\" enabled").arg(start->text()));
    closeAlerts();

    // ---- A first run whose engine stops midway.
    if (const int code = tryFailure(w))
        return code;

    // ---- The settings panel: Quality, Cloud, then Speed first.
    VideoEnhanceConfigurationView* panel = w->videoEnhanceConfigurationView();
    if (!panel)
        return fail("the video enhancer has its settings panel");
    grabScreen(QStringLiteral("3-panel-quality"));
    click(panel->cloudModeView());
    if (!waitFor([&] { return panel->selectedMode() == VideoEnhanceMode::cloud; }, 3000))
        return fail("the Cloud row takes the mode");
    if (!waitFor([&] { return panel->cloudResolutionGrid()->isVisible() && !panel->standardResolutionRow()->isVisible(); }, 3000))
        return fail("Cloud shows the grid of cloud sizes in place of the standard row");
    QStringList sizes;
    for (EnhanceSizeView* tile : panel->cloudResolutionViews())
        sizes << tile->titleLabel()->text() + QStringLiteral(" ") + tile->sizeLabel()->text();
    step(QStringLiteral("cloud grid: %1").arg(sizes.join(QStringLiteral(" | "))));
    grabScreen(QStringLiteral("4-panel-cloud"));
    if (sizes.size() != 4)
        return fail("the grid shows four output sizes");
    click(panel->speedModeView());
    if (!waitFor([&] { return panel->selectedMode() == VideoEnhanceMode::speed && panel->standardResolutionRow()->isVisible(); }, 3000))
        return fail("Speed first takes the mode and brings the standard row back");
    step(QStringLiteral("speed first; auto export %1").arg(w->autoExportView()->isAutoExport() ? "on" : "off"));
    if (w->autoExportView()->isAutoExport())
        return fail("auto export is off for a new user");

    // ---- The package goes again; Start waits for it and then runs.
    removeModels();
    click(start);
    if (!waitFor([&] { return panelShown(w) || w->isEnhancing(); }, 5000) || !panelShown(w))
        return fail("Start without the package brings the download panel");
    step(QStringLiteral("Start brought the panel: %1; waiting start %2")
             .arg(w->downloadProgressText()->text(), w->needStartEnhance() ? "yes" : "no"));
    grabScreen(QStringLiteral("5-download-panel-after-start"), 50);
    if (!waitFor([&] { return w->isEnhancing(); }, 180000))
        return fail("the waiting start runs once the package is in");
    step(QStringLiteral("the run started by itself; package installed = %1").arg(videoPackageInstalled() ? "yes" : "no"));

    // ---- Pairs appear while the run goes; Play steps through them.
    QStringList counters;
    bool playedDuring = false;
    bool grabbedMidRun = false;
    int stepsDuring = 0;
    QElapsedTimer run;
    run.start();
    waitFor([&] {
        const QString counter = w->frameCountLable()->text();
        if (counters.isEmpty() || counters.constLast() != counter)
            counters << counter;
        if (!playedDuring && counterTotal(w) >= 4 && w->isEnhancing()) {
            playedDuring = true;
            stepsDuring = stepsOfPlay(w);
        }
        if (!grabbedMidRun && counterTotal(w) >= 20 && w->isEnhancing()) {
            grabbedMidRun = true;
            grabScreen(QStringLiteral("6-frame-preview-mid-run"), 100);
            step(QStringLiteral("mid-run at %1: %2, counter %3, playing %4")
                     .arg(run.elapsed() / 1000.0, 0, 'f', 1)
                     .arg(w->enhanceProgress()->text(), counter, w->isPreviewPlaying() ? "yes" : "no"));
        }
        return !w->isEnhancing() && !Utilities::isEnhancing();
    }, 1800000);
    // The counters seen, the repeats of a playing preview left out.
    QStringList totals;
    for (const QString& c : counters) {
        const QString total = c.section(QLatin1Char('/'), 1);
        if (totals.isEmpty() || totals.constLast() != total)
            totals << total;
    }
    step(QStringLiteral("run of %1 s; pair totals seen: %2").arg(run.elapsed() / 1000.0, 0, 'f', 1).arg(totals.join(QLatin1Char(' '))));
    if (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("alert: %1").arg(alertText(alert)));
        grabScreen(QStringLiteral("7-failed"));
        return fail("the run succeeds");
    }
    if (!playedDuring || stepsDuring < 3)
        return fail("Play steps through the pairs during the run");
    if (totals.size() < 3)
        return fail("pairs join while the run goes");
    if (counterTotal(w) != 60)
        return fail("the counter reaches 60");
    grabScreen(QStringLiteral("7-frame-preview-after-run"));
    const int stepsAfter = stepsOfPlay(w);
    if (stepsAfter < 6)
        return fail("Play steps through the 60 pairs after the run");
    click(w->playIconBtn());
    step(QStringLiteral("stopped at %1, button \"%2\"").arg(w->frameCountLable()->text(), start->text()));

    return 0;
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
    if (!prepareEngine())
        return fail("the engine unpacks");
    out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // A ten-second clip in the user's folder, small enough for the engine's speed here.
    const QString files = home.filePath(QStringLiteral("Videos"));
    QDir().mkpath(files);
    RealFixtures::ClipSpec clipSpec;
    clipSpec.seconds = 10;
    clipSpec.width = 160;
    clipSpec.height = 120;
    clipSpec.framesPerSecond = 10;
    const QString clip = files + QStringLiteral("/Beach day.mp4");
    if (!RealFixtures::writeClip(clip, clipSpec))
        return 2;

    MainWindowControler controller;
    const MainWindow main = openMainWindow(controller);
    HomeViewController* home_ = main.home;
    if (!home_ || !main.aiEntry)
        return fail("the window has its sidebar");
    if (!openAIEnhancer(main))
        return fail("the sidebar opens AI Enhancer");
    grabScreen(QStringLiteral("0-hub"));
    if (const int code = tryVideoTool(home_, clip))
        return code;
    ModelHttpHelper::killWebsocket();
    waitFor([] { return false; }, 500);
    std::printf("try-out passed\n");
    return 0;
}
