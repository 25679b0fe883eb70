// The formation panel of the party window in an outpost, its buttons and join panel, the
// add-hero list, the assist mark and the redirect panel, over the test game server: the
// party and character clients take the scripted messages as the program does, and every
// request is read back at the server end.
#include "../../GmUiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmView.h"
#include "fakes/TestFont.h"
#include "Ui/Game/Party/PtAddHero.h"
#include "Ui/Game/Party/PtAssistButton.h"
#include "Ui/Game/Party/PtButtons.h"
#include "Ui/Game/Party/PtFormation.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Game/Party/PtJoin.h"
#include "Ui/Game/Party/PtPlayer.h"
#include "Ui/Game/Party/PtRedirect.h"
#include "Ui/Game/Party/PtRoster.h"
#include "Ui/Game/Party/PtUtil.h"

namespace PtFormationTest_cpp {

namespace {

constexpr uint32_t kPtFormationMap = 11;
// A kind of map whose outposts offer the enter button.
constexpr uint32_t kOutpostKind = 1;
constexpr uint32_t kOther = 78;
// Party 5 with the player (77) and player 78, the own party with the player leading.
const std::string kPtFormationParty = "words 465 5;words 458 5 77 1;words 458 5 78 1;words 466 5;words 433 5 1";
// The own character (agent 40 of player 77) and player 79's character (agent 41; the
// player id is the low bits of its kind word).
const std::string kAgents =
    "msg 31 100000;msg 32 40 0x3000004d 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 "
    "0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1;"
    "msg 32 41 0x3000004f 1 1 300.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 "
    "0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 79 41";

uint32_t s_now = 5000;
uint32_t Now() {
    return s_now;
}

class PtFormationTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        PtFormationSetClock(Now);
        s_now = 5000;
        // A mission outpost: parties of up to 8 (6 recommended), up to 8 players.
        SetMap(kPtFormationMap, kOutpostKind);
        SetMapWord(kPtFormationMap, 6, 6);
        SetMapWord(kPtFormationMap, 7, 8);
        SetMapWord(kPtFormationMap, 9, 8);
    }
    void TearDown() override {
        PtFormationSetClock(nullptr);
        GmUiTest::TearDown();
    }
    void Enter(const std::string& seed = "") {
        EnterGame(kPtFormationMap, MISSION_MAP_OUTPOST, 0, 0, kPtFormationParty + (seed.empty() ? "" : ";" + seed));
        ASSERT_TRUE(Panel());
        Sent();
    }
    FrameId Window() const { return ViewChild(CONTROL_PARTY_MAIN); }
    FrameId Panel() const { return Window() ? FrameGetChild(Window(), PT_FRAME_CHILD_FORMATION) : 0; }
    FrameId Child(int32_t code) const { return FrameGetChild(Panel(), code); }
    FrameId Invite(int32_t code) const { return FrameGetChild(Child(PT_FORMATION_CHILD_INVITE_AREA), code); }
    FrameId Join(int32_t code) const { return FrameGetChild(Child(PT_FORMATION_CHILD_JOIN), code); }
    uintptr_t Pending() const {
        uintptr_t pending = 0;
        FrameSendMsg(Panel(), PT_FORMATION_MSG_GET_PENDING, nullptr, &pending);
        return pending;
    }
    static void Click(FrameId button) { FrameSendMsg(button, CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    static uintptr_t Tip(FrameId button) {
        uintptr_t tip = 0;
        FrameSendMsg(button, PT_BUTTON_MSG_GET_TIP, nullptr, &tip);
        return tip;
    }
    void PressInvite() { FrameSendMsg(Invite(PT_INVITE_CHILD_BUTTON), PT_BUTTON_MSG_PRESS, nullptr, nullptr); }
    // The own row's assist button and its image.
    FrameId PlayerRow(uint32_t player) const {
        const FrameId view = Invite(PT_INVITE_CHILD_VIEW);
        const FrameId roster = view ? CtlViewGetPage(view) : 0;
        return roster ? CtlFrameListGetItemFrameId(FrameGetChild(roster, PT_ROSTER_CHILD_PLAYERS),
                                                   static_cast<int32_t>(player))
                      : 0;
    }
};

// ---- The invite area -------------------------------------------------------------------------

TEST_F(PtFormationTest, AnInvitePressWithinASecondSendsNothingAndATypedNameWinsOverTheTarget) {
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    AvInitAll();
    Enter(kAgents);
    AvSelectSetTarget(41);
    Tick();
    ASSERT_EQ(AvSelectGetTarget(), 41u);
    const FrameId name = Invite(PT_INVITE_CHILD_NAME);
    ASSERT_TRUE(FrameIsShown(Invite(PT_INVITE_CHILD_BUTTON)));
    EXPECT_TRUE(FrameIsEnabled(Invite(PT_INVITE_CHILD_BUTTON)));

    struct Step {
        uint32_t at;
        const char16_t* typed;
        std::vector<uint32_t> sent;
    };
    const Step steps[] = {
        {5000, u"", {160, 79}},   // the targeted player
        {5999, u"", {}},          // within the second: nothing
        {6000, u"Rin", {161}},    // a typed name wins over the target
        {6500, u"Rin", {}},
        {7000, u"", {160, 79}},
    };
    for (const Step& s : steps) {
        s_now = s.at;
        CtlEditSetText(name, s.typed);
        PressInvite();
        const auto sent = Sent();
        EXPECT_EQ(sent.size(), s.sent.empty() ? 0u : 1u) << s.at;
        // The id and, for the invitation of a player, the player.
        std::vector<uint32_t> got;
        if (!sent.empty())
            got.assign(sent[0].begin(), sent[0].begin() + std::min(sent[0].size(), s.sent.size()));
        EXPECT_EQ(got, s.sent) << s.at;
    }
    // A player already in the party cannot be invited: no target, and the button waits
    // for a name.
    Serve("words 458 5 79 1");
    CtlEditSetText(name, u"");
    AvSelectSetTarget(41);
    Tick();
    EXPECT_FALSE(FrameIsEnabled(Invite(PT_INVITE_CHILD_BUTTON)));
    s_now = 9000;
    PressInvite();
    EXPECT_TRUE(SentIds().empty());
    LeaveGame();
    AvShutdownAll();
    MapUnload();
}

// ---- The enter button ------------------------------------------------------------------------

TEST_F(PtFormationTest, ASmallPartyIsAskedFirstAndThePendingBitsHoldTheButtonUntilAnAnswer) {
    SetMapWord(kPtFormationMap, 4, 0x100);
    Enter();
    const FrameId enter = Child(PT_FORMATION_CHILD_ENTER);
    ASSERT_TRUE(enter);
    EXPECT_TRUE(FrameIsShown(enter));
    Click(enter);
    // Two members, six recommended: the question comes first.
    const FrameId box = Child(PT_FORMATION_CHILD_SIZE_BOX);
    ASSERT_TRUE(box);
    EXPECT_TRUE(SentIds().empty());
    FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{165, 1}}));
    EXPECT_EQ(Pending(), PT_FORMATION_PENDING_LEADER);
    EXPECT_FALSE(FrameIsEnabled(enter));

    // Each answer clears the leader bit; the busy bit waits for the window's message.
    struct Answer {
        const char* what;
        std::string server;
        uintptr_t pending;
    };
    const Answer answers[] = {
        {"notice", "words 442 0 0", 0},
        {"enter list", "words 470 0 0", PT_FORMATION_PENDING_BUSY},
    };
    for (const Answer& a : answers) {
        // The server's mode message ends the party client's own wait for the enter request.
        Serve("words 472 0 0");
        FrameSendMsg(Panel(), PT_FORMATION_MSG_BUSY, nullptr, nullptr);
        Click(enter);
        FrameNotifyParent(Child(PT_FORMATION_CHILD_SIZE_BOX), DLG_MSG_NOTIFY_YES, nullptr, nullptr);
        EXPECT_EQ(Pending(), PT_FORMATION_PENDING_LEADER) << a.what;
        Serve(a.server);
        EXPECT_EQ(Pending(), a.pending) << a.what;
        EXPECT_EQ(FrameIsEnabled(enter), a.pending == 0) << a.what;
    }
    FrameSendMsg(Panel(), PT_FORMATION_MSG_BUSY, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(enter));

    // A party of the recommended size enters at once.
    Serve("words 472 0 0;words 458 5 79 1;words 458 5 80 1;words 458 5 81 1;words 458 5 82 1");
    FrameDestroy(Child(PT_FORMATION_CHILD_SIZE_BOX));
    Sent();
    Click(enter);
    EXPECT_FALSE(Child(PT_FORMATION_CHILD_SIZE_BOX));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{165, 1}}));
}

