/*
 * Turns the environment's cloud selection into up to two disc models with scrolling textures. At
 * load, terrain altitudes are baked into alpha textures, one per layer height. Each update then
 * trims and sorts the selection in place, rebuilds the models when its key changes, and advances a
 * shared scroll offset. Queuing reads that same list and pairs entry i with plane i, so it has to
 * follow the update without the list changing in between. Everything works through m_env, which
 * must be set after the initial reset.
 */
#include "Engine/Map/Environment/EnvCloud.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Environment/EnvData.h"

namespace {

constexpr float PI = 3.14159265358979323846f;
// Ring 0 is the centre, and the last vertex of a ring repeats the first one's angle, so 24
// vertices make 23 segments.
constexpr uint32_t RINGS = 7, RING_VERTICES = 24;
// Half of CLOUD_DISC_DIAMETER. The two must change together, because the texture transforms divide
// world distances by the diameter.
constexpr float DISC_RADIUS = 28072.0f;
constexpr uint32_t DISC_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
constexpr uint32_t LAYER = 4, SORT_ORDER = 8;

// The member order has to match DISC_FVF: position, diffuse colour, one pair of texture
// coordinates.
struct DiscVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// Nulling the pointer makes a second call harmless.
void Close(HandleRec** handle) {
    if (*handle) {
        HandleClose(*handle);
        *handle = nullptr;
    }
}

// A negative or out-of-range index means the base settings. The reference points into the
// environment, so it lasts only as long as that entry does.
const EnvParams& Selected(CCloudPlanes* clouds, int32_t index) {
    CEnvironment* environment = clouds->m_env;
    if (index < 0 || static_cast<size_t>(index) >= environment->envArray.size())
        return environment->base.params;
    return environment->envArray[index]->params;
}

// Smallest power of two not below v: 200 gives 256, 256 stays 256, and 0 or 1 gives 1.
uint32_t PowerOfTwoAbove(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// White texture whose alpha is 1 where the terrain is well below the layer and falls linearly to 0
// where it reaches the layer's height. The caller owns the returned handle.
HandleRec* BuildAlphaTexture(CTerrain* terrain, float height, float fade) {
    const MapWorldOps& w = *MapGetWorldOps();
    uint32_t rect[4];
    w.trnGetSampleRect(terrain, rect);
    uint32_t ex = rect[2] - rect[0], ey = rect[3] - rect[1];
    // Half the rounded-up sample count per axis, at least 1: 200 samples round to 256 and give 128
    // texels.
    Coord2u dims = {std::max(PowerOfTwoAbove(ex) / 2, 1u), std::max(PowerOfTwoAbove(ey) / 2, 1u)};
    uint32_t levels = GrImageCalcLevelCount(dims);
    void** argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
    auto* texels = static_cast<uint32_t*>(argb[0]);
    // Depth of the fade band below the layer. With height 1000 and fade 0.1 it is 200: terrain at
    // 800 or lower keeps alpha 1, 900 gives 0.5, and 1000 or higher gives 0.
    float m = 2.0f * fade * height;
    for (uint32_t j = 0; j < dims.y; ++j)
        for (uint32_t i = 0; i < dims.x; ++i) {
            // The integer scaling stays below ex and ey: with 200 samples on 128 texels, the last
            // texel reads sample 198.
            float a = w.trnGetSampleAltitude(terrain, rect[0] + i * ex / dims.x, rect[1] + j * ey / dims.y);
            float alpha = 1.0f;
            if (a > height - m) {
                float r = (a - (height - m)) / m;
                alpha = r > 1.0f ? 0.0f : 1.0f - r;
            }
            texels[j * dims.x + i] = static_cast<uint32_t>(alpha * 255.0f) << 24 | 0xFFFFFFu;
        }
    GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0.0f);
    void** dxt = GrImageAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    GrImageBltAll(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, dims, levels, 0);
    HandleRec* texture = GrTextureCreate(dxt, GR_FORMAT_DXT5, dims, levels, 0);
    GrImageFree(dxt);
    GrImageFree(argb);
    return texture;
}

// Zones count only when they override the cloud group; the base counts regardless. Layers of equal
// height share one texture, shaped by the fade of whichever was added first.
void AddAlphaTexture(CCloudPlanes* clouds, CTerrain* terrain, const EnvParams& p, bool base) {
    if ((!base && !(p.flags & ENV_GROUP_CLOUD_PLANE)) || !p.cloud.texture || p.cloud.terrainFade == 0.0f)
        return;
    CCloudPlanes::Alpha* slot = nullptr;
    for (CCloudPlanes::Alpha& a : clouds->alpha) {
        if (a.texture && a.height == p.cloud.height)
            return;
        // Slots fill from the front after a full clear, so the first empty one proves that no
        // later slot holds this height.
        if (!a.texture) {
            slot = &a;
            break;
        }
    }
    // With all slots taken, the layer goes without a mask and RebuildModels gives it the plain
    // material.
    if (!slot) {
        LogMsg(LOG_TYPE_PERF, u"Maps can have a maximum of %d cloud alpha textures.", int32_t(CLOUD_ALPHA_TEXTURES));
        return;
    }
    slot->height = p.cloud.height;
    slot->texture = BuildAlphaTexture(terrain, p.cloud.height, p.cloud.terrainFade);
}

// Flat disc around the origin with texture coordinates from -0.5 to 0.5, so one texture unit spans
// the diameter.
void BuildDisc(CCloudPlanes* clouds) {
    DiscVertex vertices[RINGS * RING_VERTICES];
    for (uint32_t k = 0; k < RINGS; ++k) {
        float t = static_cast<float>(k) / (RINGS - 1);
        // Fades the rim out quadratically: ring 3 has t = 0.5 and alpha 191, the outermost ring 0.
        uint32_t alpha = static_cast<uint32_t>((1.0f - t * t) * 255.0f);
        for (uint32_t i = 0; i < RING_VERTICES; ++i) {
            float a = 2.0f * PI * static_cast<float>(i) / (RING_VERTICES - 1);
            float r = t * DISC_RADIUS;
            vertices[k * RING_VERTICES + i] = {std::cos(a) * r, std::sin(a) * r, 0.0f, alpha << 24 | 0xFFFFFFu,
                                               0.5f * t * std::cos(a), 0.5f * t * std::sin(a)};
        }
    }
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i + 1 < RING_VERTICES; ++i)  // the fan around the centre
        indices.insert(indices.end(), {0, uint16_t(RING_VERTICES + i), uint16_t(RING_VERTICES + i + 1)});
    // Joins each ring to the next with two triangles per segment. It starts at ring 1 because ring
    // 0 has collapsed to a point and the fan covers it.
    for (uint32_t k = 1; k + 1 < RINGS; ++k)
        for (uint32_t i = 0; i + 1 < RING_VERTICES; ++i) {
            uint16_t a = uint16_t(k * RING_VERTICES + i), b = uint16_t(a + 1);
            uint16_t c = uint16_t(a + RING_VERTICES), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    clouds->disc = GrGeosetCreate(RINGS * RING_VERTICES, DISC_FVF, vertices, uint32_t(indices.size()),
                                  indices.data(), 0);
}

// The transform entries 0 and 1 are the slots CloudPlaneQueueModels fills: 0 scrolls the cloud
// texture, 1 lays the alpha texture over the map.
HandleRec* MaskedMaterial(HandleRec* plane, HandleRec* alpha) {
    const uint32_t bufferOp = 7, stageCount = 3, inputs[3] = {0x23, 3, 8};
    HandleRec* const textures[3] = {plane, alpha, nullptr};
    const uint32_t colourOp[3] = {0xD, 0xD, 0x10}, alphaOp[3] = {0xD, 0xD, 0xD}, flags[3] = {0xE00, 0x980, 0};
    const int32_t array[3] = {0, 0, 0}, transform[3] = {0, 1, -1};
    return GrMaterialCreatePasses(1, &bufferOp, &stageCount, 3, inputs, textures, colourOp, alphaOp, flags, array,
                                  transform, 0xC0, SORT_ORDER);
}

// The masked material without its middle stage, so transform slot 1 is unused.
HandleRec* PlainMaterial(HandleRec* plane) {
    const uint32_t bufferOp = 7, stageCount = 2, inputs[2] = {0x23, 8};
    HandleRec* const textures[2] = {plane, nullptr};
    const uint32_t colourOp[2] = {0xD, 0x10}, alphaOp[2] = {0xD, 0xD}, flags[2] = {0xE00, 0};
    const int32_t array[2] = {0, 0}, transform[2] = {0, -1};
    return GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, inputs, textures, colourOp, alphaOp, flags, array,
                                  transform, 0xC0, SORT_ORDER);
}

