// Ground-cover sprite clusters: every sprite file of the level-0 layers packed into one
// atlas; the sprites of each 4 × 4 block of level-0 cells baked into one model of quads
// with their own world and atlas transforms, faded as a whole with distance, swayed by a
// shader phase and, where the device allows, lit by the terrain's light texture.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Zones/ZnInternal.h"
#include "Engine/Map/Zones/ZnShaderData.h"

namespace {

// Class 0 is 8 × 8 and each step doubles the area, so class 16, the last, is 2048 × 2048, the
// largest atlas. A sprite can reach class 12 at most, 512 × 512.
constexpr uint32_t CLASSES = 17;
// CAP_LIGHT holds two bits, and one of them is the CAP_PIXEL bit. Test it with Has, which wants
// both; a plain & would pass on either.
constexpr uint32_t CAP_PROGRAMS = 0x200, CAP_PIXEL = 0x2000000, CAP_LIGHT = 0x2008000;
constexpr uint32_t PROGRAM_MATERIAL_FLAGS = 0x810080, FIXED_MATERIAL_FLAGS = 0x10080;
constexpr uint32_t SORT_ORDER = 10;
constexpr uint32_t MODEL_LAYER = 8;
constexpr uint32_t FLAGGED_TEX_COORD_OPS = 0x120;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kCell = 96.0f;
constexpr float kLightBlock = 3072.0f;

// Width and height of a packing class (2:1 for odd classes).
Coord2u ClassSize(uint32_t c) {
    // Odd steps double the width and even steps the height: class 3 gives 8 << 2 by 8 << 1, which
    // is 32 × 16, and class 4 gives 32 × 32.
    return {8u << ((c + 1) / 2), 8u << (c / 2)};
}

// Rounds down, and gives 0 for both 0 and 1.
uint32_t Log2(uint32_t v) {
    uint32_t n = 0;
    while (v > 1)
        v >>= 1, ++n;
    return n;
}

bool PowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

// Without a device this is 0, so each capability test fails and ZnClusterMaterial falls to its
// single-texture material.
uint32_t Caps() {
    return GrDeviceIsCreated() ? uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) : 0;
}

bool Has(uint32_t caps, uint32_t bits) {
    return (caps & bits) == bits;
}

// The cluster array wraps around: blocks whose distance is a multiple of the array's width or
// height share one entry. The second modulo brings negative remainders back into range: with 8
// blocks across, x = -1 gives cx = -1, then (-1 + 8) % 8 = 7. The level must be at least 4 cells
// each way, as both counts are divisors.
uint32_t ClusterIndex(const IZones::CLevelGrid& grid, int32_t x, int32_t y) {
    const IZones::Level& level = grid.m_levels[0];
    uint32_t across = level.dimX / 4, down = level.dimY / 4;
    int32_t cx = x >> 2, cy = y >> 2;
    uint32_t i = uint32_t(((cx % int32_t(across)) + int32_t(across)) % int32_t(across));
    uint32_t j = uint32_t(((cy % int32_t(down)) + int32_t(down)) % int32_t(down));
    return j * across + i;
}

