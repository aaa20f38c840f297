// A scripted repair service for the connection tests. It speaks the service wire format on
// descriptor 3 and answers any method as its script says.
//
// FAKE_REPAIR_SERVICE_SCRIPT names a JSON file, read again for every request, that maps a method
// (or "<method> <first argument>", tried first) to a rule:
//   "reply": [...]          the reply values (default [0])
//   "error": "text"         an error reply instead
//   "write": ["path", ...]  files to write (content "fake") before answering
//   "writeEmpty": [...]     empty files to write before answering
//   "mkdir": [...]          folders to make (with parents) before writing
//   "holdUntil": "path"     answer only once this file exists (other requests go on meanwhile)
//   "abort": true           crash on receipt, after writing the files
//   "never": true           never answer
//   "exit": N               end with code N on receipt
// A rule for "<method> ~<file name of the first argument>" is tried after the specific one.
// In the paths of "write", "writeEmpty" and "mkdir", "${argN}" stands for the request's argument N
// "${argN:base}" for it without its extension (".../xTempJpg.jpeg" -> ".../xTempJpg") and
// "${argN:name}" for its file name.
// Without a rule, "terminateService" ends the process with 0 and other methods answer [0].
// FAKE_REPAIR_SERVICE_RECORD names a file that receives one JSON line per request:
// {"pid": ..., "method": ..., "args": [...]}.
#include "RepairServiceMethods.h"
#include "XPCListener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

QJsonObject ruleFor(const QString& method, const QJsonArray& args)
{
    QFile f(qEnvironmentVariable("FAKE_REPAIR_SERVICE_SCRIPT"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject script = QJsonDocument::fromJson(f.readAll()).object();
    if (!args.isEmpty() && args.at(0).isString()) {
        const QJsonValue specific = script.value(method + QLatin1Char(' ') + args.at(0).toString());
        if (specific.isObject())
            return specific.toObject();
        const QJsonValue byName = script.value(method + QStringLiteral(" ~") + QFileInfo(args.at(0).toString()).fileName());
        if (byName.isObject())
            return byName.toObject();
    }
    return script.value(method).toObject();
}

QString expand(QString path, const QJsonArray& args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i).toString();
        const qsizetype dot = arg.lastIndexOf(QLatin1Char('.'));
        const QString base = dot > arg.lastIndexOf(QLatin1Char('/')) ? arg.left(dot) : arg;
        path.replace(QStringLiteral("${arg%1:base}").arg(i), base);
        path.replace(QStringLiteral("${arg%1:name}").arg(i), QFileInfo(arg).fileName());
        path.replace(QStringLiteral("${arg%1}").arg(i), arg);
    }
    return path;
}

void record(const QString& method, const QJsonArray& args)
{
    const QString path = qEnvironmentVariable("FAKE_REPAIR_SERVICE_RECORD");
    if (path.isEmpty())
        return;
    const QJsonObject line{{"pid", qint64(::getpid())}, {"method", method}, {"args", args}};
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t w = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}

void answer(const QJsonObject& rule, const XPCListener::Reply& reply)
{
    if (rule.contains("error"))
        reply.fail(rule.value("error").toString());
    else
        reply(rule.contains("reply") ? rule.value("reply").toArray() : QJsonArray{0});
}

void handle(const QString& method, const QJsonArray& args, const XPCListener::Reply& reply)
{
    record(method, args);
    const QJsonObject rule = ruleFor(method, args);

    for (const QJsonValue& path : rule.value("mkdir").toArray())
        QDir().mkpath(expand(path.toString(), args));
    for (const QJsonValue& path : rule.value("write").toArray()) {
        QFile out(expand(path.toString(), args));
        if (out.open(QIODevice::WriteOnly))
            out.write("fake");
    }
    for (const QJsonValue& path : rule.value("writeEmpty").toArray()) {
        QFile out(expand(path.toString(), args));
        out.open(QIODevice::WriteOnly);
    }
    if (rule.value("abort").toBool())
        std::abort();
    if (rule.contains("exit"))
        ::_exit(rule.value("exit").toInt());
    if (rule.isEmpty() && method == RepairServiceMethods::name(RepairServiceMethods::Method::terminateService))
        ::_exit(0);
    if (rule.value("never").toBool())
        return;
    const QString hold = rule.value("holdUntil").toString();
    if (hold.isEmpty()) {
        answer(rule, reply);
        return;
    }
    std::thread([rule, reply, hold] {
        while (!QFileInfo::exists(hold))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        answer(rule, reply);
    }).detach();
}

} // namespace

int main()
{
    // Every method is scripted, so every request goes to the script, whatever its name.
    XPCListener listener;
    listener.setFallback(handle);
    ::_exit(listener.run());
}
