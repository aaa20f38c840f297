// The engine server's listener in this process: whom it serves, judged by what the kernel says of
// the peer's socket (replaced here where the kernel's answer cannot be made on demand), and how
// much a flood of refused connections writes to the log.
#include "LoopbackServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using PeerSocket = LoopbackServer::PeerSocket;
using Lookup = std::function<std::optional<PeerSocket>(int)>;

// TCP states as the kernel's tables give them.
constexpr int kEstablished = 1;
constexpr int kFinWait2 = 5;
constexpr int kTimeWait = 6;

// A listener with one route, serving on its own thread until destroyed.
class Served
{
public:
    explicit Served(Lookup lookup = {})
    {
        m_server.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
        if (lookup)
            m_server.setPeerLookupForTesting(std::move(lookup));
        m_port = m_server.bindLoopback(0);
        m_thread = std::thread([this] { m_server.serve(); });
        TestSupport::waitUntil([this] { return m_server.is_running(); });
    }
    ~Served()
    {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    LoopbackServer& server() { return m_server; }

private:
    LoopbackServer m_server;
    int m_port = -1;
    std::thread m_thread;
};

// A connected socket to 127.0.0.1:port, or -1.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

TEST(LoopbackServerOwner, OnlyALiveSocketOfOurUserIsServed)
{
    const uid_t self = ::geteuid();
    struct Row {
        const char* name;
        std::optional<PeerSocket> peer;
        bool served;
    };
    // A socket no process holds is listed as root's whoever made it: these rows name our own user,
    // as they read for an application run as root.
    const Row rows[] = {
        {"ours", PeerSocket {self, 4242, kEstablished}, true},
        {"another-user", PeerSocket {self + 1, 4242, kEstablished}, false},
        {"time-wait", PeerSocket {self, 0, kTimeWait}, false},
        {"closed-at-once", PeerSocket {self, 0, kFinWait2}, false},
        {"gone", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Served served([&row](int) { return row.peer; });
        ASSERT_GT(served.port(), 0);
        httplib::Client client("127.0.0.1", served.port());
        const auto reply = client.Get("/ping");
        EXPECT_EQ(bool(reply), row.served);
        if (reply) {
            EXPECT_EQ(reply->body, "pong");
        }
        EXPECT_EQ(served.server().refusedCount(), row.served ? 0u : 1u);
    }
}

// What the kernel says of real peers: a connection still held is its user's; one that sent its
// request and closed before it was accepted is no one's.
TEST(LoopbackServerOwner, APeerThatClosedAtOnceHasNoOwner)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    const int live = connectTo(port);
    ASSERT_GE(live, 0);
    const int liveAccepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(liveAccepted, 0);
    EXPECT_EQ(LoopbackServer::peerOwner(liveAccepted), std::optional<uid_t>(::geteuid()));

    const int closing = connectTo(port);
    ASSERT_GE(closing, 0);
    constexpr char kRequest[] = "POST /progress HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}";
    ASSERT_EQ(::send(closing, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL), ssize_t(sizeof kRequest - 1));
    ::close(closing);
    const int closedAccepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(closedAccepted, 0);
    const std::optional<PeerSocket> found = LoopbackServer::findPeerSocket(closedAccepted);
    if (found) {
        EXPECT_EQ(found->inode, 0u) << "no process holds the socket of a peer that closed";
    }
    EXPECT_EQ(LoopbackServer::peerOwner(closedAccepted), std::nullopt);

    for (int fd : {live, liveAccepted, closedAccepted, listener})
        ::close(fd);
}

// A stranger's requests that close at once, in a loop: each is refused, and the log gets the
// 1st, 2nd, 4th... refusal only.
TEST(LoopbackServerOwner, AFloodOfRefusalsWritesAFewLogLines)
{
    constexpr int kFlood = 2000;
    testing::internal::CaptureStderr();
    {
        Served served([](int) { return PeerSocket {::geteuid(), 0, kTimeWait}; });
        ASSERT_GT(served.port(), 0);
        constexpr char kRequest[] = "GET /ping HTTP/1.1\r\n\r\n";
        for (int i = 0; i < kFlood; ++i) {
            const int fd = connectTo(served.port());
            ASSERT_GE(fd, 0);
            ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL);
            ::close(fd);
        }
        EXPECT_TRUE(TestSupport::waitUntil([&] { return served.server().refusedCount() == uint64_t(kFlood); }, 30000))
            << served.server().refusedCount();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    ASSERT_EQ(lines.size(), 11u) << log; // 1, 2, 4, ... 1024
    EXPECT_NE(lines.front().find("closed a connection whose owner is unknown (1 so far)"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("(1024 so far)"), std::string::npos) << lines.back();
}

// Our listener takes its port alone: a second listener of the same user cannot join it, not even
// one asking the kernel to share it out (SO_REUSEPORT).
TEST(LoopbackServerPort, ASecondListenerCannotShareThePort)
{
    Served served;
    ASSERT_GT(served.port(), 0);
    LoopbackServer second;
    errno = 0;
    EXPECT_EQ(second.bindLoopback(served.port()), -1);
    EXPECT_EQ(errno, EADDRINUSE);

    const int sharer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ASSERT_EQ(::setsockopt(sharer, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes), 0);
    ASSERT_EQ(::setsockopt(sharer, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes), 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(served.port()));
    EXPECT_FALSE(::bind(sharer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(sharer, 8) == 0);
    ::close(sharer);

    httplib::Client client("127.0.0.1", served.port());
    const auto reply = client.Get("/ping");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "pong");
}

} // namespace
