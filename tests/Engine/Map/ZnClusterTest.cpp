// Ground-cover sprite clusters: atlas packing, the cluster models of level-0 cells, their
// distance fade, the material each device leads to, the light texture transform and the
// sway phase, on the recording renderer back end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdiIds.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Model/ModelPreload.h"
#include "MapGrFixture.h"
#include "ModelWriter/ModelWriterFile.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "ZnFixture.h"
#include "fakes/FakeGrBackEnd.h"

namespace ZnClusterTest_cpp {

namespace {

using IZones::Cluster;

// One packing input and the atlas size it must give. The places are not listed here, because
// ExpectPacked accepts any layout that does not overlap or leave the atlas.
struct PackCase {
    std::vector<Coord2u> sizes;
    Coord2u atlas;
};

// No two textures overlap and all lie inside the atlas.
void ExpectPacked(const std::vector<Coord2u>& sizes, const std::vector<Coord2u>& places, Coord2u atlas) {
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Class 0 holds 8 x 8 itself and also every shape the packer does not take as it is, so
        // such a texture is measured as an 8 x 8 block. A 512 x 1024 sprite, for instance, takes
        // up only 64 texels.
        Coord2u s = ZnAtlasClass(sizes[i]) ? sizes[i] : Coord2u{8, 8};
        EXPECT_LE(places[i].x + s.x, atlas.x) << i;
        EXPECT_LE(places[i].y + s.y, atlas.y) << i;
        for (size_t j = 0; j < i; ++j) {
            Coord2u t = ZnAtlasClass(sizes[j]) ? sizes[j] : Coord2u{8, 8};
            // Two rectangles are apart when one ends at or before the start of the other on at
            // least one axis, so blocks that share an edge pass. Checking only j < i covers each
            // pair once.
            bool apart = places[i].x + s.x <= places[j].x || places[j].x + t.x <= places[i].x ||
                         places[i].y + s.y <= places[j].y || places[j].y + t.y <= places[i].y;
            EXPECT_TRUE(apart) << i << " overlaps " << j;
        }
    }
}

}  // namespace

// Class c is 8 << ((c + 1) / 2) wide and 8 << (c / 2) high, so even classes are squares and odd
// ones are twice as wide as high: class 7 gives 128 x 64. Tall shapes, sides below 8 or above 512
// and sides that are no power of two give 0.
TEST(ZnAtlas, ClassesCountSizesAndOddShapesCountAsTheSmallest) {
    const std::pair<Coord2u, uint32_t> cases[] = {
        {{8, 8}, 0},      {{16, 8}, 1},    {{64, 64}, 6},  {{128, 64}, 7}, {{512, 256}, 11},
        {{512, 512}, 12}, {{512, 1024}, 0}, {{8, 16}, 0},   {{4, 4}, 0},    {{48, 32}, 0},
    };
    for (auto [size, c] : cases)
        EXPECT_EQ(ZnAtlasClass(size), c) << size.x << "x" << size.y;
}

// The expected atlas follows from the summed area. Two 64 x 64 and one 128 x 64 make 16384 texels,
// exactly 128 x 128; one more 64 x 64 makes 20480 and needs 256 x 128. The twenty mixed sprites
// sum to 156032, more than the 131072 of 512 x 256, hence 512 x 512.
TEST(ZnAtlas, TexturesFillTheSmallestAtlasOfTheirClasses) {
    const PackCase cases[] = {
        {{{64, 64}, {64, 64}, {128, 64}}, {128, 128}},
        {{{64, 64}, {64, 64}, {128, 64}, {64, 64}}, {256, 128}},
        {{{8, 8}}, {8, 8}},
        {std::vector<Coord2u>(16, Coord2u{512, 512}), {2048, 2048}},
        // Twenty sprites of mixed sizes, odd ones among them.
        {{{32, 32}, {64, 32}, {16, 16}, {128, 128}, {32, 16}, {256, 128}, {8, 8}, {64, 64}, {16, 8}, {512, 1024},
          {32, 32}, {128, 64}, {16, 16}, {64, 64}, {40, 40}, {256, 256}, {32, 32}, {8, 8}, {64, 32}, {128, 128}},
         {512, 512}},
    };
    CLogCapture log;
    for (const PackCase& c : cases) {
        std::vector<Coord2u> places(c.sizes.size());
        Coord2u atlas;
        ZnAtlasPack(uint32_t(c.sizes.size()), c.sizes.data(), places.data(), &atlas);
        EXPECT_EQ(atlas.x, c.atlas.x) << c.sizes.size();
        EXPECT_EQ(atlas.y, c.atlas.y) << c.sizes.size();
        ExpectPacked(c.sizes, places, atlas);
    }
    // Classes largest first, equal ones the later texture first; a 2:1 block splits side by side.
    const Coord2u sizes[3] = {{64, 64}, {64, 64}, {128, 64}};
    Coord2u places[3], atlas;
    ZnAtlasPack(3, sizes, places, &atlas);
    // The 128 x 64 texture takes the rows from 64 on, whole. The rows above it split into two
    // squares, where texture 1 gets x 0 and texture 0 gets x 64.
    EXPECT_EQ(places[1].x, 0u);
    EXPECT_EQ(places[1].y, 0u);
    EXPECT_EQ(places[0].x, 64u);
    EXPECT_EQ(places[0].y, 0u);
    EXPECT_EQ(places[2].x, 0u);
    EXPECT_EQ(places[2].y, 64u);
    // Covers every pack since the capture began, so a false budget error in one of the cases above
    // would show here.
    EXPECT_TRUE(log.TakeAll().empty());
}

