/*
 * Turns expanded model files into geometry and skeleton records and finds live records again by
 * kind and name. ModelFileLoad enters new records in the table, opens the container and hands it
 * to LoadSkeleton and then LoadGeometry; these read the name lists first and then parse the main
 * chunk section by section in file order. A record keeps its own copy of the chunk in m_data, and
 * many of its fields point into that copy until the free functions clear it. The chunk parsers
 * return zero or a numeric code, on which their callers log the failure and empty the record.
 * Skeletons load the animation files they name through ModelFileLoad again, so the skeletons in
 * progress are kept on a stack to catch cycles.
 */
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelMaterialSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Base/Os/Assert.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelBloat.h"
#include "Engine/Model/ModelCloth.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelFvf.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelOverlay.h"

namespace {

// The file table: (kind, name without case) to record.
std::unordered_map<std::u16string, CMdlFileData*>& FileTable() {
    // The table holds plain pointers and owns nothing: a record takes its own entry out through
    // IMdlLoadForget when it is destroyed.
    static std::unordered_map<std::u16string, CMdlFileData*> table;
    return table;
}

// The kind goes in front as one character, so the geometry and the skeleton of one file get
// separate entries. Kind 1 with "Ab.MDL" gives "1ab.mdl". Only A to Z are folded; other letters
// that differ in case stay different keys.
std::u16string TableKey(uint32_t kind, const char16_t* name) {
    std::u16string key(1, char16_t(u'0' + kind));
    for (const char16_t* p = name; *p; ++p)
        key += (*p >= u'A' && *p <= u'Z') ? char16_t(*p + 32) : *p;
    return key;
}

// ExtractArchiveFileId gives 0 for a name that is not an archive id, and this file treats such a
// name as a plain path.
bool IsIdPath(const char16_t* name) {
    return ExtractArchiveFileId(name, nullptr) != 0;
}

// Reads little-endian values out of record bytes.
uint32_t U32(const uint8_t* p, uint32_t offset) {
    return MdlLoad32(p + offset);
}
uint16_t U16(const uint8_t* p, uint32_t offset) {
    return MdlLoad16(p + offset);
}
float F32(const uint8_t* p, uint32_t offset) {
    float v;
    // Copied byte by byte because records sit at any offset, where reading through a float pointer
    // could be misaligned.
    std::memcpy(&v, p + offset, 4);
    return v;
}

// Reads an expanded name list (count, packed zero-terminated wide strings); empty when the
// chunk is short or a string runs past its end.
std::vector<std::u16string> NameChunk(HRiff riff, uint32_t id) {
    std::vector<std::u16string> names;
    uint32_t bytes = 0;
    const auto* data = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes));
    if (!data)
        return names;
    // A chunk too short for its count gives an empty list but still goes through the unlock below.
    if (bytes >= 4) {
        uint32_t count = MdlLoad32(data);
        uint32_t at = 4;
        for (uint32_t i = 0; i < count; ++i) {
            std::u16string name;
            bool ended = false;
            // The byte limit, not the stored count, bounds the work: a count that is too large
            // ends at the first string without a terminator.
            while (at + 2 <= bytes) {
                char16_t ch = MdlLoad16(data + at);
                at += 2;
                if (!ch) {
                    ended = true;
                    break;
                }
                name += ch;
            }
            // One unterminated string drops the whole list. Records refer to names by index and
            // are checked against the list's size, so a cut list would pass for a complete one.
            if (!ended) {
                names.clear();
                break;
            }
            names.push_back(std::move(name));
        }
    }
    RiffChunkUnlock(riff, id);
    return names;
}

// Conversions of the stored material words into the renderer's.
void ConvertMaterialFlags(uint8_t f, uint32_t words[2]) {
    // Bits 0x2 and 0x4 give 0x20000 and 0x80000, and both together also add 0x40000. In the second
    // word, file bits 0x10 and 0x20 move down to 0x4 and 0x8. For f = 0x36 the words are 0xE0000
    // and 0xE.
    words[0] = ((f & 0x2) ? 0x20000u : 0) | ((f & 0x4) ? 0x80000u : 0) | (((f & 0x6) == 0x6) ? 0x40000u : 0) |
               ((f & 0x1) ? 0x80u : 0) | ((f & 0x8) ? 0x40u : 0);
    words[1] = ((uint32_t(f) >> 2) & 0xC) | (f & 0x2);
}

}  // namespace

// Maps the bits one by one, then removes combinations that cannot stand together. Input 0x5 maps
// to 0x9 and stays. Input 0xD maps to 0x29, loses the pair 0x28, and the 0x1 left alone is cleared
// too, so the result is 0.
uint32_t IMdlLoadConvertTextureFlags(uint32_t in) {
    // Each row is a file bit and the renderer bit it becomes. File bits without a row are dropped.
    static constexpr uint32_t kMap[][2] = {
        {0x1, 0x1},       {0x2, 0x2},       {0x4, 0x8},       {0x8, 0x20},     {0x800, 0x10},   {0x1000, 0x40},
        {0x20, 0x40000},  {0x40, 0x800},    {0x80, 0x80},     {0x100, 0x100},  {0x200, 0x200},  {0x400, 0x400},
        {0x2000, 0x4000}, {0x4000, 0x8000}, {0x10, 0x200000}, {0x8000, 0x20000}, {0x10000, 0x80000}};
    uint32_t out = 0;
    for (const auto& m : kMap)
        if (in & m[0])
            out |= m[1];
    // The two bits of each pair exclude each other; when both are set neither is kept.
    for (uint32_t pair : {0x3u, 0x28u, 0x50u})
        if ((out & pair) == pair)
            out &= ~pair;
    // Bits in 0x3 and bits in 0x78 need each other, so either group without the other is cleared.
    // This has to follow the pair step, which can empty a group.
    if (!(out & 0x3))
        out &= ~0x78u;
    if (!(out & 0x78))
        out &= ~0x3u;
    return out;
}

namespace {

// A layer that draws no texture (0x200000) must still combine something (0x7): the renderer
// refuses the pair otherwise, so a file holding it is refused here.
bool UsableTextureFlags(uint32_t flags) {
    return !(flags & 0x200000) || (flags & 0x7);
}

// These three tables are indexed by codes from the file. The code that reads them tests the range
// first, and codes past the end of the first two become 0.
constexpr uint8_t kSortOrder[] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
constexpr uint8_t kTexOp[] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
constexpr uint8_t kSlot[] = {6, 0, 1, 2, 3, 4, 5};

}  // namespace

// Rewrites the operation and flag words in place, one 32-bit word for each layer; the coordinate
// sources are only checked. Call it once on given data: a second pass would map results again, so
// operation code 4 becomes 7 and then 14. On false, the layers before the refused one are already
// converted.
bool IMdlLoadConvertEffectMaterials(uint32_t layerCount, uint8_t* ops, uint8_t* texFlags, uint8_t* coordSources) {
    for (uint32_t l = 0; l < layerCount; ++l) {
        const int32_t source = int32_t(MdlLoad32(coordSources + 4 * l));
        const uint32_t flags = IMdlLoadConvertTextureFlags(MdlLoad32(texFlags + 4 * l));
        if (source < -3 || !UsableTextureFlags(flags))
            return false;
        const uint32_t code = MdlLoad32(ops + 4 * l);
        const uint32_t op = code < sizeof(kTexOp) ? kTexOp[code] : 0;
        std::memcpy(ops + 4 * l, &op, 4);
        std::memcpy(texFlags + 4 * l, &flags, 4);
    }
    return true;
}

