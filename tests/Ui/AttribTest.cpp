// The character sheet: the attribute tooltip and the character statistic, the attribute
// list, the attributes window with its experience panel and general page, the factions
// page and the titles page, over the test game server.
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "Base/Rtl/Array.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "GmHudTest.h"
#include "Support/Journal.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Game/Attributes/AttribBtns.h"
#include "Ui/Game/Attributes/AttribFactions.h"
#include "Ui/Game/Attributes/AttribFrame.h"
#include "Ui/Game/Attributes/AttribLevel.h"
#include "Ui/Game/Attributes/AttribList.h"
#include "Ui/Game/Attributes/AttribRows.h"
#include "Ui/Game/Attributes/AttribTitles.h"
#include "Ui/Game/GmCharStat.h"
#include "Ui/Game/GmTipCharAttrib.h"

namespace AttribTest_cpp {

namespace {

using Words = std::vector<uint32_t>;
// The message strings given to Serve spell this agent as the literal 40, so the two have to change
// together.
constexpr uint32_t kOwn = GM_HUD_TEST_OWN;

// Frame messages carry their data as a pointer; this packs a plain number into it, for messages
// whose receiver reads the value and does not follow it.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Reads the coded form, not the displayed text, so expectations are built with the TextEncode
// functions and do not depend on the string files.
std::u16string TextOf(FrameId text) {
    TArray<char16_t> coded;
    FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    return coded.Count() ? coded.Ptr() : u"";
}

std::u16string MlTextOf(FrameId text) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(text, &coded);
    return coded.Count() ? coded.Ptr() : u"";
}

// The result starts at 0, so a message that writes no answer also reads as 0. An expectation of 0
// alone cannot tell the two apart.
uintptr_t Get(FrameId frame, uint32_t msg, uintptr_t data = 0) {
    uintptr_t result = 0;
    FrameSendMsg(frame, msg, Word(data), &result);
    return result;
}

// A coded text of segments appended one after another.
class Expect {
public:
    Expect& Id(uint32_t id) {
        TextAppendIdInto(&m_words, id);
        return *this;
    }
    // The end marker is added here, so callers pass only the pairs of parameter tag and value.
    // Segments appear in the order of the calls.
    template <typename... Args>
    Expect& Seg(uint32_t id, Args... args) {
        TextAppendInto(&m_words, id, args..., TEXT_PARAM_END);
        return *this;
    }
    std::u16string Str() const { return m_words.Count() ? m_words.Ptr() : u""; }

private:
    CTextWords m_words;
};

// The tests bring the character's state in as server messages, change it through the client's
// attribute calls or a click, and read the outcome from the frames' coded texts and control
// messages.
class AttribTest : public GmHudTest {
protected:
    // Set in the constructor because the test framework runs it before SetUp, where the base
    // fixture does its work.
    AttribTest() { m_withContent = true; }
    // The own character: professions 1 (primary) and 2 and 3 unspent points; its shown
    // attributes are 0, 1 and 2 (profession 1) and 4 and 6 (profession 2).
    void SetUp() override {
        GmHudTest::SetUp();
        LoadForms();
        // Sent hands over the messages collected so far and empties the collection; calling it
        // here keeps the setup's traffic out of what a test compares later.
        Serve("msg 182 40 1 2 0;msg 55 40 3 40");
        Sent();
    }
    void TearDown() override {
        // An open tip is closed while the frames of the test still stand, before the base fixture
        // takes them down.
        FrTipCloseActive();
        GmHudTest::TearDown();
    }

