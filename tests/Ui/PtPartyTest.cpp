// The party window and its roster over the test game server: the party client takes the
// scripted party messages as the program does, and the window, its roster and rows follow;
// requests are read back at the server end. The rules that all party windows share are
// checked against the same party.
#include "GmUiTest.h"
#include "UiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "AgentView/AvChar.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmAgentNameLabel.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Party/PtFormation.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Game/Party/PtHero.h"
#include "Ui/Game/Party/PtPartyEntry.h"
#include "Ui/Game/Party/PtPlayer.h"
#include "Ui/Game/Party/PtRoster.h"
#include "Ui/Game/Party/PtUtil.h"

namespace PtPartyTest_cpp {

namespace {

constexpr uint32_t kPtPartyMap = 11;
constexpr uint32_t kOutpostKind = 2;
constexpr uint32_t kOther = 78;
constexpr uint32_t kHero = 201;
constexpr uint32_t kHenchman = 300;

// Party 5 built with the player (77) and player 78, made the own party with the player
// leading.
const std::string kParty = "words 465 5;words 458 5 77 1;words 458 5 78 1;words 466 5;words 433 5 1";

// What a probe frame heard from the roster under it, and the UI messages it listens to.
struct PtPartyHeard {
    std::vector<PtSelection> selections;
    std::vector<uint32_t> counts;
    uint32_t searchShows = 0;
    std::vector<std::pair<uint32_t, uint32_t>> playerSelects;
    std::vector<PtConfirmRequest> confirms;
};
PtPartyHeard* s_ptPartyHeard;

uintptr_t PtPartyProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_PARTY_SEARCH_SHOW);
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_PLAYER_AGENT_SELECT);
    }
    if (hdr->msgId == UI_MSG_PARTY_SEARCH_SHOW)
        ++s_ptPartyHeard->searchShows;
    if (hdr->msgId == UI_MSG_PLAYER_AGENT_SELECT) {
        const auto* select = static_cast<const uint32_t*>(data);
        s_ptPartyHeard->playerSelects.emplace_back(select[0], select[1]);
    }
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == PT_NOTIFY_SELECTION)
            s_ptPartyHeard->selections.push_back(*static_cast<const PtSelection*>(n.data));
        else if (n.notifyId == PT_NOTIFY_COUNT)
            s_ptPartyHeard->counts.push_back(PtWordOf(n.data));
    }
    return FrameCallBaseProc(hdr, data, result);
}

class PtPartyTest : public GmUiTest {
protected:
    PtPartyTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        s_ptPartyHeard = &m_heard;
        SetMap(kPtPartyMap, kOutpostKind);
    }
    void TearDown() override {
        s_ptPartyHeard = nullptr;
        GmUiTest::TearDown();
    }

    // A roster of the own party under a probe that records its notifications.
    FrameId MakeRoster(uint32_t styles = 0) {
        const FrameId probe = FrameCreate(0, 0, 0, PtPartyProbeProc, nullptr, nullptr);
        return FrameCreate(probe, styles, 0, PtRosterProc, const_cast<uint32_t*>(&kOwnParty), nullptr);
    }
    static std::vector<uint32_t> Codes(FrameId list) {
        std::vector<uint32_t> codes;
        for (FrameId row = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); row;
             row = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, row))
            codes.push_back(static_cast<uint32_t>(FrameGetChildCode(row)));
        return codes;
    }
    static std::vector<uint32_t> Rows(FrameId roster, int32_t list) { return Codes(FrameGetChild(roster, list)); }
    // A member row asks the roster to select its member, as a click on its bar does.
    static void Click(FrameId roster, int32_t list, uint32_t code, PtSelection selection) {
        const FrameId row = CtlFrameListGetItemFrameId(FrameGetChild(roster, list), static_cast<int32_t>(code));
        ASSERT_TRUE(row);
        FrameNotifyParent(row, PT_NOTIFY_SELECTION, &selection, nullptr);
    }
    static PtSelection Selection(FrameId roster) {
        PtSelection s{};
        FrameSendMsg(roster, PT_ROSTER_MSG_GET_SELECTION, nullptr, &s);
        return s;
    }
    FrameId Window() const { return ViewChild(CONTROL_PARTY_MAIN); }
    // The roster inside the window's content (formation panel or game-map view).
    FrameId WindowRoster() const {
        FrameId content = FrameGetChild(Window(), PT_FRAME_CHILD_FORMATION);
        if (content)
            content = FrameGetChild(FrameGetChild(content, PT_FORMATION_CHILD_INVITE_AREA), PT_INVITE_CHILD_VIEW);
        else
            content = FrameGetChild(Window(), PT_FRAME_CHILD_ROSTER);
        return content ? CtlViewGetPage(content) : 0;
    }

    static constexpr uint32_t kOwnParty = 0;
    PtPartyHeard m_heard;
};

