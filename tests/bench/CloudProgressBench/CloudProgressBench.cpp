// The export job's progress stream on the page, as a long job sends it: events cut from 64 KiB
// chunks by the stream parser, each logged as the stream logs it and applied to the run on the
// page (one in ten a heartbeat, the progress creeping up). Prints the time, the slowest event and
// the resident memory at the end over its level after the first 1,000 events.
//
//   QT_QPA_PLATFORM=offscreen CloudProgressBench [--events 100000]
#include "../../Classes/CloudRun/CloudRunObserverRecorder.h"
#include "Manager/Request/CloudEnhanceSSEParser.h"
#include "Manager/Request/Request.h"
#include "Model/CloudEnhance/CloudEnhanceModel.h"
#include "Model/FileModel.h"
#include "Utilities/QeLogSetup.h"
#include "Manager/CloudEnhanceTaskContext.h"
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"
#include "ProcessStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Builds one server-sent event, ended by the blank line that separates it from the next. Progress
// is 99 * index / total, so it rises slowly and stays below 99: index 50,000 of 100,000 gives
// 49.500.
QString eventText(qint64 index, qint64 total)
{
    // Indexes 9, 19, 29 and so on become heartbeats, which carry no progress value.
    if (index % 10 == 9)
        return QStringLiteral("event: heartbeat\ndata: {\"type\":\"heartbeat\"}\n\n");
    const double progress = 99.0 * double(index) / double(total);
    return QStringLiteral("event: progress\ndata: {\"type\":\"progress\",\"job_id\":\"job-1\",\"data\":{\"job_id\":\"job-1\","
                          "\"stage\":\"processing\",\"overall_progress\":%1,\"updated_at\":\"2026-12-17T08:00:00Z\"}}\n\n")
        .arg(progress, 0, 'f', 3);
}

} // namespace

int main(int argc, char** argv)
{
    // Must run before QApplication is constructed, because the platform plugin is chosen there. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 total = 100000;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        // The floor of 2,000 guarantees that the 1,000th event, where the memory baseline is
        // taken, is reached with events left to measure after it. Text that isn't a number parses
        // as 0 and also becomes 2,000.
        if (args[i] == QLatin1String("--events"))
            total = std::max<qint64>(2000, args[i + 1].toLongLong());
    }
    qint64 logLines = 0;
    QeLog::setLineObserver([&](QeLog::Level, const QString&) { ++logLines; });

    auto source = std::make_shared<FileModel>();
    source->setFilePath(QStringLiteral("/videos/bench.mp4"));
    EnhancedFileViewController page;
    const auto context = CloudEnhanceTaskContext::create(std::make_shared<CloudEnhanceModel>(source));
    context->requiresExportJob = true;
    // The same id that eventText writes into each progress event.
    context->exportJobID = QStringLiteral("job-1");
    CloudEnhanceRunSteps{page.cloudRun()}.setContext(context);

    CloudEnhanceSSEParser parser;
    constexpr qsizetype kChunk = 64 * 1024;
    QString pending;
    qint64 produced = 0, applied = 0, baselineKiB = -1;
    double slowestMs = 0;
    QElapsedTimer clock, one;
    clock.start();
    while (applied < total) {
        // Tops the buffer up to at least one chunk, or to the end of the stream, so the whole
        // stream is never held in memory.
        while (produced < total && pending.size() < kChunk)
            pending += eventText(produced++, total);
        // The cut ignores event boundaries, so an event can be split over two append calls and the
        // parser has to carry the tail over. Once everything is produced, the rest goes in one
        // piece.
        const QString chunk = produced < total ? pending.left(kChunk) : pending;
        pending.remove(0, chunk.size());
        for (const CloudEnhanceProgressEvent& event : parser.append(chunk)) {
            one.start();
            Request::logCloudEnhanceStreamEvent(QStringLiteral("exportProgress"), event);
            CloudEnhanceRunSteps{page.cloudRun()}.handleProgressEvent(event, CloudEnhanceTaskContext::JobKind::exportJob, context);
            // Covers logging and applying one event, whereas the average printed at the end also
            // includes generating text, parsing and the event loop.
            slowestMs = std::max(slowestMs, double(one.nsecsElapsed()) / 1e6);
            // Taken after 1,000 events so that first-use allocations don't count as growth.
            if (++applied == 1000)
                baselineKiB = ProcessStatus::kib("VmRSS");
        }
        // Lets work queued by this chunk's events run before the next chunk.
        QCoreApplication::processEvents();
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const qint64 endKiB = ProcessStatus::kib("VmRSS");
    std::printf("%lld events in %.2f s (%.1f us each), slowest %.2f ms, %lld log lines\n", static_cast<long long>(applied), seconds,
                seconds * 1e6 / double(applied), slowestMs, static_cast<long long>(logLines));
    std::printf("shown %s; resident memory %+.2f MiB after the first 1,000 events\n", qPrintable(page.enhanceProgress()->text()),
                double(endKiB - baselineKiB) / 1024.0);
    context->cancel();
    CloudEnhanceRunSteps{page.cloudRun()}.setContext(nullptr);
    return 0;
}