    // The ranks of the own character's attribute from the server.
    void Ranks(uint32_t attribute, uint32_t base, uint32_t rank) {
        // base is the rank bought with points and rank the effective one: 2 and 4 make a bonus, 3
        // and 1 a penalty.
        Serve("msg 59 40 " + std::to_string(attribute) + " " + std::to_string(base) + " " + std::to_string(rank));
    }
    // Every statistic from the server (the others 0).
    void Stats(std::vector<std::pair<uint32_t, uint32_t>> values) {
        // The vector starts at zero and the whole of it is sent, so each call replaces all
        // statistics. A test that changes one value must repeat the others it still needs: leaving
        // out {13, 5} would set statistic 13 to 0.
        std::vector<uint32_t> words(CHAR_STATS);
        for (auto [stat, value] : values)
            words[stat] = value;
        std::string step = "words 232";
        for (uint32_t w : words)
            JournalWord(&step, w);
        Serve(step);
    }
    FrameId Tip(uint32_t styles, uint32_t attribute) {
        const GmTipCharAttribParam param{kOwn, attribute};
        return Make(GmTipCharAttribProc, &param, styles, Coord2f{10, 10}, Coord2f{300, 200});
    }
    // The tooltip of a frame, opened as the pointer would.
    static FrameId OpenTip(FrameId owner) {
        // Activating the owner's tip creates it without moving the pointer. Callers check the
        // returned frame against 0 before they read its text.
        FrameTipSetActive(FrameFromId(owner));
        return FrameGetChild(0, -1);
    }
    static std::u16string Name(uint32_t attribute) { return TextEncodeId(ConstAttribGetName(attribute)); }
};

// ---- The attribute tooltip and the character statistic ----

TEST_F(AttribTest, TheTipShowsTheFormsItsStylesChoose) {
    Ranks(1, 2, 2);  // lowering returns 2, raising costs 3 of the 3 points
    Ranks(2, 2, 0);  // two lowers: base 0, effective -2
    Ranks(4, 3, 0);  // two lowers: base 1, effective -2
    // Each lowering takes one from both the base and the effective rank. Attribute 2 goes from 2
    // and 0 to 0 and -2, attribute 4 from 3 and 0 to 1 and -2.
    for (uint32_t attribute : {2u, 2u, 4u, 4u})
        ChCliAttribLower(kOwn, attribute);
    const char16_t* name = TextEncodeId(ConstAttribGetName(1));
    struct Case {
        uint32_t styles, attribute;
        std::u16string expected;
    };
    // The first case has both styles, so the lowering text, the map's notice and the raising text
    // follow one another in a single tip. The rank style picks its segment by comparing the base
    // with the shown rank, after a negative rank has become 0: 0 against 0 takes 707, 1 against 0
    // takes 708. With no style the tip holds the attribute's name and description.
    const Case cases[] = {
        {TIP_CHAR_ATTRIB_STYLE_LOWER | TIP_CHAR_ATTRIB_STYLE_RAISE, 1,
         Expect()
             .Seg(709, TEXT_PARAM_NUM1, 2, TEXT_PARAM_NUM2, 2, TEXT_PARAM_NUM3, 1, TEXT_PARAM_CODED1, name)
             .Id(710)  // on a game map not loaded yet
             .Id(2)
             .Id(2)
             .Seg(711, TEXT_PARAM_NUM1, 3, TEXT_PARAM_NUM2, 2, TEXT_PARAM_NUM3, 3, TEXT_PARAM_CODED1, name)
             .Str()},
        {TIP_CHAR_ATTRIB_STYLE_RANK, 1,
         Expect().Seg(707, TEXT_PARAM_NUM1, 2, TEXT_PARAM_NUM2, 2, TEXT_PARAM_CODED1, name).Str()},
        // Effective -2 shows 0: the same as a base of 0, not as a base of 1.
        {TIP_CHAR_ATTRIB_STYLE_RANK, 2,
         Expect().Seg(707, TEXT_PARAM_NUM1, 0, TEXT_PARAM_NUM2, 0, TEXT_PARAM_CODED1, name).Str()},
        {TIP_CHAR_ATTRIB_STYLE_RANK, 4,
         Expect().Seg(708, TEXT_PARAM_NUM1, 1, TEXT_PARAM_NUM2, 0, TEXT_PARAM_CODED1, name).Str()},
        {0, 1,
         Expect().Id(ConstAttribGetName(1)).Id(2).Id(ConstAttribGetDescription(1)).Str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.styles) + " " + std::to_string(c.attribute));
        const FrameId tip = Tip(c.styles, c.attribute);
        EXPECT_EQ(MlTextOf(FrameGetChild(tip, 0)), c.expected);
        FrameDestroy(tip);
    }
}

// One tip stays open through the whole test, so each new text proves that it rewrites itself when
// the available points change.
TEST_F(AttribTest, TheRaiseTipFollowsPointsSpentElsewhere) {
    Ranks(1, 10, 10);  // raising costs 16
    Serve("msg 56 40 16");
    const FrameId tip = Tip(TIP_CHAR_ATTRIB_STYLE_RAISE, 1);
    const char16_t* name = TextEncodeId(ConstAttribGetName(1));
    // A fresh object is built at each use, because Seg appends to the object it is called on; a
    // shared one would carry the shortage text of the second check into the third.
    auto raise = [&] {
        Expect e;
        e.Seg(711, TEXT_PARAM_NUM1, 16, TEXT_PARAM_NUM2, 10, TEXT_PARAM_NUM3, 11, TEXT_PARAM_CODED1, name);
        return e;
    };
    EXPECT_EQ(MlTextOf(FrameGetChild(tip, 0)), raise().Str());
    // No server message comes between this call and the check, so the client itself takes the
    // point off. The raise needs 16 and 15 are left, which adds segment 712 with the 1 point
    // missing.
    ChCliAttribRaise(kOwn, 0);  // one point for attribute 0: 15 left
    EXPECT_EQ(MlTextOf(FrameGetChild(tip, 0)),
              raise().Seg(712, TEXT_PARAM_CODED1, name, TEXT_PARAM_NUM1, 1).Str());
    // 20 points cover the cost of 16 again, so the shortage segment has to disappear, not merely
    // change its number.
    Serve("msg 56 40 20");
    EXPECT_EQ(MlTextOf(FrameGetChild(tip, 0)), raise().Str());
}