TEST_F(PtFormationTest, OnBattleOutpostsTheEnterButtonTogglesTheLeaderMode) {
    for (uint32_t kind : {4u, 15u}) {
        SetMap(kPtFormationMap, kind);
        Enter();
        const FrameId enter = Child(PT_FORMATION_CHILD_ENTER);
        ASSERT_TRUE(enter) << kind;
        Click(enter);
        EXPECT_EQ(SentIds(), (std::vector<uint32_t>{152})) << kind;
        // The server puts the leader mode on, which locks the party: the button hides until
        // the mode goes off, and pressed meanwhile (as a battle chosen on the status display
        // does) it switches the mode off.
        Serve("words 440");
        EXPECT_FALSE(FrameIsShown(enter)) << kind;
        Click(enter);
        EXPECT_EQ(SentIds(), (std::vector<uint32_t>{153})) << kind;
        Serve("words 441");
        EXPECT_TRUE(FrameIsShown(enter)) << kind;
        LeaveGame();
    }
}

TEST_F(PtFormationTest, ALockHidesEnterSearchAndInviteControlsUntilUnlocked) {
    Enter();
    const FrameId controls[] = {Child(PT_FORMATION_CHILD_ENTER), Invite(PT_INVITE_CHILD_BUTTON),
                                Invite(PT_INVITE_CHILD_NAME), Child(PT_FORMATION_CHILD_REMOVE),
                                Child(PT_FORMATION_CHILD_LEAVE)};
    const FrameId search = Child(PT_FORMATION_CHILD_SEARCH);
    for (FrameId c : controls)
        EXPECT_TRUE(FrameIsShown(c));
    Serve("words 472 1 0");
    ASSERT_TRUE(PartyCliIsLocked());
    for (FrameId c : controls)
        EXPECT_FALSE(FrameIsShown(c));
    if (search) {
        EXPECT_FALSE(FrameIsShown(search));
    }
    Serve("words 472 0 0");
    for (FrameId c : controls)
        EXPECT_TRUE(FrameIsShown(c));
    if (search) {
        EXPECT_TRUE(FrameIsShown(search));
    }
}