TEST(ZnAtlas, MoreThanTheBudgetLogsOnceAndSharesTheCorner) {
    CLogCapture log;
    // Sixteen 512 x 512 textures fill 2048 x 2048 exactly, so the seventeenth is the first over
    // the budget. The places start at (1, 1) so that the zeros expected below can only have been
    // written by the packer.
    std::vector<Coord2u> sizes(17, Coord2u{512, 512}), places(17, Coord2u{1, 1});
    Coord2u atlas;
    ZnAtlasPack(17, sizes.data(), places.data(), &atlas);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Maximum groundcover texture budget exceeded"});
    EXPECT_EQ(atlas.x, 2048u);
    EXPECT_EQ(atlas.y, 2048u);
    for (const Coord2u& p : places)
        EXPECT_TRUE(p.x == 0 && p.y == 0);
}

namespace {

// Zones of one level-0 layer of sprites over a square, with a recording renderer device.
class ZnClusterTest : public ZnTest {
protected:
    void SetUp() override {
        // The base fixture goes up first and comes down last, so the device made here lives wholly
        // inside it.
        ZnTest::SetUp();
        GrDevShutdown();
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        // Tests start without capabilities. One that needs a light material sets its own before
        // LoadLit, since the choice is made while the clusters are built.
        Caps(0);
    }
    void TearDown() override {
        // The zones go before the terrain and the light texture they were built with, and the
        // device goes after all of them. A test that has already destroyed its zones must have set
        // the pointer to null, or they would be destroyed twice.
        if (m_zones)
            ZnDestroy(m_zones);
        m_zones = nullptr;
        if (m_terrain)
            TrnDestroy(m_terrain);
        m_terrain = nullptr;
        HandleCloseSafe(m_light);
        HandleClose(m_device);
        GrDevShutdown();
        ZnTest::TearDown();
    }
    void Caps(int32_t caps) { GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps); }
    static ZnWriterChunk Sprites() {
        ZnWriterLayer grass;
        // Size 5 is below the 9.6 where level 1 begins, which keeps the layer on level 0, the
        // level that is clustered.
        grass.size = 5.0f;
        grass.pattern = 4;
        grass.density = 1.0f;
        grass.files = {u"Grass.spr"};
        ZnWriterChunk chunk = ZnOneLayer(grass, ZnSquare(-1000, -1000, 1000, 1000));
        // Name index 0 with size code 4, which is a 32 x 32 texture.
        chunk.textures = {{0, 4}};
        return chunk;
    }
    // Loads, gives every terrain chunk a light texture, and rebuilds the clusters there.
    void LoadLit() {
        // The terrain and its light textures must be in place before Load and ZnUpdate, because
        // the clusters built there look for the light. All chunks share one texture, whose handle
        // the fixture keeps and closes.
        m_terrain = TrnCreateTerrain(&m_params, 0);
        m_light = GrTextureCreateSolid(0x80000000u);
        for (uint32_t y = 0; y < m_terrain->chunkDims.y; ++y)
            for (uint32_t x = 0; x < m_terrain->chunkDims.x; ++x)
                TrnChunkSetLightTexture(TrnChunkGet(&m_terrain->chunkMgr, {x, y}), m_light);
        ASSERT_NE(Load(Sprites()), nullptr);
        ZnUpdate(m_zones, {0, 0, -500}, {300, 0, 0});
    }
    // Clusters that have a model, as pointers into the grid's own array. They hold only as long as
    // the zones do, so each load needs a new call.
    std::vector<Cluster*> Built() {
        std::vector<Cluster*> built;
        for (Cluster& c : m_zones->grid.m_clusters)
            if (c.model)
                built.push_back(&c);
        return built;
    }
    const float* Constant(const char* name) const { return MapGrConstant(m_device, name); }

