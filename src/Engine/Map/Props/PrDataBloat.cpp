// Expanding a Stripped props chunk (what designers placed: angle and scale bytes, outline
// points relative to the prop) into the Bloated chunk (vectors, scales, radii and the path
// data of the props' collision outlines).
#include <cmath>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props/PrData.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

constexpr float kAngleStep = 0.024543693f;  // 2 pi / 256
constexpr float kScaleStep = 0.007781982421875f;
// Keeps the scale above zero, which the import demands: byte 0 gives 0.0078125 and byte 255 about
// 1.992.
constexpr float kScaleBase = 0.0078125f;

template <typename T>
T Load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <typename T>
void Put(TArray<uint8_t>* out, T value) {
    // The type decides how many bytes are written, so the calls for record fields name it outright
    // and do not rely on deduction.
    out->AppendRun(reinterpret_cast<const uint8_t*>(&value), sizeof(T));
}

struct Cursor {
    const uint8_t* at;
    const uint8_t* end;
    bool Has(uint64_t bytes) const { return uint64_t(end - at) >= bytes; }
    // No length is asked for here, so the readers of a Stripped record bound their reads by the
    // end of the whole chunk.
    bool Tag(uint32_t tag) { return MsChunkReadRecord(MAP_STAGE_STRIP, &at, end, tag, nullptr); }
};

bool Header(Cursor* c, TArray<uint8_t>* out) {
    if (!c->Has(5) || Load<uint32_t>(c->at) != PROPS_MAGIC)
        return false;
    // Both versions are accepted on input, but the output is marked PROPS_VERSION_WRITTEN either
    // way.
    const uint8_t version = c->at[4];
    if (version != PROPS_VERSION_WRITTEN && version != PROPS_VERSION_LATEST)
        return false;
    c->at += 5;
    Put<uint32_t>(out, PROPS_MAGIC);
    Put<uint8_t>(out, PROPS_VERSION_WRITTEN);
    return true;
}

// All angles 0 give forward (0,1,0) and up (0,0,-1). A third byte of 64 is a quarter turn and
// swings forward to (1,0,0).
void Orientation(const uint8_t angle[3], float forward[3], float up[3]) {
    const float ax = float(angle[0]) * kAngleStep, ay = float(angle[1]) * kAngleStep,
                az = float(angle[2]) * kAngleStep;
    const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                sz = std::sin(az);
    forward[0] = sz * cy - cz * sx * sy;
    forward[1] = cz * cx;
    forward[2] = -sz * sy - cz * sx * cy;
    up[0] = -cx * sy;
    up[1] = -sx;
    up[2] = -cx * cy;
}

struct PathData {
    std::vector<PrPathVertex> vertices;
    std::vector<uint16_t> planeTable;
    std::vector<Coord2f> portals;
};

bool Props(Cursor* c, const char16_t* names, MsProgress* progress, TArray<uint8_t>* out, PathData* path,
           uint32_t* propCount) {
    if (!c->Tag(0) || !c->Has(2))
        return false;
    const uint32_t count = Load<uint16_t>(c->at);
    *propCount = count;
    c->at += 2;
    uint32_t lengthPos = 0;
    // lengthPos remembers this record's length field, which MsChunkEndRecord needs once the body
    // has been appended.
    MsChunkBeginRecord(MAP_STAGE_BLOAT, 0, 0, &lengthPos, out);
    Put<uint16_t>(out, uint16_t(count));
    // With no props the record holds just the count. PrBloat still writes the path arrays, empty,
    // because the import requires their records.
    if (count) {
        const size_t nameCount = PrNamesIndex(names).size();
        // An offset, not a pointer, since appending may move the buffer. The address is taken only
        // after the last record is in place.
        const uint32_t first = out->Count();
        for (uint32_t i = 0; i < count; ++i) {
            // The fixed part must be there before its point count at byte 19 can be read; the
            // points are checked after that.
            if (!c->Has(PROPS_STRIP_RECORD_BYTES))
                return false;
            const uint8_t* p = c->at;
            const uint32_t points = p[19];
            if (!c->Has(PROPS_STRIP_RECORD_BYTES + 4ull * points) || Load<uint16_t>(p) >= nameCount)
                return false;
            float position[3], forward[3], up[3];
            std::memcpy(position, p + 2, 12);
            // NaN or infinity is refused here, before it spreads into the outline points and path
            // vertices.
            if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2]))
                return false;
            Orientation(p + 14, forward, up);
            const float scale = float(p[17]) * kScaleStep + kScaleBase;
            Put<uint16_t>(out, Load<uint16_t>(p));
            out->AppendRun(reinterpret_cast<const uint8_t*>(position), 12);
            // Up goes before forward, the order in which ReadProps takes them back.
            out->AppendRun(reinterpret_cast<const uint8_t*>(up), 12);
            out->AppendRun(reinterpret_cast<const uint8_t*>(forward), 12);
            Put<float>(out, scale);
            Put<float>(out, 0.0f);  // radius: the collision pass fills it
            Put<uint8_t>(out, p[18]);
            Put<uint8_t>(out, uint8_t(points));
            for (uint32_t k = 0; k < points; ++k) {
                const uint8_t* q = p + PROPS_STRIP_RECORD_BYTES + 4 * k;
                // Offsets are signed whole units: a prop at x 100 with an offset of -20 gives a
                // point at 80.
                Put<float>(out, position[0] + float(Load<int16_t>(q)));
                Put<float>(out, position[1] + float(Load<int16_t>(q + 2)));
            }
            c->at += PROPS_STRIP_RECORD_BYTES + 4 * points;
        }
        std::vector<Coord3f> portalEnds;
        // Works on the records just written, because it also fills in the radius of each. It needs
        // their points in place, as it steps from record to record by the point count.
        if (!PrBuildCollision(count, out->Count() - first, out->Ptr() + first, names, progress, &path->vertices,
                              &path->planeTable, &portalEnds))
            return false;
        // Only x and y are kept; the height of a portal end does not go into the chunk.
        for (const Coord3f& end : portalEnds)
            path->portals.push_back({end.x, end.y});
    }
    MsChunkEndRecord(MAP_STAGE_BLOAT, lengthPos, out);
    return true;
}

