// The multi-column list: columns from fractions, inserting, removing, clearing, setting,
// getting and finding fields, keyed decoding, and the selection bookkeeping; then the
// visible rows, page rows, the scroll bar's and the wheel's steps, mouse and keys.
#include "CtlTest.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace CtlListTests_cpp {

namespace {

constexpr uint32_t NONE = CTL_LIST_INDEX_NULL;

struct Heard {
    uint32_t id, row, column;
    bool operator==(const Heard&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Heard& h) {
    return out << "{" << h.id << " " << static_cast<int32_t>(h.row) << " " << static_cast<int32_t>(h.column) << "}";
}

std::vector<Heard> g_heard;
std::vector<uint32_t> g_drawn;             // rows drawn by an owner-drawn list
std::map<uint32_t, float> g_rowHeights;    // what the owner answers per row (20 otherwise)
bool g_answerMeasure = true;

// The list's parent: answers an owner-drawn list's measure and keeps what it heard.
uintptr_t OwnerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY)
        return FrameCallBaseProc(hdr, data, result);
    const auto& n = *static_cast<const FrameNotifyMsg*>(data);
    switch (n.notifyId) {
        case CTL_LIST_NOTIFY_MEASURE_FIELD: {
            const auto& m = *static_cast<const CtlListNotifyMeasureField*>(n.data);
            if (g_answerMeasure)
                *m.size = Coord2f{10, g_rowHeights.count(m.row) ? g_rowHeights[m.row] : 20.0f};
            break;
        }
        case CTL_LIST_NOTIFY_DRAW_FIELD: g_drawn.push_back(static_cast<const CtlListNotifyDrawField*>(n.data)->row); break;
        case CTL_LIST_NOTIFY_ROW_REMOVED:
        case CTL_LIST_NOTIFY_SELECTION:
            g_heard.push_back(Heard{n.notifyId, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)), NONE});
            break;
        case CTL_LIST_NOTIFY_DOUBLE_CLICK:
        case CTL_LIST_NOTIFY_PRESS:
        case CTL_LIST_NOTIFY_CLICK:
        case CTL_LIST_NOTIFY_RIGHT_CLICK: {
            const auto* words = static_cast<const uint32_t*>(n.data);
            g_heard.push_back(Heard{n.notifyId, words[0], words[1]});
            break;
        }
        default: break;
    }
    return 0;
}

class CtlListTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_heard.clear();
        g_drawn.clear();
        g_rowHeights.clear();
        g_answerMeasure = true;
        m_owner = Make(OwnerProc, nullptr, 0, {0, 0}, {640, 480});
    }
    // A list of 200 x height at {100, 100}.
    FrameId List(uint32_t styles, const CtlListCreate* create = nullptr, float height = 100) {
        FrameId list = Make(CtlListProc, create, styles, {100, 100}, {200, height}, m_owner);
        Tick();
        return list;
    }
    // Rows of one field each: coded text, or (owner-drawn) no text; flags per row.
    static void Insert(FrameId list, uint32_t flags = 0, const char16_t* text = nullptr, uint32_t at = NONE) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_FLAGS | (text ? CtlListItem::FIELD_TEXT : 0u) |
                         (at != NONE ? CtlListItem::FIELD_INDEX : 0u);
        item.flags = flags;
        item.text = text;
        item.index = at;
        item.param = 0;
        FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
    }
    static uint32_t Word(FrameId list, uint32_t msgId) { return static_cast<uint32_t>(CtlSendMsgGetInData(list, msgId)); }
    static uint32_t Selection(FrameId list) { return Word(list, CTL_LIST_MSG_GET_SELECTION); }
    static uint32_t TopRow(FrameId list) { return Word(list, CTL_LIST_MSG_GET_TOP_ROW); }
    static uint32_t RowCount(FrameId list) { return Word(list, CTL_LIST_MSG_GET_ROW_COUNT); }
    static CtlScrollRange Range(FrameId list) {
        CtlScrollRange r{-1, -1};
        CtlSendMsg88Out(&r, FrameGetChild(list, CTL_LIST_CHILD_SCROLL));
        return r;
    }
    static CtlListHitTestMsg Hit(FrameId list, float x, float y) {
        CtlListHitTestMsg msg{x, y, 0, 0};
        FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &msg, nullptr);
        return msg;
    }
    static std::u16string Text(FrameId list, uint32_t row, uint32_t column = 0) {
        char16_t buffer[64] = {u'?', 0};
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.index = row;
        item.column = column;
        item.maxChars = 64;
        item.text = buffer;
        FrameSendMsg(list, CTL_LIST_MSG_GET_FIELD, &item, nullptr);
        return buffer;
    }
    static std::u16string Coded(uint32_t id) { return TextEncodeId(id); }
    // Draws the list once and answers the rows drawn.
    std::vector<uint32_t> Drawn(FrameId list) {
        g_drawn.clear();
        FrameInvalidate(list);
        Tick();
        return g_drawn;
    }
    FrameId m_owner = 0;
};

