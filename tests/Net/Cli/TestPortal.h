// The test portal (tools/WebPortal) for the web-request and portal sign-in tests: a
// child process serving HTTPS on loopback with a certificate for "localhost" from the
// run's certificate authority, which the deployment settings of a temporary home trust
// ([Web] Portal and PortalCaFile).
#pragma once

#include "Support/TempHome.h"
#include "Support/TestCert.h"
#include "Support/TestServer.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The run's certificate authority.
inline const CTestCa& TestPortalCa() {
    static CTestCa ca;
    return ca;
}

// Replaces the [Web] section of the home's deployment settings (other sections stay) with
// the run's authority as the portal's and the lines given.
inline void TestPortalSettings(const CTempHome& home, const std::string& lines = {}) {
    TestPortalCa().Write(home.Sys("tmp/ca.pem"));
    std::filesystem::create_directories(home.Sys("config/Kesterun"));
    const std::string file = home.Sys("config/Kesterun/Settings.ini");
    std::string kept;
    {
        std::ifstream in(file);
        bool web = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[')
                web = line == "[Web]";
            if (!web)
                kept += line + "\n";
        }
    }
    std::ofstream(file) << kept << "[Web]\nPortalCaFile=" << home.Sys("tmp/ca.pem") << "\n" << lines;
    SettingsReload();
}

// Makes the home's deployment settings trust the run's authority (before the web session
// opens, which reads them once).
inline void TestPortalTrust(const CTempHome& home) {
    TestPortalSettings(home);
}

// Accounts every portal test may use (the test portal's accounts file).
inline constexpr char TEST_PORTAL_ACCOUNTS[] =
    "account ann@example.com s3cret 6F9619FF-8B86-D011-B42D-00C04FC964FF\n"
    "alias ann@example.com ann1 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\n"
    "account bob@example.com b0bpw 11111111-2222-3333-4444-555555555555 SMS 424242\n"
    "alias bob@example.com bob1 99999999-8888-7777-6666-555555555555\n"
    "account two@example.com twopw 22222222-2222-2222-2222-222222222222\n"
    "alias two@example.com a 33333333-3333-3333-3333-333333333333\n"
    "alias two@example.com b 44444444-4444-4444-4444-444444444444\n"
    "account none@example.com nonepw 55555555-5555-5555-5555-555555555555\n"
    "ntlm CORP\\carl 77777777-7777-7777-7777-777777777777\n";

class CTestPortal {
public:
    // Starts the portal with args (faults, delays); issuer signs its certificate (the
    // run's authority unless given) for name.
    explicit CTestPortal(const CTempHome& home, std::vector<std::string> args = {},
                         const CTestCa& issuer = TestPortalCa(), const char* name = "localhost")
        : m_log(home.Sys("tmp/portal.log")) {
        std::string cert = home.Sys("tmp/portal.crt"), key = home.Sys("tmp/portal.key");
        std::string accounts = home.Sys("tmp/accounts.txt");
        issuer.Issue(name, cert, key);
        std::ofstream(accounts) << TEST_PORTAL_ACCOUNTS;
        args.insert(args.begin(), {"--cert", cert, "--key", key, "--accounts", accounts});
        m_server = std::make_unique<CServer>(KS_WEB_PORTAL, m_log, args);
        TestPortalSettings(home, "Portal=localhost:" + std::to_string(Port()) + "\n");
    }
    uint16_t Port() const { return static_cast<uint16_t>(m_server->Port()); }
    uint16_t HttpPort() const { return static_cast<uint16_t>(m_server->HttpPort()); }
    // Lets held answers go (--hold).
    void Release() const { m_server->ReleaseGreetings(); }
    // The requests the portal received: "METHOD PATH auth=none|zero|session|bad".
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::string m_log;
    std::unique_ptr<CServer> m_server;
};
