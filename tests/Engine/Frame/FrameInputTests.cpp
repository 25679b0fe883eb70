// Mouse and keyboard input to frames, driven through the frame system's input handlers with
// made-up event records and a recording frame class.
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Support/Fatal.h"

#include <cstring>
#include <string>
#include <vector>

namespace FrameInputTests_cpp {

namespace {

// One message as RecordProc received it. Messages that carry a single number put it in a and leave
// b and c at 0. Equality compares every field, so an expected list fixes the receiver, the order
// and the values at once.
struct Seen {
    FrameId frame;
    uint32_t msg;
    uint32_t a, b, c;  // mouse: button, direct, buttonState; keys: key, repeat, modifiers
    bool operator==(const Seen&) const = default;
};
// Lets a failed comparison print the messages instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{" << s.frame << " " << s.msg << " " << s.a << " " << s.b << " " << s.c << "}";
}

// Messages to all recording frames in order of arrival. Tests clear it after their setup so that
// hover and focus messages from the setup do not count.
std::vector<Seen> g_seen;
uint32_t g_accept;     // what a drop target answers to FRAME_MSG_DRAG_OVER
std::string g_dropped;  // the drag data a drop delivered

// For messages whose data pointer is itself the number, not an address; it must not be
// dereferenced.
uint32_t Value(void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

// The frame's user value, when set, is the element its hit test reports.
uintptr_t RecordProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Most recorded messages return 0 without reaching the base class. Only the closing of the
    // reading window, destruction and messages not listed here are passed on.
    switch (hdr->msgId) {
        case FRAME_MSG_HIT_TEST:
            // A user value of 0 leaves the result as the sender set it, which the tests use as the
            // plain client area.
            if (uint32_t element = FrameGetUserData(hdr->frameId))
                *static_cast<FrameHitTestMsg*>(data)->result = element;
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_MOUSE_WHEEL: {
            const auto* m = static_cast<const FrameMouseMsg*>(data);
            // The tests expect direct to be 1 when the receiver is under the mouse, and 0 when it
            // gets the message only because it holds a button.
            g_seen.push_back({hdr->frameId, hdr->msgId, m->button, m->direct, m->buttonState});
            return 0;
        }
        case FRAME_MSG_MOUSE_DRAG_RELATIVE: {  // whole units of the motion instead of button and direct
            const auto* m = static_cast<const FrameMouseMsg*>(data);
            // The value goes through a signed integer first, because converting a negative float
            // straight to unsigned is undefined. For example -300.5 becomes -300 and is stored as
            // 4294966996.
            g_seen.push_back({hdr->frameId, hdr->msgId, static_cast<uint32_t>(static_cast<int32_t>(m->x)),
                              static_cast<uint32_t>(static_cast<int32_t>(m->y)), m->buttonState});
            return 0;
        }
        case FRAME_MSG_KEY_DOWN:
        case FRAME_MSG_KEY_UP: {
            const auto* k = static_cast<const FrameKeyMsg*>(data);
            g_seen.push_back({hdr->frameId, hdr->msgId, k->key, k->repeat, k->modifiers});
            return 0;
        }
        case FRAME_MSG_CHAR: {
            const auto* c = static_cast<const FrameCharMsg*>(data);
            g_seen.push_back({hdr->frameId, hdr->msgId, c->character, c->repeat, c->modifiers});
            return 0;
        }
        case FRAME_MSG_MOUSE_HOVER:
        case FRAME_MSG_FOCUS:
        case FRAME_MSG_DRAG_TARGET:
            // All three carry 1 when the state begins and 0 when it ends.
            g_seen.push_back({hdr->frameId, hdr->msgId, Value(data), 0, 0});
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            // The message is read as const, but accepted points to the sender's variable, so the
            // answer still gets back to it.
            const auto* d = static_cast<const FrameDropMsg*>(data);
            *d->accepted = g_accept;
            g_seen.push_back({hdr->frameId, hdr->msgId, d->type, 0, 0});
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* d = static_cast<const FrameDropMsg*>(data);
            // The data is read as a zero-terminated string. A test that lets a drop happen must
            // therefore pass such data and not null.
            g_dropped = static_cast<const char*>(d->data);
            g_seen.push_back({hdr->frameId, hdr->msgId, d->type, *d->accepted, 0});
            return 0;
        }
        case FRAME_MSG_DRAG_END: {
            const auto* d = static_cast<const FrameDragMsg*>(data);
            g_seen.push_back({hdr->frameId, hdr->msgId, d->type, d->accepted, 0});
            return 0;
        }
        case FRAME_MSG_IME_STATE: {
            const auto* v = static_cast<const uint32_t*>(data);
            g_seen.push_back({hdr->frameId, hdr->msgId, v[0], v[1], 0});
            return 0;
        }
        case FRAME_MSG_IME_COMPOSITION: {
            const auto* c = static_cast<const FrameImeCompositionMsg*>(data);
            // An empty composition has no first character, so 0 is recorded without touching the
            // text.
            g_seen.push_back({hdr->frameId, hdr->msgId, c->length ? c->text[0] : 0u, c->length, c->attributeCount});
            return 0;
        }
        case FRAME_MSG_IME_READING_CLOSE:
        case FRAME_MSG_DESTROY:
            // Recorded before the base class runs, so the log shows this message ahead of anything
            // its handling causes.
            g_seen.push_back({hdr->frameId, hdr->msgId, 0, 0, 0});
            return FrameCallBaseProc(hdr, data, result);
        default:
            return FrameCallBaseProc(hdr, data, result);
    }
}

constexpr uint32_t KEY_F5 = 36;
constexpr uint32_t KEY_A = 60;
constexpr uint32_t KEY_B = 61;
// Bits that can be combined: Ctrl with Shift is 6.
constexpr uint32_t CTRL = 2, SHIFT = 4;

