/*
 * Writes results either as text on stdout with messages on stderr, or as JSON objects on stdout;
 * it also turns arbitrary bytes into UTF-8 that a JSON parser accepts.
 */
#include "Output.h"

#include <Poco/UTF8Encoding.h>

#include <cstdio>
#include <iostream>

void Output::printJson(const Poco::JSON::Object::Ptr& object) const {
    object->stringify(std::cout);
    std::cout << std::endl;
}

int Output::fail(int exitStatus, const std::string& message, const std::string& printer) const {
    if (_json) {
        Poco::JSON::Object::Ptr error = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
        error->set("code", exitStatus);
        error->set("message", text(message));
        Poco::JSON::Object::Ptr result = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
        // The "printer" member is left out when no printer was given.
        if (!printer.empty())
            result->set("printer", text(printer));
        result->set("error", error);
        printJson(result);
    } else {
        // Flushing stdout first keeps earlier output ahead of the message when both streams go to
        // one terminal.
        std::cout.flush();
        std::fprintf(stderr, "qorvanctl: %s\n", message.c_str());
    }
    return exitStatus;
}

void Output::warn(const std::string& message) const {
    // In JSON mode warnings are dropped so stdout keeps one object; the exit status still reports
    // the failure.
    if (!_json) {
        std::cout.flush();
        std::fprintf(stderr, "qorvanctl: %s\n", message.c_str());
    }
}

std::string Output::text(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 0;
    bool valid = true;
    while (pos < bytes.size() && valid) {
        const unsigned char lead = data[pos];
        // Sequence length comes from the lead byte; accepting only leads 0xC2 to 0xF4 rules out
        // bytes that never start a valid sequence, and isLegal checks the rest.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        valid = (lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4)) && pos + length <= bytes.size() &&
                Poco::UTF8Encoding::isLegal(data + pos, static_cast<int>(length));
        pos += length;
    }
    if (valid)
        return bytes;
    // If any byte is invalid, the whole string is read as Latin-1: 0xE9 becomes 0xC3 0xA9, and
    // ASCII is kept as it is.
    std::string latin1;
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            latin1 += static_cast<char>(c);
        } else {
            latin1 += static_cast<char>(0xC0 | (c >> 6));
            latin1 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return latin1;
}
