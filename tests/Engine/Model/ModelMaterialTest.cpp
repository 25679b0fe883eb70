// Material sets, material construction and model effects: models from the test's chunk
// writer, effects files from the model writer, the recording back end answering capability
// bits and material validations as scripted, and the material clock stepped by hand.
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stb/stb_image_write.h>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelFixture.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelOverlay.h"
#include "ClothFixture.h"
#include "Engine/Gr/GrMatConst.h"
#include "ModelWriter/ModelWriter.h"
#include "ModelWriter/StageWriter.h"
#include "fakes/FakeTextureData.h"
#include "Support/Fatal.h"

namespace ModelMaterialTest_cpp {

namespace {

using namespace ModelTest;

// Tests compare the object under the handle, because two separately created handles are expected
// to reach one material when they were built from the same inputs.
const CIGrMaterial* Mat(HGrMaterial material) {
    return IGrMaterialFromHandle(material);
}
// The shader's kind tells which construction produced a material: layered, passes, program or
// binary file.
uint32_t Kind(HGrMaterial material) {
    return Mat(material)->m_shader->m_kind;
}
const CIGrMaterialData* Data(HGrMaterial material) {
    return Mat(material)->m_shader->m_data;
}

// Fixture that owns a device on request and a list of graphics handles. The tests run models and
// materials through process-wide state, such as the material clock, the shader variant and the
// effect tables, so whatever a test changes there has to be put back or must not matter to the
// next one.
class ModelMaterialTest : public ModelObjTest {
protected:
    // The order matters: the held handles go first, then the variant returns to 0 so the next test
    // starts from the default, then the base class takes down the models, and the device closes
    // after everything made on it. ArtRoot belongs to the process, so it is removed even after
    // tests that never set it.
    void TearDown() override {
        for (HandleRec* handle : m_handles)
            HandleClose(handle);
        m_handles.clear();
        ModelSetShaderVariant(0);
        ModelObjTest::TearDown();
        if (m_device)
            HandleClose(m_device);
        unsetenv("ArtRoot");
    }
    // Takes over the caller's reference, which TearDown closes, and returns the handle so that a
    // creation call can be wrapped in place. A held handle must not be closed by the test as well.
    HandleRec* Hold(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    // A device on the recording back end reporting the capability bits.
    void Device(uint32_t caps) {
        // The device is made on the first call only. Later calls just change the reported bits, so
        // one test can walk through several capability sets on the same device.
        if (!m_device) {
            m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
            ASSERT_NE(m_device, nullptr);
            GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        }
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(caps));
    }
    // An archived model of the geometry (one triangle per geoset).
    HModel Model(uint32_t fileId, XGeometry geometry) {
        return Create(Expanded(fileId, geometry.Chunk(), XSkeleton{}.Chunk()));
    }
    // The default id makes repeated calls open the same file, which is what lets the tests see
    // sets being shared, released and taken up again. Tests that need unrelated sets pass another
    // id.
    HModel Model(uint32_t fileId = 0x2200) {
        XGeometry geometry;
        geometry.geosets.resize(1);
        return Model(fileId, geometry);
    }
    // The effects file as the main table (by file id).
    void MainEffects(const ModelWriterEffects& effects) {
        // Loading by file id fills table 0; a load by path, as other tests do it, fills table 1.
        PutStream(MODEL_EFFECTS_FILE_ID, 0, ModelWriterEffectsBytes(effects));
        ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);
        ASSERT_TRUE(ModelEffectGetTable(0)->loaded);
    }
    // Returns the wide path the engine takes for a file written under the narrow system path. The
    // name is widened character by character, so it must be ASCII. The stream closes on return, so
    // the bytes are on disk before the caller opens the path.
    std::u16string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(m_temp.SysSub(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return m_temp.Sub(std::u16string(name.begin(), name.end()).c_str());
    }
    // The sets hang on the geometry, so this counts those of every model that shares it, not just
    // the ones this model uses.
    static uint32_t SetCount(HModel model) { return uint32_t(Obj(model)->m_geom->m_materialSets.size()); }

    HGrDevice m_device = nullptr;
    std::vector<HandleRec*> m_handles;
};

// A geometry made in memory: texture names with base textures, one layered material.
struct HandGeometry {
    CMdlGeometry g{u"hand"};
    // The number of ops decides the number of layers. Where flags is shorter than ops, the
    // remaining layers take flags[0], so the default 0x21 serves a material of fifteen layers too;
    // flags must therefore hold at least one value. The base textures get colours that differ by
    // their index, which keeps them apart.
    explicit HandGeometry(uint32_t names, std::vector<uint32_t> ops = {0}, std::vector<uint32_t> flags = {0x21}) {
        for (uint32_t i = 0; i < names; ++i) {
            g.m_textureNames.push_back(u"t");
            g.m_baseTexs.push_back(GrTextureCreateSolid(0xFF000010u + i));
        }
        MdlShaderMaterial m{};
        m.layerCount = uint32_t(ops.size());
        g.m_shaderMtls.push_back(m);
        for (size_t l = 0; l < ops.size(); ++l)
            g.m_layers.push_back({flags[l < flags.size() ? l : 0], 0, 0, ops[l], 0, 6, 0});
    }
};

// ---- Sets ----

TEST_F(ModelMaterialTest, ModelsOfOneKeyShareASetAndAnotherBlitTextureGetsItsOwn) {
    // Both models have the same file, effect key and blit textures, so they hold one opaque set
    // and one fade set, each counted twice.
    HModel a = Model(), b = Model();
    EXPECT_EQ(Obj(a)->m_materials, Obj(b)->m_materials);
    EXPECT_EQ(Obj(a)->m_materials->refCount, 2u);
    EXPECT_EQ(Obj(a)->m_fadeMaterials->refCount, 2u);
    HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {};
    // The blit textures are part of a set's identity. The same file opened with a texture in slot
    // 3 builds its own pair of sets and leaves the first pair's counts at 2.
    blit[3] = Hold(GrTextureCreateSolid(0xFF00FF00u));
    HModel c = Create(Coded(0x2200), 0, blit);
    EXPECT_NE(Obj(c)->m_materials, Obj(a)->m_materials);
    EXPECT_EQ(Obj(c)->m_materials->refCount, 1u);
    EXPECT_EQ(Obj(a)->m_materials->refCount, 2u);
    EXPECT_EQ(SetCount(a), 4u);  // opaque and fade, of each blit combination
}

TEST_F(ModelMaterialTest, AReleasedSetRevivesWithinItsKeepTimeAndIsDestroyedAfter) {
    HModel a = Model();
    // The set and its first material are remembered as bare addresses without a reference, so the
    // drop really takes the count to zero. Finding the same addresses later proves that the set
    // was revived and not rebuilt.
    CModelMaterialSet* set = Obj(a)->m_materials;
    HGrMaterial first = set->mtls[0];
    Drop(a);
    ASSERT_EQ(ModelMaterialSetsUnusedCount(), 2u);  // opaque and fade
    ModelMaterialSetsUpdate(MODEL_MATERIAL_SET_KEEP_TICKS - 1);
    EXPECT_EQ(ModelMaterialSetsUnusedCount(), 2u);
    HModel again = Model();
    EXPECT_EQ(Obj(again)->m_materials, set);
    EXPECT_EQ(Obj(again)->m_materials->mtls[0], first);
    EXPECT_EQ(ModelMaterialSetsUnusedCount(), 0u);
    Drop(again);
    // The keep time starts over with the second release: although the clock has already moved by
    // almost a whole keep time, another KEEP_TICKS - 1 leave both sets, and the one tick after
    // that destroys them.
    ModelMaterialSetsUpdate(MODEL_MATERIAL_SET_KEEP_TICKS - 1);
    EXPECT_EQ(ModelMaterialSetsUnusedCount(), 2u);
    ModelMaterialSetsUpdate(1);
    EXPECT_EQ(ModelMaterialSetsUnusedCount(), 0u);
}

TEST_F(ModelMaterialTest, AClockGoingNegativeDestroysEveryUnusedSet) {
    // The kept model uses another file, so none of its sets are among those the dropped model
    // leaves unused.
    HModel kept = Model(0x2201);
    Drop(Model(0x2200));
    ModelMaterialSetsUpdate(1);
    ASSERT_EQ(ModelMaterialSetsUnusedCount(), 2u);
    // Stepping by minus the clock minus one lands on -1 whatever the clock showed before. A
    // negative clock would make release times meaningless, so the unused sets go at once and the
    // clock restarts at 0.
    ModelMaterialSetsUpdate(-ModelMaterialClock() - 1);
    EXPECT_EQ(ModelMaterialSetsUnusedCount(), 0u);
    EXPECT_EQ(ModelMaterialClock(), 0);
    EXPECT_EQ(Obj(kept)->m_materials->refCount, 1u);  // sets in use stay
}

TEST_F(ModelMaterialTest, LeavingATintKeyRemovesTheTintFlagFromCacheOrBuiltAnew) {
    ModelWriterEffects effects;
    effects.textureIds = {0x7000};
    // Key 7 carries the flags value 0x1 and one default layer. Enabling it has to set the tint
    // flag on the model, and disabling it has to clear the flag again.
    effects.keys = {{7, 0x1, {ModelWriterEffectLayer{}}, {}}};
    MainEffects(effects);
    // Going back to key 0 has two routes. Without the purge the key-0 sets still wait unused and
    // are taken up again; after it they have to be built. The flag must be cleared on both, so it
    // can't depend on a set being constructed.
    for (bool purge : {false, true}) {
        HModel model = Model();
        ModelEnableEffect(model, 7);
        EXPECT_TRUE(Obj(model)->m_flags & MODEL_FLAG_TINT_VIEW) << purge;
        if (purge) {
            Drop(Model(0x2201));  // something unused to purge with the key-0 sets
            ModelMaterialSetsPurge();
        }
        ModelDisableEffect(model, 7);
        EXPECT_FALSE(Obj(model)->m_flags & MODEL_FLAG_TINT_VIEW) << purge;
        Drop(model);
    }
}

TEST_F(ModelMaterialTest, ComplexityColoursByPieceCount) {
    // The colours run in straight lines between fixed points: white at 0 pieces, green at 5,
    // yellow at 10 and red from 15 on. Three pieces leave 2/5 of the red and blue, 255 * 2 / 5 =
    // 102 = 0x66; eight pieces have 3/5 of the red, 153 = 0x99.
    const struct {
        uint32_t pieces, colour;
    } cases[] = {{0, 0xFFFFFFFF}, {3, 0xFF66FF66}, {5, 0xFF00FF00}, {8, 0xFF99FF00},
                 {10, 0xFFFFFF00}, {15, 0xFFFF0000}, {20, 0xFFFF0000}};
    for (const auto& c : cases)
        EXPECT_EQ(ModelComplexityColour(c.pieces), c.colour) << c.pieces;

    XGeometry three;
    three.geosets.resize(3);
    HModel model = Model(0x2202, three);
    // Every part gets the colour for the piece count of the whole model, here three, and all
    // materials of the set are replaced by the shared complexity material.
    ModelSetMaterialMode(model, 2);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Gr(model)->m_submodel[i].colour, 0xFF66FF66u);
    EXPECT_EQ(Obj(model)->m_materials->type, MODEL_MATERIAL_SET_COMPLEXITY);
    EXPECT_EQ(Mat(Obj(model)->m_materials->mtls[0]), Mat(ModelSharedMaterial(MODEL_MTL_COMPLEXITY)));
    ModelSetMaterialMode(model, 7);  // not a mode: nothing changes
    EXPECT_EQ(Obj(model)->m_materialMode, 2u);
    ModelSetMaterialMode(model, 1);
    EXPECT_EQ(Obj(model)->m_materials->type, MODEL_MATERIAL_SET_MIP_VIEW);
    ModelSetMaterialMode(model, 0);
    EXPECT_EQ(Obj(model)->m_materials->type, 0);
    EXPECT_TRUE(Obj(model)->m_flags & MODEL_FLAG_TINT_VIEW);  // leaving mode 2 keeps it
}

TEST_F(ModelMaterialTest, TintAndComplexityColoursReachThePartsAndTheCloths) {
    // Submodels: a part, a cloud, a cloth, a lightning (4 pieces).
    XGeometry geometry;
    geometry.geosets.resize(1);
    geometry.clouds.resize(1);
    geometry.cloths = {ClothFixture::ExpandedHanging()};
    geometry.lightnings.resize(1);
    HModel model = Model(0x2203, geometry);
    ASSERT_EQ(Gr(model)->m_submodel.size(), 4u);
    // The cloud and the lightning must keep the colour they were created with, so it is read
    // before anything is tinted.
    const uint32_t untouched = Gr(model)->m_submodel[1].colour;
    // Parameters are passed as the bits of floats. Red 1.0 and green 0.5 become 0xFF and 0x7F, as
    // 0.5 * 255 = 127.5 is truncated, which gives 0xFFFF7F00 with full alpha.
    const uint32_t half = std::bit_cast<uint32_t>(0.5f), one = std::bit_cast<uint32_t>(1.0f);
    const uint32_t tint[4] = {one, half, 0, 0};
    // Set by hand in place of a tint effect, and before the parameter call, which is what hands
    // the colour to the submodels.
    Obj(model)->m_flags |= MODEL_FLAG_TINT_VIEW;
    ModelSetMaterialParam(model, 0, tint);
    const uint32_t expected[4] = {0xFFFF7F00u, untouched, 0xFFFF7F00u, untouched};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Gr(model)->m_submodel[i].colour, expected[i]) << "tint " << i;