// Starts the frame system for each test and feeds it mouse records given in frame units. Made
// frames are 100 x 100, so one at (100, 100) has its centre at (150, 150) and one at (400, 100) at
// (450, 150), the points most tests use.
class FrameInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        EvtOsReset();
        FrameStartup();
        // These are globals, so what an earlier test recorded or set would otherwise show up in
        // this one.
        g_seen.clear();
        g_accept = 0;
        g_dropped.clear();
    }
    void TearDown() override {
        // Without a root frame there is nothing to shut down, so a test that has already done it
        // does not do it twice.
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
    }
    // A frame of the recording class at (x, y) with size 100 x 100 (frame units).
    static FrameId Make(float x, float y, uint32_t styles = 0, FrameId parent = 0) {
        FrameId id = FrameCreate(parent, styles, 0, RecordProc, nullptr, nullptr);
        FrameSetAnchors(id, {x, y}, {100, 100}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        // Anchors only describe the position; the layout pass turns them into a rectangle. Running
        // it here lets a test point at the new frame at once.
        FrameLayoutPass();
        return id;
    }
    // A mouse record at a point in frame units.
    static EvtMouseRecord At(uint32_t button, float x, float y, uint32_t mask, uint32_t modifiers = 0) {
        // Mouse records hold fractions of the screen. On a screen 800 units wide and 600 high,
        // (150, 150) would become (0.1875, 0.25).
        Coord2f screen = FrameGetScreenSize();
        return EvtMouseRecord{button, 0, x / screen.x, y / screen.y, mask, modifiers};
    }
    // In these helpers mask is the set of buttons down after the event, with bit 1 << button for
    // each. Pressing button 2 while button 0 is held passes 1 + 4 = 5, and releasing button 0 then
    // passes 4.
    static void Move(float x, float y, uint32_t mask = 0) { FrMouseOnMove(At(EVT_BUTTON_MOVE, x, y, mask)); }
    static void Down(uint32_t button, float x, float y, uint32_t mask) { FrMouseOnButtonDown(At(button, x, y, mask)); }
    static void Up(uint32_t button, float x, float y, uint32_t mask) { FrMouseOnButtonUp(At(button, x, y, mask)); }
    // The outer rectangle after layout.
    static std::vector<float> Outer(FrameId id) {
        // Lays out first, so that a position changed since the last pass is included.
        FrameLayoutPass();
        FrameRect r;
        FrameGetOuterRect(id, &r);
        return {r.x0, r.y0, r.x1, r.y1};
    }
    // The point in fractions of the screen, as the gamepad cursor reports it.
    static Coord2f Normalised(float x, float y) {
        Coord2f screen = FrameGetScreenSize();
        return Coord2f{x / screen.x, y / screen.y};
    }
    // What frame id received, of the messages listed.
    static std::vector<Seen> Of(FrameId id, std::initializer_list<uint32_t> msgs) {
        // Keeps the order of arrival. Messages not asked for are dropped, so a test need not list
        // the focus or hover traffic it does not care about.
        std::vector<Seen> out;
        for (const Seen& s : g_seen)
            if (s.frame == id && std::find(msgs.begin(), msgs.end(), s.msg) != msgs.end())
                out.push_back(s);
        return out;
    }
};

// ---- Mouse ---------------------------------------------------------------------------------

TEST_F(FrameInputTest, APressKeepsItsFrameUntilReleaseAndHoverWaitsForAllButtonsUp) {
    FrameId a = Make(100, 100), b = Make(400, 100);
    Move(150, 150);
    EXPECT_EQ(FrameGetHovered(), a);
    // Drops the hover message that the first move gave A.
    g_seen.clear();
    Down(0, 150, 150, 1);
    Move(450, 150, 1);  // over B, button held
    Move(460, 150, 1);
    Up(0, 450, 150, 0);
    const uint32_t mouse[] = {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_MOVE, FRAME_MSG_MOUSE_UP, FRAME_MSG_MOUSE_HOVER};
    auto all = [&](FrameId id) { return Of(id, {mouse[0], mouse[1], mouse[2], mouse[3]}); };
    // A holds the button, so both moves and the release over B come to A. They have direct 0,
    // while the press on A itself has 1.
    EXPECT_EQ(all(a), (std::vector<Seen>{{a, FRAME_MSG_MOUSE_DOWN, 0, 1, 1},
                                         {a, FRAME_MSG_MOUSE_MOVE, EVT_BUTTON_MOVE, 0, 1},
                                         {a, FRAME_MSG_MOUSE_MOVE, EVT_BUTTON_MOVE, 0, 1},
                                         {a, FRAME_MSG_MOUSE_UP, 0, 0, 0}}));
    EXPECT_TRUE(all(b).empty());
    EXPECT_EQ(FrameGetHovered(), a);  // hover does not change while buttons are held
    g_seen.clear();
    Move(455, 150);
    EXPECT_EQ(all(a), (std::vector<Seen>{{a, FRAME_MSG_MOUSE_HOVER, 0, 0, 0}}));
    // The first move without buttons settles the hover: A hears that it lost it, and B gets the
    // hover before the move itself.
    EXPECT_EQ(all(b), (std::vector<Seen>{{b, FRAME_MSG_MOUSE_HOVER, 1, 0, 0},
                                         {b, FRAME_MSG_MOUSE_MOVE, EVT_BUTTON_MOVE, 1, 0}}));
    EXPECT_EQ(FrameGetHovered(), b);
    // Two buttons held on B: releasing one over A is not enough; the other still steers the moves.
    FrameSetMouseFlags(b, FRAME_MOUSE_RIGHT, 0);
    Down(0, 455, 150, 1);
    // B holds both buttons now; the mask of 5 is button 0 (1) plus button 2 (4).
    Down(2, 455, 150, 5);
    Move(150, 150, 5);
    Up(0, 150, 150, 4);
    g_seen.clear();
    Move(151, 150, 4);
    EXPECT_TRUE(all(a).empty());
    EXPECT_EQ(all(b), (std::vector<Seen>{{b, FRAME_MSG_MOUSE_MOVE, EVT_BUTTON_MOVE, 0, 4}}));
    EXPECT_EQ(FrameGetHovered(), b);
    // Only with the last button up may the hover go to A, and the move that follows brings it
    // there.
    Up(2, 151, 150, 0);
    Move(152, 150);
    EXPECT_EQ(FrameGetHovered(), a);
}

TEST_F(FrameInputTest, ANonclientHitTakesTheNonclientFocusButNotTheHover) {
    FrameId window = Make(100, 100);
    // RecordProc reports the user value as the element hit, so the whole frame now counts as
    // caption.
    FrameSetUserData(window, FRAME_NC_CAPTION);
    Move(150, 150);
    EXPECT_EQ(FrNonclientGetFocus(), FrameFromId(window));
    EXPECT_EQ(FrameGetHovered(), 0u);
    FrameSetUserData(window, 0);  // the client area again
    Move(151, 150);
    // The nonclient focus stays with the window over its client area as well. The hover is tracked
    // separately and is set only there.
    EXPECT_EQ(FrNonclientGetFocus(), FrameFromId(window));
    EXPECT_EQ(FrameGetHovered(), window);
    // A dying frame lets go of both.
    FrameDestroy(window);
    // The focus is kept as a frame pointer, which would dangle if the destruction did not clear
    // it.
    EXPECT_EQ(FrNonclientGetFocus(), nullptr);
    EXPECT_EQ(FrameGetHovered(), 0u);
}

