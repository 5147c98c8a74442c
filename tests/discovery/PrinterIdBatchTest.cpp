// Printers listed for the first time from a spooler that keeps every
// printer's data in one file (the emulated system here; the CUPS store works
// the same way): their identifiers are stored together in one durable
// replacement of the file, all or none, and nothing that another process
// writes meanwhile is lost.
#include "fakes/LogCapture.h"
#include "io/CodeUnits.h"
#include "io/Devices.h"
#include "io/emulated/EmulatedSpooler.h"
#include "io/emulated/EmulatedSystem.h"
#include "io/system/DataFilePrinter.h"
#include "io/system/PrinterDataFile.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qorvan;
using qorvan::test::LogCapture;

namespace {

constexpr int kNewPrinters = 12;
const std::string kKnownId = "0123456789ABCDEF0123456789ABCDEF01234567";

// P0 ... P11 seen for the first time (even ones keyed by a uuid, odd ones by
// their name), "Known" with an identifier stored already, and a printer of
// another maker between them.
std::string systemText(bool administer) {
    std::ostringstream printers;
    for (int i = 0; i < kNewPrinters; ++i) {
        if (i == kNewPrinters / 2)
            printers << R"({"name": "Known", "port": "USB900", "driver": "Narvo100"}, )"
                     << R"({"name": "Laser", "port": "USB900", "driver": "Laser"}, )";
        printers << R"({"name": "P)" << i << R"(", "port": "USB900", "driver": "Narvo100")"
                 << (i % 2 == 0 ? R"(, "uuid": "uuid-)" + std::to_string(i) + "\"" : "") << "}"
                 << (i + 1 < kNewPrinters ? ", " : "");
    }
    return std::string(R"({"spooler": {"administer": )") + (administer ? "true" : "false") +
           R"(, "printers": [)" + printers.str() + R"(],
        "ports": [{"name": "USB900", "monitor": "USB Monitor"}],
        "drivers": [{"name": "Narvo100", "manufacturer": "Qorvan Card Printer"}, {"name": "Laser"}]},
      "printerData": {"Known": {"PrinterID": {"type": "sz", "value": ")" +
           kKnownId + R"("}, "PrinterIsManaged": {"type": "dword", "value": 0}}}})";
}

std::string newName(int i) {
    return "P" + std::to_string(i);
}

// Where a new printer's data lives in the file.
std::string ownerOf(int i) {
    return i % 2 == 0 ? "uuid-" + std::to_string(i) : newName(i);
}

// The printers in listing order, the way they are compared across processes.
std::string listingOf(const DeviceList& devices) {
    std::string text;
    for (const auto& device : devices)
        text += device->narrowName() + "=" + device->id() + "\n";
    return text;
}

std::string expectedNames() {
    std::string text;
    for (int i = 0; i < kNewPrinters; ++i)
        text += (i == kNewPrinters / 2 ? "Known\n" : "") + newName(i) + "\n";
    return text;
}

// The names of a listing, and its identifiers of the new printers.
std::string namesOf(const std::string& listing) {
    std::istringstream lines(listing);
    std::string line, names;
    while (std::getline(lines, line))
        names += line.substr(0, line.find('=')) + "\n";
    return names;
}

