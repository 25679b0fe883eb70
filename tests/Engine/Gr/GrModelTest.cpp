// Models: submodels, parameters, clones, the combiner, queueing and rendering into draw
// batches, the transform callbacks, ray tests and the measured bounds of models.
#include "Engine/Gr/GrModel.h"

#include "Base/Rtl/FourCC.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "GrDevFixture.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <array>
#include <vector>

namespace GrModelTest_cpp {

namespace {

constexpr float PI = 3.14159265f;

// Gives each test a device, a fixed camera and a list of handles to be closed afterwards. The
// helpers build small scenes on it, and Render returns the draw records that the fake back end
// received.
class GrModelTest : public GrDevTest {
protected:
    // The transform stacks outlive a device, so they are reset before the camera is built. The
    // camera has to stand before Model is called, because Model captures the frustum.
    void SetUp() override {
        GrDevTest::SetUp();
        IGrTransReset();
        m_device = Create();
        // The camera at the origin looks along +y, far 100.
        const float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0}, up[3] = {0, 0, 1};
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, PI / 2, 100, 1, GR_PERSPECTIVE_HORIZONTAL);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    }
    // The flush comes first because closing a model that is still queued is fatal. The lights shut
    // down only after their handles are closed.
    void TearDown() override {
        if (m_device)
            GrDeviceFlush(m_device);
        // Closes the newest handle first. Testing and then decrementing keeps the unsigned index
        // from wrapping, and an empty list skips the loop.
        for (size_t i = m_handles.size(); i-- > 0;)
            HandleClose(m_handles[i]);
        m_handles.clear();
        IGrLightShutdown();
        IGrTransReset();
        GrDevTest::TearDown();
    }
    // Hands the closing over to TearDown and returns the same handle, so calls can be nested. A
    // handle that a test closes itself must not be passed here, or it would be closed twice.
    HandleRec* Keep(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    // A triangle around (x, y, z), one group using world transform 0.
    HGrGeoset Triangle(float x = 0, float y = 10, float z = 0) {
        // The triangle stands in a plane of constant y, facing the camera's line of sight, and its
        // box is centred on (x, y, z).
        const float v[9] = {x - 1, y, z - 1, x + 1, y, z - 1, x, y, z + 1};
        const uint16_t indices[3] = {0, 1, 2};
        return Keep(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, indices, 0));
    }
    // Two groups of one triangle each, with the given transform counts and indices.
    HGrGeoset Grouped(uint32_t groups, const uint32_t* counts, uint32_t indexCount, const uint32_t* transforms) {
        // Each vertex is four floats, the position and then its group number. The count of groups
        // is the caller's, and counts must hold one entry for each of them.
        std::vector<float> v;
        for (uint32_t g = 0; g < groups; ++g) {
            const float tri[3][3] = {{-1, 10, -1}, {1, 10, -1}, {0, 10, 1}};
            for (const auto& p : tri) {
                v.insert(v.end(), p, p + 3);
                uint32_t group = g;
                float asFloat;
                // The group number is stored as raw integer bits in a float slot. A numeric
                // conversion would store 1 as 0x3F800000.
                std::memcpy(&asFloat, &group, 4);
                v.push_back(asFloat);
            }
        }
        std::vector<uint16_t> indices;
        for (uint16_t i = 0; i < 3 * groups; ++i)
            indices.push_back(i);
        return Keep(GrGeosetCreateGrouped(3 * groups, GR_FVF_POSITION | GR_FVF_GROUP, v.data(),
                                          static_cast<uint32_t>(indices.size()), indices.data(), groups, counts,
                                          indexCount, transforms, 0));
    }
    // The pixel value follows the number of kept handles, so textures made one after another
    // differ: with 5 handles kept, each pixel is 0xFF000005.
    HGrTexture Tex() {
        std::vector<uint32_t> pixels(16, 0xFF000000u + static_cast<uint32_t>(m_handles.size()));
        void* levels[1] = {pixels.data()};
        return Keep(GrTextureCreate(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_NO_MIPS));
    }
    // A one-layer material: op 0 opaque (sort 2 by default), op 3 translucent (11).
    HGrMaterial Material(uint32_t op = 0, uint32_t sortOrder = 0, uint32_t materialFlags = 0) {
        // Each call makes its own texture and so keeps two handles. Two calls with equal arguments
        // still give two materials.
        HGrTexture texture = Tex();
        return Keep(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, sortOrder));
    }
    // Only the geosets are counted, so materials, and colour when given, must have at least as
    // many entries. The world transforms are set to identity and the frustum is taken from the
    // camera current at this call; a test wanting another camera has to load it first.
    HGrModel Model(std::vector<HGrGeoset> geosets, std::vector<HGrMaterial> materials,
                   const uint32_t* colour = nullptr) {
        HGrModel model = Keep(GrModelCreate(static_cast<uint32_t>(geosets.size()), geosets.data(), materials.data(),
                                            nullptr, colour));
        GrTransIdentity(GR_TRANSFORM_WORLD);
        // One world transform may serve several groups, so the loop covers the world transforms
        // the combiner knows and not the submodels.
        for (uint32_t w = 0; w < IGrModelFromHandle(model)->m_combiner.m_worldToCombined.size(); ++w)
            GrModelSetWorldTransform(model, w);
        GrModelCaptureFrustum(model);
        return model;
    }
    static CGrModel* Obj(HGrModel model) { return IGrModelFromHandle(model); }
    // The draw records of the last render, flushed.
    std::vector<DdiCmdBatchDraw> Render(std::vector<HGrModel> models, uint32_t flags = 0) {
        // Cleared first, so the result holds this render alone, and flushed before reading so that
        // the queued draws reach the fake. Dynaset draws use another command and do not show up in
        // the result.
        m_fake.Clear();
        GrDeviceRenderModels(m_device, static_cast<uint32_t>(models.size()), models.data(), flags);
        GrDeviceFlush(m_device);
        std::vector<DdiCmdBatchDraw> draws;
        for (const FakeGrRecord& record : m_fake.Records(DDI_CMD_BATCH_DRAW_GEOSET))
            draws.push_back(record.As<DdiCmdBatchDraw>());
        return draws;
    }

    HGrDevice m_device = nullptr;
    std::vector<HandleRec*> m_handles;
    // Tests empty it just before the step under test, so that earlier messages do not mix with the
    // expected ones.
    CLogCapture m_log;
};

// ---- Submodels ----

TEST_F(GrModelTest, DefaultsParamsAndClones) {
    HGrGeoset geoset = Triangle();
    HGrMaterial material = Material();
    HGrModel model = Model({geoset, geoset}, {material, material});
    for (uint32_t i = 0; i < 2; ++i) {
        const GrSubmodel* submodel = IGrModelGetSubmodel(Obj(model), i);
        EXPECT_EQ(submodel->visible, 1u);
        EXPECT_EQ(submodel->colour, 0xFFFFFFFFu);
        EXPECT_EQ(submodel->index, i);
        EXPECT_EQ(submodel->dynasetId, DDI_INVALID_ID);
        EXPECT_EQ(submodel->sortOrder, 2u);
    }
    // The keys arrive as 5, 2, 9, 5. The list is kept sorted by key and a repeated key overwrites
    // its entry, leaving 2, 5, 9 with the last value, 5.0, under key 5.
    const float values[4][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {9, 9, 9, 9}, {5, 5, 5, 5}};
    const uint32_t keys[4] = {5, 2, 9, 5};
    for (int i = 0; i < 4; ++i)
        GrModelSetSubmodelParam(model, 0, keys[i], values[i]);
    const std::vector<GrDdiParam>& params = IGrModelGetSubmodel(Obj(model), 0)->params;
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].key, 2u);
    EXPECT_EQ(params[1].key, 5u);
    EXPECT_EQ(params[1].value[0], 5.0f);
    EXPECT_EQ(params[2].key, 9u);

    GrModelSetColor(model, 0x11223344);
    // Alpha replaces the top byte only: 0x11223344 becomes 0x80223344.
    GrModelSetAlpha(model, 0x80);
    EXPECT_EQ(IGrModelGetSubmodel(Obj(model), 1)->colour, 0x80223344u);
    // Index 2 is the first one past the two submodels.
    EXPECT_FATAL(GrModelSetSubmodelColor(model, 2, 0), "index < m_submodel.Count()");

    GrModelSetOwnerTag(model, FourCC("tree"));
    GrModelSetLayer(model, 3);
    // A clone takes over the parameters but starts without owner tag and layer. Its submodels must
    // carry the clone's own id, or look-ups by id would lead back to the source.
    HGrModel clone = Keep(GrModelClone(model));
    EXPECT_EQ(IGrModelGetOwnerTag(Obj(clone)), 0u);
    EXPECT_EQ(Obj(clone)->m_layer, 0u);
    EXPECT_EQ(IGrModelGetSubmodel(Obj(clone), 0)->modelId, Obj(clone)->m_id);
    EXPECT_EQ(IGrModelGetSubmodel(Obj(clone), 0)->params.size(), 3u);
    EXPECT_EQ(GrDdiGetCallbacks()->IGrModelGetValue(Obj(model)->m_id), FourCC("tree"));
}

