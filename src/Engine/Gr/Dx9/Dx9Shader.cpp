// The state cache, the material shader objects' registry, user constants and lights.
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Int.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// Keeps the context's picture of what the Direct3D device holds and sends only what differs from
// it. A clear dirty bit says the device has a state's default; a set bit says the value array has
// what was last written, so bits, values and device calls must change together. Single setters
// change one state, while a block replaces a whole set and returns left-out states to their
// defaults. Dx9StateReset brings device and cache into agreement and creates the shader cache, so
// it comes before any draw. The registry holds one shader object per material id, and those
// objects apply their passes through these functions.
constexpr uint32_t NODEF = SHADER_STATE_NODEF;

// An entry left at NODEF is a state the cache does not manage: it has no default to return to, and
// Dx9RenderStateDefault asserts on it. The numbers are Direct3D 9 enumeration values, such as
// blend factors one and zero, which write the source colour unchanged.
constexpr std::array<uint32_t, SHADER_RS_COUNT> MakeRenderDefaults() {
    std::array<uint32_t, SHADER_RS_COUNT> d{};
    d.fill(NODEF);
    d[D3DRS_FILLMODE] = 3;
    d[D3DRS_ALPHATESTENABLE] = 0;
    d[D3DRS_SRCBLEND] = 2;
    d[D3DRS_DESTBLEND] = 1;
    d[D3DRS_CULLMODE] = 3;
    d[D3DRS_ALPHAREF] = 0;
    d[D3DRS_ALPHAFUNC] = 8;
    d[D3DRS_ALPHABLENDENABLE] = 0;
    d[D3DRS_FOGCOLOR] = 0;
    d[D3DRS_STENCILPASS] = 1;
    d[D3DRS_STENCILFUNC] = 8;
    return d;
}
constexpr auto RENDER_DEFAULTS = MakeRenderDefaults();

// A sampler block that leaves its filters out gets these values: point filtering and no mips.
constexpr std::array<uint32_t, SHADER_SAMPLER_STATE_COUNT> MakeSamplerDefaults() {
    std::array<uint32_t, SHADER_SAMPLER_STATE_COUNT> d{};
    d.fill(NODEF);
    d[D3DSAMP_ADDRESSU] = 1;
    d[D3DSAMP_ADDRESSV] = 1;
    d[D3DSAMP_MAGFILTER] = 1;
    d[D3DSAMP_MINFILTER] = 1;
    d[D3DSAMP_MIPFILTER] = 0;
    d[D3DSAMP_MIPMAPLODBIAS] = 0;
    d[D3DSAMP_MAXANISOTROPY] = 1;
    return d;
}
constexpr auto SAMPLER_DEFAULTS = MakeSamplerDefaults();

// Column 0 for stage 0, column 1 for the others (whose coordinate index is their number).
constexpr std::array<std::array<uint32_t, SHADER_TSS_COUNT>, 2> MakeStageDefaults() {
    std::array<std::array<uint32_t, SHADER_TSS_COUNT>, 2> d{};
    for (auto& column : d)
        column.fill(NODEF);
    // Stage 0 modulates by default and the later stages are disabled, so a block has to switch a
    // later stage on by naming its operations.
    d[0][D3DTSS_COLOROP] = 4;
    d[1][D3DTSS_COLOROP] = 1;
    d[0][D3DTSS_ALPHAOP] = 2;
    d[1][D3DTSS_ALPHAOP] = 1;
    for (auto& column : d) {
        column[D3DTSS_COLORARG1] = 2;
        column[D3DTSS_COLORARG2] = 1;
        column[D3DTSS_ALPHAARG1] = 2;
        column[D3DTSS_ALPHAARG2] = 1;
        column[D3DTSS_BUMPENVMAT00] = column[D3DTSS_BUMPENVMAT01] = 0;
        column[D3DTSS_BUMPENVMAT10] = column[D3DTSS_BUMPENVMAT11] = 0;
        // For stages above 0 this only marks the state as managed; Dx9StageStateDefault returns
        // the stage number in its place.
        column[D3DTSS_TEXCOORDINDEX] = 0;
        column[D3DTSS_TEXTURETRANSFORMFLAGS] = 0;
    }
    return d;
}
constexpr auto STAGE_DEFAULTS = MakeStageDefaults();

