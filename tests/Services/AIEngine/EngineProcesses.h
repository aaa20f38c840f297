#pragma once
// Starting the engine's server and engine executables from the build tree, for the tests of both.
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace EngineProcesses {

QString serverPath();
QString enginePath();

// True while the process exists and is not a zombie.
bool alive(pid_t pid);

// A JSON object from a reply body; empty when it is not one.
QJsonObject object(const QByteArray& body);

// The engine run directly: its stdout lines and the last "endCode".
struct EngineRun {
    int endCode = -1;
    QStringList lines;
};
// input goes to its standard input, which is then closed.
EngineRun runEngine(const QStringList& arguments, const QByteArray& input = {});

} // namespace EngineProcesses
