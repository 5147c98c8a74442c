// The emulated system's spooler, printer data, registry and USB sections,
// and the file-backed printer data under concurrent writers.
#include "core/RegKeyValueBuffer.h"
#include "fakes/LogCapture.h"
#include "io/CodeUnits.h"
#include "io/Devices.h"
#include "io/UsbPath.h"
#include "io/emulated/EmulatedSpooler.h"
#include "io/system/PrinterDataFile.h"
#include "io/system/System.h"

#include <Poco/File.h>
#include <Poco/JSON/Parser.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qorvan;
using qorvan::test::LogCapture;

namespace {

// Of five printer entries, two are malformed (a numeric name, a bare string) and Laser's driver
// has no manufacturer. The tests expect only Desk and Hall. Hall's PrinterIsManaged of 0 makes it
// unmanaged.
const char* const kSystem = R"({
  "registry": {
    "64": {
      "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_10.0.0.7": {
        "IPAddress": "10.0.0.7", "PortNumber": 9100
      }
    }
  },
  "spooler": {
    "printers": [
      {"name": "Desk", "port": "USB001", "driver": "Narvo100", "uuid": "uuid-desk"},
      {"name": "Hall", "port": "IP_10.0.0.7", "driver": "Narvo200"},
      {"name": "Laser", "port": "LPT1:", "driver": "Laser"},
      {"name": 12, "port": "USB009"},
      "garbage"
    ],
    "ports": [
      {"name": "USB001", "monitor": "USB Monitor"},
      {"name": "IP_10.0.0.7", "monitor": "TCPMON.DLL"},
      {"name": "LPT1:", "monitor": "Local Monitor"}
    ],
    "drivers": [
      {"name": "Narvo100", "manufacturer": "Qorvan Card Printer"},
      {"name": "Narvo200", "manufacturer": "Qorvan Card Printer"},
      {"name": "Laser"}
    ]
  },
  "printerData": {
    "Hall": {"PrinterIsManaged": {"type": "dword", "value": 0}}
  },
  "usb": {"devices": [{"port": "USB001", "driver": "Narvo100", "path": "/dev/pts/9", "lpStatus": 24}]}
})";

// QORVAN_SYSTEM points the code at the emulated system file written from kSystem. Each test gets
// its own copy.
class Emulated : public ::testing::Test {
protected:
    void SetUp() override {
        directory = Poco::TemporaryFile::tempName();
        Poco::File(directory).createDirectories();
        path = directory + "/system.json";
        std::ofstream(path) << kSystem;
        ::setenv("QORVAN_SYSTEM", path.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QORVAN_SYSTEM");
        Poco::File(directory).remove(true);
    }

    // Re-reads and parses the file, so a test can see what enumeration wrote back.
    Poco::JSON::Object::Ptr document() const {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return Poco::JSON::Parser().parse(text.str()).extract<Poco::JSON::Object::Ptr>();
    }

    std::string directory;
    std::string path;
};

TEST_F(Emulated, EnumeratesAndWritesIdentifiersBack) {
    LogCapture log;
    auto devices = enumerateDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->narrowName(), "Desk");
    EXPECT_EQ(devices[0]->portType(), 2);
    EXPECT_TRUE(devices[0]->managed());
    EXPECT_EQ(devices[1]->narrowName(), "Hall");
    EXPECT_EQ(devices[1]->model(), 22);
    EXPECT_EQ(devices[1]->portType(), 1);
    EXPECT_FALSE(devices[1]->managed());
    // Only Desk's identifier length is checked here. Hall's is compared with the stored value
    // below.
    EXPECT_EQ(devices[0]->id().size(), 40u);
    EXPECT_TRUE(log.errors().empty());

    // Stored under the uuid, or the name when there is none; the rest of the
    // document is kept.
    auto doc = document();
    auto data = doc->getObject("printerData");
    // Desk has a uuid, so its identifier is stored under "uuid-desk", not under its name.
    EXPECT_EQ(data->getObject("uuid-desk")->getObject("PrinterID")->getValue<std::string>("value"),
              devices[0]->id());
    EXPECT_EQ(data->getObject("Hall")->getObject("PrinterID")->getValue<std::string>("value"),
              devices[1]->id());
    EXPECT_EQ(data->getObject("Hall")->getObject("PrinterIsManaged")->getValue<int>("value"), 0);
    EXPECT_TRUE(doc->has("usb"));
    EXPECT_TRUE(doc->has("registry"));

