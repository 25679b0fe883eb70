/*
 * Checks that the event layer holds one extra device handle between set and release, and that a
 * null device, a second set and an unmatched release are fatal.
 */
#include "Engine/Event/EvtGr.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrDevFixture.h"
#include "Support/Fatal.h"

namespace EvtGrTests_cpp {

namespace {

using EvtGrTest = GrDevTest;

TEST_F(EvtGrTest, HoldsADuplicateOfTheDeviceUntilReleased) {
    EXPECT_FATAL(EvtGrSetDevice(nullptr), "device");
    HGrDevice device = Create();
    ASSERT_TRUE(device);
    // Counted after Create, so the device's own handles belong to the baseline.
    uint32_t handles = HandleGetAllocCount();
    EvtGrSetDevice(device);
    EXPECT_EQ(HandleGetAllocCount(), handles + 1);
    EXPECT_FATAL(EvtGrSetDevice(device), "!s_grDevice");
    EvtGrReleaseDevice();
    EXPECT_EQ(HandleGetAllocCount(), handles);
    EXPECT_FATAL(EvtGrReleaseDevice(), "s_grDevice");
    EvtShutdown();  // forgets the exit callback
}

}  // namespace

}  // namespace EvtGrTests_cpp
