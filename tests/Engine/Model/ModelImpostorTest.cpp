// Impostor bookkeeping on the recording renderer back end: octants and target sets, picture
// sizes, fading and the opacity split, availability, sheet space and rebalancing, and the
// re-render after a device reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelImpostor.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelViewStack.h"
#include "ModelFixture.h"

namespace ModelImpostorTest_cpp {

namespace {

using namespace ModelTest;

class ModelImpostorTest : public ModelObjTest {
protected:
    void TearDown() override {
        ModelObjTest::TearDown();  // the models go, then the impostors' graphics
        if (m_device)
            HandleClose(m_device);
    }
    // A device on the recording back end reporting the capability bits.
    void Device(uint32_t caps) {
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(caps));
    }
    // An impostor-capable file (two parts, skeleton sections 0x2) of a bounding cylinder.
    std::u16string File(uint32_t fileId, std::array<float, 3> cylinder = {36.0f, 72.0f, 0.0f},
                        float impostorDistance = 1000.0f) {
        XGeometry geometry;
        geometry.geosets.resize(2);
        XSkeleton skeleton;
        skeleton.sections = 0x2;
        skeleton.cylinder = cylinder;
        skeleton.impostorDistance = impostorDistance;
        return Expanded(fileId, geometry.Chunk(), skeleton.Chunk());
    }
    HModel Model(const std::u16string& file) {
        HModel model = Create(file, MODEL_FLAG_DRAW_UNREADY);
        EXPECT_NE(Obj(model)->m_impostor, 0u);
        return model;
    }
    static const ImpostorTargetSet* SetOf(HModel model) {
        return ImpostorGetTargetSet(ImpostorGetRecord(Obj(model)->m_impostor)->targetId);
    }
    static void Face(HModel model, Coord3f forward, Coord3f up = {0.0f, 0.0f, -1.0f}) {
        ModelSetPosition(model, Obj(model)->m_position, forward, up);
    }
    // One frame of the model: what it appends and the animate result.
    static uint32_t Frame(HModel model, std::vector<HGrModel>* drawn, uint32_t flags = 0) {
        TArray<HGrModel> list;
        const uint32_t result = ModelAnimateModel(Obj(model), 0, &list, flags);
        drawn->assign(list.begin(), list.end());
        return result;
    }
    static void Camera(const Coord3f& eye) { ModelViewSet({0.0f, 1.0f, 0.0f}, eye); }