TEST_F(PtFormationTest, ARequestResultShowsItsTextToTheLeaderAndAnEmptyOneOnlyALogLine) {
    Enter();
    CLogCapture log;
    UiMsgPartyActionResult empty{43, 1, u""};
    FrameBroadcast(UI_MSG_PARTY_REQUEST_RESULT, &empty, nullptr);
    EXPECT_FALSE(Child(PT_FORMATION_CHILD_RESULT_BOX));
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PtFormation: request result 43 without a text, no box shown"), 1);
    // The party client's own refusals (kind 8) show nothing either.
    UiMsgPartyActionResult own{43, 8, u"Refused"};
    FrameBroadcast(UI_MSG_PARTY_REQUEST_RESULT, &own, nullptr);
    EXPECT_FALSE(Child(PT_FORMATION_CHILD_RESULT_BOX));
    UiMsgPartyActionResult shown{43, 1, u"Refused"};
    FrameBroadcast(UI_MSG_PARTY_REQUEST_RESULT, &shown, nullptr);
    const FrameId box = Child(PT_FORMATION_CHILD_RESULT_BOX);
    ASSERT_TRUE(box);
    // Confirming it enters without the flag.
    FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{165, 0}}));
}

// ---- The party buttons -----------------------------------------------------------------------

TEST_F(PtFormationTest, TheRemoveButtonFollowsTheSelectionAndTheLeaveButtonDismissesTheHeroes) {
    Enter("words 446 5 300");
    const FrameId remove = Child(PT_FORMATION_CHILD_REMOVE);
    EXPECT_FALSE(FrameIsEnabled(remove));
    EXPECT_EQ(Tip(remove), 1209u);
    struct Case {
        const char* what;
        uint32_t leader;
        PtSelection selection;
        bool enabled;
        uintptr_t tip;
    };
    const Case cases[] = {
        {"other player, leading", 1, {MEMBER_TYPE_PLAYER, 1, kOther}, true, 1209},
        {"own row, leading", 1, {MEMBER_TYPE_PLAYER, 1, 77}, false, 1209},
        {"other player, not leading", 0, {MEMBER_TYPE_PLAYER, 1, kOther}, false, 51806},
        {"another's hero", 1, {MEMBER_TYPE_HERO, 1, PtUtilMakeHeroCode(kOther, 202)}, false, 51805},
        {"sent invitation", 1, {MEMBER_TYPE_INVITE_OUT, 1, 9}, true, 1211},
        {"nothing", 1, {MEMBER_TYPE_PLAYER, 0, kOther}, false, 1209},
    };
    for (const Case& c : cases) {
        Serve("words 457 " + std::to_string(c.leader));
        FrameSendMsg(remove, PT_BUTTON_MSG_SELECTION, const_cast<PtSelection*>(&c.selection), nullptr);
        EXPECT_EQ(FrameIsEnabled(remove), c.enabled) << c.what;
        EXPECT_EQ(Tip(remove), c.tip) << c.what;
    }
    // Pressing with a henchman selected removes it and forgets the selection.
    Serve("words 457 1");
    PtSelection henchman{MEMBER_TYPE_HENCHMAN, 1, 300};
    FrameSendMsg(remove, PT_BUTTON_MSG_SELECTION, &henchman, nullptr);
    FrameSendMsg(remove, PT_BUTTON_MSG_PRESS, nullptr, nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{168, 300}}));
    EXPECT_FALSE(FrameIsEnabled(remove));

    // Leaving also dismisses every hero of the player (hero id 38 names them all).
    const FrameId leave = Child(PT_FORMATION_CHILD_LEAVE);
    EXPECT_TRUE(FrameIsShown(leave));
    FrameSendMsg(leave, PT_BUTTON_MSG_PRESS, nullptr, nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{162}, {31, 38}}));
}