std::map<std::string, std::string> idsOf(const std::string& listing) {
    std::istringstream lines(listing);
    std::string line;
    std::map<std::string, std::string> ids;
    while (std::getline(lines, line))
        ids[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return ids;
}

bool isHexId(const std::string& id) {
    return id.size() == 40 && id.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Every new printer has an identifier of its own and Known kept its own.
void expectNamed(const std::string& listing) {
    EXPECT_EQ(namesOf(listing), expectedNames());
    auto ids = idsOf(listing);
    std::set<std::string> distinct;
    for (int i = 0; i < kNewPrinters; ++i) {
        EXPECT_TRUE(isHexId(ids[newName(i)])) << newName(i) << "=" << ids[newName(i)];
        distinct.insert(ids[newName(i)]);
    }
    EXPECT_EQ(distinct.size(), std::size_t(kNewPrinters));
    EXPECT_EQ(ids["Known"], kKnownId);
}

sys::StoredValue number(uint32_t n) {
    return {sys::ValueType::Dword,
            {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}};
}

/// Another process that runs body once told to go and gives back its text.
class Child {
public:
    static constexpr int kTimeoutMs = 60000;

    explicit Child(const std::function<std::string()>& body) {
        int go[2], out[2];
        if (::pipe(go) != 0)
            return;
        if (::pipe(out) != 0) {
            ::close(go[0]);
            ::close(go[1]);
            return;
        }
        _pid = ::fork();
        if (_pid == 0) {
            ::close(go[1]);
            ::close(out[0]);
            pollfd ready{go[0], POLLIN, 0};
            char byte = 0;
            if (::poll(&ready, 1, kTimeoutMs) != 1 || ::read(go[0], &byte, 1) != 1)
                ::_exit(2);
            const std::string text = body();
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
                if (n <= 0)
                    ::_exit(3);
                done += static_cast<std::size_t>(n);
            }
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(out[1]);
        _go = go[1];
        _out = out[0];
    }

    ~Child() {
        if (_pid > 0 && !_reaped) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_go >= 0)
            ::close(_go);
        if (_out >= 0)
            ::close(_out);
    }

    void go() {
        if (_go >= 0 && ::write(_go, "g", 1) != 1)
            ADD_FAILURE() << "the child cannot be started";
    }

    bool running() {
        if (_pid <= 0 || _reaped)
            return false;
        if (::waitpid(_pid, &_status, WNOHANG) == _pid)
            _reaped = true;
        return !_reaped;
    }

    /// The child's text once it ended well; null when it failed or did not
    /// end within the time-out (it is killed then).
    std::optional<std::string> finish() {
        if (_pid <= 0)
            return std::nullopt;
        std::string text;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{_out, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) {
                ::kill(_pid, SIGKILL);
                break;
            }
            char buffer[4096];
            const ssize_t n = ::read(_out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        if (!_reaped && ::waitpid(_pid, &_status, 0) == _pid)
            _reaped = true;
        if (!_reaped || !WIFEXITED(_status) || WEXITSTATUS(_status) != 0)
            return std::nullopt;
        return text;
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t _pid = -1;
    int _go = -1;
    int _out = -1;
    int _status = 0;
    bool _reaped = false;
};

class IdBatch : public ::testing::Test {
protected:
    void SetUp() override {
        directory = Poco::TemporaryFile::tempName();
        Poco::File(directory).createDirectories();
        path = directory + "/system.json";
        std::ofstream(path) << systemText(true);
        ::setenv("QORVAN_SYSTEM", path.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QORVAN_SYSTEM");
        Poco::File(directory).remove(true);
    }

    std::string content() const {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The directory holds the file and its lock file, no temporary file.
    void expectNoTemporaryFile() const {
        std::vector<std::string> names;
        Poco::File(directory).list(names);
        for (const auto& name : names)
            EXPECT_TRUE(name == "system.json" || name == "system.json.lock") << name;
    }

    // Makes every new printer new again: a stored number is no identifier.
    void forgetIdentifiers() const {
        std::vector<sys::PrinterDataFile::Entry> entries;
        for (int i = 0; i < kNewPrinters; ++i)
            entries.push_back({ownerOf(i), "PrinterID", number(0)});
        ASSERT_TRUE(sys::PrinterDataFile(path, "printerData", false).write(entries));
    }

    std::string directory;
    std::string path;
};

// The number of times the file was replaced since the last call: the
// temporary files renamed over it (each has a name of its own, so the
// kernel does not merge their events).
int replacements(int watch) {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        if (n <= 0)
            return count;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_MOVED_FROM) && event->len &&
                std::string(event->name).rfind("system.json.", 0) == 0)
                ++count;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

TEST_F(IdBatch, NewPrintersAreStoredInOneReplacementAndReadBackByAnotherProcess) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, directory.c_str(), IN_MOVED_FROM), 0);

    LogCapture log;
    const DeviceList devices = enumerateDevices();
    const std::string listing = listingOf(devices);
    expectNamed(listing);
    EXPECT_EQ(replacements(watch), 1);
    expectNoTemporaryFile();
    // One record per recognised printer, in the spooler's order, and no error.
    std::vector<std::string> found;
    for (const auto& text : log.traces())
        if (text.rfind("found ", 0) == 0)
            found.push_back(text);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < devices.size(); ++i)
        expected.push_back("found 'Narvo100' printer named '" + devices[i]->narrowName() + "'");
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(log.errors().empty()) << log.dump();

    // Stored as text under each printer's key, the rest kept.
    sys::PrinterDataFile file(path, "printerData", false);
    const auto ids = idsOf(listing);
    for (int i = 0; i < kNewPrinters; ++i)
        EXPECT_EQ(
            file.read(ownerOf(i), "PrinterID"),
            (sys::StoredValue{sys::ValueType::Sz, utf16Bytes(fromUtf8(ids.at(newName(i))), true)}))
            << newName(i);
    EXPECT_EQ(file.read("Known", "PrinterIsManaged"), number(0));

    // Another process lists the same identifiers, and nothing is written again.
    Child reader([] { return listingOf(enumerateDevices()); });
    reader.go();
    EXPECT_EQ(reader.finish(), listing);
    EXPECT_EQ(listingOf(enumerateDevices()), listing);
    EXPECT_EQ(replacements(watch), 0);
    ::close(watch);
}

