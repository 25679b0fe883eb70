// The loopback test server as a child process.
#include "Support/TestServer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

bool WaitFor(const std::function<bool()>& cond) {
    // A deadline rather than a count of polls: on a loaded machine (sanitized builds, every
    // core busy) the servers' processes can take seconds to start and answer, and a pass of
    // the condition itself takes longer too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

CServer::CServer(const std::string& logPath, std::vector<std::string> args)
    : CServer(KS_FILE_SERVER, logPath, std::move(args)) {}

CServer::CServer(const char* program, const std::string& logPath, std::vector<std::string> args) : m_log(logPath) {
    args.insert(args.begin(), {program, "--log", logPath});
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
    unsigned port = 0, httpPort = 0;
    int got = sscanf(line.c_str(), "port %u http %u", &port, &httpPort);
    if (got >= 1)
        m_port = port;
    if (got == 2)
        m_httpPort = httpPort;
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
