// The game view's floating dialogs: every row opens and closes, raising and rebuilding,
// hide reasons, placements stored and restored through the preference store, the dialogs
// reopened at entry, the template requests and the closing of NPC and all dialogs.
#include "GmUiTest.h"
#include "UiTest.h"

#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliList.h"
#include "Item/Cli/ItCliApi.h"

#include <set>
#include <string>
#include <vector>

#include "Mission/Cli/MsCliApi.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Const/ConstApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiOps.h"
#include "Ui/Game/GmSelectMission.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmVote.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Game/Templates/TemplatesCode.h"

namespace GmViewDialogTest_cpp {

namespace {

constexpr uint32_t kMap = 11;
// Row numbers in the dialog table; a dialog's child code in the view is GM_VIEW_CHILD_DIALOG_FIRST
// plus this number.
constexpr uint32_t DLG_ATTRIBUTES = 8, DLG_AUTO_TOURN = 9, DLG_FRIENDS = 13;

class GmViewDialogTest : public GmUiTest {
protected:
    // Set in the constructor because the base SetUp, which runs later, starts the archive by it.
    GmViewDialogTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        // After the base SetUp, which opens the server that takes the record, and before a test
        // enters the map.
        SetMap(kMap, 2);
    }
    // 0 when the dialog is closed, which is how the tests tell open from closed.
    FrameId Dialog(uint32_t dialog) const { return DialogGetFrame(View(), dialog); }
    // A null param raises a dialog that is already open; another value makes it anew, so the frame
    // returned may differ from an earlier one.
    FrameId Open(uint32_t dialog, void* param = nullptr) { return GmViewDialogShow(View(), dialog, true, param); }
    static FramePosition Position(FrameId frame) {
        FramePosition position{};
        FrameGetPosition(frame, &position);
        return position;
    }
    // The user's move as the dialog frame reports it.
    static void Moved(FrameId frame, Coord2f at, Coord2f size) {
        // The rectangle is set before the message goes out, since the handler stores the place the
        // frame has at that moment.
        FrameSetRect(frame, at, size);
        FrameId id = frame;
        FrameBroadcast(UI_MSG_DIALOG_PLACEMENT_CHANGED, &id, nullptr);
    }
};

// Compares exactly, without a tolerance: a placement has to come back from the preference store
// unchanged.
bool SamePlace(const FramePosition& a, const FramePosition& b) {
    return a.anchorFlags == b.anchorFlags && a.sx == b.sx && a.sy == b.sy && a.ex == b.ex && a.ey == b.ey;
}

}  // namespace

