#pragma once
// What the benchmarks read of a process's memory, as the kernel counts it in /proc/<pid>/status.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace ProcessStatus {

// A field of the status file in KiB ("VmRSS", the resident size now; "VmHWM", its peak; a trailing
// colon may be given); -1 when the file or the field cannot be read. Pid 0 is this process.
inline qint64 kib(const char* field, qint64 pid = 0)
{
    QByteArray prefix(field);
    if (!prefix.endsWith(':'))
        prefix += ':';
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak ("VmHWM") anew from the resident size now.
inline void resetPeak(qint64 pid = 0)
{
    QFile clear(pid == 0 ? QStringLiteral("/proc/self/clear_refs") : QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace ProcessStatus
