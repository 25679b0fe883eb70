/*
 * Expands packed terrain data into flat records and builds a terrain from such records.
 * TrnDataBloat and TrnDataImport each pass one context through a fixed list of handlers, which
 * read at its position, move it on and stop the run by returning false. A flat record is a tag
 * byte, a 32-bit length and the body, so the output of one list is the input of the other and both
 * must keep the same order. Later handlers lean on earlier ones: the header gives the dimensions,
 * the heights feed the intensity, and the priorities come before the kinds.
 */
#include "Engine/Map/Terrain/TrnData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnBits.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

namespace {

// Assembled byte by byte, so the data may lie at any alignment and is little-endian on every host.
uint32_t GetU16(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8;
}

uint32_t GetU32(const uint8_t* at) {
    return GetU16(at) | GetU16(at + 2) << 16;
}

float GetF32(const uint8_t* at) {
    uint32_t bits = GetU32(at);
    float value;
    // Copies the bit pattern; a pointer cast would break the aliasing rules.
    std::memcpy(&value, &bits, 4);
    return value;
}

void PutU8(TArray<uint8_t>* out, uint8_t value) {
    out->Append(value);
}

void PutU16(TArray<uint8_t>* out, uint32_t value) {
    uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    out->AppendRun(b, 2);
}

void PutU32(TArray<uint8_t>* out, uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    out->AppendRun(b, 4);
}

void PutF32(TArray<uint8_t>* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

// Takes an offset and not a pointer, because the array may move as it grows between BeginRecord
// and the patch.
void PatchU32(TArray<uint8_t>* out, uint32_t at, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i)
        (*out)[at + i] = uint8_t(value >> (8 * i));
}

// A Bloated record's header; returns the length's offset for patching.
uint32_t BeginRecord(TArray<uint8_t>* out, uint8_t tag, uint32_t length) {
    PutU8(out, tag);
    uint32_t at = out->Count();
    PutU32(out, length);
    return at;
}

// dims must be whole chunks, at most 4096 on a side, and cover the map rectangle exactly,
// or later queries would index the heights by a rectangle that does not fit.
bool DimsFit(uint32_t x, uint32_t y, const float mapRect[4]) {
    return x && y && x % CHUNK_SIZE == 0 && y % CHUNK_SIZE == 0 && x <= TRN_MAX_DIM && y <= TRN_MAX_DIM &&
           float(x) * XY_DIST == mapRect[2] - mapRect[0] && float(y) * XY_DIST == mapRect[3] - mapRect[1];
}

// Runs the handlers in order, each as a progress sub-task of its weight.
template <class Context, size_t N>
bool RunSteps(Context* context, MsProgress* progress, bool (*const (&steps)[N])(Context*), const float (&weights)[N]) {
    for (size_t i = 0; i < N; ++i) {
        ASSERTMSG(weights[i] <= 1.0f, "cost <= 1.0f");
        MsProgressBeginTask(progress, weights[i]);
        bool ok = steps[i](context);
        // The task is ended before the result is looked at, so begin and end stay paired when a
        // step fails.
        MsProgressEndTask(progress);
        if (!ok)
            return false;
    }
    return true;
}

// ---- Expansion ----

struct BloatContext {
    // The next unread byte; handlers move it only over what they have used.
    const uint8_t* at;
    const uint8_t* end;
    TArray<uint8_t>* out;
    const float* mapRect;
    Coord2u dims;
    float elevation;
    // Where the height samples start in out, valid once BloatHeights has run. An offset outlives
    // the array's moves.
    uint32_t heightsOffset;

