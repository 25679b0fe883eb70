// Texture-stage fragment shaders: GLSL written directly from Direct3D 9 style texture
// stage states, one sampled texel per stage, combined by each stage's colour and alpha
// operations. Every stage samples the coordinate set it declares (its own
// D3DTSS_TEXCOORDINDEX, else its stage number), so every input read is declared.
#include "Engine/Gr/Gles3/GlShader.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlInt.h"

#include <bit>

namespace {

// Turns the packed texture stage states of a material into a fragment shader. GlShaderGenTssText
// parses the words into a GlShaderGenTss, one row of states per stage, then writes for stage n a
// local sN that first holds the texel and is then overwritten by the stage's colour and alpha
// results. Expr writes such an operation, asking Op for the operation code and Arg for the
// operands, and a later stage reads the earlier result through its current argument. The last
// stage's local becomes fragColor, and GlShaderGenTssBuild compiles the text.
enum : uint32_t {
    TSS_COLOROP = 1, TSS_COLORARG1 = 2, TSS_COLORARG2 = 3, TSS_ALPHAOP = 4, TSS_ALPHAARG1 = 5, TSS_ALPHAARG2 = 6,
    TSS_TEXCOORDINDEX = 11, TSS_CONSTANT = 32, TSS_SLOTS = 33,
};
enum : uint32_t {
    TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4, TOP_MODULATE2X = 5,
    TOP_MODULATE4X = 6, TOP_ADD = 7, TOP_ADDSIGNED = 8, TOP_ADDSIGNED2X = 9, TOP_SUBTRACT = 10,
    TOP_ADDSMOOTH = 11, TOP_BLENDDIFFUSEALPHA = 12, TOP_BLENDTEXTUREALPHA = 13, TOP_BLENDTEXTUREALPHAPM = 15,
    TOP_BLENDCURRENTALPHA = 16, TOP_MODULATEALPHA_ADDCOLOR = 18, TOP_BUMPENVMAP = 22,
};
enum : uint32_t { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_CONSTANT = 6 };
// Marks a state the words left out. The defaults are applied where a state is read, not here,
// because they depend on the stage and on the state.
constexpr uint32_t UNSET = 0xFFFFFFFF;

// Rows of states and coord are filled during parsing and have no initial value, so rows at or
// beyond stageCount must not be read.
struct GlShaderGenTss {
    uint32_t states[SHADER_MAX_STAGES][TSS_SLOTS];
    uint32_t coord[SHADER_MAX_STAGES];
    uint32_t stageCount = 0;
    uint32_t coordMask = 0;
    bool vertexColour = false;

    // An absent operation means modulate on stage 0 and disable on later stages, which are the
    // Direct3D defaults.
    uint32_t Op(uint32_t stage, bool alpha) const {
        uint32_t op = states[stage][alpha ? TSS_ALPHAOP : TSS_COLOROP];
        if (op == UNSET)
            op = stage == 0 ? TOP_MODULATE : TOP_DISABLE;
        return op;
    }