    HModel viewed = Model(0x2204, geometry);
    ModelSetMaterialMode(viewed, 2);
    // All four submodels count as pieces, although only the part and the cloth show the colour.
    const uint32_t complexity[4] = {ModelComplexityColour(4), untouched, ModelComplexityColour(4), untouched};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Gr(viewed)->m_submodel[i].colour, complexity[i]) << "complexity " << i;
}

TEST_F(ModelMaterialTest, EffectConstantsReachEverySubmodelOfTheirMaterial) {
    ModelWriterEffects effects;
    effects.idFiles = {0x3000};
    effects.textureIds = {0x7000};
    // Key 5 has a layer for layered materials and one entry for binary ones. The entry belongs to
    // the identifier file 0x3000, the same file the model's binary material names below, and that
    // match is what selects it.
    effects.keys = {{5, 0, {ModelWriterEffectLayer{1, 1, 0}}, {{0x3001, u"", {}, {}, {0}, {3}, {0}}}}};
    effects.names = {"mdlGlowColor"};
    effects.values = {{1.0f, 0.5f, 0.25f, 1.0f}};
    MainEffects(effects);
    // Part 0 of a layered material, part 1 and a cloth of the binary one.
    XGeometry geometry;
    geometry.geosets.resize(2);
    geometry.geosets[1].material = 1;
    geometry.cloths = {ClothFixture::ExpandedHanging(0, 1)};
    geometry.binaryMaterials.resize(1);
    HModel model = Create(Expanded(0x2205, geometry.Chunk(), XSkeleton{}.Chunk(),
                                   {{MDL_CHUNK_X_MATERIAL_FILES, NameList({Coded(0x3000)})}}));
    // Returns a pointer into the submodel's parameter list, or null when the constant is not set.
    // The list may change when an effect is enabled, so the value is looked up again afterwards
    // and no pointer is kept across the call.
    auto glow = [&](uint32_t submodel) -> const float* {
        for (const GrDdiParam& p : Gr(model)->m_submodel[submodel].params)
            if (p.key == GrMatConstRegister("mdlGlowColor"))
                return p.value;
        return nullptr;
    };
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(glow(i), nullptr) << i;
    ModelEnableEffect(model, 5);
    // Entries are indexed by material: index 1 is the binary material, which part 1 and the cloth
    // share. Part 0 draws the layered material and so gets no constant.
    ASSERT_NE(Obj(model)->m_materials->effectEntries[1], nullptr);
    EXPECT_EQ(glow(0), nullptr);
    for (uint32_t i : {1u, 2u}) {
        const float* value = glow(i);
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(std::vector<float>(value, value + 4), (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f})) << i;
    }
    // Constants may only be applied from the set the model draws with now; passing the fade set is
    // a fatal error.
    EXPECT_FATAL(ModelApplyEffectConstants(Obj(model), Obj(model)->m_fadeMaterials), "materials == m_materials");
}

