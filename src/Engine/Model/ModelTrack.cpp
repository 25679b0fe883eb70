/*
 * Turns the time of a model's main sequence, or the looping module clock, into values handed to
 * the renderer and the sound table once per frame. Colour and visibility tracks come from the
 * skeleton that owns the current sequence, while material constants and streak colours come from
 * the model's own. The visibility step writes the flags of clouds and attachment points that the
 * cloud and lightning steps read, so it has to run before them. Track, key and object numbers come
 * from the model data and are mostly checked against the array they index, with zero meaning no
 * track.
 */
#include "Engine/Model/ModelTrack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelAnim.h"
#include "Engine/Model/ModelCloth.h"
#include "Engine/Model/ModelKey.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Sound/SndSound.h"

namespace {

constexpr ModelSoundOps kSoundCore{SndPlay3d, SndSetPosition, SndSetScriptValue};
// Not null at any time, since ModelSetSoundOps puts kSoundCore in place of null; callers therefore
// use it unchecked.
const ModelSoundOps* s_soundOps = &kSoundCore;
Coord3f s_modelWind;

// Object types as stored in the visibility lists of the geometry, so the values are fixed by the
// data. Types 0 and 5 are handled alike.
enum : uint32_t {
    VIS_PART = 0,
    VIS_LIGHT = 1,
    VIS_CLOUD = 2,
    VIS_ATTACH = 3,
    VIS_CLOTH = 4,
    VIS_PART_TOO = 5,
};

// The first byte ends up lowest, so blue, green, red, alpha of {1, 2, 3, 255} becomes 0xFF030201.
uint32_t Pack(const uint8_t bgra[4]) {
    return uint32_t(bgra[0]) | uint32_t(bgra[1]) << 8 | uint32_t(bgra[2]) << 16 | uint32_t(bgra[3]) << 24;
}

// Time on a track's own loop over the model clock: the period is its first to last key.
int32_t ClockLoop(const MdlKeys& keys) {
    // Without keys there is no last key to read, so the time is 0.
    if (!keys.count)
        return 0;
    // One key, or keys that share one time, give a period of 0, which must not reach the modulo.
    // Keys running from 0 to 2000 with the clock at 4500 give 500.
    const int32_t period = keys.Times()[keys.count - 1] - keys.Times()[0];
    return period > 0 ? int32_t(ModelGetClock() % period) : 0;
}

// Track numbers are one-based. Track 0, a number past the list or a track without keys leaves
// white with factor as its alpha. Material flag 0x4 makes the track follow the time passed in
// instead of its own loop.
uint32_t ColourTrackEval(const CMdlSkeleton* s, uint32_t n, uint32_t materialFlags, int32_t time, float factor) {
    uint8_t c[4] = {255, 255, 255, MathTruncSaturate<uint8_t>(factor * 255.0f)};
    if (!s->m_colourKeys.empty() && n && n <= s->m_colourKeys.size()) {
        const MdlKeys& keys = s->m_colourKeys[n - 1];
        if (keys.count)
            ModelColourKeysEval(keys.keys, keys.count, (materialFlags & 0x4) ? time : ClockLoop(keys), factor, c);
    }
    return Pack(c);
}

struct MaterialTrack {
    uint32_t track;
    uint32_t flags;
};

// Shader and binary materials share one numbering, shader materials first: with 3 shader
// materials, number 4 is binary material 1. A number past both yields track 0, which callers take
// as no track.
MaterialTrack MaterialOf(const CMdlGeometry* g, uint32_t mtl) {
    const uint32_t shaders = uint32_t(g->m_shaderMtls.size());
    if (mtl < shaders)
        return {g->m_shaderMtls[mtl].colourTrack, g->m_shaderMtls[mtl].flags[0]};
    if (mtl - shaders < g->m_binaryMtls.size())
        return {g->m_binaryMtls[mtl - shaders].colourTrack, g->m_binaryMtls[mtl - shaders].flags[0]};
    return {0, 0};
}

// Applies one entry of a visibility list. Indices are checked because the geometry may name
// objects this model was not given.
void SetObjectVisible(CModel* m, uint32_t type, uint32_t index, bool on) {
    const CMdlGeometry* g = m->m_geom;
    switch (type) {
    case VIS_PART:
    case VIS_PART_TOO:
    case VIS_CLOTH: {
        // Cloths are numbered from 0 in the lists but sit behind other submodels in the renderer's
        // model: with the first cloth at submodel 10, cloth 2 is submodel 12.
        const uint32_t submodel =
            type == VIS_CLOTH ? ModelGeomFirstCloth(g) + index : index;
        if (submodel >= g->PieceCount())
            return;  // an object the build did not make
        // The effect model is switched with the same submodel number, so both must share one
        // submodel layout.
        GrModelSetSubmodelVisible(m->m_grModel, submodel, on);
        if (m->m_grEffectModel && (m->m_flags & 0x400))
            GrModelSetSubmodelVisible(m->m_grEffectModel, submodel, on);
        return;
    }
    case VIS_LIGHT:
        if (index < m->m_lights.size())
            (on ? GrLightEnable : GrLightDisable)(m->m_lights[index]);
        return;
    case VIS_CLOUD:
        // This merely records the state; ModelTrackUpdateClouds turns it into enabled emitters at
        // its next step, and the cloud goes on being stepped while off.
        if (index < m->m_clouds.size())
            m->m_clouds[index].emitting = on;
        return;
    case VIS_ATTACH:
        if (index < m->m_actionPoints.size())
            m->m_actionPoints[index].visible = on;
        return;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'vo->type'");
    }
}

// Switches the objects that belong to one visibility track. A list is a 32-bit count followed by
// pairs of type and index, 8 bytes a pair, so pair 2 has its type at byte 20 and its index at byte
// 24.
void SetTrackObjects(CModel* m, uint32_t track, bool on) {
    const auto& lists = m->m_geom->m_section100;
    if (track >= lists.size())
        return;
    const uint8_t* r = lists[track];
    for (uint32_t i = 0, k = MdlLoad32(r); i < k; ++i)
        SetObjectVisible(m, MdlLoad32(r + 4 + 8 * i), MdlLoad32(r + 8 + 8 * i), on);
}

}  // namespace

