// Builds material files (AMAT) for tests: the header, chunks, and the "GRMT" and "GRSN"
// payloads with their self-relative array offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline void AmatPut32(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

class CAmatBuilder {
public:
    explicit CAmatBuilder(uint32_t version = 4) {
        m_bytes = {'A', 'M', 'A', 'T'};
        AmatPut32(&m_bytes, version);
    }
    void Chunk(const char (&tag)[5], const std::vector<uint8_t>& payload) {
        m_bytes.insert(m_bytes.end(), tag, tag + 4);
        AmatPut32(&m_bytes, static_cast<uint32_t>(payload.size()));
        m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

struct CAmatGrmt {
    uint8_t texArrayRange = 1;
    uint8_t textureCount = 0;
    uint8_t texTransformRange = 0;
    uint8_t sortCode = 1;
    uint16_t stateBits = 0;
    uint16_t cubeMask = 0;
    uint32_t values[4] = {};

    std::vector<uint8_t> Payload() const {
        std::vector<uint8_t> out = {texArrayRange, textureCount, texTransformRange, sortCode,
                                    static_cast<uint8_t>(stateBits), static_cast<uint8_t>(stateBits >> 8),
                                    static_cast<uint8_t>(cubeMask), static_cast<uint8_t>(cubeMask >> 8)};
        for (uint32_t value : values)
            AmatPut32(&out, value);
        return out;
    }
};

// One entry per layer in each array: file operation codes, texArray, texTransform, file
// layer flags, collage index.
struct CAmatGrsn {
    std::vector<uint32_t> ops;
    std::vector<int32_t> texArray;
    std::vector<int32_t> texTransform;
    std::vector<uint32_t> flags;
    std::vector<uint32_t> textures;

    std::vector<uint8_t> Payload() const {
        auto n = static_cast<uint32_t>(ops.size());
        std::vector<uint8_t> out;
        AmatPut32(&out, n);
        // Offsets are relative to their own field: payload offset 4 + 4 i.
        for (uint32_t i = 0; i < 5; ++i)
            AmatPut32(&out, 24 + 4 * i * n - (4 + 4 * i));
        for (uint32_t v : ops)
            AmatPut32(&out, v);
        for (int32_t v : texArray)
            AmatPut32(&out, static_cast<uint32_t>(v));
        for (int32_t v : texTransform)
            AmatPut32(&out, static_cast<uint32_t>(v));
        for (uint32_t v : flags)
            AmatPut32(&out, v);
        for (uint32_t v : textures)
            AmatPut32(&out, v);
        return out;
    }
};
