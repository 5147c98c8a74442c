/*
 * Serves a JSON-RPC 2.0 print service on a Unix socket for the simulated printers, with faults
 * that tests switch on. A listener thread accepts connections and hands each one to a detached
 * thread, which reads one request, logs it, builds the answer and closes the connection. _respond
 * checks the envelope and applies any armed fault before _call finds the printer through the
 * lookup function. _call then sends CMD.* methods to the CommandInterpreter and SCAN.* methods to
 * _scan. The faults, the busy state and the request log share _mutex; printer state is read and
 * changed under each printer's own mutex.
 */
#include "ServiceEndpoint.h"

#include "CommandInterpreter.h"
#include "FirmwareImage.h"
#include "Net.h"
#include "Printer.h"
#include "SimClock.h"
#include "StateEvaluator.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/File.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace printersim {

// Socket file name created inside the directory given to start().
const char* const ServiceEndpoint::kSocketName = "Qlmr2Server00";

namespace {

/// Listen queue of the service socket: small, so that "busy" can fill it.
const int kBacklog = 4;
/// Longest wait for a complete request.
const int kRequestMs = 30000;
// Reading stops once a request reaches this size, and the bytes read so far are answered as they
// are.
const std::size_t kMaxRequest = 64u * 1024u * 1024u;
/// A started request that stays incomplete this long is answered as it is.
const int kQuietMs = 1000;

// Serialises without whitespace, which the padTo fault relies on to measure the exact byte count.
std::string compact(const Poco::Dynamic::Var& value) {
    std::ostringstream out;
    Poco::JSON::Stringifier::condense(value, out);
    return out.str();
}

Poco::JSON::Object::Ptr errorObject(int code, const std::string& message) {
    Poco::JSON::Object::Ptr e = new Poco::JSON::Object;
    e->set("code", code);
    e->set("message", message);
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("error", e);
    return o;
}

Poco::JSON::Object::Ptr resultObject(const Poco::Dynamic::Var& result) {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("result", result);
    return o;
}

// Fails when the decoder throws or leaves its stream bad; callers then answer "command is not
// base64".
bool decodeBase64(const std::string& text, std::string& out) {
    try {
        std::istringstream in(text);
        Poco::Base64Decoder dec(in);
        out.assign(std::istreambuf_iterator<char>(dec), std::istreambuf_iterator<char>());
        return !dec.bad();
    } catch (const Poco::Exception&) {
        return false;
    }
}

// Line length 0 keeps the output on one line, as a JSON string value needs; close() writes the
// final padding.
std::string encodeBase64(const std::string& bytes) {
    std::ostringstream out;
    Poco::Base64Encoder enc(out);
    enc.rdbuf()->setLineLength(0);
    enc.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    enc.close();
    return out.str();
}

} // namespace

ServiceEndpoint::ServiceEndpoint(Lookup lookup) : _lookup(std::move(lookup)) {}

ServiceEndpoint::~ServiceEndpoint() {
    stop();
}

// Creates the directory, binds the socket inside it and starts the accept thread. On failure,
// error names the cause and no thread runs.
bool ServiceEndpoint::start(const std::string& dir, std::string& error) {
    try {
        Poco::File(dir).createDirectories();
    } catch (const Poco::Exception& e) {
        error = dir + ": " + e.displayText();
        return false;
    }
    _path = dir + "/" + kSocketName;
    _listenFd = Net::listenUnix(_path, kBacklog, error);
    if (_listenFd < 0)
        return false;
    _thread = std::thread([this] { _run(); });
    return true;
}

// Joins the accept thread before closing the listening socket, so the loop never polls a closed
// descriptor. Busy fillers are closed and the socket file is removed so that a later start() can
// bind the same path.
void ServiceEndpoint::stop() {
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    _setBusy(false);
    if (_listenFd >= 0) {
        ::close(_listenFd);
        _listenFd = -1;
        ::unlink(_path.c_str());
    }
}

std::vector<std::string> ServiceEndpoint::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

void ServiceEndpoint::resetRequests() {
    std::lock_guard<std::mutex> lock(_mutex);
    _requests.clear();
}

