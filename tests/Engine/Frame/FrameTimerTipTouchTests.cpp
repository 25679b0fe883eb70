#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"

#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtOs.h"
#include "Support/Fatal.h"

#include <cmath>
#include <string>
#include <vector>

namespace FrameTimerTipTouchTests_cpp {

namespace {

struct FrameTimerTipTouchSeen {
    FrameId frame;
    uint32_t msg;
    uint32_t a;  // timer id, or touch index
    float f;     // elapsed, or touch x
    uint32_t value, state;
    bool operator==(const FrameTimerTipTouchSeen&) const = default;
};
std::vector<FrameTimerTipTouchSeen> g_frameTimerTipTouchSeen;
// What a timer handler does: 1 destroys its frame, 2 re-arms a 0-second timer, 3 sets a
// timer on g_other.
uint32_t g_onTimer;
FrameId g_other;
uint32_t g_tipCreateValue;
Coord2f g_tipSize;

uintptr_t FrameTimerTipTouchRecordProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_TIMER: {
            const auto* t = static_cast<const FrameTimerMsg*>(data);
            g_frameTimerTipTouchSeen.push_back({hdr->frameId, hdr->msgId, t->timerId, t->elapsed, 0, 0});
            if (g_onTimer == 1)
                FrameDestroy(hdr->frameId);
            else if (g_onTimer == 2)
                FrameSetTimer(hdr->frameId, t->timerId, 0);
            else if (g_onTimer == 3)
                FrameSetTimer(g_other, 9, 0);
            return 0;
        }
        case FRAME_MSG_TOUCH_CANCEL:
        case FRAME_MSG_TOUCH_DOWN:
        case FRAME_MSG_TOUCH_MOVE:
        case FRAME_MSG_TOUCH_UP: {
            const auto* t = static_cast<const FrameTouchMsg*>(data);
            g_frameTimerTipTouchSeen.push_back({hdr->frameId, hdr->msgId, t->index, t->x, t->value, t->touchState});
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = static_cast<const FrameNotifyMsg*>(data);
            if (n->notifyId == FRAME_NOTIFY_TOUCH_DOWN)
                g_frameTimerTipTouchSeen.push_back({hdr->frameId, 1000 + n->notifyId, static_cast<const FrameTouchMsg*>(n->data)->index,
                                  0, 0, 0});
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

// A tooltip that needs g_tipSize (60 x 20 unless a test grows it) and remembers the first
// word of its create parameter.
uintptr_t TipProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            void* param = *static_cast<void**>(data);
            g_tipCreateValue = param ? *static_cast<uint32_t*>(param) : 0;
            return 0;
        }
        case FRAME_MSG_MEASURE: *static_cast<FrameMeasureMsg*>(data)->size = g_tipSize; return 0;
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

class FrameTimerTipTouchTest : public ::testing::Test {
protected:
    void SetUp() override {
        EvtOsReset();
        FrameStartup();
        g_frameTimerTipTouchSeen.clear();
        g_onTimer = 0;
        g_other = 0;
        g_tipCreateValue = 0;
        g_tipSize = {60, 20};
    }
    void TearDown() override {
        FrameTipSetActive(nullptr);
        FrameShutdown();
        FrameReleaseIds();
    }
    static FrameId Make(Coord2f pos, Coord2f size, int32_t code = 1) {
        FrameId id = FrameCreate(0, 0, code, FrameTimerTipTouchRecordProc, nullptr, nullptr);
        FrameSetRect(id, pos, size);
        return id;
    }
    static FrameId Tip() { return FrameGetChild(0, -1); }
    static FrameRect Outer(FrameId id) {
        FrameRect r;
        FrameGetOuterRect(id, &r);
        return r;
    }
};

// ---- Timers --------------------------------------------------------------------------

TEST_F(FrameTimerTipTouchTest, TimersFireOnceWithTheirElapsedTime) {
    FrameId a = Make({0, 0}, {10, 10});
    FrameSetTimer(a, 1, 0);
    FrameSetTimer(a, 2, 0.05f);
    FrameSetTimer(a, 2, 0.02f);
    FrameSetTimer(a, 3, 0.03f);
    FrameKillTimer(a, 3);
    FrTimerRun(0.016f);  // the 0-second timer fires with the raw delta
    EXPECT_EQ(g_frameTimerTipTouchSeen, (std::vector<FrameTimerTipTouchSeen>{{a, FRAME_MSG_TIMER, 1, 0.016f, 0, 0}}));
    g_frameTimerTipTouchSeen.clear();
    FrTimerRun(0.016f);  // both of id 2 fire in their turn, 3 was killed
    FrTimerRun(0.016f);
    FrTimerRun(0.016f);
    ASSERT_EQ(g_frameTimerTipTouchSeen.size(), 2u);
    EXPECT_EQ(g_frameTimerTipTouchSeen[0].a, 2u);
    EXPECT_FLOAT_EQ(g_frameTimerTipTouchSeen[0].f, 0.032f);
    EXPECT_EQ(g_frameTimerTipTouchSeen[1].a, 2u);
    EXPECT_FLOAT_EQ(g_frameTimerTipTouchSeen[1].f, 0.064f);
    g_frameTimerTipTouchSeen.clear();

    // A kill removes every pending timer of the id; a frame without timers is left alone.
    FrameSetTimer(a, 5, 0);
    FrameSetTimer(a, 5, 0);
    FrameSetTimer(a, 6, 0);
    FrameKillTimer(a, 5);
    FrTimerRun(1);
    FrTimerRun(1);
    EXPECT_EQ(g_frameTimerTipTouchSeen, (std::vector<FrameTimerTipTouchSeen>{{a, FRAME_MSG_TIMER, 6, 1, 0, 0}}));

    EXPECT_FATAL(FrameSetTimer(a, 1, -1), "seconds >= 0");
    EXPECT_FATAL(FrameSetTimer(a, 1, INFINITY), "seconds < (float)((double)((float)(1e+300 * 1e+300)))");
}

TEST_F(FrameTimerTipTouchTest, AZeroSecondTimerFiresOnTheNextRenderTickWithItsRawDelta) {
    FrTickReset(nullptr);  // no screen: the render tick runs the timers and stops
    FrameId a = Make({0, 0}, {10, 10});
    FrameSetTimer(a, 7, 0);
    uint32_t renderResult[2] = {};
    FrTickUpdate(16);
    FrTickRender(renderResult);
    EXPECT_EQ(g_frameTimerTipTouchSeen, (std::vector<FrameTimerTipTouchSeen>{{a, FRAME_MSG_TIMER, 7, 0.016f, 0, 0}}));
}

TEST_F(FrameTimerTipTouchTest, AFrameDestroyedByItsTimerGetsNoMore) {
    FrameId a = Make({0, 0}, {10, 10});
    FrameId b = Make({0, 0}, {10, 10}, 2);
    for (FrameId f : {a, b}) {
        FrameSetTimer(f, 1, 0);
        FrameSetTimer(f, 2, 0);
    }
    g_onTimer = 1;
    FrTimerRun(0.01f);
    EXPECT_EQ(g_frameTimerTipTouchSeen, (std::vector<FrameTimerTipTouchSeen>{{a, FRAME_MSG_TIMER, 1, 0.01f, 0, 0}, {b, FRAME_MSG_TIMER, 1, 0.01f, 0, 0}}));
    EXPECT_FALSE(FrameIsValid(a));
    g_frameTimerTipTouchSeen.clear();
    FrTimerRun(0.01f);
    EXPECT_TRUE(g_frameTimerTipTouchSeen.empty());
}

TEST_F(FrameTimerTipTouchTest, TimersSetDuringThePassFirstRunInTheNextOne) {
    FrameId a = Make({0, 0}, {10, 10});
    g_other = Make({0, 0}, {10, 10}, 2);
    FrameSetTimer(a, 4, 0);
    g_onTimer = 2;  // re-arms a 0-second timer every time: one message per pass, no endless pass
    for (int pass = 0; pass < 3; ++pass)
        FrTimerRun(0.5f);
    EXPECT_EQ(g_frameTimerTipTouchSeen.size(), 3u);
    g_frameTimerTipTouchSeen.clear();
    FrameKillTimer(a, 4);
    FrameSetTimer(a, 4, 0);
    g_onTimer = 3;  // a frame that gets its first timer during the pass waits too
    FrTimerRun(0.5f);
    EXPECT_EQ(g_frameTimerTipTouchSeen, (std::vector<FrameTimerTipTouchSeen>{{a, FRAME_MSG_TIMER, 4, 0.5f, 0, 0}}));
    g_onTimer = 0;
    FrTimerRun(0.25f);
    EXPECT_EQ(g_frameTimerTipTouchSeen.back(), (FrameTimerTipTouchSeen{g_other, FRAME_MSG_TIMER, 9, 0.25f, 0, 0}));
}

// ---- Tooltips -------------------------------------------------------------------------

TEST_F(FrameTimerTipTouchTest, TooltipPlacements) {
    FrameId owner = Make({100, 50}, {100, 30});
    FrameLayoutPass();
    struct Case {
        uint32_t anchor, align;
        Coord2f offset;
        float x, y;
    };
    const Case cases[] = {
        {12, 3, {0, 0}, 200, 80},    // the default: on the owner's upper-right corner
        {0, 0, {0, 0}, 120, 55},     // centred on the owner's centre
        {12, 0, {0, 0}, 170, 70},    // alignment 0 centres on the anchor
        {3, 12, {5, -5}, 45, 25},    // below-left of the lower-left corner, then the offset
        {4, 2, {0, 0}, 200, 55},     // right edge, vertically centred
    };
    FrameSetTip(owner, 0, TipProc, nullptr, 0);
    EXPECT_TRUE(FrameHasTip(owner));
    FrameTipSetActive(FrameFromId(owner));
    FrameLayoutPass();
    EXPECT_EQ(Outer(Tip()).x0, 200);
    EXPECT_EQ(Outer(Tip()).y0, 80);
    EXPECT_EQ(Outer(Tip()).x1, 260);
    EXPECT_EQ(Outer(Tip()).y1, 100);
    EXPECT_EQ(FrMouseFlagsOf(FrameFromId(Tip())), 0u);  // no mouse hits
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.anchor) + " " + std::to_string(c.align));
        FrameSetTipPlacement(owner, c.anchor, c.align, c.offset);  // shows it again
        FrameLayoutPass();
        ASSERT_NE(Tip(), 0u);
        EXPECT_EQ(Outer(Tip()).x0, c.x);
        EXPECT_EQ(Outer(Tip()).y0, c.y);
        EXPECT_TRUE(FrameTestStyles(Tip(), FRAME_STYLE_POPUP));
    }
}

