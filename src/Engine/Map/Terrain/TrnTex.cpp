/*
 * Keeps a terrain's lighting, material and display parameters in its CTrnTex and passes changes on
 * to the chunks or the graphics device. The light setters store their value and then ask for a
 * relight of the active rectangle, while a new material variant or display mode asks for a rebuild
 * with a flush on either side. The layer flags are one static that follows the last quality set,
 * whichever terrain it came from. The work images of a texture task are freed apart from
 * everything else, in TrnTexAbandon.
 */
#include "Engine/Map/Terrain/TrnTex.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnAtlas.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

namespace {

uint32_t s_layerFlags = TRN_LAYER_FLAGS;

// Quality 3 and up takes the HI flags, which add bit 0x2000 to the plain 0x180.
void SetLayerFlags(uint32_t quality) {
    s_layerFlags = quality >= 3 ? TRN_LAYER_FLAGS_HI : TRN_LAYER_FLAGS;
}

// Callers store the new value before this, so that work started by the refresh reads it.
void Relight(CTerrain* terrain) {
    TrnRefreshRect(terrain, terrain->update.activeRect, TRN_REFRESH_LIGHT);
}

void SetConstant(const char* name, float a, float b, float c, float d) {
    const float value[4] = {a, b, c, d};
    GrDeviceSetConstant(nullptr, GrMatConstRegister(name), value);
}

}  // namespace

// Outside an interactive context only the tile colours, the atlas and the random generator are set
// up. The light buffer is allocated without a look at the old pointer, so a second call needs a
// TrnTexDestroy in between.
void TrnTexInit(CTrnTex* tex) {
    tex->tileColors.SetCount(0, 0);
    TrnTileAtlasInit(&tex->atlas);
    RandGenSeed(&tex->random, 0);
    if (!PropIsInteractive())
        return;
    tex->m_displayMode = 0;
    tex->materialVariant = 0;
    tex->m_overlayTexture = nullptr;
    tex->texQuality = TrnGetPref(2);
    SetLayerFlags(tex->texQuality);
    tex->ambient = TRN_DEFAULT_AMBIENT;
    tex->diffuse = TRN_DEFAULT_DIFFUSE;
    tex->shadowColor = 0;
    tex->sunElevation = TRN_DEFAULT_SUN_ELEVATION;
    tex->lightDir = {TRN_DEFAULT_LIGHT_X, 0.0f, TRN_DEFAULT_LIGHT_Z};
    tex->lightBuffer = new uint8_t[TRN_LIGHT_BUFFER_BYTES];
    tex->m_lightMap = nullptr;
    tex->m_loResBuffer = nullptr;
    tex->cornerCacheCoord[0] = tex->cornerCacheCoord[1] = -1;
    for (uint32_t& state : tex->programState)
        state = 1;
    tex->nScale = 1.0f;
    tex->shinyHeight = tex->shinyScale = tex->shinyStrength = 0.0f;
    tex->shinyTexture = nullptr;
}

// The condition mirrors the one in TrnTexInit, which makes the light buffer only when interactive.
// m_lightMap and m_loResBuffer are not released here but in TrnTexAbandon.
void TrnTexDestroy(CTrnTex* tex) {
    if (PropIsInteractive()) {
        HandleCloseSafe(tex->m_overlayTexture);
        tex->m_overlayTexture = nullptr;
        HandleCloseSafe(tex->shinyTexture);
        tex->shinyTexture = nullptr;
        delete[] tex->lightBuffer;
        tex->lightBuffer = nullptr;
    }
    TrnTileAtlasDestroy(&tex->atlas);
    tex->tileColors.Release();
}

// Clearing the pointers matters beyond the free: TrnTexLightEncode asserts that m_lightMap is null
// before it allocates the next image.
void TrnTexAbandon(CTrnTex* tex) {
    if (tex->m_loResBuffer)
        GrImageFree(tex->m_loResBuffer);
    tex->m_loResBuffer = nullptr;
    if (tex->m_lightMap)
        GrImageFree(tex->m_lightMap);
    tex->m_lightMap = nullptr;
}

