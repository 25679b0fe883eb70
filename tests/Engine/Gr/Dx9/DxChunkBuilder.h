// Builds "DX9S" material shader chunks for tests: words appended at the end, rel fields
// patched to their targets.
#pragma once

#include "Engine/Gr/Dx9/DxShared.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// Builds "DX9S" chunks: words appended at the end, rel fields patched to their targets.
class DxChunkBuilder {
public:
    DxChunkBuilder() { m_bytes.resize(0x20); memcpy(m_bytes.data(), "DX9S", 4); }
    uint32_t Here() const { return static_cast<uint32_t>(m_bytes.size()); }
    uint32_t Word(uint32_t v) {
        uint32_t at = Here();
        m_bytes.resize(at + 4);
        memcpy(&m_bytes[at], &v, 4);
        return at;
    }
    uint32_t Words(std::initializer_list<uint32_t> words) {
        uint32_t at = Here();
        for (uint32_t w : words)
            Word(w);
        return at;
    }
    uint32_t Text(const char* text) {
        uint32_t at = Here();
        m_bytes.insert(m_bytes.end(), text, text + strlen(text) + 1);
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        return at;
    }
    void Set(uint32_t at, uint32_t v) { memcpy(&m_bytes[at], &v, 4); }
    void Rel(uint32_t field, uint32_t target) { Set(field, target - field); }
    std::vector<uint8_t> Finish() {
        Set(4, Here() - 8);
        return m_bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
};


// A shader record over its own tokens, ranges and names.
struct DxTestShaderRecord {
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> ranges;
    std::vector<const char*> names;
    DxShaderRecord Get() const {
        DxShaderRecord r{};
        r.tokenCount = static_cast<uint32_t>(tokens.size());
        r.tokens = tokens.data();
        r.constantCount = static_cast<uint32_t>(ranges.size());
        r.ranges = reinterpret_cast<const uint8_t*>(ranges.data());
        r.names = names;
        return r;
    }
};
