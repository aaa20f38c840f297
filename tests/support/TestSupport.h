#pragma once
// Helpers shared by the Qt test executables.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>

#include "TestPaths.h"

namespace TestSupport {

// Runs the event loop until pred() holds or timeoutMs passes; returns pred(). The default limit
// is only a net against a hang: a condition that holds returns at once, and on a machine busy with
// other builds and test runs a child process can take many seconds to start and answer.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs what is posted, deferred deletions included, a few rounds over (a deletion may post more).
inline void flushEvents(int rounds = 3)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline QString buildRoot() { return QString::fromUtf8(mqBuildRoot()); }
inline QString testBinDir() { return buildRoot() + QStringLiteral("/tests"); }

} // namespace TestSupport