bool Same(const PtSelection& a, const PtSelection& b) {
    return a.memberType == b.memberType && a.valid == b.valid && a.value == b.value;
}

}  // namespace

// ---- Rules --------------------------------------------------------------------------------

TEST_F(PtPartyTest, TheRulesOnActingCountingAndCategories) {
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0,
              kParty + ";words 449 5 77 201 0 0;words 446 5 300");
    const uint32_t ownHero = PtUtilMakeHeroCode(m_playerId, kHero);
    struct Case {
        const char* what;
        uint32_t leader;
        PtSelection selection;
        bool allowed;
    };
    const Case cases[] = {
        {"own row, leading", 1, {MEMBER_TYPE_PLAYER, 1, m_playerId}, false},
        {"other player, leading", 1, {MEMBER_TYPE_PLAYER, 1, kOther}, true},
        {"other player, not leading", 0, {MEMBER_TYPE_PLAYER, 1, kOther}, false},
        {"own hero, not leading", 0, {MEMBER_TYPE_HERO, 1, ownHero}, true},
        {"another's hero, leading", 1, {MEMBER_TYPE_HERO, 1, PtUtilMakeHeroCode(kOther, 202)}, false},
        {"henchman, leading", 1, {MEMBER_TYPE_HENCHMAN, 1, kHenchman}, true},
        {"henchman, not leading", 0, {MEMBER_TYPE_HENCHMAN, 1, kHenchman}, false},
        {"nothing selected", 1, {MEMBER_TYPE_HENCHMAN, 0, kHenchman}, false},
    };
    for (const Case& c : cases) {
        Serve("words 433 5 " + std::to_string(c.leader));
        EXPECT_EQ(PtUtilCanAct(c.selection), c.allowed) << c.what;
    }
    // Members count the henchmen; the search size does not.
    EXPECT_EQ(PtUtilGetMemberCount(0), 4u);
    EXPECT_EQ(PtUtilGetMemberCount(0) - PtUtilGetSearchSize(0), PartyCliGetHenchmanCount(0));

    const std::pair<uint32_t, int32_t> positions[] = {{1, 0}, {2, 1}, {0, 2}, {4, 3}, {3, 4}, {5, -1}};
    for (auto [category, position] : positions)
        EXPECT_EQ(PtUtilFindCategoryIndex(category), position) << category;

    // A server id that does not fit its half names no hero.
    CLogCapture log;
    EXPECT_EQ(PtUtilMakeHeroCode(0xFFFF, kHero), 0u);
    EXPECT_EQ(PtUtilMakeHeroCode(m_playerId, 0x10000), 0u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 2u);
    uint32_t player = 0, agent = 0;
    PtUtilSplitHeroCode(ownHero, &player, &agent);
    EXPECT_EQ(player, m_playerId);
    EXPECT_EQ(agent, kHero);
}

// ---- The road of one event -------------------------------------------------------------

TEST_F(PtPartyTest, APlayerJoiningAppearsInTheWindowInTheClientsOrderAndTheWindowFollows) {
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0, "words 465 5;words 458 5 77 1;words 466 5;words 433 5 1");
    ASSERT_TRUE(Window());

    Serve("words 458 5 78 1");
    const FrameId roster = WindowRoster();
    ASSERT_TRUE(roster);
    EXPECT_EQ(Rows(roster, PT_ROSTER_CHILD_PLAYERS), (std::vector<uint32_t>{m_playerId, kOther}));
    FrameLayoutPass();
    FrameRect rect{};
    FrameGetOuterRect(Window(), &rect);
    EXPECT_GE(rect.x1 - rect.x0, 200.0f);

    // A later player is appended; the leader's row stays first.
    Serve("words 458 5 79 1");
    EXPECT_EQ(Rows(roster, PT_ROSTER_CHILD_PLAYERS), (std::vector<uint32_t>{m_playerId, kOther, 79}));
}

