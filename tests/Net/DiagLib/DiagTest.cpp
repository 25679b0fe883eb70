// The network diagnostic: its command runner against a fake tool (output and error
// lines, a long line without a line feed, the target kept as one argument, a missing
// tool, a cancel), and whole runs against loopback hosts behind a test resolver with a
// recording front end: the report's sections and line ends, a failed lookup that lets
// the next test run, "View results", closing, and a cancel.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Net/DiagLib/DiagExec.h"
#include "Net/DiagLib/DiagLib.h"
#include "Net/DiagLib/DiagTests.h"
#include "Support/TempHome.h"

namespace DiagTest_cpp {

namespace {

// A shell script made executable, standing in for a system tool.
std::string WriteTool(const CTempFolder& folder, const char* name, const std::string& body) {
    const std::string path = folder.SysSub(name);
    // The unnamed stream is closed when the statement ends, so the script is complete before it is
    // made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0700);
    return path;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Moves on by one character, not by the length of the match, so overlapping matches count:
    // "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(DiagExec, CapturesOutputAndErrorOfAFakeTool) {
    CTempFolder folder;
    const std::string tool = WriteTool(folder, "fake-tool",
                                       "echo \"args $#: $1\"\n"
                                       "echo 'err line' >&2\n"
                                       "printf 'partial'\n"
                                       "head -c 9000 /dev/zero | tr '\\0' 'x'\n"
                                       "exit 3\n");
    DiagReport report;
    // Holds a space, a semicolon and a command substitution. If a shell parsed it, the tool would
    // get a different argument count; "args 1" followed by the exact text shows that it arrived as
    // one argument.
    const std::string target = "a b;echo INJECTED $(id)";
    DiagExecRun(&report, tool.c_str(), target.c_str(), nullptr);
    std::string text = report.text;
    EXPECT_EQ(text.rfind("*--> " + tool + " " + target + " <--*\n", 0), 0u) << text.substr(0, 200);
    EXPECT_EQ(Count(text, "args 1: " + target + "\n"), 1u);
    // The header and the "args" line both contain the word after "echo ", so only a line that
    // starts with it would mean the command had been executed.
    EXPECT_EQ(Count(text, "\nINJECTED"), 0u);
    // The error line comes whole, somewhere between the output's pieces.
    const size_t err = text.find("err line\n");
    ASSERT_NE(err, std::string::npos);
    // "err line" and its line feed are 9 characters. Taking them out joins the standard output
    // again, wherever the error line fell between its pieces.
    text.erase(err, 9);
    // The tool's last output has no line feed, so the closing message with the quoted tool name
    // follows the 9000 letters directly.
    EXPECT_EQ(Count(text, "partial" + std::string(9000, 'x') + "'" + tool), 1u);
    EXPECT_NE(text.find("' exit code 3\n"), std::string::npos);
}

TEST(DiagExec, MissingToolAndCancel) {
    CTempFolder folder;
    DiagReport missing;
    DiagExecRun(&missing, folder.SysSub("no-such-tool").c_str(), "", nullptr);
    // 2 is ENOENT, the error for a file that does not exist.
    EXPECT_NE(missing.text.find("Exec() failed 2\n"), std::string::npos) << missing.text;

    // The tool and what it started end on cancel: the readers see the pipes close.
    const std::string tool = WriteTool(folder, "slow-tool", "sleep 30\necho done\n");
    // Already set when the run starts, so the test does not wait out the script's 30 seconds.
    const std::atomic<bool> cancel{true};
    DiagReport cancelled;
    DiagExecRun(&cancelled, tool.c_str(), "", &cancel);
    EXPECT_EQ(cancelled.text.find("done"), std::string::npos);
    // 137 is 128 + 9: the tool was ended by SIGKILL.
    EXPECT_NE(cancelled.text.find("exit code 137\n"), std::string::npos) << cancelled.text;
}

// ---- Whole runs -------------------------------------------------------------------------

// Loopback stand-ins: an address-echo web page and a port that accepts.
class CLoopbackHosts {
public:
    // Both sockets listen before the thread starts and before a test can read the ports, so no
    // connection can come too early.
    CLoopbackHosts() {
        m_web = Listen(&m_webPort);
        m_open = Listen(&m_openPort);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CLoopbackHosts() {
        // Wakes the thread from accept, which then fails and ends Serve. The socket is closed only
        // after the join, so the thread never uses a descriptor number that has been given to
        // something else.
        shutdown(m_web, SHUT_RDWR);
        m_thread.join();
        close(m_web);
        close(m_open);
    }
    uint16_t WebPort() const { return m_webPort; }
    uint16_t OpenPort() const { return m_openPort; }

private:
    static int Listen(uint16_t* port) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        // m_open is never accepted from: the kernel completes connections into this backlog by
        // itself, which is enough for a connect test to succeed.
        listen(fd, 8);
        // The port was left 0 in the bind, so the system picked a free one; reading the address
        // back tells which.
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        *port = ntohs(addr.sin_port);
        return fd;
    }
    void Serve() {
        for (;;) {
            int client = accept(m_web, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[512];
            ssize_t got;
            // The request may arrive in pieces, so reading goes on until the blank line that ends
            // its header, or until the peer closes or an error occurs.
            while (request.find("\r\n\r\n") == std::string::npos && (got = read(client, buffer, sizeof(buffer))) > 0)
                request.append(buffer, (size_t)got);
            // Answers 200 only if the request line and a Host field without a port come first,
            // exactly as written; other requests get a 400, and the address the report is checked
            // for would then be missing.
            const std::string reply =
                request.rfind("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0) == 0
                    ? "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>203.0.113.7</body></html>"
                    : "HTTP/1.1 400 Bad Request\r\n\r\n";
            (void)!write(client, reply.data(), reply.size());
            // The reply carries no Content-Length, so closing the connection is what marks the end
            // of the body.
            close(client);
        }
    }

    int m_web = -1;
    int m_open = -1;
    uint16_t m_webPort = 0;
    uint16_t m_openPort = 0;
    std::thread m_thread;
};

int LoopbackResolver(const char* name, uint32_t* addresses, uint32_t max, uint32_t* count) {
    // Zero room is refused before anything is written. Only two names are known, so
    // "no.such.host.invalid" fails its lookup without asking a real name service.
    if (max == 0 || (std::strcmp(name, "127.0.0.1") != 0 && std::strcmp(name, "echo.test") != 0))
        return -2;
    // The address is handed back in network byte order.
    addresses[0] = htonl(INADDR_LOOPBACK);
    *count = 1;
    return 0;
}


// What the front end saw, and what it does on cue.
struct Recorder {
    enum Act { NOTHING, PRESS, CLOSE };
    Act onView = NOTHING;
    Act onFirstTesting = NOTHING;
    std::vector<std::string> events;
    const char* labels[DIAG_TESTS] = {};
    std::vector<std::string> opened;
    bool acted = false;
};

void Act(Recorder* r, Recorder::Act act) {
    // Acts once in a run: "Testing..." is reported for each test that starts, but only the first
    // may press the button.
    if (act == Recorder::NOTHING || r->acted)
        return;
    r->acted = true;
    if (act == Recorder::PRESS)
        DiagDialogPressButton();
    else
        DiagDialogCloseWindow();
}

void RecLabel(void* context, uint32_t test, const char* label) {
    static_cast<Recorder*>(context)->labels[test] = label;
}
void RecStatus(void* context, uint32_t test, const char* status) {
    Recorder* r = static_cast<Recorder*>(context);
    // Gives entries such as "0 Testing...", the test's index before its status. The entry is
    // stored before Act, so it precedes whatever the press causes.
    r->events.push_back(std::to_string(test) + " " + status);
    if (std::strcmp(status, "Testing...") == 0)
        Act(r, r->onFirstTesting);
}
void RecButton(void* context, uint32_t state, const char* text, bool enabled) {
    Recorder* r = static_cast<Recorder*>(context);
    // Gives entries such as "button 1 Canceling (disabled)": the state, the label and a mark if
    // the button cannot be pressed.
    r->events.push_back(std::string("button ") + std::to_string(state) + " " + text + (enabled ? "" : " (disabled)"));
    if (state == DIAG_BUTTON_VIEW)
        Act(r, r->onView);
}
void RecOpen(void* context, const char16_t* reportPath) {
    static_cast<Recorder*>(context)->opened.push_back(U8(reportPath));
}
constexpr DiagUiOps s_recorderOps = {RecLabel, RecStatus, RecButton, RecOpen};

class DiagRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home_.Sys("config/Kesterun"));
        // hosts_ is a member, so its ports are known by the time this runs. The server list pairs
        // a port that accepts with a name that cannot be resolved, so one run shows both outcomes.
        std::ofstream(home_.Sys("config/Kesterun/Settings.ini"))
            << "[Diag]\nAddressEcho=127.0.0.1:" << hosts_.WebPort() << "\nServer=127.0.0.1:" << hosts_.OpenPort()
            << ",no.such.host.invalid\nEcho=echo.test\n";
        SettingsReload();
        // Installed before the I/O layer starts and removed after it has ended, so no lookup made
        // in between reaches the real resolver.
        ExeAddrSetResolverForTest(LoopbackResolver);
        IoInitialize();
    }
    void TearDown() override {
        IoDestroy();
        ExeAddrSetResolverForTest(nullptr);
    }
    std::u16string ReportPath() { return home_.Path(u"data\\NetworkDiag.log"); }
    std::string Report() {
        std::ifstream file(home_.Sys("data/NetworkDiag.log"), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    CTempHome home_;
    CLoopbackHosts hosts_;
};

TEST_F(DiagRunTest, CompleteRunWritesTheReportAndViewsIt) {
    Recorder recorder;
    // The recorder presses the button as soon as it offers the results, which ends the dialog with
    // the view result.
    recorder.onView = Recorder::PRESS;
    EXPECT_EQ(DiagRunWith(&s_recorderOps, &recorder, ReportPath().c_str()), DIAG_RESULT_VIEW);
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0], U8(ReportPath()));
    EXPECT_STREQ(recorder.labels[0], "Gathering adapter settings");
    // The Cancel button, two statuses for each test and the View button. The last test has index
    // 5, so there are 6 tests and 14 events, and entry 12 is "5 Complete".
    ASSERT_EQ(recorder.events.size(), 2u + 2 * DIAG_TESTS);
    EXPECT_EQ(recorder.events.front(), "button 0 &Cancel");
    EXPECT_EQ(recorder.events[1], "0 Testing...");
    EXPECT_EQ(recorder.events[2 * DIAG_TESTS], "5 Complete");
    EXPECT_EQ(recorder.events.back(), "button 2 &View results");