    HGrDevice m_device = nullptr;
};

TEST_F(ModelImpostorTest, DirectionsFallIntoOctants) {
    const struct {
        Coord2f direction;
        uint32_t octant;
    } cases[] = {{{-0.9f, 0.4f}, 0}, {{0.4f, 0.9f}, 2}, {{-0.4f, 0.9f}, 1}, {{0.9f, 0.4f}, 3},
                 {{0.9f, -0.4f}, 4}, {{0.4f, -0.9f}, 5}, {{-0.4f, -0.9f}, 6}, {{-0.9f, -0.4f}, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(ImpostorAngleIndex(c.direction), c.octant) << c.direction.x << ", " << c.direction.y;
    // A model facing straight down counts as facing (0, 1).
    HModel model = Model(File(0x2600));
    Face(model, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(SetOf(model)->octant, 4u);
    Face(model, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(SetOf(model)->octant, 2u);
}

TEST_F(ModelImpostorTest, PictureSizesFollowTheBoundingCylinder) {
    const struct {
        std::array<float, 3> cylinder;
        uint32_t width, height;
    } cases[] = {{{40, 80, 0}, 32, 32}, {{100, 30, 0}, 64, 32}, {{20, 200, 0}, 32, 64}, {{50, 80, 0}, 64, 64}};
    uint32_t fileId = 0x2610;
    for (const auto& c : cases) {
        HModel model = Model(File(fileId++, c.cylinder));
        const ImpostorTargetSet* set = SetOf(model);
        for (const ImpostorTarget& t : set->targets) {
            EXPECT_EQ(t.width, c.width) << c.cylinder[0];
            EXPECT_EQ(t.height, c.height) << c.cylinder[0];
        }
        // The window frames the cylinder seen from the distance: wider than tall for a
        // flat one, centred left to right.
        EXPECT_GT(set->far, 0.0f);
        EXPECT_NEAR(set->window[0], -set->window[2], 1e-3f * set->window[2]);
    }
}

TEST_F(ModelImpostorTest, FacingsOfOneOctantShareATargetSet) {
    const std::u16string file = File(0x2620);
    HModel a = Model(file), b = Model(file), c = Model(file);
    Face(a, {0.0f, 1.0f, 0.0f});
    Face(b, {0.3f, 0.95f, 0.0f});
    Face(c, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(SetOf(a), SetOf(b));
    EXPECT_NE(SetOf(a), SetOf(c));
    EXPECT_EQ(SetOf(a)->count, 2u);
    EXPECT_EQ(SetOf(c)->count, 1u);
    EXPECT_EQ(SetOf(c)->octant, 4u);

    // A leaning model: turning within octant 2 keeps the set and the lean; into octant 3
    // it takes another set and a new lean.
    HModel d = Model(file);
    const Coord3f up = {0.6f, 0.0f, -0.8f};
    Face(d, {0.0f, 1.0f, 0.0f}, up);  // the octant of creation: the lean is kept
    ModelQuat before = ImpostorGetRecord(Obj(d)->m_impostor)->q1;
    EXPECT_EQ(before.y, 0.0f);  // made with the default up
    Face(d, {0.95f, 0.3f, 0.0f}, up);
    const ImpostorTargetSet* turned = SetOf(d);
    EXPECT_EQ(turned->octant, 3u);
    EXPECT_NE(turned, SetOf(a));
    EXPECT_NE(turned, SetOf(c));
    before = ImpostorGetRecord(Obj(d)->m_impostor)->q1;
    EXPECT_NE(before.y, 0.0f);
    Face(d, {0.99f, 0.1f, 0.0f}, up);
    EXPECT_EQ(SetOf(d), turned);
    EXPECT_EQ(ImpostorGetRecord(Obj(d)->m_impostor)->q1.y, before.y);
    EXPECT_EQ(SetOf(d)->count, 1u);
    Face(d, {0.0f, 1.0f, 0.0f}, up);
    EXPECT_EQ(SetOf(d), SetOf(a));
    EXPECT_EQ(SetOf(a)->count, 3u);
    // The last model of a set frees it; the next new set reuses it.
    const ImpostorTargetSet* lone = SetOf(c);
    Drop(c);
    Face(d, {1.0f, 0.0f, 0.0f}, up);
    EXPECT_EQ(SetOf(d), lone);
    EXPECT_EQ(lone->count, 1u);
}

TEST_F(ModelImpostorTest, CrossingTheThresholdFadesTheImpostorIn) {
    Device(IMPOSTOR_RENDER_TO_TEXTURE_CAP);
    ImpostorsCreateGraphics();
    ASSERT_TRUE(ImpostorsAvailable());
    HModel model = Model(File(0x2630));
    Camera({0.0f, -500.0f, 0.0f});  // nearer than the impostor distance (1000)
    std::vector<HGrModel> drawn;
    EXPECT_NE(Frame(model, &drawn), 1u);
    EXPECT_EQ(drawn, std::vector<HGrModel>{Obj(model)->m_grModel});
    EXPECT_EQ(ImpostorGetFade(Obj(model)->m_impostor), 0);

    // Beyond it: half way after 75000 ticks the quad and the model share the opacity.
    Camera({0.0f, -5000.0f, 0.0f});
    ModelUpdate(0.75f);
    EXPECT_NE(Frame(model, &drawn), 1u);
    EXPECT_EQ(ImpostorGetFade(Obj(model)->m_impostor), 75000);
    const HGrModel quad = ImpostorGetModel(Obj(model)->m_impostor);
    EXPECT_EQ(drawn, (std::vector<HGrModel>{quad, Obj(model)->m_grModel}));
    EXPECT_EQ(Obj(model)->m_alpha, 128u);
    EXPECT_EQ(IGrModelFromHandle(quad)->m_submodel[0].colour >> 24, 127u);
    const ImpostorTarget& target = SetOf(model)->targets[2];  // seen from the south: octant 2
    EXPECT_EQ(target.status, IMP_STATUS_AVAILABLE);
    EXPECT_EQ(IGrModelFromHandle(quad)->m_submodel[0].material, IGrMaterialFromHandle(target.mtl));
    EXPECT_EQ(target.uses, 1u);

    // Fully faded in: the impostor alone.
    ModelUpdate(0.75f);
    EXPECT_EQ(Frame(model, &drawn), 1u);
    EXPECT_EQ(drawn, std::vector<HGrModel>{quad});
    EXPECT_EQ(ImpostorGetFade(Obj(model)->m_impostor), IMPOSTOR_FADE_FULL);

    // Suppressed impostors: the model draws itself at its own opacity.
    ModelSuppressImpostors(1);
    EXPECT_NE(Frame(model, &drawn), 1u);
    EXPECT_EQ(drawn, std::vector<HGrModel>{Obj(model)->m_grModel});
    EXPECT_EQ(Obj(model)->m_alpha, 255u);
    ModelSuppressImpostors(0);
}

// The quad shows its picture's window upright. Render targets are sampled with v turned
// over (their rows run bottom-up), and the window's rows count from the bottom: the quad's
// top corners must land on the window's top edge, its bottom corners on the bottom edge.
TEST_F(ModelImpostorTest, TheQuadShowsThePictureWindowUpright) {
    Device(IMPOSTOR_RENDER_TO_TEXTURE_CAP);
    ImpostorsCreateGraphics();
    HModel model = Model(File(0x2638));
    Camera({0.0f, -5000.0f, 0.0f});
    ModelUpdate(1.5f);
    std::vector<HGrModel> drawn;
    ASSERT_EQ(Frame(model, &drawn), 1u);
    const ImpostorTarget& target = SetOf(model)->targets[2];
    const CGrModel* quad = IGrModelFromHandle(ImpostorGetModel(Obj(model)->m_impostor));
    ASSERT_EQ(quad->m_submodel[0].material, IGrMaterialFromHandle(target.mtl));
    // The picture material reads the quad's coordinates through transform slot 0.
    EXPECT_EQ(IGrMaterialGetTexTransformRange(quad->m_submodel[0].material), 1u);
    ASSERT_GE(quad->m_texTransform.size(), 1u);
    const GrMatrix& m = quad->m_texTransform[0];
    const CGrGeosetData* data = quad->m_submodel[0].geoset->m_data;
    ASSERT_EQ(data->m_vertexCount, 4u);
    const float* w = target.window;
    for (uint32_t i = 0; i < 4; ++i) {
        float v[5];
        std::memcpy(v, data->m_vertices.begin() + i * data->m_stride, sizeof v);
        const float s = m.m[0][0] * v[3] + m.m[0][1] * v[4] + m.m[0][3];
        const float row = 1.0f - (m.m[1][0] * v[3] + m.m[1][1] * v[4] + m.m[1][3]);  // from the bottom
        const bool top = v[2] < 0.0f - 36.0f;  // up is -z; the cylinder stands from 0 to -72
        EXPECT_NEAR(row, top ? w[3] - 0.006f : w[1] + 0.006f, 1e-5f) << i;
        EXPECT_NEAR(s, v[0] < 0.0f ? w[0] + 0.006f : w[2] - 0.006f, 1e-5f) << i;
    }
}

// The picture shows the impostor sequence; a skeleton without one shows the sequence the
// fallbacks name for it, else its first. The node rises 10 units by time 2000 and 20 by
// 4000: the height it has in the rendered picture tells which sequence played.
TEST_F(ModelImpostorTest, ASkeletonWithoutTheImpostorSequenceShowsItsFallbackOrFirst) {
    Device(IMPOSTOR_RENDER_TO_TEXTURE_CAP);
    ImpostorsCreateGraphics();
    const uint32_t fallback[][2] = {{IMPOSTOR_SEQUENCE_ID, 200}};
    ModelSetSequenceFallbacks(1, fallback);
    std::vector<float> heights;  // node z of every draw into a picture
    m_fake.OnCommand(DDI_CMD_DRAW_BATCH, [&](const FakeGrRecord&, uint32_t) {
        const std::vector<FakeGrRecord>& records = m_fake.Calls().back().records;
        for (size_t i = records.size(); i-- > 0 && records[i].cmd != DDI_CMD_DRAW_BATCH;)
            if (records[i].cmd == DDI_CMD_BATCH_DRAW_GEOSET) {
                const auto draw = records[i].As<DdiCmdBatchDraw>();
                uint32_t count = 0;
                const float* palette = nullptr;
                IGrTransGetModelPalette3x4(draw.modelId, draw.submodel, &count, &palette);
                if (count)
                    heights.push_back(palette[11]);  // row 2, translation
            }
    });
    const struct {
        std::vector<XSkeleton::Seq> seqs;
        float height;
    } cases[] = {
        {{{100, 0, 1000}, {300, 4000, 5000}}, 0.0f},                           // the first
        {{{100, 0, 1000}, {200, 2000, 3000}}, -10.0f},                         // the fallback's
        {{{100, 0, 1000}, {200, 2000, 3000}, {IMPOSTOR_SEQUENCE_ID, 4000, 5000}}, -20.0f},  // its own
    };
    uint32_t fileId = 0x2690;
    for (const auto& c : cases) {
        XGeometry geometry;
        geometry.geosets.resize(2);
        XSkeleton skeleton;
        skeleton.sections = 0x2;
        skeleton.cylinder = {36.0f, 72.0f, 0.0f};
        skeleton.impostorDistance = 1000.0f;
        skeleton.nodes.resize(1);
        skeleton.nodes[0].tTimes = {0, 2000, 4000};
        skeleton.nodes[0].t = {{0, 0, 0}, {0, 0, -10}, {0, 0, -20}};
        skeleton.seqs = c.seqs;
        HModel model = Model(Expanded(fileId++, geometry.Chunk(), skeleton.Chunk()));
        Camera({0.0f, -5000.0f, 0.0f});
        ModelUpdate(1.5f);
        heights.clear();
        std::vector<HGrModel> drawn;
        EXPECT_EQ(Frame(model, &drawn), 1u);
        ASSERT_FALSE(heights.empty());
        for (float z : heights)
            EXPECT_NEAR(z, c.height, 1e-3f) << c.seqs.size();
        Drop(model);
    }
}

TEST_F(ModelImpostorTest, WithoutRenderToTextureEveryModelDrawsItself) {
    Device(0);
    ImpostorsCreateGraphics();
    EXPECT_FALSE(ImpostorsAvailable());
    EXPECT_EQ(ImpostorGetSheetCount(false), 0u);
    HModel model = Model(File(0x2640));
    Camera({0.0f, -5000.0f, 0.0f});
    std::vector<HGrModel> drawn;
    ModelUpdate(1.0f);
    EXPECT_NE(Frame(model, &drawn), 1u);
    EXPECT_EQ(drawn, std::vector<HGrModel>{Obj(model)->m_grModel});
    EXPECT_EQ(ImpostorGetFade(Obj(model)->m_impostor), -1);  // never considered
}

TEST_F(ModelImpostorTest, FullSheetsLeaveTheModelDrawnUntilRebalancingFreesRoom) {
    Device(IMPOSTOR_RENDER_TO_TEXTURE_CAP);
    ImpostorsCreateGraphicsOf(1, 32, 32);  // room for one picture
    HModel a = Model(File(0x2650)), b = Model(File(0x2651));
    Camera({0.0f, -5000.0f, 0.0f});
    std::vector<HGrModel> drawn;
    ModelUpdate(0.6f);
    // a takes the sheet without counting a use; b finds no room and draws itself.
    EXPECT_EQ(Frame(a, &drawn, 0x2), 1u);
    EXPECT_EQ(drawn, std::vector<HGrModel>{ImpostorGetModel(Obj(a)->m_impostor)});
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 1u);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_SMALL), 1u);
    EXPECT_NE(Frame(b, &drawn), 1u);
    EXPECT_EQ(drawn, std::vector<HGrModel>{Obj(b)->m_grModel});
    // The upkeep finds the sheet full and gives the space to b's picture, used this frame.
    ModelUpdate(0.6f);
    EXPECT_EQ(SetOf(a)->targets[2].status, IMP_STATUS_NOT_AVAILABLE);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_TARGETS), 0u);
    EXPECT_NE(Frame(b, &drawn), 1u);  // fading in from 0 over the model
    EXPECT_EQ(drawn, (std::vector<HGrModel>{ImpostorGetModel(Obj(b)->m_impostor), Obj(b)->m_grModel}));
    EXPECT_EQ(SetOf(b)->targets[2].status, IMP_STATUS_AVAILABLE);
    EXPECT_EQ(ImpostorGetSheetCount(false) + ImpostorGetSheetCount(true), 1u);
}

TEST_F(ModelImpostorTest, ADeviceResetRendersEveryPictureAgain) {
    Device(IMPOSTOR_RENDER_TO_TEXTURE_CAP);
    ImpostorsCreateGraphics();
    const std::u16string file = File(0x2660);
    HModel a = Model(file), b = Model(file);
    Face(b, {1.0f, 0.0f, 0.0f});
    Camera({0.0f, -5000.0f, 0.0f});
    std::vector<HGrModel> drawn;
    ModelUpdate(0.4f);  // the next upkeep pass is due after 50000 ticks
    Frame(a, &drawn);
    Frame(b, &drawn);
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_RENDERS), 2u);
    const HGrMaterial before = SetOf(a)->targets[2].mtl;
    ASSERT_NE(before, nullptr);
    GrDeviceRefresh(m_device);
    ImpostorsUpdate(ModelGetClock());  // within the half second: only the re-render
    EXPECT_EQ(ImpostorGetCounter(IMP_COUNTER_RENDERS), 4u);
    for (HModel model : {a, b}) {
        const ImpostorTarget& t = SetOf(model)->targets[2];
        EXPECT_EQ(t.status, IMP_STATUS_AVAILABLE);
        ASSERT_NE(t.mtl, nullptr);
        // Until the next frame the quad shows no lost picture; then the new one.
        Frame(model, &drawn);
        EXPECT_EQ(IGrModelFromHandle(ImpostorGetModel(Obj(model)->m_impostor))->m_submodel[0].material,
                  IGrMaterialFromHandle(t.mtl));
    }
    // Without render-to-texture after the next reset the graphics are released.
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0);
    GrDeviceRefresh(m_device);
    ImpostorsUpdate(ModelGetClock());
    EXPECT_FALSE(ImpostorsAvailable());
    EXPECT_EQ(SetOf(a)->targets[2].status, IMP_STATUS_NOT_AVAILABLE);
    EXPECT_EQ(ImpostorGetModel(Obj(a)->m_impostor), nullptr);
    EXPECT_NE(Frame(a, &drawn), 1u);
    EXPECT_EQ(drawn, std::vector<HGrModel>{Obj(a)->m_grModel});
}