namespace {

// The low five bits pick the slot and bit 0x20 is carried over. Byte 0x22 has code 2, which gives
// slot 1, and the result is 0x21. Code 5 gives slot 4 only when the path has bit 0x80; otherwise
// it falls back to 6, as do codes from 7 up.
uint32_t ConvertSlot(uint8_t byte, uint32_t pathWord) {
    const uint32_t code = byte & 0x1F;
    if (code >= 7)
        return 6;
    uint32_t slot = kSlot[code];
    if (code == 5 && !(pathWord & 0x80))
        return 6;
    return slot | ((byte & 0x20) ? 0x20 : 0);
}

// Key times of a key array must not decrease.
bool Ordered(const uint8_t* times, uint32_t n) {
    // Times compare as signed values and equal neighbours pass. Starting at 1 means that a run of
    // no keys or one key is in order.
    for (uint32_t i = 1; i < n; ++i)
        if (int32_t(MdlLoad32(times + 4 * i)) < int32_t(MdlLoad32(times + 4 * (i - 1))))
            return false;
    return true;
}

// Ray tests and bounds need real numbers: every position must lie within this distance of
// the origin on each axis (far beyond any map), so that no product or difference overflows.
constexpr float kMaxCoordinate = 1.0e7f;

bool FinitePositions(const uint8_t* vertices, uint32_t count, uint32_t stride) {
    // The test is written as "not within the limit" so that NaN, which fails every comparison, is
    // refused along with infinities and large values.
    for (uint32_t v = 0; v < count; ++v)
        for (uint32_t c = 0; c < 3; ++c)
            if (!(std::fabs(F32(vertices, v * stride + 4 * c)) <= kMaxCoordinate))
                return false;
    return true;
}

// The node count grows to cover a node index (-1: no node, flag 0x1).
void CoverNode(CMdlGeometry* g, uint32_t node) {
    // Node 5 raises a count of 3 to 6. Callers refuse indices of kMaxNodes and above first, so
    // node + 1 cannot wrap and the count stays bounded.
    if (node == 0xFFFFFFFFu) {
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_UNATTACHED;
        g->m_nodeCount = std::max<uint32_t>(g->m_nodeCount, 1);
    } else {
        g->m_nodeCount = std::max<uint32_t>(g->m_nodeCount, node + 1);
    }
}

// Caps on node indices from files: the renderer keeps one transform slot per node.
constexpr uint32_t kMaxNodes = 1024;

// Reads the materials that use built-in shaders. Layer data is stored as columns, with one array
// per attribute running over the layers of all materials, so the columns are taken first and then
// indexed by a layer number that keeps counting across materials. The texture name list must
// already be filled, because paths are checked against its size.
bool LoadShaderMaterials(CMdlGeometry* g, CMdlReader* in, const uint8_t* header) {
    const uint32_t count = header[24], layers = header[28], slotBytes = U32(header, 32);
    if (count == 255 || layers > 127 || slotBytes > 7)
        return false;
    if (!count)  // the expander writes the section only for materials
        return true;
    const uint8_t* records = in->Take(8ull * count);
    const uint8_t* texFlags = in->Take(2ull * layers);
    const uint8_t* sources = in->Take(layers);
    const uint8_t* hashes = in->Take(4ull * layers);
    const uint8_t* ops = in->Take(layers);
    const uint8_t* paths = in->Take(layers);
    // The slot column exists only when the header's slot word is nonzero; without it each layer
    // gets slot 6.
    const uint8_t* slots = slotBytes ? in->Take(layers) : nullptr;
    // One test covers all the takes above, so no column pointer may be used before it.
    if (in->Failed())
        return false;
    uint32_t layerAt = 0;
    for (uint32_t m = 0; m < count; ++m) {
        const uint8_t* r = records + 8 * m;
        MdlShaderMaterial mtl{};
        ConvertMaterialFlags(r[0], mtl.flags);
        const uint32_t sortCode = r[1] & 0x7F;
        mtl.sortOrder = sortCode < sizeof(kSortOrder) ? kSortOrder[sortCode] : 0;
        mtl.animId = U32(r, 2);
        mtl.pixelShader = r[6];
        mtl.layerCount = r[7];
        // Materials own consecutive layer ranges: with layer counts 2 and 3, they start at layers
        // 0 and 2.
        mtl.firstLayer = layerAt;
        // Only the built-in programs 1 and 2 exist, and a material draws at most 15 layers.
        if (mtl.pixelShader > 2 || mtl.layerCount >= MODEL_EFFECT_MAX_LAYERS || layerAt + mtl.layerCount > layers)
            return false;
        for (uint32_t l = layerAt; l < layerAt + mtl.layerCount; ++l) {
            MdlLayer layer{};
            layer.texFlags = IMdlLoadConvertTextureFlags(U16(texFlags, 2 * l));
            // The stored byte is signed, so 0xFF becomes -1. Values from 0 up number a coordinate
            // set, and -1 to -3 are the negative sources accepted below.
            layer.coordSource = int8_t(sources[l]);
            layer.transformHash = U32(hashes, 4 * l);
            layer.op = ops[l] < sizeof(kTexOp) ? kTexOp[ops[l]] : 0;
            layer.path = paths[l];
            layer.slot = slots ? ConvertSlot(slots[l], paths[l]) : 6;
            if (layer.coordSource < -3 || !UsableTextureFlags(layer.texFlags))
                return false;
            // The low seven bits of the path index the texture names. A layer with 0x200000 draws
            // no texture, so its path is not checked.
            if (!(layer.texFlags & 0x200000) && (layer.path & 0x7F) >= g->m_textureNames.size())
                return false;
            // One layer with 0x20 or 0x40 is enough to mark the whole material; binary materials
            // get this mark unconditionally.
            if (layer.texFlags & 0x60)
                mtl.flags[1] |= 0x1;
            // A negative source without flag 0x800 may not name a transform, and it makes the
            // geometry reserve the projection transform instead.
            if (layer.coordSource < 0 && !(layer.texFlags & 0x800)) {
                if (layer.transformHash)
                    return false;
                g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
            }
            g->m_layers.push_back(layer);
        }
        // The renderer numbers a material's coordinate sets from 0 without gaps.
        uint32_t sets = 0;
        // Collects the coordinate sets in use as a bit mask. The bound of 32 keeps the shift
        // inside the word.
        for (uint32_t l = layerAt; l < layerAt + mtl.layerCount; ++l)
            if (g->m_layers[l].coordSource >= 0 && g->m_layers[l].coordSource < 32)
                sets |= 1u << g->m_layers[l].coordSource;
        // A mask without gaps is all ones from bit 0, so adding one shares no bit with it. Sets 0
        // and 1 give 3 & 4 = 0 and pass; sets 0 and 2 give 5 & 6 = 4 and are refused.
        if (sets & (sets + 1))
            return false;
        layerAt += mtl.layerCount;
        g->m_shaderMtls.push_back(mtl);
    }
    // The materials must use up the layers exactly; layers left over mean that the header and the
    // records disagree.
    return layerAt == layers;
}

// Reads the materials that take their shaders from material files. Records, textures and constants
// come as columns, followed by the constants' names as zero-terminated strings and then the
// parameters. The material file names must be loaded before this, since each record's file index
// is checked against them.
bool LoadBinaryMaterials(CMdlGeometry* g, CMdlReader* in, const uint8_t* header) {
    const uint32_t count = header[25], texCount = header[29], constCount = U16(header, 26),
                   paramCount = U16(header, 30), slotBytes = U32(header, 32);
    if (!count)
        return true;
    const uint8_t* records = in->Take(9ull * count);
    const uint8_t* texFlags = in->Take(2ull * texCount);
    const uint8_t* paths = in->Take(texCount);
    const uint8_t* slots = slotBytes ? in->Take(texCount) : nullptr;
    const uint8_t* constants = in->Take(8ull * constCount);
    if (in->Failed())
        return false;
    uint32_t texAt = 0, constAt = 0, paramAt = 0;
    for (uint32_t m = 0; m < count; ++m) {
        const uint8_t* r = records + 9 * m;
        MdlBinaryMaterial mtl{};
        ConvertMaterialFlags(r[0], mtl.flags);
        mtl.flags[1] |= 0x1;
        mtl.fileIndex = r[1];
        if (mtl.fileIndex >= g->m_materialFileNames.size())
            return false;
        mtl.animId = U32(r, 2);
        mtl.texCount = r[6];
        mtl.constCount = r[7];
        mtl.paramCount = r[8];
        // The running totals give each material its start in the shared texture, constant and
        // parameter lists.
        mtl.firstTex = texAt;
        mtl.firstConst = constAt;
        mtl.firstParam = paramAt;
        texAt += mtl.texCount;
        constAt += mtl.constCount;
        paramAt += mtl.paramCount;
        g->m_binaryMtls.push_back(mtl);
    }
    // Keeps the ranges stored above inside their tables. Constants must match the header exactly,
    // while textures and parameters may have entries that no material uses.
    if (constAt != constCount || texAt > texCount || paramAt > paramCount)
        return false;
    // All textures are checked before the first is stored, so a refused file adds none.
    for (uint32_t t = 0; t < texCount; ++t)
        if (!UsableTextureFlags(IMdlLoadConvertTextureFlags(U16(texFlags, 2 * t))))
            return false;
    for (uint32_t t = 0; t < texCount; ++t)
        g->m_binaryTexs.push_back({IMdlLoadConvertTextureFlags(U16(texFlags, 2 * t)), paths[t],
                                   slots ? ConvertSlot(slots[t], paths[t]) : 6, 0});
    for (uint32_t c = 0; c < constCount; ++c) {
        const uint8_t* at = in->At();
        // The search stops at the end of the chunk, so a name without a terminator refuses the
        // file and does not read past it.
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(at, 0, size_t(in->End() - at)));
        if (!end)
            return false;
        // The values are two columns, all first words and then all second words. With 3 constants,
        // constant 1 takes the words at bytes 4 and 16.
        MdlConstant constant{{U32(constants, 4 * c), U32(constants, 4 * (constCount + c))},
                             std::string(reinterpret_cast<const char*>(at), size_t(end - at)), 0};
        constant.reg = GrMatConstRegister(constant.name.c_str());
        g->m_constants.push_back(std::move(constant));
        // The next name, or the parameter block after the last one, starts just past the
        // terminator.
        in->Seek(end + 1);
    }
    const uint8_t* params = in->Take(8ull * paramCount);
    if (in->Failed())
        return false;
    for (uint32_t p = 0; p < paramCount; ++p) {
        // Split into two columns like the constants. A zero second word makes the geometry reserve
        // the identity texture transform.
        MdlParam param{{U32(params, 4 * p), U32(params, 4 * (paramCount + p))}, 0};
        if (!param.value[1])
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
        g->m_params.push_back(param);
    }
    return true;
}

// Material numbers in the file run over both lists, shader materials first. With 3 shader and 2
// binary materials, number 4 is the second binary one.
uint32_t MaterialCount(const CMdlGeometry* g) {
    return uint32_t(g->m_shaderMtls.size() + g->m_binaryMtls.size());
}

bool Finite(const uint8_t* r, uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(F32(r, offset + 4 * i)))
            return false;
    return true;
}

