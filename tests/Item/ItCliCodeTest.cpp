// Item types and the modifier code: slots and their masks, names and classes of the type
// table, the code lookups with their defaults, and which components an item accepts.
#include "Item/Cli/ItCliCode.h"

#include <gtest/gtest.h>

namespace ItCliCodeTest_cpp {

namespace {

// Packs a modifier word: id from bit 20 up, flags in bits 18 and 19, argument in the low 18 bits.
// Word(600, 5) is 0x25800005. Nothing is masked, so an argument above 0x3FFFF would spill into the
// flags.
constexpr uint32_t Word(uint32_t id, uint32_t arg, uint32_t flags = 0) {
    return id << 20 | flags | arg;
}

}  // namespace

TEST(ItCliCodeTest, TheTypeTableGivesSlotsMasksAndNames) {
    struct Case {
        uint32_t type, slot, mask, nameText;
    };
    // Slot 9 means no slot and comes with mask 0, not 1 << 9; otherwise the mask is 1 << slot.
    // Slot and name are independent: type 43 has a name of its own but no slot, while type 1 has
    // slot 0 but the fallback name 100298. Types past the table get slot 9 and that fallback.
    const Case cases[] = {
        {0, 2, 1u << 2, 37284},     {1, 0, 1, 100298},        {ITEM_TYPE_BAG, 9, 0, 100298},
        {8, 9, 0, 37290},           {12, 1, 1u << 1, 37294},  {24, 1, 1u << 1, 37316},
        {44, 7, 1u << 7, 89031},    {45, 8, 1u << 8, 89032},  {43, 9, 0, 69414},
        {ITEM_TYPES, 9, 0, 100298}, {255, 9, 0, 100298},      {~0u, 9, 0, 100298},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemTypeGetEquipSlot(c.type), c.slot) << c.type;
        EXPECT_EQ(ItemTypeGetEquipSlotMask(c.type), c.mask) << c.type;
        EXPECT_EQ(ItemTypeGetNameText(c.type), c.nameText) << c.type;
    }
}

TEST(ItCliCodeTest, ClassCodesMatchByTypeOrClassBit) {
    struct Case {
        uint32_t classCode, type;
        bool matches;
    };
    // Most codes are paired with one type that has the class bit and one that lacks it. Code 42
    // does not match type 2, and type 200 lies outside the table, so it has no class bits to
    // match.
    const Case cases[] = {
        {12, 12, true},  // the type itself
        {0, 4, true},    {0, 2, false},   // bit 1: armour
        {37, 2, true},   {37, 12, false},  // bit 5
        {38, 2, true},   {38, 22, false},  // bit 3
        {39, 12, true},  {39, 2, false},  // bit 4
        {40, 22, true},  {40, 4, false},  // bit 0
        {41, 26, true},  {41, 2, false},  // bit 2
        {42, 2, false},  {0, 200, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemTypeMatchesClass(c.classCode, c.type), c.matches) << c.classCode << " " << c.type;
}

TEST(ItCliCodeTest, ComponentsNeedExactlyOneKindAndTheBaseItsRules) {
    struct Case {
        const char* what;
        uint32_t componentFlags, baseType, baseFlags;
        bool strict, accepts;
    };
    // Neighbouring rows mostly differ in one input, so a failure points to one rule. Strict mode
    // asks for 0x400 on the base: 0x42 fails and 0x442 passes. The 0x4000000 kind needs 0x8000000
    // on the base even when not strict.
    const Case cases[] = {
        {"no kind bit", 0, 2, 0, false, false},
        {"two kind bits", 0x10000 | 0x100000, 2, 0, false, false},
        {"all three", 0x4110000, 2, 0, false, false},
        {"0x10000 on a weapon", 0x10000, 2, 0, false, true},
        {"0x10000 on a weapon with 0x4000", 0x10000, 2, 0x4000, false, false},
        {"0x10000 strict with 0x42", 0x10000, 2, 0x42, true, false},
        {"0x10000 strict with 0x442", 0x10000, 2, 0x442, true, true},
        {"0x10000 on an off-hand (no bit 7)", 0x10000, 12, 0, false, false},
        {"0x100000 on an off-hand", 0x100000, 12, 0x400, true, true},
        {"0x100000 strict on an off-hand without 0x400", 0x100000, 12, 0, true, false},
        {"0x100000 with 0x8000", 0x100000, 2, 0x8000, false, false},
        {"0x4000000 without 0x8000000", 0x4000000, 2, 0, false, false},
        {"0x4000000 on a weapon", 0x4000000, 2, 0x8000000, false, true},
        {"0x4000000 on armour", 0x4000000, 4, 0x8000000, false, false},
        {"a type outside the table", 0x10000, 99, 0, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemTypeAcceptsComponent(c.componentFlags, c.baseType, c.baseFlags, c.strict), c.accepts) << c.what;
}

TEST(ItCliCodeTest, CodeLookupsTakeTheFirstWordOrTheDefault) {
    // The first argument fills all 18 bits next to a set flag, so a mask of the wrong width would
    // show. Id 601 appears twice to prove that the first word wins.
    const uint32_t words[] = {Word(600, 0x3FFFF, 1u << 18), Word(601, 2 << 8 | 7, 1u << 19), Word(601, 9),
                              ITEM_CODE_TERMINATOR, Word(700, 5)};
    // The count of 5 takes in the word after the terminator, so it is the terminator and not the
    // length that hides id 700.
    const ItemCode code{words, 5};
    EXPECT_EQ(ItemCodeFindArg(code, 600, 1), 0x3FFFFu);
    EXPECT_EQ(ItemCodeFindArg(code, 601, 1), (2u << 8 | 7));
    // The second argument is what lies above the low byte: 2 << 8 | 7 is 519, which splits into 2
    // and 7.
    EXPECT_EQ(ItemCodeFindArg2(code, 601, 1), 2u);
    // Absent, or only after the terminator: the caller's default.
    for (uint32_t def : {14u, 41u, 46u}) {
        EXPECT_EQ(ItemCodeFindArg(code, 650, def), def);
        EXPECT_EQ(ItemCodeFindArg2(code, 700, def), def);
    }
    EXPECT_TRUE(ItemCodeIsHidden(words[0]));
    EXPECT_TRUE(ItemCodeEndsGroup(words[1]));
    EXPECT_EQ(ItemCodeArg1(words[1]), 7u);
    EXPECT_EQ(ItemCodeId(ITEM_CODE_TERMINATOR), 0u);
}

}  // namespace ItCliCodeTest_cpp
