// Content models, content layers with opacity and fades, the render cache's draw list and
// command program, and the content entry points.
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrModel.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "fakes/FakeGrBackEnd.h"
#include "fakes/TestFont.h"

#include "Support/Fatal.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

namespace FrameContentTests_cpp {

namespace {

// ---- Models ---------------------------------------------------------------------------

TEST(FrameModelTest, QuadsPutTheSmallerVOnTheTopEdge) {
    FrModelVertex v[4];
    FrModelQuadVertices(FrameRect{1, 2, 3, 4}, Coord2f{0.25f, 0.5f}, Coord2f{0.75f, 1}, v);
    const float want[4][4] = {{1, 2, 0.25f, 1}, {3, 2, 0.75f, 1}, {1, 4, 0.25f, 0.5f}, {3, 4, 0.75f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_EQ(v[i].u, want[i][2]) << i;
        EXPECT_EQ(v[i].v, want[i][3]) << i;
    }
    Coord2f uv0, uv1;
    FrModelArtUv(Coord2f{64, 32}, Coord2f{16, 8}, Coord2f{32, 16}, &uv0, &uv1);
    EXPECT_FLOAT_EQ(uv0.x, 0.25f + 0.5f / 64);
    EXPECT_FLOAT_EQ(uv1.x, 0.75f - 0.5f / 64);
    EXPECT_FLOAT_EQ(uv0.y, 0.25f + 0.5f / 32);
    EXPECT_FLOAT_EQ(uv1.y, 0.75f - 0.5f / 32);
}

TEST(FrameModelTest, NineGridColumnsFitOrSplitProportionally) {
    struct Case {
        FrameRect rect;
        float borders[4];
        float xa, xb, ua, ub;  // inner columns
        float ya, yb, va, vb;  // inner rows
    };
    const float h = 0.5f / 32, k = 1 - 2 * h;
    const Case cases[] = {
        // Borders fit: columns at the borders, half-texel inset texture coordinates.
        {{0, 0, 100, 50}, {8, 4, 8, 12}, 8, 92, 0.25f * k + h, 0.75f * k + h, 4, 38, (1 - 12.f / 32) * k + h,
         (4.f / 32) * k + h},
        // 10 wide with 8 + 24: both columns at 10 * 8 / 32 = 2.5, the texture cut there.
        // 6 high with 2 + 6: both rows at 1.5.
        {{0, 0, 10, 6}, {8, 2, 24, 6}, 2.5f, 2.5f, 2.5f / 32, 1 - 7.5f / 32, 1.5f, 1.5f, 1 - 4.5f / 32, 1.5f / 32},
    };
    for (const Case& c : cases) {
        FrModelVertex v[16];
        FrModelNineGridVertices(c.rect, c.borders, Coord2f{32, 32}, v);
        // Vertices 1 and 13 sit in column a, 4 and 8 in column b, 3 and 2 in row a, 12 and 8 in row b.
        EXPECT_FLOAT_EQ(v[1].x, c.xa);
        EXPECT_FLOAT_EQ(v[13].x, c.xa);
        EXPECT_FLOAT_EQ(v[4].x, c.xb);
        EXPECT_FLOAT_EQ(v[8].x, c.xb);
        EXPECT_FLOAT_EQ(v[1].u, c.ua);
        EXPECT_FLOAT_EQ(v[4].u, c.ub);
        EXPECT_FLOAT_EQ(v[3].y, c.ya);
        EXPECT_FLOAT_EQ(v[12].y, c.yb);
        EXPECT_FLOAT_EQ(v[3].v, c.va);
        EXPECT_FLOAT_EQ(v[12].v, c.vb);
        // Outer corners.
        EXPECT_EQ(v[0].x, c.rect.x0);
        EXPECT_EQ(v[10].x, c.rect.x1);
        EXPECT_FLOAT_EQ(v[0].u, h);
        EXPECT_FLOAT_EQ(v[10].u, 1 - h);
        EXPECT_FLOAT_EQ(v[0].v, 1 - h);
        EXPECT_FLOAT_EQ(v[10].v, h);
    }
}

TEST(FrameModelTest, OutlinePatternDrawsDashes) {
    uint32_t row[32];
    FrModelOutlineRow(0xFF00FF00, 0xfcfcfcfc, row);
    // Six texels on, two off, repeating: one texel per frame unit along each edge.
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(row[i], (i % 8) >= 2 ? 0xFF00FF00u : 0u) << i;
    FrModelVertex v[8];
    FrModelOutlineVertices(FrameRect{10, 20, 74, 36}, v);
    EXPECT_FLOAT_EQ(v[1].u, 2);    // 64 units: the pattern twice
    EXPECT_FLOAT_EQ(v[5].u, 0.5f);  // 16 units
    for (const FrModelVertex& vertex : v)
        EXPECT_EQ(vertex.v, 0);
}

// ---- Frames ---------------------------------------------------------------------------

struct PaintLog {
    std::vector<uint32_t> masks;
    uint32_t addLayers = 0;  // layers the proc fills while they are rebuilt
    uint32_t forceLayer = ~0u;  // a layer the proc adds to whatever is rebuilt
    std::string fatal;
    std::vector<uint32_t> render3d;
    bool defProc = false;  // element messages go to FrameDefProc
    void (*paint)(FrameId frameId) = nullptr;  // run while every layer is rebuilt
};
PaintLog g_log;

uintptr_t PaintProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        g_log.masks.push_back(paint.layerMask);
        for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            if (paint.layerMask & g_log.addLayers & 1u << layer)
                FrameAddContentColor(hdr->frameId, paint.inner, 0xFF000000 | layer, 0, layer, nullptr);
        if (g_log.paint && paint.layerMask == 0x3FF)
            g_log.paint(hdr->frameId);
        if (g_log.forceLayer != ~0u) {
            try {
                FrameAddContentColor(hdr->frameId, paint.inner, 0xFFFFFFFF, 0, g_log.forceLayer, nullptr);
            } catch (const FatalError& e) {
                g_log.fatal = e.what();
            }
        }
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_RENDER_3D) {
        g_log.render3d.push_back(hdr->frameId);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_ADD_ELEMENT && !g_log.defProc)
        return FrameCallBaseProc(hdr, data, result);
    return FrameDefProc(hdr, data, result);
}

class FrameContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrDevShutdown();
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        EvtOsReset();
        g_log = PaintLog{};
        FrameStartup();
        FrameSetScreen(Coord2u{800, 600}, 1);
        FrameLayoutPass();
        FrContentUpdate(0);
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        FrameReleaseModels();
        HandleClose(m_device);
        GrDevShutdown();
    }
    CFakeGrBackEnd m_fake;  // frusta are captured per device
    HGrDevice m_device = nullptr;
    static FrameId Make(FrameId parent, Coord2f pos, Coord2f size, uint32_t styles = 0) {
        FrameId id = FrameCreate(parent, styles, 0, PaintProc, nullptr, nullptr);
        FrameSetRect(id, pos, size);
        return id;
    }
    static void Tick(float elapsed) {
        FrameLayoutPass();
        FrContentUpdate(elapsed);
    }
    static uint32_t ModelCount(FrameId id) {
        Frame* frame = FrameFromId(id);
        uint32_t n = 0;
        for (uint32_t i = 0; i < FrContentGetLayerCount(frame); ++i)
            n += static_cast<uint32_t>(FrContentGetLayer(frame, i).size());
        return n;
    }
    static uint32_t Alpha(FrameId id, uint32_t layer) {
        HGrModel model = FrContentGetLayer(FrameFromId(id), layer).at(0);
        return IGrModelGetSubmodel(IGrModelFromHandle(model), 0)->colour >> 24;
    }
    // The command program as the next draw pass would run it.
    static std::vector<FrCacheCommandInfo> Program() {
        FrCacheValidate();
        std::vector<FrCacheCommandInfo> commands;
        FrCacheGetCommands(&commands);
        return commands;
    }
    static std::vector<FrameId> DrawList() {
        uint32_t count = 0;
        Frame* const* list = FrCacheGetDrawList(&count);
        std::vector<FrameId> ids;
        for (uint32_t i = 0; i < count; ++i)
            ids.push_back(list[i]->msg.m_id);
        return ids;
    }
};

