#pragma once
// The application's log calls. Every line goes through the shared logger: the console copy of
// the original standard error and the daily files in the log folder, each in the line format of
// QeUILogFormatter. Until the shell installs its loggers at launch, lines are dropped.
//
// QeLogInfo(QStringLiteral("...")) and friends take a QString and pass the caller's function
// (class-qualified, without return type or parameters) and line. Safe on any thread.
#include <QString>

#include <source_location>
#include <string>
#include <string_view>

namespace QeLog {

enum class Level { Verbose, Debug, Info, Warning, Error };

void write(Level level, const QString& message, const std::source_location& where);

// "AppDelegate::applicationDidFinishLaunching" from "void AppDelegate::applicationDidFinishLaunching()".
std::string functionName(std::string_view signature);

} // namespace QeLog

#define QeLogVerbose(message) ::QeLog::write(::QeLog::Level::Verbose, (message), std::source_location::current())
#define QeLogDebug(message) ::QeLog::write(::QeLog::Level::Debug, (message), std::source_location::current())
#define QeLogInfo(message) ::QeLog::write(::QeLog::Level::Info, (message), std::source_location::current())
#define QeLogWarning(message) ::QeLog::write(::QeLog::Level::Warning, (message), std::source_location::current())
#define QeLogError(message) ::QeLog::write(::QeLog::Level::Error, (message), std::source_location::current())

// The cloud enhancement code's lines, info level, each beginning with "[CloudEnhance] ". Bodies
// and addresses go in only through the safe forms of Manager/Request/Request.h.
#define QeCloudEnhanceLogInfo(message) \
    ::QeLog::write(::QeLog::Level::Info, QStringLiteral("[CloudEnhance] ") + (message), std::source_location::current())
