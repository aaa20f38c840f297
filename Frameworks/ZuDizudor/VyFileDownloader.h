#pragma once
// The library's resumable file downloader: one download of a URL into a file that can be
// suspended, resumed and cancelled. While unfinished the bytes go to "." + file name +
// ".download" beside the destination; a resumable download continues that file with a Range
// request (an answer of the whole file starts it again at 0). The finished file replaces the
// destination by a rename. A local file as source is copied the same way.
//
// Limits: no byte for stallLimit is an error (-1001), a file above maxBytes is an error (-1103).
// Main thread: handlers run there.

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class URLSessionDataTask;

class VyFileDownloader : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, Suspended, Finished };

    struct Error {
        qint64 code = 0; // the platform's URL-loading code, or the HTTP status of a refusal
        QString text;
    };
    using ProgressHandler = std::function<void(qint64 total, qint64 received)>;
    // No error: the destination holds the whole file.
    using CompletionHandler = std::function<void(const std::optional<Error>& error)>;

    static constexpr std::chrono::seconds stallLimit{60};
    static constexpr qint64 maxBytes = qint64(4) * 1024 * 1024 * 1024;

    explicit VyFileDownloader(const QUrl& url = {}, const QString& destinationPath = {}, QObject* parent = nullptr);
    VyFileDownloader(const QUrl& url, const QString& destinationPath, ProgressHandler progress,
                     CompletionHandler completion, QObject* parent = nullptr);
    ~VyFileDownloader() override;

    QUrl url() const { return m_url; }
    QString destinationPath() const { return m_destinationPath; }
    QString partialPath() const;
    State state() const { return m_state; }
    void setResumable(bool resumable) { m_resumable = resumable; }

    // Starts or continues the download. Does nothing once finished.
    virtual void resume();
    // Pauses a running (or not yet started) download; the partial file stays. Suspending twice
    // is harmless.
    virtual void suspend();
    // Ends the download for good without a completion; the partial file stays for a later one.
    void cancel();
    // The owner marks the end of the transfer.
    void finish();

signals:
    void stateChanged(VyFileDownloader::State state);

private:
    void setState(State state);
    void startTransfer();
    void stopTransfer();
    void copyLocalFile();
    void complete(const std::optional<Error>& error);

    QUrl m_url;
    QString m_destinationPath;
    State m_state = State::Idle;
    bool m_resumable = false;
    ProgressHandler m_progress;
    CompletionHandler m_completion;
    std::shared_ptr<URLSessionDataTask> m_task;
    // Bumped at every start and stop, so that the pieces of a stopped transfer are dropped.
    quint64 m_generation = 0;
};
