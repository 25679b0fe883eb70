// The quest log, the task tracker and the status clock as the game view makes them, over the
// character client seeded through the game server's quest and objective messages: groups
// and their order, the selection and the active quest, abandoning after a confirmation,
// the task lines of a quest, the tracker's lines and icon side, and the clock's modes.
#include "GmUiTest.h"
#include "UiTest.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/ChCliQuest.h"
#include "Const/ConstApi.h"
#include "Download/FeatureToggle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/CodedText.h"
#include "Support/LogCapture.h"
#include "Support/MsgRecord.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Quest/QuestList.h"
#include "Ui/Game/Quest/QuestLog.h"
#include "Ui/Game/Quest/QuestTask.h"
#include "Ui/Game/Quest/QuestTaskTracker.h"
#include "Ui/Game/StClock.h"

namespace GmQuestTest_cpp {

namespace {

// Feeds quest and objective records to the client as the game server would, then looks at the
// frames the view built from them and at the messages the client sent back. The log, the tracker
// and the clock are reached through the game view, so a test enters a game before it looks for
// them. Play runs a frame after each record, which lets the interface catch up before the next
// check. Reading the sent messages also empties them, so many tests read once just to start from
// nothing. Clicks are imitated by the message or notice the real control would give.
constexpr uint32_t kGmQuestMap = 11;
// One number serves both ways: GmViewDialogShow opens the log by it and DialogGetFrame finds the
// frame again.
constexpr uint32_t DLG_QUEST = 40;
using Words = std::vector<uint32_t>;

std::u16string Coded(uint32_t id) {
    return TextEncodeId(id);
}
// Wraps plain characters as the parameter of text 8, which is why they come back as "[8|'b']"
// where a test reads a page's text.
std::u16string Literal(const char16_t* text) {
    return TextEncode(8, TEXT_PARAM_LIT1, text, TEXT_PARAM_END);
}

class GmQuestTest : public GmUiTest {
protected:
    // Set in the constructor because the test framework builds the fixture before it calls SetUp,
    // so the base finds the flag in place.
    GmQuestTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kGmQuestMap, 2);
        // The texts of the log's groups and lines, as the interface's string files have them.
        LoadForms();
        UiTestTextUseStringFiles();
        // Which groups are collapsed outlives the log's window, so it is reset before and after
        // each test; otherwise one test's collapsed group would hide entries in the next.
        QuestGroupStaticReset();
    }
    void TearDown() override {
        // The game goes before the group state is reset, so no open log is left using that state.
        // The id is then cleared, as its frame no longer exists.
        if (m_game)
            FrameDestroy(m_game);
        m_game = 0;
        QuestGroupStaticReset();
        GmUiTest::TearDown();
    }

    void Play(const std::vector<uint8_t>& record) {
        EXPECT_TRUE(m_server.loop.Play(record));
        Tick();
    }
    // Message 79: a quest that is not made active.
    void Quest(uint32_t id, uint32_t flags, const std::u16string& group, const std::u16string& name) {
        // The location text is empty and CONST_MAPS stands for no map, so quests made here show no
        // location on their page.
        Play(MsgRec(79).Words({id, flags}).Text(group, 8).Text(name, 8).Text(u"", 8).U32(CONST_MAPS).bytes);
    }
    // Message 75 is the description that the client asks for with message 18. The tasks text
    // carries the {s} and {sc} marks that split it into lines.
    void Describe(uint32_t id, const std::u16string& objectives, const std::u16string& tasks) {
        Play(MsgRec(75).U32(id).Text(objectives, 128).Text(tasks, 128).bytes);
    }
    void Objective(uint32_t id, uint32_t flags, const std::u16string& text) {
        Play(MsgRec(186).Words({id, flags}).Text(text, 128).bytes);
    }