    CFakeGrBackEnd m_fake;
    HGrDevice m_device = nullptr;
    HandleRec* m_light = nullptr;
};

}  // namespace

TEST_F(ZnClusterTest, LevelZeroCellsWithSpritesBecomeOneModelPerFourByFourCells) {
    LoadLit();
    ASSERT_EQ(m_rec.spriteLoads.size(), 1u);
    ASSERT_EQ(m_rec.spriteLoads[0].size(), 1u);
    EXPECT_EQ(std::u16string(m_rec.spriteLoads[0][0]), u"Grass.spr");
    ASSERT_EQ(m_zones->grid.m_slots.size(), 2u);  // slot 0 stays empty
    const IZones::SpriteSlot& slot = m_zones->grid.m_slots[1];
    EXPECT_NE(slot.geoset, nullptr);
    // The scale is the texture size over the atlas size, here 32 / 32.
    EXPECT_FLOAT_EQ(slot.xTex[0], 1.0f);  // a 32 x 32 atlas of the one default texture
    EXPECT_FLOAT_EQ(slot.yTex[1], 1.0f);
    std::vector<Cluster*> built = Built();
    ASSERT_FALSE(built.empty());
    for (Cluster* c : built) {
        // Every cluster lies over the square and holds the sprites of its 16 cells.
        EXPECT_EQ(c->x0 % 4, 0);
        // A level-0 cell is 96 wide, as 32 of them span 3072, so a cluster of four is 384 wide.
        // Its position may therefore lie up to one cluster outside the square.
        EXPECT_GE(c->x, -1000.0f - 384.0f);
        EXPECT_LE(c->x, 1000.0f + 384.0f);
        uint32_t sprites = 0;
        for (int32_t y = c->y0; y < c->y0 + 4; ++y)
            for (int32_t x = c->x0; x < c->x0 + 4; ++x)
                for (const IZones::Prop& p : Cell(0, x, y))
                    sprites += p.handle == 1;
        // Handle 1 is the sprite in slot 1. A cluster can have a model and still hold no sprite,
        // in which case the model must have no submodel.
        EXPECT_EQ(IGrModelGetSubmodelCount(IGrModelFromHandle(c->model)) > 0, sprites > 0);
        EXPECT_EQ(c->alpha, 255);
    }
    // A cluster away from the square has no model and is never listed.
    Cluster* empty = ZnClusterAt(m_zones, 16, 16);
    EXPECT_EQ(empty->model, nullptr);
    // Both views are checked, since each keeps its own list of visible clusters.
    for (uint32_t view = 0; view < 2; ++view)
        for (Cluster* c : m_zones->grid.m_visibleClusters[view])
            EXPECT_NE(c->model, nullptr);
    EXPECT_EQ(m_zones->grid.m_visibleClusters[0].size(), built.size());
    MapModelList list(64);
    ZnQueueModels(m_zones, 0, 0.1f, 1.0f, 1, &list);
    // Each visible cluster is queued as a single model, however many sprites it holds.
    EXPECT_EQ(list.Count(), built.size());
}

