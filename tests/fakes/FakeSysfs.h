#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qorvan {
namespace test {

/// A sysfs tree in a temporary directory, as the Linux USB path resolver
/// reads it: usblp interfaces under /class/usbmisc/lpN/device, each below a
/// USB device directory. Removed with the test.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A usblp interface lpN with that IEEE 1284 id, below a USB device with
    /// that serial attribute (none when empty).
    void addPrinter(int lp, const std::string& deviceId, const std::string& usbSerial);

    std::string root;
};

} // namespace test
} // namespace qorvan
