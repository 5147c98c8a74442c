// Enumeration of the spooler's printers against the in-memory spooler.
#include "fakes/FakeSpooler.h"
#include "fakes/LogCapture.h"
#include "io/CodeUnits.h"
#include "io/Devices.h"
#include "io/WindowsDevice.h"
#include "io/system/System.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace qorvan;
using qorvan::test::FakeSpooler;
using qorvan::test::LogCapture;

namespace {

// Manufacturer text given to drivers that addNarvo creates. DriverMatchAndManufacturer shows that
// some driver names are accepted with any manufacturer text, even an empty one, while others are
// dropped when the driver has no manufacturer at all.
const std::u16string kMaker = u"Qorvan Card Printer";

// Every test gets a fresh FakeSpooler installed through a ScopedSystem. enumerateDevices and the
// identifier reads and writes then all go to this in-memory spooler.
class Enumeration : public ::testing::Test {
protected:
    void SetUp() override {
        spooler = std::make_shared<FakeSpooler>();
        sys::SystemServices services;
        services.spooler = spooler;
        // The fixture keeps its own shared_ptr to the spooler, so tests can add printers, set
        // faults or withdraw rights after installation and enumeration sees the change.
        system = std::make_unique<sys::ScopedSystem>(services);
    }

    /// A recognised printer on its own port.
    void addNarvo(const std::u16string& name, const std::u16string& port,
                  const std::u16string& monitor = u"USB Monitor",
                  const std::u16string& driver = u"Narvo100") {
        // Printer, port and driver go into three separate lists, so a printer is only complete
        // when its port name and driver name both match entries in the other lists.
        spooler->addPrinter(name, port, driver);
        spooler->addPort(port, monitor);
        // A driver is added only if no entry with that name exists yet. Several printers on one
        // driver, as in TwoPrintersOnOneDriver, therefore share a single driver record.
        bool known = false;
        for (const auto& d : spooler->drivers)
            known = known || d.name == driver;
        if (!known)
            spooler->addDriver(driver, kMaker);
    }

