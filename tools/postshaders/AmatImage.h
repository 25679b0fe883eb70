// Material images (AMAT) for the shader generators: a "GRMT" chunk and a "DX9S" chunk holding
// one technique "high" of one pass, whose vertex and pixel programs are shader-model
// assembly assembled with the tests' assembler. Shared by tools/postshaders and
// tools/modelshaders.
#pragma once

#include "ShaderAsm.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace AmatImage {

// ---- Material image ----

struct Bytes {
    std::vector<uint8_t> b;
    uint32_t Here() const { return static_cast<uint32_t>(b.size()); }
    uint32_t Word(uint32_t v) {
        uint32_t at = Here();
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    uint32_t Text(const std::string& text) {
        uint32_t at = Here();
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        while (b.size() % 4)
            b.push_back(0);
        return at;
    }
    void Set(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // A rel field: the target as an offset from the field's own address.
    void Rel(uint32_t field, uint32_t target) { Set(field, target - field); }
};

struct Constant {
    const char* name;
    uint32_t reg;
    uint32_t registers = 1;  // a matrix spans one register per row
};

struct Program {
    std::string text;
    std::vector<Constant> constants;
};

// Sampler state blocks (Direct3D 9 numbers): 1 address U, 2 address V, 5 mag, 6 min, 7 mip.
enum Sampling { CLAMP_LINEAR_POINT_MIP, CLAMP, CLAMP_LINEAR, LINEAR, NONE };
inline std::vector<uint32_t> SamplerBlock(Sampling s) {
    switch (s) {
    case CLAMP_LINEAR_POINT_MIP: return {(1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7), 3, 3, 2, 2, 1};
    case CLAMP: return {(1u << 1) | (1u << 2), 3, 3};
    case CLAMP_LINEAR: return {(1u << 1) | (1u << 2) | (1u << 5) | (1u << 6), 3, 3, 2, 2};
    case LINEAR: return {(1u << 5) | (1u << 6), 2, 2};
    case NONE: return {0};
    }
    return {0};
}

struct Effect {
    const char* name;
    Program vertex, pixel;
    std::vector<Sampling> samplers;  // one per texture stage
    bool blend;                      // source alpha, inverse source alpha
    uint32_t cubeMask = 0;           // stages sampling cube textures
    uint32_t transformRange = 0;     // texture transforms the material takes
    uint8_t sortCode = 9;            // the file's sort code (0: drawn first)
    bool premultiplied = false;      // with blend: one, inverse source alpha
};

inline std::vector<uint32_t> Assemble(const Effect& e, const Program& p) {
    std::string error;
    std::vector<uint32_t> tokens = ShaderAssemble(p.text, &error);
    if (tokens.empty()) {
        std::fprintf(stderr, "%s: %s\n", e.name, error.c_str());
        std::exit(1);
    }
    return tokens;
}

inline std::vector<uint8_t> Dx9s(const Effect& e) {
    Bytes c;
    c.b.resize(0x20);
    std::memcpy(c.b.data(), "DX9S", 4);
    auto samplers = static_cast<uint32_t>(e.samplers.size());
    uint32_t samplerTable = c.Here();
    for (uint32_t i = 0; i < samplers; ++i)
        c.Word(0);
    uint32_t shaderTable = c.Here();
    c.Word(0);
    c.Word(0);
    uint32_t techTable = c.Word(0);
    c.Set(0x08, samplers);
    c.Rel(0x0C, samplerTable);
    c.Set(0x10, 2);
    c.Rel(0x14, shaderTable);
    c.Set(0x18, 1);
    c.Rel(0x1C, techTable);
    for (uint32_t i = 0; i < samplers; ++i) {
        std::vector<uint32_t> block = SamplerBlock(e.samplers[i]);
        uint32_t record = c.Word(i);
        c.Word(static_cast<uint32_t>(block.size()));
        uint32_t rel = c.Word(0);
        uint32_t at = c.Here();
        for (uint32_t w : block)
            c.Word(w);
        c.Rel(rel, at);
        c.Rel(samplerTable + 4 * i, record);
    }
    const Program* programs[2] = {&e.pixel, &e.vertex};
    for (uint32_t s = 0; s < 2; ++s) {
        const Program& p = *programs[s];
        std::vector<uint32_t> tokens = Assemble(e, p);
        auto count = static_cast<uint32_t>(p.constants.size());
        uint32_t record = c.Word(s);
        uint32_t size = c.Word(0);
        c.Word(static_cast<uint32_t>(tokens.size()));
        uint32_t tokensRel = c.Word(0);
        c.Word(count);
        uint32_t rangesRel = c.Word(0);
        uint32_t namesRel = c.Word(0);
        c.Rel(tokensRel, c.Here());
        for (uint32_t t : tokens)
            c.Word(t);
        c.Rel(rangesRel, c.Here());
        for (const Constant& k : p.constants)
            c.Word(k.reg | (k.registers << 16));
        uint32_t names = c.Here();
        c.Rel(namesRel, names);
        for (uint32_t i = 0; i < count; ++i)
            c.Word(0);
        for (uint32_t i = 0; i < count; ++i)
            c.Rel(names + 4 * i, c.Text(p.constants[i].name));
        c.Set(size, c.Here() - record - 8);
        c.Rel(shaderTable + 4 * s, record);
    }
    uint32_t tech = c.Word(0x48434554);  // "TECH"
    uint32_t techSize = c.Word(0);
    uint32_t nameRel = c.Word(0);
    c.Word(0);
    c.Word(1);
    uint32_t passTableRel = c.Word(0);
    c.Word(0);
    c.Rel(nameRel, c.Text("high"));
    uint32_t passTable = c.Word(0);
    c.Rel(passTableRel, passTable);
    uint32_t pass = c.Word(0x53534150);  // "PASS"
    uint32_t passSize = c.Word(0);
    std::vector<uint32_t> states;
    if (e.blend)  // 19 source blend, 20 destination blend, 27 blending on
        states = {(1u << 19) | (1u << 20) | (1u << 27), 0, e.premultiplied ? 2u : 5u, 6, 1};
    c.Word(static_cast<uint32_t>(states.size()));
    uint32_t statesRel = c.Word(0);
    c.Word(samplers);
    uint32_t indicesRel = c.Word(0);
    c.Word(0);  // pixel shader
    c.Word(1);  // vertex shader
    c.Word(0);
    uint32_t genRel = c.Word(0);
    uint32_t mapRel = c.Word(0);
    c.Word(0);
    c.Word(0);
    c.Set(passSize, c.Here() - pass - 8);
    uint32_t at = c.Here();
    for (uint32_t w : states)
        c.Word(w);
    c.Rel(statesRel, at);
    at = c.Here();
    for (uint32_t i = 0; i < samplers; ++i)
        c.Word(i);
    c.Rel(indicesRel, at);
    c.Rel(genRel, at);
    c.Rel(mapRel, at);
    c.Rel(passTable, pass);
    c.Set(techSize, c.Here() - tech - 8);
    c.Rel(techTable, tech);
    c.Set(4, c.Here() - 8);
    return c.b;
}

inline std::vector<uint8_t> Material(const Effect& e) {
    Bytes m;
    m.b = {'A', 'M', 'A', 'T'};
    m.Word(4);
    // GRMT: array range 1, texture count, transform range, sort code, no state, cube mask.
    m.b.insert(m.b.end(), {'G', 'R', 'M', 'T'});
    m.Word(24);
    m.b.insert(m.b.end(), {1, static_cast<uint8_t>(e.samplers.size()), static_cast<uint8_t>(e.transformRange), e.sortCode, 0, 0,
                           static_cast<uint8_t>(e.cubeMask), static_cast<uint8_t>(e.cubeMask >> 8)});
    for (int i = 0; i < 4; ++i)
        m.Word(0);
    std::vector<uint8_t> chunk = Dx9s(e);
    m.b.insert(m.b.end(), chunk.begin(), chunk.end());
    return m.b;
}

}  // namespace AmatImage
