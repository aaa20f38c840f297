// Measures the copy every export goes through (FileManager::copyItem: unnamed partial, checked
// writes, fsync, no-replace link) against the system's cp followed by sync of the copy, on the
// same disk:
//  1. one large file (by default 1 GiB): MB/s of both and their ratio;
//  2. many small files (by default 1,000 of 100 KB): files per second;
//  and the process's peak resident memory after each phase, which should stay flat.
//
//   ExportCopyBench [--megabytes 1024] [--files 1000] [--dir <folder on the disk to measure>]
//
// Everything is written below a fresh temporary folder (in --dir when given) and removed.
#include "FileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

#include <sys/resource.h>

namespace {

long peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

bool writeNoise(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 random(42);
    QByteArray block(1 << 20, '\0');
    for (qint64 left = bytes; left > 0; left -= block.size()) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i)
            words[i] = random();
        if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    }
    return file.flush();
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 megabytes = 1024;
    int files = 1000;
    QString base = QDir::tempPath();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--megabytes")
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == "--files")
            files = args[i + 1].toInt();
        else if (args[i] == "--dir")
            base = args[i + 1];
    }
    QTemporaryDir dir(base + "/ExportCopyBench-XXXXXX");
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    std::printf("peak memory at start: %ld MiB\n", peakMiB());

    const QString big = dir.filePath("big.bin");
    if (!writeNoise(big, megabytes << 20)) {
        std::fprintf(stderr, "cannot write the source\n");
        return 1;
    }
    // The source's own write-back must not fall into either measurement.
    QProcess::execute("sync", {big});
    // Alternated three times, best of each: the disk is shared and its speed varies.
    QElapsedTimer timer;
    double system = 1e9;
    double ours = 1e9;
    for (int round = 0; round < 3; ++round) {
        timer.start();
        QProcess::execute("cp", {big, dir.filePath("big-cp.bin")});
        QProcess::execute("sync", {dir.filePath("big-cp.bin")});
        system = std::min(system, seconds(timer));
        QFile::remove(dir.filePath("big-cp.bin"));
        timer.restart();
        const int error = FileManager::copyItem(big, dir.filePath("big-copy.bin"));
        ours = std::min(ours, seconds(timer));
        if (error != 0) {
            std::fprintf(stderr, "copyItem failed: %d\n", error);
            return 1;
        }
        QFile::remove(dir.filePath("big-copy.bin"));
    }
    const double mb = double(megabytes) * 1.048576;
    std::printf("one file of %lld MiB: copyItem %.1f MB/s, cp + sync %.1f MB/s, ratio %.0f %%\n", megabytes, mb / ours, mb / system,
                100.0 * system / ours);
    std::printf("peak memory after the large file: %ld MiB\n", peakMiB());
    QFile::remove(big);

    QDir().mkpath(dir.filePath("small"));
    QDir().mkpath(dir.filePath("out"));
    for (int i = 0; i < files; ++i)
        writeNoise(dir.filePath(QStringLiteral("small/%1.jpg").arg(i)), 100 * 1000);
    timer.start();
    int failed = 0;
    for (int i = 0; i < files; ++i)
        failed += FileManager::copyItem(dir.filePath(QStringLiteral("small/%1.jpg").arg(i)), dir.filePath(QStringLiteral("out/%1.jpg").arg(i))) != 0;
    const double small = seconds(timer);
    std::printf("%d files of 100 KB: %.0f files/s (%d failed)\n", files, files / small, failed);
    std::printf("peak memory after the small files: %ld MiB\n", peakMiB());
    return failed == 0 ? 0 : 1;
}