TEST_F(GrModelTest, ClosingAQueuedModelLogsItsOwner) {
    // Built without the Model helper, because the test closes the handle itself. The temporary
    // vectors live until the end of this statement, long enough for the create call to read them.
    HGrModel model = GrModelCreate(1, std::vector<HGrGeoset>{Triangle()}.data(),
                                   std::vector<HGrMaterial>{Material()}.data(), nullptr, nullptr);
    GrModelCaptureFrustum(model);
    GrModelSetOwnerTag(model, 0xC0001234);
    GrDeviceRenderModels(m_device, 1, &model, 0);
    // Drops errors logged before this point, so the comparison below sees the message of the close
    // alone.
    m_log.Take(LOG_TYPE_ERROR);
    EXPECT_FATAL(HandleClose(model), "Model closed while in render queue");
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Model 0xc0001234 closed while queued for render.\n"});
}

// ---- The combiner ----

TEST_F(GrModelTest, CombineListsShareSlots) {
    HGrMaterial material = Material();
    const uint32_t one = 1, zero = 0;
    // In the lists ~0u parts the sections. Two geosets on the same world transform still get a
    // slot each, and the list gains the pair 0, 1, whose second number is the slot that is read.
    struct Case {
        std::vector<HGrGeoset> geosets;
        std::vector<uint32_t> list;
        size_t slots;
    };
    const uint32_t two = 2, both[2] = {0, 1};
    std::vector<Case> cases = {
        {{Grouped(1, &one, 1, &zero)}, {~0u, ~0u, ~0u, ~0u}, 1},
        {{Grouped(1, &one, 1, &zero), Grouped(1, &one, 1, &zero)}, {~0u, ~0u, ~0u, 0, 1, ~0u}, 2},
        {{Grouped(1, &two, 2, both)}, {~0u, ~0u, 0, 0, 1, ~0u, ~0u}, 2},
    };
    for (const Case& c : cases) {
        // Model expects one material per geoset, so the same one is repeated.
        std::vector<HGrMaterial> materials(c.geosets.size(), material);
        HGrModel model = Model(c.geosets, materials);
        EXPECT_EQ(Obj(model)->m_combiner.m_instruction, c.list);
        EXPECT_EQ(Obj(model)->m_combiner.m_combinedTransform.size(), c.slots);
    }
    // World transform 0 of the first case is written straight into slot 0.
    HGrModel direct = Model({Grouped(1, &one, 1, &zero)}, {material});
    const float offset[3] = {5, 0, 0};
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, offset);
    GrModelSetWorldTransform(direct, 0);
    EXPECT_EQ(Obj(direct)->m_combiner.m_combinedTransform[0].m[0][3], 5.0f);
    uint32_t count;
    const float* spheres;
    // The query returns four floats per group, the centre and then the radius. The triangle is
    // centred on x = 0, so the translation alone puts the sphere at 5.
    IGrModelGetGroupBounds(Obj(direct), &count, &spheres);
    ASSERT_EQ(count, 1u);
    EXPECT_FLOAT_EQ(spheres[0], 5.0f);
}

// One group names two world transforms, so its result is their mean: (2 + 4) / 2 = 3 for the
// translation, while the equal diagonals stay at 1.
TEST_F(GrModelTest, BlendedGroupsAverageTheirTransforms) {
    const uint32_t two = 2, both[2] = {0, 1};
    HGrModel model = Model({Grouped(1, &two, 2, both)}, {Material()});
    const float a[3] = {2, 0, 0}, b[3] = {4, 0, 0};
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, a);
    GrModelSetWorldTransform(model, 0);
    // The stack still holds the translation by a, so it is reset before b is applied.
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, b);
    GrModelSetWorldTransform(model, 1);
    uint32_t count;
    const GrMatrix* first;
    IGrModelGetTransforms(Obj(model), 0, &count, &first);
    ASSERT_EQ(count, 1u);
    EXPECT_FLOAT_EQ(first[0].m[0][3], 3.0f);
    EXPECT_FLOAT_EQ(first[0].m[0][0], 1.0f);
}

// A translation of 1000000 or more in size, or an element that is not finite, makes the setter
// store the identity instead. 999999.9f rounds to 999999.875, the closest case below the limit,
// and must be kept unchanged.
TEST_F(GrModelTest, BadWorldTransformsBecomeIdentity) {
    HGrModel model = Model({Triangle()}, {Material()});
    struct Case {
        float value;
        int row, column;
        bool replaced;
    };
    const Case cases[] = {
        {1000000.0f, 0, 3, true},
        {-1000000.0f, 2, 3, true},
        {999999.9f, 1, 3, false},
        {std::numeric_limits<float>::quiet_NaN(), 1, 1, true},
        {std::numeric_limits<float>::infinity(), 0, 0, true},
    };
    for (const Case& c : cases) {
        GrMatrix m;
        // A single element of an identity matrix is spoiled, so a failure points to that one
        // element.
        m.m[c.row][c.column] = c.value;
        GrTransLoadMatrix(GR_TRANSFORM_WORLD, m);
        GrModelSetWorldTransform(model, 0);
        const GrMatrix* stored = IGrModelGetWorldMatrix(Obj(model), 0);
        if (c.replaced)
            EXPECT_EQ(stored->m[c.row][c.column], c.row == c.column ? 1.0f : 0.0f) << c.value;
        else
            EXPECT_EQ(stored->m[c.row][c.column], c.value);
    }
}

// A damaged combine list must not be followed out of the slot array. The query logs the position
// of the bad pair and the whole list, rebuilds it, and leaves the model dirty, so that the
// combining still has to be done with the repaired list.
TEST_F(GrModelTest, AnInvalidInstructionIsLoggedAndRebuilt) {
    const uint32_t one = 1, zero = 0;
    HGrGeoset g = Grouped(1, &one, 1, &zero);
    HGrModel model = Model({g, g}, {Material(), Material()});
    std::vector<uint32_t> good = Obj(model)->m_combiner.m_instruction;
    Obj(model)->m_combiner.m_instruction[4] = 7;  // the source of {0, 1} beyond the slots
    // Without this the query could return the results it already has and never read the damaged
    // list.
    Obj(model)->m_combiner.m_combinedDirty = true;
    m_log.Take(LOG_TYPE_ERROR);
    uint32_t count;
    const float* spheres;
    IGrModelGetGroupBounds(Obj(model), &count, &spheres);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"GrCombiner: Invalid combine instruction at 3 of 6 for model 0x0",
                                        "GrCombiner: All instructions: ffffffff ffffffff ffffffff 00000000 "
                                        "00000007 ffffffff "}));
    EXPECT_EQ(Obj(model)->m_combiner.m_instruction, good);
    EXPECT_TRUE(Obj(model)->m_combiner.m_combinedDirty);
}

// ---- Rendering ----

TEST_F(GrModelTest, KeySortedGroupsNumberEveryDraw) {
    HGrGeoset geoset = Triangle();
    HGrMaterial translucent = Material(3);  // sort order 11: sorted by key
    HGrModel model = Model({geoset, geoset}, {translucent, translucent});
    // Both draws share shader and collage, so one batch with one material record carries them. In
    // a group sorted by key each draw still gets its own sequence number, unlike the nearest-first
    // groups tested below.
    std::vector<DdiCmdBatchDraw> draws = Render({model});
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].sequence, 1u);
    EXPECT_EQ(draws[1].sequence, 2u);
    EXPECT_EQ(draws[0].submodel, 0u);
    EXPECT_EQ(draws[1].submodel, 1u);
    EXPECT_EQ(draws[0].geometryId, IGrModelGetSubmodel(Obj(model), 0)->geosetId);
    EXPECT_EQ(draws[0].frustumId, IGrModelGetSubmodel(Obj(model), 0)->frustumId);
    EXPECT_EQ(m_fake.Records(DDI_CMD_BATCH_MATERIAL).size(), 1u);
    EXPECT_EQ(m_fake.Records(DDI_CMD_BATCH_COLLAGE).size(), 1u);
    std::vector<FakeGrRecord> batches = m_fake.Records(DDI_CMD_DRAW_BATCH);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(m_fake.Records(DDI_CMD_BATCH_MATERIAL)[0].As<DdiCmdBatchMaterial>().materialId,
              IGrModelGetSubmodel(Obj(model), 0)->shaderId);
    // After the flush the model is no longer queued.
    EXPECT_EQ(Obj(model)->m_renderRefCount, 0u);
}

