// qezirozazev: the local engine. Enhances one picture (--type photo) or a folder of frames
// (--type video) on the CPU, reporting on standard output one line per step ("file_count N",
// "progress P", "file_end_count N") and finally "endCode N" (EngineCodes.h). Inputs are only read;
// results are written under names that must be free, never over an existing file.
//
// The input and output paths come with --in and --out, or, with "--paths stdin", as the JSON
// object {"in": ..., "out": ...} on standard input: how the server passes them, since a command
// line can be read by every local user and the paths name the user's pictures.
#include "EngineCodes.h"
#include "Enhancer.h"
#include "LargePages.h"
#include "ModelStore.h"
#include "NoiseLevel.h"
#include "PictureFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

namespace {

// The largest video frame (in pixels) that runs on one thread beside a frame on every other: eight
// 320x180 frames at once peaked at about 340 MiB, eight 640x360 ones at 470 MiB.
constexpr double kSmallFrame = 480.0 * 270.0;

struct Options {
    QString type, in, out, model, log, models;
    int width = 0, height = 0, scale = 2, zoomOut = 0;
};

void say(const char* key, double value)
{
    std::printf("%s %g\n", key, value);
    std::fflush(stdout);
}

int finish(int code, const QString& why = {})
{
    if (!why.isEmpty())
        std::fprintf(stderr, "qezirozazev: %s\n", qPrintable(why));
    std::printf("endCode %d\n", code);
    std::fflush(stdout);
    return 0;
}

// The paths object on standard input, read to its end; false when it is not one.
bool readPaths(Options& o)
{
    // Two paths, each at most a few kilobytes even escaped: anything longer is not ours.
    constexpr qsizetype kLimit = 1 << 20;
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        text.append(buffer, qsizetype(n));
        if (text.size() > kLimit)
            return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonValue in = document.object().value(QStringLiteral("in"));
    const QJsonValue out = document.object().value(QStringLiteral("out"));
    if (!document.isObject() || !in.isString() || !out.isString())
        return false;
    o.in = in.toString();
    o.out = out.toString();
    return true;
}

bool parse(const QStringList& args, Options& o)
{
    std::map<QString, QString> values;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (!args[i].startsWith(QLatin1String("--")))
            return false;
        values[args[i].mid(2)] = args[i + 1];
    }
    if (args.size() % 2 == 0)
        return false;
    auto number = [&](const char* key, int& out) {
        const auto it = values.find(QLatin1String(key));
        if (it == values.end())
            return true;
        bool ok = false;
        out = it->second.toInt(&ok);
        return ok && out >= 0 && out <= 65536;
    };
    o.type = values[QStringLiteral("type")];
    o.in = values[QStringLiteral("in")];
    o.out = values[QStringLiteral("out")];
    o.model = values[QStringLiteral("model")];
    o.log = values[QStringLiteral("log")];
    o.models = values[QStringLiteral("models")];
    const auto paths = values.find(QStringLiteral("paths"));
    if (paths != values.end() && (paths->second != QLatin1String("stdin") || !o.in.isEmpty() || !o.out.isEmpty() || !readPaths(o)))
        return false;
    return number("width", o.width) && number("height", o.height) && number("scale", o.scale) && number("zoom-out", o.zoomOut)
        && (o.type == QLatin1String("photo") || o.type == QLatin1String("video")) && !o.in.isEmpty() && !o.out.isEmpty()
        && !o.model.isEmpty();
}

cv::Size targetFor(const Options& o, const cv::Size& input)
{
    if (o.width > 0 && o.height > 0)
        return {o.width, o.height};
    const int scale = std::clamp(o.scale, 1, 4);
    return {input.width * scale, input.height * scale};
}

// The denoising level an input needs, said in the engine's log.
int levelOf(const QString& path, cv::Mat& picture)
{
    QByteArray bytes;
    picture = PictureFile::read(path, &bytes);
    if (picture.empty())
        return NoiseLevel::kNone;
    const int level = NoiseLevel::levelFor(bytes, picture);
    std::fprintf(stderr, "qezirozazev: denoising level %d (JPEG quality %d, noise %.1f)\n", level, NoiseLevel::jpegQuality(bytes),
        NoiseLevel::noiseSigma(picture));
    return level;
}

// One picture in, one written out: 0 or an end code. known: the input when already read.
// threads: what the picture's tiles may run on (0: OpenCV's pool).
int enhanceOne(const Network& network, const Options& o, const QString& in, const QString& out, cv::Mat known = {}, bool sayProgress = true,
    int threads = 0)
{
    const cv::Mat picture = known.empty() ? PictureFile::read(in) : known;
    if (picture.empty())
        return EngineCodes::kInputUnreadable;
    if (QFileInfo::exists(out) || QFileInfo(out).isSymLink())
        return EngineCodes::kOutputTaken; // before the work, not only after it
    if (!PictureFile::canWrite(out))
        return EngineCodes::kOutputFailed; // likewise: a format no writer here knows
    const cv::Size target = targetFor(o, picture.size());
    if (!Enhancer::fits(picture.size(), target, network.scale, o.zoomOut == 2))
        return EngineCodes::kBadArguments;
    cv::Mat result;
    try {
        result = Enhancer::enhance(network, picture, target, o.zoomOut == 2, [sayProgress](double p) {
            if (sayProgress)
                say("progress", p);
        }, threads);
    } catch (const cv::Exception& e) {
        // A model whose layers load but do not fit together fails only here.
        std::fprintf(stderr, "qezirozazev: %s\n", e.what());
        return EngineCodes::kModelDamaged;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "qezirozazev: out of memory\n");
        return EngineCodes::kOutputFailed;
    }
    // The partial file lives in the output's own folder, unnamed where the file system allows, so
    // the final step is one no-replace link and a killed engine leaves nothing visible.
    bool composited = false;
    switch (PictureFile::write(result, out, QFileInfo(out).absolutePath(), &composited)) {
    case PictureFile::Written::Done:
        if (composited)
            std::fprintf(stderr, "qezirozazev: %s cannot hold transparency: laid on white\n", qPrintable(QFileInfo(out).fileName()));
        return 0;
    case PictureFile::Written::Taken:
        return EngineCodes::kOutputTaken;
    case PictureFile::Written::Failed:
        break;
    }
    return EngineCodes::kOutputFailed;
}

