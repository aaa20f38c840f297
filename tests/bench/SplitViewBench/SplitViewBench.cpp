// Drags the divider of the before/after view across two 8,000 x 6,000 photos in a 1,000 x 700
// view, at zoom 1 and 3, and prints the median and worst repaint times and how much memory the
// view needs beyond the two images (peak resident size minus the size once the images exist).
// The target is a median under 16 ms on 2 cores and under 50 MB beyond the images.
//
//   QT_QPA_PLATFORM=offscreen SplitViewBench [--steps 200]
#include "ViewController/EnhancedFileViewController/Views/EnhanceImageSplitView.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

QImage photo(int w, int h, bool warm)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, warm ? QColor(240, 160, 60) : QColor(60, 120, 200));
    g.setColorAt(1, warm ? QColor(90, 30, 10) : QColor(10, 30, 60));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    for (int i = 0; i < 200; ++i)
        p.drawLine(i * w / 200, 0, w - i * w / 200, h);
    return image;
}

void sendDrag(QWidget* view, int x)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 350), view->mapToGlobal(QPointF(x, 350)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &move);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int steps = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--steps") == 0)
            steps = std::max(2, std::atoi(argv[i + 1]));
    }

    EnhanceImageSplitView view(QRect(0, 0, 1000, 700), nullptr);
    view.show();
    QCoreApplication::processEvents();
    const QImage before = photo(8000, 6000, false);
    const QImage after = photo(8000, 6000, true);
    const long baseKb = ProcessStatus::kib("VmRSS");
    std::printf("images: 2 x 8000 x 6000 RGB32, resident %.1f MB\n", baseKb / 1024.0);

    for (double zoom : {1.0, 3.0}) {
        QElapsedTimer t;
        t.start();
        view.setOverlayImage(before);
        view.setBackgroundImage(after);
        view.setScaleValue(zoom);
        view.repaint();
        const double firstMs = t.nsecsElapsed() / 1e6;
        {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 350), view.mapToGlobal(QPointF(0, 350)),
                              Qt::LeftButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&view, &press);
        }
        std::vector<double> ms;
        ms.reserve(size_t(steps));
        for (int i = 0; i < steps; ++i) {
            const int x = i * 1000 / (steps - 1);
            t.restart();
            sendDrag(&view, x);
            view.repaint();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("zoom %.0f: first paint (renditions) %.1f ms, drag repaint median %.2f ms, p95 %.2f ms, worst %.2f ms "
                    "over %d steps\n",
                    zoom, firstMs, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), steps);
    }
    const long peakKb = ProcessStatus::kib("VmHWM");
    std::printf("memory beyond the images: peak %.1f MB\n", (peakKb - baseKb) / 1024.0);
    return 0;
}
