// The choice of the inner transport of a spooler printer, the forwarding
// and the answers without one, against an emulated system.
#include "EmulatedSystemFile.h"
#include "fakes/FakeSpooler.h"
#include "fakes/LogFileCapture.h"

#include "io/QorDriverConnectionIo.h"
#include "io/WindowsDevice.h"
#include "io/system/System.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

using qorvan::QorDriverConnectionIo;
using qorvan::WindowsDevice;
using qorvan::test::EmulatedSystemFile;
using qorvan::test::FakeSpooler;
using qorvan::test::LogFileCapture;

namespace {

// The backslashes are doubled because the key is spliced into JSON text, which turns each pair
// back into a single backslash.
const char* const kPortsKey = "SYSTEM\\\\CurrentControlSet\\\\Control\\\\Print\\\\Monitors\\\\Stand"
                              "ard TCP/IP Port\\\\Ports\\\\";

/// A spooler printer on a port of a monitor.
std::shared_ptr<WindowsDevice> printerOn(const std::u16string& port, const char16_t* monitor,
                                         int model = 21, const std::u16string& name = u"Card1") {
    qorvan::sys::PrinterRecord printer{name, port, u"Narvo100"};
    qorvan::sys::PortRecord portRecord{port, std::u16string(monitor)};
    return std::make_shared<WindowsDevice>(printer, portRecord, "ID", model, true);
}

/// A system with one port of that monitor and the port's registry values.
std::string systemWith(const std::string& port, const std::string& monitor,
                       const std::string& values) {
    // One port of the given monitor, with no printers and no drivers; the registry entry is added
    // only when values are given.
    std::string json =
        "{\"spooler\": {\"printers\": [], \"drivers\": [], \"ports\": [{\"name\": \"" + port +
        "\", \"monitor\": \"" + monitor + "\"}]}";
    // An empty values string leaves the port without a registry key.
    if (!values.empty())
        json +=
            ", \"registry\": {\"64\": {\"" + std::string(kPortsKey) + port + "\": " + values + "}}";
    return json + "}";
}

} // namespace

TEST(DriverConnectionIo, SupervisedTakesThePrintServiceWhateverThePort) {
    EmulatedSystemFile system(
        systemWith("IP_10.0.0.1", "TCPMON.DLL", "{\"IPAddress\": \"10.0.0.1\"}"));
    // true asks for supervision, which ignores the port.
    QorDriverConnectionIo io(printerOn(u"IP_10.0.0.1", u"TCPMON.DLL"), true);
    ASSERT_NE(nullptr, io.inner());
    // The supervised transport names the printer, not its port.
    EXPECT_EQ("qorvan://Card1", io.uri());
    EXPECT_TRUE(io.isSupervised());
}

