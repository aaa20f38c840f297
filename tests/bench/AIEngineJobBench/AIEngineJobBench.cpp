// Engine jobs as the application starts them, through the engine client and the built helper
// server and engine.
//
// Video runs (the default), with the video repair service: the 60-frame preview (split, enhance, no
// join) and the full run (split, enhance every frame, join), of a generated clip at x2 with the
// video General model. Prints each run's wall time, its frames per second, how long splitting, the
// engine and joining took, and the processor time of this process and every process under it
// (helper server, engine, video service), sampled while they run; then the load average.
//
//   AIEngineJobBench [--seconds 10] [--width 320] [--height 180] [--fps 30] [--runs preview,full]
//
// Crops: a photo through the photo General model at x2 and x4, as the photo page runs it, and
// from each result the given regions (x,y,w,h in the photo's pixels; by default the face and the
// mission patch of the astronaut photo) beside the same region of a bicubic enlargement, written as
// PNGs into the folder:
//
//   AIEngineJobBench --photo astronaut.png --crops <folder> [--region x,y,w,h ...]
#include "Bundle.h"
#include "Model/GeneralProgress.h"
#include "Model/ModelHttpHelper.h"
#include "Model/QeZirozazevData.h"
#include "Paths.h"
#include "RealFixtures.h"
#include "ServerPort.h"
#include "UserDefaults.h"
#include <ZoDuzeDod/VyLog.h>

#include <opencv2/imgproc.hpp>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// Processor seconds of every process below this one, each as last seen (a process that ends
// between two samples loses at most one interval), plus this process's own.
class ProcessorTime
{
public:
    void sample()
    {
        static const double ticks = double(::sysconf(_SC_CLK_TCK));
        std::map<int, int> parents;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const int pid = name.toInt(&number);
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 13)
                continue;
            parents[pid] = fields.at(1).toInt();
            m_last[pid] = (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
        }
        // Keep only the descendants of this process (seen now or earlier).
        const int self = int(::getpid());
        for (const auto& [pid, parent] : parents) {
            int p = parent;
            for (int depth = 0; depth < 16 && p > 1 && p != self; ++depth)
                p = parents.count(p) ? parents[p] : 0;
            if (p == self)
                m_descendants.insert(pid);
        }
    }
    double seconds() const
    {
        double sum = 0;
        for (int pid : m_descendants)
            sum += m_last.at(pid);
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return sum + double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

private:
    std::map<int, double> m_last;
    std::set<int> m_descendants;
};

