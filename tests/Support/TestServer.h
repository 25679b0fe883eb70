// The loopback test server (tools/FileServer), or another loopback test program (the
// test portal, tools/WebPortal), as a child process of a test, and a
// bounded wait for what it makes happen. The server speaks the file-server protocol and
// hosts the test message peer (tools/MsgPeer) on the same port.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Polls cond for up to 30 s of real time.
bool WaitFor(const std::function<bool()>& cond);

class CServer {
public:
    // Starts the server with args (after "--log logPath"); Port() is 0 when it failed.
    CServer(const std::string& logPath, std::vector<std::string> args);
    // Starts another loopback test program the same way (it prints "port N [http M]").
    CServer(const char* program, const std::string& logPath, std::vector<std::string> args);
    ~CServer();
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;
    uint32_t Port() const { return m_port; }
    // The plain-HTTP port of a program that has one; 0 otherwise.
    uint32_t HttpPort() const { return m_httpPort; }
    // Lets held greetings go (--greeting-hold).
    void ReleaseGreetings() const;
    // The client's packets as the server logged them: type, length, two payload words.
    std::vector<std::array<uint32_t, 4>> Log() const;
    size_t Count(uint32_t type) const;

private:
    pid_t m_pid = 0;
    uint32_t m_port = 0;
    uint32_t m_httpPort = 0;
    std::string m_log;
};