TEST_F(FrameContentTest, ArtFilesShareOneTextureIgnoringCase) {
    HGrTexture a = FrModelGetArtTexture(u"Art\\Button.tga");
    HGrTexture b = FrModelGetArtTexture(u"art\\BUTTON.TGA");
    EXPECT_EQ(a, b);
    EXPECT_EQ(FrModelGetArtCount(), 1u);
    HGrModel m1 = FrModelCreateArtQuad(FrameRect{0, 0, 8, 8}, u"Art\\Button.tga", Coord2f{32, 32}, Coord2f{0, 0},
                                       Coord2f{8, 8}, 7, 0);
    HGrModel m2 = FrModelCreateArtQuad(FrameRect{0, 0, 8, 8}, u"ART\\button.tga", Coord2f{32, 32}, Coord2f{0, 0},
                                       Coord2f{8, 8}, 7, 0);
    EXPECT_EQ(IGrModelGetSubmodel(IGrModelFromHandle(m1), 0)->collageId,
              IGrModelGetSubmodel(IGrModelFromHandle(m2), 0)->collageId);
    EXPECT_EQ(FrModelGetArtCount(), 1u);
    HandleClose(m1);
    HandleClose(m2);
    FrameReleaseModels();
    EXPECT_EQ(FrModelGetArtCount(), 0u);
}

TEST_F(FrameContentTest, ArtFlagsThatAlreadyNameTheFrameModelsBitsDrawAsWithoutThem) {
    // The art's layer flags gain the bits 0x180 and 0x12; a caller naming them itself gets the
    // same layer, not bits carried into others.
    auto layerFlags = [](uint32_t flags) {
        HGrModel model = FrModelCreateArtQuad(FrameRect{0, 0, 8, 8}, u"Art\\Button.tga", Coord2f{32, 32},
                                              Coord2f{0, 0}, Coord2f{8, 8}, 7, flags);
        const CIGrMaterialData* data = IGrModelFromHandle(model)->m_submodel[0].material->m_shader->m_data;
        const uint32_t word = data && data->m_texFlags.size() == 1 ? data->m_texFlags[0] : 0;
        HandleClose(model);
        return word;
    };
    for (auto [flags, expected] : {std::pair{0x0u, 0x192u}, std::pair{0x12u, 0x192u}, std::pair{0x180u, 0x192u},
                                   std::pair{0x192u, 0x192u}, std::pair{0x1Au, 0x19Au}, std::pair{0xC12u, 0xD92u}})
        EXPECT_EQ(layerFlags(flags), expected) << "flags " << flags;
    FrameReleaseModels();
}

