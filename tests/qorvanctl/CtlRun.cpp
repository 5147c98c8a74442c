/*
 * Runs the qorvanctl binary with the given arguments and captures its output: stdin is /dev/null,
 * stdout goes to a pipe, and stderr goes to a pipe or, on request, to a pseudo-terminal. Both
 * streams are read together with poll until both close or the time-out passes, when the child is
 * killed. The child is always reaped; exitCode is set only when it exited on its own, and any
 * failure to set up pipes or fork returns the CtlRun untouched.
 */
#include "CtlRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

CtlRun runCtl(const std::vector<std::string>& args, int timeoutMs, bool errOnTerminal) {
    CtlRun run;
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC lets only the dup2 copies survive the exec; dup2 clears the flag on the copy.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    // With openpty, errPipe[0] is the master and errPipe[1] the terminal the child writes to, so
    // its stderr is a terminal.
    const bool errOpen = errOnTerminal
                             ? ::openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, nullptr) == 0
                             : ::pipe2(errPipe, O_CLOEXEC) == 0;
    // openpty has no close-on-exec option, so the flag is set afterwards.
    if (errOnTerminal && errOpen) {
        ::fcntl(errPipe[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(errPipe[1], F_SETFD, FD_CLOEXEC);
    }
    if (!errOpen) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return run;
    }
    std::vector<std::string> argv = {QORVANCTL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // execv needs char*, which &arg[0] gives; argv must outlive the call.
    for (std::string& arg : argv)
        pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // Each wait is at most one second and never beyond the deadline.
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
        // EINTR just loops again; any other poll error stops reading.
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are included so a closed stream is read once more and seen to
            // end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) { // EIO: a terminal whose child is gone
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    int status = 0;
    // Waits, retrying on EINTR, so the child is reaped even after a kill.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A killed child, or one ended by a signal, leaves exitCode as it was.
    if (!killed && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}
