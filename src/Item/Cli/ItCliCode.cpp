/*
 * Answers questions about item types from one compile-time table and finds words in modifier codes
 * by linear search. The type getters check the range before indexing. The matching rules read
 * class bits through the same getter, so an unknown type carries no class bits there. Nothing here
 * keeps state, so calls may come in any order.
 */
#include "Item/Cli/ItCliCode.h"

#include <array>

namespace {

struct TypeRow {
    uint8_t slot;
    uint32_t nameText;
    uint16_t classBits;
};

constexpr uint32_t NO_TEXT = 100298;

// Bit numbers must stay below 16 or the cast drops them. ARMOUR, from 1, 7 and 8, is 0x2 + 0x80 +
// 0x100 = 0x182.
constexpr uint16_t Bits(std::initializer_list<int> bits) {
    uint16_t value = 0;
    for (int b : bits)
        value = static_cast<uint16_t>(value | 1u << b);
    return value;
}

constexpr uint16_t WEAPON = Bits({0, 3, 5, 6, 7, 8});
constexpr uint16_t ARMOUR = Bits({1, 7, 8});
constexpr uint16_t OFFHAND = Bits({0, 4, 6, 8, 9});
constexpr uint16_t OTHER = Bits({10});

constexpr std::array<TypeRow, ITEM_TYPES> kTypes = [] {
    std::array<TypeRow, ITEM_TYPES> t{};
    // Types 3, 14, 23 and 33 get no row below. Without this fill their slot would be 0, which is a
    // real equipment slot.
    for (TypeRow& row : t)
        row = {ITEM_EQUIP_SLOTS, NO_TEXT, 0};
    constexpr uint8_t N = ITEM_EQUIP_SLOTS;
    t[0] = {2, 37284, 0};
    t[1] = {0, NO_TEXT, OTHER};
    t[2] = {0, 37285, WEAPON};
    t[4] = {5, 37287, ARMOUR};
    t[5] = {0, 37288, WEAPON};
    t[6] = {0, NO_TEXT, OTHER};
    t[7] = {2, 37289, ARMOUR};
    t[8] = {N, 37290, 0};
    t[9] = {N, 37291, 0};
    t[10] = {N, 37292, 0};
    t[11] = {N, 37293, 0};
    t[12] = {1, 37294, OFFHAND};
    t[13] = {6, 37295, ARMOUR};
    t[15] = {0, 37297, WEAPON};
    t[16] = {4, 37308, ARMOUR};
    t[17] = {N, 37309, 0};
    t[18] = {N, 37310, 0};
    t[19] = {3, 37311, ARMOUR};
    t[20] = {N, 37312, 0};
    t[21] = {N, 37313, 0};
    t[22] = {0, 37314, Bits({0, 2, 5, 6, 8, 9})};
    t[24] = {1, 37316, OFFHAND};
    t[25] = {2, NO_TEXT, OTHER};
    t[26] = {0, 37317, Bits({0, 2, 5, 6, 7, 8})};
    t[27] = {0, 37318, WEAPON};
    t[28] = {0, 37319, OTHER};
    t[29] = {N, 37320, 0};
    t[30] = {N, 37322, 0};
    t[31] = {N, 37379, 0};
    t[32] = {0, 37380, WEAPON};
    t[34] = {N, 37381, 0};
    t[35] = {0, 37382, WEAPON};
    t[36] = {0, 37383, WEAPON};
    t[37] = {N, 37395, OTHER};
    t[38] = {N, 37384, OTHER};
    t[39] = {N, 37403, OTHER};
    t[40] = {N, 37397, OTHER};
    t[41] = {N, 56061, OTHER};
    t[42] = {0, 57908, OTHER};
    t[43] = {N, 69414, 0};
    t[44] = {7, 89031, Bits({1})};
    t[45] = {8, 89032, Bits({1})};
    return t;
}();

static_assert(kTypes[ITEM_TYPE_BAG].slot == ITEM_EQUIP_SLOTS && kTypes[44].slot == 7);
static_assert(kTypes[22].classBits == 0x365 && kTypes[12].classBits == 0x351);

// The first match wins, and the result points into the caller's words. The terminator's own id
// bits are 0, so without the stop a search for id 0 would return it.
const uint32_t* FindWord(const ItemCode& code, uint32_t modifierId) {
    for (uint32_t i = 0; i < code.count && code.words[i] != ITEM_CODE_TERMINATOR; ++i) {
        if (ItemCodeId(code.words[i]) == modifierId)
            return &code.words[i];
    }
    return nullptr;
}

bool ClassBit(uint32_t type, uint32_t bit) {
    return ItemTypeGetClassBits(type) >> bit & 1;
}

}  // namespace