TEST_F(FrameContentTest, AHiddenFrameLosesItsModelsAndRebuildsEveryLayerWhenShown) {
    g_log.addLayers = 0x241;  // layers 0, 6 and 9
    g_log.defProc = true;
    FrameId id = Make(0, Coord2f{10, 10}, Coord2f{100, 50});
    Tick(0.016f);
    EXPECT_EQ(g_log.masks, (std::vector<uint32_t>{0x3FF}));
    // Layer 0 holds the FrameDefProc base element and the proc's own quad.
    EXPECT_EQ(ModelCount(id), 4u);
    FrameShow(id, 0);
    Tick(0.016f);
    EXPECT_EQ(ModelCount(id), 0u);
    EXPECT_EQ(g_log.masks.size(), 1u);
    FrameShow(id, 1);
    Tick(0.016f);
    EXPECT_EQ(g_log.masks, (std::vector<uint32_t>{0x3FF, 0x3FF}));
    EXPECT_EQ(ModelCount(id), 4u);
    // Only the invalid layers are rebuilt; the others keep their models.
    FrameInvalidateLayers(id, 0x40);
    Tick(0.016f);
    EXPECT_EQ(g_log.masks.back(), 0x40u);
    EXPECT_EQ(ModelCount(id), 4u);
    EXPECT_FATAL(FrameInvalidateLayers(id, 0), "layerFlags");
}

TEST_F(FrameContentTest, AddingOutsideTheRebuiltLayersIsFatal) {
    FrameId id = Make(0, Coord2f{10, 10}, Coord2f{100, 50});
    Tick(0);
    EXPECT_FATAL(FrameAddContentColor(id, FrameRect{0, 0, 1, 1}, 0xFFFFFFFF, 0, 0, nullptr),
                 "s_layerInvalid & 1 << layer");
    g_log.forceLayer = 3;
    FrameInvalidateLayers(id, 1);
    Tick(0);
    EXPECT_EQ(g_log.fatal, "s_layerInvalid & 1 << layer");
}

TEST_F(FrameContentTest, FadesFollowTheirClock) {
    struct Case {
        float start, source, target, seconds;
        uint32_t flags;
        float step;
        float want;      // opacity after one step
        bool stillFading;
    };
    const Case cases[] = {
        {0.5f, 0, 1, 2, 0, 1, 1, false},       // resumes from 0.5: 1 s to go
        {0.5f, 0, 1, 2, 0, 0.5f, 0.75f, true},
        {1, 0, 1, 2, 4, 0.5f, 0.25f, true},    // flag 4 starts at the source
        {1, 1, 0.2f, 0, 0, 0.001f, 0.2f, false},  // duration 0 ends at the next tick
    };
    for (const Case& c : cases) {
        FrameId id = Make(0, Coord2f{0, 0}, Coord2f{10, 10});
        FrameSetOpacity(id, c.start);
        FrameFadeOpacity(id, c.source, c.target, c.seconds, c.flags);
        Tick(c.step);
        EXPECT_FLOAT_EQ(FrameGetOpacity(id), c.want) << c.start << " " << c.seconds;
        Tick(10);
        EXPECT_FLOAT_EQ(FrameGetOpacity(id), c.target);
        (void)c.stillFading;
        FrameDestroy(id);
    }
    // Flag 1 destroys the frame on the tick after the fade ends.
    FrameId id = Make(0, Coord2f{0, 0}, Coord2f{10, 10});
    FrameFadeOpacity(id, 1, 0, 0.5f, 1);
    Tick(0.5f);
    EXPECT_TRUE(FrameIsValid(id));
    Tick(0.016f);
    EXPECT_FALSE(FrameIsValid(id));
}

TEST_F(FrameContentTest, OpacityIsInheritedExceptByPopups) {
    g_log.addLayers = 0x10;
    FrameId parent = Make(0, Coord2f{0, 0}, Coord2f{200, 200});
    FrameId child = Make(parent, Coord2f{0, 0}, Coord2f{50, 50});
    FrameId popup = Make(parent, Coord2f{0, 0}, Coord2f{50, 50}, FRAME_STYLE_POPUP);
    FrameSetOpacity(parent, 0.5f);
    FrameSetOpacity(child, 0.5f);
    FrameSetOpacity(popup, 0.5f);
    Tick(0);
    EXPECT_FLOAT_EQ(FrameGetEffectiveOpacity(child), 0.25f);
    EXPECT_FLOAT_EQ(FrameGetEffectiveOpacity(popup), 0.5f);
    EXPECT_EQ(Alpha(child, 4), 64u);  // round(0.25 * 255)
    EXPECT_EQ(Alpha(popup, 4), 128u);
    // Opacity applied later reaches the models already made.
    FrameSetOpacity(parent, 1);
    EXPECT_EQ(Alpha(child, 4), 128u);
    // Alpha rounding to 0 makes the frame transparent: not drawn, not hit.
    FrameSetOpacity(child, 0.001f);
    EXPECT_TRUE(FrameGetState(child) & FRAME_STATE_TRANSPARENT);
    auto list = DrawList();
    EXPECT_EQ(std::count(list.begin(), list.end(), child), 0);
    EXPECT_EQ(std::count(list.begin(), list.end(), parent), 1);
    FrameSetOpacity(child, 1);
    EXPECT_FALSE(FrameGetState(child) & FRAME_STATE_TRANSPARENT);
}

