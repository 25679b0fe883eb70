// The score summary (child 111 of the game view): one centred line, or the two teams' texts
// side by side in the teams' colours, with a short burst at a side whose text changes.
// Record (the character client's UI_MSG_CHAR_NOTICE_15B, CharUiNotice15b): value 0 and 1
// are the colour ids of sides A and B (both 0: the centred form), text 0 and 1 their coded
// texts (null: unchanged).
#pragma once

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    SCORE_SUMMARY_CHILD_A = 0,
    SCORE_SUMMARY_CHILD_B = 1,
    SCORE_SUMMARY_CHILD_BURST_A = 2,
    SCORE_SUMMARY_CHILD_BURST_B = 3,
    SCORE_SUMMARY_CHILD_CENTRE = 4,
};
// Data: const CharUiNotice15b*.
inline constexpr uint32_t SCORE_SUMMARY_MSG_SET = 84;
inline constexpr uint32_t SCORE_SUMMARY_CENTRE_COLOR = 0xFFFFFFFF;

uintptr_t ScoreSummaryProc(const FrameMsgHdr* hdr, void* data, void* result);
