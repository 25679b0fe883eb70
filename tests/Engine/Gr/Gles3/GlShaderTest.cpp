// GLSL translation, generated vertex and texture-stage shaders, compiling and linking on
// Mesa (a surfaceless EGL context).
#include "Engine/Gr/Gles3/GlShader.h"

#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrPost.h"

#include "Engine/Gr/GrFvf.h"
#include "GlShaderTestContext.h"
#include "Support/LogCapture.h"
#include "Support/ShaderAsm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace GlShaderTest_cpp {

namespace {

// Gives each test that needs the driver its own EGL context. Tests declared with plain TEST below
// only produce or refuse text, so they also run on machines without a context. A new test that
// calls a gl function or a GlShaderCompile function belongs on this fixture.
class GlShaderTest : public ::testing::Test {
protected:
    // A skip raised during SetUp keeps the test body from running, so no gl call is made without a
    // context and a machine without EGL reports a skip, not a failure.
    void SetUp() override {
        if (!m_gl.Make())
            GTEST_SKIP() << "no surfaceless EGL context";
    }
    // Passes the length explicitly and without the terminator, so the text is delimited by the
    // count alone.
    static GLuint Compile(GLenum type, const std::string& text) {
        return GlShaderCompileSource(type, text.c_str(), static_cast<uint32_t>(text.size()));
    }
    // Lives as long as the fixture object, so the context outlasts the body of the test and the
    // glDelete calls at its end.
    GlShaderTestContext m_gl;
};

// Uses EXPECT because the ASSERT macros need a function returning void. A source that does not
// assemble is reported with the assembler's message, and the caller then carries on with an empty
// stream.
std::vector<uint32_t> Asm(const std::string& source) {
    std::string error;
    std::vector<uint32_t> tokens = ShaderAssemble(source, &error);
    EXPECT_FALSE(tokens.empty()) << error;
    return tokens;
}

// Wraps a translation that must succeed. The defaults describe a position-only format with no
// named constants, no flipped samplers and no projected reads. On failure the expectation is
// recorded and whatever text is left is returned, which lets this also serve inside failure
// messages.
std::string Translate(const std::vector<uint32_t>& tokens, const GlShaderRanges& ranges = {},
                      uint32_t vertexFormat = GR_FVF_POSITION, uint32_t flipMask = 0, uint32_t projectionMask = 0,
                      GLenum* typeOut = nullptr) {
    GLenum type = 0;
    std::string text;
    EXPECT_TRUE(GlShaderGlslTranslate(tokens.data(), static_cast<uint32_t>(tokens.size()), ranges, vertexFormat,
                                      flipMask, projectionMask, &type, &text));
    if (typeOut)
        *typeOut = type;
    return text;
}

const char kPassVertex[] =
    "#version 300 es\nprecision highp float;\nlayout(location = 0) in vec3 a_position;\nout vec4 v_fog;\n"
    "void main () {\n  gl_Position = vec4(a_position, 1.0);\n  v_fog = vec4(0.0);\n}\n";
// Declares v_fog as vec4 exactly as the vertex text above writes it. It reads no other varying, so
// it links with any vertex shader that outputs v_fog, and the generated vertex shaders below rely
// on that.
const char kFogFragment[] =
    "#version 300 es\nprecision highp float;\nin vec4 v_fog;\nout vec4 fragColor;\n"
    "void main () {\n  fragColor = vec4(v_fog.x, 0.0, 1.0, 1.0);\n}\n";

TEST_F(GlShaderTest, SourceCompilesAndLinksOrYieldsZero) {
    GLuint vs = Compile(GL_VERTEX_SHADER, kPassVertex);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFogFragment);
    ASSERT_NE(vs, 0u);
    ASSERT_NE(fs, 0u);
    // The two shaders stay attached to nothing else, so vs can be linked a second time below with
    // a fragment shader that does not match it.
    GLuint program = GlShaderLinkProgram(vs, fs);
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(glIsProgram(program));

    // A broken text leaves no object behind.
    EXPECT_EQ(Compile(GL_FRAGMENT_SHADER, "#version 300 es\nvoid main () { undefined(); }\n"), 0u);
    // A varying read as another type than written fails the link.
    GLuint wrongFs = Compile(GL_FRAGMENT_SHADER,
                             "#version 300 es\nprecision highp float;\nin vec3 v_fog;\nout vec4 fragColor;\n"
                             "void main () {\n  fragColor = vec4(v_fog, 1.0);\n}\n");
    // This shader has to compile, since each stage is checked alone. Only the link sees both
    // declarations of v_fog, so without this assertion the zero below could come from a failed
    // compile.
    ASSERT_NE(wrongFs, 0u);
    EXPECT_EQ(GlShaderLinkProgram(vs, wrongFs), 0u);
    // The length counts: a text cut before its closing brace does not compile.
    EXPECT_EQ(GlShaderCompileSource(GL_VERTEX_SHADER, kPassVertex, sizeof(kPassVertex) - 4), 0u);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteShader(wrongFs);
}

TEST(GlShaderGlsl, PixelShader11TexThenMove) {
    GLenum type = 0;
    std::string text = Translate(Asm("ps_1_1\ntex t0\nmov r0, t0\n"), {}, 0, 0, 0, &type);
    EXPECT_EQ(type, static_cast<GLenum>(GL_FRAGMENT_SHADER));
    // The whole text is compared, so spacing and order of declarations count too. Version 1.1 has
    // no colour output register: its result is r0, which appears directly as fragColor, while the
    // texture register t0 becomes the local s0 filled from v_texcoord0.
    std::string expected = std::string("#version 300 es // fragment shader\nprecision highp float;\n") +
                           GL_SHADER_FRAGMENT_STATE_TEXT +
                           "uniform sampler2D s_tex0;\n\n"
                           "in vec4 v_texcoord0;\nin vec4 v_fog;\n\n"
                           "out vec4 fragColor;\n"
                           "void main () {\n\n"
                           "    vec4 s0 = vec4(0.0);\n\n"
                           "    s0.xyzw = (texture(s_tex0, v_texcoord0.xy)).xyzw;\n"
                           "    fragColor.xyzw = (s0.xyzw).xyzw;\n" +
                           GL_SHADER_FRAGMENT_EPILOGUE_TEXT + "}\n";
    EXPECT_EQ(text, expected);
}

// One source with fragments to find and fragments that must not occur. Each fragment is searched
// for separately, so their order relative to each other is not checked. Lines whose order matters
// have to be joined into one fragment.
struct TranslateCase {
    const char* name;
    const char* source;
    std::vector<std::string> expected;  // each appears in the text
    std::vector<std::string> absent;
};

