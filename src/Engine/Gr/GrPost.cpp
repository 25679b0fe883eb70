// Post-processing surfaces, the effect-model cache and the effect passes. Each pass sets its
// shader constants, binds its destination, draws one full-screen model whose material
// carries the effect's programs, and flushes.
#include "Base/Os/Assert.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t EFFECT_SLOTS = 16;
// Vertices per side, so the grid has 39 x 39 cells. Its 1600 vertices stay within 16-bit indices.
constexpr uint32_t GRID_SIDE = 40;
constexpr uint32_t EFFECT_MATERIAL_FLAGS = 0x3E0;
constexpr float PI = 3.1415927f;

// Slots of the effect-model cache.
enum : uint32_t {
    // A slot is a place in the cache, not an effect. The four bloom combines share this one, and
    // changing from one to another replaces the slot's material.
    SLOT_COMBINE = 0,
    SLOT_DISTORT = 1,
    SLOT_BLUR_H = 2,
    SLOT_BLUR_V = 3,
    SLOT_COPY = 6,
    SLOT_DOWNSAMPLE = 8,  // also the pyramid's down passes
    SLOT_BLOOM_UP = 9,
    SLOT_FXAA = 10,
    SLOT_MOTION_BLUR = 12,
    SLOT_TRANSFER = 14,
    SLOT_SSAO = 15,
};

// The registered constants, in registration order.
enum : uint32_t {
    // Each value is also the index of its name in kConstNames and of its registered id in s_const,
    // so the enum and the name table have to change together.
    C_BLOOM_AMOUNT,
    C_BLOOM_DIMS_INV,
    C_BLUR_PARAMS,
    C_DISTORT_AFT,
    C_MOTION_BLUR,
    C_LEVELS,
    C_SATURATION,
    C_SCREEN_DIMS_INV,
    C_SCREEN_VIEWPORT,
    C_TINT_COLOR,
    C_TINT_COLOR_COMP,
    C_TRANSFER_AMOUNT,
    // These four stay consecutive: PostProcSsao reaches them as C_PROJ_INV0 + row.
    C_PROJ_INV0,
    C_PROJ_INV1,
    C_PROJ_INV2,
    C_PROJ_INV3,
    C_PROJ_SCALE,
    C_CAMERA_POSITION,
    C_SSAO_PARAMS,
    C_COUNT,
};
constexpr const char* kConstNames[C_COUNT] = {
    "BloomAmount",        "BloomDimsInv",  "BlurParams",     "DistortAFT",           "MotionBlur",
    "Levels",             "PostProcSaturation", "ScreenDimsInv", "ScreenViewport", "PostProcTintColor",
    "PostProcTintColorComp", "TransferAmount", "ProjInv0",    "ProjInv1",             "ProjInv2",
    "ProjInv3",           "ProjScale",     "CameraPosition", "SsaoParams",
};

// Surfaces by POST_SURFACE index, with the device size and reset count they were last brought up
// to date for. An entry is null when it has not been created, and the back buffer's entry stays
// null because PostProcTargetsUpdate does not create one. need has one bit per surface index;
// failed blocks further attempts until PostProcAllocTargets clears it.
struct RenderTargets {
    uint32_t failed;
    uint32_t width, height;
    HGrTexture surface[POST_SURFACES];
    uint32_t refreshCount;
    uint32_t need;
};
RenderTargets s_renderTargets;
// The pair bound last; both null stands for the device's back buffer and its own depth. Code that
// binds without updating this record has to leave the back buffer bound, as PostProcTargetsTest
// does.
HGrTexture s_activeRenderTarget;
HGrTexture s_activeDepth;
uint32_t s_const[C_COUNT];

// data, grid and texture are the key the cached model was built for. Program data is compared by
// address, not by content.
struct EffectSlot {
    const uint8_t* data;
    HGrModel model;
    bool grid;
    HGrTexture texture[2];
};
struct EffectModels {
    HGrGeoset quad;
    HGrGeoset grid;
    EffectSlot slot[EFFECT_SLOTS];
};
EffectModels s_effectModels;

HGrGeoset BuildQuad() {
    const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION, positions, 6, indices, 0);
}

