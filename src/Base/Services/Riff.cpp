#include "Base/Services/Riff.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"

namespace {

constexpr uint32_t CHUNK_FLAG_WRITE_LOCK = 1;
constexpr uint32_t CHUNK_BUFFER_STEP = 256;

uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint8_t* WriteLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
    return p + 4;
}

// Chunks are records in insertion order (the order they are written back in) with
// an index sorted by id beside them: about 40 bytes a chunk, so a block of tiny
// chunks from outside costs a small multiple of its own size, and lookups stay
// logarithmic whatever ids the block chose.
struct ChunkRec {
    uint32_t id;
    uint32_t flags;
    uint32_t readLock;
    uint32_t bytes;
    const uint8_t* data;       // inside the opened bytes or the write buffer
    TArray<uint8_t>* buffer;   // made on the first write: readers never need one
};

class CRiff : public CRefObject {
public:
    CRiff(uint32_t type, uint32_t flags) : m_type(type), m_flags(flags) {}
    ~CRiff() override {
        for (ChunkRec& chunk : m_chunks)
            delete chunk.buffer;
        if (!(m_flags & RIFF_OPEN_NO_COPY))
            MEMFREE(m_copy);
    }

    // Position in the sorted index of the first entry whose id is not below id.
    uint32_t LowerBound(uint32_t id) const {
        uint32_t lo = 0, hi = m_byId.Count();
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (m_chunks[m_byId[mid]].id < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    // The chunk's record; valid until the next Add.
    ChunkRec* Find(uint32_t id) {
        uint32_t at = LowerBound(id);
        if (at == m_byId.Count() || m_chunks[m_byId[at]].id != id)
            return nullptr;
        return &m_chunks[m_byId[at]];
    }
    ChunkRec* Add(uint32_t id) {
        uint32_t at = LowerBound(id);
        uint32_t index = m_chunks.Count();
        m_chunks.Append(ChunkRec{id, 0, 0, 0, nullptr, nullptr});
        m_byId.Append(0);
        uint32_t* order = m_byId.Ptr();
        std::memmove(order + at + 1, order + at, (m_byId.Count() - 1 - at) * sizeof(uint32_t));
        order[at] = index;
        return &m_chunks[index];
    }

    uint32_t m_type;
    uint32_t m_flags;
    uint32_t m_bytes = RIFF_HEADER_BYTES;
    void* m_copy = nullptr;   // the private copy of the opened bytes, if any
    TArray<ChunkRec> m_chunks;
    TArray<uint32_t> m_byId;  // indices into m_chunks, sorted by id
};

CRiff* Resolve(HRiff handle) {
    CRiff* riff = dynamic_cast<CRiff*>(HandleGetObject(handle, 0));
    ASSERT(riff);
    return riff;
}

HRiff MakeHandle(CRiff* riff) {
    return HandleCreate(riff, "HRiff", 0, nullptr, nullptr);
}

// Walks the chunks behind the header; a chunk that runs past the end stops the walk.
// A later chunk with an id seen before replaces the earlier one's content in its
// place. The index is sorted once at the end, so a block of many chunks opens in
// n log n whatever its ids.
void ReadChunks(CRiff* riff, const uint8_t* data, uint32_t dataBytes) {
    uint32_t offset = RIFF_HEADER_BYTES;
    while (dataBytes - offset >= sizeof(ChunkHdr)) {
        uint32_t id = ReadLe32(data + offset);
        uint32_t bytes = ReadLe32(data + offset + 4);
        offset += sizeof(ChunkHdr);
        if (bytes > dataBytes - offset)
            break;
        const uint8_t* chunkData = data + offset;
        offset += bytes;
        if (!bytes) {
            LogMsg(LOG_TYPE_PERF, u"Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        riff->m_chunks.Append(ChunkRec{id, 0, 0, bytes, chunkData, nullptr});
    }

    TArray<ChunkRec>& chunks = riff->m_chunks;
    uint32_t count = chunks.Count();
    if (!count)
        return;
    TArray<uint32_t> order;
    uint32_t* sorted = order.AllocTail(count);
    for (uint32_t i = 0; i < count; ++i)
        sorted[i] = i;
    std::stable_sort(sorted, sorted + count,
                     [&](uint32_t a, uint32_t b) { return chunks[a].id < chunks[b].id; });
    // The first record of an id keeps its place and takes the last one's content.
    TArray<uint8_t> dropped;
    std::memset(dropped.AllocTail(count), 0, count);
    for (uint32_t i = 0; i < count;) {
        uint32_t j = i;
        while (j + 1 < count && chunks[sorted[j + 1]].id == chunks[sorted[i]].id)
            dropped[sorted[++j]] = 1;
        chunks[sorted[i]].data = chunks[sorted[j]].data;
        chunks[sorted[i]].bytes = chunks[sorted[j]].bytes;
        i = j + 1;
    }
    // Compact the records in order, then index the survivors.
    TArray<uint32_t> newIndex;
    uint32_t* moved = newIndex.AllocTail(count);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (dropped[i])
            continue;
        moved[i] = kept;
        chunks[kept++] = chunks[i];
        riff->m_bytes += sizeof(ChunkHdr) + chunks[kept - 1].bytes;
    }
    chunks.SetCount(kept, kept);
    uint32_t* byId = riff->m_byId.AllocTail(kept);
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!dropped[sorted[i]])
            byId[n++] = moved[sorted[i]];
    }
}

}  // namespace

