#pragma once
// The library's resumable file downloader, as far as pages use it: one download of a URL into a
// file that can be suspended and resumed. The package client makes one per download and hands
// it to its listeners, which keep it only to suspend it; the transfer itself belongs to that
// client. Suspending keeps what was received, so a later resume continues the partial file.
// Main thread.

#include <QObject>
#include <QString>
#include <QUrl>

class VyFileDownloader : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, Suspended, Finished };

    explicit VyFileDownloader(const QUrl& url = {}, const QString& destinationPath = {}, QObject* parent = nullptr);
    ~VyFileDownloader() override;

    QUrl url() const { return m_url; }
    QString destinationPath() const { return m_destinationPath; }
    State state() const { return m_state; }

    // Starts or continues the download. Does nothing once finished.
    virtual void resume();
    // Pauses a running (or not yet started) download; the partial file stays. Suspending twice
    // is harmless.
    virtual void suspend();
    // The owner marks the end of the transfer.
    void finish();

signals:
    void stateChanged(VyFileDownloader::State state);

private:
    void setState(State state);

    QUrl m_url;
    QString m_destinationPath;
    State m_state = State::Idle;
};
