// The Linux USB path resolver against a sysfs tree built by the test.
#include "io/linux/SysfsUsbPaths.h"
#include "fakes/FakeSysfs.h"

#include <gtest/gtest.h>

using qorvan::linuxos::SysfsUsbPaths;

namespace {

// The first argument of addPrinter becomes the lp number in the expected path, for example 10
// becomes /dev/usb/lp10.
class SysfsTree : public qorvan::test::FakeSysfs {};

// find returns how many devices matched and writes the path only then; make and model match
// regardless of case, MANUFACTURER and MODEL stand in for MFG and MDL, an empty serial falls back
// to the SN field, extra query fields are ignored, and without a serial lp0 wins over lp2 and
// lp10.
TEST_F(SysfsTree, MatchesMakeModelAndSerial) {
    addPrinter(0, "MFG:Qorvan;CMD:QCL;MDL:Narvo100;CLS:PRINTER;", "A1000");
    addPrinter(1, "MANUFACTURER:Qorvan;MODEL:Narvo200;", "B2000");
    addPrinter(2, "MFG:Qorvan;MDL:Narvo100;SN:C3000;", "");
    addPrinter(10, "MFG:Qorvan;MDL:Narvo100;", "D4000");
    SysfsUsbPaths sysfs(root);
    struct Case {
        const char* uri;
        int found;
        const char* path;
    } cases[] = {
        {"usb://Qorvan/Narvo100?serial=A1000", 1, "/dev/usb/lp0"},
        {"usb://Qorvan/Narvo200?serial=B2000&interface=1", 1, "/dev/usb/lp1"},
        {"usb://QORVAN/narvo200", 1, "/dev/usb/lp1"},
        {"usb://Qorvan/Narvo100?serial=C3000", 1, "/dev/usb/lp2"}, // 1284 SN
        {"usb://Qorvan/Narvo100?serial=D4000", 1, "/dev/usb/lp10"},
        {"usb://Qorvan/Narvo100", 1, "/dev/usb/lp0"}, // first in lp order
        {"usb://Qorvan/Narvo100?serial=Z9", 0, ""},
        {"usb://Other/Narvo100?serial=A1000", 0, ""},
        {"usb://Qorvan/Narvo300", 0, ""},
        {"socket://10.0.0.1", 0, ""},
        {"not a uri", 0, ""},
    };
    for (const auto& c : cases) {
        // The sentinel shows that a miss leaves the path alone.
        std::string path = "unchanged";
        EXPECT_EQ(sysfs.find(c.uri, path), c.found) << c.uri;
        EXPECT_EQ(path, c.found ? c.path : "unchanged") << c.uri;
    }
}

// A device ID without fields still lists its printer with an empty manufacturer, 10000 leading
// semicolons do not stop parsing, and %20 in the URI decodes to a space, so serial "S 3" finds
// lp3.
TEST_F(SysfsTree, EncodedUriAndGarbageDeviceIds) {
    addPrinter(0, "garbage without fields", "S0");
    addPrinter(1, std::string(10000, ';') + "MFG:Qorvan Card;MDL:Qorvan Orlan 2;", "S1");
    addPrinter(3, "MFG:Qorvan Card;MDL:Qorvan Orlan 2;", "S 3");
    SysfsUsbPaths sysfs(root);
    auto printers = sysfs.printers();
    ASSERT_EQ(printers.size(), 3u);
    EXPECT_EQ(printers[0].manufacturer, "");
    std::string path;
    EXPECT_EQ(sysfs.find("usb://Qorvan%20Card/Qorvan%20Orlan%202?serial=S%203", path), 1);
    EXPECT_EQ(path, "/dev/usb/lp3");
}

// An empty tree and a root that does not exist both give 0.
TEST_F(SysfsTree, EmptyOrMissingTree) {
    std::string path = "unchanged";
    EXPECT_EQ(SysfsUsbPaths(root).find("usb://Qorvan/Narvo100", path), 0);
    EXPECT_EQ(SysfsUsbPaths(root + "/absent").find("usb://Qorvan/Narvo100", path), 0);
    EXPECT_EQ(path, "unchanged");
}

// Keys match regardless of case and values are trimmed; the first listed key that is present wins
// over text order, so MDL is chosen although MODEL comes first, and a field without a colon gives
// an empty value.
TEST(DeviceId, KeysAndSpaces) {
    EXPECT_EQ(SysfsUsbPaths::deviceIdValue("MFG: Qorvan ;MDL:N;", {"MFG"}), "Qorvan");
    EXPECT_EQ(SysfsUsbPaths::deviceIdValue("mfg:q;", {"MFG"}), "q");
    EXPECT_EQ(SysfsUsbPaths::deviceIdValue("MODEL:x;MDL:y;", {"MDL", "MODEL"}), "y");
    EXPECT_EQ(SysfsUsbPaths::deviceIdValue("MDL", {"MDL"}), "");
}

} // namespace
