#include "Accessibility.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

#include "DispatchQueue.h"

namespace {

bool desktopAnimationsDisabled()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return false;
    QProcess process;
    process.setProgram(gsettings);
    process.setArguments({QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                          QStringLiteral("enable-animations")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // A settings read answers at once; a stuck one must not hold a pool thread for long.
    if (!process.waitForFinished(500)) {
        process.kill();
        process.waitForFinished(100);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed() == QLatin1String("false");
}

struct ReduceMotion {
    std::mutex mutex;
    std::optional<bool> override;  // guarded by mutex
    std::function<bool()> reader;  // guarded by mutex
    quint64 generation = 0;        // guarded by mutex: a read of an older one is dropped
    bool reading = false;          // guarded by mutex
    std::atomic<bool> value{false};
};

// Never destroyed: a read may still end while the process exits.
ReduceMotion& state()
{
    static auto* s = new ReduceMotion;
    return *s;
}

} // namespace

namespace Accessibility {

bool shouldReduceMotion()
{
    ReduceMotion& s = state();
    std::function<bool()> reader;
    quint64 generation = 0;
    {
        std::lock_guard lock(s.mutex);
        if (s.override)
            return *s.override;
        if (s.reading)
            return s.value;
        s.reading = true;
        reader = s.reader ? s.reader : desktopAnimationsDisabled;
        generation = s.generation;
    }
    DispatchQueue::global().async([reader = std::move(reader), generation] {
        const bool disabled = reader();
        ReduceMotion& s = state();
        std::lock_guard lock(s.mutex);
        if (s.generation != generation)
            return;
        s.value = disabled;
        s.reading = false;
    });
    return s.value;
}

void setReduceMotionForTesting(std::optional<bool> reduceMotion)
{
    ReduceMotion& s = state();
    std::lock_guard lock(s.mutex);
    s.override = reduceMotion;
}

void setReduceMotionReaderForTesting(std::function<bool()> reader)
{
    ReduceMotion& s = state();
    std::lock_guard lock(s.mutex);
    s.reader = std::move(reader);
    ++s.generation;
    s.reading = false;
    s.value = false;
}

} // namespace Accessibility
