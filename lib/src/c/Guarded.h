#pragma once

#include "core/LogStream.h"

#include <exception>
#include <new>
#include <utility>

namespace qorvan {

/// Runs the body of an interface function so that no exception crosses the
/// C interface: any exception becomes the failure result and an error
/// record naming the function.
template <typename Result, typename Body>
Result guarded(const char* function, Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        QOR_LOG_ERROR << function << ": out of memory";
    } catch (const std::exception& e) {
        QOR_LOG_ERROR << function << ": unexpected error: " << e.what();
    } catch (...) {
        QOR_LOG_ERROR << function << ": unexpected error";
    }
    return failure;
}

} // namespace qorvan