TEST(GlShaderGlsl, EdgeCases) {
    const char* names[] = {"grRange", "grOne"};
    // A range packs its first register in the low 16 bits and its register count in the high 16.
    // grRange therefore covers c4 to c7 and grOne covers c9 alone. The index in the text is
    // relative to the start of the range: c[a0.x + 5] becomes grRange[int(a0.x) + 1], because 5 -
    // 4 = 1.
    const uint32_t ranges[] = {4 | (4u << 16), 9 | (1u << 16)};
    const GlShaderRanges named{2, names, ranges};
    // Some expectations follow from how the text is built. A dot product is widened to a vec4 of
    // four equal values, so picking .x or .w from it gives the same number. A constant set by def
    // becomes a local variable and gets no uniform, and c20, which no range covers, is named
    // c_0020 without a declaration. Nested loops need their own counters, i and then j.
    const TranslateCase cases[] = {
        {"fog output always declared", "vs_1_1\ndcl_position v0\nmov oPos, v0\n",
         {"out vec4 v_fog;\n", "layout(location = 0) in vec3 a_position;\n",
          "    gl_Position.xyzw = (vec4(a_position, 1.0).xyzw).xyzw;\n    v_fog = vec4(0.0);\n}\n"},
         {}},
        {"saturate with shift", "vs_1_1\ndcl_position v0\nmov_x2_sat r0, v0\nmov oPos, r0\n",
         {"    r0.xyzw = (vec4(a_position, 1.0).xyzw).xyzw;\n    r0.xyzw = r0.xyzw * 2.0;\n"},
         {"clamp("}},
        {"saturate alone", "vs_1_1\ndcl_position v0\nmov_sat r0, v0\nmov oPos, r0\n",
         {"    r0.xyzw = clamp((vec4(a_position, 1.0).xyzw).xyzw, 0.0, 1.0);\n"},
         {}},
        {"dp4 into w", "vs_1_1\ndcl_position v0\ndp4 r0.w, c9.wwww, v0.wwww\nmov oPos, r0\n",
         {"    r0.w = (vec4(dot(grOne.wwww, vec4(a_position, 1.0).wwww))).x;\n", "uniform vec4 grOne;\n"},
         {}},
        {"dp4 into w, mixed swizzle keeps w", "vs_1_1\ndcl_position v0\ndp4 r0.w, c9, v0.wwww\nmov oPos, r0\n",
         {"    r0.w = (vec4(dot(grOne.xyzw, vec4(a_position, 1.0).wwww))).w;\n"},
         {}},
        {"m4x3 over a named range", "vs_1_1\ndcl_position v0\nm4x3 r0.xyz, v0, c4\nmov oPos, r0\n",
         {"uniform vec4 grRange[4];\n",
          "    r0.xyz = ((vec4(a_position, 1.0).xyzw) * mat3x4(\n        vec4(grRange[0 + 0].xyzw),\n"
          "        vec4(grRange[0 + 1].xyzw),\n        vec4(grRange[0 + 2].xyzw)\n    )).xyz;\n"},
         {}},
        {"constant outside every range", "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c20\n",
         {"vec4(c_0020[0].xyzw)", "vec4(c_0020[3].xyzw)"},
         {"uniform vec4 c_0020"}},
        {"relative constant", "vs_1_1\ndcl_position v0\nmov a0.x, c9.x\nmov r0, c[a0.x + 5]\nmov oPos, r0\n",
         {"    a0.x = (grOne.xxxx).x;\n", "    r0.xyzw = (grRange[int(a0.x) + 1]).xyzw;\n"},
         {}},
        {"rep 3", "ps_2_0\ndefi i0, 3, 0, 0, 0\ndef c1, 0.25, 0, 0, 0\nmov r0, c1\nrep i0\nadd r0, r0, c1\nendrep\nmov oC0, r0\n",
         {"    vec4 i0 = vec4(3.0, 0.0, 0.0, 0.0);\n", "    vec4 c_0001 = vec4(0.250000, 0.000000, 0.000000, 0.000000);\n",
          "    for (float i = i0.x; i > 0.0; i -= 1.0) {\n        r0.xyzw = ((r0.xyzw) + (c_0001.xyzw)).xyzw;\n    }\n",
          "    fragColor.xyzw = (r0.xyzw).xyzw;\n"},
         {"uniform vec4 c_0001"}},
        {"nested rep and ifc", "ps_2_0\ndefi i0, 2, 0, 0, 0\ndef c1, 1, 0, 0, 0\nmov r0, c1\nrep i0\nrep i0\n"
                               "if_lt r0, c1\nadd r0, r0, c1\nelse\nmov r1, r0\nendif\nendrep\nendrep\nmov oC0, r0\n",
         {"    for (float i = i0.x; i > 0.0; i -= 1.0) {\n", "        for (float j = i0.x; j > 0.0; j -= 1.0) {\n",
          "            if (all(lessThan(r0.xyz, c_0001.xyz))) {\n                r0.xyzw = ((r0.xyzw) + (c_0001.xyzw)).xyzw;\n"
          "            }\n            else {\n                r1.xyzw = (r0.xyzw).xyzw;\n            }\n"},
         {}},
        {"modifiers cut at the swizzle", "ps_2_0\ndcl t0\ndp3 r0, t0_bx2, -t0_bias\nmov oC0, r0\n",
         {"vec4(dot(((v_texcoord0 - 0.5) * 2.0).xyz, -(v_texcoord0 - 0.5).xyz))"},
         {}},
        {"texld 2.0 with a declared sampler", "ps_2_0\ndcl t1\ndcl_2d s2\ntexld r0, t1, s2\nmov oC0, r0\n",
         {"uniform sampler2D s_tex2;\n", "in vec4 v_texcoord1;\n",
          "    r0.xyzw = (texture(s_tex2, v_texcoord1.xy)).xyzw;\n"},
         {}},
        {"projective and biased reads", "ps_2_0\ndcl t0\ndcl_cube s5\ntexldp r0, t0, s5\ntexldb r1, t0, s5\nadd oC0, r0, r1\n",
         {"texture(s_tex5, v_texcoord0.xyz / v_texcoord0.w)",
          "texture(s_tex5, v_texcoord0.xyz, gr_fragmentRenderState.samplerBiases[1].y)"},
         {}},
        {"texture 1.4", "ps_1_4\ntexld r1, t0\nmov r0, r1\n",
         {"uniform sampler2D s_tex1;\n", "in vec4 v_texcoord0;\n", "    r1.xyzw = (texture(s_tex1, v_texcoord0.xy)).xyzw;\n"},
         {}},
        {"comment text stays out", "vs_1_1\n// */ hidden text\ndcl_position v0\nmov oPos, v0\n", {"gl_Position"},
         {"hidden"}},
        {"unimplemented instruction", "vs_1_1\ndcl_position v0\nlit r0, v0\nmov oPos, v0\n",
         {"#error Not implemented GLSL function lit."},
         {}},
        {"vertex 3.0 outputs by usage", "vs_3_0\ndcl_position v0\ndcl_texcoord3 v1\ndcl_position o0\ndcl_texcoord2 o1\n"
                                        "mov o0, v0\nmov o1, v1\n",
         {"out vec4 v_texcoord2;\n", "layout(location = 4) in vec4 a_texcoord3;\n", "    gl_Position.xyzw =",
          "    v_texcoord2.xyzw = (a_texcoord3.xyzw).xyzw;\n"},
         {"vec4 gl_Position"}},
    };
    // All cases share the same ranges and vertex format, so a case that needs another register or
    // attribute must fit those or it changes what the others see.
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> tokens = Asm(c.source);
        // Four coordinate sets are given because the vs_3_0 case declares texcoord3. Its expected
        // location is 4, with the position at 0.
        std::string text = Translate(tokens, named, GR_FVF_POSITION | GR_FVF_TEXCOORDS(4));
        for (const std::string& e : c.expected)
            EXPECT_NE(text.find(e), std::string::npos) << "missing:\n" << e << "\nin:\n" << text;
        for (const std::string& a : c.absent)
            EXPECT_EQ(text.find(a), std::string::npos) << "present: " << a << "\nin:\n" << text;
    }
}

