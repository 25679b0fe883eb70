// The hero commander slots as the game view keeps them while the player's heroes join and
// leave the party through the test game server.
#include "GmCommanderTest.h"

#include "Char/Cli/ChCliAttrib.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Pref/PrApi.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Controls/GmCtlSkListContext.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Hero/GmAgentCommander.h"
#include "Ui/Game/Hero/GmHeroCommander.h"
#include "Ui/UiOps.h"

namespace GmHeroCommanderTest_cpp {

namespace {

// A hero's slot and title number, as the slots hold them.
struct Slot {
    uint32_t hero, slot, number;
    bool operator==(const Slot&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Slot& s) {
    return out << "{hero " << s.hero << " slot " << s.slot << " number " << s.number << "}";
}
// The occupied slots in slot order, through the enumeration.
std::vector<Slot> Slots() {
    std::vector<Slot> slots;
    uint32_t cursor = 0;
    while (const GmHeroCommanderEntry* e = GmHeroCommanderEnum(&cursor))
        slots.push_back({e->hero, e->slot, static_cast<uint32_t>(e->rosterIndex + 1)});
    return slots;
}

constexpr uint32_t kAgentOf = 200;  // hero h is agent 200 + h

// Whether a commander slot's window was left open, as the view remembers it.
void SetLeftOpen(uint32_t slot, bool open) {
    PrefWindow window{};
    PrefGetWindow(GmViewDialogRow(slot).pref, &window);
    window.flags = open ? window.flags | PREF_WINDOW_SHOWN : window.flags & ~PREF_WINDOW_SHOWN;
    UiGetOps()->prefSetWindow(GmViewDialogRow(slot).pref, window);
}

class GmHeroCommanderTest : public GmCommanderTest {
protected:
    void SetUp() override {
        GmCommanderTest::SetUp();
        Serve(kCommanderParty);
        for (uint32_t hero = 1; hero <= 9; ++hero)
            Serve(GmCommanderHeroRecords(hero, kAgentOf + hero));
    }
    void Join(uint32_t hero, uint32_t owner = kCommanderPlayer) { Serve(GmCommanderJoin(hero, kAgentOf + hero, owner)); }
    void Leave(uint32_t hero, uint32_t owner = kCommanderPlayer) { Serve(GmCommanderLeave(kAgentOf + hero, owner)); }
};

}  // namespace

// A hero whose attribute point came before it was a hero: the skill lists' attribute group
// opens when the hero joins the player's own party, not when another player's hero joins.
TEST_F(GmHeroCommanderTest, AnOwnHeroJoiningThePartyHasItsSkillListsFollowItsAttributes) {
    constexpr uint32_t kAttribute = 2, kPrefType = GM_CTL_SKILL_LIST_PREF_ATTRIBUTES;
    struct Case {
        uint32_t hero, owner, expanded;
    } cases[] = {{10, 78, 0}, {11, kCommanderPlayer, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        const uint32_t agent = kAgentOf + c.hero;
        Serve(GmCommanderAgentRecord(agent, 1));
        ChCliAttribCreate(agent, 10, 40);
        ChCliAttribSetOne(agent, kAttribute, 1, 1);  // no hero yet: the lists pass it by
        Serve("words 114 " + std::to_string(c.hero) + " 1;words 113 " + std::to_string(c.hero) + " " +
              std::to_string(agent) + " 0 1");
        ASSERT_EQ(GmCtlSkListContextGetState(agent, kPrefType, SKILL_LIST_SORT_ATTRIBUTE, kAttribute), 0u);
        Join(c.hero, c.owner);
        EXPECT_EQ(GmCtlSkListContextGetState(agent, kPrefType, SKILL_LIST_SORT_ATTRIBUTE, kAttribute), c.expanded);
    }
}

TEST_F(GmHeroCommanderTest, HeroesKeepTheirSlotsAndTitlesRenumberByTheirPlaceAmongTheOwnHeroes) {
    struct Step {
        const char* what;
        bool join;
        uint32_t hero, owner;
        std::vector<Slot> slots;
        std::vector<uint32_t> retitled;  // agents whose titles are renumbered
    };
    const Step steps[] = {
        {"first", true, 1, 77, {{1, 0, 1}}, {}},
        {"another player's hero takes no slot", true, 7, 78, {{1, 0, 1}}, {}},
        {"second", true, 2, 77, {{1, 0, 1}, {2, 1, 2}}, {}},
        {"third", true, 3, 77, {{1, 0, 1}, {2, 1, 2}, {3, 2, 3}}, {}},
        {"the second leaves", false, 2, 77, {{1, 0, 1}, {3, 2, 2}}, {kAgentOf + 3}},
        {"another player's hero leaves", false, 7, 78, {{1, 0, 1}, {3, 2, 2}}, {}},
        {"a new hero takes the free slot", true, 4, 77, {{1, 0, 1}, {4, 1, 3}, {3, 2, 2}}, {}},
        {"the first leaves", false, 1, 77, {{4, 1, 2}, {3, 2, 1}}, {kAgentOf + 4, kAgentOf + 3}},
    };
    Heard();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.join)
            Join(s.hero, s.owner);
        else
            Leave(s.hero, s.owner);
        EXPECT_EQ(Slots(), s.slots);
        std::vector<uint32_t> retitled;
        for (const auto& [id, word] : Heard())
            if (id == UI_MSG_AGENT_COMMANDER_REFRESH_TITLE)
                retitled.push_back(word);
        std::sort(retitled.begin(), retitled.end());
        std::vector<uint32_t> expected = s.retitled;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(retitled, expected);
    }
}

TEST_F(GmHeroCommanderTest, APartySetKeepsTheSlotsAndReopensOnlyTheWindowsLeftOpen) {
    Join(1);
    Join(2);
    Join(3);
    Leave(1);  // {free, 2, 3}: slots no longer follow the roster
    Join(4);
    const std::vector<Slot> before = Slots();
    ASSERT_EQ(before, (std::vector<Slot>{{4, 0, 3}, {2, 1, 1}, {3, 2, 2}}));
    // The window of slot 2 was left open; the view opens it for its hero with its agent.
    for (uint32_t slot = 0; slot < GM_HERO_COMMANDER_SLOTS; ++slot)
        SetLeftOpen(slot, slot == 2);
    Heard();
    Serve("words 433 5 1");
    EXPECT_EQ(Slots(), before);
    std::vector<std::pair<uint32_t, uint32_t>> opened;
    for (const auto& heard : Heard())
        if (heard.first == UI_MSG_HERO_COMMANDER_OPEN || heard.first == UI_MSG_AGENT_COMMANDER_AGENT_SET)
            opened.push_back(heard);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::pair<uint32_t, uint32_t>>{{UI_MSG_AGENT_COMMANDER_AGENT_SET, kAgentOf + 3},
                                                                   {UI_MSG_HERO_COMMANDER_OPEN, 3}}));
    EXPECT_EQ(DialogGetFrame(View(), 0), 0u);
    EXPECT_NE(DialogGetFrame(View(), 2), 0u);
    // The slots outlive the view: after a map change the same heroes stand in the same slots.
    LeaveGame();
    EXPECT_EQ(Slots(), before);
    SetLeftOpen(2, false);
}