// The id is the constant's position in the lists below, not in the sorted table, and it indexes
// builtinConstRegs.
struct BuiltinConstant {
    const char* name;
    uint32_t id;
};

// Sorted by name (C string order) for the binary search.
constexpr auto BUILTIN_CONSTANTS = [] {
    // Ids follow the order of these lists: 0 to 6 here, 7 to 46 for the five groups of eight, 47
    // to 53 for the tail. Reordering a name changes its id.
    constexpr const char* fixed[] = {"grProjection",     "grView",       "grViewProj", "grWorld",
                                     "grWorldView",      "grWorldViewProj", "grLightAmbient"};
    constexpr const char* diffuse[] = {"grLightDirDiffuse0", "grLightDirDiffuse1", "grLightDirDiffuse2",
                                       "grLightDirDiffuse3", "grLightDirDiffuse4", "grLightDirDiffuse5",
                                       "grLightDirDiffuse6", "grLightDirDiffuse7"};
    constexpr const char* dir[] = {"grLightDirDir0", "grLightDirDir1", "grLightDirDir2", "grLightDirDir3",
                                   "grLightDirDir4", "grLightDirDir5", "grLightDirDir6", "grLightDirDir7"};
    constexpr const char* ptDiffuse[] = {"grLightPtDiffuse0", "grLightPtDiffuse1", "grLightPtDiffuse2",
                                         "grLightPtDiffuse3", "grLightPtDiffuse4", "grLightPtDiffuse5",
                                         "grLightPtDiffuse6", "grLightPtDiffuse7"};
    constexpr const char* ptPos[] = {"grLightPtPos0", "grLightPtPos1", "grLightPtPos2", "grLightPtPos3",
                                     "grLightPtPos4", "grLightPtPos5", "grLightPtPos6", "grLightPtPos7"};
    constexpr const char* texTrans[] = {"grTexTrans0", "grTexTrans1", "grTexTrans2", "grTexTrans3",
                                        "grTexTrans4", "grTexTrans5", "grTexTrans6", "grTexTrans7"};
    constexpr const char* tail[] = {"grCameraPosition", "grModelColor", "grTime",  "grHazeColor",
                                    "grHazeHeight",     "grHazeParams", "grBones"};
    // The size has to equal SHADER_CONST_USER, because an id below that is taken as built-in and
    // the first user constant follows directly.
    std::array<BuiltinConstant, 54> table{};
    uint32_t id = 0;
    for (const char* n : fixed)
        table[id] = {n, id}, ++id;
    for (const char* const* group : {diffuse, dir, ptDiffuse, ptPos, texTrans}) {
        for (uint32_t i = 0; i < 8; ++i)
            table[id] = {group[i], id}, ++id;
    }
    for (const char* n : tail)
        table[id] = {n, id}, ++id;
    // Sorting comes after the ids are given out, so each name carries its id along. The order must
    // agree with the strcmp used by Dx9ConstantIdByName.
    std::sort(table.begin(), table.end(), [](const BuiltinConstant& a, const BuiltinConstant& b) {
        return std::string_view(a.name) < std::string_view(b.name);
    });
    return table;
}();
static_assert(BUILTIN_CONSTANTS[0].id == 53);  // "grBones" sorts first

// The two halves of applying a block's mask word: the states of the dirty mask that the
// new mask leaves out go back to their defaults, lowest first; then the block's states are
// written where the cache does not already hold their value (all resets come first).
template <class Reset>
void ResetLeftOut(uint32_t dirty, uint32_t mask, uint32_t base, Reset reset) {
    // Clearing the lowest set bit each round visits the states in ascending order. Dirty 1101 and
    // mask 0100 leave 1001, so base + 0 and base + 3 are reset.
    for (uint32_t left = dirty & ~mask; left; left &= left - 1)
        reset(base + static_cast<uint32_t>(std::countr_zero(left)));
}

