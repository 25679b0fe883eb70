// Generated vertex shaders: token goldens written as assembly, the lit colours and the
// light range worked out by running the streams on a small vertex shader 1.1 machine,
// the stand-in's validator over many states, and the shader cache's generated variants
// with their reduce-and-retry.
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/GrFvf.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/ShaderAsm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Dx9ShaderGenTest_cpp {

namespace {

// A source that fails to assemble is reported with its text through a non-fatal expectation, so
// the caller still gets a vector and goes on to compare it.
std::vector<uint32_t> Dx9ShaderGenAsm(const std::string& source) {
    std::string error;
    std::vector<uint32_t> tokens = ShaderAssemble(source, &error);
    EXPECT_EQ(error, "") << source;
    return tokens;
}

// One built stream and where it wants its constants. pairs is flat: a constant's id, then its
// first register in the low half and its register count in the high half, so {3, 4 | 3 << 16} puts
// constant 3 in c4 to c6.
struct Generated {
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> pairs;
};

// The code count is taken from the vector, which lives as a parameter until the builder returns.
// An empty list asks for no texture coordinates. Goldens, machine runs and cache checks build
// through here, so they compare like with like.
Generated Generate(uint32_t state, uint32_t fvf, std::vector<uint32_t> codes = {}, uint32_t bones = 0) {
    Generated g;
    DxShaderGenVertexBuild(&g.tokens, &g.pairs, state, fvf, static_cast<uint32_t>(codes.size()), codes.data(), bones,
                           DxShaderGenBackEnd::Dx9);
    return g;
}

// With this bit clear the stream also computes oFog.x, as the distance haze golden shows, and
// needs constant 52 for it.
constexpr uint32_t kNoHaze = 0x80;
// kDiffuse asks for oD0 and kDual for oD1. The number of directional lights sits below bit 3 and
// the number of omni lights starts at bit 3, so 2 | 1 << 3 means two directional and one omni.
constexpr uint32_t kDiffuse = 0x100, kDual = 0x200;
// Lighting needs a normal, which arrives in v2 beside the position in v0.
constexpr uint32_t kLit = GR_FVF_POSITION | GR_FVF_NORMAL;

struct GoldenCase {
    const char* what;
    uint32_t state, fvf;
    std::vector<uint32_t> codes;
    uint32_t bones;
    const char* source;
    std::vector<uint32_t> pairs;  // (id, first register | count << 16)
};

TEST(Dx9ShaderGenTest, StreamsMatchTheirAssembly) {
    // Named constants are packed from c0 and the literals take the next free register, so a change
    // in what is placed also moves the def. With one directional light the counts 4 + 3 + 1 + 1 +
    // 1 put the literals in c10. The bone rows are the exception, starting at c53: 20 bones of 3
    // rows fill 60 registers and push the literals to c113.
    const GoldenCase cases[] = {
        {"position only, diffuse, no lights, no haze", kNoHaze | kDiffuse, GR_FVF_POSITION, {}, 0,
         "vs_1_1\ndef c4, 1.0, 0, 0, 0\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4.x\n",
         {5, 0 | 4 << 16}},
        {"skinned with 20 bones: the rows at c53 through a0.x, literals after them", kNoHaze,
         GR_FVF_POSITION | GR_FVF_GROUP, {}, 20,
         "vs_1_1\ndef c113, 768.0, 1.0, 0, 0\ndcl_position v0\ndcl_blendindices v1\n"
         "mul r0.x, v1.z, c113.x\nmov a0.x, r0.x\nm4x3 r0.xyz, v0, c[a0.x + 53]\nmov r0.w, c113.y\n"
         "m4x4 oPos, r0, c0\n",
         {53, 53 | 60 << 16, 2, 0 | 4 << 16}},
        {"one directional light: ambient and one mad", kNoHaze | kDiffuse | 1, kLit, {}, 0,
         "vs_1_1\ndef c10, 1.0, 0, 0, 0\ndcl_position v0\ndcl_normal v2\nm4x4 oPos, v0, c0\n"
         "m3x3 r0.xyz, v2, c4\nmov r0.w, c10.x\ndp3 r1.x, r0, r0\nrsq r1.x, r1.x\nmul r0.xyz, r0, r1.x\n"
         "mov r1, c7\ndp3 r2.x, r0, -c8\nmax r2.x, r2.x, c10.y\nmad r1, r2.x, c9, r1\n"
         "mov oD0.xyz, r1\nmov oD0.w, c10.x\n",
         {5, 0 | 4 << 16, 3, 4 | 3 << 16, 6, 7 | 1 << 16, 15, 8 | 1 << 16, 7, 9 | 1 << 16}},
        {"dual lighting with two lights: oD0 takes the second sum's negative part", kNoHaze | kDiffuse | kDual | 2,
         kLit, {}, 0,
         "vs_1_1\ndef c12, 1.0, 0, 0, 0\ndcl_position v0\ndcl_normal v2\nm4x4 oPos, v0, c0\n"
         "m3x3 r0.xyz, v2, c4\nmov r0.w, c12.x\ndp3 r1.x, r0, r0\nrsq r1.x, r1.x\nmul r0.xyz, r0, r1.x\n"
         "mov r1, c7\nmov r2, c12.y\n"
         "dp3 r3.x, r0, -c8\nmax r3.x, r3.x, c12.y\nmad r2, r3.x, c9, r2\n"
         "dp3 r3.x, r0, -c10\nmax r3.x, r3.x, c12.y\nmad r1, r3.x, c11, r1\n"
         "min r3, r1, c12.y\nadd r3, r2, r3\nmov oD0, r3\nmov oD1.xyz, r1\nmov oD1.w, c12.x\n",
         {5, 0 | 4 << 16, 3, 4 | 3 << 16, 6, 7 | 1 << 16, 15, 8 | 1 << 16, 7, 9 | 1 << 16, 16, 10 | 1 << 16, 8,
          11 | 1 << 16}},
        {"dual lighting alone skips light 0", kNoHaze | kDual | 1, kLit, {}, 0,
         "vs_1_1\ndef c8, 1.0, 0, 0, 0\ndcl_position v0\ndcl_normal v2\nm4x4 oPos, v0, c0\n"
         "m3x3 r0.xyz, v2, c4\nmov r0.w, c8.x\ndp3 r1.x, r0, r0\nrsq r1.x, r1.x\nmul r0.xyz, r0, r1.x\n"
         "mov r1, c7\nmov oD1.xyz, r1\nmov oD1.w, c8.x\n",
         {5, 0 | 4 << 16, 3, 4 | 3 << 16, 6, 7 | 1 << 16}},
        {"0x2228: the view-space eye direction reflected, three components", kNoHaze, kLit, {0x2228}, 0,
         "vs_1_1\ndef c7, 1.0, 0, 0, 0\ndcl_position v0\ndcl_normal v2\nm4x4 oPos, v0, c0\n"
         "m4x3 r1.xyz, v0, c4\nmov r1.w, c7.x\nmov r0, -r1\ndp3 r2.x, r0, r0\nrsq r2.x, r2.x\n"
         "mul r0.xyz, r0, r2.x\nmov r2, r0\n"
         "m3x3 r3.xyz, v2, c4\nmov r3.w, c7.x\ndp3 r4.x, r3, r3\nrsq r4.x, r4.x\nmul r3.xyz, r3, r4.x\n"
         "dp3 r2, -r0, r3\nadd r2, r2, r2\nmad r2.xyz, -r2, r3, -r0\nmov oT0.xyz, r2\n",
         {5, 0 | 4 << 16, 4, 4 | 3 << 16}},
        {"0x21 on one coordinate set: the space is ignored and the set missing", kNoHaze,
         GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), {0x21}, 0,
         "vs_1_1\ndef c4, 0, 0, 0, 0\ndcl_position v0\ndcl_texcoord0 v7\nm4x4 oPos, v0, c0\n"
         "mov r0, c4.x\nmov oT0.xy, r0\n",
         {5, 0 | 4 << 16}},
        {"distance haze reuses the view position", 0, GR_FVF_POSITION, {0x2C}, 0,
         "vs_1_1\ndef c8, 1.0, 0, 0, 0\ndcl_position v0\nm4x4 oPos, v0, c0\n"
         "m4x3 r0.xyz, v0, c4\nmov r0.w, c8.x\nmov r1, r0\nmov oT0.xy, r1\n"
         "mad r1.x, -r0.z, c7.z, c7.w\nmov oFog.x, r1.x\n",
         {5, 0 | 4 << 16, 4, 4 | 3 << 16, 52, 7 | 1 << 16}},
        {"a stage without coordinates and a repeated literal", kNoHaze | kDiffuse, GR_FVF_POSITION,
         {0xFFFFFFFF, 0xFFFFFFFF}, 0,
         "vs_1_1\ndef c4, 1.0, 0, 0, 0\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c4.x\n"
         "mov oT0.xy, c4.y\nmov oT1.xy, c4.y\n",
         {5, 0 | 4 << 16}},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.what);
        Generated g = Generate(c.state, c.fvf, c.codes, c.bones);
        const std::vector<uint32_t> expected = Dx9ShaderGenAsm(c.source);
        EXPECT_EQ(g.tokens, expected);
        // The search stops at the shorter length, because std::mismatch would otherwise read past
        // the end of one stream.
        const size_t common = std::min(g.tokens.size(), expected.size());
        const size_t at = static_cast<size_t>(
            std::mismatch(g.tokens.begin(), g.tokens.begin() + static_cast<std::ptrdiff_t>(common), expected.begin())
                .first -
            g.tokens.begin());
        // When one stream is merely the start of the other there is no differing word to name, and
        // the comparison of the whole vectors above is what fails.
        if (at < common)
            ADD_FAILURE() << "first difference at word " << at << ": " << std::hex << g.tokens[at] << " for "
                          << expected[at];
        EXPECT_EQ(g.pairs, c.pairs);
    }
}

