// The file client and the archive store against the loopback test server, with a
// temporary archive, a fake tick clock and every timer pass run by the test.
#include "Net/FileCli/FcApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Exe/Nt/Nt.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Product.h"
#include "Base/Services/Settings.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcSrv.h"
#include "Net/FileCli/FcTestServer.h"
#include "Support/TempFolder.h"

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t Now() {
    return g_now.load();
}

using Words = std::vector<uint32_t>;

std::string TableBytes(const Words& words) {
    std::string out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(w >> (8 * i)));
    return out;
}

std::string Content(size_t bytes, uint32_t seed) {
    std::string s;
    uint32_t x = seed;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245 + 12345;
        s.push_back(static_cast<char>(i % 5 == 0 ? (x >> 16) : 'a' + (i + seed) % 11));
    }
    return s;
}

constexpr uint32_t PROGRAM = 0x5000;
constexpr uint32_t TABLE = 0x6000;
// Bases A, B, C, D and their file ids; A -> (C, D), B -> C.
constexpr uint32_t A = 0x3000, B = 0x3001, C = 0x3002, D = 0x3003;
constexpr uint32_t FA = 0x4000, FB = 0x4001, FC = 0x4002, FD = 0x4003;
const Words kTable = {0, FA, A, C, D, 0, FB, B, C, 0, FC, C, 0, FD, D, 0};

class FcApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        IoDestroy();
        g_now = 0xFFFF8000u;
        ExeTimeSetTickSourceForTest(Now);
        ExeTimerSetThreadlessForTest(true);
        setenv("XDG_CONFIG_HOME", temp_.Sys().c_str(), 1);
        std::filesystem::create_directories(temp_.SysSub(U8(ProductGetName())));
        std::filesystem::create_directories(temp_.SysSub("content"));
        SettingsReload();
        OpenArchive();
    }
    void TearDown() override {
        Stop();
        servers_.clear();
        CloseArchive();
        IoDestroy();
        FcArchiveSetBloatOps(nullptr);
        ExeTimerSetThreadlessForTest(false);
        ExeTimeSetTickSourceForTest(nullptr);
        unsetenv("XDG_CONFIG_HOME");
        SettingsReload();
    }
    void OpenArchive() {
        uint32_t error = 0;
        archive_ = FileArchiveOpen(temp_.Sub(u"data.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive_);
        FileSetDefaultArchive(archive_);
    }
    void CloseArchive() {
        if (!archive_)
            return;
        HandleClose(archive_);
        archive_ = nullptr;
        for (int i = 0; i < 5000 && (ExeFileGetOpenCount() || ExeFileGetBytesInFlight() ||
                                     IoGetPerfCounter(IOPERF_FILES_ALIVE));
             ++i)
            IoSleep(1);
    }
    ExeArchiveHandle* Primary() { return static_cast<ExeArchiveHandle*>(FileGetStore(archive_)); }
    void Start() {
        FcApiStart(Primary(), nullptr, 0);
        started_ = true;
    }
    void Stop() {
        if (started_)
            FcApiShutdown();
        started_ = false;
    }
    const CServer& Serve(std::vector<std::string> args) {
        args.insert(args.end(), {"--content", temp_.SysSub("content")});
        servers_.push_back(std::make_unique<CServer>(temp_.SysSub("log" + std::to_string(servers_.size())), args));
        EXPECT_NE(servers_.back()->Port(), 0u);
        return *servers_.back();
    }
    void Names(const std::vector<const CServer*>& servers) {
        std::ofstream out(temp_.SysSub(U8(ProductGetName()) + "/Settings.ini"));
        out << "[Servers]\nFileServer=";
        for (size_t i = 0; i < servers.size(); ++i)
            out << (i ? ", " : "") << "127.0.0.1:" << servers[i]->Port();
        out << "\n";
        out.close();
        SettingsReload();
    }
    void Put(uint32_t fileId, const std::string& data) {
        std::ofstream(temp_.SysSub("content/" + std::to_string(fileId)), std::ios::binary) << data;
    }
    // Runs the timers (writer, table load) until cond holds; false after 10 s.
    static bool Pump(const std::function<bool()>& cond) {
        return WaitFor([&] {
            ExeTimerRunPass();
            return cond();
        });
    }
    // The stored content of id (stream 0), empty when absent.
    std::string Stored(uint32_t id) {
        ExeArchiveHandle* archive = Primary();
        if (!ExeFileArchiveHasFile(archive, id, 0))
            return {};
        bool opened = false;
        if (!ExeFileArchiveOpenStream(archive, id, 0, STREAM_MODE_READ, &opened))
            return {};
        uint32_t bytes = 0;
        const void* data = ExeFileArchiveGetStreamBytes(archive, id, 0, &bytes);
        std::string out(static_cast<const char*>(data), bytes);
        ExeFileArchiveUnlock(data);
        ExeFileArchiveCloseStream(archive, id, 0, &opened);
        return out;
    }
    std::pair<uint32_t, uint32_t> Range(uint32_t id) {
        uint32_t lo = 0, hi = 0;
        ExeFileArchiveGetAliasRange(Primary(), id, &lo, &hi);
        return {lo, hi};
    }
    // The file ids the server was asked for, with their delta file ids, in order.
    static std::vector<std::pair<uint32_t, uint32_t>> Asked(const CServer& server) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& l : server.Log())
            if (l[0] == 103)
                out.emplace_back(l[1], l[2]);
        return out;
    }

    CTempFolder temp_;
    HArchive archive_ = nullptr;
    bool started_ = false;
    std::vector<std::unique_ptr<CServer>> servers_;
};

TEST_F(FcApiTest, BaseRequestFetchesDependenciesFirstAndStoresEveryVersion) {
    Put(TABLE, TableBytes(kTable));
    const std::string a = Content(5000, 1), b = Content(300, 2), c = Content(70000, 3), d = Content(9, 4);
    Put(FA, a);
    Put(FB, b);
    Put(FC, c);
    Put(FD, d);
    const CServer& server = Serve({"--program", std::to_string(PROGRAM), "--depend", std::to_string(TABLE)});
    Names({&server});
    Start();
    const uint32_t bases[] = {A, B};
    const uint32_t sequence = FcApiRequestFiles(bases, 2, 1);
    EXPECT_EQ(sequence, 1u);
    ASSERT_TRUE(Pump([&] { return FcApiGetRequestState(sequence) == FILECLI_STATE_DONE; }));
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(Asked(server), (P{{TABLE, 0}, {FD, 0}, {FC, 0}, {FA, 0}, {FB, 0}}));
    EXPECT_EQ(Stored(A), a);
    EXPECT_EQ(Stored(B), b);
    EXPECT_EQ(Stored(C), c);
    EXPECT_EQ(Stored(D), d);
    EXPECT_EQ(Range(A), std::make_pair(A, FA));
    EXPECT_EQ(Range(FILECLI_BASE_DEPEND), std::make_pair(FILECLI_BASE_DEPEND, TABLE));
    FcProgress progress{};
    ASSERT_TRUE(Pump([&] { return FcApiGetProgress(&progress) == FILECLI_STATE_DONE; }));
    EXPECT_EQ(progress.totalFileCount, 5u);
    EXPECT_EQ(progress.downloadIndex, 5u);
    EXPECT_EQ(progress.bloatIndex, 5u);
    EXPECT_EQ(progress.skipCount, 0u);
    EXPECT_EQ(progress.totalUnknown, 0u);
    uint32_t program = 0;
    EXPECT_EQ(FcApiGetManifestState(&program), FILECLI_STATE_DONE);
    EXPECT_EQ(program, PROGRAM);
}

}  // namespace
