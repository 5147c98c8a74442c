// The C interface end to end: printers of the simulator installed in an
// emulated system, reached over TCP, USB and the print service.
#include "SimulatedPrinters.h"
#include "fakes/LogFileCapture.h"

#include "c/DeviceRecords.h"
#include "io/Context.h"
#include "io/QorConnection.h"
#include "qorvan/qorvan.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

using qorvan::test::LogFileCapture;
using qorvan::test::SimulatedPrinters;

namespace {

/// Two printers of the tool's models, one of the old kind, all on TCP;
/// the first also on USB.
const char* const kConfig = R"({
  "service": {},
  "printers": [
    {"name": "Card A", "model": "Narvo100", "lcd": true, "usb": "${WORKDIR}/usb-a",
     "updateMs": 600, "restartMs": 1200},
    {"name": "Card B", "model": "Narvo200", "lcd": false},
    {"name": "Old", "model": "Halden2"}
  ]
})";

class CInterface : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printers.sim.ready()) << printers.sim.error();
        // The order of these add calls is the order of the records that
        // DeviceRecordsDescribeThePrinters expects, and the uuid comments follow it. The fourth
        // entry reaches the same simulated printer "Card A", but through port USB001.
        printers.addTcpPrinter("Card A", "Narvo100", "Card A");               // uuid-1
        printers.addTcpPrinter("Card B", "Narvo200", "Card B");               // uuid-2
        printers.addTcpPrinter("Old", "Qorvan Halden2", "Old");               // uuid-3
        printers.addUsbPrinter("Card A USB", "Narvo100", "Card A", "USB001"); // uuid-4
        // Sarenta sits on a TCP monitor port whose address no simulated printer answers. It still
        // appears in the device list, but OpenFailures expects opening it to fail.
        printers.addPrinter("Sarenta", "Qorvan Sarenta", "IP_10.9.9.9", "TCPMON.DLL");
        // Desk uses the FILE: port under the local monitor. It lists with portType 3 and opens,
        // but commands and status on it return -1 because no transport reaches it.
        printers.addPrinter("Desk", "Narvo100", "FILE:", "Local Monitor");
        // The expected table in DeviceRecordsDescribeThePrinters shows that this call leaves Card
        // B, the second printer added, as the only unmanaged record.
        printers.setManaged(2, false);
        // Install runs only after every add. OpenOfPrinterWithUnknownModelFails adds another
        // printer and then has to call install again for it to take effect.
        printers.install();
    }

    /// Opens a printer by its UTF-16 name.
    static qorvan_handle_t open(const std::u16string& name, bool supervised = false) {
        // The u16string's c_str supplies the zero-terminated UTF-16 name that qorvan_open expects.
        // The supervised flag is passed through unchanged.
        return qorvan_open(name.c_str(), supervised);
    }

    /// A firmware image file in the simulator's format.
    std::string image(const std::string& version, std::size_t size = 4096) {
        // The file name carries the version, so images for several versions can sit side by side
        // in the simulator's work directory.
        const std::string path = printers.sim.workDir() + "/image-" + version + ".firm";
        // This is EXPECT rather than ASSERT because the helper returns a value. If image creation
        // fails, the failure is recorded and the path is still returned, so the calling test goes
        // on and fails later.
        EXPECT_TRUE(PrinterSimProcess::makeImage("printer", version, "ABCD", path, size));
        return path;
    }

    std::string writeFile(const std::string& name, const std::string& bytes) {
        const std::string path = printers.sim.workDir() + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is returned. An empty string gives a zero-length file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    int session(const std::string& printer) {
        Poco::JSON::Object::Ptr state = printers.sim.state(printer);
        // Returns -1 when the simulator has no state for the printer or the state carries no
        // "session" key. The firmware tests read 0 here once the session has been given back.
        return state ? state->optValue<int>("session", -1) : -1;
    }

    bool sawDownload(const std::string& printer) {
        // rfind with position 0 is a starts-with test. "Df" is the download command whose raw
        // bytes FirmwareBytesOnTheWire checks.
        for (const std::string& c : printers.sim.commands(printer))
            if (c.rfind("Df", 0) == 0)
                return true;
        return false;
    }

    // Every test builds its own simulator from kConfig. This member is constructed before SetUp
    // runs, so SetUp can check that the simulator is ready.
    SimulatedPrinters printers{kConfig};
};