TEST_F(ModelMaterialTest, MaterialsAreReadyWhenThoseOfEveryPartAre) {
    XGeometry geometry;
    geometry.materials = 3;
    geometry.geosets.resize(2);
    geometry.geosets[1].material = 1;
    geometry.cloths = {ClothFixture::ExpandedHanging(0, 2)};
    // A material waiting for a texture that is still loading, put in place of each material.
    auto* data = new CFakeTextureData;
    HGrTexture texture =
        Hold(HandleCreate(IGrTextureCreateHandleObject(data, true), "HGrTexture", FourCC("grtx"), nullptr, nullptr));
    const uint32_t op = 0;
    HGrMaterial waiting =
        Hold(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, GR_MATERIAL_WAIT_FOR_TEXTURES, 0));
    const struct {
        uint32_t material;
        bool ready;
    } cases[] = {{0, false}, {1, false}, {2, true}};  // material 2 is the cloth's only
    // A fresh file id for each case gives it a set of its own, so the material swapped in below
    // cannot show up in another case.
    uint32_t id = 0x2206;
    for (const auto& c : cases) {
        HModel model = Model(id++, geometry);
        ASSERT_TRUE(ModelMaterialsReady(Obj(model))) << c.material;
        HGrMaterial& slot = Obj(model)->m_materials->mtls[c.material];
        // Exchanges the set's material for the waiting one. The second swap has to put both back,
        // because m_handles still owns the waiting handle and the set owns its own, and because
        // the next case needs the waiting material again.
        std::swap(slot, waiting);
        EXPECT_EQ(ModelMaterialsReady(Obj(model)), c.ready) << c.material;
        // With instant materials on, the model counts as ready even while a texture is loading.
        // The switch is global, so it is turned off again before the next case.
        ModelSetInstantMaterials(true);
        EXPECT_TRUE(ModelMaterialsReady(Obj(model))) << c.material;
        ModelSetInstantMaterials(false);
        std::swap(slot, waiting);
    }
}

TEST_F(ModelMaterialTest, MaterialParameters) {
    HModel model = Model();
    const uint32_t values[4] = {0x3F800000, 0, 0, 0};
    // Only parameters 0 to 3 exist; any other index is fatal, even with valid values.
    EXPECT_FATAL(ModelSetMaterialParam(model, 4, values), "No valid case for switch variable 'param'");
    // Cleared first so that the check after the call shows the call itself marking the colours
    // dirty.
    Obj(model)->m_flags &= ~MODEL_FLAG_COLOURS_DIRTY;
    ModelSetMaterialParam(model, 3, values);
    EXPECT_TRUE(Obj(model)->m_flags & MODEL_FLAG_COLOURS_DIRTY);
    Obj(model)->m_flags |= MODEL_FLAG_TINT_VIEW;
    ModelSetMaterialParam(model, 0, values);  // red tint on the parts
    EXPECT_EQ(Gr(model)->m_submodel[0].colour, 0xFFFF0000u);

    // No file was stored under this id, so the model is a placeholder without materials. It still
    // keeps the parameter's value, but nothing is marked dirty because it has no submodel colours
    // to refresh.
    HModel placeholder = Create(Coded(0x2999));
    ASSERT_FALSE(ModelIsValid(placeholder));
    Obj(placeholder)->m_flags &= ~MODEL_FLAG_COLOURS_DIRTY;
    ModelSetMaterialParam(placeholder, 3, values);
    EXPECT_EQ(Obj(placeholder)->m_materialParams[3][0], 1.0f);
    EXPECT_FALSE(Obj(placeholder)->m_flags & MODEL_FLAG_COLOURS_DIRTY);
}

TEST_F(ModelMaterialTest, TheSameShaderVariantDestroysNothing) {
    Drop(Model());
    ASSERT_EQ(ModelMaterialSetsUnusedCount(), 2u);
    // Setting the variant already in force must be free of effects. A real change drops the unused
    // sets, since their materials were built for the old variant and would otherwise be revived.
    ModelSetShaderVariant(ModelGetShaderVariant());
    EXPECT_EQ(ModelMaterialSetsUnusedCount(), 2u);
    ModelSetShaderVariant(1);
    EXPECT_EQ(ModelMaterialSetsUnusedCount(), 0u);
}

// ---- Construction ----