    FrameId Log() const { return View() ? DialogGetFrame(View(), DLG_QUEST) : 0; }
    // Shows the log at a fixed place and size and lets two frames pass before anything in it is
    // read. It can be called again after the dialog was closed.
    FrameId Open() {
        const FrameId dialog = GmViewDialogShow(View(), DLG_QUEST, true, nullptr);
        FrameSetRect(dialog, Coord2f{100, 100}, Coord2f{500, 500});
        Tick();
        Tick();
        return dialog;
    }
    // The groups hang on the page of the list's view, not on the view itself. The frames are
    // looked up on each call, because reopening the log may replace them.
    FrameId Groups() const {
        return FrameGetChild(CtlViewGetPage(FrameGetChild(Log(), QUEST_LOG_CHILD_LIST)), QUEST_LIST_CHILD_GROUPS);
    }
    // Follows the sibling links, so the result is in child order, which the order checks rely on.
    // A list without children gives an empty vector.
    static std::vector<FrameId> Items(FrameId list) {
        std::vector<FrameId> items;
        for (FrameId f = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); f;
             f = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, f))
            items.push_back(f);
        return items;
    }
    // The groups in order, each as its entries' codes.
    std::vector<std::vector<int32_t>> Layout() const {
        // A group without entries would still show up as an empty inner list, so comparing layouts
        // also proves that emptied groups are gone.
        std::vector<std::vector<int32_t>> out;
        for (FrameId group : Items(Groups())) {
            out.emplace_back();
            for (FrameId entry : Items(FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES)))
                out.back().push_back(FrameGetChildCode(entry));
        }
        return out;
    }
    // Quest entries are numbered from ITEM_CODE_CHALLENGE_FIRST, so quest 2 has that code plus 2.
    // The entry for the mission's objectives has the code 0.
    static int32_t Q(uint32_t id) { return static_cast<int32_t>(ITEM_CODE_CHALLENGE_FIRST + id); }
    QuestTag PageTag() const {
        QuestTag tag = QUEST_TAG_NONE;
        const FrameId details = FrameGetChild(Log(), QUEST_LOG_CHILD_DETAILS);
        // Without a page nobody could answer the message, so the tag keeps its preset value
        // QUEST_TAG_NONE.
        if (CtlViewGetPage(details))
            FrameSendMsg(details, QUEST_PAGE_MSG_GET_TAG, nullptr, &tag);
        return tag;
    }
    // Selects an entry as the player's click does.
    void Select(uint32_t code) {
        const uint32_t id = code;
        // Every group has its own entry list, so all are searched. A code found in none of them
        // presses nothing, and the caller sees an unchanged selection.
        for (FrameId group : Items(Groups()))
            if (const FrameId entry = CtlFrameListGetItemFrameId(FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES),
                                                                 static_cast<int32_t>(id))) {
                FrameMouseMsg mouse{0, 0, 0, 0, 1, 1, 0};
                FrMsgSend(FrameFromId(entry), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
            }
        Tick();
    }
    FrameId Label() const { return FrameGetChild(ViewChild(GM_VIEW_CHILD_TASK_TRACKER), QUEST_TRACKER_CHILD_LABEL); }
    // Returns the nested form of the label's text, such as "[79592|[4]|[1]]", so a test can check
    // how its lines were joined and not just what they say.
    std::string LabelText() const {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(Label(), QUEST_LABEL_CHILD_TEXT), &coded);
        return CodedText(coded.Ptr());
    }
};

}  // namespace

