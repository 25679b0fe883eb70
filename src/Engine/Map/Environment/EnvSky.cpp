/*
 * Builds and animates the sky models and queues them for drawing. SkyUpdate drives the work: it
 * creates the sky on first use, rebuilds the sun when its inputs change, cuts the environment's
 * select list to two entries and rebuilds the materials when the key of that list changes.
 * SkyQueueModels then turns the scroll positions and haze values into shader constants or a
 * texture transform and appends the models, so it belongs after the update. Textures sampled by
 * the current materials are held in layerTextures until the next rebuild, while ramps stay in
 * rampCache until SkyDestroy.
 */
#include "Engine/Map/Environment/EnvSky.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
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
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Environment/EnvData.h"
#include "Engine/Map/MapShaderData.h"

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr uint32_t LAYER = 4;
// The last vertex of a ring repeats the place of the first, so 24 vertices make 23 segments. The
// dome has 11 * 24 = 264 vertices, well within 16-bit indices.
constexpr uint32_t RING_VERTICES = 24, RINGS = 11;
// Both SHADERS bits must be set for m_useShaders. The PROGRAMS bit then decides between materials
// made from separate programs and materials made from a data blob.
constexpr uint32_t CAP_PROGRAMS = 0x200, CAP_SHADERS_A = 0x8000, CAP_SHADERS_B = 0x2000000;
constexpr uint32_t DOME_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);

// The field order has to match DOME_FVF: position (12 bytes), diffuse colour (4) and one texture
// coordinate pair (8). The arrays go to GrGeosetCreate as they are, and the sun's quad uses the
// same layout.
struct DomeVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(DomeVertex) == 24);

// Ring heights and radii as fractions of the far distance (z down: -1 is up), and v.
struct Ring {
    float height, radius, v;
};
// The first six rings form an upright wall of full radius. The other five stay at the top height
// and shrink to the centre, closing the dome with a flat lid.
constexpr Ring RING_TABLE[RINGS] = {
    {0.0f, 1.0f, 1.0f},          {-1.0f / 32, 1.0f, 0.96875f}, {-1.0f / 16, 1.0f, 0.9375f},
    {-1.0f / 8, 1.0f, 0.875f},   {-1.0f / 4, 1.0f, 0.75f},     {-1.0f, 1.0f, 0.25f},
    {-1.0f, 0.5f, 0.125f},       {-1.0f, 0.25f, 0.0625f},      {-1.0f, 0.125f, 0.03125f},
    {-1.0f, 0.0625f, 0.015625f}, {-1.0f, 0.0f, 0.001953f},
};

void Close(HandleRec** handle) {
    if (*handle) {
        HandleClose(*handle);
        *handle = nullptr;
    }
}

int32_t Caps() {
    return GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
}

