// Skill lists: the stored group states and the attribute follower, groups with copies and
// their grid and row layouts, the eight groupings, the sort and view preferences followed
// by every list, the card's room, and drags started through the frame input path.
#include "../../GmHudTest.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliContext.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/CodedText.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/Controls/GmCtlSkListGroup.h"
#include "Ui/Game/Controls/GmCtlSkStat.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmSkSlot.h"

namespace GmCtlSkListTest_cpp {

namespace {

// Test rows of the constant table: 3360 (profession 1, attribute 2, 5 energy, 1 s, recharge
// 10), 3361 (profession 1, attribute 2, 30 adrenaline), 3362 (profession 2, attribute 3,
// elite, 10 energy, upkeep), 3363 (profession 2, no attribute, 5 energy, sacrifice 5,
// 0.75 s), 3364 (no profession, 3 energy, recharge 15, no activation, byte 3).
constexpr uint32_t kGmCtlSkListA = 3360, kGmCtlSkListB = 3361, kGmCtlSkListC = 3362, kGmCtlSkListD = 3363, kGmCtlSkListE = 3364;
constexpr uint32_t kGmCtlSkListOwn = GM_HUD_TEST_OWN;
constexpr uint32_t kMouseDrop = 0x8;  // the frame takes drops

// Frame messages carry a void pointer, so ids and small numbers travel as the pointer's own value.
// The receiver must read them back as a number and not follow them.
void* GmCtlSkListWord(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Payloads of the group state broadcast in order of arrival. They are stored by value, so they can
// be read after the broadcast has returned.
std::vector<GmCtlSkListGroupState> g_states;
// A frame with no behaviour of its own that listens for group state changes. Every message still
// goes on to the base proc. A test has to make such a frame before the change it wants to see.
uintptr_t StateRecorderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Registering during creation means that the frame hears broadcasts from its first moment on.
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_SKILL_LIST_GROUP_STATE);
    if (hdr->msgId == UI_MSG_SKILL_LIST_GROUP_STATE)
        g_states.push_back(*static_cast<const GmCtlSkListGroupState*>(data));
    return FrameCallBaseProc(hdr, data, result);
}

// A drop target that keeps what is dragged over it.
std::vector<GmSkillDrag> g_over;
// Gathers the skill drags that pass over the frame and leaves the rest of the handling to the base
// proc. The frame also needs kMouseDrop in its mouse flags.
uintptr_t TargetProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_DRAG_OVER) {
        const auto& drop = *static_cast<const FrameDropMsg*>(data);
        // The drop's type tells what its data points to, so it is checked before the cast to
        // GmSkillDrag.
        if (drop.type == MOUSE_OP_DRAG_SKILL)
            g_over.push_back(*static_cast<const GmSkillDrag*>(drop.data));
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Preference values kept here and announced as the preferences do.
std::map<uint32_t, uint32_t> g_prefValues;
// The value is stored before the broadcast goes out, so a list that reads the preference again
// while handling the message gets the new value. The fixture also installs this function as the
// prefSetValue operation, so a change made by a control takes the same path.
void SetPref(uint32_t pref, uint32_t value) {
    g_prefValues[pref] = value;
    UiMsgPrefChanged changed{pref, value};
    FrameBroadcast(UI_MSG_PREF_VALUE_CHANGED, &changed, nullptr);
}

// Fixture that puts a map in place of the stored preferences, answers the lists' drag question and
// owns the lists made through MakeList. The helpers below reach groups and entries through
// messages and child frames, so the tests check what a list shows.
class GmCtlSkListTest : public GmHudTest {
protected:
    // Set in the constructor because it has to be in place before GmHudTest::SetUp runs.
    GmCtlSkListTest() { m_withContent = true; }
    void SetUp() override {
        GmHudTest::SetUp();
        LoadForms();
        // These globals outlive a single test, so each test starts by emptying them and putting
        // the two preferences back to attribute grouping and rows.
        g_states.clear();
        g_over.clear();
        g_prefValues = {{PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_ATTRIBUTE},
                        {PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_ROWS}};
        // A preference that is not in the map reads as 0. The contains check keeps such a read
        // from adding an entry, which operator[] alone would do.
        m_ops.prefValue = [](uint32_t pref) { return g_prefValues.contains(pref) ? g_prefValues[pref] : 0u; };
        m_ops.prefSetValue = SetPref;
        GmCtlSkListContextReset();
    }
    void TearDown() override {
        // The cards' form placements go before the forms do.
        for (FrameId list : m_lists)
            FrameDestroy(list);
        // The group states are dropped once the lists that follow them are gone, and before the
        // base fixture takes down what it set up.
        GmCtlSkListContextReset();
        GmHudTest::TearDown();
    }
    // A list asks its parent whether a drag may start and reads the answer from the notice's
    // result. With m_allowDrag at 0 the answer is no. Other notices, the one about the drag size
    // among them, are left unanswered here.
    void OnNotice(const CtlNotice& n) override {
        if (n.notifyId == GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOWED && n.result)
            *reinterpret_cast<uint32_t*>(n.result) = m_allowDrag;
    }
    // Makes a list and remembers it for TearDown, so a test must not destroy the list itself. The
    // Tick lets the first layout happen before the caller measures anything. The default height of
    // 400 leaves room for the card.
    FrameId MakeList(uint32_t styles = 0, Coord2f size = {300, 400}) {
        const FrameId list = Make(GmCtlSkListProc, nullptr, styles, {10, 10}, size);
        m_lists.push_back(list);
        Tick();
        return list;
    }
    // Adding the same skill again makes another copy of it, not a replacement. The entry lives on
    // the stack for the length of the message.
    static void Add(FrameId list, uint32_t skill, uint32_t flags = 0) {
        GmCtlSkListEntryData entry{skill, flags};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD_ENTRY, &entry, nullptr);
    }
    // Gives 0 when no group holds the skill, which is how the tests see that a group has gone.
    static FrameId Group(FrameId list, uint32_t skill) { return GmCtlSkListGetGroup(list, skill); }
    static FrameId Entries(FrameId group) { return FrameGetChild(group, GM_CTL_SKILL_LIST_GROUP_CHILD_ENTRIES); }
    // Item codes in display order. The walk starts at the first item and then asks for the one
    // after the code just read, until the frame list gives back no item. An empty list yields an
    // empty vector, as item starts at 0.
    static std::vector<int32_t> Codes(FrameId frameList) {
        std::vector<int32_t> codes;
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelativeItem(frameList, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            codes.push_back(code);
            CtlFrameListGetRelativeItem(frameList, CTL_FRAMELIST_REL_AFTER, code, &item, &code);
        }
        return codes;
    }
    // Copies of one skill have one name: their order among themselves is free.
    static std::vector<int32_t> Sorted(std::vector<int32_t> codes) {
        // The vector is a by-value parameter, so sorting it leaves the caller's order alone.
        std::sort(codes.begin(), codes.end());
        return codes;
    }
    // The number that orders a group among its siblings, asked from the group itself. It differs
    // from the group's key, which is its item code: under attribute grouping the key 51 has the
    // sort code 2.
    static uint32_t SortCode(FrameId group) {
        uint32_t code = 0;
        FrameSendMsg(group, GM_CTL_SKILL_LIST_GROUP_MSG_GET_SORT_CODE, nullptr, &code);
        return code;
    }
    // Judged by whether the entries are shown and not by the stored state, so it also proves that
    // the group followed the state. The group must exist.
    static bool Expanded(FrameId group) { return FrameIsShown(Entries(group)); }
    static GmCtlSkListEntryData Selection(FrameId list) {
        GmCtlSkListEntryData entry{};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &entry);
        return entry;
    }
    // Where a frame lies on the screen.
    static FrameRect Rect(FrameId frame) {
        // The y axis points up: y1 is the top edge and y0 the bottom one. The comparisons of rows
        // and of card and view below depend on this.
        FrameRect rect{};
        FrameGetOuterRect(frame, &rect);
        return rect;
    }
    // Half the size is a point in the frame's own coordinates; the mapping turns it into the
    // screen point that Down, Move and Up take.
    static Coord2f Centre(FrameId frame) {
        Coord2f size{}, out{};
        FrameGetPlacement(frame, nullptr, &size, nullptr, nullptr);
        FrameMapPoint(&out, frame, Coord2f{size.x / 2, size.y / 2}, 0);
        return out;
    }
    // Gives both rank arguments the same value, so the two never differ in these tests.
    void Attribute(uint32_t attribute, uint32_t rank) { ChCliAttribSetOne(kGmCtlSkListOwn, attribute, rank, rank); }

    uint32_t m_allowDrag = 0;
    std::vector<FrameId> m_lists;
};

}  // namespace

