/*
 * Builds and checks firmware image files. An image is a magic first line, key=value header lines
 * ended by an empty line, then a payload whose size and CRC-32 are recorded in the header. make
 * generates a deterministic payload and writes the header from it. parse reads the header into a
 * map, then checks kind, version, checksum, declared size and CRC before keeping the payload.
 */
#include "FirmwareImage.h"

#include <Poco/Checksum.h>
#include <Poco/NumberParser.h>

#include <cstdio>
#include <map>

namespace printersim {

namespace {

const char kMagic[] = "QORVAN-FIRMWARE 1";

// Eight uppercase hex digits. parse compares this text exactly, so a crc32 field in lowercase
// fails.
std::string crcText(const std::string& payload) {
    Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
    crc.update(payload.data(), static_cast<unsigned>(payload.size()));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(crc.checksum()));
    return buf;
}

} // namespace

std::string FirmwareImage::make(const std::string& kind, const std::string& version,
                                const std::string& checksum, const std::string& model,
                                std::size_t payloadSize) {
    std::string payload;
    payload.reserve(payloadSize);
    // The seed mixes in payloadSize, so images of different sizes differ. Each step multiplies and
    // adds on 32 bits and keeps the top byte; the same arguments always give the same bytes.
    uint32_t x = 0x12345678u ^ static_cast<uint32_t>(payloadSize);
    for (std::size_t i = 0; i < payloadSize; ++i) {
        x = x * 1664525u + 1013904223u;
        payload.push_back(static_cast<char>(x >> 24));
    }
    std::string out = std::string(kMagic) + "\n";
    out += "kind=" + kind + "\n";
    out += "version=" + version + "\n";
    out += "checksum=" + checksum + "\n";
    // With an empty model the line is left out, and parse then reads model as empty.
    if (!model.empty())
        out += "model=" + model + "\n";
    out += "size=" + std::to_string(payloadSize) + "\n";
    out += "crc32=" + crcText(payload) + "\n\n";
    out += payload;
    return out;
}

bool FirmwareImage::parse(const std::string& bytes, FirmwareImage& out, std::string& error) {
    std::size_t pos = 0;
    std::map<std::string, std::string> fields;
    bool first = true;
    for (;;) {
        std::size_t eol = bytes.find('\n', pos);
        // No newline, or a header line over 256 bytes, ends the scan, so a non-image is not
        // searched to its end.
        if (eol == std::string::npos || eol - pos > 256) {
            error = "no header";
            return false;
        }
        std::string line = bytes.substr(pos, eol - pos);
        pos = eol + 1;
        if (first) {
            // The first line must equal the magic exactly; a CR before the newline fails.
            if (line != kMagic) {
                error = "not an image";
                return false;
            }
            first = false;
            continue;
        }
        if (line.empty())
            break;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "bad header line";
            return false;
        }
        // A repeated key overwrites the earlier value and does not count again toward the limit of
        // 32.
        fields[line.substr(0, eq)] = line.substr(eq + 1);
        if (fields.size() > 32) {
            error = "header too long";
            return false;
        }
    }
    // operator[] yields an empty value for absent keys, so missing fields read as empty. On any
    // failure below, out is already partly filled.
    out.kind = fields["kind"];
    out.version = fields["version"];
    out.checksum = fields["checksum"];
    out.model = fields["model"];
    if (out.kind != "printer" && out.kind != "lcd" && out.kind != "scanner") {
        error = "unknown kind";
        return false;
    }
    if (out.version.empty() || out.checksum.empty()) {
        error = "no version";
        return false;
    }
    Poco::UInt64 size = 0;
    // The declared size must equal the bytes after the empty line exactly; a missing or
    // non-numeric size also fails.
    if (!Poco::NumberParser::tryParseUnsigned64(fields["size"], size) ||
        size != bytes.size() - pos) {
        error = "size mismatch";
        return false;
    }
    out.payload = bytes.substr(pos);
    if (crcText(out.payload) != fields["crc32"]) {
        error = "crc mismatch";
        return false;
    }
    return true;
}

} // namespace printersim