// ---- A vertex shader 1.1 machine, enough to run the generator's streams ----

class VsMachine {
public:
    // The pairs are kept by reference, so the Generated they come from must outlive the machine.
    explicit VsMachine(const std::vector<uint32_t>& pairs) : m_pairs(pairs) {}
    // Row `row` of a built-in constant placed by the stream.
    void SetConst(uint32_t id, uint32_t row, std::initializer_list<float> value) {
        for (size_t i = 0; i + 1 < m_pairs.size(); i += 2)
            if (m_pairs[i] == id) {
                // The row counts from the constant's first register: row 2 of {3, 4 | 3 << 16}
                // lands in c6. A list shorter than four leaves the remaining components as they
                // were.
                std::copy(value.begin(), value.end(), m_c[(m_pairs[i + 1] & 0xFFFF) + row]);
                return;
            }
        // A constant the stream never placed fails the test here, since a value set for it could
        // not reach the shader.
        ADD_FAILURE() << "constant " << id << " not placed";
    }
    // n is the register number from the stream's declarations, such as 0 for the position and 2
    // for the normal. Nothing is looked up, unlike SetConst.
    void SetInput(uint32_t n, std::initializer_list<float> value) { std::copy(value.begin(), value.end(), m_v[n]); }
    // Writes the first rows of a unit matrix: four for the clip transform, three for the view and
    // normal transforms.
    void Identity(uint32_t id, uint32_t rows) {
        for (uint32_t r = 0; r < rows; ++r) {
            float row[4] = {0, 0, 0, 0};
            row[r] = 1;
            SetConst(id, r, {row[0], row[1], row[2], row[3]});
        }
    }
    void Run(const std::vector<uint32_t>& tokens);
    // The registers are public so that tests can read the outputs after Run. They start at zero
    // and are not cleared between runs, which lets a test change one constant and run again.
    float m_c[256][4] = {}, m_r[32][4] = {}, m_v[16][4] = {}, m_a0[4] = {}, m_oPos[4] = {}, m_oFog[4] = {},
          m_oD[2][4] = {}, m_oT[8][4] = {};

private:
    // Turns a parameter token into the register's storage. The type is split in the token: its low
    // three bits are at bits 28 to 30 and its high two at bits 11 and 12. For 0x90E40002 that
    // gives type 1 and number 2, the input v2.
    float* Reg(uint32_t token) {
        const uint32_t type = ((token >> 28) & 7) | ((token >> 8) & 0x18), n = token & 0x7FF;
        switch (type) {
        case 0: return m_r[n];
        case 1: return m_v[n];
        // Bit 13 marks relative addressing. The address register is held as a float and cut to an
        // integer here, so c[a0.x + 53] with a0.x at 6 reads c59.
        case 2: return m_c[(token & 0x2000) ? n + static_cast<uint32_t>(m_a0[0]) : n];
        case 3: return m_a0;
        case 4: return n == 0 ? m_oPos : m_oFog;
        case 5: return m_oD[n];
        case 6: return m_oT[n];
        // The scratch register r31 gives the caller a valid pointer after the failure is recorded.
        default: ADD_FAILURE() << "register type " << type; return m_r[31];
        }
    }
    // Reads a source with its swizzle and negation. Each component has a two-bit selector from bit
    // 16 up, so a .x source fills out with four copies of x. The register number is in the token's
    // lowest bits, so adding rowOffset moves to a following register, as the matrix opcodes need.
    void Src(uint32_t token, float out[4], uint32_t rowOffset = 0) {
        const float* reg = Reg(token + rowOffset);
        for (uint32_t i = 0; i < 4; ++i) {
            out[i] = reg[(token >> (16 + 2 * i)) & 3];
            if (((token >> 24) & 0xF) == 1)
                out[i] = -out[i];
        }
    }
    // Bits 16 to 19 choose the components to store and the others keep their value. The streams
    // depend on this: they write r0.xyz and r0.w with separate instructions.
    void Write(uint32_t token, const float value[4]) {
        float* reg = Reg(token);
        for (uint32_t i = 0; i < 4; ++i)
            if (token & (0x10000u << i))
                reg[i] = value[i];
    }
    const std::vector<uint32_t>& m_pairs;
};

