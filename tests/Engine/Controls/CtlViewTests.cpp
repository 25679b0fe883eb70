// The scrolling view: bars made and destroyed by the page's measure, page placement, the
// wheel's one step per event, bar notifications, scrolling to a rectangle and control
// messages passed on to the page.
#include "CtlTest.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlView.h"
#include "Support/Fatal.h"

#include <cstdio>
#include <cstdlib>

// Found by GoogleTest through the record's own (global) namespace.
static bool operator==(const CtlScrollData& a, const CtlScrollData& b) {
    return a.pageSize == b.pageSize && a.rangeMin == b.rangeMin && a.rangeMax == b.rangeMax && a.position == b.position;
}

namespace CtlViewTests_cpp {

namespace {

// A page that measures as the size its creator holds and records its control messages.
std::vector<uint32_t> g_pageMsgs;
std::vector<CtlViewPageResized> g_resized;
std::vector<std::pair<uint32_t, uintptr_t>> g_heard;  // what the view's parent heard

uintptr_t PageProc(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        *hdr->param = *static_cast<void**>(data);
    else if (hdr->msgId == FRAME_MSG_MEASURE)
        *static_cast<const FrameMeasureMsg*>(data)->size = *static_cast<const Coord2f*>(*hdr->param);
    else if (hdr->msgId >= FRAME_MSG_EX)
        g_pageMsgs.push_back(hdr->msgId);
    return 0;
}

// The view's parent: keeps a copy of every page-resized record.
uintptr_t HolderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == CTL_VIEW_NOTIFY_PAGE_RESIZED)
            g_resized.push_back(*static_cast<const CtlViewPageResized*>(n.data));
        else if (n.notifyId >= FRAME_NOTIFY_EX)
            g_heard.emplace_back(n.notifyId, reinterpret_cast<uintptr_t>(n.data));
    }
    return FrameCallBaseProc(hdr, data, result);
}

class CtlViewTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_pageMsgs.clear();
        g_resized.clear();
        g_heard.clear();
    }
    // A 200 x 200 view at {100, 100} around a page of m_size.
    FrameId View(uint32_t styles = CTL_VIEW_STYLE_SCROLL_ON_RIGHT) {
        FrameId holder = Make(HolderProc, nullptr, 0, {0, 0}, {640, 480});
        CtlViewPageDesc desc{0, PageProc, &m_size};
        FrameId view = Make(CtlViewProc, &desc, styles, {100, 100}, {200, 200}, holder);
        Tick();
        return view;
    }
    void Resize(FrameId view, Coord2f size) {
        m_size = size;
        FrameInvalidateLayout(view);
        FrameInvalidateLayout(CtlViewGetPage(view));
        Tick();
    }
    static CtlScrollData V(FrameId view) {
        CtlScrollData d{-1, -1, -1, -1};
        CtlViewGetScrollV(view, &d);
        return d;
    }
    // Ticks until the bars' smooth scrolls have settled.
    void Settle() {
        for (int i = 0; i < 40; ++i)
            Tick();
    }
    static Coord2f PageOffset(FrameId view) {
        Coord2f offset{0, 0};
        FrameGetPlacement(CtlViewGetPage(view), &offset, nullptr, nullptr, nullptr);
        return offset;
    }
    Coord2f m_size{100, 300};
};

TEST_F(CtlViewTest, BarsComeAndGoWithThePageMeasureWithinATenthOfAUnit) {
    FrameId view = View();
    FrameId bar = FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_V);
    ASSERT_NE(bar, 0u);
    EXPECT_TRUE((V(view) == CtlScrollData{200, 0, 300, 0}));
    EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_H), 0u);  // not allowed
    // The container gives up the bar's width and the gap.
    Coord2f containerSize{0, 0};
    FrameGetPlacement(FrameGetChild(view, CTL_VIEW_CHILD_PAGE), nullptr, &containerSize, nullptr, nullptr);
    EXPECT_EQ(containerSize.x, 200 - 12 - 4);

    CtlViewSetScrollPosV(view, 40);
    Resize(view, {100, 200.05f});
    EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_V), 0u);
    EXPECT_TRUE((V(view) == CtlScrollData{0, 0, 0, 0}));

    Resize(view, {100, 300});
    CtlViewSetScrollPosV(view, 40);
    g_resized.clear();
    Resize(view, {100, 150});
    EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_V), 0u);
    ASSERT_EQ(g_resized.size(), 1u);
    const CtlViewPageResized& r = g_resized[0];
    EXPECT_EQ(r.sizeBefore.y, 300);
    EXPECT_EQ(r.sizeAfter.y, 150);
    EXPECT_TRUE((r.scrollVBefore == CtlScrollData{200, 0, 300, 40}));
    EXPECT_TRUE((r.scrollVAfter == CtlScrollData{0, 0, 0, 0}));
    EXPECT_TRUE((r.scrollHBefore == CtlScrollData{0, 0, 0, 0}));
}

TEST_F(CtlViewTest, AShortPageSitsAtTheTopOrWithPageBottomAtTheBottom) {
    m_size = {100, 100};
    EXPECT_EQ(PageOffset(View()).y, 100);
    EXPECT_EQ(PageOffset(View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_PAGE_BOTTOM)).y, 0);
    // A tall page hangs from the top edge; the vertical position lifts it.
    m_size = {100, 1000};
    FrameId view = View();
    EXPECT_EQ(PageOffset(view).y, -800);
    CtlViewSetScrollPosV(view, 100);
    Tick();
    FrameRect rect{};
    FrameGetOuterRect(CtlViewGetPage(view), &rect);
    FrameRect container{};
    FrameGetOuterRect(FrameGetChild(view, CTL_VIEW_CHILD_PAGE), &container);
    EXPECT_EQ(rect.y1 - container.y1, 100);
}

