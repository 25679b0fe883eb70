/*
 * Drives the event scheduler by hand on fake clocks, a fake process layer and a fake window layer,
 * and checks which handlers run, in what order, and how long the caller is told to wait. A test
 * makes a context and steps it with Idle; handlers write lines to g_trace, the process and capture
 * hooks write to g_frame, and the test compares both. The second fixture feeds scripted input
 * records through the same passes. All of this state is global, so a test whose context has ended
 * must set g_context to null, or the teardown tries to quit it again. Tests that really crash run
 * in a child process.
 */
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtRec.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Ime/Ime.h"
#include "Base/Rtl/Prop.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <bit>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace EvtApiTests_cpp {

namespace {

// Injected clocks and a recording process frame.
uint32_t g_tickMs;
// The fine clock moves only when a test adds to it or when it is read with a step set; the
// millisecond clock in g_tickMs is independent, so tests can let the two disagree.
uint64_t g_counterNs;
uint64_t g_counterStepNs;  // added on every read, so a spin ends
std::vector<std::string> g_frame;
std::vector<std::string> g_trace;

uint32_t FakeTick() { return g_tickMs; }
// Returns the value from before the step: with a step of 50,000 two reads in a row differ by
// 50,000 ns.
uint64_t FakeCounter() {
    uint64_t v = g_counterNs;
    g_counterNs += g_counterStepNs;
    return v;
}
uint64_t FakeSystemTime() { return 0x01D0000000000000ull; }

// Notes the registration but ignores the callback, because the tests call EvtSchedulerIdle
// themselves.
void OpAdd(uint32_t (*)(uint32_t, uint32_t)) { g_frame.push_back("add"); }
void OpRemove(uint32_t (*)(uint32_t, uint32_t)) { g_frame.push_back("remove"); }
void OpExit() { g_frame.push_back("exit"); }
// Records the requested time without sleeping, so "sleep0" and "sleep1" tell a plain yield from a
// real wait.
void OpSleep(uint32_t ms) { g_frame.push_back("sleep" + std::to_string(ms)); }
const EvtSchedulerOps s_testOps = {OpAdd, OpRemove, OpExit, OpSleep};

// The window layer as the input layer sees it: scripted records and pads.
std::deque<OsInputEvent> g_records;
// Records that arrive through the polled input sources; g_records are fetched one by one through
// FakeGetEvent instead.
std::deque<OsInputEvent> g_sourceRecords;
OsInputGamepadState g_pads[OS_INPUT_MAX_GAMEPADS];
bool g_padOk[OS_INPUT_MAX_GAMEPADS];
bool g_quitMessage;
int g_messages;  // window messages waiting
bool g_captureOk;

bool FakePump(bool* quit) {
    *quit = false;
    // Reports quit together with the last waiting message. With three messages the first two calls
    // give true without quit, the third gives true with quit, and the fourth gives false.
    if (!g_messages)
        return false;
    if (--g_messages == 0)
        *quit = g_quitMessage;
    return true;
}
bool FakeGetEvent(OsInputEvent* event) {
    if (g_records.empty())
        return false;
    *event = g_records.front();
    g_records.pop_front();
    return true;
}
bool FakeReadPad(uint32_t index, OsInputGamepadState* state) {
    if (!g_padOk[index])
        return false;
    *state = g_pads[index];
    return true;
}
void FakePollSources(OsInputPostProc post, void* data) {
    for (auto& r : g_sourceRecords)
        post(data, r);
    // Emptied after posting, so each record is delivered by one poll only.
    g_sourceRecords.clear();
}
bool FakeCapture() {
    // Logs the refused attempt too, which lets a test see that a capture was tried and failed.
    g_frame.push_back(g_captureOk ? "capture" : "capture failed");
    return g_captureOk;
}
void FakeRelease() { g_frame.push_back("release"); }
// Only key 7 counts as down here. This keeps the system's answer apart from the key state built
// from dispatched events.
bool FakeKeyAsync(uint32_t key) { return key == 7; }
const EvtOsOps s_testOsOps = {FakePump, FakeGetEvent, FakeReadPad, FakePollSources,
                              FakeCapture, FakeRelease, FakeKeyAsync};

// Reads the 32-bit word at a word index, so index 3 means bytes 12 to 15. It copies the bytes
// because a payload or a file buffer need not be aligned, and it checks no length: the caller must
// know that the data is long enough.
uint32_t Word(const void* data, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(data) + index * 4, 4);
    return v;
}

// Serves both the update and the render event; the first word of either is the elapsed time in
// milliseconds.
void OnTick(const EvtMsgHdr* hdr, const void* data) {
    g_trace.push_back((hdr->id == EVENT_UPDATE ? "update " : "render ") + std::to_string(Word(data, 0)));
}
void OnTimer(const EvtMsgHdr*, const void* data) { g_trace.push_back("timer " + std::to_string(Word(data, 0))); }
void OnQuit(const EvtMsgHdr* hdr, const void*) { g_trace.push_back("quit " + std::to_string(hdr->flags)); }
// Word 1 is the message number and word 2 its byte count, so posting number 5 with four bytes
// gives "message 5 4".
void OnMessage(const EvtMsgHdr*, const void* data) {
    g_trace.push_back("message " + std::to_string(Word(data, 1)) + " " + std::to_string(Word(data, 2)));
}