TEST_F(ModelMaterialTest, TexturesResolveToMissingBlitOrBase) {
    HandGeometry hand(2);
    // Has to come before the case table, which asks for the shared missing texture while it is
    // being filled.
    ModelMaterialsInitShared();
    HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {};
    blit[2] = Hold(GrTextureCreateSolid(0xFF123456u));
    // Bit 0x20 of the slot and bit 0x80 of the path are not part of the index: 2 | 0x20 still
    // means blit slot 2, and 0x80 | 1 still means name 1. Slot 6 is past the last blit slot, so
    // the base texture is drawn. With two names the valid indices are 0 and 1.
    const struct {
        uint32_t path, slot;
        HGrTexture expected;
    } cases[] = {
        {2, 2, ModelSharedTexture(MODEL_TEX_MISSING)},  // index == name count, even with a blit texture
        {1, 2, blit[2]},
        {1, 2 | 0x20, blit[2]},
        {1, 6, hand.g.m_baseTexs[1]},
        {0x80 | 1, 3, hand.g.m_baseTexs[1]},  // an empty blit slot draws the base texture
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelResolveTexture(&hand.g, blit, c.path, c.slot), c.expected) << c.path << " " << c.slot;
}

TEST_F(ModelMaterialTest, EffectLayersJoinOnlyMaterialsThatTakeThemUpToSixteen) {
    ModelWriterEffects effects;
    effects.colours = {0xFF0000FF};
    const ModelWriterEffectLayer transformed{1, 0, 0, 0x49};  // 0x40: the layer's transform is used
    effects.keys = {{9, 0x2, {transformed, transformed}, {}}};
    MainEffects(effects);
    const HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {};
    // The key brings two layers: 1 + 2 gives 3, while 15 + 2 would be 17 and is cut at 16. A
    // material with sort order 11, or whose first op is 3, takes none of them, and then the
    // projection result is not reported either.
    const struct {
        uint32_t ownLayers, sortOrder, firstOp, layers, resultFlags;
    } cases[] = {{1, 0, 0, 3, MODEL_SET_RESULT_PROJECTION},
                 {15, 0, 0, 16, MODEL_SET_RESULT_PROJECTION},  // room for one effect layer
                 {1, 11, 0, 1, 0},
                 {1, 0, 3, 1, 0}};
    for (const auto& c : cases) {
        std::vector<uint32_t> ops(c.ownLayers, 4);
        ops[0] = c.firstOp;
        HandGeometry hand(1, ops);
        hand.g.m_shaderMtls[0].sortOrder = c.sortOrder;
        uint32_t result = 0;
        // The 5 is the transform value handed in for the projection layers; the last layer is
        // checked against it below.
        HGrMaterial m = Hold(ModelBuildLayeredMaterial(&hand.g, hand.g.m_shaderMtls[0], 9, blit, 5, 0, &result));
        ASSERT_EQ(Kind(m), GR_SHADER_KIND_LAYERED);
        EXPECT_EQ(Data(m)->m_texOp.size(), c.layers) << c.ownLayers << " " << c.sortOrder << " " << c.firstOp;
        EXPECT_EQ(result, c.resultFlags);
        if (c.layers > c.ownLayers) {
            EXPECT_EQ(Data(m)->m_texTransform.back(), 5);  // projection layers take the transform value
        }
    }
    HandGeometry hand(1);
    uint32_t result = 0;
    // Key 8 is not in the loaded table. The build then gives the shared fallback material instead
    // of null, and the miss is logged as a performance note, not as an error.
    HGrMaterial unknown = Hold(ModelBuildLayeredMaterial(&hand.g, hand.g.m_shaderMtls[0], 8, blit, 0, 0, &result));
    EXPECT_EQ(Mat(unknown), Mat(ModelSharedMaterial(MODEL_MTL_FALLBACK)));
    EXPECT_EQ(m_log.Take(LOG_TYPE_PERF), std::vector<std::string>{"no effect found for 0x8"});
}

TEST_F(ModelMaterialTest, ShaderVariants) {
    ModelLayerArrays layers;
    layers.count = 1;
    layers.tex[0] = Hold(GrTextureCreateSolid(0xFF808080u));
    layers.texFlags[0] = 0x22;
    for (uint32_t variant : {0u, 1u}) {
        // The variant is read at construction time, so it has to be set before the materials are
        // made. Variant 1 turns the layer flag 0x22 into 0x24 and adds 0x2000 to a layered
        // material; variant 0 adds 0x4000 to a file material.
        ModelSetShaderVariant(variant);
        HGrMaterial layered = Hold(ModelCreateLayeredMaterial(layers, 0, 0));
        EXPECT_EQ(Data(layered)->m_texFlags[0], variant ? 0x24u : 0x22u);
        EXPECT_EQ((Mat(layered)->m_flags & 0x2000) != 0, variant == 1);
        HGrMaterial file = Hold(ModelCreateFileMaterial(nullptr, u"none.amat", 0, nullptr, 0, nullptr, 0));
        EXPECT_EQ((Mat(file)->m_flags & 0x4000) != 0, variant == 0);
    }
}