    auto again = enumerateDevices();
    ASSERT_EQ(again.size(), 2u);
    // A second enumeration must reuse the stored identifiers.
    EXPECT_EQ(again[0]->id(), devices[0]->id());
    EXPECT_EQ(again[1]->id(), devices[1]->id());
}

TEST_F(Emulated, WithoutAdministerIdentifiersStayEmpty) {
    std::string text = kSystem;
    // A replace of zero characters inserts "administer": false just before the printers key in the
    // spooler object.
    text.replace(text.find("\"printers\""), 0, "\"administer\": false, ");
    std::ofstream(path) << text;
    for (int run = 0; run < 2; ++run) {
        auto devices = enumerateDevices();
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_EQ(devices[0]->id(), "");
    }
}

TEST_F(Emulated, RegistryAndUsbSections) {
    auto services = sys::System::current();
    // A lowercase key and value name still find the entry, so these lookups ignore case.
    auto ip = services.registry->readString(sys::kTcpPortsKey + u"\\ip_10.0.0.7", u"ipaddress");
    ASSERT_TRUE(ip);
    EXPECT_EQ(*ip, u"10.0.0.7");
    EXPECT_EQ(services.registry->readString(sys::kTcpPortsKey + u"\\IP_10.0.0.7", u"PortNumber"),
              std::u16string(u"9100"));
    auto ports = services.registry->openLocalMachine(sys::kTcpPortsKey, sys::RegistryView::Bits64);
    ASSERT_TRUE(ports);
    std::u16string name;
    // The ports key has exactly one subkey: index 0 exists and index 1 does not.
    ASSERT_TRUE(ports->subkeyName(0, name));
    EXPECT_EQ(name, u"IP_10.0.0.7");
    EXPECT_FALSE(ports->subkeyName(1, name));
    // The ports key itself holds no IPAddress value.
    EXPECT_FALSE(services.registry->readString(sys::kTcpPortsKey, u"IPAddress"));

    std::string device = "unchanged";
    // Lookups go through the usb section. The port must match, and the driver too unless it is
    // empty. A failed lookup returns 0 and leaves device unchanged.
    EXPECT_EQ(getUsbPath("USB001", "Narvo100", device), 1);
    EXPECT_EQ(device, "/dev/pts/9");
    device = "unchanged";
    EXPECT_EQ(getUsbPath("USB001", "", device), 1);
    device = "unchanged";
    EXPECT_EQ(getUsbPath("USB001", "Narvo200", device), 0);
    EXPECT_EQ(getUsbPath("USB002", "", device), 0);
    EXPECT_EQ(device, "unchanged");
}

TEST_F(Emulated, UnreadableSystemGivesEmptyListAndErrorRecord) {
    // Broken JSON, an array at the top level, and an empty file each give an empty list and a
    // logged error.
    for (const char* text : {"{ not json", "[1, 2]", ""}) {
        std::ofstream(path) << text;
        LogCapture log;
        EXPECT_TRUE(enumerateDevices().empty()) << text;
        EXPECT_FALSE(log.errors().empty()) << text;
    }
    ::setenv("QORVAN_SYSTEM", (directory + "/absent.json").c_str(), 1);
    // A path to a file that does not exist also gives an empty list.
    EXPECT_TRUE(enumerateDevices().empty());
}

TEST_F(Emulated, GarbagePrinterDataIsAbsent) {
    std::string text = kSystem;
    // Inserts an entry for uuid-desk before Hall's: a PrinterID whose value is a number, and a
    // PrinterInfos with malformed data.
    text.replace(text.find("\"Hall\": {\"PrinterIsManaged\""), 0,
                 "\"uuid-desk\": {\"PrinterID\": {\"type\": \"sz\", \"value\": 5}, "
                 "\"PrinterInfos\": {\"type\": \"multi_sz\", \"data\": \"zz\"}}, ");
    std::ofstream(path) << text;
    auto devices = enumerateDevices();
    ASSERT_EQ(devices.size(), 2u);
    // The unusable identifier is replaced by a new 40-character one.
    EXPECT_EQ(devices[0]->id().size(), 40u); // replaced
    qorcore::RegKeyValueBuffer buffer(u"Desk", u"PrinterInfos");
    EXPECT_TRUE(buffer.load()); // malformed counts as absent
    // Malformed PrinterInfos loads as an empty buffer instead of failing.
    EXPECT_TRUE(buffer.pairs().empty());
}