EvtContext* g_context;
// Runs as the context's start event. It keeps the context for posts made later from outside and
// registers the other handlers here, because registering needs a current context. Word 3 is the
// size of the parameters passed at creation.
void OnStart(const EvtMsgHdr* hdr, const void* data) {
    g_context = EventContextGetActive();
    g_trace.push_back("start " + std::to_string(Word(data, 3)) + " " + std::to_string(hdr->flags));
    EvtRegisterHandler(EVENT_UPDATE, OnTick, 0);
    EvtRegisterHandler(EVENT_RENDER, OnTick, 0);
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    EvtRegisterHandler(EVENT_MESSAGE, OnMessage, 0);
    // Half a millisecond becomes 0 ms, so the timer is due on the next pass. It fires once and
    // doesn't appear in later traces.
    EvtTimerCreate(0.0005f, OnTimer, 77);
}

class EvtApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts 65,536 ms before the 32-bit clock wraps, so a test that advances further than
        // that also covers elapsed time across the wrap.
        g_tickMs = 0xFFFF0000u;
        g_counterNs = 1'000'000'000;
        g_counterStepNs = 0;
        g_frame.clear();
        g_trace.clear();
        g_context = nullptr;
        // The fakes go in before any context is made, so the first clock read and the first
        // process call already reach them.
        ExeTimeSetTickSourceForTest(FakeTick);
        ExeTimeSetCounterSourceForTest(FakeCounter);
        ExeTimeSetSystemTimeSourceForTest(FakeSystemTime);
        EvtSetSchedulerOps(&s_testOps);
        EvtOsSetOps(&s_testOsOps);
        g_records.clear();
        g_sourceRecords.clear();
        std::memset(g_pads, 0, sizeof(g_pads));
        std::memset(g_padOk, 0, sizeof(g_padOk));
        g_quitMessage = false;
        g_messages = 0;
        g_captureOk = true;
    }
    void TearDown() override {
        // Ends whatever a test left running.
        if (g_context) {
            // Asks a context that is still alive to end and gives it up to three passes, stopping
            // as soon as the exit hook was called.
            EvtRequestQuit();
            for (int i = 0; i < 3 && g_context && !Contains("exit"); ++i)
                Idle(g_tickMs, 1);
        }
        // Shutdown comes before the fakes are removed, so whatever it calls still reaches them and
        // not the real process.
        EvtShutdown();
        EvtSetSchedulerOps(nullptr);
        EvtOsSetOps(nullptr);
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
    // Sets the fake clock to the same time that it passes in, so the scheduler's argument and its
    // own clock reads agree.
    uint32_t Idle(uint32_t now, uint32_t worker) {
        g_tickMs = now;
        return EvtSchedulerIdle(now, worker);
    }
    // Returns the lines and empties the list, so every check covers only what happened since the
    // one before.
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
    // The start event takes a pass of its own, without update or render. The 3 is the number of
    // parameter bytes.
    EXPECT_EQ(Trace(), (V{"start 3 2"}));
    EXPECT_EQ(Idle(t0 + 16, 1), 0u);  // the timer of 0 ms fires before the render handlers
    EXPECT_EQ(Trace(), (V{"update 16", "timer 77", "render 16"}));
    EXPECT_EQ(Idle(t0 + 16 + 700000, 1), 0u);
    // 700,000 ms have passed but handlers are told 600,000, the most a single pass reports. The
    // step also crosses the wrap of the millisecond clock.
    EXPECT_EQ(Trace(), (V{"update 600000", "render 600000"}));
    EXPECT_EQ(Idle(t0 + 10, 1), 0u);  // the clock went back before the due time: nothing runs
    EXPECT_TRUE(Trace().empty());
    // Another worker finds the bound context at the head and gets 1 ms.
    EXPECT_EQ(Idle(t0 + 50, 2), 1u);
    EXPECT_TRUE(Trace().empty());
    // A worker number of 0 is refused, which is why the tests count their workers from 1.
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
    // About 200,000 ns are left of the 16,666,667 ns period, so at 50,000 ns a read the spin ends
    // after some four reads. With a step of 0 it would never end.
    g_counterStepNs = 50'000;
    g_frame.clear();
    EXPECT_EQ(Idle(t0 + 16, 1), 0u);
    EXPECT_EQ(Trace(), V{"start 0 2"});
    EXPECT_EQ(g_frame, V{"sleep1"});
    // Due 16 ms later on the ms clock; not earlier.
    g_counterStepNs = 0;
    g_counterNs += 16'666'000;
    // The fine clock has moved on by a whole period but the millisecond clock by only 4 ms, so the
    // next pass is not yet due.
    EXPECT_EQ(Idle(t0 + 20, 1), 0u);
    EXPECT_TRUE(Trace().empty());
}

