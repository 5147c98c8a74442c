// The extension interface (qorvan_ext.h): argument checks, the named state,
// the catalogue names and the firmware download's progress reports.
#include "CtlFixture.h"

#include "qorvan/qorvan_ext.h"

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

using qorvan::test::CtlFleet;

namespace {

struct Report {
    int32_t stage;
    int64_t done;
    int64_t total;
};

void collect(void* user, int32_t stage, int64_t done, int64_t total) {
    static_cast<std::vector<Report>*>(user)->push_back({stage, done, total});
}

class Handle {
public:
    Handle(const std::u16string& name, bool supervised = false)
        : _handle(qorvan_open(name.c_str(), supervised)) {}
    ~Handle() { qorvan_close(_handle); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    qorvan_handle_t get() const { return _handle; }

private:
    qorvan_handle_t _handle;
};

} // namespace

// With a null handle each call must answer -1 and leave its outputs untouched or set to null.
TEST(ExtInterface, RejectsBadArguments) {
    qorvan_state_t state;
    // Filling the state with a byte pattern and keeping a copy lets the memcmp below show that the
    // refused call wrote nothing into it.
    std::memset(&state, 0x5A, sizeof state);
    const qorvan_state_t before = state;
    EXPECT_EQ(-1, qorvan_get_state(nullptr, &state));
    EXPECT_EQ(0, std::memcmp(&before, &state, sizeof state));

    // json starts as a non-null pointer (the address of state), so the check after the call shows
    // that the refused call set it to null rather than leaving it as it was.
    char* json = reinterpret_cast<char*>(&state);
    EXPECT_EQ(-1, qorvan_get_info_json(nullptr, QORVAN_INFO_PRINTER, false, &json));
    EXPECT_EQ(nullptr, json);
    // Freeing a null text must return without doing anything; the test passes if it does not
    // crash.
    qorvan_free_text(nullptr);

    std::vector<Report> reports;
    // No report may be delivered when the handle is refused, so the vector has to stay empty.
    EXPECT_EQ(-1, qorvan_firmware_update_progress(nullptr, "/x", collect, &reports));
    EXPECT_TRUE(reports.empty());

    // Seven letters plus the terminator fill all 8 bytes, so the check after these calls shows
    // that none of the refused calls touched the buffer.
    char name[8] = "xxxxxxx";
    // 21 and 2 are identifiers that CatalogueNames resolves, so the -1 here comes from the null
    // buffer or the zero size alone.
    EXPECT_EQ(-1, qorvan_model_name(21, nullptr, 8));
    EXPECT_EQ(-1, qorvan_model_name(21, name, 0));
    EXPECT_EQ(-1, qorvan_brand_name(2, nullptr, 8));
    EXPECT_EQ(-1, qorvan_brand_name(2, name, 0));
    EXPECT_STREQ("xxxxxxx", name);
}

// The return value is the count of characters written, without the terminator: "Narvo100" gives 8
// and "Narvo" gives 5.
TEST(ExtInterface, CatalogueNames) {
    char name[64];
    EXPECT_EQ(8, qorvan_model_name(21, name, sizeof name));
    EXPECT_STREQ("Narvo100", name);
    EXPECT_EQ(5, qorvan_brand_name(2, name, sizeof name));
    EXPECT_STREQ("Narvo", name);
    EXPECT_EQ(6, qorvan_brand_name(1, name, sizeof name));
    EXPECT_STREQ("Qorvan", name);

    // Cut to the buffer, always terminated.
    char small[4];
    // A 4-byte buffer holds three characters and the terminator, so the name is cut to "Nar" and 3
    // is returned, not the full length 8.
    EXPECT_EQ(3, qorvan_model_name(21, small, sizeof small));
    EXPECT_STREQ("Nar", small);

    // Unknown identifiers give an empty name.
    for (int32_t unknown : {0, -1, 999}) {
        // "stale" is put back before each call, so the empty result proves the call wrote a
        // terminator into the first byte instead of leaving the buffer alone.
        std::strcpy(name, "stale");
        EXPECT_EQ(0, qorvan_model_name(unknown, name, sizeof name));
        EXPECT_STREQ("", name);
        std::strcpy(name, "stale");
        EXPECT_EQ(0, qorvan_brand_name(unknown, name, sizeof name));
        EXPECT_STREQ("", name);
    }
}

// On a real handle the argument checks still hold: a null output pointer is refused, and so are
// the info kinds 0, 4 and -1.
TEST_F(CtlFleet, ExtRejectsBadArgumentsOnAnOpenHandle) {
    Handle handle(u"Front");
    ASSERT_TRUE(handle.get());
    EXPECT_EQ(-1, qorvan_get_state(handle.get(), nullptr));
    EXPECT_EQ(-1, qorvan_get_info_json(handle.get(), QORVAN_INFO_PRINTER, false, nullptr));
    for (int32_t kind : {0, 4, -1}) {
        // json is seeded with the non-null value 1 so the test can see each refused call reset it
        // to null; the value is never dereferenced.
        char* json = reinterpret_cast<char*>(1);
        EXPECT_EQ(-1, qorvan_get_info_json(handle.get(), kind, false, &json)) << kind;
        EXPECT_EQ(nullptr, json);
    }
    // A null path is refused before anything is sent.
    fleet.sim.resetRecordings();
    EXPECT_EQ(-1, qorvan_firmware_update_progress(handle.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, qorvan_firmware_update_progress(
                      handle.get(), (fleet.sim.workDir() + "/missing").c_str(), nullptr, nullptr));
    EXPECT_TRUE(fleet.sim.commands("Front").empty());
}

// The unreachable printer Gone still gets 0 from qorvan_get_state; its being off shows in the
// state itself (OFF, PRINTER_OFFLINE), not in the return value. The supervised case opens Front
// with the second argument true.
TEST_F(CtlFleet, ExtStateOfReachableAndUnreachablePrinters) {
    struct Case {
        const char16_t* name;
        bool supervised;
        int32_t major;
        const char* majorName;
        const char* minorName;
    } const cases[] = {
        {u"Front", false, QORVAN_MAJOR_READY, "READY", "PRINTER_READY"},
        {u"Front USB", false, QORVAN_MAJOR_READY, "READY", "PRINTER_READY"},
        {u"Front", true, QORVAN_MAJOR_READY, "READY", "PRINTER_READY"},
        {u"Gone", false, QORVAN_MAJOR_OFF, "OFF", "PRINTER_OFFLINE"},
    };
    for (const Case& c : cases) {
        Handle handle(c.name, c.supervised);
        ASSERT_TRUE(handle.get());
        qorvan_state_t state{};
        ASSERT_EQ(0, qorvan_get_state(handle.get(), &state));
        EXPECT_EQ(c.major, state.major);
        EXPECT_STREQ(c.majorName, state.majorName);
        EXPECT_STREQ(c.minorName, state.minorName);
    }
}

TEST_F(CtlFleet, FirmwareProgressReportsTheBytesThenEveryPhase) {
    const std::size_t imageSize = 20000;
    const std::string path = image("2127", imageSize);
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // The size is read from the file itself, opened at its end, because the frame carries the
    // file's measured size. For a file of 20000 bytes, "Df;20000;" is 9 characters, so frameSize =
    // 1 + 9 + 20000 + 2 + 1 = 20013.
    const int64_t fileSize = static_cast<int64_t>(file.tellg());
    // ESC, "Df;<size>;", the image, ";", the checksum byte, CR.
    const int64_t frameSize =
        1 + static_cast<int64_t>(("Df;" + std::to_string(fileSize) + ";").size()) + fileSize + 2 +
        1;

    struct Case {
        const char16_t* name;
        const char* channel;
    } const cases[] = {{u"Front", "tcp"}, {u"Front USB", "usb"}};
    // The same checks run over the network and over USB; the recordings are reset per case, so the
    // download count below covers that channel's run only.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        fleet.sim.resetRecordings();
        std::vector<Report> reports;
        {
            // The handle lives in its own block, so it is closed before the reports and the
            // recorded commands are examined.
            Handle handle(c.name);
            ASSERT_TRUE(handle.get());
            ASSERT_EQ(
                0, qorvan_firmware_update_progress(handle.get(), path.c_str(), collect, &reports));
        }
        ASSERT_FALSE(reports.empty());
        // Sending: from 0 up to the whole frame, in pieces of at most 4096.
        EXPECT_EQ(QORVAN_FW_SENDING, reports.front().stage);
        EXPECT_EQ(0, reports.front().done);
        int64_t last = 0;
        std::size_t i = 0;
        // This loop walks the leading SENDING reports. Each must carry the frame size as its
        // total, must never go back, and must step by at most 4096 bytes.
        for (; i < reports.size() && reports[i].stage == QORVAN_FW_SENDING; ++i) {
            EXPECT_EQ(frameSize, reports[i].total);
            EXPECT_GE(reports[i].done, last);
            EXPECT_LE(reports[i].done - last, 4096);
            last = reports[i].done;
        }
        EXPECT_EQ(frameSize, last);
        // This is a loose lower bound: 20013 / 4096 gives 4, while reaching 20013 from 0 in steps
        // of at most 4096 takes at least five steps after the first report.
        EXPECT_GE(i, static_cast<std::size_t>(frameSize / 4096));
        // Then the wait: stages never go back, the last is "back".
        ASSERT_LT(i, reports.size());
        EXPECT_EQ(QORVAN_FW_ACCEPTED, reports[i].stage);
        bool sawUpdating = false;
        bool sawRestarting = false;
        for (std::size_t j = i; j < reports.size(); ++j) {
            // For j == i this compares ACCEPTED with the last SENDING report, so the stage
            // constants must also be ordered SENDING before ACCEPTED.
            EXPECT_GE(reports[j].stage, reports[j - 1].stage);
            // The wait reports share the fixed total 240000, unrelated to the frame size, and
            // their done count never falls.
            EXPECT_EQ(240000, reports[j].total);
            EXPECT_GE(reports[j].done, j > i ? reports[j - 1].done : 0);
            sawUpdating = sawUpdating || reports[j].stage == QORVAN_FW_UPDATING;
            sawRestarting = sawRestarting || reports[j].stage == QORVAN_FW_RESTARTING;
        }
        EXPECT_TRUE(sawUpdating);
        EXPECT_TRUE(sawRestarting);
        EXPECT_EQ(QORVAN_FW_DONE, reports.back().stage);

        // The printer got the one download command it gets without a callback.
        std::vector<std::string> downloads;
        // rfind(prefix, 0) == 0 is a prefix test. Exactly one recorded command may start with
        // "Df;", and it must carry the measured file size.
        for (const std::string& command : fleet.sim.commands("Front", c.channel))
            if (command.rfind("Df;", 0) == 0)
                downloads.push_back(command);
        ASSERT_EQ(1u, downloads.size());
        EXPECT_EQ(0u, downloads[0].rfind("Df;" + std::to_string(fileSize) + ";", 0));
    }
}

// Through the print service (a supervised handle) the bytes are reported once. A first report at 0
// is followed by one with done equal to total, with no steps between, and the run ends at DONE.
TEST_F(CtlFleet, FirmwareProgressThroughThePrintServiceReportsTheWholeDownloadOnce) {
    const std::string path = image("2127", 5000);
    std::vector<Report> reports;
    Handle handle(u"Front", true);
    ASSERT_TRUE(handle.get());
    ASSERT_EQ(0, qorvan_firmware_update_progress(handle.get(), path.c_str(), collect, &reports));
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(QORVAN_FW_SENDING, reports[0].stage);
    EXPECT_EQ(0, reports[0].done);
    EXPECT_EQ(QORVAN_FW_SENDING, reports[1].stage);
    EXPECT_EQ(reports[1].total, reports[1].done);
    EXPECT_EQ(QORVAN_FW_DONE, reports.back().stage);
}

TEST_F(CtlFleet, FirmwareProgressEndsWithTheDownloadWhenThePrinterRefuses) {
    ASSERT_TRUE(fleet.sim.setFault("Back", "refuseDownload", true));
    std::vector<Report> reports;
    Handle handle(u"Back");
    ASSERT_TRUE(handle.get());
    const int result = qorvan_firmware_update_progress(handle.get(), image("2127", 300).c_str(),
                                                       collect, &reports);
    // The printer is set to refuse, so the call returns a positive value and only SENDING reports
    // arrive; no wait stage follows the refusal.
    EXPECT_GT(result, 0); // the refusal text's length
    ASSERT_FALSE(reports.empty());
    for (const Report& report : reports)
        EXPECT_EQ(QORVAN_FW_SENDING, report.stage);
    // Without a callback afterwards, the same handle downloads as before.
    ASSERT_TRUE(fleet.sim.clearFaults("Back"));
    // The count is taken before the second download. Because qorvan_firmware_update adds no
    // report, the check shows that the earlier callback is not kept on the handle.
    const std::size_t count = reports.size();
    EXPECT_EQ(0, qorvan_firmware_update(handle.get(), image("2128", 300).c_str()));
    EXPECT_EQ(count, reports.size());
}
