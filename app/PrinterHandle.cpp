#include "PrinterHandle.h"

#include <QFile>

#include <cstring>

PrinterHandle::PrinterHandle(const QString& name) : _name(name) {}

PrinterHandle::~PrinterHandle() {
    close();
}

bool PrinterHandle::open() {
    close();
    _handle = qorvan_open(reinterpret_cast<const char16_t*>(_name.utf16()), false);
    return _handle != nullptr;
}

void PrinterHandle::close() {
    if (_handle)
        qorvan_close(_handle);
    _handle = nullptr;
}

int PrinterHandle::command(const char* command, QString& reply) {
    char buffer[kReplySize] = {};
    const int n =
        _handle ? qorvan_command(_handle, command, static_cast<uint32_t>(std::strlen(command)),
                                 buffer, sizeof buffer)
                : -1;
    // The library leaves the text NUL-terminated; never read past the buffer.
    buffer[kReplySize - 1] = '\0';
    reply = n > 0 ? QString::fromLatin1(buffer) : QString();
    return n;
}

QString PrinterHandle::reply(const char* text) {
    QString answer;
    command(text, answer);
    return answer;
}

bool PrinterHandle::status(qorvan_status_t& status) {
    return _handle && qorvan_status(_handle, &status) == 0;
}

int PrinterHandle::firmwareUpdate(const QString& path) {
    if (!_handle)
        return -1;
    // File names are handed over in the file system's encoding, so that a
    // directory name outside Latin-1 still names the file.
    const QByteArray encoded = QFile::encodeName(path);
    return qorvan_firmware_update(_handle, encoded.constData());
}
