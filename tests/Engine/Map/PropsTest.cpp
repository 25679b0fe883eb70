// The props: the object and its lookups, the chunk's import and expansion, collision
// outlines for path building, prop models and their dressing, and the per-frame lists,
// animation and fading (over a recording stand-in of the models).
#include "Engine/Map/Props/PrApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "Base/Rtl/File.h"
#include "Engine/Map/Props/PrData.h"
#include "Engine/Map/PrFixture.h"
#include "Support/Fatal.h"
#include "Support/TempFolder.h"

namespace PropsTest_cpp {

namespace {

using namespace PrTest;

// The tag 0 body of a Bloated chunk (past the header, tag, length and count).
constexpr size_t kRecordsAt = 5 + 1 + 4 + 2;

// Reaches the fields that the public calls do not show and runs a frame the way the tests need it:
// update first, then the main pass.
class PropsTest : public PropsFixture {
protected:
    // Gives the stored prop itself, so its model handle can be inspected without a duplicate that
    // would have to be closed.
    IProps::Prop* Prop(CProps* props, uint32_t i) { return props->props[i]; }
    // Draws one main pass of the listed props at frame.
    MapModelList Frame(CProps* props, const Coord3f& camera, const Coord3f& target, float elapsed, uint32_t frame,
                       float far = 100000.0f) {
        // The update builds the lists that the pass then draws, so the order matters. Callers give
        // a new frame number each time, because a second pass with the same number does not
        // advance the animation again.
        PrUpdate(props, camera, target, far);
        MapModelList models;
        PrRender(props, 0, elapsed, frame, &models, nullptr);
        return models;
    }
};

// ---- The object ----

TEST_F(PropsTest, TheViewDistanceFollowsTheDetailLevelAtCreation) {
    // Level 0 answers like 1 and level 5 like 2, so both ends outside the two distances are
    // covered. The level is set before PrCreate because the distance is taken at creation.
    const struct {
        uint32_t level;
        float distance;
    } cases[] = {{2, 36864.0f}, {1, 21504.0f}, {0, 21504.0f}, {5, 36864.0f}};
    for (const auto& c : cases) {
        PrSetDetailLevel(c.level);
        CProps* props = PrCreate(&m_params);
        EXPECT_EQ(PrGetViewDistance(props), c.distance) << c.level;
        PrDestroy(props);
    }
}

// Follows the same two props from before their models exist to after the first frame. Name and
// model lookups answer null until then, while ids and placements work from the import on.
TEST_F(PropsTest, LookupsAnswerNothingBeforeModelsAndIdsTheChunkNeverListed) {
    PropWriterChunk chunk;
    // Pairs of id and prop index, listed out of ascending order: 700 belongs to prop 1 and 9 to
    // prop 0.
    chunk.ids = {{700, 1}, {9, 0}};
    CProps* props = Import({At(0, 0), At(100, 0, 1, PROP_FLAG_KEEP_DISTANCE)}, chunk);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(PrGetCount(props), 2u);
    EXPECT_EQ(PrFindProp(props, 700), 1);
    EXPECT_EQ(PrFindProp(props, 9), 0);
    // An unknown id gives -1, since 0 is a valid prop index.
    EXPECT_EQ(PrFindProp(props, 8), -1);
    // An id sets flag 0x10 unless the prop has 0x04.
    EXPECT_EQ(Prop(props, 0)->flags, PROP_FLAG_ID);
    EXPECT_EQ(Prop(props, 1)->flags, PROP_FLAG_KEEP_DISTANCE);
    EXPECT_EQ(PrGetPropName(props, 1), nullptr);
    EXPECT_EQ(PrGetPropModel(props, 1), nullptr);
    // Index 2 equals the count, the first index out of range, and is fatal rather than answered
    // with null.
    EXPECT_FATAL(PrGetPropName(props, 2), "index < props->propArray.Count()");

    TArray<PrPlacement> placements;
    PrGetPlacements(props, &placements);
    ASSERT_EQ(placements.Count(), 2u);
    // The placement already has the model name, although PrGetPropName still answers null for the
    // same prop.
    EXPECT_EQ(std::u16string(placements[1].name), u"tree.mdl");
    EXPECT_EQ(placements[1].id, 700u);
    EXPECT_EQ(placements[1].index, 1u);

    Frame(props, {0, -500, -100}, {0, 0, 0}, 0.1f, 1);
    EXPECT_EQ(std::u16string(PrGetPropName(props, 1)), u"tree.mdl");
    HModel model = PrGetPropModel(props, 1);
    EXPECT_NE(model, Prop(props, 1)->model);  // a new handle on the same model
    EXPECT_EQ(model->object, Prop(props, 1)->model->object);
    // The lookup hands over a handle of the caller's own, so the test closes it; the prop keeps
    // its own.
    HandleClose(model);
    PrDestroy(props);
}

TEST_F(PropsTest, BoundsAndModelRayTests) {
    // Radius 100 and height 300. Up is negative z, so the cylinder of a prop at z 0 spans z 0 to
    // -300.
    m_world.files[u"house.mdl"] = Bounds(100.0f, 300.0f);
    // The props stand 5000 apart, so with a far distance of 1000 a frame aimed at one leaves the
    // other without a model.
    CProps* props = Import({At(2500, 0), At(-2500, 0)});
    Frame(props, {2500, -500, -100}, {2500, 0, -100}, 0.1f, 1, 1000.0f);  // only prop 0 is near
    ASSERT_NE(Prop(props, 0)->model, nullptr);
    ASSERT_EQ(Prop(props, 1)->model, nullptr);
    struct Case {
        Coord3f origin, direction;
        float dist;
        bool hit;
        float after;
    };
    // Each case changes one thing about the first. That ray starts 500 south of the centre and
    // meets the cylinder of radius 100 after 400 units, which is why a length of 300 stops short,
    // and x 2700 passes 200 from the axis.
    const Case cases[] = {
        {{2500, -500, -100}, {0, 1, 0}, 1000.0f, true, 400.0f},   // through the cylinder
        {{2500, -500, -100}, {0, 1, 0}, 0.09f, false, 0.09f},     // below 0.1: no test
        {{2500, -500, -100}, {0, 1, 0}, 300.0f, false, 300.0f},   // stops short
        {{2500, -500, -400}, {0, 1, 0}, 1000.0f, false, 1000.0f}, // above the top
        {{2500, -500, 50}, {0, 1, 0}, 1000.0f, false, 1000.0f},   // below the base
        {{2700, -500, -100}, {0, 1, 0}, 1000.0f, false, 1000.0f}, // beside it
    };
    for (const Case& c : cases) {
        // The call writes a hit's distance back through the pointer, so each case works on a copy;
        // on a miss the value must stay as it was.
        float dist = c.dist;
        EXPECT_EQ(PrIntersectBounds(props, 0, c.origin, c.direction, &dist), c.hit) << c.origin.x << c.origin.z;
        // One percent of slack, so the hit at 400 may be off by 4.
        EXPECT_NEAR(dist, c.after, c.after * 0.01f);
    }
    // The model test: only props the latest main pass drew.
    m_world.blockers.insert(m_world.models[Prop(props, 0)->model].grModels[0]);
    float dist = 1000.0f;
    EXPECT_TRUE(PrIntersectModels(props, 0, {2500, -500, -100}, {0, 1, 0}, &dist));
    EXPECT_FLOAT_EQ(dist, 500.0f);
    // The hit above halved the distance, so it is set back before the next test. Prop 1 has no
    // model yet and cannot be hit.
    dist = 1000.0f;
    EXPECT_FALSE(PrIntersectModels(props, 1, {2500, -500, -100}, {0, 1, 0}, &dist));
    Frame(props, {-2500, -500, -100}, {-2500, 0, -100}, 0.1f, 2, 1000.0f);  // prop 0 not drawn now
    // Prop 0's renderer model is still among the blockers, so the miss comes from the prop not
    // being drawn in this frame and not from the ray.
    EXPECT_FALSE(PrIntersectModels(props, 0, {2500, -500, -100}, {0, 1, 0}, &dist));
    EXPECT_FLOAT_EQ(dist, 1000.0f);
    PrDestroy(props);
}

// Covers both queries before and after the models exist. Without a model they fail and also
// overwrite their outputs with 0, so a caller cannot read a stale index, layer or altitude.
TEST_F(PropsTest, RayAndAltitudeGoToTheModelsOfTheMainView) {
    CProps* props = Import({At(0, 0), At(200, 0, 1), At(400, 0, 2)});
    // Starts at 5 so that the 0 after the failed query is seen to be written.
    float altitude = 5.0f;
    EXPECT_FALSE(PrQueryAltitude(props, 0, 0, {0, 0, 10}, 7.0f, &altitude));  // no model yet
    EXPECT_EQ(altitude, 0.0f);
    // Starts at 9 for the same reason: the miss must reset both to 0.
    uint32_t index = 9, layer = 9;
    float dist = 25000.0f;
    EXPECT_FALSE(PrIntersectRay(props, {0, 0, -100}, {0, 0, 1}, &dist, &index, &layer));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(layer, 0u);
    Frame(props, {0, -500, -100}, {0, 0, 0}, 0.1f, 1);
    m_world.Take();
    EXPECT_TRUE(PrQueryAltitude(props, 0, 1, {0, 0, 10}, 7.0f, &altitude));
    EXPECT_EQ(altitude, 8.0f);  // layer 1 here is the model's layer 2
    EXPECT_EQ(m_world.Take(), std::vector<std::string>{"altitude house.mdl layer 2 height 7"});
    // Prop 1 is hit at 30 and prop 2 at 20. A search that stopped at the first hit in index order
    // would answer 1.
    m_world.rayLayers[Prop(props, 1)->model] = 3;
    m_world.rayLayers[Prop(props, 2)->model] = 2;
    EXPECT_TRUE(PrIntersectRay(props, {0, 0, -100}, {0, 0, 1}, &dist, &index, &layer));
    EXPECT_EQ(index, 2u);  // the nearer hit shortened the distance
    // The hit's layer comes back as the model gave it, with no shift like the one in the altitude
    // query.
    EXPECT_EQ(layer, 2u);
    EXPECT_EQ(dist, 20.0f);
    PrDestroy(props);
}

// Works on two props of one model file, first through the adjustments and then through the
// painters. In both, equal settings share one entry, and the texture is touched only when a prop's
// setting really changes.
TEST_F(PropsTest, AdjustmentsAndPaintersAreSharedAndReappliedOnlyOnChange) {
    // Only blit texture 2 exists, so the resets below name slot 2 and the painter is called with
    // 1.
    m_world.files[u"house.mdl"].blit2 = true;
    CProps* props = Import({At(0, 0), At(200, 0)});
    const float a[5] = {3, 1, 1, 1, 1}, b[5] = {4, 1, 1, 1, 1};
    PrSetPropAdjust(props, 0, a);
    PrSetPropAdjust(props, 1, b);
    // Prop 1 moves from b back to a, and must end up with the same entry as prop 0 rather than a
    // copy.
    PrSetPropAdjust(props, 1, a);
    EXPECT_EQ(Prop(props, 0)->adjust, Prop(props, 1)->adjust);
    // Two different sets were given, so the table holds one entry besides a and b; the repeated a
    // added none.
    EXPECT_EQ(props->adjusts.size(), 3u);
    Frame(props, {0, -500, -100}, {0, 0, 0}, 0.1f, 1);
    // Drops the calls of model creation, so the next Take shows only what the setters do.
    m_world.Take();
    PrSetPropAdjust(props, 0, a);  // already the prop's
    EXPECT_TRUE(m_world.Take().empty());
    PrSetPropAdjust(props, 0, b);
    // The reset comes before the adjustment, so b is not laid on top of a. The 4 is the first
    // value of b.
    EXPECT_EQ(m_world.Take(), (std::vector<std::string>{"reset house.mdl 2", "adjust 4"}));

    // The painters are lambdas without captures, so they can reach the result only through a
    // static. It is cleared because it outlives one run of the test.
    static std::vector<uint32_t> painted;
    painted.clear();
    PrSetPropBlitCallback(props, 0, 77, [](HGrTexture, uint32_t value, uint32_t slot) {
        painted.push_back(value * 10 + slot);
    });
    // Value 77 already has a painter, so this one is never called; it would have added a 0 to the
    // list.
    PrSetPropBlitCallback(props, 1, 77, [](HGrTexture, uint32_t, uint32_t) { painted.push_back(0); });
    // 77 x 10 + 1 = 771, once for each prop.
    EXPECT_EQ(painted, (std::vector<uint32_t>{771, 771}));  // the first painter of the value
    // Value 0 takes the painter away again.
    PrSetPropBlitCallback(props, 1, 0, nullptr);
    EXPECT_EQ(Prop(props, 1)->painter, 0u);
    PrDestroy(props);
}

// Both settings are given before any model exists, so they can only be applied when the first
// frame makes it. The painter then runs and the adjustment is left out.
TEST_F(PropsTest, APainterWinsOverAnAdjustmentWhenTheModelIsMade) {
    m_world.files[u"house.mdl"].blit1 = true;  // no blit texture 2: slot 1, flag 0
    CProps* props = Import({At(0, 0)});
    // Starts at 9, so the 0 expected below proves that the painter ran.
    static uint32_t paintedSlot = 9;
    const float a[5] = {3, 1, 1, 1, 1};
    PrSetPropAdjust(props, 0, a);
    PrSetPropBlitCallback(props, 0, 5, [](HGrTexture, uint32_t, uint32_t slot) { paintedSlot = slot; });
    Frame(props, {0, -500, -100}, {0, 0, 0}, 0.1f, 1);
    const std::vector<std::string> calls = m_world.Take();
    EXPECT_EQ(paintedSlot, 0u);
    // Slot 1 is reset for the painter, although the painter itself is told 0 for that texture.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "reset house.mdl 1"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "adjust 3"), calls.end());
    PrDestroy(props);
}

TEST_F(PropsTest, VisModesCycleThroughTheDebugDisplays) {
    // Prop 0 has neither flag, prop 1 has no collision and prop 2 no sight, so each display that
    // depends on flags picks a different set: mode 0 leaves out prop 1, mode 1 leaves out prop 2,
    // and mode 2 keeps only prop 0.
    CProps* props = Import({At(0, 0), At(200, 0, 1, PROP_FLAG_NO_COLLISION), At(400, 0, 2, PROP_FLAG_NO_SIGHT)});
    Frame(props, {0, -500, -100}, {0, 0, 0}, 0.1f, 1);
    m_world.Take();
    // The mode starts at 6, the plain display, so the first cycle wraps to 0.
    EXPECT_EQ(PrGetVisMode(props), 6u);
    // Per mode, the calls for the three props.
    const std::vector<std::vector<std::string>> expected = {
        {"effect house.mdl 2", "effect tree.mdl 0", "effect wall.mdl 2"},
        {"effect house.mdl 1", "effect tree.mdl 1", "effect wall.mdl 0"},
        {"effect house.mdl 3", "effect tree.mdl 0", "effect wall.mdl 0"},
        {"effect house.mdl 9", "effect tree.mdl 9", "effect wall.mdl 9"},
        {"effect house.mdl 10", "effect tree.mdl 10", "effect wall.mdl 10"},
        {"effect house.mdl 0", "texdebug house.mdl 2", "effect tree.mdl 0", "texdebug tree.mdl 2",
         "effect wall.mdl 0", "texdebug wall.mdl 2"},
        {"texdebug house.mdl 0", "effect house.mdl 0", "texdebug tree.mdl 0", "effect tree.mdl 0",
         "texdebug wall.mdl 0", "effect wall.mdl 0"},
    };
    // Seven steps go once round and end at 6 again. Mode 5 clears the effects before it turns the
    // texture display on, and mode 6 turns that display off again, so nothing is left over from
    // earlier modes.
    for (uint32_t mode = 0; mode <= 6; ++mode) {
        PrCycleVisMode(props);
        EXPECT_EQ(PrGetVisMode(props), mode);
        EXPECT_EQ(m_world.Take(), expected[mode]) << mode;
    }
    // 7 is past the last mode and is reachable only by writing the field directly.
    props->visMode = 7;
    EXPECT_FATAL(PrCycleVisMode(props), "No valid case for switch variable 'props->visMode'");
    PrDestroy(props);
}

// ---- The chunk ----

TEST_F(PropsTest, ImportReadsEveryTagAndKeepsPathDataOnlyWhenAsked) {
    // Prop 0 uses name 2 and prop 1 name 1; prop 1 is global and so must be the one entry of the
    // globals list.
    std::vector<PropWriterBloated> list = {At(100, 200, 2), At(300, 400, 1, PROP_FLAG_GLOBAL)};
    // Two points for prop 0 and one for prop 1. They are stored in one shared array, so prop 1's
    // first point is at index 2 and has x 5.
    list[0].points = {{1, 2}, {3, 4}};
    list[1].points = {{5, 6}};
    PropWriterChunk chunk;
    chunk.version = 18;
    chunk.withTextures = true;
    // Pairs of prop index and name index. A name index past the names only leaves the texture
    // empty, whereas a prop index past the props makes the import refuse the chunk.
    chunk.textures = {{1, 0}, {0, 9}};  // name 9 does not exist: no texture
    const std::vector<PropWriterPathVertex> vertices = {{1, 2, 3, 0, 2, 0, 0}};
    const std::vector<std::vector<uint8_t>> chunks = {
        PropWriterBloat(list, vertices, {0, 1}, {{7, 8}, {9, 10}}, chunk),
        PropWriterBloat({}, {}, {}, {}, {}),
    };
    // The same chunk is read with and without path data. Props, own points and textures must come
    // out alike; only the planes, path vertices and portals depend on keep.
    for (uint32_t keep : {0u, 1u}) {
        CProps* props = PrImport(&m_params, uint32_t(chunks[0].size()), chunks[0].data(), m_names.data(), keep);
        ASSERT_NE(props, nullptr);
        // Starts at 9, so the 0 expected without path data is seen to be written.
        uint32_t planes = 9;
        PrGetPathSegmentCount(props, &planes);
        TArray<PrPathVertex> got;
        TArray<Coord2f> portals;
        PrGetPathPoints(props, &got, &portals);
        EXPECT_EQ(planes, keep ? 2u : 0u);
        EXPECT_EQ(got.Count(), keep ? 1u : 0u);
        EXPECT_EQ(portals.Count(), keep ? 2u : 0u);
        EXPECT_EQ(Prop(props, 1)->texture, u"house.mdl");
        EXPECT_EQ(Prop(props, 0)->texture, u"");
        EXPECT_EQ(Prop(props, 1)->firstPoint, 2u);
        EXPECT_EQ(props->vertices.size(), 3u);
        EXPECT_EQ(props->vertices[2].x, 5.0f);
        EXPECT_EQ(props->globals.size(), 1u);
        PrDestroy(props);
    }
    // A chunk with no props is valid and gives an object with a count of 0, not null.
    CProps* empty = PrImport(&m_params, uint32_t(chunks[1].size()), chunks[1].data(), m_names.data(), 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(PrGetCount(empty), 0u);
    PrDestroy(empty);
}

// First cuts one valid chunk at every length, then damages one value at a time and checks the
// exact message, and last tries no data, a wrong magic and a wrong version.
TEST_F(PropsTest, BadChunksAreRefusedWithoutReadingPastThem) {
    PropWriterChunk chunk;
    chunk.ids = {{5, 0}};
    chunk.withTextures = true;
    chunk.textures = {{0, 1}};
    PropWriterBloated prop = At(1, 2);
    prop.points = {{1, 1}};
    // Holds a prop with a point of its own, path data, an id and a texture, so the cuts land in
    // many kinds of record.
    const std::vector<uint8_t> good = PropWriterBloat({prop}, {{1, 2, 3, 0, 0, 0, 0}}, {0}, {}, chunk);
    // Every cut is refused.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        // A copy of just this length puts the end of the buffer at the cut, instead of leaving the
        // remaining bytes readable behind it.
        std::vector<uint8_t> part(good.begin(), good.begin() + cut);
        CProps* props = PrImport(&m_params, uint32_t(part.size()), part.data(), m_names.data(), 1);
        EXPECT_EQ(props, nullptr) << cut;
        // Reached only when the check above has failed; it keeps a wrongly accepted chunk from
        // leaking.
        if (props)
            PrDestroy(props);
    }
    // Drops the messages of the cuts, since each case below expects exactly one line.
    m_log.TakeAll();
    // A NaN is false in every ordered comparison, so a range check that only looks for values too
    // small or too large would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* line;
    };
    PropWriterChunk pastIds, pastTextures;
    // With one prop, index 1 is the first one past the end.
    pastIds.ids = {{5, 1}};
    pastTextures.withTextures = true;
    pastTextures.textures = {{3, 0}};
    // Builds a chunk from one valid prop with a single change, so the error can only come from
    // that change.
    auto with = [&](auto change) {
        PropWriterBloated p = At(1, 2);
        change(&p);
        return PropWriterBloat({p}, {}, {}, {}, {});
    };
    // The number in the message depends on the case: the prop index of the pair for ids and
    // textures (1 and 3), the index of the faulty prop for vectors and scales (0), and the name
    // index for names (3). Scales of 0 and 10000 are both refused.
    const Case cases[] = {
        {"id index", PropWriterBloat({At(1, 2)}, {}, {}, {}, pastIds), "PrImport: id of a prop index past the props (1)"},
        {"texture index", PropWriterBloat({At(1, 2)}, {}, {}, {}, pastTextures),
         "PrImport: texture of a prop index past the props (3)"},
        {"scale 0", with([](PropWriterBloated* p) { p->scale = 0.0f; }),
         "PrImport: prop with a bad position, vector, scale or radius (0)"},
        {"scale 10000", with([](PropWriterBloated* p) { p->scale = 10000.0f; }),
         "PrImport: prop with a bad position, vector, scale or radius (0)"},
        {"nan up", with([&](PropWriterBloated* p) { p->up[1] = nan; }),
         "PrImport: prop with a bad position, vector, scale or radius (0)"},
        {"name", with([](PropWriterBloated* p) { p->name = 3; }), "PrImport: name index past the names (3)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrImport(&m_params, uint32_t(c.bytes.size()), c.bytes.data(), m_names.data(), 0), nullptr) << c.what;
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{c.line}) << c.what;
    }
    EXPECT_EQ(PrImport(&m_params, 0, nullptr, m_names.data(), 0), nullptr);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"PrImport: no chunk data"});
    // Byte 0 belongs to the magic and byte 4 is the version; 16 is refused here, while the import
    // test above reads version 18.
    std::vector<uint8_t> badMagic = good, badVersion = good;
    badMagic[0] ^= 1;
    badVersion[4] = 16;
    for (const auto* bytes : {&badMagic, &badVersion})
        EXPECT_EQ(PrImport(&m_params, uint32_t(bytes->size()), bytes->data(), m_names.data(), 0), nullptr);
}

