#pragma once
// A temporary socket directory named by QORVAN_PIPE_DIR and a scripted
// service listening on the client's path in it.

#include "ScriptedService.h"
#include "fakes/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qorvan_test {

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The socket path of the print service in the temporary directory.
    std::string socketPath() const { return _dir + "/Qlmr2Server00"; }
    const std::string& dir() const { return _dir; }

    /// Stops the scripted service (closing every connection it kept).
    void stopService() { service.reset(); }

    std::unique_ptr<ScriptedService> service;
    qorvan::test::LogCapture log;

private:
    std::string _dir;
    std::string _previousPipeDir;
    bool _hadPipeDir = false;
};

/// Number of open file descriptors of this process.
int openFdCount();

} // namespace qorvan_test
