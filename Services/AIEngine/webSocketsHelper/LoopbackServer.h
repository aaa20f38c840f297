#pragma once
// An httplib server on 127.0.0.1 that serves only its own user. A loopback port is open to every
// local user and httplib hands each accepted connection to a worker before reading a byte, so a
// stranger holding idle connections could take every worker. Here the listener thread looks up
// who owns the other end of each connection it accepts (one exact lookup in the kernel's socket
// diagnostics) and closes a stranger's at once; the user's own connections go to the workers,
// which give a request a short time to arrive whole and an idle kept-alive connection a limited
// time to send the next one.
//
// Use it as an httplib::Server, but run it with serve() instead of listen_after_bind(). stop()
// may come from any thread.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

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

    // Serves until stop(); false when serving failed. Every worker has ended when it returns.
    bool serve();

    // The user owning the local TCP socket at the other end of a loopback connection; nothing
    // when the kernel no longer knows it (the peer has gone). Without socket diagnostics in the
    // kernel it reads the whole socket table instead, which costs more on a busy machine.
    static std::optional<uid_t> peerOwner(int socket);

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
    uint64_t m_refused = 0; // listener thread only
};
