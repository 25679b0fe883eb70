/*
 * Drives the view loop through a table of scripted neighbours that log their names, so a test can
 * compare the order of a whole pass. A render start places the camera and projection;
 * GmViewRenderScene then updates models and map, fills the scene list and picks the hover agent;
 * GmViewLoopRender3d draws that list. The state behind GmViewLoopGet is shared by these steps, and
 * GmViewLoopAttach resets it. Models are real counted handles, so the tests also check who closes
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTrans.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmViewLoop.h"

namespace GmViewLoopTest_cpp {

namespace {

// Every neighbour call in order, and what the scripted neighbours answer.
struct Recorder {
    // Queries such as cinematic, mapReady and cursorShown answer without logging, so they do not
    // appear in the expected sequences.
    std::vector<std::string> calls;
    bool cinematic = false;
    bool mapReady = true;
    bool cursorShown = true;
    uint32_t picked = 0;
    // Type 219 with allegiance 3 is the pair that gives the foe cursor.
    uint32_t pickedType = 219;
    uint32_t allegiance = 3;
    uint32_t pickMask = 0;
    uint32_t clear = 1;
    // Starts with all bits set so that a projection that was not called cannot pass for one with
    // flags 0, which is what a cinematic expects.
    uint32_t projectionFlags = ~0u;
    Coord3f camEye{-400.0f, 0.0f, -300.0f};
    Coord3f camTarget{0.0f, 0.0f, -100.0f};
    uint32_t cursorArt = 0;
    uint32_t agentModels = 2;
};
// The ops have no captures and find the running test's recorder here; SetUp sets it before the ops
// are installed.
Recorder* s_rec;

void GmViewLoopCall(const char* name) {
    s_rec->calls.push_back(name);
}

// A model behind a real handle, counted while it lives.
int s_liveModels;
// Counting in the constructor and destructor makes s_liveModels show a reference that was not
// closed as a count above the expected one.
struct CountedModel : CRefObject {
    CountedModel() { ++s_liveModels; }
    ~CountedModel() noexcept(false) override { --s_liveModels; }
};
// The caller owns the one reference returned; closing it destroys the model.
HandleRec* NewModel() {
    return HandleCreate(new CountedModel, "HGrModel", 0, nullptr, nullptr);
}
// The map's model: borrowed by the scene list, held by the test.
HandleRec* s_mapModel;

// The entries are positional and must follow the member order of GmViewLoopOps. Several share a
// signature, such as "services", "avUpdate" and "modelUpdate", so swapping them would still
// compile.
const GmViewLoopOps kOps = {
    []() -> uint64_t { GmViewLoopCall("time"); return 123456789; },
    [](float) { GmViewLoopCall("services"); },
    [](float, Coord3f* eye, Coord3f* target, float* fov) {
        GmViewLoopCall("camera");
        *eye = s_rec->camEye;
        *target = s_rec->camTarget;
        *fov = 1.2f;
    },
    [](FrameId, float fov, float zFar, uint32_t flags) {
        // Besides recording the flags it sets a real projection with a 4:3 aspect, because the
        // frustum test converts screen points back to world points through it.
        GmViewLoopCall("projection");
        s_rec->projectionFlags = flags;
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, fov, zFar, 4.0f / 3.0f, flags);
    },
    []() { return s_rec->cinematic; },
    []() { return false; },
    []() -> uint32_t { return 0xABCD1234; },
    [](const float*, const float*) { GmViewLoopCall("avCamera"); },
    [](float) { GmViewLoopCall("avUpdate"); },
    [](float, TArray<HandleRec*>* models, uint32_t* first, uint32_t* count) {
        // first must be read before anything is appended: it is the index where the agent models
        // start, and with count it marks the range whose references the loop has to close.
        GmViewLoopCall("avCollect");
        *first = models->Count();
        // As the agent views do: a reference of their own for each model handed over.
        for (uint32_t i = 0; i < s_rec->agentModels; ++i)
            models->Append(NewModel());
        *count = s_rec->agentModels;
    },
    [](uint32_t mask, const float*) {
        GmViewLoopCall("pick");
        s_rec->pickMask = mask;
        return s_rec->picked;
    },
    []() { GmViewLoopCall("clearHover"); },
    [](uint32_t) { return s_rec->pickedType; },
    [](uint32_t) { return s_rec->allegiance; },
    [](float) { GmViewLoopCall("modelUpdate"); },
    []() { return s_rec->mapReady; },
    [](float, const Coord3f&, const Coord3f&, const Coord3f&, Coord3f* direction) {
        GmViewLoopCall("mapUpdate");
        *direction = {1.0f, 0.0f, 0.0f};
    },
    [](const Coord3f&, const Coord3f&) { GmViewLoopCall("modelViewSet"); },
    []() { GmViewLoopCall("modelViewPush"); },
    []() { GmViewLoopCall("modelViewPop"); },
    [](uint32_t, HandleRec* const*) { GmViewLoopCall("lightZone"); },
    [](float, uint32_t count, HandleRec* const*) { GmViewLoopCall(count ? "reflection(scene)" : "reflection"); },
    [](float, TArray<HandleRec*>* models, TArray<HandleRec*>*, uint32_t* clear, uint32_t* colour) {
        GmViewLoopCall("mapScene");
        // Appended without a new reference, in contrast to the agent models, so the loop must not
        // close this one.
        models->Append(s_mapModel);
        *clear = s_rec->clear;
        *colour = 0xFF000000;
    },
    []() { GmViewLoopCall("flush"); },
    [](TArray<HandleRec*>* models, const TArray<HandleRec*>*, bool clear, const uint32_t*) {
        GmViewLoopCall(clear ? "postProc(clear)" : "postProc");
        // Checked at drawing time: the list must hold the agent models of one pass and the map's
        // model, 2 + 1 by default.
        EXPECT_EQ(models->Count(), s_rec->agentModels + 1);
    },
    []() { return s_rec->cursorShown; },
    [](FrameId, uint32_t fileId) {
        GmViewLoopCall("cursorArt");
        s_rec->cursorArt = fileId;
    },
    [](FrameId) { GmViewLoopCall("clearCursor"); },
    []() { return false; },
    [](uint64_t) {},
    [](float) {},
};

class GmViewLoopTest : public ::testing::Test {
protected:
    // The recorder and the map's model must exist before the loop can call an op. Attaching last
    // gives each test a fresh view state.
    void SetUp() override {
        s_rec = &rec;
        s_mapModel = NewModel();
        GmViewLoopSetOps(&kOps);
        GmViewLoopAttach(0, nullptr);
    }
    void TearDown() override {
        GmViewLoopSetOps(nullptr);
        // Attaching again ends the view and closes the agent models of the last pass. With the
        // map's model closed next, the live count must be 0; a reference left open by a test fails
        // here.
        GmViewLoopAttach(0, nullptr);
        HandleClose(s_mapModel);
        s_mapModel = nullptr;
        EXPECT_EQ(s_liveModels, 0);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        s_rec = nullptr;
    }
    Recorder rec;
};

TEST_F(GmViewLoopTest, TheRenderStartMovesTheCameraThenSetsTheViewAndHandsItToTheAgentViews) {
    // The message carries the address of this variable, and the loop writes its result through it.
    uint32_t param = 0;
    const FrameRenderStartMsg msg{0.02f, 0.02f, &param};
    GmViewLoopRenderStart(&msg);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"time", "services", "camera", "projection", "avCamera"}));
    GmViewLoopState* s = GmViewLoopGet();
    EXPECT_EQ(s->lastRenderStart, 123456789u);
    EXPECT_EQ(s->eye.x, -400.0f);
    EXPECT_EQ(s->fov, 1.2f);
    // Just the low 16 bits of the scripted 0xABCD1234 are stored.
    EXPECT_EQ(param, 0x1234u);
    EXPECT_EQ(rec.projectionFlags, 2u);
    rec.cinematic = true;
    GmViewLoopRenderStart(&msg);
    // The same message gives projection flags 2 in normal play and 0 during a cinematic.
    EXPECT_EQ(rec.projectionFlags, 0u);
}

TEST_F(GmViewLoopTest, APrepareUpdatesModelsAndMapQueuesTheSceneAndPicksOnEveryFourthPass) {
    rec.picked = 12;
    *GmViewLoopGet()->flags = GM_VIEW_FLAG_MOUSE_OVER_WORLD | GM_VIEW_FLAG_REPICK_HOVER;
    GmViewRenderScene(0, 0.02f);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"modelUpdate", "mapUpdate", "modelViewSet", "avCollect",
                                                   "lightZone", "pick", "cursorArt", "modelViewPush", "reflection",
                                                   "modelViewPop", "mapScene", "flush"}));
    // Not observing adds 0x2000000 to the mask; the observing case of the hover test expects
    // 0x40026db for the same mouse flag.
    EXPECT_EQ(rec.pickMask, 0x60026dbu);
    EXPECT_EQ(rec.cursorArt, GMVIEW_CURSOR_FOE);
    EXPECT_EQ(GmViewLoopGet()->hoverAgent, 12u);
    EXPECT_TRUE(*GmViewLoopGet()->flags & GM_VIEW_FLAG_POST_PROCESS);
    EXPECT_EQ(GmViewLoopSceneList().Count(), rec.agentModels + 1);

    // Passes 2 to 4 pick nothing; the fifth does, and a held button keeps the hover agent.
    uint32_t picks = 0;
    rec.picked = 13;
    // With a button held, a pick still runs, but its answer 13 must not replace hover agent 12.
    GmViewLoopGet()->mouseButtons = 0x2;
    // These are passes 2 to 5. The log is emptied before each one, so a pick is counted once, in
    // the pass that made it.
    for (int i = 0; i < 4; ++i) {
        rec.calls.clear();
        GmViewRenderScene(0, 0.02f);
        for (const std::string& c : rec.calls)
            picks += c == "pick";
    }
    EXPECT_EQ(picks, 1u);
    EXPECT_EQ(GmViewLoopGet()->hoverAgent, 12u);
    EXPECT_EQ(GmViewLoopSceneList().Count(), rec.agentModels + 1);  // emptied every pass
}

TEST_F(GmViewLoopTest, TheAgentViewsModelsAreClosedAtTheNextPassAndAtTheViewsEndAndTheMapsAreLeftAlone) {
    rec.agentModels = 3;
    GmViewRenderScene(0, 0.02f);
    // Three agent models of this pass and the map's model, which SetUp created.
    EXPECT_EQ(s_liveModels, 3 + 1);
    // The next pass closes the last one's references before it collects its own.
    for (int i = 0; i < 5; ++i)
        GmViewRenderScene(0, 0.02f);
    // Six passes have created 18 agent models; 15 were closed by the passes that followed them. A
    // growing count would mean references leak from pass to pass.
    EXPECT_EQ(s_liveModels, 3 + 1);
    // The view's end closes the last pass's; the map's model stays the map's.
    GmViewLoopAttach(0, nullptr);
    EXPECT_EQ(s_liveModels, 1);
    // The borrowed handle must still resolve after the view has ended, since TearDown closes it.
    EXPECT_NE(HandleGetObject(s_mapModel, 0), nullptr);
}

TEST_F(GmViewLoopTest, TheHoverPickMaskAndCursorFollowTheViewState) {
    // The second and third rows both have allegiance 3: type 512 still gets the plain agent
    // cursor, type 219 the foe cursor. Their masks 0x2000200 and 0x200 differ by the bit that
    // observing removes.
    struct Case {
        uint32_t flags;
        bool observing, cursorShown;
        uint32_t pickedType, allegiance;
        const char* pickCall;  // "pick", "clearHover" or none
        uint32_t mask;
        uint32_t cursor;       // 0: cleared
    } cases[] = {
        {GM_VIEW_FLAG_MOUSE_OVER_WORLD, true, true, 219, 1, "pick", 0x40026db, GMVIEW_CURSOR_AGENT},
        {GM_VIEW_FLAG_MOUSE_OVER_WORLD | GM_VIEW_FLAG_PICK_MASK_ALT, false, true, 512, 3, "pick", 0x2000200, GMVIEW_CURSOR_AGENT},
        {GM_VIEW_FLAG_MOUSE_OVER_WORLD | GM_VIEW_FLAG_PICK_MASK_ALT, true, true, 219, 3, "pick", 0x200, GMVIEW_CURSOR_FOE},
        {GM_VIEW_FLAG_MOUSE_OVER_WORLD, false, false, 219, 3, "clearHover", 0, 0},
    };
    for (const Case& c : cases) {
        // Attaching restarts the count of passes, so the single pass below is one that picks.
        // Without it three of four passes would skip the pick.
        GmViewLoopAttach(0, nullptr);
        GmViewLoopState* s = GmViewLoopGet();
        *s->flags = c.flags;
        s->observing = c.observing;
        // Assigning in place keeps s_rec valid, as it points at this same object, and clears the
        // calls and the cursor of the previous case.
        rec = {};
        rec.picked = 5;
        rec.cursorShown = c.cursorShown;
        rec.pickedType = c.pickedType;
        rec.allegiance = c.allegiance;
        GmViewRenderScene(0, 0.02f);
        EXPECT_NE(std::find(rec.calls.begin(), rec.calls.end(), c.pickCall), rec.calls.end()) << c.flags;
        // A mask of 0 marks the row in which nothing is picked, so there is no mask to compare.
        if (c.mask) {
            EXPECT_EQ(rec.pickMask, c.mask) << c.flags;
        }
        EXPECT_EQ(rec.cursorArt, c.cursor) << c.flags;
    }
    // During a cinematic the cursor is cleared and nothing is picked.
    rec = {};
    rec.cinematic = true;
    GmViewRenderScene(0, 0.02f);
    EXPECT_NE(std::find(rec.calls.begin(), rec.calls.end(), "clearCursor"), rec.calls.end());
    EXPECT_EQ(std::find(rec.calls.begin(), rec.calls.end(), "pick"), rec.calls.end());
}

TEST_F(GmViewLoopTest, TheWorldIsDrawnOnlyWhenNothingCoversIt) {
    // A world map flag blocks drawing unless worldMapHidden is set; waiting for a cinematic blocks
    // it even then.
    struct Case {
        uint32_t flags;
        bool worldMapHidden;
        bool drawn;
    } cases[] = {
        {0, false, true},
        {GM_VIEW_FLAG_WORLD_MAP, false, false},
        {GM_VIEW_FLAG_WORLD_MAP, true, true},
        {GM_VIEW_FLAG_WAIT_CINEMATIC, true, false},
    };
    for (const Case& c : cases) {
        GmViewLoopAttach(0, nullptr);
        rec.calls.clear();
        *GmViewLoopGet()->flags = c.flags;
        GmViewLoopGet()->worldMapHidden = c.worldMapHidden;
        GmViewRenderScene(0, 0.02f);  // prepared whatever covers it
        GmViewLoopRender3d();
        // Drawing ends in the post-processing call, with "(clear)" because mapScene answered clear
        // = 1. When the world is covered, the last entry comes from the preparation instead.
        EXPECT_EQ(rec.calls.back() == "postProc(clear)", c.drawn) << c.flags;
        EXPECT_NE(std::find(rec.calls.begin(), rec.calls.end(), "mapScene"), rec.calls.end());
    }
}

TEST_F(GmViewLoopTest, AFrustumBeyondAMillionUnitsIsLoggedAndTheViewBecomesTheIdentity) {
    // A sane view keeps its look-at.
    CLogCapture quiet;
    GmViewSetFrustum(0, {-400.0f, 0.0f, -300.0f}, {0.0f, 0.0f, -100.0f}, 1.2f);
    float corner[3];
    // The screen corner at depth 0 lies on the near side of the view, so it must come back within
    // 50 units of the eye at (-400, 0, -300).
    GrTransScreenToWorld(corner, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(corner[0], -400.0f, 50.0f);
    EXPECT_NEAR(corner[2], -300.0f, 50.0f);
    EXPECT_TRUE(quiet.Take(2).empty());

    CLogCapture log;
    // The eye and target are 100 units apart, which is a normal view; the distance from the origin
    // is what makes it invalid.
    GmViewSetFrustum(0, {2.0e6f, 0.0f, -300.0f}, {2.0e6f + 100.0f, 0.0f, -300.0f}, 1.2f);
    const std::vector<std::string> lines = log.Take(2);
    // Five lines of heading, field of view, position, target and field of view again, then eight
    // for the points: 5 + 8 = 13.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "Invalid frustum:");
    EXPECT_EQ(lines[1], "Fov = 1.200000");
    EXPECT_EQ(lines[2], "Position = 2000000.000000, 0.000000, -300.000000");
    EXPECT_EQ(lines[3], "Target = 2000100.000000, 0.000000, -300.000000");
    EXPECT_EQ(lines[4], "Fov = 1.200000");
    // rfind with position 0 tests for a prefix, so the point's coordinates are left unchecked.
    EXPECT_EQ(lines[5].rfind("Point 0: ", 0), 0u);
    EXPECT_EQ(lines[12].rfind("Point 7: ", 0), 0u);
    // The view transform is the identity: the screen centre at depth 0 lies at the origin's side.
    GrTransScreenToWorld(corner, 0.0f, 0.0f, 0.0f);
    // Had the rejected view been kept, x would be near 2000000; under the identity it stays close
    // to 0.
    EXPECT_LT(std::fabs(corner[0]), 100.0f);
    EXPECT_LT(std::fabs(corner[1]), 100.0f);

    EXPECT_FATAL(GmViewSetFrustum(0, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.0f), "fov != 0.0f");
}

TEST_F(GmViewLoopTest, TheAgentMasksFollowTheViewFlagsTheMapAndObserving) {
    // The masks of the two preference flags are combined with OR, as the fifth row shows. For
    // PREF_89 in a game map, observing lowers 167773843 to 134219411, a difference of 0x2000000.
    struct Display {
        uint32_t flags;
        bool gameMap, observing;
        uint32_t mask;
    } display[] = {
        {0, true, false, 0},
        {GM_VIEW_FLAG_PREF_90, true, false, 8200},
        {GM_VIEW_FLAG_PREF_90, false, false, 0x2000001},
        {GM_VIEW_FLAG_PREF_89, false, false, 1696},
        {GM_VIEW_FLAG_PREF_89 | GM_VIEW_FLAG_PREF_90, true, true, 8200u | 134219411u},
        {GM_VIEW_FLAG_PREF_89, true, false, 167773843},
    };
    for (const Display& d : display)
        EXPECT_EQ(GmViewDisplayMask(d.flags, d.gameMap, d.observing), d.mask) << d.flags;
    EXPECT_EQ(GmViewPickMask(true, true, 0x40000, true), 134227103u);
    // Same arguments as above but not observing, which again adds 0x2000000: 134227103 + 33554432
    // = 167781535.
    EXPECT_EQ(GmViewPickMask(true, true, 0x40000, false), 167781535u);
    // Each of these three rows turns off one of the first three arguments, and each falls back to
    // the same small mask 1028.
    EXPECT_EQ(GmViewPickMask(false, true, 0x40000, false), 1028u);
    EXPECT_EQ(GmViewPickMask(true, false, 0x40000, false), 1028u);
    EXPECT_EQ(GmViewPickMask(true, true, 0, false), 1028u);
}

TEST_F(GmViewLoopTest, TheUpdateAdvancesTheAgentViewsAndDrainsTheAttackClicks) {
    // Each update subtracts its 0.02: 0.05 becomes 0.03, then 0.01, and the third would reach
    // -0.01 but stops at 0. That is why the last comparison can be exact while the first needs a
    // tolerance.
    GmViewLoopGet()->attackClicks = 0.05f;
    const FrameUpdateMsg msg{0.02f, 0.02f};
    GmViewLoopUpdate(&msg);
    EXPECT_NEAR(GmViewLoopGet()->attackClicks, 0.03f, 1e-6f);
    GmViewLoopUpdate(&msg);
    GmViewLoopUpdate(&msg);
    EXPECT_EQ(GmViewLoopGet()->attackClicks, 0.0f);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"avUpdate", "avUpdate", "avUpdate"}));
}

}  // namespace

}  // namespace GmViewLoopTest_cpp
