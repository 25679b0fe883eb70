// The scroll bar: clamping, thumb size, repeat timers, thumb drags, smooth scrolling,
// reversed bars, range requests, the gamepad snap point and what each change redraws.
#include "CtlTest.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrFrame.h"

namespace CtlScrollTests_cpp {

namespace {

std::vector<uint32_t> g_paintMasks;

// A derived class that only watches what is repainted.
uintptr_t WatchProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT)
        g_paintMasks.push_back(static_cast<const FramePaintMsg*>(data)->layerMask);
    return FrameCallBaseProc(hdr, data, result);
}

constexpr float BAR_X = 108;  // the middle of a bar at x 100, 16 wide

class CtlScrollTest : public CtlTest {
protected:
    // A vertical bar at {100, 100}: 16 wide, buttons of 16 at both ends of a track.
    FrameId Bar(float track, int32_t max = 99, int32_t page = 10, uint32_t styles = 0) {
        FrameId id = Make(CtlScrollProc, nullptr, styles, {100, 100}, {16, track + 32});
        CtlScrollRange range{0, max};
        CtlSendMsg93Arg(id, reinterpret_cast<uintptr_t>(&range));
        CtlSendMsg91Arg(id, static_cast<uintptr_t>(page));
        Tick();
        m_top = 100 + track + 32;
        return id;
    }
    static int32_t Pos(FrameId id) { return static_cast<int32_t>(CtlSendMsg87Get(id)); }
    // The thumb's quad, in the bar's own units.
    static FrameRect Thumb(FrameId id) {
        EXPECT_EQ(Models(id, 5).size(), 1u);
        return Models(id, 5).empty() ? FrameRect{} : QuadOf(Models(id, 5)[0]).rect;
    }
    std::vector<CtlNotice> Taken() {
        std::vector<CtlNotice> out;
        out.swap(m_notices);
        return out;
    }
    // Plays the parent: each position request is granted.
    void Grant(FrameId id) {
        for (const CtlNotice& n : Taken())
            if (n.notifyId == CTL_SCROLL_NOTIFY_POSITION)
                CtlSendMsg92Arg(id, n.data);
    }
    float m_top = 0;
};

TEST_F(CtlScrollTest, PositionsAreClampedToTheRangeLessThePage) {
    FrameId bar = Bar(200);
    struct Case {
        int32_t set, want;
    };
    for (const Case& c : {Case{95, 90}, Case{-5, 0}, Case{42, 42}, Case{90, 90}}) {
        CtlSendMsg92Arg(bar, static_cast<uintptr_t>(static_cast<intptr_t>(c.set)));
        EXPECT_EQ(Pos(bar), c.want) << c.set;
    }
    CtlSendMsg91Arg(bar, 0);
    EXPECT_EQ(CtlSendMsg86Get(bar), 1u);
    CtlScrollRange range{};
    CtlSendMsg88Out(&range, bar);
    EXPECT_EQ(range.max, 99);
    EXPECT_TRUE(CtlScrollCanScroll(bar));
    // A page that holds the whole range pins the position and fills the track.
    CtlScrollRange small{0, 5};
    CtlSendMsg93Arg(bar, reinterpret_cast<uintptr_t>(&small));
    CtlSendMsg91Arg(bar, 10);
    CtlSendMsg92Arg(bar, 3);
    EXPECT_EQ(Pos(bar), 0);
    EXPECT_FALSE(CtlScrollCanScroll(bar));
    Tick();
    EXPECT_EQ(Thumb(bar).y1 - Thumb(bar).y0, 200);
}

TEST_F(CtlScrollTest, TheThumbIsHalfTheTrackUpTo32) {
    struct Case {
        float track, thumb;
    };
    for (const Case& c : {Case{40, 20}, Case{200, 32}}) {
        FrameId bar = Bar(c.track, 999, 1);
        EXPECT_EQ(Thumb(bar).y1 - Thumb(bar).y0, c.thumb) << c.track;
        // Buttons, then the track between them, in their default colours.
        const auto& faces = Models(bar, 4);
        ASSERT_EQ(faces.size(), 3u);
        EXPECT_TRUE(IsSolid(faces[0], 0xFFC8C8C8));
        EXPECT_TRUE(IsSolid(faces[1], 0xFF606060));
        EXPECT_TRUE(IsSolid(faces[2], 0xFF606060));
        EXPECT_TRUE(IsSolid(Models(bar, 5)[0], 0xFF808080));
        FrameDestroy(bar);
    }
}

