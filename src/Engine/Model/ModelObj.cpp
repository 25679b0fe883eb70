/*
 * Creates, links and destroys model objects and manages the lifetime of the file records behind
 * them. A model is made from a skeleton and a geometry record, takes a reference on both and is
 * handed out as a keyed handle. Linking hangs one model on an attachment point of another, which
 * then holds a reference on the child until it is unlinked or the parent goes. Records that lose
 * their last reference normally wait on an unused list, where a new model can take them back
 * before they are freed.
 */
#include "Engine/Model/ModelObj.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelImpostor.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Sound/SndSound.h"

namespace {

constexpr uint32_t kModelKey = FourCC("mdl ");
// How long an unused record waits for a new model before a purge may free it.
constexpr uint32_t kUnusedGraceMs = 1000;

std::list<CMdlFileData*>& Unused() {
    static std::list<CMdlFileData*> list;
    return list;
}
uint32_t s_modelCount;
// The spawn chain handed to the next model constructed (a spawn in progress).
std::vector<std::u16string>* s_pendingChain;

// Nothing is popped here: deleting a record has to take it off the list, or the loop would go on
// with a freed one.
void DestroyUnused() {
    while (!Unused().empty())
        delete Unused().front();
}

ModelAttachState* FindAttach(CModel* model, uint32_t attachId) {
    for (ModelAttachState& state : model->m_actionPoints)
        if (state.attachId == attachId)
            return &state;
    return nullptr;
}

}  // namespace

void ModelReleaseLinks(ModelAttachState* state) {
    if (!state->children)
        return;
    std::vector<CModel*>* children = state->children;
    // The list is detached first, so code run by a child's release finds no children here. Each
    // child's flag is cleared before the release, which may free the child.
    state->children = nullptr;
    for (CModel* child : *children) {
        child->m_flags &= ~MODEL_FLAG_LINKED;
        RefObjectRelease(child);
    }
    delete children;
}

void ModelFileAddRef(CMdlFileData* record) {
    ModelFileUnlinkUnused(record);
    ++record->m_instanceCount;
}

void ModelFileUnlinkUnused(CMdlFileData* record) {
    if (record->m_unused) {
        Unused().erase(record->m_unusedAt);
        record->m_unused = false;
    }
}

void ModelFileRelease(CMdlFileData* record, bool freeNow) {
    ASSERTMSG(record->m_instanceCount, "m_instanceCount");
    if (--record->m_instanceCount)
        return;
    ASSERTMSG(!record->m_unused, "!s_unused.IsLinked(this)");
    if (freeNow) {
        delete record;
        return;
    }
    // The grace period is the same for each record, so appending keeps the list in order of expiry
    // and a purge can stop at the first record not yet due.
    record->m_unusedAt = Unused().insert(Unused().end(), record);
    record->m_unused = true;
    record->m_expiry = TimeGetMs() + kUnusedGraceMs;
}

void ModelPurgeUnused() {
    const uint32_t now = TimeGetMs();
    // The signed difference survives the wrap of the 32-bit millisecond clock: with expiry 100 and
    // now 0xFFFFFFF0 it is -116, so the record stays, where a plain comparison would free it
    // early.
    while (!Unused().empty() && int32_t(now - Unused().front()->m_expiry) > 0)
        delete Unused().front();
}

uint32_t ModelGetUnusedCount() {
    return uint32_t(Unused().size());
}

uint32_t ModelGetCount() {
    return s_modelCount;
}

void ModelObjShutdown() {
    ModelPreloadShutdown();
    DestroyUnused();
}

// The larger of the first cylinder's diameter and height is scaled by about 6.788 and clamped.
// Radius 300 and height 500 give 600 and so about 4073, while radius 50 and height 200 give about
// 1358, raised to 3000.
float ModelSkelDefaultImpostorDistance(const CMdlSkeleton* skeleton) {
    const float r = skeleton->m_cylinders[0][0], h = skeleton->m_cylinders[0][1];
    const float distance = std::max(2.0f * r, h) * 5.2083335f / 0.767327f;
    return std::clamp(distance, 3000.0f, 16000.0f);
}