// What each dialog is opened with (the records live as long as this).
class GmDialogOpenRecords {
public:
    // The mission choice holds arrays, which are filled here with one map and one foe so that the
    // dialog has something to offer.
    GmDialogOpenRecords() {
        m_choices.missions.Append(11u);
        m_choices.foes.Append(GmFoeOption{5, 8, 8});
    }
    // Returns a pointer into this object, or null for a dialog that needs no record. The code,
    // load and save records are shared by two dialogs each and rewritten at each call, so open the
    // dialog before asking for the next one.
    void* For(uint32_t dialog) {
        // The template code dialogs an empty code and name; the template folders their type
        // (load and save also an agent: none here).
        m_code = {0, dialog == 48 ? ACCOUNT_TEMPLATE_TYPE_SKILL : ACCOUNT_TEMPLATE_TYPE_EQUIP, u"", {}, u""};
        // The kinds run against the row numbers: 50 takes 0 and 49 takes 1, and below 53 takes 0
        // and 52 takes 1.
        m_load = {0, dialog == 50 ? 0u : 1u};
        m_save = {dialog == 53 ? 0u : 1u, 0, {}};
        return dialog == 49 || dialog == 50       ? static_cast<void*>(&m_load)
               : dialog == 51                     ? static_cast<void*>(&m_manage)
               : dialog == 52 || dialog == 53     ? static_cast<void*>(&m_save)
               : dialog == DLG_TRADE              ? static_cast<void*>(&m_trade)
               : dialog == 44                     ? static_cast<void*>(&m_capture)
               : dialog == 45                     ? static_cast<void*>(m_place)
               : dialog == 46                     ? static_cast<void*>(&m_tome)
               : dialog == 47 || dialog == 48     ? static_cast<void*>(&m_code)
               : dialog == DLG_NPC_INTERACT       ? static_cast<void*>(&m_npc)
               : dialog == DLG_PARTY_CONTEXT_MENU ? static_cast<void*>(&m_question)
               : dialog == 43                     ? static_cast<void*>(&m_choices)
               : dialog == 7                      ? static_cast<void*>(m_text.data())
               : dialog == 57                     ? static_cast<void*>(&m_vote)
                                                  : nullptr;
    }
    // The trade window needs its trade: player 42, named "Tam".
    static constexpr const char* kTradePartner = "words 88 42 41 0 0 0 0 0x00610054 0x006D";

private:
    // Player 42 must be the one the kTradePartner record names, or the window has no trade to
    // show.
    UiMsgTradeOpened m_trade{0, 42};
    // The skill dialogs need their offers: a boss and a skill, a skill to place, a tome.
    uint32_t m_boss = 42, m_skill = 1, m_place[3] = {1, 0, 0};
    // Points at m_boss and m_skill of this same object, so a copy would still read the original's
    // members.
    CharUiListsView m_capture{1, &m_boss, 1, &m_skill};
    UiMsgItemWords m_tome{{1, 1, 0}};
    // The NPC dialogue its speaker's text, the party question its texts, the mission choice
    // its maps and foes.
    std::u16string m_text = TextEncodeId(8);
    // Takes its pointer from m_text, which therefore has to be declared above it: members are
    // initialised in order of declaration. The same holds for m_question.
    CharUiNoticeShow m_npc{1, 0, m_text.c_str()};
    PtConfirmRequest m_question{m_text.c_str(), m_text.c_str(), m_text.c_str(), 1, 1, 78};
    GmSelectMissionParam m_choices;
    // The announcement its text, the vote its player.
    GmVoteCreate m_vote{0, u"Tam"};
    // The values here are placeholders; For writes the real ones before it hands the record out.
    TemplatesCodeOpen m_code{};
    GmTemplateLoad m_load{};
    uint32_t m_manage = 2;
    TemplatesSaveOpen m_save{};
};

TEST_F(GmViewDialogTest, EveryRowOpensAsItsChildWithTheDialogFrameAndCloses) {
    EnterGame(kMap);
    // Played before the loop, because the trade dialog needs its partner on record when its turn
    // comes. The name's characters are packed two to a word, the first in the low half: 0x00610054
    // is "Ta" and 0x006D is "m" with the terminator.
    Serve(GmDialogOpenRecords::kTradePartner);
    GmDialogOpenRecords records;
    const FrameId view = View();
    for (uint32_t dialog = 0; dialog < GM_DIALOGS; ++dialog) {
        SCOPED_TRACE(dialog);
        const GmDialogRow& row = GmViewDialogRow(dialog);
        const FrameId frame = Open(dialog, records.For(dialog));
        ASSERT_NE(frame, 0u);
        // The code ties a frame to its row, so the attributes dialog, row 8, must stand at
        // GM_VIEW_CHILD_DIALOG_FIRST + 8.
        EXPECT_EQ(FrameGetChildCode(frame), static_cast<int32_t>(GM_VIEW_CHILD_DIALOG_FIRST + dialog));
        // The row's form name must lead to the same frame, as that name is how a form file gives
        // the dialog its place.
        EXPECT_EQ(FrameGetChildByName(view, row.form), frame);
        EXPECT_TRUE(FrameHasClass(frame, UiCtlDlgProc));
        // Closing returns 0, since no frame is left to name.
        EXPECT_EQ(GmViewDialogShow(view, dialog, false, nullptr), 0u);
        EXPECT_EQ(Dialog(dialog), 0u);
        // Closing a closed dialog does nothing.
        EXPECT_EQ(GmViewDialogShow(view, dialog, false, nullptr), 0u);
    }
    // GM_DIALOGS is the first number past the table, so this tries the bound itself.
    EXPECT_FATAL(DialogGetFrame(view, GM_DIALOGS), "dialog < arrsize(s_floatingDialogs)");
    EXPECT_FATAL(GmViewTemplatesDialog(7), "templatesDialog < arrsize(templateToDialogMap)");
    // The seven template dialogs are numbered 0 to 6 and lie in rows 47 to 53, as the two ends
    // show.
    EXPECT_EQ(GmViewTemplatesDialog(0), 47u);
    EXPECT_EQ(GmViewTemplatesDialog(6), 53u);
}

