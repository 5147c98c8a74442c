// Loads of the emulated system file share one parse while the text is the
// same: every change must still be seen, whatever stays the same about the
// file (size, modification time), and readers must never see a change made
// by one caller to its copy of the document.
#include "io/emulated/EmulatedSystem.h"
#include "io/system/PrinterDataFile.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using qorvan::emulated::EmulatedSystem;
using qorvan::sys::PrinterDataFile;
using qorvan::sys::StoredValue;
using qorvan::sys::ValueType;

namespace {

// Every lookup in this file uses the 64-bit registry view.
const EmulatedSystem::RegistryView k64 = EmulatedSystem::RegistryView::Bits64;

// Builds a minimal system file with one registry string. The doubled backslash in the raw string
// is a JSON escape, so the parsed key matches the C++ literal used in version(). Versions of equal
// length give files of equal size.
std::string systemWith(const std::string& value) {
    return R"({"registry": {"64": {"SOFTWARE\\Qorvan": {"Version": ")" + value + R"("}}}})";
}

// Each test works on system.json in a fresh temporary directory, which TearDown removes
// recursively.
class Reuse : public ::testing::Test {
public:
    void SetUp() override {
        directory = Poco::TemporaryFile::tempName();
        Poco::File(directory).createDirectories();
        path = directory + "/system.json";
        rewrite(systemWith("1.0.0"));
    }
    void TearDown() override { Poco::File(directory).remove(true); }

    // Writes the file in place (same inode).
    void rewrite(const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

    // Each call loads the file anew through EmulatedSystem::load. The result is nullopt when the
    // load fails or the value is missing; the error text is ignored.
    std::optional<std::string> version() {
        std::string error;
        auto system = EmulatedSystem::load(path, &error);
        return system ? system->registryString(k64, "SOFTWARE\\Qorvan", "Version") : std::nullopt;
    }

    std::string directory;
    std::string path;
};

// One change to the file: a label for the trace, a function that applies it, and the version a
// load must then give (nullopt when the load must fail).
struct Change {
    const char* name;
    void (*apply)(Reuse& test);
    std::optional<std::string> expected;
};

TEST_F(Reuse, EveryChangeOfTheFileIsSeen) {
    const Change changes[] = {
        {"in place, same size and modification time",
         [](Reuse& t) {
             // The new text has the same length. Restoring the old access and modification times
             // with utimensat leaves the content as the only difference.
             struct stat before {};
             ASSERT_EQ(::stat(t.path.c_str(), &before), 0);
             t.rewrite(systemWith("2.0.0"));
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, t.path.c_str(), times, 0), 0);
         },
         std::string("2.0.0")},
        {"replaced atomically",
         [](Reuse& t) {
             // The loaded document is edited and written back through saveDocument, giving a new
             // file rather than an in-place rewrite.
             auto document = EmulatedSystem::load(t.path, nullptr)->document();
             document->getObject("registry")
                 ->getObject("64")
                 ->getObject("SOFTWARE\\Qorvan")
                 ->set("Version", "3.0.0");
             ASSERT_TRUE(EmulatedSystem::saveDocument(t.path, document, nullptr));
         },
         std::string("3.0.0")},
        {"turned to garbage of the same size",
         [](Reuse& t) { t.rewrite(std::string(systemWith("1.0.0").size(), '{')); }, std::nullopt},
        {"removed", [](Reuse& t) { Poco::File(t.path).remove(); }, std::nullopt},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        // Every case starts from the same text, which version() has just loaded.
        rewrite(systemWith("1.0.0"));
        ASSERT_EQ(version(), std::string("1.0.0"));
        change.apply(*this);
        EXPECT_EQ(version(), change.expected);
        // Back to the first text: the earlier parse is not taken for the later one.
        rewrite(systemWith("1.0.0"));
        EXPECT_EQ(version(), std::string("1.0.0"));
    }
}

TEST_F(Reuse, ChangingACopyLeavesLaterLoadsAlone) {
    auto first = EmulatedSystem::load(path, nullptr);
    ASSERT_TRUE(first);
    // document() hands out a copy. Editing it, and even removing its registry, must change neither
    // first's root nor a later load of the same text.
    auto copy = first->document();
    copy->getObject("registry")
        ->getObject("64")
        ->getObject("SOFTWARE\\Qorvan")
        ->set("Version", "9");
    copy->remove("registry");
    EXPECT_EQ(version(), std::string("1.0.0"));
    EXPECT_TRUE(first->root().has("registry"));
}

// Readers load the file while writers add values: every load is a whole
// document, and in the end every written value is there.
TEST_F(Reuse, ReadersDuringWritesSeeWholeDocumentsAndNothingIsLost) {
    // Writers store printer data into the same system file, under printerData, while readers load
    // it as a whole.
    PrinterDataFile data(path, "printerData", false);
    constexpr int kWriters = 4;
    constexpr int kValues = 15;
    std::atomic<bool> writing{true};
    std::atomic<int> broken{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            // Readers keep loading until every writer has finished. A load that fails, or lacks
            // the registry section, counts as broken.
            while (writing) {
                auto system = EmulatedSystem::load(path, nullptr);
                if (!system || !system->root().has("registry"))
                    ++broken;
                data.read("P0", "V0");
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int v = 0; v < kValues; ++v) {
                // The bytes encode both indices, so each write is distinct and checkable. For
                // example, writer 2's value 5 is {5, 2, 0, 0} under P2/V5.
                StoredValue value{ValueType::Dword, {uint8_t(v), uint8_t(w), 0, 0}};
                data.write("P" + std::to_string(w), "V" + std::to_string(v), value);
            }
        });
    for (auto& writer : writers)
        writer.join();
    writing = false;
    for (auto& reader : readers)
        reader.join();
    // No reader ever saw a partial document, and every one of the 4 × 15 values must be found
    // afterwards.
    EXPECT_EQ(broken, 0);
    for (int w = 0; w < kWriters; ++w)
        for (int v = 0; v < kValues; ++v) {
            auto value = data.read("P" + std::to_string(w), "V" + std::to_string(v));
            ASSERT_TRUE(value) << w << " " << v;
            EXPECT_EQ(value->data, (std::vector<uint8_t>{uint8_t(v), uint8_t(w), 0, 0}));
        }
    // Writing printer data left the registry section untouched.
    EXPECT_EQ(version(), std::string("1.0.0"));
}

} // namespace
