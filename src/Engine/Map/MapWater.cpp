/*
 * Draws the map's water as a flat disc whose material is one of five techniques, from a plain
 * pattern (0) to reflection with Fresnel and specular (4). MapWaterUpdate comes first: it advances
 * the clock shared by all water objects, sets the surface height, lets Build create or replace
 * device resources and lets ApplyFrame set the frame's transforms, colours and constants.
 * MapWaterAddModel and MapWaterRenderReflection then use the model, height and target it left.
 * Setters release the resources, and the next update rebuilds them.
 */
#include "Engine/Map/MapWater.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapShaderData.h"

namespace {

constexpr uint32_t TECHNIQUES = 5;
constexpr uint32_t SORT_ORDER = 5;
constexpr uint32_t LAYER = 7;
constexpr uint32_t RINGS = 16, SEGMENTS = 24;
constexpr uint32_t VERTICES = 1 + RINGS * SEGMENTS;         // 385
// The fan at the centre has 24 triangles, and each of the 15 bands between rings has 23 quads of
// two triangles: 3 * (24 + 690) = 2142.
constexpr uint32_t INDICES = 3 * (SEGMENTS + (RINGS - 1) * 2 * (SEGMENTS - 1));  // 2142
static_assert(INDICES == 2142);
constexpr float TWO_PI = 6.2831855f;
constexpr uint32_t CAP_PROGRAMS = 0x200;
constexpr uint32_t CAP_SHADERS_A = 0x8000, CAP_SHADERS_B = 0x2000000, CAP_PASSES = 0x100000;
constexpr uint32_t MIN_VIDEO_MEMORY = 0x4000000;

// Module state shared by every water object.
struct WaterClock {
    float phase[3] = {};
    float offset0[2] = {};
    float offset2[2] = {};
    float noiseTime = 0.0f;
};
// Every MapWaterUpdate call advances the phases here, so two water objects updated in one frame
// make the waves run twice as fast.
WaterClock s_clock;

struct Constants {
    bool registered = false;
    uint32_t absorption = 0, fresnel = 0, pattern = 0, specular = 0;
};
Constants s_constants;


// Technique 0 samples the pattern texture alone and needs no reflection.
bool UsesTarget(uint32_t technique) {
    return technique >= 1 && technique <= 4;
}

// Nulling the handle makes a repeated release harmless and satisfies the builders' asserts that a
// slot is empty.
void Close(HandleRec** handle) {
    if (*handle) {
        HandleClose(*handle);
        *handle = nullptr;
    }
}

uint32_t Alpha(uint32_t argb) {
    return argb >> 24;
}

}  // namespace

struct CMapWater {
    // Cleared by Choose when the device lacks a capability or rejects the material. Nothing sets
    // an entry again, so a rejected technique stays off for this object's lifetime.
    bool allowed[TECHNIQUES] = {true, true, true, true, true};
    // The colour m_textureColor is made from; ApplyFrame compares against it to redo the texture
    // only on a change.
    uint32_t colour = 0xC0C0C0C0u;
    float radius = 28072.0f;
    // Technique 1 fills one material per noise frame; the others use slot 0 alone.
    HGrMaterial m_material[MAP_WATER_NOISE_FRAMES] = {};
    HandleRec* m_model = nullptr;
    // Either all names are filled or none, so the first one being empty stands for the whole list.
    std::u16string noiseNames[MAP_WATER_NOISE_FRAMES];
    std::u16string patternName, perturbationName;
    HGrMaterialProgram pixelProgram[2] = {}, vertexProgram[2] = {};
    uint32_t m_reflectQuality = 0;
    float surfaceZ = 0.0f;
    uint32_t m_technique = MAP_WATER_TECH_NONE;
    HGrTexture m_textureColor = nullptr;
    HGrTexture m_textureFresnel = nullptr;
    HGrTexture m_textureNoise[MAP_WATER_NOISE_FRAMES] = {};
    HGrTexture m_texturePattern = nullptr;
    HGrTexture m_texturePerturbation = nullptr;
    HGrTexture m_textureReflection = nullptr;
    // Size of the current target, kept to detect a change of screen size or quality.
    uint32_t reflectionSize[2] = {};
    HGrTexture m_textureSpecular = nullptr;
    int32_t visible = 1;
    // The noise frame whose material the model carries now; BuildModel sets it back to 0 along
    // with material 0.
    uint32_t noiseFrame = 0;
    uint32_t resetCount = 0;
};

