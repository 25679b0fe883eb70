#include "Engine/Event/EvtApi.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Rtl/Prop.h"
#include "Support/Fatal.h"
#include "Support/TempFolder.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Injected clocks and a recording process frame.
uint32_t g_tickMs;
uint64_t g_counterNs;
uint64_t g_counterStepNs;  // added on every read, so a spin ends
std::vector<std::string> g_frame;
std::vector<std::string> g_trace;

uint32_t FakeTick() { return g_tickMs; }
uint64_t FakeCounter() {
    uint64_t v = g_counterNs;
    g_counterNs += g_counterStepNs;
    return v;
}
uint64_t FakeSystemTime() { return 0x01D0000000000000ull; }

void OpAdd(uint32_t (*)(uint32_t, uint32_t)) { g_frame.push_back("add"); }
void OpRemove(uint32_t (*)(uint32_t, uint32_t)) { g_frame.push_back("remove"); }
void OpExit() { g_frame.push_back("exit"); }
void OpSleep(uint32_t ms) { g_frame.push_back("sleep" + std::to_string(ms)); }
const EvtSchedulerOps s_testOps = {OpAdd, OpRemove, OpExit, OpSleep};

uint32_t Word(const void* data, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(data) + index * 4, 4);
    return v;
}

void OnTick(const EvtMsgHdr* hdr, const void* data) {
    g_trace.push_back((hdr->id == EVENT_UPDATE ? "update " : "render ") + std::to_string(Word(data, 0)));
}
void OnTimer(const EvtMsgHdr*, const void* data) { g_trace.push_back("timer " + std::to_string(Word(data, 0))); }
void OnQuit(const EvtMsgHdr* hdr, const void*) { g_trace.push_back("quit " + std::to_string(hdr->flags)); }
void OnMessage(const EvtMsgHdr*, const void* data) {
    g_trace.push_back("message " + std::to_string(Word(data, 1)) + " " + std::to_string(Word(data, 2)));
}

EvtContext* g_context;
void OnStart(const EvtMsgHdr* hdr, const void* data) {
    g_context = EventContextGetActive();
    g_trace.push_back("start " + std::to_string(Word(data, 3)) + " " + std::to_string(hdr->flags));
    EvtRegisterHandler(EVENT_UPDATE, OnTick, 0);
    EvtRegisterHandler(EVENT_RENDER, OnTick, 0);
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    EvtRegisterHandler(EVENT_MESSAGE, OnMessage, 0);
    EvtTimerCreate(0.0005f, OnTimer, 77);
}

class EvtApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_tickMs = 0xFFFF0000u;
        g_counterNs = 1'000'000'000;
        g_counterStepNs = 0;
        g_frame.clear();
        g_trace.clear();
        g_context = nullptr;
        ExeTimeSetTickSourceForTest(FakeTick);
        ExeTimeSetCounterSourceForTest(FakeCounter);
        ExeTimeSetSystemTimeSourceForTest(FakeSystemTime);
        EvtSetSchedulerOps(&s_testOps);
    }
    void TearDown() override {
        // Ends whatever a test left running.
        if (g_context) {
            EvtRequestQuit();
            for (int i = 0; i < 3 && g_context && !Contains("exit"); ++i)
                Idle(g_tickMs, 1);
        }
        EvtShutdown();
        EvtSetSchedulerOps(nullptr);
        ExeTimeSetTickSourceForTest(nullptr);
        ExeTimeSetCounterSourceForTest(nullptr);
        ExeTimeSetSystemTimeSourceForTest(nullptr);
    }
    static bool Contains(const char* op) {
        for (auto& s : g_frame)
            if (s == op)
                return true;
        return false;
    }
    uint32_t Idle(uint32_t now, uint32_t worker) {
        g_tickMs = now;
        return EvtSchedulerIdle(now, worker);
    }
    std::vector<std::string> Trace() {
        auto t = g_trace;
        g_trace.clear();
        return t;
    }
    using V = std::vector<std::string>;
};

TEST_F(EvtApiTest, UnpacedPassesStartThenTickOncePerCall) {
    const uint8_t params[3] = {1, 2, 3};
    EvtCreateContext(OnStart, 3, params, nullptr);
    EXPECT_EQ(g_frame, V{"add"});
    uint32_t t0 = g_tickMs;
    EXPECT_EQ(Idle(t0, 1), 0u);
    EXPECT_EQ(Trace(), (V{"start 3 2"}));
    EXPECT_EQ(Idle(t0 + 16, 1), 0u);  // the timer of 0 ms fires before the render handlers
    EXPECT_EQ(Trace(), (V{"update 16", "timer 77", "render 16"}));
    EXPECT_EQ(Idle(t0 + 16 + 700000, 1), 0u);
    EXPECT_EQ(Trace(), (V{"update 600000", "render 600000"}));
    EXPECT_EQ(Idle(t0 + 10, 1), 0u);  // the clock went back before the due time: nothing runs
    EXPECT_TRUE(Trace().empty());
    // Another worker finds the bound context at the head and gets 1 ms.
    EXPECT_EQ(Idle(t0 + 50, 2), 1u);
    EXPECT_TRUE(Trace().empty());
    EXPECT_FATAL(EvtSchedulerIdle(t0, 0), "threadId");
}