TEST_F(ModelImpostorTest, AWorldPlacedChildTakesItsImpostorAlong) {
    // A parent facing east at x = 500, its attachment point 100 ahead of it; a child linked
    // there in world space follows the point, and so must the impostor standing for it.
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton;
    skeleton.nodes.resize(1);
    skeleton.nodes[0].flags = 1 << 8;  // the attachment point hangs on the node
    skeleton.nodes[0].tTimes = {0, 100000};  // a moving node: every frame poses the model
    skeleton.nodes[0].t = {{0, 0, 0}, {0, 0, 0}};
    skeleton.seqs = {{1, 0, 100000}};
    skeleton.attachIds = {7};
    skeleton.attachOffsets = {{0.0f, 100.0f, 0.0f}};
    HModel parent = Create(Expanded(0x2670, geometry.Chunk(), skeleton.Chunk()), MODEL_FLAG_DRAW_UNREADY);
    ModelSetPosition(parent, {500.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    HModel child = Model(File(0x2671));
    const ImpostorTargetSet* before = SetOf(child);
    EXPECT_EQ(before->octant, 2u);
    ModelLink(parent, 7, child, 8);
    ASSERT_NE(Obj(child)->m_flags & MODEL_FLAG_WORLD_SPACE_LINK, 0u);
    std::vector<HGrModel> drawn;
    Frame(parent, &drawn);
    const Coord3f at = ImpostorGetRecord(Obj(child)->m_impostor)->position;
    EXPECT_NEAR(Obj(child)->m_position.x, 600.0f, 1e-3f);
    EXPECT_NEAR(Obj(child)->m_position.y, 0.0f, 1e-3f);
    EXPECT_EQ(at.x, Obj(child)->m_position.x);
    EXPECT_EQ(at.y, Obj(child)->m_position.y);
    EXPECT_EQ(at.z, Obj(child)->m_position.z);
    // It faces the parent's way now: east is octant 4.
    EXPECT_EQ(SetOf(child)->octant, 4u);
}

}  // namespace

}  // namespace ModelImpostorTest_cpp
