#include "Base/Services/Riff.h"

#include <cstddef>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/SparePool.h"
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

struct ChunkRec {
    uint32_t id;  // the hash key sits at the node's start
    uint32_t flags = 0;
    uint32_t readLock = 0;
    uint32_t bytes = 0;
    const uint8_t* data = nullptr;  // inside the opened bytes or the write buffer
    HashLink hash;
    TArray<uint8_t>* buffer = nullptr;  // made on the first write: readers never need one

    explicit ChunkRec(uint32_t chunkId) : id(chunkId) {}
    ~ChunkRec() { delete buffer; }
};

class CRiff : public CRefObject {
public:
    CRiff(uint32_t type, uint32_t flags) : m_type(type), m_flags(flags) {}
    ~CRiff() override {
        while (ChunkRec* chunk = m_chunks.Head()) {
            m_chunks.Unlink(chunk);
            chunk->~ChunkRec();
        }
        if (!(m_flags & RIFF_OPEN_NO_COPY))
            MEMFREE(m_copy);
    }

    ChunkRec* Find(uint32_t id) const { return m_chunks.FindDword(id); }
    // Records come from a pool: a block of tiny chunks from outside must not cost a
    // heap block (and its overhead) per chunk.
    ChunkRec* Add(uint32_t id) {
        ChunkRec* chunk = new (SparePoolAlloc(&m_pool, sizeof(ChunkRec), __FILE__)) ChunkRec(id);
        m_chunks.Add(chunk, HashKeyDword(id));
        return chunk;
    }

    uint32_t m_type;
    uint32_t m_flags;
    uint32_t m_bytes = RIFF_HEADER_BYTES;
    void* m_copy = nullptr;  // the private copy of the opened bytes, if any
    CSparePool m_pool;       // the chunk records; outlives the table
    THashTable<ChunkRec> m_chunks{static_cast<uint32_t>(offsetof(ChunkRec, hash))};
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
        ChunkRec* chunk = riff->Find(id);
        if (chunk)
            riff->m_bytes -= sizeof(ChunkHdr) + chunk->bytes;
        else
            chunk = riff->Add(id);
        chunk->data = chunkData;
        chunk->bytes = bytes;
        riff->m_bytes += sizeof(ChunkHdr) + bytes;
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
    for (ChunkRec* chunk = riff->m_chunks.Head(); chunk; chunk = riff->m_chunks.Next(chunk)) {
        if (!chunk->bytes)
            continue;
        const uint8_t* chunkTerm = ptr + sizeof(ChunkHdr) + chunk->bytes;
        ASSERT(chunkTerm <= term);
        ptr = WriteLe32(ptr, chunk->id);
        ptr = WriteLe32(ptr, chunk->bytes);
        std::memcpy(ptr, chunk->data, chunk->bytes);
        ptr += chunk->bytes;
    }
    ASSERT(ptr == term);
}