std::u16string nameOf(const qorvan_device_t& record) {
    // The record's name is a zero-filled char16_t array, so this constructor stops at the first
    // zero unit.
    return std::u16string(record.name);
}

} // namespace

TEST_F(CInterface, DeviceRecordsDescribeThePrinters) {
    qorvan_device_t* devices = nullptr;
    // A lone 0 ends the variadic model list, so no model filter is applied and every catalogued
    // printer is returned.
    const int count = qorvan_get_devices(&devices, 0);
    // Every printer of a catalogue model; Desk is listed, Sarenta too.
    ASSERT_EQ(6, count);
    ASSERT_NE(nullptr, devices);
    // The address is compared only as a prefix. The TCP printers are checked against "IP_" alone,
    // while the other records carry their full port name.
    struct Expected {
        std::u16string name;
        std::string address;
        int32_t model;
        bool managed;
        int32_t portType;
    } expected[] = {
        {u"Card A", "IP_", 21, true, 1},
        {u"Card B", "IP_", 22, false, 1},
        {u"Old", "IP_", 1, true, 1},
        {u"Card A USB", "USB001", 21, true, 2},
        {u"Sarenta", "IP_10.9.9.9", 17, true, 1},
        {u"Desk", "FILE:", 21, true, 3},
    };
    // Indexing expected[i] against devices[i] requires the library to keep the spooler's order
    // from SetUp.
    for (int i = 0; i < count; ++i) {
        const qorvan_device_t& d = devices[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].name, nameOf(d));
        EXPECT_EQ(0u, std::string(d.address).rfind(expected[i].address, 0)) << d.address;
        EXPECT_EQ(expected[i].model, d.model);
        EXPECT_EQ(expected[i].managed, d.managed);
        EXPECT_EQ(expected[i].portType, d.portType);
        // Models 1 and 17 expect brand 1 and every other model expects 2. For example, Old (model
        // 1) and Sarenta (17) give 1, while Card A (21) gives 2.
        EXPECT_EQ(expected[i].model == 1 || expected[i].model == 17 ? 1 : 2, d.brand);
        EXPECT_EQ(40u, std::strlen(d.id));
        // Together with the length check above, this requires the id to be exactly 40 uppercase
        // hexadecimal digits.
        EXPECT_EQ(std::string::npos, std::string(d.id).find_first_not_of("0123456789ABCDEF"));
        // Zero-filled behind every text.
        EXPECT_TRUE(std::all_of(d.id + 40, d.id + sizeof d.id, [](char c) { return c == 0; }));
        // The name field is checked for zeros from the end of the expected name up to unit 256.
        const std::size_t nameLength = expected[i].name.size();
        EXPECT_TRUE(
            std::all_of(d.name + nameLength, d.name + 256, [](char16_t c) { return c == 0; }));
        const std::size_t addressLength = std::strlen(d.address);
        EXPECT_TRUE(std::all_of(d.address + addressLength, d.address + sizeof d.address,
                                [](char c) { return c == 0; }));
    }
    // The identifiers were stored: a second listing gives the same ones.
    qorvan_device_t* again = nullptr;
    // A second, independent listing must return the same count and ids, so the identifiers persist
    // between calls.
    ASSERT_EQ(count, qorvan_get_devices(&again, 0));
    for (int i = 0; i < count; ++i)
        EXPECT_STREQ(devices[i].id, again[i].id);

    // A record's name opens its printer.
    for (int i = 0; i < 2; ++i) {
        // Only the first two records are tried, Card A and Card B, because they have simulated
        // printers answering on TCP. The name is passed straight from the record array.
        qorvan_handle_t handle = qorvan_open(devices[i].name, false);
        ASSERT_NE(nullptr, handle);
        char reply[256];
        // 5 is the length of the reply "Ready" that the simulator gives to the 10-byte command
        // "Echo;Ready".
        EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
        qorvan_close(handle);
    }
    // Each listing owns its own array and frees it separately.
    qorvan_free_devices(again);
    qorvan_free_devices(devices);
}