// Executes the stream one instruction at a time, and each case moves i past its own words. The
// results stay in the register members.
void VsMachine::Run(const std::vector<uint32_t>& t) {
    ASSERT_FALSE(t.empty());
    // Word 0 is the version token, not an instruction.
    size_t i = 1;
    auto dot = [](const float* a, const float* b, int n) {
        float s = 0;
        for (int k = 0; k < n; ++k)
            s += a[k] * b[k];
        return s;
    };
    while (i < t.size() && t[i] != 0x0000FFFF) {
        const uint32_t op = t[i] & 0xFFFF;
        // def holds a destination and four raw floats, six words with the opcode. The bytes are
        // copied as they are, because the words are float bit patterns and not integers to
        // convert.
        if (op == 0x51) {
            std::memcpy(Reg(t[i + 1]), &t[i + 2], 16);
            i += 6;
            continue;
        }
        // A declaration ties a register to a vertex element. SetInput has already filled registers
        // by number, so its three words are skipped.
        if (op == 0x1F) {
            i += 3;
            continue;
        }
        const uint32_t d = t[i + 1];
        // Sources are copied into locals and the result is stored after the switch. That keeps mul
        // r0.xyz, r0, r1.x correct, where the destination is also read.
        float a[4], b[4], c[4], out[4] = {};
        switch (op) {
        case 0x01: Src(t[i + 2], out); i += 3; break;
        // Reciprocal and reciprocal square root take one scalar and spread the result. The streams
        // give the source a single-component swizzle, so w holds the same value as the component
        // named.
        case 0x06: case 0x07:
            Src(t[i + 2], a);
            std::fill(out, out + 4, op == 0x06 ? 1.0f / a[3] : 1.0f / std::sqrt(a[3]));
            i += 3;
            break;
        case 0x02: case 0x05: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C:
            Src(t[i + 2], a);
            Src(t[i + 3], b);
            for (int k = 0; k < 4; ++k) {
                switch (op) {
                case 0x02: out[k] = a[k] + b[k]; break;
                case 0x05: out[k] = a[k] * b[k]; break;
                // The dot products do not depend on k, so the same sum reaches every component and
                // the write mask picks where it goes.
                case 0x08: out[k] = dot(a, b, 3); break;
                case 0x09: out[k] = dot(a, b, 4); break;
                case 0x0A: out[k] = std::min(a[k], b[k]); break;
                case 0x0B: out[k] = std::max(a[k], b[k]); break;
                default: out[k] = a[k] < b[k] ? 1.0f : 0.0f; break;
                }
            }
            i += 4;
            break;
        case 0x04:
            Src(t[i + 2], a);
            Src(t[i + 3], b);
            Src(t[i + 4], c);
            for (int k = 0; k < 4; ++k)
                out[k] = a[k] * b[k] + c[k];
            i += 5;
            break;
        case 0x14: case 0x15: case 0x17: {
            // m4x4 and m4x3 multiply four components by four or three rows, m3x3 three components
            // by three rows. With three rows out[3] stays 0, and the .xyz mask in the streams
            // keeps that from overwriting w.
            const int rows = op == 0x14 ? 4 : 3, n = op == 0x17 ? 3 : 4;
            Src(t[i + 2], a);
            for (int r = 0; r < rows; ++r) {
                Src(t[i + 3], b, static_cast<uint32_t>(r));
                out[r] = dot(a, b, n);
            }
            i += 4;
            break;
        }
        // The length of an unknown instruction is not known either, so the run has to stop rather
        // than decode from the middle of it.
        default: ADD_FAILURE() << "opcode " << op; return;
        }
        Write(d, out);
    }
}

