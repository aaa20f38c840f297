#pragma once
// Stand-in for the base library's logger: the log folder and one-line writes. The folder holds the
// application's rolling logs and the repair services' own logs; it is private to the user.
#include <QString>

class VyLog
{
public:
    static VyLog& shared();

    // "Logs" in our data folder (Paths::dataSubdirectory), created 0700 on first use; empty when
    // it cannot be created.
    QString logPath() const;

    // Appends one line to the application log (through Qt's message handler, which the shell
    // points at the log at launch). Line breaks in the text are written as spaces, so one call
    // is one line. Any thread.
    void writeData(const QString& line);

    // Tests: a folder to report instead (still created 0700); empty restores the default.
    void setLogPathForTesting(const QString& path);

private:
    VyLog() = default;
};
