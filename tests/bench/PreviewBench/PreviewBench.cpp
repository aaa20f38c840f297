// Measures how long the preview view takes to first show large inputs, and the peak memory of
// the process that shows them (each case runs in a fresh child process, so the peaks are its own):
//  1. an 8000 x 6000 JPEG; 2. the same picture as PNG; 3. page 1 of a 300-page PDF.
// Targets on a 2-core machine: photos within 3 s and 200 MB each, the PDF page within 1 s.
//
//   PreviewBench            (makes the inputs in a temporary folder, runs the three cases)
//   PreviewBench --case <path>   (one case: prints "seconds peak-MiB kind")
#include "CustomUI/View/QuickLookView.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>


namespace {

int runCase(const QString& path)
{
    QuickLookView view;
    view.resize(960, 600);
    view.show();
    QElapsedTimer timer;
    timer.start();
    view.setPreviewItem(path);
    while (view.contentKind() == QuickLookView::ContentKind::Loading)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (auto* pdf = qobject_cast<QPdfView*>(view.contentWidget()))
        pdf->document()->render(0, QSize(960, 1240)); // page 1 drawn once
    QCoreApplication::processEvents();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%.3f %lld %d\n", seconds, static_cast<long long>(ProcessStatus::kib("VmHWM") / 1024), int(view.contentKind()));
    return 0;
}

void makePicture(const QString& jpeg, const QString& png)
{
    QImage image(8000, 6000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 8000, 6000);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(0.5, Qt::yellow);
    gradient.setColorAt(1, Qt::darkRed);
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 200; ++i)
        painter.drawText(40 * i % 7800, 30 * i % 5900, QStringLiteral("preview %1").arg(i));
    painter.end();
    image.save(jpeg, "JPEG", 90);
    image.save(png, "PNG");
}

void makePdf(const QString& path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int page = 0; page < 300; ++page) {
        if (page > 0)
            writer.newPage();
        painter.drawText(200, 200, QStringLiteral("Page %1").arg(page + 1));
        painter.drawRect(100, 300, 4000, 3000);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype caseAt = arguments.indexOf(QStringLiteral("--case"));
    if (caseAt > 0 && caseAt + 1 < arguments.size())
        return runCase(arguments.at(caseAt + 1));

    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("large.jpg"));
    const QString png = dir.filePath(QStringLiteral("large.png"));
    const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
    makePicture(jpeg, png);
    makePdf(pdf);
    std::printf("%-24s %10s %10s\n", "case", "seconds", "peak MiB");
    for (const auto& [name, path] : {std::pair{"8000x6000 JPEG", jpeg}, std::pair{"8000x6000 PNG", png},
                                     std::pair{"300-page PDF, page 1", pdf}}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), path});
        child.waitForFinished(120000);
        const QStringList parts = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char(' '));
        std::printf("%-24s %10s %10s\n", name, qPrintable(parts.value(0)), qPrintable(parts.value(1)));
    }
    return 0;
}
