// The USB URI "usb://PORT/DRIVER" split into port and driver name at its
// last "/" when a USB transport is made.
#include "FuzzSupport.h"

#include "io/QorUsbConnectionIo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvan;
    fuzz::setUp();
    const std::string uri(reinterpret_cast<const char*>(data), size);
    std::string seenPort;
    std::string seenDriver;
    QorUsbConnectionIo io(
        uri, [&](const std::string& port, const std::string& driver, std::string& path) {
            seenPort = port;
            seenDriver = driver;
            path = "/nonexistent/" + port;
            return 1;
        });
    if (io.portName() != seenPort || io.driverName() != seenDriver)
        fuzz::fail("the lookup saw other names than the transport keeps");
    if (!io.devicePath().empty()) {
        // A split URI is made of its two names again, the driver without "/".
        if ("usb://" + io.portName() + "/" + io.driverName() != uri)
            fuzz::fail("port and driver do not make the URI");
        if (io.driverName().find('/') != std::string::npos)
            fuzz::fail("the split was not at the last slash");
    }
    (void)io.displayName();
    return 0;
}