// The value pointer is a reference and advances by one word per mask bit, so a second call for the
// next mask word carries on where the first stopped, and the caller can check that the block was
// used up.
template <class Write>
void WriteMask(uint32_t dirty, uint32_t* values, uint32_t mask, uint32_t base, const uint32_t*& value, Write write) {
    for (uint32_t bits = mask; bits; bits &= bits - 1) {
        const uint32_t bit = static_cast<uint32_t>(std::countr_zero(bits));
        const uint32_t v = *value++;
        // With the dirty bit clear, values[bit] may be stale, so it is compared only when the bit
        // is set. A state coming from its default is therefore written even if the new value
        // equals that default.
        if (!((dirty >> bit) & 1) || values[bit] != v)
            write(base + bit, v);
        values[bit] = v;
    }
}

}  // namespace

// Bounds are tested before the table is indexed, so an out-of-range state number from a chunk is
// answered with false. Loading a binary material uses this as its test for acceptable states.
bool Dx9StateIsManaged(uint32_t kind, uint32_t state) {
    if (kind == 0)
        return state < SHADER_RS_COUNT && RENDER_DEFAULTS[state] != NODEF;
    return state < SHADER_SAMPLER_STATE_COUNT && SAMPLER_DEFAULTS[state] != NODEF;
}