// The material that validates, or null.
HandleRec* Validated(HandleRec* material) {
    // Takes over the caller's handle: a rejected material is closed here, an accepted one is still
    // the caller's to close.
    if (GrDeviceValidateMaterial(nullptr, material))
        return material;
    HandleClose(material);
    return nullptr;
}

void RebuildModels(CCloudPlanes* clouds, const std::vector<EnvSelect>& select) {
    if (!clouds->disc)
        BuildDisc(clouds);
    // Keeps the old handles, since resetting the planes below would otherwise lose them unclosed.
    CCloudPlanes::Plane old[2] = {clouds->planes[0], clouds->planes[1]};
    for (uint32_t i = 0; i < 2; ++i) {
        CCloudPlanes::Plane& plane = clouds->planes[i];
        // A slot left in this state has no model, and queuing skips it.
        plane = {};
        if (i >= select.size())
            continue;
        const EnvParams& p = Selected(clouds, select[i].index);
        if (!p.cloud.texture)
            continue;
        HandleRec* texture = GrTextureCreateFromFile(p.cloud.texture, 0);
        HandleRec* material = nullptr;
        // The mask is matched by height alone, using the same exact comparison that stored it.
        for (const CCloudPlanes::Alpha& a : clouds->alpha)
            if (a.texture && a.height == p.cloud.height) {
                material = Validated(MaskedMaterial(texture, a.texture));
                // Tells queuing to set the second texture transform as well.
                plane.alpha = material != nullptr;
                break;
            }
        // Reached when no mask matches the height or the masked material fails validation.
        if (!material)
            material = Validated(PlainMaterial(texture));
        HandleClose(texture);
        if (!material)
            continue;
        plane.model = GrModelCreate(1, &clouds->disc, &material, nullptr, nullptr);
        HandleClose(material);
        GrModelSetLayer(plane.model, LAYER);
    }
    for (CCloudPlanes::Plane& plane : old)
        Close(&plane.model);
}

