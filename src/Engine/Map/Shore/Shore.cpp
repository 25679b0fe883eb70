/*
 * Draws animated strips along the shorelines of a map. Imported chains of points are cut by map
 * chunk into strips, and the chunks around the camera hold them as models in a small grid.
 * ShoreUpdate moves the eye, rebuilds grid cells when it enters another chunk, then sets the
 * texture shift and colour of each strip. ShoreRender lists the models whose chunks the visibility
 * bits admit, using the eye and active rectangle the update left, so the update must come first.
 * ShoreSetLighting only stores a tint, which the next update applies.
 */
#include "Engine/Map/Shore/Shore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

constexpr uint32_t kMagic = 0x53484F52;
constexpr uint32_t kVersion = 3;
constexpr float kChunkUnits = 3072.0f;
constexpr float kTileUnits = 96.0f;
// Must be at least twice kReach: camera chunk 7 on a wide map activates chunks 2 to 11, ten cells
// a side.
constexpr int32_t kGridSide = 11;
constexpr int32_t kReach = 5;  // chunks either side of the camera's
constexpr uint32_t kDefaultTextureSide = 128;
constexpr uint32_t kStripFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
constexpr uint32_t kSortOrder = 6;
constexpr uint32_t kMaterialValidate = 1;
constexpr uint32_t kMaterialTwoStage = 2;

}  // namespace

// One shoreline as imported. The bounds enclose the points only, not the width the strip adds to
// them.
struct CShoreChain {
    float frequency = 0;
    float bounds[4] = {};  // min x, min y, max x, max y
    float height = 0;
    uint32_t loop = 0;
    float opacity = 0;
    // An x of 0 means the texture has not been asked for its size yet.
    Coord2u textureDims = {0, 0};
    std::u16string texture;
    std::vector<Coord2f> points;
};

// The strips of one chunk. Entry i of inverseFrequency, geoset i and texture transform i belong to
// the same chain. The piece owns both models but has no destructor, so ReleasePiece must run
// before it is dropped.
struct CShorePiece {
    uint32_t count = 0;
    TArray<float> inverseFrequency{4};
    HandleRec* modelA = nullptr;
    HandleRec* modelB = nullptr;
};

struct CShore {
    std::vector<CShoreChain*> chains;
    Coord3f eye;
    // Half-open chunk rectangle: min x, min y, end x, end y. All zeros when no chunk is active.
    int32_t active[4] = {0, 0, 0, 0};
    int32_t chunksX = 0, chunksY = 0;
    CShorePiece grid[kGridSide * kGridSide];
    // The chunk that grid[0] stands for; Cell subtracts it from chunk coordinates.
    Coord2i gridOrigin = {0, 0};
    // A double, so that small frame steps still count after a long run.
    double time = 0;
    Coord3f light = {0, 0, 0};
    uint8_t colour[3] = {255, 255, 255};  // B, G, R
    float rect[4];
    // Starts as validate; after the first material it is either two-stage or 0, and 0 selects the
    // one-layer material from then on.
    uint32_t materialFlags = kMaterialValidate;
    // Handles borrowed from the pieces, refilled by each ShoreRender; they are not closed through
    // this list.
    TArray<HandleRec*> visible{64};
};

