// Binary materials: a "DX9S" chunk's technique for the device's shader quality, its
// shaders registered with the program cache and one pass record per pass; applying a
// pass sets its render, cull and sampler states, the pixel shader and the fog colour.
// The chunk is downloaded content: nothing of it is read before it validated.
#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include <bit>
#include <cstring>

namespace {

// Loads a material's passes once and replays them at each draw. The constructor does the checking
// first: it validates the chunk, picks a technique by quality, tests what the draw relies on, and
// only then registers shaders and fills the pass records. ApplyPass combines those records with
// words it still reads from the chunk, so the chunk has to stay in place while the object lives. A
// failed load leaves the technique invalid and the pass list empty, which IsValid reports and
// callers must test first. The destructor gives back the shader registrations the constructor
// took.
constexpr uint32_t AMAT_DATA_CHUNK_TECHNIQUE = FourCC("TECH");
constexpr uint32_t AMAT_DATA_CHUNK_PASS = FourCC("PASS");
constexpr uint32_t SS_MINFILTER = 6, SS_MIPFILTER = 7, SS_MAXANISOTROPY = 10;
constexpr uint32_t RS_CULL = 22, RS_FOGCOLOR = 34;

// Reads of validated chunk data by byte offset.
struct Data {
    // Borrowed pointer to the chunk's first byte, null until the validation has passed.
    const uint8_t* base;
    // Copies the bytes out, so the offset need not be aligned. There is no range check here;
    // offsets have to come from validated data.
    uint32_t At(int64_t offset) const {
        uint32_t v;
        memcpy(&v, base + offset, 4);
        return v;
    }
    // Links are signed and relative to the word that holds them: a word at 0x1C containing 0x40
    // leads to 0x5C.
    int64_t Rel(int64_t offset) const { return offset + static_cast<int32_t>(At(offset)); }
    // Packs the tag with its first byte highest, whatever the host's byte order, so the bytes T,
    // E, C, H give 0x54454348. At() would give the reverse on a little-endian host and fail the
    // tag comparisons.
    uint32_t Id(int64_t offset) const {
        return uint32_t{base[offset]} << 24 | uint32_t{base[offset + 1]} << 16 | uint32_t{base[offset + 2]} << 8 |
               base[offset + 3];
    }
};

// The pass record words 0 to 3 and its arrays (texture slots, mapped generation words,
// sampler blocks each {mask, values}).
enum { WORD_CULL, WORD_PIXEL, WORD_VERTEX, WORD_FLAGS };

class GlShaderBinary final : public GlShader {
public:
    GlShaderBinary(GlContext* context, uint32_t materialId);
    ~GlShaderBinary() override;
    int ApplyPass(uint32_t pass, GlPassInfo* out) override;
    uint32_t GetPassCount() const override { return static_cast<uint32_t>(m_passes.size()); }
    void GetPassPixelShader(uint32_t pass, uint32_t* pixelShaderId, uint32_t* textureCount) const override;
    void GetPassVertexShader(uint32_t pass, uint32_t* vertexShaderId, uint32_t* vertexFlags, uint32_t* texGenCount,
                             const uint32_t** texGen) const override;
    bool IsValid() const override { return m_technique != DDI_INVALID_ID; }

private:
    int64_t PassOffset(uint32_t pass) const;
    bool UsableTechnique(int64_t technique) const;
    uint32_t SamplerCount(int64_t pass) const { return m_data.At(pass + 0x10); }