// A unit quad's corner at the origin facing +z, drawn with identity transforms.
VsMachine Lit(const Generated& g) {
    // The machine returned from here still refers to g.pairs, so callers keep g in a local for as
    // long as they use it.
    VsMachine m(g.pairs);
    m.Identity(5, 4);
    m.Identity(3, 3);
    m.SetInput(0, {0, 0, 0, 1});
    m.SetInput(2, {0, 0, 1, 0});
    // Constant 6 is the ambient colour that starts the light sum. Its w of 0 keeps it out of the
    // alpha checks.
    m.SetConst(6, 0, {0.1f, 0.1f, 0.1f, 0.0f});
    return m;
}

// Light 0 is summed alone, the ambient and the other lights go into the second sum, and oD0 adds
// the second sum's negative part to the first. Red gives 0.8 + min(0.1 - 0.3, 0) = 0.6.
TEST(Dx9ShaderGenTest, DualLightingAddsTheShadeOfTheOtherLightsToTheFirst) {
    Generated g = Generate(kNoHaze | kDiffuse | kDual | 2, kLit);
    VsMachine m = Lit(g);
    // Light 0 straight down onto the normal; light 1 a shadow light (negative colour).
    m.SetConst(15, 0, {0, 0, -1, 0});
    m.SetConst(7, 0, {0.8f, 0.6f, 0.4f, 1.0f});
    m.SetConst(16, 0, {0, 0, -1, 0});
    m.SetConst(8, 0, {-0.3f, -0.3f, -0.3f, 0.0f});
    m.Run(g.tokens);
    // Added in the shader's order, ambient first, so the floats round alike. The machine does not
    // clamp outputs, which is why oD1 can be checked at -0.2.
    const float sum1[3] = {0.1f + -0.3f, 0.1f + -0.3f, 0.1f + -0.3f};
    EXPECT_FLOAT_EQ(m.m_oD[0][0], 0.8f + sum1[0]);
    EXPECT_FLOAT_EQ(m.m_oD[0][1], 0.6f + sum1[1]);
    EXPECT_FLOAT_EQ(m.m_oD[0][2], 0.4f + sum1[2]);
    EXPECT_FLOAT_EQ(m.m_oD[0][3], 1.0f);
    EXPECT_FLOAT_EQ(m.m_oD[1][0], sum1[0]);
    EXPECT_FLOAT_EQ(m.m_oD[1][3], 1.0f);

    // A bright second sum leaves the first colour alone.
    m.SetConst(8, 0, {0.3f, 0.3f, 0.3f, 0.0f});
    // The transforms, the ambient and light 0 are still set from the first run. The second sum is
    // now 0.4, min(0.4, 0) is 0, and red stays at 0.8.
    m.Run(g.tokens);
    EXPECT_FLOAT_EQ(m.m_oD[0][0], 0.8f);
    EXPECT_FLOAT_EQ(m.m_oD[1][0], 0.1f + 0.3f);
}