    uint32_t Left() const { return uint32_t(end - at); }
    // Consumes the tag only on a match, so an optional record can be tried without losing the
    // place.
    bool Tag(uint8_t tag) {
        if (at == end || *at != tag)
            return false;
        ++at;
        return true;
    }
    uint32_t Tiles() const { return dims.x * dims.y; }
};

// The packed form keeps the version in one byte, the flat form in four: 5 bytes in, 8 bytes out.
bool BloatSignature(BloatContext* c) {
    if (c->Left() < 5 || GetU32(c->at) != TRN_DATA_SIGNATURE || c->at[4] != TRN_DATA_VERSION)
        return false;
    c->at += 5;
    PutU32(c->out, TRN_DATA_SIGNATURE);
    PutU32(c->out, TRN_DATA_VERSION);
    return true;
}

bool BloatHeader(BloatContext* c) {
    if (!c->Tag(TRN_TAG_HEADER) || c->Left() < 9)
        return false;
    uint32_t w = GetU32(c->at);
    // Bits 6 and 7 of the first word must read 10, and its second byte must equal the tile spacing
    // this code is built with.
    if ((w & 0xC0) != 0x80 || ((w >> 8) & 0xFF) != uint32_t(XY_DIST))
        return false;
    // The top byte holds the chunks along x less one, the byte below it those along y: a 7 stands
    // for (7 + 1) * 32 = 256 tiles.
    c->dims = {((w >> 24) + 1) * CHUNK_SIZE, (((w >> 16) & 0xFF) + 1) * CHUNK_SIZE};
    if (!DimsFit(c->dims.x, c->dims.y, c->mapRect))
        return false;
    // An angle in radians, as BloatIntensity takes its cosine and sine.
    c->elevation = float(double(c->at[4]) * 282.74334716796875 / 45720.0);
    uint32_t color = GetU16(c->at + 5);
    // Both strengths map 0 .. 255 to 0 .. 2, so 128 is just over 1.
    float ambient = float(c->at[7]) * 2.0f / 255.0f;
    float diffuse = float(c->at[8]) * 2.0f / 255.0f;
    c->at += 9;
    // The fields below take 4 + 4 + 4 + 4 + 2 + 4 + 4 = 26 bytes, and ImportHeader reads them at
    // these same offsets.
    BeginRecord(c->out, TRN_TAG_HEADER, TRN_HEADER_BYTES);
    PutU32(c->out, c->dims.x);
    PutU32(c->out, c->dims.y);
    PutF32(c->out, float(w & 0x3F) * TRN_CHUNK_DIST);
    PutF32(c->out, c->elevation);
    PutU16(c->out, color);
    PutF32(c->out, ambient);
    PutF32(c->out, diffuse);
    return true;
}

// The length can be written before decoding, since the dimensions fix it. The offset is taken
// after the record's header so that it points at the first sample.
bool BloatHeights(BloatContext* c) {
    if (!c->Tag(TRN_TAG_HEIGHTS))
        return false;
    BeginRecord(c->out, TRN_TAG_HEIGHTS, c->Tiles() * 4);
    c->heightsOffset = c->out->Count();
    return TrnHeightDecode(c->dims, &c->at, c->end, c->out);
}

bool BloatCopy(BloatContext* c, uint8_t tag, uint32_t bytes) {
    if (!c->Tag(tag) || c->Left() < bytes)
        return false;
    BeginRecord(c->out, tag, bytes);
    c->out->AppendRun(c->at, bytes);
    c->at += bytes;
    return true;
}

bool BloatTileMap(BloatContext* c) {
    return BloatCopy(c, TRN_TAG_TILE_MAP, c->Tiles());
}

// Unpacks a list stored as a count byte, a 3-bit width and count values of that width into one
// byte per value.
bool BloatList(BloatContext* c, uint8_t tag) {
    if (!c->Tag(tag) || c->Left() < 1)
        return false;
    uint32_t count = c->at[0];
    if (!count) {
        ++c->at;
        return true;
    }
    CTrnBitReader reader;
    reader.Create(c->at, c->Left());
    reader.Skip(8);
    if (reader.BitsLeft() < 3)
        return false;
    uint32_t width = reader.Read(3);
    // The 8 + 3 header bits plus the values, rounded up to bytes. Five values of 4 bits make 31
    // bits, and (20 + 18) / 8 = 4 bytes.
    uint32_t bytes = (width * count + 18) / 8;
    // A zero width cannot be read and would make every entry 0 without consuming data.
    if (!width || c->Left() < bytes)
        return false;
    // The count is repeated as the first body byte, and the import checks it against the record's
    // length.
    BeginRecord(c->out, tag, count + 1);
    PutU8(c->out, uint8_t(count));
    for (uint32_t i = 0; i < count; ++i)
        PutU8(c->out, uint8_t(reader.Read(width)));
    c->at += bytes;
    return true;
}

bool BloatPriorities(BloatContext* c) {
    return BloatList(c, TRN_TAG_PRIORITIES);
}

bool BloatKinds(BloatContext* c) {
    return BloatList(c, TRN_TAG_KINDS);
}

// Four tiles share a byte: a map of 64 × 64 tiles has 1024 bytes here.
bool BloatVariants(BloatContext* c) {
    return BloatCopy(c, TRN_TAG_VARIANTS, c->Tiles() / 4);
}

// Consumes no input: the record is computed from the heights already in the output, one byte per
// tile. An elevation of 0 gives the light direction (1, 0, 0).
bool BloatIntensity(BloatContext* c) {
    BeginRecord(c->out, TRN_TAG_INTENSITY, c->Tiles());
    Coord3f lightDir = {float(std::cos(double(c->elevation))), 0.0f, float(std::sin(double(c->elevation)))};
    // The samples are copied out before the output grows.
    TrnIntensityCompute(c->dims, lightDir, c->out->Ptr() + c->heightsOffset, c->out);
    return true;
}

// The packed shadow is optional, but a record is written from the empty store even without it,
// because ImportShadow requires one.
bool BloatShadow(BloatContext* c) {
    CTrnShadowStore store;
    TrnShadowStoreCreate(&store, {c->dims.x / CHUNK_SIZE, c->dims.y / CHUNK_SIZE});
    bool ok = true;
    if (c->Tag(TRN_TAG_SHADOW))
        ok = TrnShadowRead(&store, &c->at, c->end);
    if (ok) {
        // The size is known only after writing, so the length starts at 0 and is patched.
        uint32_t length = BeginRecord(c->out, TRN_TAG_SHADOW, 0);
        uint32_t start = c->out->Count();
        TrnShadowWrite(&store, c->out);
        PatchU32(c->out, length, c->out->Count() - start);
    }
    TrnShadowStoreDestroy(&store);
    return ok;
}

// This optional record has the same tag as the variants and is told apart by its place alone,
// after the shadow. Any other tag is left for BloatEnd to judge.
bool BloatShine(BloatContext* c) {
    if (c->at == c->end || *c->at != TRN_TAG_VARIANTS)
        return true;
    return BloatCopy(c, TRN_TAG_VARIANTS, TRN_SHINE_BYTES);
}

// Whatever follows the end tag is not looked at.
bool BloatEnd(BloatContext* c) {
    if (!c->Tag(TRN_TAG_END))
        return false;
    BeginRecord(c->out, TRN_TAG_END, 0);
    return true;
}

// ---- Import ----

struct ImportContext {
    const uint8_t* at;
    const uint8_t* end;
    const float* mapRect;
    uint32_t flags;
    // Null until ImportHeader makes it; Tiles() and all the handlers after the header need it.
    CTerrain* terrain;
    const uint8_t* body;  // the current record's body
    uint32_t length;

