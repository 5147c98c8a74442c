/*
 * Runs a private cupsd for tests. start builds a temporary tree holding two configuration files,
 * spawns cupsd in the foreground and waits until its Unix socket accepts connections. run executes
 * client programs with CUPS_SERVER pointing at that socket and captures their standard output;
 * addQueue and removeQueue use run to drive lpadmin. start sets the shared state (tree path,
 * socket path and child pid) that every later call reads. stop ends the child, and the destructor
 * calls stop before it removes the tree.
 */
#include "CupsDaemon.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qorvan {
namespace test {

namespace {

bool executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

// Connects to the socket path and closes at once. True means a listener accepted, which is how
// start tells that cupsd is ready.
bool connectable(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// Waits for a child at most timeoutMs; true when it ended (status set).
bool waitFor(pid_t pid, int timeoutMs, int& status) {
    // Polls with WNOHANG every 10 ms until the deadline. ECHILD also counts as ended, with status
    // left as it was, so a child already reaped does not hold the caller for the whole timeout.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

CupsDaemon::CupsDaemon() = default;

// stop runs first, so cupsd no longer uses the tree when it is removed; removal errors are
// swallowed so the destructor never throws.
CupsDaemon::~CupsDaemon() {
    stop();
    if (!_directory.empty()) {
        try {
            Poco::File(_directory).remove(true);
        } catch (...) {
        }
    }
}

// The daemon and lpadmin must both be executable at their fixed paths, since start and addQueue
// run them by absolute path.
bool CupsDaemon::available() {
    return executable("/usr/sbin/cupsd") && executable("/usr/sbin/lpadmin");
}

bool CupsDaemon::start(std::string& reason) {
    // tempName yields a fresh path that is not yet created, and the "" entry in the loop creates
    // the root itself before its subdirectories.
    _directory = Poco::TemporaryFile::tempName("/tmp");
    for (const char* sub : {"", "/spool", "/cache", "/state", "/log", "/tmp", "/ppd"})
        Poco::File(_directory + sub).createDirectories();
    // cupsd runs its helpers as lp: the tree must be readable, its temp writable.
    ::chmod(_directory.c_str(), 0755);
    ::chmod((_directory + "/tmp").c_str(), 01777);
    _socket = _directory + "/cups.sock";
    {
        // Both files are written inside a block, so the streams are flushed and closed before
        // cupsd reads them.
        std::ofstream files(_directory + "/cups-files.conf");
        files << "User lp\nGroup lp\nSystemGroup root\nFileDevice Yes\n"
              << "ServerRoot " << _directory << "\nStateDir " << _directory << "/state\n"
              << "CacheDir " << _directory << "/cache\nRequestRoot " << _directory << "/spool\n"
              << "TempDir " << _directory << "/tmp\nErrorLog " << _directory << "/log/error_log\n"
              << "AccessLog " << _directory << "/log/access_log\nPageLog " << _directory
              << "/log/page_log\n";
        std::ofstream conf(_directory + "/cupsd.conf");
        // cupsd listens only on the socket inside the tree, with no authentication and a policy
        // that allows every operation.
        conf << "Listen " << _socket << "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
             << "DefaultAuthType None\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
             << "  </Limit>\n</Policy>\n";
    }
    std::string conf = _directory + "/cupsd.conf";
    std::string files = _directory + "/cups-files.conf";
    // -f keeps cupsd in the foreground, so the spawned pid is the daemon itself, the one that
    // waitpid watches and stop signals; -c and -s name the two files.
    const char* argv[] = {"/usr/sbin/cupsd", "-f",   "-c", conf.c_str(), "-s",
                          files.c_str(),     nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = _directory + "/log/cupsd.out";
    // File actions run in order: fd 1 is opened on cupsd.out first and then duplicated onto fd 2,
    // so both streams land in that file.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, hence strerror(error).
    int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        reason = std::string("cannot start cupsd: ") + std::strerror(error);
        return false;
    }
    _pid = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each 50 ms round first checks whether cupsd has exited, reporting its error log if so, then
    // tries to connect. After 30 s the child is stopped.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            std::ifstream log(_directory + "/log/error_log");
            std::string text((std::istreambuf_iterator<char>(log)), {});
            reason = "cupsd exited: " + text;
            return false;
        }
        if (connectable(_socket))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reason = "cupsd did not listen within 30 s";
    stop();
    return false;
}

void CupsDaemon::stop() {
    // Does nothing when no child runs. Otherwise it sends SIGTERM and allows 10 s, then SIGKILL
    // with another 10 s, and _pid is cleared either way.
    if (_pid <= 0)
        return;
    int status = 0;
    ::kill(_pid, SIGTERM);
    if (!waitFor(_pid, 10000, status)) {
        ::kill(_pid, SIGKILL);
        waitFor(_pid, 10000, status);
    }
    _pid = -1;
}

int CupsDaemon::run(const std::vector<std::string>& args, std::string* output,
                    const std::vector<std::string>& extraEnv) const {
    // The child gets this process's environment minus any CUPS_SERVER, then CUPS_SERVER set to
    // this daemon's socket, then extraEnv. The strings in env are not changed after their pointers
    // are taken, so envp stays valid.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "CUPS_SERVER=", 12) != 0)
            env.push_back(*e);
    env.push_back("CUPS_SERVER=" + _socket);
    for (const auto& e : extraEnv)
        env.push_back(e);
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // args must be non-empty, with args[0] an absolute path, since posix_spawn does not search
    // PATH.
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Standard output goes to a fresh file under the tree's tmp directory and standard error to
    // /dev/null; that file is unlinked on both the timeout and the normal path.
    std::string outPath = Poco::TemporaryFile::tempName(_directory + "/tmp");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    // A child still running after 120 s is killed, and the call returns -1.
    if (!waitFor(pid, 120000, status)) {
        ::kill(pid, SIGKILL);
        waitFor(pid, 10000, status);
        ::unlink(outPath.c_str());
        return -1;
    }
    if (output) {
        std::ifstream file(outPath);
        output->assign((std::istreambuf_iterator<char>(file)), {});
    }
    ::unlink(outPath.c_str());
    // Returns the exit code, or -1 when a signal ended the child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CupsDaemon::addQueue(const std::string& name, const std::string& uri,
                          const std::string& nickName,
                          const std::optional<std::string>& manufacturer) {
    // ++_ppds gives each call its own file, 1.ppd, 2.ppd and so on, so queues added earlier keep
    // their PPD.
    std::string ppd = _directory + "/ppd/" + std::to_string(++_ppds) + ".ppd";
    {
        std::ofstream file(ppd);
        file << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
             << "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
             << "*PCFileName: \"QORVAN.PPD\"\n";
        // The manufacturer line is written only when one is given.
        if (manufacturer)
            file << "*Manufacturer: \"" << *manufacturer << "\"\n";
        // The same nickName fills the product, model and both nickname entries. The PPD offers a
        // single page size, CR80, of 153 by 243 points.
        file << "*Product: \"(" << nickName << ")\"\n*ModelName: \"" << nickName << "\"\n"
             << "*ShortNickName: \"" << nickName << "\"\n*NickName: \"" << nickName << "\"\n"
             << "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: True\n"
             << "*DefaultColorSpace: RGB\n*FileSystem: False\n*Throughput: \"1\"\n"
             << "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
             << "*OpenUI *PageSize: PickOne\n*DefaultPageSize: CR80\n"
             << "*PageSize CR80/CR80: \"<</PageSize[153 243]>>setpagedevice\"\n"
             << "*CloseUI: *PageSize\n*OpenUI *PageRegion: PickOne\n*DefaultPageRegion: CR80\n"
             << "*PageRegion CR80/CR80: \"<</PageSize[153 243]>>setpagedevice\"\n"
             << "*CloseUI: *PageRegion\n*DefaultImageableArea: CR80\n"
             << "*ImageableArea CR80/CR80: \"0 0 153 243\"\n*DefaultPaperDimension: CR80\n"
             << "*PaperDimension CR80/CR80: \"153 243\"\n";
    }
    // -E enables the queue and lets it accept jobs, -v sets the device URI and -P the PPD; the
    // call succeeds only when lpadmin exits with 0.
    return run({"/usr/sbin/lpadmin", "-p", name, "-E", "-v", uri, "-P", ppd}) == 0;
}

bool CupsDaemon::removeQueue(const std::string& name) {
    // lpadmin -x deletes the named queue; the result is true only on exit status 0.
    return run({"/usr/sbin/lpadmin", "-x", name}) == 0;
}

} // namespace test
} // namespace qorvan