TEST(Dx9ShaderGenTest, AnOmniLightReachesOnlyInsideItsRange) {
    // One omni light and no directional ones. Constant 31 carries its position with the scale in
    // w, constant 23 its colour with the range in w.
    Generated g = Generate(kNoHaze | kDiffuse | (1 << 3), kLit);
    struct Case {
        float range;
        float added;  // of the light's colour: N.L 1, times 1 / distance 4, times the scale 2
    } cases[] = {{4.0f, 0.0f}, {4.5f, 0.5f}, {3.0f, 0.0f}};
    // The light is 4 away. A range of 4.5 adds 1 / 4 * 2 = 0.5 of its colour, so red becomes 0.6.
    // A range of exactly 4 adds nothing: the limit itself is already outside.
    for (const Case& c : cases) {
        VsMachine m = Lit(g);
        m.SetConst(31, 0, {0, 0, 4, 2});
        m.SetConst(23, 0, {1.0f, 0.5f, 0.25f, c.range});
        m.Run(g.tokens);
        EXPECT_FLOAT_EQ(m.m_oD[0][0], 0.1f + c.added * 1.0f) << c.range;
        EXPECT_FLOAT_EQ(m.m_oD[0][1], 0.1f + c.added * 0.5f) << c.range;
        EXPECT_FLOAT_EQ(m.m_oD[0][2], 0.1f + c.added * 0.25f) << c.range;
        // The range shares a register with the colour, so this checks that it does not leak into
        // the alpha.
        EXPECT_FLOAT_EQ(m.m_oD[0][3], 1.0f) << c.range;
    }
}