TEST_F(PtFormationTest, TheLeaveButtonShowsFromTwoMembersOfAnyKind) {
    EnterGame(kPtFormationMap, MISSION_MAP_OUTPOST, 0, 0, "words 465 5;words 458 5 77 1;words 466 5;words 433 5 1");
    ASSERT_TRUE(Panel());
    const FrameId leave = Child(PT_FORMATION_CHILD_LEAVE);
    EXPECT_FALSE(FrameIsShown(leave));
    Serve("words 446 5 300");
    EXPECT_TRUE(FrameIsShown(leave));
    Serve("words 447 5 300");
    EXPECT_FALSE(FrameIsShown(leave));
    Serve("words 449 5 77 201 1 0");
    EXPECT_TRUE(FrameIsShown(leave));
}

TEST_F(PtFormationTest, TheModeRowShowsTheCurrentModeActiveAndSendsTheChosenMode) {
    Enter();
    EXPECT_FALSE(Child(PT_FORMATION_CHILD_MODE_ROW));
    CharCliPartyFormationSet(1);
    const FrameId row = Child(PT_FORMATION_CHILD_MODE_ROW);
    ASSERT_TRUE(row);
    struct Case {
        const char* what;
        std::string server;
        uint32_t normal, alt;
    };
    const Case cases[] = {
        {"normal, leading", "words 445 0;words 457 1", 1, 3},
        {"hard, leading", "words 445 1", 0, 4},
        {"hard, not leading", "words 457 0", 2, 4},
        {"normal, not leading", "words 445 0", 1, 5},
    };
    for (const Case& c : cases) {
        Serve(c.server);
        EXPECT_EQ(PtModeButtonImage(0), c.normal) << c.what;
        EXPECT_EQ(PtModeButtonImage(1), c.alt) << c.what;
    }
    EXPECT_FALSE(FrameIsEnabled(row));
    Serve("words 457 1");
    EXPECT_TRUE(FrameIsEnabled(row));
    Sent();
    FrameMouseMsg down{0, 0, 1, 1, 1, 1, 0};
    FrMsgSend(FrameFromId(FrameGetChild(row, 0)), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{155}));
    CharCliPartyFormationSet(0);
    EXPECT_FALSE(Child(PT_FORMATION_CHILD_MODE_ROW));
}

