#pragma once

#include "io/linux/PosixDeviceIo.h"

namespace qorvan {

/// Device I/O of the emulated system: real file descriptors, except that
/// the printer status request (LPGETSTATUS) on a device listed in the "usb"
/// section of the emulated system's file is answered from that file, since
/// the node behind a simulated printer (a pseudo-terminal) has no such
/// request. A listed device answers its "lpStatus" (0x18, selected and no
/// error, when absent); a negative "lpStatus" makes it not answer (EIO).
class EmulatedDeviceIo : public PosixDeviceIo {
public:
    /// The emulated system's file; it is read at each status request, so
    /// that devices added later are found.
    explicit EmulatedDeviceIo(std::string systemPath);

    int control(int handle, unsigned long request, void* out, std::size_t outSize, int timeoutMs,
                int& error) override;

    /// The "lpStatus" of the listed device that handle refers to, if any.
    bool listedStatus(int handle, int& status) const;

    static constexpr int kDefaultLpStatus = 0x18;

private:
    std::string _systemPath;
};

} // namespace qorvan