// ---- The roster -----------------------------------------------------------------------------

TEST_F(PtPartyTest, ClearingTheSelectedHenchmanRaisesOneDeselection) {
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0,
              kParty + ";words 446 5 300;"
                       "words 446 5 301");
    const FrameId roster = MakeRoster();
    EXPECT_EQ(Rows(roster, PT_ROSTER_CHILD_HENCHMEN), (std::vector<uint32_t>{kHenchman, 301}));
    EXPECT_EQ(m_heard.counts, (std::vector<uint32_t>{1}));
    Click(roster, PT_ROSTER_CHILD_HENCHMEN, kHenchman, {MEMBER_TYPE_HENCHMAN, 1, kHenchman});
    ASSERT_EQ(m_heard.selections.size(), 1u);
    EXPECT_TRUE(Same(Selection(roster), {MEMBER_TYPE_HENCHMAN, 1, kHenchman}));

    Serve("words 448 5");
    EXPECT_TRUE(Rows(roster, PT_ROSTER_CHILD_HENCHMEN).empty());
    ASSERT_EQ(m_heard.selections.size(), 2u);
    EXPECT_TRUE(Same(m_heard.selections[1], {}));
    EXPECT_TRUE(Same(Selection(roster), {}));
    // The players still count: the roster is not empty.
    EXPECT_EQ(m_heard.counts, (std::vector<uint32_t>{1}));
}

TEST_F(PtPartyTest, TheFirstReceivedInvitationIsSelectedAndAWithdrawnOnePassesItOn) {
    const std::string parties = "words 465 8;words 458 8 80 1;words 466 8;words 465 9;words 458 9 90 1;words 466 9;"
                                "words 465 10;words 458 10 91 1;words 466 10";
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0, kParty + ";" + parties);
    const FrameId roster = MakeRoster(ROSTER_STYLE_INCOMING_INVITES_ONLY);
    EXPECT_FALSE(FrameGetChild(roster, PT_ROSTER_CHILD_PLAYERS));
    Serve("words 452 8;words 452 9;words 452 10");
    EXPECT_EQ(Rows(roster, PT_ROSTER_CHILD_INVITES_IN), (std::vector<uint32_t>{8, 9, 10}));
    EXPECT_TRUE(Same(Selection(roster), {MEMBER_TYPE_INVITE_IN, 1, 8}));

    // Withdrawn: the next one takes the selection; at the end, the one before.
    Serve("words 454 8");
    EXPECT_TRUE(Same(Selection(roster), {MEMBER_TYPE_INVITE_IN, 1, 9}));
    Click(roster, PT_ROSTER_CHILD_INVITES_IN, 10, {MEMBER_TYPE_INVITE_IN, 1, 10});
    Serve("words 454 10");
    EXPECT_TRUE(Same(Selection(roster), {MEMBER_TYPE_INVITE_IN, 1, 9}));
    EXPECT_EQ(Rows(roster, PT_ROSTER_CHILD_INVITES_IN), (std::vector<uint32_t>{9}));
    Serve("words 454 9");
    EXPECT_TRUE(Same(Selection(roster), {}));
    EXPECT_EQ(m_heard.counts, (std::vector<uint32_t>{1, 0}));
}