// The table is kept by pointer, so it must outlive its use here. Passing the returned pointer back
// later restores the earlier table.
const ModelSoundOps* ModelSetSoundOps(const ModelSoundOps* ops) {
    const ModelSoundOps* old = s_soundOps;
    s_soundOps = ops ? ops : &kSoundCore;
    return old;
}

const ModelSoundOps* ModelSoundOpsGet() {
    return s_soundOps;
}

void ModelSetWind(const Coord3f& wind) {
    s_modelWind = wind;
}

const Coord3f& ModelGetWind() {
    return s_modelWind;
}

// Each row of the placement holds three rotation terms and then the translation, so a zero offset
// yields the translation column. The scale is given as 1, which keeps offsets in world units
// whatever m_scale is.
Coord3f ModelPlaceOffset(const CModel* m, const Coord3f& o) {
    float r[3][4];
    ModelBuildPlacement(m->m_position, m->m_forward, m->m_up, 1.0f, r[0], r[1], r[2]);
    return {r[0][0] * o.x + r[0][1] * o.y + r[0][2] * o.z + r[0][3],
            r[1][0] * o.x + r[1][1] * o.y + r[1][2] * o.z + r[1][3],
            r[2][0] * o.x + r[2][1] * o.y + r[2][2] * o.z + r[2][3]};
}

void ModelSetSoundValue(HModel model, uint32_t key, uint32_t value) {
    CModel* m = ModelFromHandle(model);
    auto& values = m->m_soundValues;
    // m_soundValues is sorted by key with one entry per key; the binary search depends on it.
    auto at = std::lower_bound(values.begin(), values.end(), key,
                               [](const std::pair<uint32_t, int32_t>& p, uint32_t k) { return p.first < k; });
    // An unchanged value returns early, so the sounds are not told the same thing again. A new key
    // is inserted where the search ended, which keeps the order.
    if (at != values.end() && at->first == key) {
        if (at->second == int32_t(value))
            return;
        at->second = int32_t(value);
    } else {
        values.insert(at, {key, int32_t(value)});
    }
    for (const ModelSound& s : m->m_sounds)
        s_soundOps->setScriptValue(s.sound, key, int32_t(value));
    for (const ModelSound& s : m->m_loopSounds)
        s_soundOps->setScriptValue(s.sound, key, int32_t(value));
}

float ModelStopEmitters(HModel model, uint32_t stop) {
    return ModelTrackStopEmitters(ModelFromHandle(model), stop != 0);
}

