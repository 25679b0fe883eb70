// Event logs: the byte format of recorded events, an in-memory writer that grows in
// chunks up to a size limit, and the reader of recorded bytes. A log file is the
// 8-byte header {"rtve", build id} and the records back to back; a record is an id
// byte (bit 7 the source mark), a 16-bit length for variable-size ids, the payload.
// Recorded bytes come from files, so the reader refuses anything it cannot trust.
#pragma once

#include "Base/Rtl/List.h"

#include <cstdint>

inline constexpr uint32_t EVT_REC_MAGIC = 0x65767472;  // "rtve"
inline constexpr uint32_t HDR_ID_FLAG_SOURCE = 0x80;
inline constexpr uint32_t EVT_REC_VARIABLE = 0xFFFFFFFF;

struct EvtRecChunk;

struct EvtRec {
    uint32_t flags = 0;
    uint32_t bytes = 0;              // total recorded
    uint32_t limit = 0xFFFFFFFF;     // largest total allowed
    TList<EvtRecChunk> chunks{0};
};

// Payload size of an id, or EVT_REC_VARIABLE.
uint32_t EvtRecSizeOf(uint32_t id);

// Prepares an empty, unlimited writer.
void EvtRecInit(EvtRec* rec);
// Appends one record; false (nothing written) when the total would pass the limit.
bool EvtRecWrite(EvtRec* rec, uint32_t id, uint32_t bytes, const void* data, bool source);
// Frees every chunk.
void EvtRecClear(EvtRec* rec);
// Writes header and records to filename (temporary name, flush, rename, owner-only).
bool EvtRecWriteFile(EvtRec* rec, const char16_t* filename);
// Calls fn for each chunk's used bytes in order (tests and the file writer).
void EvtRecForEachChunk(const EvtRec* rec, void (*fn)(void* param, const void* data, uint32_t bytes),
                        void* param);

// Reads the 8-byte header; false when it is short or its magic is wrong.
bool EvtRecReadHeader(const uint8_t** pos, const uint8_t* end, uint32_t* buildId);
// Reads one record and advances past it; null at the end, at a truncated record
// (position unchanged) or at a record that cannot be trusted (logged).
const void* EvtRecReadRecord(const uint8_t** pos, const uint8_t* end, uint32_t* id, uint32_t* bytes,
                             bool* source);