    // Reads a record's tag and length; its body must lie inside the data.
    bool Record(uint8_t tag) {
        if (end - at < 5 || at[0] != tag)
            return false;
        uint32_t n = GetU32(at + 1);
        // Compares the length with what is left instead of adding it to the position, so a huge
        // length cannot wrap past the check.
        if (uint64_t(end - at - 5) < n)
            return false;
        body = at + 5;
        length = n;
        // Moves past the whole body at once; handlers read from body and need not consume it all.
        at = body + n;
        return true;
    }
    // A record whose body has exactly the size its handler consumes.
    bool Fixed(uint8_t tag, uint64_t bytes) { return Record(tag) && length == bytes; }
    uint32_t Tiles() const { return terrain->dims.x * terrain->dims.y; }
};

bool ImportSignature(ImportContext* c) {
    if (c->end - c->at < 8 || GetU32(c->at) != TRN_DATA_SIGNATURE || GetU32(c->at + 4) != TRN_DATA_VERSION)
        return false;
    c->at += 8;
    return true;
}

bool ImportHeader(ImportContext* c) {
    if (!c->Fixed(TRN_TAG_HEADER, TRN_HEADER_BYTES))
        return false;
    const uint8_t* b = c->body;
    uint32_t x = GetU32(b), y = GetU32(b + 4);
    float view = GetF32(b + 8), elevation = GetF32(b + 12);
    uint32_t color = GetU16(b + 16);
    float ambient = GetF32(b + 18), diffuse = GetF32(b + 22);
    // The product is taken in 64 bits so that it cannot wrap. The negated comparisons also refuse
    // NaN, which a plain view < 0 would let through.
    if (uint64_t{x} * y > TRN_MAX_TILES || x % CHUNK_SIZE || y % CHUNK_SIZE || !(view >= 0.0f) ||
        !(elevation >= 0.0f && elevation <= TRN_MAX_SUN_ELEVATION))
        return false;
    if (!DimsFit(x, y, c->mapRect))
        return false;
    // All checks come before this, so a refused header leaves no terrain behind. From here on a
    // failing step leaves it to TrnDataImport to destroy.
    c->terrain = TrnNewTerrain({x, y}, c->mapRect, c->flags);
    CTrnTex* tex = &c->terrain->tex;
    TrnSetViewDistance(c->terrain, view);
    // With the constant as first argument, std::max also turns a NaN into 0.01.
    TrnTexSetAmbient(tex, c->terrain, std::max(0.01f, ambient));
    TrnTexSetSunElevation(tex, c->terrain, elevation);
    TrnTexSetShadowColor(tex, c->terrain, uint16_t(color));
    TrnTexSetDiffuse(tex, c->terrain, std::max(0.01f, diffuse));
    return true;
}

bool ImportHeights(ImportContext* c) {
    if (!c->Fixed(TRN_TAG_HEIGHTS, uint64_t{c->Tiles()} * 4) ||
        !MapTileGridFill(&c->terrain->mapMgr.heightMap, c->body, c->length))
        return false;
    // The ranges depend on the heights, so they are computed for all chunks once the grid is
    // filled.
    TrnMapComputeRanges(c->terrain, {0, 0, c->terrain->chunkDims.x, c->terrain->chunkDims.y});
    return true;
}

// The tile types are not checked here, as their number arrives only with the priorities.
bool ImportTileMap(ImportContext* c) {
    return c->Fixed(TRN_TAG_TILE_MAP, c->Tiles()) && MapTileGridFill(&c->terrain->mapMgr.tileMap, c->body, c->length);
}

bool ImportPriorities(ImportContext* c) {
    if (!c->Record(TRN_TAG_PRIORITIES) || c->length < 1 || c->length != uint32_t(c->body[0]) + 1)
        return false;
    uint32_t count = c->body[0];
    // Tile bytes index the tile tables, and blending keeps one bit per tile type.
    if (count > TRN_MAX_TILE_TYPES)
        return false;
    // The bounds are inclusive because the grid also holds the far edge at dims.x and dims.y. With
    // 3 types, a single tile byte of 3 fails the import.
    const MapTileGrid& tiles = c->terrain->mapMgr.tileMap;
    for (uint32_t y = 0; y <= tiles.dims.y; ++y)
        for (uint32_t x = 0; x <= tiles.dims.x; ++x)
            if (*tiles.At(x, y) >= count)
                return false;
    TrnMapSetTilePriorities(&c->terrain->mapMgr, count, c->body + 1);
    return true;
}

// Must follow ImportPriorities, which hands over the number of tile types compared here. Surplus
// kinds are accepted.
bool ImportKinds(ImportContext* c) {
    if (!c->Record(TRN_TAG_KINDS) || c->length < 1 || c->length != uint32_t(c->body[0]) + 1)
        return false;
    uint32_t count = c->body[0];
    // Every tile type needs its kind.
    if (count < c->terrain->mapMgr.GetTileCount())
        return false;
    // The count comes from one byte, so 255 entries always suffice.
    uint32_t kinds[255];
    for (uint32_t i = 0; i < count; ++i)
        kinds[i] = c->body[1 + i] & 0x7F;
    TrnMapSetTileKinds(&c->terrain->mapMgr, count, kinds);
    return true;
}

bool ImportVariants(ImportContext* c) {
    if (!c->Fixed(TRN_TAG_VARIANTS, c->Tiles() / 4))
        return false;
    const uint8_t* position = c->body;
    return TrnMapReadVariants(&c->terrain->mapMgr, &position, c->body + c->length);
}

bool ImportIntensity(ImportContext* c) {
    return c->Fixed(TRN_TAG_INTENSITY, c->Tiles()) &&
           MapTileGridFill(&c->terrain->mapMgr.intensityMap, c->body, c->length);
}

// TrnShadowRead serves the packed data and this record alike, so what TrnShadowWrite puts out must
// stay readable by it. The record itself is mandatory.
bool ImportShadow(ImportContext* c) {
    if (!c->Record(TRN_TAG_SHADOW))
        return false;
    const uint8_t* position = c->body;
    return TrnShadowRead(&c->terrain->mapMgr.shadowStore, &position, c->body + c->length);
}

bool ImportShine(ImportContext* c) {
    if (c->at == c->end || *c->at != TRN_TAG_VARIANTS)
        return true;
    if (!c->Fixed(TRN_TAG_VARIANTS, TRN_SHINE_BYTES))
        return false;
    const uint8_t* b = c->body;
    // The body's order differs from the argument order: strength at 13, scale at 9, nScale at 1
    // and height at 5, while byte 0 is not read. The name is not part of the data, so null is
    // passed until HandNames supplies it.
    TrnTexSetShiny(&c->terrain->tex, nullptr, GetF32(b + 13), GetF32(b + 9), GetF32(b + 1), GetF32(b + 5));
    return true;
}

bool ImportEnd(ImportContext* c) {
    return c->Record(TRN_TAG_END);
}

size_t NameLength(const char16_t* name) {
    size_t n = 0;
    while (name[n])
        ++n;
    return n;
}

// Walks zero-terminated names laid end to end, with an empty name closing the list. If the terrain
// has TERRAIN_FLAG_SHINE_NAME, the first name goes to the shine with its imported values passed
// back unchanged, and the rest are tiles: a, b, c gives shine a and tiles b, c. Null names still
// lead to a load call with an empty list.
void HandNames(CTerrain* terrain, const char16_t* names) {
    std::vector<const char16_t*> list;
    list.reserve(64);
    const char16_t* name = names;
    if (name && *name && (terrain->flags & TERRAIN_FLAG_SHINE_NAME)) {
        CTrnTex* tex = &terrain->tex;
        TrnTexSetShiny(tex, name, tex->shinyStrength, tex->shinyScale, tex->nScale, tex->shinyHeight);
        name += NameLength(name) + 1;
    }
    while (name && *name) {
        list.push_back(name);
        name += NameLength(name) + 1;
    }
    TrnTexLoadTiles(&terrain->tex, list.data(), uint32_t(list.size()));
}

}  // namespace