// An opaque white DXT3 texture.
HandleRec* WhiteTexture(Coord2u size) {
    // Only the top level is filled; the mip levels are left to the creation flag. A DXT3 block
    // covers 4 × 4 pixels in 16 bytes, alpha first, so 32 × 16 pixels take 8 × 4 = 32 blocks, or
    // 512 bytes.
    void** bits = GrImageAlloc(GR_FORMAT_DXT3, size, 1, nullptr);
    uint32_t blocks = std::max(1u, size.x / 4) * std::max(1u, size.y / 4);
    auto* block = static_cast<uint8_t*>(bits[0]);
    for (uint32_t b = 0; b < blocks; ++b, block += 16) {
        std::memset(block, 0xFF, 8);                           // alpha 15 everywhere
        const uint8_t colour[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // white, indices 0
        std::memcpy(block + 8, colour, 8);
    }
    // The image memory goes to the texture with the ownership flag, so it must not be freed here.
    return GrTextureCreate(bits, GR_FORMAT_DXT3, size, 1, GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FORCE_MIP_LEVELS);
}

// The quad of a sprite file that yields no geometry: 32 wide, 32 high, standing on its origin.
HandleRec* DefaultQuad() {
    // The member order has to match the vertex format given below: position, normal, then one pair
    // of texture coordinates.
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    // Negative z is up: the bottom corners at z = 0 carry v = 1 and the top corners at z = -32
    // carry v = 0.
    const Vertex vertices[4] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                                {-16, 0, -32, 0, 0, -1, 0, 0},
                                {16, 0, 0, 0, 0, -1, 1, 1},
                                {16, 0, -32, 0, 0, -1, 1, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1), vertices, 6, indices, 0);
}

// Kind 1 makes a vertex program and kind 0 a pixel program. The caller closes the returned handle.
HandleRec* Program(uint32_t kind, uint32_t id) {
    ZnShaderBlob blob = ZnShaderGet(id);
    uint32_t count;
    const char* const* names = ZnShaderGetConstants(id, &count);
    return GrMaterialProgramCreate(kind, blob.size, blob.data, count, names);
}

void SetConstant(const char* name, float a, float b, float c, float d) {
    const float value[4] = {a, b, c, d};
    GrDeviceSetConstant(nullptr, GrMatConstRegister(name), value);
}

