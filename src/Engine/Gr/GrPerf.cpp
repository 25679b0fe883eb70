/*
 * Counts the renderer's work in running totals and answers queries by subtracting snapshots of
 * those totals. Adds go to the live counters; each frame step copies them into a snapshot at the
 * tail of the list and moves outdated ones from the head to a recycle list. The state is created
 * on first use, so no call has to come before the others. From creation to shutdown the list holds
 * at least one snapshot, which the queries rely on when they read its head and tail.
 */
#include "Engine/Gr/GrPerf.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"

#include <cstddef>

namespace {

struct FrameNode {
    uint32_t counter[GR_COUNTERS];
    uint32_t time;  // ms
    TLink link;
};

struct PerfState {
    uint32_t counter[GR_COUNTERS] = {};
    TList<FrameNode> frameList{offsetof(FrameNode, link)};  // oldest first
    TList<FrameNode> recycleList{offsetof(FrameNode, link)};
};

PerfState* s_perf;

void FreeList(TList<FrameNode>* list) {
    while (FrameNode* node = list->Head()) {
        list->UnlinkNode(node);
        delete node;
    }
}

// The frame list is freed at exit, so nothing of it outlives the process's heap checks.
struct PerfExit {
    ~PerfExit() { GrPerfShutdown(); }
} s_perfExit;

PerfState& State() {
    if (!s_perf)
        GrPerfInit();
    return *s_perf;
}

}  // namespace

void GrPerfInit() {
    GrPerfShutdown();
    s_perf = new PerfState;
    // A snapshot of zeros gives the first real frame something to be subtracted from.
    auto* node = new FrameNode{};
    node->time = TimeGetMs();
    s_perf->frameList.LinkTail(node);
}

void GrPerfShutdown() {
    if (!s_perf)
        return;
    FreeList(&s_perf->frameList);
    FreeList(&s_perf->recycleList);
    delete s_perf;
    s_perf = nullptr;
}

void GrPerfAddCounter(uint32_t counter, uint32_t amount) {
    ASSERT((counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) ||
           (counter == GR_COUNTER_MATERIAL_PASSES) || (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) ||
           (counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || (counter == GR_COUNTER_VIDMEM_RESOURCES) ||
           (counter == GR_COUNTER_VIDMEM_TOTAL));
    State().counter[counter] += amount;
}

void IGrPerfAddCounter(uint32_t counter, uint32_t amount) {
    ASSERT(counter < GR_COUNTERS);
    State().counter[counter] += amount;
}

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period) {
    ASSERT(counter < GR_COUNTERS);
    ASSERT(period < GR_PERIODS);
    PerfState& state = State();
    const FrameNode* first = state.frameList.Head();
    const FrameNode* last = state.frameList.Tail();
    switch (period) {
    case GR_PERIOD_FRAME_AVERAGE: {
        uint32_t frames = last->counter[GR_COUNTER_FRAMES] - first->counter[GR_COUNTER_FRAMES];
        // Head and tail are the same snapshot until the first frame step, so this avoids a
        // division by zero.
        if (!frames)
            return 0;
        // Half the divisor rounds to nearest: 7 calls over 2 frames give (7 + 1) / 2 = 4.
        return (last->counter[counter] - first->counter[counter] + frames / 2) / frames;
    }
    case GR_PERIOD_CURRENT_FRAME:
        return state.counter[counter] - last->counter[counter];
    case GR_PERIOD_LAST_FRAME: {
        const FrameNode* before = state.frameList.Prev(last);
        return before ? last->counter[counter] - before->counter[counter] : 0;
    }
    case GR_PERIOD_LAST_SECOND:
        return last->counter[counter] - first->counter[counter];
    case GR_PERIOD_TOTAL:
        return last->counter[counter];
    }
    FATAL_SWITCH(period);
}

void IGrPerfFrameStep() {
    PerfState& state = State();
    // Stepped before the copy below, so neighbouring snapshots differ by exactly one frame.
    ++state.counter[GR_COUNTER_FRAMES];
    ASSERTMSG(state.counter[GR_COUNTER_FRAMES] == state.frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1,
              "counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1");

    FrameNode* node = state.recycleList.Head();
    if (node)
        state.recycleList.UnlinkNode(node);
    else
        node = new FrameNode{};
    MemCopy(node->counter, state.counter, sizeof(node->counter));
    uint32_t now = TimeGetMs();
    node->time = now;
    state.frameList.LinkTail(node);

    // Keep the newest snapshot that is at least a second old, so the list spans the second.
    for (;;) {
        FrameNode* first = state.frameList.Head();
        FrameNode* next = state.frameList.Next(first);
        ASSERT(next);
        // The signed difference survives a wrap of the millisecond clock. With snapshots at 0,
        // 400, 900 and now 1400, the one at 0 goes because 400 is already 1000 ms old, and 400
        // stays because 900 is only 500 ms old. The snapshot just linked has age 0, so the loop
        // ends with at least two left.
        if (static_cast<int32_t>(now - next->time) < 1000)
            break;
        state.recycleList.LinkTail(first);
    }
}

uint32_t IGrPerfGetSnapshotCount() {
    uint32_t count = 0;
    PerfState& state = State();
    for (FrameNode* node = state.frameList.Head(); node; node = state.frameList.Next(node))
        ++count;
    return count;
}
