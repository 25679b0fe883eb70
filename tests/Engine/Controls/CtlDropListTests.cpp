// The drop list: opening down or up, the drop-down's height limit, type-ahead, sorting as
// texts arrive (the selected item stays selected), disabled items, keys and closing.
#include "CtlTest.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace CtlDropListTests_cpp {

namespace {

constexpr uint32_t NONE = CTL_DROPLIST_INDEX_NULL;

bool TextAfter(const char16_t* a, uintptr_t, const char16_t* b, uintptr_t) {
    return std::u16string_view(a) > std::u16string_view(b);
}

class CtlDropListTest : public CtlTest {
protected:
    // A box of 150 x 20 at {100, y} with the items of the string file's ids.
    FrameId Box(std::initializer_list<uint32_t> ids, float y = 300, uint32_t styles = CTL_STYLE_TAB_STOP) {
        FrameId box = Make(CtlDropListProc, nullptr, styles, {100, y}, {150, 20});
        for (uint32_t id : ids)
            CtlDropListAddItem(box, TextEncodeId(id), id);
        return box;
    }
    static uint32_t Selection(FrameId box) { return static_cast<uint32_t>(CtlSendMsg90GetInData(box)); }
    static std::u16string ItemText(FrameId box, uint32_t index) {
        char16_t buffer[40] = {};
        CtlDropListTextMsg msg{index, 40, buffer};
        FrameSendMsg(box, CTL_DROPLIST_MSG_GET_ITEM_TEXT, &msg, nullptr);
        return buffer;
    }
    static FrameRect DropRect(FrameId box) {
        FrameRect r{};
        FrameGetOuterRect(FrameGetChild(box, CTL_DROPLIST_CHILD_LIST), &r);
        return r;
    }
    std::vector<uint32_t> Heard(FrameId box) {
        std::vector<uint32_t> out;
        for (const CtlNotice& n : Notices(box))
            out.push_back(n.notifyId);
        m_notices.clear();
        return out;
    }
    void Open(FrameId box) {
        ServeTexts();
        Tick();
        CtlSendMsg93(box);
        Tick();
        Tick();
    }
    // The middle of row r of the open drop-down, in screen units.
    Coord2f RowPoint(FrameId box, uint32_t r) {
        const FrameRect d = DropRect(box);
        const float fh = FrameGetFontHeight(FrameGetChild(box, CTL_DROPLIST_CHILD_LIST));
        return Coord2f{d.x0 + 20, d.y1 - fh * (static_cast<float>(r) + 0.5f)};
    }
};

TEST_F(CtlDropListTest, TheDropDownOpensBelowOrAboveNearTheScreenBottom) {
    FrameId box = Box({0, 2, 4});
    Open(box);
    ASSERT_TRUE(CtlDropListIsOpen(box));
    EXPECT_EQ(Heard(box), std::vector<uint32_t>{});  // opened by message: no notification
    FrameRect r = DropRect(box);
    EXPECT_EQ(r.y1, 300);
    EXPECT_EQ(r.x0, 100);
    EXPECT_GT(r.y1 - r.y0, 0);
    FrameId low = Box({0, 2, 4}, 10);
    Open(low);
    r = DropRect(low);
    EXPECT_EQ(r.y0, 30);
    // Every closing raises 8; clearing while open closes and leaves no selection.
    CtlSendMsg86(low);
    EXPECT_FALSE(CtlDropListIsOpen(low));
    EXPECT_EQ(Heard(low), std::vector<uint32_t>{CTL_DROPLIST_NOTIFY_CLOSED});
    EXPECT_EQ(Selection(low), NONE);
    EXPECT_EQ(CtlSendMsg88GetInData(low), 0u);
}

TEST_F(CtlDropListTest, AMaximumHeightLimitsTheDropDownWhichScrollsTheRest) {
    FrameId box = Box({0, 1, 2, 3, 4, 5, 6, 7});
    ServeTexts();
    Tick();
    const float fh = FrameGetFontHeight(box);
    const float most = 5 * fh;
    CtlSendMsg94Args(box, const_cast<float*>(&most));
    Open(box);
    const FrameRect r = DropRect(box);
    EXPECT_EQ(r.y1 - r.y0, most);
    const FrameId drop = FrameGetChild(box, CTL_DROPLIST_CHILD_LIST);
    const FrameId bar = FrameGetChild(drop, CTL_LIST_CHILD_SCROLL);
    EXPECT_TRUE(FrameIsShown(bar));
    EXPECT_EQ(CtlSendMsg86Get(bar), 5u);
}

TEST_F(CtlDropListTest, TypedLettersWithinASecondPickTheFirstMatchInAnyCase) {
    FrameId box = Box({2, 4, 7, 4});  // Cancel, Second, Apply, Second
    Open(box);
    FrameSetFocus(box);
    for (uint32_t key : {'S', 'E', 'C'})
        Press(key);
    EXPECT_EQ(Selection(box), 1u);
    EXPECT_EQ(Heard(box), std::vector<uint32_t>{CTL_DROPLIST_NOTIFY_SELECTION});
    Tick(500);
    Press('A');  // "seca" matches nothing: the selection stays
    EXPECT_EQ(Selection(box), 1u);
    Tick(1000);  // a pause of a second starts anew
    Press('a');
    Press('P');
    EXPECT_EQ(Selection(box), 2u);
    // The buffer holds 32 characters; further keys are dropped.
    Tick(1000);
    for (int i = 0; i < 40; ++i)
        Press('Z');
    EXPECT_EQ(Selection(box), 2u);
    EXPECT_TRUE(CtlDropListIsOpen(box));
    Press(CTL_KEY_ESCAPE);
    EXPECT_FALSE(CtlDropListIsOpen(box));
    // Closed, letters are not the drop list's.
    Press('C');
    EXPECT_EQ(Selection(box), 2u);
}

TEST_F(CtlDropListTest, AnItemWhoseTextIsDecodedAtOnceShowsIt) {
    ServeTexts();  // from now on texts decode while they are asked for
    FrameId box = Box({7, 2});
    EXPECT_EQ(ItemText(box, 0), u"Apply");
    EXPECT_EQ(ItemText(box, 1), u"Cancel");
}

TEST_F(CtlDropListTest, ASortedListSortsAsTextsArriveAndKeepsTheSelectedItem) {
    FrameId box = Box({4, 7, 2, 5});  // Second, Apply, Cancel, item
    CtlSendMsg96Arg(box, reinterpret_cast<uintptr_t>(&TextAfter));
    EXPECT_EQ(Selection(box), NONE);
    CtlSendMsg95Arg(box, 0);  // "Second", still coded
    ServeTexts();
    Tick();
    const std::vector<std::u16string> want = {u"Apply", u"Cancel", u"Second", u"item"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(ItemText(box, i), want[i]) << i;
    EXPECT_EQ(Selection(box), 2u);
    EXPECT_EQ(CtlSendMsg92ArgGetInData(box, 2), 4u);  // the data word moved with its item
    CtlSendMsg95Arg(box, NONE);
    EXPECT_EQ(Selection(box), 3u);
    EXPECT_FATAL(CtlSendMsg95Arg(box, 4), "selection == (unsigned)-1 || selection < prop->items.Count()");
}

TEST_F(CtlDropListTest, ADisabledItemIsNotClickableButPressDragReleaseAndKeysReachIt) {
    FrameId box = Make(CtlDropListProc, nullptr, CTL_STYLE_TAB_STOP, {100, 300}, {150, 20});
    CtlDropListAddItem(box, TextEncodeId(0), 0);
    CtlDropListAddDisabledItem(box, TextEncodeId(2), 1);
    CtlDropListAddItem(box, TextEncodeId(4), 2);
    Open(box);
    const FrameId drop = FrameGetChild(box, CTL_DROPLIST_CHILD_LIST);
    CtlListItem field{};
    field.fieldMask = CtlListItem::FIELD_FLAGS;
    field.index = 1;
    FrameSendMsg(drop, CTL_LIST_MSG_GET_FIELD, &field, nullptr);
    EXPECT_EQ(field.flags, CTL_LIST_FLAG_DISABLED);
    // Hovering the disabled row leaves no highlight; clicking it picks nothing.
    Coord2f p = RowPoint(box, 1);
    Move(p.x, p.y);
    EXPECT_EQ(static_cast<uint32_t>(CtlSendMsgGetInData(drop, CTL_LIST_MSG_GET_SELECTION)), CTL_LIST_INDEX_NULL);
    Click(p.x, p.y);
    EXPECT_TRUE(CtlDropListIsOpen(box));
    EXPECT_EQ(Selection(box), NONE);  // items added by message leave the selection alone
    // A click on an enabled row picks it and closes.
    p = RowPoint(box, 2);
    m_notices.clear();
    Click(p.x, p.y);
    EXPECT_FALSE(CtlDropListIsOpen(box));
    EXPECT_EQ(Selection(box), 2u);
    EXPECT_EQ(Heard(box), (std::vector<uint32_t>{CTL_DROPLIST_NOTIFY_SELECTION, CTL_DROPLIST_NOTIFY_CLOSED}));
    // Press on the box, drag onto the disabled row, release: it is chosen.
    Move(150, 310);
    Down(150, 310);
    EXPECT_EQ(Heard(box), std::vector<uint32_t>{CTL_DROPLIST_NOTIFY_OPENED});
    Tick();
    Tick();
    p = RowPoint(box, 1);
    Move(p.x, p.y, 1);
    Up(p.x, p.y);
    EXPECT_EQ(Selection(box), 1u);
    EXPECT_FALSE(CtlDropListIsOpen(box));
    // Keys move over every item; Down opens a closed list.
    FrameSetFocus(box);
    m_notices.clear();
    Press(CTL_KEY_DOWN);
    EXPECT_TRUE(CtlDropListIsOpen(box));
    EXPECT_EQ(Heard(box), std::vector<uint32_t>{CTL_DROPLIST_NOTIFY_OPENED});
    Press(CTL_KEY_UP);
    Press(CTL_KEY_DOWN);
    EXPECT_EQ(Selection(box), 1u);
    Press(CTL_KEY_DOWN);
    Press(CTL_KEY_DOWN);
    EXPECT_EQ(Selection(box), 2u);  // stays on the last
}

TEST_F(CtlDropListTest, UpWithoutItemsKeepsNoSelectionAndLosingTheFocusCloses) {
    FrameId box = Box({});
    Open(box);
    FrameSetFocus(box);
    Press(CTL_KEY_UP);
    EXPECT_EQ(Selection(box), NONE);
    EXPECT_TRUE(CtlDropListIsOpen(box));
    FrameSetFocus(0);
    EXPECT_FALSE(CtlDropListIsOpen(box));
}

TEST_F(CtlDropListTest, TheQuickSortOrdersAndLeavesIncomparableItemsAlone) {
    std::vector<int> values = {5, 1, 9, 3, 3, 7, 0, 8, 2, 6, 4};
    std::vector<void*> items;
    for (int& v : values)
        items.push_back(&v);
    CtlDropListSortOps ops{[](const void* a, const void* b, void*) { return *static_cast<const int*>(a) > *static_cast<const int*>(b); },
                           [](const void*, void*) { return true; }, nullptr};
    CtlDropListQuickSort(items.data(), static_cast<uint32_t>(items.size()), ops);
    std::vector<int> got;
    for (void* p : items)
        got.push_back(*static_cast<int*>(p));
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(got.size(), values.size());
    // Nothing comparable: nothing moves.
    std::vector<void*> before = items;
    std::reverse(items.begin(), items.end());
    before = items;
    ops.comparable = [](const void*, void*) { return false; };
    CtlDropListQuickSort(items.data(), static_cast<uint32_t>(items.size()), ops);
    EXPECT_EQ(items, before);
}

TEST_F(CtlDropListTest, TheQuickSortKeepsItsOrderOfEqualItemsAndItsComparatorCalls) {
    // Items are key * 10 + tag: equal keys show where the partitioning leaves them; tag 9
    // marks an item that cannot be compared.
    struct Case {
        std::vector<int> in, out;
        uint32_t calls;
    };
    const Case cases[] = {
        {{31, 12, 33, 24, 35, 16, 37, 18}, {16, 12, 18, 24, 37, 31, 35, 33}, 21},
        // The item that cannot be compared stops no scan and keeps its place among the fives.
        {{50, 11, 52, 13, 54, 15, 56, 17, 58, 19, 30}, {13, 15, 17, 11, 30, 50, 58, 52, 54, 19, 56}, 36},
        {{20, 21, 22, 23, 24, 25}, {23, 24, 25, 20, 21, 22}, 14},
    };
    for (const Case& c : cases) {
        std::vector<int> values = c.in;
        std::vector<void*> items;
        for (int& v : values)
            items.push_back(&v);
        std::vector<std::pair<int, int>> calls;
        CtlDropListSortOps ops{[](const void* a, const void* b, void* log) {
                                   const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
                                   static_cast<std::vector<std::pair<int, int>>*>(log)->push_back({x, y});
                                   return x / 10 > y / 10;
                               },
                               [](const void* a, void*) { return *static_cast<const int*>(a) % 10 != 9; }, &calls};
        CtlDropListQuickSort(items.data(), static_cast<uint32_t>(items.size()), ops);
        std::vector<int> got;
        for (void* p : items)
            got.push_back(*static_cast<int*>(p));
        EXPECT_EQ(got, c.out);
        EXPECT_EQ(calls.size(), c.calls);
    }
}

// The drop list's quicksort as it first was, one scan step at a time: the reference for the
// order of equal items and the sequence of calls.
void ReferenceQuickSort(void** items, uint32_t count, const CtlDropListSortOps& ops) {
    if (count < 2)
        return;
    std::vector<uint8_t> comparable(count);
    for (uint32_t k = 0; k < count; ++k)
        comparable[k] = ops.comparable(items[k], ops.context);
    std::vector<std::pair<int32_t, int32_t>> stack{{0, static_cast<int32_t>(count) - 1}};
    while (!stack.empty()) {
        const auto [lo, hi] = stack.back();
        stack.pop_back();
        if (hi <= lo)
            continue;
        const int32_t middle = lo + (hi - lo) / 2;
        if (!comparable[middle])
            continue;
        void* const pivot = items[middle];
        int32_t i = lo, j = hi;
        while (i <= j) {
            while (i <= hi && !(comparable[i] && !ops.after(pivot, items[i], ops.context)))
                ++i;
            while (j >= lo && !(comparable[j] && !ops.after(items[j], pivot, ops.context)))
                --j;
            if (i <= j) {
                std::swap(items[i], items[j]);
                std::swap(comparable[i], comparable[j]);
                ++i;
                --j;
            }
        }
        if (j - lo < hi - i) {
            stack.push_back({i, hi});
            stack.push_back({lo, j});
        } else {
            stack.push_back({lo, j});
            stack.push_back({i, hi});
        }
    }
}

TEST_F(CtlDropListTest, TheQuickSortMatchesItsReferenceOrderAndCallsOnRandomItems) {
    // Items are key * 10 + tag, with few keys (many ties); tag 9 cannot be compared. Cases
    // with every item comparable and with some not, of many sizes: the order and the whole
    // sequence of comparator calls are the reference's.
    struct Log {
        std::vector<std::pair<int, int>> after;
        std::vector<int> comparable;
    };
    const CtlDropListSortOps ops{[](const void* a, const void* b, void* log) {
                                     const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
                                     static_cast<Log*>(log)->after.push_back({x, y});
                                     return x / 10 > y / 10;
                                 },
                                 [](const void* a, void* log) {
                                     const int x = *static_cast<const int*>(a);
                                     static_cast<Log*>(log)->comparable.push_back(x);
                                     return x % 10 != 9;
                                 },
                                 nullptr};
    std::mt19937 random(43);
    for (int round = 0; round < 600; ++round) {
        const uint32_t count = 2 + random() % (round < 500 ? 40 : 700);
        const uint32_t keys = 1 + random() % (count / 3 + 1);
        const bool someIncomparable = round % 2;
        std::vector<int> values(count);
        for (int& v : values)
            v = static_cast<int>(random() % keys) * 10 + static_cast<int>(random() % (someIncomparable ? 10 : 9));
        std::vector<void*> ours, theirs;
        for (int& v : values)
            ours.push_back(&v);
        theirs = ours;
        Log ourLog, theirLog;
        CtlDropListSortOps o = ops, t = ops;
        o.context = &ourLog;
        t.context = &theirLog;
        CtlDropListQuickSort(ours.data(), count, o);
        ReferenceQuickSort(theirs.data(), count, t);
        ASSERT_EQ(ours, theirs) << "round " << round;
        ASSERT_EQ(ourLog.after, theirLog.after) << "round " << round;
        ASSERT_EQ(ourLog.comparable, theirLog.comparable) << "round " << round;
    }
}

}  // namespace

}  // namespace CtlDropListTests_cpp
