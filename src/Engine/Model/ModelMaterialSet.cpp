/*
 * Builds, caches and shares the renderer materials of model geometries, and switches models
 * between the normal and the diagnostic views. A request names a set type; the geometry's list is
 * searched for a set with the same key, and one is built only when none matches. The last release
 * moves a set to a global list ordered by release time, from which it is either taken back or
 * destroyed once the material clock has run far enough. Sets draw on shared solid textures and
 * materials, so acquiring a set creates those first.
 */
#include "Engine/Model/ModelMaterialSet.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Model/ModelObj.h"

namespace {

// Sets are appended with the clock of their release, so release times rise from front to back and
// the update only has to test the front.
std::list<CModelMaterialSet*> s_unusedSets;
int64_t s_materialClock;
bool s_texInitialized;
HGrTexture s_solids[MODEL_TEX_SOLIDS];
HGrMaterial s_materials[MODEL_MTL_SHARED];
HGrMaterialProgram s_pixelProgram;

// Indexed by ModelSolidTexture, so the order must follow that enum. Values are ARGB: 0x60FF0000 is
// red with an alpha of 0x60.
constexpr uint32_t kSolidColours[MODEL_TEX_SOLIDS] = {0x00000000u, 0xFF300000u, 0xFFFFFFFFu, 0x60FF0000u,
                                                      0x6000FF00u, 0x600000FFu, 0xFFFF0000u, 0xFF00FF00u};

HGrMaterial OneLayer(ModelSolidTexture texture, uint32_t op, const uint32_t* texFlags, uint32_t materialFlags) {
    ModelLayerArrays layer;
    layer.count = 1;
    layer.tex[0] = s_solids[texture];
    layer.op[0] = op;
    layer.texFlags[0] = texFlags ? *texFlags : 0;
    return GrMaterialCreate(1, layer.tex, layer.op, texFlags ? layer.texFlags : nullptr, nullptr, nullptr,
                            materialFlags, 0);
}

// unusedAt is a valid iterator only while unused is true, hence the test; for a set in use the
// call does nothing.
void Unlink(CModelMaterialSet* set) {
    if (set->unused) {
        s_unusedSets.erase(set->unusedAt);
        set->unused = false;
    }
}

bool SameKey(const CModelMaterialSet* set, int32_t type, const HGrTexture* blit, uint32_t buildFlags) {
    return set->type == type && set->buildFlags == buildFlags && std::equal(blit, blit + 6, set->blit);
}

// Replaces the held set by next (already counted), moving result flags along.
void Exchange(CMdlGeometry* g, CModelMaterialSet** held, CModelMaterialSet* next, uint32_t* flagWord) {
    // next is counted before the held set is released, so asking again for the set already held
    // works: its count goes 1, 2, 1 and it never reaches the unused list. Its result flags are
    // cleared and then put back.
    if (*held) {
        *flagWord &= ~(*held)->resultFlags;
        ModelMaterialSetRelease(g, *held);
    }
    *held = next;
    *flagWord |= next->resultFlags;
}

// The animated constants of a binary material: its kind-4 parameters with an entry, all of
// its own constants without one (unless onlyEntry).
void AnimatedConstants(CModelMaterialSet* set, const CMdlGeometry* g, uint32_t index, const MdlBinaryMaterial& m,
                       const ModelEffectEntry* entry, bool onlyEntry, bool zeroOutside) {
    // The range of this material is [animStart, animEnd) in the list shared by the whole set;
    // equal ends mean that it has no animated constants.
    set->animStart[index] = uint32_t(set->animConsts.size());
    const uint32_t constants = uint32_t(g->m_constants.size());
    if (entry) {
        for (size_t p = 0; p < entry->paramKinds.size(); ++p) {
            if (entry->paramKinds[p] != 4)
                continue;
            // Parameter values are offsets from the material's first constant: 2 with firstConst
            // 10 gives 12. The 64-bit sum keeps a huge offset from wrapping round and passing the
            // range test.
            const uint64_t at = uint64_t{entry->paramValues[p]} + m.firstConst;
            // An offset beyond the geometry's constants is dropped, or recorded as constant 0 with
            // zeroOutside, which keeps one place per kind-4 parameter.
            if (at < constants)
                set->animConsts.push_back(uint32_t(at));
            else if (zeroOutside)
                set->animConsts.push_back(0);
        }
    } else if (!onlyEntry) {
        for (uint32_t c = m.firstConst; c < m.firstConst + m.constCount; ++c)
            set->animConsts.push_back(c);
    }
    set->animEnd[index] = uint32_t(set->animConsts.size());
}

void Build(CModelMaterialSet* set, CMdlGeometry* g, uint32_t transformValue) {
    const ModelEffectTable* table = ModelEffectTableOf(g);
    const uint32_t layered = uint32_t(g->m_shaderMtls.size());
    const int32_t type = set->type;
    // The two view types keep generation 0, as do sets built without a loaded table, and
    // ModelApplyEffectConstants skips such sets.
    if (type != MODEL_MATERIAL_SET_MIP_VIEW && type != MODEL_MATERIAL_SET_COMPLEXITY)
        set->effectsGeneration = table->loaded ? table->generation : 0;
    if (type == MODEL_MATERIAL_SET_MIP_VIEW && g->m_mipViewTexs.empty())
        for (const std::u16string& name : g->m_textureNames)
            g->m_mipViewTexs.push_back(ModelLoadMipViewTexture(g->m_name.c_str(), name.c_str()));
    for (uint32_t i = 0; i < set->mtls.size(); ++i) {
        HGrMaterial& out = set->mtls[i];
        if (type == MODEL_MATERIAL_SET_COMPLEXITY) {
            // Each slot takes its own duplicate, so ModelMaterialSetDestroy can close shared and
            // built materials alike.
            out = HandleDuplicate(s_materials[MODEL_MTL_COMPLEXITY]);
            continue;
        }
        if (i < layered) {
            const MdlShaderMaterial& m = g->m_shaderMtls[i];
            if (type == MODEL_MATERIAL_SET_MIP_VIEW)
                out = ModelBuildMipViewMaterial(g, m);
            else if (type == MODEL_MATERIAL_SET_FADE)
                out = ModelBuildFadeMaterial(g, m, set->blit, set->buildFlags);
            else if (type == MODEL_MATERIAL_SET_KEY2)
                out = ModelBuildKey2Material(g, m, set->blit, set->buildFlags);
            else
                out = ModelBuildLayeredMaterial(g, m, uint32_t(type), set->blit, transformValue, set->buildFlags,
                                                &set->resultFlags);
        } else {
            // Binary materials follow the layered ones: with 2 layered materials, index 3 is
            // binary material 1.
            const MdlBinaryMaterial& m = g->m_binaryMtls[i - layered];
            const ModelEffectEntry* entry = nullptr;
            if (type == MODEL_MATERIAL_SET_MIP_VIEW) {
                out = ModelBuildMipViewBinaryMaterial(g, m);
                AnimatedConstants(set, g, i, m, nullptr, false, false);
            } else {
                out = ModelBuildBinaryMaterial(g, m, set->blit, set->buildFlags, uint32_t(type), table, &entry);
                set->effectEntries[i] = entry;
                if (type == MODEL_MATERIAL_SET_FADE) {
                    // With onlyEntry set, a fade material that has no effect entry gets an empty
                    // range instead of all its own constants.
                    AnimatedConstants(set, g, i, m, entry, true, false);
                } else if (type != MODEL_MATERIAL_SET_KEY2) {
                    // Type 0 is not an effect key, so there is no record to look up.
                    // MODEL_MATERIAL_SET_KEY2 skips this branch, and its ranges stay empty.
                    const ModelEffectRecord* record = type ? ModelEffectFindRecord(table, uint32_t(type)) : nullptr;
                    if (record && (record->flags & 0x1))
                        set->resultFlags |= MODEL_SET_RESULT_TINT;
                    AnimatedConstants(set, g, i, m, entry, false, true);
                }
            }
        }
        ASSERTMSG(out, "mtls[i]");
    }
    if (type == MODEL_MATERIAL_SET_FADE)
        set->resultFlags |= MODEL_SET_RESULT_FADE;
}

CModelMaterialSet* Acquire(CModel* model, int32_t type, uint32_t* flagWord, CModelMaterialSet** held) {
    ModelMaterialSetAcquire(model->m_geom, type, model->m_blitTextures, uint32_t(model->m_skel->m_texTracks.size()),
                            held, flagWord);
    return *held;
}

// The part submodels come first in the renderer model; then clouds and cloths.
// Colours the parts and the cloths (the submodels whose colour is the model's own).
void ColourPartsAndCloths(CModel* model, uint32_t colour) {
    const CMdlGeometry* g = model->m_geom;
    // With 4 parts, 2 clouds and 1 cloth the bounds are 4, 6 and 7, so submodels 0 to 3 and 6 are
    // coloured while clouds 4 and 5 are passed over.
    for (uint32_t i = 0, n = ModelGeomFirstCloud(g); i < n; ++i)
        GrModelSetSubmodelColor(model->m_grModel, i, colour);
    for (uint32_t i = ModelGeomFirstCloth(g), n = ModelGeomFirstLightning(g); i < n; ++i)
        GrModelSetSubmodelColor(model->m_grModel, i, colour);
}

}  // namespace

