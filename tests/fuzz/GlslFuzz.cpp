// libFuzzer target for the GLSL translation: arbitrary bytes as a shader token stream, or
// as a "DX9S" chunk whose validated shader records are translated with their own named
// ranges. Whatever translates is compiled on Mesa (a surfaceless context, when EGL offers
// one): the result either compiles or falls back (0); nothing may read outside the input,
// trip an assertion or crash.
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderTestContext.h"


#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool MakeContext() {
    static GlShaderTestContext context;  // current for the whole run
    return context.Make();
}

void Run(const std::vector<uint32_t>& tokens, const GlShaderRanges& ranges, uint32_t vertexFormat, uint32_t flip,
         uint32_t projection) {
    static const bool s_gl = MakeContext();
    GLenum type = 0;
    std::string text;
    bool ok = GlShaderGlslTranslate(tokens.data(), static_cast<uint32_t>(tokens.size()), ranges, vertexFormat, flip,
                                    projection, &type, &text);
    if (!ok && !text.empty())
        __builtin_trap();
    if (!ok || !s_gl)
        return;
    GLuint shader = GlShaderCompileSource(type, text.c_str(), static_cast<uint32_t>(text.size()));
    if (shader)
        glDeleteShader(shader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    uint32_t options;
    memcpy(&options, data + 1, 4);
    const uint8_t* rest = data + 5;
    size_t bytes = size - 5;
    if (data[0] & 1) {
        // A copy of exactly the chunk's size, so any read past it is caught.
        std::vector<uint8_t> chunk(rest, rest + bytes);
        if (bytes >= 8)
            memcpy(chunk.data(), "DX9S", 4);
        if (!Dx9ShaderDataValidate(chunk.data(), static_cast<uint32_t>(bytes)))
            return 0;
        uint32_t shaders;
        memcpy(&shaders, chunk.data() + 0x10, 4);
        for (uint32_t i = 0; i < shaders && i < 64; ++i) {
            DxShaderRecord record = Dx9ShaderDataGetShader(chunk.data(), i);
            DxShaderEntry entry;
            DxShaderEntryInit(&entry, record);
            std::vector<const char*> names;
            for (const std::string& name : entry.names)
                names.push_back(name.c_str());
            GlShaderRanges ranges{static_cast<uint32_t>(names.size()), names.data(), entry.ranges.data()};
            Run(entry.tokens, ranges, options & 0xFFFF, options >> 16, options >> 24);
            DxShaderEntryDestroy(&entry);
        }
        return 0;
    }
    std::vector<uint32_t> tokens(bytes / 4);
    if (!tokens.empty())
        memcpy(tokens.data(), rest, tokens.size() * 4);
    static const char* const kNames[] = {"grWorldViewProj", "grBones", "u_tint"};
    static const uint32_t kRanges[] = {0 | (4u << 16), 53 | (60u << 16), 4 | (1u << 16)};
    Run(tokens, {3, kNames, kRanges}, options & 0xFFFF, options >> 16, options >> 24);
    return 0;
}
