// The character doll: its composite from an appearance word, the parts it hides, its
// opacity, and the camera each view preset gives once the model is loaded.
#include "UiTest.h"

#include "Base/Rtl/Handle.h"
#include "Char/CharData.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Support/Journal.h"
#include "Ui/Game/GmDoll.h"
#include "UiChFake.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The model as the doll sees it: loaded or not, its centre point and attachment points.
struct ModelWorld {
    bool loaded = false, hasCentre = false;
    Coord3f centre{};
    float radius = 0, boundsHeight = 80, scale = 1;
    Coord3f point{1, 2, -50}, direction{0, 1, 0};
    std::vector<std::string> journal;
};
ModelWorld* g_model = nullptr;

const GmDollOps kModelOps = {
    [](HModel) { return g_model->loaded; },
    [](HModel, Coord3f* point, float* radius) {
        *point = g_model->centre;
        *radius = g_model->radius;
        return g_model->hasCentre;
    },
    [](HModel, uint32_t id, TArray<Coord3f>* positions, TArray<Coord3f>* directions) {
        JournalLine(&g_model->journal, "points %u", id);
        positions->Append(g_model->point);
        if (directions)
            directions->Append(g_model->direction);
    },
    [](HModel) { return g_model->boundsHeight; },
    [](HModel) { return g_model->scale; },
    [](HModel, float scale) { JournalLine(&g_model->journal, "scale %g", scale); },
    [](HModel, uint32_t opacity) { JournalLine(&g_model->journal, "opacity %u", opacity); },
    [](HModel, float seconds, TArray<HandleRec*>*) { JournalLine(&g_model->journal, "animate %g", seconds); },
};

// The composite calls of the journal (the slots' item calls left out).
std::vector<std::string> CompositeCalls() {
    std::vector<std::string> calls;
    for (const std::string& line : UiChFakeTake()) {
        if (line.rfind("create ", 0) == 0 || line.rfind("hide ", 0) == 0)
            calls.push_back(line);
    }
    return calls;
}

class GmDollTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        UiChFakeStart();
        g_model = &m_model;
        GmDollSetOps(&kModelOps);
    }
    void TearDown() override {
        if (m_doll)
            FrameDestroy(m_doll);
        GmDollSetOps(nullptr);
        g_model = nullptr;
        UiChFakeStop();
        UiFrameTest::TearDown();
    }
    FrameId NewDoll(uint32_t styles = 0) {
        m_doll = Make(GmDollProc, nullptr, styles, {0, 0}, {128, 256});
        return m_doll;
    }
    void Send(uint32_t msgId, uintptr_t value) {
        FrameSendMsg(m_doll, msgId, reinterpret_cast<void*>(value), nullptr);
    }
    void View(uint32_t preset, uint32_t snap) {
        GmDollView view{preset, snap};
        FrameSendMsg(m_doll, GMDOLL_MSG_VIEW, &view, nullptr);
    }
    void Render() {
        FrameRender3dMsg msg{0, {0, 0, 1, 1}};
        FrMsgSend(FrameFromId(m_doll), FRAME_MSG_RENDER_3D, &msg, nullptr);
    }
    struct Camera {
        Coord3f eye, lookAt;
        float fov;
    };
    Camera Cam() const {
        Camera c{};
        EXPECT_TRUE(GmDollGetCamera(m_doll, &c.eye, &c.lookAt, &c.fov));
        return c;
    }

    ModelWorld m_model;
    FrameId m_doll = 0;
};

