/*
 * Builds an emulated print spooler once, at construction, from the "spooler" section of the
 * emulated system file: printers, ports, drivers and an administer flag. The enum methods go
 * through listing, which reports the bytes needed and copies the records only when the capacity is
 * enough. open and setPrinterData pass printer data to DataFilePrinter, over the same file path
 * under "printerData" and keyed by each printer's uuid. Any change needs administer.
 */
#include "io/emulated/EmulatedSpooler.h"

#include "io/CodeUnits.h"
#include "io/system/DataFilePrinter.h"

#include <Poco/JSON/Array.h>

namespace qorvan {
namespace emulated {

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

Array::Ptr arrayMember(const Object::Ptr& object, const std::string& name) {
    if (!object || !object->has(name) || !object->isArray(name))
        return nullptr;
    return object->getArray(name);
}

// A text member as UTF-16; null when absent or not a text.
std::optional<std::u16string> textMember(const Object::Ptr& object, const std::string& name) {
    // object must not be null; every caller checks the entry first.
    if (!object->has(name) || !object->get(name).isString())
        return std::nullopt;
    return fromUtf8(object->getValue<std::string>(name));
}

template <typename Record>
uint32_t listing(const std::vector<Record>& all, std::size_t capacity, std::size_t& needed,
                 std::vector<Record>& records) {
    // needed is the sum over all records and is set even when the call fails, so the caller can
    // retry with that capacity. An empty list needs 0 and succeeds.
    needed = 0;
    for (const auto& record : all)
        needed += sys::listingBytes(record);
    if (capacity < needed)
        return sys::kErrorInsufficientBuffer;
    // records is replaced only on success; on failure it is left as it was.
    records = all;
    return sys::kErrorSuccess;
}

} // namespace

EmulatedSpooler::EmulatedSpooler(std::shared_ptr<EmulatedSystem> system) {
    if (!system)
        return;
    // The path is kept even when the section turns out to be missing, so printer data still points
    // at this file.
    _path = system->path();
    Object::Ptr spooler;
    try {
        const Object& document = system->root();
        // A malformed document leaves spooler null, and the lists stay empty.
        if (document.has("spooler") && document.isObject("spooler"))
            spooler = document.getObject("spooler");
    } catch (const std::exception&) {
    }
    if (!spooler)
        return;
    // Entries that are not objects or lack a required text are ignored.
    if (auto list = arrayMember(spooler, "printers")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto entry = list->getObject(i);
            if (!entry)
                continue;
            auto name = textMember(entry, "name");
            auto port = textMember(entry, "port");
            auto driver = textMember(entry, "driver");
            // Each printer needs all three texts.
            if (!name || !port || !driver)
                continue;
            auto uuid = textMember(entry, "uuid");
            // The uuid defaults to the printer name, and it is the key under which the printer's
            // data is stored.
            _printers.push_back({{*name, *port, *driver}, toUtf8(uuid ? *uuid : *name)});
        }
    }
    if (auto list = arrayMember(spooler, "ports")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto entry = list->getObject(i);
            if (!entry)
                continue;
            auto name = textMember(entry, "name");
            // The monitor is optional and stays empty when it is absent or is not a text.
            if (name)
                _ports.push_back({*name, textMember(entry, "monitor")});
        }
    }
    if (auto list = arrayMember(spooler, "drivers")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            auto entry = list->getObject(i);
            if (!entry)
                continue;
            auto name = textMember(entry, "name");
            if (name)
                _drivers.push_back({*name, textMember(entry, "manufacturer")});
        }
    }
    // Only a boolean member changes the flag.
    if (spooler->has("administer") && spooler->get("administer").isBoolean())
        _administer = spooler->getValue<bool>("administer");
}

uint32_t EmulatedSpooler::enumPrinters(std::size_t capacity, std::size_t& needed,
                                       std::vector<sys::PrinterRecord>& records) {
    std::vector<sys::PrinterRecord> all;
    for (const auto& printer : _printers)
        all.push_back(printer.record);
    return listing(all, capacity, needed, records);
}

uint32_t EmulatedSpooler::enumPorts(std::size_t capacity, std::size_t& needed,
                                    std::vector<sys::PortRecord>& records) {
    return listing(_ports, capacity, needed, records);
}

uint32_t EmulatedSpooler::enumDrivers(std::size_t capacity, std::size_t& needed,
                                      std::vector<sys::DriverRecord>& records) {
    return listing(_drivers, capacity, needed, records);
}

const EmulatedSpooler::Printer* EmulatedSpooler::find(const std::u16string& name) const {
    // The name must match exactly, with case respected, and the first of any duplicates wins.
    for (const auto& printer : _printers)
        if (printer.record.name == name)
            return &printer;
    return nullptr;
}

std::unique_ptr<sys::SpoolerPrinter> EmulatedSpooler::open(const std::u16string& name,
                                                           sys::PrinterAccess access) {
    const Printer* printer = find(name);
    if (!printer)
        return nullptr;
    // Every access other than Read counts as a change and is refused unless the spooler
    // administers.
    bool changes = access != sys::PrinterAccess::Read;
    if (changes && !_administer)
        return nullptr;
    return std::make_unique<sys::DataFilePrinter>(sys::PrinterDataFile(_path, "printerData", false),
                                                  printer->uuid, changes);
}

std::vector<bool>
EmulatedSpooler::setPrinterData(const std::vector<sys::PrinterDataChange>& changes) {
    // Without administer, nothing is written and each change is answered false.
    if (!_administer)
        return std::vector<bool>(changes.size(), false);
    std::vector<std::optional<std::string>> owners;
    for (const auto& change : changes) {
        const Printer* printer = find(change.printer);
        // An unknown printer gets an empty owner at the same index, so owners and changes stay
        // aligned.
        owners.push_back(printer ? std::optional<std::string>(printer->uuid) : std::nullopt);
    }
    return sys::DataFilePrinter::setAll(sys::PrinterDataFile(_path, "printerData", false), owners,
                                        changes);
}

} // namespace emulated
} // namespace qorvan