TEST_F(FrameContentTest, ColourQuadsHandTheirOpacityToTheBackEnd) {
    // The base element (layer 0) and a colour quad (layer 4), both of opaque colours.
    g_log.addLayers = 0x10;
    g_log.defProc = true;
    FrameId id = Make(0, Coord2f{0, 0}, Coord2f{100, 100});
    FrameSetOpacity(id, 0.5f);
    Tick(0);
    m_fake.Clear();
    FrCacheDraw(m_device, 0);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    std::vector<FakeGrRecord> draws = m_fake.Records(DDI_CMD_BATCH_DRAW_GEOSET);
    ASSERT_EQ(draws.size(), 2u);
    for (const FakeGrRecord& draw : draws)
        EXPECT_EQ(draw.As<DdiCmdBatchDraw>().color >> 24, 128u);
    // Their materials blend and take alpha from the model colour (the texture factor).
    std::vector<FakeGrRecord> materials = m_fake.Records(DDI_CMD_BATCH_MATERIAL);
    ASSERT_FALSE(materials.empty());
    for (const FakeGrRecord& material : materials) {
        uint32_t state = material.As<DdiCmdBatchMaterial>().stateFlags;
        EXPECT_TRUE(state & GR_SHADER_FACTOR) << std::hex << state;
        EXPECT_TRUE(state & GR_SHADER_TRANSLUCENT) << std::hex << state;
    }
}

TEST_F(FrameContentTest, ModalFramesDarkenTheScreenOverAQuarterSecond) {
    FrameId modal = Make(0, Coord2f{100, 100}, Coord2f{50, 50}, FRAME_STYLE_MODAL);
    Tick(0);
    HGrModel quad = FrContentGetModalModel(FrameFromId(modal));
    ASSERT_NE(quad, nullptr);
    auto alpha = [&] { return IGrModelGetSubmodel(IGrModelFromHandle(quad), 0)->colour >> 24; };
    EXPECT_EQ(alpha(), 0u);
    Tick(0.125f);  // t = 0.5: 0.2 - 0.05
    EXPECT_EQ(alpha(), 38u);
    Tick(0.2f);
    EXPECT_EQ(alpha(), 51u);
}

// ---- Draw list and commands -------------------------------------------------------------

TEST_F(FrameContentTest, DrawListSkipsHiddenSubtreesAndMouseDisabledFrames) {
    FrameId a = Make(0, Coord2f{0, 0}, Coord2f{100, 100});
    FrameId a1 = Make(a, Coord2f{0, 0}, Coord2f{10, 10});
    FrameId b = Make(0, Coord2f{0, 0}, Coord2f{100, 100});
    Tick(0);
    // b shares a's order number (equal depths batch together); a1 comes after both.
    EXPECT_EQ(DrawList(), (std::vector<FrameId>{FRAME_ID_ROOT, a, b, a1}));
    FrameShow(a, 0);
    EXPECT_EQ(DrawList(), (std::vector<FrameId>{FRAME_ID_ROOT, b}));
    FrameShow(a, 1);
    // Every frame is mouse-disableable at creation but the ones that opt out.
    FrameSetMouseDisableable(b, 0);
    FrameSetMouseDisableable(FRAME_ID_ROOT, 0);
    FrameEnableMouse(0);
    EXPECT_FALSE(FrameIsMouseEnabled());
    EXPECT_EQ(DrawList(), (std::vector<FrameId>{FRAME_ID_ROOT, b}));
    FrameEnableMouse(1);
    EXPECT_EQ(DrawList(), (std::vector<FrameId>{FRAME_ID_ROOT, a, b, a1}));
}

TEST_F(FrameContentTest, SiblingsDrawSubtreeBySubtreeOrInterleaveAtEqualDepth) {
    g_log.addLayers = 0x30;  // layers 4 and 5
    FrameId a = Make(0, Coord2f{0, 0}, Coord2f{100, 100});
    FrameId a1 = Make(a, Coord2f{10, 10}, Coord2f{50, 50});
    FrameId b = Make(0, Coord2f{50, 50}, Coord2f{100, 100});
    FrameId b1 = Make(b, Coord2f{10, 10}, Coord2f{50, 50});
    Tick(0);
    auto layer = [](FrameId id, uint32_t rank) { return FrContentGetLayer(FrameFromId(id), rank).at(0); };
    auto drawn = [] {
        std::vector<std::vector<HGrModel>> batches;
        for (const auto& c : Program())
            if (c.kind == FR_CACHE_CMD_MODELS)
                batches.push_back(c.models);
        return batches;
    };
    using Batches = std::vector<std::vector<HGrModel>>;
    // Equal depths: the siblings share an order, and so do their children; within each order
    // one batch per layer rank, a's side before b's.
    EXPECT_EQ(drawn(), (Batches{{layer(a, 4), layer(b, 4)},
                                {layer(a, 5), layer(b, 5)},
                                {layer(a1, 4), layer(b1, 4)},
                                {layer(a1, 5), layer(b1, 5)}}));
    // Different depths: a's whole subtree before any of b's, so a1 comes before b although
    // it lies one level deeper.
    FrameSetDepth(b, 1);
    EXPECT_EQ(drawn(), (Batches{{layer(a, 4)},
                                {layer(a, 5)},
                                {layer(a1, 4)},
                                {layer(a1, 5)},
                                {layer(b, 4)},
                                {layer(b, 5)},
                                {layer(b1, 4)},
                                {layer(b1, 5)}}));
}