// The model is given its world transform while an identity is on top of the stack; the pop brings
// back the caller's transform.
void SetIdentityWorld(HandleRec* model) {
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

HandleRec* CreateDome(float farDistance, HandleRec* material) {
    DomeVertex vertices[RINGS * RING_VERTICES];
    for (uint32_t k = 0; k < RINGS; ++k) {
        const Ring& ring = RING_TABLE[k];
        // The vertex grey grows with the square of the height in the ramp and is at least 1. The
        // horizon (v = 1) gives 0, raised to 1; v = 0.75 gives 15 and v = 0.25 gives 143.
        float g = std::max((1.0f - ring.v) * (1.0f - ring.v) * 255.0f, 1.0f);
        uint32_t grey = static_cast<uint32_t>(g);
        for (uint32_t i = 0; i < RING_VERTICES; ++i) {
            // Dividing by 23 puts vertex 23 at a full turn, on top of vertex 0 but with u = 1
            // instead of 0. Without the doubled vertex the last segment would run the texture
            // backwards across its whole width.
            float a = 2.0f * PI * static_cast<float>(i) / (RING_VERTICES - 1);
            float r = ring.radius * farDistance;
            vertices[k * RING_VERTICES + i] = {std::cos(a) * r,
                                               std::sin(a) * r,
                                               ring.height * farDistance,
                                               0xFF000000u | grey << 16 | grey << 8 | grey,
                                               static_cast<float>(i) / (RING_VERTICES - 1),
                                               ring.v};
        }
    }
    std::vector<uint16_t> indices;
    for (uint32_t k = 0; k + 1 < RINGS; ++k)
        for (uint32_t i = 0; i + 1 < RING_VERTICES; ++i) {
            // Corners a and b lie on ring k, c and d above or inside them on ring k + 1. The first
            // quad has a = 0, b = 1, c = 24, d = 25. In the last band c and d meet at the centre,
            // so its second triangles have no area.
            uint16_t a = uint16_t(k * RING_VERTICES + i), b = uint16_t(a + 1);
            uint16_t c = uint16_t(a + RING_VERTICES), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    HandleRec* geoset = GrGeosetCreate(RINGS * RING_VERTICES, DOME_FVF, vertices, uint32_t(indices.size()),
                                       indices.data(), 0);
    HandleRec* model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    GrModelSetLayer(model, LAYER);
    SetIdentityWorld(model);
    return model;
}

// A vector of zero length is left as it is, which avoids a division by zero.
void Normalise(float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f)
        v[0] /= l, v[1] /= l, v[2] /= l;
}

void BuildSun(CSky* sky, const EnvParams& blended, const Coord3f& sunDirection) {
    Close(&sky->sun);
    // The inputs are recorded before the early return, so an environment without a sun also counts
    // as built and SkyUpdate does not come back here every frame.
    sky->sunSize = blended.sky.sunSize;
    sky->sunTexture = blended.sky.sunTexture;
    sky->lightAngle = blended.lightAngle;
    if (!blended.sky.sunTexture || blended.sky.sunSize == 0.0f)
        return;
    // Half the side of the billboard in world units: a sunSize of 0.1 gives 2500, a quad 5000
    // wide.
    float half = blended.sky.sunSize * 25000.0f;
    // The sun stands where its light comes from, so the direction is reversed and the quad is
    // centred m_farDist away along it.
    const float d[3] = {-sunDirection.x, -sunDirection.y, -sunDirection.z};
    // Two axes across the direction: d x down, then d x the first.
    float a[3] = {d[1] * -1.0f - d[2] * 0.0f, d[2] * 0.0f - d[0] * -1.0f, d[0] * 0.0f - d[1] * 0.0f};
    Normalise(a);
    // For a sun shining along (1, 0, 0), d is (-1, 0, 0), a is (0, -1, 0) and b is (0, 0, 1). As z
    // points down, the corners with v = 1 are the lower ones.
    float b[3] = {d[1] * a[2] - d[2] * a[1], d[2] * a[0] - d[0] * a[2], d[0] * a[1] - d[1] * a[0]};
    Normalise(b);
    const float centre[3] = {sky->m_farDist * d[0], sky->m_farDist * d[1], sky->m_farDist * d[2]};
    const float signs[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    DomeVertex quad[4];
    for (uint32_t i = 0; i < 4; ++i) {
        // The inner loop writes x, y and z through one pointer, so these three floats must stay
        // together at the start of the vertex.
        float* p = &quad[i].x;
        for (uint32_t c = 0; c < 3; ++c)
            p[c] = centre[c] + half * (signs[i][0] * a[c] + signs[i][1] * b[c]);
        quad[i].colour = 0xFFFFFFFFu;
        quad[i].u = signs[i][0] > 0 ? 1.0f : 0.0f;
        quad[i].v = signs[i][1] > 0 ? 1.0f : 0.0f;
    }
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HandleRec* texture = GrTextureCreateFromFile(blended.sky.sunTexture, 0);
    const uint32_t op = 7, flags = 0x180;
    HandleRec* material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x1C0, 4);
    HandleRec* geoset = GrGeosetCreate(4, DOME_FVF, quad, 6, indices, 0);
    sky->sun = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    GrModelSetLayer(sky->sun, LAYER);
    SetIdentityWorld(sky->sun);
}

// An index outside envArray, negative ones included, selects the base environment. With three
// entries, both -1 and 3 do so.
const EnvParams& Selected(CSky* sky, int32_t index) {
    CEnvironment* environment = sky->m_env;
    if (index < 0 || static_cast<size_t>(index) >= environment->envArray.size())
        return environment->base.params;
    return environment->envArray[index]->params;
}

// The clone is a handle of its own that its holder closes; m_placeHolderTexture itself stays open
// until SkyDestroy.
HandleRec* Placeholder(CSky* sky) {
    return GrTextureClone(sky->m_placeHolderTexture);
}

// A texture the current materials keep (released at the next rebuild).
HandleRec* Keep(CSky* sky, HandleRec* texture) {
    sky->layerTextures.push_back(texture);
    return texture;
}

// Whatever the source, the result passes through Keep and is closed once, with the other layer
// textures. A cached ramp is cloned for that reason: the cache keeps its own handle. A ramp that
// is not cached is loaded from its file and not added to the cache.
HandleRec* LayerTexture(CSky* sky, const char16_t* name, bool ramp) {
    if (!name)
        return Keep(sky, Placeholder(sky));
    if (ramp) {
        auto found = sky->rampCache.find(name);
        if (found != sky->rampCache.end())
            return Keep(sky, GrTextureClone(found->second));
    }
    return Keep(sky, GrTextureCreateFromFile(name, 0));
}

// Builds the dome from plain texture stages, leaving out the cloud stages when no selected
// environment has a first cloud layer. Two environments take four stages with clouds and two
// without. Cloud stages use texture transform 0, which SkyQueueModels scrolls; ramp stages have -1
// and stay still.
HandleRec* LayeredDomeMaterial(CSky* sky, uint32_t count, HandleRec* const* ramps, HandleRec* const* clouds) {
    HandleRec* textures[4];
    uint32_t flags[4], ops[4], n;
    const int32_t transforms[4] = {-1, 0, -1, 0};
    int32_t transform[4];
    bool clouded = clouds[0] != sky->m_placeHolderTexture || (count == 2 && clouds[1] != sky->m_placeHolderTexture);
    if (count == 1) {
        textures[0] = ramps[0], flags[0] = 0x300, ops[0] = 0, transform[0] = -1;
        textures[1] = clouds[0], flags[1] = 0xB00, ops[1] = 7, transform[1] = 0;
        n = clouded ? 2 : 1;
    } else if (clouded) {
        // If just one of the two environments has clouds, the other cloud stage samples the
        // placeholder, so the stage order stays the same.
        HandleRec* const order[4] = {ramps[0], ramps[1], clouds[0], clouds[1]};
        const uint32_t orderFlags[4] = {0x300, 0x312, 0xB00, 0xB12};
        for (uint32_t i = 0; i < 4; ++i)
            textures[i] = order[i], flags[i] = orderFlags[i], ops[i] = i ? 7 : 0, transform[i] = transforms[i];
        n = 4;
    } else {
        textures[0] = ramps[0], flags[0] = 0x300, ops[0] = 0, transform[0] = -1;
        textures[1] = ramps[1], flags[1] = 0x312, ops[1] = 7, transform[1] = -1;
        n = 2;
    }
    return GrMaterialCreate(n, textures, ops, flags, nullptr, transform, 0x1C0, 3);
}

// Picks the material by what the device supports: programs, then a data blob, then plain stages.
// The material returned is the caller's to close.
HandleRec* DomeMaterial(CSky* sky, uint32_t count, HandleRec* const* ramps, HandleRec* const* clouds) {
    ASSERTMSG(count, "count");
    ASSERTMSG(ramps[0], "ramps[0]");
    HandleRec* textures[4];
    // The shader paths expect ramp and cloud in pairs: ramp 0, cloud 0, ramp 1, cloud 1. The
    // layered path takes both ramps first.
    for (uint32_t i = 0; i < count; ++i)
        textures[2 * i] = ramps[i], textures[2 * i + 1] = clouds[i];
    const uint32_t flags[4] = {0x300, 0x300, 0x300, 0x300};
    if (sky->m_useShaders && (Caps() & CAP_PROGRAMS)) {
        const uint32_t textureCount = 2 * count, frameBlend = 0;
        HandleRec* material =
            GrMaterialCreateProgram(1, &sky->pixelPrograms[count - 1], &sky->vertexPrograms[1], &textureCount, textures,
                                    flags, nullptr, nullptr, &frameBlend, 0xC0, 3);
        // A program material that the device does not accept is closed, and control falls through
        // to the layered material below.
        if (GrDeviceValidateMaterial(nullptr, material))
            return material;
        HandleClose(material);
    } else if (sky->m_useShaders) {
        MapShaderBlob file = MapShaderGet(count == 1 ? MAP_SHADER_SKY_DOME_MAT1 : MAP_SHADER_SKY_DOME_MAT2);
        return GrMaterialCreateFromData(file.size, file.data, 2 * count, textures, 0, nullptr, 0xC0);
    }
    return LayeredDomeMaterial(sky, count, ramps, clouds);
}

HandleRec* CloudMaterial(CSky* sky, uint32_t count, HandleRec* const* clouds) {
    // Second clouds exist only with shaders, since SkyCreate makes the cloud dome under the same
    // flag.
    ASSERTMSG(count && sky->m_useShaders, "count && m_useShaders");
    const uint32_t flags[2] = {0x300, 0x300};
    if (Caps() & CAP_PROGRAMS) {
        const uint32_t frameBlend = 11;
        // The cloud pixel programs follow the two dome programs: count 1 uses entry 2 and count 2
        // uses entry 3.
        return GrMaterialCreateProgram(1, &sky->pixelPrograms[1 + count], &sky->vertexPrograms[0], &count, clouds,
                                       flags, nullptr, nullptr, &frameBlend, 0x1C1, 7);
    }
    MapShaderBlob file = MapShaderGet(count == 1 ? MAP_SHADER_SKY_CLOUD_MAT1 : MAP_SHADER_SKY_CLOUD_MAT2);
    return GrMaterialCreateFromData(file.size, file.data, count, clouds, 0, nullptr, 0x1C1);
}

void BuildMaterials(CSky* sky, const std::vector<EnvSelect>& select) {
    uint32_t count = static_cast<uint32_t>(select.size());
    ASSERTMSG(count, "m_selectArray.Count()");
    ASSERTMSG(count <= SKY_MAX_LAYERS, "m_selectArray.Count() <= MAX_LAYERS");
    std::vector<HandleRec*> old;
    // The old textures are set aside and closed at the very end, after both models have their new
    // materials, because the old materials sample them until then.
    old.swap(sky->layerTextures);
    HandleRec *ramps[SKY_MAX_LAYERS], *clouds[SKY_MAX_LAYERS], *clouds2[SKY_MAX_LAYERS];
    sky->hasSecondClouds = false;
    for (uint32_t i = 0; i < count; ++i) {
        const EnvParams& p = Selected(sky, select[i].index);
        ramps[i] = LayerTexture(sky, p.sky.ramp, true);
        // A missing first cloud layer is the placeholder handle itself and not a clone, because
        // LayeredDomeMaterial compares handles to find out whether there are clouds. It is not
        // passed to Keep, so a rebuild does not close it.
        clouds[i] = p.sky.cloud1 ? LayerTexture(sky, p.sky.cloud1, false) : sky->m_placeHolderTexture;
        clouds2[i] = p.sky.cloud2 ? LayerTexture(sky, p.sky.cloud2, false) : Keep(sky, Placeholder(sky));
        sky->hasSecondClouds |= p.sky.cloud2 != nullptr;
    }
    HandleRec* material = DomeMaterial(sky, count, ramps, clouds);
    // The model gets the new material before the old handle is closed.
    GrModelSetMaterial(sky->dome, material);
    Close(&sky->domeMaterial);
    sky->domeMaterial = material;
    if (sky->cloudDome) {
        material = CloudMaterial(sky, count, clouds2);
        GrModelSetMaterial(sky->cloudDome, material);
        Close(&sky->cloudMaterial);
        sky->cloudMaterial = material;
    }
    sky->layerCount = count;
    for (HandleRec* texture : old)
        HandleClose(texture);
}

// The selected indices with their count: a key that no other selection shares.
int64_t SelectKey(const std::vector<EnvSelect>& select) {
    // Each index adds its low 8 bits below the count. Indices 3 and 1 give 2, then 515, then
    // 131841; index 3 alone gives 259. The order matters too: when the heavier environment
    // changes, the layers must swap, so the key differs and the materials are rebuilt.
    int64_t key = static_cast<int64_t>(select.size());
    for (const EnvSelect& entry : select)
        key = key << 8 | (static_cast<uint32_t>(entry.index) & 0xFF);
    return key;
}

void SetConstant(uint32_t index, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, index, v);
}

}  // namespace