TEST_F(GmQuestTest, GroupsShareByFlagAndTextOrderBySortCodeThenNameAndGoWithTheirLastQuest) {
    EnterGame(kGmQuestMap, MISSION_MAP_OUTPOST);
    // Names decode to "Decline" (19), "Yes" (25), "Apply" (7), "OK" (0); 4 and 5 show a number.
    Quest(1, 0, Literal(u"Zed"), Coded(19));
    Quest(2, 0x10, u"", Coded(5));
    Quest(3, 0, Literal(u"Zed"), Coded(7));
    Quest(4, 0x40, Literal(u"Arc"), Coded(0));
    Quest(5, 0x20, u"", Coded(25));
    Quest(6, 0x04, Literal(u"Zed"), Coded(4));
    Quest(7, 0, Literal(u"Bay"), Coded(0));
    Objective(9, 1, Coded(4));
    Open();
    // Group 0: the map's quests and objectives; 1 primary; 2 flag 0x40; 3 others by name;
    // guide quests first, then by decoded name.
    EXPECT_EQ(Layout(), (std::vector<std::vector<int32_t>>{
                            {Q(2), 0}, {Q(5)}, {Q(4)}, {Q(7)}, {Q(6), Q(3), Q(1)}}))
        << [&] {
               // The group names are collected only when the check fails, because the framework
               // evaluates the streamed message on failure alone.
               std::string names;
               for (FrameId g : Items(Groups())) {
                   TArray<char16_t> n;
                   FrameSendMsg(g, QUEST_GROUP_MSG_GET_NAME, nullptr, &n);
                   // Stops one short of the count to leave out the terminator.
                   for (uint32_t i = 0; i + 1 < n.Count(); ++i)
                       names += static_cast<char>(n[i]);
                   names += "|";
               }
               return names;
           }();
    // Collapsed, closed and reopened: still collapsed.
    const FrameId zed = Items(Groups())[4];
    // The toggle notice is sent in the header's name to its parent, as a click on the header would
    // do.
    FrameNotifyParent(FrameGetChild(zed, QUEST_GROUP_CHILD_HEADER), UI_GROUP_HEADER_NOTIFY_TOGGLED, nullptr, nullptr);
    GmViewDialogShow(View(), DLG_QUEST, false, nullptr);
    Tick();
    Open();
    // The groups are fetched anew, as the old ids may belong to the closed log. Group 3 is checked
    // as well, to show that only the toggled one stayed collapsed.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Items(Groups())[4], QUEST_GROUP_CHILD_ENTRIES)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Items(Groups())[3], QUEST_GROUP_CHILD_ENTRIES)));
    // The last quest of a group takes the group with it, also when the server files it
    // under another group.
    Play(MsgRec(81).U32(7).bytes);
    // Quest 7 was the only one in "Bay", so five groups become four and "Zed" moves from index 4
    // to 3.
    EXPECT_EQ(Layout().size(), 4u);
    EXPECT_EQ(Layout()[3], (std::vector<int32_t>{Q(6), Q(3), Q(1)}));
    // Quest 4 moves from flag 0x40 to 0x20. Its old group disappears, and in the new one "OK"
    // sorts before "Yes", which puts it ahead of quest 5.
    Quest(4, 0x20, u"", Coded(0));
    EXPECT_EQ(Layout(), (std::vector<std::vector<int32_t>>{{Q(2), 0}, {Q(4), Q(5)}, {Q(6), Q(3), Q(1)}}));
}

