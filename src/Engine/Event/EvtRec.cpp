/*
 * Turns events into the compact byte form of a log and back. The writer packs each record whole
 * into the last chunk of a list, adding a chunk when it does not fit, and saving writes a header
 * and then the chunks in order. The reader works on a plain byte range and a caller's position,
 * which it moves only after a record has passed every check. Both sides take payload sizes from
 * one table, so a fixed-size record stores no length.
 */
#include "Engine/Event/EvtRec.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtIds.h"

#include <cstdio>
#include <cstring>
#include <new>

struct EvtRecChunk {
    TLink link;  // first: the list uses offset 0
    uint32_t used;
    uint32_t capacity;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(EvtRecChunk) % 8 == 0);

namespace {

constexpr uint32_t V = EVT_REC_VARIABLE;
// Indexed by event id. These sizes are part of the log format: changing one makes the reader lose
// step in logs already written with the old size.
constexpr uint32_t s_sizeof[EVENT_IDS] = {
    4, 4, 4, 12, V, 4, 0, 16,       // 0-7
    0, 0, 8, 4, 4, 16, 8, 8,        // 8-15
    V, 0, V, 12, 12, V, 0, 12,      // 16-23
    V, 4, 12, 12, 0, 24, 24, 0,     // 24-31
    24, 24, 24, 8, V, 0, 0, 8,      // 32-39
    0, 8, 0, 20, 20, 20, 4, 8,      // 40-47
};
static_assert(s_sizeof[EVENT_MESSAGE] == V && s_sizeof[EVENT_RENDER_RESULT] == 8);

uint32_t Word(const uint8_t* p, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, p + index * 4, 4);
    return v;
}

// Variable payloads carry their own inner byte counts; a count that disagrees with
// the record would send a reader past the payload, so such a record is not trusted.
bool InnerCountAgrees(uint32_t id, const uint8_t* payload, uint32_t bytes) {
    // Header is the fixed part in bytes, countWord the index of the 32-bit word holding the size
    // of what follows. For a message of 20 bytes, word 2 must be 20 - 12 = 8.
    uint32_t header, countWord;
    switch (id) {
        case EVENT_START: header = 16, countWord = 3; break;
        case EVENT_MESSAGE: header = 12, countWord = 2; break;
        case EVENT_IME_CANDIDATES_CHANGE:
        case EVENT_IME_CANDIDATES_OPEN: header = 32, countWord = 7; break;
        case EVENT_IME_READING: header = 16, countWord = 3; break;
        case EVENT_IME_COMPOSITION: header = 36, countWord = 8; break;
        default: return true;
    }
    // The length test comes first: it keeps Word inside the payload and the subtraction from
    // wrapping below zero.
    if (bytes < header || Word(payload, countWord) != bytes - header)
        return false;
    if (id == EVENT_IME_COMPOSITION) {
        // A composition has two variable parts whose sizes must add up to the total. The sum is
        // 64-bit so that huge values cannot wrap to a matching one.
        uint64_t parts = uint64_t{Word(payload, 6)} + Word(payload, 7);
        return parts == Word(payload, 8);
    }
    return true;
}

}  // namespace

uint32_t EvtRecSizeOf(uint32_t id) {
    // An id out of range gives 0, the same answer as an event without payload, so 0 does not prove
    // that the id is known.
    return id < EVENT_IDS ? s_sizeof[id] : 0;
}

// Resets the counters but does not touch the chunk list, so a writer that holds records needs
// EvtRecClear first.
void EvtRecInit(EvtRec* rec) {
    rec->flags = 0;
    rec->bytes = 0;
    rec->limit = 0xFFFFFFFF;
}

bool EvtRecWrite(EvtRec* rec, uint32_t id, uint32_t bytes, const void* data, bool source) {
    ASSERTMSG(id < EVENT_IDS, "id < arrsize(s_sizeof)");
    ASSERTMSG(s_sizeof[id] == V || s_sizeof[id] == bytes, "s_sizeof[id] == (unsigned)-1 || s_sizeof[id] == bytes");
    ASSERTMSG(id < HDR_ID_FLAG_SOURCE, "id < HDR_ID_FLAG_SOURCE");
    ASSERT(!bytes || data);
    // One id byte, plus two length bytes for variable ids: an 8-byte fixed payload takes 9 bytes,
    // a 20-byte variable one 23.
    uint32_t size = bytes + 1 + (s_sizeof[id] == V ? 2 : 0);
    // Tested before anything is changed, so a refused record leaves the writer as it was. The
    // limit counts record bytes only, not the file header.
    if (uint64_t{rec->bytes} + size > rec->limit)
        return false;
    EvtRecChunk* chunk = rec->chunks.Tail();
    if (!chunk || chunk->capacity - chunk->used < size) {
        // A record is never split, so a large one gets its own size rounded up to 1 KB: 9003 bytes
        // give a chunk of 9216.
        uint32_t capacity = size > 8192 ? (size + 1023) & ~1023u : 8192;
        chunk = new (::operator new(sizeof(EvtRecChunk) + capacity)) EvtRecChunk;
        chunk->used = 0;
        chunk->capacity = capacity;
        rec->chunks.LinkTail(chunk);
    }
    uint8_t* p = chunk->Data() + chunk->used;
    *p++ = static_cast<uint8_t>(id | (source ? HDR_ID_FLAG_SOURCE : 0));
    if (s_sizeof[id] == V) {
        *p++ = static_cast<uint8_t>(bytes);
        *p++ = static_cast<uint8_t>(bytes >> 8);
    }
    if (bytes)
        std::memcpy(p, data, bytes);
    chunk->used += size;
    rec->bytes += size;
    return true;
}

