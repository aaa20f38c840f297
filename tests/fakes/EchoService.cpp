// A scripted service for the connection tests. Methods:
//   "echo:withReply:"            replies with its arguments
//   "hold:withReply:"            keeps its reply ([its argument]) until "release" arrives
//   "release"                    sends every held reply (no reply block)
//   "pid:withReply:"             replies [its process id]
//   "crash"                      aborts at once (no reply block)
//   "crashDuring:withReply:"     aborts without replying
//   "note:"                      no reply block; writes its argument to the file named by
//                                ECHO_SERVICE_NOTE_FILE, so a test can see that it arrived
#include "XPCListener.h"

#include <QFile>
#include <QJsonArray>

#include <chrono>
#include <mutex>
#include <vector>
#include <cstdlib>
#include <unistd.h>

int main()
{
    XPCListener listener;
    listener.registerMethod("echo:withReply:", [](const QJsonArray& args, XPCListener::Reply reply) { reply(args); });
    std::mutex heldMutex;
    std::vector<std::pair<XPCListener::Reply, QJsonValue>> held;
    listener.registerMethod("hold:withReply:", [&](const QJsonArray& args, XPCListener::Reply reply) {
        std::lock_guard lock(heldMutex);
        held.emplace_back(reply, args.at(0));
    });
    listener.registerMethod("release", [&](const QJsonArray&, XPCListener::Reply) {
        std::lock_guard lock(heldMutex);
        for (auto& [reply, value] : held)
            reply(QJsonArray{value});
        held.clear();
    });
    listener.registerMethod("pid:withReply:", [](const QJsonArray&, XPCListener::Reply reply) {
        reply(QJsonArray{qint64(::getpid())});
    });
    listener.registerMethod("crash", [](const QJsonArray&, XPCListener::Reply) { std::abort(); });
    listener.registerMethod("crashDuring:withReply:", [](const QJsonArray&, XPCListener::Reply) { std::abort(); });
    listener.registerMethod("note:", [](const QJsonArray& args, XPCListener::Reply) {
        QFile f(qEnvironmentVariable("ECHO_SERVICE_NOTE_FILE"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(args.at(0).toString().toUtf8() + '\n');
    });
    const int rc = listener.run();
    ::_exit(rc);
}
