// Cloths, lightnings and streaks of model files: their build into renderer submodels, the
// records the loader refuses, and their per-frame tracks (cloth levels of detail, lightning
// and streak points from attachment points and material parameters, streak colours).
#include <bit>
#include <cmath>
#include <cstdio>

#include "ClothFixture.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelCloth.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelOverlay.h"
#include "Engine/Model/ModelTrack.h"
#include "ModelFixture.h"

namespace ModelFxTest_cpp {

namespace {

using namespace ModelTest;

// Resolves an effect handle to its renderer dynaset. The downcast is unchecked, so pass only
// handles of dynamic objects such as cloths, lightnings and streak sets.
CIGrDynObject* Dyn(HandleRec* handle) {
    return static_cast<CIGrDynObject*>(IGrIdObjectFromHandle(handle, FourCC("grgm"), DDI_TYPE_DYNASET));
}

// Both defaults matter to the tests below: no flags gives a cloth drawn from one side that has a
// reduced level, and material 0 exists in every geometry built here.
Bytes Cloth(uint8_t flags = 0, uint32_t material = 0) {
    return ClothFixture::ExpandedHanging(flags, material);
}

// Reads back the header at the front of an encoded cloth record, so that expected counts and byte
// offsets come from the record itself. The record must hold at least a whole header.
ModelClothHeader ClothHeader(const Bytes& record) {
    ModelClothHeader h;
    // Copied rather than cast, because a byte buffer promises neither the alignment nor the object
    // type that reading through a header pointer would need.
    std::memcpy(&h, record.data(), sizeof(h));
    return h;
}

// Shared ground for the effect tests: one skeleton with known attachment points, a frame step and
// comparisons of bounds. Expected positions follow directly from the offsets in Pointed, as the
// node never leaves the origin.
class ModelFxTest : public ModelObjTest {
protected:
    // A skeleton whose one node moves (so every frame takes the full path) and carries two
    // attachment points, at (10, 0, 0) and (0, 20, 0).
    static XSkeleton Pointed() {
        XSkeleton s;
        s.nodes.resize(1);
        s.nodes[0].flags = 2 << 8;
        // Two keys of equal value give the node a track without displacing it, so an attachment
        // point of an unplaced model stays exactly at its offset whatever the time.
        s.nodes[0].tTimes = {0, 100000};
        s.nodes[0].t = {{0, 0, 0}, {0, 0, 0}};
        s.seqs = {{1, 0, 100000}};
        // These are the ids of the points. Lightning items name them by index instead: attach 0 is
        // the point with id 1 at (10, 0, 0), attach 1 the one with id 2.
        s.attachIds = {1, 2};
        s.attachOffsets = {{10, 0, 0}, {0, 20, 0}};
        return s;
    }
    // Advances the model by a number of ticks. Steps add up over calls: 150 and then 100 bring an
    // animation to 250. The list the animation call fills is dropped, since the tests look at the
    // effect objects themselves.
    void Frame(HModel model, int32_t ticks) {
        TArray<HGrModel> list;
        ModelAnimateModel(Obj(model), ticks, &list, 0);
    }
    // A renderer bound stores its centre and half sizes. A centre of (5, 10, 0) with extents (5,
    // 10, 0) gives the corner (0, 0, 0) here and (10, 20, 0) in BoxMax.
    static Coord3f BoxMin(const GrBound& b) {
        return {b.m_center.x - b.m_boxExtent.x, b.m_center.y - b.m_boxExtent.y, b.m_center.z - b.m_boxExtent.z};
    }
    static Coord3f BoxMax(const GrBound& b) {
        return {b.m_center.x + b.m_boxExtent.x, b.m_center.y + b.m_boxExtent.y, b.m_center.z + b.m_boxExtent.z};
    }
    // Compares each axis on its own to within a thousandth, as the points have passed through
    // float transforms. The label tells which case of a table failed.
    static void ExpectNear(const Coord3f& a, const Coord3f& b, const char* what) {
        EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
        EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
        EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
    }
};

// ---- Build ----

TEST_F(ModelFxTest, ClothsLightningsAndStreakSetsFollowTheCloudsAsSubmodelsWithTheirMaterials) {
    // One object of each kind, given materials 0 to 4 in the order in which they become submodels:
    // part, cloud, cloth, lightning, streak set. The material index then equals the submodel
    // index, and one loop can check both.
    XGeometry geometry;
    geometry.materials = 5;
    geometry.geosets.resize(1);
    geometry.clouds.resize(1);
    geometry.clouds[0].material = 1;
    geometry.cloths = {Cloth(0, 2)};
    geometry.lightnings.resize(1);
    geometry.lightnings[0].material = 3;
    geometry.streakSets = {{4, 0}};
    geometry.streaks.resize(2);
    geometry.streaks[1].colourKey = 0x77;
    XSkeleton skeleton = Pointed();
    // The tracks are found by key, not by position: 0x77 is the second entry, which the streak
    // info below reports as 2. The result counts from one, so that 0 can stand for no track.
    skeleton.colours = {{0x66, {0}, {0xFF000000u}}, {0x77, {0}, {0xFF102030u}}};
    const std::u16string name = Expanded(0x2100, geometry.Chunk(), skeleton.Chunk());
    // Both models come from the same file name, which makes them share one geometry and lets the
    // end of the test tell shared data from data of each model.
    HModel first = Create(name);
    HModel second = Create(name);
    ASSERT_TRUE(ModelIsValid(first));

    const CModel* m = Obj(first);
    ASSERT_EQ(Gr(first)->m_submodel.size(), 5u);
    ASSERT_EQ(m->m_iCloths.size(), 1u);
    ASSERT_EQ(m->m_iLightnings.size(), 1u);
    ASSERT_EQ(m->m_streaks.size(), 1u);
    // The first entry is null because a plain part has no effect object; the loop then checks only
    // its material.
    const HandleRec* objects[5] = {nullptr, m->m_clouds[0].cloud, m->m_iCloths[0], m->m_iLightnings[0],
                                   m->m_streaks[0]};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Gr(first)->m_submodel[i].material, IGrMaterialFromHandle(m->m_materials->mtls[i])) << i;
        EXPECT_EQ(ModelGeomSubmodelMaterial(m->m_geom, i), i);
        if (objects[i]) {
            EXPECT_EQ(Gr(first)->m_submodel[i].dynaset, Dyn(const_cast<HandleRec*>(objects[i]))) << i;
        }
    }
    // The normals and weights views keep the effect objects behind the parts, with their materials.
    for (uint32_t kind : {5u, 6u}) {
        // Each view is a second renderer model built from the first. The loop below starts at 1
        // because submodel 0 is the part itself, which has no dynaset to compare.
        ModelSetOverlayEffect(first, kind);
        const CGrModel* view = IGrModelFromHandle(Obj(first)->m_grEffectModel);
        ASSERT_NE(view, nullptr) << kind;
        ASSERT_EQ(view->m_submodel.size(), 5u) << kind;
        for (uint32_t i = 1; i < 5; ++i) {
            EXPECT_EQ(view->m_submodel[i].dynaset, Dyn(const_cast<HandleRec*>(objects[i]))) << kind << ": " << i;
            EXPECT_EQ(view->m_submodel[i].material, IGrMaterialFromHandle(m->m_materials->mtls[i])) << kind << ": " << i;
        }
    }
    ModelSetOverlayEffect(first, 0);
    // Each streak is an emitter of its set; only the second names a colour track (the second).
    ASSERT_EQ(m->m_streakInfo.size(), 2u);
    EXPECT_EQ(m->m_streakInfo[0].emitter, 0u);
    EXPECT_EQ(m->m_streakInfo[1].emitter, 1u);
    EXPECT_EQ(m->m_streakInfo[0].colourTrack, 0u);
    EXPECT_EQ(m->m_streakInfo[1].colourTrack, 2u);
    // Every model has its own effect objects over the shared geometry.
    EXPECT_NE(Obj(second)->m_iCloths[0], m->m_iCloths[0]);
    EXPECT_NE(Obj(second)->m_iLightnings[0], m->m_iLightnings[0]);
    EXPECT_NE(Obj(second)->m_streaks[0], m->m_streaks[0]);
}

