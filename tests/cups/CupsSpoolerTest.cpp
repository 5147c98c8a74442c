// The CUPS spooler against a private cupsd: models, port types, identifiers
// across enumerations and processes, printer data, and faults.
#include "CupsDaemon.h"

#include "core/RegKeyValueBuffer.h"
#include "fakes/LogCapture.h"
#include "io/CodeUnits.h"
#include "io/Devices.h"
#include "io/WindowsDevice.h"
#include "io/linux/CupsSpooler.h"
#include "io/linux/CupsUsbPaths.h"
#include "io/system/System.h"

#include <Poco/File.h>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace qorvan;
using qorvan::test::CupsDaemon;
using qorvan::test::LogCapture;

namespace {

// Each test gets its own cupsd, and the state directory lives inside the daemon's directory, so no
// identifier store outlives the test that made it. QORVAN_SYSTEM is unset so the CUPS-backed
// system is used rather than an emulated one.
class Cups : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing cupsd or lpadmin skips the test instead of failing it.
        if (!CupsDaemon::available())
            GTEST_SKIP()
                << "cupsd and lpadmin are not installed (package cups-daemon, cups-client)";
        std::string reason;
        // An ASSERT in SetUp ends the test before its body runs, so no test body runs without a
        // started daemon.
        ASSERT_TRUE(daemon.start(reason)) << reason;
        ::setenv("CUPS_SERVER", daemon.socket().c_str(), 1);
        // Both settings are made: the environment variable reaches child processes started through
        // daemon.run, and cupsSetServer points libcups in this process at the same socket.
        cupsSetServer(daemon.socket().c_str());
        // The store is kept under the daemon's temporary directory, so it is removed with the
        // daemon.
        state = daemon.directory() + "/qorvan-state";
        ::setenv("QORVAN_STATE_DIR", state.c_str(), 1);
        ::unsetenv("QORVAN_SYSTEM");
    }
    void TearDown() override {
        ::unsetenv("QORVAN_STATE_DIR");
        ::unsetenv("CUPS_SERVER");
        // Passing nullptr returns libcups to its default server lookup, so later code is not left
        // aimed at a socket that is about to be deleted.
        cupsSetServer(nullptr);
    }

    // Eight queues are added in name order. The tests expect six of them as devices: NoMaker (PPD
    // without a Manufacturer line) and Stranger (another maker's usb queue) are not listed.
    void addStandardQueues() {
        ASSERT_TRUE(daemon.addQueue("Desk", "usb://Qorvan/Narvo100?serial=A1000", "Narvo100"));
        ASSERT_TRUE(daemon.addQueue("Hall", "socket://10.0.0.7:9101", "Narvo200"));
        // Lobby has a host name and no port, which gives a port name with no port suffix.
        ASSERT_TRUE(daemon.addQueue("Lobby", "socket://printer.example", "Qorvan_Orlan_2"));
        ASSERT_TRUE(daemon.addQueue("Local", "file:///dev/null", "Narvo100"));
        // std::nullopt writes no *Manufacturer line into the PPD.
        ASSERT_TRUE(
            daemon.addQueue("NoMaker", "socket://10.0.0.8", "Qorvan Kiro Max", std::nullopt));
        ASSERT_TRUE(daemon.addQueue("Remote", "ipp://10.0.0.9/printers/x", "Narvo200"));
        // Stranger is still counted for USB port numbering although it is not listed: it holds
        // USB002.
        ASSERT_TRUE(daemon.addQueue("Stranger", "usb://Other/Laser?serial=9", "Laser 5000"));
        // Zeta gets USB003 because usb queues are numbered in order across all queues, Stranger
        // included.
        ASSERT_TRUE(daemon.addQueue("Zeta", "usb://Qorvan/Narvo200?serial=B2000", "Narvo200"));
    }

    /// Identifiers by printer name.
    static std::map<std::string, std::string> ids(const DeviceList& devices) {
        // Keyed by name, so two devices with the same name would keep only the last identifier.
        std::map<std::string, std::string> result;
        for (const auto& device : devices)
            result[device->narrowName()] = device->id();
        return result;
    }

    /// The identifiers printed by qorvan-list in a separate process.
    std::map<std::string, std::string>
    idsOfAnotherProcess(const std::vector<std::string>& extraEnv = {}) {
        // Without QORVAN_LIST_TOOL the map stays empty.
        std::map<std::string, std::string> result;
#ifdef QORVAN_LIST_TOOL
        std::string output;
        // The tool runs with CUPS_SERVER set by daemon.run and must exit with status 0.
        EXPECT_EQ(daemon.run({QORVAN_LIST_TOOL}, &output, extraEnv), 0);
        std::istringstream lines(output);
        std::string line;
        // The first line of the tool's output is a header and is dropped.
        std::getline(lines, line); // header
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::vector<std::string> words;
            std::string word;
            // Each line is split on whitespace. The first word is taken as the printer name and
            // the last as its identifier.
            while (fields >> word)
                words.push_back(word);
            // Lines with fewer than two words are ignored. A last word of "-" stands for no
            // identifier and becomes "", matching id() of a device without one.
            if (words.size() >= 2)
                result[words.front()] = words.back() == "-" ? "" : words.back();
        }
