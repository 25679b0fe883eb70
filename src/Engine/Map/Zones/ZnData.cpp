// The Zones chunk: the readers of its Bloated form and the converters from its Stripped
// form, which add record lengths, full-precision heights and every zone's coverage.
// Whatever does not fit is refused with one Error line naming what was wrong.
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Zones/ZnInternal.h"

namespace {

// The records must stand in this order, since each reader insists on its own tag at the current
// position.
enum : uint32_t {
    TAG_DEFS = 1,
    TAG_TEXTURES = 2,
    TAG_ZONES = 3,
    TAG_COVERAGE = 4,
    TAG_END = 255,
};

// This is the reason reported when a reader just returns false; Fail replaces it with a more exact
// one.
constexpr const char16_t* kTruncated = u"a record runs past the chunk's end";

// A cursor over the chunk. A read either succeeds and moves on, or returns false and leaves both
// the position and the output value as they were.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    const char16_t* reason = kTruncated;

    // Compares against the bytes left instead of adding to the pointer, and takes 64 bits so that
    // sizes computed from 32-bit counts do not wrap.
    bool Has(uint64_t bytes) const { return uint64_t(end - at) >= bytes; }
    bool U8(uint32_t* value) {
        if (!Has(1))
            return false;
        *value = *at++;
        return true;
    }
    bool U16(uint32_t* value) {
        if (!Has(2))
            return false;
        *value = MapGetU16(at);
        at += 2;
        return true;
    }
    bool U32(uint32_t* value) {
        if (!Has(4))
            return false;
        *value = MapGetU32(at);
        at += 4;
        return true;
    }
    // Any bit pattern is accepted, including infinities and NaN, so callers have to test the value
    // where it matters.
    bool F32(float* value) {
        uint32_t bits;
        if (!U32(&bits))
            return false;
        std::memcpy(value, &bits, 4);
        return true;
    }
    // Returns false so that a reader can record the reason and leave in one statement.
    bool Fail(const char16_t* why) {
        reason = why;
        return false;
    }
};

void PutU32(TArray<uint8_t>* out, uint32_t value) {
    uint8_t bytes[4];
    MapPutU32(bytes, value);
    out->AppendRun(bytes, 4);
}

void PutF32(TArray<uint8_t>* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

// Copies n little-endian 32-bit values (the data has no alignment).
template <class T>
void LoadWords(const uint8_t* at, uint32_t n, std::vector<T>* out) {
    // Checks no bounds: the caller must have made sure that 4 × n bytes are there. T has to be a
    // 4-byte type, as the bits are copied unchanged.
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t bits = MapGetU32(at + 4 * i);
        std::memcpy(&(*out)[i], &bits, 4);
    }
}

void LoadVertices(const uint8_t* at, uint32_t n, std::vector<Coord2f>* out) {
    // Each vertex is x then y, 8 bytes in all, and the caller has to check the length first.
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t x = MapGetU32(at + 8 * i), y = MapGetU32(at + 8 * i + 4);
        std::memcpy(&(*out)[i].x, &x, 4);
        std::memcpy(&(*out)[i].y, &y, 4);
    }
}

// ---- Import ----

struct ImportState {
    // The names come as zero-terminated strings one after another, ended by an empty one. They are
    // used up in the order in which the definitions list their variants.
    Reader data;
    const char16_t* names;  // the next dependency name; null when none are left
    // One entry per variant, repeats included, because ReadTextures refers to names by their
    // position here. The pointers lead into the caller's name block.
    std::vector<const char16_t*> nameList;
};

bool ReadHeader(ImportState& s) {
    uint32_t magic, version;
    if (!s.data.U32(&magic) || !s.data.U32(&version))
        return false;
    // Only the exact version is read; there is no path for other ones.
    if (magic != ZN_CHUNK_MAGIC || version != ZN_CHUNK_VERSION)
        return s.data.Fail(u"a wrong magic or version");
    return true;
}