TEST_F(GmViewDialogTest, WithTheProgramsFormsTheWindowsWithoutASizeOfTheirOwnOpenWholeOnTheScreen) {
    // Without their places these opened at the dialog frame's least size (28 x 46 units), and
    // the party search's layout then failed on its empty inside.
    LoadForms();
    EnterGame(kMap);
    GmDialogOpenRecords records;
    // Row numbers for the dialogs this test adds to those named at the top.
    constexpr uint32_t DLG_ANNOUNCEMENT = 7, DLG_DECK_BUILDER = 10, DLG_GUILD = 14, DLG_MAP_WINDOW = 23,
                       DLG_OBSERVE_SELECT = 26, DLG_PARTY_BATTLE = 27, DLG_PARTY_SEARCH = 30;
    const Coord2f screen = FrameGetScreenSize();
    for (const uint32_t dialog : {DLG_ANNOUNCEMENT, DLG_ATTRIBUTES, DLG_AUTO_TOURN, DLG_DECK_BUILDER, DLG_FRIENDS,
                                  DLG_GUILD, DLG_MAP_WINDOW, DLG_OBSERVE_SELECT, DLG_PARTY_BATTLE, DLG_PARTY_SEARCH}) {
        SCOPED_TRACE(dialog);
        const FrameId frame = Open(dialog, records.For(dialog));
        ASSERT_NE(frame, 0u);
        // Lays the window out before it is measured; a layout that fails on an empty inside would
        // do so here.
        Tick();
        FrameRect rect{};
        FrameGetOuterRect(frame, &rect);
        // Well above the least size of 28 x 46 units, so a dialog that missed its place in the
        // forms is caught.
        EXPECT_GE(rect.x1 - rect.x0, 280.0f);
        EXPECT_GE(rect.y1 - rect.y0, 280.0f);
        EXPECT_GE(rect.x0, 0.0f);
        EXPECT_GE(rect.y0, 0.0f);
        // Together with the two lower bounds this keeps the window wholly on the screen.
        EXPECT_LE(rect.x1, screen.x);
        EXPECT_LE(rect.y1, screen.y);
        GmViewDialogShow(View(), dialog, false, nullptr);
    }
}

TEST_F(GmViewDialogTest, WithTheProgramsFormsEveryRowLaysOutAndClosesAndTheCommandersAndListsStandWhole) {
    // The commanders, the minion list, the inventory and the other windows below take no size
    // of their own: without their places they opened at the dialog frame's least size (18 x 33
    // or 28 x 46 units) or across the whole screen.
    constexpr uint32_t DLG_PET_COMMANDERS = 31, PET_COMMANDERS = 8, DLG_QUEST = 40, DLG_SELECT_MISSION = 43,
                       DLG_SKILL_CAPTURE = 44, DLG_SKILL_TOME = 46;
    // The id the 177 record gives the pet, whose owner is agent 40.
    constexpr uint32_t kPet = 44;
    // Eight rows, 31 to 38, one for each pet commander.
    const auto isPetCommander = [](uint32_t dialog) {
        return dialog >= DLG_PET_COMMANDERS && dialog < DLG_PET_COMMANDERS + PET_COMMANDERS;
    };
    // Picks the rows whose size is checked: the agent commanders, which come first in the table,
    // the pet commanders, and the windows listed. The other rows still have to open, survive a
    // tick and close.
    const auto placed = [&](uint32_t dialog) {
        return dialog < DLG_AGENT_COMMANDERS || isPetCommander(dialog) ||
               std::set<uint32_t>{DLG_INVENTORY, DLG_PARTY_MINIONS, DLG_PVP_ITEM_CREATE, DLG_QUEST,
                                  DLG_SELECT_MISSION, DLG_SKILL_CAPTURE, DLG_SKILL_TOME, DLG_VENDOR}
                   .contains(dialog);
    };
    LoadForms();
    EnterGame(kMap);
    // The trade's partner, and a pet of the own agent for the pet commanders (one without a
    // pet closes itself).
    Serve(std::string(GmDialogOpenRecords::kTradePartner) + ";words 177 " + std::to_string(kPet) + " 40");
    GmDialogOpenRecords records;
    const Coord2f screen = FrameGetScreenSize();
    for (uint32_t dialog = 0; dialog < GM_DIALOGS; ++dialog) {
        SCOPED_TRACE(dialog);
        // A pet commander takes the agent's id itself in the pointer parameter, not the address of
        // a record.
        const FrameId frame =
            Open(dialog, isPetCommander(dialog) ? reinterpret_cast<void*>(uintptr_t{kPet}) : records.For(dialog));
        ASSERT_NE(frame, 0u);
        Tick();
        // The same frame must still be there after the tick; a pet commander that found no pet
        // would have closed itself by now.
        ASSERT_EQ(Dialog(dialog), frame);
        if (placed(dialog)) {
            FrameRect rect{};
            FrameGetOuterRect(frame, &rect);
            // The bounds are lower than in the test before, as commanders are small windows. The
            // upper limit of 600 catches a window stretched across the screen.
            EXPECT_GE(rect.x1 - rect.x0, 180.0f);
            EXPECT_LE(rect.x1 - rect.x0, 600.0f);
            EXPECT_GE(rect.y1 - rect.y0, 60.0f);
            EXPECT_GE(rect.x0, 0.0f);
            EXPECT_GE(rect.y0, 0.0f);
            EXPECT_LE(rect.x1, screen.x);
            EXPECT_LE(rect.y1, screen.y);
        }
        EXPECT_EQ(GmViewDialogShow(View(), dialog, false, nullptr), 0u);
        // Gives the closed dialog a tick before the next one opens, and shows that nothing brings
        // it back.
        Tick();
        EXPECT_EQ(Dialog(dialog), 0u);
    }
}