TEST_F(GrModelTest, KeySortedGroupsDrawShadersInTheOrderTheyWereMadeWhateverTheirIds) {
    HGrGeoset geoset = Triangle();
    // A shader made and freed before the first of two translucent ones (sort order 11): the
    // second, made last, takes its id, below the first's when no id was free before (as in
    // a test of its own); each submission order draws the earlier made first.
    HGrTexture texture = Tex();
    const uint32_t opaque = 0;
    // Not passed to Keep, because it is closed a few lines below to free its shader's id.
    HGrMaterial gone = GrMaterialCreate(1, &texture, &opaque, nullptr, nullptr, nullptr, 0x200000, 0);
    const HGrMaterial early = Material(3);
    HandleClose(gone);
    // The material flags differ from those of the first one, and the test counts on two separate
    // material records.
    const HGrMaterial late = Material(3, 0, 0x20003e0);
    struct Case {
        std::vector<HGrMaterial> materials;
        std::vector<uint32_t> drawn;  // submodel indices in draw order
    };
    // In the first case only submodel 1 uses the earlier shader, so it leads and 0 and 2 follow.
    // In the second case 0 and 2 use it, and submodel 1 comes last.
    const Case cases[] = {{{late, early, late}, {1, 0, 2}}, {{early, late, early}, {0, 2, 1}}};
    for (const Case& c : cases) {
        const HGrModel model = Model({geoset, geoset, geoset}, c.materials);
        std::vector<uint32_t> drawn;
        for (const DdiCmdBatchDraw& draw : Render({model}))
            drawn.push_back(draw.submodel);
        // Each shader's submodels together, in their order.
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(m_fake.Records(DDI_CMD_BATCH_MATERIAL).size(), 2u);
    }
}

TEST_F(GrModelTest, NearestFirstGroupsShareANumber) {
    HGrGeoset geoset = Triangle();
    HGrMaterial opaque = Material(0);
    HGrMaterial translucent = Material(3);
    HGrModel model = Model({geoset, geoset, geoset}, {translucent, opaque, opaque});
    std::vector<DdiCmdBatchDraw> draws = Render({model});
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].submodel, 1u);  // group 2 before group 11
    EXPECT_EQ(draws[1].submodel, 2u);
    EXPECT_EQ(draws[2].submodel, 0u);
    // The two opaque draws share number 1, which leaves them free to be reordered among
    // themselves; the translucent group goes on with 2. The material listed first is drawn last
    // because group 2 comes before group 11.
    EXPECT_EQ(draws[0].sequence, 1u);
    EXPECT_EQ(draws[1].sequence, 1u);
    EXPECT_EQ(draws[2].sequence, 2u);
}

TEST_F(GrModelTest, SortOrderFilters) {
    HGrGeoset geoset = Triangle();
    HGrModel model = Model({geoset, geoset, geoset}, {Material(0), Material(3), Material(3, 16)});
    struct Case {
        uint32_t flags;
        std::vector<uint32_t> submodels;
    };
    // The three submodels have sort orders 2, 11 and 16. Without flags order 16 is left out and
    // 0x2 picks it alone; 0x4 and 0x8 each drop one of the other two, so together they leave
    // nothing.
    const Case cases[] = {{0, {0, 1}}, {0x2, {2}}, {0x4, {0}}, {0x8, {1}}, {0xC, {}}};
    for (const Case& c : cases) {
        std::vector<uint32_t> drawn;
        for (const DdiCmdBatchDraw& draw : Render({model}, c.flags))
            drawn.push_back(draw.submodel);
        EXPECT_EQ(drawn, c.submodels) << c.flags;
    }
    GrModelSetSubmodelVisible(model, 0, 0);
    // Of the two submodels drawn without flags, only the translucent one is left once submodel 0
    // is hidden.
    EXPECT_EQ(Render({model}).size(), 1u);
}

TEST_F(GrModelTest, HalfColourAndCulling) {
    const uint32_t colours[2] = {0xFF804020, 0xFF804020};
    HGrMaterial half = Material(0, 0, DDI_DRAW_HALF_COLOR);
    HGrModel model = Model({Triangle(), Triangle(0, -10, 0)}, {half, half}, colours);
    std::vector<DdiCmdBatchDraw> draws = Render({model});
    ASSERT_EQ(draws.size(), 1u);  // the one behind the camera is culled
    // Each byte is halved on its own, alpha included: FF to 7F, 80 to 40, 40 to 20 and 20 to 10.
    EXPECT_EQ(draws[0].color, 0x7F402010u);
    EXPECT_EQ(draws[0].lightSet, 0u);
    EXPECT_GE(IGrModelGetSubmodel(Obj(model), 0)->depth, 0.0f);
}

TEST_F(GrModelTest, DebugModesReplaceTheDrawnMaterial) {
    // Flag 0x80 (no depth test) picks the second slot of a pair.
    HGrModel model = Model({Triangle()}, {Material(0, 0, 0x80)});
    const GrSubmodel* own = IGrModelGetSubmodel(Obj(model), 0);
    struct Expected {
        uint32_t shader, shaderData, textureSet, flags;
    };
    // Renders the model and gathers what was sent from three kinds of records: shader and state
    // from the material record, the texture set from the collage record, and the flags from the
    // draw. The last falls back to 0 when nothing was drawn, so the count check reports it instead
    // of a read past the end.
    auto drawn = [&]() {
        std::vector<DdiCmdBatchDraw> draws = Render({model});
        EXPECT_EQ(draws.size(), 1u);
        auto material = m_fake.Records(DDI_CMD_BATCH_MATERIAL).at(0).As<DdiCmdBatchMaterial>();
        auto collage = m_fake.Records(DDI_CMD_BATCH_COLLAGE).at(0).As<DdiCmdBatchCollage>();
        return Expected{material.materialId, material.stateFlags, collage.collageId,
                        draws.empty() ? 0u : draws[0].materialFlags};
    };
    // Copied before the debug mode is set, to be compared with what is drawn after it is switched
    // off again.
    const Expected ownValues{own->shaderId, own->stateFlags, own->collageId, own->materialFlags};

    GrDeviceSetDebugMode(m_device, 5);
    const GrDebugSlot& slot = GrDevFromHandle(m_device)->m_debugHook->m_slots[1];
    Expected got = drawn();
    EXPECT_EQ(got.shader, slot.shader);
    EXPECT_EQ(got.shaderData, slot.shaderData);
    EXPECT_EQ(got.textureSet, slot.textureSet);
    EXPECT_EQ(got.flags, slot.flags);
    // Guards the checks above: if slot and model used the same textures, a debug mode that
    // replaced nothing could pass them.
    EXPECT_NE(got.textureSet, ownValues.textureSet);

    GrDeviceSetDebugMode(m_device, 0);
    // The same model is drawn again without being touched in between, so the replacement must not
    // have been written into its submodels.
    got = drawn();
    EXPECT_EQ(got.shader, ownValues.shader);
    EXPECT_EQ(got.shaderData, ownValues.shaderData);
    EXPECT_EQ(got.textureSet, ownValues.textureSet);
    EXPECT_EQ(got.flags, ownValues.flags);
}

// Forty draws with equal keys must keep the order of submission, so the sort has to be stable.
// With only a few entries an unstable sort could keep the order by chance.
TEST_F(GrModelTest, EqualKeysKeepTheirOrder) {
    HGrGeoset geoset = Triangle();
    HGrMaterial material = Material(3);
    std::vector<HGrModel> models;
    for (int i = 0; i < 40; ++i)
        models.push_back(Model({geoset}, {material}));
    std::vector<DdiCmdBatchDraw> draws = Render(models);
    ASSERT_EQ(draws.size(), 40u);
    for (size_t i = 0; i < draws.size(); ++i)
        EXPECT_EQ(draws[i].modelId, Obj(models[i])->m_id);
}

// ---- Transform callbacks ----

