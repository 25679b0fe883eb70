/*
 * Collects the device-independent work of the back ends: reading DX9S shader chunks, sharing
 * shaders by content, ordering triangles and draws, and small vertex format, texture, cursor and
 * matrix helpers. A chunk must pass Dx9ShaderDataValidate first, because
 * Dx9ShaderDataCheckTechnique and Dx9ShaderDataGetShader follow its offsets without checking them
 * again. The records read from it go to DxShaderRegistryAdd, which copies them and counts
 * references until DxShaderRegistryRelease hands the slot back. The other functions keep no state
 * between calls and work on what the caller passes in.
 */
#include "Engine/Gr/Dx9/DxShared.h"

#include "Engine/Gr/GrFvf.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    // Copied bytewise, so p needs no alignment.
    memcpy(&v, p, 4);
    return v;
}

// A reader of one chunk: every position is an offset from the chunk start, checked
// against [0, end).
struct Chunk {
    const uint8_t* base;
    int64_t end;

    // The sums are 64-bit, so neither a backward offset nor a count near 2^32 times 4 can wrap
    // round and pass the check.
    bool Has(int64_t offset, int64_t bytes) const { return offset >= 0 && bytes >= 0 && offset + bytes <= end; }
    // Does not check the offset itself; the caller must have covered it with Has or List.
    uint32_t At(int64_t offset) const { return Word(base + offset); }
    // The target of the rel field at offset (the field must be inside).
    int64_t Rel(int64_t offset) const { return offset + static_cast<int32_t>(At(offset)); }
    // A list of count words at the rel field's target lies inside.
    bool List(int64_t relField, uint32_t count, int64_t* start) const {
        *start = Rel(relField);
        return Has(*start, int64_t{count} * 4);
    }
    // Requires the terminating zero inside the chunk, because the names are later read as C
    // strings, for instance by strlen in Dx9ShaderCacheHash.
    bool Name(int64_t offset) const {
        if (!Has(offset, 1))
            return false;
        return memchr(base + offset, 0, static_cast<size_t>(end - offset)) != nullptr;
    }
};

bool ValidShader(const Chunk& c, int64_t record) {
    if (!c.Has(record, DX9S_SHADER_RECORD_BYTES))
        return false;
    int64_t tokens, ranges, names;
    if (!c.List(record + 0x0C, c.At(record + 0x08), &tokens))
        return false;
    uint32_t constants = c.At(record + 0x10);
    // Without constants the two list fields are not followed, here or in Dx9ShaderDataGetShader,
    // so their contents do not matter.
    if (!constants)
        return true;
    if (!c.List(record + 0x14, constants, &ranges) || !c.List(record + 0x18, constants, &names))
        return false;
    for (uint32_t i = 0; i < constants; ++i) {
        // The upper half of a range word may not be 0, so a constant that covers nothing makes the
        // chunk invalid.
        if (!(c.At(ranges + 4 * i) >> 16))
            return false;
        if (!c.Name(c.Rel(names + 4 * i)))
            return false;
    }
    return true;
}

bool ValidPass(const Chunk& c, int64_t pass, uint32_t samplers, uint32_t shaders) {
    if (!c.Has(pass, DX9S_PASS_RECORD_BYTES))
        return false;
    int64_t list;
    // The offset of an empty list is not looked at; readers must test the count before following
    // it.
    if (uint32_t words = c.At(pass + 0x08); words && !c.List(pass + 0x0C, words, &list))
        return false;
    if (uint32_t count = c.At(pass + 0x10)) {
        if (!c.List(pass + 0x14, count, &list))
            return false;
        // Checking each index here lets Dx9ShaderDataCheckTechnique use it on the sampler table
        // directly.
        for (uint32_t i = 0; i < count; ++i)
            if (c.At(list + 4 * i) >= samplers)
                return false;
    }
    // A pass has to name an existing shader, so in a chunk with no shaders no pass is valid.
    if (c.At(pass + 0x18) >= shaders)
        return false;
    uint32_t generation = c.At(pass + 0x20);
    if (generation > DX9S_MAX_TEXGEN)
        return false;
    // The one count serves two lists, and both must have room for it.
    if (generation && (!c.List(pass + 0x24, generation, &list) || !c.List(pass + 0x28, generation, &list)))
        return false;
    return true;
}

bool ValidTechnique(const Chunk& c, int64_t tech, uint32_t samplers, uint32_t shaders) {
    if (!c.Has(tech, DX9S_TECHNIQUE_RECORD_BYTES) || !c.Name(c.Rel(tech + 0x08)))
        return false;
    uint32_t passes = c.At(tech + 0x10);
    int64_t table;
    if (!c.List(tech + 0x14, passes, &table))
        return false;
    for (uint32_t i = 0; i < passes; ++i)
        if (!ValidPass(c, c.Rel(table + 4 * i), samplers, shaders))
            return false;
    return true;
}