// Packs the count, then one byte per index, in order: indices -1 and 2 give 0x2FF02. Order matters
// because planes are paired with entries by position. An empty list gives 0, so the trimmed list's
// key cannot equal the -2 that forces a rebuild.
int64_t SelectKey(const std::vector<EnvSelect>& select) {
    int64_t key = static_cast<int64_t>(select.size());
    for (const EnvSelect& entry : select)
        key = key << 8 | (static_cast<uint32_t>(entry.index) & 0xFF);
    return key;
}

}  // namespace

// Overwrites handles without closing them, so an object in use must go through CloudPlaneDestroy
// first. It also clears m_env.
void CloudPlaneInit(CCloudPlanes* clouds) {
    *clouds = CCloudPlanes{};
}

void CloudPlaneDestroy(CCloudPlanes* clouds) {
    Close(&clouds->disc);
    for (CCloudPlanes::Alpha& a : clouds->alpha)
        Close(&a.texture);
    for (CCloudPlanes::Plane& plane : clouds->planes)
        Close(&plane.model);
    clouds->selectKey = -2;
}

// Clears every slot before adding, which AddAlphaTexture's search relies on. The base goes first
// and so gets a slot ahead of the zones.
void CloudPlaneBuildAlphaTextures(CCloudPlanes* clouds, CTerrain* terrain) {
    for (CCloudPlanes::Alpha& a : clouds->alpha) {
        Close(&a.texture);
        a.height = 0.0f;
    }
    AddAlphaTexture(clouds, terrain, clouds->m_env->base.params, true);
    for (auto& zone : clouds->m_env->envArray)
        AddAlphaTexture(clouds, terrain, zone->params, false);
    // The existing models were built with the previous textures.
    CloudPlaneInvalidate(clouds);
}

void CloudPlaneInvalidate(CCloudPlanes* clouds) {
    clouds->selectKey = -2;
}

