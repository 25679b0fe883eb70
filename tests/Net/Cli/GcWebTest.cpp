/*
 * Sends web requests to a test portal on loopback and checks what reaches the callback. Send
 * issues one request, waits for it to finish and returns the Outcome that OnReply filled in
 * through the user-data pointer. The fixture makes the temporary home trust the run's authority
 * before it opens the session, because the session reads that setting once, on opening. Portal
 * faults are chosen when a portal starts, so tests that need several faults start a new portal for
 * each.
 */
#include "Net/Cli/GcWeb.h"

#include "Platform/Web/Web.h"
#include "Net/Cli/TestPortal.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace GcWebTest_cpp {

namespace {

struct Outcome {
    int calls = 0;
    // Stays 99, with calls at 0, until OnReply overwrites it.
    uint32_t kind = 99;
    uint32_t status = 0;
    std::string body;
};

void OnReply(uint32_t kind, const GcWebReply* reply, void* userData) {
    auto* o = static_cast<Outcome*>(userData);
    ++o->calls;
    o->kind = kind;
    // A null reply leaves status 0 and the body empty. The body is copied, so the Outcome does not
    // depend on how long the reply lives.
    if (reply) {
        o->status = reply->status;
        o->body.assign(reinterpret_cast<const char*>(reply->body), reply->bytes);
    }
}

CSecretBuf Body(const char* text) {
    CSecretBuf body(strlen(text));
    // An empty text makes an empty buffer, and the copy is skipped.
    if (body.Bytes())
        memcpy(body.Data(), text, body.Bytes());
    return body;
}

// Sends one request and waits until it has called back.
Outcome Send(const char* host, uint16_t port, const char* path, bool secure = true, uint32_t headerCount = 0,
             const GcWebHeader* headers = nullptr, const char* body = "") {
    Outcome o;
    GcWebRequest(host, secure, GC_WEB_POST, port, path, headerCount, headers, Body(body), OnReply, &o);
    // The callback writes into the local o, so the function must not return before the request has
    // called back.
    WebRequestsWait();
    return o;
}

class GcWebTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestPortalTrust(m_home);
        GcWebInit();
    }
    void TearDown() override { GcWebClose(); }
    CTempHome m_home;
};

// Uses no fixture, so GcWebInit has not been called for it; the request must stop with a fatal
// error that mentions the connection.
TEST(GcWebSession, RequestsWithoutASessionAreAProgrammingError) {
    EXPECT_FATAL(GcWebRequest("localhost", true, GC_WEB_GET, 1, "/", 0, nullptr, CSecretBuf(), OnReply, nullptr),
                 "connection");
}

TEST_F(GcWebTest, ARequestWithoutHeadersSendsOnlyTheStandardFieldsAndTheBody) {
    CTestPortal portal(m_home);
    Outcome o = Send("localhost", portal.Port(), "/echo", true, 0, nullptr, "<Request/>");
    ASSERT_EQ(o.kind, GC_WEB_REPLY);
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.status, 200u);
    // Request line, Host, User-Agent, Content-Length, Connection, the blank line, body.
    EXPECT_EQ(std::count(o.body.begin(), o.body.end(), '\n'), 6);
    EXPECT_NE(o.body.find("POST /echo HTTP/1.1\r\n"), std::string::npos);
    EXPECT_NE(o.body.find(".0 (Linux)\r\n"), std::string::npos);
    EXPECT_NE(o.body.find("\r\nContent-Length: 10\r\n"), std::string::npos);
    EXPECT_NE(o.body.find("\r\nConnection: close\r\n\r\n<Request/>"), std::string::npos);
}

TEST_F(GcWebTest, HeadersWithAValueAreSentAndEmptyOnesLeftOut) {
    CTestPortal portal(m_home);
    GcWebHeader headers[] = {{"Authorization", "Morva 0"}, {"X-Empty", ""}};
    Outcome o = Send("localhost", portal.Port(), "/echo", true, 2, headers);
    ASSERT_EQ(o.kind, GC_WEB_REPLY);
    // The blank line straight after this field shows that it is the last one: the empty header
    // left no trace, not even a bare name.
    EXPECT_NE(o.body.find("\r\nAuthorization: Morva 0\r\n\r\n"), std::string::npos);
    EXPECT_EQ(o.body.find("X-Empty"), std::string::npos);
}

TEST_F(GcWebTest, AnEmptyBodyAndAnyStatusAreReplies) {
    struct Case {
        const char* fault;
        uint32_t status;
        bool empty;
    } cases[] = {{"/x=empty", 200, true}, {"/x=404", 404, false}, {"/x=500", 500, false}};
    for (const Case& c : cases) {
        // The fault names the path it applies to and then the behaviour: "/x=404" makes a request
        // for /x answer 404. Error statuses still count as replies, not as failures.
        CTestPortal portal(m_home, {"--fault", c.fault});
        Outcome o = Send("localhost", portal.Port(), "/x");
        EXPECT_EQ(o.calls, 1) << c.fault;
        EXPECT_EQ(o.kind, GC_WEB_REPLY) << c.fault;
        EXPECT_EQ(o.status, c.status) << c.fault;
        EXPECT_EQ(o.body.empty(), c.empty) << c.fault;
    }
}

