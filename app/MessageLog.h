#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

/// The tool's message log: every Qt message of the process becomes one line
/// of NarvoUpdateTool.log in the state directory (ToolPaths).
///
/// Each message opens, appends to and closes the file under one process-wide
/// lock, so lines from concurrent threads stay whole and none is lost. The
/// directory is created (with its missing parents, mode 0700) whenever it is
/// missing; the file is created with mode 0600 and never opened through a
/// symbolic link or anything but a regular file planted in its place. A
/// message that cannot be written is dropped; a fatal message aborts the
/// process once its line is written.
class MessageLog {
public:
    /// Installs handle() as the process-wide message handler.
    static void install();

    /// The message handler.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    /// One line of the log, ending with a line feed, in the local 8-bit encoding:
    /// "[dd/MM/yyyy hh:mm:ss]\t-\t" + the level part + "\n".
    static QByteArray formatLine(QtMsgType type, const QDateTime& time, const QString& text);

    /// Appends line to the file at path, creating its directory when missing.
    /// Returns false when the line could not be written.
    static bool append(const QString& path, const QByteArray& line);
};
