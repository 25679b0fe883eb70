// The test file server as a child process.
#include "Net/FileCli/FcTestServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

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
    FILE* in = fdopen(out[0], "r");
    unsigned port = 0;
    if (in && fscanf(in, "port %u", &port) == 1)
        m_port = port;
    if (in)
        fclose(in);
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