TEST_F(GmHeroCommanderTest, EnumerationSkipsFreeSlotsAndSlotLookupsOutOfRangeFindNothing) {
    Join(1);
    Join(2);
    Join(3);
    Join(4);
    Leave(1);
    Leave(3);  // {free, 2, free, 4}
    uint32_t cursor = 0;
    const GmHeroCommanderEntry* a = GmHeroCommanderEnum(&cursor);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->hero, 2u);
    EXPECT_EQ(cursor, 2u);
    const GmHeroCommanderEntry* b = GmHeroCommanderEnum(&cursor);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->hero, 4u);
    EXPECT_EQ(cursor, 4u);
    EXPECT_EQ(GmHeroCommanderEnum(&cursor), nullptr);
    cursor = 9;
    EXPECT_EQ(GmHeroCommanderEnum(&cursor), nullptr);
    EXPECT_FATAL(GmHeroCommanderEnum(nullptr), "enumIndex");
    struct Case {
        uint32_t slot, hero;
    } cases[] = {{0, 0}, {1, 2}, {2, 0}, {3, 4}, {6, 0}, {7, 0}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        const GmHeroCommanderEntry* e = GmHeroCommanderGetBySlot(c.slot);
        EXPECT_EQ(e ? e->hero : 0u, c.hero) << c.slot;
    }
}

TEST_F(GmHeroCommanderTest, AServerRosterOfMoreOwnHeroesThanCommandersFillsTheSlotsAndLogsTheRest) {
    CLogCapture log;
    for (uint32_t hero = 1; hero <= 8; ++hero)
        Join(hero);
    Serve("words 433 5 1");
    const std::vector<Slot> slots = Slots();
    ASSERT_EQ(slots.size(), GM_HERO_COMMANDER_SLOTS);
    EXPECT_EQ(slots.back(), (Slot{7, 6, 7}));
    EXPECT_EQ(GmHeroCommanderFind(8), nullptr);
    EXPECT_FALSE(log.Take(LOG_TYPE_ERROR).empty());
    // A hero the party does not hold gets no slot.
    EXPECT_EQ(GmHeroCommanderAssignRosterIndex(9), nullptr);
}

}  // namespace GmHeroCommanderTest_cpp
