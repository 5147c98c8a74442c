#pragma once

#include <cstddef>
#include <string>

namespace qorvan {

/// Reads the whole regular file at path into bytes, behind offset bytes of
/// room that the caller may fill (bytes.size() is offset + the file's
/// size), with capacity for tail more bytes. False, and bytes empty, when
/// the path cannot be opened, is not a regular file (a directory, a FIFO, a
/// device), cannot be read, or its bytes do not fit in memory.
bool readFileBytes(const std::string& path, std::string& bytes, std::size_t offset = 0,
                   std::size_t tail = 0);

} // namespace qorvan
