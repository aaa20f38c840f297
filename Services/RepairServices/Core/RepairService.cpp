#include "RepairService.h"

#include "SafeOutput.h"
#include "XPCWire.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The log sink is process-wide, as Qt's message handler is.
std::mutex g_logMutex;
int g_logFd = -1;
QString g_logName;

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const char* level = "info";
    switch (type) {
    case QtDebugMsg: level = "debug"; break;
    case QtInfoMsg: level = "info"; break;
    case QtWarningMsg: level = "warning"; break;
    case QtCriticalMsg: level = "critical"; break;
    case QtFatalMsg: level = "fatal"; break;
    }
    std::lock_guard lock(g_logMutex);
    const QByteArray line = QStringLiteral("%1 [%2] %3: %4\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), g_logName,
                                     QLatin1String(level), message)
                                .toUtf8();
    if (g_logFd >= 0)
        [[maybe_unused]] ssize_t w = ::write(g_logFd, line.constData(), size_t(line.size()));
    [[maybe_unused]] ssize_t e = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
}

// The log folder comes from the application, which made it private; the file is ours alone and
// never followed through a link.
void openLogFile(const QString& folder, const QString& serviceName)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + serviceName + QStringLiteral(".log"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning().noquote() << "cannot open the service log" << QFile::decodeName(path) << ":" << qt_error_string(errno);
        return;
    }
    std::lock_guard lock(g_logMutex);
    if (g_logFd >= 0)
        ::close(g_logFd);
    g_logFd = fd;
}

bool isWritableFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(native.constData(), W_OK | X_OK) == 0;
}

[[noreturn]] void endProcess(int code)
{
    // A job cut short leaves no half-written file behind.
    SafeOutput::removeAllPartials();
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace

struct RepairService::Private
{
    ServiceKind kind;
    QString serviceName;
    int fd = -1;
    std::map<QString, Job> jobs;

    std::mutex writeMutex; // one frame at a time on the socket

    mutable std::mutex stateMutex;
    QString temporaryFolder;
    QString logFolder;
    QString resourceFolder;

    // One worker, started with the first job: jobs run in the order they came.
    std::mutex jobMutex;
    std::condition_variable jobAdded;
    std::deque<std::function<void()>> queue;
    std::thread worker;

    void write(const QJsonObject& message)
    {
        const QByteArray frame = XPCWire::encode(message);
        std::lock_guard lock(writeMutex);
        if (!XPCWire::writeAll(fd, frame))
            qWarning("the application is gone; reply not sent");
    }

    void reply(qint64 id, const QJsonArray& values)
    {
        write(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("reply"), values}});
    }

    void replyError(qint64 id, const QString& error)
    {
        write(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("error"), error}});
    }

    void post(std::function<void()> job)
    {
        std::lock_guard lock(jobMutex);
        if (!worker.joinable()) {
            worker = std::thread([this] {
                for (;;) {
                    std::function<void()> next;
                    {
                        std::unique_lock l(jobMutex);
                        jobAdded.wait(l, [this] { return !queue.empty(); });
                        next = std::move(queue.front());
                        queue.pop_front();
                    }
                    if (!next)
                        return;
                    next();
                }
            });
        }
        queue.push_back(std::move(job));
        jobAdded.notify_one();
    }

    // Answers 0 when the temporary folder is a writable folder, else 1.
    int initialise(const QString& selector, const QJsonArray& args)
    {
        // Video: resource folder, the video about to be processed, log folder, temporary folder;
        // the others lack the video.
        const bool isVideo = args.size() == 4;
        const QString resource = args.at(0).toString();
        const QString log = args.at(isVideo ? 2 : 1).toString();
        const QString temp = args.at(isVideo ? 3 : 2).toString();
        {
            std::lock_guard lock(stateMutex);
            resourceFolder = resource;
            logFolder = log;
            temporaryFolder = temp;
        }
        openLogFile(log, serviceName);
        const int code = isWritableFolder(temp) ? 0 : 1;
        if (code != 0)
            qWarning().noquote() << selector << "temporary folder is not a writable folder:" << temp;
        else
            qInfo().noquote() << selector << "ready; temporary folder" << temp;
        return code;
    }

    void handle(const QJsonObject& request, RepairService& service)
    {
        const QString method = request.value(QStringLiteral("method")).toString();
        const QJsonArray args = request.value(QStringLiteral("args")).toArray();
        const QJsonValue idValue = request.value(QStringLiteral("id"));
        const bool wantsReply = idValue.isDouble();
        const qint64 id = wantsReply ? qint64(idValue.toDouble()) : 0;

        const ServiceSelectors::Selector* selector = ServiceSelectors::find(method, kind);
        if (!selector) {
            qWarning().noquote() << "unknown method" << method;
            if (wantsReply)
                replyError(id, QStringLiteral("unknown method ") + method);
            return;
        }
        if (!ServiceSelectors::argumentsMatch(*selector, args) || wantsReply != selector->hasReply) {
            qWarning().noquote() << "invalid arguments for" << method;
            if (wantsReply)
                replyError(id, QStringLiteral("invalid arguments for ") + method);
            return;
        }

        if (method == QLatin1String("awakeServer")) {
            qInfo("awake");
            return;
        }
        if (method == QLatin1String("terminateService")) {
            qInfo("terminateService: ending");
            endProcess(0);
        }
        if (selector->isInitialisation) {
            reply(id, QJsonArray{initialise(method, args)});
            return;
        }

        const auto job = jobs.find(method);
        Job work = job != jobs.end() ? job->second : Job();
        const QJsonArray failure = selector->failureReply;
        post([this, &service, work, method, args, id, failure] {
            QJsonArray values = failure;
            if (work)
                values = work(service, args);
            else
                qInfo().noquote() << method << "is not available in this build; answering failure";
            reply(id, values);
        });
    }
};

