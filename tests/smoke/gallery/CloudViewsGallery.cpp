// The views of a cloud video run, saved as PNGs for a look by eye: the progress card turning
// (light and dark) and failed, the preview placeholder in mid-scan over a thumbnail, and the tip
// bubble beside the pointer over a window. Run under a display:
//
//   tests/support/with-xvfb -s "-screen 0 1280x900x24" CloudViewsGallery <output folder>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include <cstdio>

#include "Accessibility.h"
#include "AppearanceSwitchGallery.h"
#include "ViewController/EnhancedFileViewController/CloudEnhancePreviewPlaceholderView.h"
#include "ViewController/EnhancedFileViewController/CloudEnhanceTipPresenter.h"
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"

namespace {

// Keeps the event loop turning for ms, which lets timers and animations advance; a plain sleep
// would freeze them and the picture would show their first state.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void save(QWidget* widget, const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    // grab() renders the widget and its children without reading the screen, so other windows
    // never show up in these pictures.
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
}

void runCard(const QString& folder, bool dark, bool failed, const QString& name)
{
    // The application palette changes before the card is built, so the card starts out with the
    // right colours.
    GalleryAppearance::apply(dark);
    QWidget frame;
    frame.setAutoFillBackground(true);
    QPalette p = frame.palette();
    p.setColor(QPalette::Window, dark ? QColor(30, 31, 34) : QColor(248, 248, 250));
    frame.setPalette(p);
    frame.resize(280, 680);
    auto* card = new CloudVideoEnhancingView(QRect(0, 0, 280, 680), &frame);
    card->reset("Cloud Enhancement in Progress...", "Cloud AI processing...", "Enhancing:", "holiday_2026.mov",
                "Processed:", "0/1", "Time elapsed:", "00:01:27");
    // Comes after reset(), which fills in the texts of a new run, so that the 42 is set on the
    // card as it will be shown.
    card->updateProgress(42);
    frame.show();
    card->startAnimating();
    settle(1300);
    // The failure is set on a card that has already been turning for 1.3 s, so the shot covers the
    // change from running to failed and not just a fresh failed card.
    if (failed)
        card->showFailure("Enhancement failed", "Enhancement failed. Please try again.");
    settle(200);
    save(&frame, folder, name);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    // Set before the first view is built: the running card and the scan are shot in motion, which
    // a reduced-motion setting could prevent.
    Accessibility::setReduceMotionForTesting(false);

    runCard(folder, false, false, "card-running-light");
    runCard(folder, true, false, "card-running-dark");
    runCard(folder, false, true, "card-failed");
    GalleryAppearance::apply(false);

    {
        CloudEnhancePreviewPlaceholderView placeholder(QRect(0, 0, 640, 360), nullptr);
        QImage thumbnail(320, 180, QImage::Format_RGB32);
        QPainter painter(&thumbnail);
        QLinearGradient sky(0, 0, 0, 180);
        sky.setColorAt(0, QColor(120, 170, 230));
        sky.setColorAt(0.6, QColor(240, 200, 150));
        sky.setColorAt(1, QColor(60, 110, 80));
        painter.fillRect(thumbnail.rect(), sky);
        // Painting ends before the image is handed on, so no painter is still active on it when
        // the placeholder receives it.
        painter.end();
        placeholder.updateThumbnail(thumbnail);
        placeholder.show();
        placeholder.startScanAnimation();
        settle(800);
        save(&placeholder, folder, "placeholder-mid-scan");
        // A null image takes the thumbnail away while the scan is left as it was started; it is
        // not started a second time.
        placeholder.updateThumbnail(QImage());
        settle(1300);
        save(&placeholder, folder, "placeholder-no-thumbnail");
    }

    {
        QWidget window;
        window.setGeometry(200, 150, 700, 420);
        auto* label = new QLabel("Cloud mode tile", &window);
        label->setGeometry(380, 180, 200, 40);
        window.show();
        settle(300);
        CloudEnhanceTipPresenter tip;
        // The point (560, 200) lies inside the label, which spans x 380 to 580 and y 180 to 220,
        // as if the pointer rested near its right end.
        tip.show("Faster Processing, Better Results", window.mapToGlobal(QPoint(560, 200)), &window);
        settle(700);
        const QString path = folder + QStringLiteral("/tip.png");
        // Reads the screen, since a bubble in a window of its own would be missing from
        // window.grab(). The margin is 20 on each side: a window at (200, 150) of 700 x 420 gives
        // the area (180, 130) of 740 x 460.
        const bool ok = QGuiApplication::primaryScreen()
                            ->grabWindow(0, window.x() - 20, window.y() - 20, window.width() + 40, window.height() + 40)
                            .save(path);
        std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
        tip.hide(false);
    }
    return 0;
}