void ModelMaterialsInitShared() {
    if (s_texInitialized)
        return;
    s_texInitialized = true;
    // Textures come before the materials because OneLayer reads their handles from s_solids.
    for (uint32_t i = 0; i < MODEL_TEX_SOLIDS; ++i)
        s_solids[i] = GrTextureCreateSolid(kSolidColours[i]);
    const uint32_t whiteA = 0x400000, fallback = 0x400062, complexity = 0x1A;
    s_materials[MODEL_MTL_RED] = OneLayer(MODEL_TEX_RED, 0, nullptr, 0x80);
    s_materials[MODEL_MTL_GREEN] = OneLayer(MODEL_TEX_GREEN, 0, nullptr, 0x80);
    s_materials[MODEL_MTL_WHITE] = OneLayer(MODEL_TEX_WHITE, 0, nullptr, 0x80);
    s_materials[MODEL_MTL_WHITE_A] = OneLayer(MODEL_TEX_WHITE, 0, &whiteA, 0x80);
    s_materials[MODEL_MTL_FALLBACK] = OneLayer(MODEL_TEX_WHITE, 0, &fallback, 0x80);
    s_materials[MODEL_MTL_TRANSLUCENT_RED] = OneLayer(MODEL_TEX_TRANSLUCENT_RED, 7, nullptr, 0x80);
    s_materials[MODEL_MTL_TRANSLUCENT_GREEN] = OneLayer(MODEL_TEX_TRANSLUCENT_GREEN, 7, nullptr, 0x80);
    s_materials[MODEL_MTL_TRANSLUCENT_BLUE] = OneLayer(MODEL_TEX_TRANSLUCENT_BLUE, 7, nullptr, 0x80);
    s_materials[MODEL_MTL_COMPLEXITY] = OneLayer(MODEL_TEX_WHITE, 7, &complexity, 0);
    uint32_t names = 0;
    const char* const* constants = ModelBuiltInPixelProgramConstants(&names);
    const ModelShaderBlob program = ModelBuiltInPixelProgramData();
    s_pixelProgram = GrMaterialProgramCreate(0, program.bytes, program.data, names, constants);
}

