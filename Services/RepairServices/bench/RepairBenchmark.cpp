// Repairs large generated clips with the real video repair service, through the same blocking
// call the quick repair loop uses, and prints for each size the repair time and the service's
// peak resident memory. A service that streams its work keeps that peak flat as the size grows.
//
//   RepairServicesBench [--sizes-mb 256,1024] [--work DIR] [--keep]
//
// Each clip is lossless H.264 noise (so a small number of pictures fills the size quickly) with
// its index in front, then damaged: 64 KiB zeroed in the middle of the media data and the last
// 1 % cut off. Nothing outside the work folder (a fresh temporary folder by default) is written.
#include "Bundle.h"
#include "Manager/RepairFileManager.h"
#include "Manager/RepairServiceManager.h"
#include "Paths.h"
#include "RealFixtures.h"
#include "XPCConnection.h"

#include <ZoDuzeDod/VyLog.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

// Peak resident set of a process in KiB, from the kernel's own high-water mark.
qint64 peakResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Zeroes a stretch in the middle of the media data and cuts the end, in place, without loading
// the whole file.
bool damage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray head = file.read(16 << 20); // the index is in front: mdat starts in here
    const auto [begin, end] = RealFixtures::mdatRange(head);
    if (begin < 0)
        return false;
    const qint64 size = file.size();
    const qint64 middle = begin + (size - begin) / 2;
    if (!file.seek(middle) || file.write(QByteArray(64 << 10, '\0')) != (64 << 10))
        return false;
    return file.resize(size - size / 100);
}

struct Result
{
    qint64 bytes = 0;
    double seconds = 0;
    qint64 peakKiB = -1;
    int outputs = 0;
    qint64 outputBytes = 0;
};

std::optional<Result> benchOne(const QString& work, qint64 megabytes, bool keep)
{
    const QString clip = work + QStringLiteral("/clip-%1MB.mp4").arg(megabytes);
    RealFixtures::ClipSpec params;
    params.width = 640;
    params.height = 480;
    params.withAudio = false;
    params.indexFirst = true;
    params.noiseBytes = megabytes << 20;
    std::printf("generating %lld MB clip...\n", static_cast<long long>(megabytes));
    std::fflush(stdout);
    if (!RealFixtures::writeClip(clip, params) || !damage(clip)) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(clip));
        return std::nullopt;
    }

    RepairFileManager& engine = RepairFileManager::defaultManager();
    engine.killAllServer();
    Result result;
    result.bytes = QFileInfo(clip).size();
    QElapsedTimer timer;
    timer.start();
    const auto outputs = engine.repairVideo(clip);
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (const auto manager = engine.videoService()) {
        if (const auto connection = manager->connectionToService())
            result.peakKiB = peakResidentKiB(connection->processIdentifier());
    }
    engine.killAllServer();
    if (outputs) {
        result.outputs = int(outputs->size());
        for (const QString& out : *outputs) {
            result.outputBytes += QFileInfo(out).size();
            if (!keep)
                QFile::remove(out);
        }
    }
    if (!keep)
        QFile::remove(clip);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Bundle::setRootDirectory(QString::fromUtf8(MQ_BUILD_ROOT));

    QList<qint64> sizes{256, 1024};
    QString workArg;
    bool keep = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--sizes-mb") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString& s : args[++i].split(QLatin1Char(',')))
                sizes << s.toLongLong();
        } else if (args[i] == QLatin1String("--work") && i + 1 < args.size()) {
            workArg = args[++i];
        } else if (args[i] == QLatin1String("--keep")) {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: RepairServicesBench [--sizes-mb 256,1024] [--work DIR] [--keep]\n");
            return 2;
        }
    }
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/mendquill-repair-bench-XXXXXX"));
    const QString work = workArg.isEmpty() ? temporary.path() : workArg;
    if (!QDir().mkpath(work))
        return 2;
    temporary.setAutoRemove(!keep);
    // The engine's private folders and the service logs go into the work folder too.
    Paths::setPrivateRootForTesting(work + QStringLiteral("/private"));
    VyLog::shared().setLogPathForTesting(work + QStringLiteral("/Logs"));

    std::printf("%10s %10s %10s %12s %8s %12s\n", "size MB", "seconds", "MB/s", "peak RSS MB", "outputs", "output MB");
    int failures = 0;
    for (qint64 mb : sizes) {
        const auto r = benchOne(work, mb, keep);
        if (!r) {
            ++failures;
            continue;
        }
        const double mbs = double(r->bytes) / 1048576.0;
        std::printf("%10.0f %10.2f %10.1f %12.1f %8d %12.1f\n", mbs, r->seconds, r->seconds > 0 ? mbs / r->seconds : 0.0,
                    r->peakKiB >= 0 ? double(r->peakKiB) / 1024.0 : -1.0, r->outputs, double(r->outputBytes) / 1048576.0);
        std::fflush(stdout);
        if (r->outputs == 0)
            ++failures;
    }
    RepairFileManager::defaultManager().killAllServer();
    return failures == 0 ? 0 : 1;
}
