#include "Engine/Map/Services/MsChunk.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Engine/Map/MapData.h"

namespace {

constexpr uint32_t kHeaderBytes = 5;  // tag and u32 length

// Compared as remaining sizes, never by forming a pointer past the end.
bool Remains(const uint8_t* cursor, const uint8_t* end, uint64_t bytes) {
    return cursor <= end && uint64_t(end - cursor) >= bytes;
}

// Reads one header at the cursor; false (cursor unmoved) when it does not fit.
bool ReadHeader(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                uint32_t* length) {
    const uint8_t* at = *cursor;
    if (stage == MAP_STAGE_STRIP) {
        if (!Remains(at, end, 1))
            return false;
        *tag = at[0];
        *cursor = at + 1;
        return true;
    }
    if (!Remains(at, end, kHeaderBytes))
        return false;
    *tag = at[0];
    *length = MapGetU32(at + 1);
    *cursor = at + kHeaderBytes;
    return true;
}

}  // namespace

bool MsChunkReadRecord(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                       uint32_t* bytes) {
    ASSERTMSG(tag < 256, "tag < 256");
    if (stage == MAP_STAGE_STRIP)
        ASSERTMSG(bytes == nullptr, "bytes == NULL");
    uint32_t found, length = 0;
    if (!ReadHeader(stage, cursor, end, &found, &length))
        return false;
    if (found != tag)
        return false;
    if (stage == MAP_STAGE_STRIP)
        return true;
    if (bytes)
        *bytes = length;
    return Remains(*cursor, end, length);
}

bool MsChunkReadNext(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                     uint32_t* bytes) {
    uint32_t length = 0;
    if (!ReadHeader(stage, cursor, end, tag, &length))
        return false;
    if (stage == MAP_STAGE_STRIP)
        return true;
    if (bytes)
        *bytes = length;
    return Remains(*cursor, end, length);
}

bool MsChunkSkipRecord(uint32_t stage, const uint8_t** cursor, const uint8_t* end) {
    ASSERTMSG(stage != MAP_STAGE_STRIP, "stage != MAP_STAGE_STRIP");
    uint32_t tag, length = 0;
    if (!ReadHeader(stage, cursor, end, &tag, &length))
        return false;
    // A body running past the end leaves the cursor at the end rather than beyond it,
    // so a caller that ignores the result still cannot read outside the chunk.
    if (!Remains(*cursor, end, length)) {
        *cursor = end;
        return false;
    }
    *cursor += length;
    return true;
}

void MsChunkBeginRecord(uint32_t stage, uint32_t tag, uint32_t bytes, uint32_t* lengthPos,
                        TArray<uint8_t>* buffer) {
    ASSERTMSG(tag < 256, "tag < 256");
    if (stage == MAP_STAGE_STRIP) {
        buffer->Append(uint8_t(tag));
        return;
    }
    if (lengthPos)
        *lengthPos = buffer->Count() + 1;
    uint8_t* at = buffer->AllocTail(kHeaderBytes);
    at[0] = uint8_t(tag);
    MapPutU32(at + 1, bytes);
}

void MsChunkEndRecord(uint32_t stage, uint32_t lengthPos, TArray<uint8_t>* buffer) {
    ASSERTMSG(stage != MAP_STAGE_STRIP, "stage != MAP_STAGE_STRIP");
    ASSERTMSG(lengthPos + 4 <= buffer->Count(), "lengthPos + 4 <= buffer->Count()");
    MapPutU32(buffer->Ptr() + lengthPos, buffer->Count() - lengthPos - 4);
}