// The loop ends because the destructor takes each chunk's link off the list. Flags and limit are
// kept, so the writer can be used again under the same limit.
void EvtRecClear(EvtRec* rec) {
    while (EvtRecChunk* chunk = rec->chunks.Head()) {
        chunk->~EvtRecChunk();
        ::operator delete(chunk);
    }
    rec->bytes = 0;
}

void EvtRecForEachChunk(const EvtRec* rec, void (*fn)(void* param, const void* data, uint32_t bytes),
                        void* param) {
    for (EvtRecChunk* chunk = rec->chunks.Head(); chunk; chunk = rec->chunks.Next(chunk))
        fn(param, chunk->Data(), chunk->used);
}

bool EvtRecWriteFile(EvtRec* rec, const char16_t* filename) {
    ASSERT(filename);
    // Written under a temporary name and renamed, so a crash never leaves half a log
    // where a whole one was.
    char16_t temp[MAX_PATH];
    // The 5 covers ".tmp" and the terminating zero.
    if (StrLen(filename) + 5 >= MAX_PATH)
        return false;
    StrCopy(temp, filename, MAX_PATH);
    StrAppend(temp, u".tmp", MAX_PATH);
    std::FILE* file = OsCreateStream(temp);
    if (!file)
        return false;
    uint8_t header[8];
    uint32_t words[2] = {EVT_REC_MAGIC, ProductGetBuildId()};
    std::memcpy(header, words, 8);
    bool ok = std::fwrite(header, 1, 8, file) == 8;
    for (EvtRecChunk* chunk = rec->chunks.Head(); ok && chunk; chunk = rec->chunks.Next(chunk))
        ok = std::fwrite(chunk->Data(), 1, chunk->used, file) == chunk->used;
    // The call stands before "&& ok" here and in the next line so that it runs even after a failed
    // write; the file must be closed before it is renamed or deleted.
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok)
        ok = OsMoveFileReplacing(temp, filename);
    if (!ok)
        OsDeleteFile(temp);
    return ok;
}

bool EvtRecReadHeader(const uint8_t** pos, const uint8_t* end, uint32_t* buildId) {
    ASSERT(buildId);
    if (end - *pos < 8 || Word(*pos, 0) != EVT_REC_MAGIC)
        return false;
    *buildId = Word(*pos, 1);
    *pos += 8;
    return true;
}

const void* EvtRecReadRecord(const uint8_t** pos, const uint8_t* end, uint32_t* id, uint32_t* bytes,
                             bool* source) {
    ASSERTMSG(pos && *pos, "ptr");
    ASSERTMSG(end, "term");
    ASSERT(id);
    ASSERT(bytes);
    // Works on a copy, so each early return leaves the caller's position at the start of the
    // record.
    const uint8_t* p = *pos;
    if (p >= end)
        return nullptr;
    uint32_t recId = *p & ~HDR_ID_FLAG_SOURCE;
    bool recSource = (*p & HDR_ID_FLAG_SOURCE) != 0;
    ++p;
    if (recId >= EVENT_IDS) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Event log file invalid");
        return nullptr;
    }
    uint32_t size = s_sizeof[recId];
    if (size == V) {
        if (end - p < 2)
            return nullptr;
        // Low byte first, matching EvtRecWrite.
        size = p[0] | (uint32_t{p[1]} << 8);
        p += 2;
    }
    if (static_cast<uint64_t>(end - p) < size)
        return nullptr;
    if (!InnerCountAgrees(recId, p, size)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Event log file invalid");
        return nullptr;
    }
    *id = recId;
    *bytes = size;
    if (source)
        *source = recSource;
    *pos = p + size;
    // Points into the caller's bytes with no alignment promised. It is non-null even for an empty
    // payload, which is how callers tell such a record from the end.
    return p;
}
