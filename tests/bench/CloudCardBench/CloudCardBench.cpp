// The cloud progress card while it turns: the time of the first emblem render (card built, its
// three blurred ellipses drawn and the emblem painted once) and the share of one core the card
// takes at 60 frames a second, measured as process CPU time over wall time while the event loop
// runs the card alone for a few seconds. Targets: under 50 ms and at most 15 % of one core.
//
//   QT_QPA_PLATFORM=offscreen CloudCardBench [--seconds 5]
//   QT_QPA_PLATFORM=offscreen CloudCardBench --grab <folder>
//   CloudCardBench --compare <folder> <folder>
//
// --grab saves the card, light and dark, at fixed moments of its turn on a test clock (PNG files
// named by appearance and milliseconds); --compare prints, for each grab of the first folder, the
// largest difference of a colour channel from the second folder's grab of that name and how many
// pixels differ at all and by more than 2 of 255.
#include "ViewController/EnhancedFileViewController/CloudVideoEnhancingView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Accessibility.h"
#include "DispatchClock.h"
#include "AppearanceSwitch.h"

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

// The card turning on a test clock, grabbed at a few moments in each appearance.
int grabCard(const QString& folder)
{
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        AppearanceSwitch appearance(dark);
        CloudVideoEnhancingView card(QRect(0, 0, 280, 680));
        card.reset("Cloud Enhancement in Progress...", "Cloud AI processing...", "Enhancing:", "clip.mp4", "Processed:",
                   "0/1", "Time elapsed:", "00:00:00");
        card.updateProgress(42);
        card.show();
        QCoreApplication::processEvents();
        card.startAnimating();
        qint64 at = 0;
        for (const qint64 ms : {0, 20, 530, 1310, 2000, 2770, 3990}) {
            clock->advance(std::chrono::milliseconds(ms - at));
            at = ms;
            QCoreApplication::processEvents();
            card.grab().save(QStringLiteral("%1/%2-%3.png").arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light")).arg(ms));
        }
        card.stopAnimating();
    }
    return 0;
}

int compareGrabs(const QString& first, const QString& second)
{
    int worst = 0;
    for (const QString& name : QDir(first).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        const QImage a = QImage(first + QLatin1Char('/') + name).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(second + QLatin1Char('/') + name).convertToFormat(QImage::Format_ARGB32);
        if (a.size() != b.size()) {
            std::printf("%s: sizes differ\n", qPrintable(name));
            worst = 255;
            continue;
        }
        int largest = 0;
        qint64 differing = 0, overTwo = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                const int d = std::max({std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                                        std::abs(qBlue(la[x]) - qBlue(lb[x])), std::abs(qAlpha(la[x]) - qAlpha(lb[x]))});
                largest = std::max(largest, d);
                differing += d > 0;
                overTwo += d > 2;
            }
        }
        worst = std::max(worst, largest);
        std::printf("%s: largest difference %d of 255, %lld pixels differ, %lld by more than 2 (of %lld)\n", qPrintable(name), largest,
                    static_cast<long long>(differing), static_cast<long long>(overTwo), static_cast<long long>(a.width()) * a.height());
    }
    std::printf("largest difference over all grabs: %d of 255\n", worst);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int seconds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
    Accessibility::setReduceMotionForTesting(false);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--grab") == 0)
            return grabCard(QString::fromLocal8Bit(argv[i + 1]));
        if (std::strcmp(argv[i], "--compare") == 0 && i + 2 < argc)
            return compareGrabs(QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]));
    }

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
