#include "Utilities/QeLog.h"
#include "Utilities/QeLogSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/spdlog.h>

#include "Utilities/QeUILogFormatter.h"

#include <atomic>
#include <functional>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// One logger for the whole process whose sinks are added at launch; the distributing sink
// takes its own lock, so sinks can be added while other threads log.
struct Shared
{
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<spdlog::logger> logger = [this] {
        auto l = std::make_shared<spdlog::logger>("Mendquill", sinks);
        l->set_level(spdlog::level::trace);
        // Every line reaches the file at once: a crash report carries the log folder.
        l->flush_on(spdlog::level::trace);
        return l;
    }();
};

Shared& shared()
{
    static Shared s;
    return s;
}

std::atomic<bool> g_stopped{false};
std::atomic<int> g_consoleFd{-1};

// Writes formatted lines to a descriptor: the private copy of the original standard error.
class DescriptorSink final : public spdlog::sinks::base_sink<std::mutex>
{
public:
    explicit DescriptorSink(int fd)
        : m_fd(fd)
    {
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        const char* data = line.data();
        size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            data += n;
            left -= size_t(n);
        }
    }
    void flush_() override {}

private:
    int m_fd;
};

spdlog::level::level_enum toSpdlog(QeLog::Level level)
{
    switch (level) {
    case QeLog::Level::Verbose: return spdlog::level::trace;
    case QeLog::Level::Debug: return spdlog::level::debug;
    case QeLog::Level::Info: return spdlog::level::info;
    case QeLog::Level::Warning: return spdlog::level::warn;
    case QeLog::Level::Error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

void logLine(spdlog::level::level_enum level, const std::string& function, int line, const QByteArray& text)
{
    if (g_stopped)
        return;
    shared().logger->log(spdlog::source_loc{"", line, function.c_str()}, level,
                         spdlog::string_view_t(text.constData(), size_t(text.size())));
}

QtMessageHandler g_previousQtHandler = nullptr;

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    spdlog::level::level_enum level = spdlog::level::debug;
    switch (type) {
    case QtDebugMsg: level = spdlog::level::debug; break;
    case QtInfoMsg: level = spdlog::level::info; break;
    case QtWarningMsg: level = spdlog::level::warn; break;
    case QtCriticalMsg:
    case QtFatalMsg: level = spdlog::level::err; break;
    }
    const std::string function = context.function ? QeLog::functionName(context.function) : std::string();
    logLine(level, function, context.line, message.toUtf8());
    // A fatal message must still end the process the way Qt does it.
    if (type == QtFatalMsg && g_previousQtHandler)
        g_previousQtHandler(type, context, message);
}

const QRegularExpression& logFilePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^Mendquill_\\d{4}-\\d{2}-\\d{2}\\.log$"));
    return pattern;
}

} // namespace

namespace QeLog {

std::string functionName(std::string_view signature)
{
    // The parameter list starts at the first '(' outside template arguments; the name is the
    // word before it, after the return type. Lambdas ("A::f()::<lambda()>") and "[with T = ...]"
    // tails lie after that parenthesis and fall away.
    int angle = 0;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < signature.size(); ++i) {
        const char c = signature[i];
        if (c == '<')
            ++angle;
        else if (c == '>' && angle > 0)
            --angle;
        else if (c == '(' && angle == 0) {
            // "operator()" names a call operator, not a parameter list.
            if (i >= 8 && signature.substr(i - 8, 8) == "operator" && i + 1 < signature.size()
                && signature[i + 1] == ')') {
                ++i;
                continue;
            }
            open = i;
            break;
        }
    }
    std::string_view head = signature.substr(0, open);
    angle = 0;
    size_t start = 0;
    for (size_t i = head.size(); i-- > 0;) {
        const char c = head[i];
        if (c == '>')
            ++angle;
        else if (c == '<' && angle > 0)
            --angle;
        else if ((c == ' ' || c == '*' || c == '&') && angle == 0) {
            start = i + 1;
            break;
        }
    }
    std::string name(head.substr(start));
    // Names in unnamed namespaces say so in every line; the class and function are enough.
    static constexpr std::string_view anonymous = "{anonymous}::";
    for (size_t at; (at = name.find(anonymous)) != std::string::npos;)
        name.erase(at, anonymous.size());
    return name;
}

namespace {
std::atomic<bool> g_observed{false};
std::mutex g_observerMutex;
std::function<void(Level, const QString&)> g_observer;
} // namespace

void setLineObserver(std::function<void(Level level, const QString& message)> observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
    g_observed = bool(g_observer);
}

void write(Level level, const QString& message, const std::source_location& where)
{
    if (g_observed) {
        std::lock_guard lock(g_observerMutex);
        if (g_observer)
            g_observer(level, message);
    }
    if (g_stopped || !shared().logger->should_log(toSpdlog(level)))
        return;
    logLine(toSpdlog(level), functionName(where.function_name()), int(where.line()), message.toUtf8());
}

void preserveConsole()
{
    if (g_consoleFd >= 0)
        return;
    const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0)
        g_consoleFd = fd;
}

bool redirectStandardStreams(const QString& filePath)
{
    const QByteArray path = QFile::encodeName(filePath);
    if (path.isEmpty())
        return false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    std::fflush(stdout);
    std::fflush(stderr);
    const bool ok = ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    return ok;
}

void installConsoleLogger()
{
    const int preserved = g_consoleFd;
    const int fd = preserved >= 0 ? preserved : STDERR_FILENO;
    auto sink = std::make_shared<DescriptorSink>(fd);
    sink->set_formatter(std::make_unique<QeUILogFormatter>());
    shared().sinks->add_sink(sink);
    g_stopped = false;
    QtMessageHandler previous = qInstallMessageHandler(qtMessageHandler);
    if (previous != qtMessageHandler)
        g_previousQtHandler = previous;
}

bool installFileLogger(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    try {
        const std::string base = QFile::encodeName(folder + QStringLiteral("/Mendquill.log")).toStdString();
        auto sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(base, 0, 0, false, 7);
        sink->set_formatter(std::make_unique<QeUILogFormatter>());
        shared().sinks->add_sink(sink);
        // The sink removes old files only when it rolls over inside a run; today's file exists
        // now and is the newest by name.
        pruneLogFolder(folder, 7);
    } catch (const spdlog::spdlog_ex& error) {
        QeLogError(QStringLiteral("Cannot open the log file in %1: %2").arg(folder, QString::fromUtf8(error.what())));
        return false;
    }
    g_stopped = false;
    return true;
}

void pruneLogFolder(const QString& folder, int keep)
{
    QDir dir(folder);
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (logFilePattern().match(name).hasMatch())
            names.append(name);
    }
    // The date in the name sorts oldest first.
    for (qsizetype i = 0; i + keep < names.size(); ++i)
        dir.remove(names.at(i));
}

void removeLoggers()
{
    shared().sinks->set_sinks({});
    qInstallMessageHandler(g_previousQtHandler);
    g_previousQtHandler = nullptr;
}

void shutdown()
{
    shared().logger->flush();
    g_stopped = true;
    shared().sinks->set_sinks({});
    qInstallMessageHandler(g_previousQtHandler);
    spdlog::shutdown();
}

} // namespace QeLog