TEST_F(Emulated, KeyValueRoundTripThroughTheFile) {
    qorcore::RegKeyValueBuffer out(u"Desk", u"PrinterInfos");
    // High bytes must survive the save to the system file and the load back.
    out.set("serial", "\xe9\xff");
    out.set("a", "b");
    ASSERT_TRUE(out.save());
    qorcore::RegKeyValueBuffer in(u"Desk", u"PrinterInfos");
    ASSERT_TRUE(in.load());
    EXPECT_EQ(in.pairs(), out.pairs());
}

TEST(PrinterDataEncoding, PlainFormsAndRawBytesRoundTrip) {
    using sys::StoredValue;
    using sys::ValueType;
    // Values a plain form cannot hold are included: Sz without terminator or of odd length,
    // unterminated MultiSz, a lone surrogate, Dword data of the wrong length, and an unknown type.
    // Each must come back byte for byte after encode, stringify, parse and decode.
    StoredValue values[] = {
        {ValueType::Sz, utf16Bytes(u"ABC", true)},
        {ValueType::Sz, utf16Bytes(u"no terminator", false)},
        {ValueType::Sz, {1, 2, 3}},
        {ValueType::MultiSz, utf16Bytes(widenSignExtended(std::string("k\0\xe9\0", 4)), false)},
        {ValueType::MultiSz, {}},
        {ValueType::MultiSz, utf16Bytes(u"unterminated", false)},
        {ValueType::MultiSz, {0x00, 0xD8, 0, 0}}, // a lone surrogate
        {ValueType::Dword, {1, 2, 3, 0xFF}},
        {ValueType::Dword, {1, 2}},
        {ValueType::Binary, {0, 0xFF}},
        {static_cast<ValueType>(11), {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& value : values) {
        std::ostringstream text;
        Poco::JSON::Stringifier::stringify(sys::PrinterDataFile::encode(value), text);
        auto parsed = Poco::JSON::Parser().parse(text.str());
        EXPECT_EQ(sys::PrinterDataFile::decode(parsed), value) << text.str();
    }
}

TEST(PrinterDataEncoding, GarbageDecodesToNothing) {
    // A bare string is not a stored value. Each JSON text below breaks one rule: a missing value,
    // a non-string type, a wrong value type, a Dword out of 32-bit range, a non-string list
    // element, malformed binary data, an unknown type name, or a numeric type out of range.
    EXPECT_FALSE(sys::PrinterDataFile::decode(Poco::Dynamic::Var(std::string("sz"))));
    for (const char* text :
         {R"({"type": "sz"})", R"({"type": 1, "value": "a"})", R"({"type": "sz", "value": ["a"]})",
          R"({"type": "dword", "value": "1"})", R"({"type": "dword", "value": 99999999999})",
          R"({"type": "multi_sz", "value": [1]})", R"({"type": "binary", "data": "abc"})",
          R"({"type": "binary", "data": "zz"})", R"({"type": "weird"})",
          R"({"type": "99999999999", "data": ""})"}) {
        auto parsed = Poco::JSON::Parser().parse(text);
        EXPECT_FALSE(sys::PrinterDataFile::decode(parsed)) << text;
    }
}

// Each test gets an empty temporary directory, with the store's path inside it not yet created.
class DataFile : public ::testing::Test {
protected:
    void SetUp() override {
        directory = Poco::TemporaryFile::tempName();
        Poco::File(directory).createDirectories();
        path = directory + "/printer-data.json";
    }
    void TearDown() override { Poco::File(directory).remove(true); }
    std::string directory;
    std::string path;
};

// Four little-endian bytes. For example, 258 gives {2, 1, 0, 0}.
sys::StoredValue number(uint32_t n) {
    return {sys::ValueType::Dword,
            {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}};
}

TEST_F(DataFile, TwoProcessesWritingDifferentPrintersLoseNothing) {
    const int kWrites = 40;
    // The store is created before fork, so parent and child write through the same path at the
    // same time, each under its own printer.
    sys::PrinterDataFile file(path, "printers", true);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = true;
        for (int i = 0; i < kWrites; ++i)
            ok = file.write("child", "v" + std::to_string(i), number(i)) && ok;
        ::_exit(ok ? 0 : 1);
    }
    bool ok = true;
    for (int i = 0; i < kWrites; ++i)
        ok = file.write("parent", "v" + std::to_string(i), number(i)) && ok;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(ok);
    // All 80 values, from both processes, must be readable at the end.
    for (const char* printer : {"child", "parent"})
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(file.read(printer, "v" + std::to_string(i)), number(i)) << printer << i;
}

TEST_F(DataFile, CorruptStoreIsReplacedOnlyWhereAllowed) {
    std::ofstream(path) << "{\"printers\": {\"a\": {\"x\": ";
    LogCapture log;
    // A store created with true may be replaced: reading the broken file fails and logs an error,
    // and a write then succeeds.
    sys::PrinterDataFile store(path, "printers", true);
    EXPECT_FALSE(store.read("a", "x"));
    EXPECT_FALSE(log.errors().empty());
    EXPECT_TRUE(store.write("a", "x", number(1)));
    EXPECT_EQ(store.read("a", "x"), number(1));

    std::ofstream(path) << "garbage";
    // Created with false, as for the system file, writing into a broken file fails and leaves the
    // text untouched.
    sys::PrinterDataFile system(path, "printerData", false);
    EXPECT_FALSE(system.write("a", "x", number(1)));
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "garbage"); // the user's file is left alone
}

