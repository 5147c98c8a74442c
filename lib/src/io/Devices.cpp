/*
 * Builds the device list from three spooler listings (printers, ports and drivers), each fetched
 * by a sizing call and then a filling call. A printer is kept only when its driver has a
 * manufacturer and names a catalogue model, its port is listed and it opens for reading; its
 * stored identifier and managed flag are then read. Printers without an identifier get new ones in
 * one batched store, and the devices are built in the spooler's order. getDevices filters that
 * list by model.
 */
#include "io/Devices.h"

#include "core/LogStream.h"
#include "io/CodeUnits.h"
#include "io/ModelCatalogue.h"
#include "io/Ripemd160.h"
#include "io/WindowsDevice.h"
#include "io/system/System.h"

#include <algorithm>
#include <ctime>
#include <new>

namespace qorvan {

namespace {

/// The two-call listing of one spooler list, with its error records.
template <typename Record, typename Call>
bool listAll(Call call, const char* name, const char* failure, std::vector<Record>& records) {
    std::size_t needed = 0;
    std::vector<Record> none;
    // Sizing call with capacity 0 and a throw-away vector; on insufficient buffer it reports the
    // bytes needed.
    uint32_t error = call(0, needed, none);
    if (error == sys::kErrorSuccess) {
        // The size reported by a successful call is used as it is.
    } else if (error != sys::kErrorInsufficientBuffer || needed == 0) {
        QOR_LOG_ERROR << name << ": " << failure << " [1]";
        return false;
    }
    // Sizes over 64 MiB are refused before allocating; 70,000,000 bytes, for example, is logged
    // like a failed allocation.
    if (needed > kMaxListingBytes) {
        QOR_LOG_ERROR << name << ": can't alloc " << needed << " bytes";
        return false;
    }
    try {
        records.clear();
        // The filling call gets exactly the size the first call reported; if it fails or cannot
        // allocate, records is cleared so no partial list remains.
        if (call(needed, needed, records) != sys::kErrorSuccess) {
            QOR_LOG_ERROR << name << ": " << failure << " [2]";
            records.clear();
            return false;
        }
    } catch (const std::bad_alloc&) {
        QOR_LOG_ERROR << name << ": can't alloc " << needed << " bytes";
        records.clear();
        return false;
    }
    return true;
}

/// A recognised printer of the listing, before its device is built.
struct Listed {
    sys::PrinterRecord printer;
    sys::PortRecord port;
    std::string id;
    int32_t model;
    bool managed;
};

// Reads a printer-data value under "DsUser" into a zero-filled buffer of the
// given size; false when absent or larger than the buffer.
bool readValue(sys::SpoolerPrinter& printer, const std::u16string& name, sys::ValueType& type,
               std::vector<uint8_t>& buffer) {
    uint32_t needed = 0;
    // Zero-filling first makes the bytes that getData leaves unwritten read as 0.
    std::fill(buffer.begin(), buffer.end(), 0);
    return printer.getData(sys::kDsUser, name, type, buffer.data(),
                           static_cast<uint32_t>(buffer.size()), needed) == sys::kErrorSuccess;
}

} // namespace

std::string printerIdOf(const std::u16string& name, int64_t seconds) {
    const std::string digits = std::to_string(seconds);
    // The time digits are ASCII, so each char widens to one UTF-16 unit; name "P1" at 42 seconds
    // gives the text "P142".
    const std::u16string text = name + std::u16string(digits.begin(), digits.end());
    const std::vector<uint8_t> bytes = utf16Bytes(text, false);
    auto digest = Ripemd160::digest(bytes.data(), bytes.size());
    if (!digest)
        return {};
    static const char alphabet[] = "0123456789ABCDEF";
    std::string id;
    for (uint8_t byte : *digest) {
        // High nibble first, so byte 0x3A gives "3A"; the 20-byte digest makes 40 digits.
        id.push_back(alphabet[byte >> 4]);
        id.push_back(alphabet[byte & 15]);
    }
    return id;
}

std::vector<std::string> makePrinterIds(sys::Spooler& spooler,
                                        const std::vector<sys::PrinterRecord>& printers) {
    // One timestamp serves the whole batch, so the identifiers in it differ only through the
    // printer names.
    const auto now = static_cast<int64_t>(std::time(nullptr));
    std::vector<std::string> ids(printers.size());
    std::vector<std::size_t> made;
    std::vector<sys::PrinterDataChange> changes;
    for (std::size_t i = 0; i < printers.size(); ++i) {
        ids[i] = printerIdOf(printers[i].name, now);
        // A printer without a digest keeps an empty identifier and gets no change queued.
        if (ids[i].empty()) {
            QOR_LOG_ERROR << "makePrinterId: no RIPEMD-160 digest available";
            continue;
        }
        // made maps each queued change back to its printer's index.
        made.push_back(i);
        changes.push_back({printers[i].name, sys::kDsUser, u"PrinterID", sys::ValueType::Sz,
                           utf16Bytes(fromUtf8(ids[i]), true)});
    }
    const std::vector<bool> stored = spooler.setPrinterData(changes);
    // An identifier whose store result is missing or false is cleared, so no returned identifier
    // is unstored.
    for (std::size_t j = 0; j < made.size(); ++j)
        if (j >= stored.size() || !stored[j])
            ids[made[j]].clear();
    return ids;
}

std::string makePrinterId(sys::Spooler& spooler, const sys::PrinterRecord& printer) {
    // ids has one entry per printer, so front() of a one-printer batch always exists.
    return makePrinterIds(spooler, {printer}).front();
}

std::string makePrinterId(const sys::PrinterRecord& printer) {
    auto spooler = sys::System::current().spooler;
    return makePrinterId(*spooler, printer);
}

DeviceList enumerateDevices(sys::Spooler& spooler) {
    DeviceList devices;
    std::vector<sys::PrinterRecord> printers;
    std::vector<sys::PortRecord> ports;
    std::vector<sys::DriverRecord> drivers;
    // A failed listing returns the empty list even when the earlier listings succeeded.
    if (!listAll<sys::PrinterRecord>(
            [&](std::size_t capacity, std::size_t& needed, std::vector<sys::PrinterRecord>& out) {
                return spooler.enumPrinters(capacity, needed, out);
            },
            "_getPrinters", "can't enumerate devices", printers))
        return devices;
    if (!listAll<sys::PortRecord>(
            [&](std::size_t capacity, std::size_t& needed, std::vector<sys::PortRecord>& out) {
                return spooler.enumPorts(capacity, needed, out);
            },
            "_getPorts", "can't enum ports", ports))
        return devices;
    if (!listAll<sys::DriverRecord>(
            [&](std::size_t capacity, std::size_t& needed, std::vector<sys::DriverRecord>& out) {
                return spooler.enumDrivers(capacity, needed, out);
            },
            "_getDrivers", "can't enum drivers", drivers))
        return devices;

    // Each printer: its driver, model and port, and its stored values.
    std::vector<Listed> listed;
    for (const auto& printer : printers) {
        auto driver = std::find_if(drivers.begin(), drivers.end(),
                                   [&](const auto& d) { return d.name == printer.driverName; });
        // Printers whose driver is not listed under that name, or has no manufacturer, are
        // skipped.
        if (driver == drivers.end() || !driver->manufacturer)
            continue;
        const std::string driverName = narrowCodeUnits(driver->name);
        int32_t model = modelFromName(driverName, narrowCodeUnits(*driver->manufacturer));
        // Model 0 means the driver is no catalogue model, and the printer is left out.
        if (model == 0)
            continue;
        QOR_LOGF(qorcore::PrioTrace, "found '%s' printer named '%s'", driverName,
                 narrowCodeUnits(printer.name));
        auto port = std::find_if(ports.begin(), ports.end(),
                                 [&](const auto& p) { return p.name == printer.portName; });
        if (port == ports.end())
            continue;
        // A printer that cannot be opened for reading is left out, after its log line.
        auto handle = spooler.open(printer.name, sys::PrinterAccess::Read);
        if (!handle)
            continue;
        std::string id;
        sys::ValueType type = sys::ValueType::None;
        // Room for 41 UTF-16 units: 40 digits and a terminator.
        std::vector<uint8_t> idBuffer(41 * sizeof(char16_t));
        // Only a text is an identifier; anything else is replaced like an absent one.
        if (readValue(*handle, u"PrinterID", type, idBuffer) && type == sys::ValueType::Sz) {
            std::u16string text = sys::textOfValue(idBuffer);
            if (text.size() <= 40) // an unterminated 41st character is no identifier
                id = narrowCodeUnits(text);
        }
        // An absent value counts as managed; otherwise any non-zero byte of the four makes it
        // true, so a stored 0 gives false.
        bool managed = true;
        std::vector<uint8_t> managedBuffer(4);
        if (readValue(*handle, u"PrinterIsManaged", type, managedBuffer))
            managed =
                (managedBuffer[0] | managedBuffer[1] | managedBuffer[2] | managedBuffer[3]) != 0;
        // The handle is closed before the next printer is opened.
        handle.reset();
        listed.push_back({printer, *port, id, model, managed});
    }

    // The printers seen for the first time get their identifiers, stored
    // together (one durable write instead of one per printer).
    std::vector<std::size_t> unnamed;
    std::vector<sys::PrinterRecord> newPrinters;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].id.empty()) {
            unnamed.push_back(i);
            newPrinters.push_back(listed[i].printer);
        }
    }
    if (!newPrinters.empty()) {
        const std::vector<std::string> ids = makePrinterIds(spooler, newPrinters);
        // ids[j] belongs to listed[unnamed[j]]; a failed store leaves that device with an empty
        // identifier.
        for (std::size_t j = 0; j < unnamed.size(); ++j)
            listed[unnamed[j]].id = ids[j];
    }

    // The devices, in the spooler's order.
    for (const auto& found : listed)
        devices.push_back(std::make_shared<WindowsDevice>(found.printer, found.port, found.id,
                                                          found.model, found.managed));
    return devices;
}

DeviceList enumerateDevices() {
    auto spooler = sys::System::current().spooler;
    return enumerateDevices(*spooler);
}

DeviceList getDevices(const std::vector<int32_t>& models) {
    DeviceList devices = enumerateDevices();
    if (models.empty())
        return devices;
    // Erase-remove keeps the survivors' order; a device whose model is not in models is dropped.
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [&](const std::shared_ptr<Device>& device) {
                                     return std::find(models.begin(), models.end(),
                                                      device->model()) == models.end();
                                 }),
                  devices.end());
    return devices;
}

} // namespace qorvan
