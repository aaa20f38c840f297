/*
 * Fetches one URL into a hidden partial file and renames that file onto the destination once the
 * whole answer is in. resume() starts either a queued copy of a local source or a network task,
 * whose data handler writes the pieces and whose end handler judges the result and calls
 * complete(). Both network handlers share one Transfer record. Each callback captures the value
 * m_generation had when its transfer began; since every start and stop changes that number, a
 * callback of a stopped transfer sees a mismatch and does nothing.
 */
#include "VyFileDownloader.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtDebug>

#include "URLSession.h"

namespace {

constexpr qint64 kCannotWriteToFile = -3003;
constexpr qint64 kTooLarge = -1103;

// The whole file's size from "Content-Range: bytes a-b/total", or -1.
qint64 rangeTotal(const QByteArray& contentRange)
{
    const int slash = contentRange.lastIndexOf('/');
    bool ok = false;
    const qint64 total = slash >= 0 ? contentRange.mid(slash + 1).trimmed().toLongLong(&ok) : -1;
    return ok ? total : -1;
}

// One transfer's file and what it learnt from the answer.
struct Transfer {
    QFile file;
    bool opened = false;
    qint64 base = 0; // bytes already in the partial file when this transfer began
    qint64 written = 0;
    // The whole file's size as the headers tell it: -1 when a Content-Range names none, 0 when a
    // full answer has no readable Content-Length.
    qint64 total = -1;
    int refusedStatus = 0;
    bool tooLarge = false;
    bool writeFailed = false;
};

} // namespace

