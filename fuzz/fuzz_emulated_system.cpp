// The emulated system file (QORVAN_SYSTEM): loaded, then read through the
// emulated spooler (printers, ports, drivers, printer data, the key/value
// buffers kept there), registry and USB device list, as discovery does.
#include "FuzzSupport.h"

#include "core/RegKeyValueBuffer.h"
#include "io/CodeUnits.h"
#include "io/emulated/EmulatedRegistry.h"
#include "io/emulated/EmulatedSpooler.h"
#include "io/emulated/EmulatedSystem.h"
#include "io/emulated/EmulatedUsbPaths.h"

#include <Poco/JSON/Object.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

using namespace qorvan;
using Poco::JSON::Object;

/// The member names of an object member of object, if it is one.
std::vector<std::string> namesOf(const Object::Ptr& object, const std::string& member) {
    // Poco's getObject yields null when the member is absent or is not an object, so the result is
    // then empty rather than an error.
    std::vector<std::string> names;
    if (!object)
        return names;
    const Object::Ptr inner = object->getObject(member);
    if (inner) {
        for (const auto& entry : *inner)
            names.push_back(entry.first);
    }
    return names;
}

// A null object gives a null result, so lookups can be chained through members the document lacks.
Object::Ptr objectOf(const Object::Ptr& object, const std::string& member) {
    return object ? object->getObject(member) : Object::Ptr();
}

void readSpooler(const std::shared_ptr<emulated::EmulatedSystem>& system,
                 const Object::Ptr& document) {
    emulated::EmulatedSpooler spooler(system);
    std::size_t needed = 0;
    std::vector<sys::PrinterRecord> printers;
    // Each enumeration runs twice: first with a zero size, then with whatever the first call left
    // in needed, so both the too-small and the sized call are exercised.
    spooler.enumPrinters(0, needed, printers);
    spooler.enumPrinters(needed, needed, printers);
    std::vector<sys::PortRecord> ports;
    spooler.enumPorts(0, needed, ports);
    spooler.enumPorts(needed, needed, ports);
    std::vector<sys::DriverRecord> drivers;
    spooler.enumDrivers(0, needed, drivers);
    spooler.enumDrivers(needed, needed, drivers);

    const Object::Ptr printerData = objectOf(document, "printerData");
    for (const auto& record : printers) {
        // Printers that cannot be opened for reading are skipped.
        auto printer = spooler.open(record.name, sys::PrinterAccess::Read);
        if (!printer)
            continue;
        // Every value stored for any printer, asked of this one.
        std::vector<std::string> values;
        // Value names are gathered from the entries of every printer, so a printer is also asked
        // for names stored only under others, and a name can repeat.
        if (printerData) {
            for (const auto& entry : *printerData) {
                for (const auto& name : namesOf(printerData, entry.first))
                    values.push_back(name);
            }
        }
        for (const auto& name : values) {
            sys::ValueType type = sys::ValueType::None;
            uint32_t size = 0;
            // First a query with no buffer to learn the size, then a read into a buffer of exactly
            // that size; a zero size gives an empty vector.
            printer->getData(sys::kDsUser, fromUtf8(name), type, nullptr, 0, size);
            std::vector<uint8_t> buffer(size);
            printer->getData(sys::kDsUser, fromUtf8(name), type, buffer.data(), size, size);
            // Each value name is also read as a key/value buffer through the spooler.
            qorcore::RegKeyValueBuffer pairs(record.name, fromUtf8(name));
            pairs.load(spooler);
        }
    }
}

void readRegistry(const std::shared_ptr<emulated::EmulatedSystem>& system,
                  const Object::Ptr& document) {
    emulated::EmulatedRegistry registry(system);
    const Object::Ptr views = objectOf(document, "registry");
    // Pairs each JSON view member with the registry's view and the system's own view, so the same
    // path and value are read through both.
    const struct {
        const char* name;
        sys::RegistryView view;
        emulated::EmulatedSystem::RegistryView systemView;
    } kViews[] = {
        {"64", sys::RegistryView::Bits64, emulated::EmulatedSystem::RegistryView::Bits64},
        {"32", sys::RegistryView::Bits32, emulated::EmulatedSystem::RegistryView::Bits32},
    };
    for (const auto& view : kViews) {
        const Object::Ptr keys = objectOf(views, view.name);
        for (const auto& path : namesOf(views, view.name)) {
            auto key = registry.openLocalMachine(fromUtf8(path), view.view);
            std::u16string subkey;
            // At most 64 subkeys per key, to keep a run short; the loop stops at a null key or the
            // first index subkeyName refuses.
            for (uint32_t i = 0; key && i < 64 && key->subkeyName(i, subkey); ++i)
                key->openSubkey(subkey);
            for (const auto& value : namesOf(keys, path)) {
                system->registryString(view.systemView, path, value);
                registry.readString(fromUtf8(path), fromUtf8(value), view.view);
            }
        }
    }
}

void readUsb(const std::shared_ptr<emulated::EmulatedSystem>& system) {
    emulated::EmulatedUsbPaths usb(system);
    std::string path;
    // Each port is looked up with an empty second argument, then one port with a named one.
    for (const char* port : {"USB001", "USB002", ""})
        usb.find(port, "", path);
    usb.find("USB001", "Narvo100", path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    // Static, so the path is built and its removal at exit registered only once per process; the
    // process id keeps parallel fuzzing processes from sharing a file.
    static const std::string file = [] {
        static const std::string path =
            "/tmp/qorvan-fuzz-system-" + std::to_string(::getpid()) + ".json";
        std::atexit([] { ::unlink(path.c_str()); });
        return path;
    }();
    {
        // The inner scope closes the stream, so the bytes are flushed before load reads the file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    const auto system = emulated::EmulatedSystem::load(file, &error);
    // A refused file must always come with an error text; otherwise the run stops.
    if (!system) {
        if (error.empty())
            fuzz::fail("a refused file without an error text");
        return 0;
    }
    // A loaded system must expose its parsed document, which the readers below walk.
    const Object::Ptr document = system->document();
    if (!document)
        fuzz::fail("a loaded system without a document");
    readSpooler(system, document);
    readRegistry(system, document);
    readUsb(system);
    return 0;
}
