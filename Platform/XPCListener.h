#pragma once
// Service end of a connection: reads requests from the socket the application handed over as
// file descriptor 3, dispatches them by method name and writes replies.
//
// Handlers run on the thread that called run(), one request at a time; a handler that starts long
// work keeps its Reply and answers later from any thread (replies are written under a lock, each
// at most once). A request for an unknown method gets an error reply and the service stays up; a
// malformed frame (too long, not a JSON object, no method or args) ends run(). run() also returns
// when the application closes its end, which is how a service learns to exit.

#include <QJsonArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class XPCListener
{
public:
    // Sends the reply of one request; does nothing for a request that carried no id, and nothing
    // after the first call.
    using Reply = std::function<void(const QJsonArray& values)>;
    using Handler = std::function<void(const QJsonArray& args, Reply reply)>;

    static constexpr int serviceDescriptor = 3;

    explicit XPCListener(int fd = serviceDescriptor);
    ~XPCListener();

    void registerMethod(const QString& method, Handler handler);

    // Blocks until the connection closes (returns 0) or breaks the protocol (returns 1);
    // returns 2 at once when fd is not an open socket.
    int run();

private:
    void dispatch(const class QJsonObject& request);

    int m_fd;
    std::map<QString, Handler> m_handlers;
    std::shared_ptr<std::mutex> m_writeMutex;
};
