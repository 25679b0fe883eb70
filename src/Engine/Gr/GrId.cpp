/*
 * Hands DDI ids to objects and records, per device, which ids its back end holds, so that dropping
 * an id or changing a texture queues commands only where they matter. An object takes its id in
 * IdAssign; a back end reports through IGrIdMarkHeld that it built a resource for it; IdDrop then
 * turns those marks into release commands before the id is given back. All of this hangs off one
 * lazily built state shared by the process. Preloads are a separate cycle: mark ids, send the
 * whole bit array, clear it.
 */
#include "Engine/Gr/GrId.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/grint.h"

#include <cmath>
#include <vector>

namespace {

struct DeviceIds {
    CBitArray held[DDI_IDS];
    CBitArray preload;
};

struct IdState {
    IdMgr managers[DDI_IDS];
    // Per type and id, when the object under the id took it: counted over the process and
    // never reused, unlike the ids (under the type's manager lock).
    std::vector<uint64_t> made[DDI_IDS];
    uint64_t madeCount = 0;
    TArray<DeviceIds*> devices;  // by device id; record 0 belongs to no device
    // Set by the first mark of a type and not reset after that, so true means only that some
    // device once held such an id. False lets releases and updates skip the walk over the devices.
    bool typeHeld[DDI_IDS] = {};

    IdState() {
        for (IdMgr& mgr : managers)
            IdMgrInit(&mgr);
    }
};

// Built on first use: objects may take ids from static initialisers.
IdState& State() {
    // Since it is never deleted, id objects destroyed during static teardown can still drop their
    // ids.
    static IdState* s_state = new IdState;  // lives for the whole process
    return *s_state;
}

DeviceIds* FindDevice(uint32_t device) {
    IdState& state = State();
    return device < state.devices.Count() ? state.devices[device] : nullptr;
}

DeviceIds* MakeDevice(uint32_t device) {
    TArray<DeviceIds*>& devices = State().devices;
    // The table is indexed by device id, so gaps are filled with null, which the loops below take
    // as no record. Asking for device 3 in an empty table makes four entries, of which only entry
    // 3 gets a record.
    if (device >= devices.Count()) {
        uint32_t old = devices.Count();
        devices.Grow(device + 1, device + 1);
        for (uint32_t i = old; i <= device; ++i)
            devices[i] = nullptr;
    }
    if (!devices[device])
        devices[device] = new DeviceIds;
    return devices[device];
}

bool BitTest(const CBitArray& bits, uint32_t bit) {
    // Bit 70 is bit 6 of word 2. A bit past the end of the array reads as clear.
    return bit / 32 < bits.Count() && (bits.Ptr()[bit / 32] >> (bit % 32)) & 1;
}

}  // namespace

// ---- Id objects ----

IdMgr* IGrIdGetManager(uint32_t type) {
    ASSERT(type < DDI_IDS);
    return &State().managers[type];
}

// A type of DDI_IDS or above leaves the object without an id; IdAssign can give it one later.
CIGrIdObject::CIGrIdObject(uint32_t type) {
    if (type < DDI_IDS)
        IdAssign(type);
}

CIGrIdObject::~CIGrIdObject() {
    ASSERT((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS));
    if (m_id != DDI_INVALID_ID)
        IdDrop();
}

void CIGrIdObject::IdAssign(uint32_t type) {
    ASSERT(type < DDI_IDS);
    ASSERT(m_id == DDI_INVALID_ID);
    m_type = type;
    IdMgr* mgr = IGrIdGetManager(type);
    // Held across both the add and the stamp, so IGrIdMadeAt cannot see the new id with the stamp
    // of its previous owner.
    COsCritSectLock lock(&mgr->lock);
    m_id = IdMgrAdd(mgr, this);
    IdState& state = State();
    std::vector<uint64_t>& made = state.made[type];
    if (m_id >= made.size())
        made.resize(size_t{m_id} + 1);
    // Counting before storing makes the first stamp 1, which leaves 0 for the gaps that resize
    // fills.
    made[m_id] = ++state.madeCount;
}

uint64_t IGrIdMadeAt(uint32_t type, uint32_t id) {
    IdMgr* mgr = IGrIdGetManager(type);
    COsCritSectLock lock(&mgr->lock);
    const std::vector<uint64_t>& made = State().made[type];
    // Dropping an id leaves its stamp in place, so a freed id still reports its last owner's until
    // it is taken again.
    return id < made.size() ? made[id] : 0;
}

void CIGrIdObject::IdDrop() {
    ASSERT(m_id != DDI_INVALID_ID);
    ASSERT(m_type < DDI_IDS);
    // Must come before the removal: while the id is still taken no new object can receive it, so
    // the held bits cleared here belong to this object.
    IGrIdRelease(m_type, m_id);
    IdMgrRemove(IGrIdGetManager(m_type), m_id);
    m_id = DDI_INVALID_ID;
    m_type = DDI_IDS;
}