TEST_F(EvtApiTest, PostsAndQuitFromAnotherContextsView) {
    EvtCreateContext(OnStart, 0, nullptr, nullptr);
    uint32_t t0 = g_tickMs;
    Idle(t0, 1);
    Trace();
    const char hello[5] = "hell";
    // Sends four of the array's five bytes, leaving out the terminator; the trace shows that
    // length.
    EXPECT_TRUE(EvtPost(g_context, 0, 5, hello, 4));
    Idle(t0 + 16, 1);
    // Fixes the order within a pass: update, then posted messages, then timers, then render.
    EXPECT_EQ(Trace(), (V{"update 16", "message 5 4", "timer 77", "render 16"}));
    g_frame.clear();
    EvtRequestQuit();
    EXPECT_EQ(Idle(t0 + 32, 1), 0u);
    // The pass that handles the quit runs neither update nor render. Removing the last context
    // also removes the scheduler callback and asks the process to exit.
    EXPECT_EQ(Trace(), V{"quit 2"});
    EXPECT_EQ(g_frame, (V{"remove", "exit"}));
    // Without contexts there is nothing to wake for, so the caller is told to wait without limit.
    EXPECT_EQ(Idle(t0 + 48, 1), EXE_TIMER_WAIT_INFINITE);
    g_context = nullptr;
}

TEST_F(EvtApiTest, AContextMadeAfterAQuitRequestEndsAtOnceUnrun) {
    EvtRequestQuit();
    EXPECT_EQ(g_frame, V{"exit"});  // no context yet: the process is asked directly
    g_frame.clear();
    EvtCreateContext(OnStart, 0, nullptr, nullptr);
    // Left counted but never queued, it would keep the scheduler and the process alive.
    EXPECT_EQ(g_frame, (V{"add", "remove", "exit"}));
    EXPECT_EQ(EvtGetContextCount(), 0u);
    EXPECT_EQ(Idle(g_tickMs + 16, 1), EXE_TIMER_WAIT_INFINITE);
    EXPECT_TRUE(Trace().empty());
    // The abandoned creation must not leave its property context current for the code that
    // follows.
    EXPECT_TRUE(PropIsDefault());
}

void FailOnUpdate(const EvtMsgHdr*, const void*) {
    ASSERTMSG(false, "broken pass");
}
// Does the normal start and then adds a failing update handler, so the first pass succeeds and the
// second one fails.
void StartThenFail(const EvtMsgHdr* hdr, const void* data) {
    OnStart(hdr, data);
    EvtRegisterHandler(EVENT_UPDATE, FailOnUpdate, 1);
}

// What a test that catches a failed pass must clean up itself.
TEST_F(EvtApiTest, AContextWhosePassFailedIsNeverQueuedAgainSoOnlyDestroyingItEndsIt) {
    EvtCreateContext(StartThenFail, 0, nullptr, nullptr);
    const uint32_t t0 = g_tickMs;
    Idle(t0, 1);
    EXPECT_FATAL(Idle(t0 + 16, 1), "broken pass");
    // The failed pass leaves its property context current.
    PropContext* failed = PropContextGet();
    ASSERT_NE(failed, nullptr);
    // Puts the test back outside any context before it goes on; the pointer kept above is what it
    // later destroys.
    PropContextSet(nullptr);
    // A quit request wakes queued contexts only: this one is never run again.
    EvtRequestQuit();
    Trace();
    EXPECT_EQ(Idle(t0 + 32, 1), EXE_TIMER_WAIT_INFINITE);
    EXPECT_TRUE(Trace().empty());
    // The failed context still counts, which would keep the scheduler registered until something
    // destroys it.
    EXPECT_EQ(EvtGetContextCount(), 1u);
    g_frame.clear();
    // Destroying the property context takes the event context with it, and as it is the last one,
    // that triggers the remove and exit calls.
    PropContextDestroy(failed);
    EXPECT_EQ(EvtGetContextCount(), 0u);
    EXPECT_EQ(g_frame, (V{"remove", "exit"}));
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
    // The quit takes effect in the same pass: neither the due timer nor the render runs after the
    // update.
    EXPECT_EQ(Trace(), (V{"start 0 2", "update 16", "quit 2"}));
    EXPECT_EQ(g_frame, (V{"add", "remove", "exit"}));
    g_context = nullptr;
    std::ifstream in(folder.SysSub("run.rtve"), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // Header, start (id 4 | source, 16 bytes), the tick, the quit.
    ASSERT_EQ(bytes.size(), 8u + 3 + 16 + 5 + 1);
    EXPECT_EQ(Word(bytes.data(), 0), 0x65767472u);
    EXPECT_EQ(bytes[8], 0x84);
    // A tick is its id with the top bit set, 0x81, and the elapsed 16 ms as four bytes, lowest
    // first.
    const uint8_t tick[5] = {0x81, 0x10, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data() + 8 + 3 + 16, tick, 5), 0);
    // The quit is stored as its id 6 with the top bit set and has no payload, so it takes a single
    // byte.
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
    // No context is current outside a pass, so registering a handler here is fatal.
    EXPECT_FATAL(EvtRegisterHandler(1, OnTick, 0), "PropContextGet()");
}

