// The battle guide on a battle outpost and the minion window, over the test game server:
// the leader mode and the battles come from the party client's messages, the guide is the
// one the game view opens, and the requests are read back at the server end.
#include "../../GmUiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Party/PtBattleGuide.h"
#include "Ui/Game/Party/PtFormation.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Game/Party/PtMinionRoster.h"
#include "Ui/Game/Party/PtRoster.h"
#include "Ui/Game/Party/PtUtil.h"

namespace PtBattleGuideTest_cpp {

namespace {

constexpr uint32_t kPtBattleGuideMap = 11;
constexpr uint32_t kBattleDialog = 27;
const std::string kParty = "words 465 5;words 458 5 77 1;words 458 5 78 1;words 466 5;words 433 5 1";

class PtBattleGuideTest : public GmUiTest {
protected:
    FrameId Guide() const { return DialogGetFrame(View(), kBattleDialog); }
    static FrameId List(FrameId guide) { return CtlViewGetPage(FrameGetChild(guide, PT_BATTLE_CHILD_LIST)); }
    static std::vector<int32_t> Rows(FrameId guide) {
        std::vector<int32_t> codes;
        const FrameId list = List(guide);
        for (FrameId row = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); row;
             row = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, row))
            codes.push_back(FrameGetChildCode(row));
        return codes;
    }
    static void Select(FrameId guide, uint32_t slot) {
        FrameSendMsg(List(guide), CTL_FRAMELIST_MSG_SET_SELECTION, PtWord(slot), nullptr);
    }
    // The leader switches the leader mode on: the server offers the battles (slot, type)
    // and the game view opens the guide.
    void OpenGuide(uint32_t kind, const std::vector<std::pair<uint32_t, uint32_t>>& battles) {
        SetMap(kPtBattleGuideMap, kind);
        EnterGame(kPtBattleGuideMap, MISSION_MAP_OUTPOST, 0, 0, kParty);
        for (auto [slot, type] : battles)
            Serve("words 434 " + std::to_string(slot) + " " + std::to_string(type));
        Serve("words 440");
        ASSERT_TRUE(Guide());
        Sent();
    }
};

}  // namespace