TEST_F(CtlListTest, ColumnsTakeTheirFractionsAndTheLastTheRemainder) {
    const float widths[2] = {0.5f, 0.3f};
    CtlListCreate create{3, widths, nullptr};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW, &create);
    CtlListItem items[3] = {};
    FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, items, nullptr);
    Tick();
    struct Case {
        float x;
        uint32_t column;
    };
    for (const Case& c : {Case{1, 0}, Case{99, 0}, Case{101, 1}, Case{159, 1}, Case{161, 2}, Case{199, 2}})
        EXPECT_EQ(Hit(list, c.x, 90).column, c.column) << c.x;
    EXPECT_EQ(Hit(list, 100, 70).row, NONE);  // below the only row

    // Widths past the whole are fatal while the list is being made, which leaves a frame
    // half created: checked in a child process.
    const float tooWide[2] = {0.7f, 0.5f};
    CtlListCreate bad{3, tooWide, nullptr};
    EXPECT_EXIT(
        {
            try {
                Make(CtlListProc, &bad, 0, {0, 0}, {10, 10});
            } catch (const FatalError& error) {
                std::fputs(error.what(), stderr);
                std::_Exit(3);
            }
        },
        ::testing::ExitedWithCode(3), "colWidth <= remainingWidth");
}

TEST_F(CtlListTest, InsertingMovesTheSelectionAndRemovingTheSelectedRowPicksAnEnabledOne) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    for (int i = 0; i < 5; ++i)
        Insert(list);
    CtlSendMsg102Arg(list, 3);
    Insert(list, 0, nullptr, 2);
    EXPECT_EQ(Selection(list), 4u);
    Insert(list, 0, nullptr, 6);  // at the count: appended
    EXPECT_EQ(RowCount(list), 7u);
    EXPECT_EQ(Range(list).max, 6);
    EXPECT_TRUE(g_heard.empty());  // no notification for a moved selection

    // Removing the selected last row selects the new last enabled row.
    FrameId l2 = List(CTL_LIST_STYLE_OWNER_DRAW);
    for (uint32_t flags : {0u, 0u, CTL_LIST_FLAG_DISABLED, 0u})
        Insert(l2, flags);
    CtlSendMsg102Arg(l2, 3);
    g_heard.clear();
    CtlSendMsg86Arg(l2, NONE);
    EXPECT_EQ(Selection(l2), 1u);
    EXPECT_EQ(g_heard, (std::vector<Heard>{{CTL_LIST_NOTIFY_ROW_REMOVED, 3, NONE}, {CTL_LIST_NOTIFY_SELECTION, 1, NONE}}));
    // A removal above the selection moves it without a notification.
    g_heard.clear();
    CtlSendMsg86Arg(l2, 0);
    EXPECT_EQ(Selection(l2), 0u);
    EXPECT_EQ(g_heard, (std::vector<Heard>{{CTL_LIST_NOTIFY_ROW_REMOVED, 0, NONE}}));
    // With every other row disabled the selection goes: 18 with -1.
    g_heard.clear();
    CtlSendMsg86Arg(l2, 0);
    EXPECT_EQ(Selection(l2), NONE);
    EXPECT_EQ(g_heard, (std::vector<Heard>{{CTL_LIST_NOTIFY_ROW_REMOVED, 0, NONE}, {CTL_LIST_NOTIFY_SELECTION, NONE, NONE}}));
    CtlSendMsg86Arg(l2, 9);  // outside the rows: nothing
    EXPECT_EQ(RowCount(l2), 1u);
    EXPECT_FATAL(CtlSendMsg102Arg(l2, 5), "index == (unsigned)-1 || index < m_rowArray.Count()");
}