uint32_t Dx9RenderStateDefault(uint32_t state) {
    ASSERTMSG(state < SHADER_RS_COUNT, "index < SHADER_RS_COUNT");
    const uint32_t result = RENDER_DEFAULTS[state];
    // The index is logged first because the assertion text does not say which state was asked for.
    if (result == NODEF)
        LogMsgAnsi(LOG_TYPE_ERROR, "index %u", state);
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

uint32_t Dx9SamplerStateDefault(uint32_t state) {
    ASSERTMSG(state < SHADER_SAMPLER_STATE_COUNT, "index < SHADER_SAMPLER_STATE_COUNT");
    const uint32_t result = SAMPLER_DEFAULTS[state];
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

// Column 0 serves stage 0 and column 1 the rest, except for the coordinate index, whose default is
// the stage itself: stage 3 gives 3.
uint32_t Dx9StageStateDefault(uint32_t stage, uint32_t state) {
    ASSERTMSG(state < SHADER_TSS_COUNT, "index < SHADER_TSS_COUNT");
    const uint32_t result = STAGE_DEFAULTS[stage ? 1 : 0][state];
    ASSERTMSG(result != NODEF, "result != NODEF");
    return state == D3DTSS_TEXCOORDINDEX ? stage : result;
}

void Dx9SetRenderState(Dx9Context* context, uint32_t state, uint32_t value) {
    // State 56, for example, is bit 24 of word 1.
    const uint32_t word = state / 32, bit = 1u << (state % 32);
    const uint32_t def = Dx9RenderStateDefault(state);
    const uint32_t current = (context->rsDirty[word] & bit) ? context->rsValue[state] : def;
    if (value == current)
        return;
    DX9_CHECK(D3d9DeviceSetRenderState(context->device, state, value));
    // Returning to the default clears the bit and leaves rsValue stale, which is harmless here
    // because a clear bit makes the comparison use the default.
    if (value == def) {
        context->rsDirty[word] &= ~bit;
    } else {
        context->rsDirty[word] |= bit;
        context->rsValue[state] = value;
    }
}

void Dx9SetStageState(Dx9Context* context, uint32_t stage, uint32_t state, uint32_t value) {
    // The cached arrays end at SHADER_MAX_STAGES, although the device may have more stages. Each
    // stage has one dirty word, so state numbers must stay below 32.
    ASSERTMSG(stage < SHADER_MAX_STAGES, "stage < SHADER_MAX_STAGES");
    const uint32_t bit = 1u << state;
    const uint32_t def = Dx9StageStateDefault(stage, state);
    const uint32_t current = (context->tssDirty[stage] & bit) ? context->tssValue[stage][state] : def;
    if (value == current)
        return;
    DX9_CHECK(D3d9DeviceSetTextureStageState(context->device, stage, state, value));
    if (value == def) {
        context->tssDirty[stage] &= ~bit;
    } else {
        context->tssDirty[stage] |= bit;
        context->tssValue[stage][state] = value;
    }
}

namespace {

// Whether registers [reg, reg + count) of a shadow differ from values, and the shadow
// updated; registers at limit and beyond are not shadowed and always differ.
bool ShadowConstants(float (*shadow)[4], uint32_t limit, uint32_t reg, const float* values, uint32_t count) {
    // A range that reaches past the shadow counts as different from the start. With a limit of 53,
    // registers 50 to 53 (reg 50, count 4) end at 54 and are always sent.
    bool differs = reg + count > limit;
    // Starting with differs already true also skips this loop, which keeps it from reading past
    // the end of the shadow.
    for (uint32_t i = 0; i < count && !differs; ++i) {
        const float* s = shadow[reg + i];
        const float* v = values + 4 * size_t{i};
        // Unordered (NaN) compares as different.
        differs = !(s[0] == v[0] && s[1] == v[1] && s[2] == v[2] && s[3] == v[3]);
    }
    // Only the part inside the shadow is stored, 16 bytes per register: for reg 50, count 4 and
    // limit 53 that is three registers.
    if (differs && reg < limit)
        std::memcpy(shadow[reg], values, 16 * size_t{std::min(count, limit - reg)});
    return differs;
}

}  // namespace

void Dx9SetVertexConstants(Dx9Context* context, uint32_t reg, const float* values, uint32_t count) {
    // The shadow is updated before the device call, so registers written to the device by another
    // route would make later comparisons wrong.
    if (ShadowConstants(context->vsConstants, SHADER_MAX_VS_CONST, reg, values, count))
        DX9_CHECK(D3d9DeviceSetVertexShaderConstantF(context->device, reg, values, count));
}

void Dx9SetPixelConstants(Dx9Context* context, uint32_t reg, const float* values, uint32_t count) {
    if (ShadowConstants(context->psConstants, SHADER_MAX_PS_CONST, reg, values, count))
        DX9_CHECK(D3d9DeviceSetPixelShaderConstantF(context->device, reg, values, count));
}

// A block is two mask words, for states 0 to 31 and 32 to 63, then one value per set bit in
// ascending state order. Masks with only bit 19 and only bit 24 make a length of 4, with block[2]
// for state 19 and block[3] for state 56.
void Dx9ApplyRenderStateBlock(Dx9Context* context, uint32_t length, const uint32_t* block) {
    ASSERTMSG(length >= 2, "count >= 2");
    ASSERTMSG(length == 2u + std::popcount(block[0]) + std::popcount(block[1]), "count == 2 + bits");
    const uint32_t* value = block + 2;
    D3d9Device* device = context->device;
    // These calls go straight to the device and leave the dirty words alone, which are replaced
    // together at the end.
    auto reset = [&](uint32_t state) { DX9_CHECK(D3d9DeviceSetRenderState(device, state, Dx9RenderStateDefault(state))); };
    auto write = [&](uint32_t state, uint32_t v) { DX9_CHECK(D3d9DeviceSetRenderState(device, state, v)); };
    ResetLeftOut(context->rsDirty[0], block[0], 0, reset);
    ResetLeftOut(context->rsDirty[1], block[1], 32, reset);
    // Both calls share the value pointer, so word 0 has to be written before word 1.
    WriteMask(context->rsDirty[0], context->rsValue, block[0], 0, value, write);
    WriteMask(context->rsDirty[1], context->rsValue + 32, block[1], 32, value, write);
    ASSERTMSG(value == block + length, "state == term");
    // The new masks become the dirty words only now, since the resets and comparisons above need
    // the old ones. Left-out states are at their defaults by this point, so their bits may be
    // clear.
    context->rsDirty[0] = block[0];
    context->rsDirty[1] = block[1];
}

// The layout is that of a render state block with a single mask word. A block of just {0} is valid
// and returns the sampler to its defaults.
void Dx9ApplySamplerBlock(Dx9Context* context, uint32_t sampler, uint32_t length, const uint32_t* block) {
    ASSERTMSG(length >= 1, "count >= 1");
    ASSERTMSG(length == 1u + std::popcount(block[0]), "count == 1 + bits");
    const uint32_t* value = block + 1;
    D3d9Device* device = context->device;
    ResetLeftOut(context->samplerDirty[sampler], block[0], 0, [&](uint32_t state) {
        DX9_CHECK(D3d9DeviceSetSamplerState(device, sampler, state, Dx9SamplerStateDefault(state)));
    });
    WriteMask(context->samplerDirty[sampler], context->samplerValue[sampler], block[0], 0, value,
              [&](uint32_t state, uint32_t v) { DX9_CHECK(D3d9DeviceSetSamplerState(device, sampler, state, v)); });
    ASSERTMSG(value == block + length, "state == term");
    context->samplerDirty[sampler] = block[0];
}

void Dx9ApplyStageBlock(Dx9Context* context, uint32_t stage, uint32_t length, const uint32_t* block) {
    ASSERTMSG(length >= 1, "count >= 1");
    ASSERTMSG(length == 1u + std::popcount(block[0]), "count == 1 + bits");
    const uint32_t* value = block + 1;
    D3d9Device* device = context->device;
    // The stage is passed on to the default lookup because the first stage and the later ones rest
    // at different values.
    ResetLeftOut(context->tssDirty[stage], block[0], 0, [&](uint32_t state) {
        DX9_CHECK(D3d9DeviceSetTextureStageState(device, stage, state, Dx9StageStateDefault(stage, state)));
    });
    WriteMask(context->tssDirty[stage], context->tssValue[stage], block[0], 0, value,
              [&](uint32_t state, uint32_t v) { DX9_CHECK(D3d9DeviceSetTextureStageState(device, stage, state, v)); });
    ASSERTMSG(value == block + length, "state == term");
    context->tssDirty[stage] = block[0];
}

// Forces the defaults onto the device whatever it held before, then resends the constants from
// their shadows.
void Dx9StateReset(Dx9Context* context) {
    std::memset(context->rsDirty, 0, sizeof(context->rsDirty));
    std::memset(context->samplerDirty, 0, sizeof(context->samplerDirty));
    std::memset(context->tssDirty, 0, sizeof(context->tssDirty));
    // An existing cache is kept; Dx9ShaderDestroyAll leaves the pointer null, so the next reset
    // makes a new one.
    if (!context->shaderCache)
        context->shaderCache = Dx9ShaderCacheCreate(context->device);
    // Dx9SetFogColor reads rsValue without looking at a dirty bit, so its entry must be zero to
    // match the default fog colour sent below.
    std::memset(context->rsValue, 0, sizeof(context->rsValue));
    D3d9Device* device = context->device;
    // The device is called directly because Dx9SetRenderState would skip each of these: with the
    // dirty bits cleared, it takes the defaults as already set.
    for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state) {
        if (RENDER_DEFAULTS[state] != NODEF)
            D3d9DeviceSetRenderState(device, state, RENDER_DEFAULTS[state]);
    }
    // Eight stages, though seven are cached: the device starts clean on all it has.
    for (uint32_t stage = 0; stage < 8; ++stage) {
        for (uint32_t state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state) {
            if (SAMPLER_DEFAULTS[state] != NODEF)
                D3d9DeviceSetSamplerState(device, stage, state, SAMPLER_DEFAULTS[state]);
        }
        for (uint32_t state = 0; state < SHADER_TSS_COUNT; ++state) {
            const uint32_t def = STAGE_DEFAULTS[stage ? 1 : 0][state];
            // The table's 0 for later stages is a placeholder; sending it would point them all at
            // coordinate set 0.
            if (def != NODEF && !(stage && state == D3DTSS_TEXCOORDINDEX))
                D3d9DeviceSetTextureStageState(device, stage, state, def);
        }
    }
    // The shadows are not cleared but sent whole, so later comparisons against them hold again.
    D3d9DeviceSetPixelShaderConstantF(device, 0, &context->psConstants[0][0], SHADER_MAX_PS_CONST);
    D3d9DeviceSetVertexShaderConstantF(device, 0, &context->vsConstants[0][0], SHADER_MAX_VS_CONST);
    // The draw state's shadows no longer say what the device holds.
    context->drawState = Dx9DrawState{};
}

void Dx9SetFogColor(Dx9Context* context, uint32_t argb) {
    // This compares with rsValue directly, which works because the reset zeroes the entry and
    // sends 0 to the device.
    if (context->rsValue[D3DRS_FOGCOLOR] == argb)
        return;
    context->rsValue[D3DRS_FOGCOLOR] = argb;
    DX9_CHECK(D3d9DeviceSetRenderState(context->device, D3DRS_FOGCOLOR, argb));
}

void Dx9StateSetBlit(Dx9Context* context) {
    // A bound pixel shader would override the texture-stage states set below, so it is removed and
    // the shadow pointer cleared with it.
    if (context->currentPixelShader) {
        DX9_CHECK(D3d9DeviceSetPixelShader(context->device, nullptr));
        context->currentPixelShader = nullptr;
    }
    // Values stand in ascending state order: source blend 5, destination blend 6, blending on.
    // These are the usual source alpha and inverse source alpha factors.
    constexpr uint32_t render[] = {(1u << D3DRS_SRCBLEND) | (1u << D3DRS_DESTBLEND) | (1u << D3DRS_ALPHABLENDENABLE),
                                   0, 5, 6, 1};
    constexpr uint32_t sampler[] = {(1u << D3DSAMP_MAGFILTER) | (1u << D3DSAMP_MINFILTER), 1, 1};
    // Colour and alpha are both modulated from the texture. The second alpha argument is not in
    // the mask and so takes its default of 1.
    constexpr uint32_t stage[] = {(1u << D3DTSS_COLOROP) | (1u << D3DTSS_COLORARG1) | (1u << D3DTSS_COLORARG2) |
                                      (1u << D3DTSS_ALPHAOP) | (1u << D3DTSS_ALPHAARG1),
                                  4, 2, 0, 4, 2};
    Dx9ApplyRenderStateBlock(context, std::size(render), render);
    Dx9ApplySamplerBlock(context, 0, std::size(sampler), sampler);
    Dx9ApplyStageBlock(context, 0, std::size(stage), stage);
}

uint32_t Dx9ConstantIdByName(const char* name) {
    // The prefix test spares ordinary user names the search. A name that starts with "gr" but is
    // not in the table is still a user constant.
    if (std::strncmp(name, "gr", 2) != 0)
        return SHADER_CONST_USER;
    auto it = std::lower_bound(BUILTIN_CONSTANTS.begin(), BUILTIN_CONSTANTS.end(), name,
                               [](const BuiltinConstant& c, const char* n) { return std::strcmp(c.name, n) < 0; });
    // The search yields the first name not less than the one asked for, so equality must still be
    // checked. "grTime" is found with id 49.
    return it != BUILTIN_CONSTANTS.end() && !std::strcmp(it->name, name) ? it->id : SHADER_CONST_USER;
}

void Dx9ShaderSetUserConstants(Dx9Context* context, const uint32_t* constMap, uint32_t pairs,
                               const Dx9ConstOverride* overrides, uint32_t overrideCount) {
    // Without the callback the count stays 0, and only the draw's overrides can supply values.
    uint32_t deviceCount = 0;
    const float* deviceValues = nullptr;
    if (Dx9Callbacks().IGrDeviceGetConstants)
        Dx9Callbacks().IGrDeviceGetConstants(context->deviceIndex, &deviceCount, &deviceValues);
    // The value -1 marks a built-in constant that this shader does not use; registers from the
    // previous shader must not survive.
    std::fill(std::begin(context->builtinConstRegs), std::end(context->builtinConstRegs), -1);
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t id = constMap[2 * i], regWord = constMap[2 * i + 1];
        if (id < SHADER_CONST_USER) {
            // The whole word is kept, register in the low half and count in the high half:
            // 0x00040008 means four registers from 8.
            context->builtinConstRegs[id] = static_cast<int32_t>(regWord);
            continue;
        }
        // Id 56 is user constant 2. Only the register half of the word is used, since a user
        // constant is sent as one register.
        const uint32_t u = id - SHADER_CONST_USER, r = regWord & 0xFFFF;
        const Dx9ConstOverride* end = overrides + overrideCount;
        // The binary search needs the overrides sorted by userIndex; unsorted input would miss
        // entries.
        const Dx9ConstOverride* o = std::lower_bound(
            overrides, end, u, [](const Dx9ConstOverride& c, uint32_t index) { return c.userIndex < index; });
        const float* value = nullptr;
        if (o != end && o->userIndex == u)
            value = o->value;
        else if (u < deviceCount)
            value = deviceValues + 4 * size_t{u};
        // With neither an override nor a device value, the register keeps what it last held.
        if (value)
            Dx9SetVertexConstants(context, r, value, 1);
    }
}

