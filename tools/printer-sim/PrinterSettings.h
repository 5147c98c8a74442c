#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace printersim {

/// Faults a printer shows on demand.
struct PrinterFaults {
    bool offline = false;                       ///< refuses connections (USB: device node gone)
    bool noReply = false;                       ///< takes commands but never answers
    bool closeWithoutReply = false;             ///< closes the connection instead of answering
    int slowMs = 0;                             ///< delay before every reply
    int overlongReply = 0;                      ///< answers every command with this many 'X'
    std::map<std::string, std::string> replies; ///< fixed reply text per command
    std::string statusFault;                    ///< malformed status block (see StatusBlock)
    bool neverBack = false;                     ///< after a download or reset it stays off
    int64_t dropDownloadAfter = -1; ///< cut the connection after this many download bytes
    bool refuseSession = false;     ///< answers "Psid" with an error
    bool refuseDownload = false;    ///< answers "Df" with an error
};

/// A fixed answer of the scanner module to one "SCAN.SendCommand".
struct ScanReply {
    int code = 1;       ///< "code" of the result
    std::string data;   ///< reply bytes, or the "data" text as it goes when !encode
    bool encode = true; ///< send data as "base64:" + Base64
};

/// Everything a simulated printer is and reports.
struct PrinterSettings {
    std::string name;
    std::string model = "Narvo100"; ///< answered to "Rtp"
    int modelNumber = 21;           ///< answered to "Rtp;d"
    bool legacy = false;            ///< old kind: no status block, old bit layout
    std::string host;               ///< empty = its own 127.0.0.x
    int port = 0;                   ///< 0 = pick a free port
    bool tcp = true;
    std::string usbPath;      ///< link to the emulated USB device; empty = none
    bool service = true;      ///< served by the print service (when it runs)
    std::string serviceState; ///< fixed "SUPERVISION.GetState" result; empty = evaluate

    std::string serial = "NV1000001";
    std::string firmwareVersion = "2126";
    std::string firmwareChecksum = "74CD";
    bool lcd = true;
    std::string lcdVersion = "1955";
    std::string lcdChecksum = "EAEE";
    std::string lcdGraphVersion = "0412";
    std::string kitNumber = "KIT-0001";
    std::string zone = "EU";

    uint32_t cfg = 0x00400000; ///< Ethernet; the LCD bit follows `lcd`
    uint32_t inf = 0;
    uint32_t def = 0;
    uint32_t err = 0;
    std::vector<uint32_t> ext = {0, 0};
    uint16_t session = 0;

    bool scanner = false;                         ///< card scanner module (`ext`[0] 0x02000000)
    std::string scannerVersion = "SCN 3.1.7";     ///< "SCAN.Version"
    std::string scanParameters = "E 120 860 3";   ///< reply of "Rscan"
    std::map<std::string, ScanReply> scanReplies; ///< module command -> fixed answer

    int errorManagement = 0;         ///< "Rem;1"; "Pem;0" and "Pem;2" set it
    std::string insertionMode = "F"; ///< letter of "Rcim"/"Pcim"
    std::string ejectionMode = "D";  ///< letter of "Rcem"/"Pcem"
    std::string rejectionMode = "R"; ///< letter of "Rcrm"/"Pcrm"

    // Magnetic encoder.
    std::string coercivity;          ///< last "Pmc" code; empty = never set
    int trackFormats[3] = {1, 1, 1}; ///< "Pmt" formats of tracks 1 to 3
    std::string tracks[3];           ///< the card's stripe; empty = blank track

    // Counters ("Rco;...").
    int totalCards = 2000;
    int cardsBeforeWarning = 300;
    int warrantyA = 1000;
    int warrantyB = 200;
    int lastCleaning = 1500;
    int regularCleanings = 4;
    int advancedCleanings = 1;

    /// Reply of "Rrt;all"; empty = no ribbon ("ERR").
    std::string ribbon = "label Colour ribbon YMCKO\nzone EU\ntype 1\nqty 300\ncount 120\n"
                         "progress 60\nref R5F002EAA\nk7 12\ndate 1700000000\nqorsn R123456\n"
                         "m3 A7\n";

    int updateMs = 1500;    ///< "updating firmware" after a download
    int restartMs = 3000;   ///< off (refusing) while restarting
    int resetDelayMs = 300; ///< still answering this long after "Srs" before it restarts
    int lcdReturnMs = 0;    ///< LCD missing for this long after coming back

    /// Keep the received bytes for "received" (commands are always noted).
    bool recordBytes = true;

    PrinterFaults faults;
};

} // namespace printersim