    Data m_data{};
    bool m_hasData = false;
    uint32_t m_flags = 0;
    // One bit per texture slot, not per sampler; ApplyPass translates it to sampler positions.
    uint32_t m_textureMask = 0;
    uint32_t m_genValueCount = 0;
    const uint32_t* m_genValues = nullptr;
    // Index into the chunk's technique table. PassOffset depends on it, so it has to be set before
    // any pass is looked up.
    uint32_t m_technique = DDI_INVALID_ID;
    std::vector<DxShaderBinary> m_passes;
    // ApplyPass and GetPassVertexShader hand out pointers into these vectors, so they must not
    // change after construction.
    std::vector<std::vector<uint32_t>> m_texGen;  // each pass's own generation words, copied aligned
};

// The value starts as the fallback, which is therefore the result when the callback is absent.
int32_t Metric(GlContext* context, uint32_t metric, int32_t fallback) {
    int32_t value = fallback;
    const GrDdiCallbacks& cb = GlCallbacks();
    if (cb.IGrDeviceGetMetric)
        cb.IGrDeviceGetMetric(context->deviceIndex, metric, &value);
    return value;
}

// Each early return leaves m_technique invalid and m_passes empty, so the destructor has nothing
// to release.
GlShaderBinary::GlShaderBinary(GlContext* context, uint32_t materialId) : GlShader(context, materialId) {
    const GrDdiCallbacks& cb = GlCallbacks();
    if (!cb.IGrMatGetBinaryChunk)
        return;
    const auto* chunk = static_cast<const uint8_t*>(cb.IGrMatGetBinaryChunk(
        materialId, FourCC("DX9S"), &m_flags, &m_textureMask, &m_genValueCount, &m_genValues));
    if (!chunk)
        return;
    uint32_t size;
    memcpy(&size, chunk + 4, 4);
    // The size word leaves out the 8 bytes in front of the data, hence the addition. A size above
    // UINT32_MAX - 8 would wrap to a small number, so zero is passed instead.
    if (!Dx9ShaderDataValidate(chunk, size > UINT32_MAX - 8 ? 0 : size + 8)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Invalid shader data for %u.", materialId);
        return;
    }
    m_data.base = chunk;
    m_hasData = true;

    uint32_t techniques = m_data.At(0x18);
    // Quality 0 selects no technique at all and the material stays invalid.
    if (context->shaderQuality != 0 && techniques) {
        int64_t table = m_data.Rel(0x1C);
        std::vector<const char*> names;
        // Two links are followed per name: the table entry leads to the technique, and the
        // technique's word at 0x08 leads to its name.
        for (uint32_t t = 0; t < techniques; ++t)
            names.push_back(reinterpret_cast<const char*>(chunk + m_data.Rel(m_data.Rel(table + 4 * t) + 0x08)));
        m_technique = static_cast<uint32_t>(
            GlShaderChooseTechnique(context->shaderQuality, techniques, names.data(), materialId));
    }
    if (m_technique == DDI_INVALID_ID)
        return;
    int64_t technique = m_data.Rel(m_data.Rel(0x1C) + 4 * m_technique);
    ASSERTMSG(m_data.Id(technique) == AMAT_DATA_CHUNK_TECHNIQUE, "technique->id == AMAT_DATA_CHUNK_TECHNIQUE");
    uint32_t passCount = m_data.At(technique + 0x10);
    uint32_t shaderCount = m_data.At(0x10);
    int64_t samplerTable = m_data.Rel(0x0C);
    // Has to come before the pass loop: a technique refused here has registered no shader yet, so
    // nothing needs undoing.
    if (!UsableTechnique(technique)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Invalid shader data for %u.", materialId);
        m_technique = DDI_INVALID_ID;
        return;
    }
    m_texGen.resize(passCount);

    // Anisotropic upgrade of the samplers (filter mode metric 1 with the caps to back it).
    uint32_t anisotropy = 0;
    if (Metric(context, GR_METRIC_TEX_FILTER_MODE, 0) == 1) {
        auto caps = static_cast<uint32_t>(Metric(context, GR_METRIC_CAPS, 0));
        // The highest level the caps allow wins: caps 0x114 give 16, 0x14 give 8, 0x4 give 4, and
        // zero means no upgrade.
        anisotropy = (caps & 0x100) ? 16 : (caps & 0x10) ? 8 : (caps & 0x4) ? 4 : 0;
    }

    DxShaderBinarySetCount(&m_passes, passCount, passCount);
    for (uint32_t p = 0; p < passCount; ++p) {
        int64_t pass = PassOffset(p);
        ASSERTMSG(m_data.Id(pass) == AMAT_DATA_CHUNK_PASS, "passData->id == AMAT_DATA_CHUNK_PASS");
        DxShaderBinary& record = m_passes[p];
        uint32_t passFlags = m_data.At(pass + 0x30);
        // The material's flags override the pass's own, and within each group the first match
        // counts. Material flags 0x8 with pass flags 1 give 2, not 3; with no flag set the result
        // is 1.
        uint32_t cull = (m_flags & 0x4) ? 3 : (m_flags & 0x8) ? 2 : (m_flags & 0x10) ? 1
                        : (passFlags & 1)  ? 3
                        : (passFlags & 2)  ? 2
                                           : 1;
        record.words[WORD_CULL] = cull;
        record.words[WORD_FLAGS] = m_data.At(pass + 0x2C) | ((m_flags & 0x1000) ? 0x10 : 0);

        uint32_t samplers = SamplerCount(pass);
        // The link is followed only when the pass has samplers, because the word means nothing
        // otherwise.
        int64_t samplerIndices = samplers ? m_data.Rel(pass + 0x14) : 0;
        for (uint32_t s = 0; s < samplers; ++s) {
            // A pass names its samplers by index into the chunk's shared sampler table. The first
            // word of a sampler is its texture slot.
            int64_t sampler = m_data.Rel(samplerTable + 4 * m_data.At(samplerIndices + 4 * s));
            record.textureSlots.push_back(m_data.At(sampler));
        }
        uint32_t genCount = m_data.At(pass + 0x20);
        if (genCount) {
            int64_t words = m_data.Rel(pass + 0x24), maps = m_data.Rel(pass + 0x28);
            for (uint32_t g = 0; g < genCount; ++g) {
                // Both forms are kept side by side: the raw word for the projection test and the
                // vertex shader, the mapped one for the pass info.
                m_texGen[p].push_back(m_data.At(words + 4 * g));
                record.generation.push_back(GlShaderMapTexGen(m_data.At(maps + 4 * g), m_genValueCount, m_genValues));
            }
        }
        uint32_t pixel = m_data.At(pass + 0x18), vertex = m_data.At(pass + 0x1C);
        ASSERTMSG(pixel < shaderCount, "passData->pixelShader < m_data->shaderCount");
        record.words[WORD_PIXEL] = GlShaderCacheRegisterShader(context->shaderCache, Dx9ShaderDataGetShader(chunk, pixel));
        // A pixel shader is required but a vertex shader is optional: an index outside the chunk's
        // shaders becomes DDI_INVALID_ID, which the program cache answers with a generated
        // program.
        record.words[WORD_VERTEX] = vertex < shaderCount
                                        ? GlShaderCacheRegisterShader(context->shaderCache,
                                                                      Dx9ShaderDataGetShader(chunk, vertex))
                                        : DDI_INVALID_ID;

        // Starts afresh for each pass. The first sampler that does not qualify clears it, so the
        // samplers after it in the pass keep their own values.
        bool upgrading = anisotropy != 0;
        for (uint32_t s = 0; s < samplers; ++s) {
            int64_t sampler = m_data.Rel(samplerTable + 4 * m_data.At(samplerIndices + 4 * s));
            uint32_t values[SHADER_SAMPLER_STATE_COUNT] = {};
            uint32_t mask = 0;
            if (uint32_t words = m_data.At(sampler + 4)) {
                int64_t block = m_data.Rel(sampler + 8);
                uint32_t blockMask = m_data.At(block);
                uint32_t at = 1;
                // Expands the packed block: one value follows the mask for each set bit, lowest
                // state first. With mask 0x60, word 1 belongs to state 5 and word 2 to state 6.
                for (uint32_t state = 0; state < 32 && at < words; ++state) {
                    if (!(blockMask & (1u << state)))
                        continue;
                    values[state] = m_data.At(block + 4 * at++);
                    mask |= 1u << state;
                }
            }
            if (upgrading) {
                // States the block leaves out count with their defaults, so a sampler without any
                // block can qualify too.
                auto value = [&](uint32_t state) { return (mask & (1u << state)) ? values[state] : GlSamplerGetDefault(state); };
                uint32_t mip = value(SS_MIPFILTER);
                // A sampler that already asks for more anisotropy than the device level is left
                // alone, so the upgrade does not lower it.
                if (value(SS_MINFILTER) != 1 && mip != 0 && mip != 1 && value(SS_MAXANISOTROPY) <= anisotropy) {
                    values[SS_MINFILTER] = 3;
                    values[SS_MIPFILTER] = 2;
                    values[SS_MAXANISOTROPY] = anisotropy;
                    mask |= (1u << SS_MINFILTER) | (1u << SS_MIPFILTER) | (1u << SS_MAXANISOTROPY);
                } else {
                    upgrading = false;
                }
            }
            // Packs the values again in the chunk's form, now with the upgraded states. A sampler
            // with no block of its own, upgraded to 16, stores 0x4C0, 3, 2, 16.
            record.samplerBlocks.push_back(mask);
            for (uint32_t state = 0; state < 32; ++state)
                if (mask & (1u << state))
                    record.samplerBlocks.push_back(values[state]);
        }
    }
    if (passCount && cb.IGrIdMarkHeld)
        cb.IGrIdMarkHeld(context->deviceIndex, DDI_TYPE_MATERIAL, materialId);
    // A technique without passes has nothing to draw and counts as a failed load.
    if (!passCount)
        m_technique = DDI_INVALID_ID;
}

// Releases one pixel registration per pass, and a vertex one where the pass has it, mirroring the
// constructor. The context's shader cache must still exist at this point.
GlShaderBinary::~GlShaderBinary() {
    for (DxShaderBinary& record : m_passes) {
        GlShaderCacheReleaseShader(m_context->shaderCache, record.words[WORD_PIXEL]);
        if (record.words[WORD_VERTEX] != DDI_INVALID_ID)
            GlShaderCacheReleaseShader(m_context->shaderCache, record.words[WORD_VERTEX]);
    }
    DxShaderBinarySetCount(&m_passes, 0, 0);
}

// What the validation leaves open but the draw relies on: the record ids, state blocks
// whose counts match their masks and name only states this back end maps, at most
// SHADER_MAX_STAGES samplers a pass.
bool GlShaderBinary::UsableTechnique(int64_t technique) const {
    if (m_data.Id(technique) != AMAT_DATA_CHUNK_TECHNIQUE)
        return false;
    int64_t samplerTable = m_data.Rel(0x0C);
    uint32_t passCount = m_data.At(technique + 0x10);
    int64_t passTable = m_data.Rel(technique + 0x14);
    for (uint32_t p = 0; p < passCount; ++p) {
        int64_t pass = m_data.Rel(passTable + 4 * p);
        if (m_data.Id(pass) != AMAT_DATA_CHUNK_PASS)
            return false;
        // The render state block opens with a 64-bit mask in two words, then one value per set
        // bit. States 22 and 34 make the mask words 0x00400000 and 0x4, so the count must be 4.
        // Zero words means no block.
        if (uint32_t words = m_data.At(pass + 0x08)) {
            int64_t list = m_data.Rel(pass + 0x0C);
            if (words < 2)
                return false;
            uint64_t mask = uint64_t{m_data.At(list)} | uint64_t{m_data.At(list + 4)} << 32;
            if (words != 2 + static_cast<uint32_t>(std::popcount(mask)))
                return false;
            for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state)
                if ((mask & (uint64_t{1} << state)) && !GlRsIsHandled(state))
                    return false;
        }
        uint32_t samplers = SamplerCount(pass);
        if (samplers > SHADER_MAX_STAGES)
            return false;
        int64_t indices = samplers ? m_data.Rel(pass + 0x14) : 0;
        for (uint32_t s = 0; s < samplers; ++s) {
            int64_t sampler = m_data.Rel(samplerTable + 4 * m_data.At(indices + 4 * s));
            // ApplyPass and the constructor walk sampler blocks by their masks, so a count that
            // disagrees with its mask would make them misread the values.
            if (uint32_t words = m_data.At(sampler + 4);
                words && words != 1 + static_cast<uint32_t>(std::popcount(m_data.At(m_data.Rel(sampler + 8)))))
                return false;
        }
    }
    return true;
}

