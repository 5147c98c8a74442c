#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qorvan {
namespace fuzz {

/// Sets up what every target shares: the library log admits every record
/// (so that the records about bad input are formatted too) but writes
/// nowhere, and the library clock is virtual, so that the waits of the
/// command exchange cost nothing.
void setUp();

/// Stops the run with a message when a property of the parser fails.
[[noreturn]] void fail(const char* what);

/// Splits the input at its first occurrence of separator; without one,
/// everything is head and tail is empty.
void split(const uint8_t* data, std::size_t size, char separator, std::string& head,
           std::string& tail);

} // namespace fuzz
} // namespace qorvan
