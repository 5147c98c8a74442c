#pragma once
// A connection to a scripted printer whose printer data store lives in an
// emulated system file of the test.

#include "InfoPrinterIo.h"
#include "fakes/FakeClock.h"
#include "fakes/LogFileCapture.h"

#include "core/RegKeyValueBuffer.h"
#include "io/QorConnection.h"
#include "io/system/System.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace qorvan {
namespace test {

/// An emulated system file with the spooler printers named in it; installed
/// as the library's system while alive.
class EmulatedPrinters {
public:
    explicit EmulatedPrinters(const std::string& printerNames = "\"Desk\"")
        : _dir(Poco::TemporaryFile::tempName()) {
        Poco::File(_dir).createDirectories();
        _path = _dir + "/system.json";
        std::string printers;
        std::istringstream names(printerNames);
        std::string name;
        while (std::getline(names, name, ',')) {
            if (!printers.empty())
                printers += ",";
            printers +=
                "{\"name\":" + name + ",\"port\":\"IP_127.0.0.1\",\"driver\":\"Narvo 100\"}";
        }
        std::ofstream(_path) << "{\"spooler\":{\"printers\":[" << printers
                             << "],\"ports\":[],\"drivers\":[]},\"printerData\":{}}";
        _system = std::make_unique<sys::ScopedSystem>(sys::System::emulated(_path));
    }
    ~EmulatedPrinters() {
        _system.reset();
        Poco::File(_dir).remove(true);
    }

    /// The stored record of a printer, as the store reads it.
    static bool stored(const std::u16string& printer, const std::u16string& value,
                       qorcore::QorvanKeyValueBuffer& out) {
        qorcore::RegKeyValueBuffer buffer(printer, value);
        if (!buffer.load())
            return false;
        out.fromText(buffer.toText());
        return true;
    }

private:
    std::string _dir;
    std::string _path;
    std::unique_ptr<sys::ScopedSystem> _system;
};

class InfoTest : public ::testing::Test {
protected:
    InfoTest() : io(new InfoPrinterIo), connection(io) { io->open(); }

    FakeClock clock; // waits of the exchange and the reservation pass at once
    EmulatedPrinters printers;
    InfoPrinterIo* io; // owned by connection
    QorConnection connection;
};

} // namespace test
} // namespace qorvan
