// The credits window: the credits of one category of the credits table, each entry a
// heading, a sub-heading, a centred list of names and a two-column list of names (names
// texts are ";"-separated). Created by the game view in one of two modes: rolling (style
// CREDITS_STYLE_ROLL clear: the list scrolls up through the frame at 16 units a second and
// the frame destroys itself once it has passed) or browsing (CREDITS_STYLE_BROWSE: a drop
// list of the five chapters above a scrolling list of the chosen chapter's credits).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t CREDITS_STYLE_BROWSE = 0x1000;
inline constexpr uint32_t CREDITS_TEXT_NONE = 100298;
inline constexpr float CREDITS_ROLL_UNITS_PER_SECOND = 16;

enum : uint32_t {
    CREDITS_MSG_FILL = 84,  // data: the category as a word
};
// Children of the window: the list (rolling) or the scroll view over it (browsing), and the
// chapter drop list (browsing only).
enum : int32_t {
    CREDITS_CHILD_LIST = 0,
    CREDITS_CHILD_CHAPTERS = 1,
};
// Children of an entry: heading, sub-heading, the centred names from 2, the two-column
// names from CREDITS_NAME_COLUMNS (odd offsets left, even offsets right).
enum : int32_t {
    CREDITS_ENTRY_CHILD_HEADING = 0,
    CREDITS_ENTRY_CHILD_SUBHEADING = 1,
    CREDITS_NAME_CENTRED = 2,
    CREDITS_NAME_CENTRED_END = 0x1000002,
    CREDITS_NAME_COLUMNS = 0x1000003,
    CREDITS_NAME_COLUMNS_END = 0x11000003,
};

// The roll's millisecond clock (null: TimeGetMs).
void CreditsSetClock(uint32_t (*nowMs)());

uintptr_t CreditsProc(const FrameMsgHdr* hdr, void* data, void* result);
// An entry; create parameter: its credits record (const ConstKeyedTextRec*).
uintptr_t CreditsEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CreditsHeadingProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CreditsSubheadingProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t CreditsNameProc(const FrameMsgHdr* hdr, void* data, void* result);
