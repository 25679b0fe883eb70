// Render state: Direct3D-numbered render, sampler and texture-stage states mapped onto
// GL state, sampler objects and the fragment render-state block that the generated
// fragment shaders read; the per-material shader objects; haze, lights and user clip
// planes as the draws upload them. Every change is filtered through the caches.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/Gles3/GlInt.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>


namespace {

// These numbers index context->rs and are also bit positions in the 64-bit masks rsSet and
// rsPinned, so a state added here has to stay below both SHADER_RS_COUNT and 64. It also needs a
// case in ApplyRender, whose default branch is fatal.
constexpr uint32_t RS_FILLMODE = 8, RS_ALPHATEST = 15, RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_CULL = 22,
                   RS_ALPHAREF = 24, RS_ALPHAFUNC = 25, RS_BLEND = 27, RS_FOG = 28, RS_FOGCOLOR = 34,
                   RS_STENCILPASS = 55, RS_STENCILFUNC = 56, RS_TEXTUREFACTOR = 60;

constexpr uint64_t Bit(uint32_t state) {
    return uint64_t{1} << state;
}
// Pinned states are read from context->rs even while their rsSet bit is clear, and a block that
// leaves them out does not reset them. RS_FOG and RS_TEXTUREFACTOR have no entry in RenderDefault,
// so without the pin GlRsGetCurrent would answer NODEF for them.
constexpr uint64_t kPinned = Bit(RS_FOG) | Bit(RS_FOGCOLOR) | Bit(RS_TEXTUREFACTOR);

// NODEF doubles as the mark for "no default". GlRsIsHandled and the loop in GlStateInit both use
// it to tell which states exist, so adding a default here also makes GlStateInit apply that state.
uint32_t RenderDefault(uint32_t state) {
    switch (state) {
    case RS_FILLMODE: return 3;
    case RS_ALPHATEST: return 0;
    case RS_SRCBLEND: return 2;
    case RS_DESTBLEND: return 1;
    case RS_CULL: return 3;
    case RS_ALPHAREF: return 0;
    case RS_ALPHAFUNC: return 8;
    case RS_BLEND: return 0;
    case RS_FOGCOLOR: return 0;
    case RS_STENCILPASS: return 1;
    case RS_STENCILFUNC: return 8;
    default: return NODEF;
    }
}

constexpr uint32_t SS_ADDRESSU = 1, SS_ADDRESSV = 2, SS_ADDRESSW = 3, SS_MAGFILTER = 5, SS_MINFILTER = 6,
                   SS_MIPFILTER = 7, SS_MIPBIAS = 8, SS_MAXANISOTROPY = 10;

// SS_ADDRESSW has no default, so GlStateInit leaves it alone and a fresh sampler object keeps GL's
// own GL_REPEAT for that axis.
uint32_t SamplerDefault(uint32_t state) {
    switch (state) {
    case SS_ADDRESSU:
    case SS_ADDRESSV:
    case SS_MAGFILTER:
    case SS_MINFILTER:
    case SS_MAXANISOTROPY: return 1;
    case SS_MIPFILTER:
    case SS_MIPBIAS: return 0;
    default: return NODEF;
    }
}

// Direct3D numbers blend factors from 1, hence the shift by one: 5 reads kFactors[4],
// GL_SRC_ALPHA. The defaults 2 and 1 become GL_ONE and GL_ZERO, which overwrites the target.
GLenum BlendFactor(uint32_t value) {
    static constexpr GLenum kFactors[] = {GL_ZERO,      GL_ONE,           GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                          GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                          GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE};
    if (value >= 1 && value <= 11)
        return kFactors[value - 1];
    LogMsgAnsi(LOG_TYPE_DEBUG, "unsupported DX blend mode 0x%x, using GL_ONE", value);
    return GL_ONE;
}

GLenum StencilOp(uint32_t value) {
    static constexpr GLenum kOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                      GL_DECR_WRAP};
    if (value >= 1 && value <= 8)
        return kOps[value - 1];
    LogMsgAnsi(LOG_TYPE_DEBUG, "unsupported DX stencil operation 0x%x, using GL_KEEP", value);
    return GL_KEEP;
}

GLenum CompareFunc(uint32_t value) {
    static constexpr GLenum kFuncs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL,
                                        GL_ALWAYS};
    if (value >= 1 && value <= 8)
        return kFuncs[value - 1];
    LogMsgAnsi(LOG_TYPE_DEBUG, "unsupported DX comparison function 0x%x, using GL_ALWAYS", value);
    return GL_ALWAYS;
}

// Unpacks 0xAARRGGBB into red, green, blue, alpha, each from 0 to 1. For example 0x80FF0000 gives
// 1, 0, 0 and 128/255, about 0.502.
void ColorOf(uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

// Sends the whole block, so callers gather their changes in context->fragment first and upload
// once. Until GlStateInit has made the buffer this does nothing, and the values wait in
// context->fragment. The buffer keeps its name when its storage is replaced, so the binding to
// point 0 stays good.
void UploadFragment(GlContext* context) {
    if (!context->fragmentBuffer)
        return;
    glBindBuffer(GL_UNIFORM_BUFFER, context->fragmentBuffer);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(GlFragmentRenderState), &context->fragment, GL_DYNAMIC_DRAW);
}

