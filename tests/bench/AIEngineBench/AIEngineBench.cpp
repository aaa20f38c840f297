// Enlarges photos (the arguments, or a drawn scene of 512 pixels) that were first shrunk, and
// prints per model and mode the gain in PSNR over a bicubic enlargement of the same shrunk picture,
// the time per input megapixel (wall clock, and processor time summed over threads, which a busy
// machine changes less), the parallel efficiency and the peak memory. Each case runs in a fresh
// process of its own (this program started again, not a fork: a forked child of a process whose
// thread pool has started runs the network on one thread), so the peak is that case's. Denoising
// is measured on a quality-15 JPEG of the shrunk picture and on the clean one, at every CUnet
// noise level, beside the level the denoising model chooses by itself. --threads N fixes the
// network's thread count, for comparisons on a shared machine; the load average is printed with
// the results. --network measures a TF.js network that no package ships, as a candidate (--range
// 1|255: the value it takes for full intensity; --context N: the pixels each tile is given around
// it; --factor N: the enlargement, in passes of the network where larger than its own; --compare
// published.png: the network on the first picture against the enlargement its publisher made).
//
// Two ways to shrink: "bicubic", the default (bicubic with its kernel widened by the factor so it
// also filters, edges mirrored: the way the small pictures these networks were trained and are
// usually scored on were made), and "area" (each small pixel the mean of the block it covers).
// --shrink area|bicubic|both.
//
// --speed prints only the speed rows, quickly: the photo page's General model at x2 and x4 on a
// one-megapixel picture (the photo, or the drawn scene, enlarged to 1000x1000; its quality is not
// scored) and the video frames, each with its parallel efficiency, the arithmetic rate the network
// reached and the machine's peak (a large matrix product). Pin it with taskset to compare.
#include "CunetNet.h"
#include "DnnlNet.h"
#include "EngineEnvironment.h"
#include "EngineFixtures.h"
#include "Enhancer.h"
#include "LargePages.h"
#include "ModelStore.h"
#include "NoiseLevel.h"
#include "PictureFile.h"
#include "RealFixtures.h"
#include "TestPaths.h"
#include "TfjsNet.h"
#include "ProcessStatus.h"

#include <oneapi/dnnl/dnnl.hpp>
#include <omp.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <unordered_map>
#include <atomic>
#include <sys/resource.h>

namespace {

double processorSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The machine's single-precision peak, in floating-point operations a second: every thread runs
// its own matrix product on one core (384 x 384, which oneDNN's blocked SGEMM keeps in the core's
// caches) in many short runs at the same time, and each thread's best run counts. One product
// spread over all threads, as before, measured the threads' meetings and the memory as much as
// the arithmetic, and read below what the network reaches; a short run is also what a busy
// machine leaves a thread now and then.
double matrixProductFlops(int threads)
{
    const dnnl::memory::dim n = 384;
    const int repeats = 2, runs = 40;
    const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    const dnnl::memory::desc md({n, n}, dnnl::memory::data_type::f32, dnnl::memory::format_tag::ab);
    std::vector<double> best(size_t(threads), 1e9);
    std::atomic<int> started {0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            omp_set_num_threads(1);
            const dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(md, md, md), engine);
            const dnnl::matmul product(pd);
            dnnl::memory a(md, engine), b(md, engine), c(md, engine);
            for (dnnl::memory* m : {&a, &b}) {
                float* v = static_cast<float*>(m->get_data_handle());
                for (dnnl::memory::dim i = 0; i < n * n; ++i)
                    v[i] = float(i % 7) * 0.25f;
            }
            dnnl::stream stream(engine);
            const std::unordered_map<int, dnnl::memory> args {{DNNL_ARG_SRC, a}, {DNNL_ARG_WEIGHTS, b}, {DNNL_ARG_DST, c}};
            product.execute(stream, args); // the first run lays out its buffers
            stream.wait();
            for (int run = 0; run < runs; ++run) {
                // Every thread starts each run together, so the runs overlap as the network's do.
                ++started;
                while (started.load() < threads * (run + 1))
                    std::this_thread::yield();
                const auto start = std::chrono::steady_clock::now();
                for (int r = 0; r < repeats; ++r)
                    product.execute(stream, args);
                stream.wait();
                best[size_t(t)] = std::min(best[size_t(t)], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        });
    }
    for (std::thread& t : pool)
        t.join();
    double flops = 0;
    for (const double seconds : best)
        flops += 2.0 * double(n) * n * n * repeats / seconds;
    return flops;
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

// Time and processor time of one enlargement, printed after its quality: per input megapixel,
// and the parallel efficiency (processor seconds over wall seconds times threads).
struct Timing {
    double seconds = 0, cpu = 0;
    QString text(double megapixels) const
    {
        return QString::asprintf("%6.1f s per input MP (%6.1f processor s, efficiency %3.0f %%)  %5.1f s  peak %lld MiB", seconds / megapixels,
            cpu / megapixels, 100.0 * cpu / (seconds * cv::getNumThreads()), seconds, static_cast<long long>(ProcessStatus::kib("VmHWM") / 1024));
    }
};

cv::Mat timed(Network& network, const cv::Mat& input, const cv::Size& target, bool speed, Timing& timing)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processorSeconds();
    cv::Mat result = Enhancer::enhance(network, input, target, speed, {});
    timing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.cpu = processorSeconds() - cpuStart;
    return result;
}