namespace {

// Clearing the handle makes a second release harmless.
void Release(HandleRec** handle) {
    if (*handle)
        HandleClose(*handle);
    *handle = nullptr;
}

// ---- Chains ----

Coord2f ChainNormal(const std::vector<Coord2f>& p, bool loop, uint32_t index) {
    // Sums the edges around the point and turns the sum by 90 degrees, which smooths the normal
    // over corners. A chain running towards +x gets the normal (0, 1).
    const int32_t n = int32_t(p.size());
    ASSERTMSG(loop || index < uint32_t(n), "loop || index < pointCount");
    const int32_t i = loop ? int32_t(index % uint32_t(n)) : int32_t(index);
    // Short loops take one edge on either side: with two, a loop of 4 points would sum all its
    // edges, and they cancel to zero.
    const int32_t k = loop && n < 8 ? 1 : 2;
    Coord2f sum = {0, 0};
    for (int32_t j = i - k; j < i + k; ++j) {
        int32_t a = j, b = j + 1;
        if (loop) {
            // The remainder of a negative number is negative in C++, hence the second step: j = -1
            // with n = 5 gives 4.
            a = ((a % n) + n) % n;
            b = ((b % n) + n) % n;
        } else if (a < 0 || b > n - 1) {
            // An open chain has no edges past its ends, so end points average fewer of them.
            continue;
        }
        sum.x += p[size_t(b)].x - p[size_t(a)].x;
        sum.y += p[size_t(b)].y - p[size_t(a)].y;
    }
    Coord2f normal = {-sum.y, sum.x};
    float length = std::sqrt(normal.x * normal.x + normal.y * normal.y);
    // Coincident points or cancelling edges leave the normal at zero, and the strip has no width
    // there.
    if (length > 0)
        normal = {normal.x / length, normal.y / length};
    return normal;
}

Coord2u TextureDims(CShoreChain* chain) {
    ASSERTMSG(!chain->texture.empty(), "m_texture");
    // The size is looked up once per chain. The fallback is stored as well, so a texture that
    // cannot be read is logged only once.
    if (!chain->textureDims.x) {
        Coord2u dims = {0, 0};
        if (!GrImageReadFile(chain->texture.c_str(), nullptr, nullptr, nullptr, &dims, nullptr) || !dims.x ||
            !dims.y) {
            dims = {kDefaultTextureSide, kDefaultTextureSide};
            LogMsg(LOG_TYPE_ERROR, u"Could not get texture dimensions for shore texture.\n");
        }
        chain->textureDims = dims;
    }
    return chain->textureDims;
}

// ---- Pieces ----

HandleRec* OneLayerMaterial(HandleRec* texture, int32_t slot) {
    // slot is the chain's index within its piece and selects the texture transform, so each strip
    // scrolls on its own.
    const uint32_t op = 7, flags = 0x2962;
    const int32_t array = -1;
    return GrMaterialCreate(1, &texture, &op, &flags, &array, &slot, 0x40, kSortOrder);
}

HandleRec* TwoStageMaterial(HandleRec* texture, int32_t slot) {
    const uint32_t bufferOp = 7, stageCount = 2, inputs[2] = {0xC03, 0xC};
    // The second stage has no texture and therefore no transform, which is what -1 says.
    HandleRec* const textures[2] = {texture, nullptr};
    const uint32_t colourOp[2] = {13, 13}, alphaOp[2] = {13, 13}, flags[2] = {0x2900, 0};
    const int32_t array[2] = {0, 0}, transform[2] = {slot, -1};
    return GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, inputs, textures, colourOp, alphaOp, flags, array,
                                  transform, 0x40, kSortOrder);
}

HandleRec* Material(CShore* shore, HandleRec* texture, int32_t slot) {
    if (!shore->materialFlags)
        return OneLayerMaterial(texture, slot);
    HandleRec* material = TwoStageMaterial(texture, slot);
    if (shore->materialFlags & kMaterialValidate) {
        // Only the first material is tried on the device, and the outcome holds for the whole
        // shore. The flags go from 1 to 0, then to 2 on success; a null material counts as
        // failure.
        shore->materialFlags &= ~kMaterialValidate;
        if (material && GrDeviceValidateMaterial(nullptr, material)) {
            shore->materialFlags |= kMaterialTwoStage;
        } else {
            // The rejected material is closed before the fallback replaces it.
            Release(&material);
            shore->materialFlags &= ~kMaterialTwoStage;
            return OneLayerMaterial(texture, slot);
        }
    }
    return material;
}

