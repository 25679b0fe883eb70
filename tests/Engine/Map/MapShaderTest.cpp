// The sky's and the water's built-in programs translate for the OpenGL ES back end and
// compile on Mesa.
#include "Engine/Map/MapShaderData.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace MapShaderTest_cpp {

namespace {

// Translation is checked for each program even where no GL context can be made; only the compile
// step depends on one. The context object is declared first so that it outlives the shaders made
// in the loop.
TEST(MapShaderData, EveryBuiltInProgramTranslatesAndCompiles) {
    GlShaderTestContext gl;
    bool compile = gl.Make();
    const uint32_t programs[] = {MAP_SHADER_SKY_DOME_PS1, MAP_SHADER_SKY_DOME_PS2, MAP_SHADER_SKY_CLOUD_PS1,
                                 MAP_SHADER_SKY_CLOUD_PS2, MAP_SHADER_SKY_CLOUD_VS, MAP_SHADER_SKY_DOME_VS,
                                 MAP_SHADER_WATER_PS0,    MAP_SHADER_WATER_VS0,    MAP_SHADER_WATER_PS1,
                                 MAP_SHADER_WATER_VS1};
    for (uint32_t id : programs) {
        MapShaderBlob blob = MapShaderGet(id);
        // The translator takes 32-bit tokens, so the bytes are copied into a vector of words. This
        // relies on the blob size being a multiple of 4.
        std::vector<uint32_t> tokens(blob.size / 4);
        std::memcpy(tokens.data(), blob.data, blob.size);
        uint32_t count;
        const char* const* names = MapShaderGetConstants(id, &count);
        // Each entry packs the register in the low half and a register count of 1 in the high
        // half, so constant 2 becomes 0x00010002.
        std::vector<uint32_t> ranges;  // constant i in register i
        for (uint32_t i = 0; i < count; ++i)
            ranges.push_back(i | 1u << 16);
        const GlShaderRanges named = {count, names, ranges.data()};
        GLenum type = 0;
        std::string text;
        EXPECT_TRUE(GlShaderGlslTranslate(tokens.data(), uint32_t(tokens.size()), named,
                                          GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1), 0, 0, &type, &text))
            << id;
        if (!compile)
            continue;
        // The translator has filled in type, so vertex and pixel programs share this path.
        GLuint shader = GlShaderCompileSource(type, text.c_str(), uint32_t(text.size()));
        EXPECT_NE(shader, 0u) << id << "\n" << text;
        if (shader)
            glDeleteShader(shader);
    }
}

}  // namespace

}  // namespace MapShaderTest_cpp