TEST_F(PtPartyTest, APetMovesToThePetsWhenItsRecordArrivesAndTheHeadersFollowTheirRows) {
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0, kParty);
    const FrameId roster = MakeRoster();
    const FrameId petsHeader = FrameGetChild(roster, PT_ROSTER_CHILD_PETS_HEADER);
    const FrameId agentsHeader = FrameGetChild(roster, PT_ROSTER_CHILD_AGENTS_HEADER);
    EXPECT_FALSE(FrameIsShown(petsHeader));
    EXPECT_FALSE(FrameIsShown(agentsHeader));

    PartyCliAddMinion(5, 400);
    EXPECT_EQ(Rows(roster, PT_ROSTER_CHILD_AGENTS), (std::vector<uint32_t>{400}));
    EXPECT_TRUE(FrameIsShown(agentsHeader));
    // A team agent is not counted.
    EXPECT_TRUE(m_heard.counts == (std::vector<uint32_t>{1}));

    PetAdd(400, 40, u"Rex", 0, 0, 0);
    EXPECT_TRUE(Rows(roster, PT_ROSTER_CHILD_AGENTS).empty());
    EXPECT_EQ(Rows(roster, PT_ROSTER_CHILD_PETS), (std::vector<uint32_t>{400}));
    EXPECT_TRUE(FrameIsShown(petsHeader));
    EXPECT_FALSE(FrameIsShown(agentsHeader));

    PartyCliRemoveMinion(5, 400);
    EXPECT_TRUE(Rows(roster, PT_ROSTER_CHILD_PETS).empty());
    EXPECT_FALSE(FrameIsShown(petsHeader));
}

TEST_F(PtPartyTest, ASentInvitationShowsItsCountFromTwoMembersAndAClickSelectsItAndTargetsItsLeader) {
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0, kParty + ";words 465 9;words 458 9 90 1;words 466 9");
    const FrameId roster = MakeRoster();
    Serve("words 451 9");
    EXPECT_EQ(Rows(roster, PT_ROSTER_CHILD_INVITES_OUT), (std::vector<uint32_t>{9}));
    const FrameId row = CtlFrameListGetItemFrameId(FrameGetChild(roster, PT_ROSTER_CHILD_INVITES_OUT), 9);
    ASSERT_TRUE(row);
    // A party of one shows no count; a second member brings it.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(row, PT_PARTY_ENTRY_CHILD_COUNT)));
    Serve("words 458 9 91 1");
    EXPECT_TRUE(FrameIsShown(FrameGetChild(row, PT_PARTY_ENTRY_CHILD_COUNT)));
    // Other parties' changes leave it.
    Serve("words 458 5 79 1");
    EXPECT_TRUE(FrameIsShown(FrameGetChild(row, PT_PARTY_ENTRY_CHILD_COUNT)));

    struct Click {
        uint32_t flags;
        uint32_t selectFlags;
    };
    for (const Click& c : {Click{0, 6}, Click{1, 3}}) {
        m_heard.playerSelects.clear();
        FrameMouseMsg mouse{0, c.flags, 0, 0, 1, 1, 0};
        FrMsgSend(FrameFromId(row), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
        EXPECT_EQ(m_heard.playerSelects, (std::vector<std::pair<uint32_t, uint32_t>>{{c.selectFlags, 90}}));
        EXPECT_TRUE(Same(Selection(roster), {MEMBER_TYPE_INVITE_OUT, 1, 9}));
    }
    // Another button, or a press that is not on the row, does nothing.
    m_heard.playerSelects.clear();
    FrameMouseMsg right{1, 0, 0, 0, 1, 2, 0};
    FrMsgSend(FrameFromId(row), FRAME_MSG_MOUSE_DOWN, &right, nullptr);
    EXPECT_TRUE(m_heard.playerSelects.empty());

    // Withdrawn, the sent invitation leaves and so does the selection.
    Serve("words 453 9");
    EXPECT_TRUE(Rows(roster, PT_ROSTER_CHILD_INVITES_OUT).empty());
    EXPECT_TRUE(Same(Selection(roster), {}));
}

// ---- The rows ------------------------------------------------------------------------------