// Each geometry leaves out geosets altogether, so the single submodel expected can only be the
// effect.
TEST_F(ModelFxTest, AFileOfOnlyOneEffectIsValid) {
    struct Case {
        const char* what;
        XGeometry geometry;
    } cases[3];
    cases[0].what = "a cloth";
    cases[0].geometry.cloths = {Cloth()};
    cases[1].what = "a lightning";
    cases[1].geometry.lightnings.resize(1);
    cases[2].what = "a streak";
    // A streak needs two records, the set that becomes the submodel and at least one streak within
    // it.
    cases[2].geometry.streakSets.resize(1);
    cases[2].geometry.streaks.resize(1);
    uint32_t id = 0x2200;
    for (const Case& c : cases) {
        // A new id for each case keeps a later case from meeting the file of an earlier one.
        HModel model = Create(Expanded(id++, c.geometry.Chunk(), Pointed().Chunk()));
        EXPECT_TRUE(ModelIsValid(model)) << c.what;
        EXPECT_EQ(Gr(model)->m_submodel.size(), 1u) << c.what;
    }
}

// Each cloth is measured at its initial full level and then, after the switch to level 1, at its
// reduced one.
TEST_F(ModelFxTest, ClothRecordsGiveTheirSidesAndLevelsToTheRendererCloth) {
    const Bytes plain = Cloth();
    const ModelClothHeader h = ClothHeader(plain);
    // With equal counts the two levels could not be told apart, and the checks below would pass
    // without a switch.
    ASSERT_LT(h.reducedVertexCount, h.vertexCount);
    // Expected counts by flag. Drawing both sides doubles each level: a cloth of 9 vertices
    // reduced to 4 would give 18 and 8. Without a reduced level the switch leaves the full count,
    // 9 and 9.
    const struct {
        uint8_t flags;
        uint32_t full, reduced;
    } cases[] = {
        {0, h.vertexCount, h.reducedVertexCount},
        {MODEL_CLOTH_RENDER, 2u * h.vertexCount, 2u * h.reducedVertexCount},  // both sides drawn
        {MODEL_CLOTH_NO_REDUCED, h.vertexCount, h.vertexCount},
    };
    uint32_t id = 0x2300;
    for (const auto& c : cases) {
        XGeometry geometry;
        geometry.cloths = {Cloth(c.flags)};
        HModel model = Create(Expanded(id++, geometry.Chunk(), Pointed().Chunk()));
        HGrCloth cloth = Obj(model)->m_iCloths.at(0);
        EXPECT_EQ(Dyn(cloth)->GetVertexCount(), c.full) << int(c.flags);
        GrClothSetLod(cloth, 1);
        EXPECT_EQ(Dyn(cloth)->GetVertexCount(), c.reduced) << int(c.flags);
    }
}

