// Material sets of a model: one renderer material per material of its geometry (layered
// materials first, then binary ones), built for a set type (0 plain or an effect key, 1 fade,
// 2 the impostor's key, -1 mip-level view, -2 complexity view), the model's six blit
// textures and the build flags that follow from the model's flags. Sets are cached on the
// geometry and shared by every model asking for the same combination; a set nobody holds
// waits 1,000,000 ticks of the material clock (ten seconds) before it is destroyed, so a
// crowd builds its materials once and effects switched off and on again are not rebuilt.
// Also here: the model operations that act through the sets (view mode, blit textures,
// material parameters, tint, effect constants, readiness) and the shared built-in textures
// and materials. Policies: interactive thread only; sets in use are never destroyed.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

struct HandleRec;
using HGrMaterial = HandleRec*;
using HGrTexture = HandleRec*;
using HGrMaterialProgram = HandleRec*;
class CMdlGeometry;
class CModel;
struct ModelEffectEntry;

// Set types besides 0 and the effect keys.
enum : int32_t {
    MODEL_MATERIAL_SET_FADE = 1,
    MODEL_MATERIAL_SET_KEY2 = 2,
    MODEL_MATERIAL_SET_MIP_VIEW = -1,
    MODEL_MATERIAL_SET_COMPLEXITY = -2,
};
// Result flags a set gives its model's flag word.
enum : uint32_t {
    MODEL_SET_RESULT_PROJECTION = 0x800,
    MODEL_SET_RESULT_TINT = 0x1000,
    MODEL_SET_RESULT_FADE = 0x20000000,
};
// How long an unused set is kept, in ticks of 1/100000 s.
inline constexpr int64_t MODEL_MATERIAL_SET_KEEP_TICKS = 1000000;

struct CModelMaterialSet {
    CMdlGeometry* geometry = nullptr;
    int32_t type = 0;
    HGrTexture blit[6] = {};  // part of the key; no reference held
    uint32_t buildFlags = 0;
    uint32_t resultFlags = 0;
    std::vector<HGrMaterial> mtls;
    std::vector<uint32_t> animStart, animEnd;  // per material, its range of animConsts
    std::vector<const ModelEffectEntry*> effectEntries;
    uint32_t effectsGeneration = 0;  // of the effects table the entries belong to (0: none)
    std::vector<uint32_t> animConsts;
    uint32_t refCount = 0;
    int64_t releaseTime = 0;
    bool unused = false;
    std::list<CModelMaterialSet*>::iterator unusedAt;
};

// Makes *set the set for (type, blit textures, build flags from *flagWord), releasing the one
// it held; the held set's result flags leave *flagWord and the new one's join it.
// transformValue is the skeleton's texture transform count.
void ModelMaterialSetAcquire(CMdlGeometry* geometry, int32_t type, const HGrTexture* blitTextures,
                             uint32_t transformValue, CModelMaterialSet** set, uint32_t* flagWord);
// Drops one reference; the last one puts the set on the unused list.
void ModelMaterialSetRelease(CMdlGeometry* geometry, CModelMaterialSet* set);
// Closes the set's materials and frees it (nobody may hold it).
void ModelMaterialSetDestroy(CModelMaterialSet* set);
// Advances the material clock; destroys sets unused for the keep time (all of them when
// the clock went negative).
void ModelMaterialSetsUpdate(int64_t ticks);
// Destroys every unused set.
void ModelMaterialSetsPurge();
// Sets waiting unused (oldest first) and the material clock.
uint32_t ModelMaterialSetsUnusedCount();
int64_t ModelMaterialClock();
// Frees the shared resources, both effects tables and every unused set.
void ModelMaterialsShutdown();

// The build flags of a model flag word.
uint32_t ModelMaterialBuildFlags(uint32_t flagWord);
// Mode 0 normal, 1 mip-level view, 2 complexity view; other modes change nothing.
void ModelMaterialModeSet(CModel* model, uint32_t mode);
// The complexity colour (ARGB) of a piece count.
uint32_t ModelComplexityColour(uint32_t pieces);
// Replaces a blit slot's texture (a new reference of texture, or none) and rebuilds both sets.
void ModelBlitTextureSet(CModel* model, uint32_t slot, HGrTexture texture);
// Stores material parameter index (0..3); 0 re-tints, 3 marks the colours dirty.
void ModelMaterialParamSet(CModel* model, uint32_t index, const uint32_t values[4]);
// Sets the kind-3 effect constants of the model's opaque set on its submodels.
void ModelApplyEffectConstants(CModel* model, CModelMaterialSet* set);
// Colours the parts from material parameter 0.
void ModelApplyTint(CModel* model);
// Whether every part's material is ready.
bool ModelMaterialsReady(CModel* model);

// ---- Shared resources (made by the first set build) ----
enum ModelSolidTexture : uint32_t {
    MODEL_TEX_TRANSPARENT,
    MODEL_TEX_MISSING,
    MODEL_TEX_WHITE,
    MODEL_TEX_TRANSLUCENT_RED,
    MODEL_TEX_TRANSLUCENT_GREEN,
    MODEL_TEX_TRANSLUCENT_BLUE,
    MODEL_TEX_RED,
    MODEL_TEX_GREEN,
    MODEL_TEX_SOLIDS,
};
enum ModelSharedMtl : uint32_t {
    MODEL_MTL_RED,
    MODEL_MTL_GREEN,
    MODEL_MTL_WHITE,
    MODEL_MTL_WHITE_A,
    MODEL_MTL_FALLBACK,
    MODEL_MTL_TRANSLUCENT_RED,
    MODEL_MTL_TRANSLUCENT_GREEN,
    MODEL_MTL_TRANSLUCENT_BLUE,
    MODEL_MTL_COMPLEXITY,
    MODEL_MTL_SHARED,
};
// Creates the shared resources when they do not exist yet.
void ModelMaterialsInitShared();
// A shared texture or material (no reference added), and the built-in pixel program.
HGrTexture ModelSharedTexture(ModelSolidTexture which);
HGrMaterial ModelSharedMaterial(ModelSharedMtl which);
HGrMaterialProgram ModelBuiltInPixelProgram();
