// A scripted service for the connection tests. Methods:
//   "echo:withReply:"            replies with its arguments
//   "hold:withReply:"            keeps its reply ([its argument]) until "release" arrives
//   "release"                    sends every held reply (no reply block)
//   "pid:withReply:"             replies [its process id]
//   "crash"                      aborts at once (no reply block)
//   "crashDuring:withReply:"     aborts without replying
//   "note:"                      no reply block; writes its argument to the file named by
//                                ECHO_SERVICE_NOTE_FILE, so a test can see that it arrived
//   "typed:count:withReply:"     takes exactly a string, a bool and a 32-bit integer; replies
//                                with them (anything else gets an error reply)
//   "quiet"                      takes nothing and no reply block
//   "waitFor:withReply:"         on the worker thread: waits until the file its argument names
//                                exists, then replies [its argument]
#include "XPCListener.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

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
    using Type = XPCWire::Type;
    listener.registerMethod("typed:count:withReply:", {{Type::String, Type::Bool, Type::Int32}, true}, XPCListener::Thread::Reader,
                            [](const QJsonArray& args, XPCListener::Reply reply) { reply(args); });
    listener.registerMethod("quiet", {{}, false}, XPCListener::Thread::Reader, [](const QJsonArray&, XPCListener::Reply) {});
    listener.registerMethod("waitFor:withReply:", {{Type::String}, true}, XPCListener::Thread::Worker,
                            [](const QJsonArray& args, XPCListener::Reply reply) {
                                while (!QFileInfo::exists(args.at(0).toString()))
                                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                reply(args);
                            });
    const int rc = listener.run();
    ::_exit(rc);
}
