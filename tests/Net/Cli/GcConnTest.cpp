// Server connection records over loopback: candidates and the remembered server,
// retries, connection ids, the socket events' order, a late lookup answer and the
// drain at shutdown.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/Nt/Nt.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthCmd.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcTestSupport.h"
#include "Param/Param.h"
#include "Support/LogCapture.h"

namespace GcConnTest_cpp {

namespace {

// The name service: the addresses it answers, how often it was asked, and a hold.
std::mutex g_lock;
// Guarded by g_lock, since the resolver reads the list on a lookup thread while a test may set it.
std::vector<std::string> g_answers;
std::atomic<int> g_lookups{0};
std::atomic<bool> g_holdLookups{false};

// Counts the call before it waits, so a test that sees g_lookups reach 1 knows the lookup is under
// way. The answers are read only after the hold ends, and those beyond max are dropped. The host
// name is ignored.
int Resolve(const char*, uint32_t* addresses, uint32_t max, uint32_t* count) {
    ++g_lookups;
    while (g_holdLookups)
        IoSleep(1);
    std::lock_guard<std::mutex> lock(g_lock);
    *count = 0;
    for (const std::string& a : g_answers) {
        if (*count < max)
            addresses[(*count)++] = inet_addr(a.c_str());
    }
    return 0;
}

// Widens the text character by character, which is enough for the ASCII addresses used here.
NetAddress Address(const std::string& text) {
    NetAddress a;
    EXPECT_TRUE(ExeAddrFromString(&a, std::u16string(text.begin(), text.end()).c_str(), 0));
    return a;
}

// Counts the lines that contain the text, so a line holding it twice still counts once.
size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.find(text) != std::string::npos;
    return n;
}

// Each test sets up a server, the name answers or the auth server parameter, and then starts the
// layer. Work on the layer's own context goes through Run, and Passes keeps dispatching events
// until a condition holds.
class GcConnTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        g_lookups = 0;
        g_holdLookups = false;
        g_answers.clear();
        ExeAddrSetResolverForTest(Resolve);
    }
    void TearDown() override {
        // A test that stops early may leave the hold on; a lookup thread would then loop in
        // Resolve without end, so it is released before the base fixture is taken down.
        g_holdLookups = false;
        GcTest::TearDown();
    }
    void Answers(const std::vector<std::string>& answers) {
        std::lock_guard<std::mutex> lock(g_lock);
        g_answers = answers;
    }
    // Builds the 28-byte record as the layer stores it, address first and the time of writing at
    // offset 24. An age of 60 lies well inside the time for which a remembered server is used.
    void Remember(const std::string& address, uint32_t age) {
        std::string record(28, '\0');
        const NetAddress a = Address(address);
        memcpy(record.data(), &a, 24);
        const uint32_t written = TimeGetSeconds() - age;
        memcpy(record.data() + 24, &written, 4);
        Store(GC_AUTH_FILE_ID, GC_AUTH_STREAM_SERVER, record);
    }
    // The inner parentheses make a std::string first; host + ":" alone would add two pointers and
    // not compile.
    std::string At(uint32_t port, const char* host = "127.0.0.1") { return host + (":" + std::to_string(port)); }
    bool Session() {
        return Passes([this] { return Has(GC_EVENT_SESSION_VALUE); });
    }
    // The key is the id of the connection that carries the session; events about that connection
    // have it as their target.
    uint32_t SessionKey() {
        uint32_t key = 0;
        Run([&] { EXPECT_EQ(GcAuthCmdQueryServerError(&key), 0); });
        return key;
    }
    const std::vector<std::string> kScript = {"session 5 6"};
};

TEST_F(GcConnTest, AnAuthSrvSwitchIsTheOnlyCandidateAndNoLookupStarts) {
    const CServer& server = Serve(kScript);
    const std::string at = At(server.Port());
    ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
    // A decoy: no lookup should start, and if one did, its answer would lead to an address other
    // than the server's.
    Answers({"127.0.0.2"});
    Initialize(server.Port());
    ASSERT_TRUE(Session());
    // Later connects keep to it: the session is dropped and a request connects again.
    Run([] { GcConnCloseProtocol(GC_PROTOCOL_AUTH); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CLOSED); }));
    Run([] { GcApiResendEmail(); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_EMAIL_RESENT); }));
    EXPECT_EQ(Events(GC_EVENT_EMAIL_RESENT)[0].As<uint32_t>(), 0u);
    // The second session value shows that the request really opened a new connection and did not
    // just fail quietly.
    EXPECT_EQ(Events(GC_EVENT_SESSION_VALUE).size(), 2u);
    EXPECT_EQ(g_lookups.load(), 0);
}