namespace {

void ReleaseMaterials(CMapWater* water) {
    for (HGrMaterial& material : water->m_material)
        Close(&material);
}

// Everything but the reflection target and the programs.
void ReleaseResources(CMapWater* water) {
    Close(&water->m_model);
    // Choose falls back to the pattern material only while this value is still set, so a stale
    // technique here would hide a failed search.
    water->m_technique = MAP_WATER_TECH_NONE;
    ReleaseMaterials(water);
    Close(&water->m_textureColor);
    Close(&water->m_textureFresnel);
    for (HGrTexture& texture : water->m_textureNoise)
        Close(&texture);
    Close(&water->m_texturePattern);
    Close(&water->m_texturePerturbation);
    Close(&water->m_textureSpecular);
}

// Picks the richest technique the parameters call for: a fresnel of 0.5 with no specular gives 3,
// and no fresnel with some perturbation gives 2. It does not return 0, which is left to Choose as
// the fallback.
uint32_t Desired(const MapWaterParams& p) {
    if (p.fresnel > 0.0f)
        return p.specularIntensity != 0.0f ? 4 : 3;
    return p.perturbStrength > 0.0f ? 2 : 1;
}

void UpdateColorTexture(CMapWater* water) {
    // Modification is enabled because this texture may become the destination of a later blit.
    HGrTexture solid = GrTextureCreateSolidEx(water->colour, GR_TEXTURE_ENABLE_MODIFICATION);
    if (!water->m_textureColor) {
        water->m_textureColor = solid;
        return;
    }
    // Blitting keeps the texture object, so the materials that sample it see the new colour.
    const uint32_t origin[2] = {0, 0};
    GrTextureBltWhole(water->m_textureColor, origin, solid, 0);
    HandleClose(solid);
}

// Calls fill once per mip level with sizes halved and held at 1 or more, so a 256 x 4 texture is
// filled as 256 x 4, 128 x 2, 64 x 1, 32 x 1 and so on. Each level is computed directly instead of
// being filtered down from the one above.
HGrTexture MakeTexture(uint32_t format, uint32_t width, uint32_t height, void (*fill)(void*, uint32_t, uint32_t, uint32_t)) {
    const Coord2u dims = {width, height};
    uint32_t levels = GrImageCalcLevelCount(dims);
    void** bits = GrImageAlloc(format, dims, levels, nullptr);
    ASSERTMSG(bits, "bits");
    for (uint32_t l = 0; l < levels; ++l)
        fill(bits[l], std::max(width >> l, 1u), std::max(height >> l, 1u), l);
    HGrTexture texture = GrTextureCreate(bits, format, dims, levels, 0);
    GrImageFree(bits);
    return texture;
}

void FillFresnel(void* bits, uint32_t w, uint32_t h, uint32_t) {
    auto* out = static_cast<uint8_t*>(bits);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t u = 0; u < w; ++u)
            out[r * w + u] = MapWaterFresnelTexel(u, w);
}

void FillPerturbation(void* bits, uint32_t w, uint32_t h, uint32_t level) {
    auto* out = static_cast<int8_t*>(bits);
    // The four waves add up to at most 32 + 32 + 24 + 24 = 112, which fits a signed byte. Each
    // level keeps three quarters of the previous strength, so level 2 peaks at 112 * 0.5625 = 63
    // and distant water looks calmer.
    const float a = std::pow(0.75f, static_cast<float>(level));
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            float fx = static_cast<float>(c) / w - 0.5f, fy = static_cast<float>(r) / h - 0.5f;
            float a0 = 55.0f * (fx + fy), a1 = 80.0f * (0.85f * fy - fx);
            float a2 = 140.0f * (fx + fy), a3 = 150.0f * (0.85f * fx - fy);
            float u = 32 * a * std::cos(a0) + 32 * a * std::cos(a1) + 24 * a * std::cos(a2) + 24 * a * std::cos(a3);
            float v = 32 * a * std::sin(a0) + 32 * a * std::sin(a1) + 24 * a * std::sin(a2) + 24 * a * std::sin(a3);
            out[2 * (r * w + c)] = static_cast<int8_t>(std::lround(u));
            out[2 * (r * w + c) + 1] = static_cast<int8_t>(std::lround(v));
        }
}

void FillSpecular(void* bits, uint32_t w, uint32_t h, uint32_t) {
    auto* out = static_cast<uint8_t*>(bits);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            float fx = static_cast<float>(c) / w - 0.5f, fy = static_cast<float>(r) / h - 0.5f;
            float d = std::sqrt(fx * fx + fy * fy);
            // Falls off steeply from 255 at the centre: a distance of 0.06 gives 109 and 0.3
            // already rounds down to 0. Corners lie beyond 0.6, where the base turns negative, but
            // the even power keeps the result tiny and positive.
            float v = 255.0f * std::pow(1.0f - d / 0.6f, 8.0f);
            out[r * w + c] = static_cast<uint8_t>(std::floor(std::clamp(v, 0.0f, 255.0f)));
        }
}

void BuildPerturbationTexture(CMapWater* water) {
    ASSERTMSG(!water->m_texturePerturbation, "!m_texturePerturbation");
    water->m_texturePerturbation = water->perturbationName.empty()
                                       ? MakeTexture(GR_FORMAT_VU88, 256, 256, FillPerturbation)
                                       : GrTextureCreateFromFile(water->perturbationName.c_str(), 0);
}

void BuildSpecularTexture(CMapWater* water) {
    ASSERTMSG(!water->m_textureSpecular, "!m_textureSpecular");
    water->m_textureSpecular = MakeTexture(GR_FORMAT_L8, 256, 256, FillSpecular);
}

