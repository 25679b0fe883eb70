// Stage materials: each pass's stage definitions from the renderer core, compiled once into
// state blocks (a texture-stage and a sampler block per texture stage, the closing stage's
// render-state block) kept in one word array, and applied through the state cache. A chain
// the device cannot draw is asked for again with one stage fewer.
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatFlags.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t SHADER_MAX_PASSES = 8;
constexpr uint32_t TOP_DISABLE = 1, TOP_SELECTARG2 = 3;
constexpr uint32_t TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_COMPLEMENT = 0x10;
constexpr uint32_t TEXFLAG_PROCEDURAL_3D = 0x1000000;  // DDI_TEXFLAG_PROCEDURAL_3D
// The words are the blend mode, the pass flags and the vertex flags. Behind them come three arrays
// of n words (texture coordinate codes, layers, transforms) and then the blocks. With n = 3 the
// arrays start at words 3, 6 and 9 and the first block at 12.
constexpr uint32_t HEADER_WORDS = 3;

// Per stage operation (0-23): the device's texture operation (1: none, the stage is
// refused), whether the arguments swap, whether argument A is complemented by default.
struct DxStageOperation {
    uint32_t top;
    bool swap;
    bool complementA;
};
// Operations that differ only in argument order share a device operation: 5 and 19 both give 18,
// the latter with the arguments swapped. Numbers not listed, negative ones included, come out as
// TOP_DISABLE, which StageBlocks takes as a refusal.
DxStageOperation DxStageOperationOf(int32_t op) {
    switch (op) {
    case 0: return {2, false, false};
    case 3: return {7, false, false};
    case 5: return {18, false, false};
    case 6: return {11, false, false};
    case 7: return {13, false, false};
    case 11: return {15, false, false};
    case 13: return {4, false, false};
    case 14: return {5, false, false};
    case 15: return {4, false, true};
    case 16: return {3, false, false};
    case 19: return {18, true, false};
    case 21: return {16, false, false};
    case 22: return {16, true, false};
    case 23: return {22, false, false};
    default: return {TOP_DISABLE, false, false};
    }
}

// Per blend mode (0-23): source and destination blend, alpha test, and the fog colour
// (the haze colour, or a fixed one where the blend would tint the haze).
struct DxBlendMode {
    uint32_t source, dest;
    bool alphaTest;
    bool fogFromHaze;
    uint32_t fogColour;
};
constexpr uint32_t HAZE = 0;
constexpr DxBlendMode kDxBlendModes[] = {
    {2, 1, false, true, HAZE},  {2, 1, true, true, HAZE},   {2, 1, true, true, HAZE},
    {2, 2, false, false, 0},    {5, 2, true, false, 0},     {2, 5, true, false, 0},
    {2, 4, false, false, 0},    {5, 6, true, true, HAZE},   {6, 5, true, true, HAZE},
    {3, 4, false, false, 0},    {4, 3, false, false, 0xFFFFFFFF}, {2, 6, false, false, 0},
    {6, 2, true, false, 0},     {9, 1, false, false, 0xFFFFFFFF}, {9, 3, false, false, 0xFF7F7F7F},
    {1, 4, false, false, 0},    {1, 2, false, true, HAZE},  {2, 1, true, true, HAZE},
    {2, 1, true, true, HAZE},   {5, 2, true, false, 0},     {2, 5, true, false, 0},
    {5, 6, true, true, HAZE},   {6, 5, true, true, HAZE},   {1, 1, false, true, HAZE},
};
static_assert(std::size(kDxBlendModes) == 24);