// Only the third row starts closed. It takes a user, preference type 1, grouping by attribute and
// the key of a real attribute all at once; changing any one of these, as the other rows do, gives
// an open group. Title keys begin at 52, so 55 stands for title 3.
TEST_F(GmCtlSkListTest, StoredStatesDefaultByListKindAndToggleBackWithTwoBroadcasts) {
    Make(StateRecorderProc, nullptr, 0, {0, 0}, {1, 1});
    struct Case {
        uint32_t agent, prefType, sortMethod, key, expanded;
    } const cases[] = {
        {0, 1, 0, 2, 1},                                  // no user: everything open
        {kGmCtlSkListOwn, GM_CTL_SKILL_LIST_PREF_NONE, 0, 2, 1},     // no preference type
        {kGmCtlSkListOwn, 1, 0, 2, 0},                               // a fresh user's attribute group
        {kGmCtlSkListOwn, 1, 0, 51, 1},                              // skills without attribute
        {kGmCtlSkListOwn, 1, 0, 55, 1},                              // a title group
        {kGmCtlSkListOwn, 1, 2, 2, 1},                               // another grouping
        {kGmCtlSkListOwn, 0, 0, 2, 1},                               // another kind of list
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmCtlSkListContextGetState(c.agent, c.prefType, c.sortMethod, c.key), c.expanded)
            << c.agent << " " << c.prefType << " " << c.sortMethod << " " << c.key;
    // The group starts closed, so the first toggle stores 1 and the second stores 0 again. Each
    // sends one broadcast with the new value, and the reads in between send none, which is why
    // exactly two are recorded below.
    GmCtlSkListContextToggle(kGmCtlSkListOwn, 1, 0, 2);
    EXPECT_EQ(GmCtlSkListContextGetState(kGmCtlSkListOwn, 1, 0, 2), 1u);
    GmCtlSkListContextToggle(kGmCtlSkListOwn, 1, 0, 2);
    EXPECT_EQ(GmCtlSkListContextGetState(kGmCtlSkListOwn, 1, 0, 2), 0u);
    ASSERT_EQ(g_states.size(), 2u);
    EXPECT_EQ(g_states[0].expanded, 1u);
    EXPECT_EQ(g_states[1].expanded, 0u);
    EXPECT_EQ(g_states[1].agent, kGmCtlSkListOwn);
    EXPECT_EQ(g_states[1].groupKey, 2u);
}

