/*
 * Checks the event dispatcher and the timer list with free-function handlers that leave their
 * evidence in file-level state. Dispatch handlers append one letter to s_trace, so the string Run
 * returns shows both which handlers ran and in what order. Timer handlers append to s_fired
 * instead, and the tests pass in the times themselves, so no real clock is involved. Handlers
 * reach the object under test through s_dispatch or s_timers, which the fixtures create before a
 * test and destroy after it.
 */
#include "Engine/Event/EvtDispatch.h"

#include "Support/Fatal.h"

#include <cstring>
#include <string>

namespace EvtDispatchTests_cpp {

namespace {

std::string s_trace;
EvtDispatch* s_dispatch;

void A(const EvtMsgHdr*, const void*) { s_trace += "A"; }
void B(const EvtMsgHdr*, const void*) { s_trace += "B"; }
void C(const EvtMsgHdr*, const void*) { s_trace += "C"; }
void Stopper(const EvtMsgHdr* hdr, const void*) {
    s_trace += "S";
    *hdr->stop = 1;
}
void SelfRemover(const EvtMsgHdr* hdr, const void*) {
    s_trace += "R";
    EvtDispatchUnregister(s_dispatch, hdr->id, SelfRemover);
}
void AddsAhead(const EvtMsgHdr* hdr, const void*) {
    s_trace += "H";
    EvtDispatchRegister(s_dispatch, hdr->id, A, 5);  // ahead of the walk: not called now
    EvtDispatchRegister(s_dispatch, hdr->id, C, -5);  // behind it: called now
}

class EvtDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_trace.clear();
        s_dispatch = EvtDispatchCreate();
    }
    void TearDown() override { EvtDispatchDestroy(s_dispatch); }
    std::string Run(uint32_t id) {
        s_trace.clear();
        EvtDispatchCall(s_dispatch, EVT_HDR_SOURCE, id, 0, nullptr, nullptr);
        return s_trace;
    }
};

TEST_F(EvtDispatchTest, PriorityThenRegistrationOrder) {
    EvtDispatchRegister(s_dispatch, EVENT_UPDATE, A, 1);
    EvtDispatchRegister(s_dispatch, EVENT_UPDATE, C, 0);
    // Higher priorities run first and equal ones keep registration order: B joins A at 1 and lands
    // behind it, yet ahead of C at 0, which was registered earlier.
    EvtDispatchRegister(s_dispatch, EVENT_UPDATE, B, 1);
    EXPECT_EQ(Run(EVENT_UPDATE), "ABC");
    EvtDispatchUnregister(s_dispatch, EVENT_UPDATE, B);
    EvtDispatchUnregister(s_dispatch, EVENT_UPDATE, B);  // none left: nothing happens
    EXPECT_EQ(Run(EVENT_UPDATE), "AC");
    EXPECT_EQ(Run(EVENT_RENDER), "");
}

TEST_F(EvtDispatchTest, StopFlagEndsThisDispatchOnly) {
    EvtDispatchRegister(s_dispatch, EVENT_CHAR, A, 0);
    EvtDispatchRegister(s_dispatch, EVENT_CHAR, Stopper, 1);
    EvtDispatchRegister(s_dispatch, EVENT_KEY_DOWN, A, 0);
    EXPECT_EQ(Run(EVENT_CHAR), "S");
    EXPECT_EQ(Run(EVENT_KEY_DOWN), "A");
}

TEST_F(EvtDispatchTest, ListChangesDuringTheWalk) {
    EvtDispatchRegister(s_dispatch, EVENT_RENDER, SelfRemover, 2);
    EvtDispatchRegister(s_dispatch, EVENT_RENDER, AddsAhead, 1);
    EvtDispatchRegister(s_dispatch, EVENT_RENDER, B, 0);
    EXPECT_EQ(Run(EVENT_RENDER), "RHBC");
    // The first run left A at 5, AddsAhead at 1, B at 0 and C at -5. This time AddsAhead adds
    // another A, too late to be called, and another C that is still to come, hence two Cs.
    EXPECT_EQ(Run(EVENT_RENDER), "AHBCC");
}

