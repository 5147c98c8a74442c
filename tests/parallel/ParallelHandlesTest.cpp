// Many handles used at once through the C interface: sixteen threads, each
// with a handle of its own on a simulated printer (over TCP, over USB or
// through the print service), exchange commands, read the status and the
// state and close, round after round, while other threads list the
// printers. Every answer must be the one of the thread's own printer, every
// command must reach that printer over that channel, and nothing may be
// left open afterwards.
#include "fakes/LogFileCapture.h"
#include "fakes/ProcessResources.h"
#include "library/SimulatedPrinters.h"

#include "qorvan/qorvan.h"
#include "qorvan/qorvan_ext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using qorvan::test::LogFileCapture;
using qorvan::test::ProcessResources;
using qorvan::test::SimulatedPrinters;

namespace {

constexpr int kPrinters = 8;
constexpr int kWorkers = 16;
constexpr int kRounds = 3;
constexpr int kListers = 2;

/// Every printer answers with its own serial number and firmware version,
/// and every other one has no LCD panel, so that a reply or a status that
/// reached the wrong handle shows. The odd printers also have a USB link.
std::string serialOf(int printer) {
    return "NV200000" + std::to_string(printer);
}
std::string firmwareOf(int printer) {
    return std::to_string(2130 + printer);
}
bool lcdOf(int printer) {
    return printer % 2 == 0;
}
std::string simName(int printer) {
    return "P" + std::to_string(printer);
}

std::string config() {
    std::ostringstream out;
    out << R"({"service": {}, "printers": [)";
    for (int p = 0; p < kPrinters; ++p) {
        out << (p ? "," : "") << R"({"name": ")" << simName(p)
            << R"(", "model": "Narvo100", "serial": ")" << serialOf(p)
            << R"(", "firmwareVersion": ")" << firmwareOf(p) << R"(", "lcd": )"
            << (lcdOf(p) ? "true" : "false");
        if (p % 2)
            out << R"(, "usb": "${WORKDIR}/usb-)" << p << '"';
        out << "}";
    }
    out << "]}";
    return out.str();
}

/// The handle one worker uses: its printer and channel. Workers 0 to 7 take
/// printer N over USB when it has a link (odd N), else over TCP; workers 8
/// to 15 take printer N - 8 through the print service (even N), else over
/// TCP. So every printer is used by two threads at once over two channels,
/// and each USB link by one thread only (a link carries one exchange at a
/// time, as a real USB printer does).
struct Worker {
    int printer;
    std::string channel; // as the simulator records it: "tcp", "usb", "service"

    std::u16string spoolerName() const {
        const std::string name = simName(printer) + (channel == "usb" ? " USB" : "");
        return std::u16string(name.begin(), name.end());
    }
    bool supervised() const { return channel == "service"; }
};

Worker workerOf(int index) {
    const int printer = index % kPrinters;
    if (index < kPrinters)
        return {printer, printer % 2 ? "usb" : "tcp"};
    return {printer, printer % 2 ? "tcp" : "service"};
}

std::string tokenOf(int worker, int round) {
    return "W" + std::to_string(worker) + "R" + std::to_string(round);
}

/// Lets all threads begin at the same moment.
class StartGate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(_mutex);
        _opened.wait(lock, [this] { return _open; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _open = true;
        }
        _opened.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _opened;
    bool _open = false;
};

/// What a device record says, comparable as a whole.
std::string describe(const qorvan_device_t& device) {
    std::ostringstream out;
    std::u16string name(device.name);
    out << std::string(name.begin(), name.end()) << " id=" << device.id
        << " address=" << device.address << " brand=" << device.brand << " model=" << device.model
        << " managed=" << device.managed << " port=" << device.portType;
    return out.str();
}

/// The printer list, one description per record, or why it failed.
std::vector<std::string> listDevices(std::string& failure) {
    qorvan_device_t* devices = nullptr;
    const int count = qorvan_get_devices(&devices, 0);
    std::vector<std::string> list;
    if (count < 0 || (count > 0 && !devices))
        failure = "qorvan_get_devices returned " + std::to_string(count);
    for (int i = 0; i < count && devices; ++i)
        list.push_back(describe(devices[i]));
    qorvan_free_devices(devices);
    return list;
}