// True when a new target was made.
bool UpdateReflectionTarget(CMapWater* water) {
    // The lowered quality is stored, so MapWaterGetQuality reports 0 from then on.
    if (water->m_reflectQuality == 1 && GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY) < int32_t(MIN_VIDEO_MEMORY))
        water->m_reflectQuality = 0;
    uint32_t size[2];
    MapWaterReflectionSize(water->m_reflectQuality, GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH),
                           GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT), size);
    // An unchanged size keeps the target, and with it the materials that sample it.
    if (water->m_textureReflection && size[0] == water->reflectionSize[0] && size[1] == water->reflectionSize[1])
        return false;
    Close(&water->m_textureReflection);
    // This is a new texture object, so materials built on the old one must be rebuilt. Build does
    // that on a true result; BuildAll may ignore the result because it makes its materials
    // afterwards.
    water->m_textureReflection = GrTextureCreateRenderTarget({size[0], size[1]}, false);
    water->reflectionSize[0] = size[0];
    water->reflectionSize[1] = size[1];
    GrDevicePreloadTextures(nullptr, 1, &water->m_textureReflection);
    return true;
}

HGrMaterial BuildPatternMaterial(CMapWater* water) {
    const uint32_t op = 8, flags = 0xE12;
    const int32_t array = -1, transform = 0;
    return GrMaterialCreate(1, &water->m_texturePattern, &op, &flags, &array, &transform, 0, SORT_ORDER);
}

HGrMaterial BuildNoiseMaterial(CMapWater* water, uint32_t frame) {
    ASSERTMSG(water->m_textureNoise[frame], "!m_textureNoise[layer]");
    const uint32_t bufferOp[2] = {7, 7}, stageCount[2] = {2, 2}, inputs[4] = {9, 3, 0x109, 9};
    const HGrTexture textures[4] = {water->m_textureReflection, water->m_textureColor, water->m_texturePattern,
                                    water->m_textureNoise[frame]};
    const uint32_t colourOp[4] = {0, 0xD, 0xD, 0xE}, alphaOp[4] = {0, 0, 0, 0};
    const uint32_t flags[4] = {0x1980, 0x600, 0xE00, 0xE00};
    // The arrays run in parallel, one entry per texture, with two stages in each of two passes.
    // The transform entries name the slots ApplyFrame fills: 0 pattern, 1 reflection, 2 noise; -1
    // takes none.
    const int32_t array[4] = {-1, -2, -1, -1}, transform[4] = {1, -1, 0, 2};
    return GrMaterialCreatePasses(2, bufferOp, stageCount, 4, inputs, textures, colourOp, alphaOp, flags, array,
                                  transform, 0, SORT_ORDER);
}

HGrMaterial BuildBumpMaterial(CMapWater* water) {
    // Three stages in the first pass and two in the second account for the five entries of each
    // array below. The perturbation texture appears in both passes, ahead of the textures it
    // disturbs.
    const uint32_t bufferOp[2] = {7, 7}, stageCount[2] = {3, 2}, inputs[5] = {9, 9, 3, 1, 0x303};
    const HGrTexture textures[5] = {water->m_texturePerturbation, water->m_textureReflection, water->m_textureColor,
                                    water->m_texturePerturbation, water->m_texturePattern};
    const uint32_t colourOp[5] = {0x17, 0, 0xD, 0x17, 0xD}, alphaOp[5] = {0x10, 0, 0, 0x10, 0xD};
    const uint32_t flags[5] = {0xE00, 0x1980, 0x600, 0xE00, 0xE00};
    const int32_t array[5] = {-1, -1, -2, -1, -1}, transform[5] = {2, 1, -1, 2, 0};
    return GrMaterialCreatePasses(2, bufferOp, stageCount, 5, inputs, textures, colourOp, alphaOp, flags, array,
                                  transform, 0, SORT_ORDER);
}

HGrMaterial BuildProgramMaterial(CMapWater* water, uint32_t technique) {
    // The first four textures belong to the first pass and the last three to the second, which
    // only technique 4 adds. Slot 3 in the transforms below is the specular placement set by
    // ApplyFrame.
    const HGrTexture textures[7] = {water->m_texturePerturbation, water->m_textureReflection, water->m_textureFresnel,
                                    water->m_texturePattern,      water->m_texturePerturbation, water->m_textureSpecular,
                                    water->m_textureFresnel};
    if (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAP_PROGRAMS) {
        const uint32_t textureCount[2] = {4, 3}, frameBlend[2] = {0xB, 3};
        const uint32_t flags[7] = {0xE00, 0x801980, 0x180, 0x800E00, 0xE00, 0x801980, 0x180};
        const int32_t array[7] = {-1, -1, -1, -1, -1, -1, -1}, transform[7] = {2, 1, -1, 0, 2, 3, -1};
        return GrMaterialCreateProgram(technique == 4 ? 2 : 1, water->pixelProgram, water->vertexProgram, textureCount,
                                       textures, flags, array, transform, frameBlend, 1, SORT_ORDER);
    }
    // Without program support the material comes from stored data and takes just the first four
    // textures, so techniques 3 and 4 get the same material here.
    const MapShaderBlob file = MapShaderGet(MAP_SHADER_WATER_MAT);
    const uint32_t transforms[3] = {2, 1, 0};
    return GrMaterialCreateFromData(file.size, file.data, 4, textures, 3, transforms, 1);
}

// The material of a technique into m_material[0] (technique 1: frame 0).
HGrMaterial BuildTechniqueMaterial(CMapWater* water, uint32_t technique) {
    switch (technique) {
    case 0:
        return BuildPatternMaterial(water);
    case 1:
        // Frame 0 only; the callers add the remaining frames when technique 1 is in use.
        return BuildNoiseMaterial(water, 0);
    case 2:
        return BuildBumpMaterial(water);
    case 3:
    case 4:
        return BuildProgramMaterial(water, technique);
    default:
        ASSERTMSG(false, "No valid case for switch variable 'm_technique'");
        return nullptr;
    }
}