// Follows the links from the technique table to the pass on each call and checks no range; the
// caller supplies a pass below the technique's pass count.
int64_t GlShaderBinary::PassOffset(uint32_t pass) const {
    int64_t technique = m_data.Rel(m_data.Rel(0x1C) + 4 * m_technique);
    return m_data.Rel(m_data.Rel(technique + 0x14) + 4 * pass);
}

// Returns 0 for a pass out of range, with neither the output nor any state touched, and 1
// otherwise. The arrays placed in the output belong to this object and last as long as it does.
int GlShaderBinary::ApplyPass(uint32_t pass, GlPassInfo* out) {
    ASSERTMSG(m_hasData, "m_data");
    ASSERTMSG(m_technique != DDI_INVALID_ID, "m_technique != (unsigned)-1");
    if (pass >= m_passes.size())
        return 0;
    const DxShaderBinary& record = m_passes[pass];
    int64_t data = PassOffset(pass);
    uint32_t passFlags = m_data.At(data + 0x30);
    out->textureCount = SamplerCount(data);
    out->textureSlots = record.textureSlots.data();
    out->texGenCount = static_cast<uint32_t>(m_texGen[pass].size());
    out->texGen = m_texGen[pass].data();
    out->mappedTexGen = record.generation.data();
    out->passFlags = passFlags;

    // Render states, then the cull mode, then each sampler's block.
    if (uint32_t words = m_data.At(data + 0x08)) {
        // The copy gives the block aligned words, which the raw chunk bytes do not promise.
        std::vector<uint32_t> states(words);
        memcpy(states.data(), m_data.base + m_data.Rel(data + 0x0C), size_t{words} * 4);
        // Only the states this back end maps; the block keeps its own form otherwise.
        GlRsApplyBlock(m_context, words, states.data());
    } else {
        // A pass without states still applies a block, made of the two empty mask words.
        const uint32_t none[2] = {0, 0};
        GlRsApplyBlock(m_context, 2, none);
    }
    // Must follow the block, so that the cull mode worked out at load replaces one the block may
    // carry.
    GlRsSet(m_context, RS_CULL, record.words[WORD_CULL]);
    const uint32_t* block = record.samplerBlocks.data();
    for (uint32_t s = 0; s < out->textureCount && s < GL_SAMPLERS; ++s) {
        // The blocks lie back to back without an index, so each mask's bit count gives the step to
        // the next: mask 0x4C0 has three bits and takes 4 words.
        uint32_t count = 1 + static_cast<uint32_t>(std::popcount(block[0]));
        GlSamplerApplyBlock(m_context, s, count, block);
        block += count;
    }

    uint32_t flipMask = 0, projectionMask = 0;
    for (uint32_t n = 0; n < out->textureCount && n < 32; ++n) {
        uint32_t slot = record.textureSlots[n];
        // Turns slot bits into sampler bits: with slots 3 and 5 and a texture mask of 0x20, the
        // second sampler matches and the flip mask is 0x2. The range test keeps the shift below
        // 32.
        if (slot != DDI_INVALID_ID && slot < 32 && (m_textureMask & (1u << slot)))
            flipMask |= 1u << n;
    }
    for (uint32_t n = 0; n < out->texGenCount; ++n) {
        uint32_t word = m_texGen[pass][n];
        // The invalid id has all its bits set and would pass the 0x100 test, so it is excluded
        // first.
        if (word != DDI_INVALID_ID && (word & 0x100))
            projectionMask |= 1u << n;
    }
    const GlShaderBinding* binding =
        GlShaderCacheGetPixelShader(m_context->shaderCache, record.words[WORD_PIXEL], flipMask, projectionMask);
    m_context->drawSelected.fragmentShader = binding->shader;
    out->binding = binding;

    if (m_context->fogEnabled) {
        // The first matching flag decides, so 0x180 gives 0. Without any of the three the
        // context's own colour is used, which also replaces a colour left by an earlier pass.
        uint32_t fog = (passFlags & 0x80)    ? 0
                       : (passFlags & 0x100) ? 0xFF7F7F7F
                       : (passFlags & 0x200) ? 0xFFFFFFFF
                                             : m_context->fogColorRaw;
        GlRsSet(m_context, RS_FOGCOLOR, fog);
    }
    return 1;
}

