// The book's buttons: the close and contents button (style BK_BUTTON_STYLE_CLOSE picks the
// close art) and the small page-slot button, whose image is a column (the state, or a fixed
// one) in a row of its image list; a row past the list draws nothing.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t BK_BUTTON_STYLE_CLOSE = 0x1000000;
inline constexpr uint32_t BK_BUTTON_STYLE_CONTENTS = 0x2000000;
enum : uint32_t {
    BK_SLOT_MSG_COLUMN = 95,  // data: the column (BK_SLOT_COLUMN_STATE: by state)
    BK_SLOT_MSG_ROW = 96,     // data: the row
    BK_SLOT_MSG_GET_IMAGE = 97,  // result: uintptr_t, the image drawn
};
inline constexpr uint32_t BK_SLOT_COLUMN_STATE = 3;
inline constexpr uint32_t BK_SLOT_ROW_NONE = 5;

uintptr_t BkButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t BkSlotButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
// The image the slot button draws (15 and above: none).
uint32_t BkSlotButtonImage(FrameId frameId);
