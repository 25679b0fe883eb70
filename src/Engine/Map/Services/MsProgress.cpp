/*
 * Keeps a stack of nested ranges, the innermost last, and a start point that moves on as tasks
 * end. Begin and end calls must pair up, and the root stays on the stack.
 */
#include "Engine/Map/Services/MsProgress.h"

#include "Base/Os/Assert.h"

namespace {

constexpr uint32_t kReservedTasks = 4;

}  // namespace

void MsProgressInit(MsProgress* progress, MsProgressProc callback, void* user) {
    progress->callback = callback;
    progress->user = user;
    progress->position = 0.0f;
    progress->nextStart = 0.0f;
    progress->reported = 0.0f;
    progress->tasks.SetCount(0, 0);
    progress->tasks.Grow(kReservedTasks, 0);
    progress->tasks.Append({0.0f, 1.0f});
}

// The cost is a share of the parent's range: after init, a task of cost 0.25 covers 0 to 0.25, and
// one of cost 0.5 inside it covers 0 to 0.125.
void MsProgressBeginTask(MsProgress* progress, float cost) {
    ASSERTMSG(cost <= 1.0f, "cost <= 1.0f");
    ASSERTMSG(progress->tasks.Count(), "m_tasks.Count()");
    const MsProgressTask& top = progress->tasks.Last();
    float start = progress->nextStart;
    progress->tasks.Append({start, start + cost * (top.end - top.start)});
}

void MsProgressEndTask(MsProgress* progress) {
    ASSERTMSG(progress->tasks.Count() > 1, "m_tasks.Count() > 1");
    float end = progress->tasks.Last().end;
    progress->position = end;
    progress->nextStart = end;
    progress->tasks.SetCount(progress->tasks.Alloc(), progress->tasks.Count() - 1);
    if (progress->callback) {
        progress->reported = end;
        progress->callback(0, progress->user, end);
    }
}