TEST_F(ZnClusterTest, AClusterFadesOutBetween1440And2208AtDetailOne) {
    LoadLit();
    std::vector<Cluster*> built = Built();
    ASSERT_FALSE(built.empty());
    Cluster* c = built[0];
    // Alpha falls in a line over the 768 units from 1440 to 2208. At 1822 it is 255 * (2208 -
    // 1822) / 768 = 128, and at 1500 it is 255 * 708 / 768 = 235.
    const std::pair<float, int32_t> cases[] = {{0.0f, 255}, {1440.0f, 255}, {1441.0f, 255}, {1822.0f, 128},
                                               {2207.0f, 0},  {2208.5f, 0},   {1500.0f, 235}};
    for (auto [distance, alpha] : cases) {
        // The factors 0.6 and 0.8 form a right triangle with hypotenuse 1, so the camera is
        // exactly the given distance away in the plane. The expected alphas count that distance
        // alone and leave out the height of -500.
        m_zones->grid.m_camera = {c->x + distance * 0.6f, c->y - distance * 0.8f, -500.0f};
        ZnClusterFade(m_zones, c);
        EXPECT_NEAR(c->alpha, alpha, 1) << distance;
        // The fade sits in the top byte and the colour stays white: alpha 128 gives 0x80FFFFFF.
        EXPECT_EQ(IGrModelGetSubmodel(IGrModelFromHandle(c->model), 0)->colour, uint32_t(c->alpha) << 24 | 0xFFFFFF);
    }
}

// Validation happens only when 0x200 comes together with the light capabilities. Its result is
// kept in m_materialMode: 2 after an accepted material, 0 after a refused one, and 1 where nothing
// had to be validated.
TEST_F(ZnClusterTest, TheMaterialFollowsTheDeviceAndAFailedValidationHoldsForLaterClusters) {
    struct Case {
        int32_t caps;
        int32_t prepareStatus;  // -1: accepted
        bool multitextured;
        uint32_t mode;
        size_t validations;
    };
    const Case cases[] = {
        {0x2008000 | 0x1000000, -1, true, 1, 0},         // material files: nothing validated
        {0x200 | 0x2008000 | 0x1000000, 7, false, 0, 1},  // refused once, fixed function after
        {0x200 | 0x2008000 | 0x1000000, -1, true, 2, 1},  // accepted once
        {0x200, -1, false, 1, 0},                         // no light capabilities
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        Caps(c.caps);
        // Drops the records of the previous case, so that the count of validations below belongs
        // to this load alone.
        m_fake.Clear();
        // Only one refusal is queued. A second validation would not meet it, so the clusters all
        // staying on fixed function shows that the first answer was kept.
        if (c.prepareStatus >= 0)
            m_fake.QueueCommandStatus(DDI_CMD_PREPARE_MATERIAL, c.prepareStatus);
        LoadLit();
        std::vector<Cluster*> built = Built();
        // With a single cluster, one validation would prove nothing about the later ones.
        ASSERT_GT(built.size(), 1u);
        for (Cluster* cluster : built)
            EXPECT_EQ((cluster->flags & IZones::CLUSTER_FLAG_MULTITEXTURED) != 0, c.multitextured);
        EXPECT_EQ(m_zones->grid.m_materialMode, c.mode);
        EXPECT_EQ(m_fake.Records(DDI_CMD_PREPARE_MATERIAL).size(), c.validations);
        if (c.mode == 2) {
            const float* k1 = Constant("znConst1");
            const float* k3 = Constant("znConst3");
            ASSERT_TRUE(k1 && k3);
            // The first value is 2 pi, the same period the sway phase wraps at, and znConst3
            // starts with its reciprocal.
            EXPECT_FLOAT_EQ(k1[0], 6.2831854820251465f);
            EXPECT_FLOAT_EQ(k1[3], -0.5f);
            EXPECT_FLOAT_EQ(k3[0], 0.15915493667125702f);
            EXPECT_FLOAT_EQ(Constant("znConst2")[3], 0.04166664183139801f);
        }
        // Each case needs clusters built from scratch under its own capabilities. The order is
        // that of TearDown, and the null pointers keep TearDown from releasing the last case's
        // objects again.
        ZnDestroy(m_zones);
        m_zones = nullptr;
        TrnDestroy(m_terrain);
        m_terrain = nullptr;
        HandleClose(m_light);
        m_light = nullptr;
    }
}