TEST_F(GmViewDialogTest, AnOpenDialogIsRaisedByParamZeroAndRebuiltByAnotherAndToggles) {
    EnterGame(kMap);
    int param = 0;
    // The second param is any address that is not null; the dialog is rebuilt because it was given
    // one.
    const struct {
        void* param;
        bool sameFrame;
    } cases[] = {{nullptr, true}, {&param, false}};
    for (const auto& c : cases) {
        const FrameId first = Open(DLG_FRIENDS);
        const FrameId again = Open(DLG_FRIENDS, c.param);
        EXPECT_EQ(again == first, c.sameFrame);
        EXPECT_EQ(Dialog(DLG_FRIENDS), again);
        // Closed again so that the next case also starts with its first opening.
        GmViewDialogShow(View(), DLG_FRIENDS, false, nullptr);
    }
    // A remembered dialog's window preference follows its toggling.
    const uint32_t pref = GmViewDialogRow(DLG_FRIENDS).pref;
    // Toggling returns the new frame when it opens and 0 when it closes, and the stored visibility
    // changes with it.
    EXPECT_NE(GmViewDialogToggle(View(), DLG_FRIENDS, nullptr), 0u);
    EXPECT_TRUE(PrefIsWindowVisible(pref));
    EXPECT_EQ(GmViewDialogToggle(View(), DLG_FRIENDS, nullptr), 0u);
    EXPECT_FALSE(PrefIsWindowVisible(pref));
    EXPECT_EQ(Dialog(DLG_FRIENDS), 0u);
}

TEST_F(GmViewDialogTest, ADialogOpenedWhileItsChildIsHiddenStartsHiddenAndShowsWhenCleared) {
    EnterGame(kMap);
    const int32_t code = GM_VIEW_CHILD_DIALOG_FIRST + DLG_ATTRIBUTES;
    // The hide reason is set while the dialog has no frame yet, so the view has to keep it by
    // child code and apply it at creation.
    GmViewChildShow(View(), code, false, GM_VIEW_HIDE_WORLD_MAP);
    const FrameId frame = Open(DLG_ATTRIBUTES);
    EXPECT_FALSE(FrameIsShown(frame));
    // Clears the same reason that hid it. With no other reason left the frame shows, without being
    // opened again.
    GmViewChildShow(View(), code, true, GM_VIEW_HIDE_WORLD_MAP);
    EXPECT_TRUE(FrameIsShown(frame));
}

