#include "RepairService.h"

#include "SafeOutput.h"
#include "XPCListener.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
}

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
    std::map<RepairServiceMethods::Method, Job> jobs;

    mutable std::mutex stateMutex;
    QString temporaryFolder;
    QString logFolder;
    QString resourceFolder;

    // Made by serve(); lives as long as the service, so that ending the process never waits for
    // the worker to finish a job.
    std::unique_ptr<XPCListener> listener;

    // Answers 0 when the temporary folder is a writable folder, else 1.
    int initialise(const QString& method, const QJsonArray& args)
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
            qWarning().noquote() << method << "temporary folder is not a writable folder:" << temp;
        else
            qInfo().noquote() << method << "ready; temporary folder" << temp;
        return code;
    }

    XPCListener::Handler handlerFor(const RepairServiceMethods::Row& row, const RepairService& service)
    {
        using RepairServiceMethods::Method;
        const QString method = QString::fromLatin1(row.name);
        if (row.method == Method::awakeServer)
            return [](const QJsonArray&, const XPCListener::Reply&) { qInfo("awake"); };
        if (row.method == Method::terminateService) {
            return [](const QJsonArray&, const XPCListener::Reply&) {
                qInfo("terminateService: ending");
                endProcess(0);
            };
        }
        if (row.isInitialisation) {
            return [this, method](const QJsonArray& args, const XPCListener::Reply& reply) {
                reply(QJsonArray{initialise(method, args)});
            };
        }
        const auto job = jobs.find(row.method);
        const Job work = job != jobs.end() ? job->second : Job();
        const QJsonArray failure = RepairServiceMethods::failureReply(row);
        const auto out = std::find(row.args.begin(), row.args.end(), XPCWire::Type::OutPath);
        const qsizetype outArg = out == row.args.end() ? -1 : qsizetype(out - row.args.begin());
        return [&service, work, method, failure, outArg](const QJsonArray& args, const XPCListener::Reply& reply) {
            // Every service refuses alike, before any work: a result, and any file a service
            // would name after it, goes only where a regular file can be made.
            if (outArg >= 0 && !SafeOutput::isFileName(args.at(outArg).toString())) {
                qWarning().noquote() << method << "the output is no file to be made in an existing folder:"
                                     << args.at(outArg).toString();
                QJsonArray refused = failure;
                refused[0] = qint64(kNotWritable);
                reply(refused);
                return;
            }
            if (work) {
                reply(work(service, args));
                return;
            }
            qInfo().noquote() << method << "is not available in this build; answering failure";
            reply(failure);
        };
    }
};

RepairService::RepairService(ServiceKind kind, const QString& serviceName)
    : d(std::make_unique<Private>())
{
    d->kind = kind;
    d->serviceName = serviceName;
}

RepairService::~RepairService() = default;

void RepairService::setJob(RepairServiceMethods::Method method, Job job)
{
    d->jobs[method] = std::move(job);
}

int RepairService::serve(int fd)
{
    d->listener = std::make_unique<XPCListener>(fd);
    for (const RepairServiceMethods::Row& row : RepairServiceMethods::rows) {
        if (!RepairServiceMethods::answeredBy(row, d->kind))
            continue;
        // Initialisation and the requests without a reply are quick: answered at once, never
        // queued behind a repair.
        const bool quick = row.isInitialisation || !row.hasReply;
        d->listener->registerMethod(QString::fromLatin1(row.name),
                                    {std::vector<XPCWire::Type>(row.args.begin(), row.args.end()), row.hasReply},
                                    quick ? XPCListener::Thread::Reader : XPCListener::Thread::Worker, d->handlerFor(row, *this));
    }
    return d->listener->run();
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
    // A few hundred bytes of forged header can make a demuxer or a decoder reserve gigabytes it
    // never touches; no picture, packet or sound a repair handles needs one block this large.
    av_max_alloc(kMaxLibavAllocation);
    QCoreApplication app(argc, argv);
    const QString name = QString::fromUtf8(serviceName);
    QCoreApplication::setApplicationName(name);
    {
        std::lock_guard lock(g_logMutex);
        g_logName = name;
    }
    qInstallMessageHandler(messageHandler);

    ServiceKind kind;
    if (!RepairServiceMethods::kindForServiceName(name, &kind)) {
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