TEST(Dx9ShaderGenTest, AReflectedViewRayMirrorsTheEyeDirectionAboutTheNormal) {
    Generated g = Generate(kNoHaze, kLit, {0x2228});
    VsMachine m(g.pairs);
    m.Identity(5, 4);
    // Constant 4 is the view transform, which this code applies to both the position and the
    // normal. Constant 3 is not placed for this stream, and setting it would fail.
    m.Identity(4, 3);
    // The eye at the origin looks at the vertex along (-1, 0, -1); the ray bounces off
    // the surface along (-1, 0, 1).
    m.SetInput(0, {-1, 0, -1, 1});
    m.SetInput(2, {0, 0, 1, 0});
    m.Run(g.tokens);
    // The eye direction is (h, 0, h) after normalising. Its product with the normal is h, so 2h *
    // (0, 0, 1) - (h, 0, h) gives (-h, 0, h). Normalising rounds, hence the small tolerance below.
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(m.m_oT[0][0], -h, 1e-6);
    EXPECT_NEAR(m.m_oT[0][1], 0.0f, 1e-6);
    EXPECT_NEAR(m.m_oT[0][2], h, 1e-6);
}

TEST(Dx9ShaderGenTest, EveryStreamPassesTheValidator) {
    struct Case {
        uint32_t state, fvf;
        std::vector<uint32_t> codes;
        uint32_t bones;
    };
    const uint32_t frame = GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(2);
    const uint32_t skinned = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
    // These mix lights, haze, skinning and several codes in one stream. The loops after them add
    // 14 * 4 * 7 = 392 single-code streams on the tangent frame vertex.
    std::vector<Case> cases = {
        {kDiffuse | 3 | 2 << 3, kLit, {}, 0},
        {kDiffuse | kDual | 0x400 | 0x800 | 0x1000 | 2 | 1 << 3, kLit, {}, 0},
        {kDiffuse | 0x40 | 1, GR_FVF_POSITION | GR_FVF_DIFFUSE, {0}, 0},
        {kDiffuse | kDual | 1 | 1 << 3, skinned, {0x2228, 0x8000 | 0x3C, 0x0D}, 20},
        {0x40, skinned, {0x1B, 0x10000 | 0x200 | 0x2A}, 60},
        {kNoHaze, GR_FVF_POSITION, {0x0D, 0x100 | 0x0D}, 0},
    };
    // Every source in every space, with each modifier, on a vertex with a tangent frame.
    for (uint32_t source = 0; source < 14; ++source)
        for (uint32_t space = 0; space < 4; ++space)
            for (uint32_t modifier : {0u, 0x200u, 0x2000u, 0x400u, 0x8000u, 0x10000u | 0x100u, 0x20000u | 0x40000u})
                cases.push_back({kDiffuse | 0x40 | 1, frame, {source | space << 4 | modifier}, 0});
    CLogCapture log;  // unserved pairs log; they are checked elsewhere
    for (const Case& c : cases) {
        Generated g = Generate(c.state, c.fvf, c.codes, c.bones);
        ASSERT_FALSE(g.tokens.empty()) << std::hex << c.state << " " << c.fvf << " " << c.codes[0];
        // The validator returns 1 for a stream it accepts. The default limits apply here, so this
        // tests the form of the stream and not a device's reduced register count.
        EXPECT_EQ(D3d9ShaderValidate(g.tokens.data(), static_cast<uint32_t>(g.tokens.size()), false, {}), 1u)
            << std::hex << c.state << " " << c.fvf << " " << (c.codes.empty() ? 0 : c.codes[0]);
    }
}

using Dx9ShaderGenCacheTest = Dx9DevTest;

