// Texture-stage materials: each pass's stage records from the renderer core become
// Direct3D-numbered state blocks (texture stage, sampler and render states) and texture
// coordinate generation words, kept in one word stream; applying a pass sets its states
// and makes the fragment shader generated from its texture stage states current.
#include "Base/Os/Assert.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include <bit>
#include <cstring>

namespace {

// State numbers follow Direct3D 9, and each one doubles as a bit position in a block's mask.
// Texture stage and sampler states fit below 32 and take one mask word; render states go up to 56
// here, so their block needs two.
constexpr uint32_t TSS_COLOROP = 1, TSS_COLORARG1 = 2, TSS_COLORARG2 = 3, TSS_ALPHAOP = 4, TSS_ALPHAARG1 = 5,
                   TSS_ALPHAARG2 = 6, TSS_TEXTURETRANSFORMFLAGS = 24;
constexpr uint32_t SS_ADDRESSU = 1, SS_ADDRESSV = 2, SS_MAGFILTER = 5, SS_MINFILTER = 6, SS_MIPFILTER = 7,
                   SS_MIPBIAS = 8, SS_MAXANISOTROPY = 10;
constexpr uint32_t RS_FILLMODE = 8, RS_ALPHATEST = 15, RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_CULL = 22,
                   RS_ALPHAREF = 24, RS_ALPHAFUNC = 25, RS_BLEND = 27, RS_FOGCOLOR = 34, RS_STENCILPASS = 55,
                   RS_STENCILFUNC = 56;
constexpr uint32_t TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_BUMPENVMAP = 22;
// TA_COMPLEMENT is a modifier bit ORed onto one of the four sources, so a complemented texture
// argument is 0x12.
constexpr uint32_t TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_COMPLEMENT = 0x10;
constexpr uint32_t TEXFLAG_PROCEDURAL_3D = 0x1000000;  // DDI_TEXFLAG_PROCEDURAL_3D

// How one material operation maps onto a Direct3D texture operation: swap exchanges the two
// arguments after they are built, and a non-zero complementRef inverts the meaning of the first
// argument's complement bit.
struct StageOp {
    uint32_t top;
    bool swap;
    uint32_t complementRef;
};

// Operations 13 and 15 both give 4 (modulate), but 15 complements its first argument. Operations
// 21 and 22 both give 16 and differ only in argument order. An operation without a case becomes
// TOP_DISABLE, which makes Convert write empty blocks for the whole stage.
StageOp OpOf(int32_t op) {
    switch (op) {
    case 0: return {TOP_SELECTARG1, false, 0};
    case 3: return {7, false, 0};
    case 5: return {18, false, 0};
    case 6: return {11, false, 0};
    case 7: return {13, false, 0};
    case 11: return {15, false, 0};
    case 13: return {4, false, 0};
    case 14: return {5, false, 0};
    case 15: return {4, false, 1};
    case 16: return {TOP_SELECTARG2, false, 0};
    case 19: return {18, true, 0};
    case 21: return {16, false, 0};
    case 22: return {16, true, 0};
    case 23: return {TOP_BUMPENVMAP, false, 0};
    default: return {TOP_DISABLE, false, 0};
    }
}

// Direct3D source and destination blend factors for one frame operation; alphaTest says whether
// Convert also records an alpha test for it.
struct Blend {
    uint32_t source, dest;
    bool alphaTest;
};
// Every frame operation a material may name (0 to 23) draws: 12 to 15 are the multiplying
// and inverting blends (the interface's hover glow is 14), 16 to 23 the multi-pass forms
// of the ones before.
constexpr Blend kBlends[] = {{2, 1, false}, {2, 1, true},  {2, 1, true},  {2, 2, false}, {5, 2, true},  {2, 5, true},
                             {2, 4, false}, {5, 6, true},  {6, 5, true},  {3, 4, false}, {4, 3, false}, {2, 6, false},
                             {6, 2, true},  {9, 1, false}, {9, 3, false}, {1, 4, false}, {1, 2, false}, {2, 1, true},
                             {2, 1, true},  {5, 2, true},  {2, 5, true},  {5, 6, true},  {6, 5, true},  {1, 1, false}};
// Convert indexes the table directly with the material's blend number, so the order and count of
// entries have to match the numbering.
static_assert(std::size(kBlends) == GR_TEXOPS);

// A state block {mask, values in ascending state order} being built.
struct Block {
    // One bit per recorded state. A value counts only while its bit is set, which tells a state
    // set to 0 from one left alone.
    uint64_t mask = 0;
    uint32_t values[64] = {};
    void Set(uint32_t state, uint32_t value) {
        mask |= uint64_t{1} << state;
        values[state] = value;
    }
};

// Appends {mask (one or two words), values}, leaving out values equal to their default.
template <class Default>
void Emit(std::vector<uint32_t>* out, const Block& block, uint32_t maskWords, Default isDefault) {
    // The mask is rebuilt rather than copied because dropped defaults must lose their bit too: a
    // reader finds a value by counting the mask bits below it. States 1 and 4 kept give mask 0x12
    // followed by two values.
    uint64_t mask = 0;
    for (uint32_t state = 0; state < 32 * maskWords; ++state)
        if ((block.mask & (uint64_t{1} << state)) && !isDefault(state, block.values[state]))
            mask |= uint64_t{1} << state;
    out->push_back(static_cast<uint32_t>(mask));
    // The low word comes first; ApplyPass counts the bits of both words to size the render state
    // block.
    if (maskWords == 2)
        out->push_back(static_cast<uint32_t>(mask >> 32));
    for (uint32_t state = 0; state < 32 * maskWords; ++state)
        if (mask & (uint64_t{1} << state))
            out->push_back(block.values[state]);
}

// Length of a block with a single mask word, the mask included. An empty block is the lone word 0
// and has length 1, so blocks can be walked without stored lengths. The two-word render state
// block cannot be measured this way.
uint32_t BlockWords(const uint32_t* block) {
    return 1 + static_cast<uint32_t>(std::popcount(block[0]));
}

class GlShaderStage final : public GlShader {
public:
    GlShaderStage(GlContext* context, uint32_t materialId);
    int ApplyPass(uint32_t pass, GlPassInfo* out) override;
    uint32_t GetPassCount() const override { return m_passCount; }
    void GetPassPixelShader(uint32_t pass, uint32_t* pixelShaderId, uint32_t* textureCount) const override;
    void GetPassVertexShader(uint32_t pass, uint32_t* vertexShaderId, uint32_t* vertexFlags, uint32_t* texGenCount,
                             const uint32_t** texGen) const override;
    bool IsValid() const override { return m_passCount != 0; }

private:
    // Appends one pass to the end of m_stream and returns false if it cannot be expressed. A
    // failed call may leave words behind, which the caller cuts off.
    bool Convert(uint32_t pass, const GrMatStage* stages, uint32_t count, uint32_t materialFlags);
    // Points into m_stream, so the result is good only while the stream does not grow. Convert
    // therefore patches through an index instead.
    const uint32_t* Pass(uint32_t pass) const { return m_stream.data() + m_offset[pass]; }

