#include "EngineJob.h"

#include "../qezirozazev/EngineEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

EngineJob::EngineJob(int64_t sid, std::vector<std::string> arguments, std::string logPath, std::string input)
    : m_arguments(std::move(arguments))
    , m_logPath(std::move(logPath))
    , m_input(std::move(input))
{
    m_state.sid = sid;
}

EngineJob::~EngineJob()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool EngineJob::start()
{
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    m_thread = std::thread(&EngineJob::run, this, std::move(started));
    return result.get();
}

pid_t EngineJob::spawn(int& readFd, int& writeFd)
{
    // Everything the child needs is made before fork: only async-signal-safe calls follow it.
    std::vector<char*> argv;
    for (auto& a : m_arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server's environment, with the engine's OpenMP wait unless the server was given one.
    std::string spin = std::string(EngineEnvironment::kSpinVariable) + "=" + EngineEnvironment::kSpinCount;
    std::vector<char*> envp;
    bool spinGiven = false;
    for (char** e = environ; e && *e; ++e) {
        spinGiven = spinGiven || std::strncmp(*e, spin.c_str(), std::strlen(EngineEnvironment::kSpinVariable) + 1) == 0;
        envp.push_back(*e);
    }
    if (!spinGiven)
        envp.push_back(spin.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const int log = ::open(m_logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    int fds[2];
    int input[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        if (log >= 0)
            ::close(log);
        return -1;
    }
    if (::pipe2(input, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        if (log >= 0)
            ::close(log);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // The engine takes every core it is given: a step below the application's priority keeps
        // the window responsive while it runs, and an otherwise idle machine still gives it all.
        [[maybe_unused]] const int lowered = ::nice(kEngineNiceIncrement); // a refusal only leaves it level
        ::dup2(fds[1], STDOUT_FILENO);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(log >= 0 ? log : devnull, STDERR_FILENO);
        // Nothing else of the server's (a client's connection above all) lives on in the engine.
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    ::close(input[0]);
    if (log >= 0)
        ::close(log);
    if (pid < 0) {
        ::close(fds[0]);
        ::close(input[1]);
        return -1;
    }
    readFd = fds[0];
    writeFd = input[1];
    return pid;
}

void EngineJob::sendInput(int writeFd) const
{
    // An engine that ends without reading it all only cuts the write short (the server ignores
    // SIGPIPE); the close is its end of input either way.
    size_t sent = 0;
    while (sent < m_input.size()) {
        const ssize_t n = ::write(writeFd, m_input.data() + sent, m_input.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    ::close(writeFd);
}

void EngineJob::run(std::promise<bool> started)
{
    int readFd = -1;
    int writeFd = -1;
    const pid_t pid = spawn(readFd, writeFd);
    {
        std::lock_guard lock(m_mutex);
        m_pid = pid;
        if (pid < 0) {
            m_state.endCode = kNotStarted;
            m_reaped = true;
        }
    }
    started.set_value(pid >= 0);
    if (pid < 0)
        return;
    sendInput(writeFd);

    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, size_t(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            handleLine(pending.substr(0, eol));
            pending.erase(0, eol + 1);
        }
        if (pending.size() > 4096)
            pending.clear(); // not a progress line
    }
    ::close(readFd);

    // Wait without reaping, so a kill under the lock can never reach a recycled process id.
    siginfo_t info {};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(m_mutex);
    int status = 0;
    ::waitpid(pid, &status, 0);
    m_reaped = true;
    if (m_state.stopped)
        return;
    if (m_state.endCode < 0)
        m_state.endCode = kCrashed; // exited or died without saying how it ended
    else if (!WIFEXITED(status))
        m_state.endCode = kCrashed;
}

void EngineJob::handleLine(const std::string& line)
{
    const auto space = line.find(' ');
    if (space == std::string::npos)
        return;
    const std::string key = line.substr(0, space);
    char* end = nullptr;
    const char* text = line.c_str() + space + 1;
    const double value = std::strtod(text, &end);
    if (end == text || !(value >= 0) || value > 1e12)
        return;
    std::lock_guard lock(m_mutex);
    if (key == "progress")
        m_state.progress = value > 100 ? 100 : value;
    else if (key == "file_count")
        m_state.fileCount = int64_t(value);
    else if (key == "file_end_count")
        m_state.fileEndCount = int64_t(value);
    else if (key == "endCode")
        m_state.endCode = int(value);
}

void EngineJob::stop()
{
    std::lock_guard lock(m_mutex);
    if (m_state.endCode >= 0 && m_reaped)
        return; // already ended on its own: keep its code
    m_state.stopped = true;
    m_state.endCode = -1;
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, SIGKILL);
}

EngineJob::State EngineJob::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

pid_t EngineJob::pid() const
{
    std::lock_guard lock(m_mutex);
    return m_reaped ? -1 : m_pid;
}