bool ReadDefinitions(CZones* zones, ImportState& s) {
    uint32_t bytes, count;
    if (!MsChunkReadRecord(MAP_STAGE_BLOAT, &s.data.at, s.data.end, TAG_DEFS, &bytes) || !s.data.U32(&count))
        return false;
    std::vector<uint32_t> fadeClass, variantCount, flags;
    std::vector<float> size, clearance, density, scale, cumulative;
    std::vector<const char16_t*> names;
    for (uint32_t d = 0; d < count; ++d) {
        uint32_t id, n, total;
        if (!s.data.U32(&id) || !s.data.U32(&n) || !s.data.U32(&total))
            return false;
        // Each of the n layers takes 25 bytes, six 4-byte values and one pattern byte, and each
        // variant takes 8. For n = 2 and total = 3 that is 50 + 24 = 74 bytes.
        if (!s.data.Has(uint64_t(n) * 25 + uint64_t(total) * 8))
            return false;
        // The values are stored array by array, not layer by layer. With n = 2 and total = 3 the
        // pattern bytes start at 40, the variant counts at 42, the cumulative values at 50 and the
        // flags at 62.
        const uint8_t* at = s.data.at;
        LoadWords(at, n, &fadeClass);
        LoadWords(at + 4 * size_t(n), n, &size);
        LoadWords(at + 8 * size_t(n), n, &clearance);
        LoadWords(at + 12 * size_t(n), n, &density);
        LoadWords(at + 16 * size_t(n), n, &scale);
        const uint8_t* pattern = at + 20 * size_t(n);
        LoadWords(at + 21 * size_t(n), n, &variantCount);
        LoadWords(at + 25 * size_t(n), total, &cumulative);
        LoadWords(at + 25 * size_t(n) + 4 * size_t(total), total, &flags);
        s.data.at += 25 * size_t(n) + 8 * size_t(total);
        // Summed in 64 bits so that huge counts cannot wrap around to the expected total. The
        // check matters because the variant arrays hold exactly total entries.
        uint64_t sum = 0;
        for (uint32_t v : variantCount)
            sum += v;
        if (sum != total)
            return s.data.Fail(u"variant counts that do not add up to the definition's");
        names.clear();
        for (uint32_t v = 0; v < total; ++v) {
            // Reaching the empty string that ends the list means the dependency names ran out
            // before the variants did.
            if (!s.names || !*s.names)
                return s.data.Fail(u"more variants than dependency names");
            names.push_back(s.names);
            s.nameList.push_back(s.names);
            // Steps over the name and its terminating zero to the next one.
            s.names += std::char_traits<char16_t>::length(s.names) + 1;
        }
        // The vectors are refilled for the next definition, so these pointers hold good only
        // during the call below. The pattern points straight into the chunk.
        IZones::DefInput input = {id,           n,           fadeClass.data(),  size.data(),
                          clearance.data(), density.data(), scale.data(), pattern,
                          variantCount.data(), cumulative.data(), flags.data(), names.data()};
        // ZnDefAdd is given the reason to fill in, so that its own refusal reaches the log line.
        if (!ZnDefAdd(zones, input, &s.data.reason))
            return false;
    }
    return true;
}

// Has to run after ReadDefinitions, which builds the name list these indices refer to.
bool ReadTextures(CZones* zones, ImportState& s) {
    uint32_t bytes, count;
    if (!MsChunkReadRecord(MAP_STAGE_BLOAT, &s.data.at, s.data.end, TAG_TEXTURES, &bytes) || !s.data.U8(&count))
        return false;
    // A texture takes a 4-byte name index and half a byte of size code; an odd count still uses a
    // whole last byte, so 3 textures take 12 + 2 = 14 bytes.
    if (!s.data.Has(uint64_t(count) * 4 + (count + 1) / 2))
        return false;
    std::vector<const char16_t*> names(count);
    std::vector<Coord2u> sizes(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = MapGetU32(s.data.at + 4 * i);
        if (index >= s.nameList.size())
            return s.data.Fail(u"a sprite texture index past the names");
        names[i] = s.nameList[index];
    }
    const uint8_t* codes = s.data.at + 4 * count;
    for (uint32_t i = 0; i < count; ++i) {
        // The low half of a byte belongs to the even texture. The byte 0x53 gives texture 0 code
        // 3, which is 32 × 16, and texture 1 code 5, which is 64 × 32.
        uint32_t code = codes[i / 2] >> (4 * (i & 1)) & 15;
        sizes[i] = {8u << ((code + 1) / 2), 8u << (code / 2)};
    }
    s.data.at += 4 * count + (count + 1) / 2;
    ZnTextureSetTable(zones, count, names.data(), sizes.data());
    return true;
}

