#pragma once

#include "io/Device.h"
#include "io/system/Spooler.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvan {

using DeviceList = std::vector<std::shared_ptr<Device>>;

/// Every spooler printer whose driver name is a catalogue model, in the
/// spooler's order, each with its identifier (created and stored the first
/// time the printer is seen). Empty when a spooler listing fails.
DeviceList enumerateDevices();
DeviceList enumerateDevices(sys::Spooler& spooler);

/// enumerateDevices, keeping only the devices of the given models (every
/// device when the list is empty), in order.
DeviceList getDevices(const std::vector<int32_t>& models);

/// Creates a new identifier for the printer, stores it as its "PrinterID"
/// and returns it; empty when it could not be stored.
std::string makePrinterId(const sys::PrinterRecord& printer);
std::string makePrinterId(sys::Spooler& spooler, const sys::PrinterRecord& printer);
/// makePrinterId for several printers, stored together (one durable write
/// where the spooler keeps all printers' data in one file); an identifier
/// is empty where it was not stored.
std::vector<std::string> makePrinterIds(sys::Spooler& spooler,
                                        const std::vector<sys::PrinterRecord>& printers);

/// The identifier of a printer name at a time (seconds since 1970): the
/// RIPEMD-160 digest of the UTF-16LE bytes of name and decimal time, as 40
/// upper-case hexadecimal digits; empty when no digest is available.
std::string printerIdOf(const std::u16string& name, int64_t seconds);

/// The largest listing accepted from the spooler; a larger size counts as a
/// failed allocation.
constexpr std::size_t kMaxListingBytes = 64u << 20;

} // namespace qorvan
