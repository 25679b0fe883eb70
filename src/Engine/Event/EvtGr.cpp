/*
 * Holds a duplicate of the graphics device, set once and closed by the exit callback; the asserts
 * require a release before the next set.
 */
#include "Engine/Event/EvtGr.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtApi.h"

namespace {
HGrDevice s_grDevice;
}  // namespace

void EvtGrSetDevice(HGrDevice device) {
    ASSERT(device);
    ASSERT(!s_grDevice);
    s_grDevice = HandleDuplicate(device);
    EvtSetExitCallback(EvtGrReleaseDevice);
    ASSERTMSG(GrDeviceValidate(s_grDevice), "Failed to validate Gr device");
}

void EvtGrReleaseDevice() {
    ASSERT(s_grDevice);
    HandleClose(s_grDevice);
    s_grDevice = nullptr;
}