int32_t Dx9SetLight(Dx9Context* context, const DdiCmdSetLight* cmd) {
    ASSERTMSG(cmd->slot < std::size(context->lights), "slot < 32");
    float f[12];
    // The command's words are copied bit for bit to be read as floats; word 0 is the exception and
    // is taken as an integer type below.
    std::memcpy(f, cmd->data, sizeof(f));
    Dx9Light& light = context->lights[cmd->slot];
    light.type = cmd->data[0];
    light.position[0] = f[7];
    light.position[1] = f[8];
    light.position[2] = f[9];
    // The colours come in the renderer's word order reversed: blue, green, red.
    light.diffuse[0] = f[3];
    light.diffuse[1] = f[2];
    light.diffuse[2] = f[1];
    light.diffuse[3] = 0.0f;
    // Ambient is reversed in the same way, from words 6, 5 and 4.
    light.ambient[0] = f[6];
    light.ambient[1] = f[5];
    light.ambient[2] = f[4];
    light.ambient[3] = 0.0f;
    // The scale uses the range before clamping, so a range of 64 gives 0.5 and an infinite one
    // gives 0.
    light.rangeScale = 32.0f / f[11];
    // The limit keeps the range finite, and its square, 1e38, still fits in a float.
    light.range = std::min(f[11], 1e19f);
    return DDI_STATUS_OK;
}