TEST_F(GmQuestTest, TheLogSelectsAndActivatesQuestsAndAbandonsOnlyAfterTheConfirmation) {
    EnterGame(kGmQuestMap, MISSION_MAP_OUTPOST);
    Open();
    // Nothing to show: nothing selected, no abandon button.
    EXPECT_EQ(PageTag(), QUEST_TAG_NONE);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Log(), QUEST_LOG_CHILD_ABANDON)));
    Sent();
    // A new quest is selected and made active; its page asks for the description.
    Quest(1, 0, Literal(u"Zed"), Coded(4));
    EXPECT_EQ(PageTag(), (QuestTag{QUEST_TYPE_CHALLENGE, 1}));
    // Message 18 asks for the description of quest 1 and message 20 makes it active, in that
    // order.
    EXPECT_EQ(Sent(), (std::vector<Words>{{18, 1}, {20, 1, 1}}));
    const FrameId button = FrameGetChild(Log(), QUEST_LOG_CHILD_ABANDON);
    EXPECT_TRUE(FrameIsShown(button));
    EXPECT_TRUE(FrameIsEnabled(button));
    // The active quest selected again sends nothing.
    Select(Q(1));
    EXPECT_TRUE(Sent().empty());
    // A quest that cannot be abandoned shows a disabled button; one of the map's group none.
    Quest(2, 0x08, Literal(u"Zed"), Coded(5));
    EXPECT_TRUE(FrameIsShown(button));
    EXPECT_FALSE(FrameIsEnabled(button));
    Quest(3, 0x10, u"", Coded(7));
    EXPECT_FALSE(FrameIsShown(button));
    Sent();
    // The confirmation closes with its quest, without an abandon.
    Select(Q(1));
    FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    Tick();
    const FrameId box = FrameGetChild(Log(), QUEST_LOG_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    // Message 81 removes quest 1 while the question about it is still open; the box must not
    // outlive the quest it would abandon.
    Play(MsgRec(81).U32(1).bytes);
    EXPECT_EQ(FrameGetChild(Log(), QUEST_LOG_CHILD_CONFIRM), 0u);
    Sent();
    // Confirmed: the abandon goes out.
    Quest(4, 0, Literal(u"Zed"), Coded(0));
    // Drops what the arrival and selection of quest 4 sent, so that the last check can demand
    // exactly one message, the abandon.
    Sent();
    FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    Tick();
    // The answer is given as the box's own notice to its parent, the log. Only this step sends
    // message 17 with the quest's id.
    FrameNotifyParent(FrameGetChild(Log(), QUEST_LOG_CHILD_CONFIRM), DLG_MSG_NOTIFY_OK, nullptr, nullptr);
    Tick();
    EXPECT_EQ(Sent(), (std::vector<Words>{{17, 4}}));
}

TEST_F(GmQuestTest, OutsideAnOutpostTheButtonIsDisabledAndTheMissionEntryClearsTheActiveQuest) {
    // The type 1 is not MISSION_MAP_OUTPOST, which is all that separates this test's disabled
    // button from the enabled one of the test before.
    EnterGame(kGmQuestMap, 1);
    Quest(1, 0, Literal(u"Zed"), Coded(4));
    Objective(9, 1, Coded(4));
    Open();
    // With an objective present the log opens on the mission entry, although a quest is there too.
    EXPECT_EQ(PageTag(), QUEST_TAG_MISSION);
    Sent();
    Select(Q(1));
    const FrameId button = FrameGetChild(Log(), QUEST_LOG_CHILD_ABANDON);
    EXPECT_TRUE(FrameIsShown(button));
    EXPECT_FALSE(FrameIsEnabled(button));
    // Only the last message is compared, since selecting the quest may first ask for its
    // description.
    EXPECT_EQ(Sent().back(), (Words{20, 1, 1}));
    Select(0);
    EXPECT_EQ(PageTag(), QUEST_TAG_MISSION);
    // Going back to the mission entry sends message 19 alone, which clears the active quest.
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{19}));
}

// The two lists run in parallel: done[i] is 1 when pieces[i] followed a {sc} mark and 0 when it is
// still open.
struct TaskCase {
    const char16_t* text;
    std::vector<std::u16string> pieces;
    std::vector<uint32_t> done;
};

TEST(QuestTaskTokenizeTest, MarksSplitTheTextIntoOpenAndDoneTasks) {
    // "{s}a{sc}b" gives an open "a" and a done "b". Marks work in either case, text without a mark
    // is one open task, and a mark with nothing after it gives none. An unknown mark such as {y}
    // starts a new piece but stays in its text.
    const TaskCase cases[] = {
        {u"{s}a{sc}b", {u"a", u"b"}, {0, 1}},
        {u"plain task", {u"plain task"}, {0}},
        {u"{SC}loud{S}quiet", {u"loud", u"quiet"}, {1, 0}},
        {u"{s}", {}, {}},
        {u"", {}, {}},
        {u"x{y}z", {u"x", u"{y}z"}, {0, 0}},
    };
    for (const TaskCase& c : cases) {
        const char16_t* cursor = c.text;
        TArray<char16_t> piece;
        // 9 is neither open nor done, so a first call that forgot to write the flag would show up
        // in the marks.
        uint32_t done = 9;
        std::vector<std::u16string> pieces;
        std::vector<uint32_t> marks;
        // The cursor carries the position from call to call and starts at the text's beginning; a
        // false return ends the loop without a piece.
        while (QuestTaskTokenize(c.text, &cursor, &piece, &done)) {
            pieces.emplace_back(piece.Ptr());
            marks.push_back(done);
        }
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(marks, c.done);
    }
}

