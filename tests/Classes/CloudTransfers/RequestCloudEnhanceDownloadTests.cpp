#include "Manager/Request/Request.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "../../fakes/FakeHttpServer.h"
#include "CloudTransfersTestSupport.h"
#include "Dispatch.h"

namespace {

using Kind = Api::NetworkError::Kind;

struct DownloadRun {
    int completions = 0;
    bool completedInside = false;
    std::optional<Api::NetworkError> error;
    QString path;
    QList<double> fractions;
};

class RequestCloudEnhanceDownloadTest : public CloudAPIFixture {
protected:
    void TearDown() override
    {
        Request::setCloudEnhanceDownloadChunkWriter({});
        DispatchClock::setCurrent(nullptr);
        CloudAPIFixture::TearDown();
    }

    using Starter = std::function<Request::CancellablePtr(std::function<void(double)>, Request::Completion<QString>)>;
    // Runs a download to its one completion; `during` acts once it is under way (true: done).
    // `settled`, when given, holds once nothing of the download can report any more: a second
    // report would have arrived by then.
    DownloadRun run(const Starter& start, const std::function<bool(Request::Cancellable&)>& during = {},
                    const std::function<bool()>& settled = {})
    {
        DownloadRun r;
        bool returned = false;
        auto handle = start([&r](double f) { r.fractions.append(f); }, [&](const Api::Result<QString>& result) {
            EXPECT_TRUE(DispatchQueue::isMainThread());
            ++r.completions;
            r.completedInside = !returned;
            if (result.isSuccess())
                r.path = result.value();
            else
                r.error = result.error();
        });
        returned = true;
        if (during) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return r.completions > 0 || during(*handle); }));
        }
        EXPECT_TRUE(TestSupport::waitUntil([&] { return r.completions > 0; }));
        handle.reset();
        if (settled) {
            EXPECT_TRUE(TestSupport::waitUntil(settled));
        }
        TestSupport::flushEvents();
        EXPECT_EQ(r.completions, 1);
        return r;
    }
    QStringList partials(const QString& folder) const
    {
        return QDir(folder).entryList({QStringLiteral(".*.download")}, QDir::Files | QDir::Hidden);
    }
    QString url(const char* path) const { return m_server.baseURL() + QLatin1String(path); }

    FakeHttp::Server m_server{[](const FakeHttp::Request& request) { return answer(request); }};

    // Far more than the direct download lets wait for its writer and Qt's buffer hold.
    static const QByteArray& largeBody()
    {
        static const QByteArray body = [] {
            QByteArray pattern(4093, '\0'); // a prime length, so a shifted or lost block shows
            for (qsizetype i = 0; i < pattern.size(); ++i)
                pattern[i] = char((i * 2654435761u) >> 13);
            return pattern.repeated(32 * 1024 * 1024 / pattern.size() + 1);
        }();
        return body;
    }

    static FakeHttp::Response answer(const FakeHttp::Request& request)
    {
        FakeHttp::Response r;
        r.contentType = "video/mp4";
        r.body = "0123456789";
        if (request.path == "/missing") {
            r.status = 404;
            r.body = "{\"message\":\"no such result\"}";
        } else if (request.path == "/empty") {
            r.body = {};
        } else if (request.path == "/cut") {
            r.cutAfter = 4;
        } else if (request.path == "/silent") {
            r.stall = true;
        } else if (request.path == "/large") {
            r.body = largeBody();
        } else if (request.path == "/slow") {
            r.chunks = {"0123456789A", "more", "and more"};
        }
        return r;
    }
};

} // namespace

TEST_F(RequestCloudEnhanceDownloadTest, PlainDownloadsReplaceOnlyOnSuccess)
{
    const struct {
        const char* name;
        const char* path;
        const char* destination;
        QByteArray before; // empty: no file there
        std::optional<Kind> kind;
        int code;
        QByteArray after; // the destination's bytes afterwards; empty: none
        bool afterEmptyFile;
    } rows[] = {
        {"not-found", "/missing", "a/404.mp4", {}, Kind::serverError, 404, {}, false},
        {"empty-body", "/empty", "a/empty.mp4", {}, Kind::custom, 0, {}, true},
        {"replaces-older", "/ok", "a/old.mp4", "older result", std::nullopt, 0, "0123456789", false},
        {"makes-parents", "/ok", "a/b/c/new.mp4", {}, std::nullopt, 0, "0123456789", false},
        {"cut-body", "/cut", "a/cut.mp4", "older result", Kind::connectionError, 0, "older result", false},
    };
    for (const auto& row : rows) {
        const QString destination = m_dir.filePath(row.destination);
        QDir().mkpath(QFileInfo(destination).absolutePath());
        if (!row.before.isEmpty())
            writeRaw(destination, row.before);
        else
            QFile::remove(destination);
        const DownloadRun r = run([&](auto progress, auto completion) {
            return Request::downloadCloudEnhanceResult(QUrl(url(row.path)), destination, 3600, progress, completion);
        });
        EXPECT_EQ(r.error.has_value(), row.kind.has_value()) << row.name;
        if (row.kind) {
            EXPECT_EQ(r.error->kind, *row.kind) << row.name;
            if (*row.kind == Kind::serverError) {
                EXPECT_EQ(r.error->code, row.code) << row.name;
            }
        } else {
            EXPECT_EQ(r.path, destination) << row.name;
            EXPECT_EQ(r.fractions.value(r.fractions.size() - 1), 1.0) << row.name;
        }
        EXPECT_EQ(QFile::exists(destination), !row.after.isEmpty() || row.afterEmptyFile) << row.name;
        EXPECT_EQ(FakeHttp::readAllOf(destination), row.after) << row.name;
        EXPECT_TRUE(partials(QFileInfo(destination).absolutePath()).isEmpty()) << row.name;
        if (row.afterEmptyFile) {
            EXPECT_EQ(r.error->message, "增强结果下载完成，但本地文件不存在或为空");
            EXPECT_TRUE(r.fractions.isEmpty()) << "a fraction of 0 bytes out of 0 is no number";
        }
    }
}

