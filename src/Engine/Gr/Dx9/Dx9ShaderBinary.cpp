// Binary materials: the technique of a "DX9S" chunk that suits the device's shader
// versions and the user's shader quality, its shaders registered in the shader cache and
// one record per pass; applying a pass sets its render, cull, stage and sampler states,
// its pixel shader and the fog colour. The chunk is downloaded content: it is validated
// before any read, and what a draw would otherwise stop on (unknown states, a vertex
// shader the device refuses) refuses the chunk at load, so the stage material draws.
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Engine/Gr/GrDev.h"

#include <bit>
#include <cstring>

namespace {

// Turns a material's binary chunk into pass records and replays them at draw time.
// Dx9ShaderBinaryCreate installs the object and calls Load, which validates the chunk, picks a
// technique, tests its shaders and builds each pass. From then on ApplyPass and VertexProgram work
// from the built records and do not parse the chunk. A refused chunk leaves the object without
// passes and not ready, which callers must check. The records hold shader cache ids, so the object
// has to be destroyed while the cache still exists. These enumerators index the words of such a
// record.
enum { WORD_CULL, WORD_PIXEL, WORD_VERTEX, WORD_FLAGS };

// Reads of validated chunk data by byte offset.
struct Data {
    const uint8_t* base = nullptr;
    // The bytes are copied because an offset into the chunk need not be aligned for a direct
    // 32-bit read.
    uint32_t At(int64_t offset) const {
        uint32_t v;
        std::memcpy(&v, base + offset, 4);
        return v;
    }
    // Offsets in the chunk are signed and relative to the field that holds them: a field at 0x1C
    // containing 0x24 points to 0x40. The 64-bit sum cannot wrap.
    int64_t Rel(int64_t offset) const { return offset + static_cast<int32_t>(At(offset)); }
    // The first argument is where the relative offset is stored, not where the words are. With a
    // count of 0 that field is not read at all.
    std::vector<uint32_t> Words(int64_t relField, uint32_t count) const {
        std::vector<uint32_t> out(count);
        if (count)
            std::memcpy(out.data(), base + Rel(relField), size_t{count} * 4);
        return out;
    }
};

// Gives 0 when the callback is absent, which Load treats as no anisotropic filtering.
int32_t Metric(Dx9Context* context, uint32_t metric) {
    int32_t value = 0;
    if (Dx9Callbacks().IGrDeviceGetMetric)
        Dx9Callbacks().IGrDeviceGetMetric(context->deviceIndex, metric, &value);
    return value;
}

// A pass as the draw reads it, beside its shader record.
struct PassData {
    std::vector<uint32_t> renderStates;  // {0, 0} when the pass has none
    std::vector<uint32_t> codes;
    uint32_t stageCount = 0;
    uint32_t passFlags = 0;
};

// Both pass vectors are indexed by pass number and have the same length. The technique id doubles
// as the ready flag and stays invalid until the chosen technique has passed its checks.
class Dx9ShaderBinary final : public Dx9Shader {
public:
    Dx9ShaderBinary(Dx9Context* context, uint32_t materialId) : Dx9Shader(context, materialId) {}
    ~Dx9ShaderBinary() override;
    bool ApplyPass(uint32_t pass, Dx9PassInfo* info) override;
    uint32_t PassCount() override { return static_cast<uint32_t>(m_passes.size()); }
    void VertexProgram(uint32_t pass, Dx9VertexProgram* program) override;
    bool IsReady() override { return m_technique != DDI_INVALID_ID; }
    void Load();

private:
    int32_t ChooseTechnique(uint32_t quality) const;
    bool ShadersFit(int64_t technique) const;
    void BuildPass(uint32_t index, int64_t pass, uint32_t anisotropy);

