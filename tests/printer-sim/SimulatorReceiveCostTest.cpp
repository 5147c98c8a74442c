// What a download costs the simulated printer: frames that reuse the room of
// an earlier download, and a printer that keeps no record of the bytes.

#include "RawClient.h"
#include "fakes/PrinterSimProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

/// The download command: prefix, image, ";", xor (spoiled on request).
std::string download(const std::string& image, bool spoilChecksum = false) {
    std::string command = "Df;" + std::to_string(image.size()) + ";" + image;
    unsigned char x = 0;
    for (unsigned char c : command)
        x ^= c;
    command += ";";
    command.push_back(static_cast<char>(spoilChecksum ? x ^ 0x5A : x));
    return command;
}

class SimulatorReceiveCostTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.reset(new PrinterSimProcess(R"({"printers": [
            {"name": "U", "model": "Narvo200", "firmwareVersion": "2125",
             "updateMs": 200, "restartMs": 300}]})"));
        ASSERT_TRUE(sim->ready()) << sim->error();
    }
    std::string image(const std::string& version, std::size_t size, const std::string& model) {
        const std::string path = sim->workDir() + "/" + version + model + ".firm";
        EXPECT_TRUE(PrinterSimProcess::makeImage("printer", version, "74CD", path, size, model));
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::string send(const std::string& command) {
        return RawClient::text(RawClient::exchange(sim->host("U"), sim->port("U"),
                                                   RawClient::frame(command), 30000, 4096)
                                   .bytes);
    }
    std::unique_ptr<PrinterSimProcess> sim;
};

// Each frame lands in the room an earlier, larger or smaller, download left:
// the image checks (its CRC over every byte, then the model) see exactly the
// bytes of this download, whatever came before.
TEST_F(SimulatorReceiveCostTest, DownloadsInAReusedRoomArriveWhole) {
    const std::string big = image("2126", 3u << 20, "Narvo100");
    std::string corrupt = big;
    corrupt[corrupt.size() / 2] ^= 0x01;
    const struct {
        std::string command;
        const char* reply;
    } steps[] = {
        {download(big), "ERROR FIRMWARE MODEL"},
        {"Rfv", "2125"},
        {download(image("2127", 1200000, "Narvo100")), "ERROR FIRMWARE MODEL"},
        {download(corrupt), "ERROR FIRMWARE IMAGE"},
        {download(image("2128", 2u << 20, "Narvo100"), true), "ERROR DOWNLOAD CHECKSUM"},
        {download(image("2126", 1500000, "Narvo200")), "OK"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(send(step.command), step.reply) << step.reply;
}

TEST_F(SimulatorReceiveCostTest, WithoutRecordOnlyCommandsAndConnectionsAreKept) {
    ASSERT_TRUE(sim->set("U", R"({"recordBytes": false})"));
    const std::string img = image("2126", 100000, "Narvo100");
    EXPECT_EQ(send("Rfv"), "2125");
    EXPECT_EQ(send(download(img)), "ERROR FIRMWARE MODEL");
    EXPECT_EQ(sim->received("U", "tcp"), "");
    EXPECT_EQ(sim->commands("U"),
              (std::vector<std::string>{"Rfv", "Df;" + std::to_string(img.size()) + ";..."}));

    ASSERT_TRUE(sim->set("U", R"({"recordBytes": true})"));
    EXPECT_EQ(send("Rsn"), "NV1000001");
    EXPECT_EQ(sim->received("U", "tcp"), RawClient::frame("Rsn"));
}

} // namespace