TEST_F(GmQuestTest, AQuestPageShowsItsTasksAndNoLocationWithoutMapOrLocation) {
    EnterGame(kGmQuestMap, MISSION_MAP_OUTPOST);
    Quest(1, 0, Literal(u"Zed"), Coded(4));
    Describe(1, Coded(5), Literal(u"{s}a{sc}b"));
    Open();
    Select(Q(1));
    Tick();
    const FrameId page = CtlViewGetPage(FrameGetChild(Log(), QUEST_LOG_CHILD_DETAILS));
    ASSERT_NE(page, 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(page, QUEST_PAGE_CHILD_LOCATION)));
    const std::vector<FrameId> lines = Items(FrameGetChild(page, QUEST_PAGE_CHILD_TASKS));
    ASSERT_EQ(lines.size(), 2u);
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(lines[1], QUEST_TASK_CHILD_TEXT), &coded);
    // The second line is the done task "b"; its {sc} mark has been taken out of the text.
    EXPECT_EQ(CodedText(coded.Ptr()), "[8|'b']");
}

TEST_F(GmQuestTest, ServerDataOutsideTheTablesOrWithoutTextIsShownWithoutIt) {
    EnterGame(kGmQuestMap, MISSION_MAP_OUTPOST);
    // A description naming a map past the table: no map name, logged.
    Play(MsgRec(79).Words({1, 0}).Text(Literal(u"Zed"), 8).Text(Coded(4), 8).Text(u"", 8).U32(900).bytes);
    Describe(1, Coded(5), Literal(u"{s}a"));
    // An objective without text: no line, no tracker line.
    Objective(9, 1, u"");
    // The capture starts before the log opens, because the error is written while the page is
    // being built.
    CLogCapture log;
    Open();
    Select(Q(1));
    const FrameId page = CtlViewGetPage(FrameGetChild(Log(), QUEST_LOG_CHILD_DETAILS));
    ASSERT_NE(page, 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(page, QUEST_PAGE_CHILD_LOCATION)));
    const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                            [](const std::string& line) { return line.find("map 900") != std::string::npos; }));
    Select(0);
    const FrameId mission = CtlViewGetPage(FrameGetChild(Log(), QUEST_LOG_CHILD_DETAILS));
    EXPECT_TRUE(Items(CtlViewGetPage(FrameGetChild(mission, QUEST_MISSION_PAGE_CHILD_VIEW))).empty());
    EXPECT_EQ(LabelText(), "[1]");
}

TEST_F(GmQuestTest, TheTrackerFollowsObjectivesThenTheActiveQuest) {
    EnterGame(kGmQuestMap, MISSION_MAP_OUTPOST);
    EXPECT_EQ(LabelText(), "[1]");
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Label(), QUEST_LABEL_CHILD_ICON)));
    // The map's name, then the open objectives, three at most.
    for (uint32_t id = 1; id <= 5; ++id)
        Objective(id, 1, Coded(4));
    // Five objectives are open but three are shown. Text 79592 joins the map's name [1010] to the
    // first, and 79593 adds each further one around the result, so the nesting grows from the
    // inside.
    EXPECT_EQ(LabelText(), "[79593|[79593|[79592|[1010]|[4]]|[4]]|[4]]");
    // Every objective done: empty, even with an active quest.
    Play(MsgRec(72).U32(7).F32(1).F32(2).U32(0).U32(0).U32(0).Text(Literal(u"Zed"), 8).Text(Coded(0), 8)
             .Text(u"", 8).U32(CONST_MAPS).bytes);
    for (uint32_t id = 1; id <= 5; ++id)
        Play(MsgRec(187).U32(id).bytes);
    EXPECT_EQ(LabelText(), "[1]");
}

