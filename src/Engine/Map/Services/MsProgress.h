// Load progress of a map: the load, the default-map creation and the conversion split
// the range 0..1 into nested tasks, one per chunk and any sub-tasks its handler opens,
// and report the position to the caller's callback when a task ends (never more often).
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

// Called with 0, the caller's user value and the position reached.
using MsProgressProc = void (*)(uint32_t zero, void* user, float position);

struct MsProgressTask {
    float start;
    float end;
};

struct MsProgress {
    MsProgressProc callback = nullptr;
    void* user = nullptr;
    float position = 0.0f;
    float nextStart = 0.0f;
    float reported = 0.0f;
    TArray<MsProgressTask> tasks{32};
};

// Empty position and the root task {0, 1}; callback may be null.
void MsProgressInit(MsProgress* progress, MsProgressProc callback, void* user);
// Opens a sub-task taking cost (at most 1) of the current task's range; reports nothing.
void MsProgressBeginTask(MsProgress* progress, float cost);
// Closes the innermost task, moves the position to its end and reports it.
void MsProgressEndTask(MsProgress* progress);