TEST_F(RequestCloudEnhanceDownloadTest, APlainDownloadStallsOutOnTheTestClock)
{
    auto clock = std::make_shared<ManualClock>();
    DispatchClock::setCurrent(clock);
    const QString destination = m_dir.filePath("stalled.mp4");
    writeRaw(destination, "kept");
    const DownloadRun r = run([&](auto progress, auto completion) {
        return Request::downloadCloudEnhanceResult(QUrl(url("/silent")), destination, 30, progress, completion);
    }, [&](Request::Cancellable&) {
        if (m_server.requestCount() == 0)
            return false;
        clock->advance(std::chrono::seconds(30));
        return true;
    });
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, Kind::connectionError);
    EXPECT_EQ(FakeHttp::readAllOf(destination), "kept");
    EXPECT_TRUE(partials(m_dir.path()).isEmpty());
}

TEST_F(RequestCloudEnhanceDownloadTest, DirectDownloadsCheckTheSizeAndNeverReplace)
{
    const QString taken = m_dir.filePath("taken.mp4");
    writeRaw(taken, "the user's file");
    const struct {
        const char* name;
        const char* path;
        const char* destination;
        std::optional<qint64> expected;
        const char* text; // nullptr: success
        bool atOnce;
    } rows[] = {
        {"no-size", "/ok", "nosize.mp4", std::nullopt, nullptr, false},
        {"size-zero", "/ok", "zero.mp4", 0, nullptr, false},
        {"exact-size", "/ok", "exact.mp4", 10, nullptr, false},
        {"one-byte-short", "/ok", "short.mp4", 11, "增强结果文件大小与服务器返回不符，请重试导出", false},
        {"one-byte-over", "/slow", "over.mp4", 10, "增强结果文件大小与服务器返回不符，请重试导出", false},
        {"empty-body", "/empty", "empty.mp4", std::nullopt, "增强结果下载完成，但本地文件为空", false},
        {"not-found", "/missing", "missing.mp4", 10, "not found", false},
        {"destination-taken", "/ok", "taken.mp4", 10, "File exists", false},
        {"folder-missing", "/ok", "no/such/folder/x.mp4", 10, "无法在所选磁盘创建导出文件", true},
    };
    for (const auto& row : rows) {
        const QString destination = m_dir.filePath(row.destination);
        const DownloadRun r = run([&](auto progress, auto completion) {
            return Request::downloadCloudEnhanceResultDirectly(QUrl(url(row.path)), destination, row.expected, progress, completion);
        });
        EXPECT_EQ(r.completedInside, row.atOnce) << row.name;
        EXPECT_EQ(r.error.has_value(), row.text != nullptr) << row.name;
        if (row.text) {
            EXPECT_EQ(r.error->message, QString::fromUtf8(row.text)) << row.name;
        } else {
            EXPECT_EQ(FakeHttp::readAllOf(destination), "0123456789") << row.name;
        }
        if (row.expected.value_or(0) > 0 && !row.text) {
            EXPECT_EQ(r.fractions.value(r.fractions.size() - 1), 1.0) << row.name;
        }
        if (row.expected.value_or(0) <= 0) {
            EXPECT_TRUE(r.fractions.isEmpty()) << row.name;
        }
        EXPECT_TRUE(partials(m_dir.path()).isEmpty()) << row.name;
    }
    EXPECT_EQ(FakeHttp::readAllOf(taken), "the user's file");
    // The longer body's further pieces were never sent: the download ended at the first byte too
    // many instead of waiting for the end of the stream.
    EXPECT_EQ(m_server.requestsTo("/slow").size(), 1);
}