TEST_F(AttribTest, AStatisticsTipFollowsTheStatisticItCountsAgainst) {
    // Statistic 14 is the total that 13 counts against. The tip shows what remains and the total:
    // 20 - 5 = 15 of 20, and later 30 - 5 = 25 of 30.
    Stats({{13, 5}, {14, 20}});
    const FrameId stat = Make(GmCharStatProc, Word(13), 0, Coord2f{20, 20}, Coord2f{200, 24});
    Tick();
    const FrameId line = FrameGetChild(stat, 0);
    EXPECT_EQ(TextOf(FrameGetChild(line, UI_STAT_CHILD_NAME)), std::u16string(TextEncodeId(772)));
    EXPECT_EQ(TextOf(FrameGetChild(line, UI_STAT_CHILD_VALUE)), std::u16string(TextEncode(4, TEXT_PARAM_NUM1, 5, 0)));
    const FrameId tip = OpenTip(line);
    ASSERT_NE(tip, 0u);
    EXPECT_EQ(MlTextOf(FrameGetChild(tip, 0)), Expect().Seg(773, TEXT_PARAM_NUM1, 15, TEXT_PARAM_NUM2, 20).Str());
    // Statistic 13 keeps its 5 here and only the total moves, so the tip must also listen to a
    // statistic other than the one its line shows.
    Stats({{13, 5}, {14, 30}});
    EXPECT_EQ(MlTextOf(FrameGetChild(tip, 0)), Expect().Seg(773, TEXT_PARAM_NUM1, 25, TEXT_PARAM_NUM2, 30).Str());
    Stats({{13, 8}, {14, 30}});
    EXPECT_EQ(TextOf(FrameGetChild(line, UI_STAT_CHILD_VALUE)), std::u16string(TextEncode(4, TEXT_PARAM_NUM1, 8, 0)));

    // The capture starts just before the frame is made, so the single expected line belongs to it.
    // A statistic without a name still gets a line, with the fallback label.
    CLogCapture log;
    const FrameId unnamed = Make(GmCharStatProc, Word(2), 0, Coord2f{20, 60}, Coord2f{200, 24});
    EXPECT_EQ(TextOf(FrameGetChild(FrameGetChild(unnamed, 0), UI_STAT_CHILD_NAME)),
              std::u16string(TextEncodeId(GM_CHAR_STAT_LABEL_NONE)));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"GmCharStat has no name for stat 2."}));
}

// ---- The attribute list ----

