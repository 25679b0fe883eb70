// The attributes window's titles page: the titles the character has made progress in, one
// row each (a check button that makes the title the displayed one, the current tier's name
// and a bar of the progress towards the next tier, with a tip naming the next tier), kept
// sorted: completed titles first, then by kind, tier and progress.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr int32_t ATTRIB_TITLES_CHILD_VIEW = 0;
// Children of a row.
enum : int32_t {
    ATTRIB_TITLE_CHILD_CHECK = 0,
    ATTRIB_TITLE_CHILD_DIVIDER = 1,
    ATTRIB_TITLE_CHILD_BAR = 2,
    ATTRIB_TITLE_CHILD_TEXT = 3,
};
// Words of a title's track record.
enum : uint32_t {
    ATTRIB_TITLE_WORD_FLAGS = 0,
    ATTRIB_TITLE_WORD_POINTS = 1,
    ATTRIB_TITLE_WORD_TIER = 2,
    ATTRIB_TITLE_WORD_TIER_START = 3,
    ATTRIB_TITLE_WORD_NEXT_TIER = 4,
    ATTRIB_TITLE_WORD_NEXT_POINTS = 5,  // ATTRIB_TITLE_COMPLETE: no next tier
    ATTRIB_TITLE_WORD_LOWEST_SHOWN = 7,
};
inline constexpr uint32_t ATTRIB_TITLE_COMPLETE = UINT32_MAX;
inline constexpr uint32_t ATTRIB_TITLE_FLAG_DECIMAL = 0x1, ATTRIB_TITLE_FLAGS_AGAINST = 0x2;
inline constexpr uint32_t ATTRIB_TITLE_DECIMAL_CAP = 1000;
inline constexpr uint32_t ATTRIB_TITLE_TEXT_AGAINST = 32924, ATTRIB_TITLE_TEXT_NO_TIER_NAME = 30909,
                          ATTRIB_TITLE_TEXT_TIP_COMPLETE = 27531, ATTRIB_TITLE_TEXT_TIP_LOWEST = 32619;

uintptr_t AttribTitlesProc(const FrameMsgHdr* hdr, void* data, void* result);
// A row; create parameter: the title itself. Its user data is the title.
uintptr_t AttribTitleRowProc(const FrameMsgHdr* hdr, void* data, void* result);
// The order of the rows: true when title a's row goes after title b's.
bool AttribTitleCompare(uint32_t a, uint32_t b);
// The bar's text and the tip's text of a title (scratch strings).
const char16_t* AttribTitleBarText(uint32_t title);
const char16_t* AttribTitleTipText(uint32_t title);
// The page's frame list (item code: the title).
FrameId AttribTitlesGetItems(FrameId page);