TEST_F(GmCtlSkListTest, FirstPointOpensTheAttributeGroupInEveryListOfTheUserAndTheLastClosesIt) {
    ChCliAttribCreate(kGmCtlSkListOwn, 10, 40);
    GmCtlSkListContextUpdateAll();
    FrameId lists[2];
    for (FrameId& list : lists) {
        list = MakeList();
        // Both the preference type and the user are needed for the attribute group to start
        // closed. Without either of them the list would show it open.
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, GmCtlSkListWord(1), nullptr);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_USER, GmCtlSkListWord(kGmCtlSkListOwn), nullptr);
        Add(list, kGmCtlSkListA);  // attribute 2
        Add(list, kGmCtlSkListE);  // no attribute
    }
    for (FrameId list : lists) {
        EXPECT_FALSE(Expanded(Group(list, kGmCtlSkListA)));
        EXPECT_TRUE(Expanded(Group(list, kGmCtlSkListE)));
    }
    // The state belongs to the user and not to a list, so one rank change from 0 to 1 has to open
    // the group in both lists.
    Attribute(2, 1);
    for (FrameId list : lists)
        EXPECT_TRUE(Expanded(Group(list, kGmCtlSkListA)));
    Attribute(3, 4);  // another attribute leaves the group alone
    Attribute(2, 0);
    for (FrameId list : lists)
        EXPECT_FALSE(Expanded(Group(list, kGmCtlSkListA)));

    // A click on the heading of a list without user changes nothing stored.
    const FrameId loose = MakeList();
    Add(loose, kGmCtlSkListA);
    EXPECT_TRUE(Expanded(Group(loose, kGmCtlSkListA)));
    g_states.clear();
    // Sends the notice that a heading gives its parent, without going through the mouse. The list
    // has no user to store a state for, so the group stays open.
    FrameNotifyParent(Group(loose, kGmCtlSkListA), GM_CTL_SKILL_LIST_GROUP_NOTIFY_TOGGLE, nullptr, nullptr);
    EXPECT_TRUE(Expanded(Group(loose, kGmCtlSkListA)));
    EXPECT_TRUE(g_states.empty());
}

