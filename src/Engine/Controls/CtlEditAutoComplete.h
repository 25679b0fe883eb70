// The auto-complete edit: an edit control whose owner gives it a set of candidate texts.
// While the user types, a pop-up list under the edit shows the candidates that begin
// with the typed text (ASCII case ignored); Up and Down walk through them, copying the
// chosen one into the edit; and a growing text is completed with the first candidate
// that begins with it, the completed tail selected so that typing goes on over it.
// Policies:
// - Candidates keep their item codes across sets that name them again.
// - Only a text that grew is completed: deleting never brings the tail back.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// The list opens on focus and stays open with an empty text.
inline constexpr uint32_t CTL_EDIT_AUTO_STYLE_SHOW_EMPTY = 0x4000000;

enum : uint32_t {
    CTL_EDIT_AUTO_MSG_SET_CANDIDATES = 96,   // data: const CtlEditAutoCandidates*
    CTL_EDIT_AUTO_MSG_GET_LIST_SETTINGS = 97,  // self-message, result: CtlEditAutoListSettings (prefilled)
};

// The child code of the pop-up list.
inline constexpr int32_t CTL_EDIT_AUTO_CHILD_LIST = 0;

// Zero-separated texts filling charCount characters; empty ones are skipped.
struct CtlEditAutoCandidates {
    const char16_t* strings;
    uint32_t reserved;
    uint32_t charCount;
};

// How the list is made and placed; a subclass may change the defaults.
struct CtlEditAutoListSettings {
    FrameProc itemProc;  // CtlTextSelectableProc; the candidate's text is its create parameter
    FrameProc listProc;  // CtlViewProc
    float xOffset;
    float widthAddition;
    float yOffsetAbove;
    float yOffsetBelow;
    float maxHeight;
};

uintptr_t CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* data, void* result);