// The cluster's material, setting or clearing its multitextured flag.
HandleRec* ZnClusterMaterial(CZones* zones, IZones::Cluster* cluster, HandleRec* light, bool flagged) {
    // Tries three materials in turn: a prebuilt one for devices with the light bits but no program
    // bit, a program pair, and last a single pass with the atlas alone. The first two need a light
    // texture and set the multitextured flag, which tells whether ZnClusterTexTransform may be
    // called. The caller owns the returned material.
    IZones::CLevelGrid& grid = zones->grid;
    uint32_t caps = Caps();
    HandleRec* const textures[2] = {grid.m_atlas, light};
    if (!(caps & CAP_PROGRAMS) && Has(caps, CAP_LIGHT) && light) {
        cluster->flags |= IZones::CLUSTER_FLAG_MULTITEXTURED | (flagged ? IZones::CLUSTER_FLAG_VARIANT : 0);
        // This bit of the grid picks between the two builds of a material and has nothing to do
        // with CLUSTER_FLAG_VARIANT, which follows the flagged argument.
        bool variant = grid.m_flags & 0x20;
        uint32_t id = flagged ? (variant ? ZN_SHADER_CLUSTER_FLAGGED_MAT1 : ZN_SHADER_CLUSTER_FLAGGED_MAT0)
                              : (variant ? ZN_SHADER_CLUSTER_MAT1 : ZN_SHADER_CLUSTER_MAT0);
        ZnShaderBlob blob = ZnShaderGet(id);
        const uint32_t transform = 0;
        return GrMaterialCreateFromData(blob.size, blob.data, 2, textures, 1, &transform, 0);
    }
    // Bit 0 of m_materialMode means the program material is still to be validated, bit 1 that it
    // passed. Starting from 1, the mode becomes 2 after a success and 0 after a failure, and at 0
    // this branch is no longer entered.
    if (grid.m_materialMode && light && Has(caps, CAP_LIGHT)) {
        // Our renderer draws every program pass with a pixel program: plain sprites get
        // their own.
        bool pixelFlagged = flagged && (caps & CAP_PIXEL);
        HandleRec* vertex = Program(1, ZN_SHADER_CLUSTER_VS);
        HandleRec* pixel = Program(0, pixelFlagged ? ZN_SHADER_CLUSTER_FLAGGED_PS : ZN_SHADER_CLUSTER_PS);
        const uint32_t textureCount = 2, texFlags[2] = {0, 0}, frameBlend = 0;
        // The atlas reads the quads' own coordinate set 0 without a transform; the light texture
        // has no set and uses transform 0 instead.
        const int32_t sets[2] = {0, -1}, transforms[2] = {-1, 0};
        HandleRec* material = GrMaterialCreateProgram(1, &pixel, &vertex, &textureCount, textures, texFlags, sets,
                                                      transforms, &frameBlend, PROGRAM_MATERIAL_FLAGS, SORT_ORDER);
        // These references are dropped before validation, so both outcomes below have only the
        // material to deal with.
        HandleClose(vertex);
        HandleClose(pixel);
        bool usable = true;
        // Validation runs for the first program material only; later clusters rely on the recorded
        // result. The shader constants are likewise written once, on success.
        if (grid.m_materialMode & 1) {
            grid.m_materialMode &= ~1u;
            if (GrDeviceValidateMaterial(nullptr, material)) {
                grid.m_materialMode |= 2;
                SetConstant("znConst1", 6.2831854820251465f, -3.1415927410125732f, 1.0f, -0.5f);
                SetConstant("znConst2", -2.5239850742764247e-07f, 2.476090048730839e-05f, -0.001388839678838849f,
                            0.04166664183139801f);
                SetConstant("znConst3", 0.15915493667125702f, 0.25f, 0.0010000000474974513f, 0.0f);
                // Starts the sway constant at zero; ZnClusterAdvancePhase fills it from then on.
                SetConstant("znAfs", 0.0f, 0.0f, 0.0f, 0.0f);
            } else {
                // After a failure control drops to the single-texture material below, so the
                // cluster is still drawn, only without the light texture.
                HandleClose(material);
                grid.m_materialMode &= ~2u;
                usable = false;
            }
        }
        if (usable) {
            cluster->flags |= IZones::CLUSTER_FLAG_MULTITEXTURED | (pixelFlagged ? IZones::CLUSTER_FLAG_VARIANT : 0);
            return material;
        }
    }
    // The cast is needed because ~ widens the flag to int.
    cluster->flags &= uint8_t(~IZones::CLUSTER_FLAG_MULTITEXTURED);
    const uint32_t bufferOp = 0, stages = 1, inputs = 3, colorOp = 7, alphaOp = 18, texFlags = 0;
    const int32_t set = 0, transform = -1;
    HandleRec* atlas = grid.m_atlas;
    return GrMaterialCreatePasses(1, &bufferOp, &stages, 1, &inputs, &atlas, &colorOp, &alphaOp, &texFlags, &set,
                                  &transform, FIXED_MATERIAL_FLAGS, SORT_ORDER);
}

// Level-0 sprite file names of the definitions some zone uses, distinct without case.
std::vector<const char16_t*> CollectNames(CZones* zones) {
    // The names are borrowed pointers into the definitions' layers, so the result is good only
    // while those definitions stay unchanged. They keep the order in which they are first met.
    std::vector<const char16_t*> names;
    for (const IZones::Def* def : zones->defs.m_defArray) {
        // Definitions with no references are passed over, so their sprites take no room in the
        // atlas.
        if (!def || !def->refCount)
            continue;
        for (const IZones::Layer& layer : def->layers) {
            if (layer.level != 0)
                continue;
            for (uint32_t v = 0; v < layer.variantCount; ++v) {
                const char16_t* name = layer.names[v];
                // The lengths must be compared first, because StrCmpI looks at only the given
                // number of characters: "fern" would otherwise match "fern2".
                bool seen = std::any_of(names.begin(), names.end(), [&](const char16_t* n) {
                    uint32_t length = StrLen(name);
                    return StrLen(n) == length && !StrCmpI(n, name, length);
                });
                if (!seen)
                    names.push_back(name);
            }
        }
    }
    return names;
}

}  // namespace

