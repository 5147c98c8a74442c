#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qorvan {

class QorConnection;

/// The card scanner module of one printer connection: its version, its
/// firmware update, raw commands and card image acquisition. Creation reads
/// the printer's card-scan parameters ("Rscan"). The connection must outlive
/// the session.
class ScanSession {
public:
    /// Setting keys.
    enum Setting { Width = 0, Height, Dpi, CardOffset, CardLength, CardSpeed };
    /// Image keys.
    enum Image { Top = 0, Bottom, TopIr, BottomIr };

    explicit ScanSession(QorConnection* connection);
    virtual ~ScanSession();

    /// The module's version; empty when unknown.
    virtual std::string version() = 0;
    virtual bool firmwareUpdate(const std::string& path) = 0;
    /// Passes raw bytes to the module; the reply length or a negative code.
    virtual int sendModuleCommand(const char* command, int length, char* reply, int replySize) = 0;
    /// The same with a NUL-terminated text; -1 for a null text or buffer.
    virtual int sendModuleCommand(const char* command, char* reply, int replySize);
    /// Scans a card; the images go to images().
    virtual bool acquire() = 0;
    /// The printer command that passes a card through the scanner:
    /// "Sscan;OFFSET;LENGTH;SPEED" when the parameters are known, else "Sscan".
    virtual std::string scanCommand() const;

    /// "NAME=value" of every setting in key order, joined by ",".
    std::string optionsText() const;

    const std::map<int, int>& settings() const { return _settings; }
    void setSetting(int key, int value) { _settings[key] = value; }
    const std::map<int, std::vector<unsigned char>>& images() const { return _images; }
    QorConnection* connection() const { return _connection; }

    /// Name of a setting as the print service knows it; null for other keys.
    static const char* settingName(int key);
    /// Name of an image; null for other keys.
    static const char* imageName(int key);

    /// Reads an "Rscan" reply: a letter E or D, then three decimal numbers
    /// separated by single spaces (anything may follow). False otherwise.
    static bool parseScanParameters(const std::string& reply, int& offset, int& length, int& speed);

    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

protected:
    QorConnection* _connection;
    std::map<int, int> _settings;
    std::map<int, std::vector<unsigned char>> _images;

private:
    void readScanParameters();
};

} // namespace qorvan
