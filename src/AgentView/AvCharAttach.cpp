// Character attachments: link objects (models linked to attachment points of a character's
// model: auras, held models, markers) and pending ghosts (effect models placed by the ghost
// module once their file is in memory).
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "AgentView/AvChar.h"
#include "AgentView/AvCharQuery.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvSound.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Model/ModelTrack.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

constexpr uint32_t kHandA = 0x5F19EA9B;
constexpr uint32_t kHandB = 0x0932B878;
constexpr uint32_t kPointDefault = 0x00008EBF;
constexpr uint32_t kPointDouble = 0x1D0CF4FE;
constexpr uint32_t kTriggerLinkFaded = 21;
constexpr uint32_t kFileLinksAsGhost = 0x200;
constexpr uint32_t kSoundNoHandle = 0x40;
constexpr uint32_t kSoundLipSync = 0x10000;
constexpr uint32_t kSoundPlayer = 0x2000;
// Item class (or model file) flags and the gear sound flags they give.
constexpr std::pair<uint32_t, uint32_t> kItemSoundFlags[] = {
    {0x10, 0x20}, {0x1, 0x1}, {0x8, 0x40}, {0x80, 0x80}, {0x400, 0x4},
    {0x800, 0x2}, {0x100, 0x100}, {0x2000, 0x10}, {0x4000, 0x200},
};
constexpr uint32_t kItemSoundDefault = 0x8;
// Classes with these flags wear their record's profession as a costume.
constexpr uint32_t kClassWordFlags = 4, kClassWordProfession = 5, kClassCostumeFlags = 0x2030;
constexpr uint32_t kSoundFadeMs = 250;

// Waiting requests, in the order they were made.
std::vector<IAgentView::PendingGhost*> s_pending;

bool TwoModels(uint32_t kind) {
    return kind == 4 || kind == 5 || kind == 7;
}

// For the two-model kinds, which selects the hand: 0 gives kHandB, 1 gives kHandA. Kinds not
// listed use the link point of the model's own file, which may be 0; LinkObjectAdd then falls back
// to kPointDefault.
uint32_t KindPoint(uint32_t kind, uint32_t which, HModel model) {
    switch (kind) {
        case 0:
        case 9: return kHandA;
        case 2: return 0x00009A20;
        case 3: return kPointDefault;
        case 4:
        case 5:
        case 7: return which == 0 ? kHandB : kHandA;
        case 8: return kHandB;
        case 10: return 0x002AE38F;
        default: return ModelGetLinkPoint(model);
    }
}

// Turns a request into either a ghost or a model linked to its owner. The name must be filled in
// again before a parked request gets here. The request stays the caller's to delete, also when the
// model can't be created and nothing appears.
void Spawn(IAgentView::PendingGhost* request) {
    ASSERTMSG(!request->name.empty(), "pending.filename");
    IAgentView::CViewChar* owner = AvCharView(request->owner);
    const Coord3f point = {request->point[0], request->point[1], request->point[2]};
    const uint32_t modelFlags = request->modelFlags + ((request->ghostFlags & 0x4) ? 10 : 2);
    HModel model = ModelCreateFromFile(request->name.c_str(), point, modelFlags, nullptr);
    if (!model)
        return;
    ModelSetRenderGroup(model, 2);
    const uint32_t linkPoint = ModelGetLinkPoint(model);
    const uint32_t fileFlags = ModelGetFileFlags(model);
    // Linking needs all of these: placement bit 0x1, a link point in the file, no
    // kFileLinksAsGhost flag, and an owner that still has a model. If one is missing, the request
    // becomes a ghost.
    if (!(request->placement & 0x1) || !linkPoint || (fileFlags & kFileLinksAsGhost) || !owner || !owner->m_model) {
        CGhost* ghost = (request->placement & 0x8)
                            ? AvGhostCreateAt(model, request->value, request->duration, point, request->ghostFlags | 2)
                            : AvGhostCreateOnAgent(model, request->value, request->duration, request->owner,
                                                   request->ghostFlags);
        ASSERTMSG(ghost, "ghost");
        // A ghost placed at a fixed point (0x8) takes none of the follow, link, face, colour and
        // scale steps below.
        if (!(request->placement & 0x8)) {
            if ((request->placement & 0x4) || (request->modelFlags & 0x10) || (request->ghostFlags & 0x8) ||
                (fileFlags & kFileLinksAsGhost))
                AvGhostFollowAgent(ghost, request->owner);
            // The other agent may have gone while the request waited, so it is looked up again
            // before the ghost is tied to it.
            if (request->agentId && ManagerFindAgent(request->agentId)) {
                if (fileFlags & kFileLinksAsGhost)
                    AvGhostLinkToAgent(ghost, request->agentId);
                else if (request->modelFlags & 0x20)
                    AvGhostFaceAgent(ghost, request->agentId);
            }
            if (request->colour)
                AvGhostSetColor(ghost, request->colour);
            // The scale is relative to a height of 14: an owner of height 21 gives 1.5.
            if ((request->placement & 0x2) && owner)
                AvGhostSetScale(ghost, owner->Height() / 14.0f);
        }
    } else if (linkPoint == kPointDouble) {
        // This link point asks for a model in both hands, so a second one is created. If that
        // fails, kHandB still gets the first.
        HModel copy = ModelCreateFromFile(request->name.c_str(), point, modelFlags, nullptr);
        if (copy) {
            ModelLink(owner->m_model, kHandA, copy, 3);
            HandleClose(copy);
        }
        ModelLink(owner->m_model, kHandB, model, 3);
    } else {
        ModelLink(owner->m_model, linkPoint, model, 3);
    }
    // Closes the handle taken at creation, on the ghost path and the link paths alike.
    HandleClose(model);
}

}  // namespace

