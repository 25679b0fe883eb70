// The words that describe how a material draws, shared by materials, material files, the
// material callbacks and the model renderer: material flags (what a creator asks for),
// the shader's state word (sent to the back ends with the material id), texture flags of a
// layer or stage, texture operations, sort orders, and the stage record, the one form in
// which passes travel between the front end and the back ends.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Material flags (the word every creator takes) ----
inline constexpr uint32_t GR_MATERIAL_WAIT_FOR_TEXTURES = 0x2;  // readiness waits for the textures
inline constexpr uint32_t GR_MATERIAL_DISABLE_CULLING = 0x80;
// Bits a binary material may not be created with.
inline constexpr uint32_t GR_MATERIAL_BINARY_INVALID = 0x718418;
// Kept in a material only when its shader has GR_SHADER_BLEND_MIXED.
inline constexpr uint32_t GR_MATERIAL_MIXED_ONLY = 0xE0000;

// ---- State word of a material shader ----
inline constexpr uint32_t GR_SHADER_CULL_CCW = 0x4;
inline constexpr uint32_t GR_SHADER_CULL_CW = 0x8;
inline constexpr uint32_t GR_SHADER_CULL_NONE = 0x10;
inline constexpr uint32_t GR_SHADER_SORT_FIRST = 0x2000;
inline constexpr uint32_t GR_SHADER_OP_23 = 0x4000;
inline constexpr uint32_t GR_SHADER_FACTOR = 0x20000;
inline constexpr uint32_t GR_SHADER_DXTL = 0x40000;
inline constexpr uint32_t GR_SHADER_LIT = 0x80000;
inline constexpr uint32_t GR_SHADER_SPECIAL_ARRAY = 0x100000;
inline constexpr uint32_t GR_SHADER_BLEND_MIXED = 0x400000;
inline constexpr uint32_t GR_SHADER_TRANSLUCENT = 0x4000000;
inline constexpr uint32_t GR_SHADER_NO_OPAQUE_PASS = 0x8000000;
inline constexpr uint32_t GR_SHADER_PROGRAM = 0x10000000;
inline constexpr uint32_t GR_SHADER_VERTEX_PROGRAM = 0x20000000;
inline constexpr uint32_t GR_SHADER_NEW_PASS = 0x40000000;
// The definition bits: set from material flags, part of a shader's identity.
inline constexpr uint32_t GR_SHADER_DEFINITION_MASK = 0xB381B9FE;

// ---- Texture flags of a layer or stage ----
inline constexpr uint32_t GR_TEXFLAG_OP_ARG_MASK = 0x7;
inline constexpr uint32_t GR_TEXFLAG_MODULATE_2X_ARG = 0x4;
inline constexpr uint32_t GR_TEXFLAG_ARG_COLOR_FACTOR = 0x8;
inline constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_FACTOR = 0x10;
inline constexpr uint32_t GR_TEXFLAG_ARG_COLOR_DIFFUSE = 0x20;
inline constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_DIFFUSE = 0x40;
inline constexpr uint32_t GR_TEXFLAG_ARG_COLOR_MASK = 0x28;
inline constexpr uint32_t GR_TEXFLAG_ARG_ALPHA_MASK = 0x50;
inline constexpr uint32_t GR_TEXFLAG_TRANSFORM = 0x800;
inline constexpr uint32_t GR_TEXFLAG_ARRAY_SET = 0x1000;
inline constexpr uint32_t GR_TEXFLAG_OPAQUE_OP = 0x40000;
inline constexpr uint32_t GR_TEXFLAG_PASS_CARRY = 0x80000;
inline constexpr uint32_t GR_TEXFLAG_DXTL = 0x100000;
inline constexpr uint32_t GR_TEXFLAG_TEXTURE_IDENTITY = 0x200000;
inline constexpr uint32_t GR_TEXFLAG_NEW_PASS = 0x400000;
inline constexpr uint32_t GR_TEXFLAG_OP_23 = 0x800000;
inline constexpr uint32_t GR_TEXFLAG_NO_ARRAY = 0x1000000;
// Bits that, once on a stage of a pass, ride on every later stage and the end record.
inline constexpr uint32_t GR_TEXFLAG_PASS_ACCUMULATED = GR_TEXFLAG_PASS_CARRY | GR_TEXFLAG_NEW_PASS;

