/*
 * Drives the window border logic with synthetic presses, moves and releases and checks what
 * becomes of one top-level frame. The calls name a border element and a mouse point but no frame,
 * so they act on the frame that was given the nonclient focus in SetUp. Its proc records the
 * start, end, toggle and state messages in globals, which the tests compare after the release.
 * Rectangles are read after a layout pass, because a drag changes the frame's anchors first.
 */
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"

#include "Engine/Event/EvtOs.h"
#include "Support/Fatal.h"

#include <vector>

namespace FrameNonclientTests_cpp {

namespace {

std::vector<uint32_t> g_msgs;  // start, end and toggle messages, toggles as 1000 + state
// The element from the latest state message; it is not reset between tests, so read it only after
// a call that sends one.
uint32_t g_lastTrack;

// Records and then passes each message on, so the frame keeps its default behaviour while it is
// being watched.
uintptr_t WindowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_MOVE_START:
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_SIZE_START:
    case FRAME_MSG_SIZE_END:
        g_msgs.push_back(hdr->msgId);
        break;
    case FRAME_MSG_NONCLIENT_TOGGLE:
        g_msgs.push_back(1000 + static_cast<FrameNonclientToggleMsg*>(data)->toggled);
        break;
    case FRAME_MSG_NONCLIENT_STATE:
        g_lastTrack = static_cast<FrameNonclientStateMsg*>(data)->trackElement;
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The frame under test covers (100, 100) to (300, 250) at the start of each test.
class FrameNonclientTest : public ::testing::Test {
protected:
    void SetUp() override {
        EvtOsReset();
        FrameStartup();
        g_msgs.clear();
        m_frame = FrameCreate(0, 0, 1, WindowProc, nullptr, nullptr);
        FrameSetAnchors(m_frame, {100, 100}, {200, 150}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Layout();
        // The focus is set after the first layout, so the frame already has its rectangle when the
        // mouse calls begin.
        FrNonclientSetFocus(FrameFromId(m_frame));
    }
    void TearDown() override {
        // The focus refers to the frame by pointer, so it is released while the frame system is
        // still running. The border cursor is set back as well, as it is shared by the tests.
        FrNonclientReleaseFocus();
        FrCursorSetNonclient(0);
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
    }
    static void Layout() { FrameLayoutPass(); }
    FrameRect Outer() {
        // The pass applies anchors changed since the last one.
        Layout();
        FrameRect r;
        FrameGetOuterRect(m_frame, &r);
        return r;
    }
    // A mouse point units away from the screen's centre.
    static Coord2f At(float dx, float dy) {
        // Mouse points run from 0 to 1 across the screen. On a screen 1000 units wide, 50 units to
        // the right of the centre is 0.5 + 50 / 1000 = 0.55.
        Coord2f screen = FrameGetScreenSize();
        return {0.5f + dx / screen.x, 0.5f + dy / screen.y};
    }

    FrameId m_frame = 0;
};

TEST_F(FrameNonclientTest, CaptionDragsMoveOnlyPastTheThreshold) {
    struct Case {
        float distance;
        float x0;
        std::vector<uint32_t> msgs;
    };
    // A distance of exactly 4 still counts as a click. Past it the frame moves by the full
    // distance, 100 + 5 = 105, not just by the part beyond the threshold.
    const Case cases[] = {
        {3, 100, {}},
        {4, 100, {}},
        {5, 105, {FRAME_MSG_MOVE_START, FRAME_MSG_MOVE_END}},
    };
    for (const Case& c : cases) {
        g_msgs.clear();
        // Back to the starting place, since an earlier case may have moved the frame.
        FrameSetAnchors(m_frame, {100, 100}, {200, 150}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Layout();
        FrNonclientPress(FRAME_NC_CAPTION, At(0, 0), 1);
        // The pointer is reported over the client area, yet the drag goes on, because the pressed
        // element decides what a move does.
        FrNonclientMove(FRAME_NC_CLIENT, At(c.distance, 0));
        EXPECT_EQ(g_lastTrack, FRAME_NC_CAPTION);  // the caption keeps the track while pressed
        EXPECT_EQ((FrameGetState(m_frame) & FRAME_STATE_MOVING) != 0, c.distance > 4);
        FrNonclientRelease(FRAME_NC_CLIENT);
        FrameRect r = Outer();
        EXPECT_FLOAT_EQ(r.x0, c.x0) << c.distance;
        EXPECT_FLOAT_EQ(r.x1 - r.x0, 200);
        EXPECT_FLOAT_EQ(r.y0, 100);
        EXPECT_EQ(g_msgs, c.msgs) << c.distance;
        EXPECT_EQ(FrameGetState(m_frame) & FRAME_STATE_MOVING, 0u);
    }
}

TEST_F(FrameNonclientTest, EdgesResizeWithinDefaultAndMaximumSizes) {
    // The default width of 180 acts as the minimum while resizing, and the maximum height is 170.
    // The maximum width of 0 sets no limit: one case below grows to 210.
    FrameSetDefSize(m_frame, 180, 0);
    FrameSetMaxSize(m_frame, 0, 170);
    struct Case {
        uint32_t element;
        float dx, dy;
        FrameRect outer;
        uint32_t cursor;
    };
    // Dragging the left edge by 50 would leave 150, so it stops at 300 - 180 = 120 with the right
    // edge fixed. At the top right the height would become 190, so the top stops at 100 + 170 =
    // 270 while the width grows freely.
    const Case cases[] = {
        {FRAME_NC_LEFT, 50, 0, {120, 100, 300, 250}, FRAME_CURSOR_SIZE_WE},   // stops at the default width
        {FRAME_NC_LEFT, -30, 0, {70, 100, 300, 250}, FRAME_CURSOR_SIZE_WE},
        {FRAME_NC_TOP_RIGHT, 10, 40, {100, 100, 310, 270}, FRAME_CURSOR_SIZE_NESW},  // up to the maximum height
        {FRAME_NC_BOTTOM, 0, -8, {100, 92, 300, 250}, FRAME_CURSOR_SIZE_NS},
    };
    for (const Case& c : cases) {
        FrameSetAnchors(m_frame, {100, 100}, {200, 150}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Layout();
        g_msgs.clear();
        FrNonclientMove(c.element, At(0, 0));  // hovering shows the edge's cursor
        EXPECT_EQ(FrCursorGetNonclient(), c.cursor);
        FrNonclientPress(c.element, At(0, 0), 1);
        // The press alone does not start sizing; the first move does.
        EXPECT_EQ(FrameGetState(m_frame) & FRAME_STATE_SIZING, 0u);
        FrNonclientMove(FRAME_NC_CLIENT, At(c.dx, c.dy));
        EXPECT_NE(FrameGetState(m_frame) & FRAME_STATE_SIZING, 0u);
        FrNonclientRelease(FRAME_NC_CLIENT);
        FrameRect r = Outer();
        EXPECT_FLOAT_EQ(r.x0, c.outer.x0) << c.element;
        EXPECT_FLOAT_EQ(r.y0, c.outer.y0) << c.element;
        EXPECT_FLOAT_EQ(r.x1, c.outer.x1) << c.element;
        EXPECT_FLOAT_EQ(r.y1, c.outer.y1) << c.element;
        EXPECT_EQ(g_msgs, (std::vector<uint32_t>{FRAME_MSG_SIZE_START, FRAME_MSG_SIZE_END}));
        EXPECT_EQ(FrCursorGetNonclient(), FRAME_CURSOR_ARROW);  // released over the client area
    }
}

TEST_F(FrameNonclientTest, CloseNeedsTheReleaseOverItAndToggleFlips) {
    // Moving off the close element before the release cancels the close.
    FrNonclientPress(FRAME_NC_CLOSE, At(0, 0), 1);
    FrNonclientMove(FRAME_NC_CLIENT, At(40, 0));
    FrNonclientRelease(FRAME_NC_CLIENT);
    EXPECT_TRUE(FrameIsValid(m_frame));
    EXPECT_FLOAT_EQ(Outer().x0, 100);  // the close element moves nothing

    // The frame starts untoggled, so three clicks give 1, 0, 1, with one message per click.
    for (uint32_t expected : {1u, 0u, 1u}) {
        g_msgs.clear();
        FrNonclientPress(FRAME_NC_TOGGLE, At(0, 0), 1);
        FrNonclientRelease(FRAME_NC_TOGGLE);
        FramePosition pos;
        FrameGetPosition(m_frame, &pos);
        EXPECT_EQ((pos.anchorFlags & FRAME_ANCHOR_TOGGLED) != 0, expected == 1);
        EXPECT_EQ(g_msgs, (std::vector<uint32_t>{1000 + expected}));
    }
    uint32_t click, track;
    FrNonclientGetElements(FrameFromId(m_frame), &click, &track);
    // The release clears the pressed element, but the pointer is still over the toggle, so the
    // tracked one stays.
    EXPECT_EQ(click, 0u);
    EXPECT_EQ(track, FRAME_NC_TOGGLE);
    // The root does not hold the nonclient focus, so it has no tracked element.
    FrNonclientGetElements(FrameFromId(FRAME_ID_ROOT), &click, &track);
    EXPECT_EQ(track, 0u);

    // Pressed and released over the same element, the close destroys the frame. The focus must
    // then be empty, or it would point to a destroyed frame.
    FrNonclientPress(FRAME_NC_CLOSE, At(0, 0), 1);
    FrNonclientRelease(FRAME_NC_CLOSE);
    EXPECT_FALSE(FrameIsValid(m_frame));
    EXPECT_EQ(FrNonclientGetFocus(), nullptr);
}

}  // namespace

}  // namespace FrameNonclientTests_cpp