// The second argument pair in these calls is the flip mask and then the projection mask, each with
// one bit per texture index.
TEST(GlShaderGlsl, FlipMaskChangesOnlyTheFlippedCoordinate) {
    std::vector<uint32_t> tokens = Asm("ps_2_0\ndcl t0\ndcl t1\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\n"
                                       "texld r1, t1, s1\nadd oC0, r0, r1\n");
    std::string plain = Translate(tokens, {}, 0, 0);
    // Mask 2 sets bit 1, so only the read of sampler 1 may change.
    std::string flipped = Translate(tokens, {}, 0, 2);
    EXPECT_NE(plain, flipped);
    // The flipped read mirrors y as 1.0 - y and then adds half a texel, -0.5 in x and +0.5 in y,
    // scaled by the size of the texture's level 0.
    const std::string flip =
        "texture(s_tex1, vec2((v_texcoord1.xy).x, 1.0 - (v_texcoord1.xy).y) + (vec2(-0.5, 0.5) / "
        "vec2(textureSize(s_tex1, 0))))";
    size_t at = flipped.find(flip);
    ASSERT_NE(at, std::string::npos) << flipped;
    // Puts the plain read back where the flipped one was found and compares the result with the
    // unflipped text. Equality proves that nothing else moved, including the read of s_tex0 and
    // the declarations.
    EXPECT_EQ(flipped.substr(0, at) + "texture(s_tex1, v_texcoord1.xy)" + flipped.substr(at + flip.size()), plain);
    // The projection mask applies to the reads of versions 1.0 to 1.3, before the flip.
    std::string projected = Translate(Asm("ps_1_1\ntex t0\nmov r0, t0\n"), {}, 0, 1, 1);
    // Both masks have bit 0 set. The division by w must be inside both components, because 1.0 - y
    // / w and (1.0 - y) / w are different coordinates.
    EXPECT_NE(projected.find("texture(s_tex0, vec2((v_texcoord0.xy / v_texcoord0.w).x, "
                             "1.0 - (v_texcoord0.xy / v_texcoord0.w).y)"),
              std::string::npos)
        << projected;
}

// Downloaded streams that cannot be translated safely fail instead of stopping the program.
TEST(GlShaderGlsl, RefusesWhatItCannotTranslate) {
    // Declares input v0 as the position. It is added to the vertex streams so that a case reading
    // v0 is refused for the defect in its name and not for an undeclared input.
    const uint32_t kDclPos[] = {0x1F, 0x80000000, 0x900F0000};
    // Builds version, optional declaration, body and end token in that order. With end set to
    // false the stream stops after the body, which gives the cases that lack an end token or run
    // out in the middle of an instruction.
    auto stream = [&](std::vector<uint32_t> body, uint32_t version = 0xFFFE0101, bool end = true) {
        std::vector<uint32_t> t{version};
        // A high half of 0xFFFE marks a vertex shader and 0xFFFF a pixel shader. Only vertex
        // streams get the position declaration.
        if (version >> 16 == 0xFFFE)
            t.insert(t.end(), std::begin(kDclPos), std::end(kDclPos));
        t.insert(t.end(), body.begin(), body.end());
        if (end)
            t.push_back(0xFFFF);
        return t;
    };
    // Contains a space and a semicolon, so pasting it into the text as an identifier would end the
    // declaration early and change the program.
    const char* badName[] = {"gr x;"};
    // First register 0, count 1. The case that uses it reads constant 0, so its name is the one
    // that would appear in the text.
    const uint32_t oneRange[] = {0 | (1u << 16)};
    // Holds the tokens by value, while ranges only points at badName and oneRange above, which
    // stay alive through the loop.
    struct Case {
        const char* name;
        std::vector<uint32_t> tokens;
        GlShaderRanges ranges;
    } cases[] = {
        {"empty", {}, {}},
        {"no version", {0x12345678, 0xFFFF}, {}},
        {"no end token", stream({0x01, 0xC00F0000, 0x90E40000}, 0xFFFE0101, false), {}},
        {"parameters past the end", stream({0x01, 0xC00F0000}, 0xFFFE0101, false), {}},
        {"undeclared input", stream({0x01, 0xC00F0000, 0x90E40003}), {}},
        {"input register past the names", stream({0x01, 0xC00F0000, 0x90E40010}), {}},
        {"source modifier 14", stream({0x01, 0xC00F0000, 0x9EE40000}), {}},
        {"rasteriser output 3", stream({0x01, 0xC00F0003, 0x90E40000}), {}},
        {"register type 20", stream({0x01, 0xC00F0000, 0x90E41800 | 0x80000000}), {}},
        {"vertex input usage 4", {0xFFFE0101, 0x1F, 0x80000004, 0x900F0000, 0xFFFF}, {}},
        {"output usage 14", {0xFFFE0300, 0x0200001F, 0x8000000E, 0xE00F0000, 0xFFFF}, {}},
        {"sampler type 5", {0xFFFF0200, 0x0200001F, 0xA8000000, 0xA80F0000, 0xFFFF}, {}},
        {"sampler 16", {0xFFFF0200, 0x0200001F, 0x90000000, 0xA80F0010, 0xFFFF}, {}},
        {"texld of an undeclared sampler", {0xFFFF0200, 0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40000, 0xFFFF}, {}},
        {"comparison 7", {0xFFFF0200, 0x02070029, 0x80E40000, 0x80E40001, 0xFFFF}, {}},
        {"if without a comparison", {0xFFFF0200, 0x01000028, 0x80E40000, 0xFFFF}, {}},
        {"else without if", {0xFFFF0200, 0x0000002A, 0xFFFF}, {}},
        {"endrep without rep", {0xFFFF0200, 0x00000027, 0xFFFF}, {}},
        {"comment longer than the stream", {0xFFFF0200, 0x7FFFFFFE, 0x41414141, 0xFFFF}, {}},
        {"length field past the end", {0xFFFF0200, 0x0F000001, 0x800F0000, 0xFFFF}, {}},
        {"shader model 4", {0xFFFF0400, 0x0200001F, 0x90000000, 0xA80F0000, 0xFFFF}, {}},
        {"nesting deeper than any shader model", [] {
             std::vector<uint32_t> t{0xFFFF0200};
             // Opens 100 comparisons one inside another at three tokens each. With the version and
             // the end token the stream has 302 words, so its length alone is nothing unusual and
             // the depth is what must be refused.
             for (int i = 0; i < 100; ++i)
                 t.insert(t.end(), {0x02010029, 0x80E40000, 0x80E40001});
             t.push_back(0xFFFF);
             return t;
         }(), {}},
        {"range name not a name", stream({0x01, 0xC00F0000, 0xA0E40000}), {1, badName, oneRange}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GLenum type = 0;
        // Starts with text in the output so that the check below shows a refusal clears it. An
        // empty string to begin with would pass even if the translator never touched it.
        std::string text = "left over";
        // The empty case passes a count of 0, with a pointer that may be null, so the count has to
        // be looked at before the version is read.
        EXPECT_FALSE(GlShaderGlslTranslate(c.tokens.data(), static_cast<uint32_t>(c.tokens.size()), c.ranges,
                                           GR_FVF_POSITION, 0, 0, &type, &text));
        EXPECT_TRUE(text.empty());
    }
}

TEST(GlShaderGlsl, LongNamesAndTextsGrow) {
    // A 63-character range name indexed relatively, through every modifier: no fixed buffer.
    std::string name(63, 'u');
    const char* names[] = {name.c_str()};
    // One range of 200 registers from 0 covers both operands, so c[a0.x + 190] and c[a0.x + 2]
    // resolve to the same long name with the offsets unchanged.
    const uint32_t ranges[] = {0 | (200u << 16)};
    std::vector<uint32_t> tokens = Asm("vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nm4x4 oPos, -c[a0.x + 190]_bx2, c[a0.x + 2]\n");
    std::string text = Translate(tokens, {1, names, ranges});
    // The last row of the matrix: m4x4 reads four consecutive registers, so row 3 adds 3 to the
    // offset 2 already written in the source.
    EXPECT_NE(text.find("vec4(" + name + "[int(a0.x) + 2 + 3])"), std::string::npos) << text;
    // The scaling is applied to the constant first and the sign goes outside it. Negating before
    // subtracting 0.5 would give another value: for 1.0 the right result is -1, the other order
    // gives -3.
    EXPECT_NE(text.find("-((" + name + "[int(a0.x) + 190] - 0.5) * 2.0)"), std::string::npos) << text;
}

// ---- Generated vertex shaders ----

std::vector<uint32_t> Generate(uint32_t state, uint32_t fvf, std::vector<uint32_t> words, uint32_t bones,
                               GlShaderBinding* binding) {
    // Starts with a junk word so that the comparisons below also show that the builder replaces
    // what the vector holds instead of adding to it.
    std::vector<uint32_t> tokens{0xDEAD};
    GlShaderGenVertexBuild(&tokens, binding, state, fvf, static_cast<uint32_t>(words.size()), words.data(), bones);
    return tokens;
}

// The result points into the caller's two vectors and owns nothing, so both must outlive it and
// stay unchanged while it is used. Declared here because the tests before its definition call it.
GlShaderRanges RangesOf(const GlShaderBinding& binding, std::vector<const char*>* names,
                        std::vector<uint32_t>* ranges);

TEST(GlShaderGenVertex, PositionOnlyWithoutHaze) {
    GlShaderBinding binding;
    std::vector<uint32_t> tokens = Generate(0x80, GR_FVF_POSITION, {}, 0, &binding);
    // Version, declaration of the position, one matrix multiply into the output position with
    // constant 0 as the first row, and the end token. No fog instruction appears in this state.
    const std::vector<uint32_t> expected = {0xFFFE0101, 0x1F, 0x80000000, 0x900F0000,
                                            0x14,       0xC00F0000, 0x90E40000, 0xA0E40000, 0x0000FFFF};
    EXPECT_EQ(tokens, expected);
    ASSERT_EQ(binding.pairs.size(), 1u);
    // Constant id 5 is grWorldViewProj in the name table below. Its range 0x40000 means first
    // register 0 and count 4, the four rows that the multiply reads.
    EXPECT_EQ(binding.pairs[0].constantId, 5u);
    EXPECT_EQ(binding.pairs[0].range, 0x40000u);

    // With depth haze (mode 0) the fog reads the view-space depth.
    tokens = Generate(0, GR_FVF_POSITION, {}, 0, &binding);
    std::vector<const char*> names;
    std::vector<uint32_t> ranges;
    // The names come from the binding that the same build filled, so the text shows that tokens
    // and binding agree on the registers.
    std::string text = Translate(tokens, RangesOf(binding, &names, &ranges));
    EXPECT_NE(text.find("v_fog.x = "), std::string::npos) << text;
    EXPECT_NE(text.find("grHazeParams"), std::string::npos) << text;
}

TEST(GlShaderGenVertex, SkinnedBonesAtRegister53) {
    GlShaderBinding binding;
    // Asks for 20 bones. Each takes three registers, one per row of a 3 x 4 matrix, which gives
    // the 60 expected below.
    std::vector<uint32_t> tokens =
        Generate(0x80, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1), {0}, 20, &binding);
    bool bones = false;
    for (const GlShaderBindingPair& p : binding.pairs)
        if (p.constantId == 53) {
            // The constant id and the first register are both 53 here, but they are separate
            // numbers: the id selects the name in RangesOf, the register is where the matrices
            // start. They occupy 53 to 112.
            EXPECT_EQ(p.range, 53u | (60u << 16));
            bones = true;
        }
    // The loop alone would pass if the binding had no bone entry at all, so its presence is
    // checked on its own.
    EXPECT_TRUE(bones);
    std::vector<const char*> names;
    std::vector<uint32_t> ranges;
    std::string text = Translate(tokens, RangesOf(binding, &names, &ranges), GR_FVF_POSITION | GR_FVF_GROUP |
                                                                                 GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1));
    EXPECT_NE(text.find("uniform vec4 grBones[60];\n"), std::string::npos) << text;
    // Register 53 is the start of the range, so in the text the first row has offset 0. The
    // address register selects the bone.
    EXPECT_NE(text.find("vec4(grBones[int(a0.x) + 0 + 0])"), std::string::npos) << text;
}

