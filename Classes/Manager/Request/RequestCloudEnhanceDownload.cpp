#include "Manager/Request/Request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <vector>
#include <unistd.h>

#include "Dispatch.h"
#include "FileManager.h"
#include "Utilities/QeLog.h"

namespace Request {

namespace {

// Bytes read but not yet written before reading pauses, and the level at which it resumes.
constexpr qint64 kMaxWaiting = 8 * 1024 * 1024;
constexpr qint64 kResumeWaiting = 4 * 1024 * 1024;
// The direct download hands its bytes to the writer in blocks of this size, reused from a small
// pool: no allocation per piece, so the heap does not splinter between the reading and the
// writing thread and memory stays at the waiting limit. A block waiting counts whole.
constexpr qint64 kBlockSize = 1024 * 1024;
constexpr std::size_t kPooledBlocks = 10;

const char* const kEmptyPlainText = "增强结果下载完成，但本地文件不存在或为空";
const char* const kEmptyDirectText = "增强结果下载完成，但本地文件为空";
const char* const kSizeMismatchText = "增强结果文件大小与服务器返回不符，请重试导出";
const char* const kDiskFullText = "Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.";

std::mutex s_writerMutex;
std::function<int(const QByteArray&, int)> s_writer;

std::function<int(const QByteArray&, int)> chunkWriter()
{
    std::lock_guard lock(s_writerMutex);
    return s_writer ? s_writer : writeCloudEnhanceDownloadChunk;
}

// ".<name>.<UUID>.download" beside the destination.
QString partialPathFor(const QString& destination)
{
    const QFileInfo info(destination);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                               + QStringLiteral(".download"));
}

// A new file that was not there before and is not reached through a link; -1 with errno.
int createPartial(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void removeFile(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}

QString errnoText(int error)
{
    return qt_error_string(error);
}

// The plain download's state; main thread only.
struct PlainRun {
    QUrl url;
    QString destination;
    QString partial;
    int fd = -1;
    int writeError = 0;
    ProgressCell cell;
    std::function<void(double)> progress;
    Completion<QString> completion;
    std::weak_ptr<URLSessionDataTask> task;

    void closeFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void fail(const Api::NetworkError& error)
    {
        closeFile();
        removeFile(partial);
        if (auto done = std::move(completion))
            done(error);
    }
};

// The direct download's state. The cells below are touched on the work queue only, the filling
// block and `paused` on the main thread only; `waiting` and the pool are shared.
struct DirectRun : std::enable_shared_from_this<DirectRun> {
    using Block = std::shared_ptr<std::vector<char>>;

    QString destination;
    QString partial;
    std::optional<qint64> expected;
    std::function<void(double)> progress;
    Completion<QString> completion;
    std::shared_ptr<DispatchQueue> queue;
    std::weak_ptr<URLSessionDataTask> task;
    std::function<int(const QByteArray&, int)> writer = chunkWriter();

    int fd = -1;
    qint64 received = 0;
    bool finished = false;
    std::atomic<qint64> waiting{0};
    bool paused = false; // main thread

    // Main thread: the block being filled and whether its hand-over is already posted.
    Block filling;
    qint64 fillingSize = 0;
    bool flushPosted = false;
    std::mutex poolMutex;
    std::vector<Block> pool; // guarded by poolMutex

    bool checksSize() const { return expected && *expected > 0; }
    void cancelRequest()
    {
        if (auto t = task.lock())
            t->cancel();
    }
    Block takeBlock()
    {
        std::lock_guard lock(poolMutex);
        if (pool.empty())
            return std::make_shared<std::vector<char>>(std::size_t(kBlockSize));
        Block block = std::move(pool.back());
        pool.pop_back();
        return block;
    }
    void giveBack(Block block)
    {
        std::lock_guard lock(poolMutex);
        if (pool.size() < kPooledBlocks)
            pool.push_back(std::move(block));
    }
    // Main thread: copies a piece of the body into blocks; a full block goes to the writer at
    // once, a partial one once the pieces that arrived together are all in.
    void take(const QByteArray& piece)
    {
        qsizetype at = 0;
        while (at < piece.size()) {
            if (!filling) {
                filling = takeBlock();
                fillingSize = 0;
            }
            const qint64 n = std::min<qint64>(piece.size() - at, kBlockSize - fillingSize);
            std::memcpy(filling->data() + fillingSize, piece.constData() + at, std::size_t(n));
            fillingSize += n;
            at += n;
            if (fillingSize == kBlockSize)
                flush();
        }
        if (filling && !flushPosted) {
            flushPosted = true;
            DispatchQueue::main().async([self = shared_from_this()] {
                self->flushPosted = false;
                self->flush();
            });
        }
    }
    // Main thread: hands the filling block to the writer and pauses reading past the limit.
    void flush()
    {
        if (!filling)
            return;
        Block block = std::exchange(filling, nullptr);
        const qint64 size = std::exchange(fillingSize, 0);
        // Paused once the limit is reached, not past it: the block still filling and one
        // flushed after the pause are all that can join.
        if (waiting.fetch_add(kBlockSize) + kBlockSize >= kMaxWaiting && !paused) {
            paused = true;
            if (auto t = task.lock())
                t->setReadingPaused(true);
        }
        queue->async([self = shared_from_this(), block, size] {
            self->write(QByteArray::fromRawData(block->data(), qsizetype(size)));
            self->released(kBlockSize);
            self->giveBack(block);
        });
    }
    void write(const QByteArray& piece);
    void streamEnded(const URLResponse& response);
    void finish(const Api::Result<QString>& result);
    // Work queue: a written block leaves the waiting count. Whether reading resumes is decided on
    // the main thread, where it paused, from the count as it is then: a resumption decided here
    // could arrive after a newer pause and undo it, and reading would run on unbounded.
    void released(qint64 bytes)
    {
        const qint64 left = waiting -= bytes;
        if (left <= kResumeWaiting && left + bytes > kResumeWaiting) {
            DispatchQueue::main().async([self = shared_from_this()] {
                if (!self->paused || self->waiting > kResumeWaiting)
                    return;
                self->paused = false;
                if (auto t = self->task.lock())
                    t->setReadingPaused(false);
            });
        }
    }
};

void DirectRun::write(const QByteArray& piece)
{
    if (finished)
        return;
    if (const int error = writer(piece, fd); error != 0) {
        cancelRequest();
        finish(Api::NetworkError::custom(error == ENOSPC ? QString::fromUtf8(kDiskFullText) : errnoText(error)));
        return;
    }
    received += piece.size();
    if (checksSize() && received > *expected) {
        // More than the service announced: the file cannot be right, so stop reading now.
        cancelRequest();
        finish(Api::NetworkError::custom(QString::fromUtf8(kSizeMismatchText)));
        return;
    }
    if (checksSize() && progress) {
        const double fraction = std::min(1.0, double(received) / double(*expected));
        DispatchQueue::main().async([p = progress, fraction] { p(fraction); });
    }
}

void DirectRun::streamEnded(const URLResponse& response)
{
    if (finished)
        return;
    if (response.hasAnswer() && !response.isSuccess())
        return finish(Api::NetworkError::serverError(response.statusCode, standardReasonPhrase(response.statusCode)));
    if (!response.hasAnswer())
        return finish(cloudEnhanceTransportError(response, QUrl()));
    if (received == 0)
        return finish(Api::NetworkError::custom(QString::fromUtf8(kEmptyDirectText)));
    if (checksSize() && received != *expected)
        return finish(Api::NetworkError::custom(QString::fromUtf8(kSizeMismatchText)));
    ::close(fd);
    fd = -1;
    // Never replaces: a file that appeared at the destination meanwhile stays as it is.
    if (const int error = FileManager::moveItem(partial, destination); error != 0)
        return finish(Api::NetworkError::custom(errnoText(error)));
    QeCloudEnhanceLogInfo(QStringLiteral("[downloadResultDirectly] completed bytes=%1 destination=%2").arg(received).arg(destination));
    finish(destination);
}

void DirectRun::finish(const Api::Result<QString>& result)
{
    if (finished)
        return;
    finished = true;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!result.isSuccess())
        removeFile(partial);
    progress = nullptr;
    DispatchQueue::main().async([done = std::move(completion), result] {
        if (done)
            done(result);
    });
}

} // namespace