TEST_F(DataFile, StoreThatCannotBeReadIsNeverStartedAnew) {
    // A store its writer may replace but not read (tests run as root: the
    // write is made by a child that becomes nobody). Starting it anew would
    // wipe every other printer's data.
    const std::string kept =
        "{\"printers\": {\"other\": {\"x\": {\"type\": \"dword\", \"value\": 7}}}}";
    std::ofstream(path) << kept;
    // A world-writable directory lets uid 65534 create files beside the store.
    ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // Owner 65534 with mode 0200: the child may write the file but not read it.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit status 3 marks a failed switch to uid/gid 65534. Status 0 means the write was
        // refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        sys::PrinterDataFile store(path, "printers", true);
        ::_exit(store.write("a", "x", number(1)) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write replaced the unreadable store; 3: no setuid";
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The other printer's data must still be in the file.
    EXPECT_EQ(text, kept);
}

TEST_F(DataFile, UnusablePathsFailCleanly) {
    // A directory where the file is expected, and a path below a regular file.
    Poco::File(path).createDirectories();
    sys::PrinterDataFile directoryStore(path, "printers", true);
    EXPECT_FALSE(directoryStore.read("a", "x"));
    EXPECT_FALSE(directoryStore.write("a", "x", number(1)));
    std::ofstream(directory + "/plain") << "x";
    sys::PrinterDataFile below(directory + "/plain/printer-data.json", "printers", true);
    // A store path below a regular file is reported as not writable.
    EXPECT_FALSE(below.writable());
    EXPECT_FALSE(below.write("a", "x", number(1)));
}

TEST_F(Emulated, TwoEnumerationsAtOnceAgreeAfterwards) {
    DeviceList first, second;
    // Two threads enumerate at once. Afterwards each identifier must be one of theirs, and stable
    // on the next enumeration.
    std::thread a([&] { first = enumerateDevices(); });
    std::thread b([&] { second = enumerateDevices(); });
    a.join();
    b.join();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    auto later = enumerateDevices();
    ASSERT_EQ(later.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(later[i]->id().size(), 40u);
        EXPECT_TRUE(later[i]->id() == first[i]->id() || later[i]->id() == second[i]->id());
        EXPECT_EQ(enumerateDevices()[i]->id(), later[i]->id());
    }
}

} // namespace
