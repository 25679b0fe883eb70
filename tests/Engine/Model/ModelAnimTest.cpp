// The model clock, levels of detail, the pose and the per-frame path of drawn models.
#include <cmath>
#include <cstring>
#include <random>

#include "Engine/Gr/GrMatrix.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelKey.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelViewStack.h"
#include "Engine/Gr/GrMat.h"
#include "ModelFixture.h"
#include "fakes/FakeTextureData.h"

namespace ModelAnimTest_cpp {

namespace {

using namespace ModelTest;

// Builds small geometries and skeletons in memory, creates models from them and steps the models
// frame by frame, comparing matrices, visibility, alpha and link counts with values worked out by
// hand. Two kinds of time run here: the ticks given to a frame move that model's sequence, while
// ModelUpdate moves the clock shared by all models, which drives the purge and the fade. The
// camera view and the level of detail switch are shared as well, so a test that changes them has
// to put them back.
class ModelAnimTest : public ModelObjTest {
protected:
    // The view belongs to no single model, so a camera moved by one test would change the levels
    // chosen in the next. It goes back to the origin before the base fixture cleans up.
    void TearDown() override {
        ModelViewSet({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
        ModelObjTest::TearDown();
    }
    // One frame of the model with a render list; how many renderer models it appended.
    uint32_t Frame(HModel model, int32_t ticks, uint32_t flags = 0) {
        TArray<HGrModel> list;
        ModelAnimateModel(Obj(model), ticks, &list, flags);
        return list.Count();
    }
    static const GrMatrix& Slot(HModel model, uint32_t slot) { return *IGrModelGetWorldMatrix(Gr(model), slot); }
    static void ExpectRows(const GrMatrix& m, const float (&rows)[3][4]) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(m.m[r][c], rows[r][c], 1e-4f) << "row " << r << " column " << c;
    }
    // A geometry of one geoset per slot.
    static XGeometry Parts(uint32_t slots) {
        XGeometry g;
        g.geosets.resize(slots);
        for (uint32_t i = 0; i < slots; ++i)
            g.geosets[i].node = i;
        return g;
    }
    // A node moving by (10, 0, 0) over its sequence of one second.
    static XSkeleton::Node Moving() {
        XSkeleton::Node n;
        n.tTimes = {0, 100000};
        n.t = {{0, 0, 0}, {10, 0, 0}};
        return n;
    }
};

// A second has 100000 ticks, so 0.000005 s is half a tick and is lost. The negative step shows
// truncation towards zero, as rounding down would give -1.
TEST_F(ModelAnimTest, TheClockTruncatesTicksAndThePurgeRunsAtTenSecondsOfModelTime) {
    const struct {
        float seconds;
        int64_t ticks;
    } steps[] = {{0.000005f, 0}, {1.0f, 100000}, {-0.000005f, 0}};
    for (const auto& step : steps) {
        const int64_t before = ModelGetClock();
        ModelUpdate(step.seconds);
        EXPECT_EQ(ModelGetClock() - before, step.ticks) << step.seconds;
    }

    const std::u16string name = Expanded(0xA00, Parts(1).Chunk(), XSkeleton{}.Chunk());
    Drop(Create(name));
    ASSERT_EQ(ModelGetUnusedCount(), 2u);
    s_tick += 5000;  // past the records' grace time
    // The purge is timed on the model clock, so the clock starts again from zero here to make the
    // ten seconds count from a known point.
    ModelAnimResetClock();
    // The float just above 9.99999 is taken so that truncation yields 999999 ticks, one short of
    // the 1000000 that make ten seconds. The single tick added afterwards reaches the limit and
    // releases both unused records.
    const float justUnder = std::nextafter(9.99999f, 10.0f);
    ASSERT_EQ(ModelSecondsToTicks(justUnder), 999999);
    ModelUpdate(justUnder);
    EXPECT_EQ(ModelGetUnusedCount(), 2u);
    ASSERT_EQ(ModelSecondsToTicks(0.00001f), 1);
    ModelUpdate(0.00001f);
    EXPECT_EQ(ModelGetUnusedCount(), 0u);
}

TEST_F(ModelAnimTest, TheCameraMetricChoosesTheLevelOfDetail) {
    XGeometry geometry = Parts(2);
    geometry.geosets[1].partFlags = 0x1;  // dropped at the lowest level
    HModel model = Create(Expanded(0xA01, geometry.Chunk(), XSkeleton{}.Chunk()));
    ASSERT_TRUE(ModelIsValid(model));
    // A cylinder of radius 36 and height 72: the metric is the squared distance.
    const struct {
        float distance;
        uint32_t level;
    } cases[] = {{499.0f, 1}, {500.0f, 2}, {1249.0f, 2}, {1250.0f, 4}, {400.0f, 1}};
    // The farther level begins exactly at its limit: 500 already gives level 2 and 1250 gives
    // level 4, squared 250000 and 1562500. The closing case at 400 shows that the level also comes
    // back. Geoset 1 disappears only at level 4.
    for (const auto& c : cases) {
        ModelViewSet({0.0f, 1.0f, 0.0f}, {0.0f, c.distance, 0.0f});
        Frame(model, 0);
        EXPECT_EQ(Obj(model)->m_flags2 & MODEL_FLAG2_LOD_MASK, c.level) << c.distance;
        EXPECT_EQ(Gr(model)->m_submodel[1].visible, c.level != 4 ? 1u : 0u) << c.distance;
        EXPECT_EQ(Gr(model)->m_submodel[0].visible, 1u);
    }
    ModelViewSet({0.0f, 1.0f, 0.0f}, {0.0f, 5000.0f, 0.0f});
    ModelSuppressLod(1);
    Frame(model, 0);
    EXPECT_EQ(Obj(model)->m_flags2 & MODEL_FLAG2_LOD_MASK, 1u);
    ModelSuppressLod(0);
    // The model enters this frame at level 1 although the distance of 5000 calls for 4, as the
    // next frame without the flag confirms.
    Frame(model, 0, 0x2);  // flag 2 keeps the level
    EXPECT_EQ(Obj(model)->m_flags2 & MODEL_FLAG2_LOD_MASK, 1u);
    Frame(model, 0);
    EXPECT_EQ(Obj(model)->m_flags2 & MODEL_FLAG2_LOD_MASK, 4u);
}

TEST_F(ModelAnimTest, TheRootOfADefaultFacingIsATranslation) {
    float r[3][4];
    // The scale of 2 lands on the diagonal and the position in the fourth column, unscaled.
    ModelBuildPlacement({1, 2, 3}, {0, 1, 0}, {0, 0, -1}, 2.0f, r[0], r[1], r[2]);
    const float scaled[3][4] = {{2, 0, 0, 1}, {0, 2, 0, 2}, {0, 0, 2, 3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(r[i][j], scaled[i][j]);

    XSkeleton skeleton;
    skeleton.nodes = {Moving()};
    HModel model = Keep(ModelCreateFromFile(Expanded(0xA02, Parts(1).Chunk(), skeleton.Chunk()).c_str(),
                                            {10.0f, 20.0f, 30.0f}, 0, nullptr));
    Frame(model, 0);
    // At time 0 the node has not moved yet, so its slot shows the bare placement of the model.
    ExpectRows(Slot(model, 0), {{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}});
}

TEST_F(ModelAnimTest, AThreeNodeSkeletonPosesItsSlots) {
    // Node 0 moves by (10, 0, 0); node 1, its child, turns 90 degrees about z about its
    // pivot; node 2, back at node 0's level, grows to three times its size about its pivot.
    XSkeleton skeleton;
    skeleton.nodes.resize(3);
    skeleton.nodes[0] = Moving();
    skeleton.nodes[1].pivot = {0, 0, 10};
    skeleton.nodes[1].rTimes = {0, 100000};
    const float s = std::sqrt(0.5f);
    skeleton.nodes[1].r = {{0, 0, 0, 1}, {0, 0, s, s}};
    skeleton.nodes[2].pivot = {0, 0, 20};
    skeleton.nodes[2].flags = 1;  // pop one level: a sibling of node 1
    skeleton.nodes[2].sTimes = {0, 100000};
    skeleton.nodes[2].s = {{1, 1, 1}, {3, 3, 3}};
    skeleton.seqs = {{1, 0, 100000}};
    HModel model = Keep(ModelCreateFromFile(Expanded(0xA03, Parts(3).Chunk(), skeleton.Chunk()).c_str(),
                                            {100.0f, 0.0f, 0.0f}, 0, nullptr));
    Frame(model, 50000);
    // The expected matrices below are all worked out for the middle of the sequence, so they mean
    // nothing at another time.
    ASSERT_EQ(Obj(model)->m_playTime, 50000);
    ExpectRows(Slot(model, 0), {{1, 0, 0, 105}, {0, 1, 0, 0}, {0, 0, 1, 0}});
    // Half way the rotation is 45 degrees; rows as the quaternion matrix gives them.
    const float h = std::sqrt(0.5f);
    // The slot inherits 100 + 5 = 105 from its parent. Its pivot lies on the z axis, so turning
    // about z adds no translation.
    ExpectRows(Slot(model, 1), {{h, h, 0, 105}, {-h, h, 0, 0}, {0, 0, 1, 0}});
    // Half way from 1 to 3 the scale is 2, and about a pivot at z = 20 a point goes to 2 * (z -
    // 20) + 20 = 2z - 20. The 105 comes from node 0, and none of node 1's rotation is left.
    ExpectRows(Slot(model, 2), {{2, 0, 0, 105}, {0, 2, 0, 0}, {0, 0, 2, -20}});
}

TEST_F(ModelAnimTest, RotatedNodesArePosedToTheBitsOfTheGeneralPath) {
    // A node with rotation keys and nothing between its pose and its pivot is posed in one
    // step; its twin carrying the light bit (with no light to place) takes the general path.
    // Nested, popped, slotless and scaled nodes at random, through the blends near the seam
    // of the loop: every slot of the two models has the same bits at every frame.
    std::mt19937 random(43);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto unit = [&] {
        std::array<float, 4> q{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        const float k = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& c : q)
            c *= k;
        return q;
    };
    XSkeleton plain;
    uint32_t slots = 0;
    for (uint32_t i = 0; i < 24; ++i) {
        XSkeleton::Node n;
        n.pivot = {uniform(-20, 20), uniform(-20, 20), uniform(-20, 20)};
        // The first node has nothing above it to pop, so its flags stay 0.
        n.flags = i ? random() % 3 : 0;  // pop 0 to 2 levels
        if (i % 7 == 3)
            n.flags |= 0x10000000;  // no slot
        else
            ++slots;
        if (i % 4 != 1) {
            n.tTimes = {0, 40000, 100000};
            for (int k = 0; k < 3; ++k)
                n.t.push_back({uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)});
        }
        n.rTimes = i % 2 ? std::vector<int32_t>{0, 100000} : std::vector<int32_t>{0, 25000, 60000, 100000};
        for (size_t k = 0; k < n.rTimes.size(); ++k)
            n.r.push_back(unit());
        if (i % 9 == 5) {
            n.sTimes = {0, 100000};
            n.s = {{1, 1, 1}, {2, 3, 4}};
        }
        plain.nodes.push_back(n);
    }
    plain.seqs = {{1, 0, 100000}};
    // The copy is taken after all random values are drawn, so the twins differ in nothing but the
    // added bit.
    XSkeleton general = plain;
    for (XSkeleton::Node& n : general.nodes)
        n.flags |= 0x4000000;
    HModel a = Keep(ModelCreateFromFile(Expanded(0xA10, Parts(slots).Chunk(), plain.Chunk()).c_str(),
                                        {5.0f, -3.0f, 2.0f}, 0, nullptr));
    HModel b = Keep(ModelCreateFromFile(Expanded(0xA11, Parts(slots).Chunk(), general.Chunk()).c_str(),
                                        {5.0f, -3.0f, 2.0f}, 0, nullptr));
    uint32_t moved = 0;
    // 80 frames of 1667 ticks make 133360, which carries both models past the end of the
    // 100000-tick sequence: frame 60 reaches 100020 and wraps.
    for (int frame = 0; frame < 80; ++frame) {
        Frame(a, 1667);
        Frame(b, 1667);
        ASSERT_EQ(Obj(a)->m_playTime, Obj(b)->m_playTime);
        for (uint32_t slot = 0; slot < slots; ++slot) {
            const GrMatrix& x = Slot(a, slot);
            EXPECT_EQ(std::memcmp(&x, &Slot(b, slot), sizeof(GrMatrix)), 0) << "frame " << frame << " slot " << slot;
            moved += x.m[0][0] != 1.0f;
        }
    }
    // Two models that never moved would also match bit for bit. Of the 24 nodes 3 have no slot,
    // which leaves 21 * 80 = 1680 readings, and more than 840 of them must show a changed first
    // element.
    EXPECT_GT(moved, 80u * slots / 2);
}

TEST_F(ModelAnimTest, TextureTransformsBlendOnlyAtAFullWeight) {
    XSkeleton skeleton;
    skeleton.nodes = {Moving()};
    skeleton.seqs = {{1, 0, 100000}, {2, 0, 100000}};
    XSkeleton::TexTrack track;
    track.tTimes = {0, 100000};
    track.t = {{0, 0, 0}, {1, 0, 0}};
    skeleton.texAnims = {track};
    const std::u16string name = Expanded(0xA04, Parts(1).Chunk(), skeleton.Chunk());
    // Main at 0.25 s; the overlay starts at 0.5 s and is at 0.75 s after the frame.
    const struct {
        float ratio;
        float u;
    } cases[] = {{0.5f, 0.25f - 0.5f}, {1.0f, 0.75f - 0.5f}};
    // At ratio 0.5 the transform is the main sequence's alone, 0.25 - 0.5 = -0.25, where an even
    // mix with the overlay's 0.75 would have given 0. At ratio 1 the overlay replaces it with
    // 0.25. Each case needs a new model so that both sequences start from their own beginning.
    for (const auto& c : cases) {
        HModel model = Create(name);
        ModelBlendSequence(model, 1, 0.5f, 1.0f, 0.0f, 0.0f, c.ratio);
        Frame(model, 25000);
        ASSERT_FALSE(Gr(model)->m_texTransform.empty());
        EXPECT_NEAR(Gr(model)->m_texTransform[0].m[0][3], c.u, 1e-5f) << c.ratio;
        EXPECT_NEAR(Gr(model)->m_texTransform[0].m[1][3], -0.5f, 1e-5f);
    }
}

TEST_F(ModelAnimTest, HidingFlagsHoldForOneFrame) {
    XGeometry geometry = Parts(1);
    geometry.clouds.resize(1);
    HModel model = Create(Expanded(0xA05, geometry.Chunk(), XSkeleton{}.Chunk()));
    const struct {
        uint32_t flag;
        uint32_t submodel;
    } cases[] = {{0x10, 0}, {0x4, 1}};
    // The geoset is submodel 0 and the cloud submodel 1, and each flag must leave the other one
    // visible. The second frame passes no flag, and that alone brings the hidden part back.
    for (const auto& c : cases) {
        Frame(model, 0, c.flag);
        EXPECT_EQ(Gr(model)->m_submodel[c.submodel].visible, 0u) << c.flag;
        EXPECT_EQ(Gr(model)->m_submodel[1 - c.submodel].visible, 1u) << c.flag;
        Frame(model, 0);
        EXPECT_EQ(Gr(model)->m_submodel[c.submodel].visible, 1u) << c.flag;
    }
}

TEST_F(ModelAnimTest, AModelWhoseMaterialsAreLateFadesIn) {
    XSkeleton skeleton;
    skeleton.nodes = {Moving()};
    HModel model = Create(Expanded(0xA06, Parts(1).Chunk(), skeleton.Chunk()));
    // The model's material waits for a texture that is still loading.
    auto* data = new CFakeTextureData;
    HGrTexture texture = HandleCreate(IGrTextureCreateHandleObject(data, true), "HGrTexture", FourCC("grtx"),
                                      nullptr, nullptr);
    const uint32_t op = 0;
    HGrMaterial waiting =
        GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_WAIT_FOR_TEXTURES, 0);
    // The swap puts the waiting material into the model and keeps the model's own handle in the
    // local variable.
    std::swap(Obj(model)->m_materials->mtls[0], waiting);
    ASSERT_FALSE(ModelMaterialsReady(Obj(model)));

    EXPECT_EQ(Frame(model, 0), 0u);
    ModelUpdate(0.2f);
    data->m_ready = true;
    // The fade starts at the first frame that finds the materials ready, so the 0.2 s spent
    // waiting do not count and alpha is still 0. It lasts 0.4 s of the model clock: after 0.2 s
    // alpha is 127.5 cut to 127, then 255, where it stays. At alpha 0 nothing is added to the
    // render list.
    const struct {
        uint32_t alpha;
        uint32_t drawn;
    } frames[] = {{0, 0}, {127, 1}, {255, 1}, {255, 1}};
    for (const auto& f : frames) {
        EXPECT_EQ(Frame(model, 0), f.drawn);
        EXPECT_EQ(Obj(model)->m_alpha, f.alpha);
        ModelUpdate(0.2f);
    }
    // Swapping back comes before the closes, so that the model gets its own material again and the
    // handle closed here is the one this test created.
    std::swap(Obj(model)->m_materials->mtls[0], waiting);
    HandleClose(waiting);
    HandleClose(texture);
}

TEST_F(ModelAnimTest, AOneShotChildIsUnlinkedOnceItsSequenceHasEnded) {
    XSkeleton parentSkel;
    parentSkel.nodes = {Moving()};
    parentSkel.attachIds = {7};
    parentSkel.nodes[0].flags = 1 << 8;  // the attachment point hangs on the node
    parentSkel.seqs = {{1, 0, 100000}};
    HModel parent = Create(Expanded(0xA07, Parts(1).Chunk(), parentSkel.Chunk()));
    XSkeleton childSkel;
    childSkel.nodes = {Moving()};
    childSkel.seqs = {{1, 0, 1000}};
    HModel child = Create(Expanded(0xA08, Parts(1).Chunk(), childSkel.Chunk()));
    ModelLink(parent, 7, child, 1);
    ASSERT_EQ(Obj(parent)->m_linkCount, 1u);
    // The child's sequence lasts 1000 ticks and is advanced through the parent's frames. After 600
    // it is playing, at 1200 it has reached its end but is still linked, and the third frame
    // removes it. The last pose is therefore held for one frame.
    const uint32_t links[] = {1, 1, 0};
    for (uint32_t expected : links) {
        Frame(parent, 600);
        EXPECT_EQ(Obj(parent)->m_linkCount, expected);
    }
}

}  // namespace

namespace {

using namespace ModelTest;

class ModelDeformerTest : public ModelObjTest {};

TEST_F(ModelDeformerTest, ADeformerBlendsItsNodeByItsWeightUntilStoppedOrEnded) {
    // One node moving 0 -> 10 -> 30 over 0, 100000, 200000 ticks; sequence 2 (100000 on)
    // deforms it.
    XSkeleton skeleton;
    skeleton.nodes.resize(1);
    skeleton.nodes[0].tTimes = {0, 100000, 200000};
    skeleton.nodes[0].t = {{0, 0, 0}, {10, 0, 0}, {30, 0, 0}};
    skeleton.seqs = {{1, 0, 100000}, {2, 100000, 200000}};
    skeleton.deformers = {{2, 0, {1}}};
    XGeometry geometry;
    geometry.geosets.resize(1);
    const std::u16string name = Expanded(0xA10, geometry.Chunk(), skeleton.Chunk());
    // The main sequence puts the node at x = 5 and the deformer at x = 20. Weight 0.5 gives 5 +
    // 0.5 * 15 = 12.5, weight 2 is limited to 1, and a weight that is not a number counts as 0.
    const struct {
        float weight;
        float x;  // at main 50000, deformer 150000
    } cases[] = {{0.5f, 12.5f}, {2.0f, 20.0f}, {std::nanf(""), 5.0f}};
    for (const auto& c : cases) {
        HModel model = Create(name);
        ModelStartDeformer(model, 2, c.weight, MODEL_PLAY_ONCE);
        ASSERT_EQ(Obj(model)->m_deformers.size(), 1u);
        TArray<HGrModel> list;
        ModelAnimateModel(Obj(model), 50000, &list, 0);
        EXPECT_FLOAT_EQ(IGrModelGetWorldMatrix(Gr(model), 0)->m[0][3], c.x) << c.weight;
        Drop(model);
    }
    HModel model = Create(name);
    ModelStartDeformer(model, 2, 1.0f, MODEL_PLAY_ONCE);
    // Stopping takes effect at once, with no advance in between, so the same deformer can be
    // started again right away.
    ModelStopDeformer(model, 2);
    EXPECT_TRUE(Obj(model)->m_deformers.empty());
    ModelStartDeformer(model, 2, 1.0f, MODEL_PLAY_ONCE);
    // Held at its end, the deformer reports no change once more and goes.
    const size_t left[] = {1, 1, 0};
    // The deformer's sequence is 100000 ticks long. The first advance leaves it at 60000, the
    // second would reach 120000 and is held at the end, and the third finds nothing left to move
    // and removes it.
    for (size_t expected : left) {
        ModelSeqAdvance(Obj(model), 60000);
        EXPECT_EQ(Obj(model)->m_deformers.size(), expected);
    }
}

}  // namespace

}  // namespace ModelAnimTest_cpp
