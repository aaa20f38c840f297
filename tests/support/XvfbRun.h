#pragma once
// Runs a program on a private X server through tests/support/with-xvfb, which takes a display no
// other X server has (Xvfb -displayfd) and gives only this run access to it, so tests started side
// by side never meet on one display.
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "TestPaths.h"

namespace TestSupport {

// Whether the X server and the tools the helper needs are installed.
inline bool xvfbAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xauth")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("mcookie")).isEmpty();
}

// The helper itself, to start with xvfbArguments.
inline QString xvfbRunner()
{
    return QString::fromUtf8(mqSourceRoot()) + QStringLiteral("/tests/support/with-xvfb");
}

// The helper's arguments that run program with arguments on a screen of this size (as Xvfb's
// -screen takes it: "1440x900x24").
inline QStringList xvfbArguments(const QString& screen, const QString& program, const QStringList& arguments)
{
    return QStringList {QStringLiteral("-s"), QStringLiteral("-screen 0 ") + screen, program} + arguments;
}

} // namespace TestSupport
