#pragma once

#include "io/HardwareStatus.h"

#include <cstdint>
#include <string>

namespace qorvan {

/// The status record of the command-language printers: filled from the
/// binary status block behind replies or from the "Rpst"/"Rsid" texts.
class QorHwStatus : public HardwareStatus {
public:
    /// The record kind of this class.
    static constexpr int32_t Type = 1;
    /// Session numbers with a meaning of their own.
    static constexpr uint16_t SessionNone = 0;
    static constexpr uint16_t SessionPrinting = 2;

    QorHwStatus();
    QorHwStatus(const QorHwStatus&) = default;
    QorHwStatus& operator=(const QorHwStatus&) = default;
    ~QorHwStatus() override;

    bool isReady() const override;
    bool hasWarning() const override;
    bool hasError() const override;
    /// The printer reports the printing session.
    bool isPrinting() const override;
    /// No session holds the printer.
    bool isFree() const;

    /// Takes a binary status block (big-endian): 0x10, cfg, inf, def, err,
    /// 0x02, sessionId, then extension entries (length byte, bytes) ended by
    /// a 0 length. False and nothing changed when the block is shorter than
    /// 20 bytes or does not start with 0x10; false with the words stored
    /// when byte 17 is not 0x02. Never reads beyond count bytes.
    bool setData(const unsigned char* data, int count);

    /// Takes the status texts: hexStatus is 32 hexadecimal digits (cfg, inf,
    /// def, err) and up to four groups of 8 for the extension words; session
    /// is the session number in decimal. False and nothing changed when
    /// hexStatus is shorter than 32 characters. With legacy set, the words
    /// are converted from the older bit layout.
    bool setText(const std::string& hexStatus, const std::string& session, bool legacy);
    /// The same for C strings; a null hexStatus is rejected, a null session
    /// reads as 0.
    bool setText(const char* hexStatus, const char* session, bool legacy);

    /// Copies the words, extension words, their count and the session from
    /// other; this record keeps its own connectivity.
    void copyStatusFrom(const QorHwStatus& other);

    uint16_t sessionId = 0; ///< session holding the printer; 0 = none

private:
    void _remapLegacy();
};

} // namespace qorvan