// Each zone is read in full before it is judged, so a polygon that is left out does not disturb
// the reading of the next. Too many or too few corners only cost that zone, while bad numbers or a
// missing definition end the import.
bool ReadZones(CZones* zones, ImportState& s) {
    uint32_t bytes, count;
    if (!MsChunkReadRecord(MAP_STAGE_BLOAT, &s.data.at, s.data.end, TAG_ZONES, &bytes) || !s.data.U32(&count))
        return false;
    std::vector<Coord2f> vertices;
    for (uint32_t z = 0; z < count; ++z) {
        uint32_t defId, seed, vertexCount, offset;
        float height;
        if (!s.data.U32(&defId) || !s.data.U8(&seed) || !s.data.F32(&height) || !s.data.U32(&vertexCount))
            return false;
        // The 20 bytes after the vertices are the coverage offset and the four sides of its
        // rectangle.
        if (!s.data.Has(uint64_t(vertexCount) * 8 + 20))
            return false;
        const uint8_t* at = s.data.at;
        s.data.at += size_t(vertexCount) * 8;
        // The length check above covers the coverage fields too.
        offset = MapGetU32(s.data.at);
        int32_t rect[4];
        for (int i = 0; i < 4; ++i)
            rect[i] = int32_t(MapGetU32(s.data.at + 4 + 4 * i));
        s.data.at += 20;
        if (vertexCount > IZones::ZONE_MAX_VERTICES) {
            LogMsg(LOG_TYPE_ERROR, u"Zone vertex count exceeded 100");
            continue;
        }
        // A polygon needs three corners; like an oversized one it is left out.
        if (vertexCount <= 2) {
            LogMsg(LOG_TYPE_ERROR, u"Zone vertex count below 3");
            continue;
        }
        LoadVertices(at, vertexCount, &vertices);
        // Tested before the height is rounded and before the vertices reach the bounds below,
        // where a NaN would give meaningless comparisons.
        bool finite = std::isfinite(height);
        for (const Coord2f& v : vertices)
            finite = finite && std::isfinite(v.x) && std::isfinite(v.y);
        if (!finite)
            return s.data.Fail(u"a zone height or vertex that is not a number");
        // One coverage byte spans four columns, so the width must be a multiple of 4. An empty
        // rectangle passes. The subtraction is done in 64 bits because the two sides may lie
        // further apart than 32 bits can hold.
        if (rect[2] < rect[0] || rect[3] < rect[1] || (int64_t(rect[2]) - rect[0]) % 4)
            return s.data.Fail(u"a zone coverage rectangle that is not whole bytes");
        // The stored offset and rectangle are passed along, unlike in StripZones, where the zone's
        // coverage is still to be made. The height is rounded to a whole number.
        IZones::Zone* zone = ZnZoneAdd(zones, defId, vertexCount, vertices.data(), seed, float(MathRoundToInt(height)),
                               offset, rect);
        if (!zone)
            return s.data.Fail(u"a zone naming a missing definition");
        if (zones->zones.m_hasPartition) {
            // The partition needs the polygon's bounding box, found by widening a box that starts
            // at the first corner.
            float x0 = vertices[0].x, y0 = vertices[0].y, x1 = x0, y1 = y0;
            for (const Coord2f& v : vertices) {
                x0 = MathMin(x0, v.x);
                y0 = MathMin(y0, v.y);
                x1 = MathMax(x1, v.x);
                y1 = MathMax(y1, v.y);
            }
            PartitionUpdate(&zones->zones.m_partition, &zone->link, {x0, y0, x1, y1});
        }
    }
    // No more zones follow, so the spare capacity left by growing can be given back.
    zones->zones.m_vertices.shrink_to_fit();
    zones->zones.m_nodes.shrink_to_fit();
    return true;
}

// Comes after ReadZones because the offsets and rectangles it checks are those of the zones just
// added.
bool ReadCoverage(CZones* zones, ImportState& s) {
    uint32_t bytes;
    if (!MsChunkReadRecord(MAP_STAGE_BLOAT, &s.data.at, s.data.end, TAG_COVERAGE, &bytes))
        return false;
    zones->zones.m_coverage.assign(s.data.at, s.data.at + bytes);
    s.data.at += bytes;
    // Every zone's coverage must lie inside these bytes.
    for (const auto& zone : zones->zones.m_zones) {
        const int32_t* r = zone->coverageRect;
        // A rectangle 8 wide and 6 high needs 8 / 4 × 6 = 12 bytes; at offset 10 the data must
        // hold at least 22. Even the largest sides give a product below 2^62, so neither it nor
        // the sum wraps.
        uint64_t need = uint64_t(int64_t(r[2]) - r[0]) / 4 * uint64_t(int64_t(r[3]) - r[1]);
        if (uint64_t(zone->coverageOffset) + need > bytes)
            return s.data.Fail(u"a zone coverage outside the coverage bytes");
    }
    return true;
}