    // Writes one operand as GLSL: the low four bits of arg pick the source, 0x10 complements it
    // and 0x20 replicates its alpha. The replicated swizzle keeps the width of the requested one,
    // so ".rgb" becomes ".aaa" and ".a" stays ".a".
    std::string Arg(uint32_t stage, uint32_t arg, const char* swizzle) const {
        std::string out;
        const char* prefix = (arg & 0x10) ? "1.0 - " : "";
        std::string sw = swizzle;
        // Not `"." + std::string(...)`: gcc 12 at -O2 takes that for an overlapping copy
        // (-Wrestrict, a false positive in the standard header).
        if (arg & 0x20)
            sw = std::string(".").append(sw.size() - 1, 'a');
        bool alpha = std::string(swizzle) == ".a";
        switch (arg & 0xF) {
        case TA_CURRENT:
            if (stage > 0) {
                uint32_t previous = stage - 1;
                // A bump stage yields no colour of its own to pass on, so the current value is
                // taken from the stage before it. With a bump operation on stage 1, stage 2 reads
                // s0.
                if (Op(previous, alpha) == TOP_BUMPENVMAP && previous > 0)
                    --previous;
                GlShaderAppendf(&out, "%ss%u%s", prefix, previous, sw.c_str());
                break;
            }
            // Stage 0 has no earlier result, so its current value is the diffuse colour.
            [[fallthrough]];
        case TA_DIFFUSE:
            // v_output0 is declared as an input only when vertexColour is set, so without it the
            // operand has to be constant white.
            GlShaderAppendf(&out, vertexColour ? "%sv_output0%s" : "%svec4(1.0)%s", prefix, sw.c_str());
            break;
        case TA_TEXTURE: GlShaderAppendf(&out, "%ss%u%s", prefix, stage, sw.c_str()); break;
        case TA_TFACTOR: GlShaderAppendf(&out, "%sgr_fragmentRenderState.textureFactor%s", prefix, sw.c_str()); break;
        case TA_CONSTANT: {
            // The constant is packed with alpha in the top byte, then red, green and blue:
            // 0x80FF0000 gives vec4(1.0, 0.0, 0.0, 0.501961).
            uint32_t c = states[stage][TSS_CONSTANT];
            GlShaderAppendf(&out, "%svec4(%f, %f, %f, %f)%s", prefix, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                            (c & 0xFF) / 255.0, (c >> 24) / 255.0, sw.c_str());
            break;
        }
        default:
            LogMsgAnsi(LOG_TYPE_DEBUG, "TSS texture argument type 0x%x not implemented", arg & 0xF);
            GlShaderAppendf(&out, "%svec4(1.0)%s", prefix, sw.c_str());
            break;
        }
        return out;
    }