    // Union of the target masks reported for all converted passes; ApplyPass tests texture slots
    // against it.
    uint32_t m_textureMask = 0;
    // Records per pass, counting the closing blend record, so the number of texture stages is one
    // less.
    uint32_t m_stageCount[SHADER_MAX_PASSES] = {};
    uint32_t m_offset[SHADER_MAX_PASSES] = {};
    // Passes back to back. Each holds blend mode, vertex flags and a reads-vertex-colour word,
    // then n texture generation words, n texture slots and n matrix words, then n pairs of texture
    // stage and sampler blocks, then one render state block. Convert and ApplyPass must agree on
    // this order.
    std::vector<uint32_t> m_stream;
    uint32_t m_passCount = 0;
};

// Converts passes in order until one is marked last or cannot be had. Passes converted before a
// failure are kept, so the material is invalid only when the very first pass fails.
GlShaderStage::GlShaderStage(GlContext* context, uint32_t materialId) : GlShader(context, materialId) {
    const GrDdiCallbacks& cb = GlCallbacks();
    m_stream.reserve(64);
    for (uint32_t pass = 0; cb.IGrMatGetPassData; ++pass) {
        ASSERTMSG(pass < SHADER_MAX_PASSES, "pass < SHADER_MAX_PASSES");
        GrMatStage stages[SHADER_MAX_STAGES + 1];
        m_stageCount[pass] = SHADER_MAX_STAGES;
        m_offset[pass] = static_cast<uint32_t>(m_stream.size());
        uint32_t flags = 0, targets = 0, last = 0;
        bool fetched = false;
        // Asks for the pass with the largest stage count first. When Convert refuses the answer,
        // the partial words are cut off and the pass is requested again with one stage fewer,
        // until a form fits or the count reaches zero.
        for (;;) {
            fetched = cb.IGrMatGetPassData(materialId, pass, m_stageCount, stages, &flags, &targets, &last);
            if (!fetched)
                break;
            ASSERTMSG(m_stageCount[pass] <= SHADER_MAX_STAGES, "m_stageCount[pass] <= SHADER_MAX_STAGES");
            if (Convert(pass, stages, m_stageCount[pass], flags))
                break;
            m_stream.resize(m_offset[pass]);
            if (!--m_stageCount[pass]) {
                fetched = false;
                break;
            }
        }
        if (!fetched) {
            // Drops whatever the abandoned pass wrote, so the stream ends with the last good pass.
            m_stream.resize(m_offset[pass]);
            break;
        }
        m_textureMask |= targets;
        m_passCount = pass + 1;
        if (last)
            break;
    }
    m_stream.shrink_to_fit();
    if (cb.IGrIdMarkHeld)
        cb.IGrIdMarkHeld(context->deviceIndex, DDI_TYPE_MATERIAL, materialId);
}

// Writes the pass in the order ApplyPass reads it. The checks that can refuse a pass come before
// the first word is pushed.
bool GlShaderStage::Convert(uint32_t pass, const GrMatStage* stages, uint32_t n, uint32_t materialFlags) {
    if (n < 1)
        return false;
    // The last record is not a texture stage: its colorOp names the frame blend and its flags
    // supply the fill mode. Only a record with neither a pixel nor a vertex program is accepted.
    const GrMatStage& blend = stages[n - 1];
    if (blend.pixelProgram != -1 || blend.vertexProgram != -1)
        return false;
    // A frame blend this device has no table entry for makes the material one it cannot draw
    // (its validation says so) rather than ending the program.
    auto blendMode = static_cast<uint32_t>(blend.colorOp);
    // The cast to unsigned turns a negative operation into a huge number, so this one comparison
    // rejects both ends of the range.
    if (blendMode >= std::size(kBlends))
        return false;
    uint32_t textureStages = n - 1;

    uint32_t vertexFlags = 0;
    // Bit 0x10 is given only to passes after the first, and any texture stage with flag 0x80000
    // takes it away again below.
    if (pass != 0 && (materialFlags & 0x44000000))
        vertexFlags |= 0x10;
    if (materialFlags & 0x1800020)
        vertexFlags |= 0x4;
    else if (materialFlags & 0x40)
        vertexFlags |= 0x8;
    if (materialFlags & 0x80000000)
        vertexFlags |= 0x1000;
    bool readsColour = false;
    // The vertex colour test covers the blend record as well, while the transform and flag tests
    // are limited to the texture stages.
    for (uint32_t i = 0; i < n; ++i) {
        const GrMatStage& s = stages[i];
        if ((s.flags & 0x60) || (s.inputs & 0x30))
            readsColour = true;
        if (i < textureStages) {
            if (s.flags & 0x80000)
                vertexFlags &= ~0x10u;
            if (s.texTransform != -1) {
                vertexFlags |= 0x800;
                if (s.flags & 0x800000)
                    vertexFlags |= 0x400;
            }
        }
    }

    m_stream.push_back(blendMode);
    m_stream.push_back(vertexFlags);
    m_stream.push_back(readsColour ? 1 : 0);
    // Texture generation words, one per record. A record without a texture layer gets the invalid
    // marker so that indices still line up with the stages.
    for (uint32_t i = 0; i < n; ++i) {
        const GrMatStage& s = stages[i];
        if (s.texLayer == -1) {
            m_stream.push_back(DDI_INVALID_ID);
            continue;
        }
        uint32_t word;
        // Negative array numbers select special generation codes; zero and above are stored as
        // they are.
        switch (s.texArray) {
        case -1: word = 0x2C; break;
        case -2: word = 0x2B; break;
        case -3: word = 0x2028; break;
        default:
            ASSERT(s.texArray >= 0);
            word = static_cast<uint32_t>(s.texArray);
            break;
        }
        // The 0x100 added here is the bit ApplyPass later collects into the projection mask.
        if (s.flags & 0x1000) {
            ASSERTMSG(s.flags & TEXFLAG_PROCEDURAL_3D, "stageDef.texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
            ASSERTMSG(s.texArray < 0, "stageDef.texArray < 0");
            word += 0x100;
        }
        // With array -1 and no transform the word is 0x2C + 0x200 = 0x22C; with array -3 and an
        // ordinary transform it is 0x2028 + 0x8000 = 0xA028.
        if (s.texTransform != -1)
            word += (s.flags & TEXFLAG_PROCEDURAL_3D) ? 0x10000 : 0x8000;
        else if (s.texArray < 0)
            word += 0x200;
        m_stream.push_back(word);
    }
    for (uint32_t i = 0; i < n; ++i)
        m_stream.push_back(static_cast<uint32_t>(stages[i].texLayer));
    for (uint32_t i = 0; i < n; ++i) {
        const GrMatStage& s = stages[i];
        m_stream.push_back(s.texTransform == -1 ? DDI_INVALID_ID
                                                : static_cast<uint32_t>(s.texTransform) + ((s.flags & 0x800000) ? 0x100 : 0));
    }

    // Stays 0 if the device offers no metric callback, which leaves the filter choice to the stage
    // flags and the context.
    int32_t metric12 = 0;
    const GrDdiCallbacks& cb = GlCallbacks();
    if (cb.IGrDeviceGetMetric)
        cb.IGrDeviceGetMetric(m_context->deviceIndex, GR_METRIC_TEX_FILTER_MODE, &metric12);
    // Last stage with an alpha operation of its own, meaning one that does not just pass the
    // current alpha on. Its flags choose the alpha test threshold further down.
    int32_t lastAlphaStage = -1;
    for (uint32_t i = 0; i < n; ++i) {
        // ApplyPass walks two blocks for every record, the blend record included, so the pair has
        // to be present even though it is empty.
        if (i == textureStages) {
            m_stream.push_back(0);  // the blend record's two empty blocks
            m_stream.push_back(0);
            break;
        }
        const GrMatStage& s = stages[i];
        StageOp colour = OpOf(s.colorOp), alpha = OpOf(s.alphaOp);
        Block tss;
        // One disabled half disables the stage. Two empty blocks keep the walk in step.
        if (colour.top == TOP_DISABLE || alpha.top == TOP_DISABLE) {
            m_stream.push_back(0);
            m_stream.push_back(0);
            continue;
        }
        // The first stage has no previous stage: its current colour is the vertex colour, as
        // Direct3D takes it (the cloud planes and the water's bump technique read it so), and
        // the generated shader reads it as such once the pass says it reads the vertex colour.
        auto argument = [&](uint32_t flags, uint32_t texBit, uint32_t diffuseBit, uint32_t factorBit, bool used) {
            // Texture wins over vertex colour, which wins over the constant factor; with none of
            // the bits set the argument is the current colour.
            uint32_t arg = (flags & texBit) ? TA_TEXTURE : (flags & diffuseBit) ? TA_DIFFUSE : (flags & factorBit) ? TA_TFACTOR
                                                                                                                 : TA_CURRENT;
            // Sets the pass's third word after the fact, and only for an argument the operation
            // reads: a select operation ignores the other one. Indexing from the pass offset stays
            // right when a push has moved the vector's storage.
            if (used && i == 0 && arg == TA_CURRENT)
                m_stream[m_offset[pass] + 2] = 1;
            return arg;
        };
        auto inputs = static_cast<uint32_t>(s.inputs);
        // Builds colour and alpha alike, given the input bits that belong to each. The second
        // argument has no texture bit, so it can be vertex colour, factor or current.
        auto writePair = [&](const StageOp& op, uint32_t opState, uint32_t arg1State, uint32_t arg2State,
                             uint32_t tex1, uint32_t diffuse1, uint32_t factor1, uint32_t complement1, uint32_t diffuse2,
                             uint32_t factor2, uint32_t complement2) {
            tss.Set(opState, op.top);
            bool uses1 = op.top != TOP_SELECTARG2, uses2 = op.top != TOP_SELECTARG1;
            if (op.swap)
                std::swap(uses1, uses2);
            uint32_t a1 = argument(inputs, tex1, diffuse1, factor1, uses1);
            // The comparison acts as an exclusive or: operation 15 with the complement bit clear
            // complements the argument, and with the bit set the two cancel out.
            if (((inputs & complement1) != 0) != (op.complementRef != 0))
                a1 |= TA_COMPLEMENT;
            uint32_t a2 = argument(inputs, 0, diffuse2, factor2, uses2);
            if (inputs & complement2)
                a2 |= TA_COMPLEMENT;
            // Swapping whole arguments after the complement bits are in keeps each complement with
            // its source.
            if (op.swap)
                std::swap(a1, a2);
            tss.Set(arg1State, a1);
            tss.Set(arg2State, a2);
        };
        writePair(colour, TSS_COLOROP, TSS_COLORARG1, TSS_COLORARG2, 0x1, 0x10, 0x4, 0x40, 0x400, 0x100, 0x1000);
        // Only the operation is recorded; the two alpha arguments stay out of the block. In the
        // first stage the current alpha is the vertex alpha, hence the patched word.
        if (s.alphaOp == 16) {
            tss.Set(TSS_ALPHAOP, TOP_SELECTARG2);  // the current alpha
            if (i == 0)
                m_stream[m_offset[pass] + 2] = 1;
        } else {
            writePair(alpha, TSS_ALPHAOP, TSS_ALPHAARG1, TSS_ALPHAARG2, 0x2, 0x20, 0x8, 0x80, 0x800, 0x200, 0x2000);
            lastAlphaStage = static_cast<int32_t>(i);
        }
        if (s.texLayer != -1 && (s.flags & 0x1000))
            tss.Set(TSS_TEXTURETRANSFORMFLAGS, 0x100);
        // Defaults depend on the stage number, so the same states can give different blocks in
        // different stages.
        Emit(&m_stream, tss, 1, [i](uint32_t state, uint32_t value) { return value == GlTssGetDefault(i, state); });

        Block sampler;
        sampler.Set(SS_MAGFILTER, 2);
        bool bump = s.colorOp == 23 || s.alphaOp == 23;
        // Anisotropic minification, limited to 4, applies on the stage's request or when the
        // metric is 1. Bump stages are kept on linear filtering in both cases.
        if (((s.flags & 0x2000) || metric12 == 1) && !bump) {
            sampler.Set(SS_MINFILTER, 3);
            sampler.Set(SS_MAXANISOTROPY, 4);
        } else {
            sampler.Set(SS_MINFILTER, 2);
        }
        // Mip levels are picked by point sampling if the stage demands it, or if the context is
        // not trilinear and neither the stage nor the metric overrides that.
        bool point = (s.flags & 0x10000) || (!m_context->trilinear && !(s.flags & 0x20000) && metric12 != 1);
        sampler.Set(SS_MIPFILTER, point ? 1 : 2);
        if (s.flags & 0xC000) {
            // Flag 0x8000 wins if both bias flags are set. The state holds the float's bit
            // pattern, so -0.5 is stored as 0xBF000000.
            float bias = (s.flags & 0x8000) ? -0.5f : 0.5f;
            uint32_t bits;
            memcpy(&bits, &bias, 4);
            sampler.Set(SS_MIPBIAS, bits);
        }
        if (s.texLayer != -1) {
            if (s.flags & 0x80)
                sampler.Set(SS_ADDRESSU, 3);
            if (s.flags & 0x100)
                sampler.Set(SS_ADDRESSV, 3);
        }
        Emit(&m_stream, sampler, 1, [](uint32_t state, uint32_t value) { return value == GlSamplerGetDefault(state); });
    }

    Block rs;
    if (blendMode != 0) {
        const Blend& b = kBlends[blendMode];
        rs.Set(RS_BLEND, 1);
        rs.Set(RS_SRCBLEND, b.source);
        rs.Set(RS_DESTBLEND, b.dest);
        if (b.alphaTest) {
            // r is the alpha threshold: 0xC0 on the last alpha stage's request, 0x80 for blends 1
            // and 2, otherwise 1, which rejects only fully transparent pixels under the
            // greater-or-equal test.
            uint32_t r = (lastAlphaStage >= 0 && (stages[lastAlphaStage].flags & 0x40000)) ? 0xC0
                         : (blendMode == 1 || blendMode == 2)                                ? 0x80
                                                                                             : 1;
            rs.Set(RS_ALPHATEST, 1);
            if (blendMode == 5) {
                rs.Set(RS_ALPHAFUNC, 7);
                rs.Set(RS_ALPHAREF, 0);
            } else if (blendMode == 2 || blendMode == 8) {
                // The reversed test, less-or-equal, needs the threshold mirrored: blend 2 with r =
                // 0x80 passes alpha up to 127, and blend 8 with r = 1 passes up to 254.
                rs.Set(RS_ALPHAFUNC, 4);
                rs.Set(RS_ALPHAREF, 255 - r);
            } else {
                rs.Set(RS_ALPHAFUNC, 7);
                rs.Set(RS_ALPHAREF, r);
            }
        }
    }
    // Flag 0x4 takes precedence over 0x8; with neither, culling is off.
    rs.Set(RS_CULL, (materialFlags & 0x4) ? 3 : (materialFlags & 0x8) ? 2 : 1);
    if (materialFlags & 0x800000)
        rs.Set(RS_STENCILPASS, 4);
    else if (materialFlags & 0x1000000)
        rs.Set(RS_STENCILPASS, 5);
    else if (materialFlags & 0x2000000)
        rs.Set(RS_STENCILFUNC, 2);
    else
        rs.Set(RS_STENCILPASS, 3);
    if (blend.flags & 0x400000)
        rs.Set(RS_FILLMODE, 2);
    // A state is left out only when it is both handled and at its default, so states reported as
    // not handled remain in the block.
    Emit(&m_stream, rs, 2, [](uint32_t state, uint32_t value) {
        return GlRsIsHandled(state) && GlRsGetDefault(state) == value;
    });
    return true;
}

// Returns 0 and leaves out untouched for a pass that was not converted. The pointers placed in out
// refer to m_stream, which does not change after construction, so they last as long as this shader
// does.
int GlShaderStage::ApplyPass(uint32_t pass, GlPassInfo* out) {
    if (pass >= m_passCount)
        return 0;
    const uint32_t* p = Pass(pass);
    uint32_t n = m_stageCount[pass];
    const uint32_t* texGen = p + 3;
    const uint32_t* slots = texGen + n;
    const uint32_t* matrices = slots + n;
    const uint32_t* blocks = matrices + n;
    out->binding = nullptr;
    // The blend record has entries in all three arrays but is not counted as a texture.
    out->textureCount = n - 1;
    out->texGenCount = n - 1;
    out->textureSlots = slots;
    out->texGen = texGen;
    out->mappedTexGen = matrices;
    out->passFlags = p[1];

    // Fog must fade a blended surface to the colour that leaves the frame as it is: black for the
    // adding blends, white where the source multiplies the frame. Blend 14 sums source times frame
    // twice, so mid grey is neutral: 2 * 127 / 255 is about 1. Other blends keep the real fog
    // colour.
    if (m_context->fogEnabled) {
        uint32_t mode = p[0], fog = m_context->fogColorRaw;
        if (mode == 3 || mode == 4 || mode == 5 || mode == 6 || mode == 9 || mode == 11 || mode == 12 ||
            mode == 15 || mode == 19 || mode == 20)
            fog = 0;
        else if (mode == 10 || mode == 13)
            fog = 0xFFFFFFFF;
        else if (mode == 14)
            fog = 0xFF7F7F7F;
        GlRsSet(m_context, RS_FOGCOLOR, fog);
    }
    const uint32_t* walk = blocks;
    // Sampler blocks are applied for the texture stages only, but walk also passes the blend
    // record's pair and so ends on the render state block.
    for (uint32_t i = 0; i < n; ++i) {
        walk += BlockWords(walk);  // texture stage states
        uint32_t words = BlockWords(walk);
        if (i < n - 1)
            GlSamplerApplyBlock(m_context, i, words, walk);
        walk += words;
    }
    uint32_t flipMask = 0, projectionMask = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // A bit is set for each record whose slot is one of the material's targets. Checking slot
        // < 32 first keeps the shift defined.
        if (slots[i] != DDI_INVALID_ID && slots[i] < 32 && (m_textureMask & (1u << slots[i])))
            flipMask |= 1u << i;
        if (texGen[i] != DDI_INVALID_ID && (texGen[i] & 0x100))
            projectionMask |= 1u << i;
    }
    // The shader is looked up by the raw stage and sampler words from blocks up to walk, together
    // with both masks, the vertex colour word and the pass flags.
    m_context->drawSelected.fragmentShader = GlShaderCacheGetStageShader(
        m_context->shaderCache, flipMask, projectionMask, p[2], p[1], static_cast<uint32_t>(walk - blocks), blocks);
    // This block has two mask words, so its length is 2 plus the bits set in both.
    uint32_t rsWords = 2 + static_cast<uint32_t>(std::popcount(walk[0]) + std::popcount(walk[1]));
    GlRsApplyBlock(m_context, rsWords, walk);
    return 1;
}

void GlShaderStage::GetPassPixelShader(uint32_t pass, uint32_t* pixelShaderId, uint32_t* textureCount) const {
    ASSERT(pass < m_passCount);
    *pixelShaderId = DDI_INVALID_ID;
    *textureCount = m_stageCount[pass];
}

// The texture generation pointer leads into m_stream just past the three leading words, and the
// count leaves out the blend record.
void GlShaderStage::GetPassVertexShader(uint32_t pass, uint32_t* vertexShaderId, uint32_t* vertexFlags,
                                        uint32_t* texGenCount, const uint32_t** texGen) const {
    ASSERT(pass < m_passCount);
    const uint32_t* p = Pass(pass);
    *vertexShaderId = DDI_INVALID_ID;
    *vertexFlags = p[2];
    *texGenCount = m_stageCount[pass] - 1;
    *texGen = p + 3;
}

}  // namespace

// The caller receives a new object even if no pass could be converted, and has to ask IsValid
// before relying on it.
GlShader* GlShaderStageCreate(GlContext* context, uint32_t materialId) {
    return new GlShaderStage(context, materialId);
}