TEST_F(GcConnTest, ARememberedAnswerGetsEveryConnectAndAFailedOneIsForgotten) {
    const CServer& server = Serve(kScript);
    CLogCapture log;
    // Only the middle address is the server's. A random pick would sooner or later hit one of the
    // others and log a retry, so a run without retries shows that the remembered address is
    // preferred each time.
    Answers({"127.0.0.2", "127.0.0.1", "127.0.0.3"});
    Remember(At(server.Port()), 60);
    Initialize(server.Port());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Events pile up over the rounds, so each wait compares with a running total, 1, 2 and 3,
        // and not with mere presence.
        ASSERT_TRUE(Passes([&] { return Events(GC_EVENT_SESSION_VALUE).size() == size_t(round + 1); }));
        Run([] { GcConnCloseProtocol(GC_PROTOCOL_AUTH); });
        ASSERT_TRUE(Passes([&] { return Events(GC_EVENT_CLOSED).size() == size_t(round + 1); }));
        // With the session closed, this request is what makes the layer connect again for the next
        // round.
        Run([] { GcApiShopInit(); });
    }
    EXPECT_EQ(Count(log.TakeAll(), "Retrying auth server connection"), 0u);
    // Later connects use the answers already held; the name is resolved once for all of them.
    EXPECT_EQ(g_lookups.load(), 1);
}

TEST_F(GcConnTest, AFailedRememberedServerIsRetriedOnceThenThePickIsRandom) {
    const CServer& server = Serve(kScript);
    CLogCapture log;
    Answers({"127.0.0.2", "127.0.0.1"});
    Remember(At(server.Port(), "127.0.0.2"), 60);
    Initialize(server.Port());
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CONNECT_FAILED); }));
    EXPECT_EQ(Count(log.TakeAll(), "Retrying auth server connection"), 1u);
    Run([] {
        EXPECT_EQ(GcConnGetError(), GC_ERROR_AUTH_UNREACHABLE);
        const NetAddress none{};
        const NetAddress remembered = GcAuthCmdLoadServerAddress();
        EXPECT_EQ(memcmp(&remembered, &none, sizeof(none)), 0);  // forgotten
    });
    // Each request connects anew to a random candidate: the server is reached soon.
    for (int i = 0; i < 20 && !Has(GC_EVENT_SESSION_VALUE); ++i) {
        // The count is taken before the request, so the wait below is for this request's own
        // answer and not an earlier one.
        const size_t done = Events(GC_EVENT_SHOP_INIT).size();
        Run([] { GcApiShopInit(); });
        ASSERT_TRUE(Passes([&] { return Events(GC_EVENT_SHOP_INIT).size() > done; }));
    }
    EXPECT_TRUE(Has(GC_EVENT_SESSION_VALUE));
    // The first pick may hit either candidate, so success and unreachable are both right; any
    // other code is not.
    const auto failed = Events(GC_EVENT_SHOP_INIT)[0].As<uint32_t>();
    EXPECT_TRUE(failed == 0 || failed == GC_ERROR_AUTH_UNREACHABLE) << failed;
}

TEST_F(GcConnTest, AnExplicitOpenIsRetriedTwiceThenReportsItsProtocol) {
    const CServer& server = Serve(kScript);
    CLogCapture log;
    Run([&] {
        GcApiInitialize(server.Port());
        const NetAddress nowhere = Address("127.0.0.2:1");
        const uint8_t connect[4] = {1, 2, 3, 4};
        GcConnOpen(GC_PROTOCOL_GAME, &nowhere, connect, sizeof(connect));
    });
    // The layer was started by GcApiInitialize directly, to put the open in the same pass, so the
    // fixture's flag has to be set by hand.
    initialized_ = true;
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CONNECT_FAILED); }));
    EXPECT_EQ(Events(GC_EVENT_CONNECT_FAILED)[0].As<uint32_t>(), GC_PROTOCOL_GAME);
    // Two retries after the first attempt make three connects before the failure is reported,
    // against one retry for the remembered auth server.
    EXPECT_EQ(Count(log.TakeAll(), "Retrying game server connection"), 2u);
}