    // Builds the right-hand side of one assignment to the stage's local. An absent first argument
    // reads the texture and an absent second one the current value. Within the text, s followed by
    // the stage number still means the texel's value, as the assignment has not happened yet.
    std::string Expr(uint32_t stage, bool alpha) const {
        const char* swizzle = alpha ? ".a" : ".rgb";
        uint32_t op = Op(stage, alpha);
        uint32_t arg1 = states[stage][alpha ? TSS_ALPHAARG1 : TSS_COLORARG1];
        uint32_t arg2 = states[stage][alpha ? TSS_ALPHAARG2 : TSS_COLORARG2];
        std::string a1 = Arg(stage, arg1 == UNSET ? TA_TEXTURE : arg1, swizzle);
        std::string a2 = Arg(stage, arg2 == UNSET ? TA_CURRENT : arg2, swizzle);
        std::string out;
        switch (op) {
        case TOP_SELECTARG1: GlShaderAppendf(&out, "(%s)", a1.c_str()); break;
        case TOP_SELECTARG2: GlShaderAppendf(&out, "(%s)", a2.c_str()); break;
        case TOP_MODULATE: GlShaderAppendf(&out, "(%s) * (%s)", a1.c_str(), a2.c_str()); break;
        case TOP_MODULATE2X: GlShaderAppendf(&out, "2.0 * (%s) * (%s)", a1.c_str(), a2.c_str()); break;
        case TOP_MODULATE4X: GlShaderAppendf(&out, "4.0 * (%s) * (%s)", a1.c_str(), a2.c_str()); break;
        case TOP_ADD: GlShaderAppendf(&out, "(%s) + (%s)", a1.c_str(), a2.c_str()); break;
        case TOP_ADDSIGNED: GlShaderAppendf(&out, "(%s) + (%s) - 0.5", a1.c_str(), a2.c_str()); break;
        case TOP_ADDSIGNED2X: GlShaderAppendf(&out, "2.0 * ((%s) + (%s) - 0.5)", a1.c_str(), a2.c_str()); break;
        case TOP_SUBTRACT: GlShaderAppendf(&out, "(%s) - (%s)", a1.c_str(), a2.c_str()); break;
        case TOP_ADDSMOOTH:
            GlShaderAppendf(&out, "(%s) + (%s) * (1.0 - %s)", a1.c_str(), a2.c_str(), a1.c_str());
            break;
        case TOP_BLENDDIFFUSEALPHA:
            // GLSL mix returns its first operand at weight 0, so a2 goes first and full alpha
            // selects a1. The other blend operations written with mix use the same order.
            GlShaderAppendf(&out, "mix((%s), (%s), %s)", a2.c_str(), a1.c_str(), vertexColour ? "v_output0.a" : "1.0");
            break;
        case TOP_BLENDTEXTUREALPHA:
            GlShaderAppendf(&out, "mix((%s), (%s), s%u.a)", a2.c_str(), a1.c_str(), stage);
            break;
        case TOP_BLENDTEXTUREALPHAPM:
            GlShaderAppendf(&out, "(%s) + (%s) * (1.0 - s%u.a)", a1.c_str(), a2.c_str(), stage);
            break;
        case TOP_BLENDCURRENTALPHA:
            GlShaderAppendf(&out, "mix((%s), (%s), s%u.a)", a2.c_str(), a1.c_str(), stage ? stage - 1 : 0);
            break;
        case TOP_MODULATEALPHA_ADDCOLOR: {
            // Argument 1 is needed twice here, once with the requested swizzle and once as a
            // scalar alpha that weights argument 2.
            std::string a1Alpha = Arg(stage, arg1 == UNSET ? TA_TEXTURE : arg1, ".a");
            GlShaderAppendf(&out, "(%s) + (%s) * (%s)", a1.c_str(), a1Alpha.c_str(), a2.c_str());
            break;
        }
        // Assigns the texel to itself, so a disabled operation leaves those channels as they were
        // sampled.
        case TOP_DISABLE: GlShaderAppendf(&out, "(s%u%s)", stage, swizzle); break;
        default:
            LogMsgAnsi(LOG_TYPE_DEBUG, "TSS texture operation 0x%x not implemented", op);
            GlShaderAppendf(&out, "(s%u%s)", stage, swizzle);
            break;
        }
        return out;
    }
};

}  // namespace