void BuildModel(CMapWater* water) {
    float vertices[VERTICES][6];
    uint16_t indices[INDICES];
    // The normal points to -z, which is up because z points down. The mesh lies at z 0 and is
    // lifted to the surface by the world transform, so a moving height needs no rebuild.
    for (float* v : vertices)
        v[0] = v[1] = v[2] = 0.0f, v[3] = v[4] = 0.0f, v[5] = -1.0f;
    for (uint32_t k = 0; k < RINGS; ++k) {
        float t = static_cast<float>(k) / (RINGS - 1);
        // Squaring packs the rings near the centre, where the viewer is close. With a radius of
        // 28072, ring 0 collapses onto the centre, ring 1 lies at 28072 / 225, about 125, and ring
        // 15 reaches the full radius.
        float r = t * t * water->radius;
        for (uint32_t j = 0; j < SEGMENTS; ++j) {
            // The last of the 24 vertices wraps to angle 0 and repeats the first one exactly, so
            // the ring closes without a rounding gap.
            float a = TWO_PI * static_cast<float>(j % (SEGMENTS - 1)) / (SEGMENTS - 1);
            float* v = vertices[1 + k * SEGMENTS + j];
            v[0] = r * std::cos(a);
            v[1] = r * std::sin(a);
        }
    }
    uint32_t n = 0;
    for (uint32_t j = 0; j < SEGMENTS - 1; ++j) {
        indices[n++] = 0, indices[n++] = uint16_t(j + 2), indices[n++] = uint16_t(j + 1);
    }
    indices[n++] = 0, indices[n++] = 1, indices[n++] = SEGMENTS;
    for (uint32_t k = 0; k < RINGS - 1; ++k) {
        // Indices are offset by one for the centre vertex. For k = 1 and j = 0, b is 24 and m is
        // 48, giving the triangles 25, 26, 50 and 25, 50, 49.
        uint32_t b = SEGMENTS * k, m = b + SEGMENTS;
        for (uint32_t j = 0; j < SEGMENTS - 1; ++j) {
            indices[n++] = uint16_t(b + 1 + j), indices[n++] = uint16_t(b + 2 + j), indices[n++] = uint16_t(m + 2 + j);
            indices[n++] = uint16_t(b + 1 + j), indices[n++] = uint16_t(m + 2 + j), indices[n++] = uint16_t(m + 1 + j);
        }
    }
    ASSERT(n == INDICES);
    HGrGeoset geoset = GrGeosetCreate(VERTICES, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, INDICES, indices, 0);
    // Build also comes here after replacing just the target and materials, when an older model
    // still exists.
    Close(&water->m_model);
    water->m_model = GrModelCreate(1, &geoset, &water->m_material[0], nullptr, nullptr);
    HandleClose(geoset);
    GrModelSetLayer(water->m_model, LAYER);
    water->noiseFrame = 0;
}

void BuildPrograms(CMapWater* water) {
    // The first program stands for all four. They outlive ReleaseResources and are closed only in
    // MapWaterFree, so later rebuilds reuse them.
    if (water->pixelProgram[0])
        return;
    const uint32_t ids[4] = {MAP_SHADER_WATER_PS0, MAP_SHADER_WATER_VS0, MAP_SHADER_WATER_PS1, MAP_SHADER_WATER_VS1};
    HGrMaterialProgram* slots[4] = {&water->pixelProgram[0], &water->vertexProgram[0], &water->pixelProgram[1],
                                    &water->vertexProgram[1]};
    // Pixel and vertex programs alternate in both arrays, so i % 2 gives the kind: entry 2 is the
    // second pixel program, kind 0.
    for (uint32_t i = 0; i < 4; ++i) {
        MapShaderBlob blob = MapShaderGet(ids[i]);
        uint32_t count;
        const char* const* names = MapShaderGetConstants(ids[i], &count);
        *slots[i] = GrMaterialProgramCreate(i % 2, blob.size, blob.data, count, names);
    }
}

// Walks down from the desired technique to the first one the device accepts. If 3 is desired but
// fails validation, 2 and then 1 are tried, and the plain pattern is used when none passes.
// m_technique must have been reset by ReleaseResources or be at its initial value.
void Choose(CMapWater* water, uint32_t desired) {
    int32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    if (!(caps & CAP_PASSES))
        water->allowed[1] = water->allowed[2] = water->allowed[3] = water->allowed[4] = false;
    if (!(caps & CAP_SHADERS_A) || !(caps & CAP_SHADERS_B))
        water->allowed[3] = water->allowed[4] = false;
    for (uint32_t t = 4; t >= 1; --t) {
        if (!water->allowed[t] || (t >= 2 && desired < t))
            continue;
        // Drops the candidate that failed in the previous round before its slot is overwritten.
        Close(&water->m_material[0]);
        water->m_material[0] = BuildTechniqueMaterial(water, t);
        if (GrDeviceValidateMaterial(nullptr, water->m_material[0])) {
            water->m_technique = t;
            break;
        }
        // Remembering the failure also stops Build from releasing and rebuilding everything each
        // frame for a technique that cannot be had.
        water->allowed[t] = false;
    }
    if (water->m_technique == MAP_WATER_TECH_NONE) {
        Close(&water->m_material[0]);
        water->m_material[0] = BuildPatternMaterial(water);
        water->m_technique = 0;
    }
    // Slot 0 already holds frame 0, the material that was just validated.
    if (water->m_technique == 1)
        for (uint32_t i = 1; i < MAP_WATER_NOISE_FRAMES; ++i)
            water->m_material[i] = BuildNoiseMaterial(water, i);
}