#endif
        return result;
    }

    // Polls std::time every 20 ms and returns once the whole-second value has changed.
    // ReaddedQueueGetsANewIdentifier uses it so that removing a queue and adding it again do not
    // fall in the same second.
    static void waitForNextSecond() {
        const std::time_t now = std::time(nullptr);
        while (std::time(nullptr) == now)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The destructor stops cupsd and removes its directory, so every test starts with no queues.
    CupsDaemon daemon;
    std::string state;
};

/// The spooler's drivers by name with their manufacturers, listed the
/// Windows way (size first, then the records).
std::map<std::u16string, std::optional<std::u16string>>
manufacturers(linuxos::CupsSpooler& spooler) {
    // The Windows sizing pattern: a call with size 0 must fail with kErrorInsufficientBuffer and
    // report the needed size. A second call with that size must succeed.
    std::size_t needed = 0;
    std::vector<sys::DriverRecord> drivers;
    EXPECT_EQ(spooler.enumDrivers(0, needed, drivers), sys::kErrorInsufficientBuffer);
    EXPECT_EQ(spooler.enumDrivers(needed, needed, drivers), sys::kErrorSuccess);
    std::map<std::u16string, std::optional<std::u16string>> makers;
    // Several queues sharing a driver give a single entry. An absent manufacturer stays an empty
    // optional.
    for (const auto& d : drivers)
        makers[d.name] = d.manufacturer;
    return makers;
}

// Only exactly 40 uppercase hex digits pass. An empty, lowercase or shorter identifier fails.
bool isHexId(const std::string& id) {
    return id.size() == 40 && id.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST_F(Cups, ModelsPortsAndAddresses) {
    addStandardQueues();
    // The capture is created before the enumeration so that any error it logs is recorded.
    LogCapture log;
    auto devices = enumerateDevices();
    struct Expected {
        const char* name;
        int32_t model;
        int32_t portType;
        const char* address;
    } expected[] = {
        {"Desk", 21, 2, "USB001"},
        {"Hall", 22, 1, "IP_10.0.0.7_9101"},
        {"Lobby", 20, 1, "IP_printer.example"},
        {"Local", 21, 3, "file:///dev/null"},
        {"Remote", 22, 0, "ipp://10.0.0.9/printers/x"},
        {"Zeta", 22, 2, "USB003"}, // Stranger's usb queue holds USB002
    };
    // The expectations are in name order and list six of the eight queues. Index i of the device
    // list must therefore match entry i.
    ASSERT_EQ(devices.size(), std::size(expected));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(devices[i]->narrowName(), expected[i].name);
        EXPECT_EQ(devices[i]->model(), expected[i].model);
        EXPECT_EQ(devices[i]->brand(), expected[i].model == 20 ? 1 : 2);
        EXPECT_EQ(devices[i]->portType(), expected[i].portType);
        // A usb queue gets a USBnnn port name. A socket queue gets IP_host, with _port appended
        // for 9101 but not when there is no port. Other URIs keep the URI itself.
        EXPECT_EQ(devices[i]->address(), expected[i].address);
        EXPECT_TRUE(devices[i]->managed());
        EXPECT_TRUE(isHexId(devices[i]->id())) << devices[i]->id();
    }
    EXPECT_TRUE(log.errors().empty());
    // The filter by model keeps Desk and Local, the two model-21 queues.
    EXPECT_EQ(getDevices({21}).size(), 2u);
}