TEST(GlShaderGenVertex, LiteralsArePooledAndDefinedAfterTheVersion) {
    GlShaderBinding binding;
    // Wrapped lighting uses 0.5 twice in one instruction.
    std::vector<uint32_t> tokens = Generate(0x80 | 0x100 | 0x800 | 1, GR_FVF_POSITION | GR_FVF_NORMAL, {}, 0, &binding);
    // halves counts the components equal to 0.5 over all definitions. Exactly one means that both
    // uses in the instruction read the same pooled component.
    uint32_t halves = 0, defs = 0;
    size_t at = 1;
    // Walks the definitions right after the version word. Each takes six words: the instruction,
    // the destination register and four floats. The loop stops at the first other instruction, so
    // a definition placed later would not be counted.
    while (tokens[at] == 0x51) {
        ++defs;
        for (int i = 0; i < 4; ++i) {
            float f;
            // Copies the bits into a float, since reading the integer through a float pointer
            // would break the aliasing rules.
            memcpy(&f, &tokens[at + 2 + i], 4);
            halves += f == 0.5f;
        }
        at += 6;
    }
    EXPECT_GE(defs, 1u);
    EXPECT_EQ(halves, 1u);
    // The literal registers follow the last allocated constant register.
    uint32_t last = 0;
    // Computes one past the highest register of any bound range, as first register plus count. A
    // range of 0x40000 gives 0 + 4 = 4, the first register that is free.
    for (const GlShaderBindingPair& p : binding.pairs)
        last = std::max(last, (p.range & 0xFFFF) + (p.range >> 16));
    // Word 2 is the destination of the first definition. With four registers bound it would be
    // 0xA00F0004. A lower number would overwrite a bound constant.
    EXPECT_EQ(tokens[2], 0xA00F0000u | last);
}

TEST(GlShaderGenVertex, UnservedVectorLogsAndWritesZero) {
    CLogCapture log;
    GlShaderBinding binding;
    // The eye direction has no object-space form; a source of 14 has no meaning.
    std::vector<uint32_t> tokens = Generate(0x80, GR_FVF_POSITION | GR_FVF_NORMAL, {0x08, 0x3E}, 0, &binding);
    // The words split into a vector in the low four bits and a space above them: 0x08 is vector 8
    // in space 0, and 0x3E is vector 14 in space 3. These are the pairs named in the messages.
    std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    // Asserted, because the next lines index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Unhandled vector / space combination 8, 0."), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Unhandled vector / space combination 14, 3."), std::string::npos) << lines[1];
    std::vector<const char*> names;
    std::vector<uint32_t> ranges;
    std::string text = Translate(tokens, RangesOf(binding, &names, &ranges), GR_FVF_POSITION | GR_FVF_NORMAL);
    // Both coordinates are still written although their source was refused, so a fragment shader
    // that reads them can link.
    EXPECT_NE(text.find("v_texcoord0.xy = "), std::string::npos) << text;
    EXPECT_NE(text.find("v_texcoord1.xy = "), std::string::npos) << text;
}

