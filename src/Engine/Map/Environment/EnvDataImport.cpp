/*
 * Decodes a binary environment chunk into a newly allocated CEnvironment. Eight tables of group
 * entries come first; the base and zone records after them hold rows of eight indices, which Fill
 * expands into an EnvParams. One Reader walks the bytes, and each section reader leaves it at the
 * start of the next section, so the calls in EnvImport must keep the order of the chunk. Names
 * stay borrowed pointers into the caller's list until a record is filled and interned. A failed
 * check in any section drops the half-built environment and yields null.
 */
#include "Engine/Map/Environment/EnvData.h"

#include "Base/Rtl/Log.h"
#include "Engine/Services/Poly.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t ENV_SIGNATURE = 0x92991030;
constexpr uint32_t ENV_VERSION = 16;
constexpr uint16_t NO_STRING = 0xFFFF;
constexpr float TWO_PI = 6.28318530717958647692f;

// Each value serves as the header tag of its table and as the position of its index in a row, so
// this order is part of the chunk format.
enum { T_CLOUD, T_POST, T_FOG, T_LIGHT, T_NAME, T_SKY, T_WATER, T_WIND, T_COUNT };
constexpr uint32_t ENTRY_SIZE[T_COUNT] = {10, 6, 19, 8, 2, 15, 57, 4};
constexpr uint32_t GROUP_FLAG[T_COUNT] = {ENV_GROUP_CLOUD_PLANE, ENV_GROUP_POSTPROC, ENV_GROUP_FOG, ENV_GROUP_LIGHT,
                                          ENV_GROUP_NAME, ENV_GROUP_SKY, ENV_GROUP_WATER, ENV_GROUP_WIND};