    // The base points into the core's chunk and is null again after a refusal.
    Data m_data;
    uint32_t m_flags = 0, m_layerCount = 0;
    const uint32_t* m_layerMap = nullptr;
    uint32_t m_technique = DDI_INVALID_ID;
    std::vector<DxShaderBinary> m_passes;
    std::vector<PassData> m_passData;
};

// Each early return leaves the object not ready and with no passes, on which Dx9ShaderGetOrCreate
// falls back to the stage material.
void Dx9ShaderBinary::Load() {
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (!cb.IGrMatGetBinaryChunk)
        return;
    uint32_t targets = 0;
    const auto* chunk = static_cast<const uint8_t*>(
        cb.IGrMatGetBinaryChunk(m_shaderId, FourCC("DX9S"), &m_flags, &targets, &m_layerCount, &m_layerMap));
    if (!chunk)
        return;
    uint32_t size;
    std::memcpy(&size, chunk + 4, 4);
    // The stored size leaves out the 8 header bytes, so 100 is validated as 108. A size for which
    // the sum would wrap is passed as 0.
    if (!Dx9ShaderDataValidate(chunk, size > UINT32_MAX - 8 ? 0 : size + 8)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Invalid shader data for %u.", m_shaderId);
        return;
    }
    m_data.base = chunk;
    const uint32_t quality = m_context->shaderQuality;
    // Quality 0 or a chunk without techniques chooses nothing. That is not an error, so it is not
    // logged.
    const int32_t chosen = quality && m_data.At(0x18) ? ChooseTechnique(quality) : -1;
    if (chosen < 0) {
        m_data.base = nullptr;
        return;
    }
    // The technique table holds relative offsets, each measured from its own entry, hence the
    // second Rel.
    const int64_t technique = m_data.Rel(m_data.Rel(0x1C) + 4 * int64_t{chosen});
    // The order matters: the technique's stage count and state numbers are checked first, and
    // ShadersFit runs only if they pass.
    if (!Dx9ShaderDataCheckTechnique(chunk, static_cast<uint32_t>(chosen), SHADER_MAX_STAGES, Dx9StateIsManaged) ||
        !ShadersFit(technique)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Invalid shader data for %u.", m_shaderId);
        m_data.base = nullptr;
        return;
    }
    m_technique = static_cast<uint32_t>(chosen);

    // Anisotropic filtering upgrades the samplers when the device backs it.
    uint32_t anisotropy = 0;
    if (Metric(m_context, GR_METRIC_TEX_FILTER_MODE) == 1) {
        const auto caps = static_cast<uint32_t>(Metric(m_context, GR_METRIC_CAPS));
        // The highest capability bit wins, so caps 0x6 gives 8. With none of the three bits,
        // samplers stay as authored.
        anisotropy = (caps & 0x8) ? 16 : (caps & 0x4) ? 8 : (caps & 0x2) ? 4 : 0;
    }
    const uint32_t passCount = m_data.At(technique + 0x10);
    // Both vectors get their full size before the loop because BuildPass holds references to their
    // elements.
    DxShaderBinarySetCount(&m_passes, passCount, passCount);
    m_passData.resize(passCount);
    for (uint32_t p = 0; p < passCount; ++p)
        BuildPass(p, m_data.Rel(m_data.Rel(technique + 0x14) + 4 * int64_t{p}), anisotropy);
    // Without this a technique with no passes would report itself ready and draw nothing.
    if (!passCount) {
        m_technique = DDI_INVALID_ID;
        m_data.base = nullptr;
        return;
    }
    if (cb.IGrIdMarkHeld)
        cb.IGrIdMarkHeld(m_context->deviceIndex, DDI_TYPE_MATERIAL, m_shaderId);
}

// Returns the first technique that suits both device and quality, else the last one the device can
// run, else -1. With h, m and l techniques all runnable, quality 2 picks m; with only h and m,
// quality 1 falls back to m.
int32_t Dx9ShaderBinary::ChooseTechnique(uint32_t quality) const {
    const uint32_t count = m_data.At(0x18);
    const int64_t table = m_data.Rel(0x1C);
    const uint32_t ps = m_context->adapterInfo.pixelShaderVersion & 0xFFFF;
    const uint32_t vs = m_context->adapterInfo.vertexShaderVersion & 0xFFFF;
    int32_t chosen = -1, fallback = -1;
    for (uint32_t t = 0; t < count && chosen < 0; ++t) {
        const int64_t technique = m_data.Rel(table + 4 * int64_t{t});
        // The low half is the pixel shader version and the high half the vertex shader version:
        // 0x03000200 needs 0x0200 and 0x0300.
        const uint32_t versions = m_data.At(technique + 24);
        if ((versions & 0xFFFF) > ps || (versions >> 16) > vs)
            continue;
        fallback = static_cast<int32_t>(t);
        const char first = static_cast<char>(m_data.base[m_data.Rel(technique + 8)]);
        // A name with another first letter needs 0, so it is logged but still accepted at any
        // quality.
        const uint32_t needed = first == 'h' ? 3 : first == 'm' ? 2 : first == 'l' ? 1 : 0;
        if (!needed)
            LogMsgAnsi(LOG_TYPE_ERROR, "Invalid shader technique name for %u.", m_shaderId);
        if (quality >= needed)
            chosen = static_cast<int32_t>(t);
    }
    return chosen >= 0 ? chosen : fallback;
}

// Every shader of the technique is of its kind and not empty, every binary vertex shader
// one the device creates, and no pass asks the generator for more than the two colour
// outputs a vertex shader has (a refused shader would stop the draw that needs it).
bool Dx9ShaderBinary::ShadersFit(int64_t technique) const {
    const uint32_t shaderCount = m_data.At(0x10);
    auto firstToken = [&](const DxShaderRecord& record) {
        uint32_t token;
        std::memcpy(&token, record.tokens, 4);
        return token;
    };
    for (uint32_t p = 0; p < m_data.At(technique + 0x10); ++p) {
        const int64_t pass = m_data.Rel(m_data.Rel(technique + 0x14) + 4 * int64_t{p});
        uint32_t colourOutputs = 0;
        // An invalid code is ruled out before its bits are looked at, so it does not count as a
        // colour output.
        for (uint32_t code : m_data.Words(pass + 0x24, m_data.At(pass + 0x20)))
            colourOutputs += code != DDI_INVALID_ID && (code & 0x20000);
        if (colourOutputs > 2)
            return false;
        const DxShaderRecord pixel = Dx9ShaderDataGetShader(m_data.base, m_data.At(pass + 0x18));
        // Direct3D shader code starts with a version token: 0xFFFF0200 is a pixel shader and
        // 0xFFFE0200 a vertex shader. Comparing with 0xFFFF0000 separates the two kinds.
        if (!pixel.tokenCount || firstToken(pixel) < 0xFFFF0000)
            return false;
        const uint32_t index = m_data.At(pass + 0x1C);
        // An index past the table means the pass has its vertex shader generated, so there is
        // nothing to test. BuildPass reads the index the same way.
        if (index >= shaderCount)
            continue;
        const DxShaderRecord record = Dx9ShaderDataGetShader(m_data.base, index);
        if (!record.tokenCount || firstToken(record) >= 0xFFFF0000)
            return false;
        std::vector<uint32_t> tokens(record.tokenCount);
        std::memcpy(tokens.data(), record.tokens, size_t{record.tokenCount} * 4);
        D3d9VertexShader* probe = nullptr;
        // Creating the shader is the test itself; the probe is released at once, and BuildPass
        // registers the tokens with the cache separately.
        if (D3dFailed(D3d9DeviceCreateVertexShader(m_context->device, tokens.data(), record.tokenCount, &probe)))
            return false;
        D3d9VertexShaderRelease(probe);
    }
    return true;
}

void Dx9ShaderBinary::BuildPass(uint32_t index, int64_t pass, uint32_t anisotropy) {
    DxShaderBinary& record = m_passes[index];
    PassData& data = m_passData[index];
    data.passFlags = m_data.At(pass + 0x30);
    // The material's flags come before the pass's own: material flag 0x8 with pass flag 0x1 gives
    // 2. With none set the mode is 1, no culling.
    record.words[WORD_CULL] = (m_flags & 0x4)            ? 3
                              : (m_flags & 0x8)          ? 2
                              : (m_flags & 0x10)         ? 1
                              : (data.passFlags & 0x1)   ? 3
                              : (data.passFlags & 0x2)   ? 2
                                                         : 1;
    record.words[WORD_FLAGS] = m_data.At(pass + 0x2C) | ((m_flags & 0x1000) ? 0x10 : 0);
    const uint32_t rsWords = m_data.At(pass + 0x08);
    // Dx9ApplyRenderStateBlock needs both mask words, so a pass without states gets two empty ones
    // and thereby resets to the defaults.
    data.renderStates = rsWords ? m_data.Words(pass + 0x0C, rsWords) : std::vector<uint32_t>{0, 0};
    const uint32_t codes = m_data.At(pass + 0x20);
    data.codes = m_data.Words(pass + 0x24, codes);
    // There is one entry per coordinate code, translated through the material's layer map while
    // loading so that a draw can use it directly.
    for (uint32_t entry : m_data.Words(pass + 0x28, codes))
        record.generation.push_back(DxShaderMapStageTexture(entry, m_layerCount, m_layerMap));

    const uint32_t shaderCount = m_data.At(0x10);
    const uint32_t pixel = m_data.At(pass + 0x18), vertex = m_data.At(pass + 0x1C);
    ASSERTMSG(pixel < shaderCount, "passData->pixelShader < m_data->shaderCount");
    Dx9ShaderCache* cache = m_context->shaderCache;
    // Each registration here is paired with a release in the destructor.
    record.words[WORD_PIXEL] = Dx9ShaderCacheAdd(cache, Dx9ShaderDataGetShader(m_data.base, pixel));
    record.words[WORD_VERTEX] =
        vertex < shaderCount ? Dx9ShaderCacheAdd(cache, Dx9ShaderDataGetShader(m_data.base, vertex)) : DDI_INVALID_ID;

    data.stageCount = m_data.At(pass + 0x10);
    const int64_t samplerTable = m_data.Rel(0x0C);
    const std::vector<uint32_t> samplers = m_data.Words(pass + 0x14, data.stageCount);
    for (uint32_t samplerIndex : samplers) {
        const int64_t sampler = m_data.Rel(samplerTable + 4 * int64_t{samplerIndex});
        record.textureSlots.push_back(m_data.At(sampler));
        const uint32_t words = m_data.At(sampler + 4);
        // A sampler without states still needs its mask word, as ApplyPass finds the next block by
        // counting the bits of this one.
        std::vector<uint32_t> block = words ? m_data.Words(sampler + 8, words) : std::vector<uint32_t>{0};
        uint32_t values[SHADER_SAMPLER_STATE_COUNT] = {};
        uint32_t mask = block[0];
        // Unpacks the values by state number: the block {0x60, 2, 1} puts 2 in state 5 and 1 in
        // state 6. Bits outside the managed states must have been refused before this point, or
        // the array would be overrun.
        for (uint32_t state = 0, at = 1; state < 32; ++state)
            if (mask >> state & 1)
                values[state] = block[at++];
        // A state the block does not name gives false, so it does not prevent the upgrade.
        auto sets = [&](uint32_t state, auto test) { return (mask >> state & 1) && test(values[state]); };
        // Each block on its own: what it sets to point filtering, no mips or stronger
        // anisotropy stays as authored.
        if (anisotropy && !sets(D3DSAMP_MINFILTER, [](uint32_t v) { return v == 1; }) &&
            !sets(D3DSAMP_MIPFILTER, [](uint32_t v) { return v <= 1; }) &&
            !sets(D3DSAMP_MAXANISOTROPY, [&](uint32_t v) { return v > anisotropy; })) {
            values[D3DSAMP_MINFILTER] = 3;
            values[D3DSAMP_MIPFILTER] = 2;
            values[D3DSAMP_MAXANISOTROPY] = anisotropy;
            // The bits must be added along with the values, or the new values would not be packed
            // below.
            mask |= (1u << D3DSAMP_MINFILTER) | (1u << D3DSAMP_MIPFILTER) | (1u << D3DSAMP_MAXANISOTROPY);
        }
        // Packs the block again in ascending state order, which WriteMask expects. A mask of 0x20
        // becomes 0x4E0 after the upgrade, making five words in all.
        record.samplerBlocks.push_back(mask);
        for (uint32_t state = 0; state < 32; ++state)
            if (mask >> state & 1)
                record.samplerBlocks.push_back(values[state]);
    }
}

// Releases what BuildPass registered, skipping passes with a generated vertex shader. The base
// destructor then empties the material's slot.
Dx9ShaderBinary::~Dx9ShaderBinary() {
    for (DxShaderBinary& record : m_passes) {
        Dx9ShaderCacheRelease(m_context->shaderCache, record.words[WORD_PIXEL]);
        if (record.words[WORD_VERTEX] != DDI_INVALID_ID)
            Dx9ShaderCacheRelease(m_context->shaderCache, record.words[WORD_VERTEX]);
    }
}

bool Dx9ShaderBinary::ApplyPass(uint32_t pass, Dx9PassInfo* info) {
    ASSERTMSG(m_data.base, "m_data");
    ASSERTMSG(m_technique != DDI_INVALID_ID, "m_technique != (unsigned)-1");
    if (pass >= m_passes.size())
        return false;
    const DxShaderBinary& record = m_passes[pass];
    const PassData& data = m_passData[pass];
    Dx9Context* context = m_context;
    // The pointers handed out lead into this object's vectors, so they are good only while the
    // material exists.
    info->stageCount = data.stageCount;
    info->stageLayers = record.textureSlots.data();
    info->texCoordCount = static_cast<uint32_t>(data.codes.size());
    info->texCoordCodes = data.codes.data();
    info->stageTextures = reinterpret_cast<const int32_t*>(record.generation.data());
    info->passFlags = data.passFlags;

    Dx9ApplyRenderStateBlock(context, static_cast<uint32_t>(data.renderStates.size()), data.renderStates.data());
    // Culling is set after the block because the block returns a left-out cull mode to its default
    // and would undo it.
    Dx9SetRenderState(context, D3DRS_CULLMODE, record.words[WORD_CULL]);
    static const uint32_t kProjected[] = {1u << D3DTSS_TEXTURETRANSFORMFLAGS, 256};
    static const uint32_t kEmpty[] = {0};
    for (uint32_t i = 0; i < data.stageCount; ++i) {
        // There can be fewer codes than stages, so the index is checked first. Code bit 0x100 asks
        // for a projected coordinate; other stages get the empty block, which clears a projection
        // left by an earlier pass.
        const bool projected = i < data.codes.size() && data.codes[i] != DDI_INVALID_ID && (data.codes[i] & 0x100);
        Dx9ApplyStageBlock(context, i, projected ? 2 : 1, projected ? kProjected : kEmpty);
    }
    const uint32_t* block = record.samplerBlocks.data();
    for (uint32_t i = 0; i < data.stageCount; ++i) {
        // The blocks lie end to end without lengths; a mask with two bits set means three words to
        // the next one.
        const uint32_t words = 1 + static_cast<uint32_t>(std::popcount(block[0]));
        Dx9ApplySamplerBlock(context, i, words, block);
        block += words;
    }
    // This also fills in the constant map of the pass info, so it is called even if the shader is
    // already bound.
    D3d9PixelShader* shader =
        Dx9ShaderCacheGetPixelShader(context->shaderCache, &info->constMap, &info->constPairs, record.words[WORD_PIXEL]);
    if (shader != context->currentPixelShader) {
        DX9_CHECK(D3d9DeviceSetPixelShader(context->device, shader));
        context->currentPixelShader = shader;
    }
    if (context->hazeEnabled) {
        // The first matching flag decides: black, mid grey or white, and otherwise the device's
        // haze colour. Without haze the fog colour is left as it is.
        const uint32_t fog = (data.passFlags & 0x80)    ? 0
                             : (data.passFlags & 0x100) ? 0xFF7F7F7F
                             : (data.passFlags & 0x200) ? 0xFFFFFFFF
                                                        : context->hazeColorArgb;
        Dx9SetFogColor(context, fog);
    }
    return true;
}

void Dx9ShaderBinary::VertexProgram(uint32_t pass, Dx9VertexProgram* program) {
    ASSERTMSG(pass < m_passes.size(), "passIndex < m_passes.Count()");
    ASSERTMSG(m_technique != DDI_INVALID_ID, "m_technique != (unsigned)-1");
    const uint32_t vertex = m_passes[pass].words[WORD_VERTEX];
    // The value -1 tells Dx9ShaderBindVertexProgram that no binary shader exists and one is to be
    // generated.
    program->vertexShaderId = vertex == DDI_INVALID_ID ? -1 : static_cast<int32_t>(vertex);
    program->flags = m_passes[pass].words[WORD_FLAGS];
    program->texCoordCount = static_cast<uint32_t>(m_passData[pass].codes.size());
    program->texCoordCodes = m_passData[pass].codes.data();
}

}  // namespace

Dx9Shader* Dx9ShaderBinaryCreate(Dx9Context* context, uint32_t materialId) {
    auto* shader = new Dx9ShaderBinary(context, materialId);
    // Installing comes before loading because the destructor asserts that the object is in its
    // slot, even when the load fails and the caller deletes it.
    Dx9ShaderInstall(context, shader);
    shader->Load();
    return shader;
}