TEST_F(FrameContentTest, FramesOffScreenEmitNothingAndNormalizedFramesOweTheir3d) {
    g_log.addLayers = 0x11;
    FrameId off = Make(0, Coord2f{-500, -500}, Coord2f{10, 10});
    FrameId normalized = Make(0, Coord2f{10, 10}, Coord2f{100, 100}, FRAME_STYLE_NORMALIZED);
    Tick(0);
    std::vector<std::pair<uint32_t, FrameId>> frames;
    for (const auto& c : Program()) {
        EXPECT_NE(c.frameId, off);
        if (c.kind != FR_CACHE_CMD_MODELS)
            frames.emplace_back(c.kind, c.frameId);
    }
    // The root's screen viewport serves the normalized frame's layer 0; its own clip rectangle
    // then comes with its 3D content before layer 4.
    EXPECT_EQ(frames, (std::vector<std::pair<uint32_t, FrameId>>{{FR_CACHE_CMD_FRAME_VIEWPORT, FRAME_ID_ROOT},
                                                                  {FR_CACHE_CMD_CLIENT_VIEWPORT, normalized},
                                                                  {FR_CACHE_CMD_RENDER_3D, normalized}}));
}

TEST_F(FrameContentTest, AFrameDestroyedBetweenDrawsLeavesTheProgramWhicheverRebuildsTheListFirst) {
    // Frames of 3D content only: no model of theirs clears the program as they go.
    const FrameId kept = Make(0, Coord2f{200, 10}, Coord2f{100, 100}, FRAME_STYLE_NORMALIZED);
    for (const bool hitTestFirst : {false, true}) {
        const FrameId gone = Make(0, Coord2f{10, 10}, Coord2f{100, 100}, FRAME_STYLE_NORMALIZED);
        Tick(0);
        FrCacheDraw(m_device, 0);
        ASSERT_TRUE(GrDeviceFlush(m_device));
        FrameDestroy(gone);
        FrameReleaseIds();
        // The pointer's hit test reads the draw list before the next draw does.
        if (hitTestFirst) {
            EXPECT_EQ(DrawList(), (std::vector<FrameId>{FRAME_ID_ROOT, kept})) << hitTestFirst;
        }
        std::vector<FrameId> named;
        for (const auto& c : Program())
            if (c.kind != FR_CACHE_CMD_MODELS)
                named.push_back(c.frameId);
        EXPECT_EQ(named, (std::vector<FrameId>{FRAME_ID_ROOT, kept, kept})) << hitTestFirst;
        FrCacheDraw(m_device, 0);
        ASSERT_TRUE(GrDeviceFlush(m_device));
    }
}

// ---- Entry points ----------------------------------------------------------------------

std::vector<FrModelVertex> Vertices(HGrModel model) {
    auto* geoset = static_cast<CGrGeoset*>(IGrModelGetSubmodelGeometry(IGrModelFromHandle(model), 0));
    const CGrGeosetData* data = geoset->m_data;
    std::vector<FrModelVertex> out(data->m_vertexCount);
    std::memcpy(out.data(), &data->m_vertices[0], out.size() * sizeof(FrModelVertex));
    return out;
}

HGrModel g_out[4];
HFrameImageList g_list;
std::vector<HGrModel> g_text;