TEST_F(CInterface, ModelFilter) {
    struct Case {
        std::vector<int32_t> models; // passed before the closing 0
        int count;
    } cases[] = {{{21}, 3}, {{22}, 1}, {{21, 22}, 4}, {{1}, 1}, {{5}, 0}};
    for (const Case& c : cases) {
        // The pointer starts as a non-null sentinel, so the n == 0 check proves the function
        // writes null rather than leaving the output alone.
        qorvan_device_t* devices = reinterpret_cast<qorvan_device_t*>(1);
        int n = -2;
        // The variadic list needs a literal trailing 0, so the call is written out for each list
        // length.
        if (c.models.size() == 1)
            n = qorvan_get_devices(&devices, c.models[0], 0);
        else
            n = qorvan_get_devices(&devices, c.models[0], c.models[1], 0);
        EXPECT_EQ(c.count, n);
        if (n == 0) {
            EXPECT_EQ(nullptr, devices);
        }
        for (int i = 0; i < n; ++i)
            EXPECT_NE(c.models.end(),
                      std::find(c.models.begin(), c.models.end(), devices[i].model));
        // When nothing was returned the sentinel is never handed to the free function; null is
        // passed in its place.
        qorvan_free_devices(n > 0 ? devices : nullptr);
    }
}

TEST(CInterfaceDevices, NoPrinterGivesZeroAndANullArray) {
    // An emulated system with an empty spooler, built without the fixture and its simulator.
    qorvan::test::EmulatedSystemFile system(
        R"({"spooler": {"printers": [], "ports": [], "drivers": []}})");
    qorvan_device_t* devices = reinterpret_cast<qorvan_device_t*>(1);
    EXPECT_EQ(0, qorvan_get_devices(&devices, 0));
    EXPECT_EQ(nullptr, devices);
    qorvan_free_devices(devices);
    // Freeing null is accepted, whether the null came back from the library or is passed directly.
    qorvan_free_devices(nullptr);
}

TEST(CInterfaceDevices, NullOutputIsRejectedAndLogged) {
    qorvan::test::EmulatedSystemFile system;
    LogFileCapture log;
    EXPECT_EQ(-1, qorvan_get_devices(nullptr, 0));
    // A null pointer argument is logged as sixteen hexadecimal zeros.
    EXPECT_TRUE(log.contains("qorvan_get_devices(devices=0x0000000000000000)")) << log.text();
}

TEST(CInterfaceDevices, AllocationFailureGivesMinusOneAndANullArray) {
    qorvan::test::EmulatedSystemFile system(R"({"spooler": {
        "printers": [{"name": "P", "port": "USB001", "driver": "Narvo100", "uuid": "u1"}],
        "ports": [{"name": "USB001", "monitor": "USB Monitor"}],
        "drivers": [{"name": "Narvo100", "manufacturer": "Qorvan"}]}})");
    qorvan_device_t* devices = nullptr;
    // This first listing confirms the one-printer system yields one record before the allocator is
    // replaced.
    ASSERT_EQ(1, qorvan_get_devices(&devices, 0));
    qorvan_free_devices(devices);

    // The allocator is a replaceable global function pointer. It is saved here and restored
    // straight after each forced failure, so later calls use the real allocator again.
    auto* const original = qorvan::deviceArrayAllocator;
    qorvan::deviceArrayAllocator = [](std::size_t) -> void* { return nullptr; };
    // The non-null sentinel shows that the failure path writes null into the output.
    devices = reinterpret_cast<qorvan_device_t*>(1);
    LogFileCapture log;
    EXPECT_EQ(-1, qorvan_get_devices(&devices, 0));
    qorvan::deviceArrayAllocator = original;
    EXPECT_EQ(nullptr, devices);
    EXPECT_TRUE(log.contains("qorvan_get_devices: can't alloc")) << log.text();

    // No exception crosses the interface either.
    qorvan::deviceArrayAllocator = [](std::size_t) -> void* { throw std::runtime_error("boom"); };
    // The sentinel is reset because the previous call already set devices to null.
    devices = reinterpret_cast<qorvan_device_t*>(1);
    EXPECT_EQ(-1, qorvan_get_devices(&devices, 0));
    qorvan::deviceArrayAllocator = original;
    EXPECT_EQ(nullptr, devices);
    EXPECT_TRUE(log.contains("qorvan_get_devices: unexpected error: boom")) << log.text();
}

