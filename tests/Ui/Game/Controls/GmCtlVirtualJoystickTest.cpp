// The touch stick: the pointer that presses holds the stick (others are ignored), moves add
// up into an offset scaled to the 30-unit radius and capped at the rim, and the parent hears
// the stick's direction and its curved length.
#include "Ui/UiTest.h"

#include <cmath>
#include <vector>

#include "Engine/Frame/FrFrame.h"
#include "Ui/Game/Controls/GmCtlVirtualJoystick.h"

namespace GmCtlVirtualJoystickTest_cpp {

namespace {

class GmCtlVirtualJoystickTest : public UiFrameTest {
public:
    std::vector<uint32_t> m_held;                      // the held notifications' values
    std::vector<GmCtlVirtualJoystickValue> m_values;  // the moves' values
    void OnNotice(const CtlNotice& n) override {
        if (n.notifyId == GM_JOYSTICK_NOTIFY_HELD)
            m_held.push_back(*reinterpret_cast<const uint32_t*>(n.data));
        else if (n.notifyId == GM_JOYSTICK_NOTIFY_MOVE)
            m_values.push_back(*reinterpret_cast<const GmCtlVirtualJoystickValue*>(n.data));
    }

protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        m_region = Make(GmCtlVirtualJoystickProc, &GM_JOYSTICK_DEFAULTS, 0, {0, 0}, {400, 300});
        GmCtlVirtualJoystickSetEnabled(m_region, true);
    }
    void Touch(uint32_t msgId, uint32_t touch, float x, float y) {
        FrameTouchMsg msg{touch, 0, x, y, msgId == FRAME_MSG_TOUCH_DOWN || msgId == FRAME_MSG_TOUCH_MOVE ? 1u : 0u, 1};
        FrMsgSend(FrameFromId(m_region), msgId, &msg, nullptr);
    }
    FrameId Stick() const { return FrameGetChild(m_region, GM_JOYSTICK_CHILD_STICK); }
    FrameId m_region = 0;
};

}  // namespace

TEST_F(GmCtlVirtualJoystickTest, OneTouchHoldsTheStickWhichStopsAtTheRim) {
    Touch(FRAME_MSG_TOUCH_DOWN, 3, 200, 100);
    ASSERT_NE(Stick(), 0u);
    Tick();
    EXPECT_EQ(m_held, (std::vector<uint32_t>{1}));
    // A second touch creates nothing, and its moves and release do nothing.
    const FrameId stick = Stick();
    Touch(FRAME_MSG_TOUCH_DOWN, 4, 50, 50);
    Touch(FRAME_MSG_TOUCH_MOVE, 4, 80, 50);
    Touch(FRAME_MSG_TOUCH_UP, 4, 80, 50);
    EXPECT_EQ(Stick(), stick);
    EXPECT_TRUE(m_values.empty());
    EXPECT_EQ(m_held.size(), 1u);
    // Moves adding up to (45, 15): n = (1.5, 0.5) cut to length 1.
    Touch(FRAME_MSG_TOUCH_MOVE, 3, 230, 110);
    Touch(FRAME_MSG_TOUCH_MOVE, 3, 245, 115);
    ASSERT_EQ(m_values.size(), 2u);
    EXPECT_NEAR(m_values[1].stick.x, 0.949f, 0.001f);
    EXPECT_NEAR(m_values[1].stick.y, 0.316f, 0.001f);
    EXPECT_NEAR(std::hypot(m_values[1].output.x, m_values[1].output.y), 1.0f, 1e-5f);
    Touch(FRAME_MSG_TOUCH_UP, 3, 245, 115);
    EXPECT_EQ(Stick(), 0u);
    EXPECT_EQ(m_held, (std::vector<uint32_t>{1, 0}));
    // Now the other touch may take it.
    Touch(FRAME_MSG_TOUCH_DOWN, 4, 50, 50);
    EXPECT_NE(Stick(), 0u);
}

TEST_F(GmCtlVirtualJoystickTest, TheCurveReportsTheLengthToTheFourthAndNothingForATinyDrag) {
    struct Case {
        Coord2f offset;
        GmCtlVirtualJoystickParams params;
        float outputLength;
    };
    const Case cases[] = {
        {{15, 0}, {1, 3.0f}, 0.0625f},      // half deflection: 0.5 x 0.5^3
        {{0, -15}, {1, 3.0f}, 0.0625f},
        {{0.09f, 0}, {1, 3.0f}, 0},        // below 0.095: no output
        {{15, 0}, {0, 3.0f}, 0.5f},        // another mode: the stick itself
        {{60, 0}, {1, 3.0f}, 1},           // beyond the rim
    };
    for (const Case& c : cases) {
        const GmCtlVirtualJoystickValue v = GmCtlVirtualJoystickStickMove(c.offset, c.params);
        EXPECT_NEAR(std::hypot(v.output.x, v.output.y), c.outputLength, 1e-5f) << c.offset.x << "," << c.offset.y;
    }
    // Through the region, by mouse: the stick's moves are relative drags.
    FrameMouseMsg down{0, 0, 100, 100, 1, 1, 0};
    FrMsgSend(FrameFromId(m_region), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    FrameMouseMsg drag{0, 0, 15, 0, 1, 1, 0};
    FrMsgSend(FrameFromId(m_region), FRAME_MSG_MOUSE_DRAG_RELATIVE, &drag, nullptr);
    ASSERT_EQ(m_values.size(), 1u);
    EXPECT_NEAR(m_values[0].output.x, 0.0625f, 1e-5f);
    FrameMouseMsg up{1, 0, 100, 100, 1, 0, 0};
    FrMsgSend(FrameFromId(m_region), FRAME_MSG_MOUSE_UP, &up, nullptr);
    EXPECT_NE(Stick(), 0u) << "another button's release";
    up.button = 0;
    FrMsgSend(FrameFromId(m_region), FRAME_MSG_MOUSE_UP, &up, nullptr);
    EXPECT_EQ(Stick(), 0u);
}

}  // namespace GmCtlVirtualJoystickTest_cpp
