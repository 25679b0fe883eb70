// The sign-in drive and the layer's platform hand-offs on the Gc event context: what
// reaches the interface as Gc events, over loopback against the test portal and the
// test server's authentication service.
#include "Net/Cli/GcPortalWeb.h"

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/OsInput.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcTestSupport.h"
#include "Net/Cli/TestPortal.h"
#include "Param/Param.h"
#include "Platform/Web/Web.h"
#include "Support/Fatal.h"
#include "fakes/FakeCredStore.h"
#include "fakes/FakeStorefront.h"
#include "Support/FilesIdle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace GcApiPortalTest_cpp {

namespace {

// Drives sign-in, saved credentials and storefront tickets through the client layer and checks the
// Gc events that come out. A test calls Begin to start the servers and the layer, makes its calls
// inside Run, and waits with Arrived before reading event payloads. The portal's own request list
// serves as a second witness: it shows which web steps a sign-in took. Fake credential and
// storefront back ends are installed by the tests that need them and removed in TearDown. The last
// test stands apart and checks a file writer without the fixture.
const std::vector<std::string> kGcApiPortalAccount = {
    "session 0x1234 77",
    "account 12 3 0x100 0x200 5 6 9",
    "feature 9 4",
    "character Hero 0a0000000000000000000000000000aa 41",
};

// Owns the test portal, which lives until the fixture object itself is destroyed and so outlasts
// TearDown.
class GcApiPortalTest : public GcTest {
protected:
    // The base goes down first, while the portal web and the fake back ends are still in place, so
    // its shutdown does not find them gone. Clearing both back ends here covers every test,
    // whether or not it installed one.
    void TearDown() override {
        GcTest::TearDown();
        GcPortalWebClose();
        StorefrontSetOps(nullptr);
        OsCredSetStore(nullptr);
    }
    // Starts the portal (args: its faults), the authentication service when the test
    // signs in to the end, and the layer. Without the service no connection is opened:
    // the server names find nothing.
    void Begin(std::vector<std::string> args = {}, bool withAuth = true) {
        // Stays 0 without the service, and Initialize is then given port 0.
        uint32_t port = 0;
        if (withAuth) {
            const CServer& server = Serve(kGcApiPortalAccount);
            port = server.Port();
            const std::string at = "127.0.0.1:" + std::to_string(port);
            // The address has to be in the parameter before Initialize below. Widening it
            // character by character is enough because it holds only ASCII.
            ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
        }
        // When Begin runs again in the same test, the new portal is constructed before the
        // assignment destroys the old one.
        m_portal = std::make_unique<CTestPortal>(home_, std::move(args));
        Initialize(port);
    }
    // Passes until the portal has had count requests.
    bool Requests(size_t count) {
        return Passes([&] { return m_portal->Requests().size() >= count; });
    }
    // The count covers all such events since the test began or was last reset, not new ones: a
    // second sign-in is awaited with 2.
    bool Arrived(uint32_t msgId, size_t count = 1) {
        return Passes([&] { return Events(msgId).size() >= count; });
    }