// A 64 × 32 sprite has 2^11 pixels, giving class 11 - 6 = 5, and ClassSize(5) is 64 × 32 again.
// Accepted sizes are powers of two from 8 to 512, either square or twice as wide as high. Others
// return 0, which is also the class of 8 × 8, so the result alone does not tell them apart.
uint32_t ZnAtlasClass(Coord2u size) {
    uint32_t w = size.x, h = size.y;
    if (w < 8 || w > 512 || h < 8 || h > 512 || h > w || w > 2 * h || !PowerOfTwo(w) || !PowerOfTwo(h))
        return 0;
    return Log2(w * h) - 6;
}

// Works in two sweeps: upwards to count how many blocks of each class are needed, then downwards
// from one atlas block, halving blocks and handing out the leftover ones to textures. Since each
// block is exactly two of the next smaller class, places are aligned and cannot overlap.
void ZnAtlasPack(uint32_t count, const Coord2u* sizes, Coord2u* places, Coord2u* atlasSize) {
    std::vector<uint32_t> cls(count);
    uint32_t n[CLASSES] = {};
    for (uint32_t i = 0; i < count; ++i)
        ++n[cls[i] = ZnAtlasClass(sizes[i])];
    uint32_t textures[CLASSES];
    std::copy(n, n + CLASSES, textures);
    // n[c] turns from a count of textures into a count of blocks: the class's own textures plus
    // one block for each pair, or odd single, of the class below. Three 8 × 8 and one 16 × 8 give
    // n[0] = 3, n[1] = 1 + 2 = 3, n[2] = 2 and n[3] = 1.
    for (uint32_t c = 1; c < CLASSES; ++c)
        n[c] += (n[c - 1] + 1) / 2;
    // The places are cleared before the early exits, so they are defined even when nothing is
    // packed.
    for (uint32_t i = 0; i < count; ++i)
        places[i] = {0, 0};
    if (!count) {
        *atlasSize = {0, 0};
        return;
    }
    // More than one block of the top class means one 2048 × 2048 atlas is not enough. Sixteen 512
    // × 512 sprites still fit, counting 16, 8, 4, 2, 1; seventeen count 17, 9, 5, 3, 2 and end
    // here with each place at the origin.
    if (n[CLASSES - 1] > 1) {
        LogMsg(LOG_TYPE_ERROR, u"Maximum groundcover texture budget exceeded");
        *atlasSize = {2048, 2048};
        return;
    }
    // Goes down while a single smaller block still holds everything. In the example with n = 3, 3,
    // 2, 1 it stops at class 3, an atlas of 32 × 16.
    uint32_t top = CLASSES - 1;
    while (top > 0 && n[top - 1] == 1)
        --top;
    *atlasSize = ClassSize(top);
    // Textures by class, largest first, ties by the higher index first.
    std::vector<uint32_t> order(count);
    // The indices start in descending order, and the sort has to be stable to keep them so within
    // a class.
    for (uint32_t i = 0; i < count; ++i)
        order[i] = count - 1 - i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return cls[a] > cls[b]; });
    uint32_t next[CLASSES] = {};  // the next texture of each class in that order
    uint32_t first = 0;
    // Larger classes come first in order, so each class starts after the textures of all larger
    // ones.
    for (uint32_t c = CLASSES; c-- > 0;) {
        next[c] = first;
        first += textures[c];
    }
    std::vector<Coord2u> blocks{{0, 0}}, children;
    // The index is unsigned, so the loop leaves by the break at class 0 before it could wrap.
    for (uint32_t c = top;; --c) {
        // The first blocks of a class are split for the class below; those after them, exactly as
        // many as the class has textures, receive one texture each.
        uint32_t parents = c ? (n[c - 1] + 1) / 2 : 0;
        children.clear();
        for (uint32_t b = 0; b < n[c]; ++b) {
            Coord2u at = blocks[b];
            if (b < parents) {
                children.push_back(at);
                // With an odd number of children the second half of the last split block stays
                // empty.
                if (children.size() < n[c - 1]) {
                    Coord2u size = ClassSize(c);
                    // Odd classes are twice as wide as high and split into left and right halves,
                    // even ones are square and split into upper and lower. In the running example
                    // the 32 × 16 atlas splits at x = 16, the 16 × 8 texture lands at (16, 0), and
                    // the 8 × 8 ones at (0, 0), (8, 0) and (0, 8).
                    children.push_back(c & 1 ? Coord2u{at.x + size.x / 2, at.y} : Coord2u{at.x, at.y + size.y / 2});
                }
            } else {
                places[order[next[c]++]] = at;
            }
        }
        if (!c)
            break;
        blocks.swap(children);
    }
}