RepairService::RepairService(ServiceKind kind, const QString& serviceName)
    : d(std::make_unique<Private>())
{
    d->kind = kind;
    d->serviceName = serviceName;
}

RepairService::~RepairService()
{
    {
        std::lock_guard lock(d->jobMutex);
        d->queue.push_back(nullptr);
        d->jobAdded.notify_one();
    }
    if (d->worker.joinable())
        d->worker.join();
}

void RepairService::setJob(const QString& selector, Job job)
{
    d->jobs[selector] = std::move(job);
}

int RepairService::serve(int fd)
{
    if (::fcntl(fd, F_GETFD) < 0) {
        qCritical("no connection on descriptor %d; repair services are started by Mendquill", fd);
        return 2;
    }
    d->fd = fd;
    XPCWire::FrameReader reader;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            qInfo("the application closed the connection");
            return 0;
        }
        reader.append(buffer, n);
        for (;;) {
            QJsonObject message;
            const auto r = reader.next(&message);
            if (r == XPCWire::FrameReader::Result::NeedMore)
                break;
            if (r == XPCWire::FrameReader::Result::Error) {
                qWarning("malformed frame; closing the connection");
                return 1;
            }
            const QJsonValue method = message.value(QStringLiteral("method"));
            const QJsonValue args = message.value(QStringLiteral("args"));
            const QJsonValue id = message.value(QStringLiteral("id"));
            if (!method.isString() || !args.isArray() || (!id.isUndefined() && !id.isDouble())) {
                qWarning("request without method or args; closing the connection");
                return 1;
            }
            d->handle(message, *this);
        }
    }
}

QString RepairService::temporaryFolder() const
{
    std::lock_guard lock(d->stateMutex);
    return d->temporaryFolder;
}

QString RepairService::logFolder() const
{
    std::lock_guard lock(d->stateMutex);
    return d->logFolder;
}

QString RepairService::resourceFolder() const
{
    std::lock_guard lock(d->stateMutex);
    return d->resourceFolder;
}

int runRepairService(int argc, char* argv[], const char* serviceName)
{
    return runRepairService(argc, argv, serviceName, {});
}

int runRepairService(int argc, char* argv[], const char* serviceName,
                     const std::function<void(RepairService&)>& configure)
{
    QCoreApplication app(argc, argv);
    const QString name = QString::fromUtf8(serviceName);
    QCoreApplication::setApplicationName(name);
    {
        std::lock_guard lock(g_logMutex);
        g_logName = name;
    }
    qInstallMessageHandler(messageHandler);

    ServiceKind kind;
    if (!ServiceSelectors::kindForServiceName(name, &kind)) {
        qCritical().noquote() << "unknown repair service" << name;
        return 2;
    }
    // Lives until the process ends: the reader thread ends the process itself.
    static RepairService* service = new RepairService(kind, name);
    if (configure)
        configure(*service);
    std::thread([] { endProcess(service->serve(3)); }).detach();
    return app.exec();
}
