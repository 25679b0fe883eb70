// Helpers both device back ends share: the layout and validation of a material's "DX9S"
// shader data (downloaded content: every offset, count and index is checked against the
// chunk before use), the content hash of a shader record, registered shader entries, the
// per-pass shader records, the vertex shader generator's literal pool and reflection
// sequence, the transparency triangle comparators, a 4 x 4 transpose and the texture
// size estimate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// ---- "DX9S" data ----
// Offsets of the chunk header; "rel" fields are signed offsets from their own address.
inline constexpr uint32_t DX9S_HEADER_BYTES = 0x20;
inline constexpr uint32_t DX9S_SHADER_RECORD_BYTES = 0x1C;
inline constexpr uint32_t DX9S_TECHNIQUE_RECORD_BYTES = 0x1C;
inline constexpr uint32_t DX9S_PASS_RECORD_BYTES = 0x34;
inline constexpr uint32_t DX9S_SAMPLER_RECORD_BYTES = 0x0C;
inline constexpr uint32_t DX9S_MAX_TEXGEN = 7;

// 1 when the chunk (bytes available from chunk) is usable, else 0. Checks the id, that
// the chunk lies in the bytes, and that every table, record, word list and name lies
// inside the chunk, register counts are not 0, at most 7 generation words, and sampler
// and pixel shader indices are below their counts.
uint32_t Dx9ShaderDataValidate(const void* chunk, uint32_t bytes);

// What a draw relies on beyond Dx9ShaderDataValidate, for technique `technique` of a
// validated chunk: the technique and pass record ids, render-state blocks of two mask
// words and sampler blocks of one whose lengths match their masks and that name only
// states `known` accepts (render states with sampler 0, sampler states with 1), and at
// most maxSamplers samplers a pass. 1 when it holds.
uint32_t Dx9ShaderDataCheckTechnique(const void* chunk, uint32_t technique, uint32_t maxSamplers,
                                     bool (*known)(uint32_t kind, uint32_t state));
// A pass's stage texture entry through a material's layer map: -1 stays -1, a slot (low
// byte) below the layer count becomes its layer keeping flag 0x100, any other slot -1.
uint32_t DxShaderMapStageTexture(uint32_t entry, uint32_t layerCount, const uint32_t* layerMap);

// A shader record of validated data, resolved.
struct DxShaderRecord {
    uint32_t tokenCount;
    const uint32_t* tokens;  // unaligned reads: use memcpy
    uint32_t constantCount;
    const uint8_t* ranges;   // constantCount little-endian words
    std::vector<const char*> names;
};
// Shader record index of validated data.
DxShaderRecord Dx9ShaderDataGetShader(const void* chunk, uint32_t index);
inline constexpr uint32_t DX9_SHADER_HASH_SEED = 0x325D1EAE;
// One byte-hash step over count bytes (the record hash and the texture-stage key use it).
uint32_t Dx9ShaderHashStep(uint32_t h, const void* bytes, size_t count);
// Hash of a shader record's token bytes, range bytes and constant names (no terminators).
uint32_t Dx9ShaderCacheHash(const DxShaderRecord& record);

// A registered shader: a private copy of its record.
struct DxShaderEntry {
    uint32_t m_refCount;
    uint32_t hash;
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> ranges;
    std::vector<std::string> names;
};
void DxShaderEntryInit(DxShaderEntry* entry, const DxShaderRecord& record);
// Same token count, constant count, tokens, ranges and names (in order).
bool DxShaderEntryEqual(const DxShaderEntry& entry, const DxShaderRecord& record);
// Fatal "!m_refCount" while references remain.
void DxShaderEntryDestroy(DxShaderEntry* entry);

// A back end's registered shader derives from this.
struct DxShaderSlot {
    DxShaderEntry record;
    uint32_t id;
    bool isPixelShader;  // the version token is 0xFFFF0000 or above
};
// The shader ids of a cache: records shared by content, ids with reference counts, a freed
// id handed out again before a new one (last freed first).
struct DxShaderRegistry {
    std::vector<DxShaderSlot*> m_shaderData;  // by id
    std::vector<uint32_t> freeIds;
    std::unordered_multimap<uint32_t, DxShaderSlot*> pixelShaders, vertexShaders;
};
// The id of the record's entry with one more reference; make allocates the entry on a miss.
uint32_t DxShaderRegistryAdd(DxShaderRegistry* registry, const DxShaderRecord& shader, DxShaderSlot* (*make)());
// Drops a reference. After the last one the entry is out of the registry, its id free, and
// returned for its owner to destroy; else null.
DxShaderSlot* DxShaderRegistryRelease(DxShaderRegistry* registry, uint32_t id);
// The entry of a registered id (fatal otherwise).
DxShaderSlot* DxShaderRegistryGet(const DxShaderRegistry* registry, uint32_t id);

