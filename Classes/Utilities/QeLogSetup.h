#pragma once
// Set-up of the shared logger, used by the shell at launch and at exit (and by tests). Main
// thread, except redirectStandardStreams, which may run on any thread.
#include <QString>

#include <functional>

#include "Utilities/QeLog.h"

namespace QeLog {

// Keeps a private duplicate of the process's standard error for the console logger. Call before
// the standard streams are redirected, so console lines are not written into "AppOutPut.log" too.
void preserveConsole();
// Appends standard output and standard error to the file (created 0600). False, with the streams
// left where they were, when it cannot be opened.
bool redirectStandardStreams(const QString& filePath);

// The console logger: the preserved standard error (or the current one when none was kept).
// Qt's own messages (qDebug, qWarning, ...) are routed through the logger from then on.
void installConsoleLogger();
// The daily files "Mendquill_<yyyy-MM-dd>.log" in folder, seven kept. Older files of that
// pattern are removed first; nothing else in the folder is touched.
bool installFileLogger(const QString& folder);
// Removes the oldest "Mendquill_<yyyy-MM-dd>.log" files of folder beyond keep.
void pruneLogFolder(const QString& folder, int keep = 7);
// Removes the installed loggers (tests).
void removeLoggers();
// Tests: sees every line written through the log calls, installed loggers or not (empty: none).
void setLineObserver(std::function<void(Level level, const QString& message)> observer);
// Writes out what is buffered and stops the loggers; later lines are dropped.
void shutdown();

} // namespace QeLog