    std::shared_ptr<FakeSpooler> spooler;
    std::unique_ptr<sys::ScopedSystem> system;
};

// Accepts exactly 40 characters, each from 0-9 or uppercase A-F. Lowercase hex, or a stored text
// such as "KNOWN", fails this check.
bool isHexId(const std::string& id) {
    return id.size() == 40 && id.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// The laser printer has a port and a driver, but the driver's manufacturer is "Other maker" and
// its name is not recognised. It is dropped without an error record, and only the recognised
// printer produces the single trace line.
TEST_F(Enumeration, ListsRecognisedPrintersWithTheirFields) {
    addNarvo(u"Front desk", u"USB001");
    spooler->addPrinter(u"Office laser", u"LPT1:", u"Laser 5");
    spooler->addPort(u"LPT1:", u"Local Monitor");
    spooler->addDriver(u"Laser 5", u"Other maker");
    LogCapture log;

    auto devices = enumerateDevices();
    ASSERT_EQ(devices.size(), 1u);
    const auto& device = *devices[0];
    EXPECT_EQ(device.type(), 1);
    EXPECT_EQ(device.name(), u"Front desk");
    EXPECT_EQ(device.narrowName(), "Front desk");
    EXPECT_EQ(device.driverName(), u"Narvo100");
    EXPECT_EQ(device.model(), 21);
    EXPECT_EQ(device.brand(), 2);
    EXPECT_TRUE(device.managed());
    EXPECT_EQ(device.portType(), 2);
    EXPECT_EQ(device.address(), "USB001");
    // portName exists only on WindowsDevice, hence the cast. For this port it equals address().
    EXPECT_EQ(static_cast<const WindowsDevice&>(device).portName(), "USB001");
    EXPECT_TRUE(isHexId(device.id())) << device.id();
    EXPECT_TRUE(log.errors().empty());
    auto traces = log.traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "found 'Narvo100' printer named 'Front desk'");
}

// Each case rebuilds the spooler with one printer on USB001 and a single driver entry, so only the
// driver decides whether the printer is listed and with which model. Names must match exactly:
// "Narvo200" against "narvo200" is rejected. "Narvo 100" and "Generic PCL" are not recognised, and
// Narvo200 needs a manufacturer entry.
TEST_F(Enumeration, DriverMatchAndManufacturer) {
    struct Case {
        std::u16string printerDriver;
        std::u16string driverName;
        std::optional<std::u16string> manufacturer;
        // A model of 0 marks the cases where the enumerated list must be empty.
        int32_t model; // 0: not listed
    } cases[] = {
        {u"Qorvan Orlan", u"Qorvan Orlan", u"Anyone", 3},
        {u"Qorvan Orlan", u"Qorvan Orlan", u"", 3},
        {u"QORVAN_ORLAN_2", u"QORVAN_ORLAN_2", kMaker, 20},
        {u"Narvo200", u"Narvo200", kMaker, 22},
        {u"Narvo200", u"Narvo200", std::nullopt, 0}, // driver without manufacturer
        {u"Narvo200", u"narvo200", kMaker, 0},       // driver names match exactly
        {u"Narvo 100", u"Narvo 100", kMaker, 0},     // not a catalogue name
        {u"Generic PCL", u"Generic PCL", kMaker, 0},
    };
    for (const auto& c : cases) {
        spooler->printers.clear();
        spooler->ports.clear();
        spooler->drivers.clear();
        spooler->addPrinter(u"P", u"USB001", c.printerDriver);
        spooler->addPort(u"USB001", u"USB Monitor");
        // The driver is pushed directly instead of through addDriver, so the manufacturer can be
        // absent (nullopt).
        spooler->drivers.push_back({c.driverName, c.manufacturer});
        auto devices = enumerateDevices();
        SCOPED_TRACE(toUtf8(c.printerDriver) + " / " + toUtf8(c.driverName));
        if (c.model == 0) {
            EXPECT_TRUE(devices.empty());
        } else {
            ASSERT_EQ(devices.size(), 1u);
            EXPECT_EQ(devices[0]->model(), c.model);
        }
    }
}

// All ten printers share one driver, and devices[i] is checked against cases[i], so results must
// come back in the order the printers were added. The expectations show that "USB" names give 2
// whatever the monitor, while "usb004" in lowercase gives 0. "IP_" with monitor "TCPMON.DLL" gives
// 1, but the lowercase "tcpmon.dll" gives 0. "LPT1:" with "Local Monitor" gives 3, and everything
// else gives 0.
TEST_F(Enumeration, PortTypes) {
    struct Case {
        std::u16string port;
        std::optional<std::u16string> monitor;
        int32_t portType;
    } cases[] = {
        {u"USB001", u"USB Monitor", 2},
        {u"USB002", u"TCPMON.DLL", 2}, // the name decides first
        {u"USB003", std::nullopt, 2},
        {u"usb004", u"USB Monitor", 0},
        {u"IP_10.0.0.5", u"TCPMON.DLL", 1},
        {u"IP_10.0.0.6", u"tcpmon.dll", 0},
        {u"LPT1:", u"Local Monitor", 3},
        {u"FILE:", u"local monitor", 0},
        {u"ipp://host/printers/x", u"ipp", 0},
        {u"COM1:", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        spooler->addPrinter(u"P " + c.port, c.port, u"Narvo100");
        // The port is pushed directly so the monitor can be absent.
        spooler->ports.push_back({c.port, c.monitor});
    }
    spooler->addDriver(u"Narvo100", kMaker);
    auto devices = enumerateDevices();
    // A port type of 0 does not drop the printer: all ten are listed, and each address is its port
    // name narrowed by code unit.
    ASSERT_EQ(devices.size(), std::size(cases));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i]->portType(), cases[i].portType) << toUtf8(cases[i].port);
        EXPECT_EQ(devices[i]->address(), narrowCodeUnits(cases[i].port));
    }
}

// "No port" points at USB009, which no addPort creates. "Closed" is listed by the spooler but
// cannot be opened. Both are skipped, leaving only A.
TEST_F(Enumeration, PrinterWithoutPortOrThatCannotBeOpenedIsSkipped) {
    addNarvo(u"A", u"USB001");
    spooler->addPrinter(u"No port", u"USB009", u"Narvo100");
    addNarvo(u"Closed", u"USB002");
    spooler->unopenable.insert(u"Closed");
    auto devices = enumerateDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->name(), u"A");
}

// One failure scenario. It holds a label used as the test name, a pointer to the FakeSpooler
// member holding the fault for one listing (printers, ports or drivers), the fault to store there,
// and the one error record expected.
struct ListingFailure {
    const char* name;
    // A pointer to data member lets one test body inject a fault into whichever of the three
    // listings the parameter names.
    FakeSpooler::ListingFault FakeSpooler::*fault;
    FakeSpooler::ListingFault value;
    const char* record;
};

class ListingFailures : public Enumeration, public ::testing::WithParamInterface<ListingFailure> {};