TEST(GlShaderGenVertex, TooManyConstantsGiveAnEmptyStream) {
    GlShaderBinding binding;
    // Seven of each light and seven transformed coordinates do not fit 53 registers.
    std::vector<uint32_t> words(7, 0x8000 | 0x3C);
    // The state holds one light count in its low three bits and the other in the next three, so 7
    // | (7 << 3) asks for the largest value of both. The register limit is where the bone matrices
    // start.
    std::vector<uint32_t> tokens =
        Generate(0x100 | 7 | (7 << 3), GR_FVF_POSITION | GR_FVF_NORMAL, words, 0, &binding);
    // The builder reports failure through an empty stream and an empty binding. The junk word from
    // Generate must be gone too, so callers can test for emptiness alone.
    EXPECT_TRUE(tokens.empty());
    EXPECT_TRUE(binding.pairs.empty());
    // Fewer lights fit.
    tokens = Generate(0x100 | 2 | (1 << 3), GR_FVF_POSITION | GR_FVF_NORMAL, words, 0, &binding);
    // Only the light counts differ from the build above, so the coordinates by themselves are
    // shown to fit.
    EXPECT_FALSE(tokens.empty());
}

GlShaderRanges RangesOf(const GlShaderBinding& binding, std::vector<const char*>* names,
                        std::vector<uint32_t>* ranges) {
    // Indexed by constant id, so the order is fixed: id 5 is grWorldViewProj and id 53, the last,
    // is grBones. A new id in the engine needs its entry at the same position, or the texts get
    // the wrong names.
    static const char* const kNames[54] = {
        "grProjection", "grView", "grViewProj", "grWorld", "grWorldView", "grWorldViewProj", "grLightAmbient",
        "grLightDirDiffuse0", "grLightDirDiffuse1", "grLightDirDiffuse2", "grLightDirDiffuse3", "grLightDirDiffuse4",
        "grLightDirDiffuse5", "grLightDirDiffuse6", "grLightDirDiffuse7", "grLightDirDir0", "grLightDirDir1",
        "grLightDirDir2", "grLightDirDir3", "grLightDirDir4", "grLightDirDir5", "grLightDirDir6", "grLightDirDir7",
        "grLightPtDiffuse0", "grLightPtDiffuse1", "grLightPtDiffuse2", "grLightPtDiffuse3", "grLightPtDiffuse4",
        "grLightPtDiffuse5", "grLightPtDiffuse6", "grLightPtDiffuse7", "grLightPtPos0", "grLightPtPos1",
        "grLightPtPos2", "grLightPtPos3", "grLightPtPos4", "grLightPtPos5", "grLightPtPos6", "grLightPtPos7",
        "grTexTrans0", "grTexTrans1", "grTexTrans2", "grTexTrans3", "grTexTrans4", "grTexTrans5", "grTexTrans6",
        "grTexTrans7", "grCameraPosition", "grModelColor", "grTime", "grHazeColor", "grHazeHeight", "grHazeParams",
        "grBones"};
    // Lets a caller reuse the same vectors for several builds.
    names->clear();
    ranges->clear();
    for (const GlShaderBindingPair& p : binding.pairs) {
        names->push_back(kNames[p.constantId]);
        // The binding already packs first register and count the way GlShaderRanges expects, so
        // the value passes through as it is.
        ranges->push_back(p.range);
    }
    // The pointers are taken only after the last push_back, because growing a vector may move its
    // storage.
    return {static_cast<uint32_t>(names->size()), names->data(), ranges->data()};
}

}  // namespace