TEST_F(EvtApiTest, ElapsedIsZeroWhenTheClockWentBack) {
    EvtCreateContext(OnStart, 0, nullptr, nullptr);
    uint32_t t0 = g_tickMs;
    Idle(t0, 1);
    Idle(t0 + 16, 1);
    Trace();
    // Part of a record wakes the context at the (earlier) system time without queuing it.
    g_tickMs = t0 + 5;
    // Three of the five bytes of a tick record: enough to be accepted, too few to be dispatched as
    // an event.
    const uint8_t partial[3] = {0x81, 0x10, 0};
    // The count goes both ways: it goes in as 3 and comes back as 0.
    uint32_t bytes = sizeof(partial);
    EXPECT_TRUE(EvtPostStream(g_context, partial, &bytes));
    EXPECT_EQ(bytes, 0u);
    Idle(t0 + 5, 1);
    // The last pass ran at t0 + 16 and this one runs at t0 + 5. The unsigned difference would be
    // close to 2^32, so the elapsed time is held at 0.
    EXPECT_EQ(Trace(), (V{"update 0", "render 0"}));
}

void PostBig(const EvtMsgHdr*, const void*) {
    // 90 messages of 60,000 bytes are 5,400,000 bytes. Their payload alone passes the limit of
    // 5,242,880 with the 88th message.
    static const std::vector<uint8_t> big(60000, 0xAB);
    for (int i = 0; i < 90; ++i)
        EvtPost(EventContextGetActive(), 1, 2, big.data(), static_cast<uint32_t>(big.size()));
    // Takes itself off while it is being dispatched, so the messages are posted in one pass only.
    EvtUnregisterHandler(EVENT_UPDATE, PostBig);
}
void StartThenPostBig(const EvtMsgHdr* hdr, const void* data) {
    OnStart(hdr, data);
    EvtRegisterHandler(EVENT_UPDATE, PostBig, 1);
}

TEST_F(EvtApiTest, RecordingPastFiveMegabytesIsLoggedAndDropped) {
    CTempFolder folder;
    std::u16string file = folder.Sub(u"big.rtve");
    CLogCapture log;
    EvtCreateContext(StartThenPostBig, 0, nullptr, file.c_str());
    uint32_t t0 = g_tickMs;
    Idle(t0, 1);
    Idle(t0 + 16, 1);
    // All 90 messages still reach their handler: giving up the recording doesn't disturb the run.
    EXPECT_EQ(Trace().size(), 2u + 90 + 1 + 1);  // start, update, 90 messages, timer, render
    EvtRequestQuit();
    Idle(t0 + 32, 1);
    g_context = nullptr;
    // Exactly one line is expected, although more messages follow after the limit was reached.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), V{"Event log limit of 5242880 bytes reached: recording dropped"});
    EXPECT_FALSE(std::ifstream(folder.SysSub("big.rtve")).good());
}

// ---- Operating-system input ---------------------------------------------------------

// Every event a handler sees, as "id words…"; mouse and axis positions as floats.
void OnInput(const EvtMsgHdr* hdr, const void* data) {
    std::string line = std::to_string(hdr->id);
    // Events of variable size are traced as their byte count and one word of the header, the count
    // stored there. That word's position depends on the event: 3 for a reading, 8 for a
    // composition and 7 otherwise.
    if (EvtRecSizeOf(hdr->id) == EVT_REC_VARIABLE) {
        uint32_t last = hdr->id == EVENT_IME_READING ? 3 : hdr->id == EVENT_IME_COMPOSITION ? 8 : 7;
        g_trace.push_back(line + " #" + std::to_string(hdr->bytes) + " " + std::to_string(Word(data, last)));
        return;
    }
    // Prints whole words only and at most six of them, so the expected lines stay short for larger
    // payloads.
    for (uint32_t i = 0; i + 4 <= hdr->bytes && i < 24; i += 4) {
        uint32_t w = Word(data, i / 4);
        bool mouse = hdr->id == 29 || hdr->id == 30 || (hdr->id >= 32 && hdr->id <= 34);
        bool touch = hdr->id >= EVENT_TOUCH_DOWN && hdr->id <= EVENT_TOUCH_UP;
        // Picks the words that hold floats: 2 and 3 for mouse events, word 0 as well for the
        // wheel, 1 and 2 for touches, and from word 2 on for a gamepad axis. A wrong choice would
        // print the raw bits as a large integer.
        bool isFloat = (mouse && (i == 8 || i == 12 || (hdr->id == 34 && i == 0))) || (touch && (i == 4 || i == 8)) ||
                       (hdr->id == EVENT_GAMEPAD_AXIS && i >= 8);
        char text[32];
        if (isFloat)
            std::snprintf(text, sizeof(text), " %g", static_cast<double>(std::bit_cast<float>(w)));
        else
            std::snprintf(text, sizeof(text), " %u", w);
        line += text;
    }
    g_trace.push_back(line);
}
// 99 matches no button the tests press, so nothing is captured until a test picks a button.
uint32_t g_captureButton = 99;
// Captures from inside the press handler, when the button is known to be held; EvtMouseCapture is
// fatal without one.
void CaptureOnPress(const EvtMsgHdr*, const void* data) {
    if (Word(data, 0) == g_captureButton)
        EvtMouseCapture(g_captureButton);
}
void StartInput(const EvtMsgHdr*, const void*) {
    g_context = EventContextGetActive();
    // Listens to every event except the four that passes and timers make by themselves, so the
    // trace shows input only.
    for (uint32_t id = 0; id < EVENTS; ++id)
        if (id != EVENT_UPDATE && id != EVENT_RENDER && id != EVENT_START && id != EVENT_TIMER)
            EvtRegisterHandler(id, OnInput, 0);
    EvtRegisterHandler(EVENT_MOUSE_BUTTON_DOWN, CaptureOnPress, 1);
}