TEST_F(GmCtlSkListTest, HeroesAreUsersButHeroIndex38IsIgnored) {
    Make(StateRecorderProc, nullptr, 0, {0, 0}, {1, 1});
    const uint32_t values[CHAR_HERO_VALUES] = {};
    // Hero index 5 becomes agent 43. User 0 is the player's own character and heroes follow at
    // their index plus one, hence 6 for this agent. The ignored hero gets SKILL_LIST_USERS, the
    // value one would get for no user.
    HeroDataAdd(5, 1, values, 0, 0, nullptr, nullptr, nullptr);
    HeroActivate(5, 43, 9, 0);
    HeroDataAdd(SKILL_LIST_HERO_NONE, 1, values, 0, 0, nullptr, nullptr, nullptr);
    HeroActivate(SKILL_LIST_HERO_NONE, 44, 10, 0);
    EXPECT_EQ(GmCtlSkListContextUserOf(kGmCtlSkListOwn), 0u);
    EXPECT_EQ(GmCtlSkListContextUserOf(43), 6u);
    EXPECT_EQ(GmCtlSkListContextUserOf(44), SKILL_LIST_USERS);
    for (uint32_t agent : {43u, 44u}) {
        ChCliAttribCreate(agent, 10, 40);
        ChCliAttribSetOne(agent, 2, 3, 3);
        // The follower is called directly for both agents. Rank 3 opens the group of agent 43 and
        // sends one broadcast; agent 44 has no user slot and sends nothing.
        GmCtlSkListContextOnAttribute(agent, 2);
    }
    ASSERT_EQ(g_states.size(), 1u);
    EXPECT_EQ(g_states[0].agent, 43u);
    EXPECT_EQ(g_states[0].expanded, 1u);
}

TEST_F(GmCtlSkListTest, CopiesAreKeyedByCopyIndexAndTheLastCopyGoesFirst) {
    const FrameId list = MakeList();
    for (int i = 0; i < 3; ++i)
        Add(list, kGmCtlSkListA);
    const FrameId group = Group(list, kGmCtlSkListA);
    ASSERT_TRUE(group);
    // An entry's code is the skill id plus 0x10000 times its copy index, so three copies use the
    // indexes 0, 1 and 2. Removing by skill id takes the highest index, which keeps the remaining
    // indexes without a gap.
    EXPECT_EQ(Sorted(Codes(Entries(group))), (std::vector<int32_t>{kGmCtlSkListA, kGmCtlSkListA + 0x10000, kGmCtlSkListA + 0x20000}));
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE_ENTRY, GmCtlSkListWord(kGmCtlSkListA), nullptr);
    EXPECT_EQ(Sorted(Codes(Entries(group))), (std::vector<int32_t>{kGmCtlSkListA, kGmCtlSkListA + 0x10000}));
    uint32_t copies = 0;
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_COUNT_COPIES, GmCtlSkListWord(kGmCtlSkListA), &copies);
    EXPECT_EQ(copies, 2u);
    // A removal the server asks for of a skill not listed, or of no skill, is refused.
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE_ENTRY, GmCtlSkListWord(kGmCtlSkListC), nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE_ENTRY, GmCtlSkListWord(GM_SKILL_NONE), nullptr);
    // Skill 0 must not become an entry: the list has to report itself empty once the two remaining
    // copies are removed.
    Add(list, 0);
    for (int i = 0; i < 2; ++i)
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE_ENTRY, GmCtlSkListWord(kGmCtlSkListA), nullptr);
    Tick();
    EXPECT_FALSE(Group(list, kGmCtlSkListA));
    uint32_t empty = 0;
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_IS_EMPTY, nullptr, &empty);
    EXPECT_EQ(empty, 1u);
}

