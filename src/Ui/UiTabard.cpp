/*
 * Draws tabards for frame controls out of one cache of reference-counted materials. A control
 * turns a colour, an emblem and its own style bits into a key, trades the key for an id and keeps
 * just that id in its frame parameter. Building the material waits until a paint asks for it, so
 * acquiring an id costs a hash lookup and at most a small allocation. An id held by a control
 * stands for one reference, given back when the control takes another tabard, loses its emblem or
 * is destroyed.
 */
#include "Ui/UiTabard.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Services/UiSvcOps.h"

namespace {

constexpr uint32_t OVERLAY_FILE = 107270;
constexpr uint32_t OVERLAY_TEXTURE_FLAGS = 16;
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t LAYER_FLAGS = 0x800;
constexpr uint32_t PAINT_LAYER = 5;
constexpr float MAX_WIDTH = 64;

struct Entry {
    UiTabardKey key;
    // Kept so that release can find the entry's bucket without hashing the key again.
    uint32_t hash;
    uint32_t m_refCount;
    // Null until UiTabardGetMaterial first needs it; the entry owns this handle and closes it with
    // the last reference.
    HGrMaterial material;
    uint32_t id;
};

// The cache lives from its first use to the end of the program.
struct Cache {
    // A multimap, since two different keys may share a 32-bit hash; the key bytes decide between
    // them.
    std::unordered_multimap<uint32_t, Entry*> byHash;  // looked up only, never walked
    IdMgr m_idMgr;
    Cache() { IdMgrInit(&m_idMgr); }
};

Cache& C() {
    // An object reached through a static pointer gets no destructor call at exit, so a late
    // release still finds the cache.
    static Cache* cache = new Cache;
    return *cache;
}

Entry* EntryOf(uint32_t tabardId) {
    ASSERTMSG(IdMgrIsPresent(&C().m_idMgr, tabardId), "m_idMgr.Validate(tabardId)");
    return static_cast<Entry*>(IdMgrGet(&C().m_idMgr, tabardId));
}

HGrMaterial BuildMaterial(const UiTabardKey& key) {
    const bool full = key.flags & UI_TABARD_FLAG_FULL;
    // The emblem words of a key without an emblem are just zeros, so the flag replaces them with a
    // null pointer.
    HGrTexture textures[2] = {
        UiSvcGetOps()->tabardTexture(full ? 0 : 1, key.color,
                                     (key.flags & UI_TABARD_FLAG_NO_EMBLEM) ? nullptr : key.emblem),
        nullptr};
    HGrMaterial material = nullptr;
    // Counts the textures in use: at 1, the layered fallback is told of only the first element of
    // each two-element array.
    uint32_t layers = 1;
    if (key.flags & UI_TABARD_FLAG_OVERLAY) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(OVERLAY_FILE, path);
        textures[1] = GrTextureCreateFromFile(path, OVERLAY_TEXTURE_FLAGS);
        layers = 2;
        const uint32_t bufferOp = 7, stageCount = 2;
        const uint32_t inputs[2] = {3, 3}, colorOps[2] = {0, 13}, alphaOps[2] = {0, 13};
        const uint32_t flags[2] = {LAYER_FLAGS, LAYER_FLAGS};
        material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, inputs, textures, colorOps, alphaOps, flags,
                                          nullptr, nullptr, MATERIAL_FLAGS, 0);
        // A device that cannot prepare the one pass gets the layered material.
        if (material && !GrDeviceValidateMaterial(nullptr, material)) {
            // Clearing the pointer leads into the fallback below, which also serves a failed
            // creation and tabards without the overlay.
            HandleClose(material);
            material = nullptr;
        }
    }
    if (!material) {
        const uint32_t ops[2] = {7, 13}, flags[2] = {LAYER_FLAGS, LAYER_FLAGS};
        material = GrMaterialCreate(layers, textures, ops, flags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    }
    // The caller gets only the material to look after, so the local texture handles end here. The
    // second is null without the overlay.
    for (HGrTexture texture : textures)
        HandleCloseSafe(texture);
    ASSERTMSG(material, "material");
    return material;
}

// ---- The control -------------------------------------------------------------------------

