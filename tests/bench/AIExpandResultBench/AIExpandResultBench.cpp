// Measures what showing a large expansion result costs in memory: the image-expansion page shows a
// small source photo, then its row gets a 12,000 x 9,000 JPEG result and the page shows Before and
// After. Printed: the resident memory before the result, the peak after it is drawn, the peak added
// (target: under 64 MB) and the seconds until the After picture is on screen. The result is made
// in the parent; the page runs in a fresh child process, so the peak is the page's own.
//
//   AIExpandResultBench                  (makes the inputs in a temporary folder, runs the case)
//   AIExpandResultBench --case <folder>  (the page over <folder>/source.jpg and <folder>/result.jpg)
#include "ViewController/AIExpandViewController/AIExpandViewController.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include "Model/AIExpandModel.h"
#include "Model/FileModel.h"
#include "Model/FileViewModel.h"
#include "Model/RepairedFileModel.h"
#include "UserDefaults.h"
#include "Utilities/Utilities.h"
#include "ViewController/AIExpandViewController/AIExpandCollectionViewItem.h"

namespace {

void makePicture(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkCyan);
    gradient.setColorAt(0.5, Qt::white);
    gradient.setColorAt(1, Qt::darkMagenta);
    painter.fillRect(image.rect(), gradient);
    QFont font = painter.font();
    font.setPixelSize(std::max(12, height / 40));
    painter.setFont(font);
    for (int i = 0; i < 120; ++i)
        painter.drawText((97 * i) % std::max(1, width - 400), (61 * i) % std::max(1, height - 40) + 40,
                         QStringLiteral("expanded %1").arg(i));
    painter.end();
    image.save(path, "JPEG", 85);
}

int runCase(const QString& folder)
{
    UserDefaults::standard().setValue(QStringLiteral("FirstEntryAIExpandView"), true); // no guide
    QWidget main;
    main.resize(1200, 800);
    Utilities::setMainWindow(&main);
    main.show();

    auto source = FileModel::create(folder + QStringLiteral("/source.jpg"), PhotoRepair);
    auto viewModel = FileViewModel::create(source);
    auto repaired = std::make_shared<RepairedFileModel>();
    repaired->setRepairedFiles({source});
    viewModel->setRepairedModel(repaired);
    viewModel->setStatus(5);
    auto* page = new AIExpandViewController(&main);
    page->setDataSource(viewModel);
    page->setGeometry(main.rect());
    page->show();
    while (page->originImg()->pixmap().isNull())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const long before = ProcessStatus::kib("VmRSS:");
    ProcessStatus::resetPeak();
    const auto row = page->dataSources().value(0);
    row->setIsExpanded(true);
    row->setIsisAppraise(true); // no rating panel: only the pictures count
    row->setExpandedModel(FileModel::create(folder + QStringLiteral("/result.jpg"), PhotoRepair));
    QElapsedTimer timer;
    timer.start();
    page->aiExpandCollectionViewItemClicked(page->items().value(0));
    while (page->rightPreviewImage()->pixmap().isNull() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QCoreApplication::processEvents();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long peak = ProcessStatus::kib("VmHWM:");
    std::printf("%ld %ld %.3f %s %dx%d\n", before / 1024, peak / 1024, seconds,
                qPrintable(page->infoResolutionEnhancedLable()->text()), page->rightPreviewImage()->pixmap().width(),
                page->rightPreviewImage()->pixmap().height());
    delete page;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--case") == 0) {
        QApplication app(argc, argv);
        return runCase(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("making a 12000 x 9000 JPEG result...\n");
    makePicture(dir.filePath(QStringLiteral("source.jpg")), 1200, 900);
    makePicture(dir.filePath(QStringLiteral("result.jpg")), 12000, 9000);
    std::printf("result file: %.1f MB\n", QFile(dir.filePath(QStringLiteral("result.jpg"))).size() / 1e6);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path()); // the page's settings stay in the temporary folder
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), dir.path()});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        std::printf("the page's run failed\n");
        return 1;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() < 5) {
        std::printf("unexpected output\n");
        return 1;
    }
    const long before = fields[0].toLong();
    const long peak = fields[1].toLong();
    std::printf("resident before the result: %ld MiB\n", before);
    std::printf("peak while showing it:      %ld MiB (adds %ld MiB; target under 64 MB)\n", peak, peak - before);
    std::printf("After shown in %s s, result labelled %s, drawn at %s\n", fields[2].constData(), fields[3].constData(),
                fields[4].constData());
    return 0;
}