// Expands a stripped chunk, imports the result and checks the values in the props themselves, so a
// mistake in either step shows. Cut chunks and bad indices follow, which must fail in the
// expansion already.
TEST_F(PropsTest, ExpansionPlacesScalesAndOrientsTheStrippedProps) {
    std::vector<PropWriterStripped> list(3);
    // Prop 0 tests name, placement and points, prop 1 the smallest scale with a turn about x, and
    // prop 2 the largest scale with a turn about z.
    list[0].name = 1;
    list[0].position = {100.5f, 200.25f, -7.0f};
    list[0].points = {{-3, 5}, {10, 0}};
    list[0].flags = 0x81;
    list[1].scale = 0;
    list[1].angles = {64, 0, 0};
    list[2].scale = 255;
    list[2].angles = {0, 0, 64};
    PropWriterChunk chunk;
    chunk.version = 18;
    chunk.ids = {{3, 2}};
    const std::vector<uint8_t> stripped = PropWriterStrip(list, chunk);
    TArray<uint8_t> out, again;
    ASSERT_TRUE(PrBloat(uint32_t(stripped.size()), stripped.data(), m_names.data(), nullptr, &out));
    // Expanding twice and comparing the bytes shows that each output byte is really written and
    // none holds leftover memory.
    ASSERT_TRUE(PrBloat(uint32_t(stripped.size()), stripped.data(), m_names.data(), nullptr, &again));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), std::vector<uint8_t>(again.begin(), again.end()));
    // The output has the written version, whatever version the input had.
    EXPECT_EQ(out[4], PROPS_VERSION_WRITTEN);
    // Without a tag 6 none is written: the end record follows the ids.
    EXPECT_EQ(out[out.Count() - 5], 255);
    // Counted back from the end: 5 bytes of end record, 4 for the one id, and 7 for the tag,
    // length and count before it. The tag of the ids record is therefore 16 bytes from the end.
    EXPECT_EQ(out[out.Count() - 5 - 4 - 1 - 2 - 4], 4);

    CProps* props = PrImport(&m_params, out.Count(), out.Ptr(), m_names.data(), 1);
    ASSERT_NE(props, nullptr);
    const IProps::Prop* p0 = Prop(props, 0);
    EXPECT_EQ(p0->scale, 1.00390625f);
    EXPECT_EQ(Prop(props, 1)->scale, 0.0078125f);
    EXPECT_EQ(Prop(props, 2)->scale, 1.992218017578125f);
    EXPECT_EQ(p0->flags, 0x81u);
    // With no angles set, forward is +y and up is -z.
    EXPECT_EQ(p0->forward.x, 0.0f);
    EXPECT_EQ(p0->forward.y, 1.0f);
    EXPECT_EQ(p0->forward.z, 0.0f);
    EXPECT_EQ(p0->up.x, 0.0f);
    EXPECT_EQ(p0->up.y, 0.0f);
    EXPECT_EQ(p0->up.z, -1.0f);
    // A quarter turn about x tips forward down and up toward -y; about z turns forward to +x.
    EXPECT_NEAR(Prop(props, 1)->forward.z, -1.0f, 1e-6f);
    EXPECT_NEAR(Prop(props, 1)->up.y, -1.0f, 1e-6f);
    EXPECT_NEAR(Prop(props, 2)->forward.x, 1.0f, 1e-6f);
    ASSERT_EQ(props->vertices.size(), 2u);
    // Points are offsets from the prop and are not scaled: 100.5 - 3 = 97.5 and 200.25 + 5 =
    // 205.25.
    EXPECT_EQ(props->vertices[0].x, 97.5f);
    EXPECT_EQ(props->vertices[0].y, 205.25f);
    EXPECT_EQ(props->vertices[1].x, 110.5f);
    // The own points become ground path vertices, the last ending the outline.
    TArray<PrPathVertex> vertices;
    TArray<Coord2f> portals;
    PrGetPathPoints(props, &vertices, &portals);
    ASSERT_EQ(vertices.Count(), 2u);
    EXPECT_EQ(vertices[0].flags, 0u);
    EXPECT_EQ(vertices[1].flags, 2u);
    // The id 3 was given to prop index 2 and must survive both steps.
    EXPECT_EQ(PrFindProp(props, 3), 2);
    PrDestroy(props);

    // An empty chunk expands to an empty one; a cut one fails.
    const std::vector<uint8_t> none = PropWriterStrip({}, {});
    TArray<uint8_t> empty;
    // No names are needed, because no prop looks one up.
    ASSERT_TRUE(PrBloat(uint32_t(none.size()), none.data(), nullptr, nullptr, &empty));
    props = PrImport(&m_params, empty.Count(), empty.Ptr(), nullptr, 0);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(PrGetCount(props), 0u);
    PrDestroy(props);
    for (size_t cut = 1; cut < stripped.size(); ++cut) {
        TArray<uint8_t> partial;
        EXPECT_FALSE(PrBloat(uint32_t(cut), stripped.data(), m_names.data(), nullptr, &partial)) << cut;
    }
    // There are three names, so index 3 is the first one past the end.
    list[0].name = 3;
    const std::vector<uint8_t> badName = PropWriterStrip(list, {});
    EXPECT_FALSE(PrBloat(uint32_t(badName.size()), badName.data(), m_names.data(), nullptr, &empty));
    // Ids and textures of props past the count fail the expansion as they would the import.
    list[0].name = 0;
    PropWriterChunk pastIds, pastTextures;
    // Likewise index 3 with three props, once as the target of an id and once of a texture.
    pastIds.ids = {{3, 3}};
    pastTextures.withTextures = true;
    pastTextures.textures = {{3, 0}};
    for (const PropWriterChunk* bad : {&pastIds, &pastTextures}) {
        const std::vector<uint8_t> bytes = PropWriterStrip(list, *bad);
        EXPECT_FALSE(PrBloat(uint32_t(bytes.size()), bytes.data(), m_names.data(), nullptr, &empty));
    }
    EXPECT_FALSE(PrBloat(0, nullptr, m_names.data(), nullptr, &empty));
}

