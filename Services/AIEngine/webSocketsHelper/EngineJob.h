#pragma once
// One run of the engine executable as a child of this server. The child is started from the
// job's own thread, which lives exactly as long as the child: the parent-death signal the child
// sets follows the thread that forked it, so the engine dies with this server however it ends.
// The thread reads the engine's progress lines from its standard output and reaps it.
//
// Thread-safe: the request threads read state() and call stop() while the job thread updates.
#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class EngineJob
{
public:
    // What a poll sees. endCode is -1 while the engine runs, or when the job was stopped.
    struct State {
        int64_t sid = 0;
        double progress = 0;
        int64_t fileCount = 0;
        int64_t fileEndCount = 0;
        int endCode = -1;
        bool stopped = false;
    };

    // Codes of ours for endings the engine could not report itself.
    static constexpr int kCrashed = 777;
    static constexpr int kNotStarted = 778;
    // How far below its server the engine runs (nice(2) steps).
    static constexpr int kEngineNiceIncrement = 10;

    // arguments[0] is the executable; stderr of the engine appends to logPath. input goes to the
    // engine's standard input, which is then closed: what it holds is not shown to other users,
    // as a command line is (/proc/PID/cmdline can be read by anyone).
    EngineJob(int64_t sid, std::vector<std::string> arguments, std::string logPath, std::string input = {});
    ~EngineJob(); // stops the engine and joins the thread
    EngineJob(const EngineJob&) = delete;
    EngineJob& operator=(const EngineJob&) = delete;

    // False when the engine could not be started (the job then ended with kNotStarted).
    bool start();
    // Kills the engine if it still runs; the job then reports no end code.
    void stop();
    State state() const;
    pid_t pid() const;

private:
    void run(std::promise<bool> started);
    pid_t spawn(int& readFd, int& writeFd);
    void sendInput(int writeFd) const;
    void handleLine(const std::string& line);

    std::vector<std::string> m_arguments;
    std::string m_logPath;
    std::string m_input;
    mutable std::mutex m_mutex; // guards m_state and m_pid; a kill and the reaping never race
    State m_state;
    pid_t m_pid = -1;
    bool m_reaped = false;
    std::thread m_thread;
};