    const std::string report = Report();
    EXPECT_EQ(report.rfind("Morvanta diagnostic utility [", 0), 0u);
    // Equal counts mean that no line feed stands without a carriage return before it, even in
    // output copied from the tools.
    EXPECT_EQ(Count(report, "\n"), Count(report, "\r\n"));
    const std::string separator(78, '=');
    EXPECT_NE(report.find(separator + "\r\n= Tracing network paths\r\n" + separator), std::string::npos);
    EXPECT_EQ(Count(report, "Completed in "), DIAG_TESTS);
    EXPECT_NE(report.find("*--> ip address <--*"), std::string::npos);
    EXPECT_NE(report.find("203.0.113.7\r\n\r\n"), std::string::npos);
    const std::string open = "127.0.0.1:" + std::to_string(hosts_.OpenPort());
    EXPECT_NE(report.find(std::string(20 - open.size(), ' ') + open + " - connect succeeded\r\n"), std::string::npos)
        << report;
    // Stops before the outcome, because whether something listens on port 80 depends on the
    // machine.
    EXPECT_NE(report.find("127.0.0.1:80 - connect "), std::string::npos);
    EXPECT_NE(report.find("no.such.host.invalid - address lookup failed\r\n"), std::string::npos);
    // The lookup failure let the next tests run: the route trace, however it fares here.
    EXPECT_NE(report.find("*--> tracepath -n 127.0.0.1 <--*"), std::string::npos);
    EXPECT_NE(report.find("*--> uname -a <--*"), std::string::npos);
    EXPECT_NE(report.find("\r\n= Result\r\n" + separator + "\r\nTest complete\r\n<EOF>\r\n"), std::string::npos);
    // The two closing lines with their line ends are 13 + 2 + 5 + 2 = 22 characters, so nothing
    // may follow them.
    EXPECT_EQ(report.substr(report.size() - 22), "Test complete\r\n<EOF>\r\n");
}

TEST_F(DiagRunTest, ClosingAfterTheRunOpensNothing) {
    Recorder recorder;
    // Closes the window at the moment the other test presses the button: the report is just as
    // complete, but the result differs and nothing is opened.
    recorder.onView = Recorder::CLOSE;
    EXPECT_EQ(DiagRunWith(&s_recorderOps, &recorder, ReportPath().c_str()), DIAG_RESULT_CLOSED);
    EXPECT_TRUE(recorder.opened.empty());
    EXPECT_NE(Report().find("Test complete"), std::string::npos);
}

TEST_F(DiagRunTest, CancelStopsTheTestsAndClosesTheDialog) {
    Recorder recorder;
    // The button still means Cancel while the first test is running, so this press cancels the
    // run.
    recorder.onFirstTesting = Recorder::PRESS;
    EXPECT_EQ(DiagRunWith(&s_recorderOps, &recorder, ReportPath().c_str()), DIAG_RESULT_CLOSED);
    EXPECT_TRUE(recorder.opened.empty());
    // The press follows the first "Testing..."; a status the tests' thread queued before
    // the press may still come ahead of the button's change.
    const auto testing = std::find(recorder.events.begin(), recorder.events.end(), "0 Testing...");
    // Asserted, because the search below starts from this entry and would prove nothing if it were
    // missing.
    ASSERT_NE(testing, recorder.events.end());
    EXPECT_NE(std::find(testing, recorder.events.end(), "button 1 Canceling (disabled)"), recorder.events.end());
    const std::string report = Report();
    // Shows that the run was cut short: at least one test never reached its completion line.
    EXPECT_LT(Count(report, "Completed in "), DIAG_TESTS);
    // "Test canceled" is as long as "Test complete", so the same 22 characters apply; a cancelled
    // report is still closed off properly.
    EXPECT_EQ(report.substr(report.size() - 22), "Test canceled\r\n<EOF>\r\n");
    EXPECT_EQ(U8(DiagGetLogName()), "NetworkDiag.log");
}

}  // namespace

}  // namespace DiagTest_cpp