TEST_F(GrModelTest, FrustumMatricesInBackEndForm) {
    const float rect[4] = {-1, -1, 1, 1};
    // Removes the fixture's projection, which the perspective builder would otherwise multiply
    // onto.
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransPerspective(GR_TRANSFORM_PROJECTION, rect, 1000);
    HGrModel model = Model({Triangle()}, {Material()});
    uint32_t frustumId = IGrTransGetFrustumId(Obj(model)->m_frustum);
    float view[16], projection[16], eye[3];
    GrDdiGetCallbacks()->IGrTransGetFrustumMatrices(frustumId, view, projection, eye);
    // 1.0009775 is 1024 / 1023, which puts the near plane at far / 1024. At z = 1000 the depth is
    // (1000.9775 - 0.9775) / 1000 = 1, and at z = 0.9765625 it is 0.
    EXPECT_FLOAT_EQ(projection[10], 1.0009775f);
    EXPECT_FLOAT_EQ(projection[14], -1.0009775f * 1000 / 1024);
    // Element 11 copies z into w and element 15 adds nothing, which makes the divide by distance.
    EXPECT_FLOAT_EQ(projection[11], 1.0f);
    EXPECT_FLOAT_EQ(projection[15], 0.0f);
    for (float e : eye)
        EXPECT_NEAR(e, 0.0f, 1e-5f);
    // The w' rows of a submodel: a vertex at y = 10 lies 10 / 1000 of the way to far.
    const float* rows;
    GrDdiGetCallbacks()->IGrTransGetFrustumModelTransforms(frustumId, Obj(model)->m_id, 0, &rows);
    EXPECT_NEAR(rows[1] * 10 + rows[3], 0.01f, 1e-6f);
    // Orthographic projections are plain transposes.
    const float area[4] = {-4, -3, 6, 5};
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransOrtho(GR_TRANSFORM_PROJECTION, area, 50);
    HGrModel flat = Model({Triangle()}, {Material()});
    GrDdiGetCallbacks()->IGrTransGetFrustumMatrices(IGrTransGetFrustumId(Obj(flat)->m_frustum), view, projection,
                                                     eye);
    // Model does not touch the projection stack, so this is still the matrix that the frustum was
    // captured from.
    const GrMatrix& m = *GrTransGetMatrix(GR_TRANSFORM_PROJECTION);
    ASSERT_TRUE(m.flags & GR_MATRIX_ORTHO);
    // Row i, column j of the 3x4 matrix goes to element 4 j + i, so the translation ends up in
    // elements 12 to 14. The fourth of each four is fixed at 0, 0, 0, 1.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(projection[4 * j + i], m.m[i][j]) << i << j;
    EXPECT_EQ(projection[15], 1.0f);
    EXPECT_EQ(projection[3], 0.0f);
}

TEST_F(GrModelTest, TexturePalettes) {
    HGrModel model = Model({Triangle()}, {Material()});
    // Both texture stacks get the same matrix, so this test does not tell which of the two
    // supplied a palette entry.
    GrMatrix scale;
    scale.m[0][0] = 2;
    scale.m[1][3] = 0.5f;
    GrTransLoadMatrix(GR_TRANSFORM_TEXTURE, scale);
    GrModelSetTextureTransform(model, 5);
    GrTransLoadMatrix(GR_TRANSFORM_TEXTURE2, scale);
    GrModelSetTextureTransform2(model, 5);
    const GrDdiCallbacks* cb = GrDdiGetCallbacks();
    uint32_t id = Obj(model)->m_id;
    // 0x105 resolves to transform 5, and the invalid id gives the identity instead of an error.
    const uint32_t indices[2] = {0x105, DDI_INVALID_ID};
    const float* out;
    cb->IGrTransGetModelPalette4x4(id, 2, indices, false, &out);
    // The offset 0.5 from row 1, column 3 lands in element 9, within the third group of four and
    // not the fourth, where a 3D translation would go. The 2x2 form below drops it.
    const float expected[32] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1,
                                1, 0, 0, 0, 0, 1, 0, 0, 0, 0,    1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::vector<float>(out, out + 32), std::vector<float>(expected, expected + 32));
    cb->IGrTransGetModelPalette2x2(id, 2, indices, &out);
    const float expected2[8] = {2, 0, 0, 1, 1, 0, 0, 1};
    EXPECT_EQ(std::vector<float>(out, out + 8), std::vector<float>(expected2, expected2 + 8));
    // Transform 5 is the highest one set, so 6 is the first index out of range.
    const uint32_t beyond[1] = {6};
    EXPECT_FATAL(cb->IGrTransGetModelPalette4x4(id, 1, beyond, true, &out), "index < transformCount");

    uint32_t count;
    const float* first;
    const float* second;
    cb->IGrTransGetSubmodelPalette4x4(id, 0, &count, &first);
    cb->IGrTransGetSubmodelPalette4x4(id, 0, &count, &second);
    // A second request with nothing changed in between returns the same storage, so the palette is
    // not built anew.
    EXPECT_EQ(first, second);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(first[15], 1.0f);
}

// ---- Ray tests and measures ----

TEST_F(GrModelTest, RaysHitTheNearerSubmodel) {
    // The farther triangle comes first, so taking the first hit instead of the nearest would give
    // 20.
    HGrModel model = Model({Triangle(0, 20, 0), Triangle(0, 10, 0)}, {Material(), Material()});
    const float origin[3] = {0, 0, 0};
    const float direction[3] = {0, 1, 0};
    float distance = 1000;
    EXPECT_TRUE(GrModelIntersectRay(model, origin, direction, 0, &distance, 0));
    EXPECT_NEAR(distance, 10.0f, 1e-4f);
    // The distance goes in as a limit and comes out as the hit. It now holds 10, and a hit that is
    // no nearer than the limit does not count.
    EXPECT_FALSE(GrModelIntersectRay(model, origin, direction, 0, &distance, 0));

    // The check allows a small error in the direction's squared length: 1.015 passes and 1.03 is
    // fatal.
    float longer[3] = {0, std::sqrt(1.015f), 0};
    distance = 1000;
    EXPECT_TRUE(GrModelIntersectRay(model, origin, longer, 0, &distance, 0));
    float tooLong[3] = {0, std::sqrt(1.03f), 0};
    EXPECT_FATAL(GrModelIntersectRay(model, origin, tooLong, 0, &distance, 0), "Invalid unit vector");

    GrModelSetVisible(model, 0);
    // Put back to 1000, so that the miss comes from the hidden model and not from the shortened
    // limit.
    distance = 1000;
    EXPECT_FALSE(GrModelIntersectRay(model, origin, direction, 0, &distance, 0));
}

TEST_F(GrModelTest, MeasureModelsAroundAVerticalLine) {
    // The triangle stands 5 away from the vertical line through the point (3, 4, 5), so the reach
    // is 5 plus the sphere's radius.
    HGrModel model = Model({Triangle(3, 4, 0)}, {Material()});
    const float point[2] = {0, 0};
    float reach, zRange[2];
    GrBoundMeasureModels(1, &model, point, &reach, zRange);
    uint32_t count;
    const float* spheres;
    IGrModelGetGroupBounds(Obj(model), &count, &spheres);
    float radius = spheres[3];
    EXPECT_FLOAT_EQ(reach, radius + std::sqrt(spheres[0] * spheres[0] + spheres[1] * spheres[1]));
    EXPECT_FLOAT_EQ(zRange[0], spheres[2] - radius);
    EXPECT_FLOAT_EQ(zRange[1], spheres[2] + radius);
    // With no models the array may be null. The reach is then 0 and the lower z limit is plus
    // infinity, so taking a minimum with it later changes nothing.
    GrBoundMeasureModels(0, nullptr, point, &reach, zRange);
    EXPECT_EQ(reach, 0.0f);
    EXPECT_TRUE(std::isinf(zRange[0]) && zRange[0] > 0);
}

}  // namespace