// The shader record of one pass of a material binary: cull mode, pixel and vertex shader
// ids, vertex flags, and the texture slots, mapped generation words and sampler blocks.
struct DxShaderBinary {
    uint32_t words[4];
    std::vector<uint32_t> textureSlots;
    std::vector<uint32_t> generation;
    std::vector<uint32_t> samplerBlocks;
};
// Drops records beyond count (last first), keeps capacity as asked; new records empty.
void DxShaderBinarySetCount(std::vector<DxShaderBinary>* records, uint32_t capacity, uint32_t count);

// A vertex shader variant's key: a binary shader's id alone, or (id -1) the generator's
// flags word, vertex format and texture-coordinate generation codes.
inline constexpr uint32_t DX_SHADER_TEXGEN_MAX = 8;
struct DxVertexShaderKey {
    uint32_t state;
    uint32_t fvf;
    uint32_t vertexShaderId;  // -1: generated
    uint32_t texGenCount;
    uint32_t texGen[DX_SHADER_TEXGEN_MAX];
};
// XOR of the words and the codes; equal keys have equal words and codes in the same order.
uint32_t DxVertexShaderKeyHash(const DxVertexShaderKey& key);
bool DxVertexShaderKeyEqual(const DxVertexShaderKey& a, const DxVertexShaderKey& b);

// ---- Vertex shader generator pieces ----
struct DxShaderGen {
    std::vector<uint32_t> tokens;
    std::vector<float> literals;
};
// The literal's placeholder register word 0x20000000 | (512 + index), appending it when new.
uint32_t Dx9ShaderGenAddConstant(DxShaderGen* gen, float value);
// Appends dp3 t.xyzw, a, b; add t.xyzw, t, t; mad t.xyz, -t, b, a: t.xyz = a - 2 (a . b) b.
// Registers are parameter words (type and number, a may carry the negate modifier); masks
// and swizzles are added.
void DxShaderGenEmitDp3AddMad(DxShaderGen* gen, uint32_t t, uint32_t a, uint32_t b);

// Where the two device back ends' generated vertex shaders differ: the Direct3D 9 one
// adds the negative part of dual lighting's second sum (the shade the other lights cast)
// to the first colour and reflects the negated vector (the view ray) about the normal;
// the OpenGL ES 3 one adds the positive part and reflects the vector itself.
enum class DxShaderGenBackEnd : uint32_t { Gles3, Dx9 };
// Writes the vertex shader 1.1 token stream for the fixed-function state word (light
// counts, haze mode, vertex program flags from bit 8), vertex format, texture coordinate
// generation words and bone count into tokens (emptied first), and the (constant id,
// register word) pairs it reads into pairs (emptied first), in order of allocation. A set
// of constants that does not fit the registers gives an empty stream and no pairs.
void DxShaderGenVertexBuild(std::vector<uint32_t>* tokens, std::vector<uint32_t>* pairs, uint32_t state,
                            uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen, uint32_t boneCount,
                            DxShaderGenBackEnd backEnd);
// The state word one step less complex (a point light, else a directional light, else
// the haze, dropped); false when nothing is left to reduce.
bool DxShaderReduceState(uint32_t* state);

// The texture-coordinate generation code of a texture-stage material's stage definition:
// -1 without a texture; else the coordinate set, or for sources -1, -2, -3 the view-space
// position, normal and reflection (three components without a texture transform), with
// projection (0x100) for a projected procedural texture and the transform's form (0x8000
// 2D, 0x10000 3D for a procedural texture) when the stage has a transform.
struct GrMatStage;
uint32_t DxStageTexGenCode(const GrMatStage& stage);

// ---- Transparency sorting: 1 when b goes before a (b's key larger; equal keys: b's
// indices smaller, first, then second, then third) ----
int DxTriCompareMax(const uint16_t* a, const uint16_t* b, const float* distances);
int DxTriCompareMin(const uint16_t* a, const uint16_t* b, const float* distances);
int DxTriCompareSum(const uint16_t* a, const uint16_t* b, const float* distances);
using DxTriCompareFn = int (*)(const uint16_t* a, const uint16_t* b, const float* distances);
// Sorts the triangles of indexCount indices in place by a comparator (fewer than 6
// indices stay): an unstable quick sort, total except for identical triangles.
void DxSortTriangles(uint16_t* indices, uint32_t indexCount, const float* distances, DxTriCompareFn compare);