TEST_F(GmQuestTest, OnAMapWithoutANameTheTrackerPutsTheObjectiveFirst) {
    SetMap(15, 2);  // our content gives map 15 no name
    EnterGame(15, MISSION_MAP_OUTPOST);
    Objective(1, 1, Coded(4));
    // The first objective takes the place the map's name would have, and text 1 fills the second
    // place of the join.
    EXPECT_EQ(LabelText(), "[79592|[4]|[1]]");
}

TEST_F(GmQuestTest, TheTrackerShowsTheActiveQuestsOpenTasks) {
    EnterGame(kGmQuestMap, MISSION_MAP_OUTPOST);
    Play(MsgRec(72).U32(7).F32(1).F32(2).U32(0).U32(0).U32(0).Text(Literal(u"Zed"), 8).Text(Coded(0), 8)
             .Text(u"", 8).U32(CONST_MAPS).bytes);
    // The tracker needs the tasks of the active quest, so message 18 asks for its description
    // without the log being open.
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{18}));
    Describe(7, Coded(5), Literal(u"{sc}a{s}b{s}c"));
    Tick();
    Tick();
    // "a" is marked done and left out. The quest's name [0] leads, and the open tasks are joined
    // as objectives are: 79592 for the first, 79593 for the next.
    EXPECT_EQ(LabelText(), "[79593|[79592|[0]|'b']|'c']");
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Label(), QUEST_LABEL_CHILD_ICON)));
}

TEST_F(GmQuestTest, TheTrackersIconChangesSideAcrossTheMiddle) {
    EnterGame(kGmQuestMap, MISSION_MAP_OUTPOST);
    const FrameId tracker = ViewChild(GM_VIEW_CHILD_TASK_TRACKER);
    const Coord2f screen = FrameGetScreenSize();
    // At the left the icon stands at 0 with the text from 42. At the right the text starts at 0
    // and the icon at 243, which is 32 short of the tracker's width of 275.
    for (const auto& [x, iconX, textX] : {std::tuple{10.0f, 0.0f, 42.0f}, std::tuple{screen.x - 300, 243.0f, 0.0f}}) {
        FrameSetRect(tracker, Coord2f{x, 100}, Coord2f{275, 400});
        Tick();
        Tick();
        FrameRect icon{}, text{}, label{};
        FrameGetOuterRect(FrameGetChild(Label(), QUEST_LABEL_CHILD_ICON), &icon);
        FrameGetOuterRect(FrameGetChild(Label(), QUEST_LABEL_CHILD_TEXT), &text);
        FrameGetOuterRect(Label(), &label);
        // Measured from the label's own edge, so the expected numbers hold wherever the tracker
        // stands on the screen.
        EXPECT_FLOAT_EQ(icon.x0 - label.x0, iconX) << x;
        EXPECT_FLOAT_EQ(text.x0 - label.x0, textX) << x;
    }
}