TEST_F(IdBatch, AFailedStoreLeavesEveryNewIdentifierEmptyUntilTheNextListing) {
    const struct {
        const char* what;
        std::function<void(const std::string& path)> fail;
        std::function<void(const std::string& path)> mend;
        const char* error; // part of the error record, or none
    } cases[] = {
        {"the lock file cannot be opened",
         [](const std::string& file) { Poco::File(file + ".lock").createDirectories(); },
         [](const std::string& file) { Poco::File(file + ".lock").remove(true); }, "can't lock"},
        {"no right to administer",
         [](const std::string& file) { std::ofstream(file) << systemText(false); },
         [](const std::string& file) { std::ofstream(file) << systemText(true); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path) << systemText(true);
        c.fail(path);
        const std::string before = content();
        for (int run = 0; run < 2; ++run) {
            LogCapture log;
            const std::string listing = listingOf(enumerateDevices());
            EXPECT_EQ(namesOf(listing), expectedNames());
            auto ids = idsOf(listing);
            for (int i = 0; i < kNewPrinters; ++i)
                EXPECT_EQ(ids[newName(i)], "") << newName(i);
            EXPECT_EQ(ids["Known"], kKnownId);
            EXPECT_EQ(content(), before);
            if (c.error)
                EXPECT_EQ(log.countContaining(c.error, qorcore::PrioError), 1u) << log.dump();
            else
                EXPECT_TRUE(log.errors().empty()) << log.dump();
        }
        c.mend(path);
        const std::string listing = listingOf(enumerateDevices());
        expectNamed(listing);
        EXPECT_EQ(listingOf(enumerateDevices()), listing);
        expectNoTemporaryFile();
    }
}

TEST_F(IdBatch, AnotherProcessWritingOtherPrintersDataLosesNothing) {
    constexpr int kWrites = 40;
    Child writer([this] {
        sys::PrinterDataFile file(path, "printerData", false);
        for (int i = 0; i < kWrites; ++i)
            if (!file.write("other", "v" + std::to_string(i), number(i)))
                return std::string("write ") + std::to_string(i) + " failed";
        return std::string("done");
    });
    writer.go();
    // New printers listed again and again while the other process writes.
    std::string listing;
    int rounds = 0;
    do {
        if (rounds > 0)
            forgetIdentifiers();
        listing = listingOf(enumerateDevices());
        expectNamed(listing);
    } while (++rounds < 1000 && writer.running() && !HasFailure());
    EXPECT_EQ(writer.finish(), "done");

    sys::PrinterDataFile file(path, "printerData", false);
    for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(file.read("other", "v" + std::to_string(i)), number(i)) << i;
    EXPECT_EQ(listingOf(enumerateDevices()), listing) << "after " << rounds << " rounds";
    EXPECT_EQ(file.read("Known", "PrinterIsManaged"), number(0));
}

TEST_F(IdBatch, TwoProcessesListingNewPrintersAtOnceAgreeAfterwards) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0)
            forgetIdentifiers();
        Child other([] { return listingOf(enumerateDevices()); });
        other.go();
        const std::string mine = listingOf(enumerateDevices());
        const auto theirs = other.finish();
        ASSERT_TRUE(theirs);
        expectNamed(mine);
        expectNamed(*theirs);
        // Each listing stores its new identifiers at once, so what both read
        // afterwards is the whole listing that stored last.
        const std::string later = listingOf(enumerateDevices());
        EXPECT_TRUE(later == mine || later == *theirs) << "later:\n"
                                                       << later << "mine:\n"
                                                       << mine << "theirs:\n"
                                                       << *theirs;
        Child reader([] { return listingOf(enumerateDevices()); });
        reader.go();
        EXPECT_EQ(reader.finish(), later);
    }
}

TEST_F(IdBatch, OnlyThePrintersThatExistAreStoredAndATooLargeValueStoresNothing) {
    auto change = [](const std::u16string& printer, std::size_t bytes) {
        return sys::PrinterDataChange{printer, sys::kDsUser, u"PrinterInfos",
                                      sys::ValueType::Binary, std::vector<uint8_t>(bytes, 7)};
    };
    emulated::EmulatedSpooler spooler(emulated::EmulatedSystem::load(path, nullptr));
    EXPECT_EQ(spooler.setPrinterData({change(u"P0", 2), change(u"Gone", 2), change(u"P1", 2)}),
              (std::vector<bool>{true, false, true}));
    sys::PrinterDataFile file(path, "printerData", false);
    EXPECT_EQ(file.read(ownerOf(0), "PrinterInfos"),
              (sys::StoredValue{sys::ValueType::Binary, {7, 7}}));
    EXPECT_EQ(file.read(ownerOf(1), "PrinterInfos"),
              (sys::StoredValue{sys::ValueType::Binary, {7, 7}}));
    EXPECT_FALSE(file.read("Gone", "PrinterInfos"));

    const std::string before = content();
    EXPECT_EQ(spooler.setPrinterData(
                  {change(u"P2", 2), change(u"P3", sys::DataFilePrinter::kMaxValueBytes + 1)}),
              (std::vector<bool>{false, false}));
    EXPECT_EQ(content(), before);
}

} // namespace