// Recurses through linked models and takes the maximum, not the sum: clouds with 1.5 and 0.5 left
// and a child with 2.0 give 2.0. The links must form no cycle, as visited models are not
// remembered.
float ModelTrackStopEmitters(CModel* m, bool stop) {
    // The flag keeps ModelTrackUpdateClouds from enabling emitters again at later steps. Without
    // stop the clouds are still told to stop, but the flag is left as it was.
    if (stop)
        m->m_flags |= MODEL_FLAG_EMISSION_STOPPED;
    float longest = 0.0f;
    for (const ModelCloud& c : m->m_clouds)
        longest = std::max(longest, GrCloudStop(c.cloud));
    for (ModelAttachState& state : m->m_actionPoints)
        if (state.children)
            for (CModel* child : *state.children)
                longest = std::max(longest, ModelTrackStopEmitters(child, stop));
    return longest;
}

void ModelTrackUpdateColours(CModel* m) {
    // Models with colour tracks pass on every frame because their colours depend on time; others
    // pass just after a change marked them dirty.
    if (!(m->m_flags & (MODEL_FLAG_COLOURS_DIRTY | MODEL_FLAG_COLOUR_TRACKS)))
        return;
    const float factor = float(m->m_alpha) / 255.0f;
    // Colour for submodels without a usable track, packed as alpha, red, green, blue from the high
    // byte down, the same layout Pack produces.
    const uint32_t fallback = m->m_alpha << 24 |
                              (MathTruncSaturate<uint32_t>(255.0f * m->m_colour[0]) & 0xFF) << 16 |
                              (MathTruncSaturate<uint32_t>(255.0f * m->m_colour[1]) & 0xFF) << 8 |
                              (MathTruncSaturate<uint32_t>(255.0f * m->m_colour[2]) & 0xFF);
    // Read before the flag is cleared on the next line; it decides whether submodels without a
    // track are written at all.
    const bool force = (m->m_flags & MODEL_FLAG_COLOURS_DIRTY) != 0;
    m->m_flags &= ~MODEL_FLAG_COLOURS_DIRTY;
    // The dirty flag is already used up here, so code that ends the tint view must set it again
    // for untracked submodels to get their colour back.
    if (m->m_flags & MODEL_FLAG_TINT_VIEW)
        return;
    const CMdlGeometry* g = m->m_geom;
    const CMdlSkeleton* source = ModelSeqSource(m, m->m_curSequence);
    // Tracked submodels are evaluated on each call. The rest, including clouds and lightnings
    // whose material has flag 0x1, get the fallback only when the colours were dirty.
    auto colour = [&](uint32_t submodel, bool partRules) {
        const MaterialTrack t = MaterialOf(g, ModelGeomSubmodelMaterial(g, submodel));
        if (t.track && (partRules || !(t.flags & 0x1)))
            GrModelSetSubmodelColor(m->m_grModel, submodel,
                                    ColourTrackEval(source, t.track, t.flags, m->m_playTime, factor));
        else if (force)
            GrModelSetSubmodelColor(m->m_grModel, submodel, fallback);
    };
    // Parts and cloths take their track as parts do; clouds and lightnings skip materials
    // whose colour is their own (flag 0x1).
    for (uint32_t submodel = 0, end = ModelGeomFirstStreak(g); submodel < end; ++submodel)
        colour(submodel, submodel < ModelGeomFirstCloud(g) ||
                             (submodel >= ModelGeomFirstCloth(g) && submodel < ModelGeomFirstLightning(g)));
}