TEST_F(FrameTimerTipTouchTest, ATooltipThatGrowsAfterItShowsKeepsItsPlaceAgainstTheOwner) {
    FrameId owner = Make({100, 50}, {100, 30});
    FrameLayoutPass();
    FrameSetTip(owner, 0, TipProc, nullptr, 0);
    FrameSetTipPlacement(owner, 3, 12, {0, 0});  // below-left of the owner's lower-left corner
    FrameTipSetActive(FrameFromId(owner));
    FrameLayoutPass();
    ASSERT_NE(Tip(), 0u);
    EXPECT_EQ(Outer(Tip()).y0, 30);
    // Its text arrives: twice as tall, it still hangs from the owner's bottom edge instead of
    // growing up over the owner.
    g_tipSize = {80, 40};
    FrameUpdateLayout(Tip());
    FrameLayoutPass();
    const FrameRect r = Outer(Tip());
    EXPECT_EQ(r.x0, 20);
    EXPECT_EQ(r.y0, 10);
    EXPECT_EQ(r.x1, 100);
    EXPECT_EQ(r.y1, 50);
}

TEST_F(FrameTimerTipTouchTest, OneTooltipAtATimeAndItsLifetime) {
    FrameId a = Make({100, 50}, {100, 30});
    FrameId b = Make({300, 50}, {100, 30}, 2);
    FrameLayoutPass();
    uint32_t word = 41;
    FrameSetTip(a, 0, TipProc, &word, sizeof(word));
    word = 42;  // the tip keeps its own copy
    FrameSetTip(b, 0, TipProc, &word, 0);
    FrameTipSetActive(FrameFromId(a));
    EXPECT_EQ(g_tipCreateValue, 41u);
    FrameId first = Tip();
    ASSERT_NE(first, 0u);

    // Over the tooltip itself it stays; another owner replaces it.
    FrameId inside = FrameCreate(first, 0, 1, FrameTimerTipTouchRecordProc, nullptr, nullptr);
    FrameTipSetActive(FrameFromId(inside));
    EXPECT_EQ(Tip(), first);
    FrameTipSetActive(FrameFromId(b));
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_EQ(g_tipCreateValue, 42u);
    EXPECT_NE(Tip(), 0u);

    // Clearing keeps the placement but closes and forgets the tip; a frame without one shows none.
    FrameSetTipPlacement(b, 3, 12, {0, 0});
    FrameClearTip(b);
    EXPECT_EQ(Tip(), 0u);
    EXPECT_FALSE(FrameHasTip(b));
    FrameSetTip(b, 0, TipProc, nullptr, 0);  // active again: shown with the kept placement
    FrameLayoutPass();
    EXPECT_EQ(Outer(Tip()).x0, 240);

    // Destroying the owner closes its tooltip.
    FrameDestroy(b);
    EXPECT_EQ(Tip(), 0u);
    FrameTipSetActive(FrameFromId(a));
    EXPECT_NE(Tip(), 0u);

    EXPECT_FATAL(FrameSetTip(a, 0, nullptr, nullptr, 0), "frameProc");
    EXPECT_FATAL(FrameSetTip(a, 0, TipProc, nullptr, 4), "!createBytes || createParam");
}

