// The one-time offer of concise skill texts, screen 7 of the game frame after a sign-in
// while the offer flag is set: one skill's description in both forms and a button under
// each. Choosing clears the offer flag, stores the choice, tells the game frame (7 concise,
// 8 full) and ends the dialog.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    ACT_CONCISE_OFFER_CHILD_CONCISE = 0,
    ACT_CONCISE_OFFER_CHILD_FULL = 1,
    ACT_CONCISE_OFFER_CHILD_QUESTION = 2,
    ACT_CONCISE_OFFER_CHILD_CONCISE_TEXT = 3,
    ACT_CONCISE_OFFER_CHILD_FULL_TEXT = 4,
};
inline constexpr uint32_t ACT_CONCISE_OFFER_NOTIFY_CONCISE = 7;
inline constexpr uint32_t ACT_CONCISE_OFFER_NOTIFY_FULL = 8;
// The skill shown.
inline constexpr uint32_t ACT_CONCISE_OFFER_SKILL = 345;

uintptr_t ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* data, void* result);
