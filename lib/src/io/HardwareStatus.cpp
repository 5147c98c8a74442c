/*
 * Base of the status record: the setters change single bits of its public words through applyBits,
 * and update hands the record to the connection's status query as a QorHwStatus, or as null for
 * any other kind of record.
 */
#include "io/HardwareStatus.h"

#include "io/Connection.h"
#include "io/QorHwStatus.h"

namespace qorvan {

namespace {

// on ORs the bits in and off masks them out: word 0x13 with bits 0x10 off becomes 0x03.
void applyBits(uint32_t& word, uint32_t bits, bool on) {
    if (on)
        word |= bits;
    else
        word &= ~bits;
}

} // namespace

HardwareStatus::HardwareStatus(int32_t type) : _type(type) {}

HardwareStatus::~HardwareStatus() = default;

int32_t HardwareStatus::type() const {
    return _type;
}

bool HardwareStatus::update(Connection* connection) {
    if (!connection)
        return false;
    // The connection fills only records of its own kind; any other record
    // still gets the refresh.
    return connection->getStatus(dynamic_cast<QorHwStatus*>(this), false);
}

void HardwareStatus::setCfg(uint32_t bits, bool on) {
    applyBits(cfg, bits, on);
}

void HardwareStatus::setInf(uint32_t bits, bool on) {
    applyBits(inf, bits, on);
}

void HardwareStatus::setDef(uint32_t bits, bool on) {
    applyBits(def, bits, on);
}

void HardwareStatus::setErr(uint32_t bits, bool on) {
    applyBits(err, bits, on);
}

void HardwareStatus::setExt(int index, uint32_t bits, bool on) {
    // setExt never changes extCount.
    if (index >= 0 && index < ExtCount)
        applyBits(ext[index], bits, on);
}

void HardwareStatus::setConnectivity(uint32_t bits, bool on) {
    applyBits(connectivity, bits, on);
}

} // namespace qorvan
