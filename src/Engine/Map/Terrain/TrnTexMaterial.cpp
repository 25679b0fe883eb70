/*
 * Ends a chunk's texture work. The two finish functions find the chunk of the head texture task,
 * charge the allowance, turn the buffers held by CTrnTex into textures and hand the chunk its
 * light texture and material. The material builders walk a chain of choices and fall through to a
 * simpler one when a capability or the cube texture is missing or the device refuses a material.
 * Refusals are remembered in tex->programState, while the kept texture flags and the cube source
 * are statics shared by all callers.
 */
#include "Engine/Map/Terrain/TrnTexMaterial.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnShaderData.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTex.h"

namespace {

constexpr int32_t FINISH_LO_COST[4] = {1300, 900, 90, 50};
constexpr uint32_t PROGRAM_FLAGS = 0x1000400;
constexpr uint32_t SHINY_FILE_FLAGS = 0x1000000;
constexpr uint32_t PASSES_FLAGS = 0x1000000;
constexpr uint32_t SORT_ORDER = 1;
constexpr uint32_t OVERLAY_FLAGS = 0x980;
constexpr uint32_t LAYERED_EXTRA = 0x62;
constexpr uint32_t SHINY_COLOR_HI = 0xFF0000FF, SHINY_COLOR_LO = 0xFF8080FF;

// These number the entries of both tex->programState and s_keptFlags, so the two arrays must stay
// in this order and have room for all three.
enum { STATE_HI_PROGRAM, STATE_HI_PASSES, STATE_LO_PROGRAM };

// The texture flags of the program and multi-pass materials: those of their first build.
struct KeptFlags {
    bool set = false;
    uint32_t value = 0;
    uint32_t Get() {
        if (!set)
            value = TrnTexGetLayerFlags(), set = true;
        return value;
    }
};
// Shared by every CTrnTex. The layered, overlay and shiny materials ask TrnTexGetLayerFlags again
// at each build, so a later change of those flags reaches them but not the three kinds kept here.
KeptFlags s_keptFlags[3];

uint32_t Caps() {
    return uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS));
}

// Every bit must be present, which matters for masks of several bits: TRN_CAP_SHINY is 0x2008000,
// so caps with 0x8000 alone do not pass.
bool Has(uint32_t caps, uint32_t bits) {
    return (caps & bits) == bits;
}

HandleRec* Program(uint32_t kind, uint32_t id) {
    TrnShaderBlob blob = TrnShaderGet(id);
    uint32_t count;
    const char* const* names = TrnShaderGetConstants(id, &count);
    return GrMaterialProgramCreate(kind, blob.size, blob.data, count, names);
}

HandleRec* File(uint32_t id, uint32_t count, HandleRec* const* textures, uint32_t flags) {
    TrnShaderBlob blob = TrnShaderGet(id);
    return GrMaterialCreateFromData(blob.size, blob.data, count, textures, 0, nullptr, flags);
}

// A material of pass programs (pixel, and vertex or none, per pass), made with the textures of
// each pass in turn.
HandleRec* ProgramMaterial(uint32_t passes, const uint32_t* pixel, const uint32_t* vertex, const uint32_t* counts,
                           HandleRec* const* textures, uint32_t flags) {
    HandleRec* pixelPrograms[2] = {};
    HandleRec* vertexPrograms[2] = {};
    uint32_t total = 0;
    for (uint32_t p = 0; p < passes; ++p) {
        pixelPrograms[p] = Program(0, pixel[p]);
        // TRN_SHADERS, one past the last shader id, stands for a pass without a vertex program.
        vertexPrograms[p] = vertex[p] < TRN_SHADERS ? Program(1, vertex[p]) : nullptr;
        total += counts[p];
    }
    // Eight entries are just enough for the largest caller, the shiny high-detail material with 4
    // + 4 textures; the sum of counts must not exceed that.
    uint32_t texFlags[8];
    int32_t array[8], transform[8];
    for (uint32_t i = 0; i < total; ++i) {
        texFlags[i] = flags;
        // i runs on across the passes and the number starts again at the fifth texture, so 4 + 4
        // textures are numbered 0 to 3 twice.
        array[i] = int32_t(i < 4 ? i : i - 4);
        transform[i] = -1;
    }
    const uint32_t frameBlend[2] = {0, 0};
    HandleRec* material = GrMaterialCreateProgram(passes, pixelPrograms, vertexPrograms, counts, textures, texFlags,
                                                  array, transform, frameBlend, PROGRAM_FLAGS, SORT_ORDER);
    // The program handles made above are closed whether or not the material could be created. The
    // vertex one may be null, hence the safe form.
    for (uint32_t p = 0; p < passes; ++p) {
        HandleClose(pixelPrograms[p]);
        HandleCloseSafe(vertexPrograms[p]);
    }
    return material;
}

