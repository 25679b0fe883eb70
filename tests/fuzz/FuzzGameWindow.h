// What the targets that drive game windows share: record values and text units biased
// toward the few a sequence names again, a walk to any frame of a tree, a ground frame to
// stand the windows on, and one run's services (an interactive property context, the game
// context, a game view that does nothing), put back when the run ends.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmViewOps.h"

#include <cstdint>

namespace fuzz_game_window {

using fuzz_game_record::Input;

// A field of `bytes` bytes: below `Small` of 256 times a value under `Modulo` (so that
// indexes, keys and counts meet again), any value otherwise.
template <uint32_t Small, uint32_t Modulo>
uint32_t Value(Input* in, uint32_t bytes) {
    const uint32_t b = in->Byte();
    const uint32_t v = b < Small ? b % Modulo : in->Word();
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

// Names of letters from a small alphabet meet often.
inline uint32_t Letter(Input* in) {
    return 'a' + in->Byte() % 3;
}

// A frame of root's tree: a walk of up to `steps` levels down, each to one of the first
// `skips` children.
inline FrameId AnyFrame(FrameId root, Input* in, uint32_t steps, uint32_t skips) {
    FrameId at = root;
    for (uint32_t step = in->Byte() % steps; step && at; --step) {
        FrameId next = FrameGetRelative(at, FRAME_RELATION_CHILD_FIRST, 0);
        for (uint32_t skip = in->Byte() % skips; skip && next; --skip) {
            const FrameId sibling = FrameGetRelative(at, FRAME_RELATION_CHILD_NEXT, next);
            if (!sibling)
                break;
            next = sibling;
        }
        if (!next)
            break;
        at = next;
    }
    return at;
}

// The plain frame the windows of a run stand on.
inline uintptr_t GroundProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameCallBaseProc(hdr, data, result);
}

// One input's run: the interface's services started once for the process, then for the run
// a fresh interactive property context, the game context (where asked) and a game view
// whose operations do nothing. The end of the run releases the destroyed frames' ids and
// puts all of it back. A run with frames of its own (a benchmark case, among cases that
// start and stop the frame system themselves) starts the services and shuts them down.
class Run {
public:
    // Inside an event context (ownPropertyContext false) the run keeps that context's
    // property context, which carries its clock.
    explicit Run(bool gameContext = true, bool ownPropertyContext = true, bool ownFrames = false)
        : m_gameContext(gameContext), m_ownFrames(ownFrames) {
        if (ownFrames) {
            FuzzUiStart();
        } else {
            static const bool started = [] {
                FuzzUiStart();
                return true;
            }();
            (void)started;
        }
        m_saved = PropContextGet();
        if (ownPropertyContext) {
            m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
            PropContextSet(m_context);
        }
        if (m_gameContext)
            GmContextCreate();
        GmViewSetOps(&kViewOps);
    }
    ~Run() {
        FrameReleaseIds();
        GmViewSetOps(nullptr);
        if (m_gameContext)
            GmContextDestroy();
        PropContextSet(m_saved);
        if (m_context)
            PropContextDestroy(m_context);
        TextRecycleBuffers();
        if (m_ownFrames) {
            FrameShutdown();
            FrameReleaseModels();
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

private:
    static inline const GmViewOps kViewOps{};
    bool m_gameContext;
    bool m_ownFrames;
    PropContext* m_saved = nullptr;
    PropContext* m_context = nullptr;
};

}  // namespace fuzz_game_window