void ExpectNear(const Coord3f& a, const Coord3f& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(GmDollMath, TheEyeTheTurnAndTheFieldOfViewFromAHeight) {
    // Home view: 110 away, 7 degrees above (z grows downward); preset view: level plus its
    // extra height; halfway between at blend 0.5.
    const Coord3f at{1, 2, -40};
    const float h = -27.7f;
    const Coord3f home{1 + 110 * 0.99254614f, 2, -40 - 13.405627f}, preset{111, 2, -40 + h};
    ExpectNear(GmDollEye(at, 0, h, 0), home);
    ExpectNear(GmDollEye(at, 0, h, 1), preset);
    ExpectNear(GmDollEye(at, 0, h, 0.5f), GmMathLerp3(home, preset, 0.5f));
    ExpectNear(GmDollEye(at, kPi / 2, 0, 1), {1, 112, -40});
    // A quarter turn about the up axis (0, 0, -1) takes x to -y.
    ExpectNear(GmMathRotateAxis({1, 0, 0}, {0, 0, -1}, kPi / 2), {0, -1, 0});
    ExpectNear(GmMathRotateAxis({0, 0, 3}, {0, 0, -1}, 1.0f), {0, 0, 3});

    struct Turn {
        float yaw, a, target, current;
    };
    const Turn turns[] = {
        {0.5f, 1.0f, 1.0f, 0.5f},                           // near enough: a itself
        {3.0f, -3.0f, -3.0f + 2 * kPi, 3.0f},               // across the seam: a + 2 pi
        {-3.0f, 3.0f, 3.0f - 2 * kPi, -3.0f},               // the other way: a - 2 pi
        {2 * kPi + 0.5f, 1.0f, 1.0f, 0.5f},                 // the yaw is taken modulo 2 pi
    };
    for (const Turn& t : turns) {
        float current = 99;
        EXPECT_NEAR(GmDollTurnTarget(t.yaw, t.a, &current), t.target, 1e-5f) << t.yaw << " " << t.a;
        EXPECT_NEAR(current, t.current, 1e-5f);
    }
    EXPECT_FLOAT_EQ(GmDollFovFromHeight(1), 0.17453f);  // never narrower than 10 degrees
    EXPECT_FLOAT_EQ(GmDollFovFromHeight(110), 2 * std::atan2(110.0f, 110.0f));
}

TEST_F(GmDollTest, AWordBuildsTheCompositeARefusedWordBuildsItAgainAndHiddenPartsFollow) {
    NewDoll();
    Send(GMDOLL_MSG_HIDE_PARTS, static_cast<uint32_t>(-16));
    EXPECT_EQ(CompositeCalls(), std::vector<std::string>{});  // nothing to hide on yet
    const float half = 0.5f;
    FrameSendMsg(m_doll, GMDOLL_MSG_OPACITY, const_cast<float*>(&half), nullptr);
    Send(GMDOLL_MSG_APPEARANCE, 0x1234);
    EXPECT_EQ(CompositeCalls(), (std::vector<std::string>{"create 0x1234 kind 6 option 0", "hide 0xfffffff0"}));
    // Same composite for a word it takes; a new one for a word it refuses.
    Send(GMDOLL_MSG_APPEARANCE, 0x1235);
    EXPECT_EQ(CompositeCalls(), std::vector<std::string>{});
    g_chWorld.refuseAppearance = true;
    Send(GMDOLL_MSG_APPEARANCE, 0x1236);
    EXPECT_EQ(CompositeCalls(), (std::vector<std::string>{"create 0x1236 kind 6 option 0", "hide 0xfffffff0"}));
    // Each new model takes the opacity; a new opacity goes to the model at once.
    EXPECT_EQ(m_model.journal, (std::vector<std::string>{"opacity 128", "opacity 128"}));
    m_model.journal.clear();
    const float whole = 1;
    FrameSendMsg(m_doll, GMDOLL_MSG_OPACITY, const_cast<float*>(&whole), nullptr);
    Send(GMDOLL_MSG_HIDE_PARTS, 3);
    EXPECT_EQ(m_model.journal, std::vector<std::string>{"opacity 255"});
    EXPECT_EQ(CompositeCalls(), std::vector<std::string>{"hide 0x3"});
}

TEST_F(GmDollTest, AViewWaitsForTheLoadedModelThenLooksAtItsPresetsPoint) {
    NewDoll();
    Send(GMDOLL_MSG_APPEARANCE, 0x10);
    const Camera start = Cam();
    ExpectNear(start.lookAt, {0, 0, -34});
    EXPECT_FLOAT_EQ(start.fov, DOLL_FOV_HOME);
    EXPECT_FLOAT_EQ(GmDollGetYaw(m_doll), kPi / 2);
    View(4, 1);
    Render();  // not loaded: the view waits
    ExpectNear(Cam().lookAt, {0, 0, -34});
    m_model.loaded = true;
    Render();
    // Preset 4: point 39456 with its z offset 0, field of view 0.09.
    EXPECT_NE(std::find(m_model.journal.begin(), m_model.journal.end(), "points 39456"), m_model.journal.end());
    ExpectNear(Cam().lookAt, m_model.point);
    EXPECT_FLOAT_EQ(Cam().fov, 0.09f);
    struct Case {
        uint32_t preset;
        bool centre;
        Coord3f lookAt;
        float fov;
    };
    const float fromHeight = GmDollFovFromHeight(0.7f * std::fabs(-80.0f - (-50.0f - 0.1f)));
    const Case cases[] = {
        {0, false, {1, 2, -50 - 8.7f}, 0.22f},        // the point less its z offset
        {2, false, {1, 2, -50 + 9.5f}, 0.53f},
        {3, false, {1, 2, -50 - 0.1f}, fromHeight},   // field of view from the bounds
        {3, true, {5, 6, -30}, GmDollFovFromHeight(20)},  // from the centre's radius
        {9, true, {5, 6, -30}, 0.33f},                // a centre point is taken as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        m_model.hasCentre = c.centre;
        m_model.centre = {5, 6, -30};
        m_model.radius = 20;
        View(c.preset, 1);
        ExpectNear(Cam().lookAt, c.lookAt);
        EXPECT_NEAR(Cam().fov, c.fov, 1e-5f);
    }
    // Preset 1 turns to face the point's direction: atan2(-1, 0) = -pi / 2, within pi of
    // the yaw pi / 2 only as its 2 pi turn, 3 pi / 2.
    m_model.hasCentre = false;
    View(1, 1);
    EXPECT_NEAR(GmDollGetYaw(m_doll), 3 * kPi / 2, 1e-5f);
}

TEST_F(GmDollTest, WithAZoomPresetEveryFrameSitsOnThePresetAndTheFreezeHoldsTheAnimation) {
    // The portraits' set-up: not rotatable, zoom toward the view preset, snapped to it.
    NewDoll();
    Send(GMDOLL_MSG_APPEARANCE, 0x10);
    m_model.loaded = true;
    GmDollZoom zoom{0, 0, 5};
    FrameSendMsg(m_doll, GMDOLL_MSG_ZOOM, &zoom, nullptr);
    View(5, 1);
    Render();
    const Camera c = Cam();
    ExpectNear(c.lookAt, {1, 2, -50 - 0.1f});
    EXPECT_NEAR(c.fov, 0.18f, 1e-6f);
    // Preset 5's eye: level with the point plus its extra height -27.7.
    ExpectNear(c.eye, GmDollEye(c.lookAt, GmDollGetYaw(m_doll), -27.7f, 1));
    // A frame's time animates the model; a freeze of 10 s holds it at 0 while it lasts.
    Tick(100);
    m_model.journal.clear();
    Render();
    ASSERT_FALSE(m_model.journal.empty());
    EXPECT_NE(m_model.journal.back(), "animate 0");
    const float seconds = 10;
    FrameSendMsg(m_doll, GMDOLL_MSG_FREEZE, const_cast<float*>(&seconds), nullptr);
    Tick(100);
    m_model.journal.clear();
    Render();
    EXPECT_EQ(m_model.journal.back(), "animate 0");
}

}  // namespace