// ---- Touch -----------------------------------------------------------------------------

TEST_F(FrameTimerTipTouchTest, TouchesStayWithTheFrameTheyWentDownOn) {
    // The screen is 1024 x 768; a at the left, b at the right, c takes no touches.
    FrameId a = Make({0, 0}, {512, 768});
    FrameId b = Make({512, 0}, {512, 768}, 2);
    FrameId c = Make({0, 0}, {100, 100}, 3);
    FrameSetTouchFlags(a, FRAME_TOUCH_INPUT, 0);
    FrameSetTouchFlags(b, FRAME_TOUCH_INPUT | FRAME_TOUCH_MULTI, 0);
    FrameSetTouchFlags(c, 0, FRAME_TOUCH_INPUT);
    FrameLayoutPass();
    const float left = 0.25f, right = 0.75f;

    struct Step {
        char kind;  // d down, m move, u up, c cancel
        uint32_t index;
        float x;
        std::vector<FrameTimerTipTouchSeen> seen;
    };
    const Step steps[] = {
        {'d', 0, left, {{a, FRAME_MSG_TOUCH_DOWN, 0, 256, 1, 0x1}, {a, 1006, 0, 0, 0, 0}}},  // through c
        {'d', 1, left, {}},  // a holds one and lacks the multi flag
        {'d', 2, right, {{b, FRAME_MSG_TOUCH_DOWN, 2, 256, 1, 0x4}, {b, 1006, 2, 0, 0, 0}}},
        {'d', 3, right, {{b, FRAME_MSG_TOUCH_DOWN, 3, 256, 1, 0xC}, {b, 1006, 3, 0, 0, 0}}},
        {'m', 0, right, {{a, FRAME_MSG_TOUCH_MOVE, 0, 768, 0, 0x1}}},  // off its frame: value 0
        {'m', 0, left, {{a, FRAME_MSG_TOUCH_MOVE, 0, 256, 1, 0x1}}},
        {'u', 0, right, {{a, FRAME_MSG_TOUCH_UP, 0, 768, 0, 0}}},
        {'u', 0, left, {}},  // no longer held
        {'c', 3, left, {{b, FRAME_MSG_TOUCH_CANCEL, 3, -256, 0, 0x4}}},
        {'d', 1, INFINITY, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.kind << s.index);
        g_frameTimerTipTouchSeen.clear();
        Coord2f p{s.x, 0.5f};
        switch (s.kind) {
            case 'd': FrTouchDown(s.index, p); break;
            case 'm': FrTouchMove(s.index, p); break;
            case 'u': FrTouchUp(s.index, p); break;
            case 'c': FrTouchCancel(s.index, p); break;
        }
        EXPECT_EQ(g_frameTimerTipTouchSeen, s.seen);
    }
}

