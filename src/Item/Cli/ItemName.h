// The item name builder: turns an item's coded base name, a few numbers and its modifier
// code into three coded texts, the name with its quantity, the full name (quantity 1) and
// the description of up to three blocks of lines. It picks the name's prefix, suffix and
// inscription, the colour of every line and of the name, and the wording of each property
// line from the modifier ids.
//
// Policies:
// - Nothing is decoded: every text is a coded text built in the builder's own buffers,
//   so a run leaves no scratch buffer of the text module behind.
// - Codes come from the server: a word that names something past its table (an attribute,
//   a creature kind, a colour, a skill, a list index) is skipped, never read past.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Text/TextApi.h"

// Caller flags of a run.
enum : uint32_t {
    ITEM_NAME_COLOR = 0x1,         // colour the name and the lines
    ITEM_NAME_QUANTITY = 0x2,      // the getters' pick: the name for the quantity
    ITEM_NAME_CUSTOM_TEXT = 0x4,   // the getters add the customisation text
    ITEM_NAME_SECOND_PRICE = 0x8,  // show the second price
    ITEM_NAME_MARKER = 0x10,       // the getters add the marker text
    ITEM_NAME_FOOTER = 0x20,       // the type footer
    ITEM_NAME_HEADER = 0x40,       // the type header
    ITEM_NAME_VALUE = 0x80,        // the value line
    ITEM_NAME_PLAIN = 0x100,       // no prefix, suffix or inscription
    ITEM_NAME_COND_A = 0x200,      // with COND_B: the condition colour 2369
    ITEM_NAME_COND_B = 0x400,      // also: the quantity form of the name even for one
    ITEM_NAME_ALL = 0xFF,          // what the item caches
};

// Builds the three texts; any output may be null. The name shows the quantity (for type
// 20 the value takes its place); the description is empty when no line was made.
void ItemNameBuild(const char16_t* baseName, uint32_t quantity, uint32_t type, uint32_t extra,
                   uint32_t callerFlags, uint32_t itemFlags, uint32_t value, uint32_t secondPrice,
                   uint32_t count, const uint32_t* code, std::u16string* name, std::u16string* fullName,
                   std::u16string* description);

// A coded text for an amount of money, in a scratch buffer: below 1000 the amount; a
// multiple of 1000 the thousands; otherwise thousands and remainder (a short form).
const char16_t* ItemCliFormatGold(uint32_t amount, bool shortForm);
// The same into a caller's buffer (replacing what it holds).
const char16_t* ItemCliFormatGoldInto(CTextWords* buffer, uint32_t amount, bool shortForm);
