#pragma once
// Service end of a connection: reads requests from the socket the application handed over as
// file descriptor 3, dispatches them by method name and writes replies.
//
// Requests are read on the thread that called run(). A method registered for the reader thread is
// handled there, at once; one registered for the worker thread is queued to a single worker that
// handles them one at a time in the order they came, so that a quick request (an initialisation)
// is answered while a long job runs. A handler may keep its Reply and answer later from any
// thread: replies are written under one lock, each request's at most once.
//
// A request for an unknown method gets an error reply and the service stays up; so does one whose
// arguments do not match the method's signature, or that carries a reply id where the method
// takes no reply block (or lacks one where it does). A reply id that is not a whole number a
// double holds exactly (2^53) cannot be answered by that id: such a request does nothing and gets
// the error "invalid arguments for <method>" with a null id. A malformed frame (over
// XPCWire::maxFrameLength, not a JSON object, no method or args) ends run(). run() also returns
// when the application closes its end, which is how a service learns to exit.

#include "XPCWire.h"

#include <QJsonArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QJsonObject;

class XPCListener
{
public:
    // Answers one request. Copies share the request: the first answer goes out, later ones and
    // answers to a request that carried no id do nothing. Callable from any thread.
    class Reply
    {
    public:
        Reply();
        void operator()(const QJsonArray& values) const;
        // An error reply in place of the values: the client hands it to the call's error handler.
        void fail(const QString& error) const;

    private:
        friend class XPCListener;
        struct Target;
        explicit Reply(std::shared_ptr<Target> target);
        std::shared_ptr<Target> m_target;
    };

    using Handler = std::function<void(const QJsonArray& args, Reply reply)>;
    // Takes every request for a method nobody registered (a scripted stand-in answering anything).
    using Fallback = std::function<void(const QString& method, const QJsonArray& args, Reply reply)>;

    enum class Thread { Reader, Worker };

    // What a method accepts: its argument types, and whether its requests carry a reply id.
    struct Signature
    {
        std::vector<XPCWire::Type> args;
        bool hasReply = true;
    };

    static constexpr int serviceDescriptor = 3;

    explicit XPCListener(int fd = serviceDescriptor);
    // Lets the job under way finish, drops the queued ones and joins the worker.
    ~XPCListener();
    XPCListener(const XPCListener&) = delete;
    XPCListener& operator=(const XPCListener&) = delete;

    // Registration happens before run(). Without a signature any arguments are accepted.
    void registerMethod(const QString& method, Handler handler);
    void registerMethod(const QString& method, Signature signature, Thread thread, Handler handler);
    void setFallback(Fallback fallback);

    // Blocks until the connection closes (returns 0) or breaks the protocol (returns 1);
    // returns 2 at once when fd is not an open socket.
    int run();

private:
    struct Method
    {
        std::optional<Signature> signature;
        Thread thread = Thread::Reader;
        Handler handler;
    };
    struct Worker;

    void dispatch(const QJsonObject& request);

    int m_fd;
    std::map<QString, Method> m_methods;
    Fallback m_fallback;
    std::shared_ptr<std::mutex> m_writeMutex; // one frame at a time on the socket
    std::unique_ptr<Worker> m_worker;
};
