#include "Accessibility.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace {

std::optional<bool>& reduceMotionOverride()
{
    static std::optional<bool> value;
    return value;
}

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
    // A settings read answers at once; a stuck one must not freeze the window.
    if (!process.waitForFinished(500)) {
        process.kill();
        process.waitForFinished(100);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed() == QLatin1String("false");
}

} // namespace

namespace Accessibility {

bool shouldReduceMotion()
{
    if (reduceMotionOverride())
        return *reduceMotionOverride();
    return desktopAnimationsDisabled();
}

void setReduceMotionForTesting(std::optional<bool> reduceMotion)
{
    reduceMotionOverride() = reduceMotion;
}

} // namespace Accessibility