// Each case spoils one field of a geometry that has just loaded. The load must fail with the code
// of the record's kind: 16 for cloths, 27 for lightnings, 29 for streaks.
TEST_F(ModelFxTest, BrokenEffectRecordsAreRefusedAtLoad) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas in the table capture nothing; they
        // change only the geometry they are handed.
        void (*breakIt)(XGeometry*);
        uint32_t code;
    };
    // Cloth records are already encoded bytes, so their fields are changed by offset: the material
    // at 8, the weight at 13, the rigidness at 17. Lightnings and streaks are still structures
    // here and are changed by name. The geometry has one material, which makes index 1 the first
    // out of range.
    const Case cases[] = {
        {"cloth rigidness 0", [](XGeometry* g) { g->cloths[0][17] = 0; }, 16},
        {"cloth weight 0", [](XGeometry* g) { PutAt<float>(&g->cloths[0], 13, 0.0f); }, 16},
        {"cloth index past its vertices",
         [](XGeometry* g) {
             const ModelClothHeader h = ClothHeader(g->cloths[0]);
             // Steps over all that precedes the indices: the header, 4 bytes for each group and
             // transform entry, 4 for each lock entry and 20 for each vertex. With 1 group, no
             // transforms, 2 locks and 9 vertices that is 4 + 8 + 180 = 192 bytes past the header.
             // When all groups are flagged, the lock part has one entry per vertex instead.
             const size_t indices = MODEL_CLOTH_EXPANDED_HEADER_BYTES + 4 * (h.groupCount + h.transCount) +
                                    4 * (h.flags & MODEL_CLOTH_ALL_GROUPS ? h.vertexCount : h.lockCount) +
                                    20 * size_t{h.vertexCount};
             // Valid indices end at vertexCount - 1, so the count itself is the smallest value
             // that must be refused.
             PutAt<uint16_t>(&g->cloths[0], indices, h.vertexCount);
         },
         16},
        {"cloth material past the materials", [](XGeometry* g) { PutAt<uint32_t>(&g->cloths[0], 8, 1); }, 16},
        {"lightning without segments", [](XGeometry* g) { g->lightnings[0].segments = 0; }, 27},
        {"lightning lifetime in reverse", [](XGeometry* g) { g->lightnings[0].lifetime = {2.0f, 1.0f}; }, 27},
        {"lightning of 33 targets", [](XGeometry* g) { g->lightnings[0].targets.resize(33); }, 27},
        {"lightning source at NaN", [](XGeometry* g) { g->lightnings[0].sources[0].at[1] = NAN; }, 27},
        {"streak period 0", [](XGeometry* g) { g->streaks[0].period = 0.0f; }, 29},
        {"streak of too many drops",
         [](XGeometry* g) {
             // A life of 1000 with a new drop every 0.01 would keep 100000 drops alive at once.
             // Each value passes by itself; it is their quotient that is too large.
             g->streaks[0].life = 1000.0f;
             g->streaks[0].period = 0.01f;
         },
         29},
        {"streak set material past the materials", [](XGeometry* g) { g->streakSets[0].material = 1; }, 29},
    };
    uint32_t id = 0x2400;
    // Every case uses two file ids, one for the sound file and the next for the broken one: 0x2400
    // and 0x2401, then 0x2402 and 0x2403.
    for (const Case& c : cases) {
        XGeometry geometry;
        geometry.geosets.resize(1);
        geometry.cloths = {Cloth()};
        geometry.lightnings.resize(1);
        geometry.streakSets.resize(1);
        geometry.streaks.resize(1);
        // The control load. It proves the geometry good before the change, so the refusal that
        // follows can only come from breakIt.
        HModel sound = Create(Expanded(id++, geometry.Chunk(), Pointed().Chunk()));
        ASSERT_TRUE(ModelIsValid(sound)) << c.what;
        c.breakIt(&geometry);
        // Empties the log, so that the comparison below sees the lines of the broken load alone.
        m_log.TakeAll();
        HModel broken = Create(Expanded(id, geometry.Chunk(), Pointed().Chunk()));
        EXPECT_FALSE(ModelIsValid(broken)) << c.what;
        char line[64];
        // The width of 8 includes the 0x prefix: id 0x2401 with code 16 prints as '0x002401' (16).
        std::snprintf(line, sizeof(line), "Model: load failed on '%#08x' (%u)", id, c.code);
        // Comparing the whole list also demands that the failure is reported exactly once.
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{line}) << c.what;
        ++id;
    }
}

