#pragma once
// A print service for tests: a Unix stream socket served by one thread that
// answers each connection from a script and records what it received.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qorvan_test {

/// What the service does with one connection.
struct Answer {
    enum Kind {
        Reply,         ///< read the request, send text, close
        ReplyPieces,   ///< read the request, send pieces with pauses, close
        ReplyKeepOpen, ///< read the request, send text, keep the connection until the client closes
        Silent,        ///< read the request, send nothing, keep the connection open
        CloseAtOnce,   ///< close without reading or answering
    };
    Kind kind = Reply;
    std::string text;
    std::vector<std::string> pieces;
    int pauseMs = 0;

    static Answer reply(std::string text) { return {Reply, std::move(text), {}, 0}; }
    static Answer keepOpen(std::string text) { return {ReplyKeepOpen, std::move(text), {}, 0}; }
    static Answer inPieces(std::vector<std::string> pieces, int pauseMs) {
        return {ReplyPieces, {}, std::move(pieces), pauseMs};
    }
    static Answer silent() { return {Silent, {}, {}, 0}; }
    static Answer closeAtOnce() { return {CloseAtOnce, {}, {}, 0}; }
    /// A JSON-RPC response with the given result text (already JSON).
    static Answer result(const std::string& json) {
        return reply("{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"result\":" + json + "}");
    }
    static Answer resultString(const std::string& text) { return result("\"" + text + "\""); }
};

class ScriptedService {
public:
    /// Listens on path (an existing file there is removed first) with the
    /// given listen queue length.
    explicit ScriptedService(const std::string& path, int backlog = 64);
    ~ScriptedService();

    /// Answers for the next connections, in order; once the script runs out
    /// the fallback answers (by default an error object).
    void push(const Answer& answer);
    void setFallback(std::function<Answer(const std::string& request)> fallback);

    /// Requests received so far (the bytes up to the end of the JSON value).
    std::vector<std::string> requests() const;
    std::string lastRequest() const;
    int connections() const { return _connections; }

    const std::string& path() const { return _path; }

    /// While held, connections wait in the listen queue unaccepted.
    void hold(bool held) { _held = held; }

private:
    void run();
    void serve(int fd);
    static std::string readRequest(int fd);

    std::string _path;
    int _listenFd = -1;
    int _wakeFd[2] = {-1, -1};
    std::thread _thread;
    mutable std::mutex _mutex;
    std::deque<Answer> _script;
    std::function<Answer(const std::string&)> _fallback;
    std::vector<std::string> _requests;
    std::atomic<int> _connections{0};
    std::atomic<bool> _held{false};
    std::vector<int> _openFds;
};

} // namespace qorvan_test
