/*
 * Turns proven HTTP requests into actions on a single engine job. A request first passes the
 * pre-routing check of its headers, then its route checks the proof and that the body is a JSON
 * object, and only then does progress(), start() or stopJob() run; the post-routing step signs the
 * finished answer. The handlers and stop() share m_job and touch it only under m_jobMutex, since
 * they may run on different threads. bind() must succeed before listen(), which blocks until
 * stop() is called from another thread or serving fails.
 */
#include "HelperServer.h"

#include "EngineJob.h"
#include "EngineProof.h"
#include "LoopbackServer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// In bytes: 1048576, the longest request body the server is set to accept.
constexpr size_t kMaxBody = 1 << 20;

// One line on standard error, which the application sends to the server's log. Never the secret.
// Request text is cut short and kept to one line.
void log(std::string line)
{
    if (line.size() > 300)
        line.resize(300);
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be
    // negative, count as below 0x20 and be replaced.
    for (char& c : line)
        if (uint8_t(c) < 0x20 || c == 0x7f)
            c = '?';
    std::fprintf(stderr, "webSocketsHelper: %s\n", line.c_str());
    std::fflush(stderr);
}

// A braced list of string-and-value pairs becomes a JSON object here, and dump() escapes quotes
// and control characters in the text.
std::string errorBody(const std::string& text)
{
    return json {{"error", text}}.dump();
}

// What an error status means, for replies httplib makes by itself (a request it could not read).
std::string statusText(int status)
{
    switch (status) {
    case 400: return "the request could not be read";
    case 403: return "the request does not prove it comes from this server's application";
    case 404: return "not found";
    case 405: return "only POST is served";
    case 413: return "the body is too large";
    case 414: return "the request line is too long";
    case 415: return "the body must be application/json";
    case 500: return "the server failed";
    default: return "HTTP status " + std::to_string(status);
    }
}

// The expected proof is computed from the request as received, so a changed method, path, nonce or
// body no longer matches. With an empty secret the expected proof is empty and nothing is proven.
bool proven(const httplib::Request& req, const std::string& secret)
{
    const std::string nonce = req.get_header_value(EngineProof::kNonceHeader);
    return EngineProof::isNonce(nonce)
        && EngineProof::sameProof(req.get_header_value(EngineProof::kProofHeader),
                                  EngineProof::requestProof(secret, req.method, req.path, nonce, req.body));
}

// Resolves symbolic links and ".." so that two spellings of one existing file compare equal. The
// result is empty for a relative path, which would otherwise depend on the working directory, and
// for one that cannot be resolved; the error_code overload reports that without throwing.
std::string canonical(const std::string& path)
{
    std::error_code ec;
    if (path.empty() || path.front() != '/')
        return {};
    const fs::path p = fs::canonical(path, ec);
    return ec ? std::string() : p.string();
}

// Callers send this with HTTP status 200: a refused start is told by "result", not by the status.
json refusal(const char* code, const std::string& text)
{
    log(std::string("refused /start: ") + text);
    return json {{"result", code}, {"error", text}};
}

} // namespace