// A state block being built: values by state, written as {mask words, values} without the
// states left at their defaults.
struct Block {
    uint64_t mask = 0;
    uint32_t values[64] = {};
    void Set(uint32_t state, uint32_t value) {
        mask |= uint64_t{1} << state;
        values[state] = value;
    }
    // Values follow the mask in ascending state order. With states 1 and 4 set and 4 at its
    // default, the output is the mask 0x2 and one value. A block with nothing to say still takes
    // its mask words.
    template <class Default>
    void Emit(std::vector<uint32_t>* out, uint32_t maskWords, Default defaultOf) const {
        uint64_t kept = 0;
        for (uint32_t state = 0; state < 32 * maskWords; ++state)
            if ((mask >> state & 1) && values[state] != defaultOf(state))
                kept |= uint64_t{1} << state;
        out->push_back(static_cast<uint32_t>(kept));
        if (maskWords == 2)
            out->push_back(static_cast<uint32_t>(kept >> 32));
        for (uint32_t state = 0; state < 32 * maskWords; ++state)
            if (kept >> state & 1)
                out->push_back(values[state]);
    }
};

// Blocks carry no length, so it is derived from the mask: one mask word of 0x16 has three bits set
// and gives 1 + 3 = 4 words.
uint32_t BlockWords(const uint32_t* block, uint32_t maskWords) {
    uint32_t words = maskWords;
    for (uint32_t i = 0; i < maskWords; ++i)
        words += static_cast<uint32_t>(std::popcount(block[i]));
    return words;
}

// Draws with the device's texture stages instead of a pixel shader. Load fills m_states once;
// afterwards ApplyPass and VertexProgram only read it and hand out pointers into it, so the array
// must not change while those are in use.
class Dx9ShaderStage final : public Dx9Shader {
public:
    Dx9ShaderStage(Dx9Context* context, uint32_t materialId) : Dx9Shader(context, materialId) {}
    bool ApplyPass(uint32_t pass, Dx9PassInfo* info) override;
    uint32_t PassCount() override { return m_passCount; }
    void VertexProgram(uint32_t pass, Dx9VertexProgram* program) override;
    bool IsReady() override { return m_passCount != 0; }
    void Load();

private:
    bool CompilePass(uint32_t pass, uint32_t* last);
    bool CompileChain(uint32_t pass, const GrMatStage* stages, uint32_t n, uint32_t passFlags);
    bool StageBlocks(uint32_t stage, const GrMatStage& s, bool* highReference);
    void ClosingBlocks(const GrMatStage& closing, uint32_t passFlags, bool highReference);
    // Passes are kept as offsets because m_states may move while it grows; the pointer made here
    // is meant for use after Load.
    const uint32_t* Pass(uint32_t pass) const { return m_states.data() + m_stateOffset[pass]; }

    uint32_t m_passCount = 0;
    // Counts the closing stage as well, so a pass has one texture stage fewer than this.
    uint32_t m_stageCount[SHADER_MAX_PASSES] = {};
    uint32_t m_stateOffset[SHADER_MAX_PASSES] = {};
    std::vector<uint32_t> m_states;
};

void Dx9ShaderStage::Load() {
    m_states.reserve(64);
    for (uint32_t pass = 0;; ++pass) {
        uint32_t last = 0;
        // When the first pass fails, m_passCount stays 0 and IsReady reports false.
        if (!CompilePass(pass, &last))
            break;
        // Passes compiled so far stay drawable when a later one cannot be had.
        m_passCount = pass + 1;
        if (last)
            break;
    }
    m_states.shrink_to_fit();
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (cb.IGrIdMarkHeld)
        cb.IGrIdMarkHeld(m_context->deviceIndex, DDI_TYPE_MATERIAL, m_shaderId);
}

