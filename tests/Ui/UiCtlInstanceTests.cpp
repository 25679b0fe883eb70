// The window instance base: which handler and which base procedure see each message, the
// close veto, and the object's life in its class slot.
#include "UiTest.h"

#include "Support/Fatal.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <vector>

namespace UiCtlInstanceTests_cpp {

namespace {

// A probe window class logs its handler calls, while a base procedure installed beneath it logs
// the messages that get that far. Each message enters CProbe::FrameProc, which either finishes it
// there or passes it to UiCtlInstanceProc for the handlers and the base. Both logs are file-level
// variables, so a test sends a message to the probe and then reads what was recorded.
std::vector<uint32_t> s_baseSeen;  // messages that reached the base procedure
std::vector<const char*> s_calls;  // handler calls
uint32_t s_createdFrame;           // m_frameId as OnCreate saw it
void** s_slot;                     // the class's param slot
bool s_veto;
// Starts non-null, so a null found here was written by RecordingBase.
void* s_slotAtBaseDestroy = &s_veto;  // the slot when the base procedure is destroyed

constexpr uint32_t kAnsweredMsg = FRAME_MSG_EX + 6;
constexpr uint32_t kUnansweredMsg = FRAME_MSG_EX + 7;

uintptr_t RecordingBase(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->frameId)
        s_baseSeen.push_back(hdr->msgId);
    // The slot has to be sampled during the destroy message, because the test regains control only
    // after FrameDestroy has finished.
    if (hdr->msgId == FRAME_MSG_DESTROY && s_slot)
        s_slotAtBaseDestroy = *s_slot;
    return FrameCallBaseProc(hdr, data, result);
}

class CProbe : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        s_calls.push_back("create");
        s_createdFrame = m_frameId;
    }
    void OnDestroy() override { s_calls.push_back("destroy"); }
    void OnClose(void* result) override {
        s_calls.push_back("close");
        // Writing 1 refuses the close and makes FrameClose return 0; leaving the result alone lets
        // the frame go, and FrameClose returns 1.
        if (s_veto)
            *static_cast<uint32_t*>(result) = 1;
    }
    void OnTimer(void*) override { s_calls.push_back("timer"); }
    void Answer() { s_calls.push_back("answer"); }

    static uintptr_t FrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
        switch (hdr->msgId) {
            case FRAME_MSG_CLASS_CREATE:
                *static_cast<FrameClassCreateMsg*>(data)->baseProc = RecordingBase;
                return 0;
            // Returning here skips UiCtlInstanceProc, which is what keeps this message from the
            // base.
            case kAnsweredMsg: UiCtlInstanceGet<CProbe>(hdr)->Answer(); return 0;
            // Only the slot's address is noted; the break matters, since UiCtlInstanceProc still
            // has to create the object.
            case FRAME_MSG_CREATE: s_slot = hdr->param; break;
            default: break;
        }
        return UiCtlInstanceProc<CProbe>(hdr, data, result);
    }
};

class UiCtlInstanceTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        s_baseSeen.clear();
        s_calls.clear();
        s_createdFrame = 0;
        s_slot = nullptr;
        s_veto = false;
        // Must come after the resets: creation already runs OnCreate, which fills s_createdFrame
        // and logs "create".
        m_probe = Make(CProbe::FrameProc, nullptr, 0, {10, 10}, {50, 50});
    }
    bool BaseSaw(uint32_t msgId) const {
        for (uint32_t id : s_baseSeen)
            if (id == msgId)
                return true;
        return false;
    }
    FrameId m_probe = 0;
};

}  // namespace

TEST_F(UiCtlInstanceTest, OnCreateSeesTheFrameIdAndTheObjectLivesInTheSlot) {
    EXPECT_EQ(s_createdFrame, m_probe);
    ASSERT_NE(s_slot, nullptr);
    EXPECT_NE(*s_slot, nullptr);
    EXPECT_EQ(static_cast<CUiCtlInstance*>(*s_slot)->m_frameId, m_probe);
}

TEST_F(UiCtlInstanceTest, ControlMessagesReachTheClassOrOnlyTheBase) {
    // Drops the "create" logged during SetUp, so an empty log means no handler ran.
    s_calls.clear();
    FrameSendMsg(m_probe, kUnansweredMsg, nullptr, nullptr);
    EXPECT_TRUE(BaseSaw(kUnansweredMsg));
    EXPECT_TRUE(s_calls.empty());

    s_baseSeen.clear();
    FrameSendMsg(m_probe, kAnsweredMsg, nullptr, nullptr);
    EXPECT_EQ(s_calls, (std::vector<const char*>{"answer"}));
    EXPECT_FALSE(BaseSaw(kAnsweredMsg));
}

TEST_F(UiCtlInstanceTest, AVetoedCloseStillReachesTheBase) {
    s_veto = true;
    EXPECT_EQ(FrameClose(m_probe), 0u);
    EXPECT_TRUE(FrameIsValid(m_probe));
    // The std::string makes this compare characters rather than pointer addresses.
    EXPECT_EQ(s_calls.back(), std::string("close"));
    EXPECT_TRUE(BaseSaw(FRAME_MSG_CLOSE));

    s_veto = false;
    EXPECT_EQ(FrameClose(m_probe), 1u);
    EXPECT_FALSE(FrameIsValid(m_probe));
}

TEST_F(UiCtlInstanceTest, HandledMessagesReachTheHandlerThenTheBase) {
    // With a delay of 0, the single Tick below is enough to fire the timer.
    FrameSetTimer(m_probe, 3, 0);
    Tick();
    EXPECT_EQ(s_calls.back(), std::string("timer"));
    EXPECT_TRUE(BaseSaw(FRAME_MSG_TIMER));
}

TEST_F(UiCtlInstanceTest, OnDestroyIsTheLastCallAndEmptiesTheSlot) {
    FrameDestroy(m_probe);
    EXPECT_EQ(s_calls.back(), std::string("destroy"));
    EXPECT_EQ(s_slotAtBaseDestroy, nullptr);
    void* empty = nullptr;
    // A hand-built header reaches two separate checks: first a slot that holds no object, then no
    // slot address at all.
    FrameMsgHdr hdr{m_probe, FRAME_MSG_PAINT, &empty, 0, 0, 0};
    EXPECT_FATAL(UiCtlInstanceGet(&hdr), "ptr");
    hdr.param = nullptr;
    EXPECT_FATAL(UiCtlInstanceGet(&hdr), "hdr.param");
}

TEST_F(UiCtlInstanceTest, ASecondCreationIsFatal) {
    // s_slot still holds the live probe, so the create message meets an occupied slot.
    FrameMsgHdr hdr{m_probe, FRAME_MSG_CREATE, s_slot, 0, 0, 0};
    void* param = nullptr;
    EXPECT_FATAL(CProbe::FrameProc(&hdr, &param, nullptr), "!*hdr.param");
}

}  // namespace UiCtlInstanceTests_cpp