void CloudPlaneUpdate(CCloudPlanes* clouds, float dt, const float windDirection[3]) {
    std::vector<EnvSelect>& select = clouds->m_env->cloudSelect;
    // A stable sort keeps equal weights in list order, so ties alone do not reorder the planes and
    // trigger a rebuild.
    if (select.size() >= 2)
        std::stable_sort(select.begin(), select.end(),
                         [](const EnvSelect& a, const EnvSelect& b) { return a.weight > b.weight; });
    if (select.size() > 2) {
        select.resize(2);
        // Rescales the surviving pair to sum to 1: weights 0.5, 0.3 and 0.2 become 0.625 and
        // 0.375.
        float total = select[0].weight + select[1].weight;
        for (EnvSelect& entry : select)
            entry.weight /= total;
    }
    int64_t key = SelectKey(select);
    if (key != clouds->selectKey) {
        clouds->selectKey = key;
        RebuildModels(clouds, select);
    }
    // Both planes share one drift, at the weighted mean of their speeds; an empty selection leaves
    // it still.
    float speed = 0.0f;
    for (const EnvSelect& entry : select)
        speed += entry.weight * Selected(clouds, entry.index).cloud.scrollSpeed;
    clouds->scroll[0] += windDirection[0] * dt * speed * 0.01f;
    clouds->scroll[1] += windDirection[1] * dt * speed * 0.01f;
}

void CloudPlaneQueueModels(CCloudPlanes* clouds, const Coord3f& camera, MapModelList* models) {
    const std::vector<EnvSelect>& select = clouds->m_env->cloudSelect;
    const float* rect = clouds->m_env->rect;
    for (size_t i = 0; i < select.size() && i < 2; ++i) {
        const CCloudPlanes::Plane& plane = clouds->planes[i];
        const EnvParams& p = Selected(clouds, select[i].index);
        if (!p.cloud.texture || !plane.model)
            continue;
        float tiling = p.cloud.tiling;
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        const float scale[3] = {tiling, tiling, 0.0f};
        // Adding the camera position in disc diameters cancels the disc's movement with the
        // camera, so the pattern stays put in the world apart from the scroll.
        const float offset[3] = {(clouds->scroll[0] + camera.x / CLOUD_DISC_DIAMETER) * tiling,
                                 (clouds->scroll[1] + camera.y / CLOUD_DISC_DIAMETER) * tiling, 0.0f};
        GrTransScaleTranslate(GR_TRANSFORM_TEXTURE, scale, offset);
        GrModelSetTextureTransform(plane.model, 0);
        if (plane.alpha) {
            float w = rect[2] - rect[0], h = rect[3] - rect[1];
            GrTransIdentity(GR_TRANSFORM_TEXTURE);
            // Converts disc coordinates to map fractions: U runs from 0 at rect[0] to 1 at
            // rect[2], while V is flipped, 1 at rect[1] and 0 at rect[3].
            const float mapScale[3] = {CLOUD_DISC_DIAMETER / w, -CLOUD_DISC_DIAMETER / h, 0.0f};
            const float mapOffset[3] = {(camera.x - rect[0]) / w, 1.0f - (camera.y - rect[1]) / h, 0.0f};
            GrTransScaleTranslate(GR_TRANSFORM_TEXTURE, mapScale, mapOffset);
            GrModelSetTextureTransform(plane.model, 1);
        }
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
        // Altitude is -z. The fade is squared over 500 units: 250 units away gives 0.25, which
        // with intensity 1 and weight 0.625 makes alpha 39. At full intensity and weight, alpha
        // reaches 0 within about 31 units.
        float f = std::min(std::fabs(-camera.z - p.cloud.height) / 500.0f, 1.0f);
        uint32_t alpha =
            std::min(static_cast<uint32_t>(f * f * p.cloud.intensity * select[i].weight * 255.0f), 255u);
        // A plane the camera is passing through hides itself and every plane after it.
        if (alpha == 0)
            return;
        GrModelSetColor(plane.model, alpha << 24 | 0xFFFFFFu);
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        // Only the height is set here; the world transform carries no horizontal offset.
        const float lift[3] = {0.0f, 0.0f, -p.cloud.height};
        GrTransTranslate(GR_TRANSFORM_WORLD, lift);
        GrModelSetWorldTransform(plane.model, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        models->Append(plane.model);
    }
}