// The list always stands on the panel background, the details only on the mobile HUD (where
// they sit beside the list); the tracker's icon is framed by the overlay panel.
TEST_F(GmQuestTest, TheListStandsOnThePanelTheDetailsOnlyOnTheMobileHudAndTheIconIsFramed) {
    // The desktop case must come first: the feature override below is not taken back inside the
    // loop.
    for (const bool mobile : {false, true}) {
        SCOPED_TRACE(mobile);
        if (mobile)
            m_ops.featureOn = [](uint32_t feature) { return feature == FEATURE_TOGGLE_MOBILE_HUD; };
        // The override has to be in place before this, as the view and its frames are made on
        // entering; leaving the game at the end of the pass lets the next one build them anew.
        EnterGame(kGmQuestMap, MISSION_MAP_OUTPOST);
        ASSERT_EQ(GmViewIsMobileHud(), mobile);
        Open();
        const FrameId list = FrameGetChild(Log(), QUEST_LOG_CHILD_LIST);
        EXPECT_TRUE(FrameHasClass(list, UiCtlPanelProc));
        float insets[4] = {};
        FrameGetInsets(list, insets);
        EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{6, 4, 6, 4}));
        EXPECT_EQ(FrameHasClass(FrameGetChild(Log(), QUEST_LOG_CHILD_DETAILS), UiCtlPanelProc), mobile);
        const FrameId icon = FrameGetChild(Label(), QUEST_LABEL_CHILD_ICON);
        EXPECT_TRUE(FrameHasClass(icon, UiCtlPanelProc));
        // The overlay frames the icon without taking room from it.
        FrameGetInsets(icon, insets);
        EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{0, 0, 0, 0}));
        LeaveGame();
    }
}

TEST_F(GmQuestTest, TheTrackersLabelAndHintFollowTheirWindowPreferencesAndTheHintTheGamepadToggle) {
    EnterGame(kGmQuestMap, MISSION_MAP_OUTPOST);
    const FrameId hint = FrameGetChild(ViewChild(GM_VIEW_CHILD_TASK_TRACKER), QUEST_TRACKER_CHILD_HINT);
    // Preferences outlast the test, so both windows are kept here and written back at the end.
    PrefWindow saved[2]{};
    PrefGetWindow(QUEST_TRACKER_PREF_LABEL, &saved[0]);
    PrefGetWindow(QUEST_TRACKER_PREF_HINT, &saved[1]);
    const auto store = [](uint32_t pref, bool shown) {
        PrefWindow window{};
        PrefGetWindow(pref, &window);
        // Only the shown bit changes; the rest of the stored window is kept. Storing is kept apart
        // from announcing so that a case can change both preferences and announce one.
        window.flags = shown ? window.flags | PREF_WINDOW_SHOWN : window.flags & ~PREF_WINDOW_SHOWN;
        PrefStoreWindow(pref, window, false);
    };
    const auto announce = [](uint32_t pref) {
        PrefWindow window{};
        PrefGetWindow(pref, &window);
        UiMsgPrefWindowChanged changed{pref, &window};
        FrameBroadcast(UI_MSG_PREF_WINDOW_CHANGED, &changed, nullptr);
    };
    // The gamepad toggle comes with the mission's configuration; this fixture runs without one
    // (the toggle's default, on), so a configuration is lent while the cases run.
    void* const mission = PropGet(PROP_ID_MISSION);
    void* const lent = MsCliCreate();
    PropSet(PROP_ID_MISSION, lent);
    const auto setGamepad = [](bool on) {
        std::vector<uint8_t> toggle = MsgRec(388).Text(u"Gamepad", 128).U32(on ? 1 : 0).bytes;
        // The dispatcher gets a pointer without a length, so the record is padded with zeros to a
        // full 8192 bytes and reads past its end stay inside the buffer.
        toggle.resize(8192, 0);
        EXPECT_TRUE(MsCliDispatch(toggle.data()));
        EXPECT_EQ(FeatureToggleIsOn(FEATURE_TOGGLE_GAMEPAD), on);
    };
    struct Case {
        bool labelPref, hintPref, gamepad;
        uint32_t announced;  // the one change announced after both are stored
        bool label, hint;
    };
    // The fourth case turns the label back on but announces only the hint, and the label must
    // still appear: one announcement brings both frames up to date.
    const Case cases[] = {
        {true, true, true, QUEST_TRACKER_PREF_LABEL, true, true},
        {false, true, true, QUEST_TRACKER_PREF_LABEL, false, true},
        {false, false, true, QUEST_TRACKER_PREF_HINT, false, false},
        {true, true, false, QUEST_TRACKER_PREF_HINT, true, false},  // the hint needs the toggle too
        {true, true, true, QUEST_TRACKER_PREF_HINT, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.labelPref << c.hintPref << c.gamepad << " " << c.announced);
        setGamepad(c.gamepad);
        store(QUEST_TRACKER_PREF_LABEL, c.labelPref);
        store(QUEST_TRACKER_PREF_HINT, c.hintPref);
        announce(c.announced);
        EXPECT_EQ(FrameIsShown(Label()), c.label);
        EXPECT_EQ(FrameIsShown(hint), c.hint);
    }
    // The property gets its old value back before the lent configuration is destroyed, so it never
    // points at a dead object.
    PropSet(PROP_ID_MISSION, mission);
    MsCliDestroy(lent);
    PrefStoreWindow(QUEST_TRACKER_PREF_LABEL, saved[0], false);
    PrefStoreWindow(QUEST_TRACKER_PREF_HINT, saved[1], false);
}