void SetConstant(uint32_t id, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    // The ids in s_const are filled by PostProcAllocTargets, which therefore has to run before any
    // pass.
    GrDeviceSetConstant(nullptr, s_const[id], value);
}

void SetDimsInv(uint32_t id, uint32_t surface) {
    Coord2u dims = PostProcGetDims(surface);
    SetConstant(id, 1.0f / static_cast<float>(dims.x), 1.0f / static_cast<float>(dims.y), 0, 0);
}

void SetAll(uint32_t id, float value) {
    SetConstant(id, value, value, value, value);
}

// Binds through the record: nothing is sent when the pair is already bound.
void Bind(uint32_t color, uint32_t depth, bool useDepthBuffer) {
    HGrTexture colorTexture = s_renderTargets.surface[color];
    HGrTexture depthTexture = s_renderTargets.surface[depth];
    // useDepthBuffer is not part of the comparison, so it takes effect only when the pair changes.
    if (colorTexture == s_activeRenderTarget && depthTexture == s_activeDepth)
        return;
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, colorTexture, useDepthBuffer, depthTexture);
    s_activeRenderTarget = colorTexture;
    s_activeDepth = depthTexture;
}

// One effect pass: the model of the slot over the sources, drawn into dest.
void Pass(uint32_t slot, uint32_t effect, uint32_t sourceCount, const uint32_t* sources, uint32_t dest,
          const float* viewport = nullptr, bool grid = false) {
    const uint8_t* data;
    uint32_t bytes;
    PostProcGetEffectData(effect, &data, &bytes);
    HGrTexture textures[4];
    for (uint32_t i = 0; i < sourceCount; ++i)
        textures[i] = s_renderTargets.surface[sources[i]];
    HGrModel model = PostProcGetEffectModel(slot, data, bytes, sourceCount, textures, grid);
    // Depth is bound through the back buffer's null entry, and the depth buffer is enabled only
    // when drawing to the back buffer.
    Bind(dest, POST_SURFACE_BACK_BUFFER, dest == POST_SURFACE_BACK_BUFFER);
    if (viewport)
        GrDeviceSetViewport(nullptr, viewport);
    GrDeviceRenderModels(nullptr, 1, &model, 1);
    // Flushed before the viewport is restored and before the next pass changes the shared
    // constants, so this draw sees its own settings.
    GrDeviceFlush(nullptr);
    if (viewport) {
        const float whole[4] = {0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, whole);
    }
}

void Pass1(uint32_t slot, uint32_t effect, uint32_t source, uint32_t dest, const float* viewport = nullptr) {
    Pass(slot, effect, 1, &source, dest, viewport);
}

// The blur, downsample, motion blur and FXAA samplers read one texture on four stages.
void Pass4(uint32_t slot, uint32_t effect, uint32_t source, uint32_t dest) {
    const uint32_t sources[4] = {source, source, source, source};
    Pass(slot, effect, 4, sources, dest);
}

void SetCombineConstants(uint32_t scene, uint32_t bloom, float amount) {
    SetDimsInv(C_SCREEN_DIMS_INV, scene);
    SetDimsInv(C_BLOOM_DIMS_INV, bloom);
    // Maps 0..1 onto 0.008..0.988, so 0.5 becomes 0.498 and an amount of 0 is not quite zero.
    SetAll(C_BLOOM_AMOUNT, amount * 0.98f + 0.008f);
}

void SetTintConstants(const float tint[2], const float colour[3]) {
    SetAll(C_SATURATION, tint[1] * 0.98f + 0.008f);
    SetConstant(C_TINT_COLOR, colour[0], colour[1], colour[2], tint[0]);
    SetConstant(C_TINT_COLOR_COMP, 1 - colour[0], 1 - colour[1], 1 - colour[2], tint[0]);
}

void SetPyramidConstants(uint32_t source, Coord2u region) {
    Coord2u dims = PostProcGetDims(source);
    // The part of the source in use, as fractions with y measured from the far end. A 120 x 90
    // region of a 480 x 270 surface gives (0, 0.667, 0.25, 1); a region that fills it gives (0, 0,
    // 1, 1).
    SetConstant(C_SCREEN_VIEWPORT, 0, 1 - static_cast<float>(region.y) / static_cast<float>(dims.y),
                static_cast<float>(region.x) / static_cast<float>(dims.x), 1);
    SetDimsInv(C_SCREEN_DIMS_INV, source);
}

