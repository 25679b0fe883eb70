// The device command stream: appending records to a device's queues and handing the
// queues to the back end of the device's interface.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Gles3/GlDdi.h"

namespace {

constexpr GrDdiEntryTable kDefaultEntries = {{nullptr, Dx9DdiEntry, GlDdiEntry, GrNullDdiEntry}};

const GrDdiEntryTable* s_entries = &kDefaultEntries;

}  // namespace

const GrDdiEntryTable* GrDevSetEntryTable(const GrDdiEntryTable* table) {
    const GrDdiEntryTable* old = s_entries;
    s_entries = table ? table : &kDefaultEntries;
    return old;
}

int32_t GrDevCallInterface(uint32_t interfaceId, uint32_t device, uint32_t byteCount, const void* buffer) {
    switch (interfaceId) {
    case GR_INTERFACE_DX9:
    case GR_INTERFACE_GLES3:
    case GR_INTERFACE_NULL:
        return s_entries->entry[interfaceId](device, byteCount, buffer);
    default:
        FATAL_SWITCH(interfaceId);
    }
}

void* GrDevCommandAllocObj(CGrDevice* device, uint32_t queue, uint32_t size) {
    ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
    ASSERT(size >= sizeof(DdiCmdRecord));
    // A back end calling back during a flush must not grow the buffer it is walking.
    if (queue == device->m_queueFlushing)
        queue = (queue + 1) % GR_QUEUES;
    uint32_t bytes = DdiCmdSize(size);
    uint8_t* record = device->m_queue[queue].AllocTail(bytes);
    MemZero(record, bytes);
    reinterpret_cast<DdiCmdRecord*>(record)->size = bytes;
    return record;
}

void* GrDevCommandAlloc(HGrDevice device, uint32_t queue, uint32_t size) {
    return GrDevCommandAllocObj(GrDevFromHandle(device), queue, size);
}

void* IGrDevCommandAlloc(uint32_t device, uint32_t queue, uint32_t size) {
    ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
    return GrDevCommandAllocObj(IGrDevFromId(device), queue, size);
}

bool GrDevFlushQueues(CGrDevice* device) {
    ASSERTMSG(device->m_queueFlushing == GR_QUEUES, "m_queueFlushing == GR_QUEUES");
    IGrIdSendPreloads(device->m_id);
    IGrTextureFlushDirty();

    // Any queue refused is a failed flush, not only the last one handed over.
    bool ok = true;
    for (uint32_t queue = 0; queue < GR_QUEUES; ++queue) {
        device->m_queueFlushing = queue;
        TArray<uint8_t>& bytes = device->m_queue[queue];
        if (!bytes.Count())
            continue;
        int32_t status = GrDevCallInterface(device->m_interfaceId, device->m_id, bytes.Count(), bytes.Ptr());
        bytes.Grow(0, 0);  // storage kept for the next frame
        ok = ok && status == DDI_STATUS_OK;
    }
    device->m_queueFlushing = GR_QUEUES;
    IGrIdClearPreloads(device->m_id);
    return ok;
}

// The back end loses its light state with every flush: the lights are sent again at their next use.
bool GrDevFlushObj(CGrDevice* device) {
    bool ok = GrDevFlushQueues(device);
    IGrDevRunHook(GR_DEV_HOOK_LIGHT_UPDATE, 0);
    return ok;
}

bool GrDevFlush(HGrDevice device) {
    return GrDevFlushObj(GrDevFromHandle(device));
}
