// The test program of the update tool: one QApplication on the offscreen
// platform, the tool's resources and message handler, the logs in a scratch
// directory, and a stub "systemctl" first on PATH so that nothing reboots.
// SIGPIPE keeps its default and is not blocked, so that one would end the
// program and fail the tests.

#include "MessageLog.h"
#include "ToolResources.h"
#include "ToolTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
    // POCO blocks SIGPIPE in the thread that loads it; every thread made
    // from here on inherits this thread's mask.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr) != 0)
        return 2;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 2;
    qputenv("NARVO_TEST_SCRATCH", QFile::encodeName(scratch.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.path() + "/state"));
    qunsetenv("QORVAN_SYSTEM");
    // No system bus: the tests never take a sleep inhibitor of this machine.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(scratch.path()) + "/no-bus");
    tooltest::writeFile(scratch.path() + "/bin/systemctl",
                        "#!/bin/sh\necho \"$@\" >> \"" + QFile::encodeName(scratch.path()) +
                            "/systemctl.calls\"\n",
                        true);
    qputenv("PATH", QFile::encodeName(scratch.path() + "/bin:") + qgetenv("PATH"));

    QApplication application(argc, argv);
    // Only the tool's own quit ends an event loop of a test.
    QApplication::setQuitOnLastWindowClosed(false);
    ToolResources::init();
    MessageLog::install();

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