VyFileDownloader::VyFileDownloader(const QUrl& url, const QString& destinationPath, QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_destinationPath(destinationPath)
{
}

VyFileDownloader::VyFileDownloader(const QUrl& url, const QString& destinationPath, ProgressHandler progress,
                                   CompletionHandler completion, QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_destinationPath(destinationPath)
    , m_progress(std::move(progress))
    , m_completion(std::move(completion))
{
}

VyFileDownloader::~VyFileDownloader()
{
    stopTransfer();
}

QString VyFileDownloader::partialPath() const
{
    const QFileInfo destination(m_destinationPath);
    return destination.path() + QStringLiteral("/.") + destination.fileName() + QStringLiteral(".download");
}

void VyFileDownloader::resume()
{
    // A failed download is Finished too, through complete(), so trying again takes a new
    // downloader.
    if (m_state == State::Finished || m_state == State::Running)
        return;
    setState(State::Running);
    startTransfer();
}

void VyFileDownloader::suspend()
{
    if (m_state == State::Running || m_state == State::Idle) {
        stopTransfer();
        setState(State::Suspended);
    }
}

void VyFileDownloader::cancel()
{
    stopTransfer();
    setState(State::Finished);
}

void VyFileDownloader::finish()
{
    setState(State::Finished);
}

void VyFileDownloader::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void VyFileDownloader::stopTransfer()
{
    // The number goes up before the task is cancelled, so a handler called during cancel() already
    // counts as outdated. m_task is emptied first as well, so a nested stop finds nothing to
    // cancel.
    ++m_generation;
    if (auto task = std::exchange(m_task, nullptr))
        task->cancel();
}

void VyFileDownloader::complete(const std::optional<Error>& error)
{
    m_task.reset();
    setState(State::Finished);
    if (error)
        qWarning().noquote() << "download failed:" << error->code << error->text;
    // Last step: the handler finds the state already Finished and the task released.
    if (m_completion)
        m_completion(error);
}

void VyFileDownloader::copyLocalFile()
{
    const quint64 generation = m_generation;
    QPointer<VyFileDownloader> self(this);
    // Queued, so resume() returns before the copy starts, and a suspend() or cancel() made in
    // between still drops it.
    QMetaObject::invokeMethod(this, [self, generation] {
        if (!self || generation != self->m_generation)
            return;
        const QString source = self->m_url.toLocalFile();
        const QString partial = self->partialPath();
        // QFile::copy does not overwrite, so a leftover partial file would make it fail.
        QFile::remove(partial);
        const qint64 size = QFileInfo(source).size();
        if (!QFileInfo(source).isFile()) {
            self->complete(Error{-1100, QStringLiteral("The file to download does not exist.")});
            return;
        }
        if (size > maxBytes) {
            self->complete(Error{kTooLarge, QStringLiteral("The file to download is too large.")});
            return;
        }
        if (!QFile::copy(source, partial)) {
            self->complete(Error{kCannotWriteToFile, QStringLiteral("The download could not be written.")});
            return;
        }
        if (self->m_progress)
            self->m_progress(size, size);
        // QFile::rename does not replace an existing file, so the old destination has to go first.
        QFile::remove(self->m_destinationPath);
        if (!QFile::rename(partial, self->m_destinationPath)) {
            self->complete(Error{kCannotWriteToFile, QStringLiteral("The download could not be written.")});
            return;
        }
        self->complete(std::nullopt);
    }, Qt::QueuedConnection);
}

void VyFileDownloader::startTransfer()
{
    ++m_generation;
    if (m_url.isLocalFile()) {
        copyLocalFile();
        return;
    }
    const QString partial = partialPath();
    const QFileInfo existing(partial);
    qint64 have = 0;
    // Only a regular file is continued. A symbolic link is removed instead, so nothing is appended
    // to the file it points to.
    if (m_resumable && existing.isFile() && !existing.isSymLink())
        have = existing.size();
    else
        QFile::remove(partial);

    auto transfer = std::make_shared<Transfer>();
    transfer->file.setFileName(partial);
    const quint64 generation = m_generation;
    QPointer<VyFileDownloader> self(this);

    URLRequest request;
    request.url = m_url;
    // With 1000 bytes on disk this asks for "bytes=1000-", everything from offset 1000 on.
    if (have > 0)
        request.headers.append({"Range", "bytes=" + QByteArray::number(have) + "-"});
    request.idleTimeout = stallLimit;
    request.maxResponseBytes = maxBytes;
    request.onData = [self, generation, transfer, have](const URLResponse& head, const QByteArray& piece) {
        if (!self || generation != self->m_generation)
            return false;
        Transfer& t = *transfer;
        // The status and headers are judged once, with the first piece; later pieces go straight
        // to the open file.
        if (!t.opened) {
            if (head.statusCode == 206 && have > 0) {
                t.base = have;
                t.total = rangeTotal(head.header("content-range"));
                t.opened = t.file.open(QIODevice::WriteOnly | QIODevice::Append);
            } else if (head.statusCode == 200) {
                // A server that ignores the Range sends the whole file: start again at 0.
                t.total = head.header("content-length").toLongLong();
                t.opened = t.file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            } else {
                t.refusedStatus = head.statusCode;
                return false;
            }
            if (!t.opened) {
                t.writeFailed = true;
                return false;
            }
            // An announced size above the limit ends the transfer before a byte is written; the
            // check after the write covers sizes that were not announced.
            if (t.total > maxBytes) {
                t.tooLarge = true;
                return false;
            }
        }
        if (t.file.write(piece) != piece.size()) {
            t.writeFailed = true;
            return false;
        }
        t.written += piece.size();
        // A continued file can pass the limit although this answer alone stays below it, so the
        // bytes from earlier transfers count too.
        if (t.base + t.written > maxBytes) {
            t.tooLarge = true;
            return false;
        }
        // Continuing at 1000 of 5000 bytes, a first piece of 500 reports a total of 5000 and 1500
        // received.
        if (self->m_progress)
            self->m_progress(t.total, t.base + t.written);
        return true;
    };
    m_task = URLSession::dataTask(request, [self, generation, transfer, partial](const URLResponse& response) {
        if (!self || generation != self->m_generation)
            return;
        Transfer& t = *transfer;
        t.file.close();
        // The reasons onData recorded are tested before the general failure, so the caller learns
        // why the transfer was stopped. An oversized partial file is removed, because a resumable
        // download would otherwise continue it.
        if (t.tooLarge || response.failure == URLResponse::Failure::TooLarge) {
            QFile::remove(partial);
            self->complete(Error{kTooLarge, QStringLiteral("The file to download is too large.")});
            return;
        }
        if (t.writeFailed) {
            self->complete(Error{kCannotWriteToFile, QStringLiteral("The download could not be written.")});
            return;
        }
        const int status = t.refusedStatus ? t.refusedStatus : response.statusCode;
        // The partial file stays after a transport failure, so a later resumable download can pick
        // it up.
        if (response.failure != URLResponse::Failure::None && !t.refusedStatus) {
            self->complete(Error{URLSession::errorCode(response.failure), response.errorText});
            return;
        }
        if (status != 200 && status != 206) {
            // A range the server cannot serve means the partial file is of no use any more.
            if (status == 416)
                QFile::remove(partial);
            self->complete(Error{status, QStringLiteral("The server refused the download (%1).").arg(status)});
            return;
        }
        // The file is opened only when a piece arrives, so an answer without a body has left
        // nothing to rename yet.
        if (!t.opened) { // an empty file
            QFile empty(partial);
            if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                self->complete(Error{kCannotWriteToFile, QStringLiteral("The download could not be written.")});
                return;
            }
        }
        QFile::remove(self->m_destinationPath);
        if (!QFile::rename(partial, self->m_destinationPath)) {
            self->complete(Error{kCannotWriteToFile, QStringLiteral("The download could not be written.")});
            return;
        }
        self->complete(std::nullopt);
    });
    // Started only after m_task is set, so a stop during the transfer has a task to cancel.
    m_task->resume();
}