// What the renderer's lightning would assert on, checked here: the material, ranges in order,
// segments and points within their caps, finite values.
bool LightningsUsable(const CMdlGeometry* g) {
    // The points of all records lie in two continuous runs, so these pointers are not reset
    // between records; they move on by each record's own counts.
    const uint8_t* source = g->m_lightningSources;
    const uint8_t* target = g->m_lightningTargets;
    for (uint32_t i = 0; i < g->m_lightningCount; ++i) {
        const uint8_t* r = g->m_lightnings + MDL_LIGHTNING_BYTES * i;
        const uint32_t segments = U32(r, MDL_LIGHTNING_SEGMENTS);
        const uint32_t sources = U32(r, MDL_LIGHTNING_SOURCE_COUNT), targets = U32(r, MDL_LIGHTNING_TARGET_COUNT);
        // The first lifetime value must be at least zero and no larger than the second. Writing it
        // as "not at least zero" also refuses NaN.
        if (U32(r, MDL_LIGHTNING_MATERIAL) >= MaterialCount(g) || !Finite(r, MDL_LIGHTNING_LIFETIME, 3) ||
            !Finite(r, MDL_LIGHTNING_SCROLL, 4) || !(F32(r, MDL_LIGHTNING_LIFETIME) >= 0.0f) ||
            F32(r, MDL_LIGHTNING_LIFETIME) > F32(r, MDL_LIGHTNING_LIFETIME + 4) || !segments ||
            segments > MDL_LIGHTNING_MAX_SEGMENTS || sources > MDL_LIGHTNING_MAX_POINTS ||
            targets > MDL_LIGHTNING_MAX_POINTS)
            return false;
        for (uint32_t s = 0; s < sources; ++s, source += MDL_LIGHTNING_SOURCE_BYTES)
            if (!Finite(source, 4, 5) || !(F32(source, 20) >= 0.0f))
                return false;
        for (uint32_t t = 0; t < targets; ++t, target += MDL_LIGHTNING_TARGET_BYTES)
            if (!Finite(target, 4, 3))
                return false;
    }
    return true;
}

// Streak sets name a material; each streak its set, a positive life time and period that keep
// its ring of drops small, and finite velocities.
bool StreaksUsable(const CMdlGeometry* g) {
    for (uint32_t s = 0; s < g->m_streakCount; ++s)
        if (U32(g->m_streaks + MDL_STREAK_BYTES * s, MDL_STREAK_SET_MATERIAL) >= MaterialCount(g))
            return false;
    for (uint32_t v = 0; v < g->m_streakVertexCount; ++v) {
        const uint8_t* r = g->m_streakVertices + MDL_STREAK_VERTEX_BYTES * v;
        const float life = F32(r, MDL_STREAK_LIFE_TIME), period = F32(r, MDL_STREAK_PERIOD);
        // The order of the tests matters: life time and period are known to be finite and positive
        // before the division. A life time of 2 with a period of 0.5 keeps 4 drops alive.
        if (U32(r, MDL_STREAK_SET) >= g->m_streakCount || !Finite(r, MDL_STREAK_VELOCITY_A, 6) ||
            !Finite(r, MDL_STREAK_LIFE_TIME, 3) || !(life > 0.0f) || !(period > 0.0f) ||
            life / period > MDL_STREAK_MAX_DROPS)
            return false;
    }
    return true;
}

// Reads one geoset and returns 0 or code 14. The geoset's pointers lead into the record's chunk
// copy at any alignment, so their contents go through MdlLoad16 and MdlLoad32. It is stored only
// after its checks pass, and the materials must be loaded first.
uint32_t LoadGeoset(CMdlGeometry* g, CMdlReader* in) {
    const uint8_t* h = in->Take(36);
    if (!h)
        return 14;
    MdlGeoset s{};
    s.material = U16(h, 0);
    s.partFlags = h[2];
    s.indexCount = U32(h, 4);
    s.reduced1 = U32(h, 8);
    s.reduced2 = U32(h, 12);
    s.vertexCount = U32(h, 16);
    s.fvf = U32(h, 20);
    s.groupCount = U32(h, 24);
    s.transformCount = U32(h, 28);
    s.seamCount = U32(h, 32);
    // Indices are 16 bits wide, so vertices past 65536 could not be reached.
    if (!s.indexCount || !s.vertexCount || !s.groupCount || !s.transformCount || s.vertexCount > 65536)
        return 14;
    s.grFvf = MdlFvfToGrFvf(s.fvf);
    // With more than one group, each vertex has to say which group it belongs to.
    if (!(s.grFvf & GR_FVF_POSITION) || (s.groupCount > 1 && !(s.grFvf & GR_FVF_GROUP)))
        return 14;
    const uint32_t stride = GrFvfGetVertexSize(s.grFvf);
    s.indices = reinterpret_cast<const uint16_t*>(in->Take(2ull * s.indexCount));
    // A reduced list as long as the one before it is not stored again and shares its pointer.
    // Counts 300, 300 and 120 store the first list and then 240 bytes for the last.
    s.indices1 = s.reduced1 == s.indexCount ? s.indices : reinterpret_cast<const uint16_t*>(in->Take(2ull * s.reduced1));
    s.indices2 = s.reduced2 == s.reduced1 ? s.indices1 : reinterpret_cast<const uint16_t*>(in->Take(2ull * s.reduced2));
    // Widened to 64 bits before multiplying, so that a large count cannot wrap to a small size and
    // pass the reader's bounds check.
    s.vertices = in->Take(uint64_t{s.vertexCount} * stride);
    s.groupTransforms = reinterpret_cast<const uint32_t*>(in->Take(4ull * s.groupCount));
    s.transforms = reinterpret_cast<const uint32_t*>(in->Take(4ull * s.transformCount));
    s.seams = in->Take(12ull * s.seamCount);
    if (in->Failed())
        return 14;
    // Outside bytes: every index, group and transform number must name something.
    for (const auto& [list, n] : {std::pair{s.indices, s.indexCount}, std::pair{s.indices1, s.reduced1},
                                  std::pair{s.indices2, s.reduced2}})
        for (uint32_t i = 0; i < n; ++i)
            if (MdlLoad16(list + i) >= s.vertexCount)
                return 14;
    // Each group owns a consecutive run of transforms, so the group sizes must add up to the
    // transform count. The sum is 64 bits wide so that it cannot wrap to a matching value.
    uint64_t transforms = 0;
    for (uint32_t e = 0; e < s.groupCount; ++e) {
        const uint32_t n = MdlLoad32(s.groupTransforms + e);
        if (!n)
            return 14;
        transforms += n;
    }
    if (transforms != s.transformCount)
        return 14;
    if (!FinitePositions(s.vertices, s.vertexCount, stride))
        return 14;
    if (s.grFvf & GR_FVF_GROUP)
        for (uint32_t v = 0; v < s.vertexCount; ++v)
            if (MdlLoad32(s.vertices + size_t{v} * stride + 12) >= std::max<uint32_t>(s.groupCount, 1))
                return 14;
    for (uint32_t t = 0; t < s.transformCount; ++t) {
        const uint32_t node = MdlLoad32(s.transforms + t);
        // This also refuses the "no node" value 0xFFFFFFFF, which clouds and streaks may use but
        // geosets may not.
        if (node >= kMaxNodes)
            return 14;
        CoverNode(g, node);
    }
    if (s.material >= MaterialCount(g))
        return 14;
    g->m_geosets.push_back(s);
    return 0;
}

