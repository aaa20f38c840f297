/*
 * Records fatal signals as text files and later uploads them one at a time. installHandlers()
 * fills static buffers and registers crashHandler(), which builds a file name and a header from
 * them without allocating. On a later run start() prunes the folder, and sendPending() walks the
 * remaining files in a chain where each finished reply starts the next step. The file name ties
 * both halves together: the handler writes crash-<time>-<pid>.crash, and pendingReports() selects
 * and sorts by that pattern.
 */
#include "CrashReporter.h"

#include "ServerAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QtDebug>

#include "Bundle.h"
#include "Paths.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything the handler needs is prepared at install time: after a crash only write(), open(),
// backtrace() and backtrace_symbols_fd() run, never the allocator or Qt.
char g_prefix[PATH_MAX];
char g_process[128];
std::atomic<bool> g_installed{false};
// Of a type that a signal handler may read and write. Once set, a second fatal signal raised while
// the report is being written skips the report and goes straight to raise().
volatile sig_atomic_t g_handling = 0;

// The default action of each of these ends the process, which the raise() at the end of the
// handler relies on.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Appends text at offset at and returns the new end, for chaining. Text that does not fit is cut,
// and the last byte is kept for the terminator: with size 8, at most 7 characters are stored.
// Needs at < size.
size_t appendText(char* out, size_t at, size_t size, const char* text)
{
    while (*text && at + 1 < size)
        out[at++] = *text++;
    out[at] = '\0';
    return at;
}

// Digits come out lowest first and are copied back in reverse: 305 is collected as 5, 0, 3 and
// written as "305". The do loop makes 0 yield one digit, and 24 places hold the 20 digits of the
// largest 64-bit value.
size_t appendNumber(char* out, size_t at, size_t size, unsigned long value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < 24);
    while (n > 0 && at + 1 < size)
        out[at++] = digits[--n];
    out[at] = '\0';
    return at;
}