// Arms one fault from JSON members. "fault" must be one of kKinds, where the empty kind arms only
// slowMs or nothing. A count above zero limits how many matching requests see the fault, and
// "method" restricts it to one method. "busy" only fills the queue, optionally for busyMs, and
// leaves the armed fault unchanged; any other kind ends busy and replaces the previous fault.
bool ServiceEndpoint::setFaults(const Poco::JSON::Object& values, std::string& error) {
    static const char* const kKinds[] = {"",          "errorObject",     "errorNoCode", "bareError",
                                         "malformed", "noResultNoError", "nullResult",  "nonObject",
                                         "result",    "padTo",           "busy",        "broken",
                                         "empty",     "brokenMidway"};
    Faults f;
    try {
        f.fault = values.optValue<std::string>("fault", "");
        f.method = values.optValue<std::string>("method", "");
        f.code = values.optValue<int>("code", -1);
        f.size = values.optValue<int>("size", 2048);
        f.count = values.optValue<int>("count", -1);
        f.slowMs = values.optValue<int>("slowMs", 0);
        if (values.has("result"))
            f.result = values.get("result");
    } catch (const Poco::Exception& e) {
        error = "bad service fault: " + e.displayText();
        return false;
    }
    bool known = false;
    for (const char* k : kKinds)
        known = known || f.fault == k;
    if (!known) {
        error = "unknown service fault: " + f.fault;
        return false;
    }
    // With busyMs 0 or absent, _busyUntil is 0 and the queue stays full until another setFaults()
    // or stop().
    if (f.fault == "busy") {
        const int busyMs = values.optValue<int>("busyMs", 0);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _busyUntil = busyMs > 0 ? nowMs() + busyMs : 0;
        }
        _setBusy(true);
        return true;
    }
    _setBusy(false);
    std::lock_guard<std::mutex> lock(_mutex);
    _faults = f;
    return true;
}

// Off closes every filler connection. On marks the endpoint busy so that _run stops accepting,
// then connects to its own socket until the kernel refuses, which leaves the backlog full for real
// clients.
void ServiceEndpoint::_setBusy(bool busy) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!busy) {
        for (int fd : _fillers)
            ::close(fd);
        _fillers.clear();
        _busy = false;
        return;
    }
    _busy = true;
    // Stop accepting and fill the listen queue with connections of our own,
    // until a further connect is refused for want of room.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, _path.c_str(), sizeof addr.sun_path - 1);
    // At most 256 fillers; the non-blocking connect fails once the queue has no room, which ends
    // the loop.
    for (int i = 0; i < 256; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            break;
        }
        _fillers.push_back(fd);
    }
}

// While busy, the loop only polls every 10 ms for the busy deadline. Otherwise it waits up to 20
// ms for a client and serves each one on its own detached thread.
void ServiceEndpoint::_run() {
    while (!_stop) {
        if (_busy) {
            int64_t until;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                until = _busyUntil;
            }
            if (until != 0 && nowMs() >= until)
                _setBusy(false);
            sleepMs(10);
            continue;
        }
        if (!Net::waitReadable(_listenFd, 20))
            continue;
        // Busy may have been switched on during the wait; accepting now would take a filler off
        // the queue.
        if (_busy)
            continue;
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            std::thread([this, fd] { _serve(fd); }).detach();
    }
}