TEST_F(CtlListTest, ClearKeepsTheHeaderAndMovingARowCarriesTheSelection) {
    CtlListItem header[1] = {};
    CtlListCreate create{1, nullptr, header};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW | CTL_LIST_STYLE_HEADER, &create);
    EXPECT_EQ(header[0].flags, CTL_LIST_FLAG_DISABLED);
    for (int i = 0; i < 4; ++i)
        Insert(list);
    EXPECT_EQ(Range(list).max, 3);  // data rows less one
    CtlSendMsg102Arg(list, 1);
    CtlListMoveRowMsg move{1, 3};
    FrameSendMsg(list, CTL_LIST_MSG_MOVE_ROW, &move, nullptr);
    EXPECT_EQ(Selection(list), 3u);
    CtlListMoveRowMsg back{4, 2};
    FrameSendMsg(list, CTL_LIST_MSG_MOVE_ROW, &back, nullptr);
    EXPECT_EQ(Selection(list), 4u);
    EXPECT_FATAL(CtlSendMsg86Arg(list, 0), "!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER");
    g_heard.clear();
    CtlSendMsg85Arg(list, 0);
    EXPECT_EQ(RowCount(list), 1u);
    EXPECT_EQ(Selection(list), NONE);
    EXPECT_EQ(Range(list).min, 0);
    EXPECT_EQ(Range(list).max, 0);
    EXPECT_EQ(g_heard.size(), 4u);
    EXPECT_EQ(g_heard.front(), (Heard{CTL_LIST_NOTIFY_ROW_REMOVED, 4, NONE}));
}

TEST_F(CtlListTest, TextIsDecodedByKeyFoundOnlyOnceDecodedAndATextOnlySetReenablesARow) {
    FrameId list = List(0);
    const std::u16string second = Coded(4), apply = Coded(7);
    const std::u16string cancel = Coded(2);
    Insert(list, CTL_LIST_FLAG_DISABLED, cancel.c_str());
    Insert(list, 0, apply.c_str());
    // New text only, before anything is decoded: the row is enabled again, 3 high.
    CtlListItem set{};
    set.fieldMask = CtlListItem::FIELD_TEXT;
    set.index = 0;
    set.text = second.c_str();
    FrameSendMsg(list, CTL_LIST_MSG_SET_FIELD, &set, nullptr);
    CtlListItem flags{};
    flags.fieldMask = CtlListItem::FIELD_FLAGS;
    flags.index = 0;
    flags.flags = 0xFF;
    FrameSendMsg(list, CTL_LIST_MSG_GET_FIELD, &flags, nullptr);
    EXPECT_EQ(flags.flags, 0u);
    CtlListItem find{};
    find.fieldMask = CtlListItem::FIELD_TEXT;
    find.text = apply.c_str();
    FrameSendMsg(list, CTL_LIST_MSG_FIND, &find, nullptr);
    EXPECT_EQ(find.index, NONE);  // not decoded yet
    EXPECT_EQ(Text(list, 1), u"");
    Coord2f size{0, 0};
    FrameMeasure(&size, list, Coord2f{200, 100});
    EXPECT_EQ(size.y, 6);  // two placeholders, 3 high each
    // A text that arrives for a row removed in the meantime goes nowhere.
    const std::u16string trailing = Coded(3), view = Coded(1);
    Insert(list, 0, trailing.c_str());
    Insert(list, 0, view.c_str());
    CtlSendMsg86Arg(list, 2);

    ServeTexts();
    Tick();
    EXPECT_EQ(Text(list, 0), u"Second");
    EXPECT_EQ(Text(list, 1), u"Apply");
    FrameSendMsg(list, CTL_LIST_MSG_FIND, &find, nullptr);
    EXPECT_EQ(find.index, 1u);
    EXPECT_EQ(Strings(list), (std::vector<std::u16string>{u"Second", u"Apply", u"_View"}));
    EXPECT_EQ(RowCount(list), 3u);

    // An invalid coded text (a server's) decodes to an empty field.
    const std::u16string bad = std::u16string{5, 300};  // no string id: decodes to nothing
    set.text = bad.c_str();
    FrameSendMsg(list, CTL_LIST_MSG_SET_FIELD, &set, nullptr);
    Tick();
    EXPECT_EQ(Text(list, 0), u"");  // an invalid text shows an empty field
    EXPECT_EQ(Strings(list), (std::vector<std::u16string>{u"Apply", u"_View"}));
    EXPECT_EQ(Text(list, 2), u"_View");
    // Row -1 without a selection writes -1 and copies nothing.
    CtlListItem none{};
    none.fieldMask = CtlListItem::FIELD_FLAGS;
    none.index = NONE;
    none.flags = 0x77;
    FrameSendMsg(list, CTL_LIST_MSG_GET_FIELD, &none, nullptr);
    EXPECT_EQ(none.index, NONE);
    EXPECT_EQ(none.flags, 0x77u);
}

