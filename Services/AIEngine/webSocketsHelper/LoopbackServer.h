#pragma once
// An httplib server on 127.0.0.1 that serves only its own user. A loopback port is open to every
// local user and httplib hands each accepted connection to a worker before reading a byte, so a
// stranger holding idle connections could take every worker. Here the listener thread looks up
// who owns the other end of each connection it accepts (one exact lookup in the kernel's socket
// diagnostics) and closes a stranger's at once; the user's own connections go to the workers,
// which give a request a short time to arrive whole and an idle kept-alive connection a limited
// time to send the next one.
//
// A peer the kernel cannot attribute to a live socket of a process (one that closed at once,
// whose socket is an orphan or in time-wait and is reported as root's, or one already gone) is a
// stranger. Refusals are logged at the 1st, 2nd, 4th, 8th... of a kind, so a loop of them
// writes a few dozen lines at most.
//
// Use it as an httplib::Server, but bind it with bindLoopback() and run it with serve() instead
// of listen_after_bind(). stop() may come from any thread.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

// Whether the n-th refusal of a kind is logged: the 1st, 2nd, 4th, 8th... A stranger repeating a
// refused request in a loop must not fill the log, and the line logged says how many came before.
inline bool refusalIsLogged(uint64_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

class LoopbackServer : public httplib::Server
{
public:
    static constexpr int kWorkers = 8;
    // From a request's first byte to its last, head and body.
    static constexpr std::chrono::milliseconds kRequestReadLimit{2000};
    // How long a kept-alive connection may stay silent between requests (httplib's own limit).
    static constexpr std::chrono::milliseconds kIdleLimit{5000};
    static constexpr std::chrono::milliseconds kWriteLimit{5000};

    LoopbackServer();
    ~LoopbackServer() override;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds and listens on 127.0.0.1:port (0: a port the kernel chooses). Without SO_REUSEPORT,
    // which httplib would set: with it a second server of the same user could bind the same port
    // and the kernel would share the connections out between the two. The bound port, or -1 with
    // errno set (EADDRINUSE: another socket has the port).
    int bindLoopback(int port);

    // Serves until stop(); false when serving failed. Every worker has ended when it returns.
    bool serve();

    // What the kernel says of the socket at the other end of a connection.
    struct PeerSocket {
        uid_t uid = 0;
        uint64_t inode = 0; // 0: no process holds the socket any more
        int state = 0;      // TCP state, as in the kernel's tables
    };
    // The peer's socket, nothing when the kernel does not know it (the peer has gone) or could
    // not be asked. Without socket diagnostics in the kernel it reads the whole socket table
    // instead, which costs more on a busy machine.
    static std::optional<PeerSocket> findPeerSocket(int socket);
    // The user owning a peer's socket; nothing when it cannot be told: a socket no process holds
    // any more (closed at once, or in time-wait) is listed as root's, whoever made it.
    static std::optional<uid_t> ownerOf(const std::optional<PeerSocket>& peer);
    static std::optional<uid_t> peerOwner(int socket) { return ownerOf(findPeerSocket(socket)); }

    // Tests: replaces the lookup of the peer's socket; empty restores it. Before serve().
    void setPeerLookupForTesting(std::function<std::optional<PeerSocket>(int socket)> lookup);
    // Connections closed as strangers' so far.
    uint64_t refusedCount() const { return m_refused; }

private:
    // httplib calls this on its listener thread (our task queue runs work in place): the owner
    // check happens there, before any worker is involved.
    bool process_and_close_socket(int sock) override;
    void work();
    void serveConnection(int sock);
    void noteRefused(uid_t owner, bool known);

    std::mutex m_mutex; // guards m_pending and m_stopping
    std::condition_variable m_wake;
    std::deque<int> m_pending;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
    std::function<std::optional<PeerSocket>(int)> m_peerLookup;
    std::atomic<uint64_t> m_refused {0}; // written by the listener thread only
};