// A writer that cannot keep up holds the reading back: past 8 MiB waiting the client stops
// taking bytes, so the rest stays with the sender and the system's socket buffers; once the
// writer moves on, the whole body arrives in order. Alike on a new connection and on one kept
// alive from the download before (where Qt's HTTP thread already holds the socket).
TEST_F(RequestCloudEnhanceDownloadTest, ASlowWriterPausesTheReadingAndTheWholeBodyArrives)
{
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> entered{0};
    Request::setCloudEnhanceDownloadChunkWriter([&](const QByteArray& bytes, int fd) {
        ++entered;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
        return Request::writeCloudEnhanceDownloadChunk(bytes, fd);
    });
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    };
    const qint64 size = largeBody().size();
    constexpr qint64 kMiB = 1024 * 1024;
    // The caller may let go of the handle: reading still pauses.
    const struct {
        const char* round;
        bool keepsHandle;
    } rounds[] = {{"new-connection", true}, {"kept-alive-connection", true}, {"handle-let-go", false}};
    for (const auto& row : rounds) {
        const char* round = row.round;
        const bool keepsHandle = row.keepsHandle;
        {
            std::lock_guard lock(mutex);
            open = false;
            entered = 0;
        }
        const QString destination = m_dir.filePath(QString::fromLatin1(round) + QStringLiteral(".mp4"));
        qint64 lastUnsent = -1;
        qint64 heldByClient = -1;
        QElapsedTimer unchanged;
        const DownloadRun r = run([&](auto progress, auto completion) {
            auto handle = Request::downloadCloudEnhanceResultDirectly(QUrl(url("/large")), destination, size, progress, completion);
            return keepsHandle ? handle : std::make_shared<Request::Cancellable>();
        }, [&](Request::Cancellable&) {
            if (entered == 0)
                return false;
            // The writer is stuck on its first block. Once the sender stops moving, what left it
            // and is not in the system's socket queues (which may grow to tens of MiB on
            // loopback) is held by the client: at most 8 MiB waiting and a block that was being
            // filled, Qt's 1 MiB on each side of its HTTP thread and its socket's 64 KiB. A
            // reader that does not pause holds all the rest of the body.
            const qint64 unsent = m_server.unsentBytes();
            if (unsent != lastUnsent) {
                lastUnsent = unsent;
                unchanged.start();
                return false;
            }
            if (unchanged.elapsed() < 300)
                return false;
            heldByClient = size - unsent - FakeHttp::socketQueuedBytes();
            std::cout << "[ paused   ] " << round << ": client holds " << heldByClient / kMiB << " MiB, unsent " << unsent / kMiB << " MiB of "
                      << size / kMiB << " MiB" << std::endl;
            release();
            return true;
        });
        release(); // never leave the writer's thread waiting
        EXPECT_GT(heldByClient, 0) << round;
        EXPECT_LE(heldByClient, 12 * kMiB) << round;
        ASSERT_FALSE(r.error) << round << " " << r.error->message.toStdString();
        EXPECT_EQ(r.path, destination) << round;
        EXPECT_TRUE(FakeHttp::readAllOf(destination) == largeBody()) << round;
        ASSERT_FALSE(r.fractions.isEmpty()) << round;
        EXPECT_EQ(r.fractions.last(), 1.0) << round;
        EXPECT_TRUE(partials(m_dir.path()).isEmpty()) << round;
        QFile::remove(destination);
    }
    EXPECT_EQ(m_server.connectionCount(), 1);
}

TEST_F(RequestCloudEnhanceDownloadTest, WriteFailuresAndCancelEndOnce)
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        EXPECT_EQ(Request::writeCloudEnhanceDownloadChunk("x", full), ENOSPC);
        EXPECT_EQ(Request::writeCloudEnhanceDownloadChunk({}, full), 0);
        ::close(full);
    }

    // The download keeps its own copy of the writer, the only one once it started: when that copy
    // is gone, so is the download with its transfer and its work queue, and the cancelled
    // stream's own end can no longer report again.
    auto writerAlive = std::make_shared<int>(0);
    const std::weak_ptr<int> downloadAlive = writerAlive;
    Request::setCloudEnhanceDownloadChunkWriter([writerAlive](const QByteArray&, int) { return ENOSPC; });
    writerAlive.reset();
    const QString destination = m_dir.filePath("full.mp4");
    const DownloadRun disk = run([&](auto progress, auto completion) {
        auto handle = Request::downloadCloudEnhanceResultDirectly(QUrl(url("/ok")), destination, 10, progress, completion);
        Request::setCloudEnhanceDownloadChunkWriter({});
        return handle;
    }, {}, [&] { return downloadAlive.expired(); });
    EXPECT_EQ(disk.completions, 1);
    EXPECT_EQ(disk.error->message, "Failed to export files due to unsufficient disk space. Please free up your disk or choose another disk.");
    EXPECT_FALSE(QFile::exists(destination));

    const QString cancelled = m_dir.filePath("cancelled.mp4");
    const DownloadRun stopped = run([&](auto progress, auto completion) {
        return Request::downloadCloudEnhanceResultDirectly(QUrl(url("/silent")), cancelled, 10, progress, completion);
    }, [&](Request::Cancellable& handle) {
        if (m_server.requestsTo("/silent").isEmpty())
            return false;
        handle.cancel();
        return true;
    });
    EXPECT_EQ(stopped.error->kind, Kind::custom);
    EXPECT_FALSE(QFile::exists(cancelled));
    EXPECT_TRUE(partials(m_dir.path()).isEmpty());
}