// ---- Collision outlines ----

class PropsOutlineTest : public PropsTest {
protected:
    // Builds the outlines of Bloated props.
    bool Build(const std::vector<PropWriterBloated>& list) {
        // Writes a whole chunk and cuts the records out of it, because the collision builder takes
        // bare records.
        std::vector<uint8_t> bytes = PropWriterBloat(list, {}, {}, {}, {});
        uint32_t length;
        // The length follows the 5 byte header and the 1 byte tag. It includes the 2 byte count,
        // hence the 2 taken off below.
        std::memcpy(&length, &bytes[6], 4);
        m_records.assign(bytes.begin() + kRecordsAt, bytes.begin() + kRecordsAt + length - 2);
        // Some tests build several times, and each result must stand alone.
        m_vertices.clear(), m_planes.clear(), m_portals.clear();
        return PrBuildCollision(uint32_t(list.size()), uint32_t(m_records.size()), m_records.data(), m_names.data(),
                                nullptr, &m_vertices, &m_planes, &m_portals);
    }
    // Records differ in size, so the wanted one is found by walking: byte 47 holds the number of
    // own points and each adds 8 bytes. A first record with two points puts the second 16 bytes
    // further on.
    float Radius(uint32_t record) {
        size_t at = 0;
        for (uint32_t i = 0; i < record; ++i)
            at += PROPS_RECORD_BYTES + 8 * m_records[at + 47];
        float r;
        // The radius at byte 42 need not be aligned for a float, so it is copied out.
        std::memcpy(&r, &m_records[at + 42], 4);
        return r;
    }
    // The radius given stands between two decoys: an entry of kind 1 before it and a second entry
    // of kind 0 after it. Reading 99 or 7 back means that the wrong entry was used.
    void Model(const char16_t* name, const std::vector<ModelWriterCollisionVertex>& v, float radius = 0.0f) {
        m_world.files[name].collision = ModelWriterCollision(v, {{1, 99.0f}, {0, radius}, {0, 7.0f}}, {});
    }
    // Kept after the build, because the builder writes each prop's radius into its record.
    std::vector<uint8_t> m_records;
    std::vector<PrPathVertex> m_vertices;
    std::vector<uint16_t> m_planes;
    std::vector<Coord3f> m_portals;
};