CModel::CModel(CMdlSkeleton* skeleton, CMdlGeometry* geometry, uint32_t flags, const Coord3f& position)
    : m_position(position), m_flags(flags | MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED) {
    ASSERTMSG(!m_geom, "!m_geom");
    ++s_modelCount;
    ModelFileAddRef(geometry);
    ModelFileAddRef(skeleton);
    m_geom = geometry;
    m_skel = skeleton;
    // The chain is moved out and the pointer cleared at once, so a model constructed later during
    // the same spawn does not take it too.
    if (s_pendingChain) {
        m_spawnChain = std::move(*s_pendingChain);
        s_pendingChain = nullptr;
    }
    for (uint32_t i = 0; i < skeleton->m_attachCount; ++i) {
        const float inf = std::numeric_limits<float>::infinity();
        ModelAttachState state{{inf, inf, inf}, {0.0f, 0.0f, 0.0f}, 1, 0, nullptr};
        state.attachId = MdlLoad32(skeleton->m_attachments + MDL_ATTACH_BYTES * i);
        m_actionPoints.push_back(state);
    }
    if (!skeleton->m_sequences.empty()) {
        m_curSequence = &skeleton->m_sequences[0];
        m_playTime = m_curSequence->start;
    }
    if (!(flags & MODEL_FLAG_NO_IMPOSTOR) && (skeleton->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR)) {
        m_flags |= MODEL_FLAG_IMPOSTOR;
        m_impostorDistSq = skeleton->m_impostorDistance * skeleton->m_impostorDistance;
        m_impostor = ImpostorCreate(geometry, skeleton, position, m_forward, m_up, MODEL_IMPOSTOR_ANGLES, flags & 0x40);
    } else {
        // Without an impostor the limit is infinity, which no finite squared distance exceeds.
        m_impostorDistSq = std::numeric_limits<float>::infinity();
    }
    m_colour[0] = 0.4f;
    m_colour[1] = 0.4f;
    m_colour[2] = 0.5f;
    m_colour[3] = 1.0f;
}

// Destructors are noexcept by default, and an exception leaving one would end the program;
// noexcept(false) lets it pass to the caller.
CModel::~CModel() noexcept(false) {
    ImpostorDestroy(m_impostor);
    // Sets are given back while this model still holds its reference on the geometry, whose list
    // they are looked up in.
    if (m_materials)
        ModelMaterialSetRelease(m_geom, m_materials);
    if (m_fadeMaterials)
        ModelMaterialSetRelease(m_geom, m_fadeMaterials);
    for (HGrLight light : m_lights)
        HandleCloseSafe(light);
    for (HGrTexture& texture : m_blitTextures)
        HandleCloseSafe(texture);
    for (const ModelSound& s : m_sounds)
        HandleCloseSafe(s.sound);
    for (const ModelSound& s : m_loopSounds)
        HandleCloseSafe(s.sound);
    // Releasing a child may run this destructor for it. This model is still counted meanwhile, so
    // s_modelCount cannot reach 0 in the nested call.
    for (size_t i = m_actionPoints.size(); i-- > 0;)
        ModelReleaseLinks(&m_actionPoints[i]);
    m_actionPoints.clear();
    for (size_t i = m_clouds.size(); i-- > 0;)
        HandleCloseSafe(m_clouds[i].cloud);
    for (HGrCloth cloth : m_iCloths)
        HandleCloseSafe(cloth);
    for (HGrLightning lightning : m_iLightnings)
        HandleCloseSafe(lightning);
    for (HGrStreak streak : m_streaks)
        HandleCloseSafe(streak);
    HandleCloseSafe(m_grModel);
    HandleCloseSafe(m_grEffectModel);
    ModelFileRelease(m_geom, false);
    ModelFileRelease(m_skel, false);
    // When the last model goes, waiting records are freed without regard to their grace period,
    // unless unused records are to be kept.
    if (!--s_modelCount && !ModelGetKeepUnused())
        DestroyUnused();
}

HModel ModelCreateFromFile(const char16_t* fileName, const Coord3f& position, uint32_t flags,
                           const HGrTexture* blitTextures) {
    ASSERTMSG(fileName, "fileName");
    CMdlGeometry* geometry = nullptr;
    CMdlSkeleton* skeleton = nullptr;
    HFile file = nullptr;
    ModelFileLoad(fileName, &geometry, &skeleton, &file);
    auto* model = new CModel(skeleton, geometry, flags, position);
    // The model holds its own duplicates, which its destructor closes, and has them before
    // ModelBuild runs. Null entries leave their slot empty.
    if (blitTextures)
        for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i)
            if (blitTextures[i])
                model->m_blitTextures[i] = HandleDuplicate(blitTextures[i]);
    ModelBuild(model);
    HandleCloseSafe(file);
    return HandleCreate(model, "HModel", kModelKey, nullptr, nullptr);
}

HModel ModelCreateFromRecords(CMdlSkeleton* skeleton, CMdlGeometry* geometry, uint32_t flags,
                              const Coord3f& position) {
    auto* model = new CModel(skeleton, geometry, flags, position);
    ModelBuild(model);
    return HandleCreate(model, "HModel", kModelKey, nullptr, nullptr);
}

HModel ModelCreateAt(const char16_t* fileName, const Coord3f& position) {
    return ModelCreateFromFile(fileName, position, 0, nullptr);
}

HModel ModelCreateSpawned(const char16_t* fileName, std::vector<std::u16string> chain) {
    // The constructor picks the chain up through this pointer, as ModelCreateAt has no parameter
    // for it. The pointer refers to a local and is therefore cleared again before returning.
    s_pendingChain = &chain;
    HModel model = ModelCreateAt(fileName, {0.0f, 0.0f, 0.0f});
    s_pendingChain = nullptr;
    return model;
}

CModel* ModelFromHandle(HModel model) {
    auto* object = static_cast<CModel*>(HandleGetObject(model, kModelKey));
    ASSERTMSG(object, "iModel");
    return object;
}

