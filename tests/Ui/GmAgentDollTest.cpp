// The agent doll over the item windows' game: the own character (agent 40, inventory 7)
// and hero 43 (inventory 9) seeded by the test game server, composites on the recording
// character operations.
#include "GmItemTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Support/Fatal.h"
#include "Ui/Game/GmAgentDoll.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/UiCharModel.h"
#include "UiChFake.h"

namespace GmAgentDollTest_cpp {

namespace {

// The equip requests a probe heard.
std::vector<std::pair<uint32_t, uint32_t>>* g_requests = nullptr;
uintptr_t ProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_ITEM_EQUIP_REQUEST);
    if (hdr->msgId == UI_MSG_ITEM_EQUIP_REQUEST && g_requests) {
        const auto& request = *static_cast<const GmViewEquipRequest*>(data);
        g_requests->emplace_back(request.item, request.agent);
    }
    return FrameCallBaseProc(hdr, data, result);
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class GmAgentDollTest : public GmItemTest {
protected:
    static constexpr uint32_t kOwn = GM_HUD_TEST_OWN, kHero = GM_ITEM_TEST_HERO;
    static constexpr uint32_t kChest = 31, kSword = 32;

    void SetUp() override {
        GmItemTest::SetUp();
        UiChFakeStart();
        g_chWorld.ownAppearance = 0x10;
        for (uint32_t item : {kStack, kWorn, kHeroWorn, kChest, kSword, uint32_t{33}})
            g_chWorld.itemTypes[item] = 2;
        Serve(Item(kChest, 7, 1) + ";" + Item(kSword, 2, 1) + ";" + Item(33, 2, 1) +
              ";words 317 7 31 51 3;words 317 7 32 51 4");
        Sent();
    }
    void TearDown() override {
        if (m_doll)
            FrameDestroy(m_doll);
        UiChFakeStop();
        GmItemTest::TearDown();
    }
    FrameId NewDoll(uint32_t styles = 0) {
        m_doll = Make(GmAgentDollProc, nullptr, styles, {10, 10}, {45, 68});
        return m_doll;
    }
    void Send(uint32_t msgId, uintptr_t value) {
        FrameSendMsg(m_doll, msgId, reinterpret_cast<void*>(value), nullptr);
    }
    FrameId Doll() const { return FrameGetChild(m_doll, AGENT_DOLL_CHILD_DOLL); }
    uint32_t DragAnswer(uint32_t type, uint32_t item) {
        const uint32_t words[2] = {5, item};
        uint32_t accepted = 99;
        FrameDropMsg drop{0, 0, type, words, &accepted, 0, 0};
        FrMsgSend(FrameFromId(m_doll), FRAME_MSG_DRAG_OVER, &drop, nullptr);
        return accepted;
    }

    FrameId m_doll = 0;
};

TEST_F(GmAgentDollTest, EachKindOfAgentBringsItsModelAndTheSameAgentTwiceReloadsNothing) {
    NewDoll();
    Send(AGENT_DOLL_MSG_SET_AGENT, kOwn);
    EXPECT_TRUE(FrameIsShown(Doll()));
    // The own character: a composite of its own from the controlled composite's word, with
    // what is shown of its equipment (the sword's slot 4 is not an equipped slot).
    std::vector<std::string> calls = UiChFakeTake({"create", "monster", "model of"});
    EXPECT_EQ(calls, std::vector<std::string>{"create 0x10 kind 6 option 0"});
    Send(AGENT_DOLL_MSG_SET_AGENT, kOwn);
    EXPECT_EQ(UiChFakeTake(), std::vector<std::string>{});
    // A hero: a monster composite handed to the doll, which shows only what is in its hands.
    Send(AGENT_DOLL_MSG_SET_AGENT, kHero);
    calls = UiChFakeTake({"create", "monster", "model of", "slot 4"});
    const auto monster = std::find_if(calls.begin(), calls.end(),
                                      [](const std::string& line) { return line.rfind("monster ", 0) == 0; });
    ASSERT_NE(monster, calls.end());
    ASSERT_NE(monster + 1, calls.end());
    EXPECT_EQ(monster[1], "model of outside");
    EXPECT_FALSE(Has(calls, "slot 4 item 8 dye 0"));  // the hero's worn item 8 is not in its hands
    EXPECT_FALSE(Has(calls, "create 0x10 kind 6 option 0"));
    EXPECT_EQ(GmAgentDollGetAgent(m_doll), kHero);
    // None: the doll hides, its slots emptied.
    Send(AGENT_DOLL_MSG_SET_AGENT, 0);
    EXPECT_FALSE(FrameIsShown(Doll()));
    // The doll's own messages are not the agent doll's.
    EXPECT_FATAL(Send(GMDOLL_MSG_APPEARANCE, 1), "!((hdr.msgId >= FRAME_MSG_EX) && (hdr.msgId < DOLL_MSG_EX))");
    EXPECT_FATAL(Send(AGENT_DOLL_MSG_BACKGROUND, 0), "FrameTestStyles(m_frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND)");
}

TEST_F(GmAgentDollTest, EquippingOnTheShownAgentUpdatesTheDollAtOnceOnAnotherDoesNot) {
    NewDoll();
    Send(AGENT_DOLL_MSG_SET_AGENT, kOwn);
    UiChFakeTake();
    // Into the own equipment (bag 60): the doll takes it; into the hero's (bag 61): not.
    Serve("words 317 7 33 60 2");
    EXPECT_TRUE(Has(UiChFakeTake({"slot 2"}), "slot 2 item 33 dye 0"));
    Serve("words 317 9 32 61 2");
    EXPECT_EQ(UiChFakeTake({"slot"}), std::vector<std::string>{});
}

TEST_F(GmAgentDollTest, AHeroRefusesArmourButTakesAWeaponAndADropAsksTheGameToEquipIt) {
    NewDoll();
    Send(AGENT_DOLL_MSG_SET_AGENT, kHero);
    struct Case {
        uint32_t type, item, answer;
    };
    const Case cases[] = {
        {AGENT_DOLL_DRAG_ITEM, kChest, 0},  // chest armour: heroes wear their own
        {AGENT_DOLL_DRAG_ITEM, kSword, AGENT_DOLL_DRAG_ITEM_ANSWER},
        {AGENT_DOLL_DRAG_GOLD, 0, 0},       // gold goes only to the own character
        {7, kSword, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DragAnswer(c.type, c.item), c.answer) << c.type << " " << c.item;
    // The own character takes the chest.
    Send(AGENT_DOLL_MSG_SET_AGENT, kOwn);
    EXPECT_EQ(DragAnswer(AGENT_DOLL_DRAG_ITEM, kChest), AGENT_DOLL_DRAG_ITEM_ANSWER);

    // Dropping the sword on the hero asks for it to be equipped there; the chest, nothing.
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    g_requests = &requests;
    const FrameId probe = Make(ProbeProc, nullptr, 0, {0, 0}, {1, 1});
    Send(AGENT_DOLL_MSG_SET_AGENT, kHero);
    for (uint32_t item : {kChest, kSword}) {
        const uint32_t words[2] = {5, item};
        uint32_t accepted = 0;
        FrameDropMsg drop{0, 0, AGENT_DOLL_DRAG_ITEM, words, &accepted, 0, 0};
        FrMsgSend(FrameFromId(m_doll), FRAME_MSG_DROP, &drop, nullptr);
    }
    g_requests = nullptr;
    FrameDestroy(probe);
    EXPECT_EQ(requests, (std::vector<std::pair<uint32_t, uint32_t>>{{kSword, kHero}}));
}

TEST_F(GmAgentDollTest, TheOwnCostumeFollowsTheAppearanceFlagsAndAnEmblemShowsTheGuildColours) {
    Serve("words 317 7 33 60 4");
    NewDoll();
    // In a game map with no appearance flag every costume part hides, the head too.
    Send(AGENT_DOLL_MSG_SET_AGENT, kOwn);
    EXPECT_FALSE(Has(UiChFakeTake({"slot 4"}), "slot 4 item 33 dye 0"));
    // Flags 0x1 and 0x4 shown: the head comes back and the colours are the guild's; slots 7
    // and 8 stay hidden (0x10, 0x40 lacking).
    CharCliStatVisSet(0x1 | 0x4, 0xFF);
    EXPECT_EQ(UiChFakeTake({"slot 4", "slot 7", "slot 8", "plain", "team", "emblem"}),
              (std::vector<std::string>{"plain colours", "slot 4 item 33 dye 0", "slot 7 item 0 dye 0",
                                        "slot 8 item 0 dye 0"}));
    // An emblem record of the window's own: its colours, the cape and what it hides.
    const uint32_t emblem[UI_CHAR_EMBLEM_WORDS] = {7, 1, 2, 3, 4, 5, 6};
    FrameSendMsg(m_doll, AGENT_DOLL_MSG_EMBLEM, const_cast<uint32_t*>(emblem), nullptr);
    EXPECT_TRUE(Has(UiChFakeTake({"emblem"}), "emblem 7 team 0"));
    // Rings switch on the highlight child.
    Send(AGENT_DOLL_MSG_OUTER_RING, 1);
    Send(AGENT_DOLL_MSG_INNER_RING, 1);
    Send(AGENT_DOLL_MSG_OUTER_RING, 0);
    EXPECT_EQ(GmAgentDollGetRings(FrameGetChild(m_doll, AGENT_DOLL_CHILD_HIGHLIGHT)), 1u);
}

}  // namespace

}  // namespace GmAgentDollTest_cpp