TEST_F(FrameContentTest, EntryPointsAddTheirModels) {
    FrFontSetOps(nullptr);
    g_log.defProc = true;
    g_log.paint = [](FrameId id) {
        // An empty art rectangle adds nothing and writes null.
        g_out[0] = reinterpret_cast<HGrModel>(1);
        FrameAddContentArt(id, FrameRect{5, 5, 5, 20}, u"a.tga", Coord2f{64, 32}, Coord2f{0, 0}, Coord2f{8, 8}, 7,
                           0, 2, &g_out[0]);
        FrameAddContentNineGridThirds(id, FrameRect{0, 0, 100, 60}, u"a.tga", Coord2f{64, 32}, 7, 0, 3, &g_out[1]);
        // An element no class knows ends in FrameDefProc as a quad in its layer's colour.
        FrameAddElement(id, 77, 0, FrameRect{0, 0, 10, 10}, 8, &g_out[2]);
        // An image of a list: its page material over the image's texture rectangle.
        FrameAddContentImage(id, FrameRect{0, 0, 20, 20}, g_list, 0, 4, &g_out[3]);
        // A caller's array of 3 gets the 2 new line models; only those join the layer.
        g_text.clear();
        HGrMaterial white = GrMaterialCreateSolid(0xFFFFFFFF);
        for (int i = 0; i < 3; ++i)
            g_text.push_back(FrModelCreateQuad(FrameRect{0, 0, 1, 1}, Coord2f{0, 0}, Coord2f{1, 1}, white));
        HandleClose(white);
        FrameAddContentText(id, u"ab\ncd", 0xFFFFFFFF, FrameRect{0, 0, 200, 100}, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0,
                            nullptr, &g_text, 5);
        EXPECT_FATAL(FrameAddContentArt(id, FrameRect{0, 0, 8, 8}, u"a.tga", Coord2f{64, 128}, Coord2f{0, 0},
                                        Coord2f{8, 8}, 7, 0, 2, nullptr),
                     "artDims.x >= artDims.y");
        EXPECT_FATAL(FrameAddContentArt(id, FrameRect{0, 0, 8, 8}, u"a.tga", Coord2f{48, 32}, Coord2f{0, 0},
                                        Coord2f{8, 8}, 7, 0, 2, nullptr),
                     "MathIsPow2(artDims.x)");
        EXPECT_FATAL(FrameAddContentColor(id, FrameRect{0, 0, 8, 8}, 0, 0, 10, nullptr), "layer < FRAME_CONTENT_LAYERS");
    };
    g_list = FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, Coord2u{20, 20});
    FrameImageListAllocIndex(g_list);
    std::vector<uint32_t> pixels(32 * 32, 0xFF112233);
    void* levels[1] = {pixels.data()};
    HGrTexture source = GrTextureCreate(levels, GR_FORMAT_ARGB8888, Coord2u{32, 32}, 1, GR_TEXTURE_BLIT_SOURCE);
    FrameImageListSetImage(g_list, 0, source, Coord2u{0, 0}, 0, 0);
    HandleClose(source);
    FrameId id = Make(0, Coord2f{0, 0}, Coord2f{200, 100});
    Tick(0);
    Frame* frame = FrameFromId(id);
    EXPECT_EQ(g_out[0], nullptr);
    // 20 x 20 images on 32 x 32 pages: from half a texel in, 19/32 across.
    ASSERT_EQ(FrContentGetLayer(frame, 4).size(), 1u);
    std::vector<FrModelVertex> image = Vertices(g_out[3]);
    ASSERT_EQ(image.size(), 4u);
    auto [minU, maxU] = std::minmax({image[0].u, image[1].u, image[2].u, image[3].u});
    EXPECT_FLOAT_EQ(minU, 1.0f / 64);
    EXPECT_FLOAT_EQ(maxU, 1.0f / 64 + 19.0f / 32);
    EXPECT_TRUE(FrContentGetLayer(frame, 2).empty());
    // Thirds of 64 x 32: borders 21.333334 and 10.666667.
    ASSERT_EQ(FrContentGetLayer(frame, 3).size(), 1u);
    std::vector<FrModelVertex> grid = Vertices(g_out[1]);
    ASSERT_EQ(grid.size(), 16u);
    EXPECT_FLOAT_EQ(grid[1].x, 64.0f / 3);
    EXPECT_FLOAT_EQ(grid[4].x, 100 - 64.0f / 3);
    EXPECT_FLOAT_EQ(grid[3].y, 32.0f / 3);
    ASSERT_EQ(FrContentGetLayer(frame, 8).size(), 1u);
    EXPECT_EQ(IGrModelFromHandle(FrContentGetLayer(frame, 8)[0]), IGrModelFromHandle(g_out[2]));
    EXPECT_EQ(g_text.size(), 5u);
    const auto& texts = FrContentGetLayer(frame, 5);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(IGrModelFromHandle(texts[0]), IGrModelFromHandle(g_text[3]));
    EXPECT_EQ(IGrModelFromHandle(texts[1]), IGrModelFromHandle(g_text[4]));
    // The base element of the rebuild: FrameDefProc's quad over the outer rectangle in layer 0.
    EXPECT_EQ(FrContentGetLayer(frame, 0).size(), 1u);
    for (int i = 1; i < 4; ++i)
        HandleClose(g_out[i]);
    FrameDestroy(id);
    HandleClose(g_list);
    for (HGrModel m : g_text)
        HandleClose(m);
    g_text.clear();
}

// A font that draws nothing of a line (its glyphs still loading, say) gives no model for it:
// the line adds nothing to the layer and the frame still renders.
TEST_F(FrameContentTest, ALineTheFontDrawsNothingOfAddsNoModel) {
    static FrFontOps ops;
    ops = *TestFontOps();
    ops.buildModel = [](HGrFont, const char16_t*, uint32_t, float, Coord2f, const FrameRect&, uint32_t,
                        uint32_t) -> HGrModel { return nullptr; };
    FrFontSetOps(&ops);
    g_log.defProc = true;
    g_log.paint = [](FrameId id) {
        FrameAddContentText(id, u"ab\ncd", 0xFFFFFFFF, FrameRect{0, 0, 200, 100}, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0,
                            nullptr, nullptr, 5);
    };
    FrameId id = Make(0, Coord2f{0, 0}, Coord2f{200, 100});
    Tick(0);
    const Frame* frame = FrameFromId(id);
    EXPECT_TRUE(FrContentGetLayerCount(frame) <= 5 || FrContentGetLayer(frame, 5).empty());
    EXPECT_EQ(FrContentGetLayer(frame, 0).size(), 1u);
    FrameDestroy(id);
    FrFontSetOps(nullptr);
}

// The colour of a one-colour material's solid texture (a single DXT block on every level).
uint32_t SolidColor(HGrModel model) {
    CIGrMaterial* material = IGrModelGetSubmodel(IGrModelFromHandle(model), 0)->material;
    CIGrTexture* texture = material->m_collage->m_texture.at(0);
    void* bits;
    uint32_t format;
    Coord2u dims;
    IGrTextureGetLevel(texture, 0, &bits, &format, &dims);
    uint32_t pixels[16];
    ImgDxtDecodeBlock(pixels, bits, format == GR_FORMAT_DXT5 ? IMG_DXT_ALPHA_INTERP : IMG_DXT_ALPHA_1BIT,
                      IMG_DXT_COLOR_STRAIGHT);
    return pixels[0];
}