TEST_F(GmCtlSkListTest, GridOfSmallIconsCentresItsColumns) {
    // Three icons of 44 fit into 150 and take 132, and half of the remaining 18 is the margin of
    // 9. Seven icons in three columns need three rows.
    const GmCtlSkListGrid grid = GmCtlSkListGridOf(150, Coord2f{44, 44}, 7);
    EXPECT_EQ(grid.columns, 3u);
    EXPECT_FLOAT_EQ(grid.margin, 9);
    EXPECT_EQ(grid.rows, 3u);
    // Not even one icon fits into 30, yet the column count stays at 1, so the row count never
    // divides by zero.
    EXPECT_EQ(GmCtlSkListGridOf(30, Coord2f{44, 44}, 2).columns, 1u);

    SetPref(PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_SMALL);
    // Seven copies of one skill share one group, which gives a grid of seven items without needing
    // seven skills.
    const FrameId list = MakeList();
    for (int i = 0; i < 7; ++i)
        Add(list, kGmCtlSkListA);
    Tick();
    const FrameId entries = Entries(Group(list, kGmCtlSkListA));
    // The group is laid out inside the list, so the expected grid is worked out from the measured
    // width and not from the 300 given to the list.
    const float width = Rect(entries).x1 - Rect(entries).x0;
    const GmCtlSkListGrid expected = GmCtlSkListGridOf(width, Coord2f{44, 44}, 7);
    const std::vector<int32_t> order = Codes(entries);
    ASSERT_EQ(order.size(), 7u);
    const FrameRect first = Rect(CtlFrameListGetItemFrameId(entries, order[0]));
    const FrameRect second = Rect(CtlFrameListGetItemFrameId(entries, order[1]));
    const FrameRect last = Rect(CtlFrameListGetItemFrameId(entries, order[6]));
    EXPECT_FLOAT_EQ(first.x0 - Rect(entries).x0, expected.margin);
    EXPECT_FLOAT_EQ(second.x0 - first.x0, 44);
    EXPECT_FLOAT_EQ(first.y1 - first.y0, 44);
    // Item n sits in row n / columns, counted from the top.
    const uint32_t lastRow = 6 / expected.columns;
    EXPECT_FLOAT_EQ(first.y1 - last.y1, 44.0f * static_cast<float>(lastRow));
    EXPECT_FLOAT_EQ(Rect(entries).y1 - Rect(entries).y0, 44.0f * static_cast<float>(expected.rows));
}

TEST_F(GmCtlSkListTest, RowsKeepTheirStatisticColumnsAlignedWhenOneIsMissing) {
    const FrameId list = MakeList();
    Add(list, kGmCtlSkListA);  // cost, activation, recharge
    Add(list, kGmCtlSkListE);  // cost and recharge only
    ServeTexts();
    Tick();
    // The first copy has index 0, so its item code is the plain skill id. The two skills are in
    // different groups, which makes this a comparison across groups in screen coordinates.
    const FrameId full = CtlFrameListGetItemFrameId(Entries(Group(list, kGmCtlSkListA)), kGmCtlSkListA);
    const FrameId gap = CtlFrameListGetItemFrameId(Entries(Group(list, kGmCtlSkListE)), kGmCtlSkListE);
    ASSERT_TRUE(full && gap);
    EXPECT_FALSE(FrameGetChild(gap, GM_CTL_SKILL_LIST_ENTRY_CHILD_ACTIVATION));
    for (int32_t code : {GM_CTL_SKILL_LIST_ENTRY_CHILD_COST, GM_CTL_SKILL_LIST_ENTRY_CHILD_RECHARGE}) {
        const FrameRect a = Rect(FrameGetChild(full, code)), b = Rect(FrameGetChild(gap, code));
        EXPECT_FLOAT_EQ(a.x0, b.x0) << code;
        EXPECT_FLOAT_EQ(a.x1 - a.x0, GM_CTL_SKILL_LIST_STAT_COLUMN) << code;
    }
    const FrameRect cost = Rect(FrameGetChild(full, GM_CTL_SKILL_LIST_ENTRY_CHILD_COST));
    const FrameRect recharge = Rect(FrameGetChild(full, GM_CTL_SKILL_LIST_ENTRY_CHILD_RECHARGE));
    // The cost and recharge columns are two widths apart because the activation column lies
    // between them. The row without activation has the same positions, so its empty column keeps
    // its place.
    EXPECT_FLOAT_EQ(recharge.x0 - cost.x0, 2 * GM_CTL_SKILL_LIST_STAT_COLUMN);
    EXPECT_GT(Rect(full).x1, recharge.x1);
}

