// The merchant page that unlocks heroes for reward points (service CHAR_TRANSACTION_UNLOCK_HERO):
// the offered heroes in a list, the selected one shown as a model with its name, profession
// and description, its cost, and the unlock.
// Create parameter: the service record (CharUiServiceHead first).
// Policies:
// - One unlock outstanding at a time; a request the character client did not send leaves
//   the page usable.
// - A hero offered already unlocked can be looked at but never unlocked; the set of
//   unlocked heroes only grows while the page is open.
// - Offers naming a hero outside the hero table or a profession beyond the table are logged
//   and left out; a hero offered again keeps its entry.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    VN_UNLOCK_HERO_CHILD_HELP = 0,
    VN_UNLOCK_HERO_CHILD_POINTS = 1,
    VN_UNLOCK_HERO_CHILD_COST = 2,
    VN_UNLOCK_HERO_CHILD_LIST = 3,
    VN_UNLOCK_HERO_CHILD_ACCEPT = 4,
    VN_UNLOCK_HERO_CHILD_CANCEL = 5,
    VN_UNLOCK_HERO_CHILD_ERROR = 6,
};
inline constexpr uint32_t VN_HERO_COLOR_NORMAL = 0xFFF0F0F0, VN_HERO_COLOR_SELECTED = 0xFFFFEAB8,
                          VN_HERO_COLOR_SHORT = 0xFFFC423B, VN_HERO_COLOR_UNLOCKED = 0xFFA0A0A0;

// What an entry knows of its hero.
struct VnHeroDef {
    uint32_t hero, profession, model, geometry, cost, flags;
};
inline constexpr uint32_t VN_HERO_FLAG_UNLOCKED = 0x2;

// The hero list: a detail panel over the entries (item code = hero id).
enum : int32_t {
    VN_HERO_LIST_CHILD_DETAIL = 0,
    VN_HERO_LIST_CHILD_VIEW = 1,  // a scroll view; its page lists the entries
};
enum : uint32_t {
    VN_HERO_LIST_MSG_ADD = 84,       // data: const CharHeroData*
    VN_HERO_LIST_MSG_GET_DEF = 85,   // data: the hero id; result: VnHeroDef*
    VN_HERO_LIST_MSG_UNLOCKED = 86,  // data: the hero id
};
enum : uint32_t {
    VN_HERO_LIST_NOTIFY_ACTIVATE = 7,
    VN_HERO_LIST_NOTIFY_SELECTED = 8,  // data: the hero id, 0 for none
};

// A hero entry (create parameter: const CharHeroData*).
enum : int32_t {
    VN_HERO_ENTRY_CHILD_NAME = 0,
    VN_HERO_ENTRY_CHILD_COST = 2,
    VN_HERO_ENTRY_CHILD_SELECTION = 3,
};
enum : uint32_t {
    VN_HERO_ENTRY_MSG_DESELECT = 84,
    VN_HERO_ENTRY_MSG_SELECT = 85,
    VN_HERO_ENTRY_MSG_GET_DEF = 86,  // result: VnHeroDef*
    VN_HERO_ENTRY_MSG_UNLOCKED = 87,
};

// The hero detail panel.
enum : int32_t {
    VN_HERO_DETAIL_CHILD_MODEL = 0,
    VN_HERO_DETAIL_CHILD_NAME = 1,
    VN_HERO_DETAIL_CHILD_PROFESSION = 2,
    VN_HERO_DETAIL_CHILD_DESCRIPTION = 3,
};
enum : uint32_t {
    VN_HERO_DETAIL_MSG_HIDE = 84,
    VN_HERO_DETAIL_MSG_SHOW = 85,  // data: const VnHeroDef*
};
inline constexpr float VN_HERO_MODEL_WIDTH = 96, VN_HERO_MODEL_EXTRA = 64;

// The coded name of a hero's profession (11: none).
const char16_t* VnHeroProfessionName(uint32_t profession);

uintptr_t VnUnlockHeroProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnUnlockHeroListProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnUnlockHeroEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t VnUnlockHeroDetailProc(const FrameMsgHdr* hdr, void* data, void* result);