// ---- Geoset vertex data ----
// Geoset-draw flags that ask for vectors the geoset's format may lack.
enum : uint32_t {
    DX_GEOSET_LIT = 0x80000,             // a normal unless the vertices have a colour
    DX_GEOSET_NORMAL = 0x100000,         // a normal
    DX_GEOSET_TANGENT_FRAME = 0x200000,  // the packed frame instead of three vectors
};
// The format a geoset's vertices are converted to for a draw with these flags.
uint32_t DxGeosetOutputFvf(uint32_t geosetFvf, uint32_t drawFlags);
// The group word of the last of count vertices (the field after the position).
uint32_t DxLastVertexGroup(const void* vertices, uint32_t fvf, uint32_t stride, uint32_t count);

// ---- Draw batches ----
struct DdiCmdDrawBatch;
struct DdiCmdBatchDraw;
struct DdiCmdBatchCollage;
struct DdiCmdBatchMaterial;
// A draw of a batch with the last textures and shader records before it (null when none);
// next: the following item in draw order, -1 at the end.
struct DxDrawItem {
    const DdiCmdBatchDraw* draw;
    const DdiCmdBatchCollage* textures;
    const DdiCmdBatchMaterial* shader;
    int32_t next;
};
// Gives item index its vertex format code once the back end has its data for it.
using DxDrawPrepareFn = uint32_t (*)(void* arg, uint32_t index, const DxDrawItem& item);
// Collects a batch's draws into items (emptied first) and returns the first in draw order
// (-1: none): layer by layer (a layer is a run of equal layer words), and inside a layer
// the draws of the first vertex format seen, then the second, the third, then all others,
// each in submission order. Records other than draws are stepped over.
int32_t DxDrawCollect(const DdiCmdDrawBatch* batch, std::vector<DxDrawItem>* items, DxDrawPrepareFn prepare,
                      void* arg);

// ---- Device state ----
struct GrDdiCallbacks;
// The cursor's 32 x 32 images from level 0 of a texture: alpha bytes, and colour in
// colourFormat (GR_FORMAT_ARGB8888, 4 bytes a pixel, or GR_FORMAT_RGB565, 2) with the
// colour of pixels under alpha 128 cleared. The whole level is converted, as a texture
// may be larger than the cursor, and its top-left 32 x 32 kept (the rest transparent).
// False without the core's texture operations.
bool DxCursorBuild(const GrDdiCallbacks& cb, uint32_t textureId, uint32_t colourFormat, uint8_t alpha[32 * 32],
                   uint8_t colour[32 * 32 * 4]);
// A viewport's target size must not be negative as a signed number: logs the sizes and
// stops with "(int)width >= 0" or "(int)height >= 0".
void DxViewportCheckSize(uint32_t renderTarget, uint32_t width, uint32_t height, uint32_t backWidth,
                         uint32_t backHeight);

// Distance haze parameters (start, end, 1 / (end - start), end / (end - start)); false,
// out untouched, when there is no range: end 0 or not past start (an empty range would
// give infinite parameters).
bool DxHazeParams(float start, float end, float out[4]);
// Height haze parameters (bottom, 1 / (2 (top - bottom)), 1 / (top - bottom),
// top / (top - bottom)); false, out untouched, unless top > bottom.
bool DxHazeHeightParams(float bottom, float top, float out[4]);

// The bone palette's registers: three rows a group, the first three columns of each
// group's 4 x 4 transform (row vectors), into rows (count x 12 floats).
void DxBoneRows(const float* palette, uint32_t count, std::vector<float>* rows);
// Transposes a 4 x 4 float matrix in place.
void DxMatrixTranspose4(float* matrix);
// out = a x b for row-major 4 x 4 matrices (row vectors); out may be a or b.
void GlMatrixMultiply(float* out, const float* a, const float* b);
// Inverts in place by cofactors; a determinant of 1e-8 or less (negative ones included)
// gives the zero matrix.
void GlMatrixInverse(float* m);
// Bytes of a level (and, with more than one level, the smaller levels: x 4 / 3).
uint32_t DxTexGetLevelSize(uint32_t bitsPerPixel, uint32_t width, uint32_t height, uint32_t levels, uint32_t level);