namespace {

// ---- Dynasets ----

TEST_F(GrModelTest, DynasetLocksBoundsAndStorage) {
    HGrDynaset dynaset = Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
    // Reaches behind the handle, because the tests below read the stored bound directly.
    auto* object = static_cast<CIGrDynObject*>(HandleGetObject(dynaset, FourCC("grgm")));
    GrDynasetLockVertices(dynaset, 100);
    // The refused second lock must leave the first one in force, as the unlock below still relies
    // on it.
    EXPECT_FATAL(GrDynasetLockVertices(dynaset, 1), "!m_verticesLocked");
    // far has a coordinate beyond 1000000 in size. Such a box is not stored as given but leaves an
    // empty bound with radius 0.
    const Coord3f lo{-1, -2, -3}, hi{1, 2, 3}, far{-1000001, 0, 0};
    GrDynasetUnlockVertices(dynaset, &lo, &hi);
    EXPECT_EQ(object->m_bound.m_boxExtent.z, 3.0f);
    EXPECT_FATAL(GrDynasetUnlockVertices(dynaset, &lo, &hi), "m_verticesLocked");
    // Locking 10 vertices must not shrink the storage, or the next lock of 100 could return
    // another address.
    void* before = GrDynasetLockVertices(dynaset, 10);
    GrDynasetUnlockVertices(dynaset, &far, &hi);
    EXPECT_EQ(object->m_bound.m_sphereRadius, 0.0f);
    void* again = GrDynasetLockVertices(dynaset, 100);  // the storage of 100 vertices stayed
    EXPECT_EQ(before, again);
    GrDynasetUnlockVertices(dynaset, &lo, &hi);

    const GrDdiCallbacks* cb = GrDdiGetCallbacks();
    uint32_t id = object->m_id;
    // The count is that of the last lock, not the size of the storage.
    EXPECT_EQ(cb->IGrDynasetGetVertexCount(id), 100u);
    EXPECT_EQ(cb->IGrDynasetGetIndexCount(id), 0u);
    // Indices have a lock of their own with the same rule against nesting, separate from that of
    // the vertices.
    GrDynasetLockIndices(dynaset, 6);
    EXPECT_FATAL(GrDynasetLockIndices(dynaset, 6), "!m_indicesLocked");
    GrDynasetUnlockIndices(dynaset);
    EXPECT_EQ(cb->IGrDynasetGetIndexCount(id), 6u);
    // Zero indices with a null pointer is the way to clear them.
    GrDynasetSetIndices(dynaset, 0, nullptr);
    EXPECT_EQ(cb->IGrDynasetGetIndexCount(id), 0u);
    EXPECT_EQ(cb->IGrDynasetGetFvf(id), uint32_t{GR_FVF_POSITION});
    // An id that belongs to no dynaset is fatal rather than answered with a default.
    EXPECT_FATAL(cb->IGrDynasetGetFvf(0), "ptr");
}

TEST_F(GrModelTest, DynasetSubmodelsDrawAndFollowTheirBound) {
    HGrDynaset dynaset = Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
    // The returned storage is filled between lock and unlock. The bound is not computed from the
    // vertices but given by the caller at the unlock.
    auto* vertices = static_cast<float*>(GrDynasetLockVertices(dynaset, 3));
    const float v[9] = {-1, 10, -1, 1, 10, -1, 0, 10, 1};
    std::memcpy(vertices, v, sizeof(v));
    const Coord3f lo{-1, 10, -1}, hi{1, 10, 1};
    GrDynasetUnlockVertices(dynaset, &lo, &hi);
    // A lit material: the dynaset has no normals, so its light set stays empty.
    HGrTexture texture = Tex();
    const uint32_t op = 0, flags = 0x21;
    HGrMaterial lit = Keep(GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 0));
    HGrModel model = Model({dynaset}, {lit});
    const GrSubmodel* submodel = IGrModelGetSubmodel(Obj(model), 0);
    // The submodel refers to its geometry by the dynaset id alone. With no geoset id and no ray
    // geoset, the ray test at the end has nothing to hit.
    EXPECT_EQ(submodel->geosetId, DDI_INVALID_ID);
    EXPECT_EQ(submodel->rayGeoset, nullptr);
    EXPECT_TRUE(submodel->stateFlags & GR_SHADER_LIT);
    // Render gathers geoset draws only, so the steps are written out here for the dynaset command.
    m_fake.Clear();
    GrDeviceRenderModels(m_device, 1, &model, 0);
    GrDeviceFlush(m_device);
    std::vector<FakeGrRecord> draws = m_fake.Records(DDI_CMD_BATCH_DRAW_DYNASET);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].As<DdiCmdBatchDraw>().geometryId, submodel->dynasetId);
    EXPECT_EQ(draws[0].As<DdiCmdBatchDraw>().lightSet, 0u);
    // The bound follows the dynaset when it moves.
    GrDynasetLockVertices(dynaset, 3);
    // No vertices are rewritten: moving the given box is enough for the model to report a centre
    // at y = 50, with no call on the model itself.
    const Coord3f lo2{-1, 50, -1}, hi2{1, 50, 1};
    GrDynasetUnlockVertices(dynaset, &lo2, &hi2);
    uint32_t count;
    const float* spheres;
    IGrModelGetGroupBounds(Obj(model), &count, &spheres);
    EXPECT_FLOAT_EQ(spheres[1], 50.0f);
    // Rays never hit dynamic geometry.
    const float origin[3] = {0, 0, 0}, direction[3] = {0, 1, 0};
    float distance = 1000;
    EXPECT_FALSE(GrModelIntersectRay(model, origin, direction, 0, &distance, 0));
}

}  // namespace