// Parameter-token parts of a shader-model instruction.
constexpr uint32_t PARAM = 0x80000000;
constexpr uint32_t MASK_XYZ = 0x70000, MASK_XYZW = 0xF0000;
constexpr uint32_t SWIZZLE_XYZW = 0xE40000;
constexpr uint32_t MOD_NEGATE = 0x1000000;
constexpr uint32_t OP_ADD = 2, OP_MAD = 4, OP_DP3 = 8;

template <class Key>
int Compare(const uint16_t* a, const uint16_t* b, const float* d, Key key) {
    // The larger key goes first: for keys 5 and 9 the result is 1, meaning b before a. Equal keys
    // fall back to the indices, lower first, so the order does not depend on where the triangles
    // stood.
    float ka = key(d[a[0]], d[a[1]], d[a[2]]), kb = key(d[b[0]], d[b[1]], d[b[2]]);
    if (kb != ka)
        return kb > ka ? 1 : 0;
    for (int i = 0; i < 3; ++i)
        if (a[i] != b[i])
            return b[i] < a[i] ? 1 : 0;
    return 0;
}

}  // namespace

uint32_t Dx9ShaderDataValidate(const void* chunkBytes, uint32_t bytes) {
    if (!chunkBytes || bytes < DX9S_HEADER_BYTES)
        return 0;
    const auto* base = static_cast<const uint8_t*>(chunkBytes);
    if (memcmp(base, "DX9S", 4))
        return 0;
    // The size field does not count the first 8 bytes: a value of 0x40 puts the end at 0x48. The
    // buffer may be longer, but nothing past this end is accepted as a target.
    int64_t end = int64_t{8} + Word(base + 4);
    if (end < DX9S_HEADER_BYTES || end > bytes)
        return 0;
    Chunk c{base, end};
    uint32_t samplers = c.At(0x08), shaders = c.At(0x10), techniques = c.At(0x18);
    int64_t samplerTable, shaderTable, techniqueTable;
    // The tables themselves must lie inside before the loops below may read their entries.
    if (!c.List(0x0C, samplers, &samplerTable) || !c.List(0x14, shaders, &shaderTable) ||
        !c.List(0x1C, techniques, &techniqueTable))
        return 0;
    for (uint32_t i = 0; i < samplers; ++i) {
        int64_t record = c.Rel(samplerTable + 4 * i), block;
        if (!c.Has(record, DX9S_SAMPLER_RECORD_BYTES))
            return 0;
        if (uint32_t words = c.At(record + 4); words && !c.List(record + 8, words, &block))
            return 0;
    }
    for (uint32_t i = 0; i < shaders; ++i)
        if (!ValidShader(c, c.Rel(shaderTable + 4 * i)))
            return 0;
    for (uint32_t i = 0; i < techniques; ++i)
        if (!ValidTechnique(c, c.Rel(techniqueTable + 4 * i), samplers, shaders))
            return 0;
    return 1;
}

uint32_t Dx9ShaderDataCheckTechnique(const void* chunkBytes, uint32_t technique, uint32_t maxSamplers,
                                     bool (*known)(uint32_t kind, uint32_t state)) {
    const auto* base = static_cast<const uint8_t*>(chunkBytes);
    const Chunk c{base, int64_t{8} + Word(base + 4)};
    constexpr uint32_t TECH = 0x54454348, PASS = 0x50415353;  // "TECH", "PASS" as read big-endian
    auto id = [&](int64_t at) {
        return uint32_t{base[at]} << 24 | uint32_t{base[at + 1]} << 16 | uint32_t{base[at + 2]} << 8 | base[at + 3];
    };
    // A block of maskWords masks and the values of their bits, every state known.
    auto block = [&](int64_t at, uint32_t words, uint32_t maskWords, uint32_t kind) {
        // Guards the mask reads below, which rely on the list being at least that long.
        if (words < maskWords)
            return false;
        uint32_t bits = 0;
        for (uint32_t m = 0; m < maskWords; ++m) {
            // Bit 3 of the second mask stands for state 32 + 3 = 35.
            const uint32_t mask = c.At(at + 4 * m);
            bits += static_cast<uint32_t>(__builtin_popcount(mask));
            for (uint32_t state = 0; state < 32; ++state)
                if ((mask >> state & 1) && !known(kind, 32 * m + state))
                    return false;
        }
        // The length must match exactly: one mask with bits 0, 3 and 5 set needs 1 + 3 = 4 words.
        return words == maskWords + bits;
    };
    if (technique >= c.At(0x18))
        return 0;
    const int64_t tech = c.Rel(c.Rel(0x1C) + 4 * int64_t{technique});
    if (id(tech) != TECH)
        return 0;
    const int64_t samplerTable = c.Rel(0x0C), passTable = c.Rel(tech + 0x14);
    for (uint32_t p = 0; p < c.At(tech + 0x10); ++p) {
        const int64_t pass = c.Rel(passTable + 4 * int64_t{p});
        if (id(pass) != PASS)
            return 0;
        // Pass states use two masks and kind 0; the sampler states below use one mask and kind 1.
        if (const uint32_t words = c.At(pass + 0x08); words && !block(c.Rel(pass + 0x0C), words, 2, 0))
            return 0;
        const uint32_t samplers = c.At(pass + 0x10);
        if (samplers > maxSamplers)
            return 0;
        // With no samplers the offset was never validated, so it must not be followed.
        const int64_t indices = samplers ? c.Rel(pass + 0x14) : 0;
        for (uint32_t i = 0; i < samplers; ++i) {
            const int64_t sampler = c.Rel(samplerTable + 4 * int64_t{c.At(indices + 4 * int64_t{i})});
            if (const uint32_t words = c.At(sampler + 4); words && !block(c.Rel(sampler + 8), words, 1, 1))
                return 0;
        }
    }
    return 1;
}