// ---- The join panel --------------------------------------------------------------------------

TEST_F(PtFormationTest, TheLeaderAnswersTheSelectedInvitationOnceUntilTheSelectionChanges) {
    Enter("words 465 8;words 458 8 80 1;words 466 8;words 465 9;words 458 9 90 1;words 466 9");
    EXPECT_FALSE(FrameIsShown(Child(PT_FORMATION_CHILD_JOIN)));
    Serve("words 452 8;words 452 9");
    EXPECT_TRUE(FrameIsShown(Child(PT_FORMATION_CHILD_JOIN)));
    EXPECT_TRUE(FrameIsShown(Child(PT_FORMATION_CHILD_DIVIDER)));
    uintptr_t placement = 0;
    FrameSendMsg(Panel(), PT_FORMATION_MSG_PLACEMENT, nullptr, &placement);
    EXPECT_EQ(placement, 4u);

    const FrameId accept = Join(PT_JOIN_CHILD_ACCEPT), decline = Join(PT_JOIN_CHILD_DECLINE);
    EXPECT_TRUE(FrameIsEnabled(accept));
    Click(accept);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{156, 8}}));
    EXPECT_FALSE(FrameIsEnabled(accept));
    EXPECT_FALSE(FrameIsEnabled(decline));
    Click(accept);
    EXPECT_TRUE(SentIds().empty());

    // Another selection enables them again.
    const FrameId roster = CtlViewGetPage(Join(PT_JOIN_CHILD_VIEW));
    const FrameId row = CtlFrameListGetItemFrameId(FrameGetChild(roster, PT_ROSTER_CHILD_INVITES_IN), 9);
    ASSERT_TRUE(row);
    PtSelection nine{MEMBER_TYPE_INVITE_IN, 1, 9};
    FrameNotifyParent(row, PT_NOTIFY_SELECTION, &nine, nullptr);
    EXPECT_TRUE(FrameIsEnabled(decline));
    Click(decline);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{158, 9}}));

    // A member who does not lead sees the invitations without buttons.
    Serve("words 457 0");
    EXPECT_FALSE(FrameIsShown(accept));
    EXPECT_FALSE(FrameIsShown(decline));
}

// ---- The add-hero list -----------------------------------------------------------------------

TEST_F(PtFormationTest, TheAddHeroListGroupsThePoolByProfessionAndChoosingSendsTheHero) {
    Enter();
    const FrameId row = PlayerRow(77);
    ASSERT_TRUE(row);
    const FrameId control = FrameGetChild(row, PT_PLAYER_CHILD_HERO_ADD);
    // Without heroes in the pool there is no control; with heroes all active, only the
    // first entry.
    EXPECT_FALSE(control);
    auto entries = [row] {
        const FrameId list = FrameGetChild(FrameGetChild(row, PT_PLAYER_CHILD_HERO_ADD), PT_ADD_HERO_CHILD_LIST);
        std::vector<uintptr_t> data;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            data.push_back(CtlDropListGetItemData(list, i));
        return data;
    };
    // Hero 11 (profession 1) active in the party: only the first entry.
    Serve("words 114 11 10 1");
    Serve("msg 32 50 0x20000001 1 1 1.0 1.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 0.0 0.0 0.0 0 0 0.0 "
          "0.0 0;words 113 11 50 0 1");
    const FrameId add = FrameGetChild(row, PT_PLAYER_CHILD_HERO_ADD);
    ASSERT_TRUE(add);
    EXPECT_EQ(entries(), (std::vector<uintptr_t>{0}));
    // Hero 3 (profession 4), hero 5 (profession 2), hero 7 (profession 4, disabled) and
    // hero 9 (profession 0: never listed) join the pool.
    Serve("words 114 3 10 4 1;words 114 5 10 2 0;words 114 7 10 4 0 0 0 0 1;words 114 9 10 0");
    EXPECT_EQ(entries(), (std::vector<uintptr_t>{0, 5, 3, 7}));
    const FrameId list = FrameGetChild(add, PT_ADD_HERO_CHILD_LIST);
    EXPECT_TRUE(FrameIsShown(list));

    Sent();
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, PtWord(1), nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{30, 5}}));
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, PtWord(0), nullptr);
    EXPECT_TRUE(SentIds().empty());
}