TEST_F(CInterface, OpenFailures) {
    LogFileCapture log;
    struct Case {
        const char* what;
        // Lookup is by exact name: the same name in different case fails, and a prefix of a name
        // fails too.
        std::u16string name;
    } cases[] = {
        {"unknown name", u"Card C"},
        {"name differing in case", u"card a"},
        {"model 17", u"Sarenta"},
        {"prefix of a name", u"Card"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nullptr, open(c.name)) << c.what;
    EXPECT_EQ(nullptr, qorvan_open(nullptr, false));
    EXPECT_TRUE(log.contains("qorvan_open(name=Card C, supervised=false)"));
    EXPECT_TRUE(log.contains("qorvan_open(name=, supervised=false)"));
    // None of the failed opens contacted the simulated Card A.
    EXPECT_EQ(0, printers.sim.connections("Card A"));
}

TEST_F(CInterface, OpenOfPrinterWithUnknownModelFails) {
    // "Acme 3000" is not a catalogued model, so the printer installs but cannot be opened.
    printers.addPrinter("Stranger", "Acme 3000", "IP_10.1.1.1", "TCPMON.DLL");
    printers.install();
    EXPECT_EQ(nullptr, open(u"Stranger"));
}

TEST_F(CInterface, SecondOpenOnAContextFailsAndKeepsTheFirst) {
    qorvan::Context context;
    // Context is driven directly here instead of through a C handle.
    ASSERT_TRUE(context.open(u"Card A", false));
    qorvan::Connection* first = context.connection();
    // A second open on a context that is already open returns false and leaves the first
    // connection in place.
    EXPECT_FALSE(context.open(u"Card B", false));
    EXPECT_EQ(first, context.connection());
    // The context's default timeout is 30000.
    EXPECT_EQ(30000, context.timeout());
    // ensureOpen rejects a null context.
    EXPECT_FALSE(qorvan::ensureOpen(nullptr));
}

TEST_F(CInterface, CommandArgumentsAreCheckedWithoutContact) {
    qorvan_handle_t handle = open(u"Card A");
    ASSERT_NE(nullptr, handle);
    char reply[16];
    // The buffer is filled with 'x' so that any write to it would show at reply[0].
    std::memset(reply, 'x', sizeof reply);
    // Each of these calls has one bad argument: null handle, null command, zero command length,
    // null reply, or zero reply size. Each returns -1.
    EXPECT_EQ(-1, qorvan_command(nullptr, "Rfv", 3, reply, sizeof reply));
    EXPECT_EQ(-1, qorvan_command(handle, nullptr, 3, reply, sizeof reply));
    EXPECT_EQ(-1, qorvan_command(handle, "Rfv", 0, reply, sizeof reply));
    EXPECT_EQ(-1, qorvan_command(handle, "Rfv", 3, nullptr, sizeof reply));
    EXPECT_EQ(-1, qorvan_command(handle, "Rfv", 3, reply, 0));
    EXPECT_EQ('x', reply[0]) << "the reply buffer is untouched";
    // Zero connections after open and five rejected commands shows that opening does not contact
    // the printer and argument checks happen before any contact.
    EXPECT_EQ(0, printers.sim.connections("Card A"));
    qorvan_close(handle);
}

namespace {

/// One way to reach the simulated printer "Card A".
struct Channel {
    // The simulator records commands per channel under this key, and it also names the test
    // instance.
    const char* channel; // as the simulator records it
    const char16_t* name;
    bool supervised;
};

// googletest calls this to print the parameter in failure messages.
void PrintTo(const Channel& channel, std::ostream* out) {
    *out << channel.channel;
}

class CInterfaceChannel : public CInterface, public ::testing::WithParamInterface<Channel> {
protected:
    /// Skips when this simulator build does not offer the channel.
    bool available() {
        const std::string channel = GetParam().channel;
        // USB counts as offered only if the simulator created Card A's USB path from the "usb"
        // entry in kConfig. The service channel counts as offered only if a service path exists,
        // and TCP is always offered.
        if (channel == "usb")
            return Poco::File(printers.sim.usbPath("Card A")).exists();
        if (channel == "service")
            return !printers.sim.servicePath().empty();
        return true;
    }
};

} // namespace

TEST_P(CInterfaceChannel, CommandsAndStatus) {
    if (!available())
        GTEST_SKIP() << "the simulator offers no " << GetParam().channel << " channel";
    LogFileCapture log;
    qorvan_handle_t handle = qorvan_open(GetParam().name, GetParam().supervised);
    ASSERT_NE(nullptr, handle);
    char reply[256];
    // log.text() is attached to the failure message, so a failed echo shows what the library
    // logged.
    EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply)) << log.text();
    EXPECT_STREQ("Ready", reply);
    EXPECT_EQ(4, qorvan_command(handle, "Rfv", 3, reply, sizeof reply));
    // "2126" is the version the simulated printer reports before any update.
    EXPECT_STREQ("2126", reply);
    // Commands are fetched for this channel only, so finding "Echo;Ready" there proves the command
    // travelled over the channel under test.
    const std::vector<std::string> commands = printers.sim.commands("Card A", GetParam().channel);
    EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "Echo;Ready"));

    qorvan_status_t status;
    // The 0xAA fill means the zero checks on err and sessionId prove those fields were actually
    // written.
    std::memset(&status, 0xAA, sizeof status);
    ASSERT_EQ(0, qorvan_status(handle, &status));
    EXPECT_EQ(QORVAN_CFG_LCD, status.cfg & QORVAN_CFG_LCD);
    EXPECT_EQ(0u, status.err);
    EXPECT_EQ(0u, status.sessionId);
    qorvan_close(handle);
}