uint32_t RiffGetType(uint32_t dataBytes, const void* data) {
    ASSERT(data);
    if (dataBytes < RIFF_HEADER_BYTES)
        return RIFF_TYPE_INVALID;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (ReadLe32(bytes) != RIFF_SIGNATURE || bytes[4] >= RIFF_TYPES)
        return RIFF_TYPE_INVALID;
    return bytes[4];
}

HRiff RiffOpen(uint32_t flags, uint32_t dataBytes, const void* data) {
    ASSERT(data);
    // The block comes from a file or the network: a bad header is refused, not fatal.
    // Type 0 passes, as it always has for opened containers.
    if (dataBytes < RIFF_HEADER_BYTES || ReadLe32(static_cast<const uint8_t*>(data)) != RIFF_SIGNATURE ||
        static_cast<const uint8_t*>(data)[4] >= RIFF_TYPES) {
        LogMsg(LOG_TYPE_ERROR, u"Riff: Invalid container header (%u bytes)", dataBytes);
        return nullptr;
    }
    CRiff* riff = new CRiff(static_cast<const uint8_t*>(data)[4], flags);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!(flags & RIFF_OPEN_NO_COPY)) {
        riff->m_copy = MemAllocCopy(data, dataBytes, 0, __FILE__, __LINE__);
        bytes = static_cast<const uint8_t*>(riff->m_copy);
    }
    ReadChunks(riff, bytes, dataBytes);
    return MakeHandle(riff);
}

HRiff RiffCreate(uint32_t type) {
    ASSERTMSG(type != RIFF_TYPE_INVALID && type < RIFF_TYPES, "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");
    return MakeHandle(new CRiff(type, RIFF_CREATE_WRITE));
}

const void* RiffChunkLock(HRiff handle, uint32_t id, uint32_t* bytes) {
    CRiff* riff = Resolve(handle);
    ASSERT(bytes);
    ChunkRec* chunk = riff->Find(id);
    if (chunk)
        ASSERTMSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    if (!chunk || !chunk->bytes) {
        *bytes = 0;
        return nullptr;
    }
    ++chunk->readLock;
    *bytes = chunk->bytes;
    return chunk->data;
}

void RiffChunkUnlock(HRiff handle, uint32_t id) {
    CRiff* riff = Resolve(handle);
    ChunkRec* chunk = riff->Find(id);
    ASSERT(chunk);
    ASSERT(chunk->readLock);
    ASSERTMSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    --chunk->readLock;
}

TArray<uint8_t>* RiffChunkLockWrite(HRiff handle, uint32_t id) {
    CRiff* riff = Resolve(handle);
    ASSERTMSG(riff->m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND),
              "riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)");
    ChunkRec* chunk = riff->Find(id);
    if (!chunk) {
        chunk = riff->Add(id);
    } else {
        ASSERTMSG(!(riff->m_flags & RIFF_CREATE_APPEND), "!(riff->flags & RIFF_CREATE_APPEND)");
        ASSERTMSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
        ASSERT(!chunk->readLock);
        // The old content stops counting now: it is gone once the buffer is refilled.
        if (chunk->bytes) {
            ASSERTMSG(riff->m_bytes > chunk->bytes + sizeof(ChunkHdr), "riff->bytes > chunk->bytes + sizeof(ChunkHdr)");
            riff->m_bytes -= chunk->bytes + sizeof(ChunkHdr);
        }
        chunk->data = nullptr;
        chunk->bytes = 0;
    }
    chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
    if (!chunk->buffer)
        chunk->buffer = new TArray<uint8_t>(CHUNK_BUFFER_STEP);
    chunk->buffer->SetCount(chunk->buffer->Alloc(), 0);
    return chunk->buffer;
}

void RiffChunkUnlockWrite(HRiff handle, uint32_t id) {
    CRiff* riff = Resolve(handle);
    ChunkRec* chunk = riff->Find(id);
    ASSERT(chunk);
    ASSERTMSG(chunk->flags & CHUNK_FLAG_WRITE_LOCK, "chunk->flags & CHUNK_FLAG_WRITE_LOCK");
    chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
    chunk->data = chunk->buffer->Ptr();
    chunk->bytes = chunk->buffer->Count();
    if (chunk->bytes)
        riff->m_bytes += sizeof(ChunkHdr) + chunk->bytes;
}

void RiffWrite(HRiff handle, TArray<uint8_t>* out) {
    CRiff* riff = Resolve(handle);
    ASSERT(out);
    uint8_t* ptr = out->AllocTail(riff->m_bytes);
    const uint8_t* term = ptr + riff->m_bytes;
    ptr = WriteLe32(ptr, RIFF_SIGNATURE);
    *ptr++ = static_cast<uint8_t>(riff->m_type);
    for (const ChunkRec& chunk : riff->m_chunks) {
        if (!chunk.bytes)
            continue;
        const uint8_t* chunkTerm = ptr + sizeof(ChunkHdr) + chunk.bytes;
        ASSERT(chunkTerm <= term);
        ptr = WriteLe32(ptr, chunk.id);
        ptr = WriteLe32(ptr, chunk.bytes);
        std::memcpy(ptr, chunk.data, chunk.bytes);
        ptr += chunk.bytes;
    }
    ASSERT(ptr == term);
}