// ---- Per frame ----

TEST_F(ModelFxTest, AClothResetsOnceWhenItsLevelOfDetailChanges) {
    XGeometry geometry;
    geometry.cloths = {Cloth()};
    HModel model = Create(Expanded(0x2500, geometry.Chunk(), Pointed().Chunk()));
    CModel* m = Obj(model);
    // The counts come from the same bytes the model was built from, so they hold even if the
    // fixture's cloth changes size.
    const ModelClothHeader h = ClothHeader(geometry.cloths[0]);
    // The rows form one sequence, each starting from the state the last one left. Level 1 wants
    // the full cloth, 2 and 4 the reduced one. In the fifth row the level returns to 1 but resets
    // are barred, so the cloth stays reduced; the last row allows them and the full cloth returns.
    const struct {
        uint32_t level;
        bool resetAllowed;
        bool reduced;
    } frames[] = {
        {1, true, false}, {2, true, true},  {2, true, true},   // staying at 2 resets nothing more
        {4, true, true},  {1, false, true},                    // kept while resets are not allowed
        {1, true, false},
    };
    for (const auto& f : frames) {
        // Only the level bits are replaced. The other flags carry over, so an update can compare
        // the wanted level with what the previous update left.
        m->m_flags2 = (m->m_flags2 & ~MODEL_FLAG2_LOD_MASK) | f.level;
        // Called directly rather than through Frame, so that the test alone decides the level and
        // whether a reset is allowed.
        ModelTrackUpdateCloths(m, 1000, f.resetAllowed);
        // The renderer's vertex count and the model's own flag are checked together, since the two
        // must agree for later updates to decide correctly.
        EXPECT_EQ(Dyn(m->m_iCloths[0])->GetVertexCount(), f.reduced ? h.reducedVertexCount : h.vertexCount)
            << f.level << " " << f.resetAllowed;
        EXPECT_EQ((m->m_flags2 & MODEL_FLAG2_CLOTH_REDUCED) != 0, f.reduced) << f.level << " " << f.resetAllowed;
    }
}

