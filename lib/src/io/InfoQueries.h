#pragma once

#include <string>

namespace qorvan {

class QorConnection;
struct CleaningInfos;
struct PrinterInfos;
struct RibbonInfos;

/// The information queries of a connection: the fetches that ask the printer
/// and the gets that choose between the printer and the copy cached in the
/// printer data store. Every command is sent with the connection's logged
/// sendCommand; the fetches hold the printer with a session guard.
class InfoQueries {
public:
    /// Results of fetchRibbonInfos.
    static constexpr int kRibbonOk = 0;
    static constexpr int kRibbonNoReply = -2;
    static constexpr int kRibbonError = -3;
    static constexpr int kNoSession = -11;
    /// Time-out of every command.
    static constexpr int kTimeoutMs = 30000;

    explicit InfoQueries(QorConnection& connection) : _connection(connection) {}

    bool fetchInfos(PrinterInfos& infos);
    int fetchRibbonInfos(RibbonInfos& infos);
    bool fetchCleaningInfos(CleaningInfos& infos);

    /// The gets call the connection's fetch operations, so that a derived
    /// connection's fetch is used.
    bool getInfos(PrinterInfos* infos, bool force);
    bool getRibbonInfos(RibbonInfos* infos, bool force);
    bool getCleaningInfos(CleaningInfos* infos, bool force);

private:
    /// Sends one command; true for a non-empty reply, which goes to text.
    bool ask(const char* command, int replySize, std::string& text);

    QorConnection& _connection;
};

} // namespace qorvan