TEST_P(ListingFailures, GiveAnEmptyListAndOneErrorRecord) {
    addNarvo(u"A", u"USB001");
    (*spooler).*(GetParam().fault) = GetParam().value;
    LogCapture log;
    // A failure in any one listing empties the whole result and logs exactly one error. No
    // identifier is written, even though A has none stored.
    EXPECT_TRUE(enumerateDevices().empty());
    EXPECT_EQ(log.errors(), std::vector<std::string>{GetParam().record});
    EXPECT_EQ(spooler->writes(), 0);
}

// The first listing call answers with error and reports needed bytes, 0 unless given.
// printers1zero expects insufficient buffer with 0 needed bytes to be reported like any other
// first-call failure.
FakeSpooler::ListingFault firstFails(uint32_t error, std::size_t needed = 0) {
    FakeSpooler::ListingFault fault;
    fault.firstError = error;
    fault.firstNeeded = needed;
    return fault;
}
// The fake reports a size too large to allocate. The expected records show the byte count the code
// then tried to allocate.
FakeSpooler::ListingFault huge() {
    FakeSpooler::ListingFault fault;
    fault.hugeSize = true;
    return fault;
}
// The first call succeeds, and the second call still answers insufficient buffer. The records mark
// this with [2], against [1] for first-call failures.
FakeSpooler::ListingFault secondFails() {
    FakeSpooler::ListingFault fault;
    fault.secondError = sys::kErrorInsufficientBuffer;
    return fault;
}

