// Reads the fields of a decoded game-channel record in order: after the id word every
// integer takes one 32-bit word whatever its wire width, a text its whole area of
// UTF-16 units, a byte array its bytes.
#pragma once

#include <cstdint>
#include <cstring>

class CRecord {
public:
    explicit CRecord(const void* record) : m_at(static_cast<const uint8_t*>(record) + 4) {}
    uint32_t U32() {
        uint32_t v;
        memcpy(&v, m_at, 4);
        m_at += 4;
        return v;
    }
    // A one-byte field that carries a signed value.
    int32_t S8() { return static_cast<int8_t>(static_cast<uint8_t>(U32())); }
    float F32() {
        float v;
        memcpy(&v, m_at, 4);
        m_at += 4;
        return v;
    }
    const uint8_t* Bytes(uint32_t n) {
        const uint8_t* p = m_at;
        m_at += n;
        return p;
    }
    // A text area of n characters, copied so that it is aligned and terminated.
    void Text(char16_t* out, uint32_t n) {
        memcpy(out, m_at, 2 * n);
        out[n - 1] = 0;
        m_at += 2 * n;
    }

private:
    const uint8_t* m_at;
};
