// Enhancement as a new user meets it, on the real engine and video service, under a display:
//   tests/support/with-xvfb -s "-screen 0 1440x900x24" <build>/bin/EnhanceWorkspaceTryOut <folder for the grabs>
// In the application's window: AI Enhancer from the sidebar, the photo enhancer's Download (the
// package comes from the bundle), Enhance Photo, the add button and a photo picked in the file
// dialog; Start: the percentage climbs and the button turns to Export; the result split with its
// divider dragged, side by side zoomed by button, slider and wheel and dragged about, the Face
// tile's card after a rest, split again at 200 %; 4x offers a new start and 2x shows the result
// again; Export into a new folder through the folder dialog and the export sheet: the photo at
// twice the size appears there and the source is unchanged. Then Home, the video enhancer and a
// 5-second clip, likewise (its Start makes the preview, its Export the whole clip). Clicks and
// keys go to the widgets as a user's would; the screen is grabbed before, during and after each
// run. Exits non-zero when a step does not happen.
#include "Model/FileModel.h"
#include "Model/ModelHttpHelper.h"
#include "PrivateHome.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "TryOutSupport.h"
#include "Utilities/Utilities.h"
#include "ViewController/AIEnhanceAddFileViewController/AIEnhanceAddFileViewController.h"
#include "ViewController/AiEnhancerViewController/AiEnhancerViewController.h"
#include "CustomUI/SliderCell.h"
#include "CustomUI/View/ZoomImageView.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceImageSplitView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelSpecifyView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceModelView.h"
#include "ViewController/EnhancedFileViewController/Views/EnhanceSizeView.h"
#include "ViewController/HomeViewController/HomeViewController.h"
#include "ViewController/MainViewController/MainViewController.h"
#include "CustomUI/View/NavigationItemView.h"
#include "ViewController/NavigationViewController/NavigationViewController.h"
#include "WindowController/AlertWindowController.h"
#include "WindowController/ExportWindowController.h"
#include "MainWindowControler.h"
#include "WindowController/TitleBarlessWindow.h"

#include <ZuDizudor/VySelectView.h>
#include <ZuDizudor/VyTButton.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using namespace TryOut;

QString& out = TryOut::outputFolder();

// Side by side: the zoom-in button, the slider, the wheel over the result, then a drag of the
// zoomed result; each step is read back and grabbed.
bool tryZoom(EnhancedFileViewController* workspace, const QString& g)
{
    QWidget* picture = workspace->rightImageContainer();
    ZoomImageView* image = workspace->rightPreviewImage();
    const QRectF before = image->frame();
    for (int i = 0; i < 10; ++i)
        click(workspace->zoomInBtn());
    step(QStringLiteral("ten clicks on zoom in: %1").arg(workspace->zoomText()->text()));
    QSlider* slider = workspace->imageSlider();
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4, slider->height() / 2));
    waitFor([] { return false; }, 200);
    step(QStringLiteral("a click on the slider: %1").arg(workspace->zoomText()->text()));
    const QString afterSlider = workspace->zoomText()->text();
    const QPoint centre = picture->rect().center();
    QWheelEvent wheel(centre, picture->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(QApplication::widgetAt(picture->mapToGlobal(centre)), &wheel);
    step(QStringLiteral("the wheel up over the picture: %1").arg(workspace->zoomText()->text()));
    grabScreen(g + QStringLiteral("-6b-zoomed"));
    const QRectF zoomed = image->frame();
    QTest::mousePress(picture, Qt::LeftButton, {}, centre);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(picture, centre + QPoint(10 * i, 6 * i));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, centre + QPoint(100, 60));
    step(QStringLiteral("dragged: frame from (%1, %2) to (%3, %4)")
             .arg(zoomed.x()).arg(zoomed.y()).arg(image->frame().x()).arg(image->frame().y()));
    grabScreen(g + QStringLiteral("-6b-dragged"));
    return workspace->zoomText()->text() != QLatin1String("100%") && afterSlider != workspace->zoomText()->text()
           && zoomed != before && image->frame() != zoomed;
}