// Builds the generation word that the vertex shader generator takes apart. A layer of -1 gives the
// empty word, which writes 0.0 to its texture output.
uint32_t DxStageTexGenCode(const GrMatStage& s) {
    constexpr int32_t PROCEDURAL_3D = 0x1000000;  // DDI_TEXFLAG_PROCEDURAL_3D
    if (s.texLayer == -1)
        return 0xFFFFFFFF;
    uint32_t code;
    // Negative arrays ask for generated vectors in view space: -1 is the position, -2 the normal,
    // and -3 the eye vector reflected about the normal. Zero and up name a coordinate set
    // directly.
    switch (s.texArray) {
    case -1: code = 0x2C; break;
    case -2: code = 0x2B; break;
    case -3: code = 0x2028; break;
    default:
        ASSERTMSG(s.texArray >= 0, "No valid case for switch variable 'texArray'");
        code = static_cast<uint32_t>(s.texArray);
        break;
    }
    // Asks for four components, which win over the three asked for below: array -1 without a
    // transform then gives 0x2C + 0x100 + 0x200 = 0x32C.
    if (s.flags & 0x1000) {
        ASSERTMSG(s.flags & PROCEDURAL_3D, "texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
        ASSERTMSG(s.texArray < 0, "texArray < 0");
        code += 0x100;
    }
    // The first bit sends (x, y, z, 1) through the matrix, the second (x, y, 1, 1). Generated
    // vectors without a transform get three components instead.
    if (s.texTransform != -1)
        code += (s.flags & PROCEDURAL_3D) ? 0x10000 : 0x8000;
    else if (s.texArray < 0)
        code += 0x200;
    return code;
}

uint32_t DxShaderMapStageTexture(uint32_t entry, uint32_t layerCount, const uint32_t* layerMap) {
    if (entry == 0xFFFFFFFF)
        return entry;
    // The low byte picks the layer and bit 0x100 is carried over: 0x102 with a map of 5, 6, 7
    // gives 0x107. A slot beyond the map becomes the empty entry.
    const uint32_t slot = entry & 0xFF;
    return slot < layerCount ? layerMap[slot] | (entry & 0x100) : 0xFFFFFFFF;
}

DxShaderRecord Dx9ShaderDataGetShader(const void* chunkBytes, uint32_t index) {
    const auto* base = static_cast<const uint8_t*>(chunkBytes);
    Chunk c{base, int64_t{8} + Word(base + 4)};
    ASSERT(index < c.At(0x10));
    int64_t record = c.Rel(c.Rel(0x14) + 4 * index);
    // The tokens, ranges and names point into the chunk, so the chunk must outlive the record;
    // DxShaderEntryInit makes copies for longer use.
    DxShaderRecord out{};
    out.tokenCount = c.At(record + 0x08);
    out.tokens = reinterpret_cast<const uint32_t*>(base + c.Rel(record + 0x0C));
    out.constantCount = c.At(record + 0x10);
    if (out.constantCount) {
        out.ranges = base + c.Rel(record + 0x14);
        int64_t names = c.Rel(record + 0x18);
        for (uint32_t i = 0; i < out.constantCount; ++i)
            out.names.push_back(reinterpret_cast<const char*>(base + c.Rel(names + 4 * i)));
    }
    return out;
}

uint32_t Dx9ShaderHashStep(uint32_t h, const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i)
        h = h + (HASH_BYTE_TABLE[h >> 24] ^ HASH_BYTE_TABLE[bytes[i]] ^ (h >> 6));
    return h;
}

uint32_t Dx9ShaderCacheHash(const DxShaderRecord& record) {
    uint32_t h = DX9_SHADER_HASH_SEED;
    h = Dx9ShaderHashStep(h, record.tokens, size_t{record.tokenCount} * 4);
    if (record.constantCount)
        h = Dx9ShaderHashStep(h, record.ranges, size_t{record.constantCount} * 4);
    // Names go in without their terminators, so "ab", "c" hashes like "a", "bc". That is harmless
    // because a match on the hash is always followed by DxShaderEntryEqual.
    for (const char* name : record.names)
        h = Dx9ShaderHashStep(h, name, strlen(name));
    return h;
}

void DxShaderEntryInit(DxShaderEntry* entry, const DxShaderRecord& record) {
    // Starts at 0 because the registry adds the first reference itself once the slot is in its
    // tables.
    entry->m_refCount = 0;
    entry->hash = Dx9ShaderCacheHash(record);
    entry->tokens.resize(record.tokenCount);
    // An empty shader may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (record.tokenCount)
        memcpy(entry->tokens.data(), record.tokens, size_t{record.tokenCount} * 4);
    entry->ranges.resize(record.constantCount);
    if (record.constantCount)
        memcpy(entry->ranges.data(), record.ranges, size_t{record.constantCount} * 4);
    entry->names.assign(record.names.begin(), record.names.end());
}

