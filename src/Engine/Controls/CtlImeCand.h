// The input method's candidate list drawn by the game: a small frame that the edit
// control makes as its child while the input method shows candidates. It shows one page
// of up to ten numbered entries, the page label ("2/3") and paging buttons for a
// horizontal list, a scroll bar for a vertical one, and sends the user's choice, paging
// and scrolling back to the input method as device commands.
// Policies:
// - The list record comes from the input method: strings past the record's end read as
//   empty; a page of more than ten entries is fatal.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : uint32_t {
    CTL_IME_CAND_MSG_SET_LIST = 84,     // data: const FrameImeCandidatesMsg*
    CTL_IME_CAND_MSG_GET_METRICS = 85,  // self-message, result: CtlImeCandMetrics (prefilled)
};

enum : int32_t {
    CTL_IME_CAND_CHILD_NEXT = 0,
    CTL_IME_CAND_CHILD_PREV = 1,
    CTL_IME_CAND_CHILD_CANDIDATE_FIRST = 2,
    CTL_IME_CAND_CHILD_CANDIDATE_TERM = 12,
    CTL_IME_CAND_CHILD_SCROLL = 13,
    CTL_IME_CAND_CHILD_PAGE_TEXT = 14,
};

// What the window asks of itself before it makes its children; a subclass may change it.
struct CtlImeCandMetrics {
    FrameProc nextProc;
    FrameProc prevProc;
    FrameProc candidateProc;
    FrameProc scrollProc;
    FrameProc pageTextProc;
    float gapAfterPrev;
    float gapAfterScroll;
    float gapAfterPageText;
    float labelWidthHorizontal;
    float minWidthVertical;
    float labelWidthVertical;
};

uintptr_t CtlImeCandProc(const FrameMsgHdr* hdr, void* data, void* result);

// Sends an input-method command (0 off, 1 on, 2 close the candidates, 3 select,
// 4 select and move the page, 5 cancel, 6 complete) through the frame system's device;
// without a device there is no input method to command.
void CtlImeCommand(uint32_t command, uint32_t arg1, uint32_t arg2);