void GlShaderBinary::GetPassPixelShader(uint32_t pass, uint32_t* pixelShaderId, uint32_t* textureCount) const {
    ASSERTMSG(pass < m_passes.size(), "passIndex < m_passes.Count()");
    *pixelShaderId = m_passes[pass].words[WORD_PIXEL];
    *textureCount = SamplerCount(PassOffset(pass));
}

void GlShaderBinary::GetPassVertexShader(uint32_t pass, uint32_t* vertexShaderId, uint32_t* vertexFlags,
                                         uint32_t* texGenCount, const uint32_t** texGen) const {
    ASSERTMSG(pass < m_passes.size(), "passIndex < m_passes.Count()");
    *vertexShaderId = m_passes[pass].words[WORD_VERTEX];
    *vertexFlags = m_passes[pass].words[WORD_FLAGS];
    *texGenCount = static_cast<uint32_t>(m_texGen[pass].size());
    *texGen = m_texGen[pass].data();
}

}  // namespace

// Takes the first technique whose initial letter the quality allows, so the order of the names
// matters. With quality 2 and names starting h, m, l, the first is passed over and index 1
// returned. An empty list gives -1, which the constructor stores as the invalid id.
int32_t GlShaderChooseTechnique(uint32_t quality, uint32_t count, const char* const* names, uint32_t materialId) {
    if (!count)
        return -1;
    for (uint32_t t = 0; t < count; ++t) {
        char first = names[t][0];
        if (first == 'h') {
            if (quality >= 3)
                return static_cast<int32_t>(t);
        } else if (first == 'm') {
            if (quality >= 2)
                return static_cast<int32_t>(t);
        } else if (first == 'l') {
            if (quality >= 1)
                return static_cast<int32_t>(t);
        } else {
            // An unknown initial is logged, yet the technique is still used and the search ends.
            LogMsgAnsi(LOG_TYPE_ERROR, "Invalid shader technique name for %u.", materialId);
            return static_cast<int32_t>(t);
        }
    }
    // Nothing fitted the quality, so the last one serves: quality 1 with only h and m names gives
    // index 1.
    return static_cast<int32_t>(count - 1);
}

// The low byte picks the material's value and bit 0x100 is carried over: word 0x102 with values[2]
// equal to 7 gives 0x107. An index past the values gives the invalid id, so a null array with
// count zero is not read.
uint32_t GlShaderMapTexGen(uint32_t mapWord, uint32_t valueCount, const uint32_t* values) {
    if (mapWord == DDI_INVALID_ID)
        return DDI_INVALID_ID;
    uint32_t index = mapWord & 0xFF;
    if (index >= valueCount)
        return DDI_INVALID_ID;
    return values[index] | (mapWord & 0x100);
}

// The object is returned even when loading failed; the caller owns it and has to ask IsValid.
GlShader* GlShaderBinaryCreate(GlContext* context, uint32_t materialId) {
    return new GlShaderBinary(context, materialId);
}