TEST_F(GmQuestTest, TheClockShowsTheChosenTimeAtOnce) {
    EnterGame(kGmQuestMap, MISSION_MAP_OUTPOST);
    const FrameId clock = ViewChild(GM_VIEW_CHILD_STORE_CLOCK);
    const FrameId text = FrameGetChild(clock, ST_CLOCK_CHILD_TEXT);
    const auto setMode = [](uint32_t mode) {
        PrefStoreValue(PREF_VALUE_CLOCK_MODE, mode, false);
        UiMsgPrefChanged changed{PREF_VALUE_CLOCK_MODE, mode};
        FrameBroadcast(UI_MSG_PREF_VALUE_CHANGED, &changed, nullptr);
    };
    setMode(0);
    Tick(1100);
    EXPECT_FALSE(FrameIsShown(text));
    // The locale's clock is the 24-hour one.
    const char* oldTime = getenv("LC_TIME");
    // The value is copied, because the pointer from getenv may not survive the setenv below.
    const std::string savedTime = oldTime ? oldTime : "";
    setenv("LC_TIME", "C", 1);
    const uint32_t flags = OsTimeGetLocaleTimeFormat();
    EXPECT_TRUE(flags & OS_TIME_FORMAT_24_HOUR);
    // Each mode shows its time in the frame the preference changed in (a second may turn
    // over meanwhile).
    struct ModeCase {
        // The time source is a function pointer so that it can be read twice, once on each side of
        // the frame.
        uint32_t mode;
        uint64_t (*now)();
        uint32_t flags;
    };
    // Mode 1 shows the local time and mode 2 the server's time formatted as UTC, which is why only
    // the second adds CONST_TIME_UTC.
    for (const ModeCase& c : {ModeCase{1, TimeGetFileTime, flags}, ModeCase{2, MissionCliGetServerTime, flags | CONST_TIME_UTC}}) {
        setMode(c.mode);
        const std::u16string before = ConstTimeFormatClock(c.now(), c.flags);
        Tick();
        const std::u16string after = ConstTimeFormatClock(c.now(), c.flags);
        EXPECT_TRUE(FrameIsShown(text));
        TArray<char16_t> shown;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &shown);
        // An empty array may have no buffer, so an empty text stands in for it before the string
        // is built.
        const std::u16string got = shown.Count() ? shown.Ptr() : u"";
        EXPECT_TRUE(got == before || got == after) << c.mode << " " << CodedText(got.c_str());
    }
    // A variable that was not set before is removed again, since an empty LC_TIME is not the same
    // as none.
    if (oldTime)
        setenv("LC_TIME", savedTime.c_str(), 1);
    else
        unsetenv("LC_TIME");
    setMode(0);
    Tick();
    EXPECT_FALSE(FrameIsShown(text));
}

}  // namespace GmQuestTest_cpp