TEST_F(FrameTimerTipTouchTest, DestroyingAFrameFreesTheTouchesItHolds) {
    FrameId b = Make({0, 0}, {1024, 768});
    FrameSetTouchFlags(b, FRAME_TOUCH_INPUT | FRAME_TOUCH_MULTI, 0);
    FrameLayoutPass();
    FrTouchDown(0, {0.5f, 0.5f});
    FrTouchDown(2, {0.5f, 0.5f});
    EXPECT_EQ(FrameFromId(b)->touch.state, 0x5u);
    FrameDestroy(b);
    g_frameTimerTipTouchSeen.clear();
    FrTouchUp(0, {0.5f, 0.5f});
    FrTouchUp(2, {0.5f, 0.5f});
    EXPECT_TRUE(g_frameTimerTipTouchSeen.empty());

    // The next frame there takes index 0 afresh through the event handler.
    FrameId n = Make({0, 0}, {1024, 768}, 2);
    FrameSetTouchFlags(n, FRAME_TOUCH_INPUT, 0);
    FrameLayoutPass();
    FrTouchDown(0, {0.5f, 0.5f});
    EXPECT_EQ(FrameFromId(n)->touch.state, 0x1u);
}

}  // namespace

}  // namespace FrameTimerTipTouchTests_cpp
