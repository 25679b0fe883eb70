// The frame list and the selectable frame list: placing new items by the sort handler, the
// in-place stable merge sort, relations over shown items, stacking and item rectangles in
// root units (also inside a scrolling view), and the selection with its reselect rules.
#include "CtlTest.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Support/Fatal.h"

#include <algorithm>

namespace CtlFrameListTests_cpp {

namespace {

uint32_t g_compares;
std::vector<std::pair<int32_t, uint32_t>> g_itemMsgs;  // {code, message} of select and deselect

// An item 20 high that records what its list tells it.
uintptr_t ItemProc(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId == FRAME_MSG_MEASURE)
        *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{50, 20};
    else if (hdr->msgId == CTL_TEXTSEL_MSG_SELECT || hdr->msgId == CTL_TEXTSEL_MSG_DESELECT)
        g_itemMsgs.emplace_back(FrameGetChildCode(hdr->frameId), hdr->msgId);
    return 0;
}

// Orders by the key in the item's user data.
bool Ascending(FrameId a, FrameId b) {
    ++g_compares;
    return FrameGetUserData(a) > FrameGetUserData(b);
}
bool Never(FrameId, FrameId) {
    ++g_compares;
    return false;
}

class CtlFrameListTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_compares = 0;
        g_itemMsgs.clear();
    }
    FrameId List(uint32_t styles = 0, FrameProc proc = CtlFrameListProc) {
        return Make(proc, nullptr, styles, {100, 100}, {200, 200});
    }
    static FrameId Add(FrameId list, int32_t code, uint32_t key = 0) {
        FrameId item = CtlFrameListAddItem(list, 0, code, ItemProc, nullptr);
        FrameSetUserData(item, key);
        return item;
    }
    // Adds an item whose key is known before the list places it.
    static FrameId AddKeyed(FrameId list, int32_t code, uint32_t key) {
        s_nextKey = key;
        return CtlFrameListAddItem(list, 0, code, KeyedProc, nullptr);
    }
    static uintptr_t KeyedProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameSetUserData(hdr->frameId, s_nextKey);
        return ItemProc(hdr, data, result);
    }
    static std::vector<int32_t> Codes(FrameId list) {
        std::vector<int32_t> out;
        for (FrameId i = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); i;
             i = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, i))
            out.push_back(FrameGetChildCode(i));
        return out;
    }
    static void Show(FrameId list, int32_t code, uint32_t show) { CtlSendMsg99Pair(list, static_cast<uintptr_t>(code), show); }
    static int32_t Selected(FrameId list) {
        int32_t code = 0;
        return CtlFrameListGetSelection(list, &code) ? code : -1;
    }
    static inline uint32_t s_nextKey = 0;
};

TEST_F(CtlFrameListTest, NewItemsArePlacedByTheSortHandler) {
    // Equal keys: every new item goes in front of the first.
    FrameId equal = List();
    CtlSendMsg98Arg(equal, reinterpret_cast<uintptr_t>(&Never));
    for (int32_t code : {1, 2, 3})
        Add(equal, code);
    EXPECT_EQ(Codes(equal), (std::vector<int32_t>{3, 2, 1}));

    // Descending keys with an ascending handler: one comparison and one move each.
    FrameId list = List();
    CtlSendMsg98Arg(list, reinterpret_cast<uintptr_t>(&Ascending));
    g_compares = 0;
    for (uint32_t key : {50u, 40u, 30u, 20u})
        AddKeyed(list, static_cast<int32_t>(key), key);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{20, 30, 40, 50}));
    EXPECT_EQ(g_compares, 3u);
    // A key in the middle walks to its place; a largest one stays last.
    AddKeyed(list, 35, 35);
    AddKeyed(list, 99, 99);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{20, 30, 35, 40, 50, 99}));
    // Re-placing one item after its key changed.
    FrameSetUserData(CtlFrameListGetItemFrameId(list, 20), 45);
    CtlSendMsg95Arg(list, 20);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{30, 35, 40, 20, 50, 99}));
}