// Four requests with three different keys must create three shaders. The codes 0, 1 and 1, 0 count
// as different, because a code's position decides which output it feeds.
TEST_F(Dx9ShaderGenCacheTest, GeneratedVariantsAreKeyedByStateFormatAndCodesInOrder) {
    Dx9ShaderCache* cache = MakeDevice()->shaderCache;
    const uint32_t* map = nullptr;
    uint32_t pairs = 0;
    const uint32_t ab[2] = {0x0, 0x1}, ba[2] = {0x1, 0x0};
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
    Calls("");
    D3d9VertexShader* first =
        Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, DDI_INVALID_ID, kNoHaze | kDiffuse, fvf, 2, ab, 0);
    ASSERT_NE(first, nullptr);
    Generated g = Generate(kNoHaze | kDiffuse, fvf, {0x0, 0x1});
    // pairs counts pairs, not words, so the map is twice as long.
    EXPECT_EQ(std::vector<uint32_t>(map, map + 2 * pairs), g.pairs);
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, DDI_INVALID_ID, kNoHaze | kDiffuse, fvf, 2, ab, 0),
              first);
    D3d9VertexShader* second =
        Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, DDI_INVALID_ID, kNoHaze | kDiffuse, fvf, 2, ba, 0);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, DDI_INVALID_ID, kNoHaze, fvf, 2, ab, 0), first);
    EXPECT_EQ(Calls("CreateVertexShader").size(), 3u);
    EXPECT_EQ(cache->variantTable.size(), 3u);
    // Eight codes do not fit the key. The array passed has two entries, so the count has to be
    // refused before the codes are read.
    EXPECT_FATAL(Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, DDI_INVALID_ID, 0, fvf, 8, ab, 0),
                 "texGenCount < arrsize(key.texGen)");
}

TEST_F(Dx9ShaderGenCacheTest, ARefusedStreamIsMadeAgainWithLessUntilNothingIsLeft) {
    Dx9ShaderCache* cache = MakeDevice()->shaderCache;
    const uint32_t* map = nullptr;
    uint32_t pairs = 0;
    const uint32_t state = kNoHaze | kDiffuse | 1 | 1 << 3;  // 0x189
    CLogCapture log;

    // Too few constants for any stream: 0x189, 0x181, 0x180, then nothing is left.
    D3d9ShaderLimits none;
    // One register cannot hold even the four rows of the clip transform, so the unlit stream is
    // refused as well.
    none.vsConstants = 1;
    D3d9StandInSetShaderLimits(none);
    Calls("");
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, DDI_INVALID_ID, state, kLit, 0, nullptr, 0), nullptr);
    EXPECT_EQ(Calls("CreateVertexShader").size(), 3u);
    // Taking the lines also empties the capture, which lets the later count of 1 cover the second
    // request alone.
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_NE(line.find("Failed to create vertex shader, reducing complexity."), std::string::npos) << line;

    // Room for the directional light but not both: the variant is the one-light stream,
    // kept under the key it was asked for.
    D3d9ShaderLimits some;
    {
        const Generated one = Generate(kNoHaze | kDiffuse | 1, kLit);
        uint32_t last = 0;
        // The odd entries are the packed ones, and first register plus count is the register after
        // a constant. The one-light stream ends at 10, so the limit becomes 11. The omni light's
        // two constants would push the literals to c12, which is refused.
        for (size_t i = 1; i < one.pairs.size(); i += 2)
            last = std::max(last, (one.pairs[i] & 0xFFFF) + (one.pairs[i] >> 16));
        some.vsConstants = last + 1;  // the named constants and one literal register
    }
    D3d9StandInSetShaderLimits(some);
    const uint32_t fvf = kLit | GR_FVF_TEXCOORDS(1);  // another key
    D3d9VertexShader* reduced =
        Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, DDI_INVALID_ID, state, fvf, 0, nullptr, 0);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    // The map describes the reduced stream, not the state asked for, so a caller has to place
    // constants by this map.
    EXPECT_EQ(std::vector<uint32_t>(map, map + 2 * pairs), Generate(kNoHaze | kDiffuse | 1, fvf).pairs);
    Calls("");
    // Asking again with the full state finds the reduced shader at once, so the refused stream is
    // not tried again.
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache, &map, &pairs, DDI_INVALID_ID, state, fvf, 0, nullptr, 0), reduced);
    EXPECT_TRUE(Calls("CreateVertexShader").empty());
    D3d9StandInSetShaderLimits({});
}

}  // namespace

}  // namespace Dx9ShaderGenTest_cpp