// The reports of one run, each with the time it came.
class Recorder : public ModelHttpHelperProgress
{
public:
    struct Report {
        bool end;
        qint64 code;
        double progress;
        qint64 ms;
    };
    explicit Recorder(const QElapsedTimer& clock) : m_clock(clock) {}
    bool MoXingHttpHelperIsEnd(bool end, qint64 code, double progress) override
    {
        std::lock_guard lock(m_mutex);
        m_reports.push_back({end, code, progress, m_clock.elapsed()});
        return true;
    }
    std::vector<Report> reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    bool ended() const
    {
        std::lock_guard lock(m_mutex);
        return !m_reports.empty() && m_reports.back().end;
    }

private:
    const QElapsedTimer& m_clock;
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// The time of the first report matching, or -1.
qint64 timeOf(const std::vector<Recorder::Report>& reports, const std::function<bool(const Recorder::Report&)>& match)
{
    for (const auto& r : reports)
        if (match(r))
            return r.ms;
    return -1;
}

int framesIn(const QString& folder)
{
    return int(QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
}

QImage bicubicEnlargement(const QImage& picture, int factor)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const cv::Mat in(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    cv::Mat out;
    cv::resize(in, out, in.size() * factor, 0, 0, cv::INTER_CUBIC);
    return QImage(out.data, out.cols, out.rows, int(out.step), QImage::Format_RGB888).copy();
}

// Runs one job to its end; the recorder's reports and the wall seconds.
template <typename Wait>
std::pair<std::vector<Recorder::Report>, double> runJob(const std::shared_ptr<QeZirozazevData>& job, bool preview, Wait&& wait)
{
    QElapsedTimer clock;
    auto recorder = std::make_shared<Recorder>(clock);
    clock.start();
    if (job->isPhoto())
        ModelHttpHelper::startPhotoct(job, recorder);
    else if (preview)
        ModelHttpHelper::asynStart10PicVide(job, recorder);
    else
        ModelHttpHelper::asynStartVideo(job, recorder);
    wait([&] { return recorder->ended(); });
    return {recorder->reports(), clock.elapsed() / 1000.0};
}

// The photo at x2 and x4 through the photo page's General model; each region of each result beside
// the region of a bicubic enlargement (left), with a gap between.
template <typename Wait>
int makeCrops(const QString& photo, const QString& folder, const QList<QRect>& regions, Wait&& wait)
{
    const QImage source(photo);
    if (source.isNull() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "AIEngineJobBench: cannot read %s or make %s\n", qPrintable(photo), qPrintable(folder));
        return 1;
    }
    const QString stem = QFileInfo(photo).completeBaseName();
    for (const int factor : {2, 4}) {
        const QString out = QDir(folder).filePath(QStringLiteral("%1-x%2-engine.png").arg(stem).arg(factor));
        QFile::remove(out);
        auto job = std::make_shared<QeZirozazevData>();
        job->setSid(factor);
        job->setIsPhoto(true);
        job->setInpath(photo);
        job->setOutpath(out);
        job->setWidth(source.width() * factor);
        job->setHeight(source.height() * factor);
        job->setScale(2);
        job->setType(1); // what the photo page's General tile runs
        const auto [reports, seconds] = runJob(job, false, wait);
        const QImage enhanced(out);
        std::printf("x%d: end code %lld in %.1f s, %dx%d\n", factor, reports.back().code, seconds, enhanced.width(), enhanced.height());
        if (enhanced.isNull())
            return 1;
        const QImage bicubic = bicubicEnlargement(source, factor);
        for (int i = 0; i < regions.size(); ++i) {
            const QRect r(regions[i].topLeft() * factor, regions[i].size() * factor);
            const int gap = 8;
            QImage pair(r.width() * 2 + gap, r.height(), QImage::Format_RGB888);
            pair.fill(Qt::white);
            QPainter p(&pair);
            p.drawImage(0, 0, bicubic.copy(r));
            p.drawImage(r.width() + gap, 0, enhanced.copy(r));
            p.end();
            pair.save(QDir(folder).filePath(QStringLiteral("%1-x%2-crop%3-bicubic-left-engine-right.png").arg(stem).arg(factor).arg(i + 1)));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RealFixtures::ClipSpec clip;
    clip.seconds = 10;
    clip.width = 320;
    clip.height = 180;
    clip.framesPerSecond = 30;
    clip.withAudio = true;
    QStringList runs {QStringLiteral("preview"), QStringLiteral("full")};
    QString photo, crops;
    QList<QRect> regions;
    bool usage = false;
    QStringList args = app.arguments().mid(1);
    while (args.size() >= 2 && !usage) {
        const QString option = args.takeFirst(), value = args.takeFirst();
        if (option == QLatin1String("--seconds"))
            clip.seconds = value.toInt();
        else if (option == QLatin1String("--width"))
            clip.width = value.toInt();
        else if (option == QLatin1String("--height"))
            clip.height = value.toInt();
        else if (option == QLatin1String("--fps"))
            clip.framesPerSecond = value.toInt();
        else if (option == QLatin1String("--runs"))
            runs = value.split(QLatin1Char(','));
        else if (option == QLatin1String("--photo"))
            photo = value;
        else if (option == QLatin1String("--crops"))
            crops = value;
        else if (option == QLatin1String("--region") && value.split(QLatin1Char(',')).size() == 4) {
            const QStringList v = value.split(QLatin1Char(','));
            regions << QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
        } else
            usage = true;
    }
    if (usage || !args.isEmpty() || clip.seconds <= 0 || clip.width <= 0 || clip.height <= 0 || clip.framesPerSecond <= 0
        || photo.isEmpty() != crops.isEmpty()) {
        std::fprintf(stderr, "usage: AIEngineJobBench [--seconds 10] [--width 320] [--height 180] [--fps 30] [--runs preview,full]\n"
                             "       AIEngineJobBench --photo <file> --crops <folder> [--region x,y,w,h ...]\n");
        return 2;
    }
    if (regions.isEmpty())
        regions = {QRect(160, 50, 128, 128), QRect(128, 340, 96, 96)}; // the astronaut's face and mission patch
    photo = QFileInfo(photo).absoluteFilePath();
    crops = QFileInfo(crops).absoluteFilePath();

    // A home, settings and logs of its own, as a fresh user has.
    QTemporaryDir dir;
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", (dir.filePath(QStringLiteral("home")) + QStringLiteral("/.local/share")).toUtf8());
    QDir().mkpath(dir.filePath(QStringLiteral("home")));
    Paths::setPrivateRootForTesting(dir.filePath(QStringLiteral("private")));
    UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("settings")));
    VyLog::shared().setLogPathForTesting(dir.filePath(QStringLiteral("logs")));
    const QString packages = Bundle::resourceDirectory() + QStringLiteral("/downloads/extra/");
    if (!QFile::exists(Bundle::libexecDirectory() + QStringLiteral("/webSocketsHelper")) || !ModelHttpHelper::unzipQezirozazev()
        || !ModelHttpHelper::unzipArchive(packages + QStringLiteral("mds_photo_mac.zip"), ModelHttpHelper::dataPath())
        || !ModelHttpHelper::unzipArchive(packages + QStringLiteral("mds_video_mac.zip"), ModelHttpHelper::dataPath())) {
        std::fprintf(stderr, "AIEngineJobBench: build the helper server, the engine and the model packages first\n");
        return 1;
    }
    // Installed, the video package's models sit in "mds" beside the photo ones.
    const QString data = ModelHttpHelper::dataPath();
    for (const QString& entry : QDir(data + QStringLiteral("/mds 2")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QDir().rename(data + QStringLiteral("/mds 2/") + entry, data + QStringLiteral("/mds/") + entry);
    UserDefaults::standard().setValue(QStringLiteral("AIEngineServerAddress"), QString::number(TestSupport::serverPort()));

    ProcessorTime processor;
    auto wait = [&](const std::function<bool()>& done) {
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            processor.sample();
            QThread::msleep(100);
        }
        processor.sample();
    };
    auto quit = [&] {
        bool killed = false, done = false;
        ModelHttpHelper::killWebsocket([&](bool k) {
            killed = k;
            done = true;
        });
        wait([&] { return done; });
        ModelHttpHelper::removeAllTempFile();
        std::printf("load average after %s\n", qPrintable(loadAverage()));
        Paths::setPrivateRootForTesting({});
        VyLog::shared().setLogPathForTesting({});
        return killed ? 0 : 1;
    };

    // The server first, so no run counts its launch.
    QElapsedTimer launch;
    launch.start();
    bool up = false;
    qint64 launchCode = -1;
    ModelHttpHelper::asynStartWebSocketsHelperHander([&](qint64 code) {
        launchCode = code;
        up = true;
    });
    wait([&] { return up; });
    std::printf("helper server launched: code %lld in %.2f s, load average %s\n", launchCode, launch.elapsed() / 1000.0, qPrintable(loadAverage()));
    if (launchCode != 0)
        return 1;

    if (!photo.isEmpty()) {
        const int code = makeCrops(photo, crops, regions, wait);
        return quit() || code;
    }

    const QString source = dir.filePath(QStringLiteral("clip.mp4"));
    if (!RealFixtures::writeClip(source, clip)) {
        std::fprintf(stderr, "AIEngineJobBench: the clip could not be written\n");
        return 1;
    }
    const int sourceFrames = RealFixtures::decodeAll(source).videoFrames;
    std::printf("clip %dx%d, %d s at %d frames per second (%d frames decoded), x2 with %s\n", clip.width, clip.height, clip.seconds,
        clip.framesPerSecond, sourceFrames, qPrintable(ModelHttpHelper::modName(7)));

    int sid = 1;
    for (const QString& run : runs) {
        const bool preview = run == QLatin1String("preview");
        auto job = std::make_shared<QeZirozazevData>();
        job->setSid(sid++);
        job->setIsPhoto(false);
        job->setInpath(source);
        job->setOutpath(dir.filePath(QStringLiteral("out-%1.mp4").arg(run)));
        job->setWidth(clip.width * 2);
        job->setHeight(clip.height * 2);
        job->setScale(2);
        job->setType(7); // what the video page's General tile runs
        const double cpuBefore = processor.seconds();
        const auto [reports, seconds] = runJob(job, preview, wait);
        const double cpu = processor.seconds() - cpuBefore;
        const Recorder::Report last = reports.back();
        const QString enhanced = preview && job->pic10obj() ? job->pic10obj()->outpathTemp() : job->outpathTemp();
        const int frames = framesIn(enhanced);
        // Splitting ends with the note that the engine job starts; the engine with its 95 %.
        const qint64 split = timeOf(reports, [&](const auto& r) { return !r.end && r.code == (preview ? 513 : 421); });
        const qint64 engineDone = timeOf(reports, [](const auto& r) { return !r.end && r.code == 0 && r.progress >= 95; });
        std::printf("%-8s end code %lld: %d frames in %.1f s, %.2f frames per second (%.1f processor s, %.2f a frame); split %.1f s, "
                    "engine %.1f s (%.2f frames per second)",
            qPrintable(run), last.code, frames, seconds, frames / seconds, cpu, frames ? cpu / frames : 0.0, split / 1000.0,
            (engineDone - split) / 1000.0, frames * 1000.0 / double(std::max<qint64>(1, engineDone - split)));
        if (!preview) {
            const auto joined = RealFixtures::decodeAll(job->outpath());
            std::printf(", join %.1f s; joined video %d frames", (last.ms - engineDone) / 1000.0, joined.videoFrames);
        }
        std::printf(", load average %s\n", qPrintable(loadAverage()));
        std::fflush(stdout);
    }
    return quit();
}
