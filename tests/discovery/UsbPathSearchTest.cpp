// The Windows USB path search against fake device interfaces and registry.
#include "io/UsbPathSearch.h"
#include "fakes/FakeRegistry.h"
#include "fakes/FakeUsbInterfaces.h"
#include "fakes/LogCapture.h"
#include "io/UsbPath.h"
#include "io/system/System.h"

#include <gtest/gtest.h>

using namespace qorvan;
using qorvan::test::FakeRegistry;
using qorvan::test::FakeUsbInterfaces;
using qorvan::test::LogCapture;

namespace {

// Device instance names are appended to this prefix to reach their registry keys.
const std::u16string kEnum = u"SYSTEM\\CurrentControlSet\\Enum\\";

/// One printing-class USB device wired through the registry like Windows does.
class UsbSearch : public ::testing::Test {
protected:
    /// Adds a USB device interface with its class subkey, device instance,
    /// parent prefix and one USBPRINT instance per (instance name, description).
    void addPrinter(const std::u16string& serial, const std::u16string& prefix,
                    const std::vector<std::pair<std::u16string, std::u16string>>& instances,
                    const std::u16string& model = u"QorvanNarvo100") {
        // The interface path is lowercase, and its service is usbprint, the service the search
        // accepts.
        std::u16string path =
            u"\\\\?\\usb#vid_1234&pid_5678#" + serial + u"#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
        usb.add(path, u"usbprint");
        // The class subkey differs in its first four characters and in case.
        std::u16string subkey =
            u"##?#USB#VID_1234&PID_5678#" + serial + u"#{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
        // The search reads this instance from the class subkey, then reads ParentIdPrefix from its
        // key under kEnum.
        std::u16string instance = u"USB\\VID_1234&PID_5678\\" + serial;
        usb.classKey.setText(subkey, u"DeviceInstance", instance);
        // USBPRINT children belong to the device when their instance names begin with this prefix.
        registry.setText(kEnum + instance, u"ParentIdPrefix", prefix);
        // Each child's DeviceDesc is what a non-empty driver name is compared with.
        for (const auto& item : instances)
            registry.setText(kEnum + u"USBPRINT\\" + model + u"\\" + item.first, u"DeviceDesc",
                             item.second);
    }

    // Returns 1 when a device matches and 0 otherwise, and the path is written only on a match.
    int search(const std::string& port, const std::string& driver, std::string& path) {
        return UsbPathSearch::search(usb, registry, sys::kUsbDeviceInterface, port, driver, path);
    }