TEST_F(ModelFxTest, TheWindBlowsEveryClothItsWay) {
    XGeometry geometry;
    geometry.cloths = {Cloth()};
    const std::u16string file = Expanded(0x2508, geometry.Chunk(), Pointed().Chunk());
    // The same hanging cloth in calm air, then in wind along +x, -x and +y: the wind pushes
    // the cloth's bound its own way, and each model takes the wind set last.
    auto centre = [&](const Coord3f& wind) {
        // A new model for every wind starts the cloth from the same hanging pose, which makes the
        // centres comparable.
        HModel model = Create(file);
        // The wind is set without naming a model, so it is shared state: it stays in force for
        // later models until the next call.
        ModelSetWind(wind);
        // Twenty steps of 2000 ticks, 40000 in all, let the cloth swing out well beyond the
        // threshold of 1 checked below.
        for (int i = 0; i < 20; ++i)
            Frame(model, 2000);
        // The bound is copied by value before the model is dropped, because the dynaset it comes
        // from belongs to that model.
        const GrBound bound = Dyn(Obj(model)->m_iCloths[0])->m_bound;
        Drop(model);
        return bound.m_center;
    };
    const Coord3f calm = centre({0.0f, 0.0f, 0.0f});
    const struct {
        Coord3f wind;
        float dx, dy;  // the way it blows
    } cases[] = {{{5000.0f, 0.0f, 0.0f}, 1, 0}, {{-5000.0f, 0.0f, 0.0f}, -1, 0}, {{0.0f, 5000.0f, 0.0f}, 0, 1}};
    for (const auto& c : cases) {
        const Coord3f moved = centre(c.wind);
        // Splits the shift from calm into a part along the wind (a dot product) and a part across
        // it (a 2D cross product). For wind along -x and a shift of (-8, 1), along is 8 and across
        // is 1, which passes as 1 is below 8 / 4.
        const float along = (moved.x - calm.x) * c.dx + (moved.y - calm.y) * c.dy;
        const float across = (moved.x - calm.x) * c.dy - (moved.y - calm.y) * c.dx;
        EXPECT_GT(along, 1.0f) << c.wind.x << ", " << c.wind.y;
        EXPECT_LT(std::fabs(across), along / 4) << c.wind.x << ", " << c.wind.y;
    }
    // Puts the shared wind back to calm, so that cloths in later tests hang as they expect.
    ModelSetWind({0.0f, 0.0f, 0.0f});
}

