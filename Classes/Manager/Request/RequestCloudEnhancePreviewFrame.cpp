/*
 * Downloads the two images of one preview frame, decoded and enhanced, and reports them as a
 * single result. Each image streams into its own partial file, which is renamed into place once
 * complete. Both transfers and the returned handle share one lock-guarded state: the second
 * success completes the frame, while the first failure cancels the partner and is the one
 * reported. After a cancel through the handle, later ends of either transfer report nothing.
 */
#include "Manager/Request/Request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>
#include <mutex>

#include "Dispatch.h"
#include "Utilities/QeLog.h"

namespace Request {

namespace {

const QString kApi = QStringLiteral("downloadPreviewFrame");

// Shared by the two downloads of one frame and the returned handle. Requests are cancelled only
// after the lock is released: a cancel may complete its request on this very thread.
class CloudEnhancePreviewDownloadState {
public:
    // False when already finished or cancelled, so that only the first failure reports.
    bool finishWithFailure()
    {
        QList<std::shared_ptr<URLSessionDataTask>> taken;
        {
            std::lock_guard lock(m_lock);
            if (m_isFinished || m_isCancelled)
                return false;
            // Set before the cancels below: if one of them ends its request on this thread and
            // comes back into this method, it finds the flag and returns false instead of
            // reporting a second failure.
            m_isFinished = true;
            taken = std::exchange(m_requests, {});
        }
        for (const auto& request : taken)
            request->cancel();
        return true;
    }
    // (completed, finished), or nothing once finished or cancelled.
    std::optional<std::pair<int, bool>> recordSuccess()
    {
        std::lock_guard lock(m_lock);
        if (m_isFinished || m_isCancelled)
            return std::nullopt;
        // The first success gives (1, false), the second (2, true). The list is then cleared
        // without cancelling, as both transfers have already succeeded.
        if (++m_completedCount >= m_totalCount) {
            m_isFinished = true;
            m_requests.clear();
        }
        return std::pair{m_completedCount, m_isFinished};
    }
    // On a finished pair the list is already empty, so this only sets the flag. On a running one
    // the flag also makes finishWithFailure and recordSuccess return early, which keeps completion
    // from being called.
    void cancel()
    {
        QList<std::shared_ptr<URLSessionDataTask>> taken;
        {
            std::lock_guard lock(m_lock);
            if (m_isCancelled)
                return;
            m_isCancelled = true;
            taken = std::exchange(m_requests, {});
        }
        for (const auto& request : taken)
            request->cancel();
    }
    // False (and the request is cancelled) when the state already ended.
    bool add(const std::shared_ptr<URLSessionDataTask>& request)
    {
        {
            // The pair can end while its second download is still being set up. Appending the
            // request then would leave it in a list that has already been emptied, where no cancel
            // would reach it.
            std::lock_guard lock(m_lock);
            if (!m_isFinished && !m_isCancelled) {
                m_requests.append(request);
                return true;
            }
        }
        request->cancel();
        return false;
    }

private:
    // Guards the list, the count and both flags; the total is constant and needs no lock.
    std::mutex m_lock;
    const int m_totalCount = 2;
    QList<std::shared_ptr<URLSessionDataTask>> m_requests;
    int m_completedCount = 0;
    bool m_isFinished = false;
    bool m_isCancelled = false;
};

struct FrameRun {
    qint64 frame = 0;
    QString decoded;
    QString enhanced;
    Completion<CloudEnhancePreviewFrameDownloadResult> completion;
    CloudEnhancePreviewDownloadState state;

