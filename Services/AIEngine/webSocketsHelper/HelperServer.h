#pragma once
// The loopback HTTP face of the local engine: answers "/progress", "/start" and "/stop" with JSON
// and runs one engine job at a time. Only the application that launched it is served: every
// request must prove knowledge of the launch secret (EngineProof.h; the secret itself never
// travels) and send "application/json", which a web page cannot do across origins without a
// preflight this server never answers. Every answer to a proven request carries the server's own
// proof, by which the application knows it reached its own server. Connections of other users
// are closed before they are read (LoopbackServer.h). The engine and the log folder are fixed at
// launch; a request naming others is refused. Refusals name their reason in {"error": ...}.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class EngineJob;
class LoopbackServer;
namespace httplib {
struct Request;
}

class HelperServer
{
public:
    struct Config {
        std::string enginePath; // canonical
        std::string logFolder;  // canonical
        std::string secret; // the launch secret
    };

    // /start refusals, sent as "result".
    static constexpr const char* kBadRequest = "1";
    static constexpr const char* kOtherEngine = "2";
    static constexpr const char* kOtherLogFolder = "3";
    static constexpr const char* kEngineNotStarted = "4";
    // "endCode" reported while no job ran since launch.
    static constexpr int kNoJob = 770;

    explicit HelperServer(Config config);
    ~HelperServer(); // kills a running engine
    HelperServer(const HelperServer&) = delete;
    HelperServer& operator=(const HelperServer&) = delete;

    // Binds 127.0.0.1:port (0: any free port), which no other socket may share; the bound port,
    // or -1 with errno set (EADDRINUSE: the port is taken).
    int bind(int port);
    // Serves until stop(); returns false when serving failed.
    bool listen();
    // Any thread (also the signal thread): ends listen() and kills the engine.
    void stop();

    // Request handlers: body in, status and body out (exposed for the server's own routes).
    struct Reply {
        int status = 200;
        std::string body;
    };
    Reply progress();
    Reply start(const std::string& body);
    Reply stopJob(const std::string& body);

private:
    // Logs a refusal of a request that does not prove it comes from our application, at a
    // bounded rate. Any thread.
    void noteUnproven(const httplib::Request& req, const std::string& why);

    Config m_config;
    std::atomic<uint64_t> m_unproven {0};
    std::unique_ptr<LoopbackServer> m_server;
    std::mutex m_jobMutex; // guards m_job
    std::unique_ptr<EngineJob> m_job;
};