TEST_F(ModelFxTest, LightningBoltsRunBetweenAttachmentPointsOrTheMaterialParameterPoints) {
    // Material parameters are passed as four raw words, so the floats go in by bit pattern.
    // Parameter 1 is the point (100, 0, 0) and parameter 2 the point (0, 0, 50).
    const uint32_t p1[4] = {std::bit_cast<uint32_t>(100.0f), 0, 0, 0};
    const uint32_t p2[4] = {0, 0, std::bit_cast<uint32_t>(50.0f), 0};
    // An infinite coordinate is no usable point; the last case expects the bolt to fall back to
    // the items' own points.
    const uint32_t huge[4] = {std::bit_cast<uint32_t>(INFINITY), 0, 0, 0};
    // Where each bolt should run. In the height case only the target's z comes from parameter 2,
    // so (0, 20, 0) becomes (0, 20, 50) while the source stays on its attachment point.
    const struct {
        const char* what;
        uint32_t flags;
        bool hideSource;
        const uint32_t* param;  // both points
        Coord3f from, to;
    } cases[] = {
        {"attachment points", 0, false, nullptr, {10, 0, 0}, {0, 20, 0}},
        {"hidden source", 0, true, nullptr, {}, {}},
        {"parameter points", MDL_LIGHTNING_PARAM_POINTS, false, nullptr, {100, 0, 0}, {0, 0, 50}},
        {"parameter height", MDL_LIGHTNING_TARGET_HEIGHT, false, nullptr, {10, 0, 0}, {0, 20, 50}},
        {"parameter points off the numbers", MDL_LIGHTNING_PARAM_POINTS, false, huge, {1, 2, 3}, {4, 5, 6}},
    };
    uint32_t id = 0x2600;
    for (const auto& c : cases) {
        XGeometry geometry;
        geometry.lightnings.resize(1);
        geometry.lightnings[0].flags = c.flags;
        geometry.lightnings[0].sources[0].attach = 0;
        geometry.lightnings[0].targets[0].attach = 1;
        geometry.lightnings[0].sources[0].at = {1, 2, 3};  // the items' own points
        geometry.lightnings[0].targets[0].at = {4, 5, 6};
        HModel model = Create(Expanded(id++, geometry.Chunk(), Pointed().Chunk()));
        // Both parameters are set in every case, also where no flag asks for them. The first case
        // thereby shows that they are ignored without their flag.
        ModelSetMaterialParam(model, 1, c.param ? c.param : p1);
        ModelSetMaterialParam(model, 2, c.param ? c.param : p2);
        Frame(model, 1);  // places the attachment points
        // Hidden only after the first frame has placed the points and before the long frame in
        // which the bolt would fire.
        if (c.hideSource)
            Obj(model)->m_actionPoints[0].visible = 0;
        Frame(model, 10000);  // two source periods: a bolt fires
        Frame(model, 100);    // its ends make the bound
        CIGrDynObject* bolt = Dyn(Obj(model)->m_iLightnings[0]);
        // A bolt that never fired has no vertices and so no bound worth comparing.
        if (c.hideSource) {
            EXPECT_EQ(bolt->GetVertexCount(), 0u) << c.what;
            continue;
        }
        ASSERT_GT(bolt->GetVertexCount(), 0u) << c.what;
        // The bound is the box between the two ends, and either end may supply the smaller value
        // on an axis. From (10, 0, 0) to (0, 20, 0) the corners are (0, 0, 0) and (10, 20, 0).
        const Coord3f lo = {std::min(c.from.x, c.to.x), std::min(c.from.y, c.to.y), std::min(c.from.z, c.to.z)};
        const Coord3f hi = {std::max(c.from.x, c.to.x), std::max(c.from.y, c.to.y), std::max(c.from.z, c.to.z)};
        ExpectNear(BoxMin(bolt->m_bound), lo, c.what);
        ExpectNear(BoxMax(bolt->m_bound), hi, c.what);
    }
}

