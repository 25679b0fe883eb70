// Tabbed pages and the drag model: auto-hidden strips, the tab width cap, switching on the
// tab's press, page notifications passed on, metrics classes, and the drag frame's model.
#include "CtlTest.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"

namespace CtlPageTests_cpp {

namespace {

constexpr float kTabWidths[3] = {92, 52, 32};  // 100, 60 and 40 with the button's insets

// Tabs of fixed widths, by page.
uintptr_t FixedTabProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The tab of page i is the child with code ~i, so complementing the code gives the page back:
    // code ~2 picks entry 2, 32 wide.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{kTabWidths[~FrameGetChildCode(hdr->frameId) % 3], 20};
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// A page control whose tabs take FixedTabProc.
uintptr_t FixedPagesProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Naming CtlPageProc as the base sends whatever is not answered here on to the real page
    // control through FrameCallBaseProc.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlPageProc;
        return 0;
    }
    if (hdr->msgId == CTL_PAGE_MSG_GET_METRICS) {
        *static_cast<CtlPageMetrics*>(result) = CtlPageMetrics{nullptr, FixedTabProc, 0, 1, 0, 20, 0};
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// A page that raises notification 9 with 77 when asked by message 84.
uintptr_t NotifyingPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == 84) {
        // The parent of a page is the page control, so this notification reaches the control
        // first.
        FrameNotifyParent(hdr->frameId, 9, reinterpret_cast<void*>(uintptr_t{77}), nullptr);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class CtlPageTest : public CtlTest {
protected:
    // Adds pages 0 to count - 1, each captioned with the coded text of its own number. Texts are
    // served before the tick, and the notices are cleared last, so a test counts only what it
    // causes itself.
    FrameId Pages(uint32_t styles, uint32_t count, FrameProc proc = CtlPageProc, Coord2f size = {150, 120}) {
        FrameId id = Make(proc, nullptr, styles, {100, 100}, size);
        for (uint32_t i = 0; i < count; ++i)
            CtlPageAddPage(id, CtlPageItem{TextEncodeId(i), 0, static_cast<int32_t>(i), NotifyingPageProc, nullptr});
        ServeTexts();
        Tick();
        m_notices.clear();
        return id;
    }
    // Y grows upwards: a control 120 high placed at y 100 has its top edge, y1, at 220.
    static FrameRect Rect(FrameId id) {
        FrameRect r;
        FrameGetOuterRect(id, &r);
        return r;
    }
};

TEST_F(CtlPageTest, AutoHiddenTabsShowFromTheSecondPage) {
    FrameId p = Pages(CTL_PAGE_STYLE_AUTO_HIDE_TABS, 1);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(p, ~0)));
    // With the strip hidden the page gets the full height of 120.
    EXPECT_EQ(Rect(FrameGetChild(p, 0)).y1 - Rect(FrameGetChild(p, 0)).y0, 120);
    CtlPageAddPage(p, CtlPageItem{TextEncodeId(1), 0, 1, NotifyingPageProc, nullptr});
    Tick();
    EXPECT_TRUE(FrameIsShown(FrameGetChild(p, ~0)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(p, ~1)));
    EXPECT_EQ(Rect(FrameGetChild(p, 0)).y1 - Rect(FrameGetChild(p, 0)).y0, 100);  // less the strip of 20
    // Adding a page does not select it; page 0 stays current.
    EXPECT_EQ(CtlSendMsg87Get(p), 0u);
}

TEST_F(CtlPageTest, TabsThatDoNotFitAreCutFromTheWidestToAnEvenShare) {
    FrameId p = Pages(0, 3, FixedPagesProc);
    // An even share is 150 / 3 = 50. The tabs of 100 and 60 come down to it, while the one of 40
    // is already below and keeps its width.
    const float want[3] = {50, 50, 40};
    float x = 100;
    for (int32_t i = 0; i < 3; ++i) {
        FrameRect r = Rect(FrameGetChild(p, ~i));
        EXPECT_EQ(r.x0, x) << i;
        EXPECT_EQ(r.x1 - r.x0, want[i]) << i;
        EXPECT_EQ(r.y1, 220) << i;
        // Neighbouring tabs stand 1 apart, so the row takes 50 + 1 + 50 + 1 + 40 = 142 of the 150.
        x = r.x1 + 1;
    }
    // With room enough each keeps its own width; wrapping puts the rest on a lower row.
    FrameId wide = Pages(0, 3, FixedPagesProc, {400, 120});
    EXPECT_EQ(Rect(FrameGetChild(wide, ~0)).x1 - Rect(FrameGetChild(wide, ~0)).x0, 100);
    FrameId wrap = Pages(CTL_PAGE_STYLE_WRAP_TABS, 3, FixedPagesProc, {150, 120});
    // 100 + 1 + 60 exceeds 150, so the second tab starts a new row 20 lower, at 220 - 20 = 200,
    // back at the left edge.
    EXPECT_EQ(Rect(FrameGetChild(wrap, ~1)).y1, 200);
    EXPECT_EQ(Rect(FrameGetChild(wrap, ~1)).x0, 100);
    EXPECT_EQ(Rect(FrameGetChild(wrap, 0)).y1, 180);  // below both rows
}