// Going by these cases, USB is recognized by the upper-case port name alone, TCP by the monitor
// name in any case, and every other port gets no transport.
TEST(DriverConnectionIo, TransportOfThePort) {
    struct Case {
        const char* what;
        std::u16string port;
        std::u16string monitor;
        std::string values; // the port's registry key, "" for none
        std::string uri;    // "" for no transport
    } cases[] = {
        {"USB by name", u"USB001", u"USB Monitor", "", "usb://USB001/Narvo100"},
        {"USB by name, any monitor", u"USB002", u"Local Monitor", "", "usb://USB002/Narvo100"},
        {"usb in lower case is no USB port", u"usb001", u"USB Monitor", "", ""},
        {"TCP address", u"IP_10.0.0.1", u"TCPMON.DLL", "{\"IPAddress\": \"10.0.0.1\"}",
         "socket://10.0.0.1"},
        {"TCP monitor name in any case", u"IP_10.0.0.2", u"tcpmon.dll",
         "{\"IPAddress\": \"10.0.0.2\"}", "socket://10.0.0.2"},
        {"TCP host name when the address is empty", u"IP_printer", u"TCPMON.DLL",
         "{\"IPAddress\": \"\", \"HostName\": \"printer.example\"}", "socket://printer.example"},
        {"TCP host name when there is no address", u"IP_printer2", u"TCPMON.DLL",
         "{\"HostName\": \"printer2.example\"}", "socket://printer2.example"},
        {"TCP port number kept", u"IP_10.0.0.3_9101", u"TCPMON.DLL",
         "{\"IPAddress\": \"10.0.0.3\", \"PortNumber\": 9101}", "socket://10.0.0.3:9101"},
        {"TCP default port number", u"IP_10.0.0.4", u"TCPMON.DLL",
         "{\"IPAddress\": \"10.0.0.4\", \"PortNumber\": 9100}", "socket://10.0.0.4"},
        {"TCP port without key", u"IP_10.0.0.5", u"TCPMON.DLL", "", "socket://"},
        {"local port", u"FILE:", u"Local Monitor", "", ""},
        {"other monitor", u"ipp_queue", u"ipp", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Narrowed by copying each unit, which works because the port and monitor names here are
        // plain ASCII.
        std::string port(c.port.begin(), c.port.end());
        std::string monitor(c.monitor.begin(), c.monitor.end());
        EmulatedSystemFile system(systemWith(port, monitor, c.values));
        LogFileCapture log;
        // false: the transport is chosen from the port.
        QorDriverConnectionIo io(printerOn(c.port, c.monitor.c_str()), false);
        if (c.uri.empty()) {
            EXPECT_EQ(nullptr, io.inner());
            // Without a transport, the log names both the printer and its port.
            EXPECT_TRUE(log.contains("new QorDriverConnectionIo(Card1): device not supported"));
            EXPECT_TRUE(log.contains("windowsDevice->portName() = " + port));
        } else {
            ASSERT_NE(nullptr, io.inner());
            EXPECT_EQ(c.uri, io.uri());
            EXPECT_FALSE(log.contains("device not supported"));
        }
    }
}

// The port name matches but its monitor does not, so the port is matched by name and monitor
// together.
TEST(DriverConnectionIo, SamePortNameOfAnotherMonitorGivesNoTransport) {
    EmulatedSystemFile system(
        systemWith("IP_10.0.0.1", "Local Monitor", "{\"IPAddress\": \"10.0.0.1\"}"));
    QorDriverConnectionIo io(printerOn(u"IP_10.0.0.1", u"TCPMON.DLL"), false);
    EXPECT_EQ(nullptr, io.inner());
}

TEST(DriverConnectionIo, PortListThatCannotBeReadIsLogged) {
    // A system whose spooler lists no port at all.
    EmulatedSystemFile system("{\"spooler\": {\"printers\": [], \"ports\": [], \"drivers\": []}}");
    LogFileCapture log;
    QorDriverConnectionIo io(printerOn(u"IP_10.0.0.1", u"TCPMON.DLL"), false);
    EXPECT_EQ(nullptr, io.inner());
    // An empty port list is logged as a failure to enumerate ports, with [1].
    EXPECT_TRUE(log.contains("_getPortsInfos: can't enumerate ports [1]"));
    EXPECT_TRUE(log.contains("device not supported"));
}

TEST(DriverConnectionIo, PortListThatCannotBeAllocatedGivesNoTransport) {
    // A spooler whose port list is larger than any buffer, or whose filling
    // call runs out of memory.
    class StarvedSpooler : public FakeSpooler {
    public:
        uint32_t enumPorts(std::size_t capacity, std::size_t& needed,
                           std::vector<qorvan::sys::PortRecord>& records) override {
            // The first call, with capacity 0, only asks for the size and passes through; only the
            // call that fills the list throws.
            if (capacity > 0 && throwOnFill)
                throw std::bad_alloc();
            return FakeSpooler::enumPorts(capacity, needed, records);
        }
        bool throwOnFill = false;
    };
    struct Case {
        const char* what;
        bool hugeSize;
        bool throwOnFill;
        std::string record;
    } cases[] = {
        {"size beyond any buffer", true, false, "_getPortsInfos: can't alloc 1099511627776 bytes"},
        {"no memory for the list", false, true, "_getPortsInfos: can't alloc "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto spooler = std::make_shared<StarvedSpooler>();
        spooler->addPort(u"IP_10.0.0.1", u"TCPMON.DLL");
        // hugeSize makes the spooler report a needed size too large to allocate.
        spooler->portFault.hugeSize = c.hugeSize;
        spooler->throwOnFill = c.throwOnFill;
        qorvan::sys::SystemServices services;
        services.spooler = spooler;
        // Installs the fake spooler as the system for the rest of this iteration.
        qorvan::sys::ScopedSystem installed(services);
        LogFileCapture log;
        QorDriverConnectionIo io(printerOn(u"IP_10.0.0.1", u"TCPMON.DLL"), false);
        EXPECT_EQ(nullptr, io.inner());
        EXPECT_TRUE(log.contains(c.record)) << log.text();
        EXPECT_TRUE(log.contains("new QorDriverConnectionIo(Card1): device not supported"));
        // A failed allocation is logged as such and not as a failure to enumerate.
        EXPECT_FALSE(log.contains("can't enumerate ports")) << log.text();
        char reply[16];
        // Without a transport, an exchange fails with -1.
        EXPECT_EQ(-1, io.sendCommand("Rfv", reply, sizeof reply, 100));
    }
}

TEST(DriverConnectionIo, WithoutTransportEveryExchangeFailsAndDescriptionsComeFromTheDevice) {
    EmulatedSystemFile system(systemWith("FILE:", "Local Monitor", ""));
    LogFileCapture log;
    QorDriverConnectionIo io(printerOn(u"FILE:", u"Local Monitor", 22, u"Desk"), false);
    ASSERT_EQ(nullptr, io.inner());
    char reply[16] = "x";
    int major = 7;
    int minor = 7;
    EXPECT_FALSE(io.open());
    EXPECT_FALSE(io.isOpen());
    io.close();
    EXPECT_EQ(-1, io.sendCommand("Rfv", reply, sizeof reply, 100));
    EXPECT_EQ(-1, io.sendCommand("Rfv", 3, reply, sizeof reply, 100));
    EXPECT_EQ(-1, io.read(reply, sizeof reply, 100));
    EXPECT_EQ(-1, io.write("Rfv", 3, 100));
    EXPECT_EQ(-1, io.reserve(9, false));
    EXPECT_EQ(-1, io.reserveWait(9, 100, false));
    EXPECT_FALSE(io.release(true));
    EXPECT_EQ(-1, io.setReplyStatus(reply, 4));
    EXPECT_FALSE(io.setTextStatus("00000000000000000000000000000000", "0"));
    EXPECT_FALSE(io.readStatus(100));
    EXPECT_FALSE(io.getState(major, minor, 100));
    EXPECT_FALSE(io.hasSession());
    EXPECT_FALSE(io.isStatusFresh());
    EXPECT_FALSE(io.isSupervised());
    EXPECT_FALSE(io.sessionsEnabled());
    EXPECT_FALSE(io.statusInReplies());
    EXPECT_EQ(0, io.sessionId());
    EXPECT_EQ("", io.uri());
    // Name, model, brand and port type come from the device itself, which still answers when there
    // is no transport.
    EXPECT_EQ(L"Desk", io.displayName());
    EXPECT_EQ(22, io.model());
    EXPECT_NE(0, io.brand());
    EXPECT_EQ(3, io.portType());
    // The log shows no "Rtp", so no status command was attempted.
    EXPECT_FALSE(log.contains("Rtp"));
}

TEST(DriverConnectionIo, DeviceThatIsNoSpoolerPrinterGetsNoTransport) {
    // A device of type 2, so it is no spooler printer.
    class OtherDevice : public qorvan::Device {
    public:
        OtherDevice() {
            setName(u"Other");
            setModel(21);
        }
        int type() const override { return 2; }
    };
    EmulatedSystemFile system;
    LogFileCapture log;
    QorDriverConnectionIo io(std::make_shared<OtherDevice>(), false);
    EXPECT_EQ(nullptr, io.inner());
    // The log records the missing inner transport, together with the device name and a second
    // value of 0.
    EXPECT_TRUE(log.contains("new QorDriverConnectionIo(Other, 0): error _internalIo=NULL"));
}

TEST(DriverConnectionIo, ModelOnePrintersHaveNoSessionsAndTextStatusInTheOldLayout) {
    EmulatedSystemFile system(
        systemWith("IP_10.0.0.1", "TCPMON.DLL", "{\"IPAddress\": \"10.0.0.1\"}"));
    // Model 1 and a later model, both on the same TCP port.
    for (const int model : {1, 21}) {
        QorDriverConnectionIo io(printerOn(u"IP_10.0.0.1", u"TCPMON.DLL", model), false);
        ASSERT_NE(nullptr, io.inner());
        EXPECT_EQ(model != 1, io.inner()->sessionsEnabled());
        EXPECT_EQ(model != 1, io.inner()->statusInReplies());
        // Model 1 uses the legacy status layout, both on the inner transport and through the
        // wrapper.
        EXPECT_EQ(model == 1, io.inner()->legacyStatus());
        EXPECT_EQ(model == 1, io.legacyStatus());
    }
}