bool DxShaderEntryEqual(const DxShaderEntry& entry, const DxShaderRecord& record) {
    // Equal sizes come first, as the comparisons below take their lengths from the record and
    // index entry.names up to its count.
    if (entry.tokens.size() != record.tokenCount || entry.ranges.size() != record.constantCount)
        return false;
    if (record.tokenCount && memcmp(entry.tokens.data(), record.tokens, size_t{record.tokenCount} * 4))
        return false;
    if (record.constantCount && memcmp(entry.ranges.data(), record.ranges, size_t{record.constantCount} * 4))
        return false;
    for (uint32_t i = 0; i < record.constantCount; ++i)
        if (entry.names[i] != record.names[i])
            return false;
    return true;
}

void DxShaderEntryDestroy(DxShaderEntry* entry) {
    ASSERTMSG(!entry->m_refCount, "!m_refCount");
    entry->tokens.clear();
    entry->ranges.clear();
    entry->names.clear();
}

namespace {
std::atomic_ref<uint32_t> RefOf(DxShaderSlot* slot) {
    // Only the count is accessed atomically. The tables and vectors round it are plain containers,
    // so calls that change the registry must not overlap.
    return std::atomic_ref<uint32_t>(slot->record.m_refCount);
}
}  // namespace

uint32_t DxShaderRegistryAdd(DxShaderRegistry* registry, const DxShaderRecord& shader, DxShaderSlot* (*make)()) {
    ASSERTMSG(shader.tokenCount && shader.tokens, "shader && shader->tokenCount");
    uint32_t version;
    memcpy(&version, shader.tokens, 4);
    // The upper half of the version token tells the kinds apart: 0xFFFF for pixel shaders, 0xFFFE
    // for vertex shaders, so 0xFFFE0101 goes to the vertex table.
    bool isPixel = version >= 0xFFFF0000u;
    auto& table = isPixel ? registry->pixelShaders : registry->vertexShaders;
    uint32_t hash = Dx9ShaderCacheHash(shader);
    auto range = table.equal_range(hash);
    // Different shaders can share a hash, so every entry of the range is compared in full. A match
    // gets another reference and keeps its id.
    for (auto it = range.first; it != range.second; ++it) {
        if (DxShaderEntryEqual(it->second->record, shader)) {
            RefOf(it->second).fetch_add(1);
            return it->second->id;
        }
    }
    DxShaderSlot* slot = make();
    DxShaderEntryInit(&slot->record, shader);
    slot->isPixelShader = isPixel;
    // Ids given back are used again, the latest first; only when there are none does the table
    // grow by one slot, whose position is the new id.
    if (!registry->freeIds.empty()) {
        slot->id = registry->freeIds.back();
        registry->freeIds.pop_back();
    } else {
        slot->id = static_cast<uint32_t>(registry->m_shaderData.size());
        registry->m_shaderData.push_back(nullptr);
    }
    registry->m_shaderData[slot->id] = slot;
    table.emplace(hash, slot);
    // Brings the count from 0 to 1 for the caller, who owes one release for each add.
    RefOf(slot).fetch_add(1);
    return slot->id;
}

DxShaderSlot* DxShaderRegistryRelease(DxShaderRegistry* registry, uint32_t id) {
    ASSERTMSG(id < registry->m_shaderData.size() && registry->m_shaderData[id], "ptr");
    DxShaderSlot* slot = registry->m_shaderData[id];
    uint32_t prevCount = RefOf(slot).fetch_sub(1);
    ASSERTMSG(prevCount, "prevCount");
    // fetch_sub returns the count before the subtraction, so 1 means that the last reference has
    // just gone. Until then the caller gets null and the shader stays registered.
    if (prevCount != 1)
        return nullptr;
    registry->m_shaderData[id] = nullptr;
    registry->freeIds.push_back(id);
    auto& table = slot->isPixelShader ? registry->pixelShaders : registry->vertexShaders;
    // Uses the hash stored at registration. Others may have the same hash, so the entry to remove
    // is found by its pointer.
    auto range = table.equal_range(slot->record.hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == slot) {
            table.erase(it);
            // The erased iterator may not be advanced, so the loop has to end here.
            break;
        }
    }
    // The slot is out of the registry but still whole: disposing of it is up to the caller.
    return slot;
}

DxShaderSlot* DxShaderRegistryGet(const DxShaderRegistry* registry, uint32_t id) {
    ASSERTMSG(id < registry->m_shaderData.size(), "pixelShaderId < m_shaderData.Count()");
    DxShaderSlot* slot = registry->m_shaderData[id];
    ASSERTMSG(slot && slot->id == id, "ptr->id == pixelShaderId");
    return slot;
}