// Each listing is covered at three points: first call, allocation and second call. Printers also
// cover the zero-size first answer. The lambda names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Spooler, ListingFailures,
    ::testing::Values(ListingFailure{"printers1", &FakeSpooler::printerFault,
                                     firstFails(sys::kErrorAccessDenied, 100),
                                     "_getPrinters: can't enumerate devices [1]"},
                      ListingFailure{"printers1zero", &FakeSpooler::printerFault,
                                     firstFails(sys::kErrorInsufficientBuffer, 0),
                                     "_getPrinters: can't enumerate devices [1]"},
                      ListingFailure{"printersAlloc", &FakeSpooler::printerFault, huge(),
                                     "_getPrinters: can't alloc 1099511627776 bytes"},
                      ListingFailure{"printers2", &FakeSpooler::printerFault, secondFails(),
                                     "_getPrinters: can't enumerate devices [2]"},
                      ListingFailure{"ports1", &FakeSpooler::portFault,
                                     firstFails(sys::kErrorServiceUnavailable),
                                     "_getPorts: can't enum ports [1]"},
                      ListingFailure{"portsAlloc", &FakeSpooler::portFault, huge(),
                                     "_getPorts: can't alloc 1099511627776 bytes"},
                      ListingFailure{"ports2", &FakeSpooler::portFault, secondFails(),
                                     "_getPorts: can't enum ports [2]"},
                      ListingFailure{"drivers1", &FakeSpooler::driverFault,
                                     firstFails(sys::kErrorInvalidData),
                                     "_getDrivers: can't enum drivers [1]"},
                      ListingFailure{"driversAlloc", &FakeSpooler::driverFault, huge(),
                                     "_getDrivers: can't alloc 1099511627776 bytes"},
                      ListingFailure{"drivers2", &FakeSpooler::driverFault, secondFails(),
                                     "_getDrivers: can't enum drivers [2]"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty spooler lists nothing without failing, so an empty result alone is not an error.
TEST_F(Enumeration, EmptySpoolerGivesNoErrorRecord) {
    LogCapture log;
    EXPECT_TRUE(enumerateDevices().empty());
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(Enumeration, IdentifierIsCreatedOnceAndKept) {
    addNarvo(u"Front desk", u"USB001");
    // The clock is read before and after enumeration because the exact second of creation is
    // unknown. The loop below tries every second in that range.
    const int64_t before = std::time(nullptr);
    auto first = enumerateDevices();
    const int64_t after = std::time(nullptr);
    ASSERT_EQ(first.size(), 1u);
    const std::string id = first[0]->id();
    ASSERT_TRUE(isHexId(id));
    // The identifier is the digest of the name and the creation time.
    bool matches = false;
    for (int64_t t = before; t <= after; ++t)
        matches = matches || printerIdOf(u"Front desk", t) == id;
    EXPECT_TRUE(matches);
    auto stored = spooler->value(u"Front desk", u"PrinterID");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, sys::ValueType::Sz);
    // 82 bytes is 40 UTF-16 code units at 2 bytes each, plus a 2-byte terminating NUL.
    EXPECT_EQ(stored->data.size(), 82u);
    EXPECT_EQ(sys::textOfValue(stored->data), fromUtf8(id));

    auto second = enumerateDevices();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->id(), id);
    // The second run reads the stored identifier back, so two runs make one write.
    EXPECT_EQ(spooler->writes(), 1);
}

// Each case stores a PrinterID value before enumeration. Sz text of up to 40 characters is kept as
// the identifier, even a short non-hex one like "ABC". Text of 41 characters, a Dword, empty text
// and a zero-length value are all replaced by a new hex identifier that is written back.
TEST_F(Enumeration, StoredIdentifiers) {
    struct Case {
        const char* what;
        std::optional<sys::StoredValue> stored;
        bool kept;
        // When empty, the expected identifier is the stored text narrowed by code unit. "odd
        // bytes" gives it explicitly: a 3-byte value with a lone final byte is read as "AB".
        std::string expected = {};
    } cases[] = {
        {"40 digits",
         sys::StoredValue{sys::ValueType::Sz, utf16Bytes(std::u16string(40, u'A'), true)}, true},
        {"short text", sys::StoredValue{sys::ValueType::Sz, utf16Bytes(u"ABC", true)}, true},
        {"41 characters",
         sys::StoredValue{sys::ValueType::Sz, utf16Bytes(std::u16string(41, u'B'), true)}, false},
        {"41 characters unterminated",
         sys::StoredValue{sys::ValueType::Sz, utf16Bytes(std::u16string(41, u'C'), false)}, false},
        {"a number", sys::StoredValue{sys::ValueType::Dword, {1, 0, 0, 0}}, false},
        {"empty text", sys::StoredValue{sys::ValueType::Sz, utf16Bytes(u"", true)}, false},
        {"zero length", sys::StoredValue{sys::ValueType::Sz, {}}, false},
        {"odd bytes", sys::StoredValue{sys::ValueType::Sz, {'A', 0, 'B'}}, true, "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spooler->printers.clear();
        spooler->ports.clear();
        spooler->drivers.clear();
        addNarvo(u"P", u"USB001");
        spooler->setValue(u"P", u"PrinterID", *c.stored);
        auto devices = enumerateDevices();
        ASSERT_EQ(devices.size(), 1u);
        if (c.kept) {
            EXPECT_EQ(devices[0]->id(), c.expected.empty()
                                            ? narrowCodeUnits(sys::textOfValue(c.stored->data))
                                            : c.expected);
        } else {
            EXPECT_TRUE(isHexId(devices[0]->id())) << devices[0]->id();
            EXPECT_EQ(spooler->text(u"P", u"PrinterID"), fromUtf8(devices[0]->id()));
        }
    }
}

// Without the administer right the identifier is empty on every run and nothing is stored. With
// the right restored but writes failing, it is still empty. Once writes succeed, the next run
// creates and stores one, because an empty identifier is never kept.
TEST_F(Enumeration, WithoutAdministerRightIdentifierStaysEmpty) {
    addNarvo(u"P", u"USB001");
    spooler->administer = false;
    for (int run = 0; run < 2; ++run) {
        auto devices = enumerateDevices();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0]->id(), "");
    }
    EXPECT_FALSE(spooler->value(u"P", u"PrinterID"));
    // A failing store gives an empty identifier too, and a new try next time.
    spooler->administer = true;
    spooler->failWrites = true;
    EXPECT_EQ(enumerateDevices()[0]->id(), "");
    spooler->failWrites = false;
    EXPECT_TRUE(isHexId(enumerateDevices()[0]->id()));
}

TEST_F(Enumeration, NewPrintersAreStoredOneByOneWhereTheSpoolerDoesSo) {
    // The in-memory spooler stores printer data printer by printer, as the
    // Windows spooler does: a printer that refuses the change keeps an empty
    // identifier, the others get theirs.
    addNarvo(u"A", u"USB001");
    addNarvo(u"B", u"USB002");
    addNarvo(u"C", u"USB003");
    spooler->setText(u"C", u"PrinterID", u"KNOWN");
    // B refuses writes, and C already holds "KNOWN", which is kept although it is not hex. Only A
    // is written, so writes() is 1.
    spooler->readOnly = {u"B"};
    auto devices = enumerateDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_TRUE(isHexId(devices[0]->id()));
    EXPECT_EQ(devices[1]->id(), "");
    EXPECT_EQ(devices[2]->id(), "KNOWN");
    EXPECT_EQ(spooler->text(u"A", u"PrinterID"), fromUtf8(devices[0]->id()));
    EXPECT_FALSE(spooler->value(u"B", u"PrinterID"));
    EXPECT_EQ(spooler->writes(), 1);

    // With B writable again, A keeps its identifier and B gets a new one, bringing writes to 2.
    spooler->readOnly.clear();
    auto again = enumerateDevices();
    EXPECT_EQ(again[0]->id(), devices[0]->id());
    EXPECT_TRUE(isHexId(again[1]->id()));
    EXPECT_EQ(spooler->writes(), 2);
}

