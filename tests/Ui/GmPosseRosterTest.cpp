// The posse roster over a game map with the own character (agent 40 of player 77) and the
// player's heroes joining and leaving party 5 through the test game server.
#include "GmHudTest.h"

#include <string>
#include <vector>

#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmPosseRoster.h"
#include "UiChFake.h"

namespace GmPosseRosterTest_cpp {

namespace {

constexpr uint32_t kGmPosseRosterOwn = GM_HUD_TEST_OWN;
constexpr uint32_t kHero = 201;
// Party 5 made the player's own with the player in it.
const std::string kParty = "words 465 5;words 458 5 77 1;words 466 5;words 433 5 1";

std::string Join(uint32_t hero, uint32_t owner = 77) {
    return "words 449 5 " + std::to_string(owner) + " " + std::to_string(hero) + " 1 0";
}
std::string Leave(uint32_t hero) {
    return "words 450 5 77 " + std::to_string(hero);
}
int32_t Member(uint32_t agent) {
    return CHILD_DOLL_AGENT_FIRST + static_cast<int32_t>(agent);
}

// What a roster's parent heard: the selections it was told of.
std::vector<uint32_t>* g_selections = nullptr;
uintptr_t ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && g_selections) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Only the rosters' notices (codes 1-3), not their dolls'.
        if (n.notifyId == POSSE_NOTIFY_SELECTED && n.childCode >= 1 && n.childCode <= 3)
            g_selections->push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)));
    }
    return FrameCallBaseProc(hdr, data, result);
}

class GmPosseRosterTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        UiChFakeStart();
        g_selections = &m_selections;
        m_parent = Make(ParentProc, nullptr, 0, {0, 0}, {400, 300});
    }
    void TearDown() override {
        g_selections = nullptr;
        FrameDestroy(m_parent);
        UiChFakeStop();
        GmHudTest::TearDown();
    }
    FrameId NewRoster(int32_t code = 1) {
        return Make(GmPosseRosterProc, nullptr, 0, {0, 200}, {400, 100}, m_parent, code);
    }
    static uint32_t Selected(FrameId roster) {
        uint32_t agent = 0;
        FrameSendMsg(roster, POSSE_MSG_GET_SELECTED, nullptr, &agent);
        return agent;
    }
    // The background colour a member's doll blends to.
    static uint32_t Colour(FrameId roster, uint32_t agent) {
        return GmDollGetBackdropColour(FrameGetChild(FrameGetChild(roster, Member(agent)), AGENT_DOLL_CHILD_DOLL));
    }
    // A left click on a member's doll, as the doll reports it.
    static void Click(FrameId roster, uint32_t agent) {
        const FrameId doll = FrameGetChild(FrameGetChild(roster, Member(agent)), AGENT_DOLL_CHILD_DOLL);
        FrameMouseMsg mouse{0, 0, 0, 0, 1, 1, 0};
        FrameNotifyParent(doll, GMDOLL_NOTIFY_MOUSE_DOWN, &mouse, nullptr);
    }

    FrameId m_parent = 0;
    std::vector<uint32_t> m_selections;
};

TEST_F(GmPosseRosterTest, TheOwnCharacterAndEachOwnHeroHaveADollPaddedToEightPlaces) {
    struct Case {
        uint32_t heroes;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {0, {Member(kGmPosseRosterOwn), 0, 1, 2, 3, 4, 5, 6}},
        {2, {Member(kGmPosseRosterOwn), Member(kHero), Member(kHero + 1), 0, 1, 2, 3, 4}},
        {7,
         {Member(kGmPosseRosterOwn), Member(kHero), Member(kHero + 1), Member(kHero + 2), Member(kHero + 3), Member(kHero + 4),
          Member(kHero + 5), Member(kHero + 6)}},
    };
    Serve(kParty + ";words 458 5 78 1;" + Join(300, 78));  // another player's hero has no doll
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heroes);
        for (uint32_t i = 0; i < c.heroes; ++i)
            Serve(Join(kHero + i));
        const FrameId roster = NewRoster();
        EXPECT_EQ(Codes(roster), c.codes);
        EXPECT_EQ(Selected(roster), kGmPosseRosterOwn);
        EXPECT_EQ(Colour(roster, kGmPosseRosterOwn), POSSE_COLOUR_SELECTED);
        // Eight dolls of a 400-wide roster: 45 wide (never more), 67.5 high along the top.
        Tick();
        FrameRect first{}, last{}, frame{};
        FrameGetOuterRect(FrameGetChild(roster, c.codes.front()), &first);
        FrameGetOuterRect(FrameGetChild(roster, c.codes.back()), &last);
        FrameGetOuterRect(roster, &frame);
        EXPECT_FLOAT_EQ(first.x1 - first.x0, 45);
        EXPECT_FLOAT_EQ(first.y1 - first.y0, 67.5f);
        EXPECT_FLOAT_EQ(first.x0, frame.x0);
        EXPECT_FLOAT_EQ(first.y1, frame.y1);
        EXPECT_FLOAT_EQ(last.x0, frame.x0 + 7 * 45);
        FrameDestroy(roster);
        for (uint32_t i = 0; i < c.heroes; ++i)
            Serve(Leave(kHero + i));
    }
    EXPECT_FLOAT_EQ(GmPosseRosterGetDollSize(200, 8), 25);
    EXPECT_FLOAT_EQ(GmPosseRosterGetDollSize(-10, 8), 0);
}