HGrTexture ModelSharedTexture(ModelSolidTexture which) {
    return s_solids[which];
}

HGrMaterial ModelSharedMaterial(ModelSharedMtl which) {
    return s_materials[which];
}

HGrMaterialProgram ModelBuiltInPixelProgram() {
    return s_pixelProgram;
}

uint32_t ModelMaterialBuildFlags(uint32_t flagWord) {
    // Bit 0x20 or instant materials leave 0x2 out. A word of 0x140 without instant materials gives
    // 0x2 | 0x1000 | 0x800 = 0x1802. The result is part of the set key, so switching instant
    // materials can lead later requests to other sets.
    uint32_t flags = (flagWord & 0x20) || ModelGetInstantMaterials() ? 0 : 0x2;
    if (flagWord & 0x40)
        flags |= 0x1000;
    if (flagWord & 0x80)
        flags |= 0x100;
    if (flagWord & 0x100)
        flags |= 0x800;
    return flags;
}

void ModelMaterialSetAcquire(CMdlGeometry* g, int32_t type, const HGrTexture* blit, uint32_t transformValue,
                             CModelMaterialSet** held, uint32_t* flagWord) {
    ASSERTMSG(blit, "blitTextures");
    ModelMaterialsInitShared();
    const uint32_t buildFlags = ModelMaterialBuildFlags(*flagWord);
    for (CModelMaterialSet* set : g->m_materialSets) {
        if (!SameKey(set, type, blit, buildFlags))
            continue;
        // A set without holders is waiting on the unused list and must leave it before it is
        // counted, or the update could destroy it while in use.
        if (!set->refCount)
            Unlink(set);
        ++set->refCount;
        Exchange(g, held, set, flagWord);
        return;
    }
    auto* set = new CModelMaterialSet;
    set->geometry = g;
    set->type = type;
    std::copy(blit, blit + 6, set->blit);
    set->buildFlags = buildFlags;
    set->refCount = 1;
    const size_t count = g->m_shaderMtls.size() + g->m_binaryMtls.size();
    set->mtls.assign(count, nullptr);
    set->animStart.assign(count, 0);
    set->animEnd.assign(count, 0);
    set->effectEntries.assign(count, nullptr);
    set->animConsts.reserve(64);
    Build(set, g, transformValue);
    g->m_materialSets.push_back(set);
    Exchange(g, held, set, flagWord);
}