void ServiceEndpoint::_serve(int fd) {
    if (_breakNow(fd)) {
        // Closing with the request unread makes the client's read fail.
        ::close(fd);
        return;
    }
    // Read until the bytes form one JSON value, the client ends, or it
    // stops sending for a while (a request that never parses).
    std::string request;
    const int64_t until = nowMs() + kRequestMs;
    bool complete = false;
    while (!complete && nowMs() < until && request.size() < kMaxRequest) {
        // The first byte may take until the overall deadline; after that, a pause of kQuietMs ends
        // reading. A client that sends half a request and waits a second gets the answer to what
        // arrived, normally a parse error.
        const int wait = request.empty() ? static_cast<int>(until - nowMs()) : kQuietMs;
        if (!Net::waitReadable(fd, wait))
            break;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        request.append(buf, static_cast<std::size_t>(n));
        // The request counts as complete as soon as the bytes so far parse as JSON ending in '}'.
        complete = _parses(request);
    }
    if (request.empty()) {
        // Fillers of a busy queue and clients that left: nothing to answer.
        ::close(fd);
        return;
    }
    {
        // Every non-empty request is logged for requests(), including ones that then get a fault
        // or an error.
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(request);
    }
    // An empty response (the "empty" fault) sends nothing; shutdown then signals end of stream
    // before close.
    const std::string response = _respond(request);
    if (!response.empty())
        Net::sendAll(fd, response);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

// The cheap check on the last non-blank character skips a full parse of most partial chunks. Only
// a JSON object can pass, e.g. "{...}\r\n".
bool ServiceEndpoint::_parses(const std::string& text) {
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    if (last == std::string::npos || text[last] != '}')
        return false;
    try {
        Poco::JSON::Parser parser;
        parser.parse(text);
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

// Decides whether the "broken" fault hits this connection. The request is peeked with MSG_PEEK for
// up to kQuietMs, so the bytes stay queued if it does not. Its method then goes through
// _takeFault, which applies the method filter and counts this request against count.
bool ServiceEndpoint::_breakNow(int fd) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_faults.fault != "broken")
            return false;
    }
    // Look at the request without taking it off the socket.
    std::string seen;
    const int64_t until = nowMs() + kQuietMs;
    while (nowMs() < until && !_parses(seen)) {
        if (!Net::waitReadable(fd, 20))
            continue;
        std::string buf(65536, '\0');
        const ssize_t n = ::recv(fd, &buf[0], buf.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n <= 0)
            break;
        // Each peek returns everything queued so far, so seen is replaced, not appended to.
        seen.assign(buf.data(), static_cast<std::size_t>(n));
    }
    std::string method;
    try {
        Poco::JSON::Parser parser;
        method = parser.parse(seen).extract<Poco::JSON::Object::Ptr>()->optValue<std::string>(
            "method", "");
    } catch (const Poco::Exception&) {
    }
    Faults f;
    return _takeFault(method, f) && f.fault == "broken";
}

// Copies the armed fault into out when it applies to method. Nothing is armed when both the kind
// and slowMs are empty, and a method filter must match exactly. With count 2, the first matching
// request leaves 1 and the second clears the fault; a count of 0 or below never runs out.
bool ServiceEndpoint::_takeFault(const std::string& method, Faults& out) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_faults.fault.empty() && _faults.slowMs == 0)
        return false;
    if (!_faults.method.empty() && _faults.method != method)
        return false;
    out = _faults;
    if (_faults.count > 0 && --_faults.count == 0)
        _faults = Faults();
    return true;
}

// Builds the reply text. A parse or envelope error is set first; an armed fault may then delay,
// return fixed text or replace the answer. The method runs only when no answer exists yet, and
// every JSON answer gets id "1" and jsonrpc "2.0".
std::string ServiceEndpoint::_respond(const std::string& request) {
    Poco::JSON::Object::Ptr req;
    try {
        Poco::JSON::Parser parser;
        req = parser.parse(request).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception&) {
        req = nullptr;
    }
    std::string method;
    Poco::JSON::Object::Ptr answer;
    if (!req) {
        answer = errorObject(-32700, "Parse error");
    } else {
        method = req->optValue<std::string>("method", "");
        Poco::JSON::Object::Ptr params = req->getObject("params");
        // An envelope needs jsonrpc "2.0", a non-empty method and a params object.
        if (req->optValue<std::string>("jsonrpc", "") != "2.0" || method.empty() || !params)
            answer = errorObject(-32600, "Invalid Request");
    }

    Faults f;
    const bool faulty = _takeFault(method, f);
    // slowMs delays every kind, including the plain delay armed with an empty kind.
    if (faulty)
        sleepMs(f.slowMs);
    if (faulty && !f.fault.empty()) {
        const std::string& k = f.fault;
        // These kinds return fixed text at once, without the id and jsonrpc members added below.
        if (k == "empty")
            return std::string();
        if (k == "malformed")
            return R"({"id":"1","jsonrpc":"2.0","result":"OK)";
        if (k == "noResultNoError")
            return R"({"id":"1","jsonrpc":"2.0"})";
        if (k == "nullResult")
            return R"({"id":"1","jsonrpc":"2.0","result":null})";
        if (k == "nonObject")
            return R"(["OK"])";
        if (k == "bareError")
            return R"({"error":)" + std::to_string(f.code) + R"(,"id":"1","jsonrpc":"2.0"})";
        if (k == "errorNoCode")
            return R"({"error":{"message":"failure"},"id":"1","jsonrpc":"2.0"})";
        if (k == "errorObject")
            answer = errorObject(f.code, "failure");
        else if (k == "result")
            answer = resultObject(f.result);
    }
    if (!answer) {
        try {
            // Methods throw on missing or mistyped params, which becomes the -32602 error here.
            answer = _call(method, *req->getObject("params"));
        } catch (const Poco::Exception& e) {
            answer = errorObject(-32602, "Invalid params: " + e.displayText());
        }
    }
    answer->set("id", "1");
    answer->set("jsonrpc", "2.0");
    std::string text = compact(answer);
    // Example: if the answer with an empty padding member is 100 bytes and size is 2048, padding
    // gets 1948 'x' characters, giving exactly 2048 bytes. A size of 100 or less leaves padding
    // empty.
    if (faulty && f.fault == "padTo") {
        // Pad with a member of its own to exactly the asked size.
        answer->set("padding", std::string());
        const std::size_t bare = compact(answer).size();
        if (static_cast<std::size_t>(f.size) > bare)
            answer->set("padding", std::string(static_cast<std::size_t>(f.size) - bare, 'x'));
        text = compact(answer);
    }
    // Half the text, e.g. 40 of 80 bytes, leaves the client with an unfinished JSON value.
    if (faulty && f.fault == "brokenMidway")
        return text.substr(0, text.size() / 2);
    return text;
}

