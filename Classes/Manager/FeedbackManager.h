#pragma once
// Feedback and crash reports of the shell; class methods only, no state.
#include <QString>

#include <functional>

class FeedbackManager
{
public:
    // A repair service crashed; serviceName is the last dotted component of its name, such as
    // "VideoRepairService". Runs on a global queue and may block it. For now the crash is only
    // logged: nothing leaves the machine.
    static void reportServiceCrashed(const QString& serviceName);

    // Tests: sees every report, on the thread that makes it; nullptr removes it.
    static void setCrashReportObserverForTesting(std::function<void(const QString& serviceName)> observer);

    FeedbackManager() = delete;
};