namespace {

using Vec4 = std::array<float, 4>;

// A binary material constant's value from its track of the model's own skeleton: four floats
// interpolated, a colour as (red, green, blue, alpha) / 255, a scalar or a byte / 255 in all
// four; zeros without a track.
Vec4 ConstantValue(const CMdlSkeleton* s, const MdlConstant& c, int32_t mainTime) {
    // Bits 0x6 of the first value byte choose the kind of track and bit 0x1 the time it follows. A
    // value of 5 is thus a colour track on the main time, and 2 a scalar track on its own loop.
    const uint32_t kind = c.value[0] & 0x6;
    const std::vector<MdlKeys>& lists = kind == 0x6   ? s->m_byteKeys
                                        : kind == 0x2 ? s->m_scalarKeys
                                        : kind == 0x4 ? s->m_colourKeys
                                                      : s->m_vec4Keys;
    // Checked before indexing: track numbers are one-based, and a list entry may hold no keys.
    if (!c.track || c.track > lists.size() || !lists[c.track - 1].count)
        return {};
    const MdlKeys& keys = lists[c.track - 1];
    const int32_t time = (c.value[0] & 0x1) ? mainTime : ClockLoop(keys);
    // The key evaluator writes blue first, so bytes 0 and 2 change places here. The factor of 1
    // leaves the model's alpha out of material constants.
    if (kind == 0x4) {
        uint8_t bgra[4];
        ModelColourKeysEval(keys.keys, keys.count, time, 1.0f, bgra);
        return {bgra[2] / 255.0f, bgra[1] / 255.0f, bgra[0] / 255.0f, bgra[3] / 255.0f};
    }
    uint32_t lo = 0;
    // A single key has no neighbour to search for: lo and hi are both 0 and f is 0, so the key's
    // own value comes out.
    const float f = keys.count > 1 ? ModelKeyFind(keys.Times(), keys.count, time, &lo) : 0.0f;
    const uint32_t hi = keys.count > 1 ? lo + 1 : 0;
    // Values follow directly behind the key times, so their start depends on the key count.
    const auto* values = reinterpret_cast<const uint8_t*>(keys.Times() + keys.count);
    if (kind == 0x6) {
        const float a = values[lo], b = values[hi];
        // The blend goes through an integer before the division: bytes 100 and 200 at f 0.5 give
        // 150 / 255, about 0.588, in all four floats.
        const float v = float(MathTruncSaturate<int32_t>(a + f * (b - a))) / 255.0f;
        return {v, v, v, v};
    }
    if (kind == 0x2) {
        float a, b;
        std::memcpy(&a, values + 4 * lo, 4);
        std::memcpy(&b, values + 4 * hi, 4);
        const float v = a + f * (b - a);
        return {v, v, v, v};
    }
    float a[4], b[4];
    std::memcpy(a, values + 16 * lo, 16);
    std::memcpy(b, values + 16 * hi, 16);
    return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2]), a[3] + f * (b[3] - a[3])};
}

std::vector<Vec4> s_constantValues;  // scratch of the per-frame update, kept to spare allocations

// Number of world transforms the renderer's model holds. It is 0 without a model, so a slot
// compared against it is never loaded.
uint32_t WorldSlots(HGrModel model) {
    return model ? uint32_t(IGrModelFromHandle(model)->m_combiner.m_worldToCombined.size()) : 0;
}

// Uses whatever world transform is current. With inverse set it takes a world position into that
// transform's local space, which is how the lightning and streak updates call it.
Coord3f Through(const Coord3f& p, bool inverse, bool vector) {
    float v[1][3] = {{p.x, p.y, p.z}};
    if (vector)
        GrTransTransformVectors(GR_TRANSFORM_WORLD, inverse, 1, v);
    else
        GrTransTransformPoints(GR_TRANSFORM_WORLD, inverse, 1, v);
    return {v[0][0], v[0][1], v[0][2]};
}

// Where a lightning or streak point is: its attachment point's world position, or (for an
// attachment point the skeleton lacks) the given point, always shown.
Coord3f AttachPoint(const CModel* m, uint32_t attach, const Coord3f& own, bool* visible) {
    if (attach < m->m_actionPoints.size()) {
        *visible = m->m_actionPoints[attach].visible != 0;
        return m->m_actionPoints[attach].position;
    }
    *visible = true;
    return own;
}

// Copied byte by byte because a record pointer into the model data promises no alignment for
// floats.
Coord3f V3At(const uint8_t* r, uint32_t offset) {
    Coord3f v;
    std::memcpy(&v, r + offset, 12);
    return v;
}

// A bolt's ends must be finite (the renderer's bound refuses others): a point that is not
// (a huge attachment offset or parameter) keeps the item's own.
Coord3f FinitePoint(const Coord3f& p, const Coord3f& own) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) ? p : own;
}

}  // namespace

