/*
 * Serves spooler listings and per-printer data from in-memory containers. The three enum methods
 * share listing, which mimics the size-query-then-fill pattern and lets a ListingFault override
 * either call. open checks the printer list and access rules, then hands out a FakeSpoolerPrinter.
 * That printer reads and writes the spooler's _data map under its mutex, keyed by printer, key and
 * value name.
 */
#include "fakes/FakeSpooler.h"

#include "io/CodeUnits.h"
#include "io/system/Registry.h"

#include <cstring>

namespace qorvan {
namespace test {

namespace {

// Faults are checked in order. hugeSize beats all, firstError applies only to the size query
// (capacity 0), and secondError only to a filling call. For example, two records of 40 bytes give
// needed 80. Capacity 0 then returns insufficient buffer, and capacity 80 copies both. records is
// left untouched whenever an error is returned.
template <typename Record>
uint32_t listing(const std::vector<Record>& all, const FakeSpooler::ListingFault& fault,
                 std::size_t capacity, std::size_t& needed, std::vector<Record>& records) {
    needed = 0;
    for (const auto& record : all)
        needed += sys::listingBytes(record);
    if (fault.hugeSize) {
        // This is 2^40 bytes, the unallocatable size hugeSize asks for, paired with the error that
        // invites a retry at that size.
        needed = std::size_t(1) << 40;
        return sys::kErrorInsufficientBuffer;
    }
    if (capacity == 0 && fault.firstError) {
        needed = fault.firstNeeded;
        return fault.firstError;
    }
    if (capacity > 0 && fault.secondError)
        return fault.secondError;
    if (capacity < needed)
        return sys::kErrorInsufficientBuffer;
    records = all;
    return sys::kErrorSuccess;
}

} // namespace

class FakeSpoolerPrinter : public sys::SpoolerPrinter {
public:
    FakeSpoolerPrinter(FakeSpooler& spooler, std::u16string name, bool changes)
        : _spooler(spooler), _name(std::move(name)), _changes(changes) {}

    uint32_t getData(const std::u16string& key, const std::u16string& value, sys::ValueType& type,
                     void* buffer, uint32_t size, uint32_t& needed) override {
        std::lock_guard<std::mutex> lock(_spooler._mutex);
        auto it = _spooler._data.find({_name, key, value});
        if (it == _spooler._data.end())
            return sys::kErrorFileNotFound;
        type = it->second.type;
        needed = static_cast<uint32_t>(it->second.data.size());
        // A null buffer is a size query. It succeeds only for empty data, and otherwise returns
        // more-data with needed set, as does a short buffer.
        if (!buffer && needed == 0)
            return sys::kErrorSuccess;
        if (!buffer || size < needed)
            return sys::kErrorMoreData;
        if (needed)
            std::memcpy(buffer, it->second.data.data(), needed);
        return sys::kErrorSuccess;
    }

    uint32_t setData(const std::u16string& key, const std::u16string& value, sys::ValueType type,
                     const void* data, uint32_t size) override {
        std::lock_guard<std::mutex> lock(_spooler._mutex);
        // Handles opened for Read and the failWrites flag both refuse here. Nothing is then stored
        // or counted.
        if (!_changes || _spooler.failWrites)
            return sys::kErrorAccessDenied;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Overwrites any value at the same printer, key and name, copying size bytes from data.
        _spooler._data[{_name, key, value}] = {type, std::vector<uint8_t>(bytes, bytes + size)};
        ++_spooler._writes;
        return sys::kErrorSuccess;
    }

private:
    FakeSpooler& _spooler;
    std::u16string _name;
    bool _changes;
};

void FakeSpooler::addPrinter(const std::u16string& name, const std::u16string& port,
                             const std::u16string& driver) {
    printers.push_back({name, port, driver});
}

void FakeSpooler::addPort(const std::u16string& name, const std::u16string& monitor) {
    ports.push_back({name, monitor});
}

void FakeSpooler::addDriver(const std::u16string& name, const std::u16string& manufacturer) {
    drivers.push_back({name, manufacturer});
}

void FakeSpooler::setValue(const std::u16string& printer, const std::u16string& name,
                           const sys::StoredValue& value, const std::u16string& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    // The tuple order is printer, key, name, although parameters arrive as printer, name, key.
    // value() and FakeSpoolerPrinter build the same order.
    _data[{printer, key, name}] = value;
}

void FakeSpooler::setText(const std::u16string& printer, const std::u16string& name,
                          const std::u16string& text) {
    setValue(printer, name, {sys::ValueType::Sz, utf16Bytes(text, true)});
}

void FakeSpooler::setNumber(const std::u16string& printer, const std::u16string& name,
                            uint32_t number) {
    // Stores little-endian DWORD bytes, so 0x01020304 becomes 04 03 02 01.
    setValue(
        printer, name,
        {sys::ValueType::Dword,
         {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)}});
}

std::optional<sys::StoredValue> FakeSpooler::value(const std::u16string& printer,
                                                   const std::u16string& name,
                                                   const std::u16string& key) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _data.find({printer, key, name});
    if (it == _data.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::u16string> FakeSpooler::text(const std::u16string& printer,
                                                const std::u16string& name) const {
    auto stored = value(printer, name);
    if (!stored)
        return std::nullopt;
    return sys::textOfValue(stored->data);
}

int FakeSpooler::writes() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _writes;
}

int FakeSpooler::opens() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _opens;
}

uint32_t FakeSpooler::enumPrinters(std::size_t capacity, std::size_t& needed,
                                   std::vector<sys::PrinterRecord>& records) {
    return listing(printers, printerFault, capacity, needed, records);
}

uint32_t FakeSpooler::enumPorts(std::size_t capacity, std::size_t& needed,
                                std::vector<sys::PortRecord>& records) {
    return listing(ports, portFault, capacity, needed, records);
}

uint32_t FakeSpooler::enumDrivers(std::size_t capacity, std::size_t& needed,
                                  std::vector<sys::DriverRecord>& records) {
    return listing(drivers, driverFault, capacity, needed, records);
}

std::unique_ptr<sys::SpoolerPrinter> FakeSpooler::open(const std::u16string& name,
                                                       sys::PrinterAccess access) {
    bool known = false;
    // Names match exactly and with case here, unlike in FakeRegistry.
    for (const auto& printer : printers)
        known = known || printer.name == name;
    if (!known || unopenable.count(name))
        return nullptr;
    // Any access other than Read needs administer and a name outside readOnly. Failed opens are
    // not counted in _opens.
    bool changes = access != sys::PrinterAccess::Read;
    if (changes && (!administer || readOnly.count(name)))
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_opens;
    }
    return std::make_unique<FakeSpoolerPrinter>(*this, name, changes);
}

} // namespace test
} // namespace qorvan