struct LayerColor {
    uint32_t layer, color;
};
constexpr LayerColor kElementColors[] = {{0, 0xFF000000}, {3, 0xFFFFFFFF}, {8, 0x20000000}, {9, 0x20000000}};

TEST_F(FrameContentTest, UnknownElementsDrawInTheirLayersColour) {
    g_log.defProc = true;
    g_log.paint = [](FrameId id) {
        for (uint32_t i = 0; i < std::size(kElementColors); ++i)
            FrameAddElement(id, 77, 0, FrameRect{0, 0, 10, 10}, kElementColors[i].layer, &g_out[i]);
    };
    FrameId id = Make(0, Coord2f{0, 0}, Coord2f{200, 100});
    Tick(0);
    for (uint32_t i = 0; i < std::size(kElementColors); ++i) {
        const auto& layer = FrContentGetLayer(FrameFromId(id), kElementColors[i].layer);
        ASSERT_FALSE(layer.empty());
        EXPECT_EQ(IGrModelFromHandle(layer.back()), IGrModelFromHandle(g_out[i]));
        EXPECT_EQ(SolidColor(g_out[i]), kElementColors[i].color) << "layer " << kElementColors[i].layer;
        HandleClose(g_out[i]);
    }
}

TEST_F(FrameContentTest, OutlinesSnapEveryEdgeUpToThePixelGridAndJoinTheirLayer) {
    g_log.paint = [](FrameId id) {
        // Less than a hundredth of a pixel over a boundary stays; more goes up a pixel.
        const float p = FrameGetPixelSize();
        FrameAddContentOutline(id, FrameRect{10.005f * p, 20.02f * p, 30.5f * p, 40 * p}, 0xFF00FF00, 0xfcfcfcfc, 7,
                               &g_out[0]);
        FrameAddContentOutline(id, FrameRect{0, 0, 8, 8}, 0xFFFFFFFF, 0xFFFFFFFF, 9, nullptr);
        EXPECT_FATAL(FrameAddContentOutline(0, FrameRect{0, 0, 8, 8}, 0xFFFFFFFF, 1, 7, nullptr), "frameId");
        EXPECT_FATAL(FrameAddContentOutline(id, FrameRect{0, 0, 8, 8}, 0xFFFFFFFF, 1, 10, nullptr),
                     "layer < FRAME_CONTENT_LAYERS");
    };
    FrameId id = Make(0, Coord2f{0, 0}, Coord2f{200, 100});
    Tick(0);
    const float p = FrameGetPixelSize();
    std::vector<FrModelVertex> v = Vertices(g_out[0]);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[0].x, 10 * p);  // x0, y0
    EXPECT_FLOAT_EQ(v[0].y, 21 * p);
    EXPECT_FLOAT_EQ(v[3].x, 31 * p);  // x1, y1
    EXPECT_FLOAT_EQ(v[3].y, 40 * p);
    EXPECT_FLOAT_EQ(v[1].u, 21 * p / 32);  // the pattern runs along the snapped edges
    Frame* frame = FrameFromId(id);
    ASSERT_EQ(FrContentGetLayer(frame, 7).size(), 1u);
    EXPECT_EQ(IGrModelFromHandle(FrContentGetLayer(frame, 7)[0]), IGrModelFromHandle(g_out[0]));
    EXPECT_EQ(FrContentGetLayer(frame, 9).size(), 1u);
    HandleClose(g_out[0]);
}

// ---- Ticks -----------------------------------------------------------------------------

TEST(FrameTickTest, DeltasFollowTheAverageAndCarryLongFramesWhole) {
    struct Case {
        float average, carry;
        uint32_t ms;
        float wantAverage, wantSmoothed, wantCarry;
    };
    const Case cases[] = {
        {0.03f, 0, 16, 0.02825f, 0.02825f, -0.01225f},  // 0.03 + (0.016 - 0.03) / 8
        {0.03f, 0.004f, 300, 0.03f, 0.304f, 0},         // a long frame takes the carry along
        {0.03f, 0.004f, 250, 0.03f, 0.254f, 0},         // 250 ms is long already
        {0, 0, 0, 0, 0, 0},                             // nothing to smooth: the tick stops
        // A delta the tick does not deliver stays in the carry: 0.000875 - 0.02 / 8 is below 0.
        {0.001f, -0.02f, 0, 0.000875f, -0.001625f, -0.02f},
        {0.03f, -0.4f, 300, 0.03f, -0.1f, -0.1f},  // a long frame as well
    };
    for (const Case& c : cases) {
        FrTickDeltas d;
        d.average = c.average;
        d.carry = c.carry;
        FrTickSmooth(&d, c.ms);
        EXPECT_FLOAT_EQ(d.raw, c.ms / 1000.0f) << c.ms;
        EXPECT_FLOAT_EQ(d.average, c.wantAverage) << c.ms;
        EXPECT_FLOAT_EQ(d.smoothed, c.wantSmoothed) << c.ms;
        EXPECT_FLOAT_EQ(d.carry, c.wantCarry) << c.ms;
    }
}

