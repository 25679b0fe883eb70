// Inputs that run as the client's own work does: each in a new interactive event context
// over the quiet event layer, on a tick clock the target steps 17 ms a pass, until the
// context quits (its start handler ends with EvtContextQuit) or 100 passes have run.
#pragma once

#include <cstdint>

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Engine/Event/EvtApi.h"
#include "fakes/QuietEvents.h"

inline uint32_t& FuzzEventsNow() {
    static uint32_t s_now;
    return s_now;
}

// Installs the quiet event layer and the stepped tick clock, starting at start.
inline void FuzzEventsInstall(uint32_t start) {
    FuzzEventsNow() = start;
    QuietEventsInstall();
    ExeTimeSetTickSourceForTest([] { return FuzzEventsNow(); });
}

// One context whose start handler runs the input.
inline void FuzzEventsRun(EvtHandler start) {
    EvtCreateContext(start, 0, nullptr, nullptr);
    for (int pass = 0; pass < 100; ++pass) {
        FuzzEventsNow() += 17;
        if (EvtSchedulerIdle(FuzzEventsNow(), 1) == EXE_TIMER_WAIT_INFINITE)
            break;
    }
    EvtShutdown();
}
