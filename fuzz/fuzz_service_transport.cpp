// The service client end to end: a printer transport of the print service
// ("qorvan://PRINTER") talks to a service on a real local socket that
// answers every request with the fuzzed response. The response reaches the
// client's read loop, the JSON parse and the transport's readers of the
// status text, the state names, the session number and the command reply.
//
// Input: byte 0 picks the response form (0 the bytes as they are, 1 the
// bytes as a JSON string result, 2 the bytes as the result value), then the
// bytes.
#include "FuzzService.h"
#include "FuzzSupport.h"

#include "io/QorSrvConnectionIo.h"

#include <Poco/JSON/Object.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

std::string responseOf(uint8_t form, const std::string& bytes) {
    switch (form % 3) {
    case 0:
        return bytes;
    case 1: {
        Poco::JSON::Object object;
        object.set("jsonrpc", "2.0");
        object.set("id", "1");
        object.set("result", bytes);
        std::ostringstream out;
        object.stringify(out);
        return out.str();
    }
    default:
        return "{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":" + bytes + "}";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvan;
    fuzz::setUp();
    fuzz::FuzzService& service = fuzz::FuzzService::instance();
    if (size < 1)
        return 0;
    service.setResponse(
        responseOf(data[0], std::string(reinterpret_cast<const char*>(data + 1), size - 1)));
    QorSrvConnectionIo io("qorvan://Desk");
    io.readStatus(2000);
    int major = 0;
    int minor = 0;
    io.getState(major, minor, 2000);
    io.reserve(0, false);
    char reply[64];
    const int n = io.sendCommand("Rfv", reply, sizeof reply, 2000);
    if (n >= 0 && (n >= int(sizeof reply) || std::strlen(reply) != static_cast<size_t>(n)))
        fuzz::fail("the copied reply is not a terminated text of the returned length");
    io.release(false);
    return 0;
}