TEST_F(EvtDispatchTest, FatalChecks) {
    EXPECT_FATAL(EvtDispatchRegister(s_dispatch, EVENTS, A, 0), "id < EVENTS");
    EXPECT_FATAL(EvtDispatchRegister(s_dispatch, EVENT_TIMER, A, 0), "id != EVENT_TIMER");
    EXPECT_FATAL(EvtDispatchRegister(s_dispatch, 1, nullptr, 0), "handler");
    EXPECT_FATAL(EvtDispatchCall(s_dispatch, 0, EVENT_SIGNAL, 0, nullptr, nullptr), "id < arrsize(m_handler)");
}

struct Fired {
    uint32_t key;
    float seconds;
};
std::vector<Fired> s_fired;
EvtTimers* s_timers;

void EvtDispatchOnTimer(const EvtMsgHdr* hdr, const void* data) {
    EXPECT_EQ(hdr->id, EVENT_TIMER);
    EXPECT_EQ(hdr->bytes, 8u);
    // Timer headers carry no stop flag, so a handler that writes through hdr->stop, as Stopper
    // does, does not fit a timer.
    EXPECT_EQ(hdr->stop, nullptr);
    Fired f;
    std::memcpy(&f.key, data, 4);
    std::memcpy(&f.seconds, static_cast<const uint8_t*>(data) + 4, 4);
    s_fired.push_back(f);
}
void Rearms(const EvtMsgHdr* hdr, const void* data) {
    EvtDispatchOnTimer(hdr, data);
    if (s_fired.size() < 3)
        EvtTimersAdd(s_timers, 0xFFFFFFF0u + 20, 0.0f, Rearms, 9);  // due at once: same run
}

class EvtTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fired.clear();
        s_timers = EvtTimersCreate();
    }
    void TearDown() override { EvtTimersDestroy(s_timers); }
};

TEST_F(EvtTimerTest, DueTimesAcrossTheWrap) {
    // The first timer is due at t0 itself, the second at 0x54, after the 32-bit clock has wrapped.
    // The first run happens at exactly 0, where a plain unsigned comparison with 0xFFFFFFF0 would
    // keep the first timer waiting.
    uint32_t t0 = 0xFFFFFFF0u;
    EvtTimersAdd(s_timers, t0, 0.0005f, EvtDispatchOnTimer, 1);  // 0 ms after truncation
    EvtTimersAdd(s_timers, t0, 0.1f, EvtDispatchOnTimer, 2);
    EvtTimersRun(s_timers, t0 + 16);
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].key, 1u);
    EXPECT_FLOAT_EQ(s_fired[0].seconds, 0.016f);  // since creation, not since due
    EvtTimersRun(s_timers, t0 + 99);
    EXPECT_EQ(s_fired.size(), 1u);
    EvtTimersRun(s_timers, t0 + 100);
    ASSERT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[1].key, 2u);
}

TEST_F(EvtTimerTest, DestroyRemovesOneOfTwinsAndHandlersRearm) {
    EvtTimersAdd(s_timers, 100, 1.0f, EvtDispatchOnTimer, 7);
    EvtTimersAdd(s_timers, 100, 1.0f, EvtDispatchOnTimer, 7);
    EvtTimersRemove(s_timers, EvtDispatchOnTimer, 7);
    EvtTimersRemove(s_timers, EvtDispatchOnTimer, 8);  // no such timer
    EvtTimersRun(s_timers, 1100);
    EXPECT_EQ(s_fired.size(), 1u);
    // Rearms counts the entries in s_fired, so the twin's entry must go first. Otherwise the total
    // would still reach 3, but after only two Rearms calls.
    s_fired.clear();
    EvtTimersAdd(s_timers, 0xFFFFFFF0u, 0.0f, Rearms, 9);
    EvtTimersRun(s_timers, 0xFFFFFFF0u + 20);
    EXPECT_EQ(s_fired.size(), 3u);
}

}  // namespace

}  // namespace EvtDispatchTests_cpp
