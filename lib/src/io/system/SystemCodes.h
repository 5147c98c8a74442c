#pragma once

#include <cstdint>

namespace qorvan {
namespace sys {

/// The Windows error codes that the discovery logic tests for. Every seam
/// answers with these values so that the logic reads the same on all systems.
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorInvalidData = 13;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorInvalidPrinterName = 1801;
constexpr uint32_t kErrorServiceUnavailable = 1722; // the spooler cannot be reached

/// Registry and printer-data value types (the REG_* numbers).
enum class ValueType : uint32_t {
    None = 0,
    Sz = 1,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
};

/// The registry views of a 64-bit system.
enum class RegistryView { Bits64, Bits32 };

} // namespace sys
} // namespace qorvan