HelperServer::HelperServer(Config config)
    : m_config(std::move(config))
    , m_server(std::make_unique<LoopbackServer>())
{
    m_server->set_payload_max_length(kMaxBody);
    // Runs before the body is read, so the proof, which covers the body, is checked by the routes.
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        auto refuse = [&](int status, const std::string& text) {
            noteUnproven(req, text);
            res.status = status;
            res.set_content(errorBody(text), "application/json");
            return httplib::Server::HandlerResponse::Handled;
        };
        // Only the form of the nonce and the presence of a proof can be judged here; whether the
        // proof is right is decided in the route.
        if (!EngineProof::isNonce(req.get_header_value(EngineProof::kNonceHeader))
            || req.get_header_value(EngineProof::kProofHeader).empty())
            return refuse(403, "missing proof");
        if (req.method != "POST")
            return refuse(405, statusText(405));
        const std::string type = req.get_header_value("Content-Type");
        // Parameters are cut off: "application/json; charset=utf-8" passes. Without a semicolon,
        // find() gives npos and the whole value is compared.
        if (type.substr(0, type.find(';')) != "application/json")
            return refuse(415, statusText(415));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto route = [this](const char* path, std::function<Reply(const std::string&)> handler) {
        m_server->Post(path, [this, handler](const httplib::Request& req, httplib::Response& res) {
            Reply reply;
            // The proof comes before the parsing, so the JSON of an unproven request is never
            // looked at.
            if (!proven(req, m_config.secret)) {
                noteUnproven(req, "wrong proof");
                reply = {403, errorBody("wrong proof")};
            } else {
                // With exceptions turned off, malformed text yields a discarded value instead of a
                // throw.
                const json body = json::parse(req.body, nullptr, false);
                if (body.is_discarded() || !body.is_object())
                    reply = {400, errorBody("the body must be a JSON object")};
                else
                    reply = handler(req.body);
            }
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
    };
    route("/progress", [this](const std::string&) { return progress(); });
    route("/start", [this](const std::string& body) { return start(body); });
    route("/stop", [this](const std::string& body) { return stopJob(body); });
    m_server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Answers that already carry their own text, such as "wrong proof", keep it; only empty
        // ones are filled in.
        if (res.body.empty())
            res.set_content(errorBody(statusText(res.status)), "application/json");
    });
    // Last before the answer is written, over the body exactly as it goes out. Only a proven
    // request gets a proven answer: the server must not sign for whoever asks.
    m_server->set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (proven(req, m_config.secret))
            res.set_header(EngineProof::kProofHeader,
                           EngineProof::replyProof(m_config.secret, req.get_header_value(EngineProof::kNonceHeader), res.status, res.body));
    });
}

// The reset after stop() also ends a job that a /start still waiting for the lock put in place in
// between.
HelperServer::~HelperServer()
{
    stop();
    std::lock_guard lock(m_jobMutex);
    m_job.reset();
}

void HelperServer::noteUnproven(const httplib::Request& req, const std::string& why)
{
    // Anyone who can connect can send these, in a loop: only some of them are logged.
    const uint64_t count = ++m_unproven;
    // The increment is atomic, so requests refused at the same moment on different threads still
    // get different numbers.
    if (refusalIsLogged(count))
        log("refused " + req.method + " " + req.path + ": " + why + " (" + std::to_string(count) + " unproven requests so far)");
}

int HelperServer::bind(int port)
{
    return m_server->bindLoopback(port);
}

// Returns only after the worker threads are joined, so no request handler is running any more.
bool HelperServer::listen()
{
    return m_server->serve();
}

// Takes a mutex, so it must be called from an ordinary thread and not from inside a signal
// handler. The job object is kept, and its last state can still be read.
void HelperServer::stop()
{
    m_server->stop();
    std::lock_guard lock(m_jobMutex);
    if (m_job)
        m_job->stop();
}

// A poller must accept an answer without "endCode": the key is left out while the engine runs and
// after a stop.
HelperServer::Reply HelperServer::progress()
{
    std::lock_guard lock(m_jobMutex);
    if (!m_job)
        return {200, json {{"progress", 0}, {"file_count", 0}, {"file_end_count", 0}, {"endCode", kNoJob}, {"error_status", 0}}.dump()};
    const EngineJob::State s = m_job->state();
    json reply {{"sid", s.sid}, {"progress", s.progress}, {"file_count", s.fileCount}, {"file_end_count", s.fileEndCount}};
    // An end code of 0 is reported like any other; -1 means there is none yet.
    if (s.endCode >= 0 && !s.stopped) {
        reply["endCode"] = s.endCode;
        reply["error_status"] = 0;
    }
    return {200, reply.dump()};
}

