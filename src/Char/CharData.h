// Character data rules shared by the character module and the interface: the 32-bit
// appearance word and its eight fields, attribute rank costs, the experience a character
// needs for each skill point, the cost of learning skills, and the packed character summary
// that describes a character in the account's character list.
// Slots, ranks and tables are the program's own: a bad one is fatal. Summary records come
// from the server: a malformed one is refused (false), never read past its end.
#pragma once

#include "Base/Rtl/Array.h"
#include "Const/ConstApi.h"

#include <cstdint>

// The appearance word (CharAppearance) has CHAR_APPEARANCES fields.
inline constexpr uint32_t CHAR_APPEARANCE_FACE = 0;
inline constexpr uint32_t CHAR_APPEARANCE_HAIR_COLOR = 1;
inline constexpr uint32_t CHAR_APPEARANCE_HAIR_STYLE = 2;
inline constexpr uint32_t CHAR_APPEARANCE_PROFESSION = 3;
inline constexpr uint32_t CHAR_APPEARANCE_RACE = 4;
inline constexpr uint32_t CHAR_APPEARANCE_HEIGHT = 5;  // signed -8..7 in two's complement
inline constexpr uint32_t CHAR_APPEARANCE_SEX = 6;
inline constexpr uint32_t CHAR_APPEARANCE_SKIN_COLOR = 7;

// One field of the appearance word; a table's row i describes slot i.
struct CharAppearanceSlot {
    uint32_t slot;
    uint32_t shift;
    uint32_t bits;
};
// The row of slot in a slot table; fatal for a slot beyond the table or a row of another slot.
const CharAppearanceSlot& CharDataAppearanceSlotRow(const CharAppearanceSlot* table, uint32_t slot);
// value placed into slot's field (bits beyond the field dropped).
uint32_t CharDataAppearancePack(uint32_t slot, uint32_t value);
// The raw field of slot in an appearance word.
uint32_t CharDataAppearanceGet(uint32_t slot, uint32_t word);

// Attribute ranks run 0..12.
inline constexpr uint32_t CHAR_ATTRIB_RANKS = 13;
// Points that reaching rank (from the rank below) costs; 0 for rank 0.
int32_t CharDataAttribGetRankCost(uint32_t rank);
// Points that the next rank costs; -1 at the top rank.
int32_t CharDataAttribGetNextRankCost(uint32_t rank);

// Experience needed for the n-th skill point.
uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills);
// The requirements around experience: start <= experience < term (term saturates at the
// top of the 32-bit range).
void CharDataExperienceGetSkillRange(uint32_t experience, uint32_t* start, uint32_t* term);
// Cost of learning a skill after count skills were learnt.
uint32_t CharDataGetLearnSkillCost(uint32_t count);

// The unpacked character summary: 28 words.
inline constexpr uint32_t CHAR_SUMMARY_WORDS = 28;
enum : uint32_t {
    CHAR_SUMMARY_APPEARANCE = 0,
    CHAR_SUMMARY_SERVER_VALUE = 1,  // 4 bits
    CHAR_SUMMARY_GUILD = 2,         // 4 words
    CHAR_SUMMARY_ITEM_COUNT = 6,    // at most 5
    CHAR_SUMMARY_ITEM_FIRST = 7,    // 16 bits each
    CHAR_SUMMARY_ITEM_SECOND = 12,  // 16 bits each
    CHAR_SUMMARY_ITEM_THIRD = 17,   // 8 bits each
    CHAR_SUMMARY_LEVEL = 22,        // 5 bits
    CHAR_SUMMARY_MAP = 23,          // 16 bits
    CHAR_SUMMARY_MAP_VALUE = 24,
    CHAR_SUMMARY_PVP = 25,          // 1 bit
    CHAR_SUMMARY_SECONDARY = 26,    // 4 bits
    CHAR_SUMMARY_DISPLAY = 27,      // 1 bit
};

// Appends the version-6 record of a summary; the item count must be at most 5.
void CharSummaryPack(const uint32_t summary[CHAR_SUMMARY_WORDS], TArray<uint8_t>* out);
// Reads a record of any supported version (3 to 6) into the 28 words; false for a
// malformed record (the words are then undefined). converted is set when the record was
// of version 3.
bool CharSummaryUnpack(const void* bytes, uint32_t size, uint32_t summary[CHAR_SUMMARY_WORDS],
                       uint32_t* converted);