// The U8 to F32 accessors take absolute offsets and check nothing: the caller must have covered
// the range with Has first. Multi-byte values are little-endian.
struct Reader {
    const uint8_t* data;
    uint32_t size, at;
    // The 64-bit operand widens the sum, so a large request cannot wrap around and pass.
    bool Has(uint64_t n) const { return at + n <= size; }
    uint8_t U8(uint32_t off) const { return data[off]; }
    uint16_t U16(uint32_t off) const { return static_cast<uint16_t>(data[off] | data[off + 1] << 8); }
    uint32_t U32(uint32_t off) const {
        return data[off] | data[off + 1] << 8 | data[off + 2] << 16 | static_cast<uint32_t>(data[off + 3]) << 24;
    }
    float F32(uint32_t off) const {
        uint32_t bits = U32(off);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // The one-byte header of a record with this tag.
    bool Header(uint8_t tag) {
        // A mismatch leaves the position untouched, which lets ReadPolygons probe for an optional
        // section.
        if (!Has(1) || data[at] != tag)
            return false;
        ++at;
        return true;
    }
    bool Count(uint32_t* count) {
        if (!Has(2))
            return false;
        *count = U16(at);
        at += 2;
        return true;
    }
};

struct EnvImportContext {
    Reader r;
    uint32_t version = 0;
    CEnvironment* environment = nullptr;
    // Pointers into the caller's name list, not copies; a record must be interned before that list
    // goes away.
    std::vector<const char16_t*> strings;
    bool haveGlobal = false;
    uint32_t table[T_COUNT] = {};  // offset of the first entry
    uint32_t count[T_COUNT] = {};
    uint32_t entrySize[T_COUNT] = {};
};

// Maps a byte to a fraction that never reaches one: 128 gives 0.5 and 255 gives about 0.996.
float Byte256(uint8_t value) {
    return static_cast<float>(value) * (1.0f / 256.0f);
}

bool String(const EnvImportContext& context, uint16_t index, const char16_t** out) {
    if (index == NO_STRING) {
        *out = nullptr;
        return true;
    }
    // An index past the list marks the chunk as corrupt, unlike NO_STRING, which is a valid null
    // name.
    if (index >= context.strings.size())
        return false;
    *out = context.strings[index];
    return true;
}

// Fills the groups from the eight row indices at `row`; the strings are not interned yet.
bool Fill(const EnvImportContext& context, uint32_t row, EnvParams* p) {
    // No bounds are checked against the chunk here: the caller has verified the 16 bytes of the
    // row, and ReadTable has verified every table entry. On failure the block is left partly
    // overwritten.
    const Reader& r = context.r;
    uint32_t at[T_COUNT];
    uint32_t flags = 0;
    for (uint32_t t = 0; t < T_COUNT; ++t) {
        uint16_t index = r.U16(row + 2 * t);
        // Index 0 must exist too, so a row can only be filled when all eight tables hold at least
        // one entry.
        if (index >= context.count[t])
            return false;
        at[t] = context.table[t] + index * context.entrySize[t];
        // Entry 0 still supplies values below, but only a nonzero index marks the group as set by
        // this record.
        if (index)
            flags |= GROUP_FLAG[t];
    }
    uint32_t o = at[T_CLOUD];
    p->cloud.intensity = Byte256(r.U8(o));
    p->cloud.terrainFade = Byte256(r.U8(o + 1));
    p->cloud.height = static_cast<float>(r.U32(o + 2));
    // Spans 1 to just under 16: byte 128 gives 1 + 7.5 = 8.5.
    p->cloud.tiling = 1.0f + static_cast<float>(r.U8(o + 6)) * 15.0f / 256.0f;
    p->cloud.scrollSpeed = Byte256(r.U8(o + 7));
    if (!String(context, r.U16(o + 8), &p->cloud.texture))
        return false;
    o = at[T_POST];
    p->post.bloom = Byte256(r.U8(o));
    p->post.amountB = Byte256(r.U8(o + 1));
    p->post.amountA = Byte256(r.U8(o + 2));
    std::memcpy(p->post.tint, r.data + o + 3, 3);
    o = at[T_FOG];
    std::memcpy(p->fog.colour, r.data + o, 3);
    p->fog.start = static_cast<float>(r.U32(o + 3));
    p->fog.end = static_cast<float>(r.U32(o + 7));
    // Fog heights pass through int32_t because they may be negative; the distances above are
    // unsigned.
    p->fog.heightStart = static_cast<float>(static_cast<int32_t>(r.U32(o + 11)));
    p->fog.heightEnd = static_cast<float>(static_cast<int32_t>(r.U32(o + 15)));
    o = at[T_LIGHT];
    std::memcpy(p->light.secondary, r.data + o, 3);
    p->light.secondaryIntensity = Byte256(r.U8(o + 3));
    std::memcpy(p->light.sun, r.data + o + 4, 3);
    p->light.sunIntensity = Byte256(r.U8(o + 7));
    if (!String(context, r.U16(at[T_NAME]), &p->name))
        return false;
    o = at[T_SKY];
    p->sky.domeScale = Byte256(r.U8(o));
    if (!String(context, r.U16(o + 1), &p->sky.ramp) || !String(context, r.U16(o + 3), &p->sky.cloud1) ||
        !String(context, r.U16(o + 5), &p->sky.cloud2) || !String(context, r.U16(o + 7), &p->sky.sunTexture))
        return false;
    p->sky.hazeDistance = Byte256(r.U8(o + 9));
    // Centres the 16-bit value on zero: 0 gives -1, 32768 gives 0 and 65535 just under 1.
    p->sky.scroll1 = static_cast<float>(r.U16(o + 10)) / 32768.0f - 1.0f;
    p->sky.scroll2 = static_cast<float>(r.U16(o + 12)) / 32768.0f - 1.0f;
    p->sky.sunSize = Byte256(r.U8(o + 14));
    p->sky.hazeOffset = context.entrySize[T_SKY] == 16 ? Byte256(r.U8(o + 15)) : 0.0f;
    o = at[T_WATER];
    p->water.mode = r.U8(o);
    if (p->water.mode > 3)
        return false;
    p->water.flags = r.U8(o + 1) & 7u;
    for (uint32_t i = 0; i < 10; ++i)
        p->water.values[i] = r.F32(o + 5 + 4 * i);
    std::memcpy(p->water.colourA, r.data + o + 45, 4);
    std::memcpy(p->water.colourB, r.data + o + 49, 4);
    if (!String(context, r.U16(o + 53), &p->water.textureA) || !String(context, r.U16(o + 55), &p->water.textureB))
        return false;
    o = at[T_WIND];
    p->wind.direction = static_cast<float>(r.U8(o)) * TWO_PI / 256.0f;
    p->wind.elevation = static_cast<float>(r.U8(o + 1)) * TWO_PI / 256.0f;
    // Turns angles beyond a quarter turn into negative ones: byte 64 stays at a quarter turn,
    // while byte 192, three quarters, becomes minus a quarter.
    if (p->wind.elevation > TWO_PI / 4.0f)
        p->wind.elevation -= TWO_PI;
    p->wind.gust = Byte256(r.U8(o + 2));
    p->wind.speed = static_cast<float>(r.U8(o + 3)) * 1000.0f / 256.0f;
    p->flags = flags;
    return true;
}

bool ReadTable(EnvImportContext* context, uint8_t tag) {
    Reader& r = context->r;
    uint32_t count;
    if (!r.Header(tag) || !r.Count(&count))
        return false;
    // A nonzero upper half of the version adds one byte to each sky entry; Fill recognises it by
    // the stored size of 16 and reads the haze offset from it.
    uint32_t size = ENTRY_SIZE[tag] + (tag == T_SKY && (context->version >> 16) ? 1 : 0);
    if (!r.Has(static_cast<uint64_t>(count) * size))
        return false;
    context->table[tag] = r.at;
    context->count[tag] = count;
    context->entrySize[tag] = size;
    r.at += count * size;
    return true;
}

bool ReadBase(EnvImportContext* context) {
    Reader& r = context->r;
    if (!r.Header(8) || !r.Has(17))
        return false;
    EnvRecord& base = context->environment->base;
    // Drops the references the block already holds before Fill overwrites its pointers; the
    // interning below takes the new ones, so the counts stay balanced.
    EnvParamsReleaseAll(&base.params);
    base.params.lightAngle = static_cast<float>(r.U8(r.at + 16)) * TWO_PI / 256.0f;
    bool filled = Fill(*context, r.at, &base.params);
    // Fill may have left borrowed pointers behind, and interning those would keep names of a
    // rejected record.
    if (!filled)
        base.params = EnvGetDefault();  // nothing interned either way
    EnvParamsInternAll(&base.params);
    if (!filled)
        return false;
    // Replaces the flags Fill computed: the base counts as setting every group, whichever indices
    // it used.
    base.params.flags = 0xFFFFFFFFu;
    base.tagLink = nullptr;
    context->haveGlobal = true;
    r.at += 17;
    return true;
}

bool ReadZones(EnvImportContext* context) {
    Reader& r = context->r;
    uint32_t count;
    if (!r.Header(9) || !r.Count(&count))
        return false;
    auto& zones = context->environment->envArray;
    zones.reserve(zones.size() * 2 + count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!r.Has(32))
            return false;
        auto zone = std::make_unique<EnvRecord>();
        // Gives the zone what its record lacks, such as the light angle. The copied name pointers
        // carry no references of their own; Fill replaces all eight before they are interned.
        zone->params = context->environment->base.params;
        zone->polygon = context->environment->base.polygon;
        zone->params.centre[0] = static_cast<float>(static_cast<int32_t>(r.U32(r.at + 16)));
        zone->params.centre[1] = static_cast<float>(static_cast<int32_t>(r.U32(r.at + 20)));
        float inner = static_cast<float>(r.U32(r.at + 24)), outer = static_cast<float>(r.U32(r.at + 28));
        zone->params.innerRadius2 = inner * inner;
        zone->params.outerRadius2 = outer * outer;
        // A failed zone is destroyed before it was interned or stored, so there are no references
        // to give back.
        if (!Fill(*context, r.at, &zone->params))
            return false;
        EnvParamsInternAll(&zone->params);
        // Taken before the push, so it equals the zone's position in envArray, the number by which
        // tags and polygons refer to it.
        zone->index = static_cast<int32_t>(zones.size());
        zone->entry.record = zone.get();
        zones.push_back(std::move(zone));
        r.at += 32;
    }
    return true;
}