namespace {

// ---- Built primitives and solid materials ----

struct Built {
    // Each vertex begins with the position, and its last two floats are texture coordinates.
    std::vector<float> vertices;  // 8 floats each
    std::vector<uint16_t> indices;
};
// Copies the data out through the back end's callbacks, so the result does not depend on the
// geoset's storage. The format check matters because the copy assumes 8 floats per vertex.
Built Read(HGrGeoset geoset) {
    CGrGeoset* object = IGrGeosetFromHandle(geoset);
    uint32_t vertexCount, fvf, indexCount, active;
    const void* vertices;
    const uint16_t* indices;
    GrDdiGetCallbacks()->IGrGeosetGetVertices(object->m_id, &vertexCount, &vertices, &fvf);
    GrDdiGetCallbacks()->IGrGeosetGetIndices(object->m_id, &indexCount, &indices, &active);
    EXPECT_EQ(fvf, GR_BUILD_FVF);
    const auto* v = static_cast<const float*>(vertices);
    return {std::vector<float>(v, v + 8 * size_t{vertexCount}), std::vector<uint16_t>(indices, indices + indexCount)};
}

TEST_F(GrModelTest, BuiltShapes) {
    HGrModel disc = Keep(GrBuildModelDisc({0, 10, 0}, 2, 3, 1, Material()));
    CIGrIdObject* discGeometry = IGrModelGetSubmodelGeometry(Obj(disc), 0);
    uint32_t count;
    const uint16_t* indices;
    uint32_t active;
    GrDdiGetCallbacks()->IGrGeosetGetIndices(discGeometry->m_id, &count, &indices, &active);
    // Vertex 0 is the centre and 1 to 3 are the rim; the last triangle closes the ring by going
    // back to vertex 1.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + count), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 0, 1, 3}));

    const float centre[2] = {1, 2}, heights[2] = {0, 4};
    Built cylinder = Read(Keep(GrBuildCylinder(centre, 3, heights, 4)));
    // 22 vertices fit two caps of 1 + 5 and five side columns of 2: a ring of four segments stores
    // its first column twice. The 48 indices are 4 + 4 cap triangles and 8 side triangles.
    ASSERT_EQ(cylinder.vertices.size(), 22u * 8);
    EXPECT_EQ(cylinder.indices.size(), 48u);
    // The last side column repeats the first one's position exactly.
    for (int k = 0; k < 3; ++k) {
        // Vertex 5 repeats vertex 1 on the cap and vertex 20 repeats vertex 12 on the side.
        // Equality is exact because a position computed again from the full angle could differ in
        // its last bits and open a crack.
        EXPECT_EQ(cylinder.vertices[8 * (1 + 4) + k], cylinder.vertices[8 * 1 + k]);
        EXPECT_EQ(cylinder.vertices[8 * (2 * 4 + 4 + 2 * 4) + k], cylinder.vertices[8 * (2 * 4 + 4) + k]);
    }
    // Equal z at both corners is allowed and gives the full set of vertices and indices; only a
    // maximum below the minimum is fatal.
    Built box = Read(Keep(GrBuildBox({0, 0, 1}, {2, 3, 1})));  // flat in z
    EXPECT_EQ(box.vertices.size(), 26u * 8);
    EXPECT_EQ(box.indices.size(), 48u);
    EXPECT_FATAL(GrBuildBox({0, 0, 1}, {2, 3, 0}), "maxPoint.z >= minPoint.z");
    const float rect[4] = {0, 0, 4, 2};
    Built quad = Read(Keep(GrBuildRect(rect, 5, 1)));
    // The two triangles share the edge between vertices 1 and 2. Vertex 1 has the larger y and
    // texture v = 0, so v runs against y.
    EXPECT_EQ(quad.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(quad.vertices[8 * 1 + 1], 2.0f);
    EXPECT_EQ(quad.vertices[8 * 1 + 7], 0.0f);
}

TEST_F(GrModelTest, SolidMaterials) {
    struct Case {
        uint32_t colour, format, op;
    };
    // Alpha decides the format: partial alpha needs DXT5, while full and zero alpha fit DXT1. The
    // operation is 0 only for the opaque colour.
    const Case cases[] = {{0x80FF0000, GR_FORMAT_DXT5, 7}, {0xFF00FF00, GR_FORMAT_DXT1, 0}, {0x00123456, GR_FORMAT_DXT1, 7}};
    for (const Case& c : cases) {
        HGrMaterial material = Keep(GrMaterialCreateSolid(c.colour));
        CIGrMaterial* object = IGrMaterialFromHandle(material);
        ASSERT_EQ(object->m_collage->m_texture.size(), 1u);
        CIGrTexture* texture = object->m_collage->m_texture[0];
        EXPECT_EQ(texture->m_data->GetFormat(), c.format);
        EXPECT_EQ(object->m_shader->m_data->m_texOp[0], c.op);
        // Three levels, each the one block.
        void* bits[3];
        uint32_t format;
        Coord2u dims;
        for (uint32_t level = 0; level < 3; ++level)
            IGrTextureGetLevel(texture, level, &bits[level], &format, &dims);
        // A DXT5 block takes 16 bytes and a DXT1 block 8, so comparing a fixed 16 would read past
        // the data of the smaller format.
        size_t blockBytes = c.format == GR_FORMAT_DXT5 ? 16 : 8;
        EXPECT_EQ(std::memcmp(bits[0], bits[2], blockBytes), 0);
        EXPECT_EQ(std::memcmp(bits[1], bits[2], blockBytes), 0);
        // At alpha 0 the expected block is fixed, whatever the other three colour bytes are.
        if (!(c.colour >> 24)) {
            const uint8_t transparent[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            EXPECT_EQ(std::memcmp(bits[0], transparent, 8), 0);
        }
        // The solid cube texture must choose its format by the same rule as the flat one.
        HGrTextureCube cube = Keep(GrTextureCubeCreateSolid(c.colour, 0));
        CIGrTexture* cubeObject = IGrTextureFromHandle(cube);
        EXPECT_EQ(IGrTextureGetType(cubeObject), DDI_TEXTURE_CUBE);
        EXPECT_EQ(cubeObject->m_data->GetFormat(), c.format);
    }
}

}  // namespace

namespace {

TEST_F(GrModelTest, MergedModels) {
    HGrGeoset a = Triangle(0, 10, 0);
    HGrGeoset b = Triangle(0, 10, 0);
    const HGrGeoset geosets[2] = {a, b};
    // x, y and z hold one world row per geoset, and u and v one texture row each. The second
    // geoset is moved by 5 along x, the first stays in place.
    const float x[2][4] = {{1, 0, 0, 0}, {1, 0, 0, 5}};
    const float y[2][4] = {{0, 1, 0, 0}, {0, 1, 0, 0}};
    const float z[2][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    const float u[2][3] = {{1, 0, 0}, {1, 0, 0}};
    const float v[2][3] = {{0, 1, 0}, {0, 1, 0}};
    HGrModel model = Keep(GrModelCreateTransformed(2, geosets, Material(), x, y, z, u, v, 0x1));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(IGrModelGetSubmodelCount(Obj(model)), 1u);
    CIGrIdObject* merged = IGrModelGetSubmodelGeometry(Obj(model), 0);
    uint32_t vertexCount, fvf, indexCount, active;
    const void* vertices;
    const uint16_t* indices;
    GrDdiGetCallbacks()->IGrGeosetGetVertices(merged->m_id, &vertexCount, &vertices, &fvf);
    GrDdiGetCallbacks()->IGrGeosetGetIndices(merged->m_id, &indexCount, &indices, &active);
    EXPECT_EQ(vertexCount, 6u);
    // The second triangle's indices are shifted by the three vertices before it.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + indexCount), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    uint32_t stride = GrFvfGetVertexSize(fvf);
    // The stride is in bytes, so the step to vertex 3, the first one of the second geoset, is made
    // on a byte pointer.
    const auto* second = reinterpret_cast<const float*>(static_cast<const uint8_t*>(vertices) + 3 * stride);
    EXPECT_EQ(second[0], -1.0f + 5);  // placed by its own world rows
    EXPECT_EQ(second[6], 5.0f);       // texture set 0 holds the world x translation
    EXPECT_FATAL(GrModelCreateTransformed(2, nullptr, Material(), x, y, z, u, v, 0), "geoset");

    // More vertices than 16-bit indices can reach: refused.
    std::vector<float> big(3 * 40000, 1.0f);
    HGrGeoset large = Keep(GrGeosetCreate(40000, GR_FVF_POSITION, big.data(), 0, nullptr, 0));
    const HGrGeoset two[2] = {large, large};
    m_log.Take(LOG_TYPE_ERROR);
    // 2 x 40000 = 80000 vertices exceed the 65536 that 16-bit indices can address. This is
    // reported by a null result and one logged error, not as fatal. The result is not passed to
    // Keep, which would leave a null handle for TearDown to close.
    EXPECT_EQ(GrModelCreateTransformed(2, two, Material(), x, y, z, u, v, 0), nullptr);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR).size(), 1u);
}

}  // namespace

// ---- Lights ----

namespace {

const uint8_t WHITE[3] = {255, 255, 255};

// Bounds go through a box, so the sphere reaches out to the corners: half = 1 gives a radius of
// about 1.73.
GrBound BoundAround(float x, float y, float z, float half) {
    GrBound bound;
    GrBoundFromBox(&bound, {x - half, y - half, z - half}, {x + half, y + half, z + half});
    return bound;
}

// A light mask has one bit per slot, so the count of set bits is the number of lights chosen.
uint32_t Bits(uint32_t mask) {
    return static_cast<uint32_t>(__builtin_popcount(mask));
}

}  // namespace

TEST_F(GrModelTest, LightColoursAndUnchangedRanges) {
    const uint8_t colour[3] = {255, 128, 0};
    HGrLight light = Keep(GrLightCreate(GR_LIGHT_OMNI, colour, 0.5f));
    GrLightSetRange(light, 1, 50);
    CGrDevice* device = GrDevFromHandle(m_device);
    GrBound bound = BoundAround(0, 10, 0, 1);
    uint32_t mask = 0, used = 0;
    m_fake.Clear();
    // The first selection gives the light a slot and sends it, which accounts for the one send
    // expected in the first round.
    ASSERT_TRUE(IGrLightSelect(device, nullptr, nullptr, bound, true, &mask, &used));
    // The light keeps its slot: the same range changes nothing and sends nothing again; a new
    // one is sent.
    const struct {
        float nearDist, farDist;
        size_t sends;
    } cases[] = {{1, 50, 1}, {2, 50, 2}};
    for (const auto& c : cases) {
        GrLightSetRange(light, c.nearDist, c.farDist);
        // Starts the next selection with no slots in use, while the device still remembers which
        // light each slot holds.
        used = 0;
        ASSERT_TRUE(IGrLightSelect(device, nullptr, nullptr, bound, true, &mask, &used));
        GrDeviceFlush(m_device);
        // Nothing is cleared inside the loop, so sends is a running total, and the newest record
        // is the last one.
        std::vector<FakeGrRecord> sent = m_fake.Records(DDI_CMD_SET_LIGHT);
        ASSERT_EQ(sent.size(), c.sends) << c.nearDist;
        auto record = sent.back().As<DdiCmdSetLight>();
        float values[11];
        // The type comes first in the record and eleven floats follow. Colours arrive scaled by
        // the intensity: 128 / 255 x 0.5 = 0.2509804.
        std::memcpy(values, record.data + 1, sizeof(values));
        EXPECT_EQ(record.data[0], GR_LIGHT_OMNI);
        EXPECT_FLOAT_EQ(values[0], 0.5f);
        EXPECT_FLOAT_EQ(values[1], 0.2509804f);
        EXPECT_EQ(values[2], 0.0f);
        EXPECT_EQ(values[9], c.nearDist);
        EXPECT_EQ(values[10], c.farDist);
    }
}

TEST_F(GrModelTest, LightsOfAPartitionedZone) {
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE));
    HGrLight light = Keep(GrLightCreateInZone(zone, GR_LIGHT_OMNI, WHITE, 1));
    const float at[3] = {100, 100, 0};
    GrLightSetPosition(light, at, false);
    GrLightSetRange(light, 0, 10);
    GrLightZoneSetPartition(zone, {0, 0, 1000, 1000}, 2);
    // The light covers x from 90 to 110. A box of half size 1 at 105 lies inside it, while the one
    // at 115 starts at 114 and is out of reach.
    const struct {
        float x;
        bool reached;
    } cases[] = {{105, true}, {115, false}, {200, false}};  // 115: same cell, boxes apart
    for (const auto& c : cases) {
        uint32_t mask = 0, used = 0;
        // The call succeeds even when no light reaches the bound: the return value tells that the
        // selection fitted, and the mask tells what was found.
        EXPECT_TRUE(IGrLightSelect(GrDevFromHandle(m_device), IGrLightZoneFromHandle(zone), nullptr,
                                   BoundAround(c.x, 100, 0, 1), true, &mask, &used));
        EXPECT_EQ(mask != 0, c.reached) << c.x;
    }
}