struct Control {
    FrameId frame;
    // Nonzero means the control owns exactly one reference to that cache entry; 0 means it owns
    // none.
    uint32_t m_tabardId;
};

Control* ControlOf(const FrameMsgHdr* hdr) {
    return static_cast<Control*>(*hdr->param);
}

void SetTabard(const FrameMsgHdr* hdr, const UiTabardRecord& record) {
    Control* control = ControlOf(hdr);
    // Zeroed in full because the cache hashes and compares the key's raw bytes: a stray emblem
    // word would make equal tabards differ.
    UiTabardKey key{};
    key.color = record.color;
    if (record.emblem)
        std::memcpy(key.emblem, record.emblem, sizeof(key.emblem));
    else
        key.flags |= UI_TABARD_FLAG_NO_EMBLEM;
    if (hdr->styles & UI_TABARD_STYLE_OVERLAY)
        key.flags |= UI_TABARD_FLAG_OVERLAY;
    if (hdr->styles & UI_TABARD_STYLE_FULL)
        key.flags |= UI_TABARD_FLAG_FULL;
    // The new tabard is acquired before the old one is released. If both are the same, the count
    // goes from 1 to 2 and back to 1 and the material survives; the other order would drop the
    // entry and build it again.
    const uint32_t id = UiTabardAcquire(key);
    if (control->m_tabardId)
        UiTabardRelease(control->m_tabardId);
    control->m_tabardId = id;
    FrameInvalidate(hdr->frameId);
}

// The own guild's emblem, when it has one; otherwise the control shows none.
void ShowOwnGuild(const FrameMsgHdr* hdr) {
    if (const uint32_t* emblem = UiSvcGetOps()->ownGuildEmblem()) {
        SetTabard(hdr, UiTabardRecord{0, emblem});
        return;
    }
    Control* control = ControlOf(hdr);
    if (control->m_tabardId) {
        // The id is cleared along with the release, or a later paint or destroy would use a
        // reference the control no longer owns.
        UiTabardRelease(control->m_tabardId);
        control->m_tabardId = 0;
        FrameInvalidate(hdr->frameId);
    }
}

void Paint(const FrameMsgHdr* hdr, const FramePaintMsg& paint) {
    const Control* control = ControlOf(hdr);
    // The size checks also protect the divisions below, by the height and by the aspect ratio.
    if (!control->m_tabardId || !(paint.layerMask & (1u << PAINT_LAYER)) || paint.width <= 0 || paint.height <= 0)
        return;
    // Fits the largest centred 1:2 rectangle into the frame. A 100 by 100 frame has a = 1, sx =
    // 0.5, sy = 1 and left = 25, so the quad spans 25 to 75 across and the full height. A 50 by
    // 200 frame has a = 0.25, sx = 1, sy = 0.5 and bottom = 50, so it spans the full width and 50
    // to 150 in height.
    const float w = paint.width, h = paint.height, a = w / h;
    const float sx = a > 0.5f ? 0.5f / a : 1.0f;
    const float sy = a > 0.5f ? 1.0f : 2.0f * a;
    const float left = 0.5f * w * (1 - sx), bottom = 0.5f * h * (1 - sy);
    HGrMaterial material = UiTabardGetMaterial(control->m_tabardId);
    HGrModel model = nullptr;
    FrameAddContentMaterial(hdr->frameId, FrameRect{left, bottom, left + w * sx, bottom + h * sy}, material,
                            Coord2f{1, 1}, Coord2f{0, 0}, PAINT_LAYER, &model);
    HandleClose(material);
    if (!model)
        return;
    // A quarter turn: the quad's (u, v) reads the tabard at (-v, u).
    const float row0[4] = {0, -1, 0, 0}, row1[4] = {1, 0, 0, 0}, row2[4] = {0, 0, 1, 0};
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrModelSetTextureTransform(model, 0);
    HandleClose(model);
}

// Caps the width at 64, takes twice that as height, then shrinks both together if the height
// offered is less. For 100 by 60, 64 by 128 is scaled by 60 / 128 to 30 by 60.
Coord2f Measure(const FrameMeasureMsg& msg) {
    float width = std::min(msg.width, MAX_WIDTH);
    float height = 2 * width;
    if (msg.height < height) {
        const float scale = msg.height / height;
        width *= scale;
        height *= scale;
    }
    return Coord2f{width, height};
}

}  // namespace