// Runs one SCAN.* method for a printer that has a scanner, holding the printer mutex throughout so
// that versions and replies stay consistent with settings changes.
Poco::JSON::Object::Ptr ServiceEndpoint::_scan(Printer& printer, const std::string& method,
                                               const Poco::JSON::Object& params) {
    std::lock_guard<std::mutex> lock(printer.mutex());
    PrinterSettings& s = printer.settings();
    if (!s.scanner)
        return errorObject(-4, "no scanner");
    if (method == "SCAN.Version")
        return resultObject(s.scannerVersion);
    if (method == "SCAN.FirmwareUpdate") {
        // The file is read where the service runs: this machine.
        std::ifstream in(params.getValue<std::string>("path"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FirmwareImage image;
        std::string why;
        // After reading to the end, good() is false, so an empty file counts as unreadable, just
        // like a missing one.
        if (!in.good() && bytes.empty())
            return errorObject(-5, "cannot read the firmware file");
        if (!FirmwareImage::parse(bytes, image, why) || image.kind != "scanner")
            return errorObject(-5, "not a scanner firmware image");
        // A later SCAN.Version reports this new version.
        s.scannerVersion = image.version;
        return resultObject(std::string("OK"));
    }
    if (method == "SCAN.SendCommand") {
        const std::string command = params.getValue<std::string>("command");
        std::string bytes;
        if (command.compare(0, 7, "base64:") != 0 || !decodeBase64(command.substr(7), bytes))
            return errorObject(-32602, "command is not base64");
        printer.recorder().addCommand("service", "SCAN " + bytes);
        ScanReply reply;
        // By default "#GV" gets the scanner version and every other command gets "OK" with code 1.
        // A scanReplies entry keyed by the decoded bytes replaces code, data and encoding.
        reply.data = bytes == "#GV" ? s.scannerVersion : std::string("OK");
        auto fixed = s.scanReplies.find(bytes);
        if (fixed != s.scanReplies.end())
            reply = fixed->second;
        Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
        o->set("code", reply.code);
        o->set("data", reply.encode ? "base64:" + encodeBase64(reply.data) : reply.data);
        return resultObject(o);
    }
    if (method == "SCAN.Acquire") {
        // Small stand-in images that name what was asked for.
        const std::string options = params.getValue<std::string>("options");
        Poco::JSON::Object::Ptr images = new Poco::JSON::Object;
        // images is a comma-separated list. Only TOP, BOTTOM, TOP_IR and BOTTOM_IR get an entry,
        // each the Base64 of its name, the printer name and options.
        std::istringstream names(params.getValue<std::string>("images"));
        for (std::string name; std::getline(names, name, ',');) {
            if (name == "TOP" || name == "BOTTOM" || name == "TOP_IR" || name == "BOTTOM_IR")
                images->set(name, "base64:" + encodeBase64(name + " " + s.name + " " + options));
        }
        Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
        o->set("images", images);
        return resultObject(o);
    }
    return errorObject(-32601, "Method not found");
}

// Runs a checked method against the printer named by the params member "device". Settings are read
// once under the printer mutex, which is then released, so later steps use this snapshot of
// service, reachability and session.
Poco::JSON::Object::Ptr ServiceEndpoint::_call(const std::string& method,
                                               const Poco::JSON::Object& params) {
    const std::string device = params.optValue<std::string>("device", "");
    Printer* printer = _lookup(device);
    const int64_t now = nowMs();
    bool served = false;
    bool reachable = false;
    uint16_t held = 0;
    if (printer) {
        std::lock_guard<std::mutex> lock(printer->mutex());
        served = printer->settings().service;
        reachable = printer->reachable(now);
        held = printer->settings().session;
    }
    // A device that is not found and one with service off give the same error.
    if (!served)
        return errorObject(-32000, "unknown device '" + device + "'");
    CommandInterpreter interpreter(*printer);

    // Answered even while the printer is unreachable, with the offline state; a non-empty
    // serviceState overrides the evaluation.
    if (method == "SUPERVISION.GetState") {
        std::lock_guard<std::mutex> lock(printer->mutex());
        const std::string fixed = printer->settings().serviceState;
        if (!fixed.empty())
            return resultObject(fixed);
        return resultObject(reachable ? StateEvaluator::evaluate(printer->status(now))
                                      : StateEvaluator::offline());
    }
    const bool scan = method.compare(0, 5, "SCAN.") == 0;
    if (!scan && method != "CMD.SendCommand" && method != "CMD.GetStatus" &&
        method != "CMD.Reserve" && method != "CMD.Release" && method != "CMD.ResetCom")
        return errorObject(-32601, "Method not found");
    if (!reachable)
        return errorObject(-2, "printer offline");
    if (scan)
        return _scan(*printer, method, params);

    if (method == "CMD.GetStatus")
        return resultObject(interpreter.serviceStatus());
    // Reserve, Release, ResetCom and SendCommand all need an integer session; getValue throws
    // otherwise, which _respond reports as invalid params.
    const int session = params.getValue<int>("session");
    if (method == "CMD.Reserve") {
        std::lock_guard<std::mutex> lock(printer->mutex());
        uint16_t& current = printer->settings().session;
        if (current != 0 && current != session)
            return errorObject(-11, "printer reserved by another session");
        // Only the low 16 bits are granted, e.g. 65541 gives 5; a session of 0 asks for a random
        // one between 10 and 30009.
        int granted = session & 0xFFFF;
        if (granted == 0)
            granted = 10 + std::rand() % 30000;
        current = static_cast<uint16_t>(granted);
        return resultObject(std::to_string(granted));
    }
    // ResetCom clears any reservation; Release refuses one held by another session.
    if (method == "CMD.Release" || method == "CMD.ResetCom") {
        std::lock_guard<std::mutex> lock(printer->mutex());
        uint16_t& current = printer->settings().session;
        if (method == "CMD.Release" && current != 0 && current != session)
            return errorObject(-10, "printer reserved by another session");
        current = 0;
        return resultObject(std::string("OK"));
    }

    // CMD.SendCommand: the framed command in Base64.
    const std::string command = params.getValue<std::string>("command");
    const int timeout = params.optValue<int>("timeout", 30000);
    std::string frame;
    if (command.compare(0, 7, "base64:") != 0 || !decodeBase64(command.substr(7), frame))
        return errorObject(-32602, "command is not base64");
    // The connection and bytes are recorded before the frame check, so rejected frames still show
    // up.
    printer->recorder().addConnection("service");
    printer->recorder().addBytes("service", frame.data(), frame.size());
    // A frame is ESC, the command, then CR; "\x1BRtp\r" runs as "Rtp".
    if (frame.size() < 2 || frame.front() != '\x1B' || frame.back() != '\r')
        return errorObject(-32602, "command is not framed");
    // A session of 0 passes only when nobody holds the printer.
    if (held != 0 && held != session)
        return errorObject(-10, "printer reserved by another session");
    const Reply reply = interpreter.execute(frame.substr(1, frame.size() - 2), "service");
    if (reply.silent || reply.hangUp) {
        // A silent printer costs the caller the timeout, capped at 5 s; a timeout of 0 or less
        // counts as 30000 and so also waits 5 s.
        sleepMs(std::min(timeout > 0 ? timeout : 30000, 5000));
        return errorObject(-3, "printer does not answer");
    }
    sleepMs(reply.delayMs);
    return resultObject(reply.text);
}

} // namespace printersim
