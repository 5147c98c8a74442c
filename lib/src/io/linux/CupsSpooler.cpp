/*
 * Implements the spooler on libcups. refresh lists the destinations, asks each queue for its
 * attributes over IPP and for its PPD's manufacturer, derives its port, and caches the result in
 * _queues; the enum calls build records from that cache using a size query followed by a call with
 * a buffer. open and setPrinterData instead query the named queue afresh for its uuid and keep
 * printer data in a JSON store under the state directory. _listed and _reachable record whether a
 * listing was made and whether it reached CUPS.
 */
#include "io/linux/CupsSpooler.h"

#include "core/LogStream.h"
#include "io/CodeUnits.h"
#include "io/system/DataFilePrinter.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace qorvan {
namespace linuxos {

namespace {

const char* const kStoreFile = "printer-data.json";

/// The attributes of one queue by a Get-Printer-Attributes request; false
/// when the queue does not exist or CUPS cannot be reached.
bool queueAttributes(const std::string& name, CupsSpooler::Queue& queue) {
    // The queue name is percent-encoded into the resource of an ipp URI on localhost.
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0,
                     "/printers/%s", name.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[] = {"device-uri", "printer-make-and-model", "printer-uuid"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  wanted);
    // cupsDoRequest takes ownership of the request and frees it, so only the response is deleted
    // below.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response)
        return false;
    // Status codes up to IPP_STATUS_OK_EVENTS_COMPLETE are successes; any error status, such as a
    // missing queue, fails.
    bool ok = ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (ok) {
        // A missing attribute, or one with no string value, gives an empty string; an empty uuid
        // is then taken by open and setPrinterData as no such printer.
        auto text = [&](const char* attribute) {
            ipp_attribute_t* found = ippFindAttribute(response, attribute, IPP_TAG_ZERO);
            const char* value = found ? ippGetString(found, 0, nullptr) : nullptr;
            return std::string(value ? value : "");
        };
        queue.name = name;
        queue.deviceUri = text("device-uri");
        queue.makeAndModel = text("printer-make-and-model");
        queue.uuid = text("printer-uuid");
    }
    ippDelete(response);
    return ok;
}

/// The *Manufacturer of the queue's PPD; null when the queue has no PPD or
/// the PPD names no manufacturer.
std::optional<std::string> ppdManufacturer(const std::string& name) {
    // An anonymous temporary file receives the PPD and disappears when it is closed.
    FILE* file = std::tmpfile();
    if (!file)
        return std::nullopt;
    std::string resource = "/printers/" + name + ".ppd";
    http_status_t status = cupsGetFd(CUPS_HTTP_DEFAULT, resource.c_str(), fileno(file));
    std::optional<std::string> manufacturer;
    // Any non-OK status, such as a queue without a PPD, leaves the result nullopt.
    if (status == HTTP_STATUS_OK) {
        std::rewind(file);
        char line[1024];
        while (std::fgets(line, sizeof(line), file)) {
            static const char key[] = "*Manufacturer:";
            // Only the first *Manufacturer line counts: `*Manufacturer: "HP"` gives HP, while a
            // first line without two quotes gives nullopt and stops the scan.
            if (std::strncmp(line, key, sizeof(key) - 1) != 0)
                continue;
            std::string value(line + sizeof(key) - 1);
            auto first = value.find('"');
            auto last = value.rfind('"');
            if (first != std::string::npos && last > first)
                manufacturer = value.substr(first + 1, last - first - 1);
            break;
        }
    }
    std::fclose(file);
    return manufacturer;
}

// needed is the sum of listingBytes over all records: two records of 40 and 60 bytes need 100, so
// a capacity of 99 returns insufficient buffer and leaves records untouched.
template <typename Record>
uint32_t listing(const std::vector<Record>& all, std::size_t capacity, std::size_t& needed,
                 std::vector<Record>& records) {
    needed = 0;
    for (const auto& record : all)
        needed += sys::listingBytes(record);
    if (capacity < needed)
        return sys::kErrorInsufficientBuffer;
    records = all;
    return sys::kErrorSuccess;
}

} // namespace

CupsSpooler::Port CupsSpooler::portOf(const std::string& deviceUri, int& usbCount) {
    Port port;
    char scheme[64] = "", user[256] = "", host[256] = "", resource[1024] = "";
    int tcpPort = 0;
    http_uri_status_t status =
        httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri.c_str(), scheme, sizeof(scheme), user,
                        sizeof(user), host, sizeof(host), &tcpPort, resource, sizeof(resource));
    std::string kind = scheme;
    // Only a failed parse with no scheme becomes a port with an empty monitor; a URI with a scheme
    // goes on even when parsing reported an error.
    if (status < HTTP_URI_STATUS_OK && kind.empty()) {
        // Not a URI at all: a port of no known monitor.
        port.name = deviceUri;
        return port;
    }
    if (kind == "usb") {
        char number[16];
        // The counter advances only for USB URIs, so the numbers follow the order of the USB
        // queues alone.
        std::snprintf(number, sizeof(number), "USB%03d", ++usbCount);
        port.name = number;
        port.monitor = "USB Monitor";
    } else if (kind == "socket" && *host) {
        port.host = host;
        port.tcpPort = tcpPort > 0 ? tcpPort : 9100;
        port.name = "IP_" + port.host;
        if (port.tcpPort != 9100)
            port.name += "_" + std::to_string(port.tcpPort);
        port.monitor = "TCPMON.DLL";
    } else if (kind == "file" || kind == "parallel" || kind == "serial") {
        port.name = deviceUri;
        port.monitor = "Local Monitor";
    } else {
        port.name = deviceUri;
        port.monitor = kind;
    }
    return port;
}