void ViewportOf(float out[4], uint32_t dest, float w, float h) {
    Coord2u dims = PostProcGetDims(dest);
    out[0] = out[1] = 0;
    // Clipped at the full width, since a doubled region can exceed the destination: 600 pixels of
    // 480 give 1, 120 give 0.25.
    out[2] = std::min(1.0f, w / static_cast<float>(dims.x));
    out[3] = std::min(1.0f, h / static_cast<float>(dims.y));
}

}  // namespace

// ---- Surfaces ----

Coord2u PostProcGetDims(uint32_t surface) {
    // Half surfaces shift by 1, quarter ones by 2, everything else is full size. The shift rounds
    // down: 1366 x 768 gives a quarter of 341 x 192.
    uint32_t shift = surface == POST_SURFACE_HALF_A || surface == POST_SURFACE_HALF_B         ? 1
                     : surface == POST_SURFACE_QUARTER_A || surface == POST_SURFACE_QUARTER_B ? 2
                                                                                            : 0;
    return {s_renderTargets.width >> shift, s_renderTargets.height >> shift};
}

HGrTexture PostProcGetRenderTarget(uint32_t index) {
    ASSERT(index < POST_SURFACES);
    return s_renderTargets.surface[index];
}

void PostProcAllocTargets(uint32_t need) {
    if (!s_effectModels.quad)
        s_effectModels.quad = BuildQuad();
    s_renderTargets.need |= need;
    // Without this an earlier failure would make the update below return at once.
    s_renderTargets.failed = 0;
    PostProcTargetsUpdate();
    for (uint32_t i = 0; i < C_COUNT; ++i)
        s_const[i] = GrMatConstRegister(kConstNames[i]);
}

void PostProcTargetsRelease() {
    // A recorded size of zero makes the next update with a real device size take the allocation
    // path.
    s_renderTargets.width = s_renderTargets.height = 0;
    s_renderTargets.need = 0;
    for (HGrTexture& surface : s_renderTargets.surface) {
        HandleCloseSafe(surface);
        surface = nullptr;
    }
}

void PostProcFreeTargets() {
    PostProcFreeEffectModels();
    PostProcTargetsRelease();
}

// Finds out whether the device accepts the surfaces by binding each of the four in turn and
// reading the result of a flush. Missing surfaces are skipped, so with none created the test
// passes. Half-size and depth surfaces are not tried.
bool PostProcTargetsTest() {
    bool ok = true;
    for (uint32_t surface : {POST_SURFACE_SCENE, POST_SURFACE_FULL, POST_SURFACE_QUARTER_A, POST_SURFACE_QUARTER_B}) {
        HGrTexture texture = s_renderTargets.surface[surface];
        if (!texture)
            continue;
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, texture, false, nullptr);
        ok = GrDeviceFlush(nullptr);
        if (!ok)
            break;
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    return ok;
}