TEST_F(ZnClusterTest, TheLightBlockMapsOntoTheLightTextureAndTheSwayPhaseWraps) {
    // These capabilities lead to multitextured clusters without a validation, and
    // ZnClusterTexTransform accepts no others.
    Caps(0x2008000 | 0x1000000);
    LoadLit();
    std::vector<Cluster*> built = Built();
    ASSERT_FALSE(built.empty());
    // With an identity view the texture matrix can be fed map positions directly.
    GrTransIdentity(GR_TRANSFORM_VIEW);
    for (Cluster* c : built) {
        ZnClusterTexTransform(m_zones, c);
        uint32_t count;
        const GrMatrix* slots;
        IGrModelGetTexTransform(IGrModelFromHandle(c->model), &count, &slots);
        ASSERT_GE(count, 1u);
        const GrMatrix& m = slots[0];
        // Applies the first two rows to a point of the plane; the translation is in column 3 and
        // the height term is left out.
        auto uv = [&](float x, float y) {
            return std::pair{m.m[0][0] * x + m.m[0][1] * y + m.m[0][3], m.m[1][0] * x + m.m[1][1] * y + m.m[1][3]};
        };
        // The light block of the cluster: 32 cells from the map's left edge, rows from its top.
        float left = -c->lightX, bottom = -c->lightY;
        EXPECT_LE(left, c->x);
        EXPECT_LT(c->x, left + 3072.0f);
        EXPECT_LE(bottom, c->y);
        EXPECT_LT(c->y, bottom + 3072.0f);
        auto [u0, v0] = uv(left, bottom);
        auto [u1, v1] = uv(left + 3072.0f, bottom + 3072.0f);
        // u runs with x, but v runs against y: the corner with the smallest y gets v 1 and the
        // opposite one gets 0.
        EXPECT_NEAR(u0, 0.0f, 1e-5);
        EXPECT_NEAR(v0, 1.0f, 1e-5);
        EXPECT_NEAR(u1, 1.0f, 1e-5);
        EXPECT_NEAR(v1, 0.0f, 1e-5);
    }
    // A cluster made by default lacks the multitextured flag, so the call must stop on its
    // precondition.
    Cluster plain;
    EXPECT_FATAL(ZnClusterTexTransform(m_zones, &plain), "cluster->flags & CLUSTER_FLAG_MULTITEXTURED");
    // The phase adds up across calls from 0: 1.5, then 5.25, then 9.75, which wraps to about
    // 3.467, then about 3.842. The other three components stay as they are.
    float phase = 0.0f;
    for (float elapsed : {1.0f, 2.5f, 3.0f, 0.25f}) {
        ZnClusterAdvancePhase(m_zones, elapsed, 1.5f);
        phase = std::fmod(phase + elapsed * 1.5f, 6.2831854820251465f);
        const float* afs = Constant("znAfs");
        ASSERT_NE(afs, nullptr);
        EXPECT_FLOAT_EQ(afs[0], 16.0f);
        EXPECT_FLOAT_EQ(afs[1], 0.2f);
        EXPECT_FLOAT_EQ(afs[2], 0.0f);
        EXPECT_FLOAT_EQ(afs[3], phase);
        EXPECT_LT(afs[3], 6.2831854820251465f);
    }
}