int writeCloudEnhanceDownloadChunk(const QByteArray& bytes, int fd)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        written += n;
    }
    return 0;
}

void setCloudEnhanceDownloadChunkWriter(std::function<int(const QByteArray&, int)> writer)
{
    std::lock_guard lock(s_writerMutex);
    s_writer = std::move(writer);
}

CancellablePtr downloadCloudEnhanceResult(const QUrl& from, const QString& to, double timeoutSeconds,
                                          std::function<void(double)> progress, Completion<QString> completion)
{
    QeCloudEnhanceLogInfo(QStringLiteral("[downloadResult] will download url=%1 destination=%2").arg(cloudEnhanceSafeLogURL(from.toString()), to));
    auto run = std::make_shared<PlainRun>();
    run->url = from;
    run->destination = to;
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    QDir().mkpath(QFileInfo(to).absolutePath());
    run->partial = partialPathFor(to);
    run->fd = createPartial(run->partial);
    if (run->fd < 0) {
        const QString text = errnoText(errno);
        DispatchQueue::main().async([run, text] {
            logCloudEnhanceFailure(QStringLiteral("downloadResult"), text);
            run->fail(Api::NetworkError::custom(text));
        });
        return std::make_shared<Cancellable>();
    }

    const auto stall = std::chrono::seconds(std::max<qint64>(1, qint64(std::ceil(timeoutSeconds))));
    URLRequest request = cloudEnhanceTransferRequest(from, stall);
    auto task = URLSession::streamTask(std::move(request), [run](const QByteArray& piece) {
        if (run->writeError != 0 || run->fd < 0)
            return;
        if (const int error = writeCloudEnhanceDownloadChunk(piece, run->fd); error != 0) {
            run->writeError = error;
            if (auto t = run->task.lock())
                t->cancel();
        }
    }, [run](const URLResponse& response) {
        const bool kept = response.isSuccess() && run->writeError == 0;
        QeCloudEnhanceLogInfo(QStringLiteral("[downloadResult] response status=%1 file=%2").arg(response.hasAnswer() ? response.statusCode : 0).arg(kept ? run->destination : QStringLiteral("nil")));
        if (response.hasAnswer() && !response.isSuccess())
            return run->fail(Api::NetworkError::serverError(response.statusCode, standardReasonPhrase(response.statusCode)));
        if (run->writeError != 0) {
            const QString text = run->writeError == ENOSPC ? QString::fromUtf8(kDiskFullText) : errnoText(run->writeError);
            logCloudEnhanceFailure(QStringLiteral("downloadResult"), text);
            return run->fail(Api::NetworkError::custom(text));
        }
        if (!response.hasAnswer()) {
            const Api::NetworkError error = cloudEnhanceTransportError(response, run->url);
            logCloudEnhanceFailure(QStringLiteral("downloadResult"), error.message);
            return run->fail(error);
        }
        run->closeFile();
        // The flow's own cache: an older result there is replaced in one step.
        if (::rename(QFile::encodeName(run->partial).constData(), QFile::encodeName(run->destination).constData()) != 0)
            return run->fail(Api::NetworkError::custom(errnoText(errno)));
        auto done = std::move(run->completion);
        if (QFileInfo(run->destination).size() <= 0)
            return done(Api::NetworkError::custom(QString::fromUtf8(kEmptyPlainText)));
        done(run->destination);
    });
    task->setDownloadProgressHandler([run](qint64 done, qint64 total) {
        const double fraction = total > 0 ? double(done) / double(total) : std::nan("");
        if (!std::isfinite(fraction))
            return;
        const double clamped = std::clamp(fraction, 0.0, 1.0);
        if (const auto percent = run->cell.step(clamped))
            QeCloudEnhanceLogInfo(QStringLiteral("[downloadResult] progress=%1% received=%2 expected=%3").arg(*percent).arg(done).arg(total));
        if (run->progress)
            run->progress(clamped);
    });
    run->task = task;
    task->resume();
    return std::make_shared<Cancellable>([task] { task->cancel(); });
}