TEST_F(AttribTest, ListRowsShowTheirButtonsAndLevels) {
    Ranks(1, 3, 3);  // raising costs 4 of the 3 points
    Ranks(2, 2, 4);  // a bonus
    Ranks(4, 3, 1);  // a penalty
    Ranks(6, 2, 0);
    Ranks(7, 1, 1);  // of no profession of the character: cannot rise
    // Lowering from 2 to 1 returns 2 points and from 1 to 0 returns 1, which makes the 3 pending
    // points that decide which raise buttons are enabled below.
    ChCliAttribLower(kOwn, 6);
    ChCliAttribLower(kOwn, 6);  // base 0, effective -2
    Serve("msg 56 40 0");       // with the 3 points the lowers return still pending
    const FrameId list = Make(AttribListProc, nullptr, 0, Coord2f{20, 20}, Coord2f{260, 300});
    // Above the heads-up windows, as the attributes window stands: the click below must reach
    // the list, not the skill bar under it.
    FrameSetDepth(list, 10);
    // The list is told whose attributes to show by a message after its creation; the rows are
    // looked up only after that and a tick.
    FrameSendMsg(list, ATTRIB_LIST_MSG_SET_AGENT, Word(kOwn), nullptr);
    Tick();
    const FrameId items = AttribListGetItems(list);
    struct Case {
        uint32_t attribute;
        bool dec, inc, incEnabled;
        uint32_t level, color;
    };
    // A raise button is enabled when the 3 pending points cover the next rank, priced by the base:
    // base 2 costs 3 and is enabled, base 3 costs 4 and is not. Lowering is offered where the base
    // is above 0, and attribute 7 has no raise button at all. The level text stops at 0, but the
    // colour compares the real ranks: attribute 6 shows 0 on a base of 0 and is still coloured
    // below, since its effective rank is -2.
    const Case cases[] = {
        {0, false, true, true, 0, ATTRIB_LEVEL_COLOR_EQUAL},   {1, true, true, false, 3, ATTRIB_LEVEL_COLOR_EQUAL},
        {2, true, true, true, 4, ATTRIB_LEVEL_COLOR_ABOVE},    {4, true, true, false, 1, ATTRIB_LEVEL_COLOR_BELOW},
        {6, false, true, true, 0, ATTRIB_LEVEL_COLOR_BELOW},   {7, true, false, false, 1, ATTRIB_LEVEL_COLOR_EQUAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        // Rows are found by attribute number, which is also their child code, and not by their
        // place in the list.
        const FrameId row = CtlFrameListGetItemFrameId(items, static_cast<int32_t>(c.attribute));
        ASSERT_NE(row, 0u);
        const FrameId dec = FrameGetChild(FrameGetChild(row, ATTRIB_ROW_CHILD_DEC), ATTRIB_BTN_CHILD_BUTTON);
        const FrameId inc = FrameGetChild(FrameGetChild(row, ATTRIB_ROW_CHILD_INC), ATTRIB_BTN_CHILD_BUTTON);
        EXPECT_EQ(FrameIsShown(dec), c.dec);
        EXPECT_EQ(FrameIsShown(inc), c.inc);
        // Whether a hidden button is enabled says nothing, so that state is compared only where
        // the button shows.
        if (c.inc) {
            EXPECT_EQ(FrameIsEnabled(inc), c.incEnabled);
        }
        const FrameId level = FrameGetChild(FrameGetChild(row, ATTRIB_ROW_CHILD_LEVEL), ATTRIB_LEVEL_CHILD_TEXT);
        EXPECT_EQ(TextOf(level), std::u16string(TextEncode(4, TEXT_PARAM_NUM1, c.level, 0)));
        EXPECT_EQ(Get(level, CTL_TEXT_MSG_GET_COLOR), c.color);
    }

    // A click on attribute 2's raise button asks the server for it, and the row follows.
    Sent();
    const FrameId inc2 = FrameGetChild(
        FrameGetChild(CtlFrameListGetItemFrameId(items, 2), ATTRIB_ROW_CHILD_INC), ATTRIB_BTN_CHILD_BUTTON);
    // The click goes through screen coordinates at the middle of the button, so it also tests that
    // nothing lies over the list there.
    FrameRect rect{};
    FrameGetOuterRect(inc2, &rect);
    Click((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    Tick();
    const auto sent = Sent();
    // Exactly one request may go out. The checks cover its number, the agent, and the attribute as
    // the last word.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 15u);
    EXPECT_EQ(sent[0][1], kOwn);
    EXPECT_EQ(sent[0].back(), 2u);
    const FrameId level2 = FrameGetChild(
        FrameGetChild(CtlFrameListGetItemFrameId(items, 2), ATTRIB_ROW_CHILD_LEVEL), ATTRIB_LEVEL_CHILD_TEXT);
    // The rank goes from 4 to 5 although the server has not answered, so the row shows the
    // client's own forecast of the raise.
    EXPECT_EQ(TextOf(level2), std::u16string(TextEncode(4, TEXT_PARAM_NUM1, 5, 0)));

    // A new secondary profession: the list is built again in the character's order.
    Serve("msg 182 40 1 3 0");
    Tick();
    std::vector<int32_t> rows, shown;
    for (FrameId r = FrameGetRelative(items, FRAME_RELATION_CHILD_FIRST, 0); r;
         r = FrameGetRelative(items, FRAME_RELATION_CHILD_NEXT, r))
        if (!FrameIsDestroying(r))
            rows.push_back(FrameGetChildCode(r));
    // The enumeration keeps its place in this variable, so it must start at 0 and be left alone
    // until the call returns null.
    uint32_t position = 0;
    while (const CharAttribRecord* r = ChCliAttribEnumShown(kOwn, &position))
        shown.push_back(static_cast<int32_t>(r->attribute));
    EXPECT_EQ(rows, shown);
    // The comparison above would also hold if the list and the character's records were both out
    // of date. Attribute 8 shows that the new profession really arrived.
    EXPECT_NE(CtlFrameListGetItemFrameId(items, 8), 0u) << "profession 3's attribute";
}

// ---- The attributes window ----

class AttribWindowTest : public AttribTest {
protected:
    FrameId Open() {
        const FrameId w = Make(AttributesProc, nullptr, 0, Coord2f{20, 20}, Coord2f{320, 420});
        Tick();
        return w;
    }
    // The pages control answers with the frame that belongs to a page code, whichever page is
    // selected, so a test can read a page without turning to it.
    static FrameId Page(FrameId window, int32_t code) {
        return static_cast<FrameId>(Get(FrameGetChild(window, ATTRIB_CHILD_PAGES), CTL_PAGE_MSG_GET_PAGE_FRAME,
                                        static_cast<uintptr_t>(code)));
    }
    // The general page sits inside a view, so its children hang one step deeper than those of the
    // other pages.
    static FrameId General(FrameId window) { return CtlViewGetPage(Page(window, ATTRIB_PAGE_GENERAL)); }
};

// The professions change while the window is open, from two to one to none, and the same line must
// follow each time: a combined text, the bare name of the primary, then nothing.
TEST_F(AttribWindowTest, TheProfessionsLineNamesWhatTheCharacterHas) {
    const FrameId w = Open();
    const FrameId line = FrameGetChild(w, ATTRIB_CHILD_PROFESSIONS);
    AvSetCharProfessions(kOwn, 1, 2);
    EXPECT_EQ(TextOf(line), std::u16string(TextEncode(ATTRIB_TEXT_PROFESSIONS, TEXT_PARAM_CODED1,
                                                      TextEncodeId(ConstCharGetProfessionName(1)), TEXT_PARAM_CODED2,
                                                      TextEncodeId(ConstCharGetProfessionName(2)), TEXT_PARAM_END)));
    AvSetCharProfessions(kOwn, 1, 0);
    EXPECT_EQ(TextOf(line), std::u16string(TextEncodeId(ConstCharGetProfessionName(1))));
    AvSetCharProfessions(kOwn, 0, 0);
    Tick();
    // The line may draw no string at all or a single empty one; both count as blank.
    EXPECT_TRUE(Strings(line).empty() || Strings(line) == std::vector<std::u16string>{u""});
}

TEST_F(AttribWindowTest, ItOpensOnThePageItWasClosedOn) {
    FrameId w = Open();
    EXPECT_EQ(Get(FrameGetChild(w, ATTRIB_CHILD_PAGES), CTL_PAGE_MSG_GET_PAGE), uintptr_t{ATTRIB_PAGE_GENERAL});
    FrameSendMsg(FrameGetChild(w, ATTRIB_CHILD_PAGES), CTL_PAGE_MSG_SELECT_PAGE, Word(ATTRIB_PAGE_TITLES), nullptr);
    FrameDestroy(w);
    // The tick lets the first window finish closing, so that what the second one opens on comes
    // from remembered state and not from a window still standing.
    Tick();
    w = Open();
    EXPECT_EQ(Get(FrameGetChild(w, ATTRIB_CHILD_PAGES), CTL_PAGE_MSG_GET_PAGE), uintptr_t{ATTRIB_PAGE_TITLES});
    // The run's memory goes back to the first page for the tests after this one.
    FrameSendMsg(FrameGetChild(w, ATTRIB_CHILD_PAGES), CTL_PAGE_MSG_SELECT_PAGE, Word(ATTRIB_PAGE_GENERAL), nullptr);
    FrameDestroy(w);
    Tick();
}

TEST_F(AttribWindowTest, TheGeneralPageShowsTheAccountNameOnlyWhenThereIsOne) {
    // Only the last of the six words is set, so the 1234 read from the account list at the end can
    // have come from no other place.
    const uint32_t values[6] = {0, 0, 0, 0, 0, 1234};
    CharCliAcctNameDataCreate(u"", values);
    const FrameId w = Open();
    const FrameId page = General(w);
    ASSERT_NE(page, 0u);
    const FrameId name = FrameGetChild(page, ATTRIB_GENERAL_CHILD_ACCOUNT_NAME);
    EXPECT_FALSE(FrameIsShown(name));
    // The name arrives while the window is open, so the hidden line has to appear without the page
    // being opened again.
    CharCliAcctNameSet(u"Tester");
    EXPECT_TRUE(FrameIsShown(name));
    EXPECT_EQ(MlTextOf(name),
              std::u16string(TextEncode(ATTRIB_TEXT_ACCOUNT_NAME, TEXT_PARAM_LIT1, u"Tester", TEXT_PARAM_END)));
    const FrameId list = FrameGetChild(FrameGetChild(page, ATTRIB_GENERAL_CHILD_ACCOUNT), ATTRIB_ACCOUNT_CHILD_LIST);
    const FrameId value =
        FrameGetChild(FrameGetChild(CtlFrameListGetItemFrameId(list, ATTRIB_ACCOUNT_LINE_VALUE), 0), UI_STAT_CHILD_VALUE);
    EXPECT_EQ(TextOf(value), std::u16string(TextEncode(4, TEXT_PARAM_NUM1, 1234, 0)));
}

TEST_F(AttribWindowTest, TheExperienceBarCountsWithinTheLevelAndIsFullAtTheLast) {
    struct Case {
        uint32_t experience, level;
        uintptr_t current, maximum;
        std::u16string tip;
    };
    // At level 2, 3000 experience lies 1000 into a level of 2600, so that level began at 2000 and
    // 1600 are missing to the next. Level 20 has no next level: the bar is full at 1 of 1, and its
    // tip counts down to the largest 32-bit number, 4294967295 - 150000 = 4294817295.
    const Case cases[] = {
        {3000, 2, 1000, 2600, Expect().Seg(ATTRIB_TEXT_TIP_LEVEL, TEXT_PARAM_NUM1, 1600).Str()},
        {150000, 20, 1, 1, Expect().Seg(ATTRIB_TEXT_TIP_TOP, TEXT_PARAM_NUM1, UINT32_MAX - 150000).Str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.experience);
        // Statistic 0 is the experience and 9 the level. They are set before the window opens, so
        // each case tests what a new window shows.
        Stats({{0, c.experience}, {9, c.level}});
        const FrameId w = Open();
        const FrameId bar = FrameGetChild(FrameGetChild(w, ATTRIB_CHILD_STATS), ATTRIB_STATS_CHILD_BAR);
        EXPECT_EQ(Get(bar, CTL_PROGRESS_MSG_GET_CURRENT), c.current);
        EXPECT_EQ(Get(bar, CTL_PROGRESS_MSG_GET_MAXIMUM), c.maximum);
        const FrameId tip = OpenTip(bar);
        ASSERT_NE(tip, 0u);
        EXPECT_EQ(MlTextOf(FrameGetChild(tip, 0)), c.tip);
        // The tip belongs to a bar of this window, so it is closed before the window goes and the
        // next case opens its own.
        FrTipCloseActive();
        FrameDestroy(w);
        Tick();
    }
}

// ---- The factions page ----

TEST_F(AttribWindowTest, FactionRowsShowWithTheFirstPointsAndKeepTheirDividers) {
    Serve("msg 235 5000");
    const FrameId w = Open();
    const FrameId list = AttribFactionsGetItems(Page(w, ATTRIB_PAGE_FACTIONS));
    ASSERT_NE(list, 0u);
    // A divider that is being destroyed counts as gone, since its frame can still be found for a
    // while.
    auto state = [&] {
        // Per shown row in list order: the faction and whether it has a divider.
        std::vector<std::pair<int32_t, bool>> rows;
        for (FrameId r = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); r;
             r = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, r))
            if (FrameIsShown(r))
                rows.emplace_back(FrameGetChildCode(r), FrameGetChild(r, ATTRIB_FACTION_CHILD_DIVIDER) != 0 &&
                                                            !FrameIsDestroying(FrameGetChild(r, ATTRIB_FACTION_CHILD_DIVIDER)));
        return rows;
    };
    using Rows = std::vector<std::pair<int32_t, bool>>;
    // A divider stands below each shown row but the last. Faction 2 is alone here and has none;
    // once the other rows show it is first, gains one, and faction 3 ends the list without.
    EXPECT_EQ(state(), (Rows{{2, false}}));
    Serve("msg 237 2 5");
    Run(0.5f);
    EXPECT_EQ(state(), (Rows{{2, true}, {0, true}, {1, true}, {3, false}}));

    // Faction 2's maximum refreshes its bar only.
    const FrameId bar2 = FrameGetChild(CtlFrameListGetItemFrameId(list, 2), ATTRIB_FACTION_CHILD_BAR);
    const FrameId bar0 = FrameGetChild(CtlFrameListGetItemFrameId(list, 0), ATTRIB_FACTION_CHILD_BAR);
    EXPECT_EQ(Get(bar2, CTL_PROGRESS_MSG_GET_MAXIMUM), 5000u);
    // Both maxima change in one step, 7000 for faction 0 and 6000 for faction 2. Two different
    // numbers make a mix-up of the bars visible.
    Serve("msg 233 7000;msg 235 6000");
    EXPECT_EQ(Get(bar2, CTL_PROGRESS_MSG_GET_MAXIMUM), 6000u);
    EXPECT_EQ(Get(bar0, CTL_PROGRESS_MSG_GET_MAXIMUM), 7000u);
}

TEST_F(AttribWindowTest, EveryFactionRowShowsOnAMapOfTheFactionKind) {
    // The map is set before the window opens and no points are served, so the kind of region alone
    // must bring up all four rows.
    SetMap(GM_HUD_TEST_MAP, 2, 0, ATTRIB_FACTION_MAP_REGION);
    const FrameId w = Open();
    const FrameId list = AttribFactionsGetItems(Page(w, ATTRIB_PAGE_FACTIONS));
    for (int32_t faction = 0; faction < 4; ++faction)
        EXPECT_TRUE(FrameIsShown(CtlFrameListGetItemFrameId(list, faction))) << faction;
}

// ---- The titles page ----

class AttribTitlesTest : public AttribWindowTest {
protected:
    // Stands in the next tier and its points for a title that has no further tier, which is what
    // makes it complete.
    static constexpr uint32_t kNone = ATTRIB_TITLE_COMPLETE;
    // A title: flags, points, tier, tier start, next tier, next tier points, lowest shown tier.
    void Title(uint32_t title, uint32_t flags, uint32_t points, uint32_t tier, uint32_t start, uint32_t next,
               uint32_t nextPoints, uint32_t lowest) {
        // The order of these words is the layout CharCliTitleSet receives, so the arguments may
        // not be rearranged. The seventh word is 0 in all these tests.
        const uint32_t words[8] = {flags, points, tier, start, next, nextPoints, 0, lowest};
        // Each title's name comes from its own number, so no two titles share one. The last entry
        // is the name of the title set most recently, which the decimal test uses for its
        // expectation.
        m_names.push_back(TextEncodeId(40000 + title));
        CharCliTitleSet(title, words, m_names.back().c_str(), u"");
    }
    // A tier: its number and its name (coded).
    static void Tier(uint32_t tier, uint32_t number, uint32_t nameId) {
        CharCliLabelSet(tier, 0, number, TextEncodeId(nameId));
    }
    std::vector<std::u16string> m_names;
};

// Title 3 is at tier 2 with a lowest displayable tier of 1, so it can be chosen; title 4 is at
// tier 1 and needs 2, so its check button stays hidden.
TEST_F(AttribTitlesTest, TheCheckButtonAsksForTheDisplayedTitleAndFollowsTheAnswer) {
    for (uint32_t tier = 1; tier <= 6; ++tier)
        Tier(tier, tier, 50000 + tier);
    Title(3, 0, 500, 2, 100, 3, 1000, 1);
    Title(4, 0, 50, 1, 0, 2, 100, 2);  // below its lowest displayable tier
    const FrameId w = Open();
    const FrameId list = AttribTitlesGetItems(Page(w, ATTRIB_PAGE_TITLES));
    const FrameId row3 = CtlFrameListGetItemFrameId(list, 3);
    const FrameId row4 = CtlFrameListGetItemFrameId(list, 4);
    ASSERT_TRUE(row3 && row4);
    const FrameId check = FrameGetChild(row3, ATTRIB_TITLE_CHILD_CHECK);
    EXPECT_TRUE(FrameIsShown(check));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(row4, ATTRIB_TITLE_CHILD_CHECK)));
    // The first click asks for title 3 with message 88. The second withdraws the choice with
    // message 89, which names no title.
    FrameSendMsg(check, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Sent(), (std::vector<Words>{{88, 3}}));
    FrameSendMsg(check, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Sent(), (std::vector<Words>{{89}}));
    // The answer names a tier and not a title: 2 is title 3's current tier, and the row recognises
    // itself by that. 0 means no displayed title and clears the check.
    CharCliPlayerSetTitle(m_playerId, 2);
    EXPECT_EQ(CtlSendMsg86Get(check), 1u);
    CharCliPlayerSetTitle(m_playerId, 0);
    EXPECT_EQ(CtlSendMsg86Get(check), 0u);

    // The tip of the title below its lowest tier names that tier.
    const FrameId tip = OpenTip(row4);
    ASSERT_NE(tip, 0u);
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(tip, 0), &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(AttribTitleTipText(4)));
    // Tier 2 is title 4's lowest displayable tier. The equality above compares two results of the
    // client, while this search proves that the tier's name is really in the text.
    const std::u16string lowest = CharCliLabelGetText(2, 0, false);
    EXPECT_NE(std::u16string(coded.Ptr()).find(lowest), std::u16string::npos);
}