TEST_F(GmPosseRosterTest, OneSelectionIsSharedByEveryOpenRoster) {
    Serve(kParty + ";" + Join(kHero) + ";" + Join(kHero + 1));
    const FrameId inventory = NewRoster(1), deck = NewRoster(2);
    Click(inventory, kHero + 1);
    EXPECT_EQ(Selected(inventory), kHero + 1);
    EXPECT_EQ(Selected(deck), kHero + 1);
    EXPECT_EQ(Colour(deck, kHero + 1), POSSE_COLOUR_SELECTED);
    EXPECT_EQ(Colour(deck, kGmPosseRosterOwn), POSSE_COLOUR_MEMBER);
    EXPECT_EQ(m_selections, (std::vector<uint32_t>{kHero + 1, kHero + 1}));
    // Hovering a member's doll lights its inner ring; the selected one wears the outer one.
    const FrameId member = FrameGetChild(deck, Member(kGmPosseRosterOwn));
    FrameNotifyParent(FrameGetChild(member, AGENT_DOLL_CHILD_DOLL), GMDOLL_NOTIFY_HOVER,
                      reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    EXPECT_EQ(GmAgentDollGetRings(FrameGetChild(member, AGENT_DOLL_CHILD_HIGHLIGHT)), 1u);
    EXPECT_EQ(GmAgentDollGetRings(FrameGetChild(FrameGetChild(deck, Member(kHero + 1)), AGENT_DOLL_CHILD_HIGHLIGHT)),
              2u);
    // A roster opened later takes the shared selection; once all close it is forgotten.
    const FrameId third = NewRoster(3);
    EXPECT_EQ(Selected(third), kHero + 1);
    for (FrameId roster : {inventory, deck, third})
        FrameDestroy(roster);
    EXPECT_EQ(Selected(NewRoster(1)), kGmPosseRosterOwn);
}

TEST_F(GmPosseRosterTest, HeroesJoinAndLeaveTheSelectedOneFallingBackToTheOwnCharacter) {
    Serve(kParty + ";" + Join(kHero));
    const FrameId roster = NewRoster();
    Click(roster, kHero);
    Serve(Join(kHero + 1));
    EXPECT_EQ(Codes(roster), (std::vector<int32_t>{Member(kGmPosseRosterOwn), Member(kHero), Member(kHero + 1), 0, 1, 2, 3, 4}));
    // What cannot have a doll changes nothing: an agent id of the server's range.
    const std::vector<int32_t> before = Codes(roster);
    Serve(Join(0x1000000));
    EXPECT_EQ(Codes(roster), before);
    // The selected hero leaves: the own character is selected and a place fills its gap.
    m_selections.clear();
    Serve(Leave(kHero));
    EXPECT_EQ(Selected(roster), kGmPosseRosterOwn);
    EXPECT_EQ(m_selections, std::vector<uint32_t>{kGmPosseRosterOwn});
    EXPECT_EQ(Codes(roster), (std::vector<int32_t>{Member(kGmPosseRosterOwn), Member(kHero + 1), 0, 1, 2, 3, 4, 5}));
}

}  // namespace

}  // namespace GmPosseRosterTest_cpp