// Targeting any player of a party the player invited, in the world, selects that party's row;
// such a player cannot be invited, one outside every party can, and a target outside the
// invited party leaves the selection.
TEST_F(PtPartyTest, TargetingAPlayerOfAnInvitedPartySelectsItsRowAndThatPlayerCannotBeInvited) {
    constexpr uint32_t kInvitedPlayer = 41, kLoner = 42, kPartner = 43;
    StartAgentViews();
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0,
              OwnCharacter() + ";" + kParty + ";words 465 9;words 458 9 90 1;words 458 9 91 1;words 466 9;" +
                  PlayerCharacter(kInvitedPlayer, 91) + ";" + PlayerCharacter(kLoner, 79, u"", 500) + ";" +
                  PlayerCharacter(kPartner, kOther, u"", 700));
    const FrameId roster = MakeRoster();
    Serve("words 451 9");
    ASSERT_EQ(Rows(roster, PT_ROSTER_CHILD_INVITES_OUT), (std::vector<uint32_t>{9}));
    EXPECT_FALSE(Selection(roster).valid);

    struct Case {
        uint32_t agent;
        bool invitable;
        bool selectsRow;
    };
    for (const Case& c : {Case{kLoner, true, false}, Case{kPartner, false, false}, Case{kInvitedPlayer, false, true}}) {
        SCOPED_TRACE(c.agent);
        uint32_t player = 0;
        EXPECT_EQ(PtUtilCanInvite(c.agent, &player), c.invitable);
        EXPECT_NE(player, 0u);
        AvSelectSetTarget(c.agent);
        ASSERT_EQ(AvSelectGetTarget(), c.agent);
        EXPECT_EQ(Same(Selection(roster), {MEMBER_TYPE_INVITE_OUT, 1, 9}), c.selectsRow);
    }
    // A row made while such a player is the target starts selected.
    Serve("words 453 9;words 451 9");
    EXPECT_TRUE(Same(Selection(roster), {MEMBER_TYPE_INVITE_OUT, 1, 9}));
}

// A coded text as the interface's strings show it.
std::u16string PtPartyShown(const char16_t* coded) {
    UiTestTextUseStringFiles();
    return UiTestShown(coded);
}

// From two members on, an invited party's row has a tooltip listing its players with their
// professions and level, each player's heroes right after it, then the henchmen; it follows
// that party's membership (not another's), and with one member left it goes.
TEST_F(PtPartyTest, AnInvitedPartysTooltipListsItsPlayersTheirHeroesAndItsHenchmen) {
    LoadForms();  // the interface's strings
    StartAgentViews();
    // A hero (agent 44) and a henchman of monster class 3, "Cy" (agent 300).
    uint32_t classWords[8] = {};
    CharCliMonsterClassSet(2, classWords, TextEncode(8, TEXT_PARAM_LIT1, u"Hero", TEXT_PARAM_END));
    CharCliMonsterClassSet(3, classWords, TextEncode(8, TEXT_PARAM_LIT1, u"Cy", TEXT_PARAM_END));
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0,
              OwnCharacter() + ";" + kParty + ";words 465 9;words 458 9 90 1;words 466 9;" +
                  PlayerCharacter(41, 90, u"Ann") + ";msg 165 41 1 2;msg 158 36 41 20;" +
                  PlayerCharacter(42, 91, u"Bo", 500) + ";msg 165 42 3 0;msg 158 36 42 7;" +
                  NpcCharacter(44, 2) + ";msg 165 44 2 0;msg 158 36 44 9;" + NpcCharacter(300, 3, 700) +
                  ";msg 158 36 300 5");
    CharCliAgentSetName(44, TextEncode(8, TEXT_PARAM_LIT1, u"Sage", TEXT_PARAM_END));  // the hero's own name
    const FrameId roster = MakeRoster();
    struct RosterGoes {  // before the forms are unloaded
        FrameId probe;
        ~RosterGoes() { FrameDestroy(probe); }
    } goes{FrameGetParent(roster)};
    Serve("words 451 9");
    const FrameId row = CtlFrameListGetItemFrameId(FrameGetChild(roster, PT_ROSTER_CHILD_INVITES_OUT), 9);
    ASSERT_TRUE(row);
    EXPECT_FALSE(FrameHasTip(row));
    // The row names the leader as the party window's labels do: professions, level and name.
    const FrameId leader = FrameGetChild(row, PT_PARTY_ENTRY_CHILD_NAME);
    ASSERT_TRUE(FrameHasClass(leader, GmAgentNameLabelProc));
    for (auto [code, text] :
         {std::pair{AGENT_NAME_LABEL_CHILD_PROFESSIONS, u"Kn/Hu20"}, {AGENT_NAME_LABEL_CHILD_NAME, u"Ann"}}) {
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(leader, code), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        ASSERT_NE(coded.Count(), 0u) << code;
        EXPECT_EQ(PtPartyShown(coded.Ptr()), text);
    }

    struct Step {
        std::string records;
        std::u16string tip;  // empty: none
    } steps[] = {
        {"words 458 9 91 1", u"Kn/Hu20 Ann\nHe7 Bo"},
        {"words 449 9 90 44 0 0", u"Kn/Hu20 Ann\nHu9 Sage (hero)\nHe7 Bo"},
        {"words 446 9 300", u"Kn/Hu20 Ann\nHu9 Sage (hero)\nHe7 Bo\n5 Cy"},
        {"words 458 5 79 1", u"Kn/Hu20 Ann\nHu9 Sage (hero)\nHe7 Bo\n5 Cy"},
        {"words 463 9 91;words 450 9 90 44;words 447 9 300", u""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.records);
        Serve(step.records);
        EXPECT_EQ(FrameHasTip(row), !step.tip.empty());
        if (!step.tip.empty()) {
            EXPECT_EQ(PtPartyShown(PtPartyEntryTipText(9)), step.tip);
        }
    }
}