TEST_F(AttribTitlesTest, ADecimalTitleShowsTenthsAndAFullBar) {
    Tier(1, 1, 50001);
    Tier(2, 2, 50002);
    Title(5, ATTRIB_TITLE_FLAG_DECIMAL, 1234, 1, 100, 2, 5000, 0);
    // The points count tenths: 1234 splits into 123 and 4 and is shown through text 33145.
    EXPECT_EQ(std::u16string(AttribTitleBarText(5)),
              std::u16string(TextEncodeCoded(m_names.back().c_str(), TEXT_PARAM_CODED1,
                                             TextEncode(33145, TEXT_PARAM_NUM1, 123, TEXT_PARAM_NUM2, 4, TEXT_PARAM_END),
                                             TEXT_PARAM_END)));
    const FrameId w = Open();
    const FrameId bar =
        FrameGetChild(CtlFrameListGetItemFrameId(AttribTitlesGetItems(Page(w, ATTRIB_PAGE_TITLES)), 5),
                      ATTRIB_TITLE_CHILD_BAR);
    // Ordinary progress would be 1134 of 4900, under a quarter of the bar. A decimal title fills
    // it regardless.
    EXPECT_EQ(Get(bar, CTL_PROGRESS_MSG_GET_CURRENT), 1000u);
    EXPECT_EQ(Get(bar, CTL_PROGRESS_MSG_GET_MAXIMUM), 1000u);
}