// Writes a u32 count and the raw elements, which ReadArray copies back into the same type.
// Changing the layout of an element type therefore changes the chunk format.
template <typename T>
void WriteArray(uint32_t tag, const std::vector<T>& items, TArray<uint8_t>* out) {
    uint32_t lengthPos = 0;
    MsChunkBeginRecord(MAP_STAGE_BLOAT, tag, 0, &lengthPos, out);
    Put<uint32_t>(out, uint32_t(items.size()));
    out->AppendRun(reinterpret_cast<const uint8_t*>(items.data()), uint32_t(items.size() * sizeof(T)));
    MsChunkEndRecord(MAP_STAGE_BLOAT, lengthPos, out);
}

// Copies a record of a u16 count (after skip bytes) and count entries of 4 bytes whose u16
// at indexAt is a prop index below props (the import refuses others, so the expansion does).
bool CopyRecord(Cursor* c, uint32_t tag, uint32_t skip, uint32_t indexAt, uint32_t props, bool optional,
                TArray<uint8_t>* out) {
    const uint8_t* start = c->at;
    if (!c->Tag(tag)) {
        // A failed tag read may have moved the cursor, so it is put back for the next record to be
        // read from the same place.
        c->at = start;
        return optional;
    }
    if (!c->Has(skip + 2))
        return false;
    // When there is a leading byte it must be 0, as ReadTextures demands too.
    if (skip && c->at[0] != 0)
        return false;
    const uint32_t count = Load<uint16_t>(c->at + skip);
    const uint64_t bytes = skip + 2 + 4ull * count;
    if (!c->Has(bytes))
        return false;
    // Only the prop index is checked. In record 6 the other half of an entry is a name index,
    // which the import treats as no texture when it is past the names.
    for (uint32_t i = 0; i < count; ++i)
        if (Load<uint16_t>(c->at + skip + 2 + 4 * i + indexAt) >= props)
            return false;
    uint32_t lengthPos = 0;
    MsChunkBeginRecord(MAP_STAGE_BLOAT, tag, 0, &lengthPos, out);
    out->AppendRun(c->at, uint32_t(bytes));
    MsChunkEndRecord(MAP_STAGE_BLOAT, lengthPos, out);
    c->at += bytes;
    return true;
}

}  // namespace

// Output is appended as the input is read, so after a false result it may hold part of a chunk and
// must not be used.
bool PrBloat(uint32_t bytes, const void* data, const char16_t* names, MsProgress* progress, TArray<uint8_t>* output) {
    ASSERTMSG(output, "buffer");
    if (!bytes || !data)
        return false;  // a chunk that holds nothing
    Cursor c{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    PathData path;
    uint32_t count = 0;
    if (!Header(&c, output) || !Props(&c, names, progress, output, &path, &count))
        return false;
    // The records go out as 0, 1, 2, 3, 4, 6 and 255, the order in which PrImport opens them.
    WriteArray(1, path.vertices, output);
    WriteArray(2, path.planeTable, output);
    WriteArray(3, path.portals, output);
    if (!CopyRecord(&c, 4, 0, 2, count, false, output) || !CopyRecord(&c, 6, 1, 0, count, true, output) ||
        !c.Tag(255))
        return false;
    // The end record has no body, so no length position is asked for and no MsChunkEndRecord
    // follows.
    MsChunkBeginRecord(MAP_STAGE_BLOAT, 255, 0, nullptr, output);
    return true;
}