// The cloud section: clouds, emitters sorted by their key, parameters.
uint32_t LoadClouds(CMdlGeometry* g, CMdlReader* in, const uint8_t* header) {
    const uint32_t bytes = U32(header, 52), clouds = U32(header, 56), emitters = U32(header, 60),
                   params = U32(header, 64);
    if (!clouds)
        return 0;
    // The section size in the header must equal the sum of its parts, counted in 64 bits. After
    // this, the pointers set below need no bounds checks of their own. Cloud numbers are kept in a
    // byte, hence the limit of 255.
    if (!emitters || clouds > 255 || uint64_t{clouds} * MDL_CLOUD_BYTES + uint64_t{emitters} * MDL_EMITTER_BYTES +
                                              uint64_t{params} * (MDL_CLOUD_PARAM_BYTES + 4) != bytes)
        return 15;
    // Writing here is allowed because the reader runs over the record's own copy of the chunk, not
    // over the locked file.
    uint8_t* section = const_cast<uint8_t*>(in->Take(bytes));
    if (!section)
        return 15;
    g->m_cloudCount = clouds;
    g->m_cloudParamCount = params;
    g->m_clouds = section;
    g->m_emitters = section + clouds * MDL_CLOUD_BYTES;
    g->m_cloudParams = g->m_emitters + emitters * MDL_EMITTER_BYTES;
    g->m_cloudParamValues = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(g->m_cloudParams) +
                                                        params * MDL_CLOUD_PARAM_BYTES);
    // Holds a full copy of an emitter record, because the sorted order is written back over the
    // same bytes it was read from.
    struct Entry {
        uint8_t key;
        uint8_t owner;
        uint8_t record[MDL_EMITTER_BYTES];
    };
    std::vector<Entry> entries;
    for (uint32_t c = 0; c < clouds; ++c) {
        const uint8_t* cloud = section + c * MDL_CLOUD_BYTES;
        const uint32_t node = U32(cloud, 4);
        if (node != 0xFFFFFFFFu && node >= kMaxNodes)
            return 15;
        CoverNode(g, node);
        if (U32(cloud, 8) >= MaterialCount(g) || !(F32(cloud, 20) >= 0.0f) || !(F32(cloud, 52) > 0.0f))
            return 15;
        // When the word at 60 is zero, the four values after it must be zero as well.
        if (!U32(cloud, 60) && (U32(cloud, 64) || U32(cloud, 68) || U32(cloud, 72) || F32(cloud, 76) != 0.0f))
            return 15;
        // Emitters are stored cloud by cloud, so each cloud takes the next ones of its own count.
        // Together they may not take more than the section holds.
        const uint32_t own = U32(cloud, 80);
        for (uint32_t e = 0; e < own; ++e) {
            if (entries.size() >= emitters)
                return 15;
            const uint8_t* rec = g->m_emitters + entries.size() * MDL_EMITTER_BYTES;
            if (!(F32(rec, 24) > 0.0f) || !(F32(rec, 72) > 0.0f))
                return 15;
            Entry entry{rec[16], uint8_t(c), {}};
            std::memcpy(entry.record, rec, MDL_EMITTER_BYTES);
            entries.push_back(entry);
        }
    }
    // A stable sort keeps the file's order among emitters with equal keys.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    g->m_emitterCount = uint32_t(entries.size());
    // Ranks count each cloud's emitters in sorted order: owners 1, 0, 1 get ranks 0, 0, 1. A rank
    // has to fit in a byte.
    std::vector<uint32_t> ranks(clouds, 0);
    for (uint32_t i = 0; i < entries.size(); ++i) {
        std::memcpy(g->m_emitters + i * MDL_EMITTER_BYTES, entries[i].record, MDL_EMITTER_BYTES);
        g->m_emitterOwner.push_back(entries[i].owner);
        const uint32_t rank = ranks[entries[i].owner]++;
        if (rank > 255)
            return 15;
        g->m_emitterRank.push_back(uint8_t(rank));
    }
    for (uint32_t p = 0; p < params; ++p) {
        uint8_t* value = reinterpret_cast<uint8_t*>(g->m_cloudParamValues + p);
        // Parameter values outside 0 to 3 are replaced by 0 in the chunk copy and do not refuse
        // the file.
        if (MdlLoad32(value) > 3)
            MdlStore32(value, 0);
    }
    // Marks the materials that clouds draw with, and moves shader materials of sort order 0 or 11
    // to 15. Materials are shared by number, so a geoset with the same material sees the change
    // too.
    for (uint32_t c = 0; c < clouds; ++c) {
        const uint32_t mtl = U32(section + c * MDL_CLOUD_BYTES, 8);
        if (mtl < g->m_shaderMtls.size()) {
            MdlShaderMaterial& m = g->m_shaderMtls[mtl];
            m.flags[1] |= 0x8;
            if (m.sortOrder == 0 || m.sortOrder == 11)
                m.sortOrder = 15;
        } else {
            // Numbers past the shader materials continue into the binary list, so the shader count
            // is taken off first.
            g->m_binaryMtls[mtl - g->m_shaderMtls.size()].flags[1] |= 0x8;
        }
    }
    return 0;
}

}  // namespace

CMdlFileData::~CMdlFileData() {
    ModelFileUnlinkUnused(this);
    IMdlLoadForget(this);
}

// Runs before the base destructor, which still needs m_name to find the table entry; that is one
// reason why ModelGeomFreeData keeps the name.
CMdlGeometry::~CMdlGeometry() {
    ModelGeomFreeData(this);
}

// The cylinder values set here stay in force for a file without cylinder records. EmptySkeleton
// puts the same values back, so change both together.
CMdlSkeleton::CMdlSkeleton(const char16_t* name) : CMdlFileData(MDL_KIND_SKELETON, name) {
    for (auto& slot : m_cylinders) {
        slot[0] = 36.0f;
        slot[1] = 72.0f;
        slot[2] = 0.0f;
    }
}

CMdlSkeleton::~CMdlSkeleton() {
    ModelSkelFreeData(this);
}

void IMdlLoadForget(CMdlFileData* record) {
    auto& table = FileTable();
    auto it = table.find(TableKey(record->m_kind, record->m_name.c_str()));
    // The entry goes only if it still points to this record; another record entered under the same
    // key is left alone.
    if (it != table.end() && it->second == record)
        table.erase(it);
}

// Returns the table's pointer without adding a reference. A record is entered before its file is
// read, so a hit may be a record still loading or one whose load failed; LoadLineage tests IsValid
// for this reason.
CMdlFileData* ModelFileDataFind(uint32_t kind, const char16_t* name) {
    auto& table = FileTable();
    auto it = table.find(TableKey(kind, name));
    return it == table.end() ? nullptr : it->second;
}

bool ModelFileDataIsLoaded(uint32_t kind, const char16_t* name) {
    return ModelFileDataFind(kind, name) != nullptr;
}

void IMdlLoadLogFailure(const char16_t* name, uint32_t code) {
    FileDisplayName display;
    FileDisplayNameInit(&display, name);
    LogMsg(LOG_TYPE_ERROR, u"Model: load failed on '%s' (%u)", display.text, code);
}

// Closes the renderer handles and returns every loaded field to empty, keeping the name, the
// instance count and the unused state. It runs after a failed load and again from the destructor,
// so a second call must find nothing left to close.
void ModelGeomFreeData(CMdlGeometry* g) {
    // The loop ends only because ModelMaterialSetDestroy takes the set out of this list; that has
    // to stay so.
    while (!g->m_materialSets.empty())
        ModelMaterialSetDestroy(g->m_materialSets.front());
    for (HGrGeoset geoset : g->m_grGeosets)
        HandleCloseSafe(geoset);
    for (HGrTexture texture : g->m_baseTexs)
        HandleCloseSafe(texture);
    for (HGrTexture texture : g->m_mipViewTexs)
        HandleCloseSafe(texture);
    g->m_mipViewTexs.clear();
    for (uint32_t slot = 0; slot < 6; ++slot) {
        HandleCloseSafe(g->m_defaultBlitTexs[slot]);
        HandleCloseSafe(g->m_resetSources[slot]);
        // These slots are fixed array members that no clear() resets, so they are set to null to
        // keep a later call from closing them twice.
        g->m_defaultBlitTexs[slot] = g->m_resetSources[slot] = nullptr;
    }
    for (const MdlPosMesh& mesh : g->m_posMeshes)
        HandleCloseSafe(mesh.geoset);
    ModelOverlayFreeCache(g);
    const std::u16string name = std::move(g->m_name);
    const uint32_t count = g->m_instanceCount, expiry = g->m_expiry;
    const bool unused = g->m_unused;
    const auto unusedAt = g->m_unusedAt;
    // Every loaded field back to its empty value; the record's identity stays.
    g->m_geometryFlags = 0;
    g->m_modelSignature = g->m_visSignature = g->m_classFlags = g->m_nodeCount = g->m_slotBytes = 0;
    g->m_lightCount = 0;
    g->m_lights = nullptr;
    g->m_keyedColours.clear();
    g->m_shaderMtls.clear();
    g->m_layers.clear();
    g->m_binaryMtls.clear();
    g->m_binaryTexs.clear();
    g->m_constants.clear();
    g->m_params.clear();
    g->m_cloths.clear();
    g->m_lightningCount = 0;
    g->m_lightnings = g->m_lightningSources = g->m_lightningTargets = nullptr;
    g->m_geosets.clear();
    g->m_posMeshes.clear();
    g->m_section400.clear();
    g->m_streakCount = g->m_streakVertexCount = 0;
    g->m_streaks = g->m_streakVertices = nullptr;
    g->m_section100.clear();
    g->m_cloudCount = g->m_emitterCount = g->m_cloudParamCount = 0;
    g->m_clouds = g->m_emitters = nullptr;
    g->m_emitterOwner.clear();
    g->m_emitterRank.clear();
    g->m_cloudParams = nullptr;
    g->m_cloudParamValues = nullptr;
    g->m_textureNames.clear();
    g->m_materialFileNames.clear();
    g->m_bound = false;
    g->m_grGeosets.clear();
    g->m_baseTexs.clear();
    // Fields such as m_lights, m_clouds and the geosets' arrays point into these bytes, so they
    // are cleared first. clear() alone keeps the capacity; the shrink asks for the memory to be
    // given back.
    g->m_data.clear();
    g->m_data.shrink_to_fit();
    g->m_name = name;
    g->m_instanceCount = count;
    g->m_expiry = expiry;
    g->m_unused = unused;
    g->m_unusedAt = unusedAt;
}

// Empties the skeleton and drops its references on animation files and parent. The cylinders are
// left as they are; EmptySkeleton resets those.
void ModelSkelFreeData(CMdlSkeleton* s) {
    for (CMdlSkeleton* anim : s->m_lineage)
        if (anim && (!s->m_parent || s->m_parent->m_lineage != s->m_lineage))
            ModelFileRelease(anim, false);
    s->m_lineage.clear();
    s->m_skeletonFlags = 0;
    s->m_radius = 0.0f;
    s->m_modelSignature = s->m_visSignature = s->m_classFlags = s->m_linkPoint = 0;
    s->m_fileScale = s->m_impostorDistance = 0.0f;
    s->m_attachCount = 0;
    s->m_attachments = nullptr;
    s->m_nodeTracks.clear();
    s->m_popCount = 0;
    s->m_section80.clear();
    s->m_seqEvents.clear();
    s->m_sequences.clear();
    s->m_deformers.clear();
    s->m_soundEventCount = s->m_soundEntryCount = 0;
    s->m_soundSequences = s->m_soundEvents = s->m_soundEntries = nullptr;
    s->m_texTracks.clear();
    s->m_tracks40.clear();
    s->m_tracks400.clear();
    s->m_tracks800.clear();
    s->m_tracks2000.clear();
    s->m_tracks1000.clear();
    s->m_spawnCount = 0;
    s->m_spawnTimes = s->m_spawnEvents = nullptr;
    s->m_keyWords.clear();
    s->m_nodes.clear();
    s->m_texAnims.clear();
    s->m_visAnims.clear();
    s->m_colourKeys.clear();
    s->m_scalarKeys.clear();
    s->m_byteKeys.clear();
    s->m_vec4Keys.clear();
    s->m_soundNames.clear();
    s->m_animNames.clear();
    s->m_spawnNames.clear();
    s->m_data.clear();
    s->m_data.shrink_to_fit();
    if (s->m_parent) {
        ModelFileRelease(s->m_parent, false);
        s->m_parent = nullptr;
    }
}

