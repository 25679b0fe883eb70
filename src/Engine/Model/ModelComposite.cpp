// Composite models: the private skeleton copy and its refresh, loading the parts and
// rebuilding the model around a new combination.
#include "Engine/Model/ModelComposite.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelSeq.h"

namespace {

// Copies what loading fills; pointers keep pointing into the source's data blocks.
void CopyLoaded(CMdlSkeleton* to, const CMdlSkeleton* from) {
    // The name, the parent and the lineage are left alone because the callers set those
    // themselves. A field added to loading has to be added here too, or private skeletons will
    // miss it.
    to->m_skeletonFlags = from->m_skeletonFlags;
    std::copy(&from->m_cylinders[0][0], &from->m_cylinders[0][0] + 9, &to->m_cylinders[0][0]);
    to->m_radius = from->m_radius;
    to->m_modelSignature = from->m_modelSignature;
    to->m_visSignature = from->m_visSignature;
    to->m_classFlags = from->m_classFlags;
    to->m_linkPoint = from->m_linkPoint;
    to->m_fileScale = from->m_fileScale;
    to->m_impostorDistance = from->m_impostorDistance;
    to->m_attachCount = from->m_attachCount;
    to->m_attachments = from->m_attachments;
    to->m_nodeTracks = from->m_nodeTracks;
    to->m_popCount = from->m_popCount;
    to->m_section80 = from->m_section80;
    to->m_seqEvents = from->m_seqEvents;
    to->m_sequences = from->m_sequences;
    to->m_deformers = from->m_deformers;
    to->m_soundEventCount = from->m_soundEventCount;
    to->m_soundEntryCount = from->m_soundEntryCount;
    to->m_soundSequences = from->m_soundSequences;
    to->m_soundEvents = from->m_soundEvents;
    to->m_soundEntries = from->m_soundEntries;
    to->m_texTracks = from->m_texTracks;
    to->m_tracks40 = from->m_tracks40;
    to->m_tracks400 = from->m_tracks400;
    to->m_tracks800 = from->m_tracks800;
    to->m_tracks2000 = from->m_tracks2000;
    to->m_tracks1000 = from->m_tracks1000;
    to->m_spawnCount = from->m_spawnCount;
    to->m_spawnTimes = from->m_spawnTimes;
    to->m_spawnEvents = from->m_spawnEvents;
    to->m_soundNames = from->m_soundNames;
    to->m_animNames = from->m_animNames;
    to->m_spawnNames = from->m_spawnNames;
    to->m_nodes = from->m_nodes;
    to->m_texAnims = from->m_texAnims;
    to->m_visAnims = from->m_visAnims;
    to->m_colourKeys = from->m_colourKeys;
    to->m_scalarKeys = from->m_scalarKeys;
    to->m_byteKeys = from->m_byteKeys;
    to->m_vec4Keys = from->m_vec4Keys;
}

// Loads the parts and combines them into the geometry and the skeleton. The skeleton and its whole
// lineage must be valid and each part needs at least one cloud, cloth, lightning, streak or
// geoset, so a single empty part stops the combine and leaves all results 0.
void LoadGeometryParts(CMdlSkeleton* skeleton, CMdlGeometry* geometry, uint32_t count, const char16_t* const* names,
                       const HGrTexture* blitTextures, uint32_t* results) {
    bool usable = skeleton->IsValid();
    std::vector<CMdlGeometry*> parts(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        ModelFileLoad(names[i], &parts[i], nullptr, nullptr);
        ASSERTMSG(parts[i], "node");
        // The reference holds the part until the release loop at the end, which runs whether or
        // not the parts were combined. For the same reason loading goes on after a part has failed
        // the test below.
        ModelFileAddRef(parts[i]);
        if (usable)
            usable = parts[i]->m_cloudCount + parts[i]->m_cloths.size() + parts[i]->m_lightningCount +
                         parts[i]->m_streakCount + parts[i]->m_geosets.size() !=
                     0;
    }
    for (const CMdlSkeleton* entry : skeleton->m_lineage)
        usable = usable && entry && entry->IsValid();
    std::fill(results, results + count, 0u);
    if (usable)
        ModelCombineGeometry(geometry, count, parts.data(), skeleton, blitTextures, results);
    for (CMdlGeometry* part : parts)
        ModelFileRelease(part, false);
}

// A deformer to start again after the rebuild.
struct SavedDeformer {
    uint32_t id;
    float weight;
    uint32_t flags;
};

// The order matters: renderer objects go first, then positions in the old sequences are noted, the
// skeleton and geometry are reset, the parts are combined and built, and at last links and
// deformers are put back onto the new data. Noting anything that points into the skeleton after
// the reset would be too late.
void RebuildComposite(HModel handle, uint32_t count, const char16_t* const* names, uint32_t* results) {
    CModel* m = ModelFromHandle(handle);
    CMdlSkeleton* s = m->m_skel;
    ASSERTMSG((s->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !s->IsValid(),
              "(m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED) || !m_skel->IsValid()");
    ASSERTMSG(s->m_parent, "m_skel->m_parent");

    // The renderer objects of the old combination go; linked children stop pointing at them.
    for (ModelAttachState& state : m->m_actionPoints)
        if (state.children)
            for (CModel* child : *state.children)
                ModelLinkClouds(m, child, false);
    // Both sets are released against m_geom while it still has its data; ModelGeomFreeData comes
    // further down.
    if (m->m_materials)
        ModelMaterialSetRelease(m->m_geom, m->m_materials);
    if (m->m_fadeMaterials)
        ModelMaterialSetRelease(m->m_geom, m->m_fadeMaterials);
    m->m_materials = m->m_fadeMaterials = nullptr;
    HandleCloseSafe(m->m_grModel);
    HandleCloseSafe(m->m_grEffectModel);
    m->m_grModel = m->m_grEffectModel = nullptr;
    for (ModelCloud& cloud : m->m_clouds)
        HandleCloseSafe(cloud.cloud);
    m->m_clouds.clear();
    for (HGrLight light : m->m_lights)
        HandleCloseSafe(light);
    m->m_lights.clear();
    for (HGrCloth cloth : m->m_iCloths)
        HandleCloseSafe(cloth);
    m->m_iCloths.clear();
    for (HGrLightning lightning : m->m_iLightnings)
        HandleCloseSafe(lightning);
    m->m_iLightnings.clear();
    for (HGrStreak streak : m->m_streaks)
        HandleCloseSafe(streak);
    m->m_streaks.clear();
    m->m_streakInfo.clear();
    for (const ModelSound& sound : m->m_loopSounds)
        HandleCloseSafe(sound.sound);
    m->m_loopSounds.clear();

    // The sequences are copied again from the shared skeleton: players keep their place by index.
    const MdlSequence* oldBase = s->m_sequences.data();
    const size_t oldCount = s->m_sequences.size();
    // Gives the position of a sequence in the old list: a pointer to the third entry gives 2,
    // while null or a pointer from elsewhere gives SIZE_MAX, which restore below turns back into
    // null.
    auto indexOf = [&](const MdlSequence* q) {
        return q && q >= oldBase && q < oldBase + oldCount ? size_t(q - oldBase) : SIZE_MAX;
    };
    // Must come before ModelSkelRefresh, as the comparison needs the old list's address range.
    const size_t current = indexOf(m->m_curSequence), blend = indexOf(m->m_blend.sequence);
    std::vector<ModelAttachState> oldStates = std::move(m->m_actionPoints);
    m->m_actionPoints.clear();
    std::vector<SavedDeformer> deformers;
    // Players without a sequence are dropped, and of several with the same id the first one's
    // weight and flags are kept. The id is saved because the sequence pointers do not outlive the
    // refresh.
    for (const ModelDeformer& d : m->m_deformers)
        if (d.player.sequence &&
            std::none_of(deformers.begin(), deformers.end(), [&](const SavedDeformer& x) { return x.id == d.player.sequence->id; }))
            deformers.push_back({d.player.sequence->id, d.weight, d.player.flags});
    m->m_deformers.clear();

    // Undoes what the last combination wrote into the private skeleton, so that LoadGeometryParts
    // starts from the shared data again.
    ModelSkelRefresh(s);
    ModelGeomFreeData(m->m_geom);
    auto restore = [&](size_t index) {
        return index < s->m_sequences.size() ? &s->m_sequences[index] : nullptr;
    };
    m->m_curSequence = restore(current);
    m->m_blend.sequence = restore(blend);
    // A current sequence that could not be found again falls back to the first one; a lost blend
    // sequence stays null.
    if (!m->m_curSequence && !s->m_sequences.empty())
        m->m_curSequence = &s->m_sequences[0];

    if (m->m_flags2 & MODEL_FLAG2_FADING_IN)
        m->m_flags &= ~MODEL_FLAG_DRAW_UNREADY;
    // Clears bits 1, 2 and 28 to 30 and sets bit 0; the fading test above reads the old value.
    m->m_flags2 = (m->m_flags2 & 0x8FFFFFF9u) | 0x1;
    if (m->m_flags & 0x1)
        m->m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_BLIT_REQUIRED;
    LoadGeometryParts(s, m->m_geom, count, names, m->m_blitTextures, results);
    ModelBuild(m);
    ModelSetRenderGroup(handle, 1);

    // Attachment states move to the first point with the same id; links of vanished ids go.
    for (uint32_t i = 0; i < s->m_attachCount; ++i) {
        const float inf = std::numeric_limits<float>::infinity();
        m->m_actionPoints.push_back(
            {{inf, inf, inf}, {0.0f, 0.0f, 0.0f}, 1, MdlLoad32(s->m_attachments + MDL_ATTACH_BYTES * i), nullptr});
    }
    for (ModelAttachState& old : oldStates) {
        // Id 0 takes no part in the matching; such a state loses its links in the release loop
        // below.
        if (!old.attachId)
            continue;
        auto it = std::find_if(m->m_actionPoints.begin(), m->m_actionPoints.end(),
                               [&](const ModelAttachState& n) { return n.attachId == old.attachId; });
        // Only the first new point with the id is considered, and one that already took over links
        // is not overwritten, which would lose its list.
        if (it == m->m_actionPoints.end() || it->children)
            continue;
        *it = old;
        // The copy also brings over the old visibility, which must not hide the new point.
        it->visible = 1;
        // The list now belongs to the new state; clearing it here keeps the loop below from
        // releasing it and from lowering the link count.
        old.children = nullptr;
    }
    for (ModelAttachState& old : oldStates) {
        // Limited to the current count so the unsigned value cannot wrap: three children with a
        // count of 2 take it to 0.
        if (old.children)
            m->m_linkCount -= uint32_t(std::min<size_t>(old.children->size(), m->m_linkCount));
        ModelReleaseLinks(&old);
    }
    for (ModelAttachState& state : m->m_actionPoints)
        if (state.children)
            for (CModel* child : *state.children)
                ModelLinkClouds(m, child, true);

    for (const SavedDeformer& d : deformers)
        ModelStartDeformer(handle, d.id, d.weight, d.flags);
    m->m_flags |= MODEL_FLAG_POSE_DIRTY;
    m->m_visibleMask = 0xFFFFFFFFu;
    if (m->m_alpha != 255)
        m->m_flags |= MODEL_FLAG_COLOURS_DIRTY;
}

}  // namespace

// The shared skeleton must not be a private copy itself. The copy and each of its lineage entries
// get the shared record as parent and a reference on it, which keeps the data blocks that the
// copied pointers point into.
CMdlSkeleton* ModelSkelClone(CMdlSkeleton* shared) {
    auto* copy = new CMdlSkeleton(shared->m_name.c_str());
    ASSERTMSG(!shared->m_parent, "!m_parent");
    copy->m_parent = shared;
    ModelFileAddRef(shared);
    CopyLoaded(copy, shared);
    for (size_t i = 0; i < shared->m_lineage.size(); ++i) {
        CMdlSkeleton* entry = shared->m_lineage[i];
        ASSERTMSG(entry, "m_lineage[i]");
        ASSERTMSG(!entry->m_parent, "!m_lineage[i]->m_parent");
        auto* own = new CMdlSkeleton(entry->m_name.c_str());
        own->m_parent = entry;
        ModelFileAddRef(entry);
        // This reference belongs to the copy's lineage list; the returned copy itself has none
        // added here.
        ModelFileAddRef(own);
        CopyLoaded(own, entry);
        copy->m_lineage.push_back(own);
    }
    return copy;
}

void ModelSkelRefresh(CMdlSkeleton* s) {
    CMdlSkeleton* parent = s->m_parent;
    ASSERTMSG(parent, "m_parent");
    // Taken before ModelSkelFreeData drops the old one, so the parent cannot go away in between
    // and the count ends where it began.
    ModelFileAddRef(parent);
    std::vector<CMdlSkeleton*> lineage;
    for (size_t i = 0; i < s->m_lineage.size(); ++i) {
        CMdlSkeleton* entry = s->m_lineage[i];
        ASSERTMSG(i < parent->m_lineage.size() && !parent->m_lineage[i]->m_parent, "!parent->m_lineage[i]->m_parent");
        ASSERTMSG(entry->m_parent, "m_lineage[i]->m_parent");
        CMdlSkeleton* shared = entry->m_parent;
        // The first reference replaces the one that freeing s drops on this entry, the second the
        // one that freeing the entry drops on its shared record.
        ModelFileAddRef(entry);
        ModelFileAddRef(shared);
        ModelSkelFreeData(entry);  // drops its reference on the shared entry
        CopyLoaded(entry, shared);
        entry->m_parent = shared;
        lineage.push_back(entry);
    }
    ModelSkelFreeData(s);  // drops the references on the old lineage entries and the parent
    CopyLoaded(s, parent);
    s->m_parent = parent;
    s->m_lineage = std::move(lineage);
}

HModel ModelCreateSkeleton(const char16_t* skelFileName, const Coord3f& position, uint32_t flags,
                           const HGrTexture* blitTextures) {
    ASSERTMSG(skelFileName, "skelFileName");
    flags |= MODEL_FLAG_NO_IMPOSTOR;
    CMdlSkeleton* shared = nullptr;
    ModelFileLoad(skelFileName, nullptr, &shared, nullptr);
    CMdlSkeleton* skeleton = ModelSkelClone(shared);
    auto* geometry = new CMdlGeometry(u"");
    auto* model = new CModel(skeleton, geometry, flags, position);
    // The model gets handles of its own, so the caller keeps the ones it passed.
    if (blitTextures)
        for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
            if (blitTextures[i])
                model->m_blitTextures[i] = HandleDuplicate(blitTextures[i]);
    ModelBuild(model);
    return HandleCreate(model, "HModel", FourCC("mdl "), nullptr, nullptr);
}

void ModelSetGeometryFiles(HModel model, uint32_t count, const char16_t* const* geomFileNames, uint32_t* partResults) {
    ASSERTMSG(count, "geomCount");
    ASSERTMSG(geomFileNames, "geomFileNames");
    ASSERTMSG(model, "iModel");
    std::vector<uint32_t> scratch;
    // The rebuild writes a word for each part, so a caller that passes null gets a scratch array.
    if (!partResults) {
        scratch.assign(count, 0);
        partResults = scratch.data();
    }
    RebuildComposite(model, count, geomFileNames, partResults);
}

void ModelSetGeometryFileIds(HModel model, uint32_t count, const uint32_t* fileIds, uint32_t* partResults) {
    ASSERTMSG(fileIds, "geomFileIds");
    // names points into paths, which has its full size from the start and lives until the call
    // returns. A count of 0 is stopped by the assertion in ModelSetGeometryFiles.
    std::vector<std::array<char16_t, FILE_ID_PATH_CHARS>> paths(count);
    std::vector<const char16_t*> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        FileMakeIdPath(fileIds[i], paths[i].data());
        names[i] = paths[i].data();
    }
    ModelSetGeometryFiles(model, count, names.data(), partResults);
}
