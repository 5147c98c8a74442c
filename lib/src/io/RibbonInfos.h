#pragma once

#include "core/QorvanKeyValueBuffer.h"

#include <cstdint>
#include <string>

namespace qorvan {

/// The ribbon in a printer. A new record has type -1, other numbers 0 and
/// empty texts.
struct RibbonInfos {
    /// Value name of the cached record in the printer data store.
    static constexpr const char* kCacheName = "RibbonInfos";

    std::string description;
    std::string zone;
    int32_t type = -1;
    int32_t capacity = 0;
    int32_t remaining = 0;
    int32_t progress = 0;
    std::string productCode;
    int32_t batchNumber = 0;
    std::string buildAt;
    std::string serialNumber;
    std::string internalCode;

    /// Takes the lines of an "Rrt;all" reply: "key value" per line, lines
    /// separated by LF (a CR before it is dropped). Unknown keys and keys
    /// without a value change nothing.
    void parseReply(const std::string& reply);

    /// An instant in seconds since 1970-01-01 00:00:00 UTC as
    /// "%Y-%m-%dT%H:%M:%S GMT"; empty when it cannot be written.
    static std::string dateText(int64_t seconds);

    void toRecord(qorcore::QorvanKeyValueBuffer& record) const;
    void fromRecord(const qorcore::QorvanKeyValueBuffer& record);
};

} // namespace qorvan