namespace {

// ---- Texture-stage fragment shaders ----

// A stage's two blocks from (state, value) pairs in ascending state order; no sampler states.
void AddStage(std::vector<uint32_t>* words, std::initializer_list<std::pair<uint32_t, uint32_t>> states) {
    // The mask has one bit per state and the values follow without their state numbers. A reader
    // can only match them by walking the bits upwards, so pairs given out of order would swap
    // values. {1, 14}, {2, 4} becomes 6, 14, 4 and then the empty sampler mask 0.
    uint32_t mask = 0;
    for (auto& s : states)
        mask |= 1u << s.first;
    words->push_back(mask);
    for (auto& s : states)
        words->push_back(s.second);
    // The sampler block's mask. Being zero, it has no values after it, and the next stage starts
    // at the next word.
    words->push_back(0);
}

// The parameters are ordered for convenient defaults and differ from GlShaderGenTssText, which
// takes flip and projection before the flags. Check the order when adding a call.
std::string Tss(const std::vector<uint32_t>& words, uint32_t flags = 0, uint32_t flip = 0, uint32_t projection = 0,
                uint32_t flags2 = 0) {
    std::string text;
    EXPECT_TRUE(GlShaderGenTssText(flip, projection, flags, flags2, static_cast<uint32_t>(words.size()),
                                   words.data(), &text));
    return text;
}

TEST(GlShaderGenTss, OneStageWithoutStates) {
    std::vector<uint32_t> words;
    AddStage(&words, {});
    // A stage with no states set falls back to the texture multiplied by the current colour. In
    // the first stage, with flags 0, the current colour is the constant 1.0 and no vertex colour
    // is declared.
    std::string expected = std::string("#version 300 es\nprecision highp float;\n") + GL_SHADER_FRAGMENT_STATE_TEXT +
                           "uniform sampler2D s_tex0;\nin vec4 v_fog;\nin vec4 v_texcoord0;\n"
                           "out vec4 fragColor;\nvoid main() {\n"
                           "    vec4 s0 = texture(s_tex0, v_texcoord0.xy);\n"
                           "    s0.rgb = (s0.rgb) * (vec4(1.0).rgb);\n"
                           "    s0.a = (s0.a) * (vec4(1.0).a);\n"
                           "    fragColor = s0;\n" +
                           GL_SHADER_FRAGMENT_EPILOGUE_TEXT + "}\n";
    EXPECT_EQ(Tss(words), expected);
}

TEST(GlShaderGenTss, StageCases) {
    struct Case {
        const char* name;
        // Only the state pairs of each stage, in ascending order. The loop below adds the masks
        // and the empty sampler blocks. Value 1 for state 1 switches a stage off, which is why the
        // first case ends with s0 and mentions no s1.
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> stages;
        // In the order of the parameters of Tss. Flag 1 brings in v_output0 as the starting
        // colour. In the projected case the masks are 4, bit 2, while the texture is s_tex0: the
        // bits follow the coordinate set chosen by state 11, not the stage number.
        uint32_t flags, flip, projection, flags2;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } cases[] = {
        {"disabled second stage is not counted", {{}, {{1, 1}}}, 0, 0, 0, 0,
         {"uniform sampler2D s_tex0;\n", "    fragColor = s0;\n"}, {"s_tex1", "s1"}},
        {"alpha-replicated complement of the texture", {{{1, 2}, {2, 0x32}}}, 0, 0, 0, 0,
         {"    s0.rgb = (1.0 - s0.aaa);\n"}, {}},
        {"unset alpha operation after stage 0 keeps the texel alpha", {{}, {{1, 4}, {2, 2}, {3, 1}}}, 1, 0, 0, 0,
         {"    s1.rgb = (s1.rgb) * (s0.rgb);\n", "    s1.a = (s1.a);\n", "in vec4 v_output0;\n",
          "    s0.rgb = (s0.rgb) * (v_output0.rgb);\n", "    fragColor = s1;\n"},
         {}},
        {"own coordinate set, flipped, projected, half texel", {{{11, 2}}}, 0, 4, 4, 0x1000,
         {"in vec4 v_texcoord2;\n",
          "    vec4 s0 = texture(s_tex0, vec2(v_texcoord2.x, 1.0 - v_texcoord2.y) / v_texcoord2.w - vec2(0.5, 0.5) / "
          "vec2(textureSize(s_tex0, 0)));\n"},
         {"v_texcoord0"}},
        {"operations", {{{1, 13}, {4, 18}}, {{1, 16}, {2, 3}, {4, 12}}, {{1, 9}, {2, 6}, {32 - 1, 0}}}, 0, 0, 0, 0,
         {"    s0.rgb = mix((vec4(1.0).rgb), (s0.rgb), s0.a);\n", "    s0.a = (s0.a) + (s0.a) * (vec4(1.0).a);\n",
          "    s1.rgb = mix((s0.rgb), (gr_fragmentRenderState.textureFactor.rgb), s0.a);\n",
          "    s1.a = mix((s0.a), (s1.a), 1.0);\n", "    fragColor = s2;\n"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words;
        // Lays the words out as AddStage does, which cannot be called here because it takes an
        // initializer list and these stages are vectors.
        for (auto& stage : c.stages) {
            uint32_t mask = 0;
            // State 31 occurs in one case and uses the top bit, so the shifted 1 has to be
            // unsigned.
            for (auto& s : stage)
                mask |= 1u << s.first;
            words.push_back(mask);
            for (auto& s : stage)
                words.push_back(s.second);
            words.push_back(0);
        }
        std::string text = Tss(words, c.flags, c.flip, c.projection, c.flags2);
        for (const std::string& e : c.expected)
            EXPECT_NE(text.find(e), std::string::npos) << "missing:\n" << e << "\nin:\n" << text;
        for (const std::string& a : c.absent)
            EXPECT_EQ(text.find(a), std::string::npos) << "present: " << a << "\nin:\n" << text;
    }
}

TEST(GlShaderGenTss, UnimplementedOperationsAndArgumentsLog) {
    CLogCapture log;
    std::vector<uint32_t> words;
    AddStage(&words, {{1, 14}, {2, 4}});
    std::string text = Tss(words);
    // An operation that is not implemented leaves the texel colour as the result of the stage, so
    // the shader is still usable.
    EXPECT_NE(text.find("    s0.rgb = (s0.rgb);\n"), std::string::npos) << text;
    // These messages are logged at debug level, unlike the errors of the vertex generator.
    std::vector<std::string> lines = log.Take(LOG_TYPE_DEBUG);
    // Collected over all lines, so further debug output between or around the two messages does
    // not matter.
    bool op = false, arg = false;
    for (const std::string& l : lines) {
        op |= l.find("TSS texture operation 0xe not implemented") != std::string::npos;
        arg |= l.find("TSS texture argument type 0x4 not implemented") != std::string::npos;
    }
    EXPECT_TRUE(op);
    // The argument of an operation that falls back is still formatted (and logged).
    EXPECT_TRUE(arg);
}

TEST(GlShaderGenTss, BlocksPastTheWordsAreRefused) {
    // 0x6 sets bits 1 and 2, so two values should follow the mask, but the count given is only two
    // words in total.
    const uint32_t words[] = {0x6, 4};  // two states announced, one value
    std::string text = "x";
    EXPECT_FALSE(GlShaderGenTssText(0, 0, 0, 0, 2, words, &text));
    // The same check for the sampler block: no stage states, then mask 0x3 with two bits set and a
    // single value.
    const uint32_t samplerShort[] = {0, 0x3, 1};
    EXPECT_FALSE(GlShaderGenTssText(0, 0, 0, 0, 3, samplerShort, &text));
}

// ---- Everything the generators and the translator make compiles and links on Mesa ----

// A vertex shader that writes every varying a fragment shader here may read.
const char kAllVaryingsVertex[] =
    "#version 300 es\nprecision highp float;\nlayout(location = 0) in vec3 a_position;\nout vec4 v_fog;\n"
    "out vec4 v_output0;\nout vec4 v_texcoord0;\nout vec4 v_texcoord1;\nout vec4 v_texcoord2;\n"
    "out vec4 v_texcoord3;\nvoid main () {\n  gl_Position = vec4(a_position, 1.0);\n  v_fog = vec4(1.0);\n"
    "  v_output0 = vec4(1.0);\n  v_texcoord0 = v_fog;\n  v_texcoord1 = v_fog;\n  v_texcoord2 = v_fog;\n"
    "  v_texcoord3 = v_fog;\n}\n";

// Builds the full product of 6 formats, 8 states and 4 lists of coordinate words, 192 programs.
// The format and state are not matched to each other, so states that ask for lighting also meet
// formats without a normal.
TEST_F(GlShaderTest, GeneratedVertexShadersCompileAndLink) {
    // Shared by all programs and deleted after the loops. It reads only v_fog, and a vertex output
    // that no fragment shader reads is no link error.
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFogFragment);
    ASSERT_NE(fs, 0u);
    const uint32_t formats[] = {
        GR_FVF_POSITION,
        GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1),
        GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(2),
        GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1),
        GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(2),
        GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TEXCOORDS(1),
    };
    const uint32_t states[] = {
        0x80, 0, 0x40, 0x100 | 2 | (2 << 3), 0x300 | 3 | (1 << 3) | 0x400 | 0x40, 0x100 | 0x800 | 0x1000 | 1,
        0x200 | 2 | 0x80, 0x300 | 1 | 0x80,
    };
    // Covers no generated coordinates, two, five and seven words. The longer lists mix sources,
    // spaces and transform bits so that many branches meet in one shader.
    const std::vector<uint32_t> texGens[] = {
        {},
        {0, 1},
        {0x18, 0x2B | 0x2000, 0x19 | 0x400, 0x0C | 0x8000, 0x29 | 0x200},
        {13, 0x3A | 0x20000 | 0x40000, 0xFFFFFFFF, 0x1B | 0x10000 | 0x100, 0x2C, 0x1A | 0x2000, 0x0B},
    };
    CLogCapture log;  // unserved vectors log; that is checked elsewhere
    uint32_t built = 0;
    for (uint32_t fvf : formats)
        for (uint32_t state : states)
            for (const std::vector<uint32_t>& words : texGens) {
                SCOPED_TRACE(testing::Message() << "fvf 0x" << std::hex << fvf << " state 0x" << state << " words "
                                                << std::dec << words.size());
                GlShaderBinding binding;
                // The bone count is 20 for every format, including those without GR_FVF_GROUP.
                std::vector<uint32_t> tokens = Generate(state, fvf, words, 20, &binding);
                std::vector<const char*> names;
                std::vector<uint32_t> ranges;
                // Refers to the names and ranges of this iteration, so it must not be kept beyond
                // it.
                GlShaderRanges r = RangesOf(binding, &names, &ranges);
                GLuint vs = GlShaderCompileVertex(tokens.data(), static_cast<uint32_t>(tokens.size()), r, fvf);
                if (!vs) {
                    // Translates again only to show the text of the shader that failed. The count
                    // at the end then differs as well.
                    ADD_FAILURE() << Translate(tokens, r, fvf);
                    continue;
                }
                GLuint program = GlShaderLinkProgram(vs, fs);
                EXPECT_NE(program, 0u);
                glDeleteProgram(program);
                glDeleteShader(vs);
                ++built;
            }
    // Confirms that no combination was skipped, since a failed compile continues before the
    // counter is raised.
    EXPECT_EQ(built, std::size(formats) * std::size(states) * std::size(texGens));
    glDeleteShader(fs);
}