    std::unique_ptr<CTestPortal> m_portal;
};

TEST_F(GcApiPortalTest, APasswordSignInGoesThroughThePortalToTheAuthenticationServer) {
    Begin();
    Run([] { NetGameClientPortalLogin(u"ann@example.com", u"s3cret", u"Hero"); });
    ASSERT_TRUE(Arrived(GC_EVENT_SIGN_IN));
    const GcSignInRecord rec = Events(GC_EVENT_SIGN_IN)[0].As<GcSignInRecord>();
    EXPECT_EQ(rec.result, 0u);
    EXPECT_EQ(std::u16string(rec.provider), u"Portal");
    EXPECT_EQ(std::u16string(rec.loginName), u"ann@example.com");
    EXPECT_EQ(std::u16string(rec.characterName), u"Hero");
    EXPECT_EQ(rec.region, 3u);
    Run([] { EXPECT_EQ(GcApiGetLoginKind(), 1u); });
    // A full password sign-in costs four portal requests, the token request being the last. Other
    // tests build on this: index 4 is the first request after a complete sign-in.
    EXPECT_EQ(m_portal->Requests().size(), 4u);
}

// Checks the result code and the portal's error record separately, because they can differ: a 500
// from game_accounts.xml gives result 249 while the record carries code 48. Results 245 and 244
// come with a record of zeros, since there the portal reported no fault. None of the cases gets
// past the portal, so the authentication service is left out.
TEST_F(GcApiPortalTest, PortalFailuresReachTheInterfaceAsSignInResults) {
    struct Case {
        std::vector<std::string> args;
        const char16_t* login;
        const char16_t* password;
        uint32_t result;
        GcPortalError error;
    } cases[] = {
        {{"--fault", "/users/login.xml=404"}, u"ann@example.com", u"s3cret", 52, {52, 0, 0, 0}},
        {{"--fault", "/users/login.xml=403"}, u"ann@example.com", u"s3cret", 12, {12, 3, 16, 200}},
        {{"--fault", "/session/create.xml=wrongroot"}, u"ann@example.com", u"s3cret", 243, {243, 0, 0, 0}},
        {{}, u"two@example.com", u"twopw", 245, {0, 0, 0, 0}},
        {{}, u"none@example.com", u"nonepw", 244, {0, 0, 0, 0}},
        {{"--fault", "/my_account/game_accounts.xml=500"}, u"ann@example.com", u"s3cret", 249, {48, 0, 0, 0}},
        {{"--fault", "/my_account/token.xml=404"}, u"ann@example.com", u"s3cret", 52, {52, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each case needs a clean start. Arrived is satisfied by one sign-in event and the checks
        // read the first, so a leftover event would be taken for this case's answer.
        Reset();
        GcPortalWebClose();
        Begin(c.args, false);
        Run([&] { NetGameClientPortalLogin(c.login, c.password, u"Hero"); });
        ASSERT_TRUE(Arrived(GC_EVENT_SIGN_IN)) << c.result;
        GcSignInRecord r = Events(GC_EVENT_SIGN_IN)[0].As<GcSignInRecord>();
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.portalError.code, c.error.code) << c.result;
        EXPECT_EQ(r.portalError.server, c.error.server) << c.result;
        EXPECT_EQ(r.portalError.module, c.error.module) << c.result;
        EXPECT_EQ(r.portalError.line, c.error.line) << c.result;
    }
}

TEST_F(GcApiPortalTest, ASecondFactorIsAskedForThroughEvent205AndThenPassed) {
    Begin();
    Run([] { NetGameClientPortalLogin(u"bob@example.com", u"b0bpw", nullptr); });
    ASSERT_TRUE(Arrived(GC_EVENT_SECOND_FACTOR));
    EXPECT_EQ(Events(GC_EVENT_SECOND_FACTOR)[0].As<uint32_t>(), PORTAL_AUTH_SMS);
    // The sign-in has to stay open until the code is supplied; a result here would mean it ended
    // at the question.
    EXPECT_FALSE(Has(GC_EVENT_SIGN_IN));
    Run([] { NetGameClientPortalLoginSecondary(u"424242", false); });
    ASSERT_TRUE(Arrived(GC_EVENT_SIGN_IN));
    EXPECT_EQ(Events(GC_EVENT_SIGN_IN)[0].As<GcSignInRecord>().result, 0u);
    // The second factor adds one request, which moves the token request from index 3 to index 4.
    EXPECT_EQ(m_portal->Requests()[4], "POST /my_account/token.xml auth=session");
}

TEST_F(GcApiPortalTest, ASignInWithoutCredentialsAsksForATokenOnly) {
    Begin();
    Run([] { NetGameClientPortalLogin(u"ann@example.com", u"s3cret", nullptr); });
    ASSERT_TRUE(Arrived(GC_EVENT_SIGN_IN));
    // With no name or password the session of the first sign-in is used again, so only a token is
    // requested: 4 + 1 = 5 requests.
    Run([] { NetGameClientPortalLogin(nullptr, nullptr, nullptr); });
    ASSERT_TRUE(Arrived(GC_EVENT_SIGN_IN, 2));
    EXPECT_EQ(Events(GC_EVENT_SIGN_IN)[1].As<GcSignInRecord>().result, 0u);
    std::vector<std::string> requests = m_portal->Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[4], "POST /my_account/token.xml auth=session");
}

TEST_F(GcApiPortalTest, CancellingTheSignInEndsTheTokenStepAtOnce) {
    // The portal holds back its token reply, which keeps the sign-in in that step until Release.
    Begin({"--hold", "/my_account/token.xml"}, false);
    Run([] { NetGameClientPortalLogin(u"ann@example.com", u"s3cret", nullptr); });
    // The fourth request is the token one; cancelling before it arrived would test an earlier
    // step.
    ASSERT_TRUE(Requests(4));
    Run([] { NetGameClientCancel(GC_KIND_SIGN_IN); });
    ASSERT_TRUE(Arrived(GC_EVENT_SIGN_IN));
    // Result 1 arrives while the portal is still holding the reply, so the cancel does not wait
    // for the web request.
    EXPECT_EQ(Events(GC_EVENT_SIGN_IN)[0].As<GcSignInRecord>().result, 1u);
    m_portal->Release();
    WebRequestsWait();
    // The released reply gets several passes in which to surface; a second sign-in event would
    // mean the cancelled request was still being answered.
    for (int i = 0; i < 5; ++i)
        Pass();
    EXPECT_EQ(Events(GC_EVENT_SIGN_IN).size(), 1u);
}

TEST_F(GcApiPortalTest, SavedCredentialsRoundTripThroughTheStore) {
    FakeCredStoreReset();
    OsCredSetStore(FakeCredStore());
    Begin({}, false);
    Run([] { GcApiCredRead(); });
    Run([] { GcApiCredWrite(u"ann@example.com", u"s3cret"); });
    Run([] { GcApiCredRead(); });
    Run([] { GcApiCredDelete(); });
    Run([] { GcApiCredDelete(); });
    // Waiting for the second delete is enough for the reads and the write as well, as they were
    // asked for earlier. The sequence is: read from an empty store, write, read back, delete, then
    // delete with nothing left, which must fail.
    ASSERT_TRUE(Arrived(GC_EVENT_CRED_DELETED, 2));
    std::vector<GcEvent> reads = Events(GC_EVENT_CRED_READ);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].As<GcCredReadRecord>().code, GC_CRED_CODE_NONE);
    const GcCredReadRecord read = reads[1].As<GcCredReadRecord>();
    EXPECT_EQ(read.code, 0u);
    EXPECT_EQ(Events(GC_EVENT_CRED_WRITTEN)[0].As<uint32_t>(), 0u);
    EXPECT_EQ(Events(GC_EVENT_CRED_DELETED)[0].As<uint32_t>(), 0u);
    EXPECT_EQ(Events(GC_EVENT_CRED_DELETED)[1].As<uint32_t>(), GC_CRED_CODE_DELETE_FAILED);
    EXPECT_EQ(std::u16string(read.userName), u"ann@example.com");
    EXPECT_EQ(std::u16string(read.password), u"s3cret");
    EXPECT_TRUE(FakeCredStoreEntries().empty());
}

