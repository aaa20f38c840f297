// The cloud progress card while it turns: the time of the first emblem render (card built, its
// three blurred ellipses drawn and the emblem painted once) and the share of one core the card
// takes at 60 frames a second, measured as process CPU time over wall time while the event loop
// runs the card alone for a few seconds. Targets: under 50 ms and at most 15 % of one core.
//
//   QT_QPA_PLATFORM=offscreen CloudCardBench [--seconds 5]
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "Accessibility.h"

namespace {

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Counts the emblem's paints.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int seconds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
    Accessibility::setReduceMotionForTesting(false);

    QElapsedTimer first;
    first.start();
    CloudVideoEnhancingView card(QRect(0, 0, 280, 680));
    card.reset("Cloud Enhancement in Progress...", "Cloud AI processing...", "Enhancing:", "clip.mp4", "Processed:",
               "0/1", "Time elapsed:", "00:00:00");
    card.show();
    QCoreApplication::processEvents();
    const double builtMs = double(first.nsecsElapsed()) / 1e6;
    // The emblem's first paint of its own: the three blurred ellipses, the still layers, the slice.
    CloudVideoEnhancingView second(QRect(0, 0, 280, 680));
    second.show();
    QElapsedTimer emblem;
    emblem.start();
    (void)second.emblemView()->grab();
    const double emblemMs = double(emblem.nsecsElapsed()) / 1e6;
    second.hide();
    const double firstMs = builtMs;

    PaintCounter counter;
    card.emblemView()->installEventFilter(&counter);
    card.startAnimating();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    const double cpu = processCpuSeconds() - cpu0;
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    card.stopAnimating();

    std::printf("first card shown (built, images loaded, painted): %.1f ms\n", firstMs);
    std::printf("first emblem render (blurred ellipses, still layers, slice, one paint): %.1f ms\n", emblemMs);
    std::printf("animating %.1f s: %d paints (%.1f a second), %.1f %% of one core\n", wallSeconds, counter.paints,
                counter.paints / wallSeconds, 100.0 * cpu / wallSeconds);
    return 0;
}