// Overwrites the state without closing a handle, so a sky that was created has to go through
// SkyDestroy first.
void SkyInit(CSky* sky) {
    *sky = CSky{};
    sky->cloudScroll[1] = PI / 2.0f;
}

// m_env must be set before the call, as the ramps are preloaded from it. SkyUpdate does this when
// it creates the sky itself.
void SkyCreate(CSky* sky, float farDistance, const EnvParams& blended, const Coord3f& sunDirection) {
    sky->m_farDist = farDistance;
    sky->created = true;
    sky->m_placeHolderTexture = GrTextureCreateSolid(0);
    int32_t caps = Caps();
    sky->m_useShaders = (caps & CAP_SHADERS_A) && (caps & CAP_SHADERS_B);
    const uint32_t op = 0, flags = 0;
    // The domes need a material to be created with. This plain one serves until the first
    // BuildMaterials replaces it.
    HandleRec* solid = GrMaterialCreate(1, &sky->m_placeHolderTexture, &op, &flags, nullptr, nullptr, 0xC0, 3);
    sky->dome = CreateDome(farDistance, solid);
    if (sky->m_useShaders) {
        sky->cloudDome = CreateDome(farDistance, solid);
        const uint32_t ids[6] = {MAP_SHADER_SKY_DOME_PS1, MAP_SHADER_SKY_DOME_PS2, MAP_SHADER_SKY_CLOUD_PS1,
                                 MAP_SHADER_SKY_CLOUD_PS2, MAP_SHADER_SKY_CLOUD_VS, MAP_SHADER_SKY_DOME_VS};
        // The first four ids fill pixelPrograms in order. Ids 4 and 5 go to vertexPrograms 0 and
        // 1, the cloud dome and the dome, which is how the material functions index them.
        for (uint32_t i = 0; i < 6; ++i) {
            MapShaderBlob blob = MapShaderGet(ids[i]);
            uint32_t count;
            const char* const* names = MapShaderGetConstants(ids[i], &count);
            HandleRec* program = GrMaterialProgramCreate(i < 4 ? 0 : 1, blob.size, blob.data, count, names);
            (i < 4 ? sky->pixelPrograms[i] : sky->vertexPrograms[i - 4]) = program;
        }
        sky->skyHazeScale = GrMatConstRegister("skyHazeScale");
        sky->skyBlendWeights0 = GrMatConstRegister("skyBlendWeights0");
        sky->skyBlendWeights1 = GrMatConstRegister("skyBlendWeights1");
        sky->skyCloudScroll1 = GrMatConstRegister("skyCloudScroll1");
        sky->skyCloudScroll2 = GrMatConstRegister("skyCloudScroll2");
    }
    HandleClose(solid);
    BuildSun(sky, blended, sunDirection);
    SkyPreloadRamp(sky, sky->m_env->base.params.sky.ramp);
    for (auto& zone : sky->m_env->envArray)
        if (zone->params.flags & ENV_GROUP_SKY)
            SkyPreloadRamp(sky, zone->params.sky.ramp);
}