bool ReadEnd(ImportState& s) {
    uint32_t bytes;
    return MsChunkReadRecord(MAP_STAGE_BLOAT, &s.data.at, s.data.end, TAG_END, &bytes);
}

// ---- Conversion ----

struct StripState {
    Reader data;
    TArray<uint8_t>* out;
};

// The stripped form keeps the version in one byte; the bloated form spends four on it.
bool StripHeader(StripState& s) {
    uint32_t magic, version;
    if (!s.data.U32(&magic) || !s.data.U8(&version))
        return false;
    if (magic != ZN_CHUNK_MAGIC || version != ZN_CHUNK_VERSION)
        return s.data.Fail(u"a wrong magic or version");
    PutU32(s.out, magic);
    PutU32(s.out, ZN_CHUNK_VERSION);
    return true;
}

// Differs from the bloated form in having no record length and a name after each id. A failure
// part way leaves a half-written record, which ZnDataStrip cuts off.
bool StripDefinitions(StripState& s) {
    uint32_t count;
    if (!MsChunkReadRecord(MAP_STAGE_STRIP, &s.data.at, s.data.end, TAG_DEFS, nullptr) || !s.data.U32(&count))
        return false;
    uint32_t lengthPos;
    // The length is not known yet; its position is kept so that MsChunkEndRecord can fill it in
    // after the body.
    MsChunkBeginRecord(MAP_STAGE_BLOAT, TAG_DEFS, 0, &lengthPos, s.out);
    PutU32(s.out, count);
    for (uint32_t d = 0; d < count; ++d) {
        uint32_t id, n, total;
        if (!s.data.U32(&id))
            return false;
        // The name is dropped: definitions are known by id.
        for (uint32_t c = 1;;) {
            // Reads 16-bit characters up to and including the zero; c starts at 1 only to have a
            // defined value.
            if (!s.data.U16(&c))
                return false;
            if (!c)
                break;
        }
        if (!s.data.U32(&n) || !s.data.U32(&total))
            return false;
        uint64_t bytes = uint64_t(n) * 25 + uint64_t(total) * 8;
        // The extra byte is there in a complete chunk, because the textures record always follows
        // the definitions.
        if (!s.data.Has(bytes + 1))
            return false;
        PutU32(s.out, id);
        PutU32(s.out, n);
        PutU32(s.out, total);
        // The layer and variant arrays have the same layout in both forms, so they are copied
        // unread. Whether the variant counts add up is left to ReadDefinitions.
        s.out->AppendRun(s.data.at, uint32_t(bytes));
        s.data.at += bytes;
    }
    MsChunkEndRecord(MAP_STAGE_BLOAT, lengthPos, s.out);
    return true;
}

// A record copied as it stands: tag, u32 length, bytes.
bool StripCopy(StripState& s, uint32_t tag) {
    // Serves the texture table and the end record, both of which carry their length in the
    // stripped form already.
    uint32_t found, bytes;
    if (!s.data.U8(&found) || found != tag || !s.data.U32(&bytes) || !s.data.Has(bytes))
        return false;
    s.out->Append(uint8_t(tag));
    PutU32(s.out, bytes);
    s.out->AppendRun(s.data.at, bytes);
    s.data.at += bytes;
    return true;
}

struct StrippedZone {
    uint32_t defId;
    uint32_t seed;
    float height;
    // An index into the shared vertex list, not a pointer, since that list may move while it
    // grows.
    uint32_t firstVertex;
    uint32_t vertexCount;
    IZones::Zone* zone;  // null for a polygon of fewer than three corners
};

