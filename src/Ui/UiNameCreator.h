// The name-entry control: an edit box for a character name, a guild name or a guild tag,
// the choice of name mode the account's region offers, one row per naming rule that turns
// met or broken while the player types, a message line, and the characters that break a
// rule marked in the edit box. The rules themselves are the name checks of GmName.h; this
// control only shows them. Notification 7 after every change of the name or the mode.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Creator types (the create parameter itself): NAME_CREATOR_TYPES of GmName.h bounds them.
enum : uint32_t {
    NAME_CREATOR_CHARACTER = 0,
    NAME_CREATOR_GUILD = 1,
    NAME_CREATOR_TAG = 2,
};

enum : int32_t {
    NAME_CREATOR_CHILD_MODES = 0,
    NAME_CREATOR_CHILD_EDIT = 1,
    NAME_CREATOR_CHILD_EXPLAIN = 2,
    NAME_CREATOR_CHILD_MODES_LABEL = 3,
    NAME_CREATOR_CHILD_MESSAGE = 4,
    NAME_CREATOR_CHILD_RULES = 5,  // rows 5..10, one per rule check
    NAME_CREATOR_CHILD_RULES_TERM = 11,
};

// Rule checks: what one row shows.
inline constexpr uint32_t RULE_CHECKS = 6;

// Control messages.
enum : uint32_t {
    NAME_CREATOR_MSG_GET_NAME = 84,    // data: UiNameCreatorText*
    NAME_CREATOR_MSG_GET_LENGTH = 85,  // data: uint32_t* length
    NAME_CREATOR_MSG_IS_VALID = 86,    // data: uint32_t* nameIsValid
    NAME_CREATOR_MSG_DROP_FOCUS = 87,  // the edit box gives up the keyboard focus
};
inline constexpr uint32_t NAME_CREATOR_NOTIFY_CHANGED = 7;

struct UiNameCreatorText {
    uint32_t maxChars;  // with the terminator
    char16_t* dest;
};

// Messages of a rule row.
enum : uint32_t {
    NAME_RULE_MSG_SET_MODE = 84,  // data: the mode
    NAME_RULE_MSG_SET_MET = 85,   // data: 0 or 1
};
// A rule row's create parameter.
struct UiNameRuleCreate {
    uint32_t rulesCheck;
    uint32_t creatorType;
};
// Row children: the icon and the text.
enum : int32_t { NAME_RULE_CHILD_ICON = 0, NAME_RULE_CHILD_TEXT = 1 };
// Row icons of the shared image list.
enum : int32_t { NAME_RULE_IMAGE_MET = 1, NAME_RULE_IMAGE_BROKEN = 3 };

uintptr_t UiNameCreatorProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiNameRuleProc(const FrameMsgHdr* hdr, void* data, void* result);

// The rule check and row that take part of a mode's rule flags: the first table entry whose
// mask meets remaining; *taken gets the bits it takes. False when none does.
bool UiNameRuleNext(uint32_t remaining, uint32_t* rulesCheck, int32_t* childCode, uint32_t* taken);
// The rule flags of a mode for a creator type (fatal for a mode of NAME_MODES or more).
uint32_t UiNameModeRules(uint32_t creatorType, uint32_t mode);
// The coded text a row shows: base + 1 while met, base while broken; text 3 with -1 where
// the mode has none.
const char16_t* UiNameRuleText(uint32_t creatorType, uint32_t rulesCheck, uint32_t mode, bool met);
// Marks for each of length characters: 1 where the display copy shows '#', beyond its end,
// or everywhere when it is empty.
void UiNameMarks(const char16_t* display, uint32_t length, uint32_t* marks);
