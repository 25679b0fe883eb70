// Shader objects of the OpenGL ES 3 back end: the program cache that owns every compiled
// GL shader (material shaders shared by content, vertex programs per fixed-function state,
// texture-stage fragment shaders, the magenta and pass-through defaults), the two kinds of
// per-material shader objects (binary "DX9S" materials and texture-stage materials) and
// the programs linked for them. Translation failures never reach a caller: they fall back
// to the defaults and are logged. Rendering thread only.
#pragma once

#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/Gles3/GlInt.h"
#include "Engine/Gr/Gles3/GlShader.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

inline constexpr uint32_t SHADER_MAX_PASSES = 8;
inline constexpr uint32_t GL_UNIFORM_CACHE_ENTRIES = 256;

namespace IGles3 {

struct GlShaderEntry;

using GlVertexProgramKey = DxVertexShaderKey;

struct GlVertexProgram {
    GlVertexProgramKey key;
    GlShaderBinding binding;
};

struct GlStageShader {
    uint32_t hash;
    uint32_t flipMask, projectionMask, flags, flags2;
    std::vector<uint32_t> states;
    GLuint shader;
};

// A registered material shader: its record copy, id and what was built from it.
struct GlShaderEntry : DxShaderSlot {
    bool compiled;                          // pixel shaders: binding built
    GlShaderBinding binding;                // pixel shaders
    std::vector<GlVertexProgram*> programs;  // vertex shaders
};

}  // namespace IGles3

struct GlShaderCache : DxShaderRegistry {
    std::vector<uint32_t> tokens;  // the vertex shader generator writes here
    GlContext* context;
    std::unordered_multimap<uint32_t, IGles3::GlVertexProgram*> vertexPrograms;
    std::unordered_multimap<uint32_t, IGles3::GlStageShader*> stageShaders;
    GLuint defaultFragment, defaultVertex, defaultProgram;
};

GlShaderCache* GlShaderCacheCreate(GlContext* context);
void GlShaderCacheDestroy(GlShaderCache* cache);
// Registers a material shader record by content; one more reference on the returned id.
uint32_t GlShaderCacheRegisterShader(GlShaderCache* cache, const DxShaderRecord& shader);
void GlShaderCacheReleaseShader(GlShaderCache* cache, uint32_t id);
// The pixel shader's binding, compiled with the masks of its first request.
const GlShaderBinding* GlShaderCacheGetPixelShader(GlShaderCache* cache, uint32_t id, uint32_t flipMask,
                                                   uint32_t projectionMask);
// A fragment shader for texture-stage states (count words of stage blocks).
GLuint GlShaderCacheGetStageShader(GlShaderCache* cache, uint32_t flipMask, uint32_t projectionMask, uint32_t flags,
                                   uint32_t flags2, uint32_t count, const uint32_t* states);
// The vertex program for a material vertex shader (id) or generated from state (id -1).
void GlShaderCacheGetVertexProgram(GlShaderCache* cache, const GlShaderBinding** out, uint32_t vertexShaderId,
                                   uint32_t state, uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen,
                                   uint32_t options);
GLuint GlShaderCacheGetDefaultProgram(GlShaderCache* cache);
GLuint GlShaderCacheGetDefaultFragment(GlShaderCache* cache);
GLuint GlShaderCacheGetDefaultVertex(GlShaderCache* cache);
// Binding pairs of a record's named constants, sorted by constant id.
void GlShaderCacheBindConstants(const DxShaderEntry& entry, GlShaderBinding* binding);
// The state word one step less complex, false when nothing is left to reduce.
bool GlShaderReduceState(uint32_t* state);

// ---- Per-material shader objects ----

// What a pass applies and the draw reads.
struct GlPassInfo {
    const GlShaderBinding* binding;  // material constants of the pass, or none
    uint32_t textureCount;
    const uint32_t* textureSlots;
    uint32_t texGenCount;
    const uint32_t* texGen;
    const uint32_t* mappedTexGen;  // texture-stage materials: texture matrix words
    uint32_t passFlags;
    bool last;
};

struct GlProgram {
    GLuint fragment, vertex, program;
    bool locationsMade;
    const GlShaderBinding* locationsFor;
    int32_t locations[54];  // built-in constants: location | count << 16, -1 absent
    float drawCache[GL_UNIFORM_CACHE_ENTRIES][4];
    float constCache[GL_UNIFORM_CACHE_ENTRIES][4];
};

class GlShader {
public:
    GlShader(GlContext* context, uint32_t materialId);
    virtual ~GlShader();
    // 1 with the outputs filled, 0 when the pass does not exist.
    virtual int ApplyPass(uint32_t pass, GlPassInfo* out) = 0;
    virtual uint32_t GetPassCount() const = 0;
    virtual void GetPassPixelShader(uint32_t pass, uint32_t* pixelShaderId, uint32_t* textureCount) const = 0;
    virtual void GetPassVertexShader(uint32_t pass, uint32_t* vertexShaderId, uint32_t* vertexFlags,
                                     uint32_t* texGenCount, const uint32_t** texGen) const = 0;
    virtual bool IsValid() const = 0;

    GlContext* m_context;
    uint32_t m_shaderId;
    std::unordered_map<uint64_t, GlProgram*> m_programs;  // by (fragment, vertex)
};

// A "DX9S" material; IsValid answers 0 when no technique could be chosen.
GlShader* GlShaderBinaryCreate(GlContext* context, uint32_t materialId);
// A material drawn by texture stages.
GlShader* GlShaderStageCreate(GlContext* context, uint32_t materialId);

// Technique index for a quality among technique names (the last when none qualifies, -1
// with no techniques); unknown first letters log against the material id.
int32_t GlShaderChooseTechnique(uint32_t quality, uint32_t count, const char* const* names, uint32_t materialId);
// A generation map word through a material's generation values.
uint32_t GlShaderMapTexGen(uint32_t mapWord, uint32_t valueCount, const uint32_t* values);

// ---- Draw-time selection (render state module) ----

// Applies the material's pass; 0 when the material has no such pass.
int GlShaderSelect(GlContext* context, uint32_t materialId, uint32_t pass, GlPassInfo* out);
// Makes the draw's vertex program and program current and sets its vertex constants.
void GlShaderSetupDraw(GlContext* context, uint32_t materialId, uint32_t drawFlags, uint32_t pass,
                       uint32_t vertexFormat, uint32_t dirLights, uint32_t omniLights, const GrDdiParam* params,
                       uint32_t paramCount);
// Uniform setters through the selected program's caches.
void GlUniformSetCached(GlContext* context, int32_t location, const float* vec4);
void GlUniformSetArrayCached(GlContext* context, int32_t locationWord, const float* vec4s);
void GlUniformSetConstCached(GlContext* context, int32_t location, const float* vec4);
// A user constant's override among a draw's sorted params, or null.
const float* GlShaderFindParam(const GrDdiParam* params, uint32_t count, uint32_t key);

// ---- Drawing ----
int32_t GlDrawBatch(GlContext* context, const DdiCmdDrawBatch* batch);
// grTime of a time in 100 ns units.
float GlDrawTimeOf(uint64_t units);