TEST_F(CtlListTest, VisibleRowsAllowAQuarterUnitAndPageRowsCountFromTheEnd) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW, nullptr, 100);
    for (int i = 0; i < 8; ++i)
        Insert(list);
    EXPECT_EQ(Drawn(list), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    FrameId tight = List(CTL_LIST_STYLE_OWNER_DRAW, nullptr, 99.8f);
    for (int i = 0; i < 8; ++i)
        Insert(tight);
    EXPECT_EQ(Drawn(tight).size(), 5u);

    g_rowHeights = {{2, 60}};
    FrameId mixed = List(CTL_LIST_STYLE_OWNER_DRAW, nullptr, 70);
    for (int i = 0; i < 3; ++i)
        Insert(mixed);
    EXPECT_EQ(Drawn(mixed), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(CtlSendMsg86Get(FrameGetChild(mixed, CTL_LIST_CHILD_SCROLL)), 1u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(mixed, CTL_LIST_CHILD_SCROLL)));
}

TEST_F(CtlListTest, TheWheelAndTheBarMoveTheTopRow) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW, nullptr, 100);
    for (int i = 0; i < 20; ++i)
        Insert(list);
    Drawn(list);
    Wheel(150, 150, 120);  // up at the top
    EXPECT_EQ(TopRow(list), 0u);
    Wheel(150, 150, -120);
    EXPECT_EQ(TopRow(list), 1u);
    Wheel(150, 150, -360);  // one row per event
    EXPECT_EQ(TopRow(list), 2u);
    const FrameId bar = FrameGetChild(list, CTL_LIST_CHILD_SCROLL);
    CtlSendMsgArg(list, CTL_LIST_MSG_SET_TOP_ROW, 10);
    Drawn(list);
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_UP, nullptr, nullptr);
    EXPECT_EQ(TopRow(list), 10u - 6u);  // visible rows + 1
    Drawn(list);
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_DOWN, nullptr, nullptr);
    EXPECT_EQ(TopRow(list), 4u + 4u);  // visible rows - 1
    EXPECT_EQ(CtlSendMsg87Get(bar), 8u);
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_POSITION, reinterpret_cast<void*>(uintptr_t{99}), nullptr);
    EXPECT_EQ(TopRow(list), 15u);  // rows less page rows
}