uint32_t DxVertexShaderKeyHash(const DxVertexShaderKey& key) {
    // XOR ignores order, so words 1, 2 hash like 2, 1 and two equal words cancel out;
    // DxVertexShaderKeyEqual compares them position by position.
    uint32_t h = key.state ^ key.fvf ^ key.vertexShaderId;
    for (uint32_t i = 0; i < key.texGenCount; ++i)
        h ^= key.texGen[i];
    return h;
}

bool DxVertexShaderKeyEqual(const DxVertexShaderKey& a, const DxVertexShaderKey& b) {
    if (a.state != b.state || a.fvf != b.fvf || a.vertexShaderId != b.vertexShaderId || a.texGenCount != b.texGenCount)
        return false;
    for (uint32_t i = 0; i < a.texGenCount; ++i)
        if (a.texGen[i] != b.texGen[i])
            return false;
    return true;
}

void DxShaderBinarySetCount(std::vector<DxShaderBinary>* records, uint32_t capacity, uint32_t count) {
    while (records->size() > count)
        records->pop_back();
    // A vector cannot be told to shrink to a given capacity, so the records move to new storage.
    // With five records, a capacity of 4 and a count of 3, two are dropped and three moved. A
    // capacity below the count is ignored.
    if (records->capacity() != capacity && capacity >= count) {
        std::vector<DxShaderBinary> moved;
        moved.reserve(capacity);
        for (DxShaderBinary& r : *records)
            moved.push_back(std::move(r));
        records->swap(moved);
    }
    // After the trimming above this can only grow the vector, with default records.
    records->resize(count, DxShaderBinary{});
}

uint32_t Dx9ShaderGenAddConstant(DxShaderGen* gen, float value) {
    // Equal values share an entry, so a literal used many times costs one component. The third
    // distinct value returns 0x20000202, a placeholder that the generator resolves when it
    // finishes.
    auto at = std::find(gen->literals.begin(), gen->literals.end(), value);
    uint32_t index = static_cast<uint32_t>(at - gen->literals.begin());
    if (at == gen->literals.end())
        gen->literals.push_back(value);
    return 0x20000000u | (512 + index);
}

void DxShaderGenEmitDp3AddMad(DxShaderGen* gen, uint32_t t, uint32_t a, uint32_t b) {
    auto& out = gen->tokens;
    // Computes a - 2(a.b)b in xyz, leaving 2(a.b) in t.w. For a = (1, -1, 0) and b = (0, 1, 0) the
    // dot product is -1, doubled -2, and the result (1, 1, 0). Since t is written first and a and
    // b are read again at the end, t must be a different register from both.
    out.insert(out.end(), {OP_DP3, t | PARAM | MASK_XYZW, a | PARAM | SWIZZLE_XYZW,
                           b | PARAM | SWIZZLE_XYZW});
    out.insert(out.end(), {OP_ADD, t | PARAM | MASK_XYZW, t | PARAM | SWIZZLE_XYZW,
                           t | PARAM | SWIZZLE_XYZW});
    out.insert(out.end(), {OP_MAD, t | PARAM | MASK_XYZ, t | PARAM | SWIZZLE_XYZW | MOD_NEGATE,
                           b | PARAM | SWIZZLE_XYZW, a | PARAM | SWIZZLE_XYZW});
}

namespace {

// The three sort keys of a triangle's corner distances.
constexpr auto MaxKey = [](float x, float y, float z) { return std::max(x, std::max(y, z)); };
constexpr auto MinKey = [](float x, float y, float z) { return std::min(x, std::min(y, z)); };
constexpr auto SumKey = [](float x, float y, float z) { return x + y + z; };

}  // namespace

int DxTriCompareMax(const uint16_t* a, const uint16_t* b, const float* distances) {
    return Compare(a, b, distances, MaxKey);
}

int DxTriCompareMin(const uint16_t* a, const uint16_t* b, const float* distances) {
    return Compare(a, b, distances, MinKey);
}

int DxTriCompareSum(const uint16_t* a, const uint16_t* b, const float* distances) {
    return Compare(a, b, distances, SumKey);
}