TEST_F(CtlScrollTest, AHeldButtonRepeatsAfterHalfASecondThenEveryTenth) {
    FrameId bar = Bar(200);
    const float y = 108;  // the forward button at the bottom
    Move(BAR_X, y);
    Down(BAR_X, y);
    EXPECT_EQ(Taken(), (std::vector<CtlNotice>{{bar, CTL_SCROLL_NOTIFY_LINE_DOWN, 0, 0}}));
    Tick(450);
    EXPECT_TRUE(Taken().empty());
    Tick(60);
    EXPECT_EQ(Taken().size(), 1u);
    Tick(60);
    EXPECT_TRUE(Taken().empty());
    Tick(60);
    EXPECT_EQ(Taken().size(), 1u);
    // Off the button nothing repeats; back on it the repeats go on.
    Move(BAR_X, 200, 1);
    Tick(110);
    Tick(110);
    EXPECT_TRUE(Taken().empty());
    Move(BAR_X, y, 1);
    Tick(110);
    EXPECT_EQ(Taken().size(), 1u);
    Up(BAR_X, y);
    Tick(110);
    Tick(110);
    EXPECT_TRUE(Taken().empty());
    // The back button and the track ask for the other directions.
    Move(BAR_X, m_top - 4);
    Down(BAR_X, m_top - 4);
    Up(BAR_X, m_top - 4);
    Move(BAR_X, 150);
    Down(BAR_X, 150);
    Up(BAR_X, 150);
    EXPECT_EQ(Taken(), (std::vector<CtlNotice>{{bar, CTL_SCROLL_NOTIFY_LINE_UP, 0, 0},
                                               {bar, CTL_SCROLL_NOTIFY_PAGE_DOWN, 0, 0}}));
}

TEST_F(CtlScrollTest, DraggingTheThumbAsksOnlyForNewPositions) {
    // Track 200, thumb 32, 1.8667 units of track per position.
    FrameId bar = Bar(200);
    const float grab = m_top - 20;  // 4 into the thumb
    Move(BAR_X, grab);
    Down(BAR_X, grab);
    EXPECT_EQ(CtlSendMsgGet(bar, CTL_SCROLL_MSG_GET_ELEMENT), uint32_t{CTL_SCROLL_ELEMENT_THUMB});
    Move(BAR_X, grab - 1, 1);
    EXPECT_EQ(Taken(), (std::vector<CtlNotice>{{bar, CTL_SCROLL_NOTIFY_POSITION, 1, 0}}));
    Move(BAR_X, grab - 1.5f, 1);
    EXPECT_TRUE(Taken().empty());
    // The thumb follows the mouse before the parent moves the position.
    Move(BAR_X, grab - 20, 1);
    Tick();
    EXPECT_EQ(Pos(bar), 0);
    EXPECT_NEAR(Thumb(bar).y1, m_top - 100 - 16 - 20, 0.01f);  // in the bar's own units
    Up(BAR_X, grab - 20);
    EXPECT_EQ(Taken().back(), (CtlNotice{bar, CTL_SCROLL_NOTIFY_POSITION, 11, 0}));
}

TEST_F(CtlScrollTest, ScrollsAddUpOnTheTargetAndAnimateThere) {
    FrameId bar = Bar(200);
    CtlSendMsg89Arg(bar, 3);
    CtlSendMsg89Arg(bar, 3);
    std::vector<uintptr_t> steps;
    for (int i = 0; i < 60; ++i) {
        Tick();
        for (const CtlNotice& n : m_notices)
            steps.push_back(n.data);
        Grant(bar);
    }
    ASSERT_GE(steps.size(), 2u);
    EXPECT_LT(steps.front(), 6u);  // eased, not a jump
    EXPECT_EQ(steps.back(), 6u);
    EXPECT_EQ(Pos(bar), 6);
    // Set elsewhere in between: the animation starts from there, the target adds up.
    CtlSendMsg89Arg(bar, 3);
    Tick();
    Grant(bar);
    CtlSendMsg92Arg(bar, 50);
    CtlSendMsg89Arg(bar, 3);
    Tick();
    ASSERT_FALSE(m_notices.empty());
    EXPECT_GT(m_notices.front().data, 12u);
    for (int i = 0; i < 60; ++i) {
        Grant(bar);
        Tick();
    }
    Grant(bar);
    EXPECT_EQ(Pos(bar), 12);
    // A press stops the animation where it is.
    CtlSendMsg89Arg(bar, 50);
    Tick();
    Grant(bar);
    Move(BAR_X, 200);
    Down(BAR_X, 200);
    Up(BAR_X, 200);
    Taken();
    Tick();
    EXPECT_TRUE(Taken().empty());
}