TEST_F(PropsOutlineTest, OutlinesAreSimplifiedPlacedAndRoundedToWholeUnits) {
    Model(u"house.mdl", {
                            {0, 2, 0, 0, 10.4f, -3.6f, 1.0f},  // an outline of its own -> (110, 196)
                            {0, 0, 0, 0, 0.0f, 0.0f, 1.0f},
                            {0, 0, 0, 0, 8.0f, 0.0f, 1.0f},    // on the line to the next: dropped
                            {0, 0, 0, 0, 16.0f, 0.0f, 1.0f},   // the end of the straight run
                            // 2.05 off the line to the next: kept (the length comes from
                            // the table root, which never exceeds the true one, so a
                            // vertex exactly 2.0 off measures a little less and goes)
                            {0, 0, 0, 0, 18.05f, 8.0f, 1.0f},
                            {0, 2, 0, 0, 16.0f, 16.0f, 1.0f},  // ends the outline
                            {0, 0, 0, 0, 16.0f, 16.0f, 1.0f},  // the same point after an end: kept
                            {0, 2, 0, 0, 16.2f, 16.3f, 1.0f},  // rounds onto the previous: merged
                        },
          150.0f);
    // Eight vertices go in and six come out. The one at x 8 lies on a straight run, and the last
    // rounds to (116, 216), where the vertex before it already stands.
    PropWriterBloated prop = At(100, 200);
    ASSERT_TRUE(Build({prop}));
    std::vector<std::array<float, 3>> got;
    for (const PrPathVertex& v : m_vertices)
        got.push_back({v.x, v.y, float(v.flags)});
    const std::vector<std::array<float, 3>> expected = {{110, 196, 2}, {100, 200, 0}, {116, 200, 0},
                                                        {118, 208, 0}, {116, 216, 2}, {116, 216, 0}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(m_vertices[0].z, 1.0f);
    EXPECT_EQ(Radius(0), 150.0f);  // the first entry of kind 0

    // Scale and rotation: forward (1, 0) turns the model's y onto x.
    prop.forward = {1.0f, 0.0f, 0.0f};
    prop.scale = 2.0f;
    ASSERT_TRUE(Build({prop}));
    // The model's (10.4, -3.6) turns to (-3.6, -10.4), is doubled and then placed: 92.8 rounds to
    // 93 and 179.2 to 179.
    EXPECT_EQ(m_vertices[0].x, std::round(2.0f * -3.6f + 100.0f));
    EXPECT_EQ(m_vertices[0].y, std::round(2.0f * -10.4f + 200.0f));
    // The height is scaled as well, from 1 to 2.
    EXPECT_EQ(m_vertices[0].z, 2.0f);
    EXPECT_EQ(Radius(0), 300.0f);

    // Flag 0x01: the model adds nothing, the prop's own points and its radius stay.
    prop.flags = PROP_FLAG_NO_COLLISION;
    prop.points = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    ASSERT_TRUE(Build({prop}));
    ASSERT_EQ(m_vertices.size(), 2u);
    // The last of the own points ends the outline, as in the expansion test.
    EXPECT_EQ(m_vertices[1].flags, 2u);
    // The radius is still read from the model and scaled, although its outlines are left out.
    EXPECT_EQ(Radius(0), 300.0f);
}

// Two models with layers stand on either side of one without collision. Layers and portals are
// numbered within a model, so the second model's numbers must be moved past the first's.
TEST_F(PropsOutlineTest, LayersBecomePlanesAndPortalsAreNumberedAcrossProps) {
    // Three layers, portals 1 and 2.
    Model(u"house.mdl", {{0, 0, 2, 3, 0, 0, 0}, {0, 2, 0, 0, 10, 0, 0}, {3, 2, 1, 0, 0, 0, -5}});
    // Two layers, portals 1 to 3; a portal from the ground onto layer 2.
    Model(u"tree.mdl", {{0, 0, 3, 2, 0, 0, 0}, {0, 2, 0, 0, 10, 10, 0}, {1, 0, 1, 0, 0, 0, -9}, {2, 3, 0, 0, 5, 5, -9}});
    // The prop without collision takes no plane or portal numbers.
    ASSERT_TRUE(Build({At(0, 0, 0), At(100, 0, 2), At(1000, 0, 1)}));  // wall.mdl has no collision
    // One entry for the ground, then one per layer holding the index of its prop: three for prop 0
    // and two for prop 2.
    EXPECT_EQ(m_planes, (std::vector<uint16_t>{0, 0, 0, 0, 2, 2}));
    struct Expect {
        float x;
        uint32_t plane, flags;
        uint16_t portal, portalPlane;
    };
    // Ground vertices first, then the layers.
    const std::vector<Expect> expected = {
        {0, 0, 4, 2, 3}, {10, 0, 2, 0, 0}, {1000, 0, 4, 5, 5}, {1010, 0, 2, 0, 0},
        {0, 3, 6, 1, 0}, {1000, 4, 4, 3, 0}, {1005, 5, 3, 0, 0},
    };
    ASSERT_EQ(m_vertices.size(), expected.size());
    // The tree's first vertex shows the shift. Its portal 3 becomes 2 + 3 = 5, after the house's
    // two portals, and its target layer 2 becomes plane 3 + 2 = 5, after the house's three. The
    // ground stays plane 0 for both, and a vertex with a portal gets flag 4.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_vertices[i].x, expected[i].x) << i;
        EXPECT_EQ(m_vertices[i].plane, expected[i].plane) << i;
        EXPECT_EQ(m_vertices[i].flags, expected[i].flags) << i;
        EXPECT_EQ(m_vertices[i].portal, expected[i].portal) << i;
        EXPECT_EQ(m_vertices[i].portalPlane, expected[i].portalPlane) << i;
    }
    // Each ground portal vertex and the vertex after it.
    ASSERT_EQ(m_portals.size(), 4u);
    // One pair per ground portal: x 0 and 10 for the house, 1000 and 1010 for the tree. Portals
    // that start on a layer add no pair.
    EXPECT_EQ(m_portals[0].x, 0.0f);
    EXPECT_EQ(m_portals[1].x, 10.0f);
    EXPECT_EQ(m_portals[2].x, 1000.0f);
    EXPECT_EQ(m_portals[3].x, 1010.0f);
}