void ModelTrackUpdateMaterialParams(CModel* m) {
    if (!(m->m_flags & MODEL_FLAG_BINARY_MATERIALS) || !m->m_grModel)
        return;
    const CMdlGeometry* g = m->m_geom;
    // Each constant is evaluated once up front, since several submodels can share a material. The
    // scratch keeps its storage between models, so it is resized to this geometry's count and
    // fully overwritten before use.
    s_constantValues.resize(g->m_constants.size());
    for (size_t c = 0; c < g->m_constants.size(); ++c)
        s_constantValues[c] = ConstantValue(m->m_skel, g->m_constants[c], m->m_playTime);
    // A model that is partly transparent and not in the tint view uses its fade materials, so the
    // animated constants must be looked up in that set.
    const CModelMaterialSet* set =
        !(m->m_flags & MODEL_FLAG_TINT_VIEW) && m->m_alpha < 255 ? m->m_fadeMaterials : m->m_materials;
    if (!set)
        return;
    for (uint32_t i = 0, n = g->PieceCount(); i < n; ++i) {
        const uint32_t mtl = ModelGeomSubmodelMaterial(g, i);
        // The set has one start and end per material; submodels whose material lies past them have
        // nothing to animate.
        if (mtl >= set->animStart.size())
            continue;
        // The range is half open: a start of 4 and an end of 6 cover entries 4 and 5 of
        // animConsts.
        for (uint32_t k = set->animStart[mtl]; k < set->animEnd[mtl]; ++k) {
            const uint32_t c = set->animConsts[k];
            // This also bounds s_constantValues, which has the same size as m_constants.
            if (c < g->m_constants.size())
                GrModelSetSubmodelParam(m->m_grModel, i, g->m_constants[c].reg, s_constantValues[c].data());
        }
    }
}

void ModelTrackUpdateCloths(CModel* m, int32_t ticks, bool resetAllowed) {
    const CMdlGeometry* g = m->m_geom;
    if (m->m_iCloths.empty())
        return;
    const uint32_t lod = m->m_flags2 & MODEL_FLAG2_LOD_MASK;
    // Detail levels 2 and 4 use the reduced cloth.
    const bool reduced = lod == 2 || lod == 4;
    // Compares the wanted detail with the one last applied. When a reset is not allowed the flag
    // stays unchanged, so the difference is found again at the next call that allows it.
    const bool reset = resetAllowed && reduced != ((m->m_flags2 & MODEL_FLAG2_CLOTH_REDUCED) != 0);
    const Coord3f& wind = ModelGetWind();
    for (size_t i = 0; i < m->m_iCloths.size(); ++i) {
        ModelClothHeader h;
        // Cloth i of the model pairs with record i of the geometry, so both lists must keep the
        // same order.
        std::memcpy(&h, g->m_cloths[i].record, sizeof(h));
        ASSERTMSG(h.rigidness > 0 && h.rigidness < 32, "pCloth->rigidness > 0 && pCloth->rigidness < 32");
        if (reset)
            GrClothSetLod(m->m_iCloths[i], reduced ? 1 : 0);
        const float w = h.weight;
        // The wind is divided by the weight while the constant pull along z is multiplied by it:
        // wind (10, 0, 0) with weight 2 gives (5, 0, 1960).
        const Coord3f force = {wind.x / w, wind.y / w, wind.z / w + 980.0f * w};
        GrClothUpdate(m->m_iCloths[i], float(ticks) * 0.00001f, h.rigidness, m->m_grModel,
                      ModelGeomFirstCloth(g) + uint32_t(i), &force, w);
    }
    // Toggling is enough, because a reset happens only when the flag and the wanted detail
    // disagree.
    if (reset)
        m->m_flags2 ^= MODEL_FLAG2_CLOTH_REDUCED;
}