TEST_F(PtPartyTest, SevenHeroesNumberOneToSevenAndRemovingOneRenumbersTheRest) {
    std::string heroes;
    for (uint32_t i = 0; i < 8; ++i)
        heroes += ";words 449 5 77 " + std::to_string(kHero + i) + " " + std::to_string(i + 1) + " 0";
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0, kParty + heroes);
    CLogCapture log;
    const FrameId roster = MakeRoster();
    const FrameId row = CtlFrameListGetItemFrameId(FrameGetChild(roster, PT_ROSTER_CHILD_PLAYERS),
                                                   static_cast<int32_t>(m_playerId));
    ASSERT_TRUE(row);
    auto slots = [&] {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < 8; ++i)
            if (const FrameId hero = FrameGetChild(row, PT_PLAYER_CHILD_HERO_FIRST + static_cast<int32_t>(kHero + i)))
                out.push_back(PtHeroGetSlot(hero));
            else
                out.push_back(-9);
        return out;
    };
    // The eighth is left out with a log line: a row holds seven.
    EXPECT_EQ(slots(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, -9}));
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PtPlayer: hero agent 208 of player 77 left out, the row holds 7"),
              1);
    // A hero the server adds a second time keeps its one row (in this roster and the view's
    // party window, a line each).
    Serve("words 449 5 77 " + std::to_string(kHero + 1) + " 2 0");
    EXPECT_EQ(slots(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, -9}));
    const std::vector<std::string> again = log.Take(LOG_TYPE_ERROR);
    EXPECT_EQ(std::count(again.begin(), again.end(), "PtPlayer: hero agent 202 of player 77 joined twice"), 2);

    // The commander panel's opening and closing check and uncheck the hero's button.
    const FrameId third = FrameGetChild(row, PT_PLAYER_CHILD_HERO_FIRST + static_cast<int32_t>(kHero + 2));
    const FrameId button = FrameGetChild(third, 1);
    ASSERT_TRUE(button);
    auto checked = [button] {
        uintptr_t on = 0;
        FrameSendMsg(button, CTL_BTN_MSG_GET_CHECKED, nullptr, &on);
        return on;
    };
    const uint32_t agent = kHero + 2, other = kHero + 3;
    FrameBroadcast(UI_MSG_HERO_COMMANDER_OPENED, const_cast<uint32_t*>(&other), nullptr);
    EXPECT_EQ(checked(), 0u);
    FrameBroadcast(UI_MSG_HERO_COMMANDER_OPENED, const_cast<uint32_t*>(&agent), nullptr);
    EXPECT_EQ(checked(), 1u);
    FrameBroadcast(UI_MSG_HERO_COMMANDER_CLOSED, const_cast<uint32_t*>(&agent), nullptr);
    EXPECT_EQ(checked(), 0u);

    // Selecting the second hero, then removing it: a deselection comes first.
    Click(roster, PT_ROSTER_CHILD_PLAYERS, m_playerId, {MEMBER_TYPE_HERO, 1, PtUtilMakeHeroCode(77, kHero + 1)});
    EXPECT_TRUE(Same(Selection(roster), {MEMBER_TYPE_HERO, 1, PtUtilMakeHeroCode(77, kHero + 1)}));
    Serve("words 450 5 77 " + std::to_string(kHero + 1) + " 0");
    EXPECT_EQ(slots(), (std::vector<int32_t>{0, -9, 1, 2, 3, 4, 5, -9}));
    EXPECT_TRUE(Same(Selection(roster), {}));
}