void ModelMaterialSetRelease(CMdlGeometry* g, CModelMaterialSet* set) {
    ASSERTMSG(set->refCount, "m_refCount");
    const auto at = std::find(g->m_materialSets.begin(), g->m_materialSets.end(), set);
    ASSERTMSG(at != g->m_materialSets.end(), "m_geomLink.IsLinked()");
    // Moving the set to the front lets the next search meet recently released sets first.
    g->m_materialSets.splice(g->m_materialSets.begin(), g->m_materialSets, at);
    if (--set->refCount)
        return;
    set->releaseTime = s_materialClock;
    set->unusedAt = s_unusedSets.insert(s_unusedSets.end(), set);
    set->unused = true;
}

// The set leaves both the unused list and its geometry's list, so the geometry must still exist
// here.
void ModelMaterialSetDestroy(CModelMaterialSet* set) {
    ASSERTMSG(!set->refCount, "!m_refCount");
    for (HGrMaterial material : set->mtls)
        HandleCloseSafe(material);
    Unlink(set);
    set->geometry->m_materialSets.remove(set);
    delete set;
}

void ModelMaterialSetsUpdate(int64_t ticks) {
    s_materialClock += ticks;
    if (s_materialClock < 0) {
        // Release times taken on the old clock could lie far ahead of the restarted one and hold
        // their sets back, so the unused sets go now.
        s_materialClock = 0;
        ModelMaterialSetsPurge();
        return;
    }
    // The first set still too young ends the loop, as those behind it are younger or equal. A set
    // released at 200,000 goes once the clock reaches 1,200,000. Destroying a set takes it off the
    // list, which moves the loop on.
    while (!s_unusedSets.empty() &&
           s_materialClock - s_unusedSets.front()->releaseTime >= MODEL_MATERIAL_SET_KEEP_TICKS)
        ModelMaterialSetDestroy(s_unusedSets.front());
}