TEST_F(EvtApiTest, PacedAtTheFramePeriodWithAShortSpin) {
    EvtSetFrameRateLimit(60);
    EvtCreateContext(OnStart, 0, nullptr, nullptr);
    uint32_t t0 = g_tickMs;
    g_frame.clear();
    // Whole period left: nothing runs, the bound worker yields without blocking.
    EXPECT_EQ(Idle(t0, 1), 0u);
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(g_frame, V{"sleep0"});
    // 200 µs left: spin through them, run, then wait out the next period.
    g_counterNs += 16'466'000;
    g_counterStepNs = 50'000;
    g_frame.clear();
    EXPECT_EQ(Idle(t0 + 16, 1), 0u);
    EXPECT_EQ(Trace(), V{"start 0 2"});
    EXPECT_EQ(g_frame, V{"sleep1"});
    // Due 16 ms later on the ms clock; not earlier.
    g_counterStepNs = 0;
    g_counterNs += 16'666'000;
    EXPECT_EQ(Idle(t0 + 20, 1), 0u);
    EXPECT_TRUE(Trace().empty());
}

TEST_F(EvtApiTest, PostsAndQuitFromAnotherContextsView) {
    EvtCreateContext(OnStart, 0, nullptr, nullptr);
    uint32_t t0 = g_tickMs;
    Idle(t0, 1);
    Trace();
    const char hello[5] = "hell";
    EXPECT_TRUE(EvtPost(g_context, 0, 5, hello, 4));
    Idle(t0 + 16, 1);
    EXPECT_EQ(Trace(), (V{"update 16", "message 5 4", "timer 77", "render 16"}));
    g_frame.clear();
    EvtRequestQuit();
    EXPECT_EQ(Idle(t0 + 32, 1), 0u);
    EXPECT_EQ(Trace(), V{"quit 2"});
    EXPECT_EQ(g_frame, (V{"remove", "exit"}));
    EXPECT_EQ(Idle(t0 + 48, 1), EXE_TIMER_WAIT_INFINITE);
    g_context = nullptr;
}

void QuitOnUpdate(const EvtMsgHdr*, const void*) {
    EvtContextQuit();
}
void StartThenQuit(const EvtMsgHdr* hdr, const void* data) {
    OnStart(hdr, data);
    EvtRegisterHandler(EVENT_UPDATE, QuitOnUpdate, 1);
}

TEST_F(EvtApiTest, ContextQuitSkipsTheRenderAndRecordsTheRun) {
    CTempFolder folder;
    std::u16string file = folder.Sub(u"run.rtve");
    EvtCreateContext(StartThenQuit, 0, nullptr, file.c_str());
    uint32_t t0 = g_tickMs;
    Idle(t0, 1);
    Idle(t0 + 16, 1);
    EXPECT_EQ(Trace(), (V{"start 0 2", "update 16", "quit 2"}));
    EXPECT_EQ(g_frame, (V{"add", "remove", "exit"}));
    g_context = nullptr;
    std::ifstream in(folder.SysSub("run.rtve"), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // Header, start (id 4 | source, 16 bytes), the tick, the quit.
    ASSERT_EQ(bytes.size(), 8u + 3 + 16 + 5 + 1);
    EXPECT_EQ(Word(bytes.data(), 0), 0x65767472u);
    EXPECT_EQ(bytes[8], 0x84);
    const uint8_t tick[5] = {0x81, 0x10, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data() + 8 + 3 + 16, tick, 5), 0);
    EXPECT_EQ(bytes.back(), 0x86);
}

TEST_F(EvtApiTest, SignalsOfALiveContextAreQueuedEvents) {
    EvtCreateContext(OnStart, 0, nullptr, nullptr);
    uint32_t t0 = g_tickMs;
    Idle(t0, 1);
    Trace();
    EvtSignal(g_context, 9);
    // Event 46 never reaches handlers; it only keeps playback in step.
    Idle(t0 + 1, 1);
    EXPECT_EQ(Trace(), (V{"update 1", "timer 77", "render 1"}));
}

TEST_F(EvtApiTest, CreationChecks) {
    EXPECT_FATAL(EvtCreateContext(nullptr, 0, nullptr, nullptr), "createHandler");
    EXPECT_FATAL(EvtRegisterHandler(1, OnTick, 0), "PropContextGet()");
}

}  // namespace
