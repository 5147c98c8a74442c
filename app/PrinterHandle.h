#pragma once

#include "qorvan/qorvan.h"

#include <QByteArray>
#include <QString>

/// One open printer of the device library, closed when the object ends.
class PrinterHandle {
public:
    /// Size of the reply buffer of one command.
    static constexpr int kReplySize = 256;

    explicit PrinterHandle(const QString& name);
    ~PrinterHandle();

    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;

    /// Opens the printer (not supervised), closing any handle held before.
    /// False when the library does not know the printer.
    bool open();

    /// Closes the handle; nothing happens when none is open.
    void close();

    bool isOpen() const { return _handle != nullptr; }

    /// Sends command; reply receives the reply text (empty when the exchange
    /// failed). Returns the library's result: the reply length or a negative
    /// code.
    int command(const char* command, QString& reply);

    /// The reply text of command, empty when the exchange failed.
    QString reply(const char* command);

    /// Reads the status words; false when they cannot be read.
    bool status(qorvan_status_t& status);

    /// Writes the firmware image file at path; the library's result.
    int firmwareUpdate(const QString& path);

private:
    QString _name;
    qorvan_handle_t _handle = nullptr;
};