CupsSpooler::CupsSpooler(std::string stateDirectory) : _stateDirectory(std::move(stateDirectory)) {}

std::string CupsSpooler::defaultStateDirectory() {
    const char* directory = std::getenv("QORVAN_STATE_DIR");
    return directory && *directory ? directory : "/var/lib/qorvan";
}

std::string CupsSpooler::storePath() const {
    return _stateDirectory + "/" + kStoreFile;
}

// _queues is cleared and _listed set before CUPS is asked, so a failed refresh still counts as a
// listing and queues() will not retry; only refresh or a size query of enumPrinters asks again.
bool CupsSpooler::refresh() {
    _queues.clear();
    _listed = true;
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    ipp_status_t status = cupsLastError();
    // No destinations with IPP_STATUS_ERROR_NOT_FOUND means a server with no queues, which is a
    // success; when there are destinations, a failing status is ignored.
    if (count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE &&
        status != IPP_STATUS_ERROR_NOT_FOUND) {
        QOR_LOG_ERROR << "CUPS could not be reached (" << cupsServer()
                      << "): " << cupsLastErrorString();
        cupsFreeDests(count, dests);
        _reachable = false;
        return false;
    }
    // The USB counter restarts at every listing, so USB port names follow the current order of the
    // queues.
    int usbCount = 0;
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance)
            continue; // an instance is an option set of its queue, not a printer
        Queue queue;
        if (!queueAttributes(dests[i].name, queue))
            continue; // removed meanwhile
        queue.manufacturer = ppdManufacturer(queue.name);
        Port port = portOf(queue.deviceUri, usbCount);
        queue.portName = port.name;
        queue.monitor = port.monitor;
        _queues.push_back(queue);
    }
    cupsFreeDests(count, dests);
    _reachable = true;
    return true;
}

// Lists only when no listing exists yet; otherwise reports the reachability found by the last
// listing.
bool CupsSpooler::ensureListed() {
    if (!_listed)
        refresh();
    return _reachable;
}

const std::vector<CupsSpooler::Queue>& CupsSpooler::queues() {
    ensureListed();
    return _queues;
}