// Reads the geometry chunk in file order and returns 0 or the code of the section that failed. On
// a code the record is left partly filled, and the caller has to free it, as LoadGeometry does.
// The texture and material file names must be set beforehand.
uint32_t IMdlLoadModelChunk(CMdlGeometry* g, const uint8_t* data, const uint8_t* end) {
    if (data == end)
        return 0;
    if (end - data < MDL_GEO_HEADER)
        return MDL_LOAD_SHORT;
    // The copy lets the record outlive the locked chunk. Pointers into it are stored from here on,
    // so m_data must not be resized or reassigned while the record is in use.
    g->m_data.assign(data, end);
    uint8_t* base = g->m_data.data();
    CMdlReader in(base, base + g->m_data.size());
    const uint8_t* h = in.Take(MDL_GEO_HEADER);
    const uint32_t sections = U32(h, 8);
    g->m_modelSignature = U32(h, 12);
    g->m_visSignature = U32(h, 16);
    g->m_classFlags = U32(h, 36);
    g->m_slotBytes = U32(h, 32);

    // Lights and keyed colour records.
    g->m_lightCount = h[48];
    if (g->m_lightCount) {
        g->m_lights = in.Take(uint64_t{MDL_LIGHT_BYTES} * g->m_lightCount);
        if (!g->m_lights)
            return 20;
    }
    for (uint32_t k = 0, n = U16(h, 80); k < n; ++k) {
        uint8_t* r = const_cast<uint8_t*>(in.Take(24));
        if (!r)
            return 20;
        // The first run takes 7 bytes a key, a 4-byte time and a 3-byte colour; the other three
        // take 8 bytes a key. The sums are 64 bits wide so that large counts cannot wrap.
        const uint64_t k1 = U32(r, 8), rest = uint64_t{U32(r, 12)} + U32(r, 16) + U32(r, 20);
        if (!in.Take(7 * k1 + 8 * rest))
            return 20;
        // Times turn from seconds into ticks in place: k1 times, k1 colours, then three runs.
        uint8_t* at = r + 24;
        for (uint64_t run = 0, counts[4] = {k1, U32(r, 12), U32(r, 16), U32(r, 20)}; run < 4; ++run) {
            // A stored 1.5 seconds becomes 150000 ticks. Values beyond the 32-bit range are held
            // at its limits.
            for (uint64_t i = 0; i < counts[run]; ++i)
                MdlStore32(at + 4 * i, uint32_t(MathTruncSaturate<int32_t>(double(F32(at, uint32_t(4 * i))) * 100000.0)));
            if (!Ordered(at, uint32_t(counts[run])))
                return 20;
            // Skips the times just converted and the values behind them: a first run of 2 keys
            // takes 14 bytes, a later run of 2 keys takes 16.
            at += counts[run] * (run ? 8 : 7);
        }
        g->m_keyedColours.push_back(r);
    }

    // Comes before every section that names a material, because cloths, lightnings, geosets,
    // streaks and clouds check their numbers against the finished lists.
    if (!LoadShaderMaterials(g, &in, h) || !LoadBinaryMaterials(g, &in, h))
        return 11;

    if (sections & MDL_GEO_CLOTH) {
        uint32_t bytes = 0, n = 0;
        if (!in.U32(&bytes) || !in.U32(&n) || !n)
            return 16;
        const uint8_t* at = in.Take(bytes);
        if (!at)
            return 16;
        uint64_t left = bytes;
        ModelClothData cloth;
        // Cloth records differ in size, and ModelClothRead reports how long each one is. The
        // records must fill the stated byte count exactly.
        for (uint32_t c = 0; c < n; ++c) {
            if (!ModelClothRead(at, left, &cloth) || cloth.header.material >= MaterialCount(g))
                return 16;
            const uint32_t size = cloth.bytes;
            g->m_cloths.push_back({at, size});
            at += size;
            left -= size;
        }
        if (left)
            return 16;
    }

    if (sections & MDL_GEO_LIGHTNING) {
        const uint32_t n = U16(h, 82);
        const uint8_t* records = in.Take(uint64_t{MDL_LIGHTNING_BYTES} * n);
        if (!records)
            return 27;
        // Each record carries its own point counts, and the points of all records follow in two
        // runs, so the totals are needed before the runs can be taken. A section without sources
        // or without targets is refused.
        uint64_t sources = 0, targets = 0;
        for (uint32_t i = 0; i < n; ++i) {
            sources += U32(records + i * MDL_LIGHTNING_BYTES, 40);
            targets += U32(records + i * MDL_LIGHTNING_BYTES, 44);
        }
        if (!sources || !targets)
            return 27;
        g->m_lightningCount = n;
        g->m_lightnings = records;
        g->m_lightningSources = in.Take(MDL_LIGHTNING_SOURCE_BYTES * sources);
        g->m_lightningTargets = in.Take(MDL_LIGHTNING_TARGET_BYTES * targets);
        if (in.Failed() || !LightningsUsable(g))
            return 27;
    }

    const uint32_t geosets = U32(h, 68);
    if (geosets > 254)
        return 14;
    for (uint32_t i = 0; i < geosets; ++i)
        if (const uint32_t code = LoadGeoset(g, &in))
            return code;

    for (uint32_t m = 0, n = U16(h, 76); m < n; ++m) {
        MdlPosMesh mesh{};
        if (!in.U32(&mesh.indexCount) || !in.U32(&mesh.vertexCount) || !mesh.indexCount || !mesh.vertexCount ||
            mesh.vertexCount > 65536)
            return 14;
        mesh.indices = reinterpret_cast<const uint16_t*>(in.Take(2ull * mesh.indexCount));
        mesh.positions = in.Take(12ull * mesh.vertexCount);
        if (in.Failed())
            return 14;
        // Checked here because the meshes later go to GrGeosetCreate with these indices.
        for (uint32_t i = 0; i < mesh.indexCount; ++i)
            if (MdlLoad16(mesh.indices + i) >= mesh.vertexCount)
                return 14;
        if (!FinitePositions(mesh.positions, mesh.vertexCount, 12))
            return 14;
        g->m_posMeshes.push_back(mesh);
    }

    // Section 0x400 sits where the expander writes it, after the position-only meshes.
    for (uint32_t m = 0, n = U16(h, 78); m < n; ++m) {
        const uint8_t* r = in.Take(12);
        // The payload size follows from two counts in the 12-byte header: 2 bytes for each of the
        // first and 12 for each of the second. Only the start of the record is kept.
        if (!r || !in.Take(2ull * U32(r, 4) + 12ull * U32(r, 8)))
            return 14;
        g->m_section400.push_back(r);
    }

    g->m_streakCount = h[49];
    g->m_streakVertexCount = h[50];
    if (g->m_streakCount || g->m_streakVertexCount) {
        // Streak sets and streaks must come together; either one without the other is refused.
        if (!g->m_streakCount || !g->m_streakVertexCount)
            return 29;
        g->m_streaks = in.Take(MDL_STREAK_BYTES * g->m_streakCount);
        g->m_streakVertices = in.Take(MDL_STREAK_VERTEX_BYTES * g->m_streakVertexCount);
        if (in.Failed())
            return 29;
        for (uint32_t s = 0; s < g->m_streakCount; ++s) {
            const uint32_t node = U32(g->m_streaks + s * MDL_STREAK_BYTES, 8);
            if (node != 0xFFFFFFFFu && node >= kMaxNodes)
                return 29;
            CoverNode(g, node);
        }
        if (!StreaksUsable(g))
            return 29;
    }

    // Each record is a 32-bit count followed by that many 8-byte items.
    for (uint32_t r = 0, n = U32(h, 72); r < n; ++r) {
        const uint8_t* rec = in.Take(4);
        if (!rec || !in.Take(8ull * U32(rec, 0)))
            return 28;
        g->m_section100.push_back(rec);
    }

    if (const uint32_t code = LoadClouds(g, &in, h))
        return code;

    // Every byte must have been used up. Bytes left over mean that a count was misread or the
    // layout differs, so the chunk is refused.
    if (!in.AtEnd())
        return MDL_LOAD_TRAILING;

    if (g->m_classFlags & 0x8000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    if (g->m_classFlags & 0x10000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    if (g->m_classFlags & 0x1000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_CLASS_1000;
    if (g->m_cloudCount || !g->m_cloths.empty() || g->m_lightningCount)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_ANIMATED_EFFECTS;
    return 0;
}

namespace {

// A run of records with an 8-byte header whose u32 at offset 4 counts k payload items.
bool TrackRecords(CMdlReader* in, uint32_t n, uint32_t itemBytes, std::vector<const uint8_t*>* out) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* r = in->Take(8);
        if (!r)
            return false;
        const uint32_t k = U32(r, 4);
        // The item size includes the 4-byte key time. With 8-byte items and k = 3, the payload is
        // 12 bytes of times and then 12 bytes of values.
        const uint8_t* payload = in->Take(uint64_t{itemBytes} * k);
        if (!payload)
            return false;
        // Keyed tracks carry k times first; they must not go backwards.
        if (itemBytes >= 5 && !Ordered(payload, k))
            return false;
        out->push_back(r);
    }
    return true;
}

// Copies the animated tracks of a read skeleton to aligned words: runs of key times and
// values are evaluated every frame, and the file puts them at any offset.
class CKeyCopier {
public:
    explicit CKeyCopier(CMdlSkeleton* s) : m_s(s) {}
    // Reserves the copy of n keys of valueBytes each at p; the offset is fixed up by Finish.
    MdlKeys Add(const uint8_t* p, uint32_t n, uint32_t valueBytes) {
        // Room for n time words plus the values rounded up to whole words. Three keys with 1-byte
        // values take 3 + 1 = 4 words, so the next copy starts aligned again.
        const size_t words = n + (size_t{n} * valueBytes + 3) / 4;
        const size_t at = m_words.size();
        m_words.resize(at + words, 0);
        if (n)
            std::memcpy(m_words.data() + at, p, 4 * size_t{n} + size_t{n} * valueBytes);
        // Stores a word index in the pointer field, because a later Add may move the buffer. It
        // must not be read as a pointer before Finish.
        return {n, reinterpret_cast<const void*>(at)};
    }
    // Moves the buffer into the skeleton and turns the stored indices into pointers. Call it once,
    // after the last Add: a second run would add the base again. A new list of keys has to be
    // visited here too, or its entries keep bare indices.
    void Finish() {
        m_s->m_keyWords = std::move(m_words);
        const uint32_t* base = m_s->m_keyWords.data();
        auto fix = [base](MdlKeys& k) { k.keys = k.count ? base + reinterpret_cast<uintptr_t>(k.keys) : nullptr; };
        for (MdlNodeAnim& n : m_s->m_nodes) {
            fix(n.t);
            fix(n.r);
            fix(n.s);
        }
        for (MdlTexAnim& t : m_s->m_texAnims) {
            fix(t.t);
            fix(t.s);
        }
        for (MdlVisAnim& v : m_s->m_visAnims)
            fix(v.keys);
        for (auto* list : {&m_s->m_colourKeys, &m_s->m_scalarKeys, &m_s->m_byteKeys, &m_s->m_vec4Keys})
            for (MdlKeys& k : *list)
                fix(k);
    }

private:
    CMdlSkeleton* m_s;
    std::vector<uint32_t> m_words;
};

// Builds the aligned key arrays from the raw tracks that IMdlLoadSkeletonChunk has checked. It
// relies on those bounds checks and makes none itself.
void CopyAnimation(CMdlSkeleton* s) {
    CKeyCopier copier(s);
    for (const MdlTrack& track : s->m_nodeTracks) {
        MdlNodeAnim n{};
        std::memcpy(n.pivot, track.header, 12);
        n.flags = U32(track.header, 12);
        // The key block opens with three 16-bit counts, 6 bytes in all, and the keys of the three
        // kinds follow in the same order.
        const uint8_t* at = track.keys + 6;
        MdlKeys* kinds[3] = {&n.t, &n.r, &n.s};
        static constexpr uint32_t kBytes[3] = {12, 16, 12};
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t count = U16(track.keys, 2 * k);
            *kinds[k] = copier.Add(at, count, kBytes[k]);
            // Steps over the times and values of this kind: 2 keys with 16-byte values take 2 * 20
            // = 40 bytes.
            at += size_t{count} * (4 + kBytes[k]);
        }
        s->m_nodes.push_back(n);
    }
    for (const MdlTrack& track : s->m_texTracks) {
        MdlTexAnim t{};
        std::memcpy(t.base, track.header, 12);
        t.flags = U32(track.header, 12);
        const uint32_t a = U16(track.keys, 0), b = U16(track.keys, 2);
        t.t = copier.Add(track.keys + 4, a, 12);
        // The second kind starts behind the two counts and the first kind's 16 bytes a key: with a
        // = 3 that is byte 4 + 48 = 52.
        t.s = copier.Add(track.keys + 4 + 16 * size_t{a}, b, 12);
        s->m_texAnims.push_back(t);
    }
    for (const uint8_t* r : s->m_section80)
        s->m_visAnims.push_back({U32(r, 0), U32(r, 8), copier.Add(r + 12, U32(r, 4), 0)});
    const std::pair<const std::vector<const uint8_t*>*, std::vector<MdlKeys>*> lists[] = {
        {&s->m_tracks40, &s->m_colourKeys}, {&s->m_tracks800, &s->m_scalarKeys},
        {&s->m_tracks2000, &s->m_byteKeys}, {&s->m_tracks1000, &s->m_vec4Keys}};
    // Goes in step with the lists above. Each size is the item size given to TrackRecords less the
    // 4-byte time: 8, 8, 5 and 20 give 4, 4, 1 and 16.
    static constexpr uint32_t kValueBytes[4] = {4, 4, 1, 16};
    for (uint32_t l = 0; l < 4; ++l)
        for (const uint8_t* r : *lists[l].first)
            lists[l].second->push_back(copier.Add(r + 8, U32(r, 4), kValueBytes[l]));
    copier.Finish();
}

// Key block of an expanded track: counts, then for each kind its times and values.
const uint8_t* KeyBlock(CMdlReader* in, uint32_t kinds, const uint32_t valueBytes[3]) {
    // The returned pointer is the start of the counts; CopyAnimation works out from them where
    // each kind lies.
    const uint8_t* counts = in->Take(2ull * kinds);
    if (!counts)
        return nullptr;
    for (uint32_t k = 0; k < kinds; ++k) {
        const uint32_t n = U16(counts, 2 * k);
        const uint8_t* times = in->Take(4ull * n);
        if (!times || !in->Take(uint64_t{valueBytes[k]} * n) || !Ordered(times, n))
            return nullptr;
    }
    return counts;
}

}  // namespace