bool ReadTags(EnvImportContext* context) {
    Reader& r = context->r;
    uint32_t count;
    if (!r.Header(11) || !r.Count(&count) || !r.Has(5ull * count))
        return false;
    CEnvironment* environment = context->environment;
    for (uint32_t i = 0; i < count; ++i, r.at += 5) {
        auto tag = std::make_unique<EnvTag>();
        tag->tag = r.U16(r.at);
        uint16_t index = r.U16(r.at + 2);
        tag->flags = r.U8(r.at + 4) & 1u;
        EnvRecord* named = nullptr;
        if (index == 0xFFFF) {
            if (!context->haveGlobal)
                return false;
            tag->index = -1;
            named = &environment->base;
        } else {
            // A tag naming a zone the chunk does not hold makes the chunk corrupt.
            if (index >= environment->envArray.size())
                return false;
            tag->index = index;
            named = environment->envArray[index].get();
        }
        // With several tags on one record the last one read wins the link; the earlier ones stay
        // alive in tagRecords.
        named->tagLink = tag.get();
        environment->tags[tag->tag] = tag.get();
        environment->tagRecords.push_back(std::move(tag));
    }
    return true;
}

bool ReadPolygons(EnvImportContext* context) {
    Reader& r = context->r;
    uint32_t mark = r.at, count;
    if (!r.Header(12)) {
        r.at = mark;
        return true;
    }
    if (!r.Count(&count))
        return false;
    auto& zones = context->environment->envArray;
    for (uint32_t i = 0; i < count; ++i) {
        if (!r.Has(3))
            return false;
        uint32_t points = r.U8(r.at);
        uint16_t index = r.U16(r.at + 1);
        // The first check covered only the three header bytes; this one covers the points too, at
        // eight bytes each.
        if (!r.Has(3 + 8ull * points) || index >= zones.size())
            return false;
        EnvRecord* zone = zones[index].get();
        for (uint32_t p = 0; p < 2 * points; ++p)
            zone->polygon.push_back(r.F32(r.at + 3 + 4 * p));
        r.at += 3 + 8 * points;
        // With no points the zone keeps the centre and outer radius from its own record.
        if (zone->polygon.empty())
            continue;
        // The bounding circle of the whole polygon; the inner radius stays as the fade width.
        PolyGetCentre(zone->polygon.data(), static_cast<uint32_t>(zone->polygon.size() / 2), zone->params.centre,
                      &zone->params.outerRadius2);
    }
    return true;
}

}  // namespace

