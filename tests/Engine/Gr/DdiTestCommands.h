// A command buffer built by a test, as the renderer core writes them for the device back
// ends: records back to back in 8-aligned storage, each with its size and type.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class DdiTestCommands {
public:
    template <class T>
    T* Add(uint32_t cmd, uint32_t extraBytes = 0) {
        auto* rec = reinterpret_cast<T*>(Append(cmd, DdiCmdSize(sizeof(T) + extraBytes)));
        return rec;
    }
    DdiCmdRecord* AddBare(uint32_t cmd) { return Append(cmd, DdiCmdSize(sizeof(DdiCmdRecord))); }
    void Clear() { m_bytes.clear(); }
    size_t Size() const { return m_bytes.size(); }
    const void* Data() { return m_bytes.data(); }
    // A record by its byte offset (pointers from Add move as the buffer grows).
    template <class T>
    T* At(size_t offset) {
        return reinterpret_cast<T*>(m_bytes.data() + offset);
    }

private:
    DdiCmdRecord* Append(uint32_t cmd, uint32_t size) {
        size_t at = m_bytes.size();
        m_bytes.resize(at + size);
        auto* rec = reinterpret_cast<DdiCmdRecord*>(m_bytes.data() + at);
        rec->size = size;
        rec->cmd = cmd;
        return rec;
    }
    struct alignas(8) Chunk {
        uint8_t b[8];
    };
    // 8-aligned storage for the records.
    class Bytes {
    public:
        size_t size() const { return m_size; }
        uint8_t* data() { return reinterpret_cast<uint8_t*>(m_chunks.data()); }
        void resize(size_t n) {
            m_chunks.resize((n + 7) / 8, Chunk{});
            m_size = n;
        }
        void clear() {
            m_chunks.clear();
            m_size = 0;
        }

    private:
        std::vector<Chunk> m_chunks;
        size_t m_size = 0;
    };
    Bytes m_bytes;
};