// Reads the skeleton chunk in file order and returns 0 or the code of the section that failed,
// leaving the record partly filled for the caller to empty. The sound and spawn names must be set
// first, since events are checked against those lists.
uint32_t IMdlLoadSkeletonChunk(CMdlSkeleton* s, const uint8_t* data, const uint8_t* end) {
    if (end - data < MDL_SKEL_HEADER)
        return MDL_LOAD_SHORT;
    s->m_data.assign(data, end);
    uint8_t* base = s->m_data.data();
    CMdlReader in(base, base + s->m_data.size());
    const uint8_t* h = in.Take(MDL_SKEL_HEADER);
    const uint32_t sections = U32(h, 8);
    s->m_modelSignature = U32(h, 12);
    s->m_visSignature = U32(h, 16);
    s->m_classFlags = U32(h, 28);
    s->m_linkPoint = U32(h, 36);
    s->m_fileScale = F32(h, 40);

    const uint32_t cylinders = U32(h, 20);
    const uint8_t* cyl = in.Take(16ull * cylinders);
    if (!cyl)
        return 19;
    // Fills three slots from records sorted by slot number; a slot without a record of its own
    // takes the first record. With records for slots 0 and 2, slot 1 gets the values of slot 0.
    // Without records the defaults stay.
    for (uint32_t slot = 0, next = 0; slot < 3 && cylinders; ++slot) {
        const uint8_t* r = cyl;
        if (next < cylinders && U32(cyl + 16 * next, 0) == slot)
            r = cyl + 16 * next++;
        for (uint32_t v = 0; v < 3; ++v)
            s->m_cylinders[slot][v] = F32(r, 4 + 4 * v);
    }
    s->m_radius = s->m_cylinders[0][0];

    s->m_attachCount = U32(h, 52);
    s->m_attachments = in.Take(uint64_t{MDL_ATTACH_BYTES} * s->m_attachCount);
    if (in.Failed())
        return 9;

    const uint32_t tracks = U32(h, 44);
    // At least one node track is required, so a count of zero fails here with code 12.
    const uint8_t* trackHeaders = tracks ? in.Take(16ull * tracks) : nullptr;
    if (!trackHeaders)
        return 12;
    static constexpr uint32_t kNodeValues[3] = {12, 16, 12};
    for (uint32_t t = 0; t < tracks; ++t) {
        const uint8_t* keys = KeyBlock(&in, 3, kNodeValues);
        if (!keys)
            return 12;
        s->m_nodeTracks.push_back({trackHeaders + 16 * t, keys});
    }
    s->m_popCount = U32(h, 48);

    for (uint32_t r = 0, n = U32(h, 56); r < n; ++r) {
        const uint8_t* rec = in.Take(12);
        const uint8_t* times = rec ? in.Take(4ull * U32(rec, 4)) : nullptr;
        if (!times || !Ordered(times, U32(rec, 4)))
            return 17;
        s->m_section80.push_back(rec);
    }

    const uint32_t events = U16(h, 60);
    const uint8_t* eventTimes = in.Take(4ull * events);
    const uint8_t* eventValues = in.Take(events);
    if (in.Failed())
        return 23;
    // Event times are stored in ticks and kept in seconds: 150000 becomes 1.5.
    for (uint32_t e = 0; e < events; ++e)
        s->m_seqEvents.push_back({eventValues[e], float(double(U32(eventTimes, 4 * e)) * 0.00001)});

    const uint32_t sequences = U32(h, 24);
    const uint8_t* seq = sequences ? in.Take(uint64_t{MDL_SEQ_BYTES} * sequences) : nullptr;
    if (!seq)
        return 8;
    for (uint32_t i = 0; i < sequences; ++i) {
        const uint8_t* r = seq + MDL_SEQ_BYTES * i;
        // The two bytes bound the sequence's events, the last one excluded: 2 and 5 mean three
        // events from number 2 on. The check keeps the range inside m_seqEvents.
        const uint32_t first = r[13], last = r[14];
        if (first > last || last > events)
            return 8;
        s->m_sequences.push_back({U32(r, 1), r[0], int32_t(U32(r, 5)), int32_t(U32(r, 9)), int32_t(U32(r, 15)),
                                  F32(r, 19), last - first, first});
    }

    for (uint32_t d = 0, n = U16(h, 82); d < n; ++d) {
        const uint8_t* rec = in.Take(16);
        if (!rec || !in.Take(4ull * U32(rec, 12)))
            return 33;
        s->m_deformers.push_back(rec);
    }

    s->m_soundEventCount = U32(h, 64);
    s->m_soundEntryCount = U32(h, 68);
    s->m_soundSequences = in.Take(4ull * s->m_soundEventCount);
    s->m_soundEvents = in.Take(uint64_t{MDL_SOUND_EVENT_BYTES} * s->m_soundEventCount);
    s->m_soundEntries = in.Take(uint64_t{MDL_SOUND_ENTRY_BYTES} * s->m_soundEntryCount);
    if (in.Failed())
        return 25;
    for (uint32_t e = 0; e < s->m_soundEventCount; ++e) {
        const uint32_t index = U32(s->m_soundSequences, 4 * e);
        // An event names a sequence of this file or carries the marker for none; its sound must be
        // in the name list.
        if ((index >= sequences && index != MDL_SOUND_NO_SEQUENCE_INDEX) ||
            U32(s->m_soundEvents + MDL_SOUND_EVENT_BYTES * e, 4) >= s->m_soundNames.size())
            return 25;
    }
    for (uint32_t e = 0; e < s->m_soundEntryCount; ++e)
        if (U32(s->m_soundEntries + MDL_SOUND_ENTRY_BYTES * e, 0) >= s->m_soundNames.size())
            return 25;

    const uint32_t texTracks = U32(h, 72);
    const uint8_t* texHeaders = in.Take(20ull * texTracks);
    if (!texHeaders)
        return 13;
    static constexpr uint32_t kTexValues[3] = {12, 12, 0};
    for (uint32_t t = 0; t < texTracks; ++t) {
        const uint8_t* keys = KeyBlock(&in, 2, kTexValues);
        if (!keys)
            return 13;
        s->m_texTracks.push_back({texHeaders + 20 * t, keys});
    }

    // The item sizes passed here are a 4-byte time plus the value, and CopyAnimation depends on
    // the same sizes. Each list fails with its own code, so the log shows which one was bad.
    if (!TrackRecords(&in, U16(h, 80), 8, &s->m_tracks40))
        return 18;
    if (!TrackRecords(&in, h[84], 8, &s->m_tracks400))
        return 15;
    if (!TrackRecords(&in, h[85], 8, &s->m_tracks800))
        return 30;
    if (!TrackRecords(&in, h[86], 5, &s->m_tracks2000))
        return 31;
    if (!TrackRecords(&in, h[87], 20, &s->m_tracks1000))
        return 32;

    s->m_spawnCount = U16(h, 62);
    s->m_spawnTimes = in.Take(4ull * s->m_spawnCount);
    s->m_spawnEvents = in.Take(8ull * s->m_spawnCount);
    if (in.Failed())
        return 34;
    for (uint32_t e = 0; e < s->m_spawnCount; ++e)
        if (U32(s->m_spawnEvents, 8 * e + 4) >= s->m_spawnNames.size())
            return 34;

    // Bytes after the last section are allowed here.
    s->m_impostorDistance = F32(h, 32);
    // A stored distance of zero or less is replaced by the computed default.
    if (s->m_impostorDistance <= 0.0f)
        s->m_impostorDistance = ModelSkelDefaultImpostorDistance(s);
    if (sections & 0x1)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
    if (sections & 0x6)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTOR;
    s->m_skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
    // The skeleton counts as animated unless nothing in it can move: one sequence, one node track
    // without keys, and no records in the other lists tested here.
    bool still = sequences == 1 && s->m_section80.empty() && tracks == 1 && int32_t(U32(h, 48)) >= 0 &&
                 s->m_tracks40.empty() && s->m_texTracks.empty();
    if (still)
        for (uint32_t k = 0; k < 3; ++k)
            still = still && U16(s->m_nodeTracks[0].keys, 2 * k) == 0;
    if (still)
        s->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_ANIMATED;
    // Done last because it reads the track lists filled above.
    CopyAnimation(s);
    return 0;
}