namespace {

struct SortTri {
    uint16_t v[3];
};

// The quick sort of the triangles, with the middle triangle as pivot and the larger side
// waiting on the stack (which so never holds more than one entry per halving). after(a, b)
// is the comparator: true when b goes before a.
template <class T, class After>
void QuickSortTriangles(T* tris, uint32_t count, After after) {
    std::pair<int32_t, int32_t> stack[64];
    uint32_t depth = 0;
    stack[depth++] = {0, static_cast<int32_t>(count) - 1};
    while (depth) {
        auto [lo, hi] = stack[--depth];
        while (lo < hi) {
            // A copy, because the swaps below may move the middle element.
            T pivot = tris[lo + (hi - lo) / 2];
            int32_t i = lo, j = hi;
            while (i <= j) {
                // Both scans stop at an element equal to the pivot, which keeps them inside the
                // range. This needs a strict comparator: one that is true for equal triangles
                // would let them run past the ends.
                while (after(pivot, tris[i]))
                    ++i;
                while (after(tris[j], pivot))
                    --j;
                if (i <= j)
                    std::swap(tris[i++], tris[j--]);
            }
            ASSERT(depth < std::size(stack));
            // After a split into 0..9 and 10..12, the first part waits on the stack and the loop
            // carries on with the second.
            if (j - lo > hi - i) {
                stack[depth++] = {lo, j};
                lo = i;
            } else {
                stack[depth++] = {i, hi};
                hi = j;
            }
        }
    }
}

// A triangle with its key worked out once: the comparisons then read no distances.
struct KeyedTri {
    float key;
    SortTri tri;
};

// The known comparators' order on keys worked out once, the same comparisons in the same
// sort, so the same result as sorting through the comparator.
template <class Key>
void SortByKey(SortTri* tris, uint32_t count, const float* d, Key key) {
    std::vector<KeyedTri> keyed(count);
    for (uint32_t t = 0; t < count; ++t) {
        const uint16_t* v = tris[t].v;
        keyed[t] = {key(d[v[0]], d[v[1]], d[v[2]]), tris[t]};
    }
    QuickSortTriangles(keyed.data(), count, [](const KeyedTri& a, const KeyedTri& b) {
        // Has to follow the same rules as Compare, tie break included; a change to one must be
        // made in the other.
        if (b.key != a.key)
            return b.key > a.key;
        for (int i = 0; i < 3; ++i)
            if (a.tri.v[i] != b.tri.v[i])
                return b.tri.v[i] < a.tri.v[i];
        return false;
    });
    for (uint32_t t = 0; t < count; ++t)
        tris[t] = keyed[t].tri;
}

}  // namespace

void DxSortTriangles(uint16_t* indices, uint32_t indexCount, const float* distances, DxTriCompareFn compare) {
    // Fewer than two triangles need no sorting. Indices left over after the last whole triangle
    // stay in place: of 8, the first 6 are sorted.
    if (indexCount < 6)
        return;
    auto* tris = reinterpret_cast<SortTri*>(indices);
    uint32_t count = indexCount / 3;
    // The known comparators are recognised by their address. Any other one is called for each
    // comparison and reads the distances every time.
    if (compare == DxTriCompareSum)
        SortByKey(tris, count, distances, SumKey);
    else if (compare == DxTriCompareMin)
        SortByKey(tris, count, distances, MinKey);
    else if (compare == DxTriCompareMax)
        SortByKey(tris, count, distances, MaxKey);
    else
        QuickSortTriangles(tris, count, [&](const SortTri& a, const SortTri& b) {
            return compare(a.v, b.v, distances) != 0;
        });
}

uint32_t DxGeosetOutputFvf(uint32_t geosetFvf, uint32_t drawFlags) {
    uint32_t out = geosetFvf;
    // Lighting needs a normal unless the vertex brings its own colour.
    if ((drawFlags & DX_GEOSET_LIT) && !(out & GR_FVF_DIFFUSE))
        out |= GR_FVF_NORMAL;
    if (drawFlags & DX_GEOSET_NORMAL)
        out |= GR_FVF_NORMAL;
    const uint32_t vectors = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
    // The packed frame replaces the three separate vectors. A format that is already packed is
    // left alone, even if a step above added a normal, unless it has all three separate vectors as
    // well.
    if ((drawFlags & DX_GEOSET_TANGENT_FRAME) && (!(out & GR_FVF_TANGENT_FRAME) || (out & vectors) == vectors))
        out = (out & ~vectors) | GR_FVF_TANGENT_FRAME;
    return out;
}

uint32_t DxLastVertexGroup(const void* vertices, uint32_t fvf, uint32_t stride, uint32_t count) {
    uint32_t group = 0;
    const uint32_t offset = (fvf & GR_FVF_POSITION) ? 12 : 0;
    // The group word follows the 12 bytes of the position, if there is one: with a stride of 32
    // and 10 vertices it is read at 288 + 12 = 300. The count must be at least 1, because count -
    // 1 would wrap for 0.
    std::memcpy(&group, static_cast<const uint8_t*>(vertices) + size_t{stride} * (count - 1) + offset, 4);
    return group;
}

void DxBoneRows(const float* palette, uint32_t count, std::vector<float>* rows) {
    // Three rows of four floats per bone, the layout the vertex shader's palette expects.
    rows->resize(size_t{count} * 12);
    // Transposes each 4x4 matrix and drops its last column. For bone 2, row 1, element 3, the
    // value moves from index 32 + 12 + 1 = 45 to 24 + 4 + 3 = 31.
    for (uint32_t g = 0; g < count; ++g)
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 4; ++j)
                (*rows)[size_t{g} * 12 + 4 * r + j] = palette[size_t{g} * 16 + 4 * j + r];
}

void DxMatrixTranspose4(float* m) {
    // Visits only the pairs above the diagonal; going over all of them would swap each pair back.
    for (int row = 0; row < 4; ++row)
        for (int col = row + 1; col < 4; ++col)
            std::swap(m[row * 4 + col], m[col * 4 + row]);
}

