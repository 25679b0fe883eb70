// The character doll: its composite from an appearance word, the parts it hides, its
// opacity, and the camera each view preset gives once the model is loaded.
#include "UiTest.h"

#include "Base/Rtl/Handle.h"
#include "Char/CharData.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrDev.h"
#include "Support/Fatal.h"
#include "Support/Journal.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/UiCharModel.h"
#include "UiChFake.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace GmDollTest_cpp {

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
    GrDeviceValidateMaterial,
};

// The composite calls of the journal (the slots' item calls left out).
std::vector<std::string> CompositeCalls() {
    return UiChFakeTake({"create ", "hide "});
}

// What a doll's parent heard: the notification ids.
std::vector<uint32_t>* g_heard = nullptr;
uintptr_t ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && g_heard &&
        static_cast<const FrameNotifyMsg*>(data)->notifyId >= FRAME_NOTIFY_EX)
        g_heard->push_back(static_cast<const FrameNotifyMsg*>(data)->notifyId);
    return FrameCallBaseProc(hdr, data, result);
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
        g_heard = nullptr;
        if (m_doll)
            FrameDestroy(m_doll);
        GmDollSetOps(nullptr);
        g_model = nullptr;
        UiChFakeStop();
        UiFrameTest::TearDown();
    }
    FrameId NewDoll(uint32_t styles = 0, FrameId parent = 0) {
        m_doll = Make(GmDollProc, nullptr, styles, {0, 0}, {128, 256}, parent);
        return m_doll;
    }
    // A doll with its own composite, its model loaded.
    void LoadedDoll(uint32_t styles = 0, FrameId parent = 0) {
        NewDoll(styles, parent);
        Send(GMDOLL_MSG_APPEARANCE, 0x10);
        m_model.loaded = true;
        Render();
        UiChFakeTake();
    }
    void Mouse(uint32_t msgId, float x, float y, uint32_t flags = 0, uint32_t button = 0) {
        FrameMouseMsg mouse{button, flags, x, y, 1, 0, 0};
        FrMsgSend(FrameFromId(m_doll), msgId, &mouse, nullptr);
    }
    void Wheel(uint32_t msgId, float delta) { Mouse(msgId, 0, 0, 0, std::bit_cast<uint32_t>(delta)); }
    void Item(uint32_t slot, uint32_t item, uint32_t dye = 0) {
        GmDollItem record{item, slot, dye};
        FrameSendMsg(m_doll, GMDOLL_MSG_SET_ITEM, &record, nullptr);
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
    std::vector<uint32_t> m_heard;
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

TEST_F(GmDollTest, TheWheelAndVerticalDragBlendTowardTheZoomPresetAndStopAtTheEnds) {
    // Preset 5's field of view is 0.18: the blend b shows as 0.90757 + b (0.18 - 0.90757).
    const auto blendOf = [](float fov) { return (fov - DOLL_FOV_HOME) / (0.18f - DOLL_FOV_HOME); };
    struct Step {
        uint32_t msgId;
        float delta, blend;
    };
    struct Case {
        uint32_t zoomPreset;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {DOLL_VIEWS, {{FRAME_MSG_MOUSE_WHEEL, 120, -1}, {FRAME_MSG_MOUSE_DRAG_RELATIVE, 50, -1}}},  // ignored
        {5,
         {{FRAME_MSG_MOUSE_WHEEL, 120, 0.24f},
          {FRAME_MSG_MOUSE_DRAG_RELATIVE, 50, 0.34f},
          {FRAME_MSG_MOUSE_WHEEL, 1000, 1},   // stops at the preset
          {FRAME_MSG_MOUSE_WHEEL, 120, 1},
          {FRAME_MSG_MOUSE_WHEEL, -2000, 0},  // and at the home view
          {FRAME_MSG_MOUSE_DRAG_RELATIVE, -10, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoomPreset);
        LoadedDoll();
        GmDollZoom zoom{1, 0, c.zoomPreset};
        FrameSendMsg(m_doll, GMDOLL_MSG_ZOOM, &zoom, nullptr);
        const Camera start = Cam();
        for (const Step& step : c.steps) {
            if (step.msgId == FRAME_MSG_MOUSE_WHEEL)
                Wheel(step.msgId, step.delta);
            else
                Mouse(step.msgId, 0, step.delta);
            if (step.blend < 0) {
                ExpectNear(Cam().lookAt, start.lookAt);
                EXPECT_FLOAT_EQ(Cam().fov, start.fov);
            } else {
                EXPECT_NEAR(blendOf(Cam().fov), step.blend, 1e-4f) << step.delta;
                // The point looked at moves from the home point (0, 0, -40.12) to the preset's.
                ExpectNear(Cam().lookAt, GmMathLerp3({0, 0, -40.12f}, {1, 2, -50.1f}, step.blend), 1e-3f);
            }
        }
        FrameDestroy(m_doll);
        m_doll = 0;
    }
}

TEST_F(GmDollTest, DraggingAndTheHorizontalWheelTurnItTheMouseFlagsFollowTheZoomAndTheParentHearsTheMouse) {
    g_heard = &m_heard;
    const FrameId parent = Make(ParentProc, nullptr, 0, {0, 0}, {300, 300});
    LoadedDoll(0, parent);
    const float yaw = GmDollGetYaw(m_doll);
    Mouse(FRAME_MSG_MOUSE_DRAG_RELATIVE, 100, 0);
    EXPECT_NEAR(GmDollGetYaw(m_doll), yaw - 0.2f, 1e-5f);
    Mouse(FRAME_MSG_MOUSE_DRAG_RELATIVE, 100, 0, 0x2);  // the gamepad's drag does not turn it
    EXPECT_NEAR(GmDollGetYaw(m_doll), yaw - 0.2f, 1e-5f);
    Wheel(FRAME_MSG_MOUSE_HWHEEL, 10);
    EXPECT_NEAR(GmDollGetYaw(m_doll), yaw - 0.25f, 1e-5f);

    struct Flags {
        uint32_t rotatable, zoomPreset, flags;
    };
    const Flags table[] = {{1, DOLL_VIEWS, 85}, {1, 3, 119}, {0, DOLL_VIEWS, 81}, {0, 3, 115}};
    for (const Flags& f : table) {
        GmDollZoom zoom{f.rotatable, 1, f.zoomPreset};
        FrameSendMsg(m_doll, GMDOLL_MSG_ZOOM, &zoom, nullptr);
        EXPECT_EQ(FrMouseFlagsOf(FrameFromId(m_doll)), f.flags) << f.rotatable << " " << f.zoomPreset;
    }
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, 0);
    FrMsgSend(FrameFromId(m_doll), FRAME_MSG_MOUSE_HOVER, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    EXPECT_EQ(m_heard, (std::vector<uint32_t>{GMDOLL_NOTIFY_MOUSE_DOWN, GMDOLL_NOTIFY_HOVER}));
    FrameDestroy(m_doll);
    m_doll = 0;
    FrameDestroy(parent);
}

TEST_F(GmDollTest, AHandedInCompositeShowsOnlyWeaponsAndTheOwnOneComesBackWithEveryItem) {
    g_chWorld.itemTypes = {{10, 2}, {11, 2}, {12, 2}, {13, 2}, {14, 2}};
    g_chWorld.itemFlags[14] = UI_CHAR_ITEM_TWO_HANDED;
    LoadedDoll();
    Item(1, 11);
    Item(2, 12);
    Item(4, 13);
    Item(0, 10);
    UiChFakeTake();
    // A two-handed item in the main hand empties the off hand.
    Item(0, 14);
    EXPECT_EQ(UiChFakeTake({"slot "}), (std::vector<std::string>{"slot 1 item 0 dye 0", "slot 0 item 14 dye 0"}));
    Item(0, 10);
    UiChFakeTake();

    float scale = 1;
    HModel model = nullptr;
    HandleRec* outside = UiCharGetOps().createPlayer(0, 0, 0x20, {}, &model, &scale);
    UiChFakeTake();
    FrameSendMsg(m_doll, GMDOLL_MSG_SHOW, outside, nullptr);
    const std::vector<std::string> shown = UiChFakeTake({"model of", "slot ", "create", "emblem", "plain"});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "model of outside");
    // Every slot applied, the armour empty, the hands kept (slot 0 last again).
    const std::vector<std::string> expected = {
        "slot 1 item 11 dye 0", "slot 0 item 10 dye 0", "slot 1 item 11 dye 0", "slot 0 item 10 dye 0",
        "slot 2 item 0 dye 0",  "slot 3 item 0 dye 0",  "slot 4 item 0 dye 0",  "slot 5 item 0 dye 0",
        "slot 6 item 0 dye 0",  "slot 7 item 0 dye 0",  "slot 8 item 0 dye 0",  "slot 1 item 11 dye 0",
        "slot 0 item 10 dye 0"};
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()), expected);
    EXPECT_NE(GmDollGetModel(m_doll), nullptr);
    // Composite items and a new word wait while the handed-in composite shows.
    GmDollCompositeItem part{40, 3, 7};
    FrameSendMsg(m_doll, GMDOLL_MSG_COMPOSITE_ITEM, &part, nullptr);
    Send(GMDOLL_MSG_APPEARANCE, 0x30);
    EXPECT_EQ(UiChFakeTake({"item ", "create"}), std::vector<std::string>{});
    // Null: the own composite again, from the last word, with every item.
    Send(GMDOLL_MSG_SHOW, 0);
    const std::vector<std::string> back = UiChFakeTake({"create", "slot 2", "slot 4"});
    EXPECT_EQ(back, (std::vector<std::string>{"create 0x30 kind 6 option 0", "slot 2 item 12 dye 0",
                                              "slot 4 item 13 dye 0"}));
    FrameSendMsg(m_doll, GMDOLL_MSG_COMPOSITE_ITEM, &part, nullptr);
    part.id = DOLL_COMPOSITE_IDS;  // beyond the composite table: refused
    FrameSendMsg(m_doll, GMDOLL_MSG_COMPOSITE_ITEM, &part, nullptr);
    EXPECT_EQ(UiChFakeTake({"item "}), std::vector<std::string>{"item 40 7 3"});
    // A null handed in while the own one shows leaves the doll empty until the next word.
    Send(GMDOLL_MSG_SHOW, 0);
    EXPECT_EQ(GmDollGetModel(m_doll), nullptr);
    Send(GMDOLL_MSG_APPEARANCE, 0x31);
    EXPECT_EQ(UiChFakeTake({"create"}), std::vector<std::string>{"create 0x31 kind 6 option 0"});
    HandleClose(model);
    HandleClose(outside);
}