TEST_F(ModelMaterialTest, AMipViewTintsDxtLevelsAndDrawsOtherImagesWhite) {
    const Coord2u dims{256, 64};
    // Nine levels are the full chain of a 256x64 image: the width goes from 256 down to 1 in eight
    // halvings, while the height stops at 1 after six.
    void** bits = GrImageAlloc(GR_FORMAT_DXT1, dims, 9, nullptr);
    uint32_t w = 256, h = 64;
    for (uint32_t level = 0; level < 9; ++level, w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) {
        // Sizes round up to whole 4x4 blocks, at least one each way, so level 0 has 64 * 16 = 1024
        // blocks and the 1x1 level still has one.
        const uint32_t blocks = std::max((w + 3) / 4, 1u) * std::max((h + 3) / 4, 1u);
        auto* block = static_cast<uint16_t*>(bits[level]);
        for (uint32_t b = 0; b < blocks; ++b, block += 4) {
            // A DXT1 block starts with two 16-bit colours, and their order selects its mode: first
            // larger than second means four colours, otherwise three. So 0x1234, 0x0010 is a
            // four-colour block, and 0x0100, 0x0200 is a three-colour one.
            block[0] = b == 1 ? 0x0100 : 0x1234;  // block 1 in three-colour mode
            block[1] = b == 1 ? 0x0200 : 0x0010;
            block[2] = block[3] = 0x5555;
        }
    }
    ASSERT_TRUE(GrImageWriteFile(m_temp.Sub(u"levels.dds").c_str(), bits, nullptr, GR_FORMAT_DXT1, dims, 9));
    GrImageFree(bits);
    HGrTexture mip = Hold(ModelLoadMipViewTexture(m_temp.Sub(u"model.mdl").c_str(), u"levels.dds"));
    const CIGrTexture2dData* data = IGrTexture2dData(IGrTextureFromHandle(mip));
    ASSERT_EQ(data->m_levels, 7u);  // 256x64 down to 4x1
    // A DXT1 block is eight bytes, four words, of which the first two are the colours the tint
    // replaces.
    auto colours = [&](uint32_t level, uint32_t block) {
        const auto* words = static_cast<const uint16_t*>(data->m_bits[level]) + 4 * block;
        return std::pair<uint16_t, uint16_t>{words[0], words[1]};
    };
    using P = std::pair<uint16_t, uint16_t>;
    EXPECT_EQ(colours(0, 0), P(0x1234, 0x0010));
    // Level 1 turns red, level 2 green and the later ones blue, while level 0 stays as it was. The
    // second colour is slightly below the first, which keeps a four-colour block in its mode after
    // the change.
    EXPECT_EQ(colours(1, 0), P(0xF800, 0xF000));
    EXPECT_EQ(colours(1, 1), P(0xF000, 0xF800));  // the smaller first keeps three-colour mode
    EXPECT_EQ(colours(2, 0), P(0x07E0, 0x07D0));
    EXPECT_EQ(colours(3, 0), P(0x001F, 0x001E));
    EXPECT_EQ(colours(5, 0), P(0x001F, 0x001E));  // 8x2: one whole block
    EXPECT_EQ(colours(6, 0), P(0x1234, 0x0010));  // 4x1: no whole block

    std::vector<uint8_t> png;
    const uint8_t pixels[4 * 4 * 4] = {};
    // The writer may deliver the image in several pieces, so each call appends to the vector
    // instead of replacing it.
    stbi_write_png_to_func([](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }, &png, 4, 4, 4, pixels, 16);
    WriteFile("picture.png", png);
    HGrTexture white = Hold(ModelLoadMipViewTexture(m_temp.Sub(u"model.mdl").c_str(), u"picture.png"));
    const CIGrTexture2dData* whiteData = IGrTexture2dData(IGrTextureFromHandle(white));
    EXPECT_EQ(whiteData->m_format, uint32_t(GR_FORMAT_DXT1));
    // A 4x4 picture has the levels 4x4, 2x2 and 1x1. The source was all zero bytes, so the 0xFFFF
    // block colour shows that the pixels were replaced and not converted.
    EXPECT_EQ(whiteData->m_levels, 3u);
    EXPECT_EQ(static_cast<const uint16_t*>(whiteData->m_bits[0])[0], 0xFFFF);
    // A file that can't be loaded still yields a DXT1 texture, so callers always have something to
    // draw. Only the start of the message is compared, as the path in it depends on the temporary
    // directory.
    HGrTexture missing = Hold(ModelLoadMipViewTexture(m_temp.Sub(u"model.mdl").c_str(), u"nothing.dds"));
    EXPECT_EQ(IGrTexture2dData(IGrTextureFromHandle(missing))->m_format, uint32_t(GR_FORMAT_DXT1));
    const std::vector<std::string> errors = m_log.Take(LOG_TYPE_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().rfind("MdlTex: can't load texture '", 0), 0u) << errors.back();
}

// Each refusal of the device reaches the next construction; the last one always gives one.
TEST_F(ModelMaterialTest, CapabilitiesAndValidationsChooseTheConstruction) {
    ModelMaterialsInitShared();
    HGrTexture t = Hold(GrTextureCreateSolid(0xFF808080u));
    auto layers = [&](std::vector<uint32_t> ops, std::vector<uint32_t> flags) {
        ModelLayerArrays l;
        l.count = uint32_t(ops.size());
        for (uint32_t i = 0; i < l.count; ++i) {
            l.tex[i] = t;
            l.op[i] = ops[i];
            l.texFlags[i] = flags[i];
        }
        return l;
    };
    const ModelLayerArrays two = layers({0, 13}, {0x21, 0x21}), three = layers({0, 13, 14}, {0x21, 0x21, 0x21});
    // With the bits 0x8200 the device gets a program, with 0x8000 alone a built-in material file,
    // and with neither a material of passes. Three layers have a file only on variant 1; on
    // variant 0 they end in passes although 0x8000 is reported.
    const struct {
        const char* name;
        const ModelLayerArrays* layers;
        uint32_t caps, variant, sortOrder;
        bool fade;
        int refusals;
        uint32_t kind;
    } programs[] = {
        {"program", &two, 0x8200, 0, 2, false, 0, GR_SHADER_KIND_PROGRAM},
        {"file A", &two, 0x8000, 0, 2, false, 0, GR_SHADER_KIND_BINARY},
        {"file B", &two, 0x8000, 1, 2, true, 0, GR_SHADER_KIND_BINARY},
        {"file C", &three, 0x8000, 1, 0, false, 0, GR_SHADER_KIND_BINARY},
        {"no C on variant 0", &three, 0x8000, 0, 0, false, 0, GR_SHADER_KIND_PASSES},
        {"passes", &three, 0, 0, 0, false, 0, GR_SHADER_KIND_PASSES},
    };
    for (const auto& c : programs) {
        Device(c.caps);
        ModelSetShaderVariant(c.variant);
        HGrMaterial m = Hold(ModelCreateProgramMaterial(*c.layers, 0, c.sortOrder, nullptr, c.fade));
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(Kind(m), c.kind) << c.name;
    }
    Device(0);
    ModelSetShaderVariant(0);
    // The kind alone can't tell file A from file B. Materials are therefore built directly from
    // each file's bytes with the same textures, and the object behind the handle must be the same:
    // the plain form uses A and the fade form uses B.
    const ModelShaderBlob fileA = ModelBuiltInMaterialA(0), fileB = ModelBuiltInMaterialB(0);
    Device(0x8000);
    HGrMaterial a = Hold(ModelCreateProgramMaterial(two, 0, 2, nullptr, false));
    HGrMaterial b = Hold(ModelCreateProgramMaterial(two, 0, 2, nullptr, true));
    HGrMaterial expectA = Hold(GrMaterialCreateFromData(fileA.bytes, fileA.data, 2, two.tex, 0, nullptr, 0));
    HGrMaterial expectB = Hold(GrMaterialCreateFromData(fileB.bytes, fileB.data, 2, two.tex, 0, nullptr, 0));
    EXPECT_EQ(Mat(a), Mat(expectA));
    EXPECT_EQ(Mat(b), Mat(expectB));
    Device(0);
    // The scripted status answers the next material preparation. With no capability to use
    // instead, a refusal of the passes leaves nothing to return, so callers have to handle null
    // and choose another form themselves.
    m_fake.QueueCommandStatus(DDI_CMD_PREPARE_MATERIAL, DDI_STATUS_NO_DEVICE);
    EXPECT_EQ(ModelCreateProgramMaterial(three, 0, 0, nullptr, false), nullptr);  // passes refused: none
    EXPECT_EQ(ModelCreatePassMaterial(layers({0}, {0x21}), 0, 0, nullptr, false), nullptr);

    // Fade forms, by the material's layers and the device's refusals.
    const struct {
        const char* name;
        std::vector<uint32_t> ops, flags;
        uint32_t pixelShader;
        int refusals;
        uint32_t kind;
    } fades[] = {
        {"program passes", {0, 13, 14}, {0x21, 0x21, 0x21}, 1, 0, GR_SHADER_KIND_PASSES},
        {"merged", {0, 13}, {0x21, 0x21}, 0, 0, GR_SHADER_KIND_PASSES},
        {"merged refused: layered", {0, 13}, {0x21, 0x21}, 0, 1, GR_SHADER_KIND_LAYERED},
        {"two layers 0 and 5", {0, 5}, {0x21, 0x22}, 0, 0, GR_SHADER_KIND_PASSES},
        {"refused: layered", {0, 5}, {0x21, 0x22}, 0, 1, GR_SHADER_KIND_LAYERED},
        {"opaque", {3, 3}, {0x20, 0x20}, 0, 0, GR_SHADER_KIND_LAYERED},
    };
    // Sort order 11 fades at 15 whatever the op. For the others the first layer's op decides: 1,
    // 2, 7 and 8 also give 15, while 0 and 3 give 11.
    const struct {
        uint32_t sortOrder, firstOp, fade;
    } sorts[] = {{11, 0, 15}, {4, 1, 15}, {4, 2, 15}, {4, 7, 15}, {4, 8, 15}, {4, 0, 11}, {4, 3, 11}};
    for (const auto& c : sorts)
        EXPECT_EQ(ModelFadeSortOrder(c.sortOrder, c.firstOp), c.fade) << c.sortOrder << " " << c.firstOp;
    for (const auto& c : fades) {
        HandGeometry hand(1, c.ops, c.flags);
        hand.g.m_shaderMtls[0].pixelShader = c.pixelShader;
        hand.g.m_shaderMtls[0].sortOrder = 4;
        // Each queued status refuses one preparation. With one refusal the passes are turned down
        // and the fade build falls back to a layered material, which is then accepted.
        for (int r = 0; r < c.refusals; ++r)
            m_fake.QueueCommandStatus(DDI_CMD_PREPARE_MATERIAL, DDI_STATUS_NO_DEVICE);
        const HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {};
        HGrMaterial m = Hold(ModelBuildFadeMaterial(&hand.g, hand.g.m_shaderMtls[0], blit, 0));
        EXPECT_EQ(Kind(m), c.kind) << c.name;
        if (std::string(c.name) == "opaque") {
            // An opaque material could not fade as it stands, so its layers are rebuilt with op 4
            // in place of 3.
            EXPECT_EQ(Data(m)->m_texOp, (std::vector<uint32_t>{4, 4}));
        }
    }
}