// PrinterIsManaged decides managed(). An absent value counts as managed, and only a Dword of 0
// gives false. A nonzero Dword with only the high byte set, and a 5-byte binary value, both count
// as managed.
TEST_F(Enumeration, PrinterIsManaged) {
    struct Case {
        const char* what;
        std::optional<sys::StoredValue> stored;
        bool managed;
    } cases[] = {
        {"absent", std::nullopt, true},
        {"0", sys::StoredValue{sys::ValueType::Dword, {0, 0, 0, 0}}, false},
        {"1", sys::StoredValue{sys::ValueType::Dword, {1, 0, 0, 0}}, true},
        {"high byte", sys::StoredValue{sys::ValueType::Dword, {0, 0, 0, 0x80}}, true},
        {"too long", sys::StoredValue{sys::ValueType::Binary, {0, 0, 0, 0, 0}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spooler->printers.clear();
        spooler->ports.clear();
        spooler->drivers.clear();
        // The case label doubles as the printer name, so the value is set on the printer just
        // added.
        addNarvo(fromUtf8(c.what), u"USB001");
        if (c.stored)
            spooler->setValue(fromUtf8(c.what), u"PrinterIsManaged", *c.stored);
        auto devices = enumerateDevices();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0]->managed(), c.managed);
    }
}

// Both printers share one driver. Each gets its own identifier, because the identifier derives
// from the printer name and its creation time.
TEST_F(Enumeration, TwoPrintersOnOneDriver) {
    addNarvo(u"Left", u"USB001");
    addNarvo(u"Right", u"IP_10.0.0.9", u"TCPMON.DLL");
    auto devices = enumerateDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->address(), "USB001");
    EXPECT_EQ(devices[1]->address(), "IP_10.0.0.9");
    EXPECT_EQ(devices[1]->portType(), 1);
    EXPECT_TRUE(isHexId(devices[0]->id()));
    EXPECT_TRUE(isHexId(devices[1]->id()));
    EXPECT_NE(devices[0]->id(), devices[1]->id());
}

// getDevices keeps printers whose model is in the list, and an empty list keeps all of them. From
// the earlier cases, A's driver gives 21 and C's gives 22. Only D matches 28, and nothing matches
// 5. Order follows the order of addition.
TEST_F(Enumeration, ModelFilter) {
    addNarvo(u"A", u"USB001", u"USB Monitor", u"Narvo100");
    addNarvo(u"B", u"USB002", u"USB Monitor", u"Qorvan_Orlan");
    addNarvo(u"C", u"USB003", u"USB Monitor", u"Narvo200");
    addNarvo(u"D", u"USB004", u"USB Monitor", u"Kelto_Velmo");
    auto names = [](const DeviceList& devices) {
        std::string all;
        for (const auto& d : devices)
            all += d->narrowName();
        return all;
    };
    EXPECT_EQ(names(getDevices({21, 22})), "AC");
    EXPECT_EQ(names(getDevices({})), "ABCD");
    EXPECT_EQ(names(getDevices({28})), "D");
    EXPECT_EQ(names(getDevices({5})), "");
}

// Narrowing keeps the low byte of each UTF-16 code unit: U+00E9 becomes 0xE9, and U+20AC becomes
// 0xAC.
TEST_F(Enumeration, NonAsciiNamesAreNarrowedByCodeUnit) {
    addNarvo(u"Caf\u00e9 \u20ac", u"USB001");
    auto devices = enumerateDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->narrowName(), std::string("Caf\xe9 \xac"));
}

// A default WindowsDevice has an empty identifier and port name, zero model, brand and port type,
// and is not managed. setModel also sets brand: 27 gives 5.
TEST(DeviceFields, NewDeviceHasInitialValues) {
    WindowsDevice device;
    EXPECT_EQ(device.id(), "");
    EXPECT_EQ(device.model(), 0);
    EXPECT_EQ(device.brand(), 0);
    EXPECT_FALSE(device.managed());
    EXPECT_EQ(device.portType(), 0);
    EXPECT_EQ(device.portName(), "");
    device.setModel(27);
    EXPECT_EQ(device.brand(), 5);
}

} // namespace
