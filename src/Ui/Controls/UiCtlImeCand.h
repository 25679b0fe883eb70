// The game's input-method windows: the candidate window and the reading window that a game
// edit box names for its edit, the standard windows with the game's background panel and
// the game's child controls (small page buttons "<" and ">", candidate rows, the game
// scroll bar, the page text). The selectable text row that the candidate list uses is also
// the row of other game lists.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// The candidate window (base CtlImeCandProc) and the reading window (base CtlImeReadingProc).
uintptr_t UiCtlImeCandProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlImeReadingProc(const FrameMsgHdr* hdr, void* data, void* result);

// The candidate window's children.
uintptr_t UiCtlImeNextProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlImePrevProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlImeListProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlImePageTextProc(const FrameMsgHdr* hdr, void* data, void* result);

// The game's selectable text row (base CtlTextSelectableProc): text in the game's colours,
// the game's highlight behind a selectable row.
uintptr_t UiCtlSelectTextProc(const FrameMsgHdr* hdr, void* data, void* result);
// The row's text colour.
uint32_t UiCtlSelectTextColor(bool enabled, bool selected);
