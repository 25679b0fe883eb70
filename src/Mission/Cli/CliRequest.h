// A request record of a game client module, built field by field as the game channel's
// encoder reads it: the id, each integer in a 32-bit word, each text in its whole area
// (cut to leave room for the terminator), byte arrays as they are. A module derives its
// own request type that adds Send (the fields chain on the derived type).
#pragma once

#include <cstdint>
#include <cstring>

template <class Derived>
class TCliRequest {
public:
    explicit TCliRequest(uint32_t id) { U32(id); }
    Derived& U32(uint32_t value) {
        memcpy(m_bytes + m_size, &value, 4);
        m_size += 4;
        return static_cast<Derived&>(*this);
    }
    Derived& Text(const char16_t* text, uint32_t chars) {
        memset(m_bytes + m_size, 0, 2 * chars);
        for (uint32_t i = 0; text && i + 1 < chars && text[i]; ++i)
            memcpy(m_bytes + m_size + 2 * i, &text[i], 2);
        m_size += 2 * chars;
        return static_cast<Derived&>(*this);
    }
    Derived& Bytes(const uint8_t* bytes, uint32_t n) {
        memcpy(m_bytes + m_size, bytes, n);
        m_size += n;
        return static_cast<Derived&>(*this);
    }
    const void* Data() const { return m_bytes; }
    uint32_t Size() const { return m_size; }

private:
    // The largest request: an id, a transaction id and a 256-character text.
    alignas(4) uint8_t m_bytes[4 + 4 + 2 * 256];
    uint32_t m_size = 0;
};