// Fills m_atlas and m_slots, which ZnClusterBuild reads later. Both are overwritten without
// closing what they held, so ZnClusterReleaseAll has to come before a repeated setup. With no
// names in use the grid is left untouched.
void ZnClusterSetupAtlas(CZones* zones) {
    IZones::CLevelGrid& grid = zones->grid;
    std::vector<const char16_t*> names = CollectNames(zones);
    if (names.empty())
        return;
    uint32_t count = uint32_t(names.size());
    std::vector<const IZones::TextureInfo*> info(count);
    for (uint32_t k = 0; k < count; ++k)
        info[k] = ZnTextureFind(zones, names[k]);
    // Twice the count leaves room for one loaded and one fallback texture per name.
    std::vector<HandleRec*> geosets(count), textures(2 * count);
    std::vector<uint32_t> texIndex(count), flags(count);
    uint32_t texCount = 0;
    ZnGetOps()->spriteLoad(count, names.data(), geosets.data(), texIndex.data(), textures.data(), flags.data(),
                           &texCount);
    auto nameSize = [&](uint32_t k) {
        return info[k] ? Coord2u{info[k]->width, info[k]->height} : Coord2u{8, 8};
    };
    // A name without geometry gets the default quad with a white texture of its own, appended
    // after the loaded ones, so the steps below need no special case.
    for (uint32_t k = 0; k < count; ++k) {
        if (geosets[k])
            continue;
        geosets[k] = DefaultQuad();
        textures[texCount] = WhiteTexture(nameSize(k));
        texIndex[k] = texCount++;
        flags[k] = 0;
    }
    // A texture that no name refers to keeps the 8 × 8 default. One shared by several names takes
    // the size of the last of them.
    std::vector<Coord2u> sizes(texCount, Coord2u{8, 8}), places(texCount);
    for (uint32_t k = 0; k < count; ++k) {
        ASSERTMSG(texIndex[k] < texCount, "texIndex[index] < texCount");
        sizes[texIndex[k]] = nameSize(k);
    }
    Coord2u atlasSize;
    ZnAtlasPack(texCount, sizes.data(), places.data(), &atlasSize);
    grid.m_atlas = GrTextureCreateEmpty(GR_FORMAT_DXT3, atlasSize, 0, 0x40);
    for (uint32_t t = 0; t < texCount; ++t) {
        const uint32_t at[2] = {places[t].x, places[t].y};
        // A null texture keeps its reserved place, but nothing is copied there.
        if (textures[t])
            GrTextureBltWhole(grid.m_atlas, at, textures[t], 0);
    }
    // The table reaches up to the highest slot number in use and has at least one entry.
    uint32_t slots = 1;
    for (uint32_t k = 0; k < count; ++k)
        slots = std::max(slots, info[k] ? info[k]->slot + 1 : 0);
    grid.m_slots.assign(slots, IZones::SpriteSlot{});
    float W = float(atlasSize.x), H = float(atlasSize.y);
    for (uint32_t k = 0; k < count; ++k) {
        // A name missing from the texture table has no slot to hold its geometry, so the handle is
        // closed here.
        if (!info[k]) {
            HandleClose(geosets[k]);
            continue;
        }
        IZones::SpriteSlot& slot = grid.m_slots[info[k]->slot];
        // If two names lead to the same slot, the later one stays and the earlier geometry is
        // closed.
        HandleCloseSafe(slot.geoset);
        Coord2u size = nameSize(k), place = places[texIndex[k]];
        slot.geoset = geosets[k];
        // Each row maps a quad's 0 to 1 coordinates into its part of the atlas. A 64 × 32 sprite
        // at (128, 0) in a 512 × 256 atlas gets xTex = {0.125, 0, 0.25}, so u = 1 lands at 0.375,
        // which is pixel 192.
        slot.xTex[0] = float(size.x) / W, slot.xTex[1] = 0.0f, slot.xTex[2] = float(place.x) / W;
        slot.yTex[0] = 0.0f, slot.yTex[1] = float(size.y) / H, slot.yTex[2] = float(place.y) / H;
        slot.flags = flags[k];
    }
    for (uint32_t t = 0; t < texCount; ++t)
        HandleCloseSafe(textures[t]);
}