uint32_t DxTexGetLevelSize(uint32_t bitsPerPixel, uint32_t width, uint32_t height, uint32_t levels, uint32_t level) {
    // A texture with one level has its full size, whichever level is asked for.
    if (levels <= 1)
        level = 0;
    // Worked out in 64 bits, since bits times width times height can pass 2^32 before the
    // division. A side never falls below 1.
    uint64_t bytes = uint64_t{bitsPerPixel} * std::max<uint32_t>(1, width >> level) *
                     std::max<uint32_t>(1, height >> level) / 8;
    // The added third covers the smaller levels below this one: 32 bits at 256 x 256, level 1,
    // gives 65536 * 4 / 3 = 87381 bytes.
    if (levels > 1)
        bytes = bytes * 4 / 3;
    return static_cast<uint32_t>(bytes);
}

bool DxCursorBuild(const GrDdiCallbacks& cb, uint32_t textureId, uint32_t colourFormat, uint8_t alpha[32 * 32],
                   uint8_t colour[32 * 32 * 4]) {
    if (!cb.DdiTextureBlt || !cb.IGrTextureQuery)
        return false;
    // The values that hold if the query leaves them unwritten.
    uint32_t dims[2] = {32, 32}, levels = 1, flags = 0;
    cb.IGrTextureQuery(textureId, dims, &levels, &flags);
    const uint32_t bytes = colourFormat == GR_FORMAT_RGB565 ? 2 : 4;
    // The buffers cover at least 32 x 32, but the rows in them are dims[0] apart, the pitch passed
    // to the copies below.
    const uint32_t width = std::max<uint32_t>(dims[0], 32), height = std::max<uint32_t>(dims[1], 32);
    std::vector<uint8_t> alphaLevel(size_t{width} * height), colourLevel(size_t{width} * height * bytes);
    cb.DdiTextureBlt(textureId, alphaLevel.data(), GR_FORMAT_A8, dims[0], 0);
    cb.DdiTextureBlt(textureId, colourLevel.data(), colourFormat, dims[0] * bytes, 0);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // A smaller texture fills the top left corner and the rest turns transparent; of a
            // larger one only the top left 32 x 32 pixels are used.
            const bool inside = x < dims[0] && y < dims[1];
            const size_t at = size_t{y} * dims[0] + x, to = size_t{y} * 32 + x;
            alpha[to] = inside ? alphaLevel[at] : 0;
            // A pixel with alpha below 128 gets black as its colour while its alpha is kept. With
            // two bytes per pixel only the first 2048 bytes of colour are written.
            if (inside && alpha[to] >= 128)
                memcpy(colour + to * bytes, &colourLevel[at * bytes], bytes);
            else
                memset(colour + to * bytes, 0, bytes);
        }
    }
    return true;
}

void DxViewportCheckSize(uint32_t renderTarget, uint32_t width, uint32_t height, uint32_t backWidth,
                         uint32_t backHeight) {
    // A size with the top bit set is a negative number in an unsigned variable, such as a width
    // that came out as -1. The values are logged before the checks, since those end the run.
    if (static_cast<int32_t>(width) >= 0 && static_cast<int32_t>(height) >= 0)
        return;
    LogMsgAnsi(LOG_TYPE_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", renderTarget, width, height,
               backWidth, backHeight);
    ASSERTMSG(static_cast<int32_t>(width) >= 0, "(int)width >= 0");
    ASSERTMSG(static_cast<int32_t>(height) >= 0, "(int)height >= 0");
}

bool DxHazeParams(float start, float end, float out[4]) {
    // Written as !(end > start) so that a NaN also counts as no haze. On false, out is not
    // touched.
    if (end == 0.0f || !(end > start))
        return false;
    const float range = end - start;
    out[0] = start;
    out[1] = end;
    // The last two values let the vertex shader get (end - z) / range with one multiply-add: 1 at
    // the start distance and 0 at the end.
    out[2] = 1.0f / range;
    out[3] = end / range;
    return true;
}

bool DxHazeHeightParams(float bottom, float top, float out[4]) {
    if (!(top > bottom))
        return false;
    const float range = top - bottom;
    out[0] = bottom;
    // The slope of the floor under the height haze: it falls from 1 at the eye to 0 at a depth of
    // twice the height range. For bottom 0 and top 10 it is 0.05.
    out[1] = 1.0f / (2.0f * range);
    out[2] = 1.0f / range;
    out[3] = top / range;
    return true;
}

void GlMatrixMultiply(float* out, const float* a, const float* b) {
    // Collected in a local array, so out may be the same matrix as a or b.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
    memcpy(out, r, sizeof r);
}

void GlMatrixInverse(float* m) {
    float inv[16];
    // The transposed cofactors, each a signed 3x3 determinant. They are gathered in inv because
    // every one of them reads the original m.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A determinant at or below 1e-8, negative ones included, gives an all-zero matrix instead of
    // an inverse. A uniform scale of 0.001 already falls under this, with 1e-9, and so does a
    // mirroring matrix.
    if (det <= 1e-8f) {
        memset(m, 0, 16 * sizeof(float));
        return;
    }
    float scale = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        m[i] = inv[i] * scale;
}

