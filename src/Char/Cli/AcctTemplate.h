// Template codes: a saved build (two professions, attribute ranks and a skill bar; or up
// to seven equipment items with their upgrades and dyes) packed bit by bit, least
// significant bit first, into a short text of the 64 characters A-Z, a-z, 0-9, '+', '/'
// (no filler). The code is what template files hold and what players paste into chat.
// Reading accepts the current forms (a 4-bit type, 14 skill or 15 equipment, and a 4-bit
// version 0) and the older forms without a header, and checks every field against the
// constant tables; a bad code is reported, never fatal. Writing takes valid records only:
// out-of-range fields are programming errors.
#pragma once

#include <cstdint>

inline constexpr uint32_t ACCOUNT_TEMPLATE_TYPE_SKILL = 0;
inline constexpr uint32_t ACCOUNT_TEMPLATE_TYPE_EQUIP = 1;
inline constexpr uint32_t ACCOUNT_TEMPLATE_TYPES = 2;  // also "not a valid code"

// Error out-parameter values of the code and store operations.
inline constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_CODE = 0;
inline constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_NAME = 1;
inline constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_FILE = 2;
inline constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_NONE = 3;

// Characters of the longest code with its terminator (an equipment code of seven items
// with three upgrades each takes 56).
inline constexpr uint32_t ACCOUNT_TEMPLATE_CODE_CHARS = 64;

struct AccountTemplateDataSkill {
    uint32_t profPrimary;    // 1..10
    uint32_t profSecondary;  // 0..10, 0 none
    uint32_t attribCount;    // 0..11
    uint32_t attrib[12];     // attribute ids below 51
    uint32_t attribValue[12];
    uint32_t skill[8];  // skill-bar slots, 0 empty
};
static_assert(sizeof(AccountTemplateDataSkill) == 35 * 4);

struct AccountTemplateItem {
    uint32_t slot;
    uint32_t pvpItemIndex;  // below 340
    uint32_t upgradeCount;  // 0..3
    uint32_t unlockId[3];   // below 390
    uint32_t dye;           // 0 or 2..13
};

struct AccountTemplateDataEquip {
    uint32_t itemCount;  // 0..7
    AccountTemplateItem item[7];
};
static_assert(sizeof(AccountTemplateDataEquip) == 50 * 4);

void AccountCliTemplateSkillToCode(const AccountTemplateDataSkill* data, char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS]);
void AccountCliTemplateEquipToCode(const AccountTemplateDataEquip* data, char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS]);
// Read a code (current or older form); on failure the record is zeroed and *error is
// ACCOUNT_TEMPLATE_ERROR_CODE. On success only the fields the code holds are stored.
bool AccountCliTemplateCodeToSkill(const char16_t* code, AccountTemplateDataSkill* data, uint32_t* error);
bool AccountCliTemplateCodeToEquip(const char16_t* code, AccountTemplateDataEquip* data, uint32_t* error);
// ACCOUNT_TEMPLATE_TYPE_SKILL or _EQUIP for a valid code, ACCOUNT_TEMPLATE_TYPES otherwise.
uint32_t AccountCliTemplateCodeGetType(const char16_t* code);
// Whether the secondary profession is set and some attribute or skill of the record is of it.
bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill* data);
void AccountCliTemplateSkillDropUnusedSecondary(AccountTemplateDataSkill* data);

// The template store's steps on 8-bit code text (its files hold exactly that).
// A record's code as terminated 8-bit text.
void AcctTemplateSkillToText(const AccountTemplateDataSkill& data, char text[ACCOUNT_TEMPLATE_CODE_CHARS]);
void AcctTemplateEquipToText(const AccountTemplateDataEquip& data, char text[ACCOUNT_TEMPLATE_CODE_CHARS]);
// Reads a record from count 8-bit characters; the code ends at the first character
// outside the alphabet.
bool AcctTemplateTextToSkill(const char* text, uint32_t count, AccountTemplateDataSkill* data);
bool AcctTemplateTextToEquip(const char* text, uint32_t count, AccountTemplateDataEquip* data);