TEST_F(GlShaderTest, StageShadersCompileAndLink) {
    GLuint vs = Compile(GL_VERTEX_SHADER, kAllVaryingsVertex);
    ASSERT_NE(vs, 0u);
    CLogCapture log;
    uint32_t built = 0;
    const uint32_t ops[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 22};
    // Low digits choose the argument and the high digit modifies it, as in the earlier case where
    // 0x32 gives the complement of the replicated texture alpha.
    const uint32_t args[] = {0, 1, 2, 3, 4, 6, 0x12, 0x22, 0x31, 0x13};
    for (uint32_t i = 0; i < std::size(ops); ++i) {
        std::vector<uint32_t> words;
        // Steps through the lists at different offsets so that operations and arguments pair up
        // differently each time. For i = 4 the colour operation is 5 with arguments 3 and 0x22,
        // and the alpha operation is 10. State 11 stays in 0 to 3 because the shared vertex shader
        // writes just those four coordinates.
        AddStage(&words, {{1, ops[i]}, {2, args[i % std::size(args)]}, {3, args[(i + 3) % std::size(args)]},
                          {4, ops[(i + 5) % std::size(ops)]}, {11, i % 4}, {32 - 1, 0x80FF4020}});
        // Operation 1 would switch this stage off, so it is replaced by 4. That happens at i = 18,
        // where the index wraps round to the start of the list.
        AddStage(&words, {{1, ops[(i + 1) % std::size(ops)] == 1 ? 4 : ops[(i + 1) % std::size(ops)]},
                          {2, args[(i + 1) % std::size(args)]}, {3, 1}});
        AddStage(&words, {{1, 4}, {5, 0x21}});
        // Flag 1 makes the shader read v_output0, so each set of stages is linked both with and
        // without the vertex colour.
        for (uint32_t flags = 0; flags < 2; ++flags) {
            SCOPED_TRACE(testing::Message() << "op " << ops[i] << " flags " << flags);
            // Derives the masks from i to vary them along with the operations: i = 5 gives flip 1,
            // projection 2 and the half texel flag.
            GLuint fs = GlShaderGenTssBuild(i & 3, (i >> 1) & 3, flags, (i & 1) ? 0x1000 : 0,
                                            static_cast<uint32_t>(words.size()), words.data());
            if (!fs) {
                // The arguments are reordered for Tss so that the printed text is that of the
                // shader which failed.
                ADD_FAILURE() << Tss(words, flags, i & 3, (i >> 1) & 3, (i & 1) ? 0x1000 : 0);
                continue;
            }
            GLuint program = GlShaderLinkProgram(vs, fs);
            EXPECT_NE(program, 0u);
            glDeleteProgram(program);
            glDeleteShader(fs);
            ++built;
        }
    }
    // Two flag values for each of the 19 operations, 38 programs.
    EXPECT_EQ(built, 2 * std::size(ops));
    glDeleteShader(vs);
}

TEST_F(GlShaderTest, AssembledShadersCompileAndLink) {
    const char* names[] = {"grWorldViewProj", "u_tint"};
    // c0 to c3 hold the matrix and c4 the tint, so a source here must keep other uses of constants
    // away from these registers.
    const uint32_t ranges[] = {0 | (4u << 16), 4 | (1u << 16)};
    const GlShaderRanges named{2, names, ranges};
    // Shares the tail of both arrays, so the pixel shaders know only u_tint. Their c1 is a
    // constant defined in the source.
    const GlShaderRanges tint{1, names + 1, ranges + 1};
    struct Pair {
        const char* name;
        const char* vertex;
        const char* pixel;
        // Has to contain the inputs that the vertex source declares, because the translator finds
        // each attribute through the format.
        uint32_t fvf;
    } pairs[] = {
        {"1.1", "vs_1_1\ndcl_position v0\ndcl_color v5\ndcl_texcoord0 v7\nm4x4 oPos, v0, c0\nmov oD0, v5\nmov oT0, v7\n",
         "ps_1_1\ntex t0\nmul r0, t0, v0\nmul_x2 r0.rgb, r0, c4\nmov r0.a, t0.a\n",
         GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1)},
        {"1.4", "vs_1_1\ndcl_position v0\ndcl_texcoord0 v7\nm4x4 oPos, v0, c0\nmov oT0, v7\n",
         "ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t0\nmad_sat r0, r0, c4, r1\n", GR_FVF_POSITION | GR_FVF_TEXCOORDS(1)},
        {"2.0", "vs_2_0\ndcl_position v0\ndcl_normal v1\ndcl_texcoord0 v2\nm4x4 oPos, v0, c0\n"
                "dp3 r0.x, v1, v1\nrsq r0.x, r0.x\nmul oT1.xyz, v1, r0.x\nmov oT0, v2\nmov oFog, r0.x\n",
         "ps_2_0\ndcl t0\ndcl t1\ndcl_2d s0\ndcl_cube s1\ndefi i0, 2, 0, 0, 0\ndef c1, 0.5, 0.25, 0, 1\n"
         "texld r0, t0, s0\ntexld r1, t1, s1\nmov r2, c1.x\nrep i0\nadd r2, r2, c1.y\nendrep\n"
         "if_gt r2, c1\nlrp r0, r2, r0, r1\nendif\ncmp r0, r0, r0, c1.wwww\nnrm r3.xyz, t1\nmov r0.a, r3.x\n"
         "mov oC0, r0\n",
         GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1)},
        {"3.0 vertex", "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
                       "m4x4 o0, v0, c0\nmov o1, v1\n",
         "ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c4\nmov oC0, r0\n",
         GR_FVF_POSITION | GR_FVF_TEXCOORDS(1)},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        std::vector<uint32_t> vt = Asm(p.vertex), pt = Asm(p.pixel);
        GLuint vs = GlShaderCompileVertex(vt.data(), static_cast<uint32_t>(vt.size()), named, p.fvf);
        // Flip mask 1 also sends sampler 0 of every pixel shader through the flipped read.
        GLuint fs = GlShaderCompileFragment(pt.data(), static_cast<uint32_t>(pt.size()), tint, 1, 0);
        // The operands after the macro are evaluated only on failure, so the extra translation
        // costs nothing when the shader compiles.
        EXPECT_NE(vs, 0u) << Translate(vt, named, p.fvf);
        EXPECT_NE(fs, 0u) << Translate(pt, tint, 0, 1);
        if (vs && fs) {
            EXPECT_NE(GlShaderLinkProgram(vs, fs), 0u) << Translate(vt, named, p.fvf) << Translate(pt, tint, 0, 1);
        }
        // GL ignores the name 0, so this also holds after a failed compile.
        glDeleteShader(vs);
        glDeleteShader(fs);
    }
    // An unsupported instruction leaves an #error line: no object.
    std::vector<uint32_t> lit = Asm("vs_1_1\ndcl_position v0\nlit r0, v0\nmov oPos, r0\n");
    // The translation itself succeeds here and the compiler rejects the text, so this zero comes
    // from a later step than the refusal tested next.
    EXPECT_EQ(GlShaderCompileVertex(lit.data(), static_cast<uint32_t>(lit.size()), named, GR_FVF_POSITION), 0u);
    // A stream that cannot be translated never reaches the compiler.
    EXPECT_EQ(GlShaderCompileVertex(lit.data(), 3, named, GR_FVF_POSITION), 0u);
}

}  // namespace

