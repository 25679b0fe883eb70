#include "AgentView/AvGhost.h"
#include "AgentView/AvTrigger.h"
#include "AvModelWorld.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"

#include <vector>
namespace AvTest {
namespace AvGhostTest_cpp {
namespace {

constexpr float kForever = std::numeric_limits<float>::infinity();

class AvGhostTest : public AvModelWorld {
public:
    // A model of a file with sequences 3 and 7, each half a second long.
    HModel Effect(uint32_t fileId = 0x4000, uint32_t linkPoint = 0) {
        return Create(File(fileId, {3, 7}, 0.5f, {}, linkPoint));
    }
    static const CModel* Obj(HModel model) { return ModelFromHandle(model); }
    // One frame: the update, then the collection (ghosts are placed and advanced there).
    static void Frame(float dt) {
        AvUpdate(dt);
        Collect(dt);
    }
    static inline uint32_t s_callbacks = 0;
    static void Callback(CGhost*) { ++s_callbacks; }

    // Animation calls pass through, counted per model.
    static inline const ModelOps* s_builtIn = nullptr;
    static inline std::vector<const CModel*> s_animated;
    static void CountedAnimate(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags) {
        s_animated.push_back(ModelFromHandle(model));
        s_builtIn->animate(model, seconds, list, flags);
    }
    static inline ModelOps s_counted{};
    void CountAnimations() {
        s_animated.clear();
        s_builtIn = ModelSetOps(nullptr);
        s_counted = {s_builtIn->create, CountedAnimate, s_builtIn->playSequence};
        ModelSetOps(&s_counted);
    }
    void TearDown() override {
        ModelSetOps(nullptr);
        AvModelWorld::TearDown();
    }
};

TEST_F(AvGhostTest, DurationsDecideHowAGhostPlaysAndWhenItGoes) {
    HModel model = Effect();
    const struct {
        uint32_t sequenceId;
        float duration;
        uint32_t playFlags;
        uint32_t playing;   // sequence id played
        float goneAfter;    // seconds until released (+inf: never)
    } cases[] = {
        {7, 0.0f, MODEL_PLAY_CUT | MODEL_PLAY_ONCE, 7, 0.5f},  // once, for the sequence's length
        {3, 2.0f, MODEL_PLAY_CUT, 3, 2.0f},
        {99, 1.0f, MODEL_PLAY_CUT, 3, 1.0f},  // a sequence the model lacks: its first
        {7, kForever, MODEL_PLAY_CUT, 7, kForever},
    };
    for (const auto& c : cases) {
        s_callbacks = 0;
        const uint32_t queued = AvTriggerGetQueued();
        CGhost* ghost = AvGhostCreateAt(model, c.sequenceId, c.duration, {10.0f, 20.0f, 30.0f}, 0);
        ghost->destroyCallback = Callback;
        EXPECT_EQ(Obj(ghost->model)->m_playFlags, c.playFlags) << c.duration;
        EXPECT_EQ(Obj(ghost->model)->m_curSequence->id, c.playing) << c.duration;
        EXPECT_EQ(AvTriggerGetQueued(), queued + (c.goneAfter == kForever ? 0 : 1)) << c.duration;
        Frame(c.goneAfter == kForever ? 1000.0f : c.goneAfter - 0.01f);
        EXPECT_EQ(AvGhostGetLive(), 1u) << c.duration;
        Frame(0.02f);
        // Without particles left the model goes at once, without a second trigger.
        EXPECT_EQ(AvGhostGetLive(), c.goneAfter == kForever ? 1u : 0u) << c.duration;
        EXPECT_EQ(s_callbacks, c.goneAfter == kForever ? 0u : 1u) << c.duration;
        EXPECT_EQ(AvTriggerGetQueued(), queued);
        if (c.goneAfter == kForever)
            AvGhostDestroy(ghost);
    }
    EXPECT_EQ(AvGhostGetLive(), 0u);
    EXPECT_FATAL(AvGhostCreateAt(model, 7, 1.0f, {}, GHOST_FLAG_CENTER_ON_BODY | GHOST_FLAG_WATER_EFFECT),
                 "!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT)");
}

// A model whose particles still live when its ghost is told to go keeps its ghost until the
// longest of them has died: the emitters stop at the destroy start, the final trigger comes
// once the remaining life has passed. The emitter makes a particle every half second, so the
// newest one has between 2.5 and 3 seconds left when emission stops.
TEST_F(AvGhostTest, AGhostWithLiveParticlesGoesOnlyAfterTheLongestOfThemDies) {
    HModel model = Create(File(0x4030, {3, 7}, 0.5f, {}, 0, {}, 3.0f));
    s_callbacks = 0;
    const uint32_t queued = AvTriggerGetQueued();
    CGhost* ghost = AvGhostCreateAt(model, 7, 1.0f, {10.0f, 20.0f, 30.0f}, 0);
    ghost->destroyCallback = Callback;
    for (int i = 0; i < 9; ++i)
        Frame(0.1f);
    ASSERT_NE(Obj(ghost->model)->m_flags & MODEL_FLAG_LIVE_PARTICLES, 0u);
    EXPECT_EQ(ghost->m_flags & GHOST_FLAG_DESTROYING, 0u);
    Frame(0.2f);  // the destroy start: emission stops, the final trigger waits for the particles
    EXPECT_EQ(s_callbacks, 1u);
    EXPECT_EQ(AvGhostGetLive(), 1u);
    EXPECT_NE(ghost->m_flags & GHOST_FLAG_DESTROYING, 0u);
    EXPECT_NE(Obj(ghost->model)->m_flags & MODEL_FLAG_EMISSION_STOPPED, 0u);
    EXPECT_EQ(AvTriggerGetQueued(), queued + 1);
    for (int i = 0; i < 24; ++i)
        Frame(0.1f);
    EXPECT_EQ(AvGhostGetLive(), 1u);  // 2.4 s after the start: the newest particle lives on
    for (int i = 0; i < 7; ++i)
        Frame(0.1f);
    EXPECT_EQ(AvGhostGetLive(), 0u);  // 3.1 s after the start: every particle is gone
    EXPECT_EQ(s_callbacks, 1u);
    EXPECT_EQ(AvTriggerGetQueued(), queued);
}

// A ghost's scale reaches its model unless zero; its colour tints blit texture 0 with the
// colour's table entry and leaves the other blit textures and blit-less models alone.
TEST_F(AvGhostTest, ScaleAndColourReachTheModel) {
    CGhost* plain = AvGhostCreateAt(Effect(), 7, kForever, {}, 0);
    AvGhostSetScale(plain, 2.5f);
    EXPECT_EQ(Obj(plain->model)->m_scale, 2.5f);
    AvGhostSetScale(plain, 0.0f);
    EXPECT_EQ(Obj(plain->model)->m_scale, 2.5f);
    AvGhostSetColor(plain, 3);  // no blit texture: nothing to tint
    AvGhostDestroy(plain);

    GrTextureSetModifyBudget(0);
    auto texture = [] { return SolidTexture(0xFFC08040u); };
    auto pixel = TexelOf;
    for (uint32_t colorId : {3u, 7u}) {
        HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {texture(), texture()};
        const float at[3] = {0.0f, 0.0f, 0.0f};
        m_files.push_back(ModelCreate(File(0x4010 + colorId, {7}).c_str(), at, 0, blits));
        CGhost* ghost = AvGhostCreateAt(m_files.back(), 7, kForever, {}, 0);
        HGrTexture reference = texture();
        float tint[5];
        ConstColorGetTint(colorId, tint);
        GrTextureAdjust(reference, tint[0], tint[1], tint[2], tint[3], tint[4]);
        ASSERT_NE(pixel(reference), 0xFFC08040u) << colorId;  // a tint that shows
        AvGhostSetColor(ghost, colorId);
        EXPECT_EQ(pixel(blits[0]), pixel(reference)) << colorId;
        EXPECT_EQ(pixel(blits[1]), 0xFFC08040u) << colorId;
        AvGhostDestroy(ghost);
        for (HGrTexture t : {blits[0], blits[1], reference})
            HandleClose(t);
    }
    GrTextureSetModifyBudget(1);
}

TEST_F(AvGhostTest, FollowingGhostsRideTheirAgentFaceTheirTargetAndOutliveTheView) {
    CFakeAgentView* rider = AddView(5, 100.0f, 200.0f);
    AddView(6, 100.0f, 300.0f);
    CGhost* ghost = AvGhostCreateOnAgent(Effect(), 7, kForever, 5, GHOST_FLAG_CENTER_ON_BODY);
    EXPECT_EQ(ghost->position.x, 100.0f);
    EXPECT_EQ(ghost->position.z, rider->m_pos[2] - rider->Height() * 0.5f);
    AvGhostFollowAgent(ghost, 5);
    AvGhostFaceAgent(ghost, 6);
    Frame(0.1f);
    EXPECT_EQ(ghost->dir[0], 0.0f);
    EXPECT_EQ(ghost->dir[1], 1.0f);
    EXPECT_EQ(Obj(ghost->model)->m_forward.y, 1.0f);
    EXPECT_EQ(ghost->position.y, 200.0f);

    // Its own direction replaces the facing; the rider's facing is taken while it follows.
    AvGhostSetDirection(ghost, 0.0f, 0.0f);
    Frame(0.1f);
    EXPECT_EQ(ghost->dir[0], rider->m_dir[0]);
    EXPECT_EQ(ghost->dir[1], rider->m_dir[1]);

    const Coord3f last = ghost->position;
    ManagerRemove(rider);
    CountAnimations();
    Frame(0.1f);
    EXPECT_EQ(ghost->position.x, last.x);
    EXPECT_EQ(ghost->position.y, last.y);
    EXPECT_EQ(ghost->position.z, last.z);
    EXPECT_EQ(std::count(s_animated.begin(), s_animated.end(), Obj(ghost->model)), 1);
    EXPECT_EQ(AvGhostGetLive(), 1u);
}

TEST_F(AvGhostTest, ABeamSpansFromItsAgentToTheTargetWhileBothAreAnimated) {
    CFakeAgentView* source = AddView(5, 100.0f, 0.0f);
    CFakeAgentView* target = AddView(6, 400.0f, 0.0f);
    CGhost* beam = AvGhostCreateOnAgent(Effect(0x4001, 77), 7, kForever, 5, 0);
    AvGhostFollowAgent(beam, 5);
    AvGhostLinkToAgent(beam, 6);
    EXPECT_EQ(beam->linkPoint, 77u);
    const auto param = [&](uint32_t index) {
        const float* p = ModelFromHandle(beam->model)->m_materialParams[index];
        return Coord3f{p[0], p[1], p[2]};
    };
    // Not animated: the link point is looked for on the rider alone, which lacks it.
    Frame(0.1f);
    EXPECT_EQ(param(2).x, 0.0f);
    EXPECT_EQ(beam->position.x, 100.0f);

    source->m_flags |= AV_FLAG_MODEL_HITS;
    target->m_flags |= AV_FLAG_MODEL_HITS;
    Frame(0.1f);
    // Neither model has point 77: each end is its view's middle.
    EXPECT_EQ(param(1).x, 100.0f);
    EXPECT_EQ(param(1).z, source->m_pos[2] - source->Height() * 0.5f);
    EXPECT_EQ(param(2).x, 400.0f);
    EXPECT_EQ(param(2).z, target->m_pos[2] - target->Height() * 0.5f);
    EXPECT_EQ(ModelFromHandle(beam->model)->m_materialParams[2][3], 0.0f);
    EXPECT_EQ(beam->position.x, 100.0f);
}

TEST_F(AvGhostTest, WaterEffectsAreFoundUntilTheyAreScheduledOrDestroyed) {
    m_world->waterHeight = -40.0f;
    AddView(5, 0.0f, 0.0f);
    AddView(6, 50.0f, 0.0f);
    HModel model = Effect();
    CGhost* scheduled = AvGhostCreateOnAgent(model, 7, kForever, 5, GHOST_FLAG_WATER_EFFECT);
    CGhost* destroyed = AvGhostCreateOnAgent(model, 7, kForever, 6, GHOST_FLAG_WATER_EFFECT);
    AvGhostFollowAgent(scheduled, 5);
    AvGhostFollowAgent(destroyed, 6);
    EXPECT_EQ(AvGhostFindWaterEffect(5), scheduled);
    EXPECT_EQ(AvGhostFindWaterEffect(6), destroyed);
    EXPECT_EQ(AvGhostFindWaterEffect(7), nullptr);
    Frame(0.1f);
    EXPECT_EQ(scheduled->position.z, -40.5f);

    AvGhostDestroyAfter(scheduled, 1.0f);
    EXPECT_EQ(AvGhostFindWaterEffect(5), nullptr);
    EXPECT_EQ(AvGhostFindWaterEffect(6), destroyed);
    AvGhostDestroy(destroyed);
    EXPECT_EQ(AvGhostFindWaterEffect(6), nullptr);
    EXPECT_EQ(AvGhostGetLive(), 1u);
    Frame(1.01f);
    EXPECT_EQ(AvGhostGetLive(), 0u);
}

TEST_F(AvGhostTest, ARecordFreedInAFrameIsReusedOnlyAfterTheNextPass) {
    HModel model = Effect();
    CGhost* first = AvGhostCreateAt(model, 7, kForever, {}, 0);
    AvGhostDestroy(first);
    CGhost* second = AvGhostCreateAt(model, 7, kForever, {}, 0);
    EXPECT_NE(second, first);
    Frame(0.1f);
    CGhost* third = AvGhostCreateAt(model, 7, kForever, {}, 0);
    EXPECT_EQ(third, first);

    // A sequence change arrives as a trigger carrying the new sequence.
    IAgentView::ActionChar* action = AvActionAlloc();
    action->code = ACTION_GHOST_CHANGE_SEQUENCE;
    action->args[0] = 3;
    IAgentView::CTrigger* trigger = AvTriggerCreate(IAgentView::TRIGGER_TYPE_SEQUENCE_CHANGE, 0.5f,
                                                    reinterpret_cast<uintptr_t>(third), 0, nullptr);
    // The ghost's own callback handles it (as the character view's triggers do).
    AvGhostDestroyAfter(third, 10.0f);
    IAgentView::CTrigger* start = third->triggers.Head();
    trigger->callback = start->callback;
    trigger->actions.LinkTail(action);
    third->triggers.LinkTail(trigger);
    Frame(0.6f);
    EXPECT_EQ(Obj(third->model)->m_curSequence->id, 3u);
    EXPECT_EQ(AvActionGetLive(), 0u);
    // Destroying releases pending triggers and their actions.
    AvGhostDestroy(third);
    AvGhostDestroy(second);
    EXPECT_EQ(AvTriggerGetQueued(), 0u);
}

}  // namespace
}  // namespace AvGhostTest_cpp
}  // namespace AvTest