TEST_F(GmCtlSkListTest, EveryGroupingGivesItsKeySortCodeAndName) {
    // The variants are copies of table records with single words changed, so the table that other
    // tests read stays as it is.
    ConstSkillRec plain = *ConstSkillGet(kGmCtlSkListE);  // energy 3
    ConstSkillRec free = plain;
    free.word[13] = 0;  // no energy, no adrenaline
    ConstSkillRec rush = *ConstSkillGet(kGmCtlSkListB);  // 30 adrenaline
    ConstSkillRec elite = *ConstSkillGet(kGmCtlSkListC);
    ConstSkillRec never = plain;
    never.word[19] = GM_CTL_SKILL_RECHARGE_NONE;
    ConstSkillRec noRecharge = plain;
    noRecharge.word[19] = 0;
    ConstSkillRec chapter3 = plain;
    chapter3.word[8] = 3;
    ConstSkillRec title = *ConstSkillGet(3408);  // title 5, no attribute
    ConstSkillRec combo = *ConstSkillGet(3430);  // type 14
    const std::string fraction = CodedText(GmSkFormatFraction(0.75f));
    const std::string coded3 = CodedText(TextEncodeId(ConstChapterGetSummaryText(3)));
    const std::string profession1 = CodedText(TextEncodeId(ConstCharGetProfessionName(1)));
    // The key tells groups apart and the sort code orders them. Cost keys hold the kind above
    // 0x10000 and the amount below: 30 adrenaline gives 0x10002 and 3 energy 0x20003, so free
    // skills come first, then adrenaline, then energy. Activation is counted in thousandths, 0.75
    // s being 750. Types all have sort code 0, while their keys differ: type 14 gives 0xE0B.
    struct Case {
        uint32_t method;
        const ConstSkillRec* skill;
        uint32_t key, sortCode;
        std::string name;
    } const cases[] = {
        {0, ConstSkillGet(kGmCtlSkListA), 2, 0, CodedText(GmSkGetAttributeName(kGmCtlSkListA))},
        {0, &title, 5 + 52, 1, CodedText(TextEncodeId(ConstTitleGetClientData(5)->word[1]))},
        {0, &plain, 51, 2, "[886]"},
        {1, &plain, 0, 0, "[888]"},
        {1, &chapter3, 3, 3, coded3},
        {2, &free, 0, 0, "[892]"},
        {2, &rush, 0x10002, 0x10002, "[58915|2]"},
        {2, &plain, 0x20003, 0x20003, "[58916|3]"},
        {3, &elite, 0, 0, "[59869]"},
        {3, &plain, 1, 1, "[59870]"},
        {4, &plain, 0, 0, "[57818]"},
        {4, ConstSkillGet(kGmCtlSkListA), 1, 4, "[57821|" + profession1 + "]"},
        {5, &noRecharge, 0, 0, "[58917]"},
        {5, &never, GM_CTL_SKILL_RECHARGE_NONE, GM_CTL_SKILL_RECHARGE_NONE, "[58918]"},
        {5, &plain, 15, 15, "[58919|15]"},
        {6, &plain, ((4 * 0x1000 + 0) * 0x100 + 0) * 0x100 + 0x0B, 0, CodedText(GmSkGetTypeName(kGmCtlSkListE))},
        {6, &combo, ((0 * 0x1000 + 0) * 0x100 + 14) * 0x100 + 0x0B, 0, CodedText(GmSkGetTypeName(3430))},
        {7, &plain, 0, 0, "[58920]"},
        {7, ConstSkillGet(kGmCtlSkListD), 750, 750, "[58921|" + fraction + "]"},
    };
    for (const Case& c : cases) {
        const GmCtlSkListGroupInfo info = GmCtlSkListGroupOf(c.method, *c.skill, 0);
        EXPECT_EQ(info.key, c.key) << c.method << " " << c.skill->word[0];
        EXPECT_EQ(info.sortCode, c.sortCode) << c.method << " " << c.skill->word[0];
        // CodedText writes an encoded text as its id and arguments in brackets, so the names are
        // compared without waiting for texts to be served.
        EXPECT_EQ(CodedText(info.name.c_str()), c.name) << c.method << " " << c.skill->word[0];
    }
}