// ---- The window ----------------------------------------------------------------------------

TEST_F(PtPartyTest, InAGameMapOnlyTheRosterAndActingOnTheTargetDoesNothing) {
    SetMap(12, 1);
    EnterGame(12, MISSION_MAP_GAME, 0, 0, kParty);
    ASSERT_TRUE(Window());
    EXPECT_TRUE(FrameGetChild(Window(), PT_FRAME_CHILD_ROSTER));
    EXPECT_FALSE(FrameGetChild(Window(), PT_FRAME_CHILD_FORMATION));
    EXPECT_EQ(Rows(WindowRoster(), PT_ROSTER_CHILD_PLAYERS), (std::vector<uint32_t>{m_playerId, kOther}));
    const FrameId probe = FrameCreate(0, 0, 0, PtPartyProbeProc, nullptr, nullptr);
    (void)probe;
    FrameSendMsg(Window(), PT_FRAME_MSG_ACT_ON_TARGET, nullptr, nullptr);
    EXPECT_EQ(m_heard.searchShows, 0u);
    EXPECT_TRUE(SentIds().empty());
}

// A party change has the character views recount who counts for the party (for the battle
// music and the footsteps heard): the party made the own party counts its other player's
// character, and that player's leaving uncounts it.
TEST_F(PtPartyTest, ThePartyChangesHaveTheCharacterViewsRecountTheirMembers) {
    constexpr uint32_t kOtherAgent = 41;
    SetMap(12, 1);
    StartAgentViews();
    AnswerPartyCount();
    EnterGame(12, MISSION_MAP_GAME, 0, 0,
              OwnCharacter() + ";" + PlayerCharacter(kOtherAgent, kOther, u"Rin") +
                  ";words 465 5;words 458 5 77 1;words 458 5 78 1;words 466 5");
    auto counted = [] {
        const auto* view = static_cast<const IAgentView::CViewChar*>(ManagerFindChar(kOtherAgent));
        return view && (view->m_state2 & AV_CHAR_COUNTED) != 0;
    };
    ASSERT_TRUE(ManagerFindChar(kOtherAgent));
    EXPECT_FALSE(counted()) << "no own party yet";
    Serve("words 433 5 1");
    EXPECT_TRUE(counted());
    Serve("words 463 5 " + std::to_string(kOther));
    EXPECT_FALSE(counted());
}

// In a game map the agents of a mission team join the team's party as the server shows
// them and leave it as they go: the party window lists them among its agents.
TEST_F(PtPartyTest, InAGameMapATeamsAgentsComeAndGoInThePartyWindow) {
    constexpr uint32_t kToken = 4321, kMinion = 400, kStranger = 401;
    SetMap(12, 1);
    // Mission team 428 {party, token, flags, colour, territory, name}: party 5 is that team.
    EnterGame(12, MISSION_MAP_GAME, 0, 0, kParty + ";words 428 5 " + std::to_string(kToken) + " 0 0 0");
    const FrameId roster = WindowRoster();
    ASSERT_TRUE(roster);
    // Character message 169 {agent, team token, class}: shown on the team, or on none.
    Serve("words 169 " + std::to_string(kMinion) + " " + std::to_string(kToken) + " 0;words 169 " +
          std::to_string(kStranger) + " 99 0");
    EXPECT_EQ(Rows(roster, PT_ROSTER_CHILD_AGENTS), (std::vector<uint32_t>{kMinion}));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(roster, PT_ROSTER_CHILD_AGENTS_HEADER)));
    ASSERT_EQ(PartyCliGetMinionCount(5), 1u);
    EXPECT_EQ(*PartyCliGetMinion(5, 0), kMinion);
    // Character message 61: the agent goes, and with it its row.
    Serve("words 61 " + std::to_string(kMinion));
    EXPECT_TRUE(Rows(roster, PT_ROSTER_CHILD_AGENTS).empty());
    EXPECT_EQ(PartyCliGetMinionCount(5), 0u);
}