namespace {

// Draws one full-target triangle into a 4 x 4 colour target with the translated shaders
// and reads the centre pixel back (RGBA bytes).
std::vector<uint8_t> DrawTranslated(const std::string& vertex, const std::string& pixel) {
    std::vector<uint32_t> vt = Asm(vertex), pt = Asm(pixel);
    // Only the position is supplied, at attribute 0, so the vertex source may not declare another
    // input.
    GLuint vs = GlShaderCompileVertex(vt.data(), static_cast<uint32_t>(vt.size()), {}, GR_FVF_POSITION);
    GLuint fs = GlShaderCompileFragment(pt.data(), static_cast<uint32_t>(pt.size()), {}, 0, 0);
    EXPECT_NE(vs, 0u);
    EXPECT_NE(fs, 0u);
    GLuint program = vs && fs ? GlShaderLinkProgram(vs, fs) : 0;
    EXPECT_NE(program, 0u);
    // Returns no bytes after a failure, so callers have to check the size before they index the
    // result.
    if (!program)
        return {};
    GLuint fbo, colour, vbo, vao, ubo;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    // Must match the size of the renderbuffer, or the pixel read back might not be covered.
    glViewport(0, 0, 4, 4);
    // The fragment render state: all zero (no alpha or depth test; fog by v_fog).
    const float zero[52] = {};
    glGenBuffers(1, &ubo);
    glBindBuffer(GL_UNIFORM_BUFFER, ubo);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(zero), &zero, GL_STATIC_DRAW);
    // Binding point 0 is the one a uniform block uses unless a program sets another. The 52 floats
    // are 208 bytes, and the buffer has to be at least as large as the block.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
    // The corners at 3 lie outside the target. The slanted edge runs through (1, 1), so the whole
    // square from -1 to 1 is covered without an inner seam.
    const float triangle[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Three floats per vertex, 12 bytes apart, read from the buffer bound just before. The buffer
    // has to be bound when this is called, since the attribute remembers it.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<uint8_t> pixel4(4);
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel4.data());
    // GL keeps an error until it is asked for, so this catches one raised by any call above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ubo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &colour);
    // The program is still current, so GL only marks it here and frees it once another one is in
    // use or the context goes away.
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return pixel4;
}

TEST_F(GlShaderTest, RepRunsItsBodyCountTimes) {
    // Writes a fog value of 1, because the fragment epilogue applies fog through v_fog and the
    // expected bytes are the plain sums of the loop.
    const char* vertex = "vs_1_1\ndcl_position v0\ndef c0, 1, 1, 1, 1\nmov oPos, v0\nmov oFog, c0\n";
    // r0 = 0.2 per pass, starting at 0: three passes give 0.6 (153 of 255).
    struct Case {
        int count;
        int expected;
    } cases[] = {{3, 153}, {1, 51}, {0, 0}};
    // The count 0 matters as much as the others: the loop tests its counter before the first pass,
    // so the body must not run and the colour stays 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The step c1 has 0 in w and the start value c2 has 1, so alpha stays 1 however often the
        // loop runs. That is why 255 is expected exactly below.
        std::string pixel = "ps_2_0\ndefi i0, " + std::to_string(c.count) +
                            ", 0, 0, 0\ndef c1, 0.2, 0.2, 0.2, 0\ndef c2, 0, 0, 0, 1\nmov r0, c2\nrep i0\n"
                            "add r0, r0, c1\nendrep\nmov oC0, r0\n";
        std::vector<uint8_t> rgba = DrawTranslated(vertex, pixel);
        ASSERT_EQ(rgba.size(), 4u);
        // One step of tolerance covers the rounding of 0.2, which has no exact binary form, and
        // the conversion to a byte.
        EXPECT_NEAR(rgba[0], c.expected, 1);
        EXPECT_NEAR(rgba[2], c.expected, 1);
        EXPECT_EQ(rgba[3], 255);
    }
}

}  // namespace

namespace {

// The "DX9S" chunk of a material image (AMAT header, then tagged chunks).
const uint8_t* FindDx9s(const uint8_t* data, uint32_t bytes, uint32_t* chunkBytes) {
    // Starts after the 8 header bytes. The condition makes sure that the tag and the size of a
    // chunk, 4 bytes each, lie inside the data before they are read.
    for (uint32_t at = 8; at + 8 <= bytes;) {
        uint32_t size;
        std::memcpy(&size, data + at + 4, 4);
        if (!std::memcmp(data + at, "DX9S", 4)) {
            *chunkBytes = size + 8;
            // Points into the data passed in, so it is valid only as long as that is. The reported
            // length includes the 8 bytes of tag and size, not just the payload.
            return data + at;
        }
        // The stored size counts the payload alone: a chunk at 8 with size 20 is followed by the
        // next one at 36.
        at += 8 + size;
    }
    // The length is left as the caller set it.
    return nullptr;
}

// Every built-in post-processing program translates, compiles and links on Mesa, its
// render-target samplers read flipped as the back end reads them.
TEST_F(GlShaderTest, PostEffectProgramsCompileAndLink) {
    for (uint32_t effect = 0; effect < POST_FX_COUNT; ++effect) {
        SCOPED_TRACE(effect);
        const uint8_t* data;
        uint32_t bytes, chunkBytes = 0;
        PostProcGetEffectData(effect, &data, &bytes);
        const uint8_t* chunk = FindDx9s(data, bytes, &chunkBytes);
        ASSERT_TRUE(chunk);
        // Checked before the shaders are taken out, since the records are read from this chunk.
        ASSERT_EQ(Dx9ShaderDataValidate(chunk, chunkBytes), 1u);
        GLuint shaders[2] = {};
        // Index 0 is the fragment shader and index 1 the vertex shader, for the records as well as
        // for the array.
        for (uint32_t s = 0; s < 2; ++s) {
            DxShaderRecord record = Dx9ShaderDataGetShader(chunk, s);
            std::vector<uint32_t> tokens(record.tokenCount), ranges(record.constantCount);
            // A byte copy works whatever the alignment of the tokens inside the image, while
            // reading them in place as 32-bit words would depend on it.
            std::memcpy(tokens.data(), record.tokens, 4 * tokens.size());
            // A shader without constants leaves an empty vector whose pointer may be null, and
            // memcpy does not allow that even for zero bytes.
            if (!ranges.empty())
                std::memcpy(ranges.data(), record.ranges, 4 * ranges.size());
            // Borrows the name list of record and the copied ranges, which both last until the end
            // of this pass.
            GlShaderRanges named{record.constantCount, record.names.data(), ranges.data()};
            // Flip mask 0xF covers samplers 0 to 3. The vertex call has no such mask, so the
            // failure text below uses 0 for it.
            shaders[s] = s ? GlShaderCompileVertex(tokens.data(), record.tokenCount, named, GR_FVF_POSITION)
                           : GlShaderCompileFragment(tokens.data(), record.tokenCount, named, 0xF, 0);
            EXPECT_NE(shaders[s], 0u) << Translate(tokens, named, GR_FVF_POSITION, s ? 0 : 0xF);
        }
        // Links only when both compiled, so a broken shader is reported once and not again as a
        // failed link.
        if (shaders[0] && shaders[1]) {
            EXPECT_NE(GlShaderLinkProgram(shaders[1], shaders[0]), 0u);
        }
        glDeleteShader(shaders[0]);
        glDeleteShader(shaders[1]);
    }
}

}  // namespace

}  // namespace GlShaderTest_cpp