TEST_P(CInterfaceChannel, FirmwareUpdate) {
    if (!available())
        GTEST_SKIP() << "the simulator offers no " << GetParam().channel << " channel";
    // A 32 KiB image with version 2131 is created before the handle is opened.
    const std::string path = image("2131", 32 * 1024);
    qorvan_handle_t handle = qorvan_open(GetParam().name, GetParam().supervised);
    ASSERT_NE(nullptr, handle);
    LogFileCapture log;
    EXPECT_EQ(0, qorvan_firmware_update(handle, path.c_str())) << log.text();
    qorvan_close(handle);
    // After the update and close, the printer holds no session.
    EXPECT_EQ(0, session("Card A"));

    // The version is read on a fresh handle, opened after the update completed.
    handle = qorvan_open(GetParam().name, GetParam().supervised);
    ASSERT_NE(nullptr, handle);
    char reply[256];
    EXPECT_EQ(4, qorvan_command(handle, "Rfv", 3, reply, sizeof reply));
    EXPECT_STREQ("2131", reply);
    qorvan_close(handle);
}

// The service instance uses the plain name with supervised set to true. The name generator gives
// the instances the suffixes tcp, usb and service.
INSTANTIATE_TEST_SUITE_P(Channels, CInterfaceChannel,
                         ::testing::Values(Channel{"tcp", u"Card A", false},
                                           Channel{"usb", u"Card A USB", false},
                                           Channel{"service", u"Card A", true}),
                         [](const ::testing::TestParamInfo<Channel>& info) {
                             return std::string(info.param.channel);
                         });

TEST_F(CInterface, CommandOnPrinterHeldByAnotherSessionIsMinusTen) {
    // The simulator marks Card B as held by session 77 before the test opens it.
    ASSERT_TRUE(printers.sim.hold("Card B", 77));
    qorvan_handle_t handle = open(u"Card B");
    ASSERT_NE(nullptr, handle);
    char reply[256];
    EXPECT_EQ(-10, qorvan_command(handle, "Rfv", 3, reply, sizeof reply));
    EXPECT_STREQ("", reply);
    const std::vector<std::string> commands = printers.sim.commands("Card B");
    EXPECT_EQ(commands.end(), std::find(commands.begin(), commands.end(), "Rfv"));
    qorvan_close(handle);
}