// Runs in two passes: the first reads the zones and adds them to temp, which produces their
// coverage, and the second writes them out with the resulting offsets and rectangles.
bool StripZones(CZones* temp, StripState& s, std::vector<StrippedZone>* list) {
    uint32_t count;
    if (!MsChunkReadRecord(MAP_STAGE_STRIP, &s.data.at, s.data.end, TAG_ZONES, nullptr) || !s.data.U32(&count))
        return false;
    uint32_t lengthPos;
    MsChunkBeginRecord(MAP_STAGE_BLOAT, TAG_ZONES, 0, &lengthPos, s.out);
    PutU32(s.out, count);
    MsChunkEndRecord(MAP_STAGE_BLOAT, lengthPos, s.out);
    std::vector<Coord2f> all;
    for (uint32_t z = 0; z < count; ++z) {
        StrippedZone zone{};
        uint32_t q;
        if (!s.data.U32(&zone.defId) || !s.data.U8(&zone.seed) || !s.data.U16(&q) || !s.data.U32(&zone.vertexCount))
            return false;
        if (!s.data.Has(uint64_t(zone.vertexCount) * 8))
            return false;
        // The 16-bit height covers 50000 units in 65536 steps: 0 becomes -25000, 32768 becomes 0
        // and 65535 about 24999.24. Such a value is finite by construction, so only the vertices
        // need the test below.
        zone.height = float(q) * 0.762939453125f - 25000.0f;
        zone.firstVertex = uint32_t(all.size());
        std::vector<Coord2f> vertices;
        LoadVertices(s.data.at, zone.vertexCount, &vertices);
        s.data.at += size_t(zone.vertexCount) * 8;
        for (const Coord2f& v : vertices)
            if (!std::isfinite(v.x) || !std::isfinite(v.y))
                return s.data.Fail(u"a zone vertex that is not a number");
        all.insert(all.end(), vertices.begin(), vertices.end());
        // temp gets definition 0 for each zone, whatever the real id; that id goes only to the
        // output. An offset of ~0u and a null rectangle stand for coverage that is not known yet.
        if (zone.vertexCount > 2)
            zone.zone = ZnZoneAdd(temp, 0, zone.vertexCount, vertices.data(), zone.seed, zone.height, ~0u, nullptr);
        list->push_back(zone);
    }
    // The order and widths of these fields have to match what ReadZones reads: id, one byte of
    // seed, height, vertex count, vertices, offset, rectangle.
    for (const StrippedZone& zone : *list) {
        PutU32(s.out, zone.defId);
        s.out->Append(uint8_t(zone.seed));
        PutF32(s.out, zone.height);
        PutU32(s.out, zone.vertexCount);
        for (uint32_t v = 0; v < zone.vertexCount; ++v) {
            PutF32(s.out, all[zone.firstVertex + v].x);
            PutF32(s.out, all[zone.firstVertex + v].y);
        }
        // A polygon the importer will leave out gets an empty coverage.
        PutU32(s.out, zone.zone ? zone.zone->coverageOffset : 0);
        for (int i = 0; i < 4; ++i)
            PutU32(s.out, zone.zone ? uint32_t(zone.zone->coverageRect[i]) : 0);
    }
    return true;
}

// Needs StripZones to have run, as the bytes are those gathered in temp. Their number is known
// beforehand, so the length is written at once and no position is kept.
void StripCoverage(CZones* temp, StripState& s) {
    const std::vector<uint8_t>& coverage = temp->zones.m_coverage;
    MsChunkBeginRecord(MAP_STAGE_BLOAT, TAG_COVERAGE, uint32_t(coverage.size()), nullptr, s.out);
    s.out->AppendRun(coverage.data(), uint32_t(coverage.size()));
}

}  // namespace

// The order of the calls matters: the definitions supply the names for the textures, and the zones
// supply the rectangles for the coverage check. The first failure stops the chain, and what
// earlier readers added to zones stays there for the caller to deal with.
bool ZnDataImport(CZones* zones, uint32_t bytes, const void* data, const char16_t* names) {
    ImportState s{{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes}, names, {}};
    bool ok = ReadHeader(s) && ReadDefinitions(zones, s) && ReadTextures(zones, s) && ReadZones(zones, s) &&
              ReadCoverage(zones, s) && ReadEnd(s);
    if (!ok)
        LogMsg(LOG_TYPE_ERROR, u"Zones: Failed to import data: %s.", s.data.reason);
    return ok;
}

// Appends the bloated chunk to output and uses temp as a workspace for the zones and their
// coverage. The caller's earlier bytes in output are kept either way.
bool ZnDataStrip(CZones* temp, uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    // Remembers where the output stood, so that after a failure the partly written chunk can be
    // cut off again.
    uint32_t mark = output->Count();
    StripState s{{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes}, output};
    std::vector<StrippedZone> list;
    bool ok = StripHeader(s) && StripDefinitions(s) && StripCopy(s, TAG_TEXTURES) && StripZones(temp, s, &list);
    if (ok) {
        StripCoverage(temp, s);
        ok = StripCopy(s, TAG_END);
    }
    if (!ok) {
        LogMsg(LOG_TYPE_ERROR, u"Zones: Failed to convert data: %s.", s.data.reason);
        output->SetCount(output->Alloc(), mark);
    }
    return ok;
}
