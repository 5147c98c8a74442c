/*
 * Builds a throwaway sysfs-like tree per test. SetUp makes a fresh temporary root with
 * class/usbmisc, and TearDown removes it recursively. addPrinter lays out a USB device directory,
 * its interface directory and an lpN class entry whose device link points at the interface.
 */
#include "fakes/FakeSysfs.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <fstream>
#include <unistd.h>

namespace qorvan {
namespace test {

void FakeSysfs::SetUp() {
    root = Poco::TemporaryFile::tempName();
    Poco::File(root + "/class/usbmisc").createDirectories();
}

void FakeSysfs::TearDown() {
    Poco::File(root).remove(true);
}

void FakeSysfs::addPrinter(int lp, const std::string& deviceId, const std::string& usbSerial) {
    const std::string usbDevice = root + "/devices/pci0000:00/usb1/1-" + std::to_string(lp);
    const std::string interface = usbDevice + "/1-" + std::to_string(lp) + ":1.0";
    Poco::File(interface).createDirectories();
    std::ofstream(interface + "/ieee1284_id") << deviceId;
    if (!usbSerial.empty())
        std::ofstream(usbDevice + "/serial") << usbSerial << "\n";
    const std::string classEntry = root + "/class/usbmisc/lp" + std::to_string(lp);
    Poco::File(classEntry).createDirectories();
    // ASSERT_EQ returns only from addPrinter on failure, and the failure is still recorded for the
    // test.
    ASSERT_EQ(::symlink(interface.c_str(), (classEntry + "/device").c_str()), 0);
}

} // namespace test
} // namespace qorvan
