#pragma once
// Runs the main queue until done() holds, moving the test clock by step whenever nothing is
// awaited (no timer of the clock's own waiting, no request under way), so that polls come at
// once and no request can time out. False when rounds run out first. Main thread only.
#include "DispatchClock.h"
#include "URLSession.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace TestSupport {

inline bool driveEngineQueue(ManualClock& clock, const std::function<bool()>& done,
                             std::chrono::milliseconds step = std::chrono::milliseconds(250), int rounds = 40000)
{
    for (int i = 0; i < rounds; ++i) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        // The pause between two looks at the condition (not a wait for time to pass): the rounds
        // are the limit, and the engine's and the fake's threads answer meanwhile.
        QThread::usleep(100);
        if (i % 4 == 3 && clock.waitingCount() == 0 && URLSession::runningTaskCount() == 0)
            clock.advance(step);
    }
    return done();
}

} // namespace TestSupport