TEST_F(GrModelTest, ZoneCloneCopiesListAndPartitionLights) {
    EXPECT_EQ(GrLightZoneCopy(nullptr), nullptr);
    Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, WHITE, 1));  // global: kept out by the exclusive flag
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE));
    const uint8_t red[3] = {255, 0, 0};
    Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, red, 1));
    Keep(GrLightCreateInZone(zone, GR_LIGHT_OMNI, WHITE, 1));  // unranged: stays in the list
    HGrLight ranged = Keep(GrLightCreateInZone(zone, GR_LIGHT_OMNI, WHITE, 0.5f));
    const float at[3] = {100, 100, 0}, moved[3] = {600, 600, 0};
    GrLightSetPosition(ranged, at, false);
    GrLightSetRange(ranged, 0, 10);
    GrLightZoneSetPartition(zone, {0, 0, 1000, 1000}, 2);
    // Added after the partition is set and then switched off, so it must appear neither in the
    // counts below nor among the copied colours.
    HGrLight disabled = Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, WHITE, 1));
    GrLightDisable(disabled);

    // This is a counted object and not a handle, so it is released at the end of the test and not
    // passed to Keep.
    CIGrLightZone* copy = GrLightZoneCopy(IGrLightZoneFromHandle(zone));
    // The source's light moves away afterwards: the copy keeps where it was.
    GrLightSetPosition(ranged, moved, false);
    CGrDevice* device = GrDevFromHandle(m_device);
    const struct {
        CIGrLightZone* zone;
        float x;
        // Two lights without a range reach both places. The third is at 100 in the copy and at 600
        // in the source, so each zone counts 3 only where its own ranged light stands.
        uint32_t lights;
    } cases[] = {{copy, 105, 3}, {copy, 605, 2}, {IGrLightZoneFromHandle(zone), 105, 2},
                 {IGrLightZoneFromHandle(zone), 605, 3}};
    for (const auto& c : cases) {
        uint32_t mask = 0, used = 0;
        EXPECT_TRUE(IGrLightSelect(device, c.zone, nullptr, BoundAround(c.x, c.x - 5, 0, 1), true, &mask, &used));
        EXPECT_EQ(Bits(mask), c.lights) << c.x;
    }
    // The copies carry the lights' values.
    IGrLightForgetSlots();
    // Pushes out commands still waiting from the selections above before the records are cleared,
    // so only the next selection is counted.
    GrDeviceFlush(m_device);
    m_fake.Clear();
    uint32_t mask = 0, used = 0;
    IGrLightSelect(device, copy, nullptr, BoundAround(105, 100, 0, 1), true, &mask, &used);
    GrDeviceFlush(m_device);
    std::vector<std::array<float, 3>> colours;
    for (const FakeGrRecord& record : m_fake.Records(DDI_CMD_SET_LIGHT)) {
        DdiCmdSetLight light = record.As<DdiCmdSetLight>();
        std::array<float, 3> colour;
        std::memcpy(colour.data(), &light.data[1], sizeof(colour));
        colours.push_back(colour);
    }
    // The two lights kept in the list come first and the one from the partition last, its white
    // scaled by the intensity 0.5. Neither the global light nor the disabled one is among them.
    EXPECT_EQ(colours, (std::vector<std::array<float, 3>>{{1, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}}));
    // The zone's last reference takes its copies with it (the leak checker sees any left).
    IGrLightZoneRelease(copy);
}

TEST_F(GrModelTest, ExclusiveZonesAndDirectionalOrder) {
    const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
    HGrLight sun = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, red, 1));
    Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, blue, 1));
    const struct {
        uint32_t flags;
        uint32_t lights;
    } cases[] = {{0, 3}, {GR_LIGHTZONE_EXCLUSIVE, 1}};
    CGrDevice* device = GrDevFromHandle(m_device);
    for (const auto& c : cases) {
        HGrLightZone zone = Keep(GrLightZoneCreate(c.flags));
        Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, WHITE, 1));
        uint32_t mask = 0, used = 0;
        EXPECT_TRUE(IGrLightSelect(device, IGrLightZoneFromHandle(zone), nullptr, BoundAround(0, 10, 0, 1), true,
                                   &mask, &used));
        EXPECT_EQ(Bits(mask), c.lights) << c.flags;
    }
    // The walk meets the most recently placed directional light first: the blue one, until the
    // red one is placed again.
    for (bool replaced : {false, true}) {
        if (replaced) {
            // Switching the light off and on takes it out and places it anew, which moves it to
            // the front of the walk.
            GrLightDisable(sun);
            GrLightEnable(sun);
        }
        // Lights still known in their slots would not be sent again, and the order could not be
        // read from the records.
        IGrLightForgetSlots();
        GrDeviceFlush(m_device);
        m_fake.Clear();
        uint32_t mask = 0, used = 0;
        IGrLightSelect(device, nullptr, nullptr, BoundAround(0, 10, 0, 1), true, &mask, &used);
        GrDeviceFlush(m_device);
        std::vector<FakeGrRecord> sent = m_fake.Records(DDI_CMD_SET_LIGHT);
        ASSERT_EQ(sent.size(), 2u);
        float firstRed;
        DdiCmdSetLight first = sent[0].As<DdiCmdSetLight>();
        // The first colour value is the red channel, which is 0 for the blue light and 1 for the
        // red one.
        std::memcpy(&firstRed, &first.data[1], 4);
        EXPECT_EQ(firstRed, replaced ? 1.0f : 0.0f);
    }
}

// Each case selects a light, does one operation on the device and selects again. Two sends mean
// that the device gave up its slots in between; clearing the screen is the one operation here that
// keeps them.
TEST_F(GrModelTest, LightsAreSentAgainAfterTheBackEndLosesThem) {
    Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, WHITE, 1));
    HGrTexture target = Keep(GrTextureCreateRenderTarget({4, 4}, true));
    CGrDevice* device = GrDevFromHandle(m_device);
    HGrTexture copy = Keep(GrTextureCreateRenderTarget({4, 4}, false));
    const int32_t hotSpot[2] = {0, 0};
    enum { CLEAR, FLUSH, PRESENT, READ_PIXELS, RENDER_TARGET, CURSOR, GET_WINDOW, IME, PRELOAD, COPY, REFRESH };
    const struct {
        int op;
        size_t sends;
    } cases[] = {{CLEAR, 1},  {FLUSH, 2},      {PRESENT, 2}, {READ_PIXELS, 2}, {RENDER_TARGET, 2}, {CURSOR, 2},
                 {GET_WINDOW, 2}, {IME, 2}, {PRELOAD, 2},  {COPY, 2},        {REFRESH, 2}};
    for (const auto& c : cases) {
        // Brings each case to the same start, with no slots remembered and no commands waiting.
        // The records are cleared after the flush, so the count covers the two selections alone.
        IGrLightForgetSlots();
        GrDeviceFlush(m_device);
        m_fake.Clear();
        uint32_t mask = 0, used = 0;
        ASSERT_TRUE(IGrLightSelect(device, nullptr, nullptr, BoundAround(0, 10, 0, 1), true, &mask, &used));
        std::vector<uint8_t> pixels(4 * 4 * 4);
        const uint32_t dims[2] = {4, 4};
        switch (c.op) {
        case CLEAR: GrDeviceClear(m_device, DDI_CLEAR_COLOR, 0); break;
        case FLUSH: GrDeviceFlush(m_device); break;
        case PRESENT: GrDevicePresent(m_device); break;
        case READ_PIXELS: GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, pixels.data()); break;
        case RENDER_TARGET: GrDeviceSetRenderTarget(m_device, target, true, nullptr); break;
        case CURSOR: GrDeviceSetCursor(m_device, nullptr, hotSpot); break;
        case GET_WINDOW: GrDeviceGetWindow(m_device); break;
        case IME: GrDeviceImeCommand(m_device, 0, 0, 0); break;
        case PRELOAD: GrDevicePreloadTextures(m_device, 1, &copy); break;
        case COPY: GrDeviceCopyToTexture(m_device, copy); break;
        case REFRESH: GrDeviceRefresh(m_device); break;
        }
        used = 0;
        ASSERT_TRUE(IGrLightSelect(device, nullptr, nullptr, BoundAround(0, 10, 0, 1), true, &mask, &used));
        GrDeviceFlush(m_device);
        EXPECT_EQ(m_fake.Records(DDI_CMD_SET_LIGHT).size(), c.sends) << c.op;
        // Undoes the RENDER_TARGET case, so that later cases do not run on the small target.
        GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);
    }
}

