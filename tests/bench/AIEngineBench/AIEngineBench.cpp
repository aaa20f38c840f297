// Enlarges photos (the arguments, or a drawn scene of 512 pixels) that were first shrunk, and
// prints per model and mode the gain in PSNR over a bicubic enlargement of the same shrunk picture,
// the time per input megapixel (wall clock, and processor time summed over threads, which a busy
// machine changes less) and the peak memory. Each case runs in a fresh process of its own (this
// program started again, not a fork: a forked child of a process whose thread pool has started
// runs the network on one thread), so the peak is that case's. Denoising is measured on a
// quality-15 JPEG of the shrunk picture, at every CUnet noise level, to choose the level the
// package ships. --threads N fixes the network's thread count, for comparisons on a shared
// machine; the load average is printed with the results.
//
// Two ways to shrink: "bicubic", the default (bicubic with its kernel widened by the factor so it
// also filters, edges mirrored: the way the small pictures these networks were trained and are
// usually scored on were made), and "area" (each small pixel the mean of the block it covers).
// --shrink area|bicubic|both.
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

#include <algorithm>
#include <chrono>
#include <cmath>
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

// The bicubic kernel with a = -0.5.
double cubic(double x)
{
    x = std::abs(x);
    if (x <= 1)
        return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2)
        return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

struct Tap {
    int index;
    double weight;
};

// For each pixel of a side shrunk by factor: the source pixels and their weights. The kernel is
// widened by the factor, so it filters what the smaller picture cannot hold; beyond the edges the
// picture is mirrored (-1 reads 0).
std::vector<std::vector<Tap>> shrinkTaps(int length, int factor)
{
    std::vector<std::vector<Tap>> taps(size_t(length / factor));
    for (size_t i = 0; i < taps.size(); ++i) {
        const double centre = (double(i) + 0.5) * factor - 0.5;
        double sum = 0;
        for (int j = int(std::floor(centre - 2.0 * factor)); j <= int(std::ceil(centre + 2.0 * factor)); ++j) {
            const double w = cubic((centre - j) / factor);
            if (w == 0)
                continue;
            const int k = std::clamp(j < 0 ? -j - 1 : (j >= length ? 2 * length - 1 - j : j), 0, length - 1);
            taps[i].push_back({k, w});
            sum += w;
        }
        for (Tap& t : taps[i])
            t.weight /= sum;
    }
    return taps;
}

// Shrinks by an integer factor with the widened bicubic kernel, rows first, then columns, in
// double precision, rounded once at the end.
cv::Mat bicubicShrink(const cv::Mat& bgr, int factor)
{
    cv::Mat in;
    bgr.convertTo(in, CV_64FC3);
    const auto rowTaps = shrinkTaps(in.rows, factor), columnTaps = shrinkTaps(in.cols, factor);
    cv::Mat tall(int(rowTaps.size()), in.cols, CV_64FC3, cv::Scalar::all(0));
    for (int y = 0; y < tall.rows; ++y)
        for (const Tap& t : rowTaps[size_t(y)])
            for (int x = 0; x < in.cols; ++x)
                tall.at<cv::Vec3d>(y, x) += in.at<cv::Vec3d>(t.index, x) * t.weight;
    cv::Mat out(tall.rows, int(columnTaps.size()), CV_64FC3, cv::Scalar::all(0));
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            for (const Tap& t : columnTaps[size_t(x)])
                out.at<cv::Vec3d>(y, x) += tall.at<cv::Vec3d>(y, t.index) * t.weight;
    cv::Mat result;
    out.convertTo(result, CV_8UC3);
    return result;
}