TEST_F(ModelFxTest, AStreakTrailsItsTwoAttachmentPointsInTheColourOfItsTrack) {
    XGeometry geometry;
    geometry.streakSets.resize(1);
    geometry.streaks.resize(1);
    // Full alpha replaces the track's own: 0x80204060 must come out as 0xFF204060, with red, green
    // and blue untouched.
    geometry.streaks[0].flags = GR_STREAK_FULL_ALPHA;
    geometry.streaks[0].colourKey = 0x55;
    XSkeleton skeleton = Pointed();
    skeleton.colours = {{0x55, {0, 100000}, {0x80204060u, 0x80204060u}}};  // alpha, red, green, blue
    HModel model = Create(Expanded(0x2700, geometry.Chunk(), skeleton.Chunk()));
    // The first short frame places the attachment points; the long one then gives the streak time
    // to lay down a trail.
    Frame(model, 1);
    Frame(model, 20000);
    CIGrDynObject* streak = Dyn(Obj(model)->m_streaks[0]);
    const uint32_t count = streak->GetVertexCount();
    // The checks below index back from the end, so fewer than two vertices would read before the
    // buffer.
    ASSERT_GE(count, 2u);
    std::vector<GrEffectVertex> vertices(count);
    std::vector<uint16_t> indices(streak->GetIndexCount());
    uint32_t transformed = 0;
    // Both buffers are sized from the streak's own counts, taken after the last frame; another
    // frame in between could change them.
    streak->OutputVertices(count, vertices.data(), GrEffectVertex::Fvf, uint32_t(indices.size()), indices.data(),
                           nullptr, nullptr, &transformed, 0);
    // The newest edge is written last, as a pair: first the vertex at attachment point A, then the
    // one at B.
    ExpectNear({vertices[count - 2].x, vertices[count - 2].y, vertices[count - 2].z}, {10, 0, 0}, "edge A");
    ExpectNear({vertices[count - 1].x, vertices[count - 1].y, vertices[count - 1].z}, {0, 20, 0}, "edge B");
    EXPECT_EQ(vertices[count - 1].color, 0xFF204060u);
}

TEST_F(ModelFxTest, ClothsAndLightningsTakeTheColourTrackOfTheirMaterial) {
    XGeometry geometry;
    geometry.animId = 0x66;  // every material's colour track
    geometry.geosets.resize(1);
    geometry.clouds.resize(1);
    geometry.cloths = {Cloth()};
    geometry.lightnings.resize(1);
    geometry.streakSets.resize(1);
    geometry.streaks.resize(1);
    XSkeleton skeleton = Pointed();
    skeleton.colours = {{0x66, {0}, {0xFF102030u}}};
    HModel model = Create(Expanded(0x2A00, geometry.Chunk(), skeleton.Chunk()));
    // Taken before any frame, so the last check shows that animation leaves the streak's submodel
    // colour alone.
    const uint32_t streakColour = Gr(model)->m_submodel[4].colour;
    Frame(model, 100);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Gr(model)->m_submodel[i].colour, 0xFF102030u) << i;
    EXPECT_EQ(Gr(model)->m_submodel[4].colour, streakColour);  // a streak colours its ribbon itself
}

// The clock passes 150 and then 250, on either side of the key at 200, so the cloth is first shown
// and then hidden. The part, which the list does not name, must stay visible throughout.
TEST_F(ModelFxTest, AVisibilityTrackHidesTheClothItNames) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    geometry.cloths = {Cloth()};
    geometry.visLists = {{{4, 0}}};  // cloth 0
    XSkeleton skeleton = Pointed();
    skeleton.vis = {{31, 1, {100, 200}}};
    HModel model = Create(Expanded(0x2B00, geometry.Chunk(), skeleton.Chunk()));
    const struct {
        int32_t advance;
        uint32_t visible;
    } steps[] = {{150, 1}, {100, 0}};
    for (const auto& s : steps) {
        Frame(model, s.advance);
        EXPECT_EQ(Gr(model)->m_submodel[1].visible, s.visible) << Obj(model)->m_playTime;
        EXPECT_EQ(Gr(model)->m_submodel[0].visible, 1u);
    }
}

}  // namespace