namespace IAgentView {

// Links one model, or two for the paired kinds, to the character and records them so they can be
// unlinked later. Returns null for a dead character, one without a model, or a file that
// ModelPreload does not report ready; nothing is queued in that last case, so the caller has to
// ask again. Flag 0x2 skips the preload test.
LinkObject* CViewChar::LinkObjectAdd(uint32_t kind, uint32_t key, const char16_t* name, float scale, uint32_t flags) {
    if ((m_state2 & AV_CHAR_DEAD) || !m_model)
        return nullptr;
    if (!(flags & 0x2) && !ModelPreload(name))
        return nullptr;
    // Flag 0x1 makes the call repeatable: a live object with the same kind and key is returned
    // instead of a second one. A fading object does not count, since it is about to be freed.
    if (flags & 0x1) {
        for (LinkObject* object : m_linkObjects)
            if (object->kind == kind && object->key == key && !object->fading)
                return object;
    }
    const float fileScale = ModelGetFileScale(m_model);
    // A file scale other than 1 replaces the caller's scale and is not multiplied with it: file
    // 0.8 and caller 2.0 give 0.8. A result of 0 leaves the model unscaled.
    const float used = fileScale == 1.0f ? scale : fileScale;
    auto* object = new LinkObject{kind, key, 0, {}, {}};
    for (uint32_t i = 0; i < (TwoModels(kind) ? 2u : 1u); ++i) {
        HModel model = ModelCreate(name, m_pos, 2, nullptr);
        // The object is recorded even when a creation fails, so entries of models can be null and
        // the users of the list test them.
        if (!model)
            break;
        if (used != 0.0f && used != 1.0f)
            ModelSetScale(model, used);
        ModelSetRenderGroup(model, 2);
        uint32_t point = KindPoint(kind, i, model);
        // The point is checked against the character's action points only when it has an animation
        // set; an absent point is replaced by the default.
        if (!point || (m_animSet && !AnimSetHasPoint(m_animSet, point)))
            point = kPointDefault;
        ModelLink(m_model, point, model, 2);
        object->models[i] = model;
        // Keeps the point really used, which may be the default, because ModelUnlink needs the
        // same one.
        object->points[i] = point;
    }
    m_linkObjects.push_back(object);
    return object;
}

// Unlinks and closes the models, then removes the object from m_linkObjects and deletes it. The
// pointer is dead afterwards, and a loop over m_linkObjects itself would break, which is why the
// callers walk a copy.
void CViewChar::LinkObjectFree(LinkObject* object) {
    for (uint32_t i = 0; i < 2; ++i) {
        if (!object->models[i])
            continue;
        if (m_model)
            ModelUnlink(m_model, object->points[i], object->models[i]);
        HandleClose(object->models[i]);
    }
    std::erase(m_linkObjects, object);
    delete object;
}

// Stops the emitters and keeps the object until the longest of them has run out: lives of 0.4 and
// 1.2 set the trigger at 1.2. With immediate, or when no life is left, the object is freed before
// the call returns.
void CViewChar::LinkObjectFade(LinkObject* object, bool immediate) {
    float life = 0.0f;
    if (!immediate)
        for (HModel model : object->models)
            if (model)
                life = std::max(life, ModelStopEmitters(model, 1));
    if (life <= 0.0f) {
        LinkObjectFree(object);
        return;
    }
    object->fading = 1;
    // The trigger carries kind and key, not the pointer, so the object may be freed earlier
    // without leaving the trigger a dead address.
    TriggerCreate(life, kTriggerLinkFaded, object->kind, object->key);
}

// Objects already fading are passed over, so they don't get a second trigger.
void CViewChar::LinkObjectRemove(uint32_t kind, uint32_t key) {
    const std::vector<LinkObject*> objects = m_linkObjects;
    for (LinkObject* object : objects)
        if (object->kind == kind && object->key == key && !object->fading)
            LinkObjectFade(object, false);
}

// The except argument is a kind to spare, not a key. Fading objects are included, so an immediate
// removal also ends fades under way.
void CViewChar::LinkObjectRemoveAll(bool immediate, uint32_t except) {
    const std::vector<LinkObject*> objects = m_linkObjects;
    for (LinkObject* object : objects)
        if (object->kind != except)
            LinkObjectFade(object, immediate);
}

// Answers kTriggerLinkFaded. It frees every fading object of the kind and key, and leaves alone a
// live one added under them since.
void CViewChar::OnLinkObjectFaded(uint32_t kind, uint32_t key) {
    const std::vector<LinkObject*> objects = m_linkObjects;
    for (LinkObject* object : objects)
        if (object->kind == kind && object->key == key && object->fading)
            LinkObjectFree(object);
}

// The position is copied now, so a request that waits keeps the place where it was made. The
// caller may adjust further fields, then hands the request to PendingGhostSubmit.
PendingGhost* CViewChar::PendingGhostCreate(const char16_t* name, uint32_t value, float duration, uint32_t placement) {
    auto* request = new PendingGhost{};
    request->owner = m_agentId;
    request->name = name;
    request->value = value;
    request->duration = duration;
    request->placement = placement;
    std::memcpy(request->point, m_pos, sizeof(request->point));
    return request;
}

// Takes ownership: the request is either spawned and deleted here or parked in s_pending, so the
// caller must not touch it again.
void CViewChar::PendingGhostSubmit(PendingGhost* request) {
    uint8_t stream = 0;
    if (!request->fileId)
        request->fileId = ExtractArchiveFileId(request->name.c_str(), &stream);
    // Only a request with a file id can wait, because the poll rebuilds the path from that id;
    // this is also why the name can be cleared. Without an id the spawn is tried at once.
    if (request->fileId && !ModelPreload(request->name.c_str())) {
        request->name.clear();
        s_pending.push_back(request);
        return;
    }
    Spawn(request);
    delete request;
}

void CViewChar::PendingGhostByName(const char16_t* name, uint32_t value) {
    PendingGhost* request = PendingGhostCreate(name, value, std::numeric_limits<float>::infinity(), 0x1);
    if (m_agentId == ManagerGetViewAgent())
        request->modelFlags |= 8;
    // The value serves twice, as the ghost's value and as the agent to face or link to; Spawn
    // ignores the second use if no such agent is found.
    request->agentId = value;
    PendingGhostSubmit(request);
}

void CViewChar::PendingGhostByFile(uint32_t fileId, uint32_t value) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    PendingGhostByName(path, value);
}