namespace {

// Returns a skeleton to the state its constructor leaves, so that a failed load keeps no half-read
// data. ModelSkelFreeData does not touch the cylinders, hence the loop.
void EmptySkeleton(CMdlSkeleton* s) {
    ModelSkelFreeData(s);
    for (auto& slot : s->m_cylinders) {
        slot[0] = 36.0f;
        slot[1] = 72.0f;
        slot[2] = 0.0f;
    }
}

// The skeletons whose animation files are being loaded, innermost last.
std::vector<CMdlSkeleton*>& LoadingSkeletons() {
    static std::vector<CMdlSkeleton*> loading;
    return loading;
}

uint32_t LoadLineage(CMdlSkeleton* s, const char16_t* name);

void LogAnimRefused(const char16_t* anim) {
    FileDisplayName display;
    FileDisplayNameInit(&display, anim);
    LogMsg(LOG_TYPE_ERROR, u"Model: animation file '%s' refused", display.text);
}

// Loads the names, then the chunk, then the animation files. Returns 0 or a code, and on a code
// the skeleton has been emptied. A container without a skeleton chunk is no failure.
uint32_t LoadSkeleton(CMdlSkeleton* s, const char16_t* name, HRiff riff) {
    s->m_soundNames = NameChunk(riff, MDL_CHUNK_X_SOUNDS);
    s->m_animNames = NameChunk(riff, MDL_CHUNK_X_ANIM_FILES);
    s->m_spawnNames = NameChunk(riff, MDL_CHUNK_X_SPAWN_NAMES);
    // Filled with nulls so that ModelSkelFreeData can run at any moment: it skips the entries not
    // loaded yet.
    s->m_lineage.assign(s->m_animNames.size(), nullptr);
    uint32_t bytes = 0;
    const auto* chunk = static_cast<const uint8_t*>(RiffChunkLock(riff, MDL_CHUNK_X_SKELETON, &bytes));
    if (chunk) {
        const uint32_t code = (bytes >= 4 && MdlLoad32(chunk) == MDL_FILE_VERSION)
                                  ? IMdlLoadSkeletonChunk(s, chunk, chunk + bytes)
                                  : MDL_LOAD_VERSION;
        // Can be unlocked before the result is looked at, because the parser works on its own
        // copy.
        RiffChunkUnlock(riff, MDL_CHUNK_X_SKELETON);
        if (code) {
            IMdlLoadLogFailure(name, code);
            EmptySkeleton(s);
            return code;
        }
    }
    // Push and pop enclose the one call, so the stack is restored whichever way LoadLineage
    // returns.
    LoadingSkeletons().push_back(s);
    const uint32_t code = LoadLineage(s, name);
    LoadingSkeletons().pop_back();
    return code;
}

// Loads each named animation file as a skeleton and keeps a reference on it. Each failure path
// ends in EmptySkeleton, which also releases the references taken so far.
uint32_t LoadLineage(CMdlSkeleton* s, const char16_t* name) {
    const bool archived = IsIdPath(name);
    for (size_t i = 0; i < s->m_animNames.size(); ++i) {
        const std::u16string& anim = s->m_animNames[i];
        char16_t path[260];
        if (IsIdPath(anim.c_str())) {
            StrCopy(path, anim.c_str(), 260);
        } else {
            // A name inside an archived model must be a file id: a plain name would reach
            // local files. Plain-path models resolve it against their own folder.
            char16_t dir[260];
            PathGetDirectory(dir, name, 260);
            if (archived || !PathIsRelative(anim.c_str()) ||
                !PathFromStringInDir(path, anim.c_str(), dir, 260)) {
                // Logged before the skeleton is emptied, because anim refers into m_animNames and
                // emptying clears that list.
                LogAnimRefused(anim.c_str());
                EmptySkeleton(s);
                return MDL_LOAD_TRAILING;
            }
        }
        CMdlSkeleton* loaded = nullptr;
        ModelFileLoad(path, nullptr, &loaded, nullptr);
        // A file that names itself, directly or through another, would hold itself for ever.
        if (std::find(LoadingSkeletons().begin(), LoadingSkeletons().end(), loaded) != LoadingSkeletons().end()) {
            LogAnimRefused(anim.c_str());
            EmptySkeleton(s);
            return MDL_LOAD_TRAILING;
        }
        if (!loaded->IsValid()) {
            IMdlLoadLogFailure(name, 2);
            // A record that nobody holds is deleted here, which also takes it out of the table.
            if (!loaded->m_instanceCount)
                delete loaded;
            EmptySkeleton(s);
            return MDL_LOAD_TRAILING;
        }
        ModelFileAddRef(loaded);
        s->m_lineage[i] = loaded;
    }
    for (const MdlSequence& seq : s->m_sequences)
        if (seq.skelIndex > s->m_lineage.size()) {
            IMdlLoadLogFailure(name, 8);
            EmptySkeleton(s);
            return 8;
        }
    return 0;
}

// Loads the names first, because the chunk parser checks its indices against them. A container
// without a geometry chunk returns 0 and leaves the geometry empty.
uint32_t LoadGeometry(CMdlGeometry* g, const char16_t* name, HRiff riff) {
    g->m_textureNames = NameChunk(riff, MDL_CHUNK_X_TEXTURES);
    g->m_materialFileNames = NameChunk(riff, MDL_CHUNK_X_MATERIAL_FILES);
    uint32_t bytes = 0, code = 0;
    const auto* chunk = static_cast<const uint8_t*>(RiffChunkLock(riff, MDL_CHUNK_X_GEOMETRY, &bytes));
    if (chunk) {
        code = (bytes >= 4 && MdlLoad32(chunk) == MDL_FILE_VERSION) ? IMdlLoadModelChunk(g, chunk, chunk + bytes)
                                                                   : MDL_LOAD_VERSION;
        RiffChunkUnlock(riff, MDL_CHUNK_X_GEOMETRY);
    }
    if (code) {
        IMdlLoadLogFailure(name, code);
        ModelGeomFreeData(g);
    }
    // Set after the failure path, since ModelGeomFreeData clears the flags; a refused plain file
    // still carries this mark.
    if (!IsIdPath(name))
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_PLAIN_PATH;
    // The chunk is unlocked by now, so the pointer serves only as a test that there was one.
    if (chunk && !code)
        for (MdlPosMesh& mesh : g->m_posMeshes) {
            // The file bytes sit at any alignment: the renderer gets aligned copies.
            std::vector<uint16_t> indices(mesh.indexCount);
            std::vector<float> positions(3 * size_t{mesh.vertexCount});
            std::memcpy(indices.data(), mesh.indices, 2 * indices.size());
            std::memcpy(positions.data(), mesh.positions, 4 * positions.size());
            mesh.geoset = GrGeosetCreate(mesh.vertexCount, GR_FVF_POSITION, positions.data(), mesh.indexCount,
                                         indices.data(), 0);
        }
    return code;
}

// Expands stream 0 of a file id into its cached streams.
void Rebloat(uint32_t fileId) {
    HFile stored = MdlDecompFileOps()->openArchive(fileId, MDL_STREAM_STORED, FILE_OPEN_READ);
    if (!stored)
        return;
    uint32_t bytes = 0;
    const void* data = FileLock(stored, &bytes);
    ModelBloatFile(fileId, bytes, data, nullptr);
    FileUnlock(stored, data);
    HandleClose(stored);
}

HRiff OpenContainer(HFile file, const void** data) {
    uint32_t bytes = 0;
    *data = FileLock(file, &bytes);
    // The file is locked before its type is tested and stays locked even when null is returned.
    // The caller must unlock it in both cases, after closing the container, which reads from those
    // bytes.
    const uint32_t type = RiffGetType(bytes, *data);
    if (type != MDL_RIFF_MODEL && type != MDL_RIFF_MODEL_UI)
        return nullptr;
    return RiffOpen(0, bytes, *data);
}

}  // namespace