TEST_F(CtlPageTest, ATabSwitchesOnItsPressAndSelectingByMessageIsSilent) {
    FrameId p = Pages(0, 3);
    FrameRect tab = Rect(FrameGetChild(p, ~2));
    Move(tab.x0 + 3, tab.y0 + 3);
    Down(tab.x0 + 3, tab.y0 + 3);
    // Checked before the button is released, which proves that the press alone switches; the
    // release below must add no second notice.
    EXPECT_EQ(m_notices, (std::vector<CtlNotice>{{p, CTL_PAGE_NOTIFY_SELECTED, 2, 0}}));
    EXPECT_EQ(CtlSendMsg87Get(p), 2u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(p, 2)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(p, 0)));
    EXPECT_EQ(CtlSendMsg86Get(FrameGetChild(p, ~2)), 1u);  // its tab is checked
    Up(tab.x0 + 3, tab.y0 + 3);
    EXPECT_EQ(m_notices.size(), 1u);
    CtlSendMsg91Arg(p, 1);
    EXPECT_EQ(CtlSendMsg87Get(p), 1u);
    EXPECT_EQ(CtlSendMsg86Get(FrameGetChild(p, ~2)), 0u);
    EXPECT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(CtlSendMsg88ArgGet(p, 1), FrameGetChild(p, 1));
    EXPECT_EQ(CtlSendMsg89ArgGet(p, static_cast<uintptr_t>(~2)), 2u);
    CtlSendMsg85Arg(p, 2);
    EXPECT_EQ(CtlSendMsg90ArgGet(p, 2), 0u);
    // -1 equals ~0, the code of page 0's tab, and a tab's code is refused where a page's is
    // expected.
    EXPECT_FATAL(CtlSendMsg91Arg(p, static_cast<uintptr_t>(-1)), "!IsBtnCode(code)");
    EXPECT_FATAL(CtlSendMsg90ArgGet(p, 7), "btnFrame");
}

TEST_F(CtlPageTest, APagesNotificationReachesTheParentWithThePageCode) {
    // Static because the member function of the local struct cannot reach the test's automatic
    // variables.
    static CtlPageNotify seen;
    FrameId p = Pages(0, 2);
    struct Watch {
        static uintptr_t Proc(const FrameMsgHdr* hdr, void* data, void* result) {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto& n = *static_cast<const FrameNotifyMsg*>(data);
                // The data is a CtlPageNotify for this id only; a selection notice, for one,
                // carries a bare page number there.
                if (n.notifyId == CTL_PAGE_NOTIFY_PAGE)
                    seen = *static_cast<const CtlPageNotify*>(n.data);
            }
            return FrameCallBaseProc(hdr, data, result);
        }
    };
    FrameAddClass(p, Watch::Proc, 0);
    // Page 1 raises notification 9 with 77, and the control wraps both with the page's code into
    // one notice of its own.
    CtlSendMsg84(FrameGetChild(p, 1));
    EXPECT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].notifyId, CTL_PAGE_NOTIFY_PAGE);
    EXPECT_EQ(seen.pageCode, 1);
    EXPECT_EQ(seen.notifyId, 9u);
    EXPECT_EQ(seen.data, 77u);
}

TEST_F(CtlPageTest, TheDragModelShowsItsOwnReferenceOfTheModel) {
    HGrModel model = FrModelCreateOutline(FrameRect{0, 0, 8, 8}, 0xFFFFFFFF, 0xFFFFFFFF);
    FrameId drag = Make(CtlDragModelProc, &model, 0, {10, 10}, {8, 8});
    // The test gives up its handle before anything is drawn, so the model found below is kept
    // alive by the drag frame's own reference.
    HandleClose(model);
    Tick();
    ASSERT_EQ(Models(drag, 4).size(), 1u);
    // Setting no model empties the layer.
    FrameSendMsg(drag, CTL_DRAGMODEL_MSG_SET_MODEL, nullptr, nullptr);
    Tick();
    EXPECT_TRUE(Models(drag, 4).empty());
}

}  // namespace

}  // namespace CtlPageTests_cpp