// After a photo run: the split view with its divider dragged, side by side zoomed and dragged, the
// Face tile's card after a rest on it, and back to split, zoomed to 200 %.
int tryComparison(EnhancedFileViewController* workspace, const QString& g)
{
    EnhanceImageSplitView* split = workspace->previewSplitView();
    if (workspace->previewBox()->currentWidget() != split)
        return fail("a photo result shows split");
    const QPoint from(split->width() / 2, split->height() / 2);
    const QPoint to(split->width() / 4, split->height() / 2);
    QTest::mousePress(split, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(split, from + (to - from) * i / 10, 10);
    QTest::mouseRelease(split, Qt::LeftButton, {}, to);
    step(QStringLiteral("divider at %1 of %2").arg(split->dividerPosition()).arg(split->width()));
    if (std::abs(split->dividerPosition() - to.x()) > 2)
        return fail("the divider follows a drag");
    step(QStringLiteral("split captions: %1 %2 / %3 %4")
             .arg(workspace->splitInfoTypeLable()->text(), workspace->splitInfoResolutionLable()->text(),
                  workspace->splitInfoTypeEnhancedLable()->text(), workspace->splitInfoResolutionEnhancedLable()->text()));
    grabScreen(g + QStringLiteral("-6a-split"));

    click(workspace->subfieldBtn());
    if (!waitFor([&] { return workspace->previewBox()->currentWidget() == workspace->previewSubfieldView(); }, 3000)
        || workspace->rightPreviewImage()->image().isNull() || workspace->leftPreviewImage()->image().isNull())
        return fail("side by side shows the source and the result");
    grabScreen(g + QStringLiteral("-6b-side-by-side"));
    if (!tryZoom(workspace, g))
        return fail("the result zooms and drags side by side");

    // A real pointer rests on the Face tile.
    EnhanceModelView* face = nullptr;
    for (EnhanceModelView* tile : {workspace->model1(), workspace->model2(), workspace->model3()}) {
        if (tile && tile->isVisible() && !tile->rect().isEmpty() && tile->modelType() == 2)
            face = tile;
    }
    if (!face)
        return fail("the page has a Face tile");
    workspace->window()->activateWindow();
    QCursor::setPos(face->mapToGlobal(face->rect().center()));
    if (!waitFor([&] { return workspace->modelSpecifyView()->isVisible(); }, 5000))
        return fail("resting on the Face tile shows its card");
    step(QStringLiteral("card of model %1").arg(workspace->modelSpecifyView()->modelType()));
    waitFor([] { return false; }, 700); // the sample's first frames
    grabScreen(g + QStringLiteral("-6c-face-card"));
    QCursor::setPos(workspace->window()->mapToGlobal(QPoint(5, 5)));
    if (!waitFor([&] { return !workspace->modelSpecifyView()->isVisible(); }, 3000))
        return fail("leaving the tile hides the card");

    click(workspace->splitBtn());
    if (workspace->previewBox()->currentWidget() != split || split->scaleValue() != 1.0)
        return fail("split again at 100 %");
    for (int i = 0; i < 100 && workspace->zoomText()->text() != QLatin1String("200%"); ++i)
        click(workspace->zoomInBtn());
    step(QStringLiteral("split zoomed to %1, scale %2").arg(workspace->zoomText()->text()).arg(split->scaleValue()));
    grabScreen(g + QStringLiteral("-6d-split-200"));
    return 0;
}

struct Tool
{
    bool photo;
    const char* prefix; // of the hub card's names
    const char* grab;   // of the grabs' names
};

// From the hub: the tool's card (Download first when its package is missing), then its add-file
// page, the file picked in the dialog, Start, Export into a new folder. The source's path and the
// size it should come out at.
int tryTool(HomeViewController* home, const Tool& tool, const QString& source, QSize expected, const QString& saveTo)
{
    const QString g = QString::fromLatin1(tool.grab);
    AiEnhancerViewController* hub = home->aiEnhancerViewController();
    auto* card = hub->findChild<VySelectView*>(QString::fromLatin1(tool.prefix) + QStringLiteral("EnhanceBtn"));
    if (!card || !hub->isVisible())
        return fail("the AI Enhancer page shows the tool's card");
    const auto installed = [&] { return tool.photo ? ModelHttpHelper::photoModIsExists() : ModelHttpHelper::videoModIsExists(); };
    if (!installed()) {
        click(card);
        waitFor([&] { return (tool.photo ? hub->isDownloading() : hub->isDownloadingVideo()); }, 3000);
        grabScreen(g + QStringLiteral("-0-downloading"));
        if (!waitFor([&] { return !(tool.photo ? hub->isDownloading() : hub->isDownloadingVideo()) && installed(); }, 180000))
            return fail("Download installs the tool's package");
        step(QStringLiteral("package installed"));
    }
    grabScreen(g + QStringLiteral("-1-hub"));
    click(card);
    if (!waitFor([&] { return home->AIAddFileViewController() && home->AIAddFileViewController()->isVisible(); }, 5000))
        return fail("the card opens its add-file page");
    AIEnhanceAddFileViewController* page = home->AIAddFileViewController();
    grabScreen(g + QStringLiteral("-2-add-file"));

    const QByteArray before = RealFixtures::readAll(source);
    click(page->findChild<QWidget*>(QStringLiteral("addButton")));
    if (!pickInDialog(source, g + QStringLiteral("-3-file-dialog")))
        return fail("the file dialog takes the file");
    if (!waitFor([&] { return page->enhancedFileViewController() && page->enhancedFileViewController()->isVisible(); }, 60000))
        return fail("the import opens the workspace");
    EnhancedFileViewController* workspace = page->enhancedFileViewController();
    while (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("alert: %1").arg(alertText(alert)));
        click(alert->rightButton());
    }
    VyTButton* start = workspace->enhanceExportBtn();
    step(QStringLiteral("workspace: button \"%1\"").arg(start->text()));
    grabScreen(g + QStringLiteral("-4-before"));

    click(start);
    if (!waitFor([&] { return workspace->isEnhancing(); }, 5000))
        return fail("Start starts the run");
    QStringList seen;
    bool grabbedDuring = false;
    QElapsedTimer run;
    run.start();
    waitFor([&] {
        const QString text = workspace->enhanceProgress()->text();
        if (seen.isEmpty() || seen.constLast() != text)
            seen << text;
        const int percent = text.left(text.size() - 1).toInt();
        if (!grabbedDuring && percent >= 20 && workspace->isEnhancing()) {
            grabScreen(g + QStringLiteral("-5-during"));
            grabbedDuring = true;
        }
        return !workspace->isEnhancing() && !Utilities::isEnhancing();
    }, 1800000);
    step(QStringLiteral("run of %1 s; percentages seen: %2").arg(run.elapsed() / 1000.0, 0, 'f', 1).arg(seen.join(QLatin1Char(' '))));
    if (AlertWindowController* alert = shown<AlertWindowController>()) {
        step(QStringLiteral("alert: %1").arg(alertText(alert)));
        grabScreen(g + QStringLiteral("-6-failed"));
        return fail("the run succeeds");
    }
    waitFor([] { return false; }, 300);
    grabScreen(g + QStringLiteral("-6-after"));
    step(QStringLiteral("button now \"%1\"").arg(start->text()));
    if (start->text() != QLatin1String("Export"))
        return fail("the button turns to Export");
    if (tool.photo) {
        if (const int failed = tryComparison(workspace, g))
            return failed;
    }

    // Four times the size has no result yet; back at twice the size the result is there again.
    click(workspace->pixelx4View());
    step(QStringLiteral("at 4x the button reads \"%1\"").arg(start->text()));
    if (start->text() != QLatin1String("Start enhancing"))
        return fail("4x offers a new start");
    click(workspace->pixelx2View());
    grabScreen(g + QStringLiteral("-6-back-at-2x"));
    if (start->text() != QLatin1String("Export") || workspace->isEnhancing())
        return fail("back at 2x the result shows again with Export, without a run");

    QDir().mkpath(saveTo);
    click(start);
    if (!pickInDialog(saveTo, g + QStringLiteral("-7-folder-dialog")))
        return fail("Export's folder dialog takes the new folder");
    if (!waitFor([] { return shown<ExportWindowController>() != nullptr; }, 10000))
        return fail("Export opens the export sheet");
    ExportWindowController* exporter = shown<ExportWindowController>();
    bool grabbedSheet = false;
    if (!waitFor([&] {
            if (!grabbedSheet && !tool.photo) {
                waitFor([] { return false; }, 1500);
                grabScreen(g + QStringLiteral("-8-exporting"));
                grabbedSheet = true;
            }
            return exporter->isFinished();
        }, 1800000))
        return fail("the export sheet finishes");
    grabScreen(g + QStringLiteral("-9-exported"));
    const QStringList saved = filesIn(saveTo);
    step(QStringLiteral("saved %1, failed %2: %3").arg(exporter->succeedCount()).arg(exporter->failedCount()).arg(saved.join(", ")));
    if (saved.size() != 1)
        return fail("one file appears in the new folder");
    QSize size;
    if (tool.photo) {
        size = QImage(saved.constFirst()).size();
    } else {
        const auto report = RealFixtures::decodeAll(saved.constFirst());
        size = QSize(report.width, report.height);
        step(QStringLiteral("exported clip: %1 frames, %2 decoding problems").arg(report.videoFrames).arg(report.problems));
    }
    step(QStringLiteral("exported at %1 x %2").arg(size.width()).arg(size.height()));
    if (size != expected)
        return fail("the file comes out at twice the size");
    if (RealFixtures::readAll(source) != before)
        return fail("the source is unchanged");
    step(QStringLiteral("source unchanged"));
    exporter->reject();
    waitFor([] { return shown<ExportWindowController>() == nullptr; }, 3000);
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

    // A holiday photo and a five-second clip in the user's folder.
    const QString files = home.filePath(QStringLiteral("Pictures"));
    QDir().mkpath(files);
    const QString photo = files + QStringLiteral("/Harbour at dusk.jpg");
    RealFixtures::ClipSpec clipSpec;
    clipSpec.seconds = 5;
    clipSpec.width = 160;
    clipSpec.height = 120;
    clipSpec.framesPerSecond = 10;
    const QString clip = files + QStringLiteral("/Boat trip.mp4");
    if (!RealFixtures::writeJpeg(photo, 320, 240) || !RealFixtures::writeClip(clip, clipSpec))
        return 2;

    MainWindowControler controller;
    const MainWindow main = openMainWindow(controller);
    HomeViewController* home_ = main.home;
    if (!home_ || !main.aiEntry)
        return fail("the window has its sidebar");
    grabScreen(QStringLiteral("0-home"));
    std::printf("== photo\n");
    if (!openAIEnhancer(main))
        return fail("the sidebar opens AI Enhancer");
    if (const int code = tryTool(home_, {true, "photo", "photo"}, photo, QSize(640, 480), home.filePath(QStringLiteral("Enhanced photos"))))
        return code;

    std::printf("== video\n");
    // Home from the title bar's back button, confirmed, then AI Enhancer again.
    click(controller.mainViewController()->backBtnView());
    if (waitFor([] { return shown<AlertWindowController>() != nullptr; }, 3000)) {
        AlertWindowController* alert = shown<AlertWindowController>();
        step(QStringLiteral("back asks: %1").arg(alertText(alert)));
        grabScreen(QStringLiteral("video-0-back-question"));
        click(alert->leftButton()->text().contains(QLatin1String("Cancel")) ? alert->rightButton() : alert->leftButton());
    }
    if (!waitFor([&] { return !home_->AIAddFileViewController() || !home_->AIAddFileViewController()->isVisible(); }, 5000))
        return fail("the back button leaves the photo page");
    if (!openAIEnhancer(main))
        return fail("the sidebar opens AI Enhancer again");
    if (const int code = tryTool(home_, {false, "video", "video"}, clip, QSize(320, 240), home.filePath(QStringLiteral("Enhanced clips"))))
        return code;
    ModelHttpHelper::killWebsocket();
    waitFor([] { return false; }, 500);
    std::printf("try-out passed\n");
    return 0;
}