TEST_F(PtPartyTest, ActingOnTheTargetWithoutOneOpensTheSearchAndConfirmedRemovalsGoOut) {
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0,
              kParty + ";words 446 5 300");
    FrameCreate(0, 0, 0, PtPartyProbeProc, nullptr, nullptr);
    FrameSendMsg(Window(), PT_FRAME_MSG_ACT_ON_TARGET, nullptr, nullptr);
    EXPECT_EQ(m_heard.searchShows, 1u);
    Sent();

    PtConfirmedAction player{PT_ACTION_REMOVE, MEMBER_TYPE_PLAYER, kOther};
    FrameSendMsg(Window(), PT_FRAME_MSG_CONFIRMED, &player, nullptr);
    PtConfirmedAction henchman{PT_ACTION_REMOVE, MEMBER_TYPE_HENCHMAN, kHenchman};
    FrameSendMsg(Window(), PT_FRAME_MSG_CONFIRMED, &henchman, nullptr);
    PtConfirmedAction self{PT_ACTION_REMOVE, MEMBER_TYPE_PLAYER, m_playerId};
    FrameSendMsg(Window(), PT_FRAME_MSG_CONFIRMED, &self, nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{169, kOther}, {168, kHenchman}}));
}

TEST_F(PtPartyTest, TheGameViewAsksTheQuestionAndHandsTheAgreedRemovalBack) {
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0, kParty);
    ASSERT_TRUE(Window());
    Sent();
    PtConfirmRequest request{u"", u"", u"", PT_ACTION_REMOVE, MEMBER_TYPE_PLAYER, kOther};
    FrameNotifyParent(Window(), PT_FRAME_NOTIFY_CONFIRM, &request, nullptr);
    const FrameId question = DialogGetFrame(View(), DLG_PARTY_CONTEXT_MENU);
    ASSERT_TRUE(question);
    EXPECT_TRUE(SentIds().empty());
    // An answer without an action keeps the question open; the agreed one goes out.
    PtConfirmedAction none{PT_ACTION_REMOVE, MEMBER_TYPE_PLAYER, 0};
    FrameNotifyParent(question, 7, &none, nullptr);
    EXPECT_TRUE(DialogGetFrame(View(), DLG_PARTY_CONTEXT_MENU));
    PtConfirmedAction agreed{PT_ACTION_REMOVE, MEMBER_TYPE_PLAYER, kOther};
    FrameNotifyParent(question, 7, &agreed, nullptr);
    EXPECT_FALSE(DialogGetFrame(View(), DLG_PARTY_CONTEXT_MENU));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{169, kOther}}));
}

TEST_F(PtPartyTest, WithoutFormationTheWindowIsSmallAndIgnoresTheTarget) {
    SetMap(kPtPartyMap, kOutpostKind, 0x80000);
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0, kParty);
    ASSERT_TRUE(Window());
    FrameCreate(0, 0, 0, PtPartyProbeProc, nullptr, nullptr);
    FrameSendMsg(Window(), PT_FRAME_MSG_ACT_ON_TARGET, nullptr, nullptr);
    EXPECT_EQ(m_heard.searchShows, 0u);
}

// Party messages of every kind in a scrambled order, with small ids that name the same
// parties, players and agents again and again, while the window and a roster of each kind
// stand: nothing may fail, and the window stays as long as the player has a party.
TEST_F(PtPartyTest, PartyMessagesInAnyOrderLeaveTheWindowStanding) {
    EnterGame(kPtPartyMap, MISSION_MAP_OUTPOST, 0, 0, kParty);
    MakeRoster();
    MakeRoster(ROSTER_STYLE_INCOMING_INVITES_ONLY);
    const uint32_t parties[] = {5, 8, 9};
    const uint32_t small[] = {0, 1, 2, 77, 78, 79, 200, 201, 300};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (uint32_t party : {8u, 9u})
        Serve("words 465 " + std::to_string(party) + ";words 458 " + std::to_string(party) + " 80 1;words 466 " +
              std::to_string(party));
    for (int step = 0; step < 400; ++step) {
        std::string words = "words " + std::to_string(433 + next(52)) + " " + std::to_string(parties[next(3)]);
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (int i = 0; i < 4; ++i) {
            words += ' ';
            words += std::to_string(small[next(9)]);
        }
        Serve(words);
        EXPECT_EQ(Window() != 0, PartyCliGetPlayerParty() != 0) << words;
    }
}

}  // namespace PtPartyTest_cpp