class EvtOsTest : public EvtApiTest {
protected:
    void SetUp() override {
        // The base setup must come first, since creating the context already uses the fakes. The
        // first pass then consumes the start event, and its trace is thrown away.
        EvtApiTest::SetUp();
        g_captureButton = 99;
        EvtCreateContext(StartInput, 0, nullptr, nullptr);
        m_now = g_tickMs;
        Idle(m_now, 1);
        Trace();
    }
    // One pass over records; the events the handlers saw.
    V Pass(std::initializer_list<OsInputEvent> records) {
        g_records.assign(records);
        // Moves the clock on by 16 ms, so that the context is due and takes the records in this
        // pass.
        m_now += 16;
        Idle(m_now, 1);
        return Trace();
    }
    uint32_t m_now = 0;
};

OsInputEvent R(uint32_t type, int32_t x = 0, int32_t y = 0, uint32_t value = 0, uint32_t flag = 0) {
    return OsInputEvent{type, x, y, value, flag, nullptr};
}

TEST_F(EvtOsTest, RecordsBecomeExactPayloads) {
    struct Case {
        const char* name;
        std::vector<OsInputEvent> records;
        V events;
    };
    // In a client area of 200 by 100, pixel x 50 becomes 50 / 200 = 0.25, and pixel y 49 becomes
    // (100 - 1 - 49) / 100 = 0.5, since y counts from the bottom. Held buttons and touches are
    // reported as bit masks: buttons 0 and 4 give 1 + 16 = 17, touches 0 and 1 give 3. Touch 40
    // and releases of things not held post nothing.
    const Case cases[] = {
        {"activation", {R(OS_INPUT_EVENT_APP_ACTIVATE, 0, 0, 1), R(OS_INPUT_EVENT_APP_ACTIVATE)}, {"0 1", "0 0"}},
        {"characters with shift and repeat",
         {R(OS_INPUT_EVENT_KEY_DOWN, 0, 0, OS_KEY_SHIFT), R(OS_INPUT_EVENT_CHAR, 0, 0, 'A', 1),
          R(OS_INPUT_EVENT_KEY_UP, 0, 0, OS_KEY_SHIFT, 1), R(OS_INPUT_EVENT_CHAR, 0, 0, 'a')},
         {"26 2 0 4", "3 65 16384 4", "27 2 16384 0", "3 97 0 0"}},
        {"dpi and size", {R(OS_INPUT_EVENT_DPI, 144, 120), R(OS_INPUT_EVENT_SIZE, 200, 100)}, {"10 144 120", "39 200 100"}},
        {"print screen reported by its release only",
         {R(OS_INPUT_EVENT_KEY_UP, 0, 0, OS_KEY_PRINT_SCREEN, 1)}, {"26 16 0 0", "27 16 16384 0"}},
        {"a key up for a key not down", {R(OS_INPUT_EVENT_KEY_UP, 0, 0, 40)}, {}},
        {"deactivation with keys held",
         {R(OS_INPUT_EVENT_KEY_DOWN, 0, 0, 40), R(OS_INPUT_EVENT_KEY_DOWN, 0, 0, OS_KEY_CTRL),
          R(OS_INPUT_EVENT_ACTIVATE, 0, 0, 1), R(OS_INPUT_EVENT_ACTIVATE, 0, 0, 0),
          R(OS_INPUT_EVENT_KEY_UP, 0, 0, 40)},
         {"26 40 0 0", "26 1 0 2", "27 1 0 0", "27 40 0 0"}},
        {"focus, leave, window move, keyboard dismissed",
         {R(OS_INPUT_EVENT_FOCUS_LOST), R(OS_INPUT_EVENT_FOCUS_GAINED), R(OS_INPUT_EVENT_MOUSE_LEAVE),
          R(OS_INPUT_EVENT_MOVE, -5, 7), R(OS_INPUT_EVENT_OSK_DISMISSED), R(OS_INPUT_EVENT_TIMER),
          R(OS_INPUT_EVENT_PRIVATE0), R(OS_INPUT_EVENT_PRIVATE1)},
         {"28", "38", "31", "35 4294967291 7", "37", "8", "9"}},
        {"an unchanged mouse position posts nothing",
         {R(OS_INPUT_EVENT_SIZE, 200, 100), R(OS_INPUT_EVENT_MOUSE_MOVE, 50, 49),
          R(OS_INPUT_EVENT_MOUSE_MOVE, 50, 49), R(OS_INPUT_EVENT_MOUSE_MOVE, 100, 99)},
         {"39 200 100", "32 5 0 0.25 0.5 0 0", "32 5 0 0.5 0 0 0"}},
        {"buttons, double click, wheel",
         {R(OS_INPUT_EVENT_SIZE, 200, 100), R(OS_INPUT_EVENT_BUTTON_DOWN, 100, 49, 2, 1),
          R(OS_INPUT_EVENT_BUTTON_DOWN, 100, 49, 2), R(OS_INPUT_EVENT_WHEEL, 0, 99, static_cast<uint32_t>(-120)),
          R(OS_INPUT_EVENT_BUTTON_UP, 50, 49, 2), R(OS_INPUT_EVENT_BUTTON_UP, 50, 49, 2)},
         {"39 200 100", "30 2 1 0.5 0.5 4 0", "34 -120 0 0 0 4 0", "33 2 0 0.25 0.5 0 0"}},
        {"capture lost with buttons down",
         {R(OS_INPUT_EVENT_SIZE, 100, 100), R(OS_INPUT_EVENT_BUTTON_DOWN, 50, 49, 0),
          R(OS_INPUT_EVENT_BUTTON_DOWN, 50, 49, 4), R(OS_INPUT_EVENT_CAPTURE_LOST),
          R(OS_INPUT_EVENT_BUTTON_UP, 50, 49, 0)},
         {"39 100 100", "30 0 0 0.5 0.5 1 0", "30 4 0 0.5 0.5 17 0", "33 0 0 0.5 0.5 0 0", "33 4 0 0.5 0.5 0 0"}},
        {"touches; touch 0 is also the left button",
         {R(OS_INPUT_EVENT_SIZE, 200, 100), R(OS_INPUT_EVENT_TOUCH_DOWN, 100, 49, 1, 2),
          R(OS_INPUT_EVENT_TOUCH_DOWN, 100, 49, 1), R(OS_INPUT_EVENT_TOUCH_DOWN, 0, 0, 40),
          R(OS_INPUT_EVENT_TOUCH_DOWN, 50, 49, 0), R(OS_INPUT_EVENT_TOUCH_MOVE, 100, 99, 0),
          R(OS_INPUT_EVENT_TOUCH_UP, 50, 49, 3), R(OS_INPUT_EVENT_TOUCH_UP, 100, 49, 1),
          R(OS_INPUT_EVENT_TOUCH_DOWN, 150, 49, 4), R(OS_INPUT_EVENT_TOUCH_CANCEL, 0, 99),
          R(OS_INPUT_EVENT_TOUCH_UP, 0, 99, 0)},
         {"39 200 100", "43 1 0.5 0.5 2 2", "43 0 0.25 0.5 0 3", "32 5 0 0.25 0.5 0 0", "30 0 0 0.25 0.5 1 0",
          "44 0 0.5 0 0 3", "32 5 0 0.5 0 1 0", "45 1 0.5 0.5 0 1", "43 4 0.75 0.5 0 17", "45 0 0 0 0 0",
          "45 4 0 0 0 0", "33 0 0 0 0 0 0"}},
        {"input-method state and notify",
         {R(OS_INPUT_IME_STATE, 0, 0, 1 + (2 << 16), IME_LANG_CHS), R(OS_INPUT_IME_SELECTION, 3, 0, 1, 2),
          R(OS_INPUT_IME_CHAR, 0, 0, 0x4E2D, 0), R(OS_INPUT_IME_CANDIDATES_CLOSE),
          R(OS_INPUT_IME_READING_CLOSE)},
         {"20 0 131073 3", "23 3 1 2", "19 20013 0 0", "17", "22"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_records.assign(c.records.begin(), c.records.end());
        m_now += 16;
        Idle(m_now, 1);
        EXPECT_EQ(Trace(), c.events);
        EvtOsReset();  // each case starts from nothing held
    }
    // The last case set a language, so this shows that EvtOsReset clears the input-method state as
    // well.
    EXPECT_EQ(EvtGetImeLang(), 0u);
}

TEST_F(EvtOsTest, DispatchedStateFollowsTheEventsHandlersSaw) {
    Pass({R(OS_INPUT_EVENT_DPI, 96, 96), R(OS_INPUT_EVENT_SIZE, 640, 480), R(OS_INPUT_EVENT_KEY_DOWN, 0, 0, 50),
          R(OS_INPUT_EVENT_BUTTON_DOWN, 1, 1, 1), R(OS_INPUT_IME_STATE, 0, 0, 1, IME_LANG_JAPANESE)});
    uint32_t a, b;
    EvtGetDpi(&a, &b);
    // Folds both values into one comparison: 96 and 96 give 96096, and below 640 and 480 give
    // 640480.
    EXPECT_EQ(a * 1000 + b, 96096u);
    EvtGetClientSize(&a, &b);
    EXPECT_EQ(a * 1000 + b, 640480u);
    EXPECT_TRUE(EvtIsKeyDown(50));
    EXPECT_FALSE(EvtIsKeyDown(51));
    EXPECT_TRUE(EvtIsButtonDown(1));
    EXPECT_FALSE(EvtIsButtonDown(0));
    EXPECT_EQ(EvtGetImeLang(), IME_LANG_JAPANESE);
    EXPECT_EQ(EvtGetImeMode(), 1u);
    // The three words are laid out like the payload of the state event; the last one is the
    // language.
    const uint32_t state[3] = {0, 0, IME_LANG_KOREAN};
    EvtSetImeState(state);
    EXPECT_EQ(EvtGetImeLang(), IME_LANG_KOREAN);
    // The asynchronous query asks the fake system, where only key 7 is down. Key 50 is held
    // according to the dispatched events, yet it is up here.
    EXPECT_TRUE(EvtIsKeyDownAsync(7));
    EXPECT_FALSE(EvtIsKeyDownAsync(50));
    EXPECT_FATAL(EvtIsKeyDown(KEYS), "key < KEYS");
    EXPECT_FATAL(EvtIsKeyDownAsync(KEYS), "key < KEYS");
    EXPECT_FATAL(EvtIsButtonDown(BUTTONS), "button < BUTTONS");
}

TEST_F(EvtOsTest, CaptureReportsRelativeMotionAndInfiniteX) {
    g_captureButton = 2;
    g_frame.clear();
    EXPECT_EQ(Pass({R(OS_INPUT_EVENT_SIZE, 200, 100), R(OS_INPUT_EVENT_BUTTON_DOWN, 100, 49, 2)}),
              (V{"39 200 100", "30 2 0 0.5 0.5 4 0"}));
    EXPECT_EQ(g_frame, V{"capture"});
    // The capture event comes with the next drain; then motion is relative and a
    // press reports x = +infinity.
    EXPECT_EQ(Pass({R(OS_INPUT_EVENT_MOUSE_MOVE, 10, 10), R(OS_INPUT_EVENT_MOUSE_DELTA, 20, -10),
                    R(OS_INPUT_EVENT_WHEEL, 0, 0, 120), R(OS_INPUT_EVENT_BUTTON_DOWN, 5, 5, 0)}),
              (V{"5 0", "29 5 0 0.1 0.1 4 0", "30 0 0 inf 0.5 5 0"}));
    // Releasing the non-capturing button keeps the capture; the capturing one ends it.
    g_frame.clear();
    // The end of the capture is reported before the release that causes it. That release comes at
    // pixel 5, 5 but reports 0.1 and 0.5, the position of the release before it.
    EXPECT_EQ(Pass({R(OS_INPUT_EVENT_BUTTON_UP, 20, 49, 0), R(OS_INPUT_EVENT_BUTTON_UP, 5, 5, 2)}),
              (V{"33 0 0 0.1 0.5 4 0", "5 1", "33 2 0 0.1 0.5 0 0"}));
    EXPECT_EQ(g_frame, V{"release"});
}

TEST_F(EvtOsTest, CaptureNeedsAHeldButtonAndTheSystemsGrab) {
    EXPECT_FATAL(EvtMouseCapture(0), "s_asyncState.buttonState");
    g_captureOk = false;
    g_captureButton = 0;
    g_frame.clear();
    Pass({R(OS_INPUT_EVENT_SIZE, 200, 100), R(OS_INPUT_EVENT_BUTTON_DOWN, 100, 49, 0)});
    EXPECT_EQ(g_frame, V{"capture failed"});
    // With the grab refused no capture event follows and motion stays absolute: pixel 10 of 200 is
    // 0.05, with button 0 still held.
    EXPECT_EQ(Pass({R(OS_INPUT_EVENT_MOUSE_MOVE, 10, 49)}), V{"32 5 0 0.05 0.5 1 0"});
}

TEST_F(EvtOsTest, InputMethodBlocksFollowTheirHeaders) {
    auto* reading = ImeReadingBlockMake(u"ab", 2, true, -1);
    auto* candidates = ImeCandidateBlockAlloc();
    ImeCandidateBlockAdd(candidates, u"x");
    const uint32_t composition[8 + 2] = {1, 2, 3, 4, 5, 0, 4, 0, 0x00410042, 0};
    // The block is allocated because it is handed over with its record; the test frees none of the
    // three blocks itself.
    void* block = MemAllocCopy(composition, sizeof(composition), 0, __FILE__, __LINE__);
    OsInputEvent r1 = R(OS_INPUT_IME_READING), r2 = R(OS_INPUT_IME_CANDIDATES_OPEN), r3 = R(OS_INPUT_IME_COMPOSITION);
    r1.block = reading;
    r2.block = candidates;
    r3.block = block;
    g_records.assign({r1, r2, r3});
    m_now += 16;
    Idle(m_now, 1);
    // Payload size and the header's byte count: reading 16 + 8 cells, candidates
    // 32 + one string, composition 36 + its text with the total as the ninth word.
    EXPECT_EQ(Trace(), (V{"21 #24 8", "18 #36 4", "24 #40 4"}));
}

TEST_F(EvtOsTest, AFakeGamepadConnectsMovesPressesAndUnplugs) {
    g_padOk[1] = true;
    // A pad that connects at rest posts the connection alone, with no axis or button events.
    EXPECT_EQ(Pass({}), V{"11 1"});
    g_pads[1].leftX = 0.5f;
    g_pads[1].rightTrigger = 1.0f;
    g_pads[1].buttons = OS_GAMEPAD_A | OS_GAMEPAD_START;
    // Only the axes and buttons that changed are posted, axes before buttons, and the next pass
    // with the same state posts nothing.
    EXPECT_EQ(Pass({}), (V{"13 1 0 0.5 0", "13 1 3 1 0", "14 1 1", "14 1 5"}));
    EXPECT_TRUE(Pass({}).empty());
    g_pads[1].buttons = OS_GAMEPAD_START;
    EXPECT_EQ(Pass({}), V{"15 1 1"});
    g_padOk[1] = false;
    // Unplugging first returns the moved axes to 0 and releases the held button, then reports the
    // disconnect, so a handler isn't left with a stuck input.
    EXPECT_EQ(Pass({}), (V{"13 1 0 0 0", "13 1 3 0 0", "15 1 5", "12 1"}));
    EXPECT_TRUE(Pass({}).empty());
}

TEST_F(EvtOsTest, QuitMessageAndInputSourcesComeThroughThePump) {
    g_sourceRecords.push_back(R(OS_INPUT_EVENT_OSK_DISMISSED));
    g_messages = 3;
    g_quitMessage = true;
    // The record from the input source is dispatched before the quit, although both arrive in the
    // same pass.
    EXPECT_EQ(Pass({}), (V{"37", "6"}));
    EXPECT_EQ(g_messages, 0);
    EXPECT_EQ(g_frame, (V{"add", "remove", "exit"}));
    g_context = nullptr;
}

void Crash(const EvtMsgHdr*, const void*) {
    ASSERTMSG(false, "crashing");
}
void StartCrash(const EvtMsgHdr* hdr, const void* data) {
    OnStart(hdr, data);
    // Sets the map number that the crash report is expected to show.
    EvtSetMapId(7);
    EvtRegisterHandler(EVENT_UPDATE, Crash, 1);
}

void Breakpoint(const EvtMsgHdr*, const void*) {
    // Executes the x86 breakpoint instruction, which raises SIGTRAP on Linux.
    asm volatile("int3");
}

void StartBreakpoint(const EvtMsgHdr* hdr, const void* data) {
    OnStart(hdr, data);
    EvtRegisterHandler(EVENT_UPDATE, Breakpoint, 1);
}

// Outside a pass a breakpoint byte is passed over; inside one it ends the run as a
// crash with the game context, never stepped over.
TEST_F(EvtApiTest, BreakpointInAPassIsACrash) {
    // The body runs in a child process. The first pass only starts the context; the second reaches
    // the breakpoint. If that were passed over, the child would exit with 0 and fail the check for
    // the signal.
    EXPECT_EXIT(
        {
            ErrSetFatalHook(nullptr);
            EvtCreateContext(StartBreakpoint, 0, nullptr, nullptr);
            asm volatile("int3");  // not in a pass: goes on
            fprintf(stderr, "passed over\n");
            Idle(g_tickMs, 1);
            Idle(g_tickMs + 1000, 1);
            fprintf(stderr, "stepped over\n");
            _exit(0);
        },
        ::testing::KilledBySignal(SIGTRAP), "passed over(.|\n)*Exception: 80000003(.|\n)*Game Context");
}

// A crash inside a pass: the report names the context, the run's record is kept.
TEST_F(EvtApiTest, CrashInAPassReportsTheContextAndSavesTheRecord) {
    std::string folder;
    // A death test may run the whole test again in a new process. The environment variable then
    // hands the child the folder the parent made; otherwise the child would write its files into
    // another one.
    if (const char* made = std::getenv("KS_TEST_EVT_CRASH")) {
        folder = made;
    } else {
        folder = ::testing::TempDir() + "KsEvtCrashXXXXXX";
        // mkdtemp replaces the trailing X characters in the string itself, so folder holds the
        // real path afterwards.
        ASSERT_TRUE(mkdtemp(folder.data()));
        setenv("KS_TEST_EVT_CRASH", folder.c_str(), 1);
    }
    // Widens each char by itself, which is right only for a path in plain ASCII.
    std::u16string wide(folder.begin(), folder.end());
    EXPECT_EXIT(
        {
            ErrSetFatalHook(nullptr);
            OsSetLogFolder(wide.c_str());
            EvtCreateContext(StartCrash, 0, nullptr, (wide + u"/crash.rtve").c_str());
            Idle(g_tickMs, 1);
            Idle(g_tickMs + 3723000, 1);
        },
        ::testing::ExitedWithCode(1), "Assertion: crashing");
    // Cleared so that a repeated run makes a new folder and doesn't reuse the one removed below.
    unsetenv("KS_TEST_EVT_CRASH");
    std::ifstream log(folder + "/Morvanta.log", std::ios::binary);
    std::stringstream text;
    text << log.rdbuf();
    // The second pass comes 3,723,000 ms after the first: 3,600 + 120 + 3 seconds, or 01:02:03.
    // The report shows the full time, unlike the update event, which stops at 600,000 ms.
    EXPECT_NE(text.str().find("*--> Game Context <--*\r\nMapId: 7\r\nFlags: 0x241\r\nElapsedTime: 01:02:03\r\n"),
              std::string::npos)
        << text.str().substr(0, 2000);
    std::ifstream record(folder + "/crash.rtve", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(record), {}};
    // Asks only for the header and the start event, the part of the record that is examined next.
    ASSERT_GE(bytes.size(), 8u + 3 + 16);
    EXPECT_EQ(Word(bytes.data(), 0), 0x65767472u);
    EXPECT_EQ(bytes[8], 0x84);
    // Both files go first, because rmdir removes only an empty folder.
    std::remove((folder + "/Morvanta.log").c_str());
    std::remove((folder + "/crash.rtve").c_str());
    rmdir(folder.c_str());
}

TEST_F(EvtApiTest, CrashContextTextNeedsAnInteractiveContext) {
    char text[128];
    // No context is running here, so there is nothing to describe; the buffer is not read after
    // the false result.
    EXPECT_FALSE(EvtFormatCrashContext(text, sizeof(text)));
}

}  // namespace

}  // namespace EvtApiTests_cpp