// One sound at a time: while the last one plays, a new request is dropped. A finished one is
// closed before its slot is reused.
void CViewChar::PlaySound(const char16_t* name, uint32_t flags) {
    if (m_soundSlot && AvSoundIsPlaying(m_soundSlot))
        return;
    if (m_soundSlot) {
        AvSoundClose(m_soundSlot);
        m_soundSlot = nullptr;
    }
    // The view keeps the handle; 0x10000 marks lip sync for the view, not the sound.
    const bool lipSync = flags & kSoundLipSync;
    flags &= ~(kSoundNoHandle | kSoundLipSync);
    if (m_playerId)
        flags |= kSoundPlayer;
    m_soundSlot = AvSoundPlay3d(name, flags, {m_pos[0], m_pos[1], m_pos[2]}, 0.0f);
    if (lipSync && m_soundSlot)
        SetLipSyncSound(m_soundSlot);
}

// Only players are asked by slot; for other characters the model file's flags answer for every
// slot. Matching bits add up, so 0x11 gives 0x20 | 0x1 = 0x21, and no match at all gives 0x8.
uint32_t CViewChar::GetItemSoundFlags(uint32_t slot) const {
    uint32_t flags = 0;
    if (m_playerId) {
        const AvCharCompositeOps& ops = AvCharGetCompositeOps();
        if (m_composite && ops.getSlotClassFlags)
            flags = ops.getSlotClassFlags(m_composite, slot);
    } else if (m_model) {
        flags = ModelGetFileFlags(m_model);
    }
    uint32_t sound = 0;
    for (const auto& [from, to] : kItemSoundFlags)
        if (flags & from)
            sound |= to;
    return sound ? sound : kItemSoundDefault;
}