// What the chosen technique does not sample goes.
void ReleaseUnused(CMapWater* water) {
    uint32_t t = water->m_technique;
    // Techniques 3 and 4 receive the water colour as a shader constant instead.
    if (t != 1 && t != 2)
        Close(&water->m_textureColor);
    if (t != 1) {
        // Starts at 1 because slot 0 holds the chosen technique's material.
        for (uint32_t i = 1; i < MAP_WATER_NOISE_FRAMES; ++i)
            Close(&water->m_material[i]);
        for (HGrTexture& texture : water->m_textureNoise)
            Close(&texture);
    }
    if (t < 2)
        Close(&water->m_texturePerturbation);
    if (t < 3)
        Close(&water->m_textureFresnel);
    if (t != 4)
        Close(&water->m_textureSpecular);
}

// Expects the texture slots to be empty, as they are on a new object or after ReleaseResources.
// Textures and programs come before Choose because the materials take their handles, and the model
// comes last because it needs m_material[0].
void BuildAll(CMapWater* water, uint32_t desired) {
    UpdateColorTexture(water);
    ASSERTMSG(!water->m_textureFresnel, "!m_textureFresnel");
    water->m_textureFresnel = MakeTexture(GR_FORMAT_A8, 256, 4, FillFresnel);
    for (uint32_t i = 0; i < MAP_WATER_NOISE_FRAMES; ++i) {
        ASSERTMSG(!water->m_textureNoise[i], "!m_textureNoise[layer]");
        water->m_textureNoise[i] = water->noiseNames[0].empty()
                                       ? GrTextureCreateSolid(0xFF808080u)
                                       : GrTextureCreateFromFile(water->noiseNames[i].c_str(), 0);
    }
    ASSERTMSG(!water->m_texturePattern, "!m_texturePattern");
    water->m_texturePattern = water->patternName.empty() ? GrTextureCreateSolid(0xFF000000u)
                                                         : GrTextureCreateFromFile(water->patternName.c_str(), 0);
    BuildPerturbationTexture(water);
    UpdateReflectionTarget(water);
    BuildSpecularTexture(water);
    BuildPrograms(water);
    Choose(water, desired);
    ReleaseUnused(water);
    BuildModel(water);
}

void Build(CMapWater* water, const MapWaterParams& p) {
    uint32_t desired = Desired(p);
    // A desired technique the device has refused does not trigger a rebuild, so the fallback stays
    // in place: with 4 refused and 2 running, nothing is released. A changed radius does, because
    // it is baked into the vertices.
    if ((water->m_technique != desired && water->allowed[desired]) || p.radius != water->radius) {
        ReleaseResources(water);
        water->radius = p.radius;
    }
    // A device reset loses render targets: a new one rebuilds the materials that sample it.
    uint32_t resets = GrDeviceGetResetCount(nullptr);
    if (resets != water->resetCount) {
        water->resetCount = resets;
        Close(&water->m_textureReflection);
    }
    // With a model in place only the reflection target can still need work; technique 0 does not
    // sample it and is left alone.
    if (water->m_model) {
        switch (water->m_technique) {
        case 0:
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            if (UpdateReflectionTarget(water)) {
                ReleaseMaterials(water);
                water->m_material[0] = BuildTechniqueMaterial(water, water->m_technique);
                if (water->m_technique == 1)
                    for (uint32_t i = 1; i < MAP_WATER_NOISE_FRAMES; ++i)
                        water->m_material[i] = BuildNoiseMaterial(water, i);
                BuildModel(water);
            }
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'm_technique'");
        }
        return;
    }
    BuildAll(water, desired);
}

// Ends the block a caller opened with PushIdentity: the current texture matrix goes to the slot
// and is popped, so pushes and pops stay paired.
void SetTextureSlot(HandleRec* model, uint32_t slot) {
    GrModelSetTextureTransform(model, slot);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

void PushIdentity(uint32_t transform) {
    GrTransPush(transform);
    GrTransIdentity(transform);
}

// Maps the view's slopes, from minus to plus the projection slope, onto 0 to 1 across the target.
// With a slope of 0.8, -0.8 lands on 0, the view's centre on 0.5 and 0.8 on 1; offset and scale
// adjust the result.
void MapScreenToTarget(const float offset[2], const float scale[2]) {
    float slopes[2];
    GrTransGetProjectionSlopes(slopes);
    const float from[4] = {-slopes[0], -slopes[1], slopes[0], slopes[1]}, to[4] = {0, 0, 1, 1};
    GrTransMapRect(GR_TRANSFORM_TEXTURE, from, to, offset, scale, false);
}

void RegisterConstants() {
    if (s_constants.registered)
        return;
    s_constants.absorption = GrMatConstRegister("waterAbsorption");
    s_constants.fresnel = GrMatConstRegister("waterFresnel");
    s_constants.pattern = GrMatConstRegister("waterPattern");
    s_constants.specular = GrMatConstRegister("waterSpecularColor");
    s_constants.registered = true;
}

// Unpacks ARGB into red, green, blue, alpha order: 0xFF800000 becomes about (0.502, 0, 0, 1).
void SetColourConstant(uint32_t index, uint32_t argb) {
    const float v[4] = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                        (argb >> 24) / 255.0f};
    GrDeviceSetConstant(nullptr, index, v);
}

