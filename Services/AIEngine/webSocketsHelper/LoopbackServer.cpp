#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Runs httplib's per-connection work in place, on its listener thread: that work is our owner
// check and hand-over, which must come before a worker is taken.
class InPlaceQueue : public httplib::TaskQueue
{
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// Waits until the socket is ready for events or the time is up; a closed or failed socket counts
// as ready, so the following call reports it.
bool waitFor(int sock, short events, milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
        pollfd entry {sock, events, 0};
        const int ready = ::poll(&entry, 1, int(std::max<milliseconds::rep>(left.count(), 0)));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

void addressOf(const sockaddr_in& address, std::string& ip, int& port)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(address.sin_port);
}

// One connection as httplib reads and writes it. Every read of a request shares one deadline set
// when the request's first byte arrived, so a request sent a byte at a time still ends on time.
class ConnectionStream : public httplib::Stream
{
public:
    explicit ConnectionStream(int sock) : m_sock(sock) {}

    void beginRequest() { m_deadline = Clock::now() + LoopbackServer::kRequestReadLimit; }

    bool is_readable() const override
    {
        const auto left = std::chrono::duration_cast<milliseconds>(m_deadline - Clock::now());
        return left.count() > 0 && waitFor(m_sock, POLLIN, left);
    }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, LoopbackServer::kWriteLimit); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!is_readable())
            return -1;
        ssize_t n;
        do
            n = ::recv(m_sock, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t n;
        do
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_in address {};
        socklen_t length = sizeof address;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_in address {};
        socklen_t length = sizeof address;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    int socket() const override { return m_sock; }

private:
    int m_sock;
    Clock::time_point m_deadline = Clock::now();
};

void closeSocket(int sock)
{
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

} // namespace

LoopbackServer::LoopbackServer()
{
    new_task_queue = [] { return new InPlaceQueue; };
    set_address_family(AF_INET);
}

LoopbackServer::~LoopbackServer()
{
    stop();
}

int LoopbackServer::bindLoopback(int port)
{
    if (port < 0 || port > 65535 || svr_sock_ != -1) {
        errno = EINVAL;
        return -1;
    }
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    // SO_REUSEADDR only lets a restarted server bind while connections of the one before are in
    // time-wait: two listeners on one port are refused with it. Binding and listening are both
    // checked, as two sockets with SO_REUSEADDR may bind one port until the first listens.
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof address;
    // httplib listens with a backlog of 5; a stranger connecting in a loop must not crowd our
    // own connections out of the queue while the listener closes his.
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(sock, SOMAXCONN) != 0
        || ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(sock);
        errno = error;
        return -1;
    }
    svr_sock_ = sock;
    return ntohs(address.sin_port);
}

void LoopbackServer::setPeerLookupForTesting(std::function<std::optional<PeerSocket>(int socket)> lookup)
{
    m_peerLookup = std::move(lookup);
}

bool LoopbackServer::serve()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    for (int i = 0; i < kWorkers; ++i)
        m_workers.emplace_back([this] { work(); });
    const bool ok = listen_after_bind();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    return ok;
}

bool LoopbackServer::process_and_close_socket(int sock)
{
    // httplib accepts without close-on-exec: an engine started meanwhile would keep the
    // connection open after we close it.
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
    const std::optional<uid_t> owner = ownerOf(m_peerLookup ? m_peerLookup(sock) : findPeerSocket(sock));
    if (!owner || *owner != ::geteuid()) {
        noteRefused(owner.value_or(0), owner.has_value());
        closeSocket(sock);
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_pending.push_back(sock);
            m_wake.notify_one();
            return true;
        }
    }
    closeSocket(sock);
    return false;
}

void LoopbackServer::work()
{
    for (;;) {
        int sock = -1;
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            if (m_pending.empty())
                return;
            sock = m_pending.front();
            m_pending.pop_front();
            stopping = m_stopping;
        }
        if (stopping)
            closeSocket(sock);
        else
            serveConnection(sock);
    }
}

void LoopbackServer::serveConnection(int sock)
{
    ConnectionStream stream(sock);
    auto nextRequest = [&] {
        // In short steps, so that a stop is noticed while a kept-alive connection idles.
        const Clock::time_point end = Clock::now() + kIdleLimit;
        while (svr_sock_ != -1 && Clock::now() < end) {
            if (waitFor(sock, POLLIN, milliseconds(50)))
                return true;
        }
        return false;
    };
    for (size_t left = keep_alive_max_count_; left > 0 && nextRequest(); --left) {
        stream.beginRequest();
        bool closed = false;
        if (!process_request(stream, left == 1, closed, nullptr) || closed)
            break;
    }
    closeSocket(sock);
}