// Rebuilds the alpha test from three render states at once, since each of them affects the result.
// With the test on, reference 128 and function 5, the slots become [0] = 1, [1] = 128/255 and [3]
// = 5. Function 8 always passes, so it is treated like a disabled test.
void UpdateDiscard(GlContext* context) {
    uint32_t test = GlRsGetCurrent(context, RS_ALPHATEST), func = GlRsGetCurrent(context, RS_ALPHAFUNC);
    float* discard = context->fragment.discardSettings;
    if (!test || func == 8) {
        discard[0] = 0.0f;
        discard[1] = -1.0f;
        return;
    }
    discard[0] = 1.0f;
    discard[1] = static_cast<float>(GlRsGetCurrent(context, RS_ALPHAREF)) / 255.0f;
    // The shaders compare by the function itself; a value outside the comparison functions
    // keeps the "greater or equal" test.
    if (func < 1 || func > 7) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Alpha function 0x%x not implemented", func);
        func = 7;
    }
    discard[3] = static_cast<float>(func);
}

// Fog that is off is written as -1 in all four components, a value ColorOf can't produce because
// its results run from 0 to 1. The NODEF check covers the time before GlStateInit pins RS_FOG,
// when the missing default must not read as "fog on".
void UpdateFogColor(GlContext* context) {
    float* color = context->fragment.fogColor;
    if (GlRsGetCurrent(context, RS_FOG) != NODEF && GlRsGetCurrent(context, RS_FOG))
        ColorOf(GlRsGetCurrent(context, RS_FOGCOLOR), color);
    else
        color[0] = color[1] = color[2] = color[3] = -1.0f;
}

// Applies one render state (its value already cached); true when the fragment block changed.
bool ApplyRender(GlContext* context, uint32_t state) {
    // The value comes through GlRsGetCurrent, so a caller that resets a state must clear its rsSet
    // bit before calling, and one that sets a state must store the value and its bit first.
    // Otherwise the old value is applied again.
    uint32_t value = GlRsGetCurrent(context, state);
    switch (state) {
    case RS_FILLMODE:
        // Wireframe is drawn as lines by the draw itself.
        if (value != 3 && value != 2)
            LogMsgAnsi(LOG_TYPE_DEBUG, "DRS_FILLMODE 0x%x not supported", value);
        return false;
    case RS_ALPHATEST:
    case RS_ALPHAREF:
    case RS_ALPHAFUNC: UpdateDiscard(context); return true;
    // GL takes both factors in one call, so a change to either one sends the pair, with the other
    // read back from the cache.
    case RS_SRCBLEND:
    case RS_DESTBLEND:
        glBlendFunc(BlendFactor(GlRsGetCurrent(context, RS_SRCBLEND)), BlendFactor(GlRsGetCurrent(context, RS_DESTBLEND)));
        return false;
    case RS_CULL:
        if (value == 1) {
            glDisable(GL_CULL_FACE);
        } else {
            // Both APIs name a winding as the viewer sees it on screen (Direct3D counts in window
            // coordinates whose y runs down, GL in ones whose y runs up, and each shows its own
            // the right way up), so Direct3D's clockwise faces are GL's front ones under
            // glFrontFace(GL_CW): culling them (2) culls the front, and so on.
            glEnable(GL_CULL_FACE);
            glCullFace(value == 2 ? GL_FRONT : GL_BACK);
        }
        return false;
    case RS_BLEND:
        if (value)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        return false;
    case RS_FOG:
    case RS_FOGCOLOR: UpdateFogColor(context); return true;
    // The pass operation alone is mapped; a failed stencil or depth test keeps the stored value.
    // RS_STENCILFUNC likewise compares against a fixed reference of 0 with all mask bits on.
    case RS_STENCILPASS: glStencilOp(GL_KEEP, GL_KEEP, StencilOp(value)); return false;
    case RS_STENCILFUNC: glStencilFunc(CompareFunc(value), 0, 0xFFFFFFFF); return false;
    case RS_TEXTUREFACTOR: ColorOf(value, context->fragment.textureFactor); return true;
    // A state without a case above is fatal here. GlRsIsHandled accepts exactly the states that
    // have one, so it can be asked beforehand.
    default: FATAL_SWITCH(type);
    }
}

// GL folds the Direct3D minification and mip filters into one enum. Linear minification (2) with
// point mips (1) gives GL_LINEAR_MIPMAP_NEAREST, while a mip value other than 1 or 2 samples
// without mipmaps. Anisotropic (3) counts as linear here, because the degree of anisotropy is a
// sampler parameter of its own.
GLint MinFilter(uint32_t min, uint32_t mip) {
    if (min == 1)
        return mip == 1 ? GL_NEAREST_MIPMAP_NEAREST : mip == 2 ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST;
    if (min == 2 || min == 3)
        return mip == 1 ? GL_LINEAR_MIPMAP_NEAREST : mip == 2 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    LogMsgAnsi(LOG_TYPE_DEBUG, "unsupported DX texture filter type 0x%x, using GL_NEAREST", min);
    return GL_NEAREST;
}

GLint WrapOf(uint32_t value) {
    switch (value) {
    case 2: return GL_MIRRORED_REPEAT;
    case 3: return GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;  // 1, and the modes GL has no match for
    }
}

// A cached value counts only while its bit in samplerSet is on. Clearing the bit is therefore
// enough to bring the default back, whatever is left in context->sampler.
uint32_t SamplerCurrent(const GlContext* context, uint32_t sampler, uint32_t state) {
    if (context->samplerSet[sampler] & (1u << state))
        return context->sampler[sampler][state];
    return SamplerDefault(state);
}

