// Firmware download: the "Df" command, the update and the restart.

#include "RawClient.h"
#include "fakes/PrinterSimProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string readFile(const std::string& path) {
    // Reads the whole file in binary mode; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// The download command as the library builds it: prefix, image, ";", xor.
std::string download(const std::string& image, bool spoilChecksum = false) {
    // The checksum is the XOR of every byte of the command, prefix included, appended after a ";".
    // For an empty image the command is "Df;0;", whose XOR is 0x12, giving "Df;0;;" followed by
    // byte 0x12; spoiling XORs it with 0x5A, giving 0x48.
    std::string command = "Df;" + std::to_string(image.size()) + ";" + image;
    unsigned char x = 0;
    for (unsigned char c : command)
        x ^= c;
    if (spoilChecksum)
        x ^= 0x5A;
    command += ";";
    command.push_back(static_cast<char>(x));
    return command;
}

class SimulatorFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new process with firmware 2125, LCD 1954, a 400 ms update and an 800 ms
        // restart.
        sim.reset(new PrinterSimProcess(R"({"printers": [
            {"name": "U", "model": "Narvo200", "firmwareVersion": "2125", "firmwareChecksum": "0000",
             "lcdVersion": "1954", "updateMs": 400, "restartMs": 800}]})"));
        ASSERT_TRUE(sim->ready()) << sim->error();
    }
    std::string image(const std::string& kind, const std::string& version,
                      const std::string& checksum, std::size_t size,
                      const std::string& model = std::string()) {
        // The file name depends only on kind and version, so a second call with the same pair
        // overwrites the file; bytes already returned are unaffected.
        const std::string path = sim->workDir() + "/" + kind + version + ".firm";
        EXPECT_TRUE(PrinterSimProcess::makeImage(kind, version, checksum, path, size, model));
        return readFile(path);
    }
    RawClient::Result send(const std::string& command) {
        return RawClient::exchange(sim->host("U"), sim->port("U"), RawClient::frame(command), 30000,
                                   4096);
    }
    bool connects() {
        return RawClient::exchange(sim->host("U"), sim->port("U"), "", 2000).connected;
    }
    std::unique_ptr<PrinterSimProcess> sim;
};

TEST_F(SimulatorFirmwareTest, DownloadUpdatesRestartsAndComesBackWithTheImageVersions) {
    const std::string img = image("printer", "2126", "74CD", 200000);
    const auto r = send(download(img));
    ASSERT_EQ(RawClient::text(r.bytes), "OK");
    // The reply's own status already says "updating firmware".
    EXPECT_EQ(RawClient::word(RawClient::block(r.bytes), 5) & 0x2u, 0x2u);
    // The command log records the download with the image replaced by "...".
    EXPECT_EQ(sim->commands("U"),
              (std::vector<std::string>{"Df;" + std::to_string(img.size()) + ";..."}));

    EXPECT_TRUE(RawClient::waitFor([&] { return !connects(); }));
    EXPECT_TRUE(RawClient::waitFor([&] { return connects(); }));
    EXPECT_EQ(RawClient::text(send("Rfv").bytes), "2126");
    EXPECT_EQ(RawClient::text(send("Rck").bytes), "74CD");
    // A printer image changes the printer version and checksum to the image's; the LCD version
    // stays 1954.
    EXPECT_EQ(RawClient::text(send("Clcd;Rfv").bytes), "1954");
    EXPECT_EQ(RawClient::word(RawClient::block(send("Rfv").bytes), 5) & 0x2u, 0u);
}

TEST_F(SimulatorFirmwareTest, LcdImageChangesTheLcdVersions) {
    ASSERT_EQ(RawClient::text(send(download(image("lcd", "1955", "EAEE", 5000))).bytes), "OK");
    // Waits for the printer to be reachable and report the new LCD version 1955, while the printer
    // firmware stays at 2125.
    EXPECT_TRUE(RawClient::waitFor(
        [&] { return connects() && RawClient::text(send("Clcd;Rfv").bytes) == "1955"; }));
    EXPECT_EQ(RawClient::text(send("Clcd;Rck").bytes), "EAEE");
    EXPECT_EQ(RawClient::text(send("Rfv").bytes), "2125");
}

TEST_F(SimulatorFirmwareTest, RefusedDownloadsChangeNothing) {
    const std::string good = image("printer", "2126", "74CD", 3000);
    std::string corrupt = good;
    // Flipping one bit near the end keeps the length and download checksum consistent but fails
    // the image check.
    corrupt[corrupt.size() - 10] ^= 0x01;
    const struct {
        std::string command;
        const char* reply;
    } cases[] = {
        {download(good, true), "ERROR DOWNLOAD CHECKSUM"},
        {download(corrupt), "ERROR FIRMWARE IMAGE"},
        {download(""), "ERROR FIRMWARE IMAGE"},
        {download("ABC"), "ERROR FIRMWARE IMAGE"},
        {download(image("printer", "2126", "74CD", 100, "Narvo100")), "ERROR FIRMWARE MODEL"},
        {"Df;3;ABCDEF;x", "ERROR DOWNLOAD LENGTH"},
        // Fewer bytes than announced: the answer comes when the client ends.
        {"Df;10;short;", "ERROR DOWNLOAD LENGTH"},
    };
    // After any of these refusals, the printer keeps 2125, stays reachable and counts no download.
    for (const auto& c : cases)
        EXPECT_EQ(RawClient::text(send(c.command).bytes), c.reply) << c.reply;
    EXPECT_TRUE(connects());
    EXPECT_EQ(RawClient::text(send("Rfv").bytes), "2125");
    EXPECT_EQ(sim->state("U")->getValue<int>("downloads"), 0);
}

TEST_F(SimulatorFirmwareTest, DropsMidDownload) {
    // The connection drops after 10000 bytes of the download: no reply, a reset, no logged command
    // and no change.
    ASSERT_TRUE(sim->setFault("U", "dropDownloadAfter", 10000));
    const auto r = send(download(image("printer", "2126", "74CD", 100000)));
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_TRUE(r.reset);
    EXPECT_TRUE(sim->commands("U").empty());
    EXPECT_EQ(RawClient::text(send("Rfv").bytes), "2125");
}

TEST_F(SimulatorFirmwareTest, NeverComingBackUntilToldSo) {
    ASSERT_TRUE(sim->setFault("U", "neverBack", true));
    ASSERT_EQ(RawClient::text(send(download(image("printer", "2126", "74CD", 1000))).bytes), "OK");
    EXPECT_TRUE(RawClient::waitFor([&] { return !connects(); }));
    // Well past the restart time it still refuses.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(connects());
    EXPECT_FALSE(sim->state("U")->getValue<bool>("reachable"));
    // Only the "back" control command brings it back, with the downloaded version 2126.
    ASSERT_TRUE(sim->control(R"({"cmd": "back", "printer": "U"})"));
    EXPECT_TRUE(RawClient::waitFor([&] { return connects(); }));
    EXPECT_EQ(RawClient::text(send("Rfv").bytes), "2126");
}

} // namespace