CancellablePtr downloadCloudEnhanceResultDirectly(const QUrl& from, const QString& to, std::optional<qint64> expectedSize,
                                                  std::function<void(double)> progress, Completion<QString> completion)
{
    const QString partial = partialPathFor(to);
    const int fd = createPartial(partial);
    if (fd < 0) {
        if (completion)
            completion(Api::NetworkError::custom(QStringLiteral("无法在所选磁盘创建导出文件")));
        return std::make_shared<Cancellable>();
    }
    QeCloudEnhanceLogInfo(QStringLiteral("[downloadResultDirectly] will download url=%1 destination=%2 expectedBytes=%3")
                              .arg(cloudEnhanceSafeLogURL(from.toString()), to, expectedSize ? QString::number(*expectedSize) : QStringLiteral("unknown")));

    auto run = std::make_shared<DirectRun>();
    run->destination = to;
    run->partial = partial;
    run->fd = fd;
    run->expected = expectedSize;
    run->progress = std::move(progress);
    run->completion = std::move(completion);
    run->queue = DispatchQueue::createSerial(QStringLiteral("com.quennard.cloudEnhance.directDownload"));

    URLRequest request = cloudEnhanceTransferRequest(from);
    auto task = URLSession::streamTask(std::move(request), [run](const QByteArray& piece) {
        // Only a 2xx body is the result; another status ends the download when the stream ends.
        if (auto t = run->task.lock(); t && (t->statusCode() < 200 || t->statusCode() > 299))
            return;
        run->take(piece);
    }, [run](const URLResponse& response) {
        // What was read goes to the writer before the end.
        run->flush();
        run->queue->async([run, response] { run->streamEnded(response); });
    });
    run->task = task;
    task->resume();
    return std::make_shared<Cancellable>([task] { task->cancel(); });
}

} // namespace Request