// The placeholder must exist already, because an image that cannot be read is cached as a clone of
// it. That entry also keeps the file from being tried again.
void SkyPreloadRamp(CSky* sky, const char16_t* name) {
    ASSERTMSG(sky->m_placeHolderTexture, "m_placeHolderTexture");
    if (!name || sky->rampCache.count(name))
        return;
    HandleRec* texture = nullptr;
    if (sky->m_useShaders) {
        texture = GrTextureCreateFromFile(name, 0);
    } else {
        // Without shaders the ramp is kept in 16 bits with its mip levels.
        void** bits = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        if (GrImageReadFile(name, &bits, nullptr, &format, &dims, &levels)) {
            uint32_t chain = GrImageCalcLevelCount(dims);
            void** converted = GrImageAlloc(GR_FORMAT_RGB565, dims, chain, nullptr);
            // Only the top level is converted; the lower levels are then generated from the
            // converted image.
            GrImageBltAll(converted, nullptr, GR_FORMAT_RGB565, bits, nullptr, format, dims, 1, 0);
            GrImageGenerateMips(converted, nullptr, GR_FORMAT_RGB565, dims, 1, chain, 0.0f);
            texture = GrTextureCreate(converted, GR_FORMAT_RGB565, dims, chain, 0);
            GrImageFree(converted);
            GrImageFree(bits);
        } else {
            texture = Placeholder(sky);
        }
    }
    sky->rampCache.emplace(name, texture);
}

