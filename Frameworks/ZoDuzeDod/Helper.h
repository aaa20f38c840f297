#pragma once
// Stand-in for the base library's helper: first-launch detection and keeping the machine awake.
// Main thread.
#include <QString>

#include <functional>

class QLabel;

class Helper
{
public:
    Helper() = delete;

    // Calls launchBlock at once with whether this is the first launch after installation: true
    // until the first call has left its marker in the standard user defaults. storeBuild is the
    // flavour flag of the build and does not change the answer here.
    static void firstLaunchApp(bool storeBuild, const std::function<void(bool firstLaunch)>& launchBlock);
    // The user-defaults key of the marker.
    static QString firstLaunchMarkerKey();

    // The base library's configuration file, a JSON object ("ZoDuzeDodConfig.json" beside the
    // user defaults); the file may be absent.
    static QString configPlistPath();
    // The configuration's "Account3_0TestEnvironment": true only for a JSON true; an absent or
    // unreadable file, or any other value, is false (the production account service).
    static bool account3TestEnvironment();

    // Holds a logind "sleep" inhibitor for the rest of the run (asked for without blocking).
    // Without a system bus or logind nothing happens. Later calls do nothing.
    static void preventSleep();
    // True once the inhibitor is held.
    static bool isPreventingSleep();

    // Whether the network path is usable, as the system last reported it (a monitor starts on the
    // first call). Yes while nothing is known: no back end, or no report yet. Main thread.
    static bool isConnectNetwork();
    // Tests: starts the monitor again with the current NetworkPathMonitor source.
    static void restartNetworkMonitorForTesting();

    // (Defined with the widgets, in HelperAnimation.cpp.)
    // Turns the label's picture once a second, on the Dispatch clock, until removeAnimation, which
    // puts the picture back upright and hides the label when asked. Main thread.
    static void addAnimation(QLabel* view);
    static void removeAnimation(QLabel* view, bool hidden);
    static bool isAnimating(QLabel* view);
};
