/*
 * Finds the built programs, runs the engine once to gather its output lines and end code, and
 * tells through /proc whether a process still runs.
 */
#include "EngineProcesses.h"

#include "TestSupport.h"

#include <QFile>

namespace EngineProcesses {

QString serverPath()
{
    return TestSupport::buildRoot() + QStringLiteral("/libexec/mendquill/webSocketsHelper");
}

QString enginePath()
{
    return TestSupport::buildRoot() + QStringLiteral("/libexec/mendquill/qezirozazev");
}

bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold parentheses itself, so the last one counts: in "7 (a) b) Z
    // 1" the state is two past it, and Z is an ended process not yet reaped.
    const int close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

QJsonObject object(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

EngineRun runEngine(const QStringList& arguments, const QByteArray& input)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(enginePath(), arguments);
    if (p.waitForStarted())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    EngineRun run;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        run.lines.append(QString::fromUtf8(line));
        // The prefix is 8 characters, so "endCode 3" gives 3; a later such line replaces it.
        if (line.startsWith("endCode "))
            run.endCode = line.mid(8).toInt();
    }
    return run;
}

} // namespace EngineProcesses