void ApplyFrame(CMapWater* water, float dt, const Coord3f& viewPos, const Coord3f& lightDir,
                const uint8_t lightColour[3], const MapWaterParams& p) {
    HandleRec* model = water->m_model;
    uint32_t t = water->m_technique;
    GrModelSetSubmodelColor(model, 0, p.patternColour);
    // With both colours fully transparent MapWaterAddModel skips the model. Returning here also
    // pauses the texture scrolling, while the wave phases keep running in MapWaterUpdate.
    if (!Alpha(p.colour) && !Alpha(p.patternColour)) {
        water->visible = 0;
        return;
    }
    water->visible = 1;

    PushIdentity(GR_TRANSFORM_WORLD);
    const float lift[3] = {0.0f, 0.0f, water->surfaceZ};
    GrTransTranslate(GR_TRANSFORM_WORLD, lift);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);

    s_clock.offset0[0] += dt * 0.01f * p.patternSpeed * p.directionX;
    s_clock.offset0[1] += dt * 0.01f * p.patternSpeed * p.directionY;
    PushIdentity(GR_TRANSFORM_TEXTURE);
    const float offset0[3] = {s_clock.offset0[0], s_clock.offset0[1], 0.0f};
    GrTransTranslate(GR_TRANSFORM_TEXTURE, offset0);
    // A patternScale of 1 repeats the pattern every 4000 world units. The inverse view turns view
    // positions back into world positions, so the pattern stays fixed to the map as the camera
    // moves.
    GrTransScaleUniform(GR_TRANSFORM_TEXTURE, p.patternScale * 0.00025f);
    GrTransMultiplyInverseView(GR_TRANSFORM_TEXTURE);
    SetTextureSlot(model, 0);

    if (UsesTarget(t)) {
        const float zero[2] = {0, 0}, one[2] = {1, 1};
        PushIdentity(GR_TRANSFORM_TEXTURE);
        MapScreenToTarget(zero, one);
        SetTextureSlot(model, 1);
    }
    if (t == 4) {
        // A point one radius away from the viewer, against the light's direction, stands for the
        // light source.
        float point[3] = {viewPos.x - lightDir.x * water->radius, viewPos.y - lightDir.y * water->radius,
                          viewPos.z - lightDir.z * water->radius};
        // Mirrors the point in the water plane: with the surface at -100, a z of -5000 becomes
        // 4800. Its projection is where the highlight belongs on the screen.
        point[2] = 2.0f * water->surfaceZ - point[2];
        float ndc[2];
        GrTransPointToView(ndc, point);
        // A larger size gives a smaller k and so a wider highlight: size 0.5 gives 1, and size
        // 0.25 gives 2, half as wide. The offset shifts the texture to the mirrored light's screen
        // position.
        float k = 1.0f / (2.0f * p.specularSize);
        const float offset[2] = {-0.5f * k * ndc[0], -0.5f * k * ndc[1]}, scale[2] = {k, k};
        PushIdentity(GR_TRANSFORM_TEXTURE);
        MapScreenToTarget(offset, scale);
        SetTextureSlot(model, 3);
    }
    if (t >= 2 && t <= 4) {
        // The perturbation drifts against the pattern's direction, so the two layers slide over
        // each other.
        s_clock.offset2[0] -= dt * 0.02f * p.perturbSpeed * p.directionX;
        s_clock.offset2[1] -= dt * 0.02f * p.perturbSpeed * p.directionY;
        PushIdentity(GR_TRANSFORM_TEXTURE);
        const float offset2[3] = {s_clock.offset2[0], s_clock.offset2[1], 0.0f};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, offset2);
        GrTransScaleUniform(GR_TRANSFORM_TEXTURE, p.noiseScale * 0.0005f);
        GrTransMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        SetTextureSlot(model, 2);
        PushIdentity(GR_TRANSFORM_TEXTURE2);
        // A strength of 0 (techniques 3 and 4 do not need one) flattens the perturbation.
        const float strength[3] = {p.perturbStrength * 0.04f, p.perturbStrength * 0.04f, p.perturbStrength * 0.04f};
        GrTransScale(GR_TRANSFORM_TEXTURE2, strength);
        // Technique 2 scales the perturbation through its own slot. The program techniques apply
        // the strength to the reflection and pattern slots, and technique 4 to the specular slot
        // as well.
        if (t == 2) {
            GrModelSetTextureTransform2(model, 2);
        } else {
            GrModelSetTextureTransform2(model, 1);
            GrModelSetTextureTransform2(model, 0);
            if (t == 4)
                GrModelSetTextureTransform2(model, 3);
        }
        GrTransPop(GR_TRANSFORM_TEXTURE2, 1);
    } else if (t == 1) {
        PushIdentity(GR_TRANSFORM_TEXTURE);
        // Technique 1 does not scroll its noise; the motion comes from swapping frame materials at
        // the end of this function.
        GrTransScaleUniform(GR_TRANSFORM_TEXTURE, p.noiseScale * 0.001f);
        GrTransMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        SetTextureSlot(model, 2);
    }

    // Alpha is held between 1 and 254, so 0 becomes 1 and 255 becomes 254.
    uint32_t colour = (p.colour & 0x00FFFFFFu) | std::clamp(Alpha(p.colour), 1u, 254u) << 24;
    if ((t == 1 || t == 2) && colour != water->colour) {
        // Must be stored first, because UpdateColorTexture reads the colour from the object.
        water->colour = colour;
        UpdateColorTexture(water);
    }
    if (t == 3 || t == 4) {
        RegisterConstants();
        SetColourConstant(s_constants.absorption, colour);
        SetColourConstant(s_constants.pattern, p.patternColour);
        const float fresnel[4] = {p.fresnel, p.fresnel, p.fresnel, p.fresnel};
        GrDeviceSetConstant(nullptr, s_constants.fresnel, fresnel);
        if (t == 4) {
            float s = p.specularIntensity / 255.0f;
            // The light's bytes are read from index 2 down to match the red-first order
            // SetColourConstant uses. An intensity of 1 maps a byte of 255 to 1.0.
            const float specular[4] = {lightColour[2] * s, lightColour[1] * s, lightColour[0] * s, 1.0f};
            GrDeviceSetConstant(nullptr, s_constants.specular, specular);
        }
    }
    if (t == 1 && p.noiseScale != 0.0f) {
        // Runs through 32 frames in 3 units of dt: a step of 0.3 from zero gives 3.2, which
        // selects frame 3. A noiseScale of 0 freezes the animation.
        s_clock.noiseTime = std::fmod(s_clock.noiseTime + dt * 32.0f / 3.0f, 32.0f);
        uint32_t frame = static_cast<uint32_t>(std::floor(s_clock.noiseTime)) % MAP_WATER_NOISE_FRAMES;
        if (frame != water->noiseFrame) {
            ASSERTMSG(water->m_material[frame], "m_material[layer]");
            GrModelSetSubmodelMaterial(model, 0, water->m_material[frame]);
            water->noiseFrame = frame;
        }
    }
}

