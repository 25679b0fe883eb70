// Token stream to GLSL ES 3.00, and compiling and linking shader objects.
#include "Engine/Gr/Gles3/GlShader.h"

GLuint GlShaderCompileSource(GLenum type, const char* text, uint32_t length) {
    GLuint shader = glCreateShader(type);
    if (!shader)
        return 0;
    auto size = static_cast<GLint>(length);
    glShaderSource(shader, 1, &text, &size);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint GlShaderLinkProgram(GLuint vertexShader, GLuint fragmentShader) {
    GLuint program = glCreateProgram();
    if (!program)
        return 0;
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool GlShaderGlslTranslate(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                           uint32_t vertexFormat, uint32_t flipMask, uint32_t projectionMask, GLenum* type,
                           std::string* text) {
    // The translation lands next; until then every stream falls back.
    (void)tokens, (void)tokenCount, (void)ranges, (void)vertexFormat, (void)flipMask, (void)projectionMask;
    *type = GL_VERTEX_SHADER;
    text->clear();
    return false;
}

GLuint GlShaderCompileBytecode(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                               uint32_t vertexFormat, uint32_t flipMask, uint32_t projectionMask) {
    GLenum type = 0;
    std::string text;
    if (!GlShaderGlslTranslate(tokens, tokenCount, ranges, vertexFormat, flipMask, projectionMask, &type, &text))
        return 0;
    return GlShaderCompileSource(type, text.c_str(), static_cast<uint32_t>(text.size()));
}

GLuint GlShaderCompileVertex(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                             uint32_t vertexFormat) {
    return GlShaderCompileBytecode(tokens, tokenCount, ranges, vertexFormat, 0, 0);
}

GLuint GlShaderCompileFragment(const uint32_t* tokens, uint32_t tokenCount, const GlShaderRanges& ranges,
                               uint32_t flipMask, uint32_t projectionMask) {
    return GlShaderCompileBytecode(tokens, tokenCount, ranges, 0, flipMask, projectionMask);
}
