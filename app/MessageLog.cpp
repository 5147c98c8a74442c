/*
 * Turns each Qt message into one timestamped, level-tagged line and appends it to the message log
 * file. handle() takes the process-wide lock, builds the line with formatLine() and passes it to
 * append(). append() creates the directory, opens the file through openLog(), writes with
 * writeAll() and closes it again, so no descriptor is kept between messages. A fatal message
 * aborts only after its line has been written and the lock released.
 */
#include "MessageLog.h"

#include "ToolPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A function-local static is built on its first call, so the mutex exists even for a message
// logged during another unit's static initialisation.
std::mutex& logLock() {
    static std::mutex lock;
    return lock;
}

// The tab counts differ so that, with eight-column tab stops, the text starts in the same column:
// "[INFO]" takes two tabs to reach column 16, "[WARNING]" only one.
QString levelPart(QtMsgType type, const QString& text) {
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("[DEBUG]\t\t-\t") + text;
    case QtInfoMsg:
        return QStringLiteral("[INFO]\t\t-\t") + text;
    case QtWarningMsg:
        return QStringLiteral("[WARNING]\t-\t") + text;
    case QtCriticalMsg:
        return QStringLiteral("[CRITICAL]\t-\t") + text;
    case QtFatalMsg:
        return QStringLiteral("[FATAL]\t\t-\t") + text;
    }
    // Reached only for a type value outside the enumeration; the text is then logged without a
    // tag.
    return text;
}

// Opens the log for appending without following a symbolic link; anything
// but a regular file (a FIFO would block, a device would be written to) is
// refused.
int openLog(const QByteArray& path) {
    // O_NONBLOCK keeps open() itself from hanging on a FIFO before fstat can refuse it. O_CLOEXEC
    // keeps the descriptor out of any started child. Mode 0600 applies only when the file is
    // created.
    const int fd = ::open(
        path.constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    // fstat on the open descriptor checks the very file that will be written, not the path a
    // second time.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    // write may accept fewer bytes than asked, hence the loop. EINTR retries; a zero or other
    // negative result returns false, possibly after part of the line was written.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

void MessageLog::install() {
    qInstallMessageHandler(&MessageLog::handle);
}

QByteArray MessageLog::formatLine(QtMsgType type, const QDateTime& time, const QString& text) {
    const QString line = QStringLiteral("[%1]\t-\t").arg(time.toString("dd/MM/yyyy hh:mm:ss")) +
                         levelPart(type, text) + QLatin1Char('\n');
    return line.toLocal8Bit();
}

bool MessageLog::append(const QString& path, const QByteArray& line) {
    ToolPaths::createPrivateDirectory(QFileInfo(path).path());
    const int fd = openLog(QFile::encodeName(path));
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, line);
    // The descriptor is closed even after a failed write, and a failing close also makes the
    // result false.
    return (::close(fd) == 0) && written;
}

void MessageLog::handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    {
        std::lock_guard<std::mutex> guard(logLock());
        // The time is taken under the lock so that the lines' order is their time order.
        append(ToolPaths::messageLogPath(), formatLine(type, QDateTime::currentDateTime(), text));
    }
    // This test lies outside the guarded block, so the lock is already released when abort runs.
    if (type == QtFatalMsg)
        std::abort();
}