TEST_F(ModelMaterialTest, BinaryMaterialsTakeTheirEffectOnlyUnderTheArtRoot) {
    const std::string art = "art";
    std::filesystem::create_directories(m_temp.SysSub("art/fx"));
    std::filesystem::create_directories(m_temp.SysSub("models"));
    setenv("ArtRoot", m_temp.SysSub(art).c_str(), 1);
    ModelWriterEffects effects;
    // Paths replace file ids in this table, and entries pair with idPaths by position: a.amat
    // belongs to the good entry and b.amat to the one whose own path climbs out of the root.
    effects.byFileId = false;
    effects.idPaths = {u"fx/a.amat", u"fx/b.amat"};
    ModelWriterEffectEntry good{0, u"fx/glow.amat", {}, {}, {0}, {3}, {0}};
    ModelWriterEffectEntry escaping{0, u"../../evil.amat", {}, {}, {}, {}, {}};
    effects.keys = {{6, 0, {}, {good, escaping}}};
    effects.names = {"mdlGlowColor"};
    effects.values = {{1.0f, 0.5f, 0.25f, 1.0f}};
    ModelEffectsLoad(0, WriteFile("effects.amet", ModelWriterEffectsBytes(effects)).c_str());
    ASSERT_TRUE(ModelEffectGetTable(1)->loaded);
    ModelMaterialsInitShared();

    // The model lies in models/, so ../art/fx/a.amat leads to fx/a.amat under ArtRoot and matches
    // the first identifier. The second name matches too, but its entry points outside the root and
    // is refused. The third file is not under the root at all, so it has no identifier to match.
    CMdlGeometry g(m_temp.Sub(u"models/m.mdl").c_str());
    g.m_geometryFlags = MODEL_GEOMETRY_FLAG_PLAIN_PATH;
    g.m_materialFileNames = {u"../art/fx/a.amat", u"../art/fx/b.amat", u"../outside/a.amat"};
    const HGrTexture blit[MODEL_NUM_TEX_BLITIDS] = {};
    const struct {
        uint32_t fileIndex;
        bool effect;
    } cases[] = {{0, true}, {1, false}, {2, false}};
    for (const auto& c : cases) {
        MdlBinaryMaterial m{};
        m.fileIndex = c.fileIndex;
        const ModelEffectEntry* entry = nullptr;
        HGrMaterial built = Hold(ModelBuildBinaryMaterial(&g, m, blit, 0, 6, ModelEffectGetTable(1), &entry));
        EXPECT_EQ(entry != nullptr, c.effect) << c.fileIndex;
        // Whenever no entry is chosen under an effect key, the build ends in the shared fallback
        // material and the entry pointer stays null.
        EXPECT_EQ(Mat(built) == Mat(ModelSharedMaterial(MODEL_MTL_FALLBACK)), !c.effect) << c.fileIndex;
    }
    EXPECT_EQ(ModelEffectConstantName(ModelEffectGetTable(1), 0), std::string("mdlGlowColor"));
    EXPECT_EQ(ModelEffectConstantValue(ModelEffectGetTable(1), 0)[1], 0.5f);
}