TEST_F(GcConnTest, TheIdAfter0xFFFFFFFFIs1) {
    const CServer& server = Serve(kScript);
    const std::string at = At(server.Port());
    ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
    // One more than 0xFFFFFFFF wraps to 0, which is skipped, so the next connection gets 1.
    GcConnSetIdCounterForTest(0xFFFFFFFFu);
    Initialize(server.Port());
    ASSERT_TRUE(Session());
    EXPECT_EQ(SessionKey(), 1u);
}

TEST_F(GcConnTest, ALostSessionEndsItsWaiterWith58AndItsCloseFollowsTheLoss) {
    const CServer& server = Serve({"session 5 6", "fault 4 disconnect"});
    const std::string at = At(server.Port());
    ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
    Initialize(server.Port());
    ASSERT_TRUE(Session());
    // The key is read while the session is still up, as the events checked below arrive only after
    // it is lost.
    const uint32_t key = SessionKey();
    Run([] { GcApiShopInit(); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SHOP_INIT) && Has(GC_EVENT_CLOSED); }));
    EXPECT_EQ(Events(GC_EVENT_SHOP_INIT)[0].As<uint32_t>(), GC_ERROR_AUTH_UNREACHABLE);
    // Exactly one of each: the loss must not be reported twice when the connection is then closed.
    ASSERT_EQ(Events(GC_EVENT_DISCONNECTED).size(), 1u);
    ASSERT_EQ(Events(GC_EVENT_CLOSED).size(), 1u);
    EXPECT_EQ(Events(GC_EVENT_DISCONNECTED)[0].target, key);
    EXPECT_EQ(Events(GC_EVENT_CLOSED)[0].target, key);
}

TEST_F(GcConnTest, ANewConnectionUnderWayEndsTheWaiterWith7) {
    const CServer& server = Serve({"session 5 6", "fault 4 disconnect"});
    const std::string at = At(server.Port());
    ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
    Initialize(server.Port());
    ASSERT_TRUE(Session());
    Run([] {
        GcApiShopInit();
        GcApiSetFlushDelay(0);  // out at once
    });
    // The server closed on the request; before the loss is handled, a new connect starts.
    ASSERT_TRUE(WaitFor([&] { return server.Count(AUTH_CLI_SHOP_INIT) == 1 && GcConnGetError() != -1; }));
    const NetAddress none{};
    GcConnLookupAuth(1, &none);
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SHOP_INIT); }));
    // The session was lost in the same way as in the test before; only the connect already under
    // way changes the waiter's code to "session changed".
    EXPECT_EQ(Events(GC_EVENT_SHOP_INIT)[0].As<uint32_t>(), GC_ERROR_SESSION_CHANGED);
    ASSERT_TRUE(Passes([this] { return Events(GC_EVENT_SESSION_VALUE).size() == 2; }));
}

TEST_F(GcConnTest, ALookupAnswerAfterCloseAllChangesNothing) {
    const CServer& server = Serve(kScript);
    Answers({"127.0.0.1"});
    g_holdLookups = true;
    Initialize(server.Port());
    // The lookup is now inside Resolve and cannot answer until the hold is lifted, so the close is
    // certain to come first.
    ASSERT_TRUE(WaitFor([] { return g_lookups.load() == 1; }));
    GcConnCloseAll();
    g_holdLookups = false;
    // Once no lookup is pending, the late answer has been given; the passes that follow let any
    // event it caused show itself.
    ASSERT_TRUE(WaitFor([] { return IoGetPerfCounter(IOPERF_LOOKUPS_PENDING) == 0; }));
    for (int i = 0; i < 20; ++i)
        Pass();
    EXPECT_FALSE(Has(GC_EVENT_LOOKUP));
    EXPECT_FALSE(Has(GC_EVENT_CONNECTED));
    EXPECT_TRUE(server.Log().empty());
}