uint32_t CupsSpooler::enumPrinters(std::size_t capacity, std::size_t& needed,
                                   std::vector<sys::PrinterRecord>& records) {
    // The size query lists anew; the call with a buffer uses that listing.
    if (capacity == 0 || !_listed)
        refresh();
    // While CUPS is unreachable needed is 0, so callers see no size to allocate.
    if (!_reachable) {
        needed = 0;
        return sys::kErrorServiceUnavailable;
    }
    std::vector<sys::PrinterRecord> all;
    for (const auto& queue : _queues)
        all.push_back(
            {fromUtf8(queue.name), fromUtf8(queue.portName), fromUtf8(queue.makeAndModel)});
    return listing(all, capacity, needed, records);
}

uint32_t CupsSpooler::enumPorts(std::size_t capacity, std::size_t& needed,
                                std::vector<sys::PortRecord>& records) {
    if (!ensureListed()) {
        needed = 0;
        return sys::kErrorServiceUnavailable;
    }
    std::vector<sys::PortRecord> all;
    std::set<std::string> seen;
    for (const auto& queue : _queues) {
        // Ports are de-duplicated by name; a shared port takes the monitor of the first queue that
        // names it.
        if (!seen.insert(queue.portName).second)
            continue;
        sys::PortRecord port{fromUtf8(queue.portName), std::nullopt};
        if (!queue.monitor.empty())
            port.monitor = fromUtf8(queue.monitor);
        all.push_back(port);
    }
    return listing(all, capacity, needed, records);
}

uint32_t CupsSpooler::enumDrivers(std::size_t capacity, std::size_t& needed,
                                  std::vector<sys::DriverRecord>& records) {
    if (!ensureListed()) {
        needed = 0;
        return sys::kErrorServiceUnavailable;
    }
    std::vector<sys::DriverRecord> all;
    std::set<std::string> seen;
    for (const auto& queue : _queues) {
        // Drivers are de-duplicated by make-and-model; the manufacturer comes from the first queue
        // with that model, even when a later queue has one and the first does not.
        if (!seen.insert(queue.makeAndModel).second)
            continue;
        sys::DriverRecord driver{fromUtf8(queue.makeAndModel), std::nullopt};
        if (queue.manufacturer)
            driver.manufacturer = fromUtf8(*queue.manufacturer);
        all.push_back(driver);
    }
    return listing(all, capacity, needed, records);
}

// Errors creating the directory are swallowed; the answer rests on file.writable() alone.
bool CupsSpooler::mayChange(const sys::PrinterDataFile& file) const {
    // Changing printer data needs write access to the store's directory.
    try {
        Poco::File(_stateDirectory).createDirectories();
    } catch (const Poco::Exception&) {
    }
    return file.writable();
}

std::unique_ptr<sys::SpoolerPrinter> CupsSpooler::open(const std::u16string& name,
                                                       sys::PrinterAccess access) {
    Queue queue;
    // The queue is queried live rather than taken from the listing, so a queue added since the
    // last listing can be opened.
    if (!queueAttributes(toUtf8(name), queue) || queue.uuid.empty())
        return nullptr;
    sys::PrinterDataFile file(storePath(), "printers", true);
    // Read access skips the write check; any other access needs mayChange and returns null when
    // the store cannot be written.
    bool changes = access != sys::PrinterAccess::Read;
    if (changes && !mayChange(file))
        return nullptr;
    return std::make_unique<sys::DataFilePrinter>(file, queue.uuid, changes);
}

std::vector<bool> CupsSpooler::setPrinterData(const std::vector<sys::PrinterDataChange>& changes) {
    sys::PrinterDataFile file(storePath(), "printers", true);
    // Empty changes return an empty vector; a store that cannot be written returns false for every
    // change, with the result always the size of changes.
    if (changes.empty() || !mayChange(file))
        return std::vector<bool>(changes.size(), false);
    std::vector<std::optional<std::string>> owners;
    // owners runs parallel to changes, with nullopt for a missing queue or one without a uuid;
    // each change makes its own IPP request, even for a repeated printer name.
    for (const auto& change : changes) {
        Queue queue;
        const bool exists = queueAttributes(toUtf8(change.printer), queue) && !queue.uuid.empty();
        owners.push_back(exists ? std::optional<std::string>(queue.uuid) : std::nullopt);
    }
    return sys::DataFilePrinter::setAll(file, owners, changes);
}

} // namespace linuxos
} // namespace qorvan