TEST_F(ModelMaterialTest, AnArchivedModelOpensOnlyCodedNames) {
    // The model's own path is a coded one, so the names it refers to must be coded as well. A
    // plain path is refused before use: the texture becomes the shared missing texture, the
    // material file the fallback, and each refusal logs one error.
    HGrTexture plain = Hold(ModelLoadTexture(Coded(0x2200).c_str(), u"/etc/passwd", false, 0));
    ModelMaterialsInitShared();
    EXPECT_EQ(IGrTextureFromHandle(plain), IGrTextureFromHandle(ModelSharedTexture(MODEL_TEX_MISSING)));
    HGrMaterial file = Hold(ModelCreateFileMaterial(Coded(0x2200).c_str(), u"x.amat", 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(Mat(file), Mat(ModelSharedMaterial(MODEL_MTL_FALLBACK)));
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Model: texture '/etc/passwd' refused", "Model: material file 'x.amat' refused"}));
}

// ---- Effects ----

TEST_F(ModelMaterialTest, EffectIdsFormADescendingKeyOfFourBytes) {
    // The ids are sorted as they are added, largest in the lowest byte, so every order of 9, 5 and
    // 2 gives 0x00020509. Models with the same effects therefore have equal keys and can share
    // their sets.
    const uint32_t orders[][3] = {{5, 9, 2}, {5, 2, 9}, {9, 5, 2}, {9, 2, 5}, {2, 5, 9}, {2, 9, 5}};
    for (const auto& order : orders) {
        HModel model = Model();
        for (uint32_t id : order)
            ModelEnableEffect(model, id);
        EXPECT_EQ(ModelEffectKey(Obj(model)), 0x00020509u);
        Drop(model);
    }
    HModel model = Model();
    for (uint32_t id : {9, 7, 5, 3})
        ModelEnableEffect(model, id);
    ModelEnableEffect(model, 1);
    EXPECT_EQ(ModelEffectKey(Obj(model)), 0x03050709u);  // smaller than all four: no change
    ModelEnableEffect(model, 8);
    EXPECT_EQ(ModelEffectKey(Obj(model)), 0x05070809u);  // the smallest drops out
    // Removing an id closes the gap: 0x05070809 without 7 becomes 0x00050809, with the free byte
    // back at the top.
    ModelDisableEffect(model, 7);
    EXPECT_EQ(ModelEffectKey(Obj(model)), 0x00050809u);
}

TEST_F(ModelMaterialTest, CallsThatChangeNoIdRebuildNothing) {
    HModel model = Model();
    ModelEnableEffect(model, 4);
    // Enabling effect 4 may have logged something, so the log is emptied here and the later check
    // covers only the calls that must do nothing.
    m_log.TakeAll();
    CModelMaterialSet* held = Obj(model)->m_materials;
    const uint32_t sets = SetCount(model);
    // Three calls that leave the key alone: enabling an id already in it, enabling 0, which marks
    // an empty byte, and disabling an id that isn't there. The same set pointer and set count show
    // that nothing was rebuilt.
    const struct {
        bool enable;
        uint32_t id;
    } calls[] = {{true, 4}, {true, 0}, {false, 6}};
    for (const auto& c : calls) {
        if (c.enable)
            ModelEnableEffect(model, c.id);
        else
            ModelDisableEffect(model, c.id);
        EXPECT_EQ(Obj(model)->m_materials, held) << c.id;
        EXPECT_EQ(SetCount(model), sets) << c.id;
        EXPECT_EQ(ModelEffectKey(Obj(model)), 4u);
    }
    EXPECT_TRUE(m_log.TakeAll().empty());
    // An id has one byte of the key, so 256 would not fit and is fatal.
    EXPECT_FATAL(ModelEnableEffect(model, 256), "effectId <= 255");

    // A placeholder has no materials to rebuild, so both calls leave its key at 0 and its set
    // null.
    HModel placeholder = Create(Coded(0x2999));
    ModelEnableEffect(placeholder, 3);
    ModelDisableEffect(placeholder, 3);
    EXPECT_EQ(ModelEffectKey(Obj(placeholder)), 0u);
    EXPECT_EQ(Obj(placeholder)->m_materials, nullptr);
}

// The sample content's effects file, which the program loads at start-up: both its looks
// load without a complaint.
TEST_F(ModelMaterialTest, TheSampleContentsEffectsFileLoads) {
    ModelEffectsLoad(0, WriteFile("sample.amet", StageWriterEffects()).c_str());
    const ModelEffectTable* table = ModelEffectGetTable(1);
    ASSERT_TRUE(table->loaded);
    EXPECT_EQ(table->keys, (std::vector<uint32_t>{4, 5}));
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
    ModelEffectsLoad(0, nullptr);
}

TEST_F(ModelMaterialTest, EffectsFilesBreakingARuleStayUnloaded) {
    ModelWriterEffects good;
    good.textureIds = {0x7000};
    good.colours = {0xFF00FF00};
    good.keys = {{3, 0, {ModelWriterEffectLayer{1, 0, 0}}, {}}, {5, 0, {ModelWriterEffectLayer{1, 1, 0}}, {}}};
    ModelEffectTable table;
    const std::vector<uint8_t> bytes = ModelWriterEffectsBytes(good);
    // The unchanged file must parse first. Each case differs from it in one thing only, so a
    // refusal can be put down to that change.
    ASSERT_TRUE(ModelEffectsParse(&table, bytes.data(), bytes.size()));
    // Applies the change to a copy and writes the file again, so the good description stays intact
    // for the next case.
    auto broken = [&](auto change) {
        ModelWriterEffects e = good;
        change(&e);
        return ModelWriterEffectsBytes(e);
    };
    // The file has one texture and one colour, so index 1 is already the first one out of range.
    // Key order is a rule of its own: the records must ascend, and swapping 3 and 5 breaks that
    // alone.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"colour index", broken([](ModelWriterEffects* e) { e->keys[0].layers[0].index = 1; })},
        {"texture index", broken([](ModelWriterEffects* e) { e->keys[1].layers[0].index = 1; })},
        {"layer kind", broken([](ModelWriterEffects* e) { e->keys[0].layers[0].kind = 3; })},
        {"coordinate source", broken([](ModelWriterEffects* e) { e->keys[0].layers[0].coordSource = -4; })},
        {"keys out of order", broken([](ModelWriterEffects* e) { std::swap(e->keys[0], e->keys[1]); })},
        {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 8)},
        {"texture id 0", broken([](ModelWriterEffects* e) { e->textureIds[0] = 0; })},
        {"identifier without a coded path", broken([](ModelWriterEffects* e) { e->idFiles = {0xFFFFFFFF}; })},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ModelEffectsParse(&table, c.bytes.data(), c.bytes.size())) << c.name;
    // Each table's offset pointed far past the end: keys, records, textures, colours.
    for (uint32_t field : {20u, 28u, 56u, 64u}) {
        std::vector<uint8_t> wild = bytes;
        // The offset is positive and far past the end of these few bytes, so the parser has to
        // compare it with the file size and not just with zero.
        const int32_t outside = 1 << 30;
        std::memcpy(wild.data() + field, &outside, 4);
        EXPECT_FALSE(ModelEffectsParse(&table, wild.data(), wild.size())) << field;
    }
    EXPECT_FALSE(table.loaded);

    // The same bad bytes through the loader: the table stays unloaded and exactly one error names
    // the failed file.
    ModelEffectsLoad(0, WriteFile("bad.amet", cases[0].bytes).c_str());
    EXPECT_FALSE(ModelEffectGetTable(1)->loaded);
    const std::vector<std::string> errors = m_log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ModelEffectsInitialize() failed on file '"), std::string::npos);
}