TEST_F(GcApiPortalTest, TicketsAndTheLinkPromptBecomeEvents) {
    FakeStorefrontReset();
    StorefrontSetOps(FakeStorefrontOps());
    Begin({}, false);
    // The fake hands out this ticket number next, and the answer below has to name the same 5 to
    // match the request.
    FakeStorefront().nextTicket = 5;
    Run([] { GcPlatformRequestTicket(); });
    FakeStorefrontAnswerTicket(5, 1, {0x01, 0xAB});
    // The pump comes after the answer and is given an empty sink, as it is called for its
    // providers and not for input.
    Run([] { OsInputPumpProviders([](void*, const OsInputEvent&) {}, nullptr); });
    Run([] { GcApiPlatformLinkPrompt(); });
    // A ticket number of 0 means the request could not be made, so its event carries the no-ticket
    // code without any answer being played.
    FakeStorefront().nextTicket = 0;
    Run([] { GcPlatformRequestTicket(); });
    ASSERT_TRUE(Arrived(GC_EVENT_PLATFORM_TICKET, 2));
    EXPECT_EQ(Events(GC_EVENT_PLATFORM_TICKET)[0].As<uint32_t>(), 0u);
    EXPECT_EQ(Events(GC_EVENT_PLATFORM_TICKET)[1].As<uint32_t>(), GC_PLATFORM_CODE_NO_TICKET);
    // The whole 28-byte record is compared, so bytes after the first that were left unset would
    // show up as a difference.
    std::vector<uint8_t> prompt(28, 0);
    prompt[0] = 253;
    ASSERT_EQ(Events(GC_EVENT_PLATFORM_LINK_PROMPT).size(), 1u);
    EXPECT_EQ(Events(GC_EVENT_PLATFORM_LINK_PROMPT)[0].data, prompt);
    Run([] { EXPECT_FATAL(GcApiPlatformLogin(true, nullptr), "authToken"); });
}

// The return value reports success and written reports whether the file was touched, so an
// unchanged file gives true with written false.
TEST(GcDllLoader, AnUnchangedFileIsNotWrittenAgain) {
    IoInitialize();  // file writes land through the I/O frame
    CTempFolder folder;
    std::u16string path = folder.Sub(u"THIRD-PARTY-LICENSES.md");
    bool written = false;
    std::filesystem::path file = folder.SysSub("THIRD-PARTY-LICENSES.md");
    // Writes land some time after the call returns, so the content is polled for and not read
    // once.
    auto holds = [&](const std::string& want) {
        return WaitFor([&] {
            std::ifstream in(file);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return text == want;
        });
    };
    EXPECT_TRUE(GcWriteWhenDifferent(path.c_str(), "notices", 7, &written));
    EXPECT_TRUE(written);
    ASSERT_TRUE(holds("notices"));
    auto stamp = std::filesystem::last_write_time(file);
    // Setting the time back an hour makes a rewrite visible even if it happens within the file
    // system's time resolution.
    std::filesystem::last_write_time(file, stamp - std::chrono::hours(1));
    EXPECT_TRUE(GcWriteWhenDifferent(path.c_str(), "notices", 7, &written));
    EXPECT_FALSE(written);
    EXPECT_EQ(std::filesystem::last_write_time(file), stamp - std::chrono::hours(1));
    EXPECT_TRUE(GcWriteWhenDifferent(path.c_str(), "notices 2", 9, &written));
    EXPECT_TRUE(written);
    EXPECT_TRUE(holds("notices 2"));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_write,
              std::filesystem::perms::none);
    // The replaced file may still be closing; the next test's frame teardown wants it closed.
    EXPECT_TRUE(WaitFilesIdle());
}

}  // namespace

}  // namespace GcApiPortalTest_cpp
