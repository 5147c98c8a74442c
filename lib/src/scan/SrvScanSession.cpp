/*
 * Drives the scanner module through the print service, sending each operation as one named request
 * with the printer's display name as the device. Binary data crosses the service as text marked by
 * a "base64:" prefix, both for module commands and replies and for acquired images.
 * sendModuleCommand and acquire check the shape of the result before using it, and acquire decodes
 * every image before it replaces any stored one.
 */
#include "scan/SrvScanSession.h"

#include "core/LogStream.h"
#include "io/Base64.h"
#include "io/ConnectionIo.h"
#include "io/QorConnection.h"
#include "io/QorService.h"

#include <Poco/JSON/Object.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace qorvan {

namespace {

const char* const kPrefix = "base64:";
constexpr std::size_t kPrefixLength = 7;

// A text shorter than the prefix compares unequal, so "base64" alone is no match.
bool hasPrefix(const std::string& text) {
    return text.compare(0, kPrefixLength, kPrefix) == 0;
}

// Null whenever the value holds anything but a JSON object pointer, so callers test one pointer
// instead of handling a failed extraction.
Poco::JSON::Object::Ptr objectOf(const Poco::Dynamic::Var& value) {
    if (value.type() != typeid(Poco::JSON::Object::Ptr))
        return nullptr;
    return value.extract<Poco::JSON::Object::Ptr>();
}

std::string narrowName(const std::wstring& name) {
    std::string out;
    out.reserve(name.size());
    // Each wide character keeps only what fits a char, so a plain ASCII name comes through
    // unchanged.
    for (wchar_t c : name)
        out.push_back(static_cast<char>(c));
    return out;
}

} // namespace

SrvScanSession::SrvScanSession(QorConnection* connection, QorService* service)
    : ScanSession(connection), _service(service ? *service : QorService::instance()) {
    if (connection)
        _device = narrowName(connection->io()->displayName());
}

SrvScanSession::~SrvScanSession() = default;

std::string SrvScanSession::version() {
    std::string result;
    if (_service.sendRequest(kTimeoutMs, result, "SCAN.Version", "s", "device", _device) != 0)
        return std::string();
    return result;
}

bool SrvScanSession::firmwareUpdate(const std::string& path) {
    std::string result;
    return _service.sendRequest(kFirmwareTimeoutMs, result, "SCAN.FirmwareUpdate", "ss", "device",
                                _device, "path", path) == 0 &&
           !result.empty();
}

int SrvScanSession::sendModuleCommand(const char* command, int length, char* reply, int replySize) {
    if (!command || length < 0 || !reply || replySize < 1)
        return -1;
    Poco::Dynamic::Var value;
    // The raw bytes may hold NULs, so they travel as prefixed Base64 text.
    const std::string encoded = kPrefix + base64Encode(command, static_cast<std::size_t>(length));
    if (_service.sendRequestForValue(kTimeoutMs, value, "SCAN.SendCommand", "ss", "device", _device,
                                     "command", encoded) != 0)
        return -1;
    auto result = objectOf(value);
    if (!result) {
        QOR_LOG_ERROR << "SCAN.SendCommand: the result is not an object";
        return -1;
    }
    int code = -1;
    try {
        const Poco::Dynamic::Var member = result->get("code");
        if (member.isInteger()) {
            const Poco::Int64 wide = member.convert<Poco::Int64>();
            // Clamps to the int range: a code of 5000000000 becomes INT_MAX and so passes the
            // check below.
            code = wide > INT_MAX ? INT_MAX : wide < INT_MIN ? INT_MIN : static_cast<int>(wide);
        }
    } catch (const Poco::Exception&) {
        code = -1;
    }
    // Zero or a negative code is returned without touching reply; only a positive code leads on to
    // the data.
    if (code < 1)
        return code;

    const Poco::Dynamic::Var data = result->get("data");
    if (!data.isString()) {
        QOR_LOG_ERROR << "SCAN.SendCommand: the result has no data text";
        return -1;
    }
    std::string bytes = data.extract<std::string>();
    // Data without the prefix is copied as the literal text.
    if (hasPrefix(bytes)) {
        std::string decoded;
        if (!base64Decode(bytes.substr(kPrefixLength), decoded)) {
            QOR_LOG_ERROR << "SCAN.SendCommand: the data is not Base64";
            return -1;
        }
        bytes.swap(decoded);
    }
    // One byte is kept for the terminator: with replySize 5 and 10 data bytes, 4 bytes are copied,
    // reply[4] is NUL and 4 is returned.
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(replySize) - 1, bytes.size());
    std::memcpy(reply, bytes.data(), n);
    reply[n] = '\0';
    return static_cast<int>(n);
}

bool SrvScanSession::acquire() {
    Poco::Dynamic::Var value;
    if (_service.sendRequestForValue(kAcquireTimeoutMs, value, "SCAN.Acquire", "sssd", "device",
                                     _device, "images", "TOP,TOP_IR,BOTTOM,BOTTOM_IR", "options",
                                     optionsText(), "eject", 0) != 0)
        return false;
    auto result = objectOf(value);
    Poco::JSON::Object::Ptr images;
    // A missing or non-object member leaves images null, which fails the call below.
    if (result && result->has("images") && result->isObject("images"))
        images = result->getObject("images");
    if (!images) {
        QOR_LOG_ERROR << "SCAN.Acquire: the result has no images";
        return false;
    }
    // Decode everything first: a malformed member leaves every image as it was.
    std::map<int, std::vector<unsigned char>> taken;
    for (int key = Top; key <= BottomIr; ++key) {
        const char* name = imageName(key);
        // An image the service leaves out, or sends without the prefix, is skipped, and its stored
        // copy stays as it was.
        if (!images->has(name))
            continue;
        const Poco::Dynamic::Var member = images->get(name);
        if (!member.isString()) {
            QOR_LOG_ERROR << "SCAN.Acquire: image " << name << " is not a text";
            return false;
        }
        const std::string text = member.extract<std::string>();
        if (!hasPrefix(text))
            continue;
        std::string decoded;
        if (!base64Decode(text.substr(kPrefixLength), decoded)) {
            QOR_LOG_ERROR << "SCAN.Acquire: image " << name << " is not Base64";
            return false;
        }
        taken[key].assign(decoded.begin(), decoded.end());
    }
    // Only images decoded in this call replace stored ones; swap hands over the buffers without
    // copying them.
    for (auto& image : taken)
        _images[image.first].swap(image.second);
    return true;
}

} // namespace qorvan
