// The sign-in drive and the layer's platform hand-offs on a Gc event context the test
// drives: what reaches the interface as Gc events.
#include "Net/Cli/GcPortalWeb.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtIds.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/TestPortal.h"
#include "Param/Param.h"
#include "Platform/Web/Web.h"
#include "Support/Fatal.h"
#include "fakes/FakeCredStore.h"
#include "fakes/FakeStorefront.h"
#include "fakes/QuietEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct GcEvent {
    uint32_t id;
    std::vector<uint8_t> data;
};
std::vector<GcEvent> g_events;
std::vector<std::function<void()>> g_actions;
std::atomic<uint32_t> g_now;
uint32_t Now() {
    return g_now.load();
}

void OnMessage(const EvtMsgHdr*, const void* data) {
    uint32_t head[3];
    memcpy(head, data, sizeof head);
    if (head[1] == 14 || head[1] == 205 || (head[1] >= 209 && head[1] <= 213)) {
        const auto* p = static_cast<const uint8_t*>(data) + sizeof head;
        g_events.push_back({head[1], std::vector<uint8_t>(p, p + head[2])});
    }
}
void OnUpdate(const EvtMsgHdr*, const void*) {
    auto actions = std::move(g_actions);
    g_actions.clear();
    for (auto& a : actions)
        a();
}
void OnStart(const EvtMsgHdr*, const void*) {
    EvtRegisterHandler(EVENT_MESSAGE, OnMessage, 0);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
    GcApiInitialize(0);
}

GcSignInRecord SignIn(const GcEvent& e) {
    GcSignInRecord r{};
    EXPECT_EQ(e.data.size(), sizeof r);
    memcpy(&r, e.data.data(), std::min(e.data.size(), sizeof r));
    return r;
}

class GcApiPortalTest : public ::testing::Test {
protected:
    void SetUp() override { Begin(); }
    void TearDown() override { End(); }
    void Begin() {
        g_events.clear();
        g_actions.clear();
        QuietEventsInstall();
        g_now = 0xFFFF8000u;
        ExeTimeSetTickSourceForTest(Now);
        // An authentication server that is never reached: no name lookups.
        ParamSetString(PARAM_STRING_AUTHSRV, u"127.0.0.1:9");
    }
    void End() {
        if (m_live) {
            Do([] { GcApiShutdown(); });
            EvtRequestQuit();
            for (int i = 0; i < 5; ++i)
                Pass();
            m_live = false;
        }
        EvtShutdown();
        QuietEventsRemove();
        ExeTimeSetTickSourceForTest(nullptr);
        GcPortalWebClose();
        if (m_archive) {
            HandleClose(m_archive);
            m_archive = nullptr;
            // The archive closes in the background.
            WaitFor([] { return !ExeFileGetOpenCount() && !ExeFileGetBytesInFlight(); });
        }
        ParamReset();
        StorefrontSetOps(nullptr);
        OsCredSetStore(nullptr);
    }
    // Starts the portal, then the layer on a fresh context.
    void Start(std::vector<std::string> args = {}) {
        m_portal = std::make_unique<CTestPortal>(m_home, std::move(args));
        uint32_t error = 0;
        m_archive = FileArchiveOpen(m_home.Path(u"tmp\\data.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                    nullptr);
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
        EvtCreateContext(OnStart, 0, nullptr, nullptr);
        m_live = true;
        Pass();
    }
    void Pass() {
        ++g_now;
        EvtSchedulerIdle(g_now.load(), 1);
        ExeTimerRunPass();
    }
    // Runs action in the context's next pass.
    void Do(std::function<void()> action) {
        g_actions.push_back(std::move(action));
        Pass();
    }
    // Passes until the web requests have ended and count events arrived.
    bool Events(size_t count) {
        return WaitFor([&] {
            Pass();
            return g_events.size() >= count;
        });
    }

    CTempHome m_home;
    std::unique_ptr<CTestPortal> m_portal;
    bool m_live = false;
    HArchive m_archive = nullptr;
};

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
        if (&c != cases) {
            End();
            Begin();
        }
        Start(c.args);
        Do([&] { NetGameClientPortalLogin(c.login, c.password, u"Hero"); });
        ASSERT_TRUE(Events(1)) << c.result;
        ASSERT_EQ(g_events[0].id, 14u) << c.result;
        GcSignInRecord r = SignIn(g_events[0]);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.portalError.code, c.error.code) << c.result;
        EXPECT_EQ(r.portalError.server, c.error.server) << c.result;
        EXPECT_EQ(r.portalError.module, c.error.module) << c.result;
        EXPECT_EQ(r.portalError.line, c.error.line) << c.result;
    }
}

TEST_F(GcApiPortalTest, ASecondFactorIsAskedForThroughEvent205) {
    Start();
    Do([] { NetGameClientPortalLogin(u"bob@example.com", u"b0bpw", nullptr); });
    ASSERT_TRUE(Events(1));
    ASSERT_EQ(g_events[0].id, 205u);
    uint32_t type;
    memcpy(&type, g_events[0].data.data(), 4);
    EXPECT_EQ(type, PORTAL_AUTH_SMS);
    // The second factor goes on to the game accounts and the token.
    Do([] { NetGameClientPortalLoginSecondary(u"424242", false); });
    ASSERT_TRUE(WaitFor([&] {
        Pass();
        return m_portal->Requests().size() == 5;
    }));
    EXPECT_EQ(m_portal->Requests()[4], "POST /my_account/token.xml auth=session");
}