void SkyUpdate(CSky* sky, float dt, CEnvironment* environment, const EnvParams& blended) {
    // Set before anything else, because SkyCreate and Selected read the environment through it.
    sky->m_env = environment;
    if (!sky->created) {
        ASSERTMSG(sky->m_farDist != 0.0f, "m_farDist != 0");
        SkyCreate(sky, sky->m_farDist, blended, EnvGetSunDirection(&environment->light));
    }
    // The texture is compared by pointer, not by text. EnvLightUpdate must already have run for
    // this blend: otherwise the sun is built in the old direction while the new angle is recorded,
    // and it stays there until the next change.
    if (blended.sky.sunSize != sky->sunSize || blended.sky.sunTexture != sky->sunTexture ||
        blended.lightAngle != sky->lightAngle)
        BuildSun(sky, blended, EnvGetSunDirection(&environment->light));
    std::vector<EnvSelect>& select = environment->skySelect;
    ASSERTMSG(!select.empty(), "m_selectArray.Count()");
    // Equal weights keep their list order, so a tie does not swap the layers and force a rebuild.
    if (select.size() >= 2)
        std::stable_sort(select.begin(), select.end(),
                         [](const EnvSelect& a, const EnvSelect& b) { return a.weight > b.weight; });
    // The list is shortened in place, and the two remaining weights are scaled to add up to 1:
    // 0.5, 0.3 and 0.2 become 0.625 and 0.375.
    if (select.size() > SKY_MAX_LAYERS) {
        select.resize(SKY_MAX_LAYERS);
        float total = select[0].weight + select[1].weight;
        for (EnvSelect& entry : select)
            entry.weight /= total;
    }
    int64_t key = SelectKey(select);
    if (key != sky->selectKey) {
        BuildMaterials(sky, select);
        sky->selectKey = key;
    }
    if (select.size() == 2) {
        if (!sky->m_useShaders) {
            // Without shaders the blend travels in the dome's colour, with the same byte in all
            // four channels. A first weight of 0.75 gives 255 - 191 = 64, so 0x40404040.
            uint32_t c = 255u - static_cast<uint32_t>(std::floor(select[0].weight * 255.0f));
            GrModelSetColor(sky->dome, c * 0x01010101u);
        } else {
            SetConstant(sky->skyBlendWeights0, 0, 0, 0, select[0].weight);
            SetConstant(sky->skyBlendWeights1, 0, 0, 0, select[1].weight);
        }
    }
    // Positions are kept as angles, 2 pi for one texture width. A scroll of 32 adds 1 per unit of
    // dt.
    sky->cloudScroll[0] += blended.sky.scroll1 * dt / 32.0f;
    sky->cloudScroll[1] += blended.sky.scroll2 * dt / 32.0f;
}