void ModelTrackUpdateLightnings(CModel* m, int32_t ticks) {
    const CMdlGeometry* g = m->m_geom;
    // The sources of all bolts lie in one run, and so do the targets. These pointers advance
    // across bolts, so skipping a bolt without stepping over its records would shift those after
    // it: after a bolt with 2 sources, the next starts at record 2.
    const uint8_t* source = g->m_lightningSources;
    const uint8_t* target = g->m_lightningTargets;
    for (uint32_t i = 0; i < g->m_lightningCount; ++i) {
        ASSERTMSG(i < m->m_iLightnings.size() && m->m_iLightnings[i], "m_iLightnings[i]");
        HGrLightning bolt = m->m_iLightnings[i];
        const uint8_t* r = g->m_lightnings + MDL_LIGHTNING_BYTES * i;
        const uint32_t flags = MdlLoad32(r + MDL_LIGHTNING_FLAGS);
        // The points game code sets (material parameters 1 and 2) are world positions.
        const Coord3f param1 = Through({m->m_materialParams[1][0], m->m_materialParams[1][1], m->m_materialParams[1][2]},
                                       true, false);
        const Coord3f param2 = Through({m->m_materialParams[2][0], m->m_materialParams[2][1], m->m_materialParams[2][2]},
                                       true, false);
        uint32_t mask1 = 0, mask2 = 0;
        for (uint32_t c = 0, n = MdlLoad32(r + MDL_LIGHTNING_SOURCE_COUNT); c < n; ++c, source += MDL_LIGHTNING_SOURCE_BYTES) {
            bool visible;
            // Byte 1 of a record is the attachment number. The point at byte 8 serves when the
            // skeleton lacks that attachment and again when the result is not finite.
            Coord3f p = AttachPoint(m, source[1], V3At(source, 8), &visible);
            // The parameter replaces just the position; visibility still comes from the attachment
            // point.
            if (flags & MDL_LIGHTNING_PARAM_POINTS)
                p = param1;
            p = FinitePoint(p, V3At(source, 8));
            // Bit c stands for source c, so sources 0 and 2 visible give a mask of 5.
            if (visible)
                mask1 |= 1u << c;
            float period, radius;
            std::memcpy(&period, source + 4, 4);
            std::memcpy(&radius, source + 20, 4);
            const float extent[2] = {0.0f, radius};
            GrLightningSetSource(bolt, c, ModelLightningShape(source[0]), period, extent, &p, 0xFFFFFFFFu);
        }
        for (uint32_t c = 0, n = MdlLoad32(r + MDL_LIGHTNING_TARGET_COUNT); c < n; ++c, target += MDL_LIGHTNING_TARGET_BYTES) {
            bool visible;
            Coord3f p = AttachPoint(m, target[1], V3At(target, 4), &visible);
            // Parameter points take precedence over the height flag, which moves only z and keeps
            // x and y of the attachment.
            if (flags & MDL_LIGHTNING_PARAM_POINTS)
                p = param2;
            else if (flags & MDL_LIGHTNING_TARGET_HEIGHT)
                p.z = param2.z;
            p = FinitePoint(p, V3At(target, 4));
            if (visible)
                mask2 |= 1u << c;
            const float extent[2] = {0.0f, 0.0f};
            GrLightningSetTarget(bolt, c, ModelLightningShape(target[0]), extent, &p);
        }
        // Comes last, so the bolt steps with this frame's points and masks.
        GrLightningUpdate(bolt, float(ticks) * 0.00001f, mask1, mask2);
    }
}

void ModelTrackUpdateStreaks(CModel* m, int32_t ticks) {
    const CMdlGeometry* g = m->m_geom;
    if (m->m_streaks.empty())
        return;
    const uint32_t slots = WorldSlots(m->m_grModel);
    const float factor = float(m->m_alpha) / 255.0f;
    for (uint32_t v = 0; v < g->m_streakVertexCount; ++v) {
        const uint8_t* r = g->m_streakVertices + MDL_STREAK_VERTEX_BYTES * v;
        const uint32_t set = MdlLoad32(r + MDL_STREAK_SET);
        const ModelStreakInfo& info = m->m_streakInfo[v];
        // The node is signed: a negative one selects the slot right behind the model's nodes.
        const int32_t node = int32_t(MdlLoad32(g->m_streaks + MDL_STREAK_BYTES * set + MDL_STREAK_SET_NODE));
        const uint32_t slot = node < 0 ? g->m_nodeCount : uint32_t(node);
        // The transform loaded below belongs to this vertex alone; the pop at the end restores the
        // caller's for the next one. A slot the model does not have leaves the caller's transform
        // in place.
        GrTransPush(GR_TRANSFORM_WORLD);
        if (slot < slots)
            GrModelLoadWorldTransform(m->m_grModel, slot);
        // Needed for the calls but not used afterwards: hidden attachment points still move the
        // streak's edges.
        bool visible;
        const Coord3f a = Through(AttachPoint(m, MdlLoad32(r + MDL_STREAK_ATTACH_A), {}, &visible), true, false);
        const Coord3f b = Through(AttachPoint(m, MdlLoad32(r + MDL_STREAK_ATTACH_B), {}, &visible), true, false);
        // Velocities go through the vector transform, unlike the two edge points, which are
        // positions.
        const Coord3f va = Through(info.velocity[0], true, true), vb = Through(info.velocity[1], true, true);
        GrStreakUpdateEmitter(m->m_streaks[set], info.emitter, float(ticks) * 0.00001f, &a, &va, &b, &vb);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        // Track 0 leaves the emitter's colour untouched. The record's main-time bit is translated
        // into flag 0x4, the one ColourTrackEval tests.
        if (info.colourTrack) {
            // Streak colours always come from the model's own skeleton.
            const uint32_t colour = ColourTrackEval(m->m_skel, info.colourTrack,
                                                    (r[0] & MDL_STREAK_MAIN_TIME) ? 0x4 : 0, m->m_playTime, factor);
            GrStreakSetColor(m->m_streaks[set], info.emitter, &colour);
        }
    }
    // Done after the vertex loop because one streak can own several emitters, and its bound should
    // see them moved.
    for (HGrStreak streak : m->m_streaks)
        GrStreakUpdateBound(streak);
}

