#pragma once

#include <cstdint>

namespace qorvan {

class Connection;

/// A printer's condition: four status words, up to four extension words and
/// the flags of the last state query. Derived records interpret the bits.
class HardwareStatus {
public:
    /// Flags of `connectivity`, set by the state query.
    enum Connectivity : uint32_t {
        ConnectivityStatusDisabled = 0x01, ///< replies carry no status block
        ConnectivityStatusRead = 0x02,     ///< a status was read
        ConnectivityOffline = 0x10,        ///< the last status read failed
    };

    /// The number of extension words.
    static constexpr int ExtCount = 4;

    virtual ~HardwareStatus();

    /// The kind of record, fixed at construction (1: QorHwStatus).
    virtual int32_t type() const;
    /// Refreshes this record from the connection's status (not forced);
    /// false when the connection is null or the status cannot be read.
    virtual bool update(Connection* connection);
    virtual bool isReady() const = 0;
    virtual bool hasWarning() const = 0;
    virtual bool hasError() const = 0;
    virtual bool isPrinting() const = 0;

    /// Set (on) or clear (off) the given bits of one word.
    void setCfg(uint32_t bits, bool on = true);
    void setInf(uint32_t bits, bool on = true);
    void setDef(uint32_t bits, bool on = true);
    void setErr(uint32_t bits, bool on = true);
    /// Ignored for an index outside 0..3.
    void setExt(int index, uint32_t bits, bool on = true);
    void setConnectivity(uint32_t bits, bool on = true);

    uint32_t cfg = 0; ///< configuration: installed options
    uint32_t inf = 0; ///< information: what the printer is doing
    uint32_t def = 0; ///< defects
    uint32_t err = 0; ///< errors
    uint32_t ext[ExtCount] = {0, 0, 0, 0};
    int32_t extCount = 0; ///< extension words taken (at most 4)
    uint32_t connectivity = 0;

protected:
    explicit HardwareStatus(int32_t type);
    HardwareStatus(const HardwareStatus&) = default;
    HardwareStatus& operator=(const HardwareStatus&) = default;

private:
    int32_t _type;
};

} // namespace qorvan