// Validates an optional material once: a refused one is closed and its state cleared.
bool Validate(uint32_t* state, HandleRec* material) {
    // Bit 0 means not yet checked and bit 1 accepted, so a state of 1 becomes 2 or 0. Callers
    // build the material only while the state is nonzero, which is how a 0 keeps a refused one
    // from being tried again; a state of 2 passes here without asking the device.
    if (!(*state & 1))
        return true;
    *state &= ~1u;
    if (GrDeviceValidateMaterial(nullptr, material)) {
        *state |= 2;
        return true;
    }
    // This closes the caller's only reference, so after false the caller must not touch the
    // material and goes on to its next choice.
    HandleClose(material);
    *state &= ~2u;
    return false;
}

HandleRec* Layered(uint32_t count, HandleRec* const* textures, const uint32_t* ops, const uint32_t* flags,
                   const int32_t* sets, const int32_t* transforms) {
    return GrMaterialCreate(count, textures, ops, flags, sets, transforms, 0, SORT_ORDER);
}

// The high-detail form repeats the atlas layers with the same ops and sets as the plain layered
// material and adds the overlay as a fourth; the low one puts it over the single base. The light
// texture takes no part in either, though the chunk is still given it.
HandleRec* Overlay(CTrnTex* tex, HandleRec* base, bool hi) {
    ASSERTMSG(tex->m_overlayTexture, "m_overlayTexture");
    uint32_t F = TrnTexGetLayerFlags();
    if (hi) {
        HandleRec* const textures[4] = {base, base, base, tex->m_overlayTexture};
        const uint32_t ops[4] = {0, 7, 7, 3}, flags[4] = {F, F, F, OVERLAY_FLAGS};
        const int32_t sets[4] = {0, 1, 2, 3}, transforms[4] = {-1, -1, -1, 0};
        return Layered(4, textures, ops, flags, sets, transforms);
    }
    HandleRec* const textures[2] = {base, tex->m_overlayTexture};
    const uint32_t ops[2] = {0, 3}, flags[2] = {F, OVERLAY_FLAGS};
    const int32_t sets[2] = {-1, -1}, transforms[2] = {-1, 0};
    return Layered(2, textures, ops, flags, sets, transforms);
}

// The shiny texture, made solid in the colour when there is none.
HandleRec* ShinyTexture(CTrnTex* tex, uint32_t colour) {
    // A texture made here stays in tex, so the colour matters only to the call that finds none;
    // later calls get the same texture whatever colour they pass.
    if (!tex->shinyTexture)
        tex->shinyTexture = GrTextureCreateSolid(colour);
    return tex->shinyTexture;
}

bool MeetsShiny(const CTrnTex* tex, const CTrnChunk* chunk) {
    // The height test amounts to shinyHeight + maxZ >= 0: a shinyHeight of 10 passes with maxZ −5
    // (10 >= 5) and fails with maxZ −20 (10 < 20). A strength of exactly 0 rules out shiny
    // materials for every chunk.
    return tex->shinyStrength != 0.0f && tex->shinyHeight >= -chunk->maxZ;
}

HandleRec* MapCube(const Coord3f& point) {
    return MapGet() ? MapGetNearestCubeMap(point) : nullptr;
}

// Never null, since the setter puts MapCube back when given null; Cube therefore calls it
// untested.
TrnCubeSource s_cubeSource = MapCube;

// The cube texture nearest to the chunk's highest point.
HandleRec* Cube(const CTrnChunk* chunk) {
    return s_cubeSource({chunk->origin.x, chunk->origin.y, chunk->maxZ});
}

ITerrain::TextureTask* HeadTask(CTerrain* terrain) {
    auto* task = reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&terrain->taskMgr, TASK_TEXTURE));
    ASSERTMSG(task, "task");
    return task;
}