TEST(ModelEffectConversion, EffectLayersConvertAsModelLayers) {
    // Flags 0x9 become 0x21, and the extra 0x10 in 0x19 adds 0x200000. Sources -3 to 2 pass
    // through unchanged, while -4 is refused, as are the flags 0x10 without 0x9.
    const struct {
        uint32_t op, flags;
        int32_t source;
        bool ok;
        uint32_t convertedOp, convertedFlags;
    } cases[] = {{1, 0x9, 0, true, 3, 0x21},   {12, 0x9, -3, true, 6, 0x21}, {13, 0x9, -1, true, 0, 0x21},
                 {6, 0x19, 2, true, 13, 0x200021}, {0, 0x9, -4, false, 0, 0}, {0, 0x10, 0, false, 0, 0}};
    for (const auto& c : cases) {
        // The fields are handed over as raw four-byte values and converted in place. After a
        // refusal their contents are not looked at.
        uint8_t op[4], flags[4], source[4];
        std::memcpy(op, &c.op, 4);
        std::memcpy(flags, &c.flags, 4);
        std::memcpy(source, &c.source, 4);
        ASSERT_EQ(IMdlLoadConvertEffectMaterials(1, op, flags, source), c.ok) << c.op;
        if (!c.ok)
            continue;
        EXPECT_EQ(MdlLoad32(op), c.convertedOp);
        EXPECT_EQ(MdlLoad32(flags), c.convertedFlags);
        EXPECT_EQ(int32_t(MdlLoad32(source)), c.source);
    }
}

// ---- Model interface ----

TEST_F(ModelMaterialTest, BlitTexturesAreReplacedAndResetFromTheFile) {
    HModel model = Model();
    CModelMaterialSet* before = Obj(model)->m_materials;
    HGrTexture red = Hold(GrTextureCreateSolid(0xFFFF0000u));
    // A new blit texture changes the identity of the set, so the model moves to another one. The
    // model and its set must then name the same texture handle in that slot.
    ModelSetBlitTexture(model, 1, red);
    EXPECT_NE(Obj(model)->m_materials, before);
    EXPECT_EQ(IGrTextureFromHandle(Obj(model)->m_blitTextures[1]), IGrTextureFromHandle(red));
    EXPECT_EQ(Obj(model)->m_materials->blit[1], Obj(model)->m_blitTextures[1]);
    EXPECT_FATAL(ModelResetBlitTexture(model, 6), "blitTexId < MODEL_NUM_TEX_BLITIDS");

    // A modifiable blit texture takes the file's reset source back.
    uint32_t pixels[16];
    // The texture starts out blue, so green pixels after the reset can only have come from the
    // reset source.
    std::fill(std::begin(pixels), std::end(pixels), 0xFF0000FFu);
    void* level[1] = {pixels};
    HGrTexture own = Hold(GrTextureCreate(level, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_ENABLE_MODIFICATION));
    ModelSetBlitTexture(model, 2, own);
    // The reference goes to the geometry here, so the texture isn't passed to Hold, which would
    // close it a second time.
    Obj(model)->m_geom->m_resetSources[2] = GrTextureCreateSolid(0xFF00FF00u);
    ModelResetBlitTexture(model, 2);
    const CIGrTexture2dData* data = IGrTexture2dData(IGrTextureFromHandle(own));
    // The reset writes into the texture the caller owns instead of swapping the handle. Pixel 5 is
    // row 1, column 1 of the 4x4 image.
    EXPECT_EQ(static_cast<const uint32_t*>(data->m_bits[0])[5], 0xFF00FF00u);
}

TEST_F(ModelMaterialTest, SequenceSoundsAreTheEntriesOfOneSequence) {
    ModelWriterGeometry geometry;
    geometry.materials = {ModelWriterMaterial{0, 0, 0, 0, {ModelWriterLayer{}}}};
    ModelWriterGeoset triangle;
    triangle.indices = {0, 1, 2};
    triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    triangle.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    triangle.texCoords = {{{0, 0}, {1, 0}, {0, 1}}};
    triangle.groupSizes = {3};
    triangle.groupTransforms = {1};
    triangle.transforms = {0};
    geometry.geosets = {triangle};
    ModelWriterSkeleton skeleton;
    skeleton.cylinders = {{}};
    skeleton.nodeTracks.resize(1);
    skeleton.sequences = {{100}, {101}, {102}};
    // An entry gives the index of a sound name first and the id of its sequence last. Sequence 101
    // has the entries for names 1 and 2, so it returns 0x52 and 0x53 in the order of the entries.
    skeleton.soundEntries = {{0, 0, 100}, {1, 0, 101}, {2, 0, 101}, {0, 0, 102}};
    CModelWriter writer;
    writer.Geometry(geometry).Skeleton(skeleton).Names(MDL_CHUNK_SOUNDS, {Coded(0x51), Coded(0x52), Coded(0x53)});
    HModel model = Create(Received(0x2300, writer.Bytes()));
    ASSERT_TRUE(ModelIsValid(model));
    const struct {
        uint32_t sequence;
        std::vector<std::u16string> names;
    } cases[] = {{101, {Coded(0x52), Coded(0x53)}}, {100, {Coded(0x51)}}, {103, {}}, {99, {}}};
    // Ids 103 and 99 belong to no sequence of this model, and asking for their sounds gives an
    // empty list, not an error.
    for (const auto& c : cases) {
        TArray<const char16_t*> files;
        ModelGetSequenceSounds(model, c.sequence, &files);
        std::vector<std::u16string> got;
        for (const char16_t* name : files)
            got.push_back(name);
        EXPECT_EQ(got, c.names) << c.sequence;
    }
    EXPECT_FATAL(ModelGetSequenceSounds(model, 100, nullptr), "files");
}

}  // namespace

namespace {

TEST_F(ModelMaterialTest, OverlayViewsReplaceEachOther) {
    XGeometry geometry;
    geometry.geosets.resize(1);
    XSkeleton skeleton;
    // Together with the name list below, this gives the model sound data for the overlay kinds to
    // work on, while MODEL_FLAG_NO_SOUNDS is set at creation.
    skeleton.loopSounds = 2;
    const Bytes sounds = NameList({Coded(0xE01)});
    HModel model =
        Create(Expanded(0x2400, geometry.Chunk(), skeleton.Chunk(), {{MDL_CHUNK_X_SOUNDS, sounds}}), MODEL_FLAG_NO_SOUNDS);
    ASSERT_TRUE(ModelIsValid(model));
    // Kinds 9 and 11 have nothing to show for this model, so they leave no overlay at all and also
    // remove the one before. Kind 7 comes back after them to show that an empty view doesn't block
    // the next, and 0 clears it.
    const struct {
        uint32_t kind, submodels;
    } cases[] = {{7, 1}, {8, 1}, {10, 4}, {9, 0}, {11, 0}, {7, 1}, {0, 0}};
    for (const auto& c : cases) {
        ModelSetOverlayEffect(model, c.kind);
        // Read again after each call, since the previous overlay has been replaced and its handle
        // must not be used any more.
        HGrModel overlay = Obj(model)->m_grEffectModel;
        EXPECT_EQ(overlay != nullptr, c.submodels != 0) << c.kind;
        if (overlay) {
            EXPECT_EQ(IGrModelGetSubmodelCount(IGrModelFromHandle(overlay)), c.submodels) << c.kind;
            // The tag carries the model's file id, 0x2400, in its low bits under the prefix
            // 0xD0000000.
            EXPECT_EQ(IGrModelGetOwnerTag(IGrModelFromHandle(overlay)), 0xD0002400u) << c.kind;
        }
    }
}

}  // namespace

}  // namespace ModelMaterialTest_cpp