TEST_F(GmViewDialogTest, AMovedDialogStoresItsPlacementInItsWindowPreference) {
    EnterGame(kMap);
    // A bare frame with the party window's control code is enough, because the placement is filed
    // by the child's code and not by what the window does.
    const FrameId party = FrameCreate(View(), 0, CONTROL_PARTY_MAIN, nullptr, nullptr, nullptr);
    const struct {
        // Three ways to a preference: from the dialog's row, by a special case for a row that has
        // none, and for a child that is no dialog.
        FrameId frame;
        uint32_t pref;
    } cases[] = {
        {Open(DLG_ATTRIBUTES), 57},
        {Open(DLG_VENDOR), GM_DIALOG_PREF_VENDOR},  // its row has none
        {party, GM_DIALOG_PREF_PARTY},
    };
    float x = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pref);
        Moved(c.frame, {x, 60}, {200, 150});
        // Moves on for each case, to x = 40, 70 and 100, so a placement filed under another case's
        // preference would not match.
        x += 30;
        PrefWindow stored{};
        PrefGetWindow(c.pref, &stored);
        FramePosition position{};
        // Turns the stored window back into a frame position, the same way a reopened dialog has
        // to read it.
        PrefWindowToFramePosition(stored, &position);
        EXPECT_TRUE(SamePlace(position, Position(c.frame)));
    }
    // A frame that is not the view's own child stores nothing.
    const FrameId stranger = Make(nullptr, nullptr, 0, {0, 0}, {50, 50}, 0, GM_VIEW_CHILD_DIALOG_FIRST + DLG_FRIENDS);
    // This frame has the friends dialog's code but another parent; the code alone must not be
    // enough.
    Moved(stranger, {5, 5}, {50, 50});
    EXPECT_TRUE(PrefIsWindowDefault(GmViewDialogRow(DLG_FRIENDS).pref));
}

TEST_F(GmViewDialogTest, RememberedDialogsReopenAtEntryAtTheirPlaceOnTheNextMap) {
    // Set before either entry, since the view asks for the reopening while it is being entered.
    m_reopenDialogs = true;
    EnterGame(kMap);
    const FrameId attributes = Open(DLG_ATTRIBUTES);
    Moved(attributes, {120, 80}, {260, 190});
    // Copied now, because the frame goes with the view when the game is left.
    const FramePosition moved = Position(attributes);
    Open(DLG_PARTY_MINIONS);
    Open(0);               // an agent commander: remembered, but not reopened
    Open(DLG_AUTO_TOURN);  // not remembered
    // The dialogs go down with the view here without being closed one by one, so the remembered
    // ones stay marked as visible.
    LeaveGame();
    ASSERT_EQ(View(), 0u);

    // The new view reads the preferences the first one left: attributes and minions are marked and
    // come back, at the moved place for the dialog that was moved.
    EnterGame(kMap);
    ASSERT_NE(View(), 0u);
    ASSERT_NE(Dialog(DLG_ATTRIBUTES), 0u);
    EXPECT_TRUE(SamePlace(Position(Dialog(DLG_ATTRIBUTES)), moved));
    EXPECT_NE(Dialog(DLG_PARTY_MINIONS), 0u);
    EXPECT_EQ(Dialog(0), 0u);
    EXPECT_EQ(Dialog(DLG_AUTO_TOURN), 0u);
}

// Opening marks a remembered dialog's preference visible; one never moved still opens at
// its form's place, each time, and nothing is logged.
TEST_F(GmViewDialogTest, ARememberedDialogNeverMovedOpensAtItsFormsPlaceEachTimeQuietly) {
    LoadForms();
    EnterGame(kMap);
    for (const uint32_t dialog : {DLG_ATTRIBUTES, DLG_INVENTORY}) {
        SCOPED_TRACE(dialog);
        // Made anew for each dialog, so a line logged for one is not counted against the other.
        CLogCapture log;
        const FramePosition first = Position(Open(dialog));
        // The flag says that the place comes from the form and not from a stored rectangle.
        EXPECT_TRUE(first.anchorFlags & FRAME_ANCHOR_FORM);
        GmViewDialogShow(View(), dialog, false, nullptr);
        // The preference now exists with its visible mark but holds no placement, and the second
        // opening must still fall back to the form.
        EXPECT_TRUE(SamePlace(Position(Open(dialog)), first));
        EXPECT_TRUE(PrefIsWindowVisible(GmViewDialogRow(dialog).pref));
        // Errors from elsewhere are let through; lines that start with "GmView:" are the view's
        // own complaints about a placement.
        for (const std::string& line : log.Take(LOG_TYPE_ERROR))
            EXPECT_NE(line.rfind("GmView:", 0), 0u) << line;
        GmViewDialogShow(View(), dialog, false, nullptr);
    }
}