// The finish functions are not told which chunk they work on: it is the one at the coord of the
// head texture task. The task must exist and its chunk must still be there. The task itself stays
// in the queue.
CTrnChunk* TaskChunk(CTerrain* terrain) {
    CTrnChunk* chunk = TrnChunkFind(terrain, HeadTask(terrain)->coord);
    ASSERTMSG(chunk, "chunk");
    return chunk;
}

// Rounds down and gives 0 for 0 and 1. The mip level counts come from it: 1024 gives 10, hence 11
// levels down to 1 × 1.
uint32_t Log2(uint32_t v) {
    uint32_t n = 0;
    while (v > 1)
        v >>= 1, ++n;
    return n;
}

// Takes over the caller's references to both handles: they are closed here and must not be used
// afterwards.
void Finish(CTrnChunk* chunk, HandleRec* light, HandleRec* material) {
    TrnChunkSetLightTexture(chunk, light);
    HandleClose(light);
    TrnChunkSetMaterial(chunk, material);
    HandleClose(material);
}

}  // namespace

void TrnTexSetCubeSource(TrnCubeSource source) {
    s_cubeSource = source ? source : MapCube;
}

HandleRec* TrnTexMaterialHi(CTrnTex* tex, HandleRec* light) {
    uint32_t caps = Caps();
    HandleRec* atlas = tex->atlas.atlasTexture;
    HandleRec* const textures[4] = {atlas, atlas, atlas, light};
    // Programs and validation are skipped here, so programState stays untouched on such devices.
    if (!(caps & TRN_CAP_PROGRAMS))
        return File(tex->materialVariant ? TRN_SHADER_HI_PLAIN_MAT1 : TRN_SHADER_HI_PLAIN_MAT0, 4, textures, 0);
    if (tex->programState[STATE_HI_PROGRAM] && Has(caps, TRN_CAP_PROGRAM_A | TRN_CAP_PROGRAM_B)) {
        const uint32_t pixel[1] = {TRN_SHADER_HI_PS}, vertex[1] = {TRN_SHADERS}, counts[1] = {4};
        // The material is built anew for each call even when its state is already accepted; only
        // the validation is done once.
        HandleRec* material =
            ProgramMaterial(1, pixel, vertex, counts, textures, s_keptFlags[STATE_HI_PROGRAM].Get());
        if (Validate(&tex->programState[STATE_HI_PROGRAM], material))
            return material;
    }
    if (tex->programState[STATE_HI_PASSES]) {
        uint32_t F = s_keptFlags[STATE_HI_PASSES].Get();
        // One pass of four stages. The fourth has no texture and no set (−1) and differs in its
        // input and colour op, so the light texture is not used by this material.
        const uint32_t bufferOp[1] = {0}, stages[1] = {4}, inputs[4] = {3, 3, 3, 0x30};
        HandleRec* const passTextures[4] = {atlas, atlas, atlas, nullptr};
        const uint32_t colorOps[4] = {0, 7, 7, 13}, alphaOps[4] = {16, 16, 16, 16}, flags[4] = {F, F, F, 0};
        const int32_t sets[4] = {0, 1, 2, -1}, transforms[4] = {-1, -1, -1, -1};
        HandleRec* material = GrMaterialCreatePasses(1, bufferOp, stages, 4, inputs, passTextures, colorOps, alphaOps,
                                                     flags, sets, transforms, PASSES_FLAGS, SORT_ORDER);
        if (Validate(&tex->programState[STATE_HI_PASSES], material))
            return material;
    }
    // The last resort is not validated. Its count of 3 leaves out the light texture, the fourth
    // entry of textures.
    uint32_t F = TrnTexGetLayerFlags() | LAYERED_EXTRA;
    const uint32_t ops[3] = {0, 7, 7}, flags[3] = {F, F, F};
    const int32_t sets[3] = {0, 1, 2}, transforms[3] = {-1, -1, -1};
    return Layered(3, textures, ops, flags, sets, transforms);
}