// Brings the surfaces in line with the device. With the size and reset count unchanged it returns
// at once; with only the count changed, the surfaces are tested and kept if they pass. Otherwise
// the wanted ones are created or resized, then tested.
bool PostProcTargetsUpdate() {
    // Frames start on the back buffer; a surface still bound means a frame did not finish.
    ASSERTMSG(!s_activeRenderTarget, "!s_activeRenderTarget");
    if (s_renderTargets.failed)
        return false;
    uint32_t refresh = GrDeviceGetResetCount(nullptr);
    auto width = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH));
    auto height = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT));
    if (width == s_renderTargets.width && height == s_renderTargets.height) {
        if (refresh == s_renderTargets.refreshCount)
            return true;
        if (PostProcTargetsTest()) {
            s_renderTargets.refreshCount = refresh;
            return true;
        }
    }
    s_renderTargets.width = width;
    s_renderTargets.height = height;
    s_renderTargets.refreshCount = refresh;
    // A device without area is no failure: failed stays 0 and existing surfaces are kept. The size
    // just recorded differs from any real one, so a later real size counts as a change.
    if (!width || !height)
        return false;
    for (uint32_t surface : {POST_SURFACE_SCENE, POST_SURFACE_FULL, POST_SURFACE_DEPTH, POST_SURFACE_HALF_A,
                             POST_SURFACE_HALF_B, POST_SURFACE_QUARTER_A, POST_SURFACE_QUARTER_B}) {
        if (!(s_renderTargets.need & (1u << surface)))
            continue;
        Coord2u dims = PostProcGetDims(surface);
        uint32_t format = surface == POST_SURFACE_DEPTH ? GR_FORMAT_INTZ : GR_FORMAT_XRGB8888;
        // An existing texture is resized under the same handle, so cached effect models keyed by
        // that handle still match.
        HGrTexture& texture = s_renderTargets.surface[surface];
        if (!texture)
            texture = GrTextureCreateRenderTargetFormat(dims, format, true);
        else
            GrTextureSetRenderTargetSize(texture, dims, format);
    }
    if (PostProcTargetsTest()) {
        GrDeviceRefresh(nullptr);
        // Read again after the refresh, so a reset counted during it is not taken for a new one on
        // the next call.
        s_renderTargets.refreshCount = GrDeviceGetResetCount(nullptr);
        return true;
    }
    // Sticky: later updates return false immediately, instead of repeating the allocation each
    // time, until PostProcAllocTargets is called.
    s_renderTargets.failed = 1;
    PostProcTargetsRelease();
    return false;
}

void PostProcClearTarget(uint32_t color, uint32_t depth, uint32_t flags, uint32_t colour) {
    bool clearsDepth = flags & DDI_CLEAR_DEPTH;
    // Depth is bound only when it is to be cleared, so a colour-only clear leaves the pair without
    // a depth texture, and a following PostProcRenderInto with a depth surface binds again.
    HGrTexture depthTexture = clearsDepth ? s_renderTargets.surface[depth] : nullptr;
    HGrTexture colorTexture = s_renderTargets.surface[color];
    if (colorTexture != s_activeRenderTarget || depthTexture != s_activeDepth) {
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, colorTexture, clearsDepth || color == POST_SURFACE_BACK_BUFFER,
                                depthTexture);
        s_activeRenderTarget = colorTexture;
        s_activeDepth = depthTexture;
    }
    GrDeviceClear(nullptr, flags, colour);
}

void PostProcRenderInto(uint32_t color, uint32_t depth, uint32_t count, const HGrModel* models, uint32_t flags) {
    Bind(color, depth, true);
    GrDeviceRenderModels(nullptr, count, models, flags);
}

void PostProcRestoreBackBuffer() {
    // Nothing is sent when the back buffer is already bound. A frame has to end with it bound,
    // because PostProcTargetsUpdate asserts that no surface is.
    if (!s_activeRenderTarget && !s_activeDepth)
        return;
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    s_activeRenderTarget = nullptr;
    s_activeDepth = nullptr;
}

// ---- Effect models ----

HGrGeoset PostProcBuildGrid() {
    std::vector<float> positions;
    positions.reserve(GRID_SIDE * GRID_SIDE * 3);
    for (uint32_t y = 0; y < GRID_SIDE; ++y)
        for (uint32_t x = 0; x < GRID_SIDE; ++x) {
            // Dividing by 39 puts the last vertex at exactly 1, so the grid covers the same unit
            // square as the quad.
            positions.push_back(static_cast<float>(x) / static_cast<float>(GRID_SIDE - 1));
            positions.push_back(static_cast<float>(y) / static_cast<float>(GRID_SIDE - 1));
            positions.push_back(0);
        }
    std::vector<uint16_t> indices;
    indices.reserve((GRID_SIDE - 1) * (GRID_SIDE - 1) * 6);
    for (uint32_t y = 0; y + 1 < GRID_SIDE; ++y)
        for (uint32_t x = 0; x + 1 < GRID_SIDE; ++x) {
            // The cell's first corner; y = 1, x = 2 gives 42 and the triangles 42, 43, 82 and 82,
            // 43, 83. The largest index is 1599.
            auto i = static_cast<uint16_t>(y * GRID_SIDE + x);
            for (uint32_t v : {0u, 1u, GRID_SIDE, GRID_SIDE, 1u, GRID_SIDE + 1})
                indices.push_back(static_cast<uint16_t>(i + v));
        }
    return GrGeosetCreate(GRID_SIDE * GRID_SIDE, GR_FVF_POSITION, positions.data(),
                          static_cast<uint32_t>(indices.size()), indices.data(), 3);
}