void TrnTexSetAmbient(CTrnTex* tex, CTerrain* terrain, float ambient) {
    tex->ambient = ambient;
    Relight(terrain);
}

void TrnTexSetDiffuse(CTrnTex* tex, CTerrain* terrain, float diffuse) {
    tex->diffuse = diffuse;
    Relight(terrain);
}

void TrnTexSetSunElevation(CTrnTex* tex, CTerrain* terrain, float angle) {
    tex->sunElevation = angle;
    // A unit vector in the x–z plane: angle 0 gives (1, 0, 0), a quarter turn gives z = 1 with x
    // close to 0.
    tex->lightDir = {float(std::cos(double(angle))), 0.0f, float(std::sin(double(angle)))};
    Relight(terrain);
}

void TrnTexSetShadowColor(CTrnTex* tex, CTerrain* terrain, uint16_t color565) {
    // Multiplying by 65537 copies the 16 bits into both halves: 0x1234 becomes 0x12341234.
    tex->shadowColor = uint32_t(color565) * 65537u;
    Relight(terrain);
}

void TrnTexSetShadowColorRgb(CTrnTex* tex, CTerrain* terrain, const uint8_t bgr[3]) {
    uint32_t b = bgr[0], g = bgr[1], r = bgr[2];
    float m = float(std::max({b, g, r})) / 255.0f;
    // One factor for all three channels keeps the hue. Pure red, 255, has m = 1 and shrinks to 38;
    // black has m = 0 and never reaches the division.
    if (m > 0.15f) {
        float scale = 0.15f / m;
        b = MathRoundToUnsigned(float(b) * scale);
        g = MathRoundToUnsigned(float(g) * scale);
        r = MathRoundToUnsigned(float(r) * scale);
    }
    // Adding 128 before dividing by 255 rounds to nearest. Red 38 gives (38 × 31 + 128) / 255 = 5,
    // so pure red ends as 0x2800, stored as 0x28002800.
    uint32_t c = ((r * 31 + 128) / 255) << 11 | ((g * 63 + 128) / 255) << 5 | ((b * 31 + 128) / 255);
    tex->shadowColor = c * 65537u;
    Relight(terrain);
}

// Requests no refresh, unlike the setters around it.
void TrnTexSetQuality(CTrnTex* tex, uint32_t quality) {
    tex->texQuality = quality;
    SetLayerFlags(quality);
}

uint32_t TrnTexGetLayerFlags() {
    return s_layerFlags;
}

void TrnTexSetMaterialVariant(CTrnTex* tex, CTerrain* terrain, uint32_t value) {
    if (value == tex->materialVariant)
        return;
    // Flushed before the field changes, so that tasks queued under the old variant do not mix with
    // the new one. The early return above spares both flushes and the rebuild when nothing
    // changes.
    TrnFlushTasks(terrain);
    tex->materialVariant = value;
    TrnRefreshRect(terrain, terrain->update.activeRect, TRN_REFRESH_REBUILD);
    TrnFlushTasks(terrain);
}

void TrnTexSetShiny(CTrnTex* tex, const char16_t* textureName, float strength, float scale, float nScale,
                    float height) {
    HandleCloseSafe(tex->shinyTexture);
    tex->nScale = nScale;
    tex->shinyHeight = height;
    tex->shinyScale = scale;
    tex->shinyStrength = strength;
    tex->shinyTexture = textureName ? GrTextureCreateFromFile(textureName, 0) : nullptr;
    // The parameters are stored even without a device; only the constants below are skipped then.
    if (!GrDeviceIsCreated())
        return;
    // A scale of 0 sends 0 instead of dividing by it; a scale of 4 sends 0.25.
    float s = scale == 0.0f ? 0.0f : 1.0f / scale;
    SetConstant("trnShinyScale", s, s, s, s);
    SetConstant("trnShinyStrength", strength, strength, strength, strength);
    SetConstant("trnShinyHeight", -1.0f / (2.0f * height), 0.0f, 0.0f, 0.0f);
    SetConstant("trnNScale", nScale, 0.0f, 0.0f, 0.0f);
    SetConstant("trnConst0", 1.0f, 0.0f, 0.0f, 0.0f);
    SetConstant("trnShinyStep", -0.472f, 17.857141f, -2.0f, 3.0f);
}