void ModelTrackUpdateVisibility(CModel* m) {
    const CMdlSkeleton* source = ModelSeqSource(m, m->m_curSequence);
    // The state is one bit per track in a 32-bit mask, so tracks from 32 on are not animated.
    for (size_t i = 0; i < source->m_visAnims.size() && i < 32; ++i) {
        const MdlVisAnim& track = source->m_visAnims[i];
        const uint32_t bit = 1u << i;
        // A track runs only while the bit of its group is set. Tracks are visited in rising order,
        // so when track 1 goes off, a track 3 in group 1 follows in the same pass; a group with a
        // higher number than its member takes effect one update later.
        const bool active = track.group < 32 && (m->m_visibleMask & (1u << track.group)) && track.keys.count;
        bool on = false;
        if (active) {
            const uint32_t lower = track.keys.count > 1
                                       ? ModelKeyLowerIndex(track.keys.Times(), track.keys.count, m->m_playTime)
                                       : 0;
            // Each key toggles the state. With initial 0, keys 0, 1 and 2 mean off, on, off; with
            // initial 1 they mean on, off, on.
            on = (lower % 2) != track.initial;
        }
        // Objects are touched only when the bit changes, so a steady track costs no renderer
        // calls.
        if (active && on) {
            if (!(m->m_visibleMask & bit)) {
                m->m_visibleMask |= bit;
                SetTrackObjects(m, uint32_t(i), true);
            }
        } else if (m->m_visibleMask & bit) {
            m->m_visibleMask &= ~bit;
            SetTrackObjects(m, uint32_t(i), false);
        }
    }
}

bool ModelTrackUpdateClouds(CModel* m, int32_t ticks) {
    if (m->m_clouds.empty())
        return false;
    // Short frames are collected until a step is due: three frames of 200 ticks step once, with
    // 600 ticks, on the third.
    m->m_cloudTicks += ticks;
    // Between steps the real state is not known, so the clouds are reported as active.
    if (m->m_cloudTicks < MODEL_CLOUD_STEP_TICKS)
        return true;
    const CMdlGeometry* g = m->m_geom;
    bool active = false;
    std::vector<uint32_t> enabled;
    for (uint32_t c = 0; c < m->m_clouds.size(); ++c) {
        enabled.clear();
        // The flags are gathered in file order for the emitters this cloud owns, so entry k is the
        // cloud's k-th emitter, not emitter k of the geometry.
        for (uint32_t e = 0; e < g->m_emitterCount; ++e) {
            if (g->m_emitterOwner[e] != c)
                continue;
            const uint32_t attach = g->m_emitters[MDL_EMITTER_BYTES * e + 16];
            // An emitter whose attachment number the model lacks counts as visible.
            const bool visible = attach >= m->m_actionPoints.size() || m->m_actionPoints[attach].visible;
            enabled.push_back(m->m_clouds[c].emitting && visible &&
                              !(m->m_flags & MODEL_FLAG_EMISSION_STOPPED));
            active = active || enabled.back();
        }
        const bool live = GrCloudUpdate(m->m_clouds[c].cloud, float(m->m_cloudTicks) * 0.00001f,
                                        uint32_t(enabled.size()), enabled.data());
        // Particles still alive keep the result true after their emitters are off.
        active = active || live;
    }
    // Cleared after the loop, as every cloud steps by the same total.
    m->m_cloudTicks = 0;
    return active;
}