void measure(const char* name, Network& network, const cv::Mat& input, const cv::Mat& truth, bool speed)
{
    Timing timing;
    const cv::Mat result = timed(network, input, truth.size(), speed, timing);
    cv::Mat bicubic;
    cv::resize(input, bicubic, truth.size(), 0, 0, cv::INTER_CUBIC);
    std::printf("%-26s %+6.3f dB over bicubic (%6.3f against %6.3f)  %s\n", name, cv::PSNR(result, truth) - cv::PSNR(bicubic, truth),
        cv::PSNR(result, truth), cv::PSNR(bicubic, truth), qPrintable(timing.text(input.total() / 1e6)));
}

// PSNR over the pixels a mask selects (all channels).
double maskedPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask)
{
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    difference.convertTo(difference, CV_64F);
    difference = difference.mul(difference);
    const double count = double(cv::countNonZero(mask)) * a.channels();
    const double mse = cv::sum(cv::sum(difference.setTo(cv::Scalar::all(0), mask == 0)))[0] / std::max(1.0, count);
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The shards a model.json names, joined in its order.
QByteArray shardsOf(const QString& folder, const QByteArray& modelJson)
{
    QByteArray joined;
    const QJsonArray groups = QJsonDocument::fromJson(modelJson).object().value(QLatin1String("weightsManifest")).toArray();
    for (const QJsonValue& group : groups)
        for (const QJsonValue& path : group.toObject().value(QLatin1String("paths")).toArray())
            joined += RealFixtures::readAll(QDir(folder).filePath(path.toString()));
    return joined;
}

int measureCandidate(const QString& folder, float range, int context, int factor, const QStringList& photos, const QString& how)
{
    const QByteArray json = RealFixtures::readAll(QDir(folder).filePath(QStringLiteral("model.json")));
    Network network;
    const double loadStart = processorSeconds();
    const auto loadWall = std::chrono::steady_clock::now();
    if (const QString e = TfjsNet::build(json, shardsOf(folder, json), range, network); !e.isEmpty()) {
        std::fprintf(stderr, "AIEngineBench: %s\n", qPrintable(e));
        return 1;
    }
    network.context = context;
    std::printf("%s: x%d, built in %.2f s (%.2f processor s), context %d\n", qPrintable(folder), network.scale,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loadWall).count(), processorSeconds() - loadStart, context);
    for (const QString& photo : photos) {
        cv::Mat truth = PictureFile::read(photo);
        if (truth.empty())
            continue;
        const int f = factor > 0 ? factor : network.scale; // a larger factor than the network's: passes
        truth = truth(cv::Rect(0, 0, truth.cols / (f * 4) * f * 4, truth.rows / (f * 4) * f * 4)).clone();
        std::printf("%-12s load %s  ", qPrintable(QFileInfo(photo).fileName()), qPrintable(loadAverage()));
        measure("candidate", network, shrink(truth, f, how), truth, false);
        std::fflush(stdout);
    }
    return 0;
}