void LoopbackServer::noteRefused(uid_t owner, bool known)
{
    const uint64_t refused = ++m_refused;
    if (!refusalIsLogged(refused))
        return;
    if (known)
        std::fprintf(stderr, "webSocketsHelper: closed a connection of user %u, not ours (%llu so far)\n", unsigned(owner),
                     static_cast<unsigned long long>(refused));
    else
        std::fprintf(stderr, "webSocketsHelper: closed a connection whose owner is unknown (%llu so far)\n",
                     static_cast<unsigned long long>(refused));
    std::fflush(stderr);
}

namespace {

// The peer's socket through the kernel's socket diagnostics: one exact lookup by its addresses,
// so the cost does not grow with the number of sockets on the machine. Nothing in found and true
// when the kernel does not know the socket; false when it could not be asked.
bool askSocketDiagnostics(const sockaddr_in& peer, const sockaddr_in& local, std::optional<LoopbackServer::PeerSocket>& found)
{
    const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0)
        return false;
    const timeval limit {1, 0};
    ::setsockopt(link, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // The peer's socket: its local end is our remote end and the other way round.
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    bool asked = ::sendto(link, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == ssize_t(sizeof message);
    alignas(nlmsghdr) char reply[4096];
    const ssize_t size = asked ? ::recv(link, reply, sizeof reply, 0) : -1;
    ::close(link);
    if (size < ssize_t(sizeof(nlmsghdr)))
        return false;
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    if (!NLMSG_OK(header, size))
        return false;
    if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        return header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    const auto* row = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (row->id.idiag_sport == peer.sin_port && row->id.idiag_dport == local.sin_port
        && row->id.idiag_src[0] == peer.sin_addr.s_addr && row->id.idiag_dst[0] == local.sin_addr.s_addr)
        found = LoopbackServer::PeerSocket {uid_t(row->idiag_uid), row->idiag_inode, row->idiag_state};
    return true;
}

// The same from the table of every TCP socket, for a kernel without socket diagnostics. The
// peer's socket is the row whose local end is our remote end and the other way round; addresses
// are printed as the raw 32-bit value, ports in host order.
std::optional<LoopbackServer::PeerSocket> readSocketTable(const sockaddr_in& peer, const sockaddr_in& local)
{
    std::FILE* table = std::fopen("/proc/net/tcp", "re");
    if (!table)
        return std::nullopt;
    std::optional<LoopbackServer::PeerSocket> found;
    char line[512];
    while (std::fgets(line, sizeof line, table)) {
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
        unsigned long uid = 0, inode = 0;
        if (std::sscanf(line, " %*u: %8X:%4X %8X:%4X %X %*X:%*X %*X:%*X %*X %lu %*d %lu", &localAddress, &localPort,
                        &remoteAddress, &remotePort, &state, &uid, &inode)
            != 7)
            continue; // the header
        if (localAddress == peer.sin_addr.s_addr && localPort == ntohs(peer.sin_port) && remoteAddress == local.sin_addr.s_addr
            && remotePort == ntohs(local.sin_port)) {
            found = LoopbackServer::PeerSocket {uid_t(uid), inode, int(state)};
            break;
        }
    }
    std::fclose(table);
    return found;
}

} // namespace

std::optional<uid_t> LoopbackServer::ownerOf(const std::optional<PeerSocket>& peer)
{
    // A socket no process holds (inode 0: closed, an orphan finishing its close, or in
    // time-wait) has lost its owner, and the kernel names root in its place: trusting that would
    // serve any stranger's closed connection when the application runs as root.
    constexpr int kTimeWait = 6;
    if (!peer || peer->inode == 0 || peer->state == kTimeWait)
        return std::nullopt;
    return peer->uid;
}

std::optional<LoopbackServer::PeerSocket> LoopbackServer::findPeerSocket(int socket)
{
    sockaddr_in peer {};
    sockaddr_in local {};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return std::nullopt;
    length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return std::nullopt;
    std::optional<PeerSocket> found;
    if (askSocketDiagnostics(peer, local, found))
        return found;
    return readSocketTable(peer, local);
}
