#pragma once

#include "core/QorvanKeyValueBuffer.h"

#include <cstdint>
#include <string>

namespace qorvan {

/// What a printer is: model, versions, serial numbers, installed options and
/// card path capabilities. A new record is all zeros and empty texts.
struct PrinterInfos {
    /// Value name of the cached record in the printer data store.
    static constexpr const char* kCacheName = "PrinterInfos";

    std::wstring name;
    int32_t kind = 0;
    int32_t brand = 0;
    int32_t model = 0;
    int32_t modelId = 0;
    std::string firmwareVersion;
    std::string serialNumber;
    std::string printHeadKitNumber;
    bool hasFlip = false;
    bool hasEthernet = false;
    bool hasWifi = false;
    bool hasLaminator = false;
    bool hasLaminator2 = false;
    bool hasMagEnc = false;
    bool hasJisMagEnc = false;
    bool hasContactEnc = false;
    bool hasContactLessEnc = false;
    bool hasLcd = false;
    bool hasVarnoflect = false;
    bool hasLock = false;
    bool hasScanner = false;
    int32_t insertionCaps = 0;
    int32_t ejectionCaps = 0;
    int32_t rejectionCaps = 0;
    std::string lcdFwVersion;
    std::string lcdGraphVersion;
    std::string zone;
    std::string scannerFwVersion;

    /// Sets the option flags from the status words.
    void setOptions(uint32_t cfg, uint32_t ext0, uint32_t ext1);
    /// Sets the three capability fields from the table of model.
    void setCapabilities();

    /// The cached form: every cached field under its key.
    void toRecord(qorcore::QorvanKeyValueBuffer& record) const;
    /// Sets every cached field from its key.
    void fromRecord(const qorcore::QorvanKeyValueBuffer& record);
};

} // namespace qorvan