CEnvironment* EnvImport(uint32_t bytes, const void* data, const char16_t* names) {
    auto environment = std::make_unique<CEnvironment>();
    EnvImportContext context;
    // Null data becomes a size of zero, so the signature check below fails cleanly without
    // reading.
    context.r = {static_cast<const uint8_t*>(data), data ? bytes : 0, 0};
    context.environment = environment.get();
    if (names)
        for (const char16_t* name = names; *name; name += std::char_traits<char16_t>::length(name) + 1)
            context.strings.push_back(name);
    Reader& r = context.r;
    // Only the low half of the version must match; the high half selects the sky entry size.
    if (!r.Has(8) || r.U32(0) != ENV_SIGNATURE || (r.U32(4) & 0xFFFF) != ENV_VERSION)
        return nullptr;
    context.version = r.U32(4);
    r.at = 8;
    for (uint8_t tag = 0; tag < T_COUNT; ++tag)
        if (!ReadTable(&context, tag))
            return nullptr;
    if (!ReadBase(&context) || !ReadZones(&context) || !ReadTags(&context) || !ReadPolygons(&context))
        return nullptr;
    // The end marker proves that the sections were consumed exactly up to where the chunk says
    // they end.
    if (!r.Header(255))
        return nullptr;
    return environment.release();
}
