// The proximity interactions: the tracker over agents placed by the test, and the list
// window following it.
#include "TalkTest.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmProximityInteraction.h"

namespace GmProximityTest_cpp {

namespace {

constexpr uint32_t kCentre = 40;  // the own character: valid for the use key
std::map<uint32_t, float> s_x;    // agents on a line through the centre, at x
std::map<uint32_t, uint32_t> s_action;
std::vector<uint32_t> s_current;

const GmProximityOps kOps = {
    [] { return kCentre; },
    [](uint32_t agent) { return agent == kCentre || s_x.count(agent) != 0; },
    [](uint32_t agent, float out[3]) {
        out[0] = agent == kCentre ? 0 : s_x[agent];
        out[1] = out[2] = 0;
    },
    [](const float rect[4], uint32_t, std::vector<uint32_t>* agents) {
        for (const auto& [agent, x] : s_x)
            if (x >= rect[0] && x <= rect[2])
                agents->push_back(agent);
    },
    [](uint32_t agent) { return s_action.count(agent) ? s_action[agent] : 2u; },
};

uintptr_t CurrentProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_PROXIMITY_CURRENT)
        s_current.push_back(static_cast<const GmProximityEntry*>(data)->agent);
    return FrameCallBaseProc(hdr, data, result);
}

class GmProximityTest : public TalkTest {
protected:
    void SetUp() override {
        TalkTest::SetUp();
        s_x.clear();
        s_action.clear();
        s_current.clear();
        GmProximitySetOps(&kOps);
        SetMap(kMap, 2);
        EnterGame(kMap, MISSION_MAP_OUTPOST, 0, 0, kOwnCharacter);
        m_list = CtlTest::Make(GmProximityListProc, nullptr, 0, Coord2f{100, 100}, Coord2f{192, 128});
        const FrameId probe = FrameCreate(m_list, 0, -1, CurrentProbeProc, nullptr, nullptr);
        FrameRegisterBroadcast(probe, UI_MSG_PROXIMITY_CURRENT);
    }
    void TearDown() override {
        GmProximityTrackerClear();
        GmProximitySetOps(nullptr);
        FrameSetGamepadActive(0, 0);
        TalkTest::TearDown();
    }
    // One scan's worth of time.
    static void Scan() { GmProximityTrackerUpdate(GM_PROXIMITY_SCAN_SECONDS); }
    static std::vector<uint32_t> Tracked() {
        std::vector<uint32_t> out;
        for (const GmProximityEntry& e : GmProximityTrackerEntries())
            out.push_back(e.agent);
        return out;
    }

    FrameId m_list = 0;
};

TEST_F(GmProximityTest, AgentsEnterWithin138AndLeaveBeyond156) {
    struct Step {
        const char* what;
        uint32_t agent;
        float x;
        std::vector<uint32_t> tracked;
    };
    const Step steps[] = {
        {"arrives at 150: not listed", 41, 150, {}},
        {"comes to 100: listed", 41, 100, {41}},
        {"goes back to 150: stays", 41, 150, {41}},
        {"goes to 160: leaves", 41, 160, {}},
        {"another at 138: listed", 42, 138, {42}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s_x[s.agent] = s.x;
        Scan();
        EXPECT_EQ(Tracked(), s.tracked);
    }
    // Agents that offer nothing are left out.
    s_x[43] = 10;
    s_action[43] = 1;
    Scan();
    EXPECT_EQ(Tracked(), (std::vector<uint32_t>{42}));
}

TEST_F(GmProximityTest, TheListFollowsTheTrackerAndItsKeys) {
    // A scan takes the agents the views report from the last: 43, 42, 41.
    s_x = {{41, 10}, {42, 20}, {43, 30}};
    Scan();
    EXPECT_EQ(s_current, (std::vector<uint32_t>{43}));
    Press(KEY_ACTION_PROXIMITY_NEXT);
    Press(KEY_ACTION_PROXIMITY_NEXT);
    EXPECT_EQ(s_current.back(), 41u);
    // The current last entry goes: the one before it is current.
    s_x.erase(41);
    GmProximityTrackerUpdate(0);
    EXPECT_EQ(s_current.back(), 42u);
    // With one entry and a gamepad, no next-key glyph.
    FrameSetGamepadActive(1, 0);
    s_x.erase(43);
    GmProximityTrackerUpdate(0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_list, GM_PROXIMITY_CHILD_GLYPH)));
    // The last one going leaves none current.
    GmProximityTrackerClear();
    EXPECT_EQ(s_current.back(), 0u);
}

}  // namespace

}  // namespace GmProximityTest_cpp