HGrModel PostProcGetEffectModel(uint32_t slot, const uint8_t* data, uint32_t bytes, uint32_t texCount,
                                const HGrTexture* textures, bool grid) {
    ASSERT(slot < EFFECT_SLOTS);
    HGrGeoset& geoset = grid ? s_effectModels.grid : s_effectModels.quad;
    if (!geoset)
        geoset = grid ? PostProcBuildGrid() : BuildQuad();
    ASSERTMSG(texCount, "texCount");
    EffectSlot& entry = s_effectModels.slot[slot];
    // Only the first texture is compared unless there are exactly two. That is enough for Pass4,
    // whose four sources are the same surface.
    if (entry.model && entry.data == data && entry.grid == grid && entry.texture[0] == textures[0] &&
        (texCount != 2 || entry.texture[1] == textures[1]))
        return entry.model;
    HGrMaterial material =
        GrMaterialCreateFromData(bytes, data, texCount, textures, 0, nullptr, EFFECT_MATERIAL_FLAGS);
    // The geoset is chosen only when the slot's model is first made; afterwards just the material
    // is swapped. A slot therefore has to keep to either the quad or the grid.
    if (!entry.model) {
        entry.model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        // These replace the current transforms, and they are not put back here. A caller that
        // needs the old ones reads them before its pass, as PostProcSsao does.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrModelSetWorldTransform(entry.model, 0);
        GrModelCaptureFrustum(entry.model);
    } else {
        GrModelSetMaterial(entry.model, material);
    }
    HandleClose(material);
    entry.data = data;
    entry.grid = grid;
    entry.texture[0] = textures[0];
    entry.texture[1] = texCount == 2 ? textures[1] : nullptr;
    return entry.model;
}

void PostProcFreeEffectModels() {
    for (EffectSlot& entry : s_effectModels.slot) {
        HandleCloseSafe(entry.model);
        entry = {};
    }
    HandleCloseSafe(s_effectModels.quad);
    HandleCloseSafe(s_effectModels.grid);
    s_effectModels.quad = s_effectModels.grid = nullptr;
}

// ---- Passes ----

void PostProcBloomCombine(uint32_t scene, uint32_t bloom, uint32_t dest, float amount) {
    SetCombineConstants(scene, bloom, amount);
    const uint32_t sources[2] = {scene, bloom};
    Pass(SLOT_COMBINE, POST_FX_COMBINE, 2, sources, dest);
}

void PostProcBloomAddSmooth(uint32_t scene, uint32_t bloom, uint32_t dest, float amount) {
    SetCombineConstants(scene, bloom, amount);
    const uint32_t sources[2] = {scene, bloom};
    Pass(SLOT_COMBINE, POST_FX_ADD_SMOOTH, 2, sources, dest);
}

void PostProcBloomSaturate(uint32_t scene, uint32_t bloom, uint32_t dest, float amount, float saturation) {
    SetCombineConstants(scene, bloom, amount);
    SetAll(C_SATURATION, saturation * 0.98f + 0.008f);
    const uint32_t sources[2] = {scene, bloom};
    Pass(SLOT_COMBINE, POST_FX_SATURATE, 2, sources, dest);
}

void PostProcBloomTint(uint32_t scene, uint32_t bloom, uint32_t dest, float amount, const float tint[2],
                       const float colour[3]) {
    SetCombineConstants(scene, bloom, amount);
    SetTintConstants(tint, colour);
    const uint32_t sources[2] = {scene, bloom};
    Pass(SLOT_COMBINE, POST_FX_TINT, 2, sources, dest);
}