TEST_F(GmDollTest, EmblemTeamColourAndFlagsChooseTheColoursAndHideSlots) {
    NewDoll(DOLL_STYLE_KIND_7 | DOLL_STYLE_COMPOSITE_OPTION);
    Send(GMDOLL_MSG_APPEARANCE, 0x10);
    EXPECT_EQ(UiChFakeTake({"create", "plain"}), (std::vector<std::string>{"create 0x10 kind 7 option 1", "plain colours"}));
    const uint32_t emblem[UI_CHAR_EMBLEM_WORDS] = {9, 1, 2, 3, 4, 5, 6};
    struct Step {
        uint32_t msgId;
        uintptr_t data;  // GMDOLL_MSG_COMPOSITE_FLAGS: set bits; GMDOLL_MSG_EMBLEM: non-zero for the record
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {GMDOLL_MSG_TEAM_COLOUR, 5, {"team 5"}},
        {GMDOLL_MSG_TEAM_COLOUR, 5, {}},  // the same colour again changes nothing
        {GMDOLL_MSG_EMBLEM, 1, {"emblem 9 team 5"}},
        {GMDOLL_MSG_COMPOSITE_FLAGS, DOLL_FLAG_PLAIN_COLOURS, {"plain colours"}},
        {GMDOLL_MSG_TEAM_COLOUR, 6, {"plain colours"}},  // plain whatever the team
        {GMDOLL_MSG_COMPOSITE_FLAGS, 0, {"emblem 9 team 6"}},
        {GMDOLL_MSG_EMBLEM, 0, {"team 6"}},
        {GMDOLL_MSG_COMPOSITE_FLAGS, DOLL_FLAG_HIDE_4 | DOLL_FLAG_HIDE_8,
         {"slot 4 item 0 dye 0", "slot 7 item 0 dye 0", "slot 8 item 0 dye 0"}},
    };
    for (const Step& step : steps) {
        if (step.msgId == GMDOLL_MSG_COMPOSITE_FLAGS) {
            GmDollFlags flags{0xFFFFFFFF, static_cast<uint32_t>(step.data)};
            FrameSendMsg(m_doll, step.msgId, &flags, nullptr);
        } else if (step.msgId == GMDOLL_MSG_EMBLEM) {
            FrameSendMsg(m_doll, step.msgId, step.data ? const_cast<uint32_t*>(emblem) : nullptr, nullptr);
        } else {
            Send(step.msgId, step.data);
        }
        EXPECT_EQ(UiChFakeTake({"team", "emblem", "plain", "slot"}), step.calls) << step.msgId << " " << step.data;
    }
}

TEST_F(GmDollTest, TheBackdropColourNeedsTheBackgroundStyle) {
    NewDoll(DOLL_STYLE_BACKGROUND);
    EXPECT_EQ(GmDollGetBackdropColour(m_doll), 0xFFFFFFFFu);
    GmDollColour colour{0xFF100060, 0};
    FrameSendMsg(m_doll, GMDOLL_MSG_BACKDROP_COLOUR, &colour, nullptr);
    EXPECT_EQ(GmDollGetBackdropColour(m_doll), 0xFF100060u);
    FrameDestroy(m_doll);
    NewDoll();
    EXPECT_EQ(GmDollGetBackdropColour(m_doll), 0u);
    EXPECT_FATAL(FrameSendMsg(m_doll, GMDOLL_MSG_BACKDROP_COLOUR, &colour, nullptr),
                 "FrameTestStyles(m_frame, DOLL_STYLE_BACKGROUND)");
}

}  // namespace

}  // namespace GmDollTest_cpp