TEST_F(GmCtlSkListTest, ProfessionGroupsPutTheUsersPrimaryThenSecondaryFirst) {
    SetPref(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_PROFESSION);
    // Primary 2 and secondary 1 run against the numeric order, so a plain sort by profession
    // number could not pass.
    ChCliProfessionSet(kGmCtlSkListOwn, 2, 1, 0);
    const FrameId list = MakeList();
    for (uint32_t skill : {kGmCtlSkListA, kGmCtlSkListC, kGmCtlSkListE})
        Add(list, skill);
    ServeTexts();
    EXPECT_EQ(SortCode(Group(list, kGmCtlSkListA)), 4u);
    EXPECT_EQ(SortCode(Group(list, kGmCtlSkListC)), 4u);
    EXPECT_EQ(SortCode(Group(list, kGmCtlSkListE)), 0u);
    // The groups already exist when the user arrives, so they have to take new sort codes and be
    // placed again. Skills without profession keep 0, the primary gets 1 and the secondary 2,
    // which gives the keys the order 0, 2, 1.
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_USER, GmCtlSkListWord(kGmCtlSkListOwn), nullptr);
    ServeTexts();
    EXPECT_EQ(SortCode(Group(list, kGmCtlSkListC)), 1u);
    EXPECT_EQ(SortCode(Group(list, kGmCtlSkListA)), 2u);
    EXPECT_EQ(Codes(GmCtlSkListGetGroups(list)), (std::vector<int32_t>{0, 2, 1}));
}

TEST_F(GmCtlSkListTest, SortPreferenceRegroupsEveryOpenListAndKeepsTheSelection) {
    const FrameId a = MakeList(), b = MakeList();
    for (FrameId list : {a, b})
        for (uint32_t skill : {kGmCtlSkListA, kGmCtlSkListC, kGmCtlSkListE})
            Add(list, skill);
    FrameSendMsg(a, GM_CTL_SKILL_LIST_MSG_SELECT_SKILL, GmCtlSkListWord(kGmCtlSkListC), nullptr);
    EXPECT_EQ(Selection(a).skillId, kGmCtlSkListC);
    // Attribute groups by name, the skills without attribute after them.
    EXPECT_EQ(Sorted(Codes(GmCtlSkListGetGroups(a))), (std::vector<int32_t>{2, 3, 51}));
    // The key 51 goes last through its sort code of 2; the two real attributes share the sort code
    // 0.
    EXPECT_EQ(Codes(GmCtlSkListGetGroups(a)).back(), 51);
    m_notices.clear();
    SetPref(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_BY_COST);
    for (FrameId list : {a, b}) {
        ServeTexts();
        std::vector<int32_t> codes = Codes(GmCtlSkListGetGroups(list));
        // The costs 3, 5 and 10 energy turn into 0x20003, 0x20005 and 0x2000A. Three new keys mean
        // that the old attribute groups are gone from both lists.
        EXPECT_EQ(codes, (std::vector<int32_t>{0x20003, 0x20005, 0x2000A}));
    }
    // The selected entry now sits in another group, so the selection has to be carried over by
    // skill; the card must show the same skill too.
    EXPECT_EQ(Selection(a).skillId, kGmCtlSkListC);
    EXPECT_EQ(GmCtlSkImageGetInfo(FrameGetChild(FrameGetChild(a, GM_CTL_SKILL_LIST_CHILD_CARD), 0)).skillId, kGmCtlSkListC);
    // The view preference reaches every list as well.
    SetPref(PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_LARGE);
    Tick();
    Coord2f size{};
    FrameGetPlacement(CtlFrameListGetItemFrameId(Entries(Group(b, kGmCtlSkListE)), kGmCtlSkListE), nullptr, &size, nullptr, nullptr);
    EXPECT_EQ(size.x, 84);
}