// Applies one sampler state; true when a mip bias changed.
bool ApplySampler(GlContext* context, uint32_t sampler, uint32_t state) {
    GLuint object = context->samplers[sampler];
    uint32_t value = SamplerCurrent(context, sampler, state);
    switch (state) {
    case SS_ADDRESSU: glSamplerParameteri(object, GL_TEXTURE_WRAP_S, WrapOf(value)); return false;
    case SS_ADDRESSV: glSamplerParameteri(object, GL_TEXTURE_WRAP_T, WrapOf(value)); return false;
    case SS_ADDRESSW: glSamplerParameteri(object, GL_TEXTURE_WRAP_R, WrapOf(value)); return false;
    case SS_MAGFILTER: {
        GLint filter = GL_NEAREST;
        if (value == 2 || value == 3)
            filter = GL_LINEAR;
        else if (value != 1)
            LogMsgAnsi(LOG_TYPE_DEBUG, "unsupported DX texture filter type 0x%x, using GL_NEAREST", value);
        glSamplerParameteri(object, GL_TEXTURE_MAG_FILTER, filter);
        return false;
    }
    // Both states end up in one GL parameter, so either change recomputes it from the two current
    // values.
    case SS_MINFILTER:
    case SS_MIPFILTER:
        glSamplerParameteri(object, GL_TEXTURE_MIN_FILTER,
                            MinFilter(SamplerCurrent(context, sampler, SS_MINFILTER),
                                      SamplerCurrent(context, sampler, SS_MIPFILTER)));
        return false;
    // GLES 3 sampler objects have no LOD bias parameter, so the bias travels in the fragment block
    // instead. The state word holds the bits of a float, not an integer: 0xBF000000 means -0.5.
    // Returning true tells the caller that the block needs an upload.
    case SS_MIPBIAS: {
        float bias;
        memcpy(&bias, &value, 4);
        bool changed = context->fragment.samplerBiases[sampler] != bias;
        context->fragment.samplerBiases[sampler] = bias;
        return changed;
    }
    case SS_MAXANISOTROPY:
        // The parameter belongs to an extension and is left alone when the context reports no
        // anisotropy above 1. The value is held between 1 and the device maximum, as GL rejects
        // anything below 1: with a maximum of 8, a request for 16 becomes 8 and 0 becomes 1.
        if (context->maxAnisotropy > 1.0f)
            glSamplerParameterf(object, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                std::max(1.0f, std::min(static_cast<float>(value), context->maxAnisotropy)));
        return false;
    default: return false;
    }
}

// The position in this table is the constant id, used to index GlProgram::locations and matched
// against GlShaderBindingPair::constantId. Reordering or inserting a name shifts the ids after it,
// and uniforms would then receive each other's values.
constexpr const char* kConstNames[] = {
    "grProjection",   "grView",         "grViewProj",     "grWorld",        "grWorldView",    "grWorldViewProj",
    "grLightAmbient", "grLightDirDiffuse0", "grLightDirDiffuse1", "grLightDirDiffuse2", "grLightDirDiffuse3",
    "grLightDirDiffuse4", "grLightDirDiffuse5", "grLightDirDiffuse6", "grLightDirDiffuse7", "grLightDirDir0",
    "grLightDirDir1", "grLightDirDir2", "grLightDirDir3", "grLightDirDir4", "grLightDirDir5", "grLightDirDir6",
    "grLightDirDir7", "grLightPtDiffuse0", "grLightPtDiffuse1", "grLightPtDiffuse2", "grLightPtDiffuse3",
    "grLightPtDiffuse4", "grLightPtDiffuse5", "grLightPtDiffuse6", "grLightPtDiffuse7", "grLightPtPos0",
    "grLightPtPos1",  "grLightPtPos2",  "grLightPtPos3",  "grLightPtPos4",  "grLightPtPos5",  "grLightPtPos6",
    "grLightPtPos7",  "grTexTrans0",    "grTexTrans1",    "grTexTrans2",    "grTexTrans3",    "grTexTrans4",
    "grTexTrans5",    "grTexTrans6",    "grTexTrans7",    "grCameraPosition", "grModelColor", "grTime",
    "grHazeColor",    "grHazeHeight",   "grHazeParams",   "grBones",
};
// Also the first id that belongs to a material constant, and the "not found" answer of
// GlShaderConstFind. GlShaderSetupDraw has the same 54 written out as a literal, so the two have
// to change together.
constexpr uint32_t kBuiltinConstants = 54;
static_assert(std::size(kConstNames) == kBuiltinConstants);

}  // namespace