void ModelTrackUpdateLights(CModel* m, int32_t time) {
    const CMdlGeometry* g = m->m_geom;
    for (const uint8_t* anim : g->m_keyedColours) {
        // The light number comes from the file: one naming no light animates nothing.
        const uint32_t id = MdlLoad32(anim + 4);
        if (!id || id - 1 >= g->m_lightCount || id - 1 >= m->m_lights.size())
            continue;
        const uint8_t* light = g->m_lights + MDL_LIGHT_BYTES * (id - 1);
        // Colour, intensity and range start from the light's fixed record, so a channel without
        // keys keeps its resting value.
        uint8_t colour[3] = {light[1], light[2], light[3]};
        float values[3];
        std::memcpy(values, light + 4, 12);  // intensity, near, far
        // Key counts of colour, intensity, near and far, in that order. The channels follow from
        // byte 24 in the same order, each as its key times and then its values.
        const uint32_t counts[4] = {MdlLoad32(anim + 8), MdlLoad32(anim + 12), MdlLoad32(anim + 16),
                                    MdlLoad32(anim + 20)};
        const uint8_t* at = anim + 24;
        std::vector<uint32_t> aligned;
        // Copies one channel into aligned storage and moves on to the next, so channels must be
        // taken in file order. The buffer is reused, which ends the life of the previously
        // returned pointer. For 3 colour keys, 12 bytes of times and 9 of values need 6 words.
        auto copy = [&](uint32_t n, uint32_t valueBytes) {
            aligned.assign(n + (size_t{n} * valueBytes + 3) / 4, 0);
            std::memcpy(aligned.data(), at, 4 * size_t{n} + size_t{n} * valueBytes);
            at += 4 * size_t{n} + size_t{n} * valueBytes;
            return static_cast<const void*>(aligned.data());
        };
        if (counts[0]) {
            const void* keys = copy(counts[0], 3);
            uint32_t lo = 0;
            const float f = counts[0] > 1 ? ModelKeyFind(static_cast<const int32_t*>(keys), counts[0], time, &lo) : 0.0f;
            const uint8_t* values3 = static_cast<const uint8_t*>(keys) + 4 * counts[0];
            const uint32_t hi = counts[0] > 1 ? lo + 1 : 0;
            for (uint32_t c = 0; c < 3; ++c) {
                // Keys of 10 and 30 at f 0.25 give 15.
                const float a = values3[3 * lo + c], b = values3[3 * hi + c];
                colour[c] = MathTruncSaturate<uint8_t>(a + f * (b - a));
            }
        }
        for (uint32_t k = 1; k < 4; ++k) {
            if (!counts[k])
                continue;
            const void* keys = copy(counts[k], 4);
            uint32_t lo = 0;
            const float f = counts[k] > 1 ? ModelKeyFind(static_cast<const int32_t*>(keys), counts[k], time, &lo) : 0.0f;
            const float* v = static_cast<const float*>(keys) + counts[k];
            const uint32_t hi = counts[k] > 1 ? lo + 1 : 0;
            // Channels 1 to 3 land in values 0 to 2, matching intensity, near and far.
            values[k - 1] = v[lo] + f * (v[hi] - v[lo]);
        }
        GrLightSetColor(m->m_lights[id - 1], colour, values[0]);
        // A far distance of 0 leaves the light's range as it is.
        if (values[2] != 0.0f)
            GrLightSetRange(m->m_lights[id - 1], values[1], values[2]);
    }
}

void ModelTrackUpdateSoundPositions(CModel* m) {
    // Cleared first and set again by any sound still playing, so the flag ends up false once both
    // lists are empty.
    m->m_flags &= ~MODEL_FLAG_LIVE_SOUNDS;
    for (auto* list : {&m->m_sounds, &m->m_loopSounds})
        for (size_t i = 0; i < list->size();) {
            ModelSound& s = (*list)[i];
            // A sound that has ended is closed before its entry goes, because s refers into the
            // list and the handle would be lost with it. The index stays put, as the next entry
            // moves into the gap.
            if (!s_soundOps->setPosition(s.sound, ModelPlaceOffset(m, s.offset))) {
                HandleCloseSafe(s.sound);
                list->erase(list->begin() + ptrdiff_t(i));
            } else {
                m->m_flags |= MODEL_FLAG_LIVE_SOUNDS;
                ++i;
            }
        }
}
