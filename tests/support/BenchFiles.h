#pragma once
// Large files for the benchmarks, written a block at a time so that making them holds little.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace BenchFiles {

// `mib` MiB that neither repeat nor compress (each 8 bytes a function of their offset); nothing is
// written where the file cannot be made.
inline void writeFile(const QString& path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 m = 0; m < mib; ++m) {
        for (qsizetype i = 0; i < block.size(); i += 8)
            *reinterpret_cast<quint64*>(block.data() + i) = quint64(m * 1048576 + i) * 0x9E3779B97F4A7C15ull;
        file.write(block);
    }
}

} // namespace BenchFiles
