/*
 * Runs one command buffer for a device back end: binds or checks the owning thread, switches the
 * FPU to single precision, passes each record to the callback and puts the earlier precision back.
 */
#include "Engine/Gr/Dx9/DxDdiWalk.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsFpu.h"

int32_t DxDdiWalk(DxDdiOwner* owner, uint32_t byteCount, const void* buffer, DxDdiDispatchFn dispatch, void* arg,
                  bool lostIsDone) {
    const std::thread::id threadId = std::this_thread::get_id();
    if (owner->thread == std::thread::id())
        owner->thread = threadId;
    else
        ASSERTMSG(owner->thread == threadId, "s_threadId == threadId");

    const uint32_t precision = OsSetFpuPrecision(OS_FPU_PRECISION_SINGLE);
    int32_t status = DDI_STATUS_OK;
    const auto* cursor = static_cast<const uint8_t*>(buffer);
    uint32_t remaining = byteCount;
    while (remaining) {
        // A record must hold its header and fit in what remains: anything else would
        // walk outside the buffer or never end.
        ASSERTMSG(remaining >= sizeof(DdiCmdRecord), "remaining >= sizeof(DdiCmdRecord)");
        const auto* record = reinterpret_cast<const DdiCmdRecord*>(cursor);
        const uint32_t step = DdiCmdStep(record);
        ASSERTMSG(step >= sizeof(DdiCmdRecord) && step <= remaining, "step >= sizeof(DdiCmdRecord) && step <= remaining");
        uint32_t bytes = 0;
        // The walk advances by the count the callback stores in bytes, so a callback must set it
        // for each record, failed ones included. A failure does not end the loop: the next
        // record's status replaces it.
        status = dispatch(arg, record, &bytes);
        if (lostIsDone && (status == DDI_STATUS_DEVICE_LOST || status == DDI_STATUS_SKIPPED))
            status = DDI_STATUS_OK;
        cursor += bytes;
        remaining -= bytes;
    }
    OsSetFpuPrecision(precision);
    return status;
}