// A plain path is opened as it is. For an archive id, a missing expansion is built from the stored
// stream and opened once more; if that fails too, the result is null. Opening for writing does not
// start a build.
HFile ModelFileOpenExpanded(const char16_t* name, uint32_t flags) {
    const uint32_t fileId = ExtractArchiveFileId(name, nullptr);
    if (!fileId)
        return MdlDecompFileOps()->openPath(name, flags);
    HFile file = MdlDecompFileOps()->openArchive(fileId, MDL_STREAM_EXPANDED, flags);
    if (file || (flags & FILE_OPEN_WRITE))
        return file;
    Rebloat(fileId);
    return MdlDecompFileOps()->openArchive(fileId, MDL_STREAM_EXPANDED, flags);
}

// Finds or loads the records of one file; either output may be null if it is not wanted. There is
// no error result: after a failure the new record exists but is empty, so callers have to test it.
// No reference is added. If file is given, it receives the open file when one was read, and the
// caller must close it.
void ModelFileLoad(const char16_t* name, CMdlGeometry** geometry, CMdlSkeleton** skeleton, HFile* file) {
    if (file)
        *file = nullptr;
    CMdlGeometry* newGeometry = nullptr;
    CMdlSkeleton* newSkeleton = nullptr;
    auto& table = FileTable();
    if (geometry) {
        *geometry = static_cast<CMdlGeometry*>(ModelFileDataFind(MDL_KIND_GEOMETRY, name));
        if (!*geometry) {
            *geometry = newGeometry = new CMdlGeometry(name);
            // Entered before the file is read, so that a nested load of the same name finds this
            // record and does not start over.
            table[TableKey(MDL_KIND_GEOMETRY, name)] = newGeometry;
        }
    }
    if (skeleton) {
        *skeleton = static_cast<CMdlSkeleton*>(ModelFileDataFind(MDL_KIND_SKELETON, name));
        if (!*skeleton) {
            *skeleton = newSkeleton = new CMdlSkeleton(name);
            table[TableKey(MDL_KIND_SKELETON, name)] = newSkeleton;
        }
    }
    // When the wanted records are all in the table, the file is not opened and *file stays null.
    if (!newGeometry && !newSkeleton)
        return;

    const uint32_t fileId = ExtractArchiveFileId(name, nullptr);
    HFile expanded = ModelFileOpenExpanded(name, FILE_OPEN_READ);
    if (!expanded)
        return;
    const void* data = nullptr;
    HRiff riff = OpenContainer(expanded, &data);
    if (!riff) {
        FileDisplayName display;
        FileDisplayNameInit(&display, name);
        LogMsg(LOG_TYPE_ERROR, u"Model: invalid model file '%s'", display.text);
    } else {
        // A skeleton that cannot be read is taken as a sign of an outdated expansion, which is
        // rebuilt and tried once more. The second result needs no check, because LoadSkeleton
        // empties the record itself when it fails.
        if (newSkeleton && LoadSkeleton(newSkeleton, name, riff)) {
            FileDisplayName display;
            FileDisplayNameInit(&display, name);
            LogMsg(LOG_TYPE_PERF, u"Model: rebloating '%s'", display.text);
            EmptySkeleton(newSkeleton);
            // The container reads from the locked bytes, so it is closed before they are unlocked.
            HandleClose(riff);
            FileUnlock(expanded, data);
            if (fileId) {
                // The stale expansion goes; a new one is written from the stored file.
                HandleClose(expanded);
                Rebloat(fileId);
                expanded = MdlDecompFileOps()->openArchive(fileId, MDL_STREAM_EXPANDED, FILE_OPEN_READ);
            }
            riff = expanded ? OpenContainer(expanded, &data) : nullptr;
            if (riff)
                LoadSkeleton(newSkeleton, name, riff);
        }
        // The geometry comes after the skeleton because a rebuild replaces the container, and both
        // must be read from the same one.
        if (riff && newGeometry)
            LoadGeometry(newGeometry, name, riff);
        // Takes the impostor flag back where it gains little. The most reduced index lists are
        // added up: one geoset of 240 indices and fewer than two pieces loses the flag. So does a
        // model whose second and third cylinder values differ by less than 2.
        if (riff && newGeometry && newSkeleton && !newGeometry->m_geosets.empty() &&
            (newSkeleton->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) {
            const CMdlGeometry* g = newGeometry;
            uint64_t indices = 0;
            if (g->m_geosets.size() == 1)
                indices = g->m_geosets[0].reduced2;
            else
                for (const MdlGeoset& s : g->m_geosets)
                    indices += s.reduced2;
            const float* slot = newSkeleton->m_cylinders[0];
            if ((indices < 300 && g->PieceCount() < 2) || std::fabs(slot[1] - slot[2]) < 2.0f)
                newSkeleton->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTOR;
        }
        if (riff)
            HandleClose(riff);
    }
    if (expanded) {
        // Releases the lock taken by OpenContainer, also when the container was refused.
        if (data)
            FileUnlock(expanded, data);
        if (file)
            *file = expanded;
        else
            HandleClose(expanded);
    }
}

// Loads the geometry of several files. Each entry that is not null carries a reference the caller
// must release; a file that cannot be opened, or that has no pieces, gives null. The geometries
// array needs room for count entries.
void ModelClusterLoadMembers(uint32_t count, const char16_t* const* names, CMdlGeometry** geometries) {
    std::vector<HFile> files(count);
    // All files are opened before the first is parsed, which also builds missing expansions up
    // front. Each handle stays open until its own model has been loaded.
    for (uint32_t i = 0; i < count; ++i)
        files[i] = ModelFileOpenExpanded(names[i], FILE_OPEN_READ);
    for (uint32_t i = 0; i < count; ++i) {
        geometries[i] = nullptr;
        if (!files[i])
            continue;
        CMdlGeometry* geometry = nullptr;
        ModelFileLoad(names[i], &geometry, nullptr, nullptr);
        // The reference is taken before the piece check, so that the release of an empty model is
        // balanced.
        ModelFileAddRef(geometry);
        HandleClose(files[i]);
        if (!geometry->PieceCount()) {
            ModelFileRelease(geometry, true);
            continue;
        }
        geometries[i] = geometry;
    }
}