TEST_F(GrModelTest, LightLimitedBatches) {
    // Each zone holds 20 lights of its own; 32 slots fit one zone's draw but not two.
    HGrTexture texture = Tex();
    // These layer flags make the material lit; without that the draws would carry no lights and
    // the limit would never be met.
    const uint32_t op = 0, layerFlags = 0x21;
    HGrMaterial lit = Keep(GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0, 0));
    auto Zone = [&](uint32_t lights) {
        HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHTZONE_EXCLUSIVE));
        for (uint32_t i = 0; i < lights; ++i)
            Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, WHITE, 1));
        return zone;
    };
    const struct {
        uint32_t lightsPerZone;
        bool twoZones;   // else both submodels in one model of one zone
        size_t batches;
        uint32_t lightsPerDraw;
    } cases[] = {
        {20, true, 2, 20},   // the second draw's selection fails: a new batch
        {3, true, 1, 3},
        {40, false, 2, 32},  // a full light state still draws the first submodel of each batch
    };
    for (const auto& c : cases) {
        std::vector<HGrModel> models;
        if (c.twoZones) {
            for (int m = 0; m < 2; ++m) {
                HGrModel model = Model({Triangle()}, {lit});
                HGrLightZone zone = Zone(c.lightsPerZone);
                GrModelSetLightZone(1, &model, zone);
                models.push_back(model);
            }
        } else {
            HGrModel model = Model({Triangle(), Triangle(0, 20, 0)}, {lit, lit});
            HGrLightZone zone = Zone(c.lightsPerZone);
            GrModelSetLightZone(1, &model, zone);
            models.push_back(model);
        }
        std::vector<DdiCmdBatchDraw> draws = Render(models);
        ASSERT_EQ(draws.size(), 2u) << c.lightsPerZone;
        EXPECT_EQ(m_fake.Records(DDI_CMD_DRAW_BATCH).size(), c.batches) << c.lightsPerZone;
        for (const DdiCmdBatchDraw& draw : draws)
            EXPECT_EQ(Bits(draw.lightSet), c.lightsPerDraw) << c.lightsPerZone;
        // The zones were made after the models and are therefore closed first, so the models let
        // go of them here.
        for (HGrModel model : models)
            GrModelSetLightZone(1, &model, nullptr);
    }
}

TEST_F(GrModelTest, ModelsTakeTheDefaultZone) {
    HGrLightZone zone = Keep(GrLightZoneCreate(0));
    GrLightZoneSetDefault(zone);
    HGrModel model = Model({Triangle()}, {Material()});
    // Creating a model does not pick up the default zone; this call assigns it. A clone keeps the
    // zone of its source, unlike the owner tag and layer, which start at zero.
    GrModelSetDefaultLightZone(1, &model);
    EXPECT_EQ(Obj(model)->m_lightZone, IGrLightZoneFromHandle(zone));
    HGrModel clone = Keep(GrModelClone(model));
    EXPECT_EQ(Obj(clone)->m_lightZone, IGrLightZoneFromHandle(zone));
    // The default does not belong to the device, so it is cleared before the zone's handle is
    // closed.
    GrLightZoneResetDefault();
    EXPECT_EQ(GrLightZoneGetDefault(), nullptr);  // no global zone yet
}

TEST_F(GrModelTest, NegativeDepthsStoreZero) {
    // A sphere wider than the far distance ends up with a key below zero.
    const struct {
        float half;
        bool zero;
    } cases[] = {{1, false}, {300, true}};
    for (const auto& c : cases) {
        const float v[9] = {-c.half, 10, -c.half, c.half, 10, -c.half, 0, 10, c.half};
        const uint16_t indices[3] = {0, 1, 2};
        HGrGeoset geoset = Keep(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, indices, 0));
        HGrModel model = Model({geoset}, {Material()});
        ASSERT_EQ(Render({model}).size(), 1u);
        float depth = IGrModelGetSubmodel(Obj(model), 0)->depth;
        EXPECT_EQ(depth == 0.0f, c.zero) << c.half;
        EXPECT_GE(depth, 0.0f);
    }
}

// ---- A scene made again ----

// A whole scene (device, camera, textures, materials, geoset and models) built, drawn and
// torn down with its device closed, then built again in the same process with no module
// reset between, as a program that closes its device and opens another does. The transform
// stacks belong to the process, not to a device, and every projection builder multiplies
// onto the current matrix: a scene starts its camera from identity, as the frame layer does.
class GrModelSceneTest : public GrDevTest {
protected:
    // The scene closes before the stacks are reset and the base class finishes. CloseScene can run
    // again after a test has already called it.
    void TearDown() override {
        CloseScene();
        IGrTransReset();
        GrDevTest::TearDown();
    }
    // Draws of a scene of models of two triangles each, over two translucent materials.
    size_t DrawScene(uint32_t models) {
        // Replaces m_device without closing the one before, which lets the test below build a
        // second scene while the first is open.
        m_device = Create();
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        const float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0}, up[3] = {0, 0, 1};
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, PI / 2, 100, 1, GR_PERSPECTIVE_HORIZONTAL);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        const float v[9] = {-1, 10, -1, 1, 10, -1, 0, 10, 1};
        const uint16_t indices[3] = {0, 1, 2};
        HGrGeoset geoset = Keep(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, indices, 0));
        HGrMaterial materials[2];
        for (uint32_t i = 0; i < 2; ++i) {
            // The pixels differ by one, so the two materials do not have identical textures.
            std::vector<uint32_t> pixels(16, 0xFF000000u + i);
            void* levels[1] = {pixels.data()};
            HGrTexture texture = Keep(GrTextureCreate(levels, GR_FORMAT_ARGB8888, {4, 4}, 1, GR_TEXTURE_NO_MIPS));
            const uint32_t op = 3;
            materials[i] = Keep(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0));
        }
        GrTransIdentity(GR_TRANSFORM_WORLD);
        std::vector<HGrModel> scene;
        for (uint32_t m = 0; m < models; ++m) {
            HGrGeoset geosets[2] = {geoset, geoset};
            // The order of the two materials alternates from model to model, so the draws have to
            // be sorted across models.
            HGrMaterial chosen[2] = {materials[m % 2], materials[(m + 1) % 2]};
            HGrModel model = Keep(GrModelCreate(2, geosets, chosen, nullptr, nullptr));
            GrModelSetWorldTransform(model, 0);
            GrModelCaptureFrustum(model);
            scene.push_back(model);
        }
        m_fake.Clear();
        GrDeviceRenderModels(m_device, models, scene.data(), 0);
        GrDeviceFlush(m_device);
        // A visible scene gives two draws per model. A wrong camera culls some of them, and that
        // is how the tests notice leftover transforms.
        return m_fake.Records(DDI_CMD_BATCH_DRAW_GEOSET).size();
    }
    // What a screen-space pass leaves in the stacks: a scaled projection and a moved view.
    static void LeaveScreenCamera() {
        // Leaves a projection and view under which the scene would look quite different, should
        // DrawScene multiply onto them.
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        const float scale[3] = {2.0f / 1280, 2.0f / 1024, 1}, offset[3] = {-1, -1, 0}, origin[3] = {0, 0, 1};
        GrTransScaleTranslate(GR_TRANSFORM_PROJECTION, scale, offset);
        GrTransTranslate(GR_TRANSFORM_VIEW, origin);
    }
    // Handles go before the device that they were used with. Emptying the list and clearing
    // m_device make a second call harmless.
    void CloseScene() {
        for (size_t i = m_handles.size(); i-- > 0;)
            HandleClose(m_handles[i]);
        m_handles.clear();
        if (m_device)
            Close(m_device);
        m_device = nullptr;
    }
    HandleRec* Keep(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }

    HGrDevice m_device = nullptr;
    std::vector<HandleRec*> m_handles;
};

TEST_F(GrModelSceneTest, ASceneMadeAfterAClosedDeviceDrawsTheSame) {
    const size_t first = DrawScene(3);
    // Three models with two submodels each give six draws; the later scenes are compared with this
    // count.
    EXPECT_EQ(first, 6u);
    CloseScene();
    EXPECT_EQ(DrawScene(3), first);  // the same camera built again on its own last one
    CloseScene();
    LeaveScreenCamera();
    EXPECT_EQ(DrawScene(3), first);  // after another pass's camera
    EXPECT_EQ(DrawScene(3), first);  // and with the first device still open
}

}  // namespace GrModelTest_cpp