// The override goes straight to the sampler objects and leaves the cache alone, which is why
// switching it off can restore the filters by applying the cached states again. ApplySampler on
// SS_MINFILTER brings the mip filter back too. The clamp on count keeps the depth-compare sampler,
// at index GL_SAMPLERS, out of reach.
void GlSamplerSetNearest(GlContext* context, uint32_t count, bool nearest) {
    for (uint32_t sampler = 0; sampler < std::min(count, GL_SAMPLERS); ++sampler) {
        if (nearest) {
            glSamplerParameteri(context->samplers[sampler], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glSamplerParameteri(context->samplers[sampler], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        } else {
            ApplySampler(context, sampler, SS_MAGFILTER);
            ApplySampler(context, sampler, SS_MINFILTER);
        }
    }
}

void GlStateUploadFragment(GlContext* context) {
    UploadFragment(context);
}

uint32_t GlRsGetDefault(uint32_t state) {
    ASSERTMSG(state < SHADER_RS_COUNT, "index < SHADER_RS_COUNT");
    uint32_t result = RenderDefault(state);
    if (result == NODEF)
        LogMsgAnsi(LOG_TYPE_ERROR, "index %u", state);
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

// The range check has to come first: Bit shifts a 64-bit value, and a shift by 64 or more is
// undefined.
bool GlRsIsHandled(uint32_t state) {
    return state < SHADER_RS_COUNT && (RenderDefault(state) != NODEF || (kPinned & Bit(state)));
}

// An entry in context->rs means something only while its bit is on in rsSet or rsPinned. For a
// state with neither a bit nor a default the answer is NODEF, so callers that may meet one have to
// check for it.
uint32_t GlRsGetCurrent(const GlContext* context, uint32_t state) {
    if ((context->rsSet | context->rsPinned) & Bit(state))
        return context->rs[state];
    return RenderDefault(state);
}

uint32_t GlSamplerGetDefault(uint32_t state) {
    ASSERTMSG(state < SHADER_SAMPLER_STATE_COUNT, "index < SHADER_SAMPLER_STATE_COUNT");
    uint32_t result = SamplerDefault(state);
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

// Follows Direct3D's numbering, where state 1 is the colour operation and state 4 the alpha
// operation. Stage 0 starts out modulating colour (4) and passing its first alpha argument through
// (2), while later stages start disabled (1). State 11, the texture coordinate index, defaults to
// the stage's own number.
uint32_t GlTssGetDefault(uint32_t stage, uint32_t state) {
    ASSERTMSG(state < SHADER_TSS_COUNT, "index < SHADER_TSS_COUNT");
    uint32_t result = NODEF;
    switch (state) {
    case 1: result = stage == 0 ? 4 : 1; break;
    case 2: result = 2; break;
    case 3: result = 1; break;
    case 4: result = stage == 0 ? 2 : 1; break;
    case 5: result = 2; break;
    case 6: result = 1; break;
    case 7:
    case 8:
    case 9:
    case 10: result = 0; break;
    case 11: result = stage; break;
    case 24: result = 0; break;
    default: break;
    }
    ASSERTMSG(result != NODEF, "result != NODEF");
    return result;
}

// Brings the cache and GL to the same starting point: the cached states are cleared, then the
// defaults are pushed to GL without any comparison. The buffer, the samplers and the shader cache
// are created only if absent, so a second call resets the state and keeps the objects.
void GlStateInit(GlContext* context) {
    if (!context->shaderCache)
        context->shaderCache = GlShaderCacheCreate(context);
    GlDrawResetSelection(context);
    context->rsSet = 0;
    MemZero(context->rs, sizeof(context->rs));
    MemZero(context->samplerSet, sizeof(context->samplerSet));
    MemZero(context->sampler, sizeof(context->sampler));
    MemZero(&context->fragment, sizeof(context->fragment));
    // The RS_CULL case in ApplyRender relies on this winding; changing one without the other would
    // cull the opposite faces.
    glFrontFace(GL_CW);
    // The pins make the three values stored below count as current although rsSet is zero. The
    // matching fields of the fragment block are filled by hand because the loop over the defaults
    // skips pinned states.
    context->rsPinned = kPinned;
    context->rs[RS_TEXTUREFACTOR] = 0xFFFFFFFF;
    context->rs[RS_FOG] = 0;
    context->rs[RS_FOGCOLOR] = 0;
    for (float& v : context->fragment.textureFactor)
        v = 1.0f;
    for (float& v : context->fragment.fogColor)
        v = -1.0f;
    UpdateDiscard(context);
    if (!context->fragmentBuffer)
        glGenBuffers(1, &context->fragmentBuffer);
    UploadFragment(context);
    // Binding point 0 is the one LookupProgram assigns to the GlFragmentRenderState block of each
    // program it links, so the two numbers have to agree.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, context->fragmentBuffer);
    // The results of ApplyRender and ApplySampler can be ignored in these loops because the upload
    // at the end of the function sends the finished block anyway.
    for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state)
        if (RenderDefault(state) != NODEF && !(kPinned & Bit(state)))
            ApplyRender(context, state);
    // One name more than there are material samplers; the extra one at the end is the
    // depth-compare sampler. samplers[0] stands for the whole array, since the names are created
    // and deleted together.
    if (!context->samplers[0])
        glGenSamplers(GL_SAMPLERS + 1, context->samplers);
    for (uint32_t sampler = 0; sampler < GL_SAMPLERS; ++sampler) {
        // Each sampler object is bound to the texture unit of its own number. Later state changes
        // modify the object and need no new binding.
        glBindSampler(sampler, context->samplers[sampler]);
        for (uint32_t state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state)
            if (SamplerDefault(state) != NODEF)
                ApplySampler(context, sampler, state);
    }
    // With this mode a lookup compares a reference depth with the texel and passes where the
    // reference is less than or equal to it. The unit, GL_SAMPLERS, is the one LookupProgram gives
    // to s_fragmentDepth.
    GLuint compare = context->samplers[GL_SAMPLERS];
    glSamplerParameteri(compare, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(compare, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindSampler(GL_SAMPLERS, compare);
    UploadFragment(context);
}

// The names are zeroed after deletion, so a later GlStateInit creates new objects.
// GlShaderDestroyAll releases the same samplers, and whichever of the two runs second finds zeros
// and skips them.
void GlStateDestroy(GlContext* context) {
    if (context->samplers[0])
        glDeleteSamplers(GL_SAMPLERS + 1, context->samplers);
    MemZero(context->samplers, sizeof(context->samplers));
    if (context->fragmentBuffer)
        glDeleteBuffers(1, &context->fragmentBuffer);
    context->fragmentBuffer = 0;
}

// The early return needs both an equal value and a bit that marks it as stored, so a state still
// resting on its default is applied once more. Setting the default value clears the rsSet bit:
// RS_CULL back to 3 drops bit 22, and the next GlRsApplyBlock has nothing to reset for it.
void GlRsSet(GlContext* context, uint32_t state, uint32_t value) {
    ASSERTMSG(state < SHADER_RS_COUNT, "renderState < SHADER_RS_COUNT");
    if (GlRsGetCurrent(context, state) == value && ((context->rsSet | context->rsPinned) & Bit(state)))
        return;
    context->rs[state] = value;
    uint32_t def = RenderDefault(state);
    if (def != NODEF && value == def)
        context->rsSet &= ~Bit(state);
    else
        context->rsSet |= Bit(state);
    if (ApplyRender(context, state))
        UploadFragment(context);
}

// The block is a 64-bit mask, low word first, followed by one value per set bit in rising state
// order. With words[0] = 0x08400000 and words[1] = 0, bits 22 and 27 are set, count must be 4,
// words[2] is the cull mode and words[3] the blend switch.
void GlRsApplyBlock(GlContext* context, uint32_t count, const uint32_t* words) {
    ASSERT(count >= 2);
    uint64_t mask = uint64_t{words[0]} | (uint64_t{words[1]} << 32);
    uint32_t bits = static_cast<uint32_t>(std::popcount(mask));
    ASSERTMSG(count == 2 + bits, "count == 2 + bits");
    bool touched = false;
    // States set before and missing now go back to their defaults.
    uint64_t reset = context->rsSet & ~mask & ~context->rsPinned;
    for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state) {
        if (!(reset & Bit(state)))
            continue;
        // The bit has to go before ApplyRender runs, so that states computed from several others,
        // such as the blend pair, see the default as well.
        context->rsSet &= ~Bit(state);
        context->rs[state] = RenderDefault(state);
        touched |= ApplyRender(context, state);
    }
    const uint32_t* value = words + 2;
    for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state) {
        if (!(mask & Bit(state)))
            continue;
        uint32_t v = *value++;
        // Just rsSet is checked here, not the pins, so a pinned state whose bit is clear is
        // applied again even when its value is the same. That costs at most one upload.
        if ((context->rsSet & Bit(state)) && context->rs[state] == v)
            continue;
        context->rs[state] = v;
        context->rsSet |= Bit(state);
        touched |= ApplyRender(context, state);
    }
    // Mask bits at or above SHADER_RS_COUNT count towards the expected length, but the loop never
    // consumes a value for them. This check catches such a block.
    ASSERTMSG(value == words + count, "state == term");
    if (touched)
        UploadFragment(context);
}

// Same layout as a render-state block, but with a single mask word: mask 0x6 carries SS_ADDRESSU
// and SS_ADDRESSV, so count is 3 and the values are words[1] and words[2]. The block describes the
// sampler completely, and states it omits lose their cached setting.
void GlSamplerApplyBlock(GlContext* context, uint32_t sampler, uint32_t count, const uint32_t* words) {
    ASSERT(count >= 1);
    ASSERT(sampler < GL_SAMPLERS);
    uint32_t mask = words[0];
    ASSERTMSG(count == 1 + static_cast<uint32_t>(std::popcount(mask)), "count == 1 + bits");
    bool biasChanged = false;
    uint32_t reset = context->samplerSet[sampler] & ~mask;
    // Dropping the bits first makes SamplerCurrent return the defaults while the loop below
    // applies the reset states.
    context->samplerSet[sampler] &= mask;
    for (uint32_t state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state)
        if ((reset & (1u << state)) && SamplerDefault(state) != NODEF)
            biasChanged |= ApplySampler(context, sampler, state);
    const uint32_t* value = words + 1;
    for (uint32_t state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state) {
        if (!(mask & (1u << state)))
            continue;
        uint32_t v = *value++;
        // Has to be worked out before the cache is overwritten, or each state would look unchanged
        // and never reach GL.
        bool isNew = !(context->samplerSet[sampler] & (1u << state)) || context->sampler[sampler][state] != v;
        context->sampler[sampler][state] = v;
        context->samplerSet[sampler] |= 1u << state;
        if (isNew)
            biasChanged |= ApplySampler(context, sampler, state);
    }
    ASSERTMSG(value == words + count, "state == term");
    if (biasChanged)
        UploadFragment(context);
}

const char* GlShaderConstGetName(uint32_t id) {
    return id < kBuiltinConstants ? kConstNames[id] : nullptr;
}

// Names without the "gr" prefix can't be in the table, so the search is skipped for them. A null
// or unknown name yields kBuiltinConstants, for which GlShaderConstGetName returns null.
uint32_t GlShaderConstFind(const char* name) {
    if (!name || strncmp(name, "gr", 2))
        return kBuiltinConstants;
    for (uint32_t id = 0; id < kBuiltinConstants; ++id)
        if (!strcmp(kConstNames[id], name))
            return id;
    return kBuiltinConstants;
}

// ---- Shader objects ----

GlShader::GlShader(GlContext* context, uint32_t materialId) : m_context(context), m_shaderId(materialId) {}

// Removes each trace of the shader from the context: its slot, its linked programs and the draw
// selection, which would otherwise keep pointers to freed memory. The slot is cleared only if it
// still holds this object, so deleting a rejected binary shader leaves a different occupant alone.
GlShader::~GlShader() {
    GlContext* context = m_context;
    if (m_shaderId < context->shaderArray.size() && context->shaderArray[m_shaderId] == this)
        context->shaderArray[m_shaderId] = nullptr;
    // LookupProgram may store the shared default program under a material's key. Other materials
    // can be using the same GL name, so it must not be deleted along with this shader.
    GLuint fallback = context->shaderCache ? context->shaderCache->defaultProgram : 0;
    for (auto& [key, program] : m_programs) {
        if (program->program && program->program != fallback)
            glDeleteProgram(program->program);
        if (context->drawSelected.program == program)
            context->drawSelected.program = nullptr;
        delete program;
    }
    if (context->drawSelected.shader == this)
        context->drawSelected.shader = nullptr;
}

GlShader* GlShaderGetObject(GlContext* context, uint32_t materialId) {
    if (context->shaderArray.size() <= materialId)
        context->shaderArray.resize(size_t{materialId} + 1, nullptr);
    if (!context->shaderCache)
        context->shaderCache = GlShaderCacheCreate(context);
    // A reference into the vector, so nothing called before its last use may grow shaderArray; a
    // reallocation would leave it dangling.
    GlShader*& slot = context->shaderArray[materialId];
    if (!slot) {
        const GrDdiCallbacks& cb = GlCallbacks();
        if (cb.IGrMatIsBinary && cb.IGrMatIsBinary(materialId)) {
            GlShader* binary = GlShaderBinaryCreate(context, materialId);
            // An invalid binary shader is dropped and the slot stays empty, which leads on to the
            // stage-built version below. That one is stored without a validity check, and
            // GlShaderPrepare reports its state through IsValid.
            if (binary->IsValid()) {
                slot = binary;
            } else {
                delete binary;
                ASSERTMSG(!context->shaderArray[materialId], "!shader");
            }
        }
        if (!slot)
            slot = GlShaderStageCreate(context, materialId);
    }
    ASSERTMSG(slot, "shader");
    return slot;
}

int32_t GlShaderPrepare(GlContext* context, uint32_t materialId) {
    if (context->devContext == EGL_NO_CONTEXT)
        return DDI_STATUS_NO_DEVICE;
    return GlShaderGetObject(context, materialId)->IsValid() ? DDI_STATUS_OK : 7;
}

// Releasing a material that was never created does nothing. The slot is emptied by the GlShader
// destructor rather than here, and the final assertion depends on that.
void GlShaderRelease(GlContext* context, uint32_t materialId) {
    if (materialId < context->shaderArray.size() && context->shaderArray[materialId]) {
        GlShader* shader = context->shaderArray[materialId];
        ASSERTMSG(context->shaderArray[shader->m_shaderId] == shader,
                  "m_context->shaderArray[m_shaderId] == this");
        delete shader;
    }
    ASSERTMSG(materialId >= context->shaderArray.size() || !context->shaderArray[materialId],
              "context->shaderArray[shaderId] == NULL");
}

// The shaders go before the shader cache because their destructor reads the cache's defaultProgram
// to spare it from deletion. The selected vertex shader came from that cache, so its pointer is
// dropped too. GlStateInit can build the cache and the samplers again.
void GlShaderDestroyAll(GlContext* context) {
    for (size_t i = 0; i < context->shaderArray.size(); ++i)
        delete context->shaderArray[i];
    context->shaderArray.clear();
    context->drawSelected.shader = nullptr;
    context->drawSelected.program = nullptr;
    context->drawSelected.vertexShader = nullptr;
    GlShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
    if (context->samplers[0])
        glDeleteSamplers(GL_SAMPLERS + 1, context->samplers);
    MemZero(context->samplers, sizeof(context->samplers));
}

// Has to run before GlShaderSetupDraw, which asserts on the selection stored here. For a pass out
// of range it returns 0 and leaves both the selection and out untouched. With three passes, pass 2
// is the one reported as last.
int GlShaderSelect(GlContext* context, uint32_t materialId, uint32_t pass, GlPassInfo* out) {
    GlShader* shader = GlShaderGetObject(context, materialId);
    uint32_t passes = shader->GetPassCount();
    if (!passes || pass >= passes)
        return 0;
    context->drawSelected.shader = shader;
    context->drawSelected.materialId = materialId;
    context->drawSelected.pass = pass;
    out->last = pass + 1 == passes;
    return shader->ApplyPass(pass, out);
}

namespace {

// Finds or links the program for the selected fragment and vertex shaders. The key holds the
// fragment name in the low half and the vertex name in the high half: fragment 5 with vertex 9
// gives 0x0000000900000005. A hit returns at once without making the program current; the caller
// does that.
GlProgram* LookupProgram(GlContext* context, GlShader* shader, uint32_t pass) {
    uint32_t pixelShader, samplers;
    shader->GetPassPixelShader(pass, &pixelShader, &samplers);
    GLuint fragment = context->drawSelected.fragmentShader;
    GLuint vertex = context->drawSelected.vertexShader->shader;
    uint64_t key = uint64_t{fragment} | uint64_t{vertex} << 32;
    auto at = shader->m_programs.find(key);
    if (at != shader->m_programs.end())
        return at->second;
    GLuint name = vertex && fragment ? GlShaderLinkProgram(vertex, fragment) : 0;
    // The default program is stored under the key like any other, so a pair that fails to link is
    // not tried again on each draw.
    if (!name) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Failed to link program for material %u, using default", shader->m_shaderId);
        name = GlShaderCacheGetDefaultProgram(context->shaderCache);
    }
    auto* program = new GlProgram{};
    program->fragment = fragment;
    program->vertex = vertex;
    program->program = name;
    shader->m_programs.emplace(key, program);
    // glUniform1i acts on the current program, so the new one has to be in use before its samplers
    // are assigned. These assignments stay with the program, which is why once after linking is
    // enough.
    context->drawSelected.program = program;
    glUseProgram(name);
    for (uint32_t i = 0; i < samplers; ++i) {
        // Room for "s_tex", the ten digits of the largest 32-bit number and the terminator: 5 + 10
        // + 1 = 16.
        char uniform[16];
        snprintf(uniform, sizeof uniform, "s_tex%u", i);
        GLint location = glGetUniformLocation(name, uniform);
        if (location >= 0)
            glUniform1i(location, static_cast<GLint>(i));
    }
    GLint depth = glGetUniformLocation(name, "s_fragmentDepth");
    if (depth >= 0)
        glUniform1i(depth, static_cast<GLint>(GL_SAMPLERS));
    GLuint block = glGetUniformBlockIndex(name, "GlFragmentRenderState");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(name, block, 0);
    return program;
}

}  // namespace

// Binary search over the half-open range from lo to hi, so params must be sorted by rising key.
// Looking for 60 among 54, 57 and 60 tries index 1, moves lo to 2 and finds it there. An empty
// list gives null.
const float* GlShaderFindParam(const GrDdiParam* params, uint32_t count, uint32_t key) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (params[mid].key == key)
            return params[mid].value;
        if (params[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Prepares the selected pass for drawing: picks the vertex shader variant for the draw's format,
// lights and fog, gets the linked program, refreshes the uniform locations and uploads the
// material constants. GlShaderSelect must have run for the same material and pass, because the
// program is looked up with the fragment shader held in the selection.
void GlShaderSetupDraw(GlContext* context, uint32_t materialId, uint32_t drawFlags, uint32_t pass,
                       uint32_t vertexFormat, uint32_t dirLights, uint32_t omniLights, const GrDdiParam* params,
                       uint32_t paramCount) {
    ASSERTMSG(materialId < context->shaderArray.size(), "shaderId < context->shaderArray.Count()");
    GlShader* shader = context->shaderArray[materialId];
    ASSERTMSG(shader, "shader");
    uint32_t vertexShaderId, passWord, texGenCount;
    const uint32_t* texGen;
    shader->GetPassVertexShader(pass, &vertexShaderId, &passWord, &texGenCount, &texGen);
    if (drawFlags & 0x800)
        passWord |= 0x8;
    // 2 means no fog, either for the device or through draw flag 0x100; 1 means haze with a height
    // term and 0 haze without it.
    uint32_t fogMode = (!context->fogEnabled || (drawFlags & 0x100)) ? 2 : context->hazeHeightEnabled ? 1 : 0;
    // The generator takes at most 7 lights of a kind; 8 would wrap to 0 in the 3-bit fields.
    dirLights = std::min<uint32_t>(dirLights, 7);
    omniLights = std::min<uint32_t>(omniLights, 7);
    // Bits 0 to 2 hold the directional lights, 3 to 5 the omni lights, 6 and 7 the fog mode, and
    // passWord starts at bit 8. passWord 1, fog mode 2, three omni lights and two directional ones
    // give 0x19A.
    uint32_t state = (((passWord * 4) | fogMode) << 6) | ((omniLights & 7) << 3) | (dirLights & 7);
    const GlShaderBinding* vertexShader = nullptr;
    GlShaderCacheGetVertexProgram(context->shaderCache, &vertexShader, vertexShaderId, state, vertexFormat,
                                  texGenCount, texGen, context->skinningLimit);
    ASSERTMSG(vertexShader, "vertexShader");
    context->drawSelected.vertexShader = vertexShader;
    ASSERTMSG(context->drawSelected.shader, "context->drawSelected.shader");
    ASSERTMSG(context->drawSelected.fragmentShader, "context->drawSelected.fragmentShader");
    ASSERTMSG(context->drawSelected.vertexShader, "context->drawSelected.vertexShader");
    // Read before the lookup, because LookupProgram overwrites the selection when it links a new
    // program.
    GlProgram* previous = context->drawSelected.program;
    GlProgram* program = LookupProgram(context, shader, pass);
    if (program != previous) {
        glUseProgram(program->program);
        context->drawSelected.program = program;
    }

    int32_t* locations = context->drawSelected.locations;
    // The wanted uniforms come from the vertex shader's binding pairs, so the table is rebuilt
    // when the program meets a different binding. Each word packs the location low and the
    // register count high: location 12 with range 0x00040000 gives 0x0004000C, which
    // GlUniformSetArrayCached splits again. -1 marks an absent uniform.
    if (!program->locationsMade || program->locationsFor != vertexShader) {
        for (int32_t& word : program->locations)
            word = -1;
        for (const GlShaderBindingPair& pair : vertexShader->pairs) {
            if (pair.constantId >= 54)
                continue;
            GLint location = glGetUniformLocation(program->program, GlShaderConstGetName(pair.constantId));
            if (location >= 0)
                program->locations[pair.constantId] =
                    static_cast<int32_t>((static_cast<uint32_t>(location) & 0xFFFF) | (pair.range & 0xFFFF0000));
        }
        program->locationsMade = true;
        program->locationsFor = vertexShader;
    }
    memcpy(locations, program->locations, sizeof(program->locations));

    const GrDdiCallbacks& cb = GlCallbacks();
    for (const GlShaderBindingPair& pair : vertexShader->pairs) {
        if (pair.constantId < 54 || !cb.IGrMatConstGetName)
            continue;
        uint32_t index = pair.constantId - 54;
        const char* name = cb.IGrMatConstGetName(index);
        GLint location = name ? glGetUniformLocation(program->program, name) : -1;
        if (location < 0)
            continue;
        // The draw's own parameters win and are searched by full id. The fallback is the device's
        // constant table, indexed from 0 with four floats per entry, so id 57 is index 3 and
        // starts at float 12. With neither source the uniform keeps its previous value.
        const float* value = GlShaderFindParam(params, paramCount, pair.constantId);
        if (!value && cb.IGrDeviceGetConstants) {
            uint32_t count = 0;
            const float* constants = nullptr;
            cb.IGrDeviceGetConstants(context->deviceIndex, &count, &constants);
            if (index < count)
                value = constants + size_t{index} * 4;
        }
        if (value)
            GlUniformSetCached(context, location, value);
    }
}

namespace {

// Compares bits rather than numbers, so 0.0 and -0.0 count as different. GL keeps uniform values
// per program, which is why the caches live in GlProgram and not in the context.
bool CacheUpdate(float (*cache)[4], int32_t location, const float* v) {
    float* entry = cache[location];
    if (!memcmp(entry, v, 16))
        return false;
    memcpy(entry, v, 16);
    return true;
}

}  // namespace

// The selected program must also be the current one in GL, as glUniform4f writes to the latter.
// Locations beyond the cache are sent each time, and the range test stands first so that
// CacheUpdate never indexes past the end.
void GlUniformSetCached(GlContext* context, int32_t location, const float* vec4) {
    if (location < 0)
        return;
    GlProgram* program = context->drawSelected.program;
    if (location >= static_cast<int32_t>(GL_UNIFORM_CACHE_ENTRIES) || CacheUpdate(program->drawCache, location, vec4))
        glUniform4f(location, vec4[0], vec4[1], vec4[2], vec4[3]);
}

// Works like GlUniformSetCached but against constCache. A location should be written through one
// of the two functions, since neither cache notices what the other has sent and could skip a
// needed upload.
void GlUniformSetConstCached(GlContext* context, int32_t location, const float* vec4) {
    if (location < 0)
        return;
    GlProgram* program = context->drawSelected.program;
    if (location >= static_cast<int32_t>(GL_UNIFORM_CACHE_ENTRIES) || CacheUpdate(program->constCache, location, vec4))
        glUniform4f(location, vec4[0], vec4[1], vec4[2], vec4[3]);
}

void GlUniformSetArrayCached(GlContext* context, int32_t locationWord, const float* vec4s) {
    // Has to come before the unpacking: -1 would split into location 0xFFFF and count 0xFFFF and
    // read far beyond vec4s.
    if (locationWord == -1)
        return;
    auto word = static_cast<uint32_t>(locationWord);
    uint32_t location = word & 0xFFFF, count = word >> 16;
    if (!count)
        return;
    GlProgram* program = context->drawSelected.program;
    // An array reaching past the last cache entry goes uncached.
    if (location + count <= GL_UNIFORM_CACHE_ENTRIES) {
        // CacheUpdate runs for each element even after a change is found, because the upload below
        // sends the full array and the cache has to match it.
        bool changed = false;
        for (uint32_t i = 0; i < count; ++i)
            changed |= CacheUpdate(program->drawCache, static_cast<int32_t>(location + i), vec4s + size_t{i} * 4);
        if (!changed)
            return;
    }
    glUniform4fv(static_cast<GLint>(location), static_cast<GLsizei>(count), vec4s);
}

// ---- Device draw state ----

int32_t GlSetHaze(GlContext* context, const DdiCmdSetHaze* cmd) {
    // When the haze is off the old colour stays in place, and GlShaderSetupDraw selects fog mode
    // 2. When it is on, alpha is forced to 1 while fogColorRaw keeps the packed value as given.
    context->fogEnabled = DxHazeParams(cmd->start, cmd->end, context->fogParams);
    if (!context->fogEnabled)
        return DDI_STATUS_OK;
    float color[4];
    ColorOf(cmd->color, color);
    context->fogColor[0] = color[0];
    context->fogColor[1] = color[1];
    context->fogColor[2] = color[2];
    context->fogColor[3] = 1.0f;
    context->fogColorRaw = cmd->color;
    return DDI_STATUS_OK;
}

int32_t GlSetHazeHeight(GlContext* context, const DdiCmdSetHazeHeight* cmd) {
    // Has an effect on the vertex shader choice only together with fogEnabled, as
    // GlShaderSetupDraw tests that first.
    context->hazeHeightEnabled = DxHazeHeightParams(cmd->first, cmd->second, context->hazeHeightParams);
    return DDI_STATUS_OK;
}

int32_t GlSetLight(GlContext* context, const DdiCmdSetLight* cmd) {
    ASSERT(cmd->slot < GL_LIGHTS);
    GlLight& light = context->lights[cmd->slot];
    float f[12];
    memcpy(f, cmd->data, sizeof f);
    // The type is copied as raw bits from word 0; taking it from f[0] would convert a float
    // instead.
    memcpy(&light.type, &cmd->data[0], 4);
    // data: type, colour[3], secondary colour[3], vector[3], near, far.
    for (int i = 0; i < 3; ++i) {
        // Both colours arrive in reverse order: color[0] comes from f[3] and color2[0] from f[6].
        // The vector is copied straight from f[7] to f[9].
        light.color[i] = f[3 - i];
        light.color2[i] = f[6 - i];
        light.vector[i] = f[7 + i];
    }
    light.color[3] = light.color2[3] = 0.0f;
    float far = f[11];
    // Uses the range before it is capped, so a far of 64 gives 0.5 and an infinite one 0. The cap
    // of 1e19 below keeps the square of far, 1e38, within a float's range of about 3.4e38.
    light.invFar = 32.0f / far;
    light.far = std::min(far, 1e19f);
    return DDI_STATUS_OK;
}

int32_t GlSetClipPlanes(GlContext* context, const DdiCmdSetClipPlanes* cmd) {
    const float* planes = DdiCmdClipPlanes(cmd);
    // Four floats per plane are copied, so the command's memory isn't needed afterwards; a count
    // of 0 empties the list. Outside a frame just this stored copy changes, and clipPlanes and
    // cachedPlaneState keep their values.
    context->userClipPlanes.assign(planes, planes + size_t{cmd->count} * 4);
    context->userClipPlaneCount = cmd->count;
    if (cmd->inFrame) {
        ASSERTMSG(context->devContext != EGL_NO_CONTEXT, "context->devContext");
        context->clipPlanes = cmd->count;
        context->cachedPlaneState = -1;
    }
    return DDI_STATUS_OK;
}
