#pragma once

#include <cstdint>
#include <string>

namespace qorvan {

class QorConnection;
struct MagneticTracks;

/// The configuration commands of a connection: error management, card path
/// modes, card moves, magnetic stripe formats, reading and writing, the
/// action command "Scs" and the reset with its wait for the printer. Each
/// wraps one or a few printer commands sent with the connection's logged
/// sendCommand; none takes the session guard.
class ConfigCommands {
public:
    /// Time-out of the commands without one of their own.
    static constexpr int kTimeoutMs = 30000;
    /// Bound of the reset wait when the caller gives none (0 or less).
    static constexpr int kDefaultResetTimeoutS = 120;
    /// Period of the reset wait.
    static constexpr int kResetPollMs = 500;

    explicit ConfigCommands(QorConnection& connection) : _connection(connection) {}

    bool getErrorManagement(int* value);
    bool setErrorManagement(int value);
    bool runScs();
    /// Sends "Srs" and waits until the printer has stopped and answers
    /// again, for at most timeoutSeconds (kDefaultResetTimeoutS when 0 or
    /// less). timedOut (may be null) tells a time-out from a refusal.
    bool reset(bool mode, int timeoutSeconds, bool* timedOut);
    bool setCardInsertionMode(int mode);
    bool getCardInsertionMode(int* mode);
    bool setCardExitMode(int mode, bool rejection);
    bool getCardExitMode(int* mode, bool rejection);
    bool moveCard(int movement);
    /// 0, or -1 coercivity refused, -2 a track format refused, -3 a track
    /// not read, -4 the read refused.
    int readMagnetic(MagneticTracks& tracks);
    /// 0, or -1 to -3 as readMagnetic (-3: a track not written), -4 the
    /// write refused.
    int writeMagnetic(const MagneticTracks& tracks);
    /// 0, or -1 coercivity refused, -2 a track format refused.
    int setMagneticFormat(const MagneticTracks& tracks);

private:
    /// Sends a command; the result of sendCommand, the reply in text.
    int send(const std::string& command, int replySize, int timeout, std::string& text);
    /// True when the command's reply is exactly "OK".
    bool accepted(const std::string& command, int replySize, int timeout = kTimeoutMs);

    QorConnection& _connection;
};

} // namespace qorvan