void TrnSetLightColors(CTerrain*, const uint8_t diffuse[3], float diffuseScale, const uint8_t ambient[3],
                       float ambientScale, const Coord3f& sunDirection) {
    // Both registers are looked up once, on the first call, and kept for later ones.
    static uint32_t s_ambient = GrMatConstRegister("lightAmbient");
    static uint32_t s_diffusePlusAmbient = GrMatConstRegister("lightDiffusePlusAmbient");
    float a[4] = {float(ambient[2]) * ambientScale / 255.0f, float(ambient[1]) * ambientScale / 255.0f,
                  float(ambient[0]) * ambientScale / 255.0f, 1.0f};
    // The z component is the share of sunlight that level ground receives, so the sum below is the
    // full light on flat terrain. It is capped at 1: ambient 0.6 plus diffuse 0.5 is sent as 1.
    // The colour bytes are read from index 2 down, which puts red first.
    float k = sunDirection.z * diffuseScale;
    float d[4] = {std::min(1.0f, a[0] + k * float(diffuse[2]) / 255.0f),
                  std::min(1.0f, a[1] + k * float(diffuse[1]) / 255.0f),
                  std::min(1.0f, a[2] + k * float(diffuse[0]) / 255.0f), 1.0f};
    GrDeviceSetConstant(nullptr, s_ambient, a);
    GrDeviceSetConstant(nullptr, s_diffusePlusAmbient, d);
}

void TrnSetDisplayMode(CTerrain* terrainPtr, uint32_t mode) {
    TrnCheckClient(terrainPtr);
    CTrnTex& tex = terrainPtr->tex;
    if (mode == tex.m_displayMode)
        return;
    TrnFlushTasks(terrainPtr);
    tex.m_displayMode = mode;
    TrnRefreshRect(terrainPtr, terrainPtr->update.activeRect, TRN_REFRESH_REBUILD);
    TrnFlushTasks(terrainPtr);
}

void TrnSetOverlayTexture(CTerrain* terrainPtr, HandleRec* texture) {
    TrnCheckClient(terrainPtr);
    CTrnTex& tex = terrainPtr->tex;
    HandleCloseSafe(tex.m_overlayTexture);
    // The terrain holds its own duplicate, so the caller keeps and closes its own handle. Null
    // removes the overlay.
    tex.m_overlayTexture = texture ? HandleDuplicate(texture) : nullptr;
    TrnRefreshRect(terrainPtr, terrainPtr->update.activeRect, TRN_REFRESH_REBUILD);
}

// The pointer leads into the terrain's own array, so it must not be kept across a change or
// release of tileColors.
const uint16_t* TrnGetTileColors(CTerrain* terrainPtr, uint32_t* count) {
    TrnCheckClient(terrainPtr);
    *count = terrainPtr->tex.tileColors.Count();
    return terrainPtr->tex.tileColors.Ptr();
}

void TrnToggleChunkGrid(CTerrain* terrain) {
    terrain->showChunkGrid ^= 1;
}

HandleRec* TrnGetLightTexture(CTerrain* terrainPtr, Coord2u coord, int32_t* level) {
    TrnCheckClient(terrainPtr);
    ASSERTMSG(coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y,
              "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
    // Coordinates are in tiles, 32 to a chunk side: tile (70, 5) lies in chunk (2, 0).
    CTrnChunk* chunk = TrnChunkFind(terrainPtr, {coord.x / 32, coord.y / 32});
    if (!chunk) {
        if (level)
            *level = 0;
        return nullptr;
    }
    // An existing chunk may report −1, its initial texLevel, while a missing one reports 0. The
    // handle is null for a missing chunk and also for one without a light texture; otherwise the
    // caller owns the duplicate and must close it.
    if (level)
        *level = chunk->texLevel;
    return chunk->lightTexture ? HandleDuplicate(chunk->lightTexture) : nullptr;
}
