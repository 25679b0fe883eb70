// The skills of a store skill pack: a popup that lists, under one header per profession,
// the store-listed skills of the pack's chapter (with the profession's core skills for the
// packs that include them), two to a row, sorted by their names in the display language,
// each with its icon. The details page asks it for the counts its description shows.
// Policies:
// - Each fill discards the previous groups and rows; a group's rows show names only once
//   every name of the group has arrived.
// - The skills come through a table of operations (the constant table and the character
//   client's enumerator by default) so the list can be checked on any skills.
#pragma once

#include "Ui/UiIcon.h"

#include <cstdint>

#include "Engine/Frame/FrApi.h"

struct HandleRec;
using HFrameImageList = HandleRec*;

struct ConstSkillRec;

inline constexpr uint32_t STORE_SKILL_CHAPTERS = 6;
inline constexpr uint32_t STORE_SKILL_PROFESSIONS = 11;
inline constexpr uint32_t STORE_SKILL_NAME_CHARS = 128;
// Skills the list leaves out, and the elite mark, in the record's flag word.
inline constexpr uint32_t STORE_SKILL_FLAGS_UNLISTED = 0x80000 | 0x2000000;
inline constexpr uint32_t STORE_SKILL_FLAG_ELITE = 4;
inline constexpr uint32_t STORE_SKILL_COLOR = 0xFFF0F0F0;
inline constexpr uint32_t STORE_SKILL_COLOR_ELITE = 0xFFE6B932;

struct StoreSkillEntry {
    uint32_t chapter;
    char16_t name[STORE_SKILL_NAME_CHARS];  // empty until decoded
    uint32_t profession;
    uint32_t skillId;  // 0: an empty column
};

// To the popup: data = the store item id; result = the counts (zeroed by the popup).
inline constexpr uint32_t STORE_SKILLS_MSG_FILL = 84;
struct StoreSkillCounts {
    uint32_t core;
    uint32_t pack;
};
// To a row: data = two consecutive entries.
inline constexpr uint32_t STORE_SKILL_ROW_MSG_SET = 84;
// To a row (tests): data = the column (uint32_t); result = where its icon image is.
inline constexpr uint32_t STORE_SKILL_ROW_MSG_GET_IMAGE = 85;
struct StoreSkillRowImage {
    HFrameImageList images;
    uint32_t index;
};
// The rows' borders: the skill slots' own overlay art, the plain border (cell 0) and the elite
// one (cell 2) of 56 x 56 cells.
inline constexpr uint32_t STORE_SKILL_OVERLAY_ART = UI_ICON_OVERLAY_ART;

enum : int32_t {
    STORE_SKILLS_CHILD_VIEW = 0,
    STORE_SKILLS_CHILD_TITLE = 1,
};

struct StoreSkillOps {
    // The next store-listed skill of the chapter and profession after *cursor (start 0).
    bool (*next)(uint32_t chapter, uint32_t profession, uint32_t* cursor, uint32_t* skillId);
    const ConstSkillRec* (*skill)(uint32_t skillId);
    uint32_t (*icon)(uint32_t skillId);  // the icon's file id
};
// Replaces the table (null: the constant table and the character client).
void StoreSkillSetOps(const StoreSkillOps* ops);
// The decode key of a skill's name.
constexpr uint32_t StoreSkillNameKey(uint32_t chapter, uint32_t profession, uint32_t skillId) {
    return (profession | chapter << 8) << 16 | skillId;
}

uintptr_t StoreSkillListProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t StoreSkillRowProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the profession.
uintptr_t StoreSkillHeaderProc(const FrameMsgHdr* hdr, void* data, void* result);