// Tier 3 has the number 0, which puts title 15 into the last kind. Progress is measured inside the
// tier: title 11 has (300 - 200) / (1200 - 200), a tenth, and title 12 has 500 / 1000, a half.
TEST_F(AttribTitlesTest, RowsSortCompleteFirstThenByKindTierAndProgress) {
    Tier(1, 1, 50001);
    Tier(2, 2, 50002);
    Tier(3, 0, 50003);  // a tier without a number of its own
    Title(10, 0, 900, 2, 500, kNone, kNone, 0);  // complete
    Title(11, 0, 300, 2, 200, 3, 1200, 0);       // tier 2, a tenth of the way
    Title(12, 0, 700, 2, 200, 3, 1200, 0);       // tier 2, half way
    Title(13, 0, 150, 1, 100, 2, 200, 0);        // tier 1, half way
    Title(14, ATTRIB_TITLE_FLAG_DECIMAL, 10, 1, 0, 2, 20, 0);  // kind 1
    Title(15, 0, 10, 3, 0, 1, 20, 0);                          // kind 2: no tier number
    struct Case {
        uint32_t a, b;
        bool after;
    };
    // after is true when the first title belongs behind the second. Most pairs are tested both
    // ways round, so a comparison that always gave the same answer would fail.
    const Case cases[] = {
        {11, 10, true},  {10, 11, false},  // complete titles first
        {14, 11, true},  {15, 14, true},   {11, 14, false},  // kind 0, then 1, then 2
        {13, 11, true},  {11, 13, false},  // a higher tier first
        {11, 12, true},  {12, 11, false},  // more progress first
        {12, 12, true},                    // equal progress: the re-sorted row goes after
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttribTitleCompare(c.a, c.b), c.after) << c.a << " after " << c.b;
    const FrameId w = Open();
    const FrameId list = AttribTitlesGetItems(Page(w, ATTRIB_PAGE_TITLES));
    std::vector<int32_t> order;
    for (FrameId r = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); r;
         r = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, r))
        order.push_back(FrameGetChildCode(r));
    // Title 10 is complete, 12 and 11 share tier 2 and are split by progress, 13 has tier 1, and
    // 14 and 15 follow as kinds 1 and 2 whatever their tiers.
    EXPECT_EQ(order, (std::vector<int32_t>{10, 12, 11, 13, 14, 15}));
    // Progress moves title 11 ahead of 12.
    Title(11, 0, 1100, 2, 200, 3, 1200, 0);
    // Title 11 now stands at 900 / 1000 against a half for title 12. No tick has run since the
    // update, so the row moves as part of the update itself.
    order.clear();
    for (FrameId r = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); r;
         r = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, r))
        order.push_back(FrameGetChildCode(r));
    EXPECT_EQ(order, (std::vector<int32_t>{10, 11, 12, 13, 14, 15}));
}

