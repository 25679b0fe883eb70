// Item types and the item modifier code. The type table gives each of the 46 item types
// its equipment slot, the text id of its name and its class bits, which the matching
// rules read. The modifier code is the array of 32-bit words in which the server
// describes an item's properties: modifier id in bits 20-29, a small argument in bits
// 0-7, a second one in bits 8-17 (together the full argument, bits 0-17), bit 18 hides
// the word from the item's name, bit 19 closes a group of words shown as one line; the
// client ends every code with ITEM_CODE_TERMINATOR.
//
// Policies:
// - The table is constexpr and never changes; types from outside (46 or more) answer
//   "no slot" and "no class", never index past it.
#pragma once

#include <cstdint>

inline constexpr uint32_t ITEM_TYPES = 46;
inline constexpr uint32_t ITEM_EQUIP_SLOTS = 9;
inline constexpr uint32_t ITEM_TYPE_BAG = 3;
// The item flag of items drawn as composite models.
inline constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;
inline constexpr uint32_t ITEM_TYPE_COMPONENT = 8;
inline constexpr uint32_t ITEM_TYPE_MATERIAL = 11;  // crafting material
inline constexpr uint32_t ITEM_TYPE_BOOK = 43;
// Modifier ids read outside the name builder.
inline constexpr uint32_t ITEM_MOD_BOOK_INDEX = 647;
inline constexpr uint32_t ITEM_CODE_TERMINATOR = 0xC0000000;
// The server sends at most this many words; the terminator comes on top.
inline constexpr uint32_t ITEM_CODE_MAX_WORDS = 64;

// The fields of one code word.
inline constexpr uint32_t ItemCodeId(uint32_t word) {
    return word >> 20 & 0x3FF;
}
inline constexpr uint32_t ItemCodeArg(uint32_t word) {
    return word & 0x3FFFF;
}
inline constexpr uint32_t ItemCodeArg1(uint32_t word) {
    return word & 0xFF;
}
inline constexpr uint32_t ItemCodeArg2(uint32_t word) {
    return word >> 8 & 0x3FF;
}
inline constexpr bool ItemCodeIsHidden(uint32_t word) {
    return word >> 18 & 1;
}
inline constexpr bool ItemCodeEndsGroup(uint32_t word) {
    return word >> 19 & 1;
}

// A code: the words and their count, the terminator included.
struct ItemCode {
    const uint32_t* words;
    uint32_t count;
};

// The full argument of the first word of modifierId before the terminator, or def.
uint32_t ItemCodeFindArg(const ItemCode& code, uint32_t modifierId, uint32_t def);
// The same with the second argument (bits 8-17).
uint32_t ItemCodeFindArg2(const ItemCode& code, uint32_t modifierId, uint32_t def);

// The type's equipment slot, ITEM_EQUIP_SLOTS for none and for types of 46 or more.
uint32_t ItemTypeGetEquipSlot(uint32_t type);
// 1 << slot; 0 without a slot.
uint32_t ItemTypeGetEquipSlotMask(uint32_t type);
// The text id of the type's name, 100298 for none.
uint32_t ItemTypeGetNameText(uint32_t type);
// The type's class bits (0 for types of 46 or more).
uint32_t ItemTypeGetClassBits(uint32_t type);
// Whether a type belongs to a class code: the type itself, or class codes 0 and 37-41
// by class bit.
bool ItemTypeMatchesClass(uint32_t classCode, uint32_t type);
// Whether a component with componentFlags can be applied to an item of baseType with
// baseFlags; strict adds the rules of an applied upgrade.
bool ItemTypeAcceptsComponent(uint32_t componentFlags, uint32_t baseType, uint32_t baseFlags, bool strict);
