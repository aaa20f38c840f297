// Measures sealing and opening an image-sized byte string with the expansion envelope (AES-128-CBC
// through OpenSSL's EVP calls): the time of each, and the process's peak resident memory after
// each against the input's size (the upload holds the file and its sealed copy, so the peak
// should stay under three times the size).
//
//   AIExpandEnvelopeBench [--megabytes 100]
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <random>

#include <sys/resource.h>

#include "Manager/Request/ApiRequestManager.h"

namespace {

double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 megabytes = 100;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--megabytes")));
    if (at >= 0 && at + 1 < args.size())
        megabytes = args.at(at + 1).toLongLong();
    const QString key = QStringLiteral("PLQ7WXMZ3RTNB8KV");
    const double before = peakMiB();
    QByteArray plain(megabytes * 1000 * 1000, Qt::Uninitialized);
    std::mt19937_64 random(7);
    for (qsizetype i = 0; i + 8 <= plain.size(); i += 8) {
        const quint64 v = random();
        memcpy(plain.data() + i, &v, 8);
    }
    const double withInput = peakMiB();
    QElapsedTimer timer;
    timer.start();
    auto sealed = ApiRequestManager::AES128EncryptData(plain, key);
    const qint64 sealMs = timer.elapsed();
    const double afterSeal = peakMiB();
    if (!sealed)
        return 1;
    plain.clear();
    plain.squeeze();
    timer.restart();
    const auto opened = ApiRequestManager::AES128DecryptData(*sealed, key);
    const qint64 openMs = timer.elapsed();
    const double afterOpen = peakMiB();
    if (!opened)
        return 1;
    const double size = double(megabytes) * 1e6 / (1024.0 * 1024.0);
    std::printf("input %.1f MiB (process before %.1f MiB)\n", size, before);
    std::printf("seal %lld ms, peak %.1f MiB = %.2f x the input above the start\n", static_cast<long long>(sealMs), afterSeal,
                (afterSeal - before) / size);
    std::printf("open %lld ms, peak %.1f MiB = %.2f x the input above the start\n", static_cast<long long>(openMs), afterOpen,
                (afterOpen - before) / size);
    (void)withInput;
    return 0;
}