TEST_F(GmViewDialogTest, AStoredPlacementThatIsEmptyOrOffScreenOpensAtTheDefaultPlaceLogged) {
    EnterGame(kMap);
    const uint32_t pref = GmViewDialogRow(DLG_ATTRIBUTES).pref;
    // Taken from a real opening with nothing stored, so the test does not depend on what the
    // default place is.
    const FramePosition defaultPlace = Position(Open(DLG_ATTRIBUTES));
    GmViewDialogShow(View(), DLG_ATTRIBUTES, false, nullptr);
    // The first rectangle has equal start and end, so no width or height. The second starts at
    // 9000, past the screen's edge.
    const FramePosition cases[] = {
        {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, 100, 100, 100, 100},     // empty
        {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, 9000, 9000, 9200, 9100},  // beyond the screen
    };
    for (const FramePosition& stored : cases) {
        PrefWindow window{};
        // Converts the frame position into the form in which the store keeps it.
        PrefGetWindowForFrame(pref, stored, &window);
        PrefStoreWindow(pref, window, false);
        // Starts after the bad placement is stored, so the count below covers the opening alone.
        CLogCapture log;
        const FrameId frame = Open(DLG_ATTRIBUTES);
        EXPECT_TRUE(SamePlace(Position(frame), defaultPlace));
        std::vector<std::string> lines;
        for (const std::string& line : log.Take(LOG_TYPE_ERROR))
            if (line.rfind("GmView:", 0) == 0)
                lines.push_back(line);
        // One line for one rejected placement; it has to name the preference, 57 for the
        // attributes dialog.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("window preference 57"), std::string::npos) << lines[0];
        GmViewDialogShow(View(), DLG_ATTRIBUTES, false, nullptr);
    }
}

TEST_F(GmViewDialogTest, TemplateRequestsOpenQueryAndCloseTheirDialogs) {
    EnterGame(kMap);
    auto send = [](uint32_t msgId, void* data) { FrameBroadcast(msgId, data, nullptr); };
    TemplatesCodeOpen code{0, 0, u"", {}, u""};
    send(UI_MSG_TEMPLATE_REQUEST_1BC, &code);
    const FrameId codeSkills = Dialog(48);
    ASSERT_NE(codeSkills, 0u);
    // A code request on an open dialog replaces it, which the changed frame id shows. A load
    // request below keeps the open one.
    send(UI_MSG_TEMPLATE_REQUEST_1BC, &code);  // made anew
    EXPECT_NE(Dialog(48), 0u);
    EXPECT_NE(Dialog(48), codeSkills);

    // The second field picks the dialog: 1 leads to row 49, as it does in GmDialogOpenRecords.
    GmTemplateLoad load{m_playerId, 1};
    send(UI_MSG_TEMPLATE_REQUEST_1B9, &load);
    const FrameId loadEquip = Dialog(49);
    EXPECT_NE(loadEquip, 0u);
    send(UI_MSG_TEMPLATE_REQUEST_1B9, &load);  // already open: kept
    EXPECT_EQ(Dialog(49), loadEquip);

    // The result starts at 7, neither of the two answers, so the 0 below proves that the handler
    // wrote it. Kind 6 stands for row 53.
    GmTemplateKind query{6, 7};
    send(UI_MSG_TEMPLATE_IS_OPEN, &query);
    EXPECT_EQ(query.result, 0u);
    GmTemplateSelect save{0, m_playerId};
    // A save request with 0 in its first field opens row 53, the dialog the query asks about.
    send(UI_MSG_TEMPLATE_REQUEST_1BB, &save);
    send(UI_MSG_TEMPLATE_IS_OPEN, &query);
    EXPECT_EQ(query.result, 1u);
    GmTemplateKind close{6, 0};
    send(UI_MSG_TEMPLATE_CLOSE, &close);
    EXPECT_EQ(Dialog(53), 0u);
    // Closing by message needs an open dialog and stops the program otherwise, unlike
    // GmViewDialogShow, which lets a second close pass.
    EXPECT_FATAL(send(UI_MSG_TEMPLATE_CLOSE, &close), "DialogGetFrame(frame, dialog)");

    send(UI_MSG_TEMPLATE_REQUEST_1BA, nullptr);
    EXPECT_NE(Dialog(DLG_TEMPLATES_MANAGE), 0u);
    // The manager is not made twice: asking for it while it is open is fatal, so a sender has to
    // check first.
    EXPECT_FATAL(send(UI_MSG_TEMPLATE_REQUEST_1BA, nullptr), "!DialogGetFrame(frame, DLG_TEMPLATES_MANAGE)");
    TemplatesCodeOpen bad{0, 2, u"", {}, u""};
    EXPECT_FATAL(send(UI_MSG_TEMPLATE_REQUEST_1BC, &bad), "selector == 0 || selector == 1");

    // In a game map no template is loaded.
    LeaveGame();
    // Another entry on the same map, now as a game map. The load request sent in the outpost is
    // sent again unchanged, so the map kind alone explains why no dialog opens.
    EnterGame(kMap, MISSION_MAP_GAME);
    send(UI_MSG_TEMPLATE_REQUEST_1B9, &load);
    EXPECT_EQ(Dialog(49), 0u);
}