HandleRec* TrnTexMaterialLo(CTrnTex* tex, HandleRec* low, HandleRec* light) {
    uint32_t caps = Caps();
    HandleRec* const textures[2] = {low, light};
    if (!(caps & TRN_CAP_PROGRAMS))
        return File(tex->materialVariant ? TRN_SHADER_LO_PLAIN_MAT1 : TRN_SHADER_LO_PLAIN_MAT0, 2, textures, 0);
    if (tex->programState[STATE_LO_PROGRAM] && Has(caps, TRN_CAP_PROGRAM_A | TRN_CAP_PROGRAM_B)) {
        const uint32_t pixel[1] = {TRN_SHADER_LO_PS}, vertex[1] = {TRN_SHADERS}, counts[1] = {2};
        HandleRec* material =
            ProgramMaterial(1, pixel, vertex, counts, textures, s_keptFlags[STATE_LO_PROGRAM].Get());
        if (Validate(&tex->programState[STATE_LO_PROGRAM], material))
            return material;
    }
    // Unlike the high-detail chain there is no multi-pass step: a refused program leads straight
    // to the low texture alone, without the light texture.
    const uint32_t op = 0, flags = TrnTexGetLayerFlags() | LAYERED_EXTRA;
    const int32_t set = -1, transform = -1;
    return Layered(1, &low, &op, &flags, &set, &transform);
}

namespace {

// The shiny chain shared by both kinds of chunk: base holds the kind's textures before the
// light texture (atlas × 3 or the low texture).
HandleRec* Shiny(CTrnTex* tex, uint32_t baseCount, HandleRec* const* base, HandleRec* light, HandleRec* cube,
                 uint32_t colour, uint32_t fileFull, uint32_t fileSimple, uint32_t basePixel) {
    uint32_t caps = Caps();
    // Null from this function means no shiny material, and both callers then build the plain one.
    // A cube source without a cube map for the point ends here.
    if (!cube)
        return nullptr;
    // The fullest layout fills all eight: three atlas entries, the light texture, three times the
    // shiny texture and the cube. For low textures the same layout takes 1 + 1 + 3 + 1 = 6.
    HandleRec* textures[8];
    for (uint32_t i = 0; i < baseCount; ++i)
        textures[i] = base[i];
    textures[baseCount] = light;
    uint32_t F = TrnTexGetLayerFlags();
    // Quality 3 and above adds the shiny texture to the reflection; lower settings go directly to
    // the simple version below.
    if (tex->texQuality >= 3) {
        if (!Has(caps, TRN_CAP_SHINY))
            return nullptr;
        HandleRec* shiny = ShinyTexture(tex, colour);
        HandleRec* material;
        if (!(caps & TRN_CAP_PROGRAMS)) {
            textures[baseCount + 1] = shiny;
            textures[baseCount + 2] = cube;
            material = File(fileFull, baseCount + 3, textures, SHINY_FILE_FLAGS);
        } else {
            // The second pass takes four textures, the shiny one three times and then the cube,
            // whereas the material file above takes the shiny texture once. With baseCount 3 they
            // land in entries 4 to 6 and 7.
            for (uint32_t i = 0; i < 3; ++i)
                textures[baseCount + 1 + i] = shiny;
            textures[baseCount + 4] = cube;
            const uint32_t pixel[2] = {basePixel, TRN_SHADER_SHINY_PS};
            const uint32_t vertex[2] = {TRN_SHADERS, TRN_SHADER_SHINY_VS}, counts[2] = {baseCount + 1, 4};
            material = ProgramMaterial(2, pixel, vertex, counts, textures, F);
        }
        // A null material is not final: control goes on to the simple version.
        if (material)
            return material;
    }
    // Needed again for qualities below 3, which have not passed the check above.
    if (!Has(caps, TRN_CAP_SHINY))
        return nullptr;
    // The cube now takes the entry right after the light texture, overwriting the shiny texture if
    // the full version was tried first.
    textures[baseCount + 1] = cube;
    if (!(caps & TRN_CAP_PROGRAMS))
        return File(fileSimple, baseCount + 2, textures, SHINY_FILE_FLAGS);
    const uint32_t pixel[2] = {basePixel, TRN_SHADER_SHINY_SIMPLE_PS};
    const uint32_t vertex[2] = {TRN_SHADERS, TRN_SHADER_SHINY_SIMPLE_VS}, counts[2] = {baseCount + 1, 1};
    return ProgramMaterial(2, pixel, vertex, counts, textures, F);
}

}  // namespace