// Appends to the buffer, and on failure leaves there what the finished steps wrote, so the caller
// must discard it.
bool TrnDataBloat(const float mapRect[4], uint32_t stripDataLength, const void* stripData, MsProgress* progress,
                  TArray<uint8_t>* buffer) {
    ASSERTMSG(!stripDataLength || stripData, "!stripDataLength || stripData");
    ASSERTMSG(buffer, "buffer");
    auto* data = static_cast<const uint8_t*>(stripData);
    BloatContext context{data, data + stripDataLength, buffer, mapRect, {}, 0.0f, 0};
    static bool (*const steps[])(BloatContext*) = {BloatSignature, BloatHeader,  BloatHeights,   BloatTileMap,
                                                   BloatPriorities, BloatKinds,  BloatVariants,  BloatIntensity,
                                                   BloatShadow,     BloatShine,  BloatEnd};
    // One weight per step, in the same order; RunSteps takes both arrays with the same N, so a
    // step added without its weight does not compile.
    static const float weights[] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.04f, 0.04f};
    return RunSteps(&context, progress, steps, weights);
}

CTerrain* TrnDataImport(const float mapRect[4], uint32_t flags, uint32_t dataLength, const void* data,
                        const char16_t* names, MsProgress* progress) {
    ASSERTMSG(!dataLength || data, "!dataLength || data");
    auto* bytes = static_cast<const uint8_t*>(data);
    ImportContext context{bytes, bytes + dataLength, mapRect, flags, nullptr, nullptr, 0};
    static bool (*const steps[])(ImportContext*) = {ImportSignature,  ImportHeader, ImportHeights,   ImportTileMap,
                                                    ImportPriorities, ImportKinds,  ImportVariants,  ImportIntensity,
                                                    ImportShadow,     ImportShine,  ImportEnd};
    static const float weights[] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.12f, 0.12f, 0.04f, 0.12f};
    if (!RunSteps(&context, progress, steps, weights)) {
        // The terrain is still null if the signature or the header was refused.
        if (context.terrain)
            TrnDestroy(context.terrain);
        return nullptr;
    }
    // Names are handed over only after every record has passed, so failed data loads no tile
    // textures here.
    HandNames(context.terrain, names);
    return context.terrain;
}