// Returns false, with text left empty, when a mask announces more values than there are words
// left. A block is a mask followed by one word per set bit in ascending order: mask 0x6 followed
// by a and b sets TSS_COLOROP to a and TSS_COLORARG1 to b.
bool GlShaderGenTssText(uint32_t flipMask, uint32_t projectionMask, uint32_t flags, uint32_t flags2, uint32_t count,
                    const uint32_t* words, std::string* text) {
    text->clear();
    GlShaderGenTss gen;
    gen.vertexColour = flags & 1;
    uint32_t at = 0;
    for (uint32_t stage = 0; stage < SHADER_MAX_STAGES && at < count; ++stage) {
        uint32_t* states = gen.states[stage];
        for (uint32_t i = 0; i < TSS_SLOTS; ++i)
            states[i] = UNSET;
        // The stage's texture stage state block, then its sampler block (skipped).
        uint32_t mask = words[at++];
        // at has not passed count here, so the subtraction cannot wrap, and the reads below need
        // no check of their own.
        if (static_cast<uint32_t>(std::popcount(mask)) > count - at)
            return false;
        for (uint32_t state = 0; state < 32; ++state)
            if (mask & (1u << state))
                states[state] = words[at++];
        // The sampler block may be absent after the last stage. Its values still have to be
        // stepped over so that the next stage's mask is read from the right word.
        if (at < count) {
            uint32_t samplerMask = words[at++];
            uint32_t values = static_cast<uint32_t>(std::popcount(samplerMask));
            if (values > count - at)
                return false;
            at += values;
        }
        // The first later stage without a colour operation ends the chain, and words after it are
        // not looked at. Stage 0 is exempt, so one stage exists whenever there are words.
        if (stage > 0 && (states[TSS_COLOROP] == UNSET || states[TSS_COLOROP] == TOP_DISABLE))
            break;
        uint32_t index = states[TSS_TEXCOORDINDEX];
        // The upper bits of the state hold flags, not a set number, and are masked off: 0x10002
        // selects set 2. The result stays within the eight sets declared below.
        gen.coord[stage] = index == UNSET ? stage : index & 7;
        gen.coordMask |= 1u << gen.coord[stage];
        gen.stageCount = stage + 1;
    }
    // With the defaults of Op and Expr this draws the texture multiplied by the vertex colour, or
    // by white when there is none.
    if (!gen.stageCount) {
        // No words at all: one stage with every state unset.
        for (uint32_t& s : gen.states[0])
            s = UNSET;
        gen.coord[0] = 0;
        gen.coordMask = 1;
        gen.stageCount = 1;
    }

    GlShaderAppendf(text, "#version 300 es\nprecision highp float;\n%s", GL_SHADER_FRAGMENT_STATE_TEXT);
    for (uint32_t n = 0; n < gen.stageCount; ++n)
        GlShaderAppendf(text, "uniform sampler2D s_tex%u;\n", n);
    *text += "in vec4 v_fog;\n";
    if (gen.vertexColour)
        *text += "in vec4 v_output0;\n";
    for (uint32_t c = 0; c < 8; ++c)
        if (gen.coordMask & (1u << c))
            GlShaderAppendf(text, "in vec4 v_texcoord%u;\n", c);
    *text += "out vec4 fragColor;\nvoid main() {\n";
    for (uint32_t n = 0; n < gen.stageCount; ++n) {
        uint32_t c = gen.coord[n];
        GlShaderAppendf(text, "    vec4 s%u = texture(s_tex%u, ", n, n);
        // Both masks are indexed by coordinate set, not by stage. A stage 1 that samples set 0
        // tests bit 0.
        if (flipMask & (1u << c))
            GlShaderAppendf(text, "vec2(v_texcoord%u.x, 1.0 - v_texcoord%u.y)", c, c);
        else
            GlShaderAppendf(text, "v_texcoord%u.xy", c);
        if (projectionMask & (1u << c))
            GlShaderAppendf(text, " / v_texcoord%u.w", c);
        // Division binds tighter than subtraction, so the half texel is taken off the coordinate
        // after any division by w.
        if (flags2 & 0x1000)
            GlShaderAppendf(text, " - vec2(0.5, 0.5) / vec2(textureSize(s_tex%u, 0))", n);
        *text += ");\n";
        // Colour has to be written before alpha. Operations such as TOP_BLENDTEXTUREALPHA read the
        // texel's alpha from this same local, which the next statement replaces.
        GlShaderAppendf(text, "    s%u%s = %s;\n", n, ".rgb", gen.Expr(n, false).c_str());
        GlShaderAppendf(text, "    s%u%s = %s;\n", n, ".a", gen.Expr(n, true).c_str());
    }
    GlShaderAppendf(text, "    fragColor = s%u;\n%s}\n", gen.stageCount - 1, GL_SHADER_FRAGMENT_EPILOGUE_TEXT);
    return true;
}

// Returns 0 both for malformed words and when GL rejects the text. The caller owns the shader it
// gets.
GLuint GlShaderGenTssBuild(uint32_t flipMask, uint32_t projectionMask, uint32_t flags, uint32_t flags2,
                           uint32_t count, const uint32_t* words) {
    std::string text;
    if (!GlShaderGenTssText(flipMask, projectionMask, flags, flags2, count, words, &text))
        return 0;
    return GlShaderCompileSource(GL_FRAGMENT_SHADER, text.c_str(), static_cast<uint32_t>(text.size()));
}