void ModelMaterialSetsPurge() {
    while (!s_unusedSets.empty())
        ModelMaterialSetDestroy(s_unusedSets.front());
}

uint32_t ModelMaterialSetsUnusedCount() {
    return uint32_t(s_unusedSets.size());
}

int64_t ModelMaterialClock() {
    return s_materialClock;
}

void ModelMaterialsShutdown() {
    if (s_texInitialized) {
        for (HGrTexture& texture : s_solids) {
            HandleCloseSafe(texture);
            texture = nullptr;
        }
        for (HGrMaterial& material : s_materials) {
            HandleCloseSafe(material);
            material = nullptr;
        }
        HandleCloseSafe(s_pixelProgram);
        s_pixelProgram = nullptr;
        s_texInitialized = false;
    }
    ModelEffectsRelease(ModelEffectGetTable(0));
    ModelEffectsRelease(ModelEffectGetTable(1));
    ModelMaterialSetsPurge();
}

// Runs in steps of 51 from white at 0 through green at 5 and yellow at 10 to red from 15 on. So 3
// gives 0xFF66FF66, 7 gives 0xFF66FF00 and 12 gives 0xFFFF9900; the cap at 15 keeps the unsigned
// subtraction from wrapping.
uint32_t ModelComplexityColour(uint32_t n) {
    uint32_t r, g, b;
    if (n <= 5) {
        r = 255 - 51 * n;
        g = 255;
        b = 255 - 51 * n;
    } else if (n <= 10) {
        r = 51 * (n - 5);
        g = 255;
        b = 0;
    } else {
        r = 255;
        g = 255 - 51 * (std::min<uint32_t>(n, 15) - 10);
        b = 0;
    }
    return 0xFF000000u | r << 16 | g << 8 | b;
}

void ModelMaterialModeSet(CModel* model, uint32_t mode) {
    if (mode > 2)
        return;
    if (mode == 2)
        model->m_flags &= ~MODEL_FLAG_TINT_VIEW;
    static constexpr int32_t kTypes[2] = {MODEL_MATERIAL_SET_MIP_VIEW, MODEL_MATERIAL_SET_COMPLEXITY};
    const int32_t type = mode == 0 ? int32_t(ModelEffectKey(model)) : kTypes[mode - 1];
    Acquire(model, type, &model->m_flags, &model->m_materials);
    if (mode == 2 && model->m_grModel) {
        ColourPartsAndCloths(model, ModelComplexityColour(model->m_geom->PieceCount()));
        // Set before the apply call, so that its second argument is false in the complexity view
        // even when alpha is below 255.
        model->m_flags |= MODEL_FLAG_TINT_VIEW;
    }
    model->m_materialMode = mode;
    ModelApplyMaterialSet(model, !(model->m_flags & MODEL_FLAG_TINT_VIEW) && model->m_alpha < 255);
    if (model->m_materialMode == 2)
        model->m_flags |= MODEL_FLAG_TINT_VIEW;
}

