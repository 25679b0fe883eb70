// The merchant page that unlocks skills for the whole account (service
// CHAR_TRANSACTION_UNLOCK_SKILL). A row of profession buttons asks the server for a
// profession's offers, which fill a skill list (those already unlocked shown as owned); the
// selected skill costs one allowance or reward points (VnAccountFeaturesSummary.h,
// VnRewardPoints.h).
// Create parameter: the service record (CharUiServiceHead first).
// Policies:
// - One unlock outstanding at a time; a request the character client did not send leaves
//   the page usable.
// - Offered skill ids outside the skill table are logged and left out.
// - A skill that stands in for a counterpart is listed as that counterpart.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    VN_UNLOCK_SKILL_CHILD_SUMMARY = 0,
    VN_UNLOCK_SKILL_CHILD_ACCEPT = 1,
    VN_UNLOCK_SKILL_CHILD_CANCEL = 2,
    VN_UNLOCK_SKILL_CHILD_ERROR = 3,
    VN_UNLOCK_SKILL_CHILD_LIST = 4,
    VN_UNLOCK_SKILL_CHILD_POINTS = 5,
    VN_UNLOCK_SKILL_CHILD_COST = 6,
    VN_UNLOCK_SKILL_CHILD_HELP = 7,
    VN_UNLOCK_SKILL_CHILD_PROFESSION_FIRST = 8,  // 8..17: the profession buttons
    VN_UNLOCK_SKILL_CHILD_PROFESSION_LAST = 17,
};
// Skill list flags of an offer already unlocked.
inline constexpr uint32_t VN_UNLOCK_SKILL_FLAGS_UNLOCKED = 5;

// A skill's cost in reward points, its unlock type, and the id the list shows it as
// (the skill must be in the table).
uint32_t VnUnlockSkillCost(uint32_t skillId);
uint32_t VnUnlockSkillType(uint32_t skillId);
uint32_t VnUnlockSkillShownId(uint32_t skillId);

uintptr_t VnUnlockSkillProc(const FrameMsgHdr* hdr, void* data, void* result);