TEST_F(CInterface, CommandOnPortWithoutTransportFails) {
    qorvan_handle_t handle = open(u"Desk");
    ASSERT_NE(nullptr, handle) << "a printer on another port still opens";
    char reply[16];
    // Zero-initialised, so the status call has a valid buffer to fail on.
    qorvan_status_t status{};
    EXPECT_EQ(-1, qorvan_command(handle, "Rfv", 3, reply, sizeof reply));
    EXPECT_EQ(-1, qorvan_status(handle, &status));
    qorvan_close(handle);
}

TEST_F(CInterface, StatusWordsWithTheLcdBit) {
    struct Case {
        std::u16string name;
        bool lcd;
    } cases[] = {{u"Card A", true}, {u"Card B", false}};
    for (const Case& c : cases) {
        qorvan_handle_t handle = open(c.name);
        ASSERT_NE(nullptr, handle);
        qorvan_status_t status;
        std::memset(&status, 0xAA, sizeof status);
        ASSERT_EQ(0, qorvan_status(handle, &status));
        EXPECT_EQ(c.lcd, (status.cfg & QORVAN_CFG_LCD) != 0);
        EXPECT_EQ(0x00400000u, status.cfg & 0x00400000u) << "Ethernet";
        EXPECT_EQ(0u, status.err);
        EXPECT_EQ(0u, status.sessionId);
        // ext[2] and ext[3] must come back as zero even though the struct was pre-filled with
        // 0xAA.
        EXPECT_EQ(0u, status.ext[2]);
        EXPECT_EQ(0u, status.ext[3]);
        EXPECT_EQ(-1, qorvan_status(handle, nullptr));
        qorvan_close(handle);
    }
    qorvan_status_t status{};
    EXPECT_EQ(-1, qorvan_status(nullptr, &status));
}

TEST_F(CInterface, StatusOfUnreachablePrinterFailsAndLeavesTheRecord) {
    qorvan_handle_t handle = open(u"Card B");
    ASSERT_NE(nullptr, handle);
    // The simulator is killed after the open, so the status query finds nothing answering.
    printers.sim.kill();
    qorvan_status_t status;
    std::memset(&status, 0x5A, sizeof status);
    EXPECT_EQ(-1, qorvan_status(handle, &status));
    // On failure the record keeps its 0x5A fill, which shows nothing was written into it.
    EXPECT_EQ(0x5A5A5A5Au, status.cfg);
    qorvan_close(handle);
}

TEST_F(CInterface, OldPrinterAnswersStatusAndStateWithoutSessions) {
    qorvan_handle_t handle = open(u"Old");
    ASSERT_NE(nullptr, handle);
    char reply[256];
    EXPECT_EQ(5, qorvan_command(handle, "Echo;Ready", 10, reply, sizeof reply));
    qorvan_status_t status{};
    ASSERT_EQ(0, qorvan_status(handle, &status));
    const std::vector<std::string> commands = printers.sim.commands("Old");
    // The old printer's status is gathered with "Rpst" and "Rsid", and no command starting with
    // "Psid" is ever sent to it.
    EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "Rpst"));
    EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "Rsid"));
    for (const std::string& c : commands)
        EXPECT_NE(0u, c.rfind("Psid", 0)) << "no reservation on an old printer";

    // The handle is the Context pointer itself, so the test reaches the connection's getState
    // directly.
    auto* context = reinterpret_cast<qorvan::Context*>(handle);
    int major = -1;
    int minor = -1;
    ASSERT_TRUE(context->connection()->getState(major, minor));
    EXPECT_EQ(1, major) << "READY";
    EXPECT_EQ(6, minor) << "PRINTER_READY";

    // "Cleaning required" travels in the old layout (0x00040000) and is
    // remapped to 0x100.
    ASSERT_TRUE(printers.sim.set("Old", R"({"inf": 256})"));
    ASSERT_TRUE(context->connection()->getState(major, minor));
    EXPECT_EQ(33, minor) << "INF_CLEANING_REQUIRED";
    EXPECT_EQ(2, major) << "WARNING";
    ASSERT_EQ(0, qorvan_status(handle, &status));
    EXPECT_EQ(0x100u, status.inf);

    // A printer that no longer answers is offline.
    printers.sim.kill();
    // getState still succeeds after the kill and reports minor 1.
    ASSERT_TRUE(context->connection()->getState(major, minor));
    EXPECT_EQ(1, minor) << "PRINTER_OFFLINE";
    qorvan_close(handle);
}

