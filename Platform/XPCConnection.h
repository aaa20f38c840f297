#pragma once
// Client end of a connection to a named service process.
//
// The service executable comes from a registry keyed by service name (by default
// libexec/mendquill/<last dotted component of the name>). The process starts with the first
// message and inherits its end of a socket pair as file descriptor 3. Every message is a 4-byte
// big-endian length followed by one UTF-8 JSON object:
//   request  {"id": N, "method": "repairVideo:outPath:withReply:", "args": [...]}  (no id without a reply)
//   reply    {"id": N, "reply": [...]}
//   error    {"id": N, "error": "unknown method <name>"}
//
// Threads: replies, errors and the two connection handlers run on the connection's own I/O
// thread, never on the caller's; handlers must not block for long. send() may be called from any
// thread. Each reply reaches the handlers of the call that carries its id, so concurrent calls
// never cross.
//
// Failures: when the process dies (or breaks the protocol) while the connection is valid, the
// interruption handler runs, then every pending call gets its error handler; the next message
// starts a new process. When the process cannot be started, or after invalidate(), the
// invalidation handler runs once, and every pending and every later call gets its error handler.

#include <QJsonArray>
#include <QString>

#include <functional>
#include <memory>

class XPCConnection
{
public:
    using ReplyHandler = std::function<void(const QJsonArray& reply)>;
    using ErrorHandler = std::function<void(const QString& error)>;

    // Error texts handed to error handlers for connection failures.
    static const QString interruptedError; // "connection interrupted"
    static const QString invalidError;     // "connection invalid"

    explicit XPCConnection(const QString& serviceName);
    ~XPCConnection(); // invalidates
    XPCConnection(const XPCConnection&) = delete;
    XPCConnection& operator=(const XPCConnection&) = delete;

    // Maps a service name to an executable; an empty path removes the mapping.
    static void registerService(const QString& serviceName, const QString& executablePath);
    // The executable that a connection to serviceName starts; empty when the name is unusable.
    static QString executableForService(const QString& serviceName);

    // When a service process dies while its connection is valid, a report is written here before
    // the interruption handler runs: "<last name component>_<yyyy-MM-dd-HHmmss>.crash" (0600) with
    // the process id, its exit code or signal, the time and the end of its standard error (which
    // still reaches our own standard error as it comes). Default ~/Library/Logs/DiagnosticReports;
    // an empty path turns the reports off. Any thread.
    static void setCrashReportDirectory(const QString& path);
    static QString crashReportDirectory();

    QString serviceName() const;
    void setInterruptionHandler(std::function<void()> handler);
    void setInvalidationHandler(std::function<void()> handler);

    // A message without a reply block.
    void send(const QString& method, const QJsonArray& args);
    // A message whose reply (or failure) reaches exactly one of the two handlers, exactly once.
    void send(const QString& method, const QJsonArray& args, ReplyHandler reply, ErrorHandler error);

    // Closes our end; the service exits when it sees the connection close. A process still alive
    // two seconds later is killed by its process id.
    void invalidate();
    bool isInvalidated() const;
    // The running service's process id, 0 when none runs.
    qint64 processIdentifier() const;

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};