// A new quality changes the target's size, so the target goes along with the other resources and
// the next update rebuilds both.
void SetQuality(CMapWater* water, uint32_t quality) {
    if (quality == water->m_reflectQuality)
        return;
    water->m_reflectQuality = quality;
    ReleaseResources(water);
    Close(&water->m_textureReflection);
}

}  // namespace

// Creates no device resources, so it works before a device exists; the first MapWaterUpdate with a
// device builds them.
CMapWater* MapWaterCreate() {
    return new CMapWater;
}

CMapWater* MapWaterImport(uint32_t bytes, const void* data, const char16_t* names) {
    auto* water = new CMapWater;
    const auto* in = static_cast<const uint8_t*>(data);
    // An empty chunk means quality 1. Otherwise a version 1 chunk carries a flag in its fifth
    // byte, and other versions keep the default of 0.
    if (bytes == 0) {
        SetQuality(water, 1);
    } else if (bytes >= 5 && in) {
        uint32_t version;
        // Copying avoids assuming that the chunk's data is aligned for a 32-bit read.
        std::memcpy(&version, in, 4);
        if (version == 1)
            SetQuality(water, in[4] ? 1 : 0);
    }
    // The names come from the map file: a list without 32 names keeps the solid frames.
    std::u16string list[MAP_WATER_NOISE_FRAMES];
    uint32_t count = 0;
    // The names lie one after another, each with its terminator, and an empty name ends the list.
    // Reading stops at the array's size, so extra names are ignored.
    for (const char16_t* name = names; name && *name && count < MAP_WATER_NOISE_FRAMES;
         name += std::char_traits<char16_t>::length(name) + 1)
        list[count++] = name;
    if (count == MAP_WATER_NOISE_FRAMES)
        std::copy(list, list + MAP_WATER_NOISE_FRAMES, water->noiseNames);
    else if (names && count)
        LogMsg(LOG_TYPE_ERROR, u"Water: %u noise texture names instead of %u", count, uint32_t(MAP_WATER_NOISE_FRAMES));
    return water;
}

void MapWaterFree(CMapWater* water) {
    if (!water)
        return;
    // This leaves the reflection target and the programs, which are closed separately below.
    ReleaseResources(water);
    Close(&water->m_textureReflection);
    for (uint32_t i = 0; i < 2; ++i) {
        Close(&water->pixelProgram[i]);
        Close(&water->vertexProgram[i]);
    }
    delete water;
}

void MapWaterDestroy(CMapWater* water) {
    MapWaterFree(water);
}

// The z set by the last MapWaterUpdate, 0 before the first; smaller values are higher.
float MapWaterGetHeight(CMapWater* water) {
    return water->surfaceZ;
}