// ---- Texture operations ----
inline constexpr uint32_t GR_TEXOP_LOAD = 0;
inline constexpr uint32_t GR_TEXOP_FIRST_EFFECT = 16;
inline constexpr uint32_t GR_TEXOP_ALPHA_KEEP = 16;  // as a stage's alpha operation
inline constexpr uint32_t GR_TEXOPS = 24;             // as alpha operation: the end record

// ---- Sort orders ----
inline constexpr uint32_t GR_SORT_DEFAULT = 0;
inline constexpr uint32_t GR_SORTS = 17;

// ---- Stage records ----
// One texture stage of a pass; a pass is its stage records followed by one end record
// (alphaOp GR_TEXOPS, colorOp the pass's frame operation).
struct GrMatStage {
    int32_t inputs;         // GR_STAGE_INPUT_* (end record: 0x7FFFFFFF, or 0 when computed)
    int32_t colorOp;
    int32_t alphaOp;
    int32_t flags;          // texture flags
    int32_t texLayer;       // collage index sampled, -1 for none
    int32_t texArray;       // texture-coordinate array; negative: none or a special source
    int32_t texTransform;   // -1 unless GR_TEXFLAG_TRANSFORM
    int32_t pixelProgram;   // end record: the pass's pixel program id, else -1
    int32_t vertexProgram;  // end record: the pass's vertex program id, else -1
};
static_assert(sizeof(GrMatStage) == 36);
static_assert(offsetof(GrMatStage, inputs) == 0 && offsetof(GrMatStage, colorOp) == 4 &&
              offsetof(GrMatStage, alphaOp) == 8 && offsetof(GrMatStage, flags) == 12 &&
              offsetof(GrMatStage, texLayer) == 16 && offsetof(GrMatStage, texArray) == 20 &&
              offsetof(GrMatStage, texTransform) == 24 && offsetof(GrMatStage, pixelProgram) == 28 &&
              offsetof(GrMatStage, vertexProgram) == 32);

inline constexpr int32_t GR_STAGE_NONE = 0x7FFFFFFF;

// Input mask bits (word 0 of a stage record).
inline constexpr int32_t GR_STAGE_INPUT_TEX_COLOR = 0x001;
inline constexpr int32_t GR_STAGE_INPUT_TEX_ALPHA = 0x002;
inline constexpr int32_t GR_STAGE_INPUT_FACTOR_COLOR = 0x004;
inline constexpr int32_t GR_STAGE_INPUT_FACTOR_ALPHA = 0x008;
inline constexpr int32_t GR_STAGE_INPUT_DIFFUSE_COLOR = 0x010;
inline constexpr int32_t GR_STAGE_INPUT_DIFFUSE_ALPHA = 0x020;
inline constexpr int32_t GR_STAGE_INPUT_TEX_FACTOR_COLOR = 0x100;
inline constexpr int32_t GR_STAGE_INPUT_TEX_FACTOR_ALPHA = 0x200;
inline constexpr int32_t GR_STAGE_INPUT_TEX_DIFFUSE_COLOR = 0x400;
inline constexpr int32_t GR_STAGE_INPUT_TEX_DIFFUSE_ALPHA = 0x800;
inline constexpr int32_t GR_STAGE_INPUT_FACTOR_MASK = 0x30C;
inline constexpr int32_t GR_STAGE_INPUT_DIFFUSE_MASK = 0xC30;

// The state word the layered, multi-pass and program kinds derive from material flags and
// the requested sort order (every bit, before the definition mask).
uint32_t GrMatStateFromFlags(uint32_t materialFlags, uint32_t sortOrder);
// The state word of a binary material's flags.
uint32_t GrMatStateFromBinaryFlags(uint32_t materialFlags);