TEST_F(GcApiPortalTest, ASignInWithoutCredentialsAsksForATokenOnly) {
    Start();
    Do([] { NetGameClientPortalLogin(u"ann@example.com", u"s3cret", nullptr); });
    ASSERT_TRUE(WaitFor([&] {
        Pass();
        return m_portal->Requests().size() == 4;
    }));
    WebRequestsWait();
    Do([] { NetGameClientPortalLogin(nullptr, nullptr, nullptr); });
    ASSERT_TRUE(WaitFor([&] {
        Pass();
        return m_portal->Requests().size() == 5;
    }));
    EXPECT_EQ(m_portal->Requests()[4], "POST /my_account/token.xml auth=session");
}

TEST_F(GcApiPortalTest, CancellingTheSignInEndsTheTokenStepAtOnce) {
    Start({"--hold", "/my_account/token.xml"});
    Do([] { NetGameClientPortalLogin(u"ann@example.com", u"s3cret", nullptr); });
    ASSERT_TRUE(WaitFor([&] {
        Pass();
        return m_portal->Requests().size() == 4;
    }));
    Do([] { NetGameClientCancel(GC_KIND_SIGN_IN); });
    ASSERT_TRUE(Events(1));
    EXPECT_EQ(SignIn(g_events[0]).result, 1u);
    m_portal->Release();
    WebRequestsWait();
    for (int i = 0; i < 5; ++i)
        Pass();
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(GcApiPortalTest, SavedCredentialsRoundTripThroughTheStore) {
    FakeCredStoreReset();
    OsCredSetStore(FakeCredStore());
    Start();
    Do([] { GcApiCredRead(); });
    Do([] { GcApiCredWrite(u"ann@example.com", u"s3cret"); });
    Do([] { GcApiCredRead(); });
    Do([] { GcApiCredDelete(); });
    ASSERT_TRUE(Events(4));
    std::vector<uint32_t> ids, codes;
    for (const GcEvent& e : g_events) {
        ids.push_back(e.id);
        uint32_t code;
        memcpy(&code, e.data.data(), 4);
        codes.push_back(code);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{210, 211, 210, 212}));
    EXPECT_EQ(codes, (std::vector<uint32_t>{254, 0, 0, 0}));
    GcCredReadRecord read;
    ASSERT_EQ(g_events[2].data.size(), sizeof read);
    memcpy(&read, g_events[2].data.data(), sizeof read);
    EXPECT_EQ(std::u16string(read.userName), u"ann@example.com");
    EXPECT_EQ(std::u16string(read.password), u"s3cret");
    EXPECT_TRUE(FakeCredStoreEntries().empty());
}

TEST_F(GcApiPortalTest, TicketsAndTheLinkPromptBecomeEvents) {
    FakeStorefrontReset();
    StorefrontSetOps(FakeStorefrontOps());
    Start();
    FakeStorefront().nextTicket = 5;
    Do([] { GcPlatformRequestTicket(); });
    FakeStorefrontAnswerTicket(5, 1, {0x01, 0xAB});
    Do([] { OsInputPumpProviders([](void*, const OsInputEvent&) {}, nullptr); });
    Do([] { GcApiPlatformLinkPrompt(); });
    FakeStorefront().nextTicket = 0;
    Do([] { GcPlatformRequestTicket(); });
    ASSERT_TRUE(Events(3));
    EXPECT_EQ(g_events[0].id, 213u);
    EXPECT_EQ(g_events[0].data, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(g_events[1].id, 209u);
    std::vector<uint8_t> prompt(28, 0);
    prompt[0] = 253;
    EXPECT_EQ(g_events[1].data, prompt);
    EXPECT_EQ(g_events[2].id, 213u);
    EXPECT_EQ(g_events[2].data, (std::vector<uint8_t>{250, 0, 0, 0}));
    EXPECT_FATAL(GcApiPlatformLogin(true, nullptr), "authToken");
}

TEST(GcDllLoader, AnUnchangedFileIsNotWrittenAgain) {
    CTempFolder folder;
    std::u16string path = folder.Sub(u"THIRD-PARTY-LICENSES.md");
    bool written = false;
    std::filesystem::path file = folder.SysSub("THIRD-PARTY-LICENSES.md");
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
    std::filesystem::last_write_time(file, stamp - std::chrono::hours(1));
    EXPECT_TRUE(GcWriteWhenDifferent(path.c_str(), "notices", 7, &written));
    EXPECT_FALSE(written);
    EXPECT_EQ(std::filesystem::last_write_time(file), stamp - std::chrono::hours(1));
    EXPECT_TRUE(GcWriteWhenDifferent(path.c_str(), "notices 2", 9, &written));
    EXPECT_TRUE(written);
    EXPECT_TRUE(holds("notices 2"));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_write,
              std::filesystem::perms::none);
}

}  // namespace