TEST_F(CtlFrameListTest, SortingAllIsAStableMergeOnTheChildOrder) {
    FrameId list = List();
    const uint32_t keys[] = {5, 3, 5, 1, 3, 9, 0, 3, 5, 2, 8};
    for (int32_t i = 0; i < 11; ++i)
        Add(list, i, keys[i]);
    std::vector<int32_t> want(11);
    for (int32_t i = 0; i < 11; ++i)
        want[i] = i;
    std::stable_sort(want.begin(), want.end(), [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
    CtlSendMsg98Arg(list, reinterpret_cast<uintptr_t>(&Ascending));
    EXPECT_EQ(Codes(list), want);
    // The same handler again does not sort; null keeps the order; SORT sorts again.
    FrameReorder(CtlFrameListGetItemFrameId(list, want.back()), 0, 0);
    g_compares = 0;
    CtlSendMsg98Arg(list, reinterpret_cast<uintptr_t>(&Ascending));
    EXPECT_EQ(g_compares, 0u);
    CtlSendMsg98Arg(list, 0);
    EXPECT_EQ(Codes(list).front(), want.back());
    CtlSendMsg94(list);
    EXPECT_EQ(Codes(list).front(), want.back());  // no handler, no sort
    CtlSendMsg98Arg(list, reinterpret_cast<uintptr_t>(&Ascending));
    EXPECT_EQ(Codes(list), want);
}

TEST_F(CtlFrameListTest, RelationsMovesAndLookups) {
    FrameId list = List();
    for (int32_t code : {1, 2, 3, 4})
        Add(list, code);
    CtlFrameListMoveItem(list, 1, CTL_FRAMELIST_REL_AFTER, 3);
    CtlFrameListMoveItem(list, 4, CTL_FRAMELIST_REL_FIRST, 0);
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{4, 2, 3, 1}));
    FrameId frame = 0;
    int32_t code = -1;
    CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_BEFORE, 3, &frame, &code);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(frame, CtlFrameListGetItemFrameId(list, 2));
    Show(list, 1, 0);
    Show(list, 3, 0);
    CtlFrameListGetRelativeShownItem(list, CTL_FRAMELIST_REL_LAST, 0, &frame, &code);
    EXPECT_EQ(code, 2);
    CtlFrameListGetRelativeShownItem(list, CTL_FRAMELIST_REL_AFTER, 2, &frame, &code);
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CtlSendMsg92ArgGet(list, 3), 0u);
    Show(list, 4, 0);
    Show(list, 2, 0);
    code = -1;
    CtlFrameListGetRelativeShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CtlSendMsg91Get(list), 0u);  // hidden items count
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 77), 0u);
    EXPECT_FATAL(CtlSendMsg86Arg(list, 77), "itemFrameId");
    EXPECT_FATAL(CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_AFTER, 77, &frame, &code), "siblingFrameId");
    EXPECT_FATAL(CtlFrameListGetRelativeItem(list, 4, 1, &frame, &code), "No valid case for switch variable 'msg.relation'");
    CtlSendMsg84(list);
    EXPECT_EQ(CtlSendMsg91Get(list), 1u);
}

TEST_F(CtlFrameListTest, ItemsStackTopDownAndTheirRectanglesAreInRootUnits) {
    FrameId list = List();
    for (int32_t code : {1, 2, 3})
        Add(list, code);
    Tick();
    FrameRect rect{};
    CtlFrameListGetItemRect(list, 2, &rect);
    EXPECT_EQ(rect.x0, 100);
    EXPECT_EQ(rect.x1, 300);
    EXPECT_EQ(rect.y1, 300 - 20);
    EXPECT_EQ(rect.y0, 300 - 40);
    // A hidden item gives up its place.
    Show(list, 1, 0);
    Tick();
    CtlFrameListGetItemRect(list, 2, &rect);
    EXPECT_EQ(rect.y1, 300);
    Coord2f size{0, 0};
    FrameMeasure(&size, list, Coord2f{120, 0});
    EXPECT_EQ(size.x, 120);
    EXPECT_EQ(size.y, 40);

    // As the page of a scrolling view: the view passes the list's messages on, and the
    // rectangles follow the view's scrolling.
    CtlViewPageDesc desc{0, CtlFrameListProc, nullptr};
    FrameId view = Make(CtlViewProc, &desc, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {100, 100}, {200, 100});
    for (int32_t code = 0; code < 10; ++code)
        CtlFrameListAddItem(view, 0, code, ItemProc, nullptr);
    Tick();
    CtlFrameListGetItemRect(view, 1, &rect);
    EXPECT_EQ(rect.y1, 200 - 20);
    CtlViewSetScrollPosV(view, 40);
    Tick();
    CtlFrameListGetItemRect(view, 1, &rect);
    EXPECT_EQ(rect.y1, 200 + 20);
}