// The visible profession wins; the class record is used only when that is 0 and the record carries
// one of the costume flags. Otherwise the result is 0.
uint32_t CViewChar::Profession() const {
    if (m_dataVisible.primary)
        return m_dataVisible.primary;
    const uint32_t* record = AvQueryClassRecord(m_class);
    return record && (record[kClassWordFlags] & kClassCostumeFlags) ? record[kClassWordProfession] : 0;
}

void CViewChar::FollowSounds() {
    const Coord3f at = {m_pos[0], m_pos[1], m_pos[2]};
    // A sound that has ended, or that can't be moved, is closed and leaves the list in the same
    // pass.
    std::erase_if(m_soundList, [&](HSound sound) {
        if (AvSoundIsPlaying(sound) && AvSoundSetPosition(sound, at))
            return false;
        AvSoundClose(sound);
        return true;
    });
    if (m_soundSlot && !(AvSoundIsPlaying(m_soundSlot) && AvSoundSetPosition(m_soundSlot, at))) {
        AvSoundClose(m_soundSlot);
        m_soundSlot = nullptr;
    }
}

void CViewChar::StopSounds() {
    for (HSound sound : m_soundList) {
        // The fade must be requested before the close, while the handle is still ours.
        AvSoundStop(sound, kSoundFadeMs);
        AvSoundClose(sound);
    }
    m_soundList.clear();
    if (m_soundSlot) {
        AvSoundStop(m_soundSlot, kSoundFadeMs);
        AvSoundClose(m_soundSlot);
        m_soundSlot = nullptr;
    }
    ReleaseLipSync(kSoundFadeMs);
}

}  // namespace IAgentView

void AvCharPendingGhostPoll() {
    std::vector<IAgentView::PendingGhost*> waiting;
    // The list is emptied first, so requests that must go on waiting can be pushed back during the
    // loop without disturbing it, and keep their order.
    waiting.swap(s_pending);
    for (IAgentView::PendingGhost* request : waiting) {
        ASSERTMSG(request->fileId, "curr->fileId");
        if (!AvCharView(request->owner)) {
            delete request;  // its character has gone
            continue;
        }
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(request->fileId, path);
        if (!ModelPreload(path)) {
            s_pending.push_back(request);
            continue;
        }
        // Restores the name cleared when the request was parked; Spawn asserts that it is not
        // empty.
        request->name = path;
        Spawn(request);
        delete request;
    }
}

// Requests still waiting are deleted without being spawned.
void AvCharPendingGhostShutdown() {
    for (IAgentView::PendingGhost* request : s_pending)
        delete request;
    s_pending.clear();
}

uint32_t AvCharPendingGhostCount() {
    return uint32_t(s_pending.size());
}