// The frames of a folder, in number order: only regular files named "<number>.jpg".
QStringList framesOf(const QString& folder)
{
    static const QRegularExpression name(QStringLiteral("^[0-9]{1,9}\\.jpg$"));
    QList<QFileInfo> frames;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::NoSort))
        if (name.match(f.fileName()).hasMatch() && f.isFile() && !f.isSymLink())
            frames.append(f);
    std::sort(frames.begin(), frames.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.completeBaseName().toLongLong() < b.completeBaseName().toLongLong();
    });
    QStringList names;
    for (const QFileInfo& f : frames)
        names.append(f.fileName());
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    LargePages::install();
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(app.arguments(), o))
        return finish(EngineCodes::kBadArguments, QStringLiteral("bad arguments"));
    if (!o.log.isEmpty()) {
        const int fd = ::open(QFile::encodeName(o.log).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
    }
    const QString modelsRoot = o.models.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../mds")) : o.models;
    // A model with denoising levels takes the one the input needs: for a video, the first frame's.
    const bool photo = o.type == QLatin1String("photo");
    const QStringList frames = photo ? QStringList() : framesOf(o.in);
    cv::Mat first;
    ModelStore::Model model = ModelStore::load(modelsRoot, o.model, o.scale, [&] {
        if (photo)
            return levelOf(o.in, first);
        return frames.isEmpty() ? NoiseLevel::kNone : levelOf(QDir(o.in).filePath(frames.first()), first);
    });
    if (model.status == ModelStore::Status::Unavailable)
        return finish(EngineCodes::kModelUnavailable, model.error);
    if (model.status != ModelStore::Status::Ready)
        return finish(EngineCodes::kModelDamaged, model.error);

    if (photo) {
        say("file_count", 1);
        const int code = enhanceOne(model.network, o, o.in, o.out, first);
        if (code == 0)
            say("file_end_count", 1);
        return finish(code);
    }

    const QFileInfo outFolder(o.out);
    if (!outFolder.isDir())
        return finish(EngineCodes::kOutputFailed, QStringLiteral("the output folder does not exist"));
    if (frames.isEmpty())
        return finish(EngineCodes::kInputUnreadable, QStringLiteral("no frames"));
    say("file_count", frames.size());
    // Frames run side by side, all on the one network: a frame is only a few tiles, too few to keep
    // every core busy by itself. A small frame runs on one thread: its tiles' layers are too small
    // for two threads to share without waiting for each other at every layer (a 320x180 frame's
    // tile took up to a tenth more processor time on two), and a frame's working memory is small
    // enough for one frame on every thread (about 340 MiB for eight 320x180 frames). A
    // larger one takes as many threads a tile as a photo, which keeps the frames under way, each
    // with a tile's working memory and its enlarged picture, within the memory a photo takes.
    if (first.empty())
        first = PictureFile::read(QDir(o.in).filePath(frames.first()));
    const bool smallFrames = !first.empty() && double(first.cols) * first.rows <= kSmallFrame;
    const Enhancer::Split split = Enhancer::splitFor(cv::getNumThreads(), int(frames.size()), smallFrames ? 1 : Enhancer::kThreadsPerTile);
    const int workers = split.tiles;
    int done = 0;
    if (workers <= 1) {
        for (const QString& frame : frames) {
            say("progress", 0);
            const int code = enhanceOne(model.network, o, QDir(o.in).filePath(frame), QDir(o.out).filePath(frame));
            if (code != 0)
                return finish(code, QStringLiteral("frame ") + frame);
            say("file_end_count", ++done);
        }
        return finish(EngineCodes::kSuccess);
    }
    std::atomic<int> next {0};
    std::mutex lock; // guards done, the failure and standard output
    int failure = 0;
    QString failedFrame;
    // Inside this region OpenCV runs every inner parallel loop (the tiles) on the calling thread.
    cv::parallel_for_(cv::Range(0, workers), [&](const cv::Range&) {
        for (int i = next++; i < frames.size(); i = next++) {
            const QString& frame = frames[i];
            const int code = enhanceOne(model.network, o, QDir(o.in).filePath(frame), QDir(o.out).filePath(frame), {}, false, split.threadsPerTile);
            const std::lock_guard hold(lock);
            if (code == 0) {
                say("file_end_count", ++done);
            } else if (!failure) {
                failure = code;
                failedFrame = frame;
                next = int(frames.size()); // the frames under way still finish
            }
        }
    }, double(workers));
    if (failure)
        return finish(failure, QStringLiteral("frame ") + failedFrame);
    return finish(EngineCodes::kSuccess);
}