    // Cancelling the partner can make that transfer end in failure as well. Its call stops at the
    // state check, so the log and the completion see only the first cause.
    void fail(const QString& logText, const Api::NetworkError& error)
    {
        if (!state.finishWithFailure())
            return;
        logCloudEnhanceFailure(kApi, logText);
        if (auto done = std::move(completion))
            done(error);
    }
};

// Frame 7 from a path ending in "a.jpg" becomes "0007.jpg"; frame 12345 without a suffix becomes
// "12345.png", as the padding never cuts digits. Only the URL's path is examined, so a query
// string cannot end up in the extension.
QString fileNameFor(qint64 frame, const QUrl& source)
{
    QString extension = QFileInfo(source.path()).suffix();
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    return QString::asprintf("%04lld", static_cast<long long>(frame)) + QLatin1Char('.') + extension;
}

// One image into a hidden partial beside its destination, renamed into place when complete.
void startDownload(const std::shared_ptr<FrameRun>& run, const QUrl& source, const QString& destination)
{
    // The partial sits in the destination's own folder so that the final rename stays within one
    // directory, and its UUID keeps repeated downloads of the same frame from sharing a file.
    const QFileInfo info(destination);
    const QString partial = info.dir().filePath(QLatin1Char('.') + info.fileName() + QLatin1Char('.')
                                                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".download"));
    auto file = std::make_shared<QFile>(partial);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString text = file->errorString();
        // Posted to the main queue rather than called here, so the failure is not reported from
        // inside the set-up of the pair.
        DispatchQueue::main().async([run, text] { run->fail(QStringLiteral("frame=%1 %2").arg(run->frame).arg(text), Api::NetworkError::custom(text)); });
        return;
    }
    // Shared by both callbacks: after one short write the remaining pieces are dropped, and the
    // failure is reported when the stream ends.
    auto writeFailed = std::make_shared<bool>(false);
    auto task = URLSession::streamTask(cloudEnhanceTransferRequest(source), [file, writeFailed](const QByteArray& piece) {
        if (!*writeFailed && file->write(piece) != piece.size())
            *writeFailed = true;
    }, [run, file, partial, destination, source, writeFailed](const URLResponse& response) {
        // Closing flushes what QFile still buffers, so it has to come before the rename and the
        // size check.
        file->close();
        const qint64 frame = run->frame;
        // An error status is ruled out first, because the partial then holds the server's error
        // body and must not be renamed to an image.
        if (response.hasAnswer() && !response.isSuccess()) {
            QFile::remove(partial);
            return run->fail(QStringLiteral("frame=%1 status=%2").arg(frame).arg(response.statusCode),
                             Api::NetworkError::serverError(response.statusCode, standardReasonPhrase(response.statusCode)));
        }
        if (!response.hasAnswer()) {
            QFile::remove(partial);
            const Api::NetworkError error = cloudEnhanceTransportError(response, source);
            return run->fail(QStringLiteral("frame=%1 %2").arg(frame).arg(error.message), error);
        }
        if (*writeFailed) {
            QFile::remove(partial);
            return run->fail(QStringLiteral("frame=%1 %2").arg(frame).arg(file->errorString()), Api::NetworkError::custom(file->errorString()));
        }
        // A preview folder of our own: an older image of this frame is replaced in one step.
        const bool moved = ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) == 0;
        if (!moved)
            QFile::remove(partial);
        if (!moved || QFileInfo(destination).size() <= 0) {
            return run->fail(QStringLiteral("frame=%1 downloaded file is missing or empty").arg(frame),
                             Api::NetworkError::custom(QStringLiteral("云增强预览图片下载后为空")));
        }
        // Empty when the pair has already failed or been cancelled; (1, false) when the other
        // image is still due. Only (2, true) goes on to the completion.
        const auto counted = run->state.recordSuccess();
        if (!counted || !counted->second)
            return;
        QeCloudEnhanceLogInfo(QStringLiteral("[downloadPreviewFrame] completed frame=%1").arg(frame));
        if (auto done = std::move(run->completion))
            done(CloudEnhancePreviewFrameDownloadResult{frame, run->decoded, run->enhanced});
    });
    // Registered before it starts, so a cancel can reach it from its first byte on. A refused
    // request is never resumed, and the partial created above is deleted here.
    if (run->state.add(task))
        task->resume();
    else
        QFile::remove(partial);
}

} // namespace

CancellablePtr downloadCloudEnhancePreviewFrame(const QUrl& decodedURL, const QUrl& enhancedURL, qint64 frameNumber,
                                                const QString& decodedFolder, const QString& enhancedFolder,
                                                Completion<CloudEnhancePreviewFrameDownloadResult> completion)
{
    // Frame numbers start at 1. This check and the folder check below call completion directly,
    // before the function returns, and hand back a handle with nothing to cancel.
    if (frameNumber < 1) {
        if (completion)
            completion(Api::NetworkError::custom(QStringLiteral("云增强预览帧序号无效")));
        return std::make_shared<Cancellable>();
    }
    for (const QString& folder : {decodedFolder, enhancedFolder}) {
        // An existing folder passes, since mkpath also succeeds when the path is already there.
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
            const QString reason = QFileInfo::exists(folder) ? QStringLiteral("a file is in the way: %1").arg(folder)
                                                             : QStringLiteral("cannot create %1").arg(folder);
            if (completion)
                completion(Api::NetworkError::custom(QStringLiteral("无法创建云增强预览目录：") + reason));
            return std::make_shared<Cancellable>();
        }
    }
    auto run = std::make_shared<FrameRun>();
    run->frame = frameNumber;
    run->decoded = QDir(decodedFolder).filePath(fileNameFor(frameNumber, decodedURL));
    run->enhanced = QDir(enhancedFolder).filePath(fileNameFor(frameNumber, enhancedURL));
    run->completion = std::move(completion);
    QeCloudEnhanceLogInfo(QStringLiteral("[downloadPreviewFrame] will download frame=%1 decodedURL=%2 enhancedURL=%3")
                              .arg(frameNumber)
                              .arg(cloudEnhanceSafeLogURL(decodedURL.toString()), cloudEnhanceSafeLogURL(enhancedURL.toString())));
    startDownload(run, decodedURL, run->decoded);
    startDownload(run, enhancedURL, run->enhanced);
    // Cancels through the state rather than the tasks alone, so a transfer that ends at the same
    // moment is also kept from reporting.
    return std::make_shared<Cancellable>([run] { run->state.cancel(); });
}

} // namespace Request