void Dx9ShaderBindVertexProgram(Dx9Context* context, uint32_t shaderId, uint32_t drawFlags, uint32_t pass,
                                uint32_t fvf, uint32_t dirLights, uint32_t omniLights,
                                const Dx9ConstOverride* overrides, uint32_t overrideCount) {
    // The material's object must already exist; this function does not create it as
    // Dx9ShaderGetOrCreate does.
    ASSERTMSG(shaderId < context->shaderArray.size(), "shaderId < context->shaderArray.Count()");
    Dx9Shader* shader = context->shaderArray[shaderId];
    ASSERTMSG(shader, "shader");
    Dx9VertexProgram program;
    shader->VertexProgram(pass, &program);
    uint32_t flags = program.flags;
    if (drawFlags & 0x800)
        flags |= 0x8;
    // Haze is 2 for none, 1 for height haze and 0 for plain haze. The draw's 0x100 flag wins over
    // the device setting.
    const uint32_t haze = (!context->hazeEnabled || (drawFlags & 0x100)) ? 2 : context->hazeHeightEnabled ? 1 : 0;
    // From the lowest bit, the key has three bits of directional count, three of omni count, two
    // of haze, then the flags. Flags 0x8, haze 1, two omni and three directional lights give
    // 0x853. Counts are cut to three bits, so callers must stay at 7 or below.
    const uint32_t key = ((flags << 2 | haze) << 6) | (omniLights & 7) << 3 | (dirLights & 7);
    const uint32_t* map = nullptr;
    uint32_t pairs = 0;
    // The call also fills map and pairs, which describe this shader's registers and are needed for
    // the constants at the end.
    D3d9VertexShader* vertexShader = Dx9ShaderCacheGetVertexShader(
        context->shaderCache, &map, &pairs, static_cast<uint32_t>(program.vertexShaderId), key, Dx9FvfToGr(fvf),
        program.texCoordCount, program.texCoordCodes, context->maxSkinBones);
    ASSERTMSG(vertexShader, "vertexShader");
    if (vertexShader != context->currentVertexShader) {
        DX9_CHECK(D3d9DeviceSetVertexShader(context->device, vertexShader));
        context->currentVertexShader = vertexShader;
    }
    if (fvf != context->currentFvf) {
        Dx9FvfSet(context, fvf);
        context->currentFvf = fvf;
    }
    // This runs even when the shader is unchanged, because the overrides and device values can
    // differ from draw to draw.
    Dx9ShaderSetUserConstants(context, map, pairs, overrides, overrideCount);
}

