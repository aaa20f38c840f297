// The image-expansion page in one window "AI Expand", run against the fake expansion service in
// this process, saving screen shots: the first-visit guide, the busy overlay and Before/After with
// the rating panel.
//
//   AIExpandGallery --gallery <folder>   saves guide.png, overlay.png and result.png and exits
//                                        (0 when all were written)
// Run under an X server (Xvfb); made for tests/smoke/ai-expand-gallery.sh.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>

#include <QeAccountKit/QeAcountCenter.h>

#include <cstdio>

#include "../../fakes/FakeExpandService.h"
#include "Dispatch.h"
#include "Manager/Request/ApiRequestManager.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "ViewController/AIExpandViewController/AIExpandViewController.h"
#include "WindowController/AIExpandPhotoTipWindowController.h"

namespace {

// Polls done between short bursts of event handling, so timers, paints and replies in this process
// go on while main() waits. The closing call to done decides the result, so a condition met just
// at the deadline still counts. A done that stays false makes a plain pause of ms.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool shoot(QWidget& window, const QString& path)
{
    waitFor([] { return false; }, 400); // let the paint settle
    // Window 0 means the whole screen, so a guide or panel in a window of its own gets into the
    // picture too; the window argument only picks the screen.
    const QImage image = window.screen()->grabWindow(0).toImage();
    return !image.isNull() && image.save(path);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--gallery")));
    // The flag needs a value after it: with --gallery as the last argument, at is 1 and the size
    // is 2, so the exit code is 2.
    if (at < 0 || at + 1 >= args.size())
        return 2;
    const QString out = args.at(at + 1);
    QDir().mkpath(out);
    QTemporaryDir dir;

    FakeExpand::Service service;
    service.setProcessingPolls(1);
    // Host and key both come from the fake and have to be in place before startAction() runs
    // below.
    ApiRequestManager::defaultManager().setAiExpandRequestHost(service.baseURL());
    ApiRequestManager::defaultManager().setAesKey(QString::fromLatin1(FakeExpand::kKey));
    QeAcountCenter::shareUser().signIn({"ada@example.com", "tok", "Ada", "L", "ada", "", "u-1", "st-1"});
    UserDefaults::standard().setValue(QStringLiteral("FirstEntryAIExpandView"), false);

    QList<std::shared_ptr<FileModel>> outputs;
    for (int i = 0; i < 3; ++i) {
        QImage image(320, 240, QImage::Format_RGB32);
        // Gives three colours that are easy to tell apart: (40, 120, 200), (100, 120, 150) and
        // (160, 120, 100).
        image.fill(QColor(40 + 60 * i, 120, 200 - 50 * i));
        const QString path = dir.filePath(QStringLiteral("holiday%1.jpg").arg(i + 1));
        image.save(path, "JPEG");
        outputs << FileModel::create(path, PhotoRepair);
    }
    auto source = FileModel::create();
    source->setFilePath(dir.filePath("holiday.jpg"));
    auto viewModel = FileViewModel::create(source);
    auto result = std::make_shared<RepairedFileModel>();
    result->setRepairedFiles(outputs);
    viewModel->setRepairedModel(result);
    viewModel->setStatus(5);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("AI Expand"));
    window.resize(1280, 800);
    Utilities::setMainWindow(&window);
    auto* page = new AIExpandViewController(&window);
    window.setCentralWidget(page);
    page->setDataSource(viewModel);
    window.show();

    bool ok = waitFor([&] { return page->tipWindow() && page->tipWindow()->isVisible(); }, 5000);
    ok = ok && shoot(window, out + "/guide.png");
    if (page->tipWindow())
        page->tipWindow()->okButtonAction();
    waitFor([] { return false; }, 300);

    page->textView()->setPlainText(QStringLiteral("blue sky with white clouds"));
    page->startAction();
    // isExpanding() is false before the run too, so its start is awaited first; otherwise the
    // later wait for the end could return at once. The wait stands left of && so that it runs even
    // after an earlier shot failed.
    ok = waitFor([&] { return page->isExpanding(); }, 2000) && ok;
    ok = shoot(window, out + "/overlay.png") && ok;
    ok = waitFor([&] { return !page->isExpanding(); }, 20000) && ok;
    ok = shoot(window, out + "/result.png") && ok;
    std::printf("%s\n", ok ? "saved" : "failed");
    return ok ? 0 : 1;
}