namespace {

// A run of draws that share a vertex format, linked through DxDrawItem::next. Positions are
// stored, not pointers, because the item vector can move as it grows. A first of -1 marks an empty
// chain.
struct DxDrawChain {
    uint32_t fvf;
    int32_t first, last;
};
constexpr uint32_t DX_DRAW_CHAINS = 4;

// Appends the open chains to the final list in the order they were started and empties them, so
// the next layer begins afresh.
void DxDrawCloseChains(std::vector<DxDrawItem>* items, DxDrawChain* chains, int32_t* head, int32_t* tail) {
    for (uint32_t c = 0; c < DX_DRAW_CHAINS; ++c) {
        DxDrawChain& chain = chains[c];
        if (chain.first == -1)
            continue;
        // The very first chain becomes the head of the list; each later one is hooked to the end
        // of the one before.
        if (*tail == -1)
            *head = chain.first;
        else
            (*items)[static_cast<size_t>(*tail)].next = chain.first;
        *tail = chain.last;
        (*items)[static_cast<size_t>(chain.last)].next = -1;
        chain = DxDrawChain{0, -1, -1};
    }
}

const DdiCmdRecord* DxDrawNext(const DdiCmdRecord* record, const uint8_t* term) {
    // A record smaller than its header could stop the walk from moving on. The result may be equal
    // to term, so callers must test it before reading.
    ASSERTMSG(record->size >= sizeof(DdiCmdRecord), "curr->size >= sizeof(DdiCmdRecord)");
    const auto* next = reinterpret_cast<const uint8_t*>(record) + record->size;
    ASSERTMSG(next <= term, "next <= term");
    return reinterpret_cast<const DdiCmdRecord*>(next);
}

}  // namespace

int32_t DxDrawCollect(const DdiCmdDrawBatch* batch, std::vector<DxDrawItem>* items, DxDrawPrepareFn prepare,
                      void* arg) {
    items->clear();
    const auto* base = reinterpret_cast<const uint8_t*>(batch);
    const uint8_t* term = base + batch->bytes;
    const auto* curr = reinterpret_cast<const DdiCmdRecord*>(base + batch->hdr.size);
    // Material and collage records stay in force for all draws that follow, until another one
    // replaces them; draws before the first get null.
    const DdiCmdBatchMaterial* shader = nullptr;
    const DdiCmdBatchCollage* textures = nullptr;
    DxDrawChain chains[DX_DRAW_CHAINS];
    for (DxDrawChain& c : chains)
        c = DxDrawChain{0, -1, -1};
    int32_t head = -1, tail = -1;
    bool first = true;
    uint32_t layer = 0;
    while (reinterpret_cast<const uint8_t*>(curr) < term) {
        if (curr->cmd == DDI_CMD_BATCH_MATERIAL) {
            shader = reinterpret_cast<const DdiCmdBatchMaterial*>(curr);
            curr = DxDrawNext(curr, term);
            // The record behind this one is read straight away, so a batch may not end with a
            // material, nor with a collage below.
            ASSERTMSG(reinterpret_cast<const uint8_t*>(curr) != term, "curr != term");
        }
        if (curr->cmd == DDI_CMD_BATCH_COLLAGE) {
            textures = reinterpret_cast<const DdiCmdBatchCollage*>(curr);
            curr = DxDrawNext(curr, term);
            ASSERTMSG(reinterpret_cast<const uint8_t*>(curr) != term, "curr != term");
        }
        const DdiCmdRecord* record = curr;
        curr = DxDrawNext(curr, term);
        if (record->cmd != DDI_CMD_BATCH_DRAW_DYNASET && record->cmd != DDI_CMD_BATCH_DRAW_GEOSET)
            continue;
        const auto* draw = reinterpret_cast<const DdiCmdBatchDraw*>(record);
        // A new sequence number closes all chains, so draws are regrouped within a layer but never
        // move across its border.
        if (!first && draw->sequence != layer)
            DxDrawCloseChains(items, chains, &head, &tail);
        first = false;
        layer = draw->sequence;
        const auto index = static_cast<int32_t>(items->size());
        items->push_back(DxDrawItem{draw, textures, shader, -1});
        // The reference to the new item holds only during this call, as the next push_back may
        // move the vector. The index stays valid.
        const uint32_t fvf = prepare(arg, static_cast<uint32_t>(index), items->back());
        uint32_t c = 0;
        // Stops at the first chain that is empty or has this format; the last chain takes whatever
        // is left, mixed formats included. Formats A, B, A, C, D, E in one layer are thus drawn in
        // the order 0, 2, 1, 3, 4, 5.
        while (c < DX_DRAW_CHAINS - 1 && chains[c].first != -1 && chains[c].fvf != fvf)
            ++c;
        DxDrawChain& chain = chains[c];
        if (chain.first == -1) {
            chain.fvf = fvf;
            chain.first = index;
        } else {
            (*items)[static_cast<size_t>(chain.last)].next = index;
        }
        chain.last = index;
    }
    // The last layer has no successor to close it. With no draws at all, the head returned stays
    // -1.
    DxDrawCloseChains(items, chains, &head, &tail);
    return head;
}
