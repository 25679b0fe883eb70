// The file-client tests' fixture.
#include "Net/FileCli/FcTestServer.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Product.h"
#include "Base/Services/Settings.h"
#include "Support/FilesIdle.h"

// Gives a file-client test its own folder, clock and archive, then takes them down again. SetUp
// installs the fake tick source and threadless timers before it reloads settings and opens the
// archive, so later work runs on g_now. Tests then add content, server names and loopback servers.
// TearDown stops the layer under test first, then the servers, then the archive, and puts the
// clock and settings back last.
std::atomic<uint32_t> g_now{0};

namespace {

uint32_t FcTestServerNow() {
    return g_now.load();
}

}  // namespace

void FcServerTest::SetUp() {
    IoDestroy();
    g_now = 0xFFFF8000u;  // the clock wraps during the tests
    ExeTimeSetTickSourceForTest(FcTestServerNow);
    ExeTimerSetThreadlessForTest(true);
    setenv("XDG_CONFIG_HOME", temp_.Sys().c_str(), 1);
    std::filesystem::create_directories(temp_.SysSub(U8(ProductGetName())));
    std::filesystem::create_directories(temp_.SysSub("content"));
    SettingsReload();
    OpenArchive();
}

void FcServerTest::TearDown() {
    Stop();
    servers_.clear();
    CloseArchive();
    IoDestroy();
    ExeAddrSetResolverForTest(nullptr);
    ExeTimerSetThreadlessForTest(false);
    ExeTimeSetTickSourceForTest(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    SettingsReload();
}

const CServer& FcServerTest::Serve(std::vector<std::string> args) {
    args.insert(args.end(), {"--content", temp_.SysSub("content")});
    // The log number is the count before this server is added, so the first two write log0 and
    // log1. The server sits behind a unique_ptr, so the returned reference survives growth of the
    // vector.
    servers_.push_back(std::make_unique<CServer>(temp_.SysSub("log" + std::to_string(servers_.size())), args));
    EXPECT_NE(servers_.back()->Port(), 0u);
    return *servers_.back();
}

void FcServerTest::Names(const std::vector<std::string>& names) {
    std::ofstream out(temp_.SysSub(U8(ProductGetName()) + "/Settings.ini"));
    out << "[Servers]\nFileServer=";
    // An empty name still gets its separator, so later names keep their index: {"a", "", "b"}
    // gives "a, , b".
    for (size_t i = 0; i < names.size(); ++i)
        out << (i ? ", " : "") << names[i];
    out << "\n";
    // Flushes the buffered text to disk; the reload would otherwise read an incomplete file.
    out.close();
    SettingsReload();
}

void FcServerTest::Put(uint32_t fileId, const std::string& data) {
    std::ofstream(temp_.SysSub("content/" + std::to_string(fileId)), std::ios::binary) << data;
}

void FcServerTest::OpenArchive() {
    uint32_t error = 0;
    archive_ = FileArchiveOpen(temp_.Sub(u"data.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive_);
    FileSetDefaultArchive(archive_);
}

void FcServerTest::CloseArchive() {
    if (!archive_)
        return;
    HandleClose(archive_);
    archive_ = nullptr;
    // The archive closes in the background; the frame's teardown wants it closed.
    WaitFilesIdle();
}
