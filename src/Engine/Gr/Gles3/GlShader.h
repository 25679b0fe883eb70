// GLSL ES 3.00 for the OpenGL ES 3 back end: the translation of shader-model token
// streams (material programs and generated vertex shaders) into GLSL, the fixed-function
// vertex shader generator, the texture-stage fragment shader generator, and compiling
// and linking. Material token streams are downloaded content: the translator walks them
// by count and length, bounds every register and text, and reports anything it cannot
// translate as a failure (0), so the caller falls back to its default shaders.
// Rendering thread only. Only the back end's sources include this (it brings in GLES).
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <string>
#include <vector>

// One shader constant a shader reads: the constant id (below 54 a built-in "gr" constant,
// 54 + n user constant n) and its registers (first register low 16 bits, count high 16).
struct GlShaderBindingPair {
    uint32_t constantId;
    uint32_t range;
};

// What callers receive for a shader: the constants it reads and the shader object.
struct GlShaderBinding {
    std::vector<GlShaderBindingPair> pairs;
    GLuint shader = 0;
};

// The named constant ranges of a shader: count names and range words (first register
// low 16 bits, register count high 16 bits).
struct GlShaderRanges {
    uint32_t count = 0;
    const char* const* names = nullptr;
    const uint32_t* ranges = nullptr;
};

// The fragment shaders' fixed parts: the render state block and depth sampler after the
// head, and the alpha test, depth test and fog before the closing brace. The alpha test
// compares the fragment's alpha with the reference as 8-bit values by the device's
// comparison function (discardSettings.w, 1 never to 7 greater or equal; 0 reads as 7), as
// the materials ask: some layers keep only what lies at or below their reference.
inline constexpr const char GL_SHADER_FRAGMENT_STATE_TEXT[] =
    "layout (std140) uniform GlFragmentRenderState {\n    vec4  textureFactor;\n    vec4  fogColor;\n"
    "    vec4  samplerBiases[2];\n    vec4  bumpEnvMat[8];\n    vec4  discardSettings;\n} gr_fragmentRenderState;\n"
    "uniform highp sampler2DShadow s_fragmentDepth;\n";
inline constexpr const char GL_SHADER_FRAGMENT_EPILOGUE_TEXT[] =
    "    // Handle alpha testing\n    if (gr_fragmentRenderState.discardSettings.x != 0.0) {\n"
    "       float alphaTest = floor(fragColor.a * 255.0 + 0.5);\n"
    "       float alphaRef = floor(gr_fragmentRenderState.discardSettings.y * 255.0 + 0.5);\n"
    "       int alphaFunc = int(gr_fragmentRenderState.discardSettings.w);\n"
    "       bool alphaKeep = alphaFunc == 1 ? false : alphaFunc == 2 ? alphaTest < alphaRef\n"
    "           : alphaFunc == 3 ? alphaTest == alphaRef : alphaFunc == 4 ? alphaTest <= alphaRef\n"
    "           : alphaFunc == 5 ? alphaTest > alphaRef : alphaFunc == 6 ? alphaTest != alphaRef\n"
    "           : alphaTest >= alphaRef;\n"
    "       if (!alphaKeep) {\n            discard;\n       }\n    }\n"
    "    // Handle fragment depth testing\n    if (gr_fragmentRenderState.discardSettings.z != 0.0) {\n"
    "        vec2 depthUV = gl_FragCoord.xy / vec2(textureSize(s_fragmentDepth, 0));"
    "        float fragmentCompare = texture(s_fragmentDepth, vec3(depthUV, gl_FragCoord.z));\n"
    "        if (fragmentCompare == 0.0) {\n            discard;\n        }\n    }\n"
    "    // Handle fog shading\n    if (gr_fragmentRenderState.fogColor.r >= 0.0) {\n"
    "       fragColor.rgb = mix(gr_fragmentRenderState.fogColor.rgb, fragColor.rgb, clamp(v_fog.x, 0.0, 1.0));\n"
    "    }\n";

// Appends printf-formatted text.
void GlShaderAppendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- Translation (token stream to GLSL) ----
// Translates tokenCount tokens (starting at the version token) into GLSL text and the
// shader type (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER). False when the stream cannot be
// translated safely (no version token, no end token within the count, a register,
// usage, sampler, comparison or modifier outside the handled sets); text is then empty.
bool GlShaderGlslTranslate(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                           uint32_t vertexFormat, uint32_t flipMask, uint32_t projectionMask, GLenum* type,
                           std::string* text);
// Translates and compiles a token stream; the shader object or 0 (nothing left behind).
GLuint GlShaderCompileBytecode(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                               uint32_t vertexFormat, uint32_t flipMask, uint32_t projectionMask);
// The cache's two forms: a vertex shader for a vertex format, a fragment shader with the
// flip (sampler n's coordinates flipped vertically) and projection (projective reads) masks.
GLuint GlShaderCompileVertex(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                             uint32_t vertexFormat);
GLuint GlShaderCompileFragment(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                               uint32_t flipMask, uint32_t projectionMask);
// Compiles ready GLSL text of length bytes as a shader of type; the object or 0.
GLuint GlShaderCompileSource(GLenum type, const char* text, uint32_t length);
// Links a vertex and a fragment shader into a program; the program or 0.
GLuint GlShaderLinkProgram(GLuint vertexShader, GLuint fragmentShader);

// ---- Generated vertex shaders ----
// Writes the vertex shader 1.1 token stream for the fixed-function state word, vertex
// format, texture coordinate generation words and bone count into tokens (emptied first),
// and the constants it reads into binding->pairs (emptied first), in order of allocation.
void GlShaderGenVertexBuild(std::vector<uint32_t>* tokens, GlShaderBinding* binding, uint32_t state,
                            uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen, uint32_t boneCount);

// ---- Texture-stage fragment shaders ----
// The GLSL text for up to seven texture stages: words holds, per stage, a texture stage
// state block and a sampler state block (each a mask, then the values of its set bits).
// flags bit 0: the vertex colour input exists; flags2 bit 12: half-texel offset. The
// walk stops at the end of the words; false when a block runs past them.
bool GlShaderGenTssText(uint32_t flipMask, uint32_t projectionMask, uint32_t flags, uint32_t flags2, uint32_t count,
                        const uint32_t* words, std::string* text);
// Generates and compiles the texture-stage fragment shader; the object or 0.
GLuint GlShaderGenTssBuild(uint32_t flipMask, uint32_t projectionMask, uint32_t flags, uint32_t flags2,
                           uint32_t count, const uint32_t* words);
