// "DX9S" material chunks for the Direct3D 9 tests: techniques of one pass over one pixel
// shader (one named constant at c0) and one vertex shader.
#pragma once

#include "Engine/Gr/Dx9/DxChunkBuilder.h"
#include "Platform/D3d9/D3d9Api.h"
#include "Support/ShaderAsm.h"

#include <cstdint>
#include <vector>

struct TestSampler {
    uint32_t layer;
    std::vector<uint32_t> block;  // {mask, values}; empty: no block
};

struct TestTechnique {
    const char* name;
    // Both versions share one word of the technique record, pixel in the low half and vertex in
    // the high half, 0x01010101 by default. minPixel must stay below 0x10000 or it would run into
    // the vertex half.
    uint32_t minPixel = 0x0101, minVertex = 0x0101;
    uint32_t passFlags = 0;
    std::vector<uint32_t> samplers = {};  // sampler record indices of the pass's stages
    uint32_t vertexShader = 1;            // 2 and up: generated
    // The pass record stores how many codes there are but has no count for entries, so the length
    // of that list is not recorded in the chunk.
    std::vector<uint32_t> codes = {};
    std::vector<uint32_t> entries = {};
    // Two mask words and one value: state 27 lies in the first word and is set to 1.
    std::vector<uint32_t> renderStates = {1u << D3DRS_ALPHABLENDENABLE, 0, 1};
    uint32_t vertexFlags = 0;
};

inline const std::vector<uint32_t> kPixelTokens = ShaderAssemble("ps_2_0\nmov oC0, c0\n");
inline const std::vector<uint32_t> kVertexTokens = ShaderAssemble("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n");

// One pixel shader (0, pixelConstant at c0) and one vertex shader (1); one pass a technique.
inline std::vector<uint8_t> Chunk(const std::vector<TestTechnique>& techniques, const std::vector<TestSampler>& samplers,
                                  const std::vector<uint32_t>& vertexTokens = kVertexTokens,
                                  const char* pixelConstant = "myTint") {
    // Tables are reserved as zero words first. A slot is filled with Rel once the record it refers
    // to has been appended and its offset is known.
    DxChunkBuilder b;
    const uint32_t samplerTable = b.Here();
    for (size_t i = 0; i < samplers.size(); ++i)
        b.Word(0);
    const uint32_t shaderTable = b.Words({0, 0});
    const uint32_t techTable = b.Here();
    for (size_t i = 0; i < techniques.size(); ++i)
        b.Word(0);
    b.Set(0x08, static_cast<uint32_t>(samplers.size()));
    b.Rel(0x0C, samplerTable);
    b.Set(0x10, 2);
    b.Rel(0x14, shaderTable);
    b.Set(0x18, static_cast<uint32_t>(techniques.size()));
    b.Rel(0x1C, techTable);
    for (size_t i = 0; i < samplers.size(); ++i) {
        const TestSampler& s = samplers[i];
        // An empty block keeps 0 as its size and as its reference; otherwise the word at +8 is
        // pointed at the block's words, appended right after the record.
        const uint32_t record = b.Words({s.layer, static_cast<uint32_t>(s.block.size()), 0});
        if (!s.block.empty()) {
            const uint32_t block = b.Here();
            for (uint32_t w : s.block)
                b.Word(w);
            b.Rel(record + 8, block);
        }
        b.Rel(samplerTable + 4 * static_cast<uint32_t>(i), record);
    }
    const std::vector<uint32_t>* tokens[2] = {&kPixelTokens, &vertexTokens};
    for (uint32_t s = 0; s < 2; ++s) {
        // The token count is at +0x08, the tokens at +0x0C and the number of named constants at
        // +0x10. The constant's range and name at +0x14 and +0x18 are filled for the pixel shader
        // and stay 0 for the vertex shader.
        const uint32_t shader = b.Words({1, 0, static_cast<uint32_t>(tokens[s]->size()), 0, s == 0 ? 1u : 0u, 0, 0});
        const uint32_t at = b.Here();
        for (uint32_t t : *tokens[s])
            b.Word(t);
        b.Rel(shader + 0x0C, at);
        if (s == 0) {
            const uint32_t ranges = b.Word(0x00010000);
            const uint32_t names = b.Word(0);
            b.Rel(names, b.Text(pixelConstant));
            b.Rel(shader + 0x14, ranges);
            b.Rel(shader + 0x18, names);
        }
        b.Rel(shaderTable + 4 * s, shader);
    }
    for (size_t t = 0; t < techniques.size(); ++t) {
        const TestTechnique& tech = techniques[t];
        const uint32_t record = b.Words({0x48434554, 0, 0, 0, 1, 0, tech.minPixel | tech.minVertex << 16});
        b.Rel(record + 0x08, b.Text(tech.name));
        const uint32_t passTable = b.Word(0);
        b.Rel(record + 0x14, passTable);
        const auto rsWords = static_cast<uint32_t>(tech.renderStates.size());
        const auto codes = static_cast<uint32_t>(tech.codes.size());
        // The zeros at +0x0C, +0x14, +0x24 and +0x28 are filled below with references to the
        // render states, stages, codes and entries. Inserting a word in this list shifts those
        // offsets, so they must be changed together.
        const uint32_t pass =
            b.Words({0x53534150, 0, rsWords, 0, static_cast<uint32_t>(tech.samplers.size()), 0, 0, tech.vertexShader,
                     codes, 0, 0, tech.vertexFlags, tech.passFlags});
        if (rsWords) {
            const uint32_t rs = b.Here();
            for (uint32_t w : tech.renderStates)
                b.Word(w);
            b.Rel(pass + 0x0C, rs);
        }
        // Unlike the render states, the stages, codes and entries get a reference even when their
        // list is empty. For stages and codes, the count of 0 in the record then says that nothing
        // is there.
        const uint32_t stages = b.Here();
        for (uint32_t s : tech.samplers)
            b.Word(s);
        b.Rel(pass + 0x14, stages);
        const uint32_t codeWords = b.Here();
        for (uint32_t c : tech.codes)
            b.Word(c);
        const uint32_t entryWords = b.Here();
        for (uint32_t e : tech.entries)
            b.Word(e);
        b.Rel(pass + 0x24, codeWords);
        b.Rel(pass + 0x28, entryWords);
        b.Rel(passTable, pass);
        b.Rel(techTable + 4 * static_cast<uint32_t>(t), record);
    }
    return b.Finish();
}