void ReleasePiece(CShorePiece* piece) {
    Release(&piece->modelA);
    Release(&piece->modelB);
    // Drops the entries but keeps the storage, since cells are refilled as the camera moves.
    piece->inverseFrequency.SetCount(piece->inverseFrequency.Alloc(), 0);
    piece->count = 0;
}

// Fills one cell with a strip for each chain that has a point in the chunk. Chains that yield
// nothing are skipped before anything is pushed, so geosets, materials and frequencies stay
// parallel.
void BuildPiece(CShore* shore, CShorePiece* piece, int32_t cx, int32_t cy) {
    ReleasePiece(piece);
    const float chunk[4] = {shore->rect[0] + kChunkUnits * float(cx), shore->rect[1] + kChunkUnits * float(cy),
                            shore->rect[0] + kChunkUnits * float(cx + 1), shore->rect[1] + kChunkUnits * float(cy + 1)};
    std::vector<HandleRec*> geosets, materials;
    for (CShoreChain* chain : shore->chains) {
        if (std::max(chain->bounds[0], chunk[0]) >= std::min(chain->bounds[2], chunk[2]) ||
            std::max(chain->bounds[1], chunk[1]) >= std::min(chain->bounds[3], chunk[3]))
            continue;
        // The import accepts a single point, but ShoreBuildStrip needs two.
        if (chain->points.size() < 2)
            continue;
        TArray<ShoreVertex> vertices(64);
        TArray<uint16_t> indices(96);
        ShoreBuildStrip(chain->points.data(), uint32_t(chain->points.size()), chain->loop != 0, chain->height,
                        chain->opacity, TextureDims(chain), chunk, &vertices, &indices);
        // The bounds may overlap the chunk although no point of the chain lies in it.
        if (!vertices.Count())
            continue;
        HandleRec* geoset =
            GrGeosetCreate(vertices.Count(), kStripFvf, vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
        if (!geoset)
            continue;
        HandleRec* texture = GrTextureCreateFromFile(chain->texture.c_str(), 0);
        // The slot is read before the push, so it equals the index this geoset is about to get.
        HandleRec* material = Material(shore, texture, int32_t(geosets.size()));
        Release(&texture);
        geosets.push_back(geoset);
        materials.push_back(material);
        // A frequency of 0 is stored as 0, which ShorePhase takes as a wave that stands still.
        piece->inverseFrequency.Append(chain->frequency != 0 ? 1.0f / chain->frequency : 0.0f);
    }
    piece->count = uint32_t(geosets.size());
    if (piece->count) {
        piece->modelA = GrModelCreate(piece->count, geosets.data(), materials.data(), nullptr, nullptr);
        // The second model shares the strips' shape but runs half a period apart, so two waves
        // overlap on each shore.
        piece->modelB = piece->modelA ? GrModelClone(piece->modelA) : nullptr;
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        for (HandleRec* model : {piece->modelA, piece->modelB})
            if (model)
                GrModelSetWorldTransform(model, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
    }
    for (HandleRec*& h : geosets)
        Release(&h);
    for (HandleRec*& h : materials)
        Release(&h);
}

CShorePiece& Cell(CShore* shore, int32_t cx, int32_t cy) {
    // The casts make a negative offset fail the same check as one that is too large. With origin
    // (2, 4), chunk (6, 9) lies at 5 * 11 + 4 = 59.
    const int32_t ox = cx - shore->gridOrigin.x, oy = cy - shore->gridOrigin.y;
    ASSERTMSG(uint32_t(ox) < uint32_t(kGridSide), "offset.x < m_gridDims.x");
    ASSERTMSG(uint32_t(oy) < uint32_t(kGridSide), "offset.y < m_gridDims.y");
    return shore->grid[oy * kGridSide + ox];
}

bool Inside(const int32_t r[4], int32_t x, int32_t y) {
    return x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
}

// Moves the active rectangle to the camera's chunk and builds only what is new. Going from camera
// x 7 to 8 turns columns 2 to 11 into 3 to 12: column 2 is released, 12 is built and the rest move
// one cell over.
void GridUpdate(CShore* shore, Coord2i camera) {
    int32_t next[4] = {std::max(camera.x - kReach, 0), std::max(camera.y - kReach, 0),
                       std::min(camera.x + kReach, shore->chunksX), std::min(camera.y + kReach, shore->chunksY)};
    // An empty rectangle is reduced to zeros so that all empty results compare equal.
    if (next[0] >= next[2] || next[1] >= next[3])
        next[0] = next[1] = next[2] = next[3] = 0;
    int32_t* old = shore->active;
    // On a small map the clamped rectangle may not change: four chunks across give 0 to 4 for
    // every camera column.
    if (std::equal(next, next + 4, old))
        return;
    const bool overlap = std::max(old[0], next[0]) < std::min(old[2], next[2]) &&
                         std::max(old[1], next[1]) < std::min(old[3], next[3]);
    if (overlap) {
        // Keep the cells both rectangles share; the grid origin moves with the rectangle.
        for (int32_t y = old[1]; y < old[3]; ++y)
            for (int32_t x = old[0]; x < old[2]; ++x)
                if (!Inside(next, x, y))
                    ReleasePiece(&Cell(shore, x, y));
        // Swapping with empty pieces moves the handles without closing or copying them. Cell still
        // needs the old origin here, so the origin changes only after the swaps.
        CShorePiece moved[kGridSide * kGridSide];
        for (int32_t y = old[1]; y < old[3]; ++y)
            for (int32_t x = old[0]; x < old[2]; ++x)
                if (Inside(next, x, y))
                    std::swap(moved[(y - next[1]) * kGridSide + (x - next[0])], Cell(shore, x, y));
        for (int32_t i = 0; i < kGridSide * kGridSide; ++i)
            std::swap(shore->grid[i], moved[i]);
        shore->gridOrigin = {next[0], next[1]};
        // The origin is now the new one, while old still holds the previous rectangle and tells
        // which cells were kept.
        for (int32_t y = next[1]; y < next[3]; ++y)
            for (int32_t x = next[0]; x < next[2]; ++x)
                if (!Inside(old, x, y))
                    BuildPiece(shore, &Cell(shore, x, y), x, y);
    } else {
        for (int32_t y = old[1]; y < old[3]; ++y)
            for (int32_t x = old[0]; x < old[2]; ++x)
                ReleasePiece(&Cell(shore, x, y));
        shore->gridOrigin = {next[0], next[1]};
        for (CShorePiece& piece : shore->grid)
            ReleasePiece(&piece);
        for (int32_t y = next[1]; y < next[3]; ++y)
            for (int32_t x = next[0]; x < next[2]; ++x)
                BuildPiece(shore, &Cell(shore, x, y), x, y);
    }
    // old points at shore->active, so it is overwritten only after the last comparison with it.
    std::copy(next, next + 4, old);
}

void SetEye(CShore* shore, const Coord3f& eye) {
    const float* r = shore->rect;
    // Outside the map the nearest point on its edge counts as the eye. On the far edge the chunk
    // index equals the chunk count, which GridUpdate clamps.
    const float x = std::clamp(eye.x, r[0], r[2]), y = std::clamp(eye.y, r[1], r[3]);
    // Height plays no part in choosing chunks, so a purely vertical move returns here.
    if (x == shore->eye.x && y == shore->eye.y)
        return;
    // The old chunk comes from the stored eye, so it must be read before the eye is replaced.
    const Coord2i before = {MathFloorToInt((shore->eye.x - r[0]) / kChunkUnits),
                            MathFloorToInt((shore->eye.y - r[1]) / kChunkUnits)};
    shore->eye = {x, y, eye.z};
    const Coord2i now = {MathFloorToInt((x - r[0]) / kChunkUnits), MathFloorToInt((y - r[1]) / kChunkUnits)};
    if (now.x != before.x || now.y != before.y)
        GridUpdate(shore, now);
}

// Sets one strip's texture shift and colour. It overwrites the current texture transform, so the
// caller must have pushed it.
void SetWave(CShore* shore, HandleRec* model, uint32_t segment, float phase, bool modelB) {
    float alpha, offsetY;
    ShoreWave(phase, &alpha, &offsetY);
    // The sideways shift keeps the two models from showing the same part of the texture.
    const float offset[3] = {modelB ? -0.65f : 0.0f, offsetY, 0.0f};
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransTranslate(GR_TRANSFORM_TEXTURE, offset);
    GrModelSetTextureTransform(model, segment);
    // At the wave's peak, alpha 0.9 gives 229.5, cut to 229.
    const uint32_t a = MathTruncSaturate<uint32_t>(std::clamp(255.0f * alpha, 0.0f, 255.0f));
    const uint32_t colour =
        a << 24 | uint32_t(shore->colour[2]) << 16 | uint32_t(shore->colour[1]) << 8 | shore->colour[0];
    GrModelSetSubmodelColor(model, segment, colour);
}

void Animate(CShore* shore, float elapsed, float waterHeight) {
    shore->time += elapsed;
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    // Up is -z, so water at -2 lifts the strips by 2 and water at 3 leaves them in place.
    const float lift[3] = {0.0f, 0.0f, std::min(waterHeight, 0.0f)};  // never below z 0
    GrTransTranslate(GR_TRANSFORM_WORLD, lift);
    for (CShorePiece& piece : shore->grid) {
        // Empty cells, and pieces whose model could not be created, have no modelA.
        if (!piece.modelA)
            continue;
        for (HandleRec* model : {piece.modelA, piece.modelB})
            if (model)
                GrModelSetWorldTransform(model, 0);
        for (uint32_t i = 0; i < piece.count; ++i) {
            const float q = piece.inverseFrequency[i];
            SetWave(shore, piece.modelA, i, ShorePhase(shore->time, q, false), false);
            if (piece.modelB)
                SetWave(shore, piece.modelB, i, ShorePhase(shore->time, q, true), true);
        }
    }
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// ---- Import ----

struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    // Stays false once a read runs short. Such a read returns 0 without moving, so callers can
    // read several fields and test once.
    bool ok = true;
    uint32_t U32() {
        if (end - at < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = MapGetU32(at);
        at += 4;
        return v;
    }
    float F32() { return std::bit_cast<float>(U32()); }
};

// Splits a block of consecutive strings ended by an empty one. The pointers lead into the caller's
// block, and a null block gives an empty list.
std::vector<const char16_t*> Names(const char16_t* names) {
    std::vector<const char16_t*> list;
    for (const char16_t* at = names; at && *at; at += std::char_traits<char16_t>::length(at) + 1)
        list.push_back(at);
    return list;
}

// Reads the fields in file order: flags, height, opacity, frequency, points, texture index. On
// false the chain may be half filled, and the caller deletes it.
bool ReadChain(Reader* r, const std::vector<const char16_t*>& names, CShoreChain* chain) {
    const uint32_t flags = r->U32();
    chain->height = r->F32();
    chain->opacity = r->F32();
    chain->frequency = r->F32();
    const uint32_t n = r->U32();
    // Written so that a NaN opacity fails too. The size is compared in 64 bits because 0x20000000
    // points of 8 bytes would wrap to 0 in 32, and it is checked before the points are allocated.
    if (!r->ok || !(chain->opacity >= 0.0f && chain->opacity <= 1.0f) || !n ||
        uint64_t(n) * 8 > uint64_t(r->end - r->at))
        return false;
    chain->loop = flags & 1;
    chain->points.resize(n);
    for (Coord2f& p : chain->points) {
        p.x = r->F32();
        p.y = r->F32();
    }
    const uint32_t index = r->U32();
    if (!r->ok || index >= names.size())
        return false;
    // A copy, so the chain does not depend on the caller's block of names.
    chain->texture = names[index];
    // Starts from the first point, which exists because a count of 0 was refused above.
    chain->bounds[0] = chain->bounds[2] = chain->points[0].x;
    chain->bounds[1] = chain->bounds[3] = chain->points[0].y;
    for (const Coord2f& p : chain->points) {
        chain->bounds[0] = std::min(chain->bounds[0], p.x);
        chain->bounds[1] = std::min(chain->bounds[1], p.y);
        chain->bounds[2] = std::max(chain->bounds[2], p.x);
        chain->bounds[3] = std::max(chain->bounds[3], p.y);
    }
    return true;
}

}  // namespace

CShore* ShoreCreate(const float rect[4]) {
    auto* shore = new CShore;
    std::copy(rect, rect + 4, shore->rect);
    // Rounding keeps a small float error from losing a chunk: a width of 98304 gives 32.
    shore->chunksX = MathRoundToInt((rect[2] - rect[0]) / kChunkUnits);
    shore->chunksY = MathRoundToInt((rect[3] - rect[1]) / kChunkUnits);
    // Outside the map, so that the first update fills the grid.
    shore->eye = {rect[0] - (rect[2] - rect[0]), rect[3] + (rect[3] - rect[1]), 0.0f};
    return shore;
}

// Returns a shore the caller frees with ShoreFree, or null when anything in the data does not fit;
// whatever was built by then is freed here.
CShore* ShoreImport(const float rect[4], uint32_t bytes, const void* data, const char16_t* names) {
    ASSERTMSG(!bytes || data, "!bloatDataLength || bloatData");
    const auto* at = static_cast<const uint8_t*>(data);
    Reader r{at, at + bytes};
    CShore* shore = ShoreCreate(rect);
    const std::vector<const char16_t*> list = Names(names);
    bool ok = r.U32() == kMagic && r.U32() == kVersion;
    const uint32_t count = ok ? r.U32() : 0;
    // Stops at the first chain that fails, so a count too large for the data ends the import
    // instead of running on.
    for (uint32_t i = 0; ok && r.ok && i < count; ++i) {
        auto* chain = new CShoreChain;
        ok = ReadChain(&r, list, chain);
        if (ok)
            shore->chains.push_back(chain);
        else
            delete chain;
    }
    uint32_t endBytes = 0;
    // The chains must be followed by a closing record with tag 0xFF whose body fits in the data.
    ok = ok && r.ok && MsChunkReadRecord(MAP_STAGE_BLOAT, &r.at, r.end, 0xFF, &endBytes);
    if (!ok) {
        ShoreFree(shore);
        return nullptr;
    }
    return shore;
}

void ShoreFree(CShore* shore) {
    if (!shore)
        return;
    // Pieces do not close their models themselves, so this must come before the delete.
    for (CShorePiece& piece : shore->grid)
        ReleasePiece(&piece);
    for (CShoreChain* chain : shore->chains)
        delete chain;
    delete shore;
}

void ShoreUpdate(CShore* shore, float elapsed, float waterHeight, const Coord3f& eye) {
    ASSERTMSG(shore, "shore");
    // Comes first so that strips built in this call get their height, shift and colour before they
    // are drawn.
    SetEye(shore, eye);
    Animate(shore, elapsed, waterHeight);
}

void ShoreSetLighting(CShore* shore, const Coord3f& sunDirection, const MapLightGroup& light) {
    ASSERTMSG(shore, "shore");
    // Both lights are laid out as B, G, R to match the stored colour.
    const float a[3] = {light.sunColour.z * light.sunIntensity, light.sunColour.y * light.sunIntensity,
                        light.sunColour.x * light.sunIntensity};
    const float b[3] = {light.secondaryColour.z * light.secondaryIntensity,
                        light.secondaryColour.y * light.secondaryIntensity,
                        light.secondaryColour.x * light.secondaryIntensity};
    const float f = sunDirection.z;
    for (int i = 0; i < 3; ++i) {
        // The sun counts by the z of its direction and the secondary light in full: z 0.5, sun 1
        // and secondary 0.2 give 0.7 * 255, floored to 178.
        const float channel = std::floor((f * a[i] + b[i]) * 255.0f);
        shore->colour[i] = uint8_t(std::clamp(channel, 0.0f, 255.0f));  // a dark light gives 0, not less
    }
    shore->light = sunDirection;
}

void ShoreRender(CShore* shore, MapModelList* models) {
    ASSERTMSG(shore, "shore");
    const float* r = shore->rect;
    // 32 tiles of 96 units make one chunk. Rows count down from the max y edge here, while the
    // grid counts up from min y.
    const Coord2i camera = {MathFloorToInt((shore->eye.x - r[0]) / kTileUnits) >> 5,
                            MathFloorToInt((r[3] - shore->eye.y) / kTileUnits) >> 5};
    const uint32_t* bits = MapGetVisBits(MAP_VIS_TYPE_NORMAL, MAP_VIS_MIP_LEVELS - 1, nullptr);
    shore->visible.SetCount(shore->visible.Alloc(), 0);
    const int32_t* a = shore->active;
    for (int32_t cy = a[3] - 1; cy >= a[1]; --cy)
        for (int32_t cx = a[0]; cx < a[2]; ++cx) {
            // The visibility bits form a 25 by 25 window with the camera's chunk at 12, 12. On a
            // map 32 chunks high with camera row 3, cy 31 is map row 0 and lands in window row 9.
            const int32_t col = cx - camera.x + 12, row = (shore->chunksY - 1 - cy) - camera.y + 12;
            if (col < 0 || col >= 25 || row < 0 || row >= 25 || !(bits[row] >> col & 1))
                continue;
            const CShorePiece& piece = Cell(shore, cx, cy);
            if (piece.modelA)
                shore->visible.Append(piece.modelA);
            if (piece.modelB)
                shore->visible.Append(piece.modelB);
        }
    models->AppendRun(shore->visible.Ptr(), shore->visible.Count());
}

void ShoreGetActiveRect(const CShore* shore, int32_t rect[4]) {
    std::copy(shore->active, shore->active + 4, rect);
}

// Walks the chain and adds one quad for each edge that starts inside the chunk, so an edge
// crossing a border is drawn by one chunk only.
void ShoreBuildStrip(const Coord2f* points, uint32_t n, bool loop, float height, float opacity, Coord2u texDims,
                     const float chunkRect[4], TArray<ShoreVertex>* vertices, TArray<uint16_t>* indices) {
    ASSERTMSG(n >= 2, "pointCount >= 2");
    const std::vector<Coord2f> p(points, points + n);
    // 112 texels cover one tile of 96 units, so a texture 128 high makes a strip about 109.7 wide.
    const float width = float(texDims.y) * kTileUnits / 112.0f;
    // The shore edge lies one unit above the chain's height and the outer edge at half that z:
    // height 0 gives -1 and -0.5.
    const float shoreZ = height - 1.0f, outerZ = (height - 1.0f) / 2.0f;
    const uint32_t colour = 0x00FFFFFFu | MathTruncSaturate<uint32_t>(std::floor(opacity * 255.0f)) << 24;
    float u = 0.0f;
    auto inside = [&](const Coord2f& q) {
        return chunkRect[0] <= q.x && q.x < chunkRect[2] && chunkRect[1] <= q.y && q.y < chunkRect[3];
    };
    auto pair = [&](const Coord2f& at, const Coord2f& normal, bool transparent) {
        // The outer vertex has zero alpha, so the strip fades away from the shore. u is captured
        // by reference and has its value at the time of the call.
        vertices->Append({at.x + width * normal.x, at.y + width * normal.y, outerZ, 0x00FFFFFFu, u, 1.0f});
        vertices->Append({at.x, at.y, shoreZ, transparent ? 0x00FFFFFFu : colour, u, 0.0f});
    };
    const uint32_t segments = loop ? n : n - 1;
    for (uint32_t i = 0; i < segments; ++i) {
        const Coord2f& a = p[i];
        if (!inside(a))
            continue;
        if (vertices->Count() + 4 > 0xFFFF)
            break;  // 16-bit indices
        ASSERTMSG(i + 1 < n || loop, "(i + 1 < pointCount) || loop");
        const uint32_t next = (i + 1) % n;
        const Coord2f& q = p[next];
        const Coord2f normal = ChainNormal(p, loop, i);
        const auto b = uint16_t(vertices->Count());
        // An open chain fades in at its first point and out at its last; a loop has no ends to
        // fade.
        pair(a, normal, !loop && i == 0);
        const float dx = q.x - a.x, dy = q.y - a.y;
        // Advances only after this point's pair is stored, so the next pair gets the new value. An
        // edge of 96 units on a texture 128 wide adds 112 / 128 = 0.875.
        u += (std::sqrt(dx * dx + dy * dy) / kTileUnits * 112.0f) / float(texDims.x);
        // Vertices b and b + 1 belong to this point, b + 2 and b + 3 to the next one, whose pair
        // is appended after these indices.
        for (uint16_t index : {b, uint16_t(b + 3), uint16_t(b + 1), b, uint16_t(b + 2), uint16_t(b + 3)})
            indices->Append(index);
        // The next pass normally adds the second pair. When there is none, or it will skip its
        // point, the pair is added here. A loop closes with a fresh pair, because u has moved on
        // since the first point.
        if (i + 1 == segments || !inside(q))
            pair(q, next == i ? normal : ChainNormal(p, loop, next), !loop && next == n - 1);
    }
    // Turn the second triangle of each quad to face up (-z) where it faces down.
    ShoreVertex* v = vertices->Ptr();
    const uint16_t* index = indices->Ptr();
    // Each quad has six indices and its second triangle starts at the fourth, hence 3 and steps of
    // 6.
    for (uint32_t t = 3; t + 2 < indices->Count(); t += 6) {
        ShoreVertex& a = v[index[t]];
        ShoreVertex& b = v[index[t + 1]];
        const ShoreVertex& c = v[index[t + 2]];
        const float nz = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // Swaps the vertices, not the indices, so other triangles sharing them change too. A
        // straight run towards +x has a negative nz and is left alone.
        if (nz > 0.0f)
            std::swap(a, b);
    }
}

// q is the period, and the result is the fraction of it that has passed: time 5 with q 4 gives
// 0.25 for the first model and 0.75 for the second, which runs half a period ahead.
float ShorePhase(double time, float q, bool modelB) {
    if (q == 0.0f)
        return 0.5f;
    const double t = modelB ? time + 0.5 * double(q) : time;
    // The remainder is taken in double, so precision is not lost before the result is narrowed.
    return float(std::fmod(t / double(q), 1.0));
}

void ShoreWave(float phase, float* alpha, float* offsetY) {
    // In the first half the wave runs in: the shift climbs from -1 to 0.0625 while alpha stays
    // near 0.5 and rises late to 0.9. Both halves meet at those values at phase 0.5.
    float s;
    if (phase < 0.5f) {
        *alpha = std::pow(2.0f * phase, 8.0f) * 0.4f + 0.5f;
        s = std::sin(std::numbers::pi_v<float> * phase);
    } else {
        *alpha = 0.9f * std::cos((phase - 0.5f) * std::numbers::pi_v<float>);
        // Half the angle of the fade: by the time alpha nears 0, the shift has only drawn back to
        // about -0.25.
        s = std::cos((phase - 0.5f) * std::numbers::pi_v<float> / 2.0f);
    }
    *offsetY = 1.0625f * s - 1.0f;
}
