/*
 * Replaces the event layer's system and scheduler operations with ones that do nothing or report
 * nothing, and the time source with a counter that steps on each read.
 */
#include "fakes/QuietEvents.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"

#include <atomic>

namespace {

bool NoPump(bool* quit) {
    *quit = false;
    return false;
}
bool NoEvent(OsInputEvent*) { return false; }
bool NoPad(uint32_t, OsInputGamepadState*) { return false; }
void NoSources(OsInputPostProc, void*) {}
bool Capture() { return true; }
void NoRelease() {}
bool NoKey(uint32_t) { return false; }
const EvtOsOps kOsOps = {NoPump, NoEvent, NoPad, NoSources, Capture, NoRelease, NoKey};
void NoIdle(uint32_t (*)(uint32_t, uint32_t)) {}
void NoExit() {}
void NoSleep(uint32_t) {}
const EvtSchedulerOps kSchedulerOps = {NoIdle, NoIdle, NoExit, NoSleep};
// Read by every thread that times itself (the I/O workers too).
std::atomic<uint64_t> g_counter{0};
// The first read gives 1000000 and the next 2000000. The atomic addition gives threads reading
// together different values, and installing again does not restart the count.
uint64_t Counter() {
    return g_counter += 1000000;
}

}  // namespace

void QuietEventsInstall() {
    ExeTimeSetCounterSourceForTest(Counter);
    EvtSetSchedulerOps(&kSchedulerOps);
    EvtOsSetOps(&kOsOps);
}

void QuietEventsRemove() {
    EvtSetSchedulerOps(nullptr);
    EvtOsSetOps(nullptr);
    ExeTimeSetCounterSourceForTest(nullptr);
}