TEST_F(CtlScrollTest, AReversedBarSwapsDirectionsAndMirrorsTheThumb) {
    FrameId plain = Bar(200);
    FrameSetFocus(plain);
    Press(CTL_KEY_DOWN);
    Press(CTL_KEY_PAGE_UP);
    EXPECT_EQ(Taken(), (std::vector<CtlNotice>{{plain, CTL_SCROLL_NOTIFY_LINE_DOWN, 0, 0},
                                               {plain, CTL_SCROLL_NOTIFY_PAGE_UP, 0, 0}}));
    EXPECT_EQ(Thumb(plain).y1, m_top - 100 - 16);  // position 0 at the back end (the top)
    FrameDestroy(plain);
    FrameId reversed = Bar(200, 99, 10, CTL_SCROLL_STYLE_REVERSE);
    FrameSetFocus(reversed);
    Press(CTL_KEY_DOWN);
    Press(CTL_KEY_PAGE_UP);
    EXPECT_EQ(Taken(), (std::vector<CtlNotice>{{reversed, CTL_SCROLL_NOTIFY_LINE_UP, 0, 0},
                                               {reversed, CTL_SCROLL_NOTIFY_PAGE_DOWN, 0, 0}}));
    EXPECT_NEAR(Thumb(reversed).y0, 16, 0.01f);  // position 0 at the forward end (the bottom)
}

TEST_F(CtlScrollTest, AHorizontalBarRunsFromLeftToRight) {
    FrameId bar = Make(CtlScrollProc, nullptr, CTL_SCROLL_STYLE_HORIZONTAL, {100, 100}, {232, 16});
    CtlScrollRange range{0, 99};
    CtlSendMsg93Arg(bar, reinterpret_cast<uintptr_t>(&range));
    CtlSendMsg91Arg(bar, 10);
    CtlSendMsg92Arg(bar, 90);
    Tick();
    EXPECT_NEAR(Thumb(bar).x1, 232 - 16, 0.01f);  // the last position at the right end
    for (float x : {104.0f, 328.0f, 150.0f}) {  // back button, forward button, track before the thumb
        Move(x, 108);
        Down(x, 108);
        Up(x, 108);
    }
    EXPECT_EQ(Taken(), (std::vector<CtlNotice>{{bar, CTL_SCROLL_NOTIFY_LINE_UP, 0, 0},
                                               {bar, CTL_SCROLL_NOTIFY_LINE_DOWN, 0, 0},
                                               {bar, CTL_SCROLL_NOTIFY_PAGE_UP, 0, 0}}));
    Coord2f size;
    FrameMeasure(&size, bar, Coord2f{0, 0});
    EXPECT_EQ(size.y, 12);
}

TEST_F(CtlScrollTest, ShowRangeAsksOnlyWhenOneEndIsCut) {
    FrameId bar = Bar(200);
    CtlSendMsg92Arg(bar, 20);
    struct Case {
        int32_t lo, hi;
        std::vector<CtlNotice> want;
    };
    const Case cases[] = {
        {22, 28, {}},                                             // visible already
        {10, 40, {}},                                             // covers the whole window
        {35, 38, {{bar, CTL_SCROLL_NOTIFY_POSITION, 28, 0}}},      // below: its end at the page's end
        {5, 8, {{bar, CTL_SCROLL_NOTIFY_POSITION, 5, 0}}},         // above: its start at the top
        {25, 60, {{bar, CTL_SCROLL_NOTIFY_POSITION, 25, 0}}},      // longer than the page, start visible
    };
    for (const Case& c : cases) {
        CtlScrollRange r{c.lo, c.hi};
        CtlSendMsg90Arg(bar, reinterpret_cast<uintptr_t>(&r));
        EXPECT_EQ(Taken(), c.want) << c.lo << ".." << c.hi;
    }
}

TEST_F(CtlScrollTest, TheSnapPointIsTheBottomSquaresCentre) {
    FrameId bar = Make(CtlScrollProc, nullptr, 0, {100, 100}, {16, 200});
    Tick();
    Coord2f point{5, 5};
    FrameGamepadSnapResult snap{0, 100000, 100000, 0, 0, 0};
    EXPECT_NE(FrMsgSend(FrameFromId(bar), FRAME_MSG_GAMEPAD_SNAP, &point, &snap), 0u);
    EXPECT_EQ(snap.x, 8);
    EXPECT_EQ(snap.y, 8);
    // Measured: 12 across by default, and along at least the length offered.
    Coord2f size;
    FrameMeasure(&size, bar, Coord2f{0, 300});
    EXPECT_EQ(size.x, 12);
    EXPECT_EQ(size.y, 300);
}

TEST_F(CtlScrollTest, APositionChangeRedrawsOnlyTheThumb) {
    FrameId bar = Bar(200);
    FrameAddClass(bar, WatchProc, 0);
    Tick();
    g_paintMasks.clear();
    CtlSendMsg92Arg(bar, 30);
    Tick();
    CtlScrollRange range{0, 200};
    CtlSendMsg93Arg(bar, reinterpret_cast<uintptr_t>(&range));
    Tick();
    EXPECT_EQ(g_paintMasks, (std::vector<uint32_t>{0x20, 0x20}));
    // A press redraws the whole bar.
    Move(BAR_X, 200);
    Down(BAR_X, 200);
    Tick();
    EXPECT_EQ(g_paintMasks.back(), 0x3FFu);
    Up(BAR_X, 200);
}

}  // namespace

}  // namespace CtlScrollTests_cpp