// Every check comes before the lock and before the old job is touched, so a refused request leaves
// a running engine alone.
HelperServer::Reply HelperServer::start(const std::string& text)
{
    const json body = json::parse(text, nullptr, false);
    auto str = [&](const char* key) { return body.contains(key) && body[key].is_string(); };
    auto integer = [&](const char* key) { return body.contains(key) && body[key].is_number_integer(); };
    // The order within each pair matters: contains() must hold before body[key] is read, as
    // reading a missing key of a const object is undefined. Text that did not parse fails at the
    // first test.
    const bool wellFormed = str("start_qezirozazev_path") && str("qezirozazev_log_path") && integer("sid") && str("inpath")
        && str("outpath") && integer("width") && integer("height") && integer("scale") && str("type_target")
        && body.contains("faceRefinement") && body["faceRefinement"].is_boolean() && body.contains("modeNameList")
        && body["modeNameList"].is_array() && body["modeNameList"].size() == 1 && body["modeNameList"][0].is_string()
        && integer("inPicZoomOutValue");
    if (!wellFormed)
        return {200, refusal(kBadRequest, "a key is missing or has the wrong type").dump()};
    const std::string type = body["type_target"];
    if (type != "photo" && type != "video")
        return {200, refusal(kBadRequest, "type_target must be photo or video").dump()};
    for (const char* key : {"width", "height", "scale", "inPicZoomOutValue"}) {
        const int64_t v = body[key];
        // 0 and 65536 pass, -1 and 65537 do not. An unsigned number too big for int64_t, such as
        // 18446744073709551615, turns into -1 and is refused too.
        if (v < 0 || v > 1 << 16)
            return {200, refusal(kBadRequest, std::string(key) + " is out of range").dump()};
    }
    if (canonical(body["start_qezirozazev_path"]) != m_config.enginePath)
        return {200, refusal(kOtherEngine, "the engine is not the one this server runs").dump()};
    const fs::path logFile(body["qezirozazev_log_path"].get<std::string>());
    const std::string logName = logFile.filename().string();
    // Only the parent folder is resolved, so the log file need not exist yet. With log folder
    // /logs, "/logs/a/../b.txt" is accepted if /logs/a is a real folder and becomes "/logs/b.txt",
    // while "/logs/" has no file name and is refused.
    if (!logFile.is_absolute() || logName.empty() || logName == "." || logName == ".."
        || canonical(logFile.parent_path().string()) != m_config.logFolder)
        return {200, refusal(kOtherLogFolder, "the log file is not in this server's log folder").dump()};
    const std::string logPath = m_config.logFolder + "/" + logName;

    const int64_t sid = body["sid"];
    // The user's paths go to the engine on its standard input: its command line can be read by
    // every local user.
    const std::string paths = json {{"in", body["inpath"]}, {"out", body["outpath"]}}.dump();
    // Each value is an element of its own, so a model name with spaces stays one argument.
    // "--paths stdin" belongs with the JSON text given to the job as its input.
    std::vector<std::string> args {m_config.enginePath,
        "--type", type,
        "--paths", "stdin",
        "--model", body["modeNameList"][0].get<std::string>(),
        "--width", std::to_string(body["width"].get<int64_t>()),
        "--height", std::to_string(body["height"].get<int64_t>()),
        "--scale", std::to_string(body["scale"].get<int64_t>()),
        "--zoom-out", std::to_string(body["inPicZoomOutValue"].get<int64_t>()),
        "--log", logPath};

    // Held until the new job has started, so a poll sees either the old job or the started one,
    // never the gap between.
    std::lock_guard lock(m_jobMutex);
    m_job.reset(); // one job at a time: the running engine is killed and reaped first
    m_job = std::make_unique<EngineJob>(sid, std::move(args), logPath, paths);
    // The failed job stays in m_job, so later polls report its sid and kNotStarted as the end
    // code.
    if (!m_job->start())
        return {200, refusal(kEngineNotStarted, "the engine could not be started").dump()};
    log("job " + std::to_string(sid) + " started: " + type + " with " + body["modeNameList"][0].get<std::string>());
    return {200, json {{"result", "0"}, {"sid", sid}}.dump()};
}

// One lock covers both the sid comparison and the stop, so a new job cannot take the old one's
// place in between.
HelperServer::Reply HelperServer::stopJob(const std::string& text)
{
    const json body = json::parse(text, nullptr, false);
    std::lock_guard lock(m_jobMutex);
    // The presence of the key is enough; its value is not read.
    const bool all = body.contains("all");
    const bool bySid = body.contains("sid") && body["sid"].is_number_integer();
    if (!all && !bySid)
        return {200, json {{"result", "1"}, {"error", "name a sid or all"}}.dump()};
    // With job 7 in place, {"sid": 6} gets result "1" and job 7 goes on. The sid is read only when
    // "all" is absent, and the check above has then made sure it is an integer.
    if (!m_job || (!all && m_job->state().sid != body["sid"].get<int64_t>()))
        return {200, json {{"result", "1"}}.dump()};
    m_job->stop();
    log("job " + std::to_string(m_job->state().sid) + " stopped");
    return {200, json {{"result", "0"}}.dump()};
}
