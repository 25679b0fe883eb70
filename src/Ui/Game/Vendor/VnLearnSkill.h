// The skill trainer's page: the skills the trainer offers (those the character knows marked),
// the price of the next skill (a skill point and gold that rises with the skills bought
// before), and the request to learn the selected one. On maps played under the other rules
// the list shows each skill's variant, and learning a variant asks for the skill it stands
// for. A profession change closes the merchant window.
// Policies:
// - One request at most; it ends when the skill arrives or the server refuses.
// - Skill ids the game does not have are left out (logged); so is the name of a profession
//   it does not have, in the list's title.
// - A request that did not leave keeps the page idle.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"
#include "Engine/Text/TextApi.h"

enum : int32_t {
    VN_LEARN_SKILL_CHILD_ACCEPT = 0,
    VN_LEARN_SKILL_CHILD_CANCEL = 1,
    VN_LEARN_SKILL_CHILD_ERROR = 2,
    VN_LEARN_SKILL_CHILD_LIST = 3,
    VN_LEARN_SKILL_CHILD_COST = 4,
};
// List entry flags: a skill the character has, and an offer the server flagged.
inline constexpr uint32_t VN_LEARN_SKILL_KNOWN = 3, VN_LEARN_SKILL_OFFER = 4;
inline constexpr uint32_t VN_LEARN_SKILL_SOUND_DONE = 144759;
inline constexpr uint32_t VN_LEARN_SKILL_REQUEST = 0x0A000000;

// Appends the cost of gold and skill points to a coded text, the parts the player cannot pay
// in the warning colour when check is set; whether the cost can be paid.
bool VnFormatCostText(CTextWords* text, uint32_t gold, uint32_t skillPoints, bool check);

uintptr_t VnLearnSkillProc(const FrameMsgHdr* hdr, void* data, void* result);
