// The fixture the file-client tests share: a fake tick clock, threadless timers,
// settings and a primary archive in a temporary folder, and loopback test servers
// (Support/TestServer.h) whose content and logs live there.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Support/TempFolder.h"
#include "Support/TestServer.h"

// The fake tick clock of the fixture.
extern std::atomic<uint32_t> g_now;

class FcServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Ends what the test started (the layer under test); called first by TearDown.
    virtual void Stop() {}
    // A test server; its log and content live in the test's folder.
    const CServer& Serve(std::vector<std::string> args);
    // The development override: name i reaches the text given (empty: no name).
    void Names(const std::vector<std::string>& names);
    static std::string At(const CServer& server) { return "127.0.0.1:" + std::to_string(server.Port()); }
    // Content the servers serve as fileId.
    void Put(uint32_t fileId, const std::string& data);
    void OpenArchive();
    void CloseArchive();

    CTempFolder temp_;
    HArchive archive_ = nullptr;
    std::vector<std::unique_ptr<CServer>> servers_;
};