bool Dx9ShaderStage::CompilePass(uint32_t pass, uint32_t* last) {
    ASSERTMSG(pass < SHADER_MAX_PASSES, "pass < SHADER_MAX_PASSES");
    ASSERTMSG(m_stageCount[pass] <= SHADER_MAX_STAGES, "m_stageCount[pass] <= SHADER_MAX_STAGES");
    ASSERTMSG(!m_stateOffset[pass], "!m_stateOffset[pass]");
    const uint32_t deviceStages = m_context->adapterInfo.maxTextureStages;
    // One more than the device's texture stages, for the closing stage, which takes no texture. A
    // device with 2 stages thus asks for 3, if SHADER_MAX_STAGES allows it, and after a refusal
    // for 2; at 1 the loop gives up.
    m_stageCount[pass] = std::min(deviceStages + 1, SHADER_MAX_STAGES);
    m_stateOffset[pass] = static_cast<uint32_t>(m_states.size());
    const GrDdiCallbacks& cb = Dx9Callbacks();
    // A chain needs a texture stage and the closing stage; below that nothing is left to try.
    while (cb.IGrMatGetPassData && m_stageCount[pass] >= 2) {
        GrMatStage stages[SHADER_MAX_STAGES + 1];
        uint32_t passFlags = 0, targets = 0;
        *last = 0;
        if (!cb.IGrMatGetPassData(m_shaderId, pass, m_stageCount, stages, &passFlags, &targets, last))
            break;
        // Read again after the call, because the renderer core was given the counts by pointer.
        const uint32_t n = m_stageCount[pass];
        ASSERTMSG(n <= SHADER_MAX_STAGES, "m_stageCount[pass] <= SHADER_MAX_STAGES");
        if (CompileChain(pass, stages, n, passFlags) && deviceStages >= n - 1)
            return true;
        m_stageCount[pass] = n - 1;
        // Drops whatever the refused chain had written, so the next attempt starts at the same
        // offset.
        m_states.resize(m_stateOffset[pass]);
    }
    m_states.resize(m_stateOffset[pass]);
    m_stateOffset[pass] = 0;
    m_stageCount[pass] = 0;
    return false;
}

// Appends one pass to m_states in the order ApplyPass reads it back. On false, words may already
// have been added; CompilePass cuts them off.
bool Dx9ShaderStage::CompileChain(uint32_t pass, const GrMatStage* stages, uint32_t n, uint32_t passFlags) {
    // The last stage describes no texture operation: its colorOp is an index into kDxBlendModes.
    const GrMatStage& closing = stages[n - 1];
    if (closing.pixelProgram != -1 || closing.vertexProgram != -1)
        return false;
    ASSERTMSG(static_cast<uint32_t>(closing.colorOp) < std::size(kDxBlendModes), "blendMode < GR_TEXOPS");
    ASSERTMSG(n >= 2, "stage");
    // Kept as an index because the insertions below may move the array. The two zero words are
    // filled in at the end, once the stages have been looked through.
    const size_t header = m_states.size();
    m_states.insert(m_states.end(), {static_cast<uint32_t>(closing.colorOp), 0, 0});

    uint32_t flags = 0, vertexFlags = 0;
    // Set for later passes only, and taken back below when a stage with a texture layer carries
    // flag 0x80000.
    if (pass != 0 && (passFlags & 0x44000000))
        flags |= 0x10;
    if (passFlags & 0x1800020)
        flags |= 0x4;
    else if (passFlags & 0x40)
        flags |= 0x8;
    for (uint32_t i = 0; i < n; ++i) {
        const GrMatStage& s = stages[i];
        if ((s.flags & 0x60) || (s.inputs & 0x30))
            vertexFlags |= 0x1;  // the vertex colour is read
        if (s.texLayer != -1 && (s.flags & 0x80000))
            flags &= ~0x10u;
        if (s.texTransform != -1) {
            flags |= 0x800;
            if (s.flags & 0x800000)
                flags |= 0x400;
        }
    }
    // All three arrays include the closing stage, though ApplyPass reports n - 1 texture stages,
    // so each array starts n words after the one before.
    for (uint32_t i = 0; i < n; ++i)
        m_states.push_back(DxStageTexGenCode(stages[i]));
    for (uint32_t i = 0; i < n; ++i)
        m_states.push_back(static_cast<uint32_t>(stages[i].texLayer));
    for (uint32_t i = 0; i < n; ++i) {
        const GrMatStage& s = stages[i];
        // Transform 5 is stored as 5, or as 0x105 when the stage has flag 0x800000; a stage
        // without a transform stores DDI_INVALID_ID.
        m_states.push_back(s.texTransform == -1 ? DDI_INVALID_ID
                                                : static_cast<uint32_t>(s.texTransform) +
                                                      ((s.flags & 0x800000) ? 0x100u : 0u));
    }
    bool highReference = false;
    for (uint32_t i = 0; i + 1 < n; ++i)
        if (!StageBlocks(i, stages[i], &highReference))
            return false;
    ClosingBlocks(closing, passFlags, highReference);
    m_states[header + 1] |= flags;
    m_states[header + 2] = vertexFlags;
    return true;
}