namespace {

using namespace ModelTest;

// Adds to the effect tests a geometry with both material kinds and a lookup of the constants bound
// to a submodel.
class ModelParamTest : public ModelFxTest {
protected:
    // Parts 0 (layered material 0) and 1 (binary material 1) and a cloth of material 1.
    static XGeometry TwoKinds(std::vector<XGeometry::Constant> constants) {
        XGeometry geometry;
        geometry.geosets.resize(2);
        geometry.geosets[1].material = 1;
        // The cloth shares material 1 with part 1, so a constant of that material has two
        // submodels to reach, numbers 1 and 2, one of each kind.
        geometry.cloths = {Cloth(0, 1)};
        geometry.binaryMaterials = {{0, 0, 0, std::move(constants)}};
        return geometry;
    }
    HModel Make(uint32_t fileId, const XGeometry& geometry, const XSkeleton& skeleton) {
        return Create(Expanded(fileId, geometry.Chunk(), skeleton.Chunk(),
                               {{MDL_CHUNK_X_MATERIAL_FILES, NameList({Coded(0x3000)})}}));
    }
    // The constant named name on a submodel, or null.
    static const float* Param(HModel model, uint32_t submodel, const char* name) {
        // Constants are stored under a registered key rather than their name, so the name is
        // registered to get the key to search for.
        for (const GrDdiParam& p : Gr(model)->m_submodel[submodel].params)
            if (p.key == GrMatConstRegister(name))
                return p.value;
        // Null is a real answer here: the test expects it for the layered material, which has no
        // constants bound.
        return nullptr;
    }
    // Packs floats into the raw byte form in which scalar and four-component tracks hold their
    // keys.
    static Bytes Floats(std::initializer_list<float> values) {
        Bytes out;
        for (float v : values)
            Put(&out, v);
        return out;
    }
};

TEST_F(ModelParamTest, MaterialParameterTracksSetTheConstantsOfTheirMaterialOnItsSubmodels) {
    // The second number of each constant is the key of its track in the skeleton below. Key 0x99
    // has no track, and its constant must still be bound, with zeros.
    const XGeometry geometry = TwoKinds({
        {0x2, 0x10, "mdlScalar"},  // on its loop over the model clock
        {0x4, 0x11, "mdlColour"},
        {0x7, 0x12, "mdlByte"},  // at the main sequence's time
        {0x0, 0x13, "mdlFour"},
        {0x0, 0x99, "mdlNoTrack"},
    });
    XSkeleton skeleton = Pointed();
    skeleton.colours = {{0x11, {0}, {0x80FF4000u}}};
    skeleton.scalars = {{0x10, {0, 100000}, Floats({1.0f, 3.0f})}};
    skeleton.bytes = {{0x12, {0, 100000}, {0, 200}}};
    skeleton.vec4s = {{0x13, {0}, Floats({1.0f, 2.0f, 3.0f, 4.0f})}};
    HModel model = Make(0x2800, geometry, skeleton);
    ASSERT_TRUE(ModelIsValid(model));
    // Moves the model clock, on which the looping scalar runs, separately from the model's own
    // play time.
    ModelUpdate(0.25f);
    Frame(model, 1);
    Frame(model, 49999);
    // Both times are read back rather than assumed. The frames add up to about 50000 of the
    // sequence's 100000 ticks, so t is about a half, while loop is the clock's place in its own
    // cycle.
    const float t = float(Obj(model)->m_playTime) / 100000.0f;
    const float loop = float(ModelGetClock() % 100000) / 100000.0f;
    ASSERT_GT(t, 0.1f);
    // If the two times were equal, a constant evaluated on the wrong one would still pass.
    ASSERT_NE(t, loop);
    // Linear between the keys 1 and 3: a loop position of 0.25 gives 1.5.
    const float scalar = 1.0f + loop * 2.0f;
    // The interpolated byte is cut to a whole number before scaling: t of 0.5 gives 100, then 100
    // / 255, about 0.392.
    const float byte = float(int32_t(t * 200.0f)) / 255.0f;
    // A single value fills all four components. The packed colour 0x80FF4000 is in the order
    // alpha, red, green, blue, but the constant wants red first and alpha last, hence 0xFF, 0x40,
    // 0x00, 0x80 over 255.
    const struct {
        const char* name;
        std::array<float, 4> value;
    } cases[] = {
        {"mdlScalar", {scalar, scalar, scalar, scalar}},
        {"mdlColour", {1.0f, 0x40 / 255.0f, 0.0f, 0x80 / 255.0f}},
        {"mdlByte", {byte, byte, byte, byte}},
        {"mdlFour", {1.0f, 2.0f, 3.0f, 4.0f}},
        {"mdlNoTrack", {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Param(model, 0, c.name), nullptr) << c.name;  // a layered material binds none
        for (uint32_t submodel : {1u, 2u}) {
            const float* value = Param(model, submodel, c.name);
            // Stops the test here, as the loop below reads through the pointer.
            ASSERT_NE(value, nullptr) << c.name << " " << submodel;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(value[k], c.value[k], 1e-5f) << c.name << " " << submodel << " " << k;
        }
    }
}

}  // namespace

}  // namespace ModelFxTest_cpp