TEST_F(Cups, PortsDriversAndRegistry) {
    addStandardQueues();
    linuxos::CupsSpooler spooler(state);
    // Drivers come from the queues' PPDs. NoMaker's driver is listed even though its queue is not
    // a device.
    auto makers = manufacturers(spooler);
    EXPECT_EQ(makers[u"Narvo100"], std::u16string(u"Qorvan Card Printer"));
    // The count is checked first because makers[] would otherwise insert an empty optional, and
    // the EXPECT_FALSE below would pass for a driver that is missing.
    EXPECT_EQ(makers.count(u"Qorvan Kiro Max"), 1u);
    EXPECT_FALSE(makers[u"Qorvan Kiro Max"]);

    std::size_t needed = 0;
    std::vector<sys::PortRecord> ports;
    // Ports follow the same two-call sizing as drivers.
    ASSERT_EQ(spooler.enumPorts(0, needed, ports), sys::kErrorInsufficientBuffer);
    ASSERT_EQ(spooler.enumPorts(needed, needed, ports), sys::kErrorSuccess);
    std::map<std::u16string, std::u16string> monitors;
    for (const auto& p : ports)
        monitors[p.name] = p.monitor.value_or(u"");
    EXPECT_EQ(monitors[u"USB001"], u"USB Monitor");
    // NoMaker's socket queue still produces a port with the TCP monitor.
    EXPECT_EQ(monitors[u"IP_10.0.0.8"], u"TCPMON.DLL");
    EXPECT_EQ(monitors[u"file:///dev/null"], u"Local Monitor");
    EXPECT_EQ(monitors[u"ipp://10.0.0.9/printers/x"], u"ipp");

    // The registry of the CUPS-backed system shows a TCP port key for each socket port. A numeric
    // host fills IPAddress and PortNumber but not HostName; a named host fills HostName.
    auto registry = sys::System::current().registry;
    EXPECT_EQ(registry->readString(sys::kTcpPortsKey + u"\\IP_10.0.0.7_9101", u"IPAddress"),
              std::u16string(u"10.0.0.7"));
    EXPECT_EQ(registry->readString(sys::kTcpPortsKey + u"\\IP_10.0.0.7_9101", u"PortNumber"),
              std::u16string(u"9101"));
    EXPECT_FALSE(registry->readString(sys::kTcpPortsKey + u"\\IP_10.0.0.7_9101", u"HostName"));
    EXPECT_EQ(registry->readString(sys::kTcpPortsKey + u"\\IP_printer.example", u"HostName"),
              std::u16string(u"printer.example"));
    // A usb port has no TCP values under the ports key.
    EXPECT_FALSE(registry->readString(sys::kTcpPortsKey + u"\\USB001", u"IPAddress"));
}

TEST_F(Cups, QueueNamesWithUriCharactersKeepTheirManufacturer) {
    // Each name must reach the daemon as itself when its PPD is asked for:
    // cupsd decodes no escapes in that path, so the name goes in verbatim.
    const std::vector<std::string> names = {"Pct%41", "Amp&Semi;Eq=", "Plus+1", "Tilde~Bang!"};
    // Each queue gets its own socket URI and its own driver name, so each driver appears once in
    // makers. For example, i = 0 gives driver "Narvo Odd 0" and a URI ending in .20.
    std::vector<std::u16string> added;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string driver = "Narvo Odd " + std::to_string(i);
        ASSERT_TRUE(daemon.addQueue(names[i], "socket://10.0.0." + std::to_string(20 + i), driver))
            << names[i];
        // Widening char by char is enough because the driver names are plain ASCII.
        added.push_back(std::u16string(driver.begin(), driver.end()));
    }
    linuxos::CupsSpooler spooler(state);
    auto makers = manufacturers(spooler);
    for (const std::u16string& driver : added) {
        SCOPED_TRACE(std::string(driver.begin(), driver.end()));
        // The count is checked before operator[] so that a missing driver fails here instead of
        // being inserted as an empty entry.
        ASSERT_EQ(makers.count(driver), 1u);
        EXPECT_EQ(makers[driver], std::u16string(u"Qorvan Card Printer"));
    }
}