// Appends a texture-stage block and a sampler block, in that order. It refuses before writing
// anything when the device lacks the operation, which makes CompilePass ask for a shorter chain.
bool Dx9ShaderStage::StageBlocks(uint32_t stage, const GrMatStage& s, bool* highReference) {
    const bool bump = s.colorOp == 23 || s.alphaOp == 23;
    if (bump && (m_context->adapterInfo.compatFlags & COMPAT_NO_BUMP_MAPPING))
        return false;
    const DxStageOperation colour = DxStageOperationOf(s.colorOp);
    if (colour.top == TOP_DISABLE)
        return false;
    const auto inputs = static_cast<uint32_t>(s.inputs);
    // Current colour in stage 0 is the vertex colour on the device, as some materials expect.
    auto argument = [&](uint32_t texture, uint32_t diffuse, uint32_t factor) {
        // The first matching bit wins: texture, then diffuse, then factor, and the current value
        // if none is set.
        return (inputs & texture) ? TA_TEXTURE : (inputs & diffuse) ? TA_DIFFUSE : (inputs & factor) ? TA_TFACTOR
                                                                                                     : TA_CURRENT;
    };
    Block tss;
    auto pair = [&](const DxStageOperation& op, uint32_t opState, uint32_t arg1State, uint32_t arg2State,
                    uint32_t texture, uint32_t diffuseA, uint32_t factorA, uint32_t complementA, uint32_t diffuseB,
                    uint32_t factorB, uint32_t complementB) {
        // Argument B is looked up with texture mask 0, so it can never be the texture.
        uint32_t a = argument(texture, diffuseA, factorA), b = argument(0, diffuseB, factorB);
        // The input bit inverts the operation's default: operation 15 complements A when the bit
        // is clear and leaves it plain when it is set.
        if (((inputs & complementA) != 0) != op.complementA)
            a |= TA_COMPLEMENT;
        if (inputs & complementB)
            b |= TA_COMPLEMENT;
        // Done after the complements, so that each modifier moves with its argument. Colour
        // operation 22 with inputs 0x401 has the texture as A and diffuse as B, and ends with
        // diffuse in the first argument and the texture in the second.
        if (op.swap)
            std::swap(a, b);
        tss.Set(opState, op.top);
        tss.Set(arg1State, a);
        tss.Set(arg2State, b);
    };
    // The alpha call below uses the same layout with each mask shifted up by one bit, so 0x1 here
    // is 0x2 there.
    pair(colour, D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, 0x1, 0x10, 0x4, 0x40, 0x400, 0x100, 0x1000);
    // highReference is left alone here, so its value comes from the last stage that has an alpha
    // operation of its own.
    if (s.alphaOp == 16) {
        tss.Set(D3DTSS_ALPHAOP, TOP_SELECTARG2);  // the current alpha
    } else {
        const DxStageOperation alpha = DxStageOperationOf(s.alphaOp);
        if (alpha.top == TOP_DISABLE)
            return false;
        pair(alpha, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, 0x2, 0x20, 0x8, 0x80, 0x800, 0x200, 0x2000);
        *highReference = s.flags & 0x40000;
    }

    Block sampler;
    sampler.Set(D3DSAMP_MAGFILTER, 2);
    // Stays 0 when the renderer core offers no metric callback, which leaves the choice of filters
    // to the stage flags and the context.
    int32_t filterMode = 0;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (cb.IGrDeviceGetMetric)
        cb.IGrDeviceGetMetric(m_context->deviceIndex, GR_METRIC_TEX_FILTER_MODE, &filterMode);
    const uint32_t caps = m_context->adapterInfo.devCaps;
    // Anisotropic filtering needs a request from the stage or the filter mode, support in the
    // device caps, and a stage that is not a bump stage.
    if (((s.flags & 0x2000) || filterMode == 1) && (caps & 0x2) && !bump) {
        sampler.Set(D3DSAMP_MINFILTER, 3);
        sampler.Set(D3DSAMP_MAXANISOTROPY, (caps & 0x8) ? 16 : (caps & 0x4) ? 8 : 4);
    } else {
        sampler.Set(D3DSAMP_MINFILTER, 2);
    }
    // Flag 0x10000 forces point sampling between mip levels. Otherwise it is used only when
    // trilinear filtering is off and neither flag 0x20000 nor filter mode 1 asks for blending.
    const bool pointMips =
        (s.flags & 0x10000) || (!m_context->trilinearFiltering && !(s.flags & 0x20000) && filterMode != 1);
    sampler.Set(D3DSAMP_MIPFILTER, pointMips ? 1 : 2);
    if (s.flags & 0xC000) {
        // If both bias flags are set, 0x8000 wins. Direct3D takes the bias as the bits of a float
        // in an integer state, hence the copy: -0.5 becomes 0xBF000000.
        const float bias = (s.flags & 0x8000) ? -0.5f : 0.5f;
        uint32_t bits;
        std::memcpy(&bits, &bias, 4);
        sampler.Set(D3DSAMP_MIPMAPLODBIAS, bits);
    }
    if (s.texLayer != -1) {
        if (s.flags & 0x1000) {
            ASSERTMSG(s.flags & TEXFLAG_PROCEDURAL_3D, "stageDef.texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
            ASSERTMSG(s.texArray < 0, "stageDef.texArray < 0");
            // 256 is D3DTTFF_PROJECTED: the coordinates are divided by their last component before
            // the lookup.
            tss.Set(D3DTSS_TEXTURETRANSFORMFLAGS, 256);
        }
        if (s.flags & 0x80)
            sampler.Set(D3DSAMP_ADDRESSU, 3);
        if (s.flags & 0x100)
            sampler.Set(D3DSAMP_ADDRESSV, 3);
    }
    // The default depends on the stage; in Direct3D, for one, the colour operation starts out
    // enabled on stage 0 and disabled on the others.
    tss.Emit(&m_states, 1, [stage](uint32_t state) { return Dx9StageStateDefault(stage, state); });
    sampler.Emit(&m_states, 1, Dx9SamplerStateDefault);
    return true;
}

void Dx9ShaderStage::ClosingBlocks(const GrMatStage& closing, uint32_t passFlags, bool highReference) {
    // Two empty masks, one for the texture stage and one for the sampler, so ApplyPass can walk
    // all n stages alike. The closing stage is never stage 0, since a chain has at least two
    // stages.
    m_states.insert(m_states.end(), {0, 0});  // the stage chain ends here on the device
    const auto mode = static_cast<uint32_t>(closing.colorOp);
    const DxBlendMode& blend = kDxBlendModes[mode];
    Block rs;
    if (mode != 0) {
        rs.Set(D3DRS_ALPHABLENDENABLE, 1);
        rs.Set(D3DRS_SRCBLEND, blend.source);
        rs.Set(D3DRS_DESTBLEND, blend.dest);
        if (blend.alphaTest) {
            rs.Set(D3DRS_ALPHATESTENABLE, 1);
            // Comparison 7 is greater or equal, so with reference 0 every alpha passes.
            if (mode == 5) {
                rs.Set(D3DRS_ALPHAFUNC, 7);
                rs.Set(D3DRS_ALPHAREF, 0);
            } else {
                // Comparison 4 is less or equal. Mode 1 keeps alpha from 128 up and mode 2 alpha
                // up to 255 - 128 = 127, so the two split the range without overlap. Mode 8
                // normally uses reference 1 and keeps alpha up to 254; with highReference the
                // limit falls to 63.
                const uint32_t reference = highReference ? 192 : (mode == 1 || mode == 2) ? 128 : 1;
                const bool below = mode == 2 || mode == 8;
                rs.Set(D3DRS_ALPHAFUNC, below ? 4 : 7);
                rs.Set(D3DRS_ALPHAREF, below ? 255 - reference : reference);
            }
        }
    }
    // Flag 0x4 takes precedence over 0x8; with neither, culling is off.
    rs.Set(D3DRS_CULLMODE, (passFlags & 0x4) ? 3 : (passFlags & 0x8) ? 2 : 1);
    // The first matching flag decides. The third case sets only the comparison, so the pass
    // operation stays out of the block.
    if (passFlags & 0x800000)
        rs.Set(D3DRS_STENCILPASS, 4);
    else if (passFlags & 0x1000000)
        rs.Set(D3DRS_STENCILPASS, 5);
    else if (passFlags & 0x2000000)
        rs.Set(D3DRS_STENCILFUNC, 2);
    else
        rs.Set(D3DRS_STENCILPASS, 3);
    if (closing.flags & 0x400000)
        rs.Set(D3DRS_FILLMODE, 2);
    // Two mask words are needed because the Direct3D stencil states are numbered above 31.
    rs.Emit(&m_states, 2, Dx9RenderStateDefault);
}

// Describes the pass to the draw code and sets the device states. The layer, code and transform
// pointers in info lead into m_states, so they last no longer than this shader.
bool Dx9ShaderStage::ApplyPass(uint32_t pass, Dx9PassInfo* info) {
    ASSERTMSG(pass < m_passCount, "pass < m_passCount");
    const uint32_t* p = Pass(pass);
    const uint32_t n = m_stageCount[pass];
    const uint32_t* codes = p + HEADER_WORDS;
    const uint32_t* layers = codes + n;
    const uint32_t* entries = layers + n;
    info->constMap = nullptr;
    info->constPairs = 0;
    info->stageCount = n - 1;
    info->stageLayers = layers;
    info->texCoordCount = n - 1;
    info->texCoordCodes = codes;
    info->stageTextures = reinterpret_cast<const int32_t*>(entries);
    info->passFlags = p[1];

    Dx9Context* context = m_context;
    // Blend modes without fogFromHaze use their fixed colour; mode 10, for instance, fogs towards
    // 0xFFFFFFFF.
    if (context->hazeEnabled) {
        const DxBlendMode& blend = kDxBlendModes[p[0]];
        Dx9SetFogColor(context, blend.fogFromHaze ? context->hazeColorArgb : blend.fogColour);
    }
    const uint32_t* block = entries + n;
    // Each block's start is known only from the length of the one before, so this walk must keep
    // the order in which CompileChain wrote them.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t tssWords = BlockWords(block, 1);
        Dx9ApplyStageBlock(context, i, tssWords, block);
        block += tssWords;
        const uint32_t samplerWords = BlockWords(block, 1);
        Dx9ApplySamplerBlock(context, i, samplerWords, block);
        block += samplerWords;
    }
    Dx9ApplyRenderStateBlock(context, BlockWords(block, 2), block);
    // Direct3D 9 ignores the texture stage operations while a pixel shader is bound, so one left
    // by an earlier draw must be removed.
    if (context->currentPixelShader) {
        DX9_CHECK(D3d9DeviceSetPixelShader(context->device, nullptr));
        context->currentPixelShader = nullptr;
    }
    return true;
}

void Dx9ShaderStage::VertexProgram(uint32_t pass, Dx9VertexProgram* program) {
    ASSERTMSG(pass < m_passCount, "pass < m_passCount");
    const uint32_t* p = Pass(pass);
    // An id of -1 makes Dx9ShaderCacheGetVertexShader generate the shader from the draw state
    // instead of using a stored one.
    program->vertexShaderId = -1;
    program->flags = p[2];
    program->texCoordCount = m_stageCount[pass] - 1;
    program->texCoordCodes = p + HEADER_WORDS;
}

}  // namespace

// The shader is returned even if no pass compiled, so IsReady has to be asked before a pass is
// applied; ApplyPass asserts that the pass exists.
Dx9Shader* Dx9ShaderStageCreate(Dx9Context* context, uint32_t materialId) {
    auto* shader = new Dx9ShaderStage(context, materialId);
    Dx9ShaderInstall(context, shader);
    shader->Load();
    return shader;
}