// ---- The assist mark -------------------------------------------------------------------------

TEST_F(PtFormationTest, TheAssistMarkFollowsTheLatestCaller) {
    Enter();
    auto image = [this](uint32_t player) {
        const FrameId assist = FrameGetChild(PlayerRow(player), PT_PLAYER_CHILD_ASSIST);
        uintptr_t index = 0;
        FrameSendMsg(assist, PT_ASSIST_MSG_GET_IMAGE, nullptr, &index);
        return index & 2;
    };
    PartyCliSetCalledTarget(77, 300);
    EXPECT_EQ(image(77), 2u);
    PartyCliSetCalledTarget(kOther, 301);
    EXPECT_EQ(image(77), 0u);
    EXPECT_EQ(image(kOther), 2u);
    // The latest caller's target cleared: the one before becomes the latest again.
    PartyCliSetCalledTarget(kOther, 0);
    EXPECT_EQ(image(77), 2u);

    struct Key {
        bool latest;
        const char16_t* text;
        bool shown;
    };
    for (const Key& k : {Key{true, u"Q", true}, Key{true, u"F1", true}, Key{true, u"F10", false},
                         Key{true, u"", false}, Key{false, u"Q", false}})
        EXPECT_EQ(PtAssistShowsKeyText(k.latest, k.text), k.shown);
}

// The assist mark grows by a tenth on every side while the mouse is over it.
TEST_F(PtFormationTest, TheAssistMarkGrowsUnderTheMouse) {
    Enter();
    PartyCliSetCalledTarget(77, 300);
    const FrameId assist = FrameGetChild(PlayerRow(77), PT_PLAYER_CHILD_ASSIST);
    ASSERT_NE(assist, 0u);
    FrameShow(assist, 1);
    Tick();
    // The widest picture the button draws (the mark; a key text is narrower).
    const auto markWidth = [assist] {
        float widest = 0;
        for (uint32_t layer = 0; layer < 8; ++layer)
            for (HGrModel model : Models(assist, layer))
                if (!TestFontFindModel(model)) {
                    const FrameRect r = QuadOf(model).rect;
                    widest = std::max(widest, r.x1 - r.x0);
                }
        return widest;
    };
    FrameRect rect{};
    FrameGetOuterRect(assist, &rect);
    ASSERT_GT(rect.x1 - rect.x0, 0);
    const float plain = markWidth();
    EXPECT_FLOAT_EQ(plain, rect.x1 - rect.x0);
    Move((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    Tick();
    EXPECT_TRUE(FrameIsHovered(assist));
    EXPECT_FLOAT_EQ(markWidth(), plain * 1.2f);
    Move(rect.x1 + 200, rect.y1 + 200);
    Tick();
    EXPECT_FLOAT_EQ(markWidth(), plain);
}

// ---- The redirect panel ----------------------------------------------------------------------

TEST_F(PtFormationTest, TheRedirectButtonIsTheLeadersAndSendsOneRequestWhileItIsPending) {
    Enter("words 471");
    const FrameId panel = FrameCreate(View(), 0, 100, PtRedirectProc, nullptr, u"DlgRedirect");
    const FrameId button = FrameGetChild(panel, PT_REDIRECT_CHILD_BUTTON);
    EXPECT_TRUE(FrameIsShown(button));
    Click(button);
    Click(button);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{167}));
    Serve("words 457 0");
    EXPECT_FALSE(FrameIsShown(button));
    Serve("words 457 1");
    EXPECT_TRUE(FrameIsShown(button));
    FrameDestroy(panel);
}

}  // namespace

}  // namespace PtFormationTest_cpp