TEST_F(CInterface, SupervisedOldPrinterTakesItsStateFromThePrintService) {
    qorvan_handle_t handle = open(u"Old", true);
    ASSERT_NE(nullptr, handle);
    auto* context = reinterpret_cast<qorvan::Context*>(handle);
    ASSERT_TRUE(printers.sim.set("Old", R"({"serviceState": "WARNING,DEF_COVER_OPEN"})"));
    int major = -1;
    int minor = -1;
    ASSERT_TRUE(context->connection()->getState(major, minor));
    EXPECT_EQ(2, major) << "WARNING";
    EXPECT_EQ(56, minor) << "DEF_COVER_OPEN";
    const std::vector<std::string> commands = printers.sim.commands("Old");
    EXPECT_EQ(commands.end(), std::find(commands.begin(), commands.end(), "Rpst"));
    EXPECT_EQ(commands.end(), std::find(commands.begin(), commands.end(), "Rsid"));
    qorvan_close(handle);
}

TEST_F(CInterface, CloseOfNullIsLogged) {
    LogFileCapture log;
    qorvan_close(nullptr);
    // A null context is logged as sixteen hexadecimal zeros.
    EXPECT_TRUE(log.contains("qorvan_close(ctx=0x0000000000000000)")) << log.text();
}

// ---------------------------------------------------------------- firmware

