#pragma once

#include "qorvan/qorvan.h"

#include <string>

/// One printer opened by qorvanctl: found by its name or identifier among
/// the printers that the library lists, opened with qorvan_open and closed
/// on destruction.
class PrinterHandle {
public:
    enum Result {
        Opened,     ///< the handle is usable
        NotFound,   ///< no printer has that name or identifier
        OpenFailed, ///< the printer is listed but cannot be opened
        ListFailed, ///< the library could not list the printers
    };

    PrinterHandle() = default;
    ~PrinterHandle();

    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;

    /// Looks the printer up (exact name first, then identifier without
    /// regard to case) and opens it.
    Result open(const std::string& printer, bool supervised);

    qorvan_handle_t get() const { return _handle; }

    /// The printer's name (UTF-8) once found.
    const std::string& name() const { return _name; }

    /// A listed printer's name in UTF-8, the one form in which qorvanctl
    /// shows and compares names.
    static std::string nameOf(const qorvan_device_t& device);

private:
    qorvan_handle_t _handle = nullptr;
    std::string _name;
};