void PostProcDistort(uint32_t scene, uint32_t bloom, uint32_t dest, float amount, const float tint[2],
                     const float colour[3], float amplitude, float frequency, float phase) {
    SetCombineConstants(scene, bloom, amount);
    SetTintConstants(tint, colour);
    // The frequency is turned into radians, so 2 becomes about 6.283, one full turn.
    SetConstant(C_DISTORT_AFT, amplitude, frequency * PI, phase, 0);
    const uint32_t sources[2] = {scene, bloom};
    Pass(SLOT_DISTORT, POST_FX_DISTORT, 2, sources, dest, nullptr, true);
}

void PostProcBlurH(uint32_t source, uint32_t dest, float scale) {
    Coord2u dims = PostProcGetDims(source);
    SetConstant(C_BLUR_PARAMS, 1.0f / static_cast<float>(dims.x), 1.0f / static_cast<float>(dims.y), 0, scale);
    Pass4(SLOT_BLUR_H, POST_FX_BLUR_H, source, dest);
}

void PostProcBlurV(uint32_t source, uint32_t dest, float scale) {
    Coord2u dims = PostProcGetDims(source);
    SetConstant(C_BLUR_PARAMS, 1.0f / static_cast<float>(dims.x), 1.0f / static_cast<float>(dims.y), 0, scale);
    Pass4(SLOT_BLUR_V, POST_FX_BLUR_V, source, dest);
}