HandleRec* TrnTexMaterialHiShiny(CTrnTex* tex, HandleRec* light, HandleRec* cube) {
    HandleRec* atlas = tex->atlas.atlasTexture;
    HandleRec* const base[3] = {atlas, atlas, atlas};
    HandleRec* material = Shiny(tex, 3, base, light, cube, SHINY_COLOR_HI, TRN_SHADER_HI_SHINY_MAT,
                                TRN_SHADER_HI_SHINY_SIMPLE_MAT, TRN_SHADER_HI_PS);
    return material ? material : TrnTexMaterialHi(tex, light);
}

HandleRec* TrnTexMaterialLoShiny(CTrnTex* tex, HandleRec* low, HandleRec* light, HandleRec* cube) {
    HandleRec* material = Shiny(tex, 1, &low, light, cube, SHINY_COLOR_LO, TRN_SHADER_LO_SHINY_MAT,
                                TRN_SHADER_LO_SHINY_SIMPLE_MAT, TRN_SHADER_LO_PS);
    return material ? material : TrnTexMaterialLo(tex, low, light);
}

bool TrnTexFinishHi(CTrnTex* tex, CTerrain* terrain, int32_t* allowance) {
    CTrnChunk* chunk = TaskChunk(terrain);
    ASSERTMSG(chunk->texLevel == 0, "level == 0");
    // Tested before anything is changed, so after false the light map is still in tex and the call
    // can be repeated with a fresh allowance.
    if (*allowance < TRN_FINISH_HI_COST)
        return false;
    *allowance -= TRN_FINISH_HI_COST;
    // 9 levels take 256 down to 1. The texture takes ownership of the buffer, so tex must drop its
    // pointer right after.
    HandleRec* light = GrTextureCreate(tex->m_lightMap, GR_FORMAT_DXT5, {256, 256}, 9, GR_TEXTURE_TRANSFER_OWNERSHIP);
    tex->m_lightMap = nullptr;
    HandleRec* material;
    switch (tex->m_displayMode) {
    case 0:
        material = MeetsShiny(tex, chunk) ? TrnTexMaterialHiShiny(tex, light, Cube(chunk)) : TrnTexMaterialHi(tex, light);
        break;
    case 1: material = Overlay(tex, tex->atlas.atlasTexture, true); break;
    default: FATAL_SWITCH(m_displayMode); return false;
    }
    Finish(chunk, light, material);
    return true;
}

bool TrnTexFinishLo(CTrnTex* tex, CTerrain* terrain, int32_t* allowance) {
    CTrnChunk* chunk = TaskChunk(terrain);
    ASSERTMSG(chunk->texLevel >= 0 && chunk->texLevel < 4, "level < 4");
    int32_t cost = FINISH_LO_COST[chunk->texLevel];
    // A level 0 chunk costs 1300 but may start with 1000 left, which leaves −300; both finish
    // functions then return false until the allowance is raised. Without the cap, an allowance
    // that never reaches 1300 would leave such a chunk waiting for good.
    if (*allowance < (cost < 1000 ? cost : 1000))
        return false;
    *allowance -= cost;
    // Side of the low texture: 1024, 512, 256 or 128 for levels 0 to 3. The light texture has a
    // quarter of it and so two mip levels fewer: at level 3 they are 128 with 8 levels and 32 with
    // 6.
    uint32_t d = 1024u >> chunk->texLevel;
    HandleRec* low = GrTextureCreate(tex->m_loResBuffer, GR_FORMAT_DXT1, {d, d}, Log2(d) + 1,
                                     GR_TEXTURE_TRANSFER_OWNERSHIP | 0x10);
    HandleRec* light =
        GrTextureCreate(tex->m_lightMap, GR_FORMAT_DXT5, {d / 4, d / 4}, Log2(d) - 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    tex->m_loResBuffer = tex->m_lightMap = nullptr;
    HandleRec* material;
    switch (tex->m_displayMode) {
    case 0:
        material = MeetsShiny(tex, chunk) ? TrnTexMaterialLoShiny(tex, low, light, Cube(chunk))
                                          : TrnTexMaterialLo(tex, low, light);
        break;
    case 1: material = Overlay(tex, low, false); break;
    default: FATAL_SWITCH(m_displayMode); return false;
    }
    // Finish closes the light texture and the material only, so the reference to the low texture
    // has to go here, after the material was built with it.
    HandleClose(low);
    Finish(chunk, light, material);
    return true;
}
