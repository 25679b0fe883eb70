// Texture-stage fragment shaders: GLSL written directly from texture stage states.
#include "Engine/Gr/Gles3/GlShader.h"

bool GlShaderGenTss(uint32_t flipMask, uint32_t projectionMask, uint32_t flags, uint32_t flags2, uint32_t count,
                    const uint32_t* words, std::string* text) {
    // The generator lands next; until then no text is made.
    (void)flipMask, (void)projectionMask, (void)flags, (void)flags2, (void)count, (void)words;
    text->clear();
    return false;
}

GLuint GlShaderGenTssBuild(uint32_t flipMask, uint32_t projectionMask, uint32_t flags, uint32_t flags2,
                           uint32_t count, const uint32_t* words) {
    std::string text;
    if (!GlShaderGenTss(flipMask, projectionMask, flags, flags2, count, words, &text))
        return 0;
    return GlShaderCompileSource(GL_FRAGMENT_SHADER, text.c_str(), static_cast<uint32_t>(text.size()));
}