TEST_F(GcConnTest, ShutdownWithAHeldConnectDrains) {
    const CServer& server = Serve(kScript);
    const std::string at = At(server.Port());
    ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
    // The hold must be in place before the layer starts, or the loopback connect could finish
    // before the shutdown.
    NtSocketHoldConnectsToPortForTest(server.Port(), true);
    Initialize(server.Port());
    ASSERT_TRUE(WaitFor([] { return IoGetPerfCounter(IOPERF_SOCK_CONNECTS_PENDING) == 1; }));
    Run([] { EXPECT_EQ(GcConnGetError(), -1); });
    Stop();  // returns once the cancelled connect is gone
    EXPECT_EQ(IoGetPerfCounter(IOPERF_SOCK_CONNECTS_PENDING), 0);
    // The hold is lifted only after the drain has been checked, so that the cancel, and not a
    // finished connect, brought the count to 0.
    NtSocketHoldConnectsToPortForTest(server.Port(), false);
    EXPECT_FALSE(Has(GC_EVENT_SESSION_VALUE));
}

TEST_F(GcConnTest, ShutdownWithAConnectEventStillQueuedDrains) {
    const CServer& server = Serve(kScript);
    const std::string at = At(server.Port());
    ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
    // The counter is compared with its value before the start, so earlier connects do not matter.
    const uint32_t posted = GcConnConnectsPostedForTest();
    Initialize(server.Port());
    // The shutdown is queued first; the connect's event 5 arrives behind it.
    bool shut = false;
    // Queue only places the work; it runs in a later pass. Its captures are references to locals,
    // which therefore have to live until shut is set.
    Queue([&] {
        GcApiShutdown();  // returns: the queued event's reference is taken back
        shut = true;
    });
    // No pass may run during this wait, or the shutdown would be dispatched before the connect's
    // event stands behind it.
    ASSERT_TRUE(WaitFor([&] { return GcConnConnectsPostedForTest() > posted; }));
    // The queued work shuts the layer down itself, so the fixture is told that there is nothing
    // left for it to stop.
    initialized_ = false;
    ASSERT_TRUE(Passes([&] { return shut; }));
    for (int i = 0; i < 5; ++i)
        Pass();
    EXPECT_TRUE(Has(GC_EVENT_CONNECTED));
    EXPECT_FALSE(Has(GC_EVENT_SESSION_VALUE));
}

// The lookup thread posts its answer while the context's pass dispatches other events:
// posts from several threads at once all arrive, each thread's in its own order.
TEST_F(GcConnTest, PostsFromOtherThreadsArriveWhileThePassesRun) {
    constexpr uint32_t POSTED_MSG = 0x7F000010;
    constexpr uint32_t THREADS = 4, POSTS = 200;
    EvtContext* context = nullptr;
    // The active context is read inside a pass and handed to the threads, which post to it from
    // outside.
    Run([&] { context = EventContextGetActive(); });
    ASSERT_TRUE(context);
    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < THREADS; ++t) {
        posters.emplace_back([context, t] {
            for (uint32_t i = 0; i < POSTS; ++i) {
                const uint32_t payload[2] = {t, i};
                EXPECT_TRUE(EvtPost(context, 0, POSTED_MSG, payload, sizeof(payload)));
                // Yielding after every sixteenth post helps the threads interleave, so the order
                // check is not met by one thread simply finishing before the next.
                if (i % 16 == 0)
                    std::this_thread::yield();
            }
        });
    }
    // The result is kept and asserted only after the joins: a failed ASSERT returns at once, and
    // destroying a thread that is still joinable ends the process.
    const bool all = Passes([&] { return Events(POSTED_MSG).size() == THREADS * POSTS; });
    for (std::thread& poster : posters)
        poster.join();
    ASSERT_TRUE(all);
    // Holds the next index expected from each thread. The arrivals (0,0), (2,0), (0,1) pass, as
    // order across threads is free; (0,1) before (0,0) fails.
    std::vector<uint32_t> next(THREADS, 0);
    for (const GcEvent& e : Events(POSTED_MSG)) {
        const auto payload = e.As<std::array<uint32_t, 2>>();
        ASSERT_LT(payload[0], THREADS);
        EXPECT_EQ(payload[1], next[payload[0]]++) << "thread " << payload[0];
    }
}

}  // namespace

}  // namespace GcConnTest_cpp