class ParallelHandles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printers.sim.ready()) << printers.sim.error();
        for (int p = 0; p < kPrinters; ++p) {
            printers.addTcpPrinter(simName(p), "Narvo100", simName(p));
            if (p % 2)
                printers.addUsbPrinter(simName(p) + " USB", "Narvo100", simName(p),
                                       "USB00" + std::to_string(p));
        }
        printers.install();
    }

    /// One round of a worker: open, exchange, status, state, close. Returns
    /// what went wrong ("" when everything was as expected).
    static std::string useOnce(int index, int round) {
        const Worker worker = workerOf(index);
        std::ostringstream wrong;
        const std::u16string name = worker.spoolerName();
        qorvan_handle_t handle = qorvan_open(name.c_str(), worker.supervised());
        if (!handle)
            return "open failed";
        char reply[128];
        const std::string echo = "Echo;" + tokenOf(index, round);
        const int n = qorvan_command(handle, echo.data(), static_cast<uint32_t>(echo.size()), reply,
                                     sizeof reply);
        if (n != static_cast<int>(tokenOf(index, round).size()) || tokenOf(index, round) != reply)
            wrong << " echo: " << n << " \"" << (n >= 0 ? reply : "") << "\";";
        const struct {
            const char* command;
            std::string expected;
        } queries[] = {{"Rsn", serialOf(worker.printer)}, {"Rfv", firmwareOf(worker.printer)}};
        for (const auto& query : queries) {
            const int length = qorvan_command(handle, query.command,
                                              static_cast<uint32_t>(std::strlen(query.command)),
                                              reply, sizeof reply);
            if (length != static_cast<int>(query.expected.size()) || query.expected != reply)
                wrong << " " << query.command << ": " << length << " \""
                      << (length >= 0 ? reply : "") << "\";";
        }
        qorvan_status_t status;
        std::memset(&status, 0xAA, sizeof status);
        const int statusResult = qorvan_status(handle, &status);
        const bool lcd = (status.cfg & QORVAN_CFG_LCD) != 0;
        if (statusResult != 0 || lcd != lcdOf(worker.printer) || status.err != 0 ||
            status.def != 0 || status.sessionId != 0)
            wrong << " status: " << statusResult << " cfg=" << std::hex << status.cfg
                  << " def=" << status.def << " err=" << status.err << std::dec
                  << " session=" << status.sessionId << ";";
        qorvan_state_t state;
        std::memset(&state, 0, sizeof state);
        const int stateResult = qorvan_get_state(handle, &state);
        if (stateResult != 0 || state.major != QORVAN_MAJOR_READY ||
            std::string(state.majorName) != "READY" ||
            std::string(state.minorName) != "PRINTER_READY")
            wrong << " state: " << stateResult << " " << state.majorName << "/" << state.minorName
                  << ";";
        qorvan_close(handle);
        return wrong.str();
    }

    SimulatedPrinters printers{config()};
    LogFileCapture log; // many threads on the library log too
};

} // namespace

TEST_F(ParallelHandles, EveryThreadIsServedByItsOwnPrinterAndNothingIsLeftOpen) {
    // Identifiers are made by the first listing: after it every listing,
    // however many run at once, must give the same records.
    std::string failure;
    const std::vector<std::string> reference = listDevices(failure);
    ASSERT_EQ("", failure);
    ASSERT_EQ(static_cast<std::size_t>(kPrinters + kPrinters / 2), reference.size());
    for (const std::string& record : reference)
        EXPECT_EQ(std::string::npos, record.find(" id= ")) << "no identifier: " << record;
    // One use of every channel first, on a thread of its own, so that what
    // the library keeps for the process (the log file, the print service
    // client) and what a first thread brings (a sanitizer's own thread) are
    // counted.
    std::string warmUp;
    std::thread([&] {
        for (int index : {0, 1, 8})
            warmUp += useOnce(index, -1);
    }).join();
    ASSERT_EQ("", warmUp) << "workers 0, 1 and 8 alone";
    ASSERT_TRUE(printers.sim.resetRecordings());
    const ProcessResources before = ProcessResources::now();

    StartGate gate;
    std::vector<std::string> failures(kWorkers);
    std::atomic<int> working{kWorkers};
    std::vector<std::thread> threads;
    for (int index = 0; index < kWorkers; ++index)
        threads.emplace_back([&, index] {
            gate.wait();
            for (int r = 0; r < kRounds; ++r) {
                const std::string wrong = useOnce(index, r);
                if (!wrong.empty())
                    failures[index] += "round " + std::to_string(r) + ":" + wrong + "\n";
            }
            --working;
        });
    std::vector<std::string> listerFailures(kListers);
    std::vector<int> listings(kListers, 0);
    for (int lister = 0; lister < kListers; ++lister)
        threads.emplace_back([&, lister] {
            gate.wait();
            // At least twice, and on while any worker is busy.
            while (listings[lister] < 2 || working > 0) {
                std::string failed;
                const std::vector<std::string> list = listDevices(failed);
                ++listings[lister];
                if (!failed.empty() || list != reference) {
                    listerFailures[lister] += "listing " + std::to_string(listings[lister]) + ": " +
                                              failed + " " + std::to_string(list.size()) +
                                              " records\n";
                    break;
                }
            }
        });
    gate.open();
    for (std::thread& thread : threads)
        thread.join();

    for (int index = 0; index < kWorkers; ++index)
        EXPECT_EQ("", failures[index])
            << "worker " << index << " (" << simName(workerOf(index).printer) << " over "
            << workerOf(index).channel << ")";
    for (int lister = 0; lister < kListers; ++lister)
        EXPECT_EQ("", listerFailures[lister]) << "lister " << lister;

    // Every worker's commands reached its own printer over its own channel,
    // each round's once, and no other printer saw them.
    for (int index = 0; index < kWorkers; ++index) {
        const Worker worker = workerOf(index);
        for (int p = 0; p < kPrinters; ++p)
            for (const char* channel : {"tcp", "usb", "service"}) {
                const std::vector<std::string> commands =
                    printers.sim.commands(simName(p), channel);
                for (int r = 0; r < kRounds; ++r) {
                    const std::string echo = "Echo;" + tokenOf(index, r);
                    const long seen = std::count(commands.begin(), commands.end(), echo);
                    const bool own = p == worker.printer && channel == worker.channel;
                    EXPECT_EQ(own ? 1 : 0, seen)
                        << echo << " at " << simName(p) << " over " << channel;
                }
            }
    }
    // The simulated printers hold no session of ours.
    for (int p = 0; p < kPrinters; ++p) {
        Poco::JSON::Object::Ptr state = printers.sim.state(simName(p));
        ASSERT_TRUE(state) << simName(p);
        EXPECT_EQ(0, state->optValue<int>("session", -1)) << simName(p);
    }
    // Every handle was closed with everything it opened; the pool threads
    // are ours and have ended.
    EXPECT_EQ("", before.grownIn(ProcessResources::now(), 0)) << "left behind";
}
