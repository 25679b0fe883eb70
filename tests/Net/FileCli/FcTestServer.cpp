// The test file server as a child process.
#include "Net/FileCli/FcTestServer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Product.h"
#include "Base/Services/Settings.h"

extern char** environ;

bool WaitFor(const std::function<bool()>& cond) {
    for (int i = 0; i < 2000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

CServer::CServer(const std::string& logPath, std::vector<std::string> args) : m_log(logPath) {
    args.insert(args.begin(), {KS_FILE_SERVER, "--log", logPath});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The first line is "port N". Read it byte by byte, going on after a signal cut a
    // read short (stdio would give up) and waiting at most 30 s on a loaded machine.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{out[0], POLLIN, 0};
        int n = poll(&ready, 1, 100);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            continue;
        char c;
        ssize_t got = read(out[0], &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // the server ended without a port
        line += c;
    }
    close(out[0]);
    unsigned port = 0;
    if (sscanf(line.c_str(), "port %u", &port) == 1)
        m_port = port;
}

CServer::~CServer() {
    if (m_pid) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void CServer::ReleaseGreetings() const {
    kill(m_pid, SIGUSR1);
}

std::vector<std::array<uint32_t, 4>> CServer::Log() const {
    std::vector<std::array<uint32_t, 4>> lines;
    std::ifstream in(m_log);
    std::array<uint32_t, 4> l;
    while (in >> l[0] >> l[1] >> l[2] >> l[3])
        lines.push_back(l);
    return lines;
}

size_t CServer::Count(uint32_t type) const {
    size_t n = 0;
    for (const auto& l : Log())
        n += l[0] == type;
    return n;
}

std::atomic<uint32_t> g_now{0};

namespace {

uint32_t Now() {
    return g_now.load();
}

}  // namespace

void FcServerTest::SetUp() {
    IoDestroy();
    g_now = 0xFFFF8000u;  // the clock wraps during the tests
    ExeTimeSetTickSourceForTest(Now);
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
    servers_.push_back(std::make_unique<CServer>(temp_.SysSub("log" + std::to_string(servers_.size())), args));
    EXPECT_NE(servers_.back()->Port(), 0u);
    return *servers_.back();
}

void FcServerTest::Names(const std::vector<std::string>& names) {
    std::ofstream out(temp_.SysSub(U8(ProductGetName()) + "/Settings.ini"));
    out << "[Servers]\nFileServer=";
    for (size_t i = 0; i < names.size(); ++i)
        out << (i ? ", " : "") << names[i];
    out << "\n";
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
    for (int i = 0; i < 5000 && (ExeFileGetOpenCount() || ExeFileGetBytesInFlight() ||
                                 IoGetPerfCounter(IOPERF_FILES_ALIVE));
         ++i)
        IoSleep(1);
}
