// What every material shader of the Direct3D 9 device shares: the state cache that keeps
// the managed render, sampler and texture-stage states at known defaults and applies
// compact state blocks against them, the material shader objects by material id, the
// user shader constants of a draw, and the lights.
#pragma once

#include <cstdint>
#include "Engine/Gr/GrShaderLimits.h"

struct Dx9Context;
struct DdiCmdSetLight;

inline constexpr uint32_t SHADER_MAX_VS_CONST = 53;
inline constexpr uint32_t SHADER_MAX_PS_CONST = 8;
inline constexpr uint32_t SHADER_STATE_NODEF = 0xFFFFFFFF;
// Constant ids: the built-in ones below, user constants from here on.
inline constexpr uint32_t SHADER_CONST_USER = 54;

// Pass flags a material's pass reports to the draw code.
enum : uint32_t {
    SHADER_PASS_NO_COLOR = 0x4,
    SHADER_PASS_ALPHA_ONLY = 0x8,
};

// What one applied pass hands the draw code.
struct Dx9PassInfo {
    const uint32_t* constMap = nullptr;  // (id, first register | count << 16) pairs, by id
    uint32_t constPairs = 0;
    uint32_t stageCount = 0;
    const uint32_t* stageLayers = nullptr;
    uint32_t texCoordCount = 0;
    const uint32_t* texCoordCodes = nullptr;
    const int32_t* stageTextures = nullptr;
    uint32_t passFlags = 0;
};

// What a pass's vertex program is.
struct Dx9VertexProgram {
    int32_t vertexShaderId = -1;  // -1: generated
    uint32_t flags = 0;
    uint32_t texCoordCount = 0;
    const uint32_t* texCoordCodes = nullptr;
};

// A material's shader object on one device; one per material id.
class Dx9Shader {
public:
    Dx9Shader(Dx9Context* context, uint32_t shaderId);
    // Leaves the context's array and list.
    virtual ~Dx9Shader();
    Dx9Shader(const Dx9Shader&) = delete;
    Dx9Shader& operator=(const Dx9Shader&) = delete;
    // Applies a pass's states; false when the pass does not exist.
    virtual bool ApplyPass(uint32_t pass, Dx9PassInfo* info) = 0;
    virtual uint32_t PassCount() = 0;
    virtual void VertexProgram(uint32_t pass, Dx9VertexProgram* program) = 0;
    virtual bool IsReady() = 0;

    Dx9Context* m_context;
    uint32_t m_shaderId;
};

// A light as the draw code reads it.
struct Dx9Light {
    uint32_t type;  // GR_LIGHT_DIRECTIONAL 0 or GR_LIGHT_OMNI 1
    float position[3];  // or direction
    float diffuse[4];
    float ambient[4];
    float rangeScale;  // 32 / range
    float range;       // at most 1e19
};

// A draw's value for a user constant, sorted by user index.
struct Dx9ConstOverride {
    uint32_t userIndex;
    float value[4];
};
static_assert(sizeof(Dx9ConstOverride) == 20);

// ---- The state cache ----
// Whether the cache keeps a render state (kind 0) or sampler state (kind 1) at a default;
// blocks may name only such states.
bool Dx9StateIsManaged(uint32_t kind, uint32_t state);
uint32_t Dx9RenderStateDefault(uint32_t state);
uint32_t Dx9SamplerStateDefault(uint32_t state);
uint32_t Dx9StageStateDefault(uint32_t stage, uint32_t state);
void Dx9SetRenderState(Dx9Context* context, uint32_t state, uint32_t value);
void Dx9SetStageState(Dx9Context* context, uint32_t stage, uint32_t state, uint32_t value);
// Sets count vertex (pixel) shader registers from reg: registers kept in the shadows are
// compared and the whole range is sent when one differs; registers beyond the shadows
// are always sent.
void Dx9SetVertexConstants(Dx9Context* context, uint32_t reg, const float* values, uint32_t count);
void Dx9SetPixelConstants(Dx9Context* context, uint32_t reg, const float* values, uint32_t count);
void Dx9ApplyRenderStateBlock(Dx9Context* context, uint32_t length, const uint32_t* block);
void Dx9ApplySamplerBlock(Dx9Context* context, uint32_t sampler, uint32_t length, const uint32_t* block);
void Dx9ApplyStageBlock(Dx9Context* context, uint32_t stage, uint32_t length, const uint32_t* block);
// The device and the cache back at the defaults, the constant shadows sent again.
void Dx9StateReset(Dx9Context* context);
// Writes a pass's fog colour when it differs from the one the device has. No block holds
// the fog colour, so it stays outside the dirty bookkeeping.
void Dx9SetFogColor(Dx9Context* context, uint32_t argb);
// The fixed states of the back end's own screen-space blits.
void Dx9StateSetBlit(Dx9Context* context);

// ---- Constants and lights ----
// The built-in constant id of a name, or SHADER_CONST_USER when it is none.
uint32_t Dx9ConstantIdByName(const char* name);
// Fills `builtinConstRegs` from a constant map and sends the user constants whose values
// changed: a draw's override first, else the device's value.
void Dx9ShaderSetUserConstants(Dx9Context* context, const uint32_t* constMap, uint32_t pairs,
                               const Dx9ConstOverride* overrides, uint32_t overrideCount);
int32_t Dx9SetLight(Dx9Context* context, const DdiCmdSetLight* cmd);
// Binds a draw's vertex program for a pass of a material: the material's binary vertex
// shader or the one generated for the pass, the lights (counts) and the haze, in the
// back-end vertex format fvf (set on the device too); then the user constants as
// Dx9ShaderSetUserConstants sends them. Draw flag 0x800 asks for wrapped lighting and
// 0x100 for no haze.
void Dx9ShaderBindVertexProgram(Dx9Context* context, uint32_t shaderId, uint32_t drawFlags, uint32_t pass,
                                uint32_t fvf, uint32_t dirLights, uint32_t omniLights,
                                const Dx9ConstOverride* overrides, uint32_t overrideCount);

// ---- Material shader objects ----
// Installs a material's object in its slot (growing the array); the slot must be empty.
void Dx9ShaderInstall(Dx9Context* context, Dx9Shader* shader);
Dx9Shader* Dx9ShaderGet(Dx9Context* context, uint32_t shaderId);
// 0 without passes (outputs untouched); else whether the pass was applied, with isLastPass.
uint32_t Dx9ShaderApplyPass(Dx9Context* context, uint32_t shaderId, uint32_t pass, Dx9PassInfo* info,
                            uint32_t* isLastPass);
void Dx9ShaderRelease(Dx9Context* context, uint32_t shaderId);
// The material's object, made on first use: its "DX9S" binary when the core has one with a
// technique this device can draw, else its stage material.
Dx9Shader* Dx9ShaderGetOrCreate(Dx9Context* context, uint32_t shaderId);
// DDI_CMD_PREPARE_MATERIAL on a live device: 0 when the material can draw, else 7.
int32_t Dx9ShaderPrepare(Dx9Context* context, uint32_t shaderId);
// A stage material (installed in its slot); passes the device cannot draw are asked for
// again with fewer stages, and a material without passes is not ready.
Dx9Shader* Dx9ShaderStageCreate(Dx9Context* context, uint32_t materialId);
// A "DX9S" binary material (installed in its slot); not ready, without passes, when the
// chunk is missing or refused or no technique suits the device and the shader quality.
Dx9Shader* Dx9ShaderBinaryCreate(Dx9Context* context, uint32_t materialId);
void Dx9ShaderDestroyAll(Dx9Context* context);