CIGrIdObject* IGrIdObjectDeref(uint32_t type, uint32_t id) {
    auto* ptr = static_cast<CIGrIdObject*>(IdMgrGet(IGrIdGetManager(type), id));
    if (!ptr)
        LogMsgAnsi(LOG_TYPE_ERROR, "Dereferenced id object of type %u is null.\n", type);
    ASSERT(ptr);
    ASSERT(ptr->m_type == type);
    return ptr;
}

CIGrIdObject* IGrIdObjectFromHandle(HandleRec* handle, uint32_t accessKey, uint32_t type) {
    auto* ptr = static_cast<CIGrIdObject*>(HandleGetObject(handle, accessKey));
    ASSERT(ptr);
    if (ptr->m_type != type)
        LogMsgAnsi(LOG_TYPE_ERROR, "Unexpected type on id object.  Expected %u, got %u.\n", type, ptr->m_type);
    ASSERT(ptr->m_type == type);
    return ptr;
}

void IGrIdObjectAddRef(CIGrIdObject* object) {
    RefObjectAddRef(object);
}

void IGrIdObjectRelease(CIGrIdObject* object) {
    RefObjectRelease(object);
}

// ---- Per-device bookkeeping ----

void IGrIdMarkHeld(uint32_t device, uint32_t type, uint32_t id) {
    ASSERT(type < DDI_IDS);
    DeviceIds* rec = MakeDevice(device);
    State().typeHeld[type] = true;
    BitArraySet(&rec->held[type], id);
}

void IGrIdRelease(uint32_t type, uint32_t id) {
    ASSERT(type < DDI_IDS);
    IdState& state = State();
    if (!state.typeHeld[type])
        return;
    // Runs from the last device down to 1, passing over record 0. With three records it visits 2
    // and 1; with none it ends at once.
    for (uint32_t device = state.devices.Count(); device-- > 1;) {
        DeviceIds* rec = state.devices[device];
        if (!rec || !BitTest(rec->held[type], id))
            continue;
        // Clearing the bit means one release per mark. BitTest has already shown that the word
        // exists.
        rec->held[type].Ptr()[id / 32] &= ~(uint32_t{1} << (id % 32));
        auto* cmd = static_cast<DdiCmdRelease*>(IGrDevCommandAlloc(device, GR_QUEUE_RELEASE, sizeof(DdiCmdRelease)));
        cmd->hdr.cmd = DDI_CMD_RELEASE;
        cmd->type = type;
        cmd->id = id;
    }
}

void IGrIdSendTextureUpdate(uint32_t textureId, const uint32_t rect[4]) {
    IdState& state = State();
    if (!state.typeHeld[DDI_TYPE_TEXTURE])
        return;
    for (uint32_t device = state.devices.Count(); device-- > 1;) {
        DeviceIds* rec = state.devices[device];
        if (!rec || !BitTest(rec->held[DDI_TYPE_TEXTURE], textureId))
            continue;
        auto* cmd = static_cast<DdiCmdUpdateTexture*>(
            IGrDevCommandAlloc(device, GR_QUEUE_UPDATE, sizeof(DdiCmdUpdateTexture)));
        cmd->hdr.cmd = DDI_CMD_UPDATE_TEXTURE;
        cmd->textureId = textureId;
        cmd->left = rect[0];
        cmd->top = rect[1];
        cmd->right = rect[2];
        cmd->bottom = rect[3];
    }
}

void IGrIdPreload(uint32_t device, uint32_t count, const uint32_t* ids, uint32_t mask, float depth) {
    ASSERT(depth >= 0);  // also refuses a depth that is not a number
    DeviceIds* rec = MakeDevice(device);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = ids[i];
        // The mask covers 32 entries, so from 32 on it is ignored, which also keeps the shift in
        // range. With count 5 and mask 0x12, entries 1 and 4 are taken.
        bool wanted = count >= 32 || (mask >> i) & 1;
        if (id != DDI_INVALID_ID && wanted)
            BitArraySet(&rec->preload, id);
    }
}

void IGrIdSendPreloads(uint32_t device) {
    DeviceIds* rec = FindDevice(device);
    // Count is the length in words, not the number of set bits, so after a clear an all-zero array
    // is still sent.
    if (!rec || !rec->preload.Count())
        return;
    uint32_t words = rec->preload.Count();
    // The words travel in the same allocation as the command: three words add 12 bytes. Being a
    // copy, they are unaffected by a later clear.
    auto* cmd = static_cast<DdiCmdPreload*>(
        IGrDevCommandAlloc(device, GR_QUEUE_UPDATE, sizeof(DdiCmdPreload) + 4 * words));
    cmd->hdr.cmd = DDI_CMD_PRELOAD;
    cmd->count = words;
    MemCopy(DdiCmdPreloadWords(cmd), rec->preload.Ptr(), 4 * words);
}

void IGrIdClearPreloads(uint32_t device) {
    if (DeviceIds* rec = FindDevice(device))
        MemZero(rec->preload.Ptr(), rec->preload.Bytes());
}

// The record itself stays in the table, and MakeDevice returns it again if the same device id
// comes back.
void IGrIdDeviceFree(uint32_t device) {
    DeviceIds* rec = FindDevice(device);
    if (!rec)
        return;
    for (CBitArray& bits : rec->held)
        bits.Release();
    rec->preload.Release();
}