TEST_F(GmCtlSkListTest, DeckButtonOnlyOnSealedDeckMapsAndTheCardGoesBelowSixtyUnits) {
    const FrameId list = MakeList(0, {300, 400});
    EXPECT_FALSE(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_DECK_BUTTON));
    const FrameId card = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CARD);
    EXPECT_TRUE(FrameIsShown(card));
    const FrameId view = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_VIEW);
    // With y pointing up, the view's bottom edge is at or above the card's top, so the two do not
    // overlap.
    EXPECT_GE(Rect(view).y0, Rect(card).y1);
    // At a height of 200 the view and the card no longer both fit, so the card is hidden and the
    // view takes its space.
    FrameSetRect(list, {10, 10}, {300, 200});
    Tick();
    EXPECT_FALSE(FrameIsShown(card));
    EXPECT_LT(Rect(view).y1 - Rect(view).y0, GM_CTL_SKILL_LIST_MIN_VIEW_HEIGHT + GM_CTL_SKILL_LIST_CARD_HEIGHT);
    EXPECT_FALSE(FrameGetChild(MakeList(GM_CTL_SKILL_LIST_STYLE_NO_CARD), GM_CTL_SKILL_LIST_CHILD_CARD));

    // The map is set before the next list is made, as the deck button is looked for right after
    // creation. The mission context is shared, so the test map is put back at the end.
    MsCliContextGet()->mapId = 796;
    const FrameId sealed = MakeList();
    EXPECT_TRUE(FrameGetChild(sealed, GM_CTL_SKILL_LIST_CHILD_DECK_BUTTON));
    MsCliContextGet()->mapId = GM_HUD_TEST_MAP;
}

TEST_F(GmCtlSkListTest, PressOnAnAllowedEntryDragsTheSkillElseOnlySelects) {
    const FrameId list = MakeList();
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_USER, GmCtlSkListWord(kGmCtlSkListOwn), nullptr);
    Add(list, kGmCtlSkListA);
    Add(list, kGmCtlSkListE);
    ServeTexts();
    Tick();
    const FrameId target = Make(TargetProc, nullptr, 0, {400, 10}, {100, 100});
    FrameSetDepth(list, 1000);
    FrameSetDepth(target, 1000);
    FrameSetMouseFlags(target, kMouseDrop, 0);
    Tick();
    // Skill E has no attribute, and that group starts open for a user too, so its entry is on
    // screen to be pressed. The points are taken after the Tick that settles the layout.
    const Coord2f a = Centre(CtlFrameListGetItemFrameId(Entries(Group(list, kGmCtlSkListE)), kGmCtlSkListE));
    const Coord2f b = Centre(target);

    m_notices.clear();
    Down(a.x, a.y);
    Up(a.x, a.y);
    Tick();
    EXPECT_EQ(Selection(list).skillId, kGmCtlSkListE);
    std::vector<uint32_t> ids;
    for (const CtlNotice& n : Notices())
        ids.push_back(n.notifyId);
    // While m_allowDrag is 0 the list asks for permission and stops there: the press selects the
    // entry, and the drag size is not even asked for.
    EXPECT_NE(std::find(ids.begin(), ids.end(), GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOWED), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE), ids.end());

    m_allowDrag = 1;
    Down(a.x, a.y);
    Tick();
    FrameId image = 0;
    // The dragged picture hangs directly under the root and not under the list. The class is
    // tested first, because only a skill image frame can be asked for its image info.
    for (FrameId c = FrameGetRelative(FRAME_ID_ROOT, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(FRAME_ID_ROOT, FRAME_RELATION_CHILD_NEXT, c))
        if (FrameHasClass(c, GmCtlSkImageProc) && GmCtlSkImageGetInfo(c).skillId == kGmCtlSkListE)
            image = c;
    ASSERT_TRUE(image);
    Coord2f size{};
    FrameGetPlacement(image, nullptr, &size, nullptr, nullptr);
    // The test leaves the size notice unanswered, so this is the list's own default size for the
    // dragged picture.
    EXPECT_EQ(size.x, 56);
    EXPECT_EQ(size.y, 56);
    Move(b.x, b.y, 1);
    Tick();
    // The move goes through the frame input path, so the target hears it as a drag and records the
    // payload: the pressed skill, and the list's user as its agent.
    ASSERT_FALSE(g_over.empty());
    EXPECT_EQ(g_over.back().skillId, kGmCtlSkListE);
    EXPECT_EQ(g_over.back().agentId, kGmCtlSkListOwn);
    EXPECT_EQ(g_over.back().hotKeyIndex, 8u);
    // Ends the drag before TearDown destroys the list it came from.
    Up(b.x, b.y);
    Tick();
}

}  // namespace GmCtlSkListTest_cpp
