// GLSL translation, generated shaders, compiling and linking on Mesa.
#include "Engine/Gr/Gles3/GlShader.h"
#include "GlShaderTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class GlShaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_gl.Make())
            GTEST_SKIP() << "no surfaceless EGL context";
    }
    static GLuint Compile(GLenum type, const std::string& text) {
        return GlShaderCompileSource(type, text.c_str(), static_cast<uint32_t>(text.size()));
    }
    GlShaderTestContext m_gl;
};

const char kVertex[] =
    "#version 300 es\nprecision highp float;\nlayout(location = 0) in vec3 a_position;\nout vec4 v_fog;\n"
    "void main () {\n  gl_Position = vec4(a_position, 1.0);\n  v_fog = vec4(0.0);\n}\n";
const char kFragment[] =
    "#version 300 es\nprecision highp float;\nin vec4 v_fog;\nout vec4 fragColor;\n"
    "void main () {\n  fragColor = vec4(v_fog.x, 0.0, 1.0, 1.0);\n}\n";

TEST_F(GlShaderTest, SourceCompilesAndLinksOrYieldsZero) {
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertex);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragment);
    ASSERT_NE(vs, 0u);
    ASSERT_NE(fs, 0u);
    GLuint program = GlShaderLinkProgram(vs, fs);
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(glIsProgram(program));

    // A broken text leaves no object behind.
    EXPECT_EQ(Compile(GL_FRAGMENT_SHADER, "#version 300 es\nvoid main () { undefined(); }\n"), 0u);
    // A varying the vertex shader does not write, read as another type, fails the link.
    GLuint wrongFs = Compile(GL_FRAGMENT_SHADER,
                             "#version 300 es\nprecision highp float;\nin vec3 v_fog;\nout vec4 fragColor;\n"
                             "void main () {\n  fragColor = vec4(v_fog, 1.0);\n}\n");
    ASSERT_NE(wrongFs, 0u);
    EXPECT_EQ(GlShaderLinkProgram(vs, wrongFs), 0u);
    // The length counts: a text cut before its closing brace does not compile.
    EXPECT_EQ(GlShaderCompileSource(GL_VERTEX_SHADER, kVertex, sizeof(kVertex) - 4), 0u);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteShader(wrongFs);
}

}  // namespace