// The entry returned may still describe another block that wraps to the same index; x0 and y0 tell
// which block was built there last.
IZones::Cluster* ZnClusterAt(CZones* zones, int32_t x, int32_t y) {
    IZones::CLevelGrid& grid = zones->grid;
    if (grid.m_clusters.empty())
        return nullptr;
    return &grid.m_clusters[ClusterIndex(grid, x, y)];
}

void ZnClusterRelease(CZones* zones, int32_t x, int32_t y) {
    IZones::Cluster* cluster = ZnClusterAt(zones, x, y);
    if (!cluster || !cluster->model)
        return;
    HandleClose(cluster->model);
    cluster->model = nullptr;
    cluster->alpha = 0;
}

// Expects the low corner cell of a block. The cluster ends up without a model if no prop has a
// usable sprite or the model cannot be created; otherwise it starts fully opaque.
void ZnClusterBuild(CZones* zones, int32_t x0, int32_t y0) {
    IZones::CLevelGrid& grid = zones->grid;
    IZones::Cluster* cluster = ZnClusterAt(zones, x0, y0);
    if (!cluster)
        return;
    // The entry may hold the model of a different block sharing its index, so it is released
    // before anything is overwritten.
    ZnClusterRelease(zones, x0, y0);
    cluster->x0 = x0;
    cluster->y0 = y0;
    cluster->flags = 0;
    static std::vector<const IZones::Prop*> s_gathered;  // shared scratch of the map thread
    s_gathered.clear();
    float zSum = 0.0f;
    for (int32_t y = y0; y < y0 + 4; ++y)
        for (int32_t x = x0; x < x0 + 4; ++x) {
            uint32_t n, mask;
            const IZones::Prop* props = ZnLevelGetCell(zones, 0, x, y, &n, &mask);
            for (uint32_t i = 0; i < n; ++i) {
                zSum += props[i].position.z;
                uintptr_t slot = props[i].handle;
                // The prop's handle serves as an index into m_slots, and 0 counts as no sprite.
                // Numbers past the table and slots without geometry are skipped, so the loops
                // below can use the slot directly.
                if (slot && slot < grid.m_slots.size() && grid.m_slots[slot].geoset)
                    s_gathered.push_back(&props[i]);
            }
        }
    if (s_gathered.empty())
        return;
    const IZones::Level& level = grid.m_levels[0];
    // The centre of the block lies two cells of 96 from its corner, hence 192; x0 = 8 gives 960.
    // ZnClusterFade measures from this point.
    cluster->x = float(x0) * kCell + 192.0f;
    cluster->y = float(y0) * kCell + 192.0f;
    cluster->z = zSum / float(s_gathered.size());
    // Light blocks are 32 cells wide, 32 × 96 = 3072 units, counted from the map's left and top
    // edges. The values are the negated low corner of the block: with mapRect[0] = -64 and x0 =
    // -20, 44 rounds down to 32, the edge is cell -32, and lightX is 3072.
    cluster->lightX = -kCell * float(level.mapRect[0] + ((x0 - level.mapRect[0]) & ~31));
    cluster->lightY = -kCell * float(level.mapRect[3] - ((level.mapRect[3] - (y0 + 4)) & ~31) - 32);
    size_t n = s_gathered.size();
    std::vector<HandleRec*> geosets(n);
    std::vector<std::array<float, 4>> xw(n), yw(n), zw(n);
    std::vector<std::array<float, 3>> xt(n), yt(n);
    uint32_t flags = 0;
    for (size_t i = 0; i < n; ++i) {
        const IZones::Prop& p = *s_gathered[i];
        const IZones::SpriteSlot& slot = grid.m_slots[p.handle];
        const Coord3f& f = p.forward;
        const Coord3f& u = p.up;
        Coord3f c = MathVec3Cross(f, u);
        // Each row holds three rotation terms and the prop's position as the offset. A prop facing
        // (0, 1, 0) with up (0, 0, -1) has the cross product (-1, 0, 0), and the sign changes turn
        // its rows into the identity.
        xw[i] = {-c.x, c.y, -c.z, p.position.x};
        yw[i] = {-f.x, f.y, -f.z, p.position.y};
        zw[i] = {-u.x, u.y, -u.z, p.position.z};
        xt[i] = {slot.xTex[0], slot.xTex[1], slot.xTex[2]};
        yt[i] = {slot.yTex[0], slot.yTex[1], slot.yTex[2]};
        geosets[i] = slot.geoset;
        // The whole cluster shares one material, so a single flagged sprite makes all of it use
        // the flagged variant.
        flags |= slot.flags;
    }
    HandleRec* light = nullptr;
    CTerrain* terrain = zones->zones.m_terrain;
    // Rows are counted from the top edge of the map. A block left of or above the map gives a
    // negative offset that becomes huge as unsigned, so the one comparison below rejects both
    // sides and light stays null.
    uint32_t tx = uint32_t(x0 - level.mapRect[0]), ty = uint32_t(level.mapRect[3] - (y0 + 4));
    if (terrain && tx < terrain->dims.x && ty < terrain->dims.y)
        light = TrnGetLightTexture(terrain, {tx, ty}, nullptr);
    bool flagged = flags & 1;
    HandleRec* material = ZnClusterMaterial(zones, cluster, light, flagged);
    HandleCloseSafe(light);
    // The casts rely on the arrays lying back to back in their vectors, four or three floats per
    // row.
    cluster->model = GrModelCreateTransformed(
        uint32_t(n), geosets.data(), material, reinterpret_cast<const float(*)[4]>(xw.data()),
        reinterpret_cast<const float(*)[4]>(yw.data()), reinterpret_cast<const float(*)[4]>(zw.data()),
        reinterpret_cast<const float(*)[3]>(xt.data()), reinterpret_cast<const float(*)[3]>(yt.data()),
        flagged ? FLAGGED_TEX_COORD_OPS : 0);
    HandleClose(material);
    if (!cluster->model)
        return;
    // The stored alpha and the model's colour must agree, since ZnClusterFade skips the update
    // when its result equals the stored value.
    cluster->alpha = 255;
    GrModelSetSubmodelColor(cluster->model, 0, 0xFFFFFFFF);
    // The rows above already place the quads in world units, so the model itself gets an identity
    // transform.
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(cluster->model, 0);
    GrModelSetLayer(cluster->model, MODEL_LAYER);
}

