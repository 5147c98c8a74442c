/*
 * Holds one session's scan settings in _settings, keyed by setting number and starting from width,
 * height and dpi defaults. On construction it asks the device, inside a locked session, for card
 * offset, length and speed. scanCommand then puts those three into the scan command, and
 * optionsText lists every named setting as NAME=value.
 */
#include "scan/ScanSession.h"

#include "io/DecimalText.h"
#include "io/QorConnection.h"
#include "io/SessionLocker.h"

#include <cctype>
#include <cstring>

namespace qorvan {

namespace {

// Indexed by setting key 0 to 5; settingName returns null for any other key.
const char* const kSettingNames[] = {"WIDTH",       "HEIGHT",      "DPI",
                                     "CARD_OFFSET", "CARD_LENGTH", "CARD_SPEED"};
const char* const kImageNames[] = {"TOP", "BOTTOM", "TOP_IR", "BOTTOM_IR"};

// Reads " digits" at i; false when there is no space followed by a digit.
bool readNumber(const std::string& text, std::size_t& i, int& value) {
    if (i >= text.size() || text[i] != ' ')
        return false;
    const std::size_t from = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == from)
        return false;
    value = DecimalText::toInt32(text.substr(from, i - from));
    return true;
}

} // namespace

ScanSession::ScanSession(QorConnection* connection) : _connection(connection) {
    _settings = {{Width, 540}, {Height, 860}, {Dpi, 600}};
    readScanParameters();
}

ScanSession::~ScanSession() = default;

const char* ScanSession::settingName(int key) {
    return key >= 0 && key < 6 ? kSettingNames[key] : nullptr;
}

const char* ScanSession::imageName(int key) {
    return key >= 0 && key < 4 ? kImageNames[key] : nullptr;
}

bool ScanSession::parseScanParameters(const std::string& reply, int& offset, int& length,
                                      int& speed) {
    // A reply is accepted when it starts with 'E' or 'D' and is followed by three space-separated
    // numbers. For example, "E 10 200 3" gives offset 10, length 200 and speed 3, and any text
    // after the third number is ignored.
    if (reply.empty() || (reply[0] != 'E' && reply[0] != 'D'))
        return false;
    std::size_t i = 1;
    int values[3] = {0, 0, 0};
    for (int& v : values)
        if (!readNumber(reply, i, v))
            return false;
    offset = values[0];
    length = values[1];
    speed = values[2];
    return true;
}

void ScanSession::readScanParameters() {
    // The device is skipped when all three card settings are already known, so a repeated call
    // sends no command.
    if (!_connection ||
        (_settings.count(CardOffset) && _settings.count(CardLength) && _settings.count(CardSpeed)))
        return;
    SessionLocker locker(*_connection, SessionLocker::kSession, SessionLocker::kTimeoutMs);
    if (!locker.hasSession())
        return;
    // The 33rd byte stays zero, so a reply filling all 32 bytes is still a terminated string.
    char reply[33] = {};
    if (_connection->sendCommand("Rscan", reply, 32, 30000) <= 0)
        return;
    int values[3] = {0, 0, 0};
    if (!parseScanParameters(reply, values[0], values[1], values[2]))
        return;
    for (int k = 0; k < 3; ++k)
        _settings.emplace(CardOffset + k, values[k]);
}

int ScanSession::sendModuleCommand(const char* command, char* reply, int replySize) {
    if (!command || !reply)
        return -1;
    return sendModuleCommand(command, static_cast<int>(std::strlen(command)), reply, replySize);
}

std::string ScanSession::scanCommand() const {
    auto offset = _settings.find(CardOffset);
    auto length = _settings.find(CardLength);
    auto speed = _settings.find(CardSpeed);
    if (offset == _settings.end() || length == _settings.end() || speed == _settings.end())
        return "Sscan";
    // Offset 10, length 200 and speed 3 give "Sscan;10;200;3".
    return "Sscan;" + std::to_string(offset->second) + ";" + std::to_string(length->second) + ";" +
           std::to_string(speed->second);
}

std::string ScanSession::optionsText() const {
    std::string text;
    for (const auto& setting : _settings) {
        const char* name = settingName(setting.first);
        // Keys without a name are left out of the text.
        if (!name)
            continue;
        if (!text.empty())
            text += ',';
        text += name;
        text += '=';
        text += std::to_string(setting.second);
    }
    return text;
}

} // namespace qorvan