void writeAll(int fd, const char* data, size_t size)
{
    // write() may take only part of the data, so the rest is offered again; an error ends the
    // attempt, leaving a shorter report.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

void crashHandler(int signal, siginfo_t* info, void*)
{
    if (!g_handling) {
        g_handling = 1;
        const unsigned long now = (unsigned long)::time(nullptr);
        // The prefix is shorter than PATH_MAX; the 64 extra bytes cover two numbers of up to 20
        // digits, the dash, ".crash" and the terminator, 48 bytes in all.
        char path[PATH_MAX + 64];
        size_t at = appendText(path, 0, sizeof path, g_prefix);
        at = appendNumber(path, at, sizeof path, now);
        at = appendText(path, at, sizeof path, "-");
        at = appendNumber(path, at, sizeof path, (unsigned long)::getpid());
        appendText(path, at, sizeof path, ".crash");
        // O_EXCL refuses to overwrite a report that already has this name, and mode 0600 keeps the
        // stack readable by the owner only.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char head[512];
            size_t h = appendText(head, 0, sizeof head, "Process: ");
            h = appendText(head, h, sizeof head, g_process);
            h = appendText(head, h, sizeof head, "\nPID: ");
            h = appendNumber(head, h, sizeof head, (unsigned long)::getpid());
            h = appendText(head, h, sizeof head, "\nSignal: ");
            h = appendNumber(head, h, sizeof head, (unsigned long)signal);
            h = appendText(head, h, sizeof head, "\nCode: ");
            // Codes can be negative, and the number writer takes unsigned values: the mask turns
            // -6 into 65530 instead of a 20-digit number.
            h = appendNumber(head, h, sizeof head, info ? (unsigned long)(info->si_code & 0xffff) : 0ul);
            h = appendText(head, h, sizeof head, "\nTime: ");
            h = appendNumber(head, h, sizeof head, now);
            h = appendText(head, h, sizeof head, "\n\nBacktrace:\n");
            writeAll(fd, head, h);
            void* frames[128];
            const int count = ::backtrace(frames, 128);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    // SA_RESETHAND put the default action back: the process ends with this very signal, as the
    // system (and a parent waiting for it) expects of a crash.
    ::raise(signal);
}

// The name serves as a single folder name, so an empty one, one with a slash, or one with a
// leading dot such as ".." gives way to the fixed name.
QString applicationFolderName()
{
    QString app = QCoreApplication::applicationName();
    if (app.isEmpty() || app.contains(QLatin1Char('/')) || app.startsWith(QLatin1Char('.')))
        app = QStringLiteral("Mendquill");
    return app;
}

bool makePrivateFolder(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    // mkpath() also succeeds for a folder that already exists, so the mode is set each time; a
    // failure here makes the caller treat the folder as unavailable.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QNetworkAccessManager& network()
{
    // Created on first use and never destroyed, so it is not torn down among the statics after
    // main() has returned.
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    return *manager;
}

} // namespace

CrashReporterDelegate::~CrashReporterDelegate() = default;

QList<CrashReportAttachment> CrashReporterDelegate::attachmentsForCrashReporter(CrashReporter&)
{
    return {};
}

CrashReporter& CrashReporter::sharedManager()
{
    static CrashReporter reporter;
    return reporter;
}

// Creates the folder as a side effect. An empty result means there is no usable folder: then no
// handlers are installed and no reports are listed.
QString CrashReporter::reportDirectory() const
{
    QString path = m_reportDirectory;
    if (path.isEmpty()) {
        // Earlier versions kept the reports in a data folder named after the application.
        path = Paths::dataSubdirectory(QStringLiteral("CrashReports"), applicationFolderName(),
                                       {QStringLiteral("crash-*"), QStringLiteral("*.crash")});
        if (path.isEmpty())
            return {};
    }
    return makePrivateFolder(path) ? path : QString();
}

void CrashReporter::setReportDirectory(const QString& path)
{
    m_reportDirectory = path;
}

QUrl CrashReporter::serverURL() const
{
    // The separate flag lets an empty URL that was set explicitly win over the dictionary, which
    // turns sending off.
    if (m_serverURLSet)
        return m_serverURL;
    return QUrl(Bundle::objectForInfoDictionaryKey(QStringLiteral("CrashReportServerURL")).toString());
}

void CrashReporter::setServerURL(const QUrl& url)
{
    m_serverURL = url;
    m_serverURLSet = true;
}

void CrashReporter::installHandlers(const QString& directory)
{
    const QByteArray prefix = QFile::encodeName(directory + QStringLiteral("/crash-"));
    // An empty directory would give the prefix "/crash-" in the file system root. A prefix that
    // does not fit is refused, not cut, since a cut one would name another place.
    if (directory.isEmpty() || size_t(prefix.size()) + 1 > sizeof g_prefix)
        return;
    std::memcpy(g_prefix, prefix.constData(), size_t(prefix.size()) + 1);
    // Cut to 127 bytes so that the terminator copied below still fits. The application name must
    // be set before this call to show up in reports.
    const QByteArray process = QCoreApplication::applicationName().toUtf8().left(sizeof g_process - 1);
    std::memcpy(g_process, process.constData(), size_t(process.size()) + 1);
    // The buffers above are refilled on each call, so a later call redirects the reports, while
    // the registration below happens once per process.
    if (g_installed.exchange(true))
        return;

    // backtrace() loads its unwinder on first use, which allocates: do that now, not in a crash.
    void* frames[4];
    ::backtrace(frames, 4);

    // A stack overflow leaves no stack for the handler: it runs on its own.
    static std::unique_ptr<char[]> alternate(new char[1 << 16]);
    stack_t stack {};
    stack.ss_sp = alternate.get();
    stack.ss_size = 1 << 16;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = crashHandler;
    // SA_SIGINFO passes the siginfo_t that the handler takes its code from, SA_ONSTACK selects the
    // stack set up above, and SA_RESETHAND keeps the final raise() from entering the handler
    // again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

QStringList CrashReporter::pendingReports() const
{
    const QString folder = reportDirectory();
    if (folder.isEmpty())
        return {};
    QStringList paths;
    // Names start with the time of the crash: name order is age order.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("crash-*.crash")}, QDir::Files, QDir::Name))
        paths.append(folder + QLatin1Char('/') + name);
    return paths;
}

void CrashReporter::pruneReports(int keep)
{
    const QStringList reports = pendingReports();
    // Removes from the old end of the list: with 7 reports and keep 5, indexes 0 and 1 go. With 5
    // or fewer, nothing does.
    for (qsizetype i = 0; i + keep < reports.size(); ++i)
        QFile::remove(reports.at(i));
}

void CrashReporter::start(std::function<void()> finished)
{
    // Handlers are installed and old reports pruned even when submission is off, so the folder
    // stays bounded and at most five reports reach sendPending().
    installHandlers(reportDirectory());
    pruneReports(5);
    // While an earlier run is still sending, a second one would post the same files again; the
    // caller is told at once instead.
    if (!m_autoSubmit || m_sending) {
        if (finished)
            finished();
        return;
    }
    sendPending(std::move(finished));
}

void CrashReporter::sendPending(std::function<void()> finished)
{
    const QUrl server = serverURL();
    const QStringList reports = pendingReports();
    const bool allowed = ServerAddress::isUsable(server);
    if (reports.isEmpty() || !allowed) {
        if (!reports.isEmpty())
            qInfo() << "Crash reports kept: no crash report server is configured";
        if (finished)
            finished();
        return;
    }
    m_sending = true;
    struct Run
    {
        QStringList reports;
        qsizetype next = 0;
        QUrl server;
        std::function<void()> finished;
        std::function<void()> step;
    };
    auto run = std::make_shared<Run>();
    run->reports = reports;
    run->server = server;
    run->finished = std::move(finished);
    // The step is stored inside the Run it works on, so it holds only a weak reference; a strong
    // one would keep the Run alive through itself. Between steps, the pending reply's handler owns
    // the Run.
    run->step = [this, weak = std::weak_ptr<Run>(run)] {
        auto run = weak.lock();
        if (!run)
            return;
        if (run->next >= run->reports.size()) {
            // Members are used before the step is cleared, because clearing it destroys this
            // running lambda and its captures. Only locals are touched afterwards, and finished
            // comes last so that it may call start() again.
            m_sending = false;
            pruneReports(5);
            auto done = std::move(run->finished);
            run->step = nullptr; // breaks the cycle; the reply's handler kept the last reference
            if (done)
                done();
            return;
        }
        // Advanced before the file is opened, so a report that cannot be read is passed over in
        // this run and stays on disk.
        const QString path = run->reports.at(run->next++);
        QFile report(path);
        if (!report.open(QIODevice::ReadOnly)) {
            run->step();
            return;
        }
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        auto addPart = [multipart](const QString& name, const QString& fileName, const QString& type,
                                   const QByteArray& body) {
            QHttpPart part;
            QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(name);
            // A quote inside the name would end the quoted value early, so quotes are dropped:
            // a"b.txt is sent as ab.txt.
            if (!fileName.isEmpty())
                disposition += QStringLiteral("; filename=\"%1\"").arg(QString(fileName).remove(QLatin1Char('"')));
            part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            part.setHeader(QNetworkRequest::ContentTypeHeader, type);
            part.setBody(body);
            multipart->append(part);
        };
        addPart(QStringLiteral("report"), QFileInfo(path).fileName(), QStringLiteral("text/plain"), report.readAll());
        if (m_delegate) {
            // Asked once per report, so the delegate can supply different attachments for each.
            for (const CrashReportAttachment& attachment : m_delegate->attachmentsForCrashReporter(*this)) {
                if (attachment.isEmpty())
                    continue;
                addPart(QStringLiteral("attachment"), attachment.fileName,
                        attachment.contentType.isEmpty() ? QStringLiteral("application/octet-stream") : attachment.contentType,
                        attachment.data);
            }
        }
        QNetworkRequest request(run->server);
        // A stalled transfer is aborted after 60 seconds; the abort also ends in finished, so the
        // chain moves on to the next report.
        request.setTransferTimeout(60000);
        QNetworkReply* reply = network().post(request, multipart);
        // The body must live as long as the upload reads from it; as a child of the reply it is
        // deleted together with it.
        multipart->setParent(reply);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, path, run] {
            // Zero when no HTTP answer arrived, which the 2xx check below counts as a failure, so
            // the file is kept for another start.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300)
                QFile::remove(path);
            else
                qInfo() << "Crash report kept, the server did not take it:" << status << reply->errorString();
            reply->deleteLater();
            if (run->step)
                run->step();
        });
    };
    run->step();
}
