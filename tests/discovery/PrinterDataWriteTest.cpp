// Writing a printer value copies only the objects on its way: the rest of
// the document is shared with the load it came from, which must stay as it
// was for every reader that still holds it.
#include "io/emulated/EmulatedSystem.h"
#include "io/system/PrinterDataFile.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <fstream>

using qorvan::emulated::EmulatedSystem;
using qorvan::sys::PrinterDataFile;
using qorvan::sys::StoredValue;
using qorvan::sys::ValueType;

namespace {

StoredValue dword(uint8_t low) {
    StoredValue value;
    value.type = ValueType::Dword;
    value.data = {low, 0, 0, 0};
    return value;
}

class PrinterDataWrite : public ::testing::Test {
public:
    void SetUp() override {
        directory = Poco::TemporaryFile::tempName();
        Poco::File(directory).createDirectories();
        path = directory + "/system.json";
        std::ofstream(path) << R"({"registry": {"64": {"K": {"V": "kept"}}},
            "printerData": {"uuid-1": {"PrinterIsManaged": {"type": "dword", "value": 1}},
                            "uuid-2": {"Other": {"type": "dword", "value": 7}},
                            "uuid-3": "not an object"}})";
    }
    void TearDown() override { Poco::File(directory).remove(true); }

    std::string directory;
    std::string path;
};

TEST_F(PrinterDataWrite, EarlierLoadsStayAsTheyWereAndTheRestIsKept) {
    PrinterDataFile data(path, "printerData", false);
    const auto before = EmulatedSystem::load(path, nullptr);
    ASSERT_TRUE(before);

    const struct {
        const char* printer;
        const char* name;
        uint8_t value;
    } writes[] = {
        {"uuid-1", "PrinterIsManaged", 0}, // changes a value
        {"uuid-1", "Extra", 2},            // adds one beside it
        {"uuid-3", "PrinterIsManaged", 3}, // replaces a member that is no object
        {"uuid-4", "PrinterIsManaged", 4}, // a printer without values so far
    };
    for (const auto& w : writes)
        ASSERT_TRUE(data.write(w.printer, w.name, dword(w.value))) << w.printer << " " << w.name;

    for (const auto& w : writes)
        EXPECT_EQ(data.read(w.printer, w.name), dword(w.value)) << w.printer << " " << w.name;
    EXPECT_EQ(data.read("uuid-2", "Other"), dword(7));
    const auto after = EmulatedSystem::load(path, nullptr);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->registryString(EmulatedSystem::RegistryView::Bits64, "K", "V"), "kept");

    // The load from before the writes is untouched.
    const auto printers = before->root().getObject("printerData");
    EXPECT_EQ(printers->getObject("uuid-1")->size(), 1u);
    EXPECT_EQ(printers->getObject("uuid-1")->getObject("PrinterIsManaged")->getValue<int>("value"),
              1);
    EXPECT_FALSE(printers->isObject("uuid-3"));
    EXPECT_FALSE(printers->has("uuid-4"));
}

} // namespace