// The cluster array keeps its size, so ZnClusterAt still finds entries, but the slot table is
// emptied: ZnClusterBuild gathers nothing until ZnClusterSetupAtlas has run again.
void ZnClusterReleaseAll(CZones* zones) {
    IZones::CLevelGrid& grid = zones->grid;
    for (IZones::Cluster& cluster : grid.m_clusters)
        if (cluster.model) {
            HandleClose(cluster.model);
            cluster.model = nullptr;
        }
    for (IZones::SpriteSlot& slot : grid.m_slots)
        HandleCloseSafe(slot.geoset);
    grid.m_slots.clear();
    HandleCloseSafe(grid.m_atlas);
    grid.m_atlas = nullptr;
    grid.m_visibleClusters[0].clear();
    grid.m_visibleClusters[1].clear();
    grid.m_propsInvalid = true;
}

// Needs a cluster that has a model. Alpha is full up to F, falls linearly over the last 768 units
// and is zero past R. Only horizontal distance counts.
void ZnClusterFade(CZones* zones, IZones::Cluster* cluster) {
    const IZones::CLevelGrid& grid = zones->grid;
    uint32_t d = grid.m_detail;
    // A detail of 1 gives (1 × 1920 / 96 + 3) × 96 = 2208, with the fade starting at 1440. At 1632
    // units alpha is 255 × (1 - 192 / 768), rounded to 191.
    float R = float((d * (d < 2 ? 1920u : 3840u) / 96 + 3) * 96);
    // With detail 0, R is 288 and F is -480. F squared is then larger than R squared, so alpha
    // goes straight from 255 to 0 at R.
    float F = R - 768.0f;
    float dx = cluster->x - grid.m_camera.x, dy = cluster->y - grid.m_camera.y;
    // Squared distances settle the two outer cases, leaving the square root to clusters inside the
    // fading band.
    float d2 = dx * dx + dy * dy;
    uint8_t alpha;
    if (d2 > R * R)
        alpha = 0;
    else if (d2 <= F * F)
        alpha = 255;
    else
        alpha = uint8_t(MathRoundToUnsigned(255.0f * std::max(0.0f, 1.0f - (std::sqrt(d2) - F) / 768.0f)));
    if (alpha == cluster->alpha)
        return;
    cluster->alpha = alpha;
    // Alpha sits in the top byte over white, so 191 becomes 0xBFFFFFFF.
    GrModelSetSubmodelColor(cluster->model, 0, uint32_t(alpha) << 24 | 0xFFFFFF);
}

