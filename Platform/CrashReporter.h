#pragma once
// Crash reports of the application. start() installs handlers for the fatal signals; a crash
// writes a pending report (signal, process, time and the stack) into the report folder and ends
// the process with the same signal. The next start() sends each pending report, with the
// delegate's attachments, as a multipart POST to the configured server, deletes the ones the
// server took (2xx) and keeps the newest five of the others. Without a configured server nothing
// leaves the machine.
//
// Main thread, except the signal handler. The delegate is called on the main thread while a
// report is being sent; it may block there.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

struct CrashReportAttachment
{
    QString fileName;
    QByteArray data;
    QString contentType;
    bool isEmpty() const { return fileName.isEmpty() && data.isEmpty(); }
};

class CrashReporter;

class CrashReporterDelegate
{
public:
    virtual ~CrashReporterDelegate();
    virtual QList<CrashReportAttachment> attachmentsForCrashReporter(CrashReporter& reporter);
};

class CrashReporter
{
public:
    static CrashReporter& sharedManager();

    bool autoSubmitCrashReport() const { return m_autoSubmit; }
    void setAutoSubmitCrashReport(bool value) { m_autoSubmit = value; }
    bool askUserDetails() const { return m_askUserDetails; }
    void setAskUserDetails(bool value) { m_askUserDetails = value; }
    CrashReporterDelegate* delegate() const { return m_delegate; }
    void setDelegate(CrashReporterDelegate* delegate) { m_delegate = delegate; }

    // "<our data folder>/CrashReports" (Paths::dataSubdirectory), created 0700.
    QString reportDirectory() const;
    void setReportDirectory(const QString& path);
    // The information dictionary's "CrashReportServerURL" unless set; empty: nothing is sent.
    QUrl serverURL() const;
    void setServerURL(const QUrl& url);

    // Installs the handlers (once per process) and, with automatic submission on, starts
    // sending the pending reports. `finished` (may be empty) runs on the main thread when the
    // last send has ended, or at once when there is nothing to send.
    void start(std::function<void()> finished = {});

    // Pending reports, oldest first.
    QStringList pendingReports() const;

    // The signal handlers alone, writing into directory (the crash test's child process).
    static void installHandlers(const QString& directory);

private:
    CrashReporter() = default;
    void sendPending(std::function<void()> finished);
    void pruneReports(int keep);

    bool m_autoSubmit = false;
    bool m_askUserDetails = true;
    CrashReporterDelegate* m_delegate = nullptr;
    QString m_reportDirectory;
    QUrl m_serverURL;
    bool m_serverURLSet = false;
    bool m_sending = false;
};
