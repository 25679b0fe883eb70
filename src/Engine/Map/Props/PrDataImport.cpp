// Reading a Bloated props chunk into a new props object. The chunk comes from a file, so
// every count, index, scale and vector is checked before it is used: a bad one refuses
// the chunk with one Error line.
#include <cmath>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props/PrData.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

template <typename T>
T Load(const uint8_t* p) {
    // Copied bytewise because fields are not aligned: in a prop record the floats start at byte 2.
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// The body of one tagged record.
struct Record {
    // The end is that of the record, not of the chunk, so a count that is too large cannot read on
    // into the next record.
    const uint8_t* at;
    const uint8_t* end;
    bool Has(uint64_t bytes) const { return uint64_t(end - at) >= bytes; }
};

// Moves the cursor past the whole body at once. Bytes a reader leaves unread are skipped, and the
// next Open starts at the following record.
bool Open(const uint8_t** cursor, const uint8_t* end, uint32_t tag, Record* record) {
    uint32_t bytes = 0;
    if (!MsChunkReadRecord(MAP_STAGE_BLOAT, cursor, end, tag, &bytes))
        return false;
    record->at = *cursor;
    record->end = *cursor + bytes;
    *cursor += bytes;
    return true;
}

bool Finite(const float* v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Returns false so that a check can log and fail in one statement.
bool Refuse(const char16_t* what, uint32_t value) {
    LogMsg(LOG_TYPE_ERROR, u"PrImport: %s (%u)", what, value);
    return false;
}

bool ReadHeader(const uint8_t** cursor, const uint8_t* end) {
    if (end - *cursor < 5)
        return false;
    const uint32_t magic = Load<uint32_t>(*cursor);
    const uint8_t version = (*cursor)[4];
    *cursor += 5;
    return magic == PROPS_MAGIC && (version == PROPS_VERSION_WRITTEN || version == PROPS_VERSION_LATEST);
}

// Must run before ReadIds and ReadTextures, which look props up by the order in which they are
// pushed here.
bool ReadProps(CProps* props, const uint8_t** cursor, const uint8_t* end, const char16_t* names) {
    Record r;
    if (!Open(cursor, end, 0, &r) || !r.Has(2))
        return false;
    const uint32_t count = Load<uint16_t>(r.at);
    r.at += 2;
    // No names are needed when there are no props.
    if (!count)
        return true;
    const std::vector<const char16_t*> index = PrNamesIndex(names);
    for (uint32_t i = 0; i < count; ++i) {
        if (!r.Has(PROPS_RECORD_BYTES))
            return false;
        const uint8_t* p = r.at;
        const uint32_t name = Load<uint16_t>(p);
        // Eleven floats fill bytes 2 to 45, three for each vector and then scale and radius; flags
        // and point count follow at 46 and 47.
        float v[11];
        std::memcpy(v, p + 2, sizeof(v));  // position, up, forward, scale, radius
        const uint32_t flags = p[46], points = p[47];
        if (name >= index.size())
            return Refuse(u"name index past the names", name);
        // Done before the prop is allocated, so a refused record leaves nothing to free. A radius
        // of 0 passes and means that none is known.
        if (!Finite(v, 11) || !(v[9] > 0.0f && v[9] < 10000.0f) || v[10] < 0.0f)
            return Refuse(u"prop with a bad position, vector, scale or radius", i);
        if (!r.Has(PROPS_RECORD_BYTES + 8ull * points))
            return false;
        auto* prop = new IProps::Prop;
        prop->index = i;
        prop->position = {v[0], v[1], v[2]};
        prop->up = {v[3], v[4], v[5]};
        prop->forward = {v[6], v[7], v[8]};
        prop->scale = v[9];
        prop->modelData = PrFindModelData(props, index[name]);
        prop->flags = flags;
        // Pushed at once, so that if a later record is refused the prop already belongs to the
        // object PrImport destroys.
        props->props.push_back(prop);
        float radius = v[10];
        // A stored radius already includes the scale, so only the model's own radius is
        // multiplied: 30 at scale 2 gives 60. Model data made on first use has zero bounds, and
        // then 200 is used.
        if (radius == 0.0f)
            radius = prop->modelData->radius * prop->scale;
        if (radius == 0.0f)
            radius = 200.0f;
        // Global props are kept in their own list and never enter the partition.
        if (flags & PROP_FLAG_GLOBAL)
            props->globals.push_back(prop);
        else
            PartitionUpdateCircle(&props->partition, prop, prop->position.x, prop->position.y, radius);
        if (points) {
            prop->pointCount = points;
            // The points of all props share one vector, so a prop remembers an index and a count;
            // a pointer would go stale as the vector grows.
            prop->firstPoint = uint32_t(props->vertices.size());
            const uint8_t* q = p + PROPS_RECORD_BYTES;
            for (uint32_t k = 0; k < points; ++k)
                props->vertices.push_back({Load<float>(q + 8 * k), Load<float>(q + 8 * k + 4)});
        }
        r.at += PROPS_RECORD_BYTES + 8 * points;
    }
    return true;
}

// A u32 count and count elements of T; copied only when kept.
template <typename T>
bool ReadArray(const uint8_t** cursor, const uint8_t* end, uint32_t tag, std::vector<T>* out, bool keep) {
    Record r;
    if (!Open(cursor, end, tag, &r) || !r.Has(4))
        return false;
    const uint32_t count = Load<uint32_t>(r.at);
    // The size is computed in 64 bits: 0x20000000 elements of 8 bytes would wrap to 0 in 32 bits
    // and pass the check.
    if (!Record{r.at + 4, r.end}.Has(uint64_t(count) * sizeof(T)))
        return false;
    // When the data is not kept, the record has still been bounds-checked and stepped over, so a
    // bad one refuses the chunk either way.
    if (keep && count) {
        out->resize(count);
        std::memcpy(out->data(), r.at + 4, size_t(count) * sizeof(T));
    }
    return true;
}

bool ReadIds(CProps* props, const uint8_t** cursor, const uint8_t* end) {
    Record r;
    if (!Open(cursor, end, 4, &r) || !r.Has(2))
        return false;
    const uint32_t count = Load<uint16_t>(r.at);
    if (!Record{r.at + 2, r.end}.Has(4ull * count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // An entry is the id followed by the prop index, 2 bytes each.
        const uint32_t id = Load<uint16_t>(r.at + 2 + 4 * i), index = Load<uint16_t>(r.at + 4 + 4 * i);
        if (index >= props->props.size())
            return Refuse(u"id of a prop index past the props", index);
        // For a repeated id emplace keeps the first prop, while a prop listed twice ends up with
        // the id of its last entry.
        props->ids.emplace(id, index);
        IProps::Prop* prop = props->props[index];
        prop->id = id;
        // Props with PROP_FLAG_KEEP_DISTANCE get their id and can be looked up by it, but are not
        // marked with PROP_FLAG_ID.
        if (!(prop->flags & PROP_FLAG_KEEP_DISTANCE))
            prop->flags |= PROP_FLAG_ID;
    }
    return true;
}

bool ReadTextures(CProps* props, const uint8_t** cursor, const uint8_t* end, const char16_t* names) {
    const uint8_t* start = *cursor;
    Record r;
    if (!Open(cursor, end, 6, &r)) {
        *cursor = start;  // the record is optional
        return true;
    }
    // The body starts with a byte that must be 0 and a u16 count, hence at least 3 bytes.
    if (!r.Has(3) || r.at[0] != 0)
        return false;
    const uint32_t count = Load<uint16_t>(r.at + 1);
    if (!Record{r.at + 3, r.end}.Has(4ull * count))
        return false;
    const std::vector<const char16_t*> index = PrNamesIndex(names);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t prop = Load<uint16_t>(r.at + 3 + 4 * i), name = Load<uint16_t>(r.at + 5 + 4 * i);
        if (prop >= props->props.size())
            return Refuse(u"texture of a prop index past the props", prop);
        // A name index past the names is not an error here; the texture is left empty, which means
        // none.
        props->props[prop]->texture = name < index.size() ? index[name] : u"";
    }
    return true;
}

// The end record must be present, which catches a chunk cut off between records. Anything after it
// is not looked at.
bool ReadEnd(const uint8_t** cursor, const uint8_t* end) {
    Record r;
    return Open(cursor, end, 255, &r);
}

}  // namespace

CProps* PrImport(const MapParams* params, uint32_t bytes, const void* data, const char16_t* names,
                 uint32_t keepPathData) {
    // A map file may name a props chunk that holds nothing: refused like any bad chunk.
    if (!bytes || !data) {
        // Tested before PrCreate, so there is no object to destroy on this path.
        LogMsg(LOG_TYPE_ERROR, u"PrImport: no chunk data");
        return nullptr;
    }
    CProps* props = PrCreate(params);
    const auto* cursor = static_cast<const uint8_t*>(data);
    const uint8_t* end = cursor + bytes;
    // The chain follows the order of the records and stops at the first failure, so no reader runs
    // on a misplaced cursor or with props missing.
    const bool ok = ReadHeader(&cursor, end) && ReadProps(props, &cursor, end, names) &&
                    ReadArray(&cursor, end, 1, &props->collisionPoints, keepPathData) &&
                    ReadArray(&cursor, end, 2, &props->planeTable, keepPathData) &&
                    ReadArray(&cursor, end, 3, &props->portalPoints, keepPathData) &&
                    ReadIds(props, &cursor, end) && ReadTextures(props, &cursor, end, names) && ReadEnd(&cursor, end);
    if (ok)
        return props;
    // Also frees the props made before the failure point, so the caller gets either a complete
    // object or null.
    PrDestroy(props);
    return nullptr;
}