Dx9Shader::Dx9Shader(Dx9Context* context, uint32_t shaderId) : m_context(context), m_shaderId(shaderId) {}

// The object empties its own slot, so it must have been installed before it is deleted, and nobody
// else should clear the slot first.
Dx9Shader::~Dx9Shader() {
    ASSERTMSG(m_context->shaderArray[m_shaderId] == this, "m_context->shaderArray[m_shaderId] == this");
    m_context->shaderArray[m_shaderId] = nullptr;
}

void Dx9ShaderInstall(Dx9Context* context, Dx9Shader* shader) {
    // Slots are indexed by material id: installing id 9 into an array of 4 grows it to 10, with
    // the gaps null.
    if (context->shaderArray.size() <= shader->m_shaderId)
        context->shaderArray.resize(size_t{shader->m_shaderId} + 1, nullptr);
    ASSERTMSG(!context->shaderArray[shader->m_shaderId], "!shader");
    context->shaderArray[shader->m_shaderId] = shader;
}

Dx9Shader* Dx9ShaderGet(Dx9Context* context, uint32_t shaderId) {
    // An id past the array and an empty slot both give null, so callers need not know how far the
    // array has grown.
    return shaderId < context->shaderArray.size() ? context->shaderArray[shaderId] : nullptr;
}

