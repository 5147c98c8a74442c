#pragma once

#include "core/QorvanKeyValueBuffer.h"

#include <cstdint>
#include <string>

namespace qorvan {

/// Card counters and cleaning history of a printer. A new record is all 0.
struct CleaningInfos {
    /// Value name of the cached record in the printer data store.
    static constexpr const char* kCacheName = "CleaningInfos";

    int32_t totalCardCount = 0;
    int32_t cardCount = 0;
    int32_t cardCountBeforeWarning = 0;
    int32_t cardCountBeforeWarrantyLost = 0;
    int32_t cardCountAtLastCleaning = 0;
    int32_t regularCleaningCount = 0;
    int32_t advancedCleaningCount = 0;
    bool printHeadUnderWarranty = false;

    /// Reads an "Rco;s;1" reply: exactly two decimal numbers, each followed
    /// by one space. False for anything else.
    static bool parseWarrantyCounters(const std::string& reply, int64_t& a, int64_t& b);
    /// Reads an "Rco;r" reply: exactly one decimal number and one space.
    static bool parseCleaningCounter(const std::string& reply, int64_t& count);

    void toRecord(qorcore::QorvanKeyValueBuffer& record) const;
    void fromRecord(const qorcore::QorvanKeyValueBuffer& record);
};

} // namespace qorvan