uint32_t UiTabardAcquire(const UiTabardKey& key) {
    Cache& cache = C();
    const uint32_t hash = HashBytes(&key, sizeof(key));
    const auto range = cache.byHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (!std::memcmp(&it->second->key, &key, sizeof(key))) {
            ++it->second->m_refCount;
            return it->second->id;
        }
    // The id is filled in afterwards, as the id manager needs the entry's address before it can
    // name it.
    auto* entry = new Entry{key, hash, 1, nullptr, 0};
    entry->id = IdMgrAdd(&cache.m_idMgr, entry);
    cache.byHash.emplace(hash, entry);
    return entry->id;
}

void UiTabardRelease(uint32_t tabardId) {
    Entry* entry = EntryOf(tabardId);
    ASSERTMSG(entry->m_refCount, "m_refCount");
    if (--entry->m_refCount)
        return;
    Cache& cache = C();
    IdMgrRemove(&cache.m_idMgr, tabardId);
    // Other entries may share the hash, so the one to erase is matched by address.
    const auto range = cache.byHash.equal_range(entry->hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == entry) {
            cache.byHash.erase(it);
            break;
        }
    // A tabard that was never painted has no material to close.
    HandleCloseSafe(entry->material);
    delete entry;
}

// Builds at most once per entry while building succeeds, however many controls share it. The
// duplicate lets a caller close its handle without ending the cached one.
HGrMaterial UiTabardGetMaterial(uint32_t tabardId) {
    ASSERTMSG(tabardId, "m_tabardId");
    Entry* entry = EntryOf(tabardId);
    if (!entry->material)
        entry->material = BuildMaterial(entry->key);
    return HandleDuplicate(entry->material);
}

uint32_t UiTabardGetRefCount(uint32_t tabardId) {
    return EntryOf(tabardId)->m_refCount;
}

// Equal tabards held by several controls count once.
uint32_t UiTabardCacheCount() {
    return static_cast<uint32_t>(C().byHash.size());
}

uintptr_t UiTabardProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
        case FRAME_MSG_CLASS_SHUTDOWN: return 0;
        case FRAME_MSG_CREATE: {
            *hdr->param = new Control{hdr->frameId, 0};
            // Creation passes the address of a record pointer, which may be null, while
            // UI_TABARD_MSG_SET passes the record itself. The control is stored first because
            // SetTabard reads it back through the frame parameter.
            const auto* record = *static_cast<const UiTabardRecord* const*>(data);
            // This style takes precedence over a record given at creation. The broadcast
            // registered here leads to ShowOwnGuild, which refreshes the emblem later.
            if (hdr->styles & UI_TABARD_STYLE_OWN_GUILD) {
                FrameRegisterBroadcast(hdr->frameId, UI_MSG_GUILD_307);
                if (const uint32_t* emblem = UiSvcGetOps()->ownGuildEmblem())
                    SetTabard(hdr, UiTabardRecord{0, emblem});
            } else if (record) {
                SetTabard(hdr, *record);
            }
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (Control* control = ControlOf(hdr)) {
                if (control->m_tabardId)
                    UiTabardRelease(control->m_tabardId);
                delete control;
                *hdr->param = nullptr;
            }
            return 0;
        // Painting goes on to the base procedure after the tabard's own quad, unlike the cases
        // that return.
        case FRAME_MSG_PAINT: Paint(hdr, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_MEASURE: {
            const auto* msg = static_cast<const FrameMeasureMsg*>(data);
            *msg->size = Measure(*msg);
            return 0;
        }
        case UI_TABARD_MSG_SET: SetTabard(hdr, *static_cast<const UiTabardRecord*>(data)); return 0;
        case UI_TABARD_MSG_GET_ID: return ControlOf(hdr)->m_tabardId;
        case UI_MSG_GUILD_307: ShowOwnGuild(hdr); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uint32_t UiTabardGetId(FrameId control) {
    return static_cast<uint32_t>(FrameSendMsg(control, UI_TABARD_MSG_GET_ID, nullptr, nullptr));
}