TEST_F(CtlViewTest, TheWheelScrollsOneStepPerEventAndForgetsATurnedDirection) {
    m_size = {100, 1000};
    FrameId view = View();
    struct Case {
        std::vector<float> deltas;
        int32_t moved;
    };
    const Case cases[] = {
        {{60, 60}, -32},  // a notch in two halves: one step up
        {{60, -60}, 0},   // the turn discards the first half
        {{360}, -32},     // three notches in one event: one step
        {{-120}, 32},
    };
    for (const Case& c : cases) {
        CtlViewSetScrollPosV(view, 300);
        Settle();
        for (float d : c.deltas)
            Wheel(200, 200, d);
        Settle();
        EXPECT_EQ(V(view).position, 300 + c.moved) << c.deltas.size() << " " << c.deltas[0];
        Wheel(200, 200, c.deltas.back() > 0 ? -1 : 1);  // leaves the accumulator turned and empty
        Wheel(200, 200, c.deltas.back() > 0 ? 1 : -1);
    }
    // Without a bar the view takes no wheel.
    Resize(view, {100, 50});
    EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_V), 0u);
}

TEST_F(CtlViewTest, BarNotificationsScrollByStepAndPageLessStep) {
    m_size = {100, 1000};
    FrameId view = View();
    FrameId bar = FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_V);
    struct Case {
        uint32_t notifyId;
        int32_t moved;
    };
    for (const Case& c : {Case{CTL_SCROLL_NOTIFY_PAGE_DOWN, 168}, Case{CTL_SCROLL_NOTIFY_PAGE_UP, -168},
                          Case{CTL_SCROLL_NOTIFY_LINE_DOWN, 32}, Case{CTL_SCROLL_NOTIFY_LINE_UP, -32}}) {
        CtlViewSetScrollPosV(view, 300);
        Settle();
        FrameNotifyParent(bar, c.notifyId, nullptr, nullptr);
        Settle();
        EXPECT_EQ(V(view).position, 300 + c.moved) << c.notifyId;
    }
    CtlViewSetScrollStep(view, 10);
    CtlViewSetScrollPosV(view, 300);
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_DOWN, nullptr, nullptr);
    Settle();
    EXPECT_EQ(V(view).position, 490);
}

TEST_F(CtlViewTest, SettingTheSamePositionOrShowingAVisibleRectangleMovesNothing) {
    m_size = {100, 1000};
    FrameId view = View();
    CtlViewSetScrollPosV(view, 300);
    Tick();
    // A page moved behind the view's back is not put back by the same position.
    FrameSetScrollOffset(FrameGetChild(view, CTL_VIEW_CHILD_PAGE), Coord2f{0, 0});
    Tick();
    CtlViewSetScrollPosV(view, 300);
    Tick();
    FrameRect container{}, page{};
    FrameGetOuterRect(FrameGetChild(view, CTL_VIEW_CHILD_PAGE), &container);
    FrameGetOuterRect(CtlViewGetPage(view), &page);
    EXPECT_EQ(page.y1, container.y1);
    CtlViewSetScrollPosV(view, 301);
    CtlViewSetScrollPosV(view, 300);
    Tick();
    FrameGetOuterRect(CtlViewGetPage(view), &page);
    EXPECT_EQ(page.y1 - container.y1, 300);

    // Page units from the page's bottom: 1000 high, the window shows 300..500 from the top.
    m_notices.clear();
    CtlViewScrollToRect(view, FrameRect{0, 600, 50, 650});
    Settle();
    EXPECT_EQ(V(view).position, 300);
    CtlViewScrollToRect(view, FrameRect{0, 100, 50, 150});  // 850..900 from the top
    Settle();
    EXPECT_EQ(V(view).position, 700);
    EXPECT_FATAL(CtlViewScrollToRect(view, FrameRect{0, 10, 50, 5}), "MathRectIsValid(data)");
}

TEST_F(CtlViewTest, UnknownControlMessagesReachThePageAndItsNotificationsTheParent) {
    FrameId view = View();
    CtlSendMsg90Arg(view, 7);
    EXPECT_EQ(g_pageMsgs, std::vector<uint32_t>{90});
    FrameNotifyParent(CtlViewGetPage(view), 12, reinterpret_cast<void*>(uintptr_t{5}), nullptr);
    EXPECT_EQ(g_heard, (std::vector<std::pair<uint32_t, uintptr_t>>{{12, 5}}));
    EXPECT_EQ(CtlViewGetHeader(view), 0u);
    EXPECT_FATAL(CtlViewShowHeader(view, 1), "headerId");
}

TEST_F(CtlViewTest, BarsOnBothSidesOfAnAxisAreFatal) {
    // The view is half made when it fails: checked in a child process.
    CtlViewPageDesc desc{0, PageProc, &m_size};
    EXPECT_EXIT(
        {
            try {
                Make(CtlViewProc, &desc, CTL_VIEW_STYLE_SCROLL_ON_TOP | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {0, 0}, {10, 10});
            } catch (const FatalError& error) {
                std::fputs(error.what(), stderr);
                std::_Exit(3);
            }
        },
        ::testing::ExitedWithCode(3),
        "FrameTestStyles\\(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM\\) && FrameTestStyles\\(m_frame, CTL_VIEW_STYLE_SCROLL_ON_TOP\\)");
}

}  // namespace

}  // namespace CtlViewTests_cpp