TEST_F(AttribTitlesTest, ServerTitlesOutsideTheTableAndNamelessTiersAreLoggedNotFatal) {
    Tier(1, 1, 50001);
    CharCliLabelSet(2, 0, 2, u"");  // the next tier has no name
    // The capture starts before the titles are set and lasts until the tip has opened, so both
    // complaints fall into it.
    CLogCapture log;
    Title(6, 0, 10, 1, 0, 2, 20, 0);
    Title(CONST_TITLES, 0, 10, 1, 0, 2, 20, 0);  // beyond the titles the interface knows
    const FrameId w = Open();
    const FrameId list = AttribTitlesGetItems(Page(w, ATTRIB_PAGE_TITLES));
    // The title beyond the table gets no row, while title 6 with its nameless next tier keeps one.
    // Only its tip falls back to text 4.
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, static_cast<int32_t>(CONST_TITLES)), 0u);
    ASSERT_NE(CtlFrameListGetItemFrameId(list, 6), 0u);
    const FrameId tip = OpenTip(CtlFrameListGetItemFrameId(list, 6));
    ASSERT_NE(tip, 0u);
    EXPECT_EQ(MlTextOf(FrameGetChild(tip, 0)), std::u16string(TextEncodeId(4)));
    std::vector<std::string> own;  // the texts the test's string files lack are logged too
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        if (line.starts_with("AttribTitles"))
            own.push_back(line);
    // The order matters: the title out of range is reported first, the missing name only when the
    // tip needs it. The 48 is CONST_TITLES written out, so a larger title table changes this text.
    EXPECT_EQ(own, (std::vector<std::string>{"AttribTitles: title 48 out of range",
                                             "AttribTitles: title 6: codedNextTierName"}));
}

}  // namespace

}  // namespace AttribTest_cpp