// portOf is static and needs no queues. A socket port of 9100 or no port gives IP_host. Any other
// port gives IP_host_port. Parallel and serial URIs keep the URI with Local Monitor. lpd and dnssd
// use their scheme as the monitor. An empty or unrecognised URI keeps its text and has no monitor.
TEST_F(Cups, PortNamesOfDeviceUris) {
    struct Case {
        const char* uri;
        const char* name;
        const char* monitor;
    } cases[] = {
        {"usb://Qorvan/Narvo100?serial=1", "USB001", "USB Monitor"},
        {"socket://10.1.2.3", "IP_10.1.2.3", "TCPMON.DLL"},
        {"socket://10.1.2.3:9100", "IP_10.1.2.3", "TCPMON.DLL"},
        {"socket://host.lan:4000", "IP_host.lan_4000", "TCPMON.DLL"},
        {"parallel:/dev/lp0", "parallel:/dev/lp0", "Local Monitor"},
        {"serial:/dev/ttyS0?baud=9600", "serial:/dev/ttyS0?baud=9600", "Local Monitor"},
        {"lpd://host/queue", "lpd://host/queue", "lpd"},
        {"dnssd://Printer._ipp._tcp.local/", "dnssd://Printer._ipp._tcp.local/", "dnssd"},
        {"", "", ""},
        {"garbage", "garbage", ""},
    };
    for (const auto& c : cases) {
        // The counter restarts at 0 for each case, so the usb case gives USB001.
        int usbCount = 0;
        auto port = linuxos::CupsSpooler::portOf(c.uri, usbCount);
        EXPECT_EQ(port.name, c.name) << c.uri;
        EXPECT_EQ(port.monitor, c.monitor) << c.uri;
    }
    // With the counter already at 4, the next usb URI becomes USB005: one past the count, written
    // with three digits.
    int usbCount = 4;
    EXPECT_EQ(linuxos::CupsSpooler::portOf("usb://a/b", usbCount).name, "USB005");
}

TEST_F(Cups, IdentifiersStableAcrossEnumerationsAndProcesses) {
    addStandardQueues();
    // The first enumeration creates the identifiers. The second must read the same ones back, and
    // so must a separate process.
    auto first = ids(enumerateDevices());
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(ids(enumerateDevices()), first);
    EXPECT_EQ(idsOfAnotherProcess(), first);
    // The store is readable by others and holds only complete JSON.
    std::ifstream store(state + "/printer-data.json");
    // Only that the store file exists and opens is checked here.
    EXPECT_TRUE(store.good());
}

TEST_F(Cups, ConcurrentCreationKeepsOneIdentifierPerPrinter) {
    addStandardQueues();
    // Two processes and two threads enumerate new printers at once.
    std::map<std::string, std::string> child, a, b;
    // The child process is started from a thread, so that it runs at the same time as the two
    // in-process enumerations.
    std::thread process([&] { child = idsOfAnotherProcess(); });
    std::thread ta([&] { a = ids(enumerateDevices()); });
    std::thread tb([&] { b = ids(enumerateDevices()); });
    process.join();
    ta.join();
    tb.join();
    // After all three racers are done, each printer must have a valid identifier that one of them
    // produced. A further enumeration must return the same set.
    auto after = ids(enumerateDevices());
    ASSERT_EQ(after.size(), 6u);
    for (const auto& entry : after) {
        EXPECT_TRUE(isHexId(entry.second)) << entry.first;
        EXPECT_TRUE(entry.second == a[entry.first] || entry.second == b[entry.first] ||
                    entry.second == child[entry.first])
            << entry.first;
    }
    EXPECT_EQ(ids(enumerateDevices()), after);
}

TEST_F(Cups, ReaddedQueueGetsANewIdentifier) {
    ASSERT_TRUE(daemon.addQueue("Desk", "usb://Qorvan/Narvo100?serial=A1000", "Narvo100"));
    auto before = ids(enumerateDevices());
    ASSERT_TRUE(isHexId(before["Desk"]));
    ASSERT_TRUE(daemon.removeQueue("Desk"));
    // Desk was the only queue, so removing it leaves nothing to enumerate.
    EXPECT_TRUE(enumerateDevices().empty());
    // Re-adding in a later second keeps the new queue from sharing the removed one's creation
    // second.
    waitForNextSecond();
    ASSERT_TRUE(daemon.addQueue("Desk", "usb://Qorvan/Narvo100?serial=A1000", "Narvo100"));
    auto after = ids(enumerateDevices());
    ASSERT_TRUE(isHexId(after["Desk"]));
    // Same name, URI and driver, yet the identifier must differ from the removed queue's.
    EXPECT_NE(after["Desk"], before["Desk"]);
}