void PostProcCopy(uint32_t source, uint32_t dest) {
    ASSERTMSG(source != POST_SURFACE_BACK_BUFFER_DEPTH, "source != POST_SURFACE_BACK_BUFFER_DEPTH");
    // The back buffer has no texture to sample here, so it is copied by the device instead of
    // drawn. That path demands equal sizes, so dest has to be a full-size surface.
    if (source == POST_SURFACE_BACK_BUFFER) {
        Coord2u a = PostProcGetDims(source), b = PostProcGetDims(dest);
        ASSERTMSG(a.x == b.x && a.y == b.y, "s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
        GrDeviceFlush(nullptr);
        GrDeviceCopyToTexture(nullptr, s_renderTargets.surface[dest]);
        return;
    }
    SetDimsInv(C_SCREEN_DIMS_INV, source);
    Pass1(SLOT_COPY, POST_FX_COPY, source, dest);
}

void PostProcTransfer(uint32_t source, uint32_t dest, float amount) {
    SetDimsInv(C_SCREEN_DIMS_INV, source);
    SetAll(C_TRANSFER_AMOUNT, amount);
    Pass1(SLOT_TRANSFER, POST_FX_TRANSFER, source, dest);
}

void PostProcDownsample(uint32_t source, uint32_t dest) {
    SetDimsInv(C_SCREEN_DIMS_INV, source);
    Pass4(SLOT_DOWNSAMPLE, POST_FX_DOWNSAMPLE, source, dest);
}

void PostProcBloomDown(uint32_t source, uint32_t dest, Coord2u region, bool first) {
    SetPyramidConstants(source, region);
    float viewport[4];
    // The result covers half the region each way, rounded down: 480 x 135 gives 240 x 67 pixels of
    // dest.
    ViewportOf(viewport, dest, static_cast<float>(region.x >> 1), static_cast<float>(region.y >> 1));
    Pass1(SLOT_DOWNSAMPLE, first ? POST_FX_BLOOM_DOWN_FIRST : POST_FX_BLOOM_DOWN, source, dest, viewport);
}

void PostProcBloomUp(uint32_t source, uint32_t dest, Coord2u region) {
    SetPyramidConstants(source, region);
    float viewport[4];
    ViewportOf(viewport, dest, 2.0f * static_cast<float>(region.x), 2.0f * static_cast<float>(region.y));
    Pass1(SLOT_BLOOM_UP, POST_FX_BLOOM_UP, source, dest, viewport);
}

void PostProcFxaa(uint32_t source, uint32_t dest) {
    SetDimsInv(C_SCREEN_DIMS_INV, source);
    Pass1(SLOT_FXAA, POST_FX_FXAA, source, dest);
}

void PostProcMotionBlur(uint32_t source, uint32_t dest, const float pair[2]) {
    // The vertex program's half texel reads the source's own size.
    SetDimsInv(C_SCREEN_DIMS_INV, source);
    // Twice m plus the second component is 1: pair[1] = 1.5 gives m = 0.25 and 0.5, while pair[1]
    // = 1 gives 0 and 1.
    float m = (pair[1] - 1) * 0.5f;
    SetConstant(C_MOTION_BLUR, m, 1 - 2 * m, 0, pair[0]);
    Pass1(SLOT_MOTION_BLUR, POST_FX_MOTION_BLUR, source, dest);
}

void PostProcSsao(uint32_t source, uint32_t dest) {
    float view[16], matrix[16], inverse[16];
    // Read before Pass, which resets the transforms to identity when it has to create the slot's
    // model.
    GrTransGetMatrices4x4(view, matrix);
    PostProcMatrixInverse(matrix, inverse);
    SetConstant(C_SSAO_PARAMS, 40.0f, 15 * PI / 180, 0.9f, 0);
    SetDimsInv(C_SCREEN_DIMS_INV, source);
    for (uint32_t r = 0; r < 4; ++r)
        SetConstant(C_PROJ_INV0 + r, inverse[4 * r], inverse[4 * r + 1], inverse[4 * r + 2], inverse[4 * r + 3]);
    SetConstant(C_PROJ_SCALE, matrix[0], matrix[5], matrix[6], matrix[10]);
    Pass1(SLOT_SSAO, POST_FX_SSAO, source, dest);
}

// Inverts by cofactors: products of 2 x 2 sub-determinants form the adjugate, which is divided by
// the determinant. Elements are read before out is written, so m and out may be the same array.
void PostProcMatrixInverse(const float m[16], float out[16]) {
    // 2 x 2 sub-determinants of the upper (rows 0, 1) and lower (rows 2, 3) row pairs.
    float s0 = m[0] * m[5] - m[4] * m[1];
    float s1 = m[0] * m[6] - m[4] * m[2];
    float s2 = m[0] * m[7] - m[4] * m[3];
    float s3 = m[1] * m[6] - m[5] * m[2];
    float s4 = m[1] * m[7] - m[5] * m[3];
    float s5 = m[2] * m[7] - m[6] * m[3];
    float c5 = m[10] * m[15] - m[14] * m[11];
    float c4 = m[9] * m[15] - m[13] * m[11];
    float c3 = m[9] * m[14] - m[13] * m[10];
    float c2 = m[8] * m[15] - m[12] * m[11];
    float c1 = m[8] * m[14] - m[12] * m[10];
    float c0 = m[8] * m[13] - m[12] * m[9];
    // Each s value meets the c value of the two opposite columns. For a diagonal of 2, 4, 1, 1
    // only s0 * c5 = 8 * 1 remains, so det is 8; the first element then becomes 4 / 8 = 0.5, the
    // inverse of 2.
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Written as a negated comparison so that NaN lands here as well. Zero, tiny and negative
    // determinants also give an all-zero matrix, so a mirroring matrix is not inverted.
    if (!(det > 1e-8f)) {
        std::memset(out, 0, 16 * sizeof(float));
        return;
    }
    float inv = 1.0f / det;
    float r[16] = {
        m[5] * c5 - m[6] * c4 + m[7] * c3,   -m[1] * c5 + m[2] * c4 - m[3] * c3,
        m[13] * s5 - m[14] * s4 + m[15] * s3, -m[9] * s5 + m[10] * s4 - m[11] * s3,
        -m[4] * c5 + m[6] * c2 - m[7] * c1,  m[0] * c5 - m[2] * c2 + m[3] * c1,
        -m[12] * s5 + m[14] * s2 - m[15] * s1, m[8] * s5 - m[10] * s2 + m[11] * s1,
        m[4] * c4 - m[5] * c2 + m[7] * c0,   -m[0] * c4 + m[1] * c2 - m[3] * c0,
        m[12] * s4 - m[13] * s2 + m[15] * s0, -m[8] * s4 + m[9] * s2 - m[11] * s0,
        -m[4] * c3 + m[5] * c1 - m[6] * c0,  m[0] * c3 - m[1] * c1 + m[2] * c0,
        -m[12] * s3 + m[13] * s1 - m[14] * s0, m[8] * s3 - m[9] * s1 + m[10] * s0,
    };
    for (uint32_t i = 0; i < 16; ++i)
        out[i] = r[i] * inv;
}