TEST_F(GmViewDialogTest, ClosingKeepsCollapsedDialogsAndTheTradeAndEscapeKeepsTheMinions) {
    EnterGame(kMap);
    // The NPC dialogue and the party question with their create records.
    const std::u16string text = TextEncodeId(8);
    CharUiNoticeShow npc{1, 0, text.c_str()};
    PtConfirmRequest question{text.c_str(), text.c_str(), text.c_str(), 1, 1, 78};
    Open(DLG_NPC_INTERACT, &npc);
    Open(DLG_PARTY_CONTEXT_MENU, &question);
    for (uint32_t dialog : {DLG_NPC_MERCHANT, DLG_ATTRIBUTES})
        Open(dialog);
    // Takes the NPC dialogue, the merchant and the party question, and leaves the player's own
    // attributes window alone.
    GmViewCloseNpcDialogs(View());
    EXPECT_EQ(Dialog(DLG_NPC_INTERACT), 0u);
    EXPECT_EQ(Dialog(DLG_PARTY_CONTEXT_MENU), 0u);
    EXPECT_EQ(Dialog(DLG_NPC_MERCHANT), 0u);
    EXPECT_NE(Dialog(DLG_ATTRIBUTES), 0u);

    // The trade has to be on record before its window opens; 42 is the partner in the record and
    // in the parameter below.
    Serve("words 88 42 41 0 0 0 0 0x00610054 0x006D");
    UiMsgTradeOpened trade{0, 42};
    for (uint32_t dialog : {DLG_FRIENDS, DLG_TRADE, DLG_PARTY_MINIONS})
        Open(dialog, dialog == DLG_TRADE ? &trade : nullptr);
    // Reads the place, adds the flag and writes it back, which collapses the dialog where it
    // stands.
    FramePosition collapsed = Position(Dialog(DLG_FRIENDS));
    collapsed.anchorFlags |= FRAME_ANCHOR_TOGGLED;
    FrameSetPosition(Dialog(DLG_FRIENDS), collapsed);

    // With true the minion list is kept as well. The result says whether something was closed,
    // here the attributes dialog.
    EXPECT_TRUE(GmViewCloseDialogs(View(), true));
    EXPECT_EQ(Dialog(DLG_ATTRIBUTES), 0u);
    EXPECT_NE(Dialog(DLG_FRIENDS), 0u);
    EXPECT_NE(Dialog(DLG_TRADE), 0u);
    EXPECT_NE(Dialog(DLG_PARTY_MINIONS), 0u);
    // With false the minion list goes too, so this call also has something to close.
    EXPECT_TRUE(GmViewCloseDialogs(View(), false));
    EXPECT_EQ(Dialog(DLG_PARTY_MINIONS), 0u);
    // Nothing is left that may be closed: the collapsed dialog and the trade are passed over and
    // do not count.
    EXPECT_FALSE(GmViewCloseDialogs(View(), false));
}