void ModelBlitTextureSet(CModel* model, uint32_t slot, HGrTexture texture) {
    ASSERTMSG(slot < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
    CMdlGeometry* g = model->m_geom;
    if (model->m_materials)
        ModelMaterialSetRelease(g, model->m_materials);
    if (model->m_fadeMaterials)
        ModelMaterialSetRelease(g, model->m_fadeMaterials);
    // Null pointers tell the acquire calls below that nothing is held; otherwise they would
    // release the same sets a second time.
    model->m_materials = model->m_fadeMaterials = nullptr;
    HandleCloseSafe(model->m_blitTextures[slot]);
    model->m_blitTextures[slot] = texture ? HandleDuplicate(texture) : nullptr;
    ModelPrepareTextures(g, (model->m_flags & 0x80) != 0, model->m_blitTextures, model->m_flags);
    Acquire(model, int32_t(ModelEffectKey(model)), &model->m_flags, &model->m_materials);
    // The fade set works on a flag word of its own. It is therefore built with the flags of word 0
    // (0x2, or 0 with instant materials), and MODEL_SET_RESULT_FADE stays out of the model's
    // flags.
    uint32_t none = 0;
    Acquire(model, MODEL_MATERIAL_SET_FADE, &none, &model->m_fadeMaterials);
    ModelApplyMaterialSet(model, !(model->m_flags & MODEL_FLAG_TINT_VIEW) && model->m_alpha < 255);
}

void ModelMaterialParamSet(CModel* model, uint32_t index, const uint32_t values[4]) {
    if (index > 3)
        ASSERTMSG(false, "No valid case for switch variable 'param'");
    std::memcpy(model->m_materialParams[index], values, 16);
    if (!(model->m_flags & MODEL_FLAG_VALID))
        return;
    if (index == 0 && (model->m_flags & MODEL_FLAG_TINT_VIEW))
        ModelApplyTint(model);
    else if (index == 3)
        model->m_flags |= MODEL_FLAG_COLOURS_DIRTY;
}

void ModelApplyTint(CModel* model) {
    if (!model->m_grModel)
        return;
    uint32_t colour = 0xFF000000u;
    // Component 0 lands in bits 16 to 23, 1 in bits 8 to 15 and 2 in bits 0 to 7: (1.0, 0.2, 0.0)
    // gives 0xFFFF3300. The mask keeps large values out of the neighbouring bytes: 2.0 becomes 510
    // and then 254.
    for (uint32_t c = 0; c < 3; ++c)
        colour |= (uint32_t(MathTruncSaturate<int32_t>(model->m_materialParams[0][c] * 255.0f)) & 0xFF) << (16 - 8 * c);
    ColourPartsAndCloths(model, colour);
}

void ModelApplyEffectConstants(CModel* model, CModelMaterialSet* set) {
    ASSERTMSG(set && set == model->m_materials, "materials == m_materials");
    const CMdlGeometry* g = model->m_geom;
    const ModelEffectTable* table = ModelEffectTableOf(g);
    // Entry pointers belong to the table generation the set was built with, so a set of another
    // generation is left before any entry is read.
    if (!model->m_grModel || !set->effectsGeneration || set->effectsGeneration != table->generation)
        return;
    auto apply = [&](uint32_t submodel, uint32_t material) {
        const ModelEffectEntry* entry = material < set->effectEntries.size() ? set->effectEntries[material] : nullptr;
        if (!entry)
            return;
        for (size_t p = 0; p < entry->paramKinds.size(); ++p) {
            if (entry->paramKinds[p] != 3)
                continue;
            const char* name = ModelEffectConstantName(table, entry->paramNames[p]);
            const float* value = ModelEffectConstantValue(table, entry->paramValues[p]);
            if (name && value)
                GrModelSetSubmodelParam(model->m_grModel, submodel, GrMatConstRegister(name), value);
        }
    };
    // Constants are set per submodel, so pieces that share a material each receive them.
    for (uint32_t i = 0, n = g->PieceCount(); i < n; ++i)
        apply(i, ModelGeomSubmodelMaterial(g, i));
}

bool ModelMaterialsReady(CModel* model) {
    if (ModelGetInstantMaterials())
        return true;
    bool ready = true;
    for (const MdlGeoset& s : model->m_geom->m_geosets) {
        HGrMaterial material = model->m_materials->mtls[s.material];
        ASSERTMSG(material, "mtls[mtlIndex]");
        // The call stands left of && so that it runs for every geoset; the other order would stop
        // asking after the first material that is not ready. A model without geosets counts as
        // ready.
        ready = GrMaterialIsReady(material) && ready;
    }
    return ready;
}
