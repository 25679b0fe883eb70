// Materials: how the pixels of a piece of geometry are produced. A material pairs a texture
// collage (its texture layers, DDI type 0) with a material shader (passes, stages and state,
// DDI type 7; to the back ends this is the material), plus its material flags and one of
// the GR_SORTS sort groups. Four kinds share the handle type: layered (layers split into
// passes per device), multi-pass (caller-made passes), program (pixel and vertex programs)
// and binary (from material-file data, embedded or an AMAT file read in the background).
// Equal definitions are interned at every level: collages, shaders, materials, programs and
// embedded file data. Creators never fail: broken arguments are fatal, a bad sort order is
// logged and replaced, and a binary material whose data cannot be used stays a valid but
// unusable handle. Everything runs on the device's thread.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/GrTex.h"

#include <cstdint>

using HGrMaterial = HandleRec*;
using HGrMaterialProgram = HandleRec*;

class CIGrMaterial;

// ---- Creation (each returns a handle holding one reference) ----
// Layered: texOp below GR_TEXOP_FIRST_EFFECT above layer 0; layers below the topmost load
// (op 0) are dropped. Null optional arrays mean zeros.
HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                             uint32_t materialFlags, uint32_t sortOrder);
// Multi-pass: stages numbered across passes; a null texture entry samples nothing.
HGrMaterial GrMaterialCreatePasses(uint32_t passCount, const uint32_t* bufferOp, const uint32_t* stageCount,
                                   uint32_t stageTotalCount, const uint32_t* stageInputs, const HGrTexture* texture,
                                   const uint32_t* texColorOp, const uint32_t* texAlphaOp, const uint32_t* texFlags,
                                   const int32_t* texArray, const int32_t* texTransform, uint32_t materialFlags,
                                   uint32_t sortOrder);
// Program: one pixel program and an optional vertex program per pass.
HGrMaterial GrMaterialCreateProgram(uint32_t passCount, const HGrMaterialProgram* pixelProgram,
                                    const HGrMaterialProgram* vertexProgram, const uint32_t* textureCount,
                                    const HGrTexture* texture, const uint32_t* texFlags, const int32_t* texArray,
                                    const int32_t* texTransform, const uint32_t* frameBlend, uint32_t materialFlags,
                                    uint32_t sortOrder);
// Binary over a copy of a whole material-file image; resolved before returning.
HGrMaterial GrMaterialCreateFromData(uint32_t bytes, const void* data, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const uint32_t* texTransform, uint32_t materialFlags);
// Binary over a material file, shared per name and read in the background; resolved on first use.
HGrMaterial GrMaterialCreateFromFile(const char16_t* filename, uint32_t textureCount, const HGrTexture* texture,
                                     uint32_t texTransformCount, const uint32_t* texTransform,
                                     uint32_t materialFlags);
// Usable, and (with GR_MATERIAL_WAIT_FOR_TEXTURES) every texture ready.
bool GrMaterialIsReady(HGrMaterial material);

// A pixel (kind 0) or vertex program with the names of the constants it uses; equal bytes
// and kind share one program (the first call's names stay).
HGrMaterialProgram GrMaterialProgramCreate(uint32_t kind, uint32_t size, const void* data, uint32_t constantCount,
                                           const char* const* constants);

// ---- For the rest of the renderer ----
// The material of a handle; fatal "ptr" when there is none.
CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material);
// A layered material from texture objects, without trimming; one reference for the caller.
CIGrMaterial* IGrMaterialCreateLayered(uint32_t layerCount, CIGrTexture* const* texture, const uint32_t* texOp,
                                       const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                                       uint32_t materialFlags, uint32_t sortOrder);
// Resolves a binary material first; then its shader id, state word, collage id, flags and sort order.
void IGrMaterialGetRenderInfo(CIGrMaterial* material, uint32_t* shaderId, uint32_t* stateFlags, uint32_t* collageId,
                              uint32_t* materialFlags, uint32_t* sortOrder);
uint32_t IGrMaterialGetTexArrayRange(CIGrMaterial* material);
uint32_t IGrMaterialGetTexTransformRange(CIGrMaterial* material);
bool IGrMaterialIsUsable(CIGrMaterial* material);
bool IGrMaterialIsReadyObject(CIGrMaterial* material);
// Marks the collage's textures for preload on a device, the shader's value valueIndex as mask.
void IGrMaterialPreload(CIGrMaterial* material, uint32_t device, uint32_t valueIndex, float depth);
// Per-frame step: polls the pending material-file loads without waiting.
void IGrMaterialFrameUpdate();

// ---- Callback slots 0, 23 and 26-29 (by DDI id) ----
void IGrIdObjectQuery(uint32_t collageId, uint32_t* count, const uint32_t** textureIds);
// Writes state word and target mask, then the pass's records; 0 with the default pass.
bool IGrMatGetPassData(uint32_t materialId, uint32_t pass, uint32_t* stageCount, void* stages, uint32_t* stateFlags,
                       uint32_t* targetMask, uint32_t* lastPass);
// tag: FourCC of the chunk's four characters in file order (FourCC("DX9S")).
const void* IGrMatGetBinaryChunk(uint32_t materialId, uint32_t tag, uint32_t* stateFlags, uint32_t* targetMask,
                                 uint32_t* transformCount, const uint32_t** transformMap);
void IGrMatPixelProgramGetData(uint32_t programId, uint32_t* bytes, const void** data, uint32_t* constantCount,
                               const char* const** constantNames);
void IGrMatVertexProgramGetData(uint32_t programId, uint32_t* bytes, const void** data, uint32_t* constantCount,
                                const char* const** constantNames);
bool IGrMatIsBinary(uint32_t materialId);
