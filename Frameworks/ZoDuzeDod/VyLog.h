#pragma once
// Stand-in for the base library's logger: only the log folder is offered here. The folder holds the
// application's rolling logs and the repair services' own logs; it is private to the user.
#include <QString>

class VyLog
{
public:
    static VyLog& shared();

    // "Logs" under the application's data folder, created 0700 on first use; empty when it cannot
    // be created.
    QString logPath() const;

    // Writes text as one info line of the application's log (through Qt's message handler, which
    // the application points at its logger). Any thread.
    void writeData(const QString& text);

    // Tests: a folder to report instead (still created 0700); empty restores the default.
    void setLogPathForTesting(const QString& path);

private:
    VyLog() = default;
};