TEST_F(CInterface, FirmwareBytesOnTheWire) {
    // The count after "Df;" is the image length in bytes: 3 for "ABC" and 0 for the empty file.
    // Each expected command ends with one byte, a carriage return and a NUL.
    struct Case {
        std::string image;
        std::string command;
    } cases[] = {
        {"ABC", std::string("\x1b"
                            "Df;3;ABC;") +
                    '\x51' + "\r" + std::string(1, '\0')},
        {"", std::string("\x1b"
                         "Df;0;;") +
                 '\x12' + "\r" + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        // Recordings are cleared so that each case searches only its own bytes.
        printers.sim.resetRecordings();
        qorvan_handle_t handle = open(u"Card B");
        ASSERT_NE(nullptr, handle);
        // Each case rewrites the same file name with its own image.
        const int rc = qorvan_firmware_update(handle, writeFile("raw.firm", c.image).c_str());
        EXPECT_GT(rc, 0) << "the printer refuses an image it cannot read";
        EXPECT_NE(std::string::npos, printers.sim.received("Card B", "tcp").find(c.command));
        EXPECT_EQ(0, session("Card B")) << "the session is given back";
        qorvan_close(handle);
    }
}

TEST_F(CInterface, FirmwareFromMissingOrUnreadablePathSendsNothing) {
    qorvan_handle_t handle = open(u"Card B");
    ASSERT_NE(nullptr, handle);
    LogFileCapture log;
    EXPECT_EQ(-1, qorvan_firmware_update(handle, "/nonexistent/Printer.firm"));
    // The work directory is a directory, not a file, so it is refused.
    EXPECT_EQ(-1, qorvan_firmware_update(handle, printers.sim.workDir().c_str()));
    // A FIFO nobody writes to is refused instead of waited on.
    const std::string fifo = printers.sim.workDir() + "/Printer.fifo";
    // The FIFO is created with mode 0600 inside the work directory.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(-1, qorvan_firmware_update(handle, fifo.c_str()));
    EXPECT_EQ(-1, qorvan_firmware_update(handle, nullptr));
    EXPECT_EQ(-1, qorvan_firmware_update(nullptr, "/nonexistent/Printer.firm"));
    // None of the refused paths, nor the null arguments, opened a connection to Card B.
    EXPECT_EQ(0, printers.sim.connections("Card B"));
    EXPECT_TRUE(log.contains("path=/nonexistent/Printer.firm)"));
    qorvan_close(handle);
}

TEST_F(CInterface, FirmwareOnPrinterHeldByAnotherClientIsMinusElevenAfterFiveSeconds) {
    ASSERT_TRUE(printers.sim.hold("Card B", 77));
    qorvan_handle_t handle = open(u"Card B");
    ASSERT_NE(nullptr, handle);
    const std::string path = image("2127");
    // The connection count is taken first, so only the attempts made by the update are counted.
    const int before = printers.sim.connections("Card B");
    EXPECT_EQ(-11, qorvan_firmware_update(handle, path.c_str()));
    // The guard asked again and again before giving up (its 5 s on the
    // library's clock are shown by the connection's own tests).
    EXPECT_GE(printers.sim.connections("Card B") - before, 2);
    EXPECT_FALSE(sawDownload("Card B"));
    EXPECT_EQ(77, session("Card B"));
    qorvan_close(handle);
}

TEST_F(CInterface, FirmwareRefusedGivesTheReplyLengthAtOnce) {
    // With this fault set, the simulated printer refuses the download.
    ASSERT_TRUE(printers.sim.setFault("Card B", "refuseDownload", true));
    qorvan_handle_t handle = open(u"Card B");
    ASSERT_NE(nullptr, handle);
    LogFileCapture log;
    const int rc = qorvan_firmware_update(handle, image("2127").c_str());
    // The refusal's length, returned without following the printer.
    EXPECT_GT(rc, 0);
    // The result must be positive but not 2. The missing "did not come back" log line shows the
    // library did not wait for a restart.
    EXPECT_NE(2, rc);
    EXPECT_FALSE(log.contains("did not come back")) << log.text();
    EXPECT_EQ(0, session("Card B"));
    qorvan_close(handle);
}

TEST_F(CInterface, FirmwareOnPrinterThatRestartsSucceeds) {
    qorvan_handle_t handle = open(u"Card A");
    ASSERT_NE(nullptr, handle);
    // This 64 KiB image goes to Card A, which kConfig gives updateMs and restartMs settings, so
    // the printer restarts during the update.
    EXPECT_EQ(0, qorvan_firmware_update(handle, image("2127", 64 * 1024).c_str()));
    EXPECT_TRUE(sawDownload("Card A"));
    EXPECT_EQ(0, session("Card A"));
    qorvan_close(handle);

    handle = open(u"Card A");
    ASSERT_NE(nullptr, handle);
    char reply[256];
    // "2127" on a new handle shows the restarted printer runs the new image.
    EXPECT_EQ(4, qorvan_command(handle, "Rfv", 3, reply, sizeof reply));
    EXPECT_STREQ("2127", reply);
    qorvan_close(handle);
}

TEST_F(CInterface, FirmwareOnPrinterThatNeverComesBackFailsAtTheBound) {
    ASSERT_TRUE(printers.sim.setFault("Card A", "neverBack", true));
    qorvan_handle_t handle = open(u"Card A");
    ASSERT_NE(nullptr, handle);
    auto* context = reinterpret_cast<qorvan::Context*>(handle);
    // The cast relies on Card A's connection being a QorConnection. The wait is cut to 4000 ms so
    // the test fails within that bound.
    static_cast<qorvan::QorConnection*>(context->connection())->setFirmwareWait(4000, 250);
    LogFileCapture log;
    EXPECT_EQ(-1, qorvan_firmware_update(handle, image("2127").c_str()));
    EXPECT_TRUE(log.contains("updateFirmware: the printer did not come back within 4000 ms"))
        << log.text();
    // The download was sent before the wait for the printer timed out.
    EXPECT_TRUE(sawDownload("Card A"));
    qorvan_close(handle);
}