// A dialog's title bar shows its title and the name of the key that toggles it (none for a
// dialog without a key); its collapse button is there only while "DialogPinning" is on and
// the dialog has a window preference to keep the collapsed state in.
TEST_F(GmViewDialogTest, TheTitleBarNamesTheDialogAndItsKeyAndPinningGivesItsCollapseButton) {
    GmDialogOpenRecords records;
    constexpr uint32_t kQuest = 40, kQuestKey = 142, kFeatBoard = 12, kAnnouncement = 7;
    LoadForms();
    // The titles are compared as decoded text, so the strings must come from the real files.
    UiTestTextUseStringFiles();
    // Without the default key map the quest dialog's action has no key to name in the title bar.
    FrameSetKeyRemapTable(KEYS, ConstKeyGetDefaultMap());
    EnterGame(kMap);
    // Decoding may finish later, when the string file has been read. The callback writes into the
    // local text, and the loop pumps files and text up to eight times until the starting value is
    // replaced. That value is not empty because an empty text is a valid answer.
    const auto decoded = [](const std::u16string& coded) {
        std::u16string text = u"(not decoded)";
        TextDecode(coded.c_str(),
                   [](void* param, const char16_t* t) { *static_cast<std::u16string*>(param) = t ? t : u""; }, &text);
        for (int i = 0; i < 8 && text == u"(not decoded)"; ++i) {
            WaitFilesIdle(1);
            TextUpdate(300);
        }
        return text;
    };
    uint32_t index = 0, key = 0;
    // Takes the first key bound to the action, starting from index 0.
    ASSERT_TRUE(FrameEnumRemappedKeys(kQuestKey, &index, &key));
    const std::u16string questTitle = decoded(TextEncodeId(1116)), questKey = decoded(ConstKeyGetName(key));
    ASSERT_FALSE(questTitle.empty());
    ASSERT_FALSE(questKey.empty());
    // The collapse button's place in a titled dialog's button row, left of the close button.
    const auto collapses = [](FrameId dialog) {
        // Measured from the top right corner with y upwards: for a dialog whose right edge is at
        // 400 and top at 300 the point is (366, 290).
        FrameRect r{};
        FrameGetOuterRect(dialog, &r);
        // The hit test names the part under the point, so a missing button gives some other
        // answer.
        return FrRectHitTest(FrameFromId(dialog), Coord2f{r.x1 - 34, r.y1 - 10}) == FRAME_NC_TOGGLE;
    };
    // The quest dialog appears twice with the flag alone changed, so its collapse button must
    // follow the flag. The feat board and the announcement have the flag on and still get none,
    // for want of a window preference.
    const struct {
        uint32_t dialog, pinning;
        std::u16string title, key;
        bool collapse;
    } cases[] = {
        {kQuest, 1, questTitle, questKey, true},
        {kQuest, 0, questTitle, questKey, false},
        {kFeatBoard, 1, u"", u"", false},  // no window preference
        {kAnnouncement, 1, decoded(TextEncodeId(823)), u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dialog " << c.dialog << " pinning " << c.pinning);
        // Set before the dialog opens, so that its title bar is built under this setting.
        UiGetOps()->prefSetFlag(PREF_FLAG_DIALOG_PINNING, c.pinning);
        const FrameId dialog = Open(c.dialog, records.For(c.dialog));
        ASSERT_NE(dialog, 0u);
        // Title and key name are decoded while the program runs on, so the frames, the file reads
        // and the text are each moved along for eight rounds before the title bar is read.
        for (int i = 0; i < 8; ++i) {
            Tick();
            WaitFilesIdle(1);
            TextUpdate(300);
        }
        EXPECT_EQ(std::u16string(FrameGetTitle(dialog)), c.title);
        EXPECT_EQ(std::u16string(FrameGetHotkeyText(dialog)), c.key);
        EXPECT_EQ(collapses(dialog), c.collapse);
        // Closed so that the quest dialog's second case builds a new title bar instead of raising
        // the old one.
        GmViewDialogShow(View(), c.dialog, false, nullptr);
    }
}

}  // namespace GmViewDialogTest_cpp