uint32_t ItemCodeFindArg(const ItemCode& code, uint32_t modifierId, uint32_t def) {
    const uint32_t* word = FindWord(code, modifierId);
    return word ? ItemCodeArg(*word) : def;
}

uint32_t ItemCodeFindArg2(const ItemCode& code, uint32_t modifierId, uint32_t def) {
    const uint32_t* word = FindWord(code, modifierId);
    return word ? ItemCodeArg2(*word) : def;
}

uint32_t ItemTypeGetEquipSlot(uint32_t type) {
    return type < ITEM_TYPES ? kTypes[type].slot : ITEM_EQUIP_SLOTS;
}

uint32_t ItemTypeGetEquipSlotMask(uint32_t type) {
    const uint32_t slot = ItemTypeGetEquipSlot(type);
    // Without the test, a type with no slot would give 1 << 9 = 0x200, a bit that belongs to no
    // slot.
    return slot < ITEM_EQUIP_SLOTS ? 1u << slot : 0;
}

uint32_t ItemTypeGetNameText(uint32_t type) {
    return type < ITEM_TYPES ? kTypes[type].nameText : NO_TEXT;
}

uint32_t ItemTypeGetClassBits(uint32_t type) {
    return type < ITEM_TYPES ? kTypes[type].classBits : 0;
}

bool ItemTypeMatchesClass(uint32_t classCode, uint32_t type) {
    // Type 0 has no class bits, so it matches code 0 only through this test; type 4 matches code 0
    // through bit 1.
    if (classCode == type)
        return true;
    switch (classCode) {
        case 0: return ClassBit(type, 1);
        case 37: return ClassBit(type, 5);
        case 38: return ClassBit(type, 3);
        case 39: return ClassBit(type, 4);
        case 40: return ClassBit(type, 0);
        case 41: return ClassBit(type, 2);
        default: return false;
    }
}

bool ItemTypeAcceptsComponent(uint32_t componentFlags, uint32_t baseType, uint32_t baseFlags, bool strict) {
    const uint32_t kinds = componentFlags & (0x10000 | 0x100000 | 0x4000000);
    // Exactly one kind flag must be set; none or a combination is refused.
    if (kinds != 0x10000 && kinds != 0x100000 && kinds != 0x4000000)
        return false;
    if (kinds == 0x4000000)
        return (baseFlags & 0x8000000) && ClassBit(baseType, 6);
    if (kinds == 0x10000) {
        // The strict part refuses a base with 0x40 and 0x2 both set and 0x400 clear: 0x42 fails,
        // 0x442 passes.
        if ((baseFlags & 0x4000) || (strict && (baseFlags & 0x442) == 0x42))
            return false;
        return ClassBit(baseType, 7);
    }
    // Only kind 0x100000 gets here. Under strict, types with class bit 9 (12, 22 and 24) also need
    // base flag 0x400.
    if ((baseFlags & 0x8000) || (strict && ClassBit(baseType, 9) && !(baseFlags & 0x400)))
        return false;
    return ClassBit(baseType, 8);
}