cv::Mat shrink(const cv::Mat& truth, int factor, const QString& how)
{
    if (how == QLatin1String("bicubic"))
        return bicubicShrink(truth, factor);
    cv::Mat small;
    cv::resize(truth, small, truth.size() / factor, 0, 0, cv::INTER_AREA);
    return small;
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
    std::printf("%-26s %+6.3f dB over bicubic (%6.3f against %6.3f)  %6.1f s per input MP (%6.1f processor s)  %5.1f s  peak %lld MiB\n",
        name, cv::PSNR(result, truth) - cv::PSNR(bicubic, truth), cv::PSNR(result, truth), cv::PSNR(bicubic, truth), seconds / megapixels,
        cpu / megapixels, seconds, static_cast<long long>(ProcessStatus::kib("VmHWM") / 1024));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    LargePages::install(); // as the engine does
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList threads; // what every case's process is given
    QStringList shrinks {QStringLiteral("bicubic")};
    int only = -1; // the one case this process runs, or -1: all, each in a process of its own
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        const QString value = args.isEmpty() ? QString() : args.takeFirst();
        if (option == QLatin1String("--threads")) {
            cv::setNumThreads(value.toInt());
            threads << option << value;
        } else if (option == QLatin1String("--case")) {
            only = value.toInt();
        } else if (option == QLatin1String("--shrink")) {
            shrinks = value == QLatin1String("both") ? QStringList {QStringLiteral("area"), QStringLiteral("bicubic")} : QStringList {value};
        } else {
            std::fprintf(stderr, "usage: AIEngineBench [--threads N] [--shrink area|bicubic|both] [photo ...]\n");
            return 2;
        }
    }
    for (const QString& how : shrinks) {
        if (how != QLatin1String("area") && how != QLatin1String("bicubic")) {
            std::fprintf(stderr, "AIEngineBench: --shrink takes area, bicubic or both\n");
            return 2;
        }
    }
    // No photo: the drawn scene.
    const QStringList photos = args.isEmpty() ? QStringList {QString()} : args;

    // The pictures of one photo and one way of shrinking, and its cases.
    struct Inputs {
        cv::Mat truth, half, quarter, noisy;
    };
    auto inputsFor = [](const QString& photo, const QString& how) {
        Inputs in;
        in.truth = photo.isEmpty() ? cv::Mat() : PictureFile::read(photo);
        if (in.truth.empty()) {
            const QImage s = scene(512).convertToFormat(QImage::Format_RGB888);
            cv::Mat rgb(s.height(), s.width(), CV_8UC3, const_cast<uchar*>(s.constBits()), size_t(s.bytesPerLine()));
            cv::cvtColor(rgb, in.truth, cv::COLOR_RGB2BGR);
        }
        // Whole multiples of 4, so every shrink is exact.
        in.truth = in.truth(cv::Rect(0, 0, in.truth.cols / 4 * 4, in.truth.rows / 4 * 4)).clone();
        in.half = shrink(in.truth, 2, how);
        in.quarter = shrink(in.truth, 4, how);
        // Denoising: the shrunk picture through a quality-15 JPEG; the baseline is bicubic of that JPEG.
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", in.half, jpeg, {cv::IMWRITE_JPEG_QUALITY, 15});
        in.noisy = cv::imdecode(jpeg, cv::IMREAD_COLOR);
        return in;
    };

    QTemporaryDir dir;
    const QString models = dir.filePath(QStringLiteral("mds"));
    auto model = [&](const char* id, int scale) {
        ModelStore::Model m = ModelStore::load(models, QLatin1String(id), scale);
        if (m.status != ModelStore::Status::Ready)
            std::fprintf(stderr, "%s: %s\n", id, qPrintable(m.error));
        return m;
    };
    const QString cunet = QString::fromUtf8(mqSourceRoot()) + QStringLiteral("/third_party_bin/waifu2x/waifu2x/models-cunet/");
    using Case = std::function<void(const Inputs&)>;
    std::vector<Case> cases;
    cases.push_back([&](const Inputs& in) { auto m = model("KX_GENERAL", 2); measure("CUnet x2", m.network, in.half, in.truth, false); });
    cases.push_back([&](const Inputs& in) { auto m = model("KX_GENERAL", 4); measure("CUnet x4 (two passes)", m.network, in.quarter, in.truth, false); });
    cases.push_back([&](const Inputs& in) { auto m = model("KX_GENERAL", 4); measure("CUnet x4 speed mode", m.network, in.quarter, in.truth, true); });
    cases.push_back([&](const Inputs& in) { auto m = model("KX_FACE_ENHANCEMENT", 4); measure("GAN x4", m.network, in.quarter, in.truth, false); });
    // What the photo page's General tile runs: the denoising model as shipped, at x2 and x4.
    cases.push_back([&](const Inputs& in) { auto m = model("KX_DENOISING", 2); measure("photo General x2", m.network, in.half, in.truth, false); });
    cases.push_back([&](const Inputs& in) { auto m = model("KX_DENOISING", 4); measure("photo General x4", m.network, in.quarter, in.truth, false); });
    // The denoising model also serves general photos: the same levels on the clean picture.
    for (const bool noisy : {true, false}) {
        for (int level = 0; level <= 3; ++level) {
            cases.push_back([&, noisy, level](const Inputs& in) {
                Network n;
                const QString base = cunet + QStringLiteral("noise%1_scale2.0x_model").arg(level);
                if (!CunetNet::build((base + QStringLiteral(".param")).toStdString(), (base + QStringLiteral(".bin")).toStdString(), n.body).empty())
                    return;
                const std::string name = "denoise level " + std::to_string(level) + (noisy ? " on q15" : " on clean");
                measure(name.c_str(), n, noisy ? in.noisy : in.half, in.truth, false);
            });
        }
    }
    // Video frames: a 320x180 frame at x2 with the fast model (measured once, with the first photo).
    const int frameCase = int(cases.size());
    cases.push_back([&](const Inputs& in) {
        cv::Mat frame;
        cv::resize(in.truth, frame, cv::Size(320, 180), 0, 0, cv::INTER_AREA);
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

    if (only >= 0) {
        if (only >= int(cases.size()))
            return 2;
        const QString build = QString::fromUtf8(mqBuildRoot());
        if (!unpackPackage(build + QStringLiteral("/share/mendquill/downloads/extra/mds_photo_mac.zip"), models)
            || !unpackPackage(build + QStringLiteral("/share/mendquill/downloads/extra/mds_video_mac.zip"), models)) {
            std::fprintf(stderr, "AIEngineBench: build the model packages first (target EngineArchives)\n");
            return 1;
        }
        cases[size_t(only)](inputsFor(photos.first(), shrinks.first()));
        std::fflush(stdout);
        return 0;
    }

    // Each case in a process of its own (it prints its own line).
    bool first = true;
    for (const QString& photo : photos) {
        for (const QString& how : shrinks) {
            const Inputs in = inputsFor(photo, how);
            std::printf("%s %dx%d, shrunk by %s, %d threads, load average %s\n",
                photo.isEmpty() ? "drawn scene" : qPrintable(QFileInfo(photo).fileName()), in.truth.cols, in.truth.rows,
                qPrintable(how), cv::getNumThreads(), qPrintable(loadAverage()));
            std::fflush(stdout);
            for (int number = 0; number < int(cases.size()); ++number) {
                if (number == frameCase && !first)
                    continue;
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedChannels);
                QStringList childArgs {QStringLiteral("--case"), QString::number(number), QStringLiteral("--shrink"), how};
                childArgs << threads;
                if (!photo.isEmpty())
                    childArgs << photo;
                child.start(QCoreApplication::applicationFilePath(), childArgs);
                child.waitForFinished(-1);
            }
            first = false;
        }
    }
    std::printf("load average after %s\n", qPrintable(loadAverage()));
    return 0;
}