// Call it again whenever the view changes, because the inverse of the current view is part of the
// result.
void ZnClusterTexTransform(CZones*, IZones::Cluster* cluster) {
    ASSERTMSG(cluster->flags & IZones::CLUSTER_FLAG_MULTITEXTURED, "cluster->flags & CLUSTER_FLAG_MULTITEXTURED");
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    // The steps are written outermost first: a position goes from view space back to the world, is
    // shifted by the light block's corner, and is then scaled to 0 to 1. The y scale is negative
    // with an offset of 1 because v runs downwards: 2304 units above the block's low edge gives 1
    // - 0.75 = 0.25.
    const float scale[3] = {1.0f / kLightBlock, -1.0f / kLightBlock, 1.0f}, offset[3] = {0.0f, 1.0f, 0.0f};
    GrTransScaleTranslate(GR_TRANSFORM_TEXTURE, scale, offset);
    const float translate[3] = {cluster->lightX, cluster->lightY, 0.0f};
    GrTransTranslate(GR_TRANSFORM_TEXTURE, translate);
    GrTransMultiplyInverseView(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(cluster->model, 0);
}

void ZnClusterAdvancePhase(CZones* zones, float elapsed, float rate) {
    IZones::CLevelGrid& grid = zones->grid;
    // The remainder keeps the phase within one turn, so it does not lose precision as time passes.
    // It moves on even without a device, and takes a negative sign if the sum is negative.
    grid.m_swayPhase = std::fmod(grid.m_swayPhase + elapsed * rate, kTwoPi);
    if (!GrDeviceIsCreated())
        return;
    // A negative index means the register has not been looked up yet; the lookup is done once and
    // kept.
    if (grid.m_afsIndex < 0)
        grid.m_afsIndex = int32_t(GrMatConstRegister("znAfs"));
    const float value[4] = {16.0f, 0.2f, 0.0f, grid.m_swayPhase};
    GrDeviceSetConstant(nullptr, uint32_t(grid.m_afsIndex), value);
}
