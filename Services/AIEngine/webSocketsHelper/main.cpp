// webSocketsHelper: the local engine's loopback server. Started by the application with its
// argument list (never through a shell) and the launch secret in MENDQUILL_ENGINE_TOKEN; see
// HelperServer.h for what it serves. With --port 0 the kernel chooses a free port, so copies of
// the application never meet on one; with --report-fd the bound port is written there as one
// decimal line and the descriptor closed, so the application learns it from its own child and
// from nothing a stranger could answer. A port that another socket has (a configured port, taken)
// is reported there as the line "taken" instead, and the server ends with 3: it never shares a
// port.
#include "HelperServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kSecretVariable[] = "MENDQUILL_ENGINE_TOKEN";
constexpr int kDefaultPort = 17071;

int usage(const char* why)
{
    std::fprintf(stderr, "webSocketsHelper: %s\nusage: webSocketsHelper --engine PATH --log-folder DIR [--port N] [--report-fd FD]\n", why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Dies with the application that started it, even when that one is killed.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 0;

    // The signals are taken by one thread, so the handlers below may lock and kill freely.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::string engine, logFolder;
    int port = kDefaultPort;
    int reportFd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage("missing value");
        const std::string v = argv[++i];
        if (a == "--engine")
            engine = v;
        else if (a == "--log-folder")
            logFolder = v;
        else if (a == "--port") {
            char* end = nullptr;
            const long p = std::strtol(v.c_str(), &end, 10);
            if (*end || p < 0 || p > 65535)
                return usage("bad port");
            port = int(p);
        } else if (a == "--report-fd") {
            char* end = nullptr;
            const long fd = std::strtol(v.c_str(), &end, 10);
            if (*end || fd < 3 || fd > 65535 || ::fcntl(int(fd), F_GETFD) == -1)
                return usage("bad report descriptor");
            reportFd = int(fd);
        } else
            return usage("unknown argument");
    }
    const char* secretText = std::getenv(kSecretVariable);
    const std::string secret = secretText ? secretText : "";
    ::unsetenv(kSecretVariable); // the engine never inherits it
    if (secret.size() < 16)
        return usage("no launch secret");
    std::error_code ec;
    const auto enginePath = std::filesystem::canonical(engine, ec);
    if (ec || engine.empty() || engine.front() != '/' || !std::filesystem::is_regular_file(enginePath))
        return usage("the engine does not exist");
    const auto logPath = std::filesystem::canonical(logFolder, ec);
    if (ec || logFolder.empty() || logFolder.front() != '/' || !std::filesystem::is_directory(logPath))
        return usage("the log folder does not exist");

    HelperServer server({enginePath.string(), logPath.string(), secret});
    const int bound = server.bind(port);
    if (bound < 0) {
        const int error = errno;
        if (error == EADDRINUSE) {
            std::fprintf(stderr, "webSocketsHelper: cannot listen on 127.0.0.1:%d: the port is taken by another program\n", port);
            if (reportFd >= 0) {
                constexpr char kTaken[] = "taken\n";
                if (::write(reportFd, kTaken, sizeof kTaken - 1) != ssize_t(sizeof kTaken - 1))
                    std::fprintf(stderr, "webSocketsHelper: cannot report the taken port\n");
            }
        } else {
            std::fprintf(stderr, "webSocketsHelper: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(error));
        }
        return 3;
    }
    std::thread signalThread([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    signalThread.detach();
    std::printf("webSocketsHelper listening on 127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    if (reportFd >= 0) {
        const std::string line = std::to_string(bound) + "\n";
        if (::write(reportFd, line.data(), line.size()) != ssize_t(line.size()))
            std::fprintf(stderr, "webSocketsHelper: cannot report the port\n");
        ::close(reportFd); // the engine must not inherit it either
    }
    const bool ok = server.listen();
    server.stop();
    return ok ? 0 : 1;
}