TEST_F(CtlFrameListTest, HidingTheSelectedItemReselectsTheNextThenThePreviousThenNone) {
    FrameId list = List(CTL_FRAMELIST_STYLE_RESELECT, CtlFrameListSelectProc);
    for (int32_t code : {1, 2, 3, 4})
        Add(list, code);
    CtlSendMsg102Arg(list, 2);
    EXPECT_EQ(Selected(list), 2);
    Show(list, 3, 0);
    m_notices.clear();
    Show(list, 2, 0);
    EXPECT_EQ(Selected(list), 4);  // the next shown one
    EXPECT_EQ(Notices(), (std::vector<CtlNotice>{{list, CTL_FRAMELIST_NOTIFY_DESELECTED, 2, 0},
                                                 {list, CTL_FRAMELIST_NOTIFY_SELECTED, 4, 0}}));
    Show(list, 4, 0);
    EXPECT_EQ(Selected(list), 1);  // none after, so the previous
    m_notices.clear();
    Show(list, 1, 0);
    EXPECT_EQ(Selected(list), -1);
    EXPECT_EQ(Notices(), (std::vector<CtlNotice>{{list, CTL_FRAMELIST_NOTIFY_DESELECTED, 1, 0}}));
    EXPECT_EQ(g_itemMsgs.back(), (std::pair<int32_t, uint32_t>{1, CTL_TEXTSEL_MSG_DESELECT}));
    EXPECT_FATAL(CtlSendMsg102Arg(list, 3), "FrameIsShown(itemFrameId)");
}

TEST_F(CtlFrameListTest, RemovingOrReleasingTheSelectionWithoutReselectClearsIt) {
    FrameId list = List(0, CtlFrameListSelectProc);
    for (int32_t code : {1, 2, 3})
        Add(list, code);
    CtlSendMsg102Arg(list, 2);
    CtlSendMsg86Arg(list, 2);
    EXPECT_EQ(Selected(list), -1);
    // An item's own select request selects it; its deselect request releases it.
    FrameNotifyParent(CtlFrameListGetItemFrameId(list, 3), CTL_TEXTSEL_NOTIFY_SELECT_REQUEST, nullptr, nullptr);
    EXPECT_EQ(Selected(list), 3);
    FrameNotifyParent(CtlFrameListGetItemFrameId(list, 1), CTL_TEXTSEL_NOTIFY_DESELECT_REQUEST, nullptr, nullptr);
    EXPECT_EQ(Selected(list), 3);
    FrameNotifyParent(CtlFrameListGetItemFrameId(list, 3), CTL_TEXTSEL_NOTIFY_DESELECT_REQUEST, nullptr, nullptr);
    EXPECT_EQ(Selected(list), -1);
    // Other item notifications reach the parent as item notifications, the requests do not.
    m_notices.clear();
    FrameNotifyParent(CtlFrameListGetItemFrameId(list, 1), 12, nullptr, nullptr);
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].notifyId, CTL_FRAMELIST_NOTIFY_ITEM);
}

TEST_F(CtlFrameListTest, SelectFirstSelectsOnlyTheFirstItemAdded) {
    FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_FIRST, CtlFrameListSelectProc);
    Add(list, 5);
    EXPECT_EQ(Selected(list), 5);
    EXPECT_EQ(Notices(), (std::vector<CtlNotice>{{list, CTL_FRAMELIST_NOTIFY_SELECTED, 5, 0}}));
    Add(list, 6);
    EXPECT_EQ(Selected(list), 5);
    EXPECT_EQ(Notices().size(), 1u);
    CtlSendMsg84(list);
    EXPECT_EQ(Selected(list), -1);
}

}  // namespace

}  // namespace CtlFrameListTests_cpp