TEST_F(GcWebTest, AChunkedReplyIsReadWhole) {
    CTestPortal portal(m_home, {"--chunked"});
    // The temporary array lives until the end of the full statement, and Send waits inside it, so
    // the pointer stays valid for the whole request.
    Outcome o = Send("localhost", portal.Port(), "/session/create.xml", true, 1,
                     std::array<GcWebHeader, 1>{{{"Authorization", "Morva 0"}}}.data());
    ASSERT_EQ(o.kind, GC_WEB_REPLY);
    EXPECT_EQ(o.status, 200u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(o.body.rfind("<Reply>\n\t<Session>", 0), 0u);
    // "</Reply>" and its line feed are 9 characters, so this proves that the last chunk arrived.
    EXPECT_EQ(o.body.substr(o.body.size() - 9), "</Reply>\n");
}

TEST_F(GcWebTest, OversizedCutAndRefusedRepliesFail) {
    for (const char* fault : {"/x=big", "/x=cut"}) {
        CTestPortal portal(m_home, {"--fault", fault});
        Outcome o = Send("localhost", portal.Port(), "/x");
        EXPECT_EQ(o.calls, 1) << fault;
        EXPECT_EQ(o.kind, GC_WEB_FAILED) << fault;
    }
    // The port is taken from a portal that is gone when the block ends, so the connection meets a
    // port its server has left.
    uint16_t closedPort;
    {
        CTestPortal gone(m_home);
        closedPort = gone.Port();
    }
    EXPECT_EQ(Send("localhost", closedPort, "/x").kind, GC_WEB_FAILED);
}

TEST_F(GcWebTest, AnUntrustedCertificateOrWrongNameFailsBeforeAnythingIsSent) {
    CLogCapture log;
    // An authority the home does not trust: the name on the certificate is right, only the issuer
    // is wrong.
    CTestCa stranger("Stranger CA");
    {
        CTestPortal portal(m_home, {}, stranger);
        EXPECT_EQ(Send("localhost", portal.Port(), "/echo", true, 0, nullptr, "<Password>x</Password>").kind,
                  GC_WEB_FAILED);
        // An empty request log shows that the body with the password never reached the portal.
        EXPECT_TRUE(portal.Requests().empty());
        auto lines = log.Take(LOG_TYPE_ERROR);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Web request invalid certificate"), lines.end());
    }
    {
        // The reverse case: a trusted issuer, but the certificate names portal.example while the
        // request goes to localhost.
        CTestPortal portal(m_home, {}, TestPortalCa(), "portal.example");
        EXPECT_EQ(Send("localhost", portal.Port(), "/echo", true, 0, nullptr, "<Password>x</Password>").kind,
                  GC_WEB_FAILED);
        EXPECT_TRUE(portal.Requests().empty());
        auto lines = log.Take(LOG_TYPE_ERROR);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Web request invalid certificate (invalid common name: '/CN=portal.example')"),
                  lines.end());
    }
}

TEST_F(GcWebTest, ASecondInitKeepsTheFirstSession) {
    CTestPortal portal(m_home);
    // The session read the authority when it opened; a later init reads nothing.
    std::ofstream(m_home.Sys("config/Kesterun/Settings.ini")) << "[Web]\nPortalCaFile=/nonexistent\n";
    SettingsReload();
    GcWebInit();
    EXPECT_EQ(Send("localhost", portal.Port(), "/echo").kind, GC_WEB_REPLY);
    // Only a close followed by a new init reads the settings again. The authority file named there
    // does not exist, so the same request now fails.
    GcWebClose();
    GcWebInit();
    EXPECT_EQ(Send("localhost", portal.Port(), "/echo").kind, GC_WEB_FAILED);
}

TEST_F(GcWebTest, ThePlainPortAnswersWithTheCallersAddress) {
    CTestPortal portal(m_home);
    Outcome o;
    // The only request here without TLS: it goes to the portal's separate plain port, and the body
    // is the bare address.
    GcWebRequest("127.0.0.1", false, GC_WEB_GET, portal.HttpPort(), "/", 0, nullptr, CSecretBuf(), OnReply, &o);
    WebRequestsWait();
    ASSERT_EQ(o.kind, GC_WEB_REPLY);
    EXPECT_EQ(o.body, "127.0.0.1");
}

}  // namespace

}  // namespace GcWebTest_cpp