    FakeUsbInterfaces usb;
    FakeRegistry registry;
};

// The traces follow the chain step by step: interface path, DeviceInstance, ParentIdPrefix,
// matching child, its DeviceDesc, then FOUND2 once the description equals the driver name.
TEST_F(UsbSearch, FindsByDriverName) {
    addPrinter(u"SN1", u"7&1a2b3c&0", {{u"7&1a2b3c&0&USB001", u"Narvo100"}});
    LogCapture log;
    std::string path = "unchanged";
    ASSERT_EQ(search("USB001", "Narvo100", path), 1);
    EXPECT_EQ(path, "\\\\?\\usb#vid_1234&pid_5678#SN1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    // The head is logged once, and every later line extends the search prefix.
    const std::string head = "[getUsbPath] [Port: USB001] [DrvName: Narvo100]";
    const std::string search = head + " [Search] [DevicePath: " + path + "]";
    std::vector<std::string> expected = {
        head,
        search,
        search + " [DeviceInstance: USB\\VID_1234&PID_5678\\SN1]",
        search + " [SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1234&PID_5678\\SN1] "
                 "[ParentIdPrefix: 7&1a2b3c&0]",
        search + " [7&1a2b3c&0&USB001]",
        search + " [7&1a2b3c&0&USB001] [DeviceDesc: Narvo100]",
        search + " [7&1a2b3c&0&USB001] [FOUND2]",
    };
    EXPECT_EQ(log.traces(), expected);
    EXPECT_TRUE(log.errors().empty());
}

// With no driver name the child is chosen by port alone and no DeviceDesc is read; the USB002
// child is passed over although it comes first, and FOUND1 marks this way.
TEST_F(UsbSearch, EmptyDriverNameTakesFirstInstanceWithoutDescription) {
    addPrinter(u"SN1", u"7&aa&0", {{u"7&aa&0&USB002", u"Other"}, {u"7&aa&0&USB001", u"X"}});
    LogCapture log;
    std::string path;
    ASSERT_EQ(search("USB001", "", path), 1);
    auto traces = log.traces();
    ASSERT_FALSE(traces.empty());
    EXPECT_NE(traces.back().find("[7&aa&0&USB001] [FOUND1]"), std::string::npos);
    for (const auto& trace : traces)
        EXPECT_EQ(trace.find("DeviceDesc"), std::string::npos) << trace;
}

// The description must equal the driver name exactly, including case; the port need only appear in
// the instance name, so USB0010 contains USB001, but its case matters and the name must start with
// the prefix.
TEST_F(UsbSearch, Cases) {
    struct Case {
        const char* what;
        std::u16string instance;
        std::u16string description;
        std::string port;
        std::string driver;
        int found;
    } cases[] = {
        {"exact", u"7&p&0&USB001", u"Narvo100", "USB001", "Narvo100", 1},
        {"case of description", u"7&p&0&USB001", u"narvo100", "USB001", "Narvo100", 0},
        {"description longer", u"7&p&0&USB001", u"Narvo100 ", "USB001", "Narvo100", 0},
        {"port substring", u"7&p&0&USB0010", u"Narvo100", "USB001", "Narvo100", 1},
        {"other port", u"7&p&0&USB002", u"Narvo100", "USB001", "Narvo100", 0},
        {"prefix missing", u"8&q&0&USB001", u"Narvo100", "USB001", "", 0},
        {"port case", u"7&p&0&usb001", u"Narvo100", "USB001", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fakes are reset so that devices from an earlier case cannot match.
        usb = FakeUsbInterfaces();
        registry = FakeRegistry();
        addPrinter(u"SN1", u"7&p&0", {{c.instance, c.description}});
        std::string path = "unchanged";
        EXPECT_EQ(search(c.port, c.driver, path), c.found);
        if (!c.found) {
            EXPECT_EQ(path, "unchanged");
        }
    }
}

// Interfaces whose service is not usbprint, is missing or is too long are skipped, each with a
// Bypass trace, so four traces are the head plus three bypasses.
TEST_F(UsbSearch, OtherServicesAreBypassed) {
    usb.add(u"\\\\?\\usb#vid_0781&pid_5567#disk#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
            u"USBSTOR");
    // A missing service is logged as an empty name.
    usb.interfaces_.push_back({u"\\\\?\\usb#noservice", std::nullopt});
    // A service name of 512 bytes or more is not used.
    usb.interfaces_.push_back({u"\\\\?\\usb#longservice", u"usbprint", false, 600});
    LogCapture log;
    std::string path = "unchanged";
    EXPECT_EQ(search("USB001", "", path), 0);
    EXPECT_EQ(path, "unchanged");
    auto traces = log.traces();
    ASSERT_EQ(traces.size(), 4u);
    EXPECT_EQ(traces[1], "[getUsbPath] [Port: USB001] [DrvName: ] [Bypass] [Service Name: USBSTOR] "
                         "[DevicePath: \\\\?\\usb#vid_0781&pid_5567#disk#{a5dcbf10-6530-11d2-901f-"
                         "00c04fb951ed}]");
    EXPECT_EQ(traces[2], "[getUsbPath] [Port: USB001] [DrvName: ] [Bypass] [Service Name: ] "
                         "[DevicePath: \\\\?\\usb#noservice]");
    EXPECT_NE(traces[3].find("[Bypass]"), std::string::npos);
}

TEST_F(UsbSearch, MissingPiecesSkipTheDeviceAndTheSearchGoesOn) {
    // First device: no ParentIdPrefix. Second: detail fails. Third: matches.
    addPrinter(u"SN1", u"", {{u"7&a&0&USB001", u"Narvo100"}});
    // Resetting the registry removes SN1's prefix and descriptions, while its DeviceInstance stays
    // in the class key.
    registry = FakeRegistry();
    usb.interfaces_.push_back({u"\\\\?\\usb#broken", u"usbprint", true});
    addPrinter(u"SN3", u"7&c&0", {{u"7&c&0&USB001", u"Narvo100"}});
    std::string path;
    ASSERT_EQ(search("USB001", "Narvo100", path), 1);
    EXPECT_NE(path.find("SN3"), std::string::npos);
    // visited holds interface indexes in order; the search goes past the two broken devices and
    // stops at index 2.
    EXPECT_EQ(usb.visited, (std::vector<uint32_t>{0, 1, 2}));
}

// Even the HidUsb interface is visited before 0 is returned.
TEST_F(UsbSearch, NoMatchVisitsEveryInterface) {
    addPrinter(u"SN1", u"7&a&0", {{u"7&a&0&USB003", u"Narvo100"}});
    addPrinter(u"SN2", u"7&b&0", {{u"7&b&0&USB004", u"Narvo100"}});
    usb.add(u"\\\\?\\usb#mouse", u"HidUsb");
    std::string path = "unchanged";
    EXPECT_EQ(search("USB001", "Narvo100", path), 0);
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(usb.visited, (std::vector<uint32_t>{0, 1, 2}));
}

// Clearing both flags makes the same device match, so each flag alone caused the miss.
TEST_F(UsbSearch, ClassKeyOrSetMissing) {
    addPrinter(u"SN1", u"7&a&0", {{u"7&a&0&USB001", u"Narvo100"}});
    std::string path;
    usb.classKeyMissing = true;
    EXPECT_EQ(search("USB001", "Narvo100", path), 0);
    usb.classKeyMissing = false;
    usb.setFails = true;
    EXPECT_EQ(search("USB001", "Narvo100", path), 0);
    usb.setFails = false;
    EXPECT_EQ(search("USB001", "Narvo100", path), 1);
}

TEST_F(UsbSearch, OverlongRegistryValuesCountAsAbsent) {
    // A DeviceDesc of 130 characters plus terminator does not fit 260 bytes.
    addPrinter(u"SN1", u"7&a&0", {{u"7&a&0&USB001", std::u16string(130, u'N')}});
    std::string path;
    EXPECT_EQ(search("USB001", std::string(130, 'N'), path), 0);
    // 129 characters plus the terminator are 130 units, exactly 260 bytes, so SN2's description
    // fits, while SN1, also on USB001, counts as having none.
    addPrinter(u"SN2", u"7&b&0", {{u"7&b&0&USB001", std::u16string(129, u'N')}});
    EXPECT_EQ(search("USB001", std::string(129, 'N'), path), 1);
    EXPECT_NE(path.find("SN2"), std::string::npos);
}

// The search is installed as a system service, and getUsbPath resolves through it; the fakes are
// copied into shared pointers first.
TEST_F(UsbSearch, AsResolverThroughTheSystem) {
    addPrinter(u"SN1", u"7&a&0", {{u"7&a&0&USB001", u"Narvo100"}});
    auto interfaces = std::make_shared<FakeUsbInterfaces>(usb);
    auto reg = std::make_shared<FakeRegistry>(registry);
    sys::SystemServices services;
    services.usbPaths = std::make_shared<UsbPathSearch>(interfaces, reg);
    sys::ScopedSystem scoped(services);
    std::string path;
    EXPECT_EQ(getUsbPath("USB001", "Narvo100", path), 1);
    EXPECT_NE(path.find("SN1"), std::string::npos);
}

} // namespace
