// Cinematic scripts written statement by statement, for the tests of the cinematic client
// and of the views it drives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A script written statement by statement: the format flag, then each statement's code,
// its group (with the flag), track and time, then its operands.
class CScript {
public:
    explicit CScript(bool format) : m_format(format) { m_bytes.push_back(format ? 1 : 0); }
    CScript& St(uint32_t code, uint32_t track, uint32_t ms, uint32_t group = 0) {
        U8(code);
        if (m_format)
            U8(group);
        U8(track);
        return U32(ms);
    }
    CScript& U8(uint32_t v) { return Put(v, 1); }
    CScript& U16(uint32_t v) { return Put(v, 2); }
    CScript& U32(uint32_t v) { return Put(v, 4); }
    CScript& Text(const std::u16string& text) {
        for (char16_t c : text)
            U16(c);
        return U16(0);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    CScript& Put(uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    bool m_format;
    std::vector<uint8_t> m_bytes;
};
