// A scripted service for the connection tests. Methods:
//   "echo:withReply:"            replies with its arguments
//   "echoAfter:value:withReply:" replies [value] after the given milliseconds, from another thread
//   "pid:withReply:"             replies [its process id]
//   "crash"                      aborts at once (no reply block)
//   "crashDuring:withReply:"     aborts without replying
//   "note:"                      no reply block; writes its argument to the file named by
//                                ECHO_SERVICE_NOTE_FILE, so a test can see that it arrived
#include "XPCListener.h"

#include <QFile>
#include <QJsonArray>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

int main()
{
    XPCListener listener;
    listener.registerMethod("echo:withReply:", [](const QJsonArray& args, XPCListener::Reply reply) { reply(args); });
    listener.registerMethod("echoAfter:value:withReply:", [](const QJsonArray& args, XPCListener::Reply reply) {
        const int ms = args.at(0).toInt();
        const QJsonValue value = args.at(1);
        std::thread([ms, value, reply] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            reply(QJsonArray{value});
        }).detach();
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
