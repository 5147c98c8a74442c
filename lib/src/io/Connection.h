#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qorvan {

class ConnectionIo;
class QorHwStatus;
struct PrinterInfos;
struct RibbonInfos;
struct CleaningInfos;
struct MagneticTracks;

/// The command-level interface to one printer. A connection owns its
/// transport; every command goes through the logged sendCommand.
///
/// The virtual operations keep a fixed order. Operations that need the
/// printer's command language are left to the derived class.
class Connection {
public:
    /// Takes ownership of io; throws std::invalid_argument("io can't be
    /// NULL") when io is null.
    explicit Connection(ConnectionIo* io);
    virtual ~Connection();

    /// 1 for a printer of the text command language (selects the log form
    /// of sendCommand).
    virtual int kind() const = 0;
    virtual bool getInfos(PrinterInfos& infos, bool force) = 0;
    virtual bool getRibbonInfos(RibbonInfos& infos, bool force) = 0;
    virtual bool getCleaningInfos(CleaningInfos& infos, bool force) = 0;
    /// Copies the printer's status into status (may be null), reading it
    /// anew when forced or when the transport's copy is no longer fresh.
    virtual bool getStatus(QorHwStatus* status, bool force) = 0;
    /// Reads the status and evaluates the major and minor state.
    virtual bool getState(int& major, int& minor) = 0;
    virtual bool getErrorManagement(int& value) = 0;
    virtual bool setErrorManagement(int value) = 0;
    /// Reserves the printer: the transport's reserveWait.
    virtual int reserve(uint16_t session, int timeout, bool force);
    /// Gives the reservation back: the transport's release.
    virtual bool release(bool force);
    virtual bool runScs() = 0;
    virtual bool reset(bool mode, int timeoutSeconds, bool* timedOut) = 0;
    virtual bool setCardInsertionMode(int mode) = 0;
    virtual bool getCardInsertionMode(int& mode) = 0;
    virtual bool setCardExitMode(int mode, bool rejection) = 0;
    virtual bool getCardExitMode(int& mode, bool rejection) = 0;
    virtual bool moveCard(int movement) = 0;
    virtual int readMagnetic(MagneticTracks& tracks) = 0;
    virtual int writeMagnetic(const MagneticTracks& tracks) = 0;
    /// Downloads a firmware image; -1 here.
    virtual int updateFirmware(const char* data, std::size_t size);
    /// Reads the image file whole and downloads it; -1 when the file cannot
    /// be opened or read (nothing is sent then).
    virtual int updateFirmware(const std::string& path);

    /// The transport.
    ConnectionIo* io() const { return _io.get(); }
    bool isOpen() const;
    bool open();
    void close();

    /// The transport's sendCommand with one debug record of the exchange.
    int sendCommand(const char* command, int length, char* reply, int replyMaxSize, int timeout);
    /// sendCommand with a NUL-terminated command text.
    int sendCommand(const char* command, char* reply, int replyMaxSize, int timeout);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

private:
    std::unique_ptr<ConnectionIo> _io;
};

} // namespace qorvan