uint32_t Dx9ShaderApplyPass(Dx9Context* context, uint32_t shaderId, uint32_t pass, Dx9PassInfo* info,
                            uint32_t* isLastPass) {
    Dx9Shader* shader = Dx9ShaderGet(context, shaderId);
    ASSERTMSG(shader, "shader");
    const uint32_t passes = shader->PassCount();
    if (!passes)
        return 0;
    *isLastPass = passes == pass + 1;
    // By now isLastPass has been written, even if the object turns out not to have this pass. With
    // 3 passes, pass 2 is the last.
    return shader->ApplyPass(pass, info) ? 1 : 0;
}

Dx9Shader* Dx9ShaderGetOrCreate(Dx9Context* context, uint32_t shaderId) {
    if (Dx9Shader* shader = Dx9ShaderGet(context, shaderId))
        return shader;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (cb.IGrMatIsBinary && cb.IGrMatIsBinary(shaderId)) {
        Dx9Shader* binary = Dx9ShaderBinaryCreate(context, shaderId);
        // A binary without passes could not be drawn. Deleting it empties the slot, which the
        // stage material needs because Dx9ShaderInstall asserts that it is free.
        if (!binary->PassCount()) {
            delete binary;
            ASSERTMSG(!Dx9ShaderGet(context, shaderId), "!shader");
        }
    }
    // The slot is looked up again since it is filled only if the binary was kept.
    if (!Dx9ShaderGet(context, shaderId))
        Dx9ShaderStageCreate(context, shaderId);
    Dx9Shader* shader = Dx9ShaderGet(context, shaderId);
    ASSERTMSG(shader, "shader");
    return shader;
}

// Asking whether a material is ready creates its object if there is none yet.
int32_t Dx9ShaderPrepare(Dx9Context* context, uint32_t shaderId) {
    return Dx9ShaderGetOrCreate(context, shaderId)->IsReady() ? DDI_STATUS_OK : DDI_STATUS_NULL;  // 7: not drawable here
}

void Dx9ShaderRelease(Dx9Context* context, uint32_t shaderId) {
    if (shaderId >= context->shaderArray.size())
        return;
    // Deleting an empty slot does nothing; otherwise the destructor clears the slot, which the
    // assertion confirms.
    delete context->shaderArray[shaderId];
    ASSERTMSG(!context->shaderArray[shaderId], "context->shaderArray[shaderId] == NULL");
}

void Dx9ShaderDestroyAll(Dx9Context* context) {
    // Each destructor nulls its own element but does not resize the array, so the loop stays
    // valid.
    for (Dx9Shader* shader : context->shaderArray)
        delete shader;
    context->shaderArray.clear();
    // The shaders go with the cache: none stays current.
    context->currentPixelShader = nullptr;
    context->currentVertexShader = nullptr;
    // The cache is freed after the objects because binary materials release their shaders into it
    // when destroyed.
    Dx9ShaderCacheFree(context->shaderCache);
    context->shaderCache = nullptr;
}