// First a model named by a coded id, missing from the archive and then present; after that,
// records that must make the builder fail.
TEST_F(PropsOutlineTest, AMissingCodedModelGivesNoCollisionAndBadRecordsFail) {
    char16_t coded[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x4321, coded);
    m_names = PropWriterNames({coded, u"house.mdl"});
    // The file has collision data, but the id is not in the archive yet, so the empty result shows
    // that the archive is asked first.
    m_world.files[coded].collision = ModelWriterPropCollision();
    // Two props of the same model, so a message per prop would show up as two lines. A missing
    // model still counts as success.
    ASSERT_TRUE(Build({At(0, 0, 0), At(500, 0, 0)}));
    EXPECT_TRUE(m_vertices.empty());
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Prop FileExists: 00004321"});  // once per model
    m_world.archive.insert(0x4321);
    ASSERT_TRUE(Build({At(0, 0, 0)}));
    EXPECT_FALSE(m_vertices.empty());
    EXPECT_EQ(Radius(0), 150.0f);

    // Fills m_records with one valid record, which is then cut short by a byte.
    ASSERT_TRUE(Build({At(0, 0, 1)}));
    m_records.pop_back();
    EXPECT_FALSE(PrBuildCollision(1, uint32_t(m_records.size()), m_records.data(), m_names.data(), nullptr,
                                  &m_vertices, &m_planes, &m_portals));
    // Only two names exist now, so index 2 is past the end.
    EXPECT_FALSE(Build({At(0, 0, 2)}));
    m_names = {0};
    EXPECT_FALSE(Build({At(0, 0, 0)}));
}

