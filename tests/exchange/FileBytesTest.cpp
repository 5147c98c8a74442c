// Reading a firmware file: the bytes land behind the caller's room, in a
// buffer that holds the file once (no regrowth at the end of the file).
#include "io/FileBytes.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace {

TEST(FileBytes, TheFileIsReadBehindTheRoomIntoABufferOfItsSize) {
    const std::string directory = Poco::TemporaryFile::tempName();
    Poco::File(directory).createDirectories();
    const struct {
        std::size_t size;
        std::size_t offset;
        std::size_t tail;
    } cases[] = {
        {0, 0, 0},     {1, 32, 2},     {4095, 0, 0},      {4096, 32, 2},
        {65536, 0, 2}, {65537, 32, 0}, {1u << 20, 32, 2}, {(3u << 20) + 7, 32, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = directory + "/image";
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i)
            content[i] = static_cast<char>((i * 131u + 7u) & 0xFF);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(content.data(), static_cast<std::streamsize>(content.size()));

        std::string bytes = "stale";
        ASSERT_TRUE(qorvan::readFileBytes(path, bytes, c.offset, c.tail));
        ASSERT_EQ(bytes.size(), c.offset + c.size);
        EXPECT_EQ(bytes.compare(c.offset, c.size, content), 0);
        // Room for the tail without a regrowth, and no more than a little beyond it.
        EXPECT_GE(bytes.capacity(), c.offset + c.size + c.tail);
        EXPECT_LE(bytes.capacity(), c.offset + c.size + c.tail + 64);
    }
    std::string bytes = "stale";
    EXPECT_FALSE(qorvan::readFileBytes(directory, bytes)); // a directory
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(qorvan::readFileBytes(directory + "/missing", bytes));
    // A FIFO without a writer would block an ordinary open for ever.
    const std::string fifo = directory + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    bytes = "stale";
    EXPECT_FALSE(qorvan::readFileBytes(fifo, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(qorvan::readFileBytes("/dev/null", bytes)); // a device
    Poco::File(directory).remove(true);
}

} // namespace