// Runs the whole path from files on disk: models and textures are written, loaded through the real
// sprite loader and packed, and the layout is then read back from the texture transforms of the
// slots.
TEST_F(ZnClusterTest, TwentyWriterMadeSpritesLoadAndPackToTheirLayout) {
    // Each sprite file has its own texture of the size its size code gives; the places were
    // taken once from the packer and checked by eye (and below) to lie apart and inside.
    struct Sprite {
        uint8_t sizeCode;
        Coord2u place;
    };
    const Sprite sprites[20] = {
        {4, {64, 0}},   {3, {32, 0}},    {2, {16, 16}},  {8, {128, 128}}, {1, {16, 0}},
        {9, {256, 0}},  {0, {8, 0}},     {6, {128, 0}},  {1, {0, 8}},     {12, {512, 0}},
        {4, {32, 32}},  {7, {128, 64}},  {2, {0, 16}},   {6, {64, 64}},   {5, {0, 64}},
        {10, {0, 256}}, {4, {0, 32}},    {0, {0, 0}},    {5, {64, 32}},   {8, {0, 128}},
    };
    // 512 x 512 holds only 262144 texels, so the next size up, with 524288, is taken.
    const Coord2u atlasSize = {1024, 512};  // the textures cover 418176 texels: more than 512²
    CTempFolder temp;
    ZnWriterLayer layer;
    layer.size = 5.0f;
    layer.pattern = 4;
    // The lists a layer starts with are emptied, because files, cumulative and flags must stay
    // parallel, with one entry per variant.
    layer.files.clear();
    layer.cumulative.clear();
    layer.flags.clear();
    std::vector<Coord2u> sizes;
    for (uint32_t k = 0; k < 20; ++k) {
        const uint32_t code = sprites[k].sizeCode;
        // The inverse of ZnAtlasClass: code 9 gives 8 << 5 = 256 by 8 << 4 = 128.
        const Coord2u size = {8u << ((code + 1) / 2), 8u << (code / 2)};
        sizes.push_back(size);
        const std::string texture = "sprite" + std::to_string(k) + ".dds";
        const std::vector<uint32_t> argb(size.x * size.y, 0xFF102030u * (k + 1));
        const MdlBytes dds = ModelWriterDds(size.x, size.y, argb);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything reads it.
        std::ofstream(temp.SysSub(texture), std::ios::binary)
            .write(reinterpret_cast<const char*>(dds.data()), std::streamsize(dds.size()));
        const std::string model = "sprite" + std::to_string(k) + ".mdl";
        // Widths 100 + k tell each slot's quad from the others and from the default one.
        const std::u16string textureName(texture.begin(), texture.end());
        ASSERT_TRUE(ModelWriterWriteExpanded(temp.SysSub(model), ModelWriterSprite(100.0f + float(k), 40.0f, textureName)));
        layer.files.push_back(temp.Sub(std::u16string(model.begin(), model.end()).c_str()));
        // Running shares of one twentieth each; the last one reaches 1.
        layer.cumulative.push_back(float(k + 1) / 20.0f);
        layer.flags.push_back(0);
    }
    ZnWriterChunk chunk = ZnOneLayer(layer, ZnSquare(-1000, -1000, 1000, 1000));
    for (uint32_t k = 0; k < 20; ++k)
        chunk.textures.push_back({k, sprites[k].sizeCode});
    // Only the sprite loader is replaced by the real one, and the rest goes on recording. This has
    // to come before Load, which reads the sprites.
    ZnOps ops = kZnRecordingOps;
    ops.spriteLoad = ModelGetClusterInfo;
    ZnSetOps(&ops);
    CLogCapture log;
    ASSERT_NE(Load(chunk), nullptr);
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
    ASSERT_EQ(m_zones->grid.m_slots.size(), 21u);
    std::vector<Coord2u> places;
    for (uint32_t k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        const IZones::SpriteSlot& slot = m_zones->grid.m_slots[k + 1];
        ASSERT_NE(slot.geoset, nullptr);
        const CGrGeosetData* data = IGrGeosetFromHandle(slot.geoset)->m_data;
        float left = 0.0f;
        for (uint32_t v = 0; v < data->m_vertexCount; ++v) {
            float x;
            // The position's x is taken from the first four bytes of each vertex; copying avoids
            // any demand on alignment.
            std::memcpy(&x, data->m_vertices.Ptr() + v * data->m_stride, 4);
            left = std::min(left, x);
        }
        // The quad is centred, so its left edge is minus half the width: slot 4 holds sprite 3 and
        // must give -51.5. A slot that held another file would differ.
        EXPECT_FLOAT_EQ(left, -(100.0f + float(k)) / 2);
        // The scale is size over atlas, so the division gives the atlas back: sprite 0 has 32 /
        // 0.03125 = 1024. The offset times the atlas then gives the place, 0.0625 * 1024 = 64.
        // Rounding removes the float error.
        const Coord2u atlas = {uint32_t(std::lround(float(sizes[k].x) / slot.xTex[0])),
                               uint32_t(std::lround(float(sizes[k].y) / slot.yTex[1]))};
        EXPECT_EQ(atlas.x, atlasSize.x);
        EXPECT_EQ(atlas.y, atlasSize.y);
        places.push_back({uint32_t(std::lround(slot.xTex[2] * float(atlas.x))),
                          uint32_t(std::lround(slot.yTex[2] * float(atlas.y)))});
        EXPECT_EQ(places.back().x, sprites[k].place.x);
        EXPECT_EQ(places.back().y, sprites[k].place.y);
    }
    ExpectPacked(sizes, places, atlasSize);
    // The zones are released and pending file work is waited for while the temporary folder still
    // exists; it goes only when the test returns.
    ZnDestroy(m_zones);
    m_zones = nullptr;
    EXPECT_TRUE(WaitFilesIdle());
}

}  // namespace ZnClusterTest_cpp
