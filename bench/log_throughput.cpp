// Log records per second from 4 threads: the library's stream form
// (QOR_LOG_DEBUG << ...) against a bare Poco logger whose channels are the
// same (pattern formatter, splitter, file channel with the library's
// properties), each writing to a file of its own in a temporary directory.
// With --machine the figures are printed as key=value lines.

#include "core/Log.h"
#include "core/LogStream.h"
#include "qorvan/qorvan.h"

#include <Poco/AutoPtr.h>
#include <Poco/File.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/PatternFormatter.h>
#include <Poco/SplitterChannel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;

/// Records per second of kThreads threads each running record(i) count times.
double recordsPerSecond(int count, const std::function<void(int)>& record) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < count; ++i)
                record(i);
        });
    for (std::thread& thread : threads)
        thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return kThreads * count / seconds;
}

/// A bare Poco logger with the library's channel chain writing to path.
Poco::Logger& bareLogger(const std::string& path) {
    Poco::AutoPtr<Poco::PatternFormatter> formatter =
        new Poco::PatternFormatter("%q>%d/%m-%H:%M:%S:%i>%[logger]> %t (%U:%u)");
    formatter->setProperty("times", "local");
    Poco::AutoPtr<Poco::FileChannel> file = new Poco::FileChannel;
    file->setProperty("path", path);
    file->setProperty("rotation", "30M");
    file->setProperty("purgeCount", "10");
    file->setProperty("archive", "timestamp");
    file->setProperty("times", "local");
    Poco::AutoPtr<Poco::SplitterChannel> splitter = new Poco::SplitterChannel;
    splitter->addChannel(file);
    Poco::AutoPtr<Poco::FormattingChannel> formatting =
        new Poco::FormattingChannel(formatter, splitter);
    Poco::Logger& logger = Poco::Logger::get("BareBench");
    logger.setChannel(formatting);
    logger.setLevel(Poco::Message::PRIO_DEBUG);
    return logger;
}

} // namespace

int main(int argc, char** argv) {
    bool machine = false;
    int count = 50000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--machine") == 0)
            machine = true;
        else
            count = std::max(1, std::atoi(argv[i]));
    }
    char pattern[] = "/tmp/qorvan-logbench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = made;

    qorvan_log_set_level(1);
    qorvan_log_set_path((dir + "/Libqorvan.log").c_str());
    Poco::Logger& bare = bareLogger(dir + "/bare.log");
    const std::string loggerName = qorcore::kLibLogName;

    // The same text in both: a typical record with two numbers.
    const auto library = [](int i) {
        QOR_LOG_DEBUG << "sendCommand(timeout=" << 30000 << ") -> " << i;
    };
    const auto plain = [&](int i) {
        Poco::Message message("BareBench",
                              "sendCommand(timeout=" + std::to_string(30000) + ") -> " +
                                  std::to_string(i),
                              Poco::Message::PRIO_DEBUG, "log_throughput.cpp", __LINE__);
        message["logger"] = loggerName;
        bare.log(message);
    };
    // Alternate, best of three each, so that both meet the same load.
    double libraryRate = 0;
    double bareRate = 0;
    for (int round = 0; round < 3; ++round) {
        bareRate = std::max(bareRate, recordsPerSecond(count, plain));
        libraryRate = std::max(libraryRate, recordsPerSecond(count, library));
    }
    qorcore::Log::get("").setFileOutput(false);
    bare.setChannel(nullptr);
    try {
        Poco::File(dir).remove(true);
    } catch (...) {
    }

    const double ratio = libraryRate / bareRate;
    if (machine) {
        std::printf("log_library_per_s=%.0f\nlog_bare_per_s=%.0f\nlog_ratio=%.3f\n", libraryRate,
                    bareRate, ratio);
    } else {
        std::printf("log records from %d threads, %d each, best of 3\n", kThreads, count);
        std::printf("  library (QOR_LOG_DEBUG):  %10.0f records/s\n", libraryRate);
        std::printf("  bare Poco logger:         %10.0f records/s\n", bareRate);
        std::printf("  library / bare:           %10.1f %%\n", 100 * ratio);
    }
    return 0;
}