TEST_F(Cups, WithoutWriteAccessIdentifiersStayEmpty) {
    addStandardQueues();
    // A state directory below a regular file cannot be written by anyone.
    const std::string file = daemon.directory() + "/plain";
    // A regular file is created, and the state directory is placed below it, so the directory can
    // never be created.
    std::ofstream(file) << "x";
    ::setenv("QORVAN_STATE_DIR", (file + "/state").c_str(), 1);
    // Two rounds check that identifiers stay empty on a repeated enumeration and not only on the
    // first.
    for (int run = 0; run < 2; ++run) {
        auto devices = enumerateDevices();
        ASSERT_EQ(devices.size(), 6u);
        for (const auto& device : devices)
            EXPECT_EQ(device->id(), "") << device->narrowName();
    }
}

TEST_F(Cups, UnprivilegedProcessReadsButCannotCreate) {
#ifndef QORVAN_LIST_TOOL
    GTEST_SKIP() << "qorvan-list is not built";
#else
    // setpriv can only switch to nobody when the test runs as root.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to drop privileges";
    ASSERT_TRUE(daemon.addQueue("Desk", "usb://Qorvan/Narvo100?serial=A1000", "Narvo100"));
    // The privileged process creates Desk's identifier before the unprivileged run.
    auto mine = ids(enumerateDevices());
    ASSERT_TRUE(isHexId(mine["Desk"]));
    // Hall is added only now, so it has no stored identifier when the tool runs as nobody.
    ASSERT_TRUE(daemon.addQueue("Hall", "socket://10.0.0.7", "Narvo200"));
    // The tool itself must be reachable for nobody: copy it beside the daemon.
    const std::string tool = daemon.directory() + "/qorvan-list";
    Poco::File(QORVAN_LIST_TOOL).copyTo(tool);
    std::string output;
    // The tool runs as nobody/nogroup with supplementary groups cleared, and is given the same
    // state directory through extraEnv.
    ASSERT_EQ(daemon.run(
                  {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", tool},
                  &output, {"QORVAN_STATE_DIR=" + state}),
              0)
        << output;
    // The unprivileged process must read Desk's existing identifier and still list Hall, which has
    // none.
    EXPECT_NE(output.find(mine["Desk"]), std::string::npos) << output;
    EXPECT_NE(output.find("Hall"), std::string::npos) << output;
    auto after = ids(enumerateDevices());
    EXPECT_EQ(after["Desk"], mine["Desk"]);
    EXPECT_TRUE(isHexId(after["Hall"])); // created now, by the privileged process

    // A store nobody may read: the printers are still listed, without identifiers,
    // and the store is left as it was.
    const std::string store = state + "/printer-data.json";
    // Mode 0600 leaves the store readable only by its owner, so nobody can no longer read it.
    ASSERT_EQ(::chmod(store.c_str(), 0600), 0);
    std::ifstream before(store);
    // The content is saved first, to show that the unprivileged run leaves the file byte for byte
    // as it was.
    std::string content((std::istreambuf_iterator<char>(before)), {});
    output.clear();
    ASSERT_EQ(daemon.run(
                  {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", tool},
                  &output, {"QORVAN_STATE_DIR=" + state}),
              0);
    EXPECT_NE(output.find("Desk"), std::string::npos) << output;
    // Desk is still listed, but its identifier no longer appears.
    EXPECT_EQ(output.find(mine["Desk"]), std::string::npos) << output;
    std::ifstream unchanged(store);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(unchanged)), {}), content);
#endif
}

TEST_F(Cups, CorruptStoreStillListsPrinters) {
    addStandardQueues();
    auto first = ids(enumerateDevices());
    // Three broken stores are tried: truncated JSON, non-text bytes, and valid JSON of the wrong
    // shape.
    for (const char* garbage : {"{\"printers\": {", "\x01\x02\xff", "[]"}) {
        std::ofstream(state + "/printer-data.json", std::ios::trunc) << garbage;
        LogCapture log;
        auto devices = enumerateDevices();
        // A broken store must not hide printers. All six are still listed with fresh identifiers,
        // and an error is logged.
        ASSERT_EQ(devices.size(), 6u) << garbage;
        for (const auto& device : devices)
            EXPECT_TRUE(isHexId(device->id()));
        EXPECT_FALSE(log.errors().empty());
        // The rebuilt store must give the same identifiers on the next enumeration.
        EXPECT_EQ(ids(enumerateDevices()), ids(devices)); // rebuilt store is stable
    }
    (void)first;
}