TEST_F(CtlListTest, PressesSelectEnabledFieldsAndReportDoubleClicksApart) {
    const float widths[1] = {0.5f};
    CtlListCreate create{2, widths, nullptr};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW, &create, 100);
    auto row = [&](uint32_t first, uint32_t second) {
        CtlListItem items[2] = {};
        items[0].fieldMask = items[1].fieldMask = CtlListItem::FIELD_FLAGS;
        items[0].flags = first;
        items[1].flags = second;
        FrameSendMsg(list, CTL_LIST_MSG_INSERT_ROW, items, nullptr);
    };
    row(0, 0);
    row(0, CTL_LIST_FLAG_DISABLED);
    row(CTL_LIST_FLAG_DISABLED, 0);
    Drawn(list);
    // Row r's middle: y = 100 + 100 - 20 r - 10; columns at x 100 and 200.
    auto y = [](uint32_t r) { return 190.0f - 20.0f * static_cast<float>(r); };
    Down(120, y(0));
    Up(120, y(0));
    EXPECT_EQ(g_heard, (std::vector<Heard>{{CTL_LIST_NOTIFY_SELECTION, 0, NONE},
                                           {CTL_LIST_NOTIFY_PRESS, 0, 0},
                                           {CTL_LIST_NOTIFY_CLICK, 0, NONE}}));
    g_heard.clear();
    Down(220, y(1));  // a disabled field: nothing
    Up(220, y(1));
    EXPECT_EQ(Selection(list), 0u);
    EXPECT_EQ(g_heard, (std::vector<Heard>{{CTL_LIST_NOTIFY_CLICK, 0, NONE}}));
    g_heard.clear();
    Down(220, y(2));  // enabled field of a row whose first field is disabled
    EXPECT_EQ(Selection(list), NONE);
    EXPECT_EQ(g_heard, (std::vector<Heard>{{CTL_LIST_NOTIFY_SELECTION, NONE, NONE}, {CTL_LIST_NOTIFY_PRESS, 2, 1}}));
    Up(220, y(2));
    g_heard.clear();
    Down(120, y(1), 0, 1, 1);  // a double-click
    EXPECT_EQ(g_heard, (std::vector<Heard>{{CTL_LIST_NOTIFY_SELECTION, 1, NONE}, {CTL_LIST_NOTIFY_DOUBLE_CLICK, 1, 0}}));
    Up(120, y(1));
    g_heard.clear();
    Down(120, y(0), 2, 5);  // right with left held: selects, neither press nor double-click
    EXPECT_EQ(g_heard, (std::vector<Heard>{{CTL_LIST_NOTIFY_SELECTION, 0, NONE}}));
    Up(120, y(0), 2, 1);
    EXPECT_EQ(g_heard.back(), (Heard{CTL_LIST_NOTIFY_RIGHT_CLICK, 0, NONE}));
}

TEST_F(CtlListTest, KeysSkipDisabledRowsAndEveryKeyReportsTheSelection) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW | CTL_STYLE_TAB_STOP, nullptr, 100);
    for (uint32_t flags : {0u, CTL_LIST_FLAG_DISABLED, 0u})
        Insert(list, flags);
    Drawn(list);
    FrameSetFocus(list);
    struct Case {
        uint32_t key, selection;
    };
    for (const Case& c : {Case{CTL_KEY_DOWN, 0}, Case{CTL_KEY_DOWN, 2}, Case{CTL_KEY_RIGHT, 2}, Case{CTL_KEY_UP, 0},
                          Case{CTL_KEY_LEFT, 0}, Case{CTL_KEY_SPACE, 0}}) {
        g_heard.clear();
        Press(c.key);
        EXPECT_EQ(g_heard, (std::vector<Heard>{{CTL_LIST_NOTIFY_SELECTION, c.selection, NONE}})) << c.key;
    }
}

TEST_F(CtlListTest, AnOwnerDrawnListWhoseParentDoesNotAnswerMeasuresNothing) {
    g_answerMeasure = false;
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    for (int i = 0; i < 30; ++i)
        Insert(list);
    // Rows of no height: every row is visible and the bar has nothing to scroll.
    EXPECT_EQ(Drawn(list).size(), 30u);
    EXPECT_EQ(CtlSendMsg86Get(FrameGetChild(list, CTL_LIST_CHILD_SCROLL)), 30u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(list, CTL_LIST_CHILD_SCROLL)));
}

}  // namespace

}  // namespace CtlListTests_cpp