// The network on a picture against the enlargement its publisher made of the same picture.
int compareCandidate(const QString& folder, float range, int context, const QString& input, const QString& published)
{
    const QByteArray json = RealFixtures::readAll(QDir(folder).filePath(QStringLiteral("model.json")));
    Network network;
    if (const QString e = TfjsNet::build(json, shardsOf(folder, json), range, network); !e.isEmpty()) {
        std::fprintf(stderr, "AIEngineBench: %s\n", qPrintable(e));
        return 1;
    }
    network.context = context;
    cv::Mat in = cv::imread(input.toStdString(), cv::IMREAD_COLOR), want = cv::imread(published.toStdString(), cv::IMREAD_COLOR);
    if (in.empty() || want.empty())
        return 1;
    const cv::Mat got = Enhancer::enhance(network, in, want.size(), false, {});
    cv::Mat bicubic;
    cv::resize(in, bicubic, want.size(), 0, 0, cv::INTER_CUBIC);
    cv::Mat diff;
    cv::absdiff(got, want, diff);
    double largest = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &largest);
    // Inside, away from the edges (where the publisher's tiling may pad otherwise).
    const int edge = 8 * want.cols / in.cols;
    const cv::Rect inside(edge, edge, want.cols - 2 * edge, want.rows - 2 * edge);
    std::printf("against the published enlargement: %.2f dB (largest difference %.0f; inside %.2f dB), bicubic %.2f dB\n", cv::PSNR(got, want),
        largest, cv::PSNR(got(inside), want(inside)), cv::PSNR(bicubic, want));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every case runs in a process started from this one (and the video case in the engine
    // executable): they start with the OpenMP wait the server gives the engine.
    if (!qEnvironmentVariableIsSet(EngineEnvironment::kSpinVariable))
        qputenv(EngineEnvironment::kSpinVariable, EngineEnvironment::kSpinCount);
    LargePages::install(); // as the engine does
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList threads; // what every case's process is given
    QStringList shrinks {QStringLiteral("bicubic")};
    int only = -1; // the one case this process runs, or -1: all, each in a process of its own
    bool speedOnly = false;
    // A TF.js network measured on its own, not one the packages ship: its folder (model.json and
    // its shards), the value it takes for full intensity and the context each tile is given.
    QString candidate;
    float candidateRange = 1;
    int candidateContext = 18;
    int candidateFactor = 0; // the network's own
    QString published; // --compare: the publisher's enlargement of the first picture
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--speed")) {
            speedOnly = true;
            continue;
        }
        const QString value = args.isEmpty() ? QString() : args.takeFirst();
        if (option == QLatin1String("--threads")) {
            cv::setNumThreads(value.toInt());
            threads << option << value;
        } else if (option == QLatin1String("--case")) {
            only = value.toInt();
        } else if (option == QLatin1String("--network")) {
            candidate = value;
        } else if (option == QLatin1String("--range")) {
            candidateRange = value.toFloat();
        } else if (option == QLatin1String("--context")) {
            candidateContext = value.toInt();
        } else if (option == QLatin1String("--compare")) {
            published = value;
        } else if (option == QLatin1String("--factor")) {
            candidateFactor = value.toInt();
        } else if (option == QLatin1String("--shrink")) {
            shrinks = value == QLatin1String("both") ? QStringList {QStringLiteral("area"), QStringLiteral("bicubic")} : QStringList {value};
        } else {
            std::fprintf(stderr, "usage: AIEngineBench [--speed] [--threads N] [--shrink area|bicubic|both] [--network folder [--range 1|255]"
                                 " [--context N] [--factor N] [--compare published.png]] [photo ...]\n");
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
    if (!candidate.isEmpty() && !published.isEmpty())
        return compareCandidate(candidate, candidateRange, candidateContext, photos.first(), published);
    if (!candidate.isEmpty())
        return measureCandidate(candidate, candidateRange, candidateContext, candidateFactor, photos, shrinks.first());

    // The pictures of one photo and one way of shrinking, and its cases.
    struct Inputs {
        cv::Mat truth, half, quarter, noisy;
        cv::Mat megapixel; // the truth enlarged to one megapixel, for the speed rows
        std::vector<uchar> noisyFile;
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
        cv::imencode(".jpg", in.half, in.noisyFile, {cv::IMWRITE_JPEG_QUALITY, 15});
        in.noisy = cv::imdecode(in.noisyFile, cv::IMREAD_COLOR);
        cv::resize(in.truth, in.megapixel, cv::Size(1000, 1000), 0, 0, cv::INTER_CUBIC);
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
    // The denoising model chooses its level from the input as the engine does: from the file's
    // bytes (a PNG of the shrunk picture, or the quality-15 JPEG) and the picture.
    auto generalFor = [&](int scale, const cv::Mat& picture, const std::vector<uchar>& file) {
        const QByteArray bytes(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
        // Loaded twice: the second time is what a start-up costs once the files were read before.
        ModelStore::load(models, QStringLiteral("KX_DENOISING"), scale, [&] { return NoiseLevel::levelFor(bytes, picture); });
        const auto start = std::chrono::steady_clock::now();
        auto m = ModelStore::load(models, QStringLiteral("KX_DENOISING"), scale, [&] { return NoiseLevel::levelFor(bytes, picture); });
        if (m.status != ModelStore::Status::Ready)
            std::fprintf(stderr, "KX_DENOISING: %s\n", qPrintable(m.error));
        std::printf("(denoising level %d, loaded in %.2f s) ", m.noiseLevel,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return m;
    };
    auto png = [](const cv::Mat& picture) {
        std::vector<uchar> file;
        cv::imencode(".png", picture, file);
        return file;
    };
    cases.push_back([&](const Inputs& in) { auto m = generalFor(2, in.half, png(in.half)); measure("photo General x2", m.network, in.half, in.truth, false); });
    cases.push_back([&](const Inputs& in) { auto m = generalFor(4, in.quarter, png(in.quarter)); measure("photo General x4", m.network, in.quarter, in.truth, false); });
    cases.push_back([&](const Inputs& in) { auto m = generalFor(2, in.noisy, in.noisyFile); measure("photo General x2 on q15", m.network, in.noisy, in.truth, false); });
    // A transparent photo: the photo cut to a soft-edged disc, the colour under the transparent
    // part black (as many programs store it), shrunk and enlarged again.
    cases.push_back([&](const Inputs& in) {
        cv::Mat alpha(in.truth.size(), CV_8U, cv::Scalar(0));
        cv::circle(alpha, {in.truth.cols / 2, in.truth.rows / 2}, std::min(in.truth.cols, in.truth.rows) * 3 / 8, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
        cv::GaussianBlur(alpha, alpha, cv::Size(9, 9), 2.0);
        cv::Mat colour = in.truth.clone();
        colour.setTo(cv::Scalar::all(0), alpha == 0);
        cv::Mat truth;
        cv::merge(std::vector<cv::Mat> {colour, alpha}, truth);
        cv::Mat small;
        cv::Mat alpha3, smallAlpha;
        cv::merge(std::vector<cv::Mat> {alpha, alpha, alpha}, alpha3);
        cv::extractChannel(shrink(alpha3, 2, QStringLiteral("bicubic")), smallAlpha, 0);
        cv::merge(std::vector<cv::Mat> {shrink(colour, 2, QStringLiteral("bicubic")), smallAlpha}, small);
        std::vector<cv::Mat> smallPlanes;
        cv::split(small, smallPlanes);
        for (int c = 0; c < 3; ++c)
            smallPlanes[size_t(c)].setTo(0, smallPlanes[3] == 0);
        cv::merge(smallPlanes, small);
        // The photo page's General model, as a user's transparent photo gets it.
        cv::Mat smallColour;
        cv::cvtColor(small, smallColour, cv::COLOR_BGRA2BGR);
        auto m = generalFor(2, smallColour, png(small));
        Timing timing;
        const cv::Mat result = timed(m.network, small, truth.size(), false, timing);
        std::vector<cv::Mat> got, want;
        cv::split(result, got);
        cv::split(truth, want);
        cv::Mat gotColour, bicubicColour, bicubic;
        cv::merge(std::vector<cv::Mat>(got.begin(), got.begin() + 3), gotColour);
        cv::resize(small, bicubic, truth.size(), 0, 0, cv::INTER_CUBIC);
        std::vector<cv::Mat> bicubicPlanes;
        cv::split(bicubic, bicubicPlanes);
        cv::merge(std::vector<cv::Mat>(bicubicPlanes.begin(), bicubicPlanes.begin() + 3), bicubicColour);
        const cv::Mat opaque = want[3] == 255;
        std::printf("%-26s alpha %6.3f dB, colour where opaque %+6.3f dB over bicubic (%6.3f against %6.3f)  %s\n", "transparent photo x2",
            result.channels() == 4 ? cv::PSNR(got[3], want[3]) : 0.0, maskedPsnr(gotColour, colour, opaque) - maskedPsnr(bicubicColour, colour, opaque),
            maskedPsnr(gotColour, colour, opaque), maskedPsnr(bicubicColour, colour, opaque), qPrintable(timing.text(small.total() / 1e6)));
    });
    // The denoising model also serves general photos: the same levels on the clean picture.
    for (const bool noisy : {true, false}) {
        for (int level = 0; level <= 3; ++level) {
            cases.push_back([&, noisy, level](const Inputs& in) {
                Network n;
                const QString base = cunet + QStringLiteral("noise%1_scale2.0x_model").arg(level);
                if (!CunetNet::build((base + QStringLiteral(".param")).toStdString(), (base + QStringLiteral(".bin")).toStdString(), n).empty())
                    return;
                const std::string name = "denoise level " + std::to_string(level) + (noisy ? " on q15" : " on clean");
                measure(name.c_str(), n, noisy ? in.noisy : in.half, in.truth, false);
            });
        }
    }
    // Speed on one megapixel: what a user's photo costs, printed with the time only (measured once,
    // with the first photo).
    std::vector<int> speedCases;
    for (const int scale : {2, 4}) {
        speedCases.push_back(int(cases.size()));
        cases.push_back([&, scale](const Inputs& in) {
            auto m = generalFor(scale, in.megapixel, png(in.megapixel));
            const cv::Size target = in.megapixel.size() * scale;
            Timing timing;
            timed(m.network, in.megapixel, target, false, timing);
            const std::string name = "photo General x" + std::to_string(scale) + " 1 MP";
            std::printf("%-26s %s\n", name.c_str(), qPrintable(timing.text(in.megapixel.total() / 1e6)));
            // What the network's arithmetic achieved, beside what the processor can do at best.
            const double flops = m.network.net ? m.network.net->flopsDone() : 0;
            const Enhancer::Split split = Enhancer::splitFor(cv::getNumThreads(), 64);
            const double peak = matrixProductFlops(cv::getNumThreads());
            std::printf("%-26s %.2f TFLOP in the network, %.3f TFLOPS against a peak of %.3f measured after it (%.1f GFLOPS a processor "
                        "second; %s; %d tiles side by side, %d threads each)\n",
                "", flops / 1e12, flops / timing.seconds / 1e12, peak / 1e12, flops / timing.cpu / 1e9, DnnlNet::instructionSet().c_str(), split.tiles,
                split.threadsPerTile);
        });
    }
    // The machine's single-precision peak as a large matrix product measures it (oneDNN's own), on
    // every thread and on one, for the row above to be read against.
    speedCases.push_back(int(cases.size()));
    cases.push_back([&](const Inputs&) {
        const double all = matrixProductFlops(cv::getNumThreads()), one = matrixProductFlops(1);
        std::printf("%-26s %.3f TFLOPS on %d threads, %.0f GFLOPS on one (SGEMM, %s)\n", "machine peak", all / 1e12, cv::getNumThreads(), one / 1e9,
            DnnlNet::instructionSet().c_str());
    });
    // Video frames: 320x180 frames at x2 with the video page's General model, through the engine
    // executable as a job runs it (frames side by side), measured once, with the first photo.
    const int frameCase = int(cases.size());
    speedCases.push_back(frameCase);
    cases.push_back([&](const Inputs& in) {
        cv::Mat frame;
        cv::resize(in.truth, frame, cv::Size(320, 180), 0, 0, cv::INTER_AREA);
        // The engine on a job of a few frames, and on one of a single frame: the difference is what
        // the frames of a longer video cost, the single frame mostly the engine's start (loading,
        // checking and laying out the weights, making the kernels), which a job pays once.
        struct Run {
            double seconds = 0, cpu = 0;
            bool ended = false;
        };
        auto runEngine = [&](int count) {
            const QString frames = dir.filePath(QStringLiteral("frames%1").arg(count)), enhanced = dir.filePath(QStringLiteral("enhanced%1").arg(count));
            QDir().mkpath(frames);
            QDir().mkpath(enhanced);
            for (int i = 1; i <= count; ++i)
                cv::imwrite(QDir(frames).filePath(QStringLiteral("%1.jpg").arg(i)).toStdString(), frame, {cv::IMWRITE_JPEG_QUALITY, 95});
            rusage before {}, after {};
            ::getrusage(RUSAGE_CHILDREN, &before);
            const auto start = std::chrono::steady_clock::now();
            QProcess engine;
            engine.start(QString::fromUtf8(mqBuildRoot()) + QStringLiteral("/libexec/mendquill/qezirozazev"),
                {QStringLiteral("--type"), QStringLiteral("video"), QStringLiteral("--in"), frames, QStringLiteral("--out"), enhanced,
                    QStringLiteral("--model"), QStringLiteral("KX_FAST"), QStringLiteral("--width"), QStringLiteral("640"), QStringLiteral("--height"),
                    QStringLiteral("360"), QStringLiteral("--scale"), QStringLiteral("2"), QStringLiteral("--models"), models});
            engine.waitForFinished(-1);
            Run run;
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ::getrusage(RUSAGE_CHILDREN, &after);
            run.cpu = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec - before.ru_stime.tv_sec)
                + double(after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
            run.ended = engine.readAllStandardOutput().contains("endCode 0");
            return run;
        };
        const int count = 24;
        const Run one = runEngine(1);
        const Run job = runEngine(count);
        const double seconds = job.seconds, cpu = job.cpu;
        std::printf("%-26s %.2f frames per second (%.2f processor s a frame, efficiency %3.0f %%; the engine on %d frames%s)\n",
            "video 320x180 x2", count / seconds, cpu / count, 100.0 * cpu / (seconds * cv::getNumThreads()), count,
            job.ended && one.ended ? "" : ", FAILED");
        std::printf("%-26s %.2f frames per second past the first (%.2f processor s a frame); the engine on one frame %.2f s (%.2f processor s)\n", "",
            (count - 1) / std::max(1e-3, seconds - one.seconds), (cpu - one.cpu) / (count - 1), one.seconds, one.cpu);
        // The arithmetic of one frame, counted here with the same model on the same frame.
        auto m = model("KX_FAST", 2);
        if (m.network.net) {
            Enhancer::enhance(m.network, frame, cv::Size(640, 360), false, {}, 1);
            const double flops = m.network.net->flopsDone() * count;
            const double peak = matrixProductFlops(cv::getNumThreads());
            std::printf("%-26s %.3f TFLOP a frame, %.3f TFLOPS against a peak of %.3f measured after it (%.1f GFLOPS a processor second)\n", "",
                flops / count / 1e12, flops / seconds / 1e12, peak / 1e12, flops / cpu / 1e9);
        }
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
                // The speed rows do not depend on the photo much: measured once, with the first.
                const bool speedRow = std::find(speedCases.begin(), speedCases.end(), number) != speedCases.end();
                if ((speedRow && !first) || (speedOnly && !speedRow))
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