TEST(FrameTickTest, TheDeltasDeliveredAddUpToRealTimeWhenPassesOutpaceTheMillisecondClock) {
    // A hundred passes a millisecond: most see 0 ms, and the carry takes the smoothed delta
    // below 0 on many of them, where the ticks stop.
    FrTickDeltas d;
    double delivered = 0;
    uint32_t stopped = 0;
    for (uint32_t ms = 0; ms < 2000; ++ms) {
        for (uint32_t pass = 0; pass < 100; ++pass) {
            FrTickSmooth(&d, pass == 99 ? 1 : 0);
            if (d.smoothed > 0)
                delivered += d.smoothed;
            else
                ++stopped;
        }
    }
    EXPECT_GT(stopped, 1000u);
    EXPECT_NEAR(delivered, 2.0, 0.005);
}

std::vector<float> g_prepared;

uintptr_t PrepareProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PREPARE) {
        g_prepared.push_back(*static_cast<const float*>(data));
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(FrameContentTest, UpdateTicksSmoothTheirDelta) {
    FrTickReset(m_device);
    float smoothed, average, carry, pending;
    FrTickUpdate(16);
    FrTickGetDeltas(&smoothed, &average, &carry, &pending);
    EXPECT_FLOAT_EQ(average, 0.02825f);
    EXPECT_FLOAT_EQ(smoothed, 0.02825f);
    EXPECT_FLOAT_EQ(carry, -0.01225f);
    // A long frame passes through with the carry, which empties; the average stays.
    FrTickUpdate(300);
    FrTickGetDeltas(&smoothed, &average, &carry, &pending);
    EXPECT_FLOAT_EQ(smoothed, 0.3f - 0.01225f);
    EXPECT_FLOAT_EQ(carry, 0);
    EXPECT_FLOAT_EQ(average, 0.02825f);
}

TEST_F(FrameContentTest, WithoutAScreenRenderTimeWaitsAndIsClamped) {
    FrTickReset(m_device);
    FrameId id = FrameCreate(0, 0, 0, PrepareProc, nullptr, nullptr);
    FrameRegisterBroadcast(id, FRAME_MSG_PREPARE);
    g_prepared.clear();
    uint32_t result[2] = {};
    FrTickRender(result);  // no update yet: the smoothed delta is 0
    float smoothed, average, carry, pending;
    for (int i = 0; i < 3; ++i) {
        FrTickUpdate(500);
        FrTickRender(result);
    }
    FrTickGetDeltas(&smoothed, &average, &carry, &pending);
    EXPECT_FLOAT_EQ(pending, 1.5f);
    EXPECT_TRUE(g_prepared.empty());
    FrTickClientSize(800, 600);
    FrTickRender(result);
    EXPECT_EQ(g_prepared, (std::vector<float>{1}));
    FrTickGetDeltas(&smoothed, &average, &carry, &pending);
    EXPECT_EQ(pending, 0);
    // A minimised window stops drawing and forgets what waited.
    FrTickClientSize(800, 0);
    FrTickUpdate(500);
    FrTickRender(result);
    EXPECT_EQ(g_prepared.size(), 1u);
    FrTickClientSize(800, 600);
    FrTickRender(result);
    EXPECT_EQ(g_prepared, (std::vector<float>{1, 0.5f}));
}

std::vector<std::pair<uint32_t, FrameUpdateMsg>> g_ticks;

uintptr_t TickProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_UPDATE)
        g_ticks.emplace_back(hdr->msgId, *static_cast<const FrameUpdateMsg*>(data));
    if (hdr->msgId == FRAME_MSG_RENDER_START) {
        const auto& start = *static_cast<const FrameRenderStartMsg*>(data);
        g_ticks.emplace_back(hdr->msgId, FrameUpdateMsg{start.smoothed, start.raw});
    }
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(FrameContentTest, TicksWhoseSmoothedDeltaIsNotPositiveStopBeforeTheirBroadcasts) {
    FrTickReset(m_device);
    FrameId id = FrameCreate(0, 0, 0, TickProc, nullptr, nullptr);
    FrameRegisterBroadcast(id, FRAME_MSG_UPDATE);
    FrameRegisterBroadcast(id, FRAME_MSG_RENDER_START);
    uint32_t result[2] = {};
    for (int i = 0; i < 3; ++i)
        FrTickUpdate(16);
    // A run of passes within the same millisecond: the carry left by the 16 ms frames pulls
    // the smoothed delta down to nothing and then below it.
    bool stopped = false;
    for (int i = 0; i < 20 && !stopped; ++i) {
        g_ticks.clear();
        FrTickUpdate(0);
        FrTickRender(result);
        float smoothed, average, carry, pending;
        FrTickGetDeltas(&smoothed, &average, &carry, &pending);
        stopped = smoothed <= 0;
        if (stopped) {
            EXPECT_TRUE(g_ticks.empty()) << i;
        } else {
            ASSERT_EQ(g_ticks.size(), 2u) << i;
            EXPECT_EQ(g_ticks[0].first, FRAME_MSG_UPDATE);
            EXPECT_EQ(g_ticks[1].first, FRAME_MSG_RENDER_START);
            for (const auto& tick : g_ticks) {
                EXPECT_EQ(tick.second.smoothed, smoothed);
                EXPECT_EQ(tick.second.raw, 0);
            }
        }
    }
    EXPECT_TRUE(stopped);
}

}  // namespace

}  // namespace FrameContentTests_cpp