// The surface height is updated even without a device, so MapWaterGetHeight stays current. A
// reflection is requested only if the technique samples one, the water colour is not fully
// transparent and the pattern is not fully opaque.
void MapWaterUpdate(CMapWater* water, float dt, const Coord3f& viewPos, const Coord3f& lightDir,
                    const uint8_t lightColour[3], const MapWaterParams& params, int32_t* wantReflection) {
    // Angular speeds of the three waves, giving periods of about 2.7, 6.73 and 21.96 units of dt.
    const float rates[3] = {2.3271058f, 0.9336085f, 0.2861196f};
    for (uint32_t i = 0; i < 3; ++i) {
        s_clock.phase[i] += dt * rates[i];
        if (s_clock.phase[i] >= TWO_PI)
            s_clock.phase[i] -= TWO_PI;
    }
    // The weights add up to 1.5 and are doubled below, so the surface moves at most 3 * amplitude
    // either way. With amplitude 10 and level 100, z stays between -130 and -70.
    float s = 0.25f * std::sin(s_clock.phase[0]) + 0.5f * std::sin(s_clock.phase[1]) +
              0.75f * std::sin(s_clock.phase[2]);
    water->surfaceZ = 2.0f * s * params.amplitude - params.level;
    *wantReflection = 0;
    // Nothing can be drawn before a device exists.
    if (!GrDeviceIsCreated())
        return;
    Build(water, params);
    ApplyFrame(water, dt, viewPos, lightDir, lightColour, params);
    *wantReflection = UsesTarget(water->m_technique) && Alpha(params.colour) != 0 && Alpha(params.patternColour) != 255;
}

void MapWaterAddModel(CMapWater* water, MapModelList* models) {
    if (!water->visible)
        return;
    // The object starts out visible but without a model, so an update with a device must come
    // before this call.
    ASSERTMSG(water->m_model, "m_model");
    models->Append(water->m_model);
}

void MapWaterRenderReflection(CMapWater* water, MapModelList* models) {
    if (!water->m_textureReflection)
        return;
    GrDeviceSetRenderTarget(nullptr, water->m_textureReflection, true, nullptr);
    // Keeps what lies above the water, where z is at most surfaceZ + 1. The extra unit reaches
    // slightly below the surface, so geometry at the waterline is not cut off: with the surface at
    // -100, everything up to z -99 is drawn.
    const float plane[4] = {0.0f, 0.0f, -1.0f, water->surfaceZ + 1.0f};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    GrDeviceClear(nullptr, DDI_CLEAR_DEPTH, 0);
    GrDeviceRenderModels(nullptr, models->Count(), models->Ptr(), 0);
    // Puts the default target back and removes the clip plane, which would otherwise cut the
    // drawing that follows.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

// Releasing the model makes the next MapWaterUpdate rebuild everything with the new name; a null
// name selects solid black. Call it ahead of the frame's update, since MapWaterAddModel needs a
// model.
void MapWaterSetPatternTexture(CMapWater* water, const char16_t* name) {
    water->patternName = name ? name : u"";
    ReleaseResources(water);
}

// A null name selects the generated perturbation texture.
void MapWaterSetPerturbationTexture(CMapWater* water, const char16_t* name) {
    water->perturbationName = name ? name : u"";
    ReleaseResources(water);
}

uint32_t MapWaterGetTechnique(CMapWater* water) {
    return water->m_technique;
}

uint32_t MapWaterGetQuality(CMapWater* water) {
    return water->m_reflectQuality;
}

// The object keeps ownership. The handle is null after a release and is replaced on a rebuild, so
// fetch it again after each update.
HandleRec* MapWaterGetModel(CMapWater* water) {
    return water->m_model;
}

void MapWaterReflectionSize(uint32_t quality, int32_t width, int32_t height, uint32_t size[2]) {
    // Below 2 the high bit position is 0, and quality 0 would shift by a negative amount.
    if (width < 2 || height < 2) {
        size[0] = size[1] = 0;
        return;
    }
    uint32_t a, b;
    // Rounds the screen down to powers of two, and quality 0 halves them again. A 1920 x 1080
    // screen gives 512 x 256 at quality 0 and 1024 x 512 at quality 1.
    uint32_t hb = MathHighBitPos(uint32_t(height)), wb = MathHighBitPos(uint32_t(width));
    switch (quality) {
    case 0:
        a = std::min(1u << (hb - 1), 256u);
        b = std::min(1u << (wb - 1), 512u);
        break;
    case 1:
        a = std::min(1u << hb, 512u);
        b = std::min(1u << wb, 1024u);
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'm_reflectQuality'");
        return;
    }
    // The height does not exceed the width, so 300 x 1000 at quality 1 gives 256 x 256. The width
    // is at most eight times the height: 1920 x 100 gives 512 x 64.
    size[0] = b;
    size[1] = b;
    if (a <= b) {
        size[1] = a;
        if (8 * a < b)
            size[0] = 8 * a;
    }
}

// Tabulates 255 / (1 + u / w)^8. For a width of 256, texel 0 is 255, texel 128 is 9 and the last
// one is 1.
uint8_t MapWaterFresnelTexel(uint32_t u, uint32_t w) {
    float x = 1.0f + static_cast<float>(u) / static_cast<float>(w);
    return static_cast<uint8_t>(std::floor(255.0f / std::pow(x, 8.0f)));
}

// Restarts waves, scrolling and noise for all water objects; a model showing another noise frame
// is corrected by its next animated update.
void MapWaterResetClock() {
    s_clock = {};
}
