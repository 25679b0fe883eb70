// The selection screen's character list: the account's listed characters and empty slots
// up to the account's slot count, put into slots by one of three sort modes (a custom order
// saved per account, by name, PvP characters first).
// Policies: names compare by UTF-16 code unit; ties keep their order (stable sorts). The
// saved order is a string of 8-bit characters, one per character in name order, each that
// character's slot + 1, packed two to a UTF-16 code unit (low byte first) and ended by a
// zero unit; an order that names a slot twice or beyond the list is rewritten. The server's
// slot count is held to what a byte of the saved order can name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Net/Cli/GcApi.h"

// Sort modes (the "CharSortOrder" values).
enum : uint32_t {
    CHSELECT_SORT_CUSTOM = 0,
    CHSELECT_SORT_NAME = 1,
    CHSELECT_SORT_PVP = 2,
};
// Slots the saved order can hold (slot + 1 in a byte, 0 ends it).
inline constexpr uint32_t CHSELECT_MAX_SLOTS = 254;

// One slot: its index (-1 not yet assigned) and the character, whose empty name marks an
// empty slot.
struct UiChSelectElem {
    int32_t slot;
    GcCharacterEntry entry;
};
using UiChSelectList = std::vector<UiChSelectElem>;

// Appends the listed (not hidden) characters that getCharacter gives for index 0, 1, ...;
// returns the list's length then (the character count); sorts the list by name and pads it
// with empty elements up to slotCount (capped at CHSELECT_MAX_SLOTS).
uint32_t UiChSelectBuildList(UiChSelectList* list, uint32_t slotCount,
                             bool (*getCharacter)(uint32_t index, GcCharacterEntry* entry));
// Gives every element a slot, from the saved order where it is valid; false when it was not.
bool UiChSelectAssignSlots(UiChSelectList* list, const char16_t* saved);
// The saved order's bytes for the list's characters (up to the first empty element): one a
// slot, a parity byte for an odd list length, two zeros.
std::vector<uint8_t> UiChSelectSaveSlots(const UiChSelectList& list);
// The saved order's bytes up to its first zero.
std::vector<uint8_t> UiChSelectSavedBytes(const char16_t* saved);
// The bytes as the string preference stores them (up to the first zero unit).
std::u16string UiChSelectPackSaved(const std::vector<uint8_t>& bytes);
// Sorts a built list by mode; the custom mode sets *rewrite (true) and *saved to the order
// to store when the saved one was invalid.
void UiChSelectSort(UiChSelectList* list, uint32_t mode, std::u16string* saved, bool* rewrite);