TEST_F(FrameInputTest, AClickOutsideAnOpenMenuDestroysItBeforeDelivery) {
    FrameId parent = Make(100, 100), other = Make(400, 100);
    FrameId menu = FrameCreate(parent, FRAME_STYLE_EPHEMERAL, 0, RecordProc, nullptr, nullptr);
    // The menu covers only a 20 x 20 corner of its parent, so the click at (180, 180) hits the
    // parent and misses the menu.
    FrameSetAnchors(menu, {0, 0}, {20, 20}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameLayoutPass();
    // A click on the menu's parent keeps it.
    Down(0, 180, 180, 1);
    Up(0, 180, 180, 0);
    EXPECT_TRUE(FrameIsValid(menu));
    g_seen.clear();
    Down(0, 450, 150, 1);
    EXPECT_FALSE(FrameIsValid(menu));
    std::vector<Seen> order;
    for (const Seen& s : g_seen)
        if (s.msg == FRAME_MSG_DESTROY || s.msg == FRAME_MSG_MOUSE_DOWN)
            order.push_back(s);
    // The menu is gone before the press arrives, so the receiver of the press no longer finds it
    // open.
    EXPECT_EQ(order, (std::vector<Seen>{{menu, FRAME_MSG_DESTROY, 0, 0, 0}, {other, FRAME_MSG_MOUSE_DOWN, 0, 1, 1}}));
    Up(0, 450, 150, 0);
    // Escape closes a menu too, and goes no further.
    menu = FrameCreate(parent, FRAME_STYLE_EPHEMERAL, 0, RecordProc, nullptr, nullptr);
    FrameSetFocus(parent);
    g_seen.clear();
    // Key 9 is Escape in these tests. The parent has the focus and would get the key if the menu
    // did not use it up.
    FrKeyOnKeyDown(9, 0, 0);
    EXPECT_FALSE(FrameIsValid(menu));
    EXPECT_TRUE(Of(parent, {FRAME_MSG_KEY_DOWN}).empty());
}

TEST_F(FrameInputTest, NothingBehindAModalFrameIsHoveredOrClicked) {
    FrameId behind = Make(100, 100);
    // The modal frame does not overlap the other one, so it is the modal style and not the
    // position that keeps the mouse away.
    FrameId modal = Make(400, 100, FRAME_STYLE_MODAL);
    Move(150, 150);
    // The press is tried as well as the move, since a press does its own search for a receiver.
    Down(0, 150, 150, 1);
    Up(0, 150, 150, 0);
    EXPECT_EQ(FrameGetHovered(), 0u);
    EXPECT_TRUE(Of(behind, {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_HOVER, FRAME_MSG_MOUSE_MOVE}).empty());
    Move(450, 150);
    EXPECT_EQ(FrameGetHovered(), modal);
    // Without the modal frame the one behind takes the mouse again.
    FrameDestroy(modal);
    Move(150, 150);
    EXPECT_EQ(FrameGetHovered(), behind);
}

TEST_F(FrameInputTest, ExtraButtonsArriveAsKeys110And111) {
    FrameId focus = Make(100, 100);
    FrameSetFocus(focus);
    g_seen.clear();
    // The masks are 1 << 3 = 8 and 1 << 4 = 16. The key number is 107 plus the button, which gives
    // 110 and 111.
    Down(3, 150, 150, 8);
    Up(3, 150, 150, 0);
    Down(4, 150, 150, 16);
    Up(4, 150, 150, 0);
    // The whole log is compared, so this also shows that the frame under the mouse gets no mouse
    // message for these buttons.
    EXPECT_EQ(g_seen, (std::vector<Seen>{{focus, FRAME_MSG_KEY_DOWN, 110, 0, 0},
                                         {focus, FRAME_MSG_KEY_UP, 110, 0, 0},
                                         {focus, FRAME_MSG_KEY_DOWN, 111, 0, 0},
                                         {focus, FRAME_MSG_KEY_UP, 111, 0, 0}}));
}

TEST_F(FrameInputTest, AMode1DragOutlivesTheReleaseAndDropsOnTheNextPress) {
    FrameId source = Make(100, 100), target = Make(400, 100);
    // Makes the frame a candidate for drops; whether it accepts one is then asked with
    // FRAME_MSG_DRAG_OVER and answered from g_accept.
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    g_accept = 1;
    Move(150, 150);
    Down(0, 150, 150, 1);
    char payload[] = "abc";
    // The size is 4 bytes: three letters and the closing zero, which RecordProc needs when it
    // reads the data as a string.
    FrameDragBegin(source, 0, 1, 7, payload, sizeof(payload));
    payload[0] = 'x';  // the drag keeps its own copy
    Up(0, 150, 150, 0);
    EXPECT_TRUE(FrMouseIsDragging());
    Move(450, 150);
    EXPECT_EQ(FrMouseGetDropTarget(), FrameFromId(target));
    g_seen.clear();
    Down(0, 450, 150, 1);
    EXPECT_FALSE(FrMouseIsDragging());
    EXPECT_EQ(g_dropped, "abc");
    // The target is asked once more at the moment of the drop, then gets the data. The source
    // learns the result next, and the target is released last. The press that ends the drag is not
    // delivered as a mouse press.
    EXPECT_EQ(g_seen, (std::vector<Seen>{{target, FRAME_MSG_DRAG_OVER, 7, 0, 0},
                                         {target, FRAME_MSG_DROP, 7, 1, 0},
                                         {source, FRAME_MSG_DRAG_END, 7, 1, 0},
                                         {target, FRAME_MSG_DRAG_TARGET, 0, 0, 0}}));
    EXPECT_EQ(FrameGetState(target) & FRAME_STATE_DROP_TARGET, 0u);
    Up(0, 450, 150, 0);
    // A mode-0 drag ends at the release; refused, nothing is dropped.
    g_accept = 0;
    Down(0, 150, 150, 1);
    // No data is needed here, because a refused drag never sends FRAME_MSG_DROP.
    FrameDragBegin(source, 0, 0, 8, nullptr, 0);
    Move(450, 150, 1);
    g_seen.clear();
    Up(0, 450, 150, 0);
    // The source gets the end of the drag with 0 for accepted, and no separate mouse-up for the
    // release that ended it.
    EXPECT_EQ(g_seen, (std::vector<Seen>{{target, FRAME_MSG_DRAG_OVER, 8, 0, 0},
                                         {source, FRAME_MSG_DRAG_END, 8, 0, 0},
                                         {target, FRAME_MSG_DRAG_TARGET, 0, 0, 0}}));
}

TEST_F(FrameInputTest, DisablingOrDestroyingTheHolderSendsItAMouseUp) {
    FrameId a = Make(100, 100);
    Move(150, 150);
    Down(0, 150, 150, 1);
    g_seen.clear();
    FrameEnable(a, 0);
    // The frame gets its mouse-up at once, with no buttons down, so it is not left in a pressed
    // state.
    EXPECT_EQ(Of(a, {FRAME_MSG_MOUSE_UP}), (std::vector<Seen>{{a, FRAME_MSG_MOUSE_UP, 0, 0, 0}}));
    g_seen.clear();
    Up(0, 150, 150, 0);
    // The real release finds no holder any more. Each press is thus answered by one mouse-up and
    // not two.
    EXPECT_TRUE(Of(a, {FRAME_MSG_MOUSE_UP}).empty());
    FrameId b = Make(400, 100);
    FrameSetMouseFlags(b, FRAME_MOUSE_RIGHT, 0);
    Move(450, 150);
    Down(2, 450, 150, 4);
    g_seen.clear();
    FrameDestroy(b);
    ASSERT_FALSE(g_seen.empty());
    // The mouse-up is the very first message of the destruction, while the frame can still act on
    // it.
    EXPECT_EQ(g_seen.front(), (Seen{b, FRAME_MSG_MOUSE_UP, 2, 0, 0}));
    Up(2, 450, 150, 0);
}

TEST_F(FrameInputTest, WhileTheMouseEnableCountIsNegativeDisableableFramesTakeNoHits) {
    FrameId a = Make(100, 100), kept = Make(400, 100);
    // Opts this frame out, so the count does not apply to it.
    FrameSetMouseDisableable(kept, 0);
    Move(150, 150);
    ASSERT_EQ(FrameGetHovered(), a);
    FrameEnableMouse(0);
    FrameEnableMouse(0);
    // The count goes -1, -2, -1 over these three calls, and the later call brings it to 0, where
    // frames take the mouse again.
    FrameEnableMouse(1);  // counted: still disabled
    Move(151, 150);
    EXPECT_EQ(FrameGetHovered(), 0u);
    g_seen.clear();
    Down(0, 151, 150, 1);
    Up(0, 151, 150, 0);
    EXPECT_TRUE(Of(a, {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_UP}).empty());
    Move(450, 150);
    EXPECT_EQ(FrameGetHovered(), kept);  // a frame that opted out still takes the mouse
    FrameEnableMouse(1);
    Move(150, 150);
    EXPECT_EQ(FrameGetHovered(), a);
}

TEST_F(FrameInputTest, PressesOfButtonsAFrameDoesNotTakeGoToNoOne) {
    FrameId a = Make(100, 100);
    Move(150, 150);
    g_seen.clear();
    Down(2, 150, 150, 4);  // right button: the frame takes only the left one
    // The receiver is looked up for the button pressed, so the hover is lost although the mouse
    // did not move and the frame took it for plain moves.
    EXPECT_EQ(FrameGetHovered(), 0u);
    Up(2, 150, 150, 0);
    // Added to the left button, which frames take without any flag.
    FrameSetMouseFlags(a, FRAME_MOUSE_RIGHT, 0);
    Down(2, 150, 150, 4);
    Up(2, 150, 150, 0);
    EXPECT_EQ(Of(a, {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_UP}),
              (std::vector<Seen>{{a, FRAME_MSG_MOUSE_DOWN, 2, 1, 4}, {a, FRAME_MSG_MOUSE_UP, 2, 1, 0}}));
}

// The time the tests set by hand. It is a global because the tick source is a plain function that
// cannot carry state.
uint32_t g_now;
uint32_t Now() {
    return g_now;
}

TEST_F(FrameInputTest, RealMouseInputWithinASecondOfGamepadInputIsIgnored) {
    ExeTimeSetTickSourceForTest(Now);
    FrGamepadReset();
    FrGamepadSetInputOps(FrMouseGetGamepadOps());
    FrameGamepadEnable();
    FrameId a = Make(100, 100);
    g_now = 5000;
    FrGamepadTick(0);
    FrGamepadOnButtonDown(0, 3);  // gamepad input now
    FrGamepadOnButtonUp(0, 3);
    FrMouseSetGamepadCursor(true);
    EXPECT_EQ(FrameCaptureMouse(0), 1u);  // the gamepad drives the pointer: nothing to capture
    struct Case {
        uint32_t now;
        bool delivered;
    };
    // 5999 is 999 ticks after the gamepad input at 5000 and is still ignored. 6000 is exactly 1000
    // later and is let through, so the limit itself no longer counts as recent.
    for (const Case& c : {Case{5999, false}, Case{6000, true}}) {
        g_now = c.now;
        FrGamepadTick(0);
        g_seen.clear();
        Down(0, 150, 150, 1);
        Up(0, 150, 150, 0);
        EXPECT_EQ(Of(a, {FRAME_MSG_MOUSE_DOWN}).size(), c.delivered ? 1u : 0u) << c.now;
    }
    // The first mouse input after the quiet second left gamepad cursor mode.
    EXPECT_FALSE(FrMouseIsGamepadCursor());
    // Takes out the operations and the clock, which would otherwise stay in place for the tests
    // that follow.
    FrGamepadSetInputOps(nullptr);
    FrGamepadReset();
    ExeTimeSetTickSourceForTest(nullptr);
}

TEST_F(FrameInputTest, TheGamepadCursorDrivesPressesAndItsModeWaitsForButtonsUp) {
    FrameId a = Make(100, 100);
    Coord2f screen = FrameGetScreenSize();
    // Gamepad positions are fractions of the screen, like those in mouse records.
    Coord2f point{150 / screen.x, 150 / screen.y};
    FrMouseGamepadMove(point, 0);
    EXPECT_EQ(FrameGetHovered(), a);
    FrMouseGamepadButton(0, true, point, false);
    FrMouseSetGamepadCursor(true);  // deferred: a button is down
    EXPECT_FALSE(FrMouseIsGamepadCursor());
    // The waiting request is carried out by this release, without a second call to
    // FrMouseSetGamepadCursor.
    FrMouseGamepadButton(0, false, point, false);
    EXPECT_TRUE(FrMouseIsGamepadCursor());
    // The calls name only the button and whether it is down. The button states of 1 and 0 in the
    // messages are worked out from that.
    EXPECT_EQ(Of(a, {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_UP}),
              (std::vector<Seen>{{a, FRAME_MSG_MOUSE_DOWN, 0, 1, 1}, {a, FRAME_MSG_MOUSE_UP, 0, 1, 0}}));
    FrMouseSetGamepadCursor(false);
}

TEST_F(FrameInputTest, WhileTheMouseIsCapturedTheGamepadPointsAtTheCapturedFrame) {
    // Fetched from the table the gamepad code gets, so the test asks the same question that code
    // would.
    Frame* (*pointer)() = FrMouseGetGamepadOps()->pointerFrame;
    FrameId a = Make(100, 100), b = Make(400, 100);
    Move(150, 150);
    EXPECT_EQ(pointer(), FrameFromId(a));  // no capture: the hovered frame
    Down(0, 150, 150, 1);
    FrMouseOnCapture(true);
    FrMouseOnLeave();
    EXPECT_EQ(FrameGetHovered(), 0u);
    // Leaving the window ended the hover, but the captured frame still holds the button and takes
    // precedence.
    EXPECT_EQ(pointer(), FrameFromId(a));
    FrMouseOnCapture(false);
    // With the capture over and nothing hovered there is no frame to point at, although A still
    // holds the button.
    EXPECT_EQ(pointer(), nullptr);
    Up(0, 450, 150, 0);
    Move(450, 150);
    EXPECT_EQ(pointer(), FrameFromId(b));
    // A captured frame that dies takes the pointer with it.
    Down(0, 450, 150, 1);
    FrMouseOnCapture(true);
    FrameDestroy(b);
    // The frame is returned as a pointer, so the destroyed one must not be remembered.
    EXPECT_EQ(pointer(), nullptr);
    FrMouseOnCapture(false);
    // Its receiver is gone, but the release is still sent so that no button remains down.
    Up(0, 450, 150, 0);
}

TEST_F(FrameInputTest, RelativeMotionReachesEachHolderOnceInRootUnits) {
    FrameId a = Make(100, 100), other = Make(400, 100);
    FrameSetMouseFlags(a, FRAME_MOUSE_RIGHT, 0);
    Move(150, 150);
    Down(0, 150, 150, 1);
    Down(2, 150, 150, 5);  // a holds two buttons
    g_seen.clear();
    Coord2f screen = FrameGetScreenSize();
    FrMouseOnMoveRelative(EvtMouseRecord{EVT_BUTTON_MOVE, 0, 0.25f, -0.5f, 5, 0});
    // Converted just as RecordProc does it, so the numbers can be compared exactly. On a screen of
    // 800 x 600 the motion would be 200 and -300.
    const auto dx = static_cast<uint32_t>(static_cast<int32_t>(0.25f * screen.x));
    const auto dy = static_cast<uint32_t>(static_cast<int32_t>(-0.5f * screen.y));
    // A holds two buttons and still gets one message, with the state 5 for both. Sending one for
    // each button would double the motion.
    EXPECT_EQ(g_seen, (std::vector<Seen>{{a, FRAME_MSG_MOUSE_DRAG_RELATIVE, dx, dy, 5}}));
    EXPECT_TRUE(Of(other, {FRAME_MSG_MOUSE_DRAG_RELATIVE}).empty());
    Up(0, 150, 150, 4);
    Up(2, 150, 150, 0);
    // Relative motion goes to the frames that hold buttons, so a record without any button down is
    // a fatal error.
    EXPECT_FATAL(FrMouseOnMoveRelative(EvtMouseRecord{EVT_BUTTON_MOVE, 0, 0.1f, 0.1f, 0, 0}), "evt->buttonState");
}

TEST_F(FrameInputTest, LeavingTheWindowEndsTheHoverUnlessTheGamepadDrivesThePointer) {
    // The first round uses the real mouse, which can leave the window. In the second the gamepad
    // sets the position, so the leave must change nothing.
    for (bool gamepad : {false, true}) {
        FrameId a = Make(100, 100);
        FrMouseSetGamepadCursor(gamepad);
        if (gamepad)
            FrMouseGamepadMove(Normalised(150, 150), 0);
        else
            Move(150, 150);
        ASSERT_EQ(FrameGetHovered(), a);
        g_seen.clear();
        FrMouseOnLeave();
        EXPECT_EQ(FrameGetHovered(), gamepad ? a : 0u);
        std::vector<Seen> unhovered{{a, FRAME_MSG_MOUSE_HOVER, 0, 0, 0}};
        EXPECT_EQ(Of(a, {FRAME_MSG_MOUSE_HOVER}), gamepad ? std::vector<Seen>{} : unhovered);
        // Restores the mode and removes the frame, so the next round does not find an older frame
        // at the same place.
        FrMouseSetGamepadCursor(false);
        FrameDestroy(a);
    }
}

TEST_F(FrameInputTest, TheTickRecomputesHoverAsTheGamepadCursorWhileMouseMovesAreDisabled) {
    FrameId a = Make(100, 100);
    FrMouseSetGamepadCursor(true);
    FrMouseEnableMoves(false);
    FrMouseGamepadMove(Normalised(150, 150), 0);
    ASSERT_EQ(FrameGetHovered(), a);
    // It covers A exactly and lies on top, so the hover can change without any movement.
    FrameId front = Make(100, 100);  // a new frame asks for a recompute
    // The tick uses the last position given by the gamepad. Disabled mouse moves do not stop it,
    // because the pointer is not the mouse now.
    FrMouseTick(0);
    EXPECT_EQ(FrameGetHovered(), front);
    // The real mouse with its moves disabled recomputes nothing.
    FrMouseSetGamepadCursor(false);
    FrameDestroy(front);
    FrMouseTick(0);
    // A lies under the pointer again, so a recompute would have found it. The hover stays empty as
    // the destruction left it.
    EXPECT_EQ(FrameGetHovered(), 0u);
    FrMouseEnableMoves(true);
}

TEST_F(FrameInputTest, TheDragImageFollowsTheMouseTakesNoHitsAndEndsWithTheDrag) {
    FrameId source = Make(100, 100), under = Make(400, 100);
    FrameSetMouseFlags(under, FRAME_MOUSE_DROP, 0);
    Move(450, 150);
    FrameId image = FrameCreateDragFrame(0, RecordProc, nullptr, {40, 30}, {10, 5});
    // With a hot spot of (10, 5) the corner is at 450 - 10 = 440 and 150 - 5 = 145. The size of 40
    // x 30 gives the far corner (480, 175).
    EXPECT_EQ(Outer(image), (std::vector<float>{440, 145, 480, 175}));  // its corner at the mouse less the hot spot
    // There can be one drag image at a time, so a second one is fatal while the first exists.
    EXPECT_FATAL(FrameCreateDragFrame(0, RecordProc, nullptr, {1, 1}, {0, 0}), "frameProc && !s_dragFrame");
    Move(451, 150);
    EXPECT_EQ(FrameGetHovered(), under);  // the image on top takes no hits
    Move(150, 150);
    Down(0, 150, 150, 1);
    FrameDragBegin(source, 0, 0, 3, nullptr, 0);
    Move(420, 120, 1);
    // The same sum at (420, 120): the corner is at (410, 115), and adding 40 x 30 gives (450,
    // 145).
    EXPECT_EQ(Outer(image), (std::vector<float>{410, 115, 450, 145}));
    EXPECT_EQ(FrMouseGetDropTarget(), FrameFromId(under));
    Up(0, 420, 120, 0);
    // The target refused the drop, as g_accept is 0, so the image closes whatever the result of
    // the drag is.
    EXPECT_FALSE(FrameIsValid(image));  // closed by the end of the drag
    // No image exists now, so this time the missing frame proc alone makes the condition fail.
    EXPECT_FATAL(FrameCreateDragFrame(0, nullptr, nullptr, {1, 1}, {0, 0}), "frameProc && !s_dragFrame");
}

TEST_F(FrameInputTest, EscapeCancelsADragBeforeItClosesAMenuAndGoesNoFurther) {
    FrameId source = Make(100, 100), target = Make(400, 100);
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    // The target would accept, so a missing drop below is due to the cancelling and not to a
    // refusal.
    g_accept = 1;
    FrameSetFocus(source);
    Move(150, 150);
    Down(0, 150, 150, 1);
    FrameDragBegin(source, 0, 0, 5, nullptr, 0);
    Move(450, 150, 1);
    FrameId menu = FrameCreate(0, FRAME_STYLE_EPHEMERAL, 0, RecordProc, nullptr, nullptr);
    g_seen.clear();
    FrKeyOnKeyDown(9, 0, 0);
    EXPECT_FALSE(FrMouseIsDragging());
    EXPECT_TRUE(FrameIsValid(menu));
    // The target is not asked and gets no drop. The source sees 0 for accepted, the same as after
    // a refusal.
    EXPECT_EQ(g_seen, (std::vector<Seen>{{source, FRAME_MSG_DRAG_END, 5, 0, 0},
                                         {target, FRAME_MSG_DRAG_TARGET, 0, 0, 0}}));
    // The release of Escape is swallowed with its press; the source has the focus and would
    // otherwise get a key-up without a key-down.
    FrKeyOnKeyUp(9, 0, 0);
    EXPECT_TRUE(Of(source, {FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP}).empty());
    // The press outlives the drag: its release reaches the source, not under the mouse.
    g_seen.clear();
    Up(0, 450, 150, 0);
    EXPECT_EQ(Of(source, {FRAME_MSG_MOUSE_UP}), (std::vector<Seen>{{source, FRAME_MSG_MOUSE_UP, 0, 0, 0}}));
    // With no drag left to cancel, the same key now closes the menu.
    FrKeyOnKeyDown(9, 0, 0);
    EXPECT_FALSE(FrameIsValid(menu));
}

TEST_F(FrameInputTest, AFadeWithFlag2GivesTheFocusWhenItEnds) {
    FrameId a = Make(100, 100);
    // The fade lasts 0.5 seconds, so the first update of 0.25 leaves it half done and the second
    // one ends it.
    FrameFadeOpacity(a, 0, 1, 0.5f, 4 | 2);
    FrContentUpdate(0.25f);
    EXPECT_EQ(FrameGetFocus(), 0u);
    FrContentUpdate(0.25f);
    EXPECT_EQ(FrameGetFocus(), a);
    EXPECT_EQ(Of(a, {FRAME_MSG_FOCUS}), (std::vector<Seen>{{a, FRAME_MSG_FOCUS, 1, 0, 0}}));
    // With flag 1 too the frame has the focus until it goes on the next tick.
    FrameId b = Make(400, 100);
    // With a duration of 0 the fade ends in the first update, which gives the focus. The frame is
    // still valid then and is removed by the second update.
    FrameFadeOpacity(b, 1, 0.5f, 0, 1 | 2);
    FrContentUpdate(0.016f);
    EXPECT_EQ(FrameGetFocus(), b);
    FrContentUpdate(0.016f);
    EXPECT_FALSE(FrameIsValid(b));
    EXPECT_EQ(FrameGetFocus(), 0u);
}

// ---- Keyboard ------------------------------------------------------------------------------

TEST_F(FrameInputTest, HotkeysCompeteWithTheFocus) {
    struct Case {
        uint32_t key, regFlags;
        bool toHotkeyFrame;
    };
    const Case cases[] = {
        {KEY_F5, 0, true},                          // a function key goes to its hotkey
        {KEY_A, 0, false},                          // letters stay with the focus
        {KEY_A, FRAME_HOTKEY_PRIORITY, true},       // unless the registration has priority
    };
    for (const Case& c : cases) {
        // New frames for each case, destroyed at its end, so a registration from one case cannot
        // take the keys of the next.
        FrameId focus = Make(100, 100), hot = Make(400, 100);
        FrameSetFocus(focus);
        FrameRegisterHotkey(hot, c.key, c.regFlags);
        g_seen.clear();
        FrKeyOnKeyDown(c.key, 0, 0);
        FrKeyOnKeyUp(c.key, 0, 0);
        FrameId to = c.toHotkeyFrame ? hot : focus;
        // The release follows the press to the same frame, whether that is the hotkey frame or the
        // focus.
        EXPECT_EQ(Of(to, {FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP}),
                  (std::vector<Seen>{{to, FRAME_MSG_KEY_DOWN, c.key, 0, 0}, {to, FRAME_MSG_KEY_UP, c.key, 0, 0}}))
            << c.key << " " << c.regFlags;
        FrameDestroy(focus);
        FrameDestroy(hot);
    }
}

TEST_F(FrameInputTest, ModifierConditionsOfHotkeys) {
    struct Case {
        uint32_t regFlags, modifiers;
        bool fires;
    };
    // A registration with Ctrl wants exactly Ctrl: Shift in addition stops it just as a missing
    // Ctrl does. Any modifiers accepts both combinations tried here.
    const Case cases[] = {
        {FRAME_HOTKEY_CTRL, CTRL, true},
        {FRAME_HOTKEY_CTRL, CTRL | SHIFT, false},
        {FRAME_HOTKEY_CTRL, 0, false},
        {FRAME_HOTKEY_ANY_MODIFIERS, CTRL, true},
        {FRAME_HOTKEY_ANY_MODIFIERS, CTRL | SHIFT, true},
    };
    FrameId hot = Make(100, 100);
    for (const Case& c : cases) {
        // The registration of the previous case must go, or it could fire in place of the one
        // under test.
        FrameUnregisterAllHotkeys(hot);
        FrameRegisterHotkey(hot, KEY_A, c.regFlags);
        g_seen.clear();
        FrKeyOnKeyDown(KEY_A, 0, c.modifiers);
        FrKeyOnKeyUp(KEY_A, 0, c.modifiers);
        EXPECT_EQ(Of(hot, {FRAME_MSG_KEY_DOWN}).size(), c.fires ? 1u : 0u) << c.regFlags << " " << c.modifiers;
    }
    // A registration of Ctrl itself needs Ctrl's own bit, which is down while Ctrl is.
    FrameRegisterHotkey(hot, 1, 0);
    g_seen.clear();
    FrKeyOnKeyDown(1, 0, CTRL);
    EXPECT_EQ(Of(hot, {FRAME_MSG_KEY_DOWN}).size(), 1u);
}

TEST_F(FrameInputTest, AKeyUpReachesTheFrameThatGotTheKeyDown) {
    FrameId first = Make(100, 100), second = Make(400, 100);
    FrameSetFocus(first);
    FrKeyOnKeyDown(KEY_A, 0, 0);
    FrKeyOnKeyDown(KEY_A, 0, 0);  // a second first press of a held key is ignored
    FrameSetFocus(second);
    g_seen.clear();
    FrKeyOnKeyUp(KEY_A, 0, 0);
    // The receiver is remembered from the press, so a change of focus in between does not split
    // the pair.
    EXPECT_EQ(Of(first, {FRAME_MSG_KEY_UP}), (std::vector<Seen>{{first, FRAME_MSG_KEY_UP, KEY_A, 0, 0}}));
    EXPECT_TRUE(Of(second, {FRAME_MSG_KEY_UP}).empty());
    // The holder is destroyed before the key goes up: it hears {key, 0, 0} while its
    // classes still listen, and the later key-up goes nowhere.
    FrKeyOnKeyDown(KEY_B, 0, SHIFT);
    g_seen.clear();
    FrameDestroy(second);
    // Stops the test here if messages are missing, since the next lines index the log directly.
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], (Seen{second, FRAME_MSG_FOCUS, 0, 0, 0}));
    // The key-up is made up for the dying frame: it comes after the loss of the focus and has
    // modifiers 0, although Shift was down at the press.
    EXPECT_EQ(g_seen[1], (Seen{second, FRAME_MSG_KEY_UP, KEY_B, 0, 0}));
    g_seen.clear();
    FrKeyOnKeyUp(KEY_B, 0, 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(FrameInputTest, ARemappedKeyReachesTheRegistrationOfItsTarget) {
    uint32_t table[KEYS];
    // Starts from the table in force, so that only the entry changed below differs.
    FrameGetKeyRemapTable(KEYS, table);
    table[5] = 22;
    FrameSetKeyRemapTable(KEYS, table);
    FrameId hot = Make(100, 100);
    FrameRegisterHotkey(hot, 22, 0);
    FrKeyOnKeyDown(5, 0, 0);
    FrKeyOnKeyUp(5, 0, 0);
    // The frame sees only the target key 22, never the pressed key 5, and it does so for both
    // press and release.
    EXPECT_EQ(g_seen, (std::vector<Seen>{{hot, FRAME_MSG_KEY_DOWN, 22, 0, 0}, {hot, FRAME_MSG_KEY_UP, 22, 0, 0}}));
    // The index is the position of the search and is kept by the caller between calls. Key 5
    // matches by the new entry and key 22 because it still maps to itself; after that the search
    // runs to the end of the table.
    uint32_t index = 0, osKey = 0;
    EXPECT_TRUE(FrameEnumRemappedKeys(22, &index, &osKey));
    EXPECT_EQ(osKey, 5u);
    EXPECT_TRUE(FrameEnumRemappedKeys(22, &index, &osKey));
    EXPECT_EQ(osKey, 22u);
    EXPECT_FALSE(FrameEnumRemappedKeys(22, &index, &osKey));
    EXPECT_EQ(index, KEYS);
    // The table must have exactly the full length; one entry fewer is a fatal error.
    EXPECT_FATAL(FrameSetKeyRemapTable(KEYS - 1, table), "count == arrsize(s_remapTable)");
}

TEST_F(FrameInputTest, AModalFrameConfinesKeysExceptForTheFocus) {
    FrameId outside = Make(100, 100);
    // Priority is the strongest claim to a key used here, and even this does not get past the
    // modal frame below.
    FrameRegisterHotkey(outside, KEY_A, FRAME_HOTKEY_PRIORITY);
    FrameSetFocus(outside);
    FrameId modal = Make(400, 100, FRAME_STYLE_MODAL);
    EXPECT_EQ(FrameGetFocus(), 0u);  // a modal frame takes the focus away
    // A child of the modal frame, so its hotkeys stay within reach while the modal frame is open.
    FrameId inside = Make(0, 0, 0, modal);
    FrameRegisterHotkey(inside, KEY_B, 0);
    g_seen.clear();
    FrKeyOnKeyDown(KEY_A, 0, 0);
    FrKeyOnKeyUp(KEY_A, 0, 0);
    FrKeyOnKeyDown(KEY_B, 0, 0);
    FrKeyOnKeyUp(KEY_B, 0, 0);
    // This frame has lost the focus, so neither its focus nor its priority registration brings it
    // the key.
    EXPECT_TRUE(Of(outside, {FRAME_MSG_KEY_DOWN}).empty());
    EXPECT_EQ(Of(inside, {FRAME_MSG_KEY_DOWN}).size(), 1u);
    // The focus is the exception.
    FrameSetFocus(outside);
    g_seen.clear();
    FrKeyOnKeyDown(KEY_A, 0, 0);
    EXPECT_EQ(Of(outside, {FRAME_MSG_KEY_DOWN}).size(), 1u);
    FrKeyOnKeyUp(KEY_A, 0, 0);
    // The modal frame's end gives back the focus saved at its creation.
    FrameSetFocus(0);
    // The focus is inside the modal frame when that is destroyed, so the frame that gets it back
    // can only come from the saved value.
    FrameSetFocus(inside);
    FrameDestroy(modal);
    EXPECT_EQ(FrameGetFocus(), outside);
}

TEST_F(FrameInputTest, CharactersReachTheFocusOnlyWhileItHoldsAKey) {
    FrameId focus = Make(100, 100), hot = Make(400, 100);
    FrameSetFocus(focus);
    // The hotkey takes key A away from the focus, so the focus does not hold it when the character
    // arrives.
    FrameRegisterHotkey(hot, KEY_A, FRAME_HOTKEY_PRIORITY);
    g_seen.clear();
    FrKeyOnKeyDown(KEY_A, 0, 0);
    FrKeyOnChar('a', 0, 0);
    FrKeyOnKeyUp(KEY_A, 0, 0);
    FrKeyOnKeyDown(KEY_B, 0, 0);
    FrKeyOnChar('b', 0, 0);
    FrKeyOnKeyUp(KEY_B, 0, 0);
    // Only 'b' arrives, because only key B went down at the focus. The 'a' is dropped and is not
    // given to the hotkey frame either.
    EXPECT_EQ(Of(focus, {FRAME_MSG_CHAR}), (std::vector<Seen>{{focus, FRAME_MSG_CHAR, 'b', 0, 0}}));
    // An every-key registration takes characters first, repeats only with flag 0x10.
    FrameRegisterAnyKey(hot, 0);
    g_seen.clear();
    FrKeyOnKeyDown(KEY_B, 0, 0);
    FrKeyOnChar('c', 0, 0);
    FrKeyOnChar('c', EVT_REPEAT, 0);
    FrKeyOnKeyUp(KEY_B, 0, 0);
    // The repeated character is missing since the flags are 0. It does not fall through to the
    // focus, as the next check shows.
    EXPECT_EQ(Of(hot, {FRAME_MSG_CHAR}), (std::vector<Seen>{{hot, FRAME_MSG_CHAR, 'c', 0, 0}}));
    EXPECT_TRUE(Of(focus, {FRAME_MSG_CHAR}).empty());
}

TEST_F(FrameInputTest, InputMethodEventsReachAVisibleEnabledFocus) {
    FrameId focus = Make(100, 100);
    // A visible focus is later told the second and third word, 1 and 4; the third is the language.
    const uint32_t state[3] = {0, 1, 4};
    FrKeyOnIme(EVENT_IME_STATE, sizeof(state), state);  // no focus: only the language is kept
    EXPECT_EQ(FrameGetImeLang(), 4u);
    EXPECT_TRUE(g_seen.empty());
    FrameSetFocus(focus);
    // Drops the message about gaining the focus, so the list below holds input method messages
    // only.
    g_seen.clear();
    FrKeyOnIme(EVENT_IME_STATE, sizeof(state), state);
    // A composition of two characters with one attribute entry after the 36-byte header.
    uint32_t composition[9 + 1 + 1] = {1, 2, 3, 4, 5, 1, 4, 1, 5};
    // Two 16-bit characters fill exactly one 32-bit word. Index 9 is byte 9 * 4 = 36, where the
    // header ends.
    const char16_t text[2] = {u'k', u'a'};
    std::memcpy(&composition[9], text, sizeof(text));
    // The size is 36 bytes of header, 4 of text and 1 attribute, 41 in all. It need not be a
    // multiple of 4, and the rest of the last word is not part of the event.
    FrKeyOnIme(EVENT_IME_COMPOSITION, 36 + 4 + 1, composition);
    const uint32_t reading[4] = {0, 0, 0, 0};
    FrKeyOnIme(EVENT_IME_READING, sizeof(reading), reading);  // no reading text: closed
    EXPECT_EQ(g_seen, (std::vector<Seen>{{focus, FRAME_MSG_IME_STATE, 1, 4, 0},
                                         {focus, FRAME_MSG_IME_COMPOSITION, u'k', 2, 1},
                                         {focus, FRAME_MSG_IME_READING_CLOSE, 0, 0, 0}}));
    // The frame is disabled while it is the focus, so what stops the event below is the disabled
    // state.
    FrameEnable(focus, 0);
    g_seen.clear();
    FrKeyOnIme(EVENT_IME_READING_CLOSE, 0, nullptr);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(FrameInputTest, TheWheelGoesToTheFrameUnderTheMouseThatTakesIt) {
    FrameId a = Make(100, 100);
    FrMouseOnWheel(At(0, 150, 150, 0));
    // The mouse is over the frame, but the frame has not asked for the wheel.
    EXPECT_TRUE(Of(a, {FRAME_MSG_MOUSE_WHEEL}).empty());
    FrameSetMouseFlags(a, FRAME_MOUSE_WHEEL, 0);
    float delta = -120;
    EvtMouseRecord wheel = At(0, 150, 150, 0);
    // The wheel record carries its distance as a float in the space of the button field. The bits
    // are copied, since an assignment would convert the number instead.
    std::memcpy(&wheel.button, &delta, sizeof(delta));
    FrMouseOnWheel(wheel);
    // The message has the same bits in its button field, so they are compared as an integer.
    EXPECT_EQ(Of(a, {FRAME_MSG_MOUSE_WHEEL}), (std::vector<Seen>{{a, FRAME_MSG_MOUSE_WHEEL, wheel.button, 1, 0}}));
}

TEST_F(FrameInputTest, FocusGoesOnlyToVisibleFramesAndLeavesHiddenOnes) {
    FrameId a = Make(100, 100), b = Make(400, 100, FRAME_STYLE_HIDDEN);
    // The result is 1 only when the focus really changes. A hidden frame is refused with 0, and so
    // is setting the frame that already has it.
    EXPECT_EQ(FrameSetFocus(b), 0u);
    EXPECT_EQ(FrameSetFocus(a), 1u);
    EXPECT_TRUE(FrameHasFocus(a));
    EXPECT_EQ(FrameSetFocus(a), 0u);
    FrameShow(a, 0);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_FALSE(FrameHasFocus(a));
    // Just one gain and one loss: the repeated call sent nothing, and hiding the frame reported
    // the loss by itself.
    EXPECT_EQ(Of(a, {FRAME_MSG_FOCUS}),
              (std::vector<Seen>{{a, FRAME_MSG_FOCUS, 1, 0, 0}, {a, FRAME_MSG_FOCUS, 0, 0, 0}}));
}

}  // namespace

}  // namespace FrameInputTests_cpp