// One ground outline and one deck with two portals to the ground. The deck is the only layer, so
// the plane table has the ground's entry and one more.
TEST_F(PropsOutlineTest, TheWritersPropGivesItsDeckPortalsAndRadius) {
    m_world.files[u"house.mdl"].collision = ModelWriterPropCollision();
    ASSERT_TRUE(Build({At(1000, 2000)}));
    EXPECT_EQ(m_planes, (std::vector<uint16_t>{0, 0}));
    // The ground's collinear east vertex goes; the deck's seed point stays.
    ASSERT_EQ(m_vertices.size(), 9u);
    // Vertices 0 to 3 are the ground and 4 to 8 the deck, so the seed point is the last one.
    EXPECT_EQ(m_vertices[8].flags, 1u);
    EXPECT_EQ(m_vertices[8].plane, 1u);
    EXPECT_EQ(m_portals.size(), 4u);
    EXPECT_EQ(Radius(0), 150.0f);
}

TEST(PropsFileTest, TheExpansionReadsTheOutlinesOfTheWritersPropFromItsModelFile) {
    CTempFolder folder;
    const MdlBytes file = ModelWriterPropCollision();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the expansion opens it.
    std::ofstream(folder.SysSub("prop.mdl"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const std::vector<char16_t> names = PropWriterNames({folder.Sub(u"prop.mdl")});
    PropWriterStripped prop;
    prop.position = {1000.0f, 2000.0f, 0.0f};
    const std::vector<uint8_t> stripped = PropWriterStrip({prop, prop}, {});
    TArray<uint8_t> out;
    ASSERT_TRUE(PrBloat(uint32_t(stripped.size()), stripped.data(), names.data(), nullptr, &out));
    MapParams params{{-3072, -3072, 3072, 3072}, 0, {}};
    CProps* props = PrImport(&params, out.Count(), out.Ptr(), names.data(), 1);
    ASSERT_NE(props, nullptr);
    uint32_t planes = 0;
    const uint16_t* table = PrGetPathSegmentCount(props, &planes);
    // The ground, the deck of prop 0 and the deck of prop 1.
    EXPECT_EQ(std::vector<uint16_t>(table, table + planes), (std::vector<uint16_t>{0, 0, 1}));
    TArray<PrPathVertex> vertices;
    TArray<Coord2f> portals;
    PrGetPathPoints(props, &vertices, &portals);
    ASSERT_EQ(vertices.Count(), 18u);  // per prop: four ground, five deck
    // 1000 - 100 x 1.00390625 = 899.6, which rounds to 900.
    EXPECT_EQ(vertices[0].x, 900.0f);  // (-100, -100) placed at scale 1.0039
    EXPECT_EQ(vertices[0].portal, 1u);
    // Ground vertices come first for both props, so index 4 starts the second prop; the first prop
    // used portals 1 and 2.
    EXPECT_EQ(vertices[4].portal, 3u);  // the second prop's portals follow the first's
    EXPECT_EQ(vertices[17].plane, 2u);
    EXPECT_EQ(portals.Count(), 8u);
    // The record radius: scale x the file's collision radius.
    float radius;
    std::memcpy(&radius, out.Ptr() + kRecordsAt + 42, 4);
    EXPECT_EQ(radius, 1.00390625f * 150.0f);
    PrDestroy(props);
}

// ---- Models ----

TEST_F(PropsTest, AModelIsMadeDressedPlacedAndLinkedWhenFirstListed) {
    // The radius of 150 differs from the one the import linked with, so the first frame has to
    // link the prop again.
    m_world.files[u"house.mdl"] = Bounds(150.0f, 10.0f);
    m_world.target = NewHandle("HGrTexture");
    m_world.cubeMap = NewHandle("HGrTexture");
    m_extra = {m_world.target, m_world.cubeMap};
    PropWriterChunk chunk;
    chunk.withTextures = true;
    // Gives prop 0 the texture wall.mdl, which must be loaded before its model is made and passed
    // in slot 3.
    chunk.textures = {{0, 2}};
    chunk.ids = {{1, 1}};
    // Prop 0 in cell column 2 only, prop 1 in column 3.
    CProps* props = Import({At(1300, 700, 0, PROP_FLAG_RENDER_TARGET | PROP_FLAG_MODEL_40, 2.0f),
                            At(2500, 700, 0, PROP_FLAG_CUBE_MAP), At(900, 0, 0, PROP_FLAG_GLOBAL)},
                           chunk);
    // There is no model yet, so the sequence is remembered and played when the model is made; the
    // other props start with sequence 0.
    PrPlaySequence(props, 1, 4, 8);
    uint8_t before[4];
    // Copied out, because the link is looked up again and compared after the frame.
    std::memcpy(before, PartitionGetLink(&props->partition, Prop(props, 0))->m_rect, 4);
    Frame(props, {0, -500, -100}, {0, 0, 0}, 0.1f, 1);
    // The order within a prop is part of the test. Slot 4 is the cube map and slot 5 the render
    // target. Only prop 0, at scale 2, gets a scale call, and only props 1 and 2, one with an id
    // and one global, get an infinite draw distance.
    const std::vector<std::string> expected = {
        "texture wall.mdl", "create house.mdl 1300 flags 64 slots ---3-5", "sequence house.mdl 0 0",
        "effect house.mdl 0", "bounds house.mdl", "position house.mdl 1300", "scale house.mdl 2.000000",
        "group house.mdl 3",
        "create house.mdl 2500 flags 0 slots ----4-", "sequence house.mdl 4 8", "distance house.mdl inf",
        "effect house.mdl 0", "position house.mdl 2500", "group house.mdl 3",
        "create house.mdl 900 flags 0 slots ------", "sequence house.mdl 0 0", "distance house.mdl inf",
        "effect house.mdl 0", "position house.mdl 900", "group house.mdl 3",
    };
    EXPECT_EQ(m_world.Take(), expected);
    // Scale 2 and radius 150 link the circle of 300 (the import used 200).
    PartitionCellRect wide, narrow;
    PartitionGetCellRect(&props->partition, &wide, {1000.0f, 400.0f, 1600.0f, 1000.0f});
    PartitionGetCellRect(&props->partition, &narrow, {1100.0f, 500.0f, 1500.0f, 900.0f});
    // If both circles covered the same columns, the checks below would pass without any new link.
    ASSERT_NE(wide.x1, narrow.x1);
    const CPartitionLink* after = PartitionGetLink(&props->partition, Prop(props, 0));
    EXPECT_EQ(after->m_rect[2], wide.x1);
    EXPECT_EQ(before[2], narrow.x1);
    // The global prop is in neither, before or after.
    EXPECT_EQ(PartitionGetLink(&props->partition, Prop(props, 2))->m_tags.Head(), nullptr);

    // A new render target is put into slot 5 of the flag 0x40 props.
    HGrTexture other = NewHandle("HGrTexture");
    m_extra.push_back(other);
    m_world.target = other;
    MapModelList models;
    // All three models are named house.mdl, so a single line shows that only the prop with flag
    // 0x40 was given the new target.
    PrRender(props, 0, 0.0f, 2, &models, nullptr);
    EXPECT_EQ(m_world.Take(), std::vector<std::string>{"blit house.mdl 5 set"});
    PrDestroy(props);
}

// ---- Frames ----

TEST_F(PropsTest, ListsHoldTheVisiblePropsOnceAndTheGlobalOnesAlways) {
    // Widens the map so that a prop can lie well beyond the far distance of 1000.
    m_params.rect[2] = 30720.0f, m_params.rect[3] = 30720.0f;
    CProps* props = Import({At(-2000, -2000), At(20000, 20000)});
    // The nearer prop is 5000 away on each axis, so both lists stay empty, and the two passes
    // below must cope with that.
    PrUpdate(props, {25000, 25000, -100}, {25000, 26000, -100}, 1000.0f);
    EXPECT_TRUE(props->mainList.empty());
    MapModelList models;
    PrRender(props, 0, 0.1f, 1, &models, nullptr);
    PrRender(props, 1, 0.1f, 1, &models, nullptr);
    EXPECT_EQ(models.Count(), 0u);
    // A prop as wide as several cells is listed once.
    PartitionUpdateCircle(&props->partition, props->props[1], 20000.0f, 20000.0f, 3000.0f);
    // The widened circle of radius 3000 reaches several cells in view, and each of them leads to
    // the same prop.
    PrUpdate(props, {20000, 20000, -100}, {20000, 21000, -100}, 1000.0f);
    EXPECT_EQ(props->mainList, std::vector<IProps::Prop*>{props->props[1]});
    PrDestroy(props);

    props = Import({At(0, 0, 0, PROP_FLAG_GLOBAL), At(0, 0, 1, PROP_FLAG_GLOBAL | PROP_FLAG_RENDER_TARGET)});
    // The global props stand at the origin, far outside the view, and must be in both lists all
    // the same.
    PrUpdate(props, {25000, 25000, -100}, {25000, 26000, -100}, 1000.0f);
    EXPECT_EQ(props->mainList.size(), 2u);
    EXPECT_EQ(props->reflectList.size(), 2u);
    // Reflection first: the main pass of the same frame does not advance them again.
    MapModelList reflection, main, second;
    PrRender(props, 1, 0.5f, 7, &reflection, nullptr);
    PrRender(props, 0, 0.5f, 7, &main, &second);
    // The reflection pass advanced by the full 0.5 s; the main pass of frame 7 found that done and
    // animated by 0.
    EXPECT_EQ(m_world.models[Prop(props, 0)->model].times, (std::vector<float>{0.5f, 0.0f}));
    EXPECT_EQ(reflection.Count(), 2u);
    EXPECT_EQ(main.Count(), 2u);
    // Only the prop with the render target flag also goes into the second list.
    EXPECT_EQ(second.Count(), 1u);
    EXPECT_EQ(second[0], main[1]);
    PrDestroy(props);
}

// Each view's visibility map (level 3: cells of 16 tiles in the window that starts 12 chunks
// of 32 tiles before the eye's) chooses the props of its list.
TEST_F(PropsTest, EachViewsVisibilityMapChoosesItsList) {
    // Cells are 16 x 96 = 1536 units wide and rows count down from the upper y edge. The x values
    // 1000, 5000 and 9000 fall into columns 0, 3 and 5, and y 28000 is 2720 below the edge, in row
    // 1.
    m_params.rect[0] = m_params.rect[1] = 0.0f, m_params.rect[2] = m_params.rect[3] = 30720.0f;
    // Cells (0, 1), (3, 1) and (5, 1).
    CProps* props = Import({At(1000, 28000), At(5000, 28000), At(9000, 28000)});
    const Coord3f eye{1000, 28000, -100};
    // The eye is in chunk 0 on both axes, so the window starts at tile -384.
    const int32_t originX = (int32_t(eye.x / 96.0f) / 32 - 12) * 32;
    const int32_t originY = (int32_t((30720.0f - eye.y) / 96.0f) / 32 - 12) * 32;
    // Sets the bit of a map cell in window coordinates, with two words of 32 columns per row.
    // Column 5 of row 1 becomes window column 29 and row 25, which is bit 29 of word 50.
    auto mark = [&](uint32_t view, int32_t column, int32_t row) {
        const int32_t wx = (16 * column - originX) / 16, wy = (16 * row - originY) / 16;
        m_world.vis[view][size_t(wy) * 2 + size_t(wx) / 32] |= 1u << (wx % 32);
    };
    // All bits start clear, so a prop is listed only through the cells marked below.
    m_world.vis[0].assign(50 * 2, 0);
    m_world.vis[1].assign(50 * 2, 0);
    mark(0, 0, 1), mark(0, 5, 1);
    mark(1, 3, 1), mark(1, 5, 1);
    PrUpdate(props, eye, {1000, 29000, -100}, 100000.0f);
    // Prop 2 is marked in both maps, props 0 and 1 in one each, so swapped or shared maps would
    // show.
    EXPECT_EQ(props->mainList, (std::vector<IProps::Prop*>{Prop(props, 0), Prop(props, 2)}));
    EXPECT_EQ(props->reflectList, (std::vector<IProps::Prop*>{Prop(props, 1), Prop(props, 2)}));
    // One request per view, both for level 3.
    EXPECT_EQ(m_world.visLevels, (std::vector<uint32_t>{3, 3}));
    PrDestroy(props);
}

TEST_F(PropsTest, TheMainPassStepsItsTimeFactorPerProp) {
    std::vector<PropWriterBloated> list;
    // Global props are listed wherever the camera is, and in the order of the chunk, which the
    // factors depend on.
    for (int i = 0; i < 9; ++i)
        list.push_back(At(0, 0, 0, PROP_FLAG_GLOBAL));
    CProps* props = Import(list);
    Frame(props, {0, -500, -100}, {0, 0, -100}, 1.0f, 9);
    // The hundredths go up by 4 and wrap at 7: 1, 5, 2, 6, 3, 0, 4, and then 1 again. Nine props
    // are enough to see the round begin anew. The elapsed time is 1, so the recorded times are the
    // factors themselves.
    const float factors[] = {1.01f, 1.05f, 1.02f, 1.06f, 1.03f, 1.0f, 1.04f, 1.01f, 1.05f};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m_world.models[Prop(props, i)->model].times, std::vector<float>{factors[i]}) << i;
    PrDestroy(props);
}

TEST_F(PropsTest, APropHidingTheTargetFadesAfterItsDelayAndComesBack) {
    m_world.files[u"house.mdl"] = Bounds(100.0f, 50.0f);
    m_world.files[u"tree.mdl"] = Bounds(100.0f, 36.0f);
    // Tall enough to fade, but file flag 0x40 forbids it.
    m_world.files[u"wall.mdl"] = Bounds(100.0f, 50.0f, 0x40);
    CProps* props = Import({At(0, 0, 0), At(0, 0, 1), At(0, 0, 2)});
    const Coord3f camera{0, -500, -100}, target{0, 500, -100};
    // The first frame only makes the models; their renderer models must exist before they can be
    // named as blockers.
    Frame(props, camera, target, 0.1f, 1);
    for (uint32_t i = 0; i < 3; ++i)
        m_world.blockers.insert(m_world.models[Prop(props, i)->model].grModels[0]);
    m_world.Take();
    // Steps of 1/16 s: 24 hold full opacity (1.5 s), then it falls 0.125 a step to 0.2.
    constexpr float kStep = 0.0625f;
    // One opacity per step. The step of 1/16 s is exact in binary, so most values can be compared
    // exactly.
    std::vector<float> seen;
    for (uint32_t frame = 2; frame < 36; ++frame) {
        Frame(props, camera, target, kStep, frame);
        seen.push_back(Prop(props, 0)->opacity);
    }
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(seen[i], 1.0f) << i;
    // Index 24 is the 25th step, the first after the delay has run out.
    EXPECT_EQ(seen[24], 0.875f);
    EXPECT_EQ(seen[29], 0.25f);  // 0.375 s of fading
    EXPECT_EQ(seen[30], 0.2f);   // 0.4375 s
    EXPECT_EQ(seen[33], 0.2f);
    // A prop exactly 36 tall and one whose file never fades stay opaque.
    EXPECT_EQ(Prop(props, 1)->opacity, 1.0f);
    EXPECT_EQ(Prop(props, 2)->opacity, 1.0f);
    std::vector<std::string> calls = m_world.Take();
    // 0.2 x 255 = 51. Sent once, although the prop stays at 0.2 for several frames.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "opacity house.mdl 51"), 1);
    // Six steps from 0.875 to 0.25 and the last to 0.2. Steps without a change send nothing, and
    // the other two props send nothing at all.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.find("opacity") == 0; }), 7);

    // A cinematic: a 0.5 s wait, then back to full within 0.2 s; no fading until it ends.
    PrSetCinematic(props, 0);
    seen.clear();
    for (uint32_t frame = 40; frame < 54; ++frame) {
        Frame(props, camera, target, kStep, frame);
        seen.push_back(Prop(props, 0)->opacity);
    }
    // Eight steps of 1/16 s make up the wait of 0.5 s, so index 7 is the last one still at 0.2.
    EXPECT_EQ(seen[7], 0.2f);
    // The way back takes 0.25 a step: 0.45, 0.7, 0.95, and then it is held at 1.
    EXPECT_FLOAT_EQ(seen[8], 0.45f);
    EXPECT_EQ(seen[11], 1.0f);
    EXPECT_EQ(seen[13], 1.0f);
    // The prop still hides the target, but during the cinematic the delay is not used up and
    // stands at its full value again.
    EXPECT_EQ(Prop(props, 0)->fadeDelay, 1.5f);
    PrSetCinematic(props, 1);
    Frame(props, camera, target, kStep, 60);
    // One step after the cinematic ends, the delay runs again: 1.5 - 0.0625.
    EXPECT_EQ(Prop(props, 0)->fadeDelay, 1.4375f);

    // The camera on its target hides nothing and stops nothing.
    m_log.TakeAll();
    // Camera and target are the same point, so the line between them has no length and no
    // direction. The delay must return to its full value and no error may be logged.
    Frame(props, target, target, kStep, 61);
    EXPECT_EQ(Prop(props, 0)->fadeDelay, 1.5f);
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
    PrDestroy(props);
}

}  // namespace

}  // namespace PropsTest_cpp
