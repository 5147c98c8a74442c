/*
 * Answers registry reads from the current CUPS queues. Each open asks the spooler for its queues,
 * keeps only the ports whose monitor is TCPMON.DLL, and wraps them in a key of all ports, with one
 * subkey per port name. Every key holds its own copy of the port data, so queue changes made after
 * an open are not seen by the opened key.
 */
#include "io/linux/CupsRegistry.h"

#include "io/CodeUnits.h"

#include <Poco/String.h>

#include <arpa/inet.h>
#include <map>

namespace qorvan {
namespace linuxos {

namespace {

struct TcpPort {
    std::string host;
    int port = 9100;
};

using TcpPorts = std::map<std::string, TcpPort>; // by port name

// Ports come out ordered by name because the map sorts them; emplace keeps the first queue when
// two queues share a port name. usbCount starts at zero here as in refresh, though USB ports are
// dropped.
TcpPorts tcpPorts(CupsSpooler& spooler) {
    TcpPorts ports;
    int usbCount = 0;
    for (const auto& queue : spooler.queues()) {
        auto port = CupsSpooler::portOf(queue.deviceUri, usbCount);
        if (port.monitor == "TCPMON.DLL")
            ports.emplace(port.name, TcpPort{port.host, port.tcpPort});
    }
    return ports;
}

// Strips only trailing backslashes, so "Ports\\" compares equal to "Ports".
std::string withoutSlashes(std::string path) {
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

/// One port's key: its values only.
class PortKey : public sys::RegistryKey {
public:
    explicit PortKey(TcpPort port) : _port(std::move(port)) {}

    bool subkeyName(uint32_t, std::u16string&) override { return false; }
    std::unique_ptr<sys::RegistryKey> openSubkey(const std::u16string&) override { return nullptr; }
    bool queryValue(const std::u16string& name, sys::ValueType& type,
                    std::vector<uint8_t>& data) override {
        in_addr address;
        bool numeric = ::inet_pton(AF_INET, _port.host.c_str(), &address) == 1;
        std::string wanted = toUtf8(name);
        if ((Poco::icompare(wanted, "IPAddress") == 0 && numeric) ||
            (Poco::icompare(wanted, "HostName") == 0 && !numeric)) {
            type = sys::ValueType::Sz;
            data = utf16Bytes(fromUtf8(_port.host), true);
            return true;
        }
        if (Poco::icompare(wanted, "PortNumber") == 0) {
            auto word = static_cast<uint32_t>(_port.port);
            type = sys::ValueType::Dword;
            // Little-endian DWORD: port 9100 (0x238C) becomes {0x8C, 0x23, 0, 0}.
            data = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
            return true;
        }
        return false;
    }

private:
    TcpPort _port;
};

/// The key of all ports: one subkey per socket port.
class PortsKey : public sys::RegistryKey {
public:
    explicit PortsKey(TcpPorts ports) : _ports(std::move(ports)) {}

    // Index i names the i-th port in name order; advance walks the map, so each call is linear in
    // the number of ports.
    bool subkeyName(uint32_t index, std::u16string& name) override {
        if (index >= _ports.size())
            return false;
        auto it = _ports.begin();
        std::advance(it, index);
        name = fromUtf8(it->first);
        return true;
    }
    // Case-insensitive, after trailing backslashes are stripped; a deeper path such as "a\\b"
    // matches no port and gives null.
    std::unique_ptr<sys::RegistryKey> openSubkey(const std::u16string& path) override {
        std::string name = withoutSlashes(toUtf8(path));
        for (const auto& port : _ports)
            if (Poco::icompare(port.first, name) == 0)
                return std::make_unique<PortKey>(port.second);
        return nullptr;
    }
    bool queryValue(const std::u16string&, sys::ValueType&, std::vector<uint8_t>&) override {
        return false;
    }

private:
    TcpPorts _ports;
};

} // namespace

CupsRegistry::CupsRegistry(std::shared_ptr<CupsSpooler> spooler) : _spooler(std::move(spooler)) {}

// The view is ignored: both views see the same ports.
std::unique_ptr<sys::RegistryKey> CupsRegistry::openLocalMachine(const std::u16string& path,
                                                                 sys::RegistryView) {
    const std::string wanted = withoutSlashes(toUtf8(path));
    const std::string portsKey = toUtf8(sys::kTcpPortsKey);
    if (Poco::icompare(wanted, portsKey) == 0)
        return std::make_unique<PortsKey>(tcpPorts(*_spooler));
    // A path "<ports key>\\<port>" opens that port directly; the size check requires at least one
    // character after the separator.
    if (wanted.size() > portsKey.size() + 1 &&
        Poco::icompare(wanted.substr(0, portsKey.size() + 1), portsKey + "\\") == 0) {
        // A temporary PortsKey; the PortKey it returns holds its own copy of the port, so it
        // outlives ports.
        PortsKey ports(tcpPorts(*_spooler));
        return ports.openSubkey(fromUtf8(wanted.substr(portsKey.size() + 1)));
    }
    return nullptr;
}

} // namespace linuxos
} // namespace qorvan
