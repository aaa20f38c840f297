#pragma once
// Feedback and crash reports of the shell; class methods only, no state.
#include <QString>

#include <functional>

class FeedbackManager
{
public:
    // Shows the feedback window in the application's colours; main thread. False, with no window,
    // when the build configures no feedback server (the caller tells the user so).
    static bool showFeedBack();

    // A repair service crashed; serviceName is the last dotted component of its name, such as
    // "VideoRepairService". Runs on a global queue and blocks it while the log folder, with the
    // service's newest crash report, is archived and uploaded to the configured feedback server
    // (three attempts at most). Uploads run one at a time; without a configured server nothing
    // is archived and nothing leaves the machine.
    static void reportServiceCrashed(const QString& serviceName);

    // Tests: sees every report, on the thread that makes it; nullptr removes it.
    static void setCrashReportObserverForTesting(std::function<void(const QString& serviceName)> observer);

    FeedbackManager() = delete;
};