bool ModelIsValid(HModel model) {
    return (ModelFromHandle(model)->m_flags & MODEL_FLAG_VALID) != 0;
}

// In linkFlags, 0x1 makes a one-shot link, 0x2 keeps the child's own opacity, 0x4 shows a hidden
// link, 0x8 links in world space and 0x10 keeps the child's own sequences. An unknown attachment
// id is ignored without a message.
void ModelLinkAttach(CModel* parent, uint32_t attachId, CModel* child, uint32_t linkFlags) {
    if (child->m_flags & MODEL_FLAG_LINKED) {
        LogMsg(LOG_TYPE_ERROR, u"ModelLink(): Trying to link model that is already linked");
        return;
    }
    ModelAttachState* state = FindAttach(parent, attachId);
    if (!state)
        return;
    // A one-shot link of an unusable file (a damaged download) is refused whole.
    if ((linkFlags & 0x1) && !(child->m_flags & MODEL_FLAG_VALID)) {
        FileDisplayName display;
        FileDisplayNameInit(&display, child->m_skel->m_name.c_str());
        LogMsg(LOG_TYPE_ERROR, u"Model %s: invalid model file cannot be linked", display.text);
        return;
    }
    if (!state->children)
        state->children = new std::vector<CModel*>;
    state->children->push_back(child);
    child->m_flags |= MODEL_FLAG_LINKED;
    child->m_playFlags = 2;
    if (linkFlags & 0x1) {
        child->m_flags |= MODEL_FLAG_ONE_SHOT_LINK;
        child->m_playFlags = 6;
    }
    ++parent->m_linkCount;
    // Balanced by the release in ModelUnlinkAttach or ModelReleaseLinks.
    RefObjectAddRef(child);
    if (linkFlags & 0x4)
        child->m_flags |= MODEL_FLAG_SHOW_HIDDEN_LINK;
    if (!(linkFlags & 0x2)) {
        child->m_flags |= MODEL_FLAG_PARENT_OPACITY;
        ModelPassOpacity(child, parent->m_opacity, true);
    }
    if (!(linkFlags & 0x10)) {
        child->m_flags |= MODEL_FLAG_PARENT_SEQUENCES;
        // The child joins the sequence the parent is playing, using the play flags chosen above:
        // 2, or 6 for a one-shot link.
        if (parent->m_curSequence)
            ModelSeqPlayId(child, parent->m_curSequence->id, child->m_playFlags);
    }
    if (linkFlags & 0x8)
        child->m_flags |= MODEL_FLAG_WORLD_SPACE_LINK;
    ModelLinkClouds(parent, child, true);
    parent->m_flags |= MODEL_FLAG_POSE_DIRTY;
    if (parent->m_flags & MODEL_FLAG_NO_LOD_DROP)
        child->m_flags |= MODEL_FLAG_NO_LOD_DROP;
}

void ModelUnlinkAttach(CModel* parent, uint32_t attachId, CModel* child) {
    if (!(child->m_flags & MODEL_FLAG_LINKED))
        return;
    ModelAttachState* state = FindAttach(parent, attachId);
    if (!state || !state->children)
        return;
    auto& children = *state->children;
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end())
        return;
    ModelLinkClouds(parent, child, false);
    *it = children.back();
    // The last child has taken the freed slot, so nothing is shifted but order is not kept:
    // removing A from A, B, C leaves C, B.
    children.pop_back();
    child->m_flags &= ~(MODEL_FLAG_LINKED | MODEL_FLAG_ONE_SHOT_LINK | MODEL_FLAG_WORLD_SPACE_LINK |
                        MODEL_FLAG_PARENT_SEQUENCES | MODEL_FLAG_PARENT_OPACITY);
    child->m_flags |= MODEL_FLAG_POSE_DIRTY;
    ASSERTMSG(child->m_refCount.load() > 0, "prevCount");
    // This may be the last reference, so the child's flags are written before it and the child is
    // not touched afterwards.
    RefObjectRelease(child);
    --parent->m_linkCount;
}

void ModelLink(HModel model, uint32_t attachId, HModel link, uint32_t linkFlags) {
    // Both handles are resolved and asserted before anything is linked.
    CModel* parent = static_cast<CModel*>(HandleGetObject(model, kModelKey));
    ASSERTMSG(parent, "iModel");
    CModel* child = static_cast<CModel*>(HandleGetObject(link, kModelKey));
    ASSERTMSG(child, "iLink");
    ModelLinkAttach(parent, attachId, child, linkFlags);
}

void ModelUnlink(HModel model, uint32_t attachId, HModel link) {
    CModel* parent = static_cast<CModel*>(HandleGetObject(model, kModelKey));
    ASSERTMSG(parent, "iModel");
    CModel* child = static_cast<CModel*>(HandleGetObject(link, kModelKey));
    ASSERTMSG(child, "iLink");
    ModelUnlinkAttach(parent, attachId, child);
}
