// Enlarges a photo (the argument, or a drawn scene of 512 pixels) that was first shrunk, and prints
// per model and mode the gain in PSNR over a bicubic enlargement of the same shrunk picture, the
// time per input megapixel (wall clock, and processor time summed over threads, which a busy
// machine changes less) and the peak memory. Each case runs in a fresh process of its own (this
// program started again, not a fork: a forked child of a process whose thread pool has started
// runs the network on one thread), so the peak is that case's. Denoising is measured on a
// quality-15 JPEG of the shrunk picture, at every CUnet noise level, to choose the level the
// package ships. --threads N fixes the network's thread count, for comparisons on a shared
// machine; the load average is printed with the results.
#include "CunetNet.h"
#include "EngineFixtures.h"
#include "Enhancer.h"
#include "LargePages.h"
#include "ModelStore.h"
#include "PictureFile.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "ProcessStatus.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

double processorSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

void measure(const char* name, Network& network, const cv::Mat& input, const cv::Mat& truth, bool speed)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processorSeconds();
    const cv::Mat result = Enhancer::enhance(network, input, truth.size(), speed, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processorSeconds() - cpuStart;
    cv::Mat bicubic;
    cv::resize(input, bicubic, truth.size(), 0, 0, cv::INTER_CUBIC);
    const double megapixels = input.total() / 1e6;
    std::printf("%-26s %+6.2f dB over bicubic  %6.1f s per input MP (%6.1f processor s)  %5.1f s  peak %ld MiB\n", name,
        cv::PSNR(result, truth) - cv::PSNR(bicubic, truth), seconds / megapixels, cpu / megapixels, seconds, ProcessStatus::kib("VmHWM") / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    LargePages::install(); // as the engine does
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList passOn; // what every case's process is given
    int only = -1;      // the one case this process runs, or -1: all, each in a process of its own
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        const QString value = args.isEmpty() ? QString() : args.takeFirst();
        if (option == QLatin1String("--threads")) {
            cv::setNumThreads(value.toInt());
            passOn << option << value;
        } else if (option == QLatin1String("--case")) {
            only = value.toInt();
        }
    }
    const QString photo = args.value(0);
    if (!photo.isEmpty())
        passOn << photo;
    int caseNumber = 0;
    // Runs the next case here when this process was started for it; the parent starts one process
    // per case and waits for it (the case prints its own line).
    auto inChild = [&](const std::function<void()>& work) {
        const int number = caseNumber++;
        if (only == number) {
            work();
            std::fflush(stdout);
        } else if (only < 0) {
            std::fflush(stdout);
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), QStringList {QStringLiteral("--case"), QString::number(number)} + passOn);
            child.waitForFinished(-1);
        }
    };
    const QString build = QString::fromUtf8(mqBuildRoot());
    QTemporaryDir dir;
    const QString models = dir.filePath(QStringLiteral("mds"));
    if (!unpackPackage(build + QStringLiteral("/share/mendquill/downloads/extra/mds_photo_mac.zip"), models)
        || !unpackPackage(build + QStringLiteral("/share/mendquill/downloads/extra/mds_video_mac.zip"), models)) {
        std::fprintf(stderr, "AIEngineBench: build the model packages first (target EngineArchives)\n");
        return 1;
    }
    cv::Mat truth = photo.isEmpty() ? cv::Mat() : PictureFile::read(photo);
    if (truth.empty()) {
        const QImage s = scene(512).convertToFormat(QImage::Format_RGB888);
        cv::Mat rgb(s.height(), s.width(), CV_8UC3, const_cast<uchar*>(s.constBits()), size_t(s.bytesPerLine()));
        cv::cvtColor(rgb, truth, cv::COLOR_RGB2BGR);
    }
    // Whole multiples of 4, so every shrink is exact.
    truth = truth(cv::Rect(0, 0, truth.cols / 4 * 4, truth.rows / 4 * 4)).clone();
    cv::Mat half, quarter;
    cv::resize(truth, half, truth.size() / 2, 0, 0, cv::INTER_AREA);
    cv::resize(truth, quarter, truth.size() / 4, 0, 0, cv::INTER_AREA);
    if (only < 0)
        std::printf("photo %dx%d, %d threads, load average %s\n", truth.cols, truth.rows, cv::getNumThreads(), qPrintable(loadAverage()));

    auto model = [&](const char* id, int scale) {
        ModelStore::Model m = ModelStore::load(models, QLatin1String(id), scale);
        if (m.status != ModelStore::Status::Ready)
            std::fprintf(stderr, "%s: %s\n", id, qPrintable(m.error));
        return m;
    };
    inChild([&] { auto m = model("KX_GENERAL", 2); measure("CUnet x2", m.network, half, truth, false); });
    inChild([&] { auto m = model("KX_GENERAL", 4); measure("CUnet x4 (two passes)", m.network, quarter, truth, false); });
    inChild([&] { auto m = model("KX_GENERAL", 4); measure("CUnet x4 speed mode", m.network, quarter, truth, true); });
    inChild([&] { auto m = model("KX_FACE_ENHANCEMENT", 4); measure("GAN x4", m.network, quarter, truth, false); });

    // Denoising: the shrunk picture through a quality-15 JPEG; the baseline is bicubic of that JPEG.
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", half, jpeg, {cv::IMWRITE_JPEG_QUALITY, 15});
    const cv::Mat noisy = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    const QString cunet = QString::fromUtf8(mqSourceRoot()) + QStringLiteral("/third_party_bin/waifu2x/waifu2x/models-cunet/");
    // The denoising model also serves general photos: the same levels on the clean picture.
    for (const auto& [input, kind] : {std::pair {noisy, "q15"}, std::pair {half, "clean"}}) {
        for (int level = 0; level <= 3; ++level) {
            inChild([&] {
                Network n;
                const QString base = cunet + QStringLiteral("noise%1_scale2.0x_model").arg(level);
                if (!CunetNet::build((base + QStringLiteral(".param")).toStdString(), (base + QStringLiteral(".bin")).toStdString(), n.body).empty())
                    return;
                const std::string name = "denoise level " + std::to_string(level) + " on " + kind;
                measure(name.c_str(), n, input, truth, false);
            });
        }
    }

    // Video frames: a 320x180 frame at x2 with the fast model.
    cv::Mat frame;
    cv::resize(truth, frame, cv::Size(320, 180), 0, 0, cv::INTER_AREA);
    inChild([&] {
        auto m = model("KX_FAST", 2);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processorSeconds();
        const int frames = 10;
        for (int i = 0; i < frames; ++i)
            Enhancer::enhance(m.network, frame, cv::Size(640, 360), false, {});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-26s %.2f frames per second (%.2f processor s a frame; engine only, no split or join)\n", "video 320x180 x2",
            frames / seconds, (processorSeconds() - cpuStart) / frames);
    });
    if (only < 0)
        std::printf("load average after %s\n", qPrintable(loadAverage()));
    return 0;
}