void SkyQueueModels(CSky* sky, const EnvParams& blended, MapModelList* models) {
    if (!sky->created)
        return;
    if (sky->m_useShaders) {
        float d = blended.sky.hazeDistance;
        // The constant is the inverse square of the haze distance: 1000 gives 0.000001. A distance
        // of zero would divide by zero and uses a very large scale instead.
        SetConstant(sky->skyHazeScale, d != 0.0f ? 1.0f / (d * d) : 1e8f, -blended.sky.hazeOffset, 0, 0);
    }
    // Keeps the fraction of a texture width, with the sign of the position. The second layer's
    // starting angle of pi/2 comes out as 0.25.
    float s1 = std::fmod(sky->cloudScroll[0] / (2.0f * PI), 1.0f);
    if (!sky->m_useShaders) {
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        const float offset[3] = {s1, 0.0f, 0.0f};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, offset);
        GrModelSetTextureTransform(sky->dome, 0);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    } else {
        SetConstant(sky->skyCloudScroll1, s1, 0, 0, 0);
        if (sky->cloudDome)
            SetConstant(sky->skyCloudScroll2, std::fmod(sky->cloudScroll[1] / (2.0f * PI), 1.0f), 0, 0, 0);
    }
    models->Append(sky->dome);
    if (sky->cloudDome && sky->hasSecondClouds) {
        // Maps domeScale to at most 0.975, which keeps the clouds inside the sky dome. A value of
        // 0 gives 0.5, and -1 or less gives no positive scale.
        float scale = std::min(blended.sky.domeScale, 0.95f) * 0.5f + 0.5f;
        // The scale comes from map data: a dome turned inside out is not drawn.
        if (scale > 0.0f) {
            GrTransPush(GR_TRANSFORM_WORLD);
            GrTransIdentity(GR_TRANSFORM_WORLD);
            GrTransScaleUniform(GR_TRANSFORM_WORLD, scale);
            GrModelSetWorldTransform(sky->cloudDome, 0);
            GrTransPop(GR_TRANSFORM_WORLD, 1);
            models->Append(sky->cloudDome);
        }
    }
    if (sky->sun)
        models->Append(sky->sun);
}

void SkyInvalidate(CSky* sky) {
    // SelectKey's results are positive and this value is negative, so the next comparison is bound
    // to differ.
    sky->selectKey = SKY_KEY_INVALID;
}

// Closed handles are nulled and the containers emptied, so a second call finds nothing to close.
// m_farDist and m_env are kept, and the next SkyUpdate creates the sky again from them.
void SkyDestroy(CSky* sky) {
    Close(&sky->sun);
    Close(&sky->dome);
    Close(&sky->cloudDome);
    Close(&sky->domeMaterial);
    Close(&sky->cloudMaterial);
    for (HandleRec*& program : sky->pixelPrograms)
        Close(&program);
    for (HandleRec*& program : sky->vertexPrograms)
        Close(&program);
    for (HandleRec* texture : sky->layerTextures)
        HandleClose(texture);
    sky->layerTextures.clear();
    for (auto& entry : sky->rampCache)
        HandleClose(entry.second);
    sky->rampCache.clear();
    Close(&sky->m_placeHolderTexture);
    sky->created = false;
    sky->selectKey = SKY_KEY_INVALID;
}