TEST_F(Cups, PrinterDataRoundTrip) {
    ASSERT_TRUE(daemon.addQueue("Desk", "usb://Qorvan/Narvo100?serial=A1000", "Narvo100"));
    // The buffer is addressed by printer name and value name. A fresh buffer loaded after save
    // must return the same bytes, high bytes included.
    qorcore::RegKeyValueBuffer out(u"Desk", u"PrinterInfos");
    out.set("serial", "A\xe9\xff");
    ASSERT_TRUE(out.save());
    qorcore::RegKeyValueBuffer in(u"Desk", u"PrinterInfos");
    ASSERT_TRUE(in.load());
    EXPECT_EQ(in.get("serial"), "A\xe9\xff");
    qorcore::RegKeyValueBuffer absent(u"Desk", u"RibbonInfos");
    // A known printer with no such value loads successfully and holds nothing.
    EXPECT_TRUE(absent.load());
    qorcore::RegKeyValueBuffer unknown(u"Nobody", u"PrinterInfos");
    // An unknown printer cannot be loaded or saved.
    EXPECT_FALSE(unknown.load());
    EXPECT_FALSE(unknown.save());
}

TEST_F(Cups, UsbPathThroughSysfs) {
    addStandardQueues();
    // A fake sysfs tree is built under the daemon directory and passed to CupsUsbPaths as its
    // root. An lp3 entry links to an interface whose IEEE 1284 id and parent serial match Zeta's
    // URI.
    const std::string root = daemon.directory() + "/sys";
    const std::string interface = root + "/devices/usb1/1-2/1-2:1.0";
    Poco::File(interface).createDirectories();
    Poco::File(root + "/class/usbmisc/lp3").createDirectories();
    std::ofstream(interface + "/ieee1284_id") << "MFG:Qorvan;MDL:Narvo200;";
    std::ofstream(root + "/devices/usb1/1-2/serial") << "B2000\n";
    ASSERT_EQ(::symlink(interface.c_str(), (root + "/class/usbmisc/lp3/device").c_str()), 0);
    linuxos::CupsUsbPaths paths(std::make_shared<linuxos::CupsSpooler>(state), root);
    std::string path = "unchanged";
    // Desk's serial is not in the tree, so no path is found.
    EXPECT_EQ(paths.find("USB001", "Narvo100", path), 0); // Desk's printer is not plugged in
    // The driver passed must match the queue's driver; Zeta's is Narvo200.
    EXPECT_EQ(paths.find("USB003", "Narvo100", path), 0); // wrong driver
    // USB002 belongs to Stranger, whose URI names another maker.
    EXPECT_EQ(paths.find("USB002", "", path), 0);         // another maker's queue
    // None of the failed lookups touched path.
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(paths.find("USB003", "Narvo200", path), 1);
    // The device path is built from the name of the usbmisc class entry.
    EXPECT_EQ(path, "/dev/usb/lp3");
    path.clear();
    // An empty driver skips the driver check.
    EXPECT_EQ(paths.find("USB003", "", path), 1);
    // A non-USB port never matches.
    EXPECT_EQ(paths.find("IP_10.0.0.8", "", path), 0);
}

TEST_F(Cups, NoDaemonGivesEmptyListAndErrorRecord) {
    addStandardQueues();
    // Stopping the daemon after queues exist makes the connection itself fail.
    daemon.stop();
    LogCapture log;
    EXPECT_TRUE(enumerateDevices().empty());
    auto errors = log.errors();
    ASSERT_EQ(errors.size(), 2u);
    // rfind at position 0 tests for a prefix. Two errors are expected in order: the connection
    // failure, then the enumeration record.
    EXPECT_EQ(errors[0].rfind("CUPS could not be reached", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "_getPrinters: can't enumerate devices [1]");
}

// A reachable daemon with no queues yields an empty list without any error.
TEST_F(Cups, EmptyServerGivesNoErrorRecord) {
    LogCapture log;
    EXPECT_TRUE(enumerateDevices().empty());
    EXPECT_TRUE(log.errors().empty());
}

} // namespace