TEST_F(PtBattleGuideTest, BattlesListByTypeAndAnUnknownTypeSortsAsType6WithALogLine) {
    CLogCapture log;
    // Slots 1-8 of types 5, 4, 3, 2, 1, 0, 10, 12.
    OpenGuide(15, {{1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {6, 0}, {7, 10}, {8, 12}});
    EXPECT_EQ(Rows(Guide()), (std::vector<int32_t>{7, 8, 6, 5, 3, 4, 1, 2}));
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    EXPECT_GE(std::count(lines.begin(), lines.end(),
                         "Battle type 12 is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!"),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PtBattleGuide: battle 8 of type 12 has no texts here"), 1);
    // Map kind 4 has no texts for type 1 either.
    LeaveGame();
    PartyCliReset();
    OpenGuide(4, {{5, 1}, {6, 0}});
    EXPECT_EQ(Rows(Guide()), (std::vector<int32_t>{6, 5}));
    const std::vector<std::string> kind4 = log.Take(LOG_TYPE_ERROR);
    EXPECT_EQ(std::count(kind4.begin(), kind4.end(), "PtBattleGuide: battle 5 of type 1 has no texts here"), 1);
}

TEST_F(PtBattleGuideTest, BattlesOfTypes8And9AreNeverListedNorComplainedAbout) {
    CLogCapture log;
    OpenGuide(15, {{1, 8}, {2, 4}, {3, 9}, {4, 0}});
    EXPECT_EQ(Rows(Guide()), (std::vector<int32_t>{4, 2}));
    // The refills at the server's next offers leave them out as well.
    Serve("words 434 5 9;words 434 6 1");
    EXPECT_EQ(Rows(Guide()), (std::vector<int32_t>{4, 6, 2}));
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        EXPECT_TRUE(line.find("PtBattleGuide") == std::string::npos && line.find("Battle type") == std::string::npos)
            << line;
}

TEST_F(PtBattleGuideTest, EachRowShowsItsTypesIconFromTheRowIconSheet) {
    // Slot, type, icon: the unknown type takes the plain icon.
    const struct {
        uint32_t slot, type, icon;
    } cases[] = {{1, 0, 1}, {2, 5, 0}, {3, 10, 2}, {4, 3, 0}, {5, 12, 0}};
    std::vector<std::pair<uint32_t, uint32_t>> battles;
    for (const auto& c : cases)
        battles.emplace_back(c.slot, c.type);
    OpenGuide(15, battles);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const FrameId row = FrameGetChild(List(Guide()), static_cast<int32_t>(c.slot));
        ASSERT_TRUE(row);
        EXPECT_EQ(PtBattleGuideRowIcon(row), c.icon);
        // The image reached the row's image control: it measures the icon's 64 x 64.
        Coord2f size{};
        FrameMeasure(&size, FrameGetChild(row, 0), Coord2f{200, 200});
        EXPECT_EQ(size.x, 64.0f);
        EXPECT_EQ(size.y, 64.0f);
    }
}

TEST_F(PtBattleGuideTest, ATicketedBattleAsksFirstAndItsQuestionClosesWhenTheBattleVanishes) {
    SetMap(kPtBattleGuideMap, 15);
    EnterGame(kPtBattleGuideMap, MISSION_MAP_OUTPOST, 0, 0, kParty);
    // Tournament 7 (open for joining) with the party's registration, a ticketed battle of it
    // in slot 1 and a plain one in slot 2.
    Serve("words 366;words 368 7 0 59000;words 372 7 1 1;words 367");
    std::string battle = "words 434 1 7";
    for (int i = 0; i < 18; ++i)
        battle += " 0";
    Serve(battle + " 7;words 434 2 0;words 440");
    FrameId guide = Guide();
    ASSERT_TRUE(guide);
    Sent();
    const FrameId action = FrameGetChild(guide, PT_BATTLE_CHILD_ACTION);
    Select(guide, 1);
    ASSERT_TRUE(FrameIsEnabled(action));
    FrameSendMsg(action, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    // Asked first: nothing goes to the server yet.
    const FrameId box = FrameGetChild(guide, PT_BATTLE_CHILD_CONFIRM);
    ASSERT_TRUE(box);
    EXPECT_TRUE(Sent().empty());
    // Another battle vanishing leaves the question; its own battle vanishing closes it.
    Serve("words 438 2");
    EXPECT_EQ(FrameGetChild(guide, PT_BATTLE_CHILD_CONFIRM), box);
    Serve("words 438 1");
    EXPECT_FALSE(FrameGetChild(guide, PT_BATTLE_CHILD_CONFIRM));
    EXPECT_TRUE(Sent().empty());

    // Offered again and confirmed, the battle is chosen by its slot.
    Serve(battle + " 7");
    Select(guide, 1);
    FrameSendMsg(action, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    const FrameId again = FrameGetChild(guide, PT_BATTLE_CHILD_CONFIRM);
    ASSERT_TRUE(again);
    FrameNotifyParent(again, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 164u);
    EXPECT_EQ(sent[0][1], 1u);
    EXPECT_FALSE(Guide());
}

TEST_F(PtBattleGuideTest, ANamedBattleWaitsForItsNameWhichIsKeptPerMapKindWithTheType) {
    OpenGuide(4, {{1, 0}, {2, 3}});
    FrameId guide = Guide();
    const FrameId action = FrameGetChild(guide, PT_BATTLE_CHILD_ACTION);
    const FrameId name = FrameGetChild(guide, PT_BATTLE_CHILD_NAME);
    // Nothing chosen yet: the action waits.
    EXPECT_FALSE(FrameIsEnabled(action));
    EXPECT_FALSE(FrameIsShown(name));
    Select(guide, 2);
    EXPECT_TRUE(FrameIsShown(name));
    EXPECT_FALSE(FrameIsEnabled(action));
    CtlEditSetText(name, u"Hall");
    FrameNotifyParent(name, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(action));
    FrameSendMsg(action, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 164u);
    EXPECT_EQ(sent[0][1], 2u);
    EXPECT_EQ(sent[0][2], uint32_t{u'H'} | uint32_t{u'a'} << 16);
    EXPECT_FALSE(Guide());
    EXPECT_EQ(GmContextGet()->word11, 3u);

    // Opened again, the guide selects the type and shows the name of this map kind.
    Serve("words 441;words 434 1 0;words 434 2 3;words 440");
    guide = Guide();
    ASSERT_TRUE(guide);
    int32_t selected = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(List(guide), &selected));
    EXPECT_EQ(selected, 2);
    char16_t text[8] = {};
    CtlEditGetText(FrameGetChild(guide, PT_BATTLE_CHILD_NAME), 8, text);
    EXPECT_EQ(std::u16string(text), u"Hall");
}

TEST_F(PtBattleGuideTest, ClosingOrCancellingSwitchesTheLeaderModeOff) {
    for (int32_t how : {0, 1}) {
        OpenGuide(4, {{1, 0}});
        const FrameId guide = Guide();
        if (how == 0) {
            uint32_t veto = 1;
            FrMsgSend(FrameFromId(guide), FRAME_MSG_CLOSE, nullptr, &veto);
            EXPECT_EQ(veto, 0u);
        } else {
            FrameSendMsg(FrameGetChild(guide, PT_BATTLE_CHILD_CANCEL), CTL_BTN_MSG_CLICK, nullptr, nullptr);
            EXPECT_FALSE(Guide());
        }
        EXPECT_EQ(SentIds(), (std::vector<uint32_t>{153})) << how;
        LeaveGame();
        PartyCliReset();
    }
}

// ---- The minion window ---------------------------------------------------------------------

TEST_F(PtBattleGuideTest, MinionsAreListedInTheirGroupsAndNeverInThePartyRoster) {
    SetMap(kPtBattleGuideMap, 1);
    EnterGame(kPtBattleGuideMap, MISSION_MAP_OUTPOST, 0, 0, kParty);
    // Monster classes 2 (flag 0x100), 3 (0x100 and 0x4000) and 4 (neither).
    for (auto [index, flags] : {std::pair{2u, 0x100u}, {3u, 0x4100u}, {4u, 0u}}) {
        uint32_t words[8] = {};
        words[CHAR_CLASS_WORD_FLAGS] = flags;
        CharCliMonsterClassSet(index, words, u"Minion");
    }
    for (auto [agent, cls] : {std::pair{60u, 2u}, {61u, 3u}, {62u, 4u}})
        Serve("msg 32 " + std::to_string(agent) + " " + std::to_string(0x20000000u + cls) +
              " 1 1 1.0 1.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0");
    static constexpr uint32_t kOwn = 0;
    const FrameId minions = FrameCreate(View(), 0, 0, PtMinionRosterProc, const_cast<uint32_t*>(&kOwn), nullptr);
    const FrameId header1 = FrameGetChild(minions, PT_MINION_CHILD_HEADER_1);
    const FrameId header2 = FrameGetChild(minions, PT_MINION_CHILD_HEADER_2);
    EXPECT_FALSE(FrameIsShown(header1));
    EXPECT_FALSE(FrameIsShown(header2));
    for (uint32_t agent : {60u, 61u, 62u})
        PartyCliAddMinion(5, agent);
    auto listed = [minions](int32_t list, uint32_t agent) {
        return CtlFrameListGetItemFrameId(FrameGetChild(minions, list), static_cast<int32_t>(agent)) != 0;
    };
    EXPECT_TRUE(listed(PT_MINION_CHILD_LIST_1, 60));
    EXPECT_TRUE(listed(PT_MINION_CHILD_LIST_2, 61));
    EXPECT_FALSE(listed(PT_MINION_CHILD_LIST_1, 61));
    EXPECT_FALSE(listed(PT_MINION_CHILD_LIST_1, 62) || listed(PT_MINION_CHILD_LIST_2, 62));
    EXPECT_TRUE(FrameIsShown(header1));
    EXPECT_TRUE(FrameIsShown(header2));
    uintptr_t changed = 0;
    FrameSendMsg(minions, PT_MINION_MSG_GET_CHANGED, nullptr, &changed);
    EXPECT_EQ(changed, 1u);
    // The party window's roster leaves them out and shows the other agent.
    const FrameId formation = FrameGetChild(ViewChild(CONTROL_PARTY_MAIN), PT_FRAME_CHILD_FORMATION);
    const FrameId roster = CtlViewGetPage(
        FrameGetChild(FrameGetChild(formation, PT_FORMATION_CHILD_INVITE_AREA), PT_INVITE_CHILD_VIEW));
    const FrameId agents = FrameGetChild(roster, PT_ROSTER_CHILD_AGENTS);
    EXPECT_FALSE(CtlFrameListGetItemFrameId(agents, 60));
    EXPECT_FALSE(CtlFrameListGetItemFrameId(agents, 61));
    EXPECT_TRUE(CtlFrameListGetItemFrameId(agents, 62));

    PartyCliRemoveMinion(5, 61);
    EXPECT_FALSE(listed(PT_MINION_CHILD_LIST_2, 61));
    EXPECT_FALSE(FrameIsShown(header2));
    EXPECT_TRUE(FrameIsShown(header1));
    FrameDestroy(minions);
}

}  // namespace PtBattleGuideTest_cpp
