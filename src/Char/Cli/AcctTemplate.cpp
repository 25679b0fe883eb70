/*
 * Turns skill and equipment templates into short text codes and back. Writing packs the fields
 * into a bit stream, flushes it to bytes and spells those bytes six bits at a time in a 64-letter
 * alphabet; reading runs the same path backwards and then checks the fields against the constant
 * tables. Writer and reader must agree on the order and width of the fields, so a change to one
 * needs the same change in the other. Writers assert on bad data, whereas readers take text from
 * outside and report failure by returning false. The file keeps no state between calls.
 */
#include "Char/Cli/AcctTemplate.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Services/BitIo.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"

#include <cstring>

namespace {

// A letter's position is its six-bit value, so reordering the string would change the meaning of
// existing codes.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The first four bits of a code. Types 14 and 15 are followed by a four-bit version; with other
// values the fields start at once.
constexpr uint32_t TYPE_SKILL = 14;
constexpr uint32_t TYPE_EQUIP = 15;
constexpr uint32_t TYPE_OLD_EQUIP = 1;
constexpr uint32_t VERSION = 0;

constexpr uint32_t PROFESSIONS = 11;
// Equal to the profession count, so it lies just past the valid professions 0 to 10.
constexpr uint32_t PROFESSION_NONE = 11;  // an attribute's profession when it has none
constexpr uint32_t ATTRIBUTES = 51;
constexpr uint32_t RANK_MAX = 12;
constexpr uint32_t SKILLS = 3434;
constexpr uint32_t PVP_ITEMS = 340;
constexpr uint32_t PVP_UNLOCKS = 390;
constexpr uint32_t DYE_MAX = 13;

// Bits needed for v >= 1.
uint32_t Bits(uint32_t v) {
    // Bits(10) is 4 and Bits(341) is 9. Zero has no high bit, which is why the callers start their
    // maximum at 1.
    return MathHighBitPos(v) + 1;
}

// A skill's profession byte and template mark (1: a template may hold the skill).
uint32_t SkillProfession(uint32_t skillId) {
    return ConstSkillGet(skillId)->word[10] & 0xFF;
}
uint32_t SkillTemplateMark(uint32_t skillId) {
    return ConstSkillGet(skillId)->word[10] >> 24;
}

void WriteSkill(CBitWriter* w, const AccountTemplateDataSkill& data) {
    BitWriterWrite(w, 4, TYPE_SKILL);
    BitWriterWrite(w, 4, VERSION);
    ASSERTMSG(data.profPrimary < PROFESSIONS, "data.profPrimary < CHAR_PROFESSIONS");
    ASSERTMSG(data.profSecondary < PROFESSIONS, "data.profSecondary < CHAR_PROFESSIONS");
    uint32_t m = data.profPrimary > data.profSecondary ? data.profPrimary : data.profSecondary;
    const uint32_t profBits = Bits(m ? m : 1);
    // The width is stored as a step p meaning 4 + 2p bits, with p rounded up. Professions below 11
    // need at most 4 bits, so p comes out as 0; a 5-bit value would give p = 1 and 6 bits.
    const uint32_t p = profBits <= 4 ? 0 : (profBits - 3) / 2;
    ASSERTMSG(p < 4, "bitCountEncoding < 4");
    BitWriterWrite(w, 2, p);
    BitWriterWrite(w, 4 + 2 * p, data.profPrimary);
    BitWriterWrite(w, 4 + 2 * p, data.profSecondary);

    ASSERTMSG(data.attribCount < 12, "data.attribCount < arrsize(data.attrib)");
    ASSERTMSG(data.attribCount < 16, "data.attribCount < 16");
    BitWriterWrite(w, 4, data.attribCount);
    // One width serves the whole attribute list and is sent as the excess over 4 bits. A highest
    // id of 50 needs 6 bits, so a is 2; ids up to 15 give a = 0.
    m = 1;
    for (uint32_t i = 0; i < data.attribCount; ++i)
        m = data.attrib[i] > m ? data.attrib[i] : m;
    const uint32_t a = Bits(m) >= 5 ? Bits(m) - 4 : 0;
    ASSERTMSG(a < 16, "bitCountEncoding < 16");
    BitWriterWrite(w, 4, a);
    for (uint32_t i = 0; i < data.attribCount; ++i) {
        ASSERTMSG(data.attrib[i] < ATTRIBUTES, "data.attrib[index] < CHAR_ATTRIBS");
        ASSERTMSG(data.attribValue[i] <= RANK_MAX, "data.attribValue[index] <= 12");
        BitWriterWrite(w, a + 4, data.attrib[i]);
        BitWriterWrite(w, 4, data.attribValue[i]);
    }

    m = 1;
    for (uint32_t id : data.skill)
        m = id > m ? id : m;
    // The same scheme with a base of 8 bits: a highest skill id of 255 gives s = 0, 300 needs 9
    // bits and gives s = 1, and 3433 needs 12 and gives s = 4. Empty slots are written as 0 at
    // full width, so there is no skill count in the code.
    const uint32_t s = Bits(m) >= 9 ? Bits(m) - 8 : 0;
    ASSERTMSG(s < 16, "bitCountEncoding < 16");
    BitWriterWrite(w, 4, s);
    for (uint32_t id : data.skill) {
        ASSERTMSG(id < SKILLS, "data.skill[index] < SKILLS");
        BitWriterWrite(w, s + 8, id);
    }
}

void WriteEquip(CBitWriter* w, const AccountTemplateDataEquip& data) {
    BitWriterWrite(w, 4, TYPE_EQUIP);
    BitWriterWrite(w, 4, VERSION);
    // Both widths come out as 9 with the present table sizes. They are written into the code, and
    // the reader uses the stored widths, so codes made with other widths can still be parsed.
    const uint32_t itemBits = Bits(PVP_ITEMS + 1);
    const uint32_t unlockBits = Bits(PVP_UNLOCKS + 1);
    ASSERTMSG(itemBits < 16, "bitCountPvpItemIndex < 16");
    ASSERTMSG(unlockBits < 16, "bitCountUnlockId < 16");
    BitWriterWrite(w, 4, itemBits);
    BitWriterWrite(w, 4, unlockBits);
    // The count has 3 bits, so 7 items is also the most the field can express. A full template of
    // 7 items with 3 upgrades each takes 19 + 7 * 45 = 334 bits.
    ASSERTMSG(data.itemCount <= 7, "data.itemCount <= arrsize(data.item)");
    BitWriterWrite(w, 3, data.itemCount);
    for (uint32_t i = 0; i < data.itemCount; ++i) {
        const AccountTemplateItem& item = data.item[i];
        ASSERTMSG(item.upgradeCount <= 3, "item.upgradeCount <= arrsize(item.unlockId)");
        BitWriterWrite(w, 3, item.slot);
        BitWriterWrite(w, itemBits, item.pvpItemIndex);
        BitWriterWrite(w, 2, item.upgradeCount);
        BitWriterWrite(w, 4, item.dye);
        for (uint32_t k = 0; k < item.upgradeCount; ++k)
            BitWriterWrite(w, unlockBits, item.unlockId[k]);
    }
}

// The skill fields after the header. Fields are stored in out (entries past the count
// untouched); true when they make a valid template.
bool ReadSkillFields(CBitReader* r, AccountTemplateDataSkill* out) {
    const uint32_t p = BitReaderRead(r, 2);
    out->profPrimary = BitReaderRead(r, 4 + 2 * p);
    out->profSecondary = BitReaderRead(r, 4 + 2 * p);
    out->attribCount = BitReaderRead(r, 4);
    const uint32_t a = BitReaderRead(r, 4);
    // Four bits can give a count up to 15, but the arrays are filled up to 12 pairs at most. A
    // count of 12 or more is refused below, so it does not matter that the fields after it are
    // then read from the wrong place.
    const uint32_t pairs = out->attribCount < 12 ? out->attribCount : 12;
    for (uint32_t i = 0; i < pairs; ++i) {
        out->attrib[i] = BitReaderRead(r, a + 4);
        out->attribValue[i] = BitReaderRead(r, 4);
    }
    const uint32_t s = BitReaderRead(r, 4);
    for (uint32_t& id : out->skill)
        id = BitReaderRead(r, s + 8);

    const uint32_t primary = out->profPrimary, secondary = out->profSecondary;
    // A primary profession is required, while a secondary of 0 stands for none.
    if (primary < 1 || primary >= PROFESSIONS || secondary >= PROFESSIONS || out->attribCount >= 12)
        return false;
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t id = out->attrib[i];
        // The id range is tested before the attribute tables are asked about it.
        if (out->attribValue[i] > RANK_MAX || id >= ATTRIBUTES)
            return false;
        const uint32_t prof = ConstAttribGetProfession(id);
        if (prof == PROFESSION_NONE || (prof != primary && prof != secondary))
            return false;
        // A primary attribute is open to the primary profession alone, so having its profession as
        // secondary is not enough.
        if (ConstAttribIsPrimary(id) && prof != primary)
            return false;
    }
    for (uint32_t id : out->skill) {
        // Id 0 is an empty slot and skips the checks.
        if (!id)
            continue;
        // The range test must stay on the left, since the template mark is read from the skill's
        // table record.
        if (id >= SKILLS || SkillTemplateMark(id) != 1)
            return false;
        const uint32_t prof = SkillProfession(id);
        // Skills of profession 0 fit every template; others must belong to one of its two
        // professions.
        if (prof != 0 && prof != primary && prof != secondary)
            return false;
    }
    // The error mark is looked at once, after the reads, so a code that ended too early is refused
    // here even if its fields happened to pass.
    return !r->m_error;
}

bool ReadEquipFields(CBitReader* r, AccountTemplateDataEquip* out) {
    const uint32_t itemBits = BitReaderRead(r, 4);
    const uint32_t unlockBits = BitReaderRead(r, 4);
    out->itemCount = BitReaderRead(r, 3);
    // Validity is gathered rather than returned at once, so the remaining fields are still read.
    // The 3-bit item count and 2-bit upgrade count cannot exceed the 7 items and 3 upgrades the
    // arrays hold.
    bool valid = true;
    for (uint32_t i = 0; i < out->itemCount; ++i) {
        AccountTemplateItem& item = out->item[i];
        item.slot = BitReaderRead(r, 3);
        item.pvpItemIndex = BitReaderRead(r, itemBits);
        item.upgradeCount = BitReaderRead(r, 2);
        item.dye = BitReaderRead(r, 4);
        for (uint32_t k = 0; k < item.upgradeCount; ++k) {
            item.unlockId[k] = BitReaderRead(r, unlockBits);
            valid = valid && item.unlockId[k] < PVP_UNLOCKS;
        }
        // Dye 1 is refused although it lies inside the range; 0 and 2 to 13 pass.
        valid = valid && item.pvpItemIndex < PVP_ITEMS && item.slot <= 8 && item.dye <= DYE_MAX && item.dye != 1;
    }
    return valid && !r->m_error;
}

bool ReadSkill(CBitReader* r, AccountTemplateDataSkill* out) {
    const uint32_t t = BitReaderRead(r, 4);
    // An equipment code fails here whatever its version. A first value other than 14 or 15 is
    // taken as the older form, whose fields follow without a version.
    if (t == TYPE_SKILL || t == TYPE_EQUIP) {
        if (BitReaderRead(r, 4) != VERSION || t != TYPE_SKILL)
            return false;
    }
    return ReadSkillFields(r, out);
}

bool ReadEquip(CBitReader* r, AccountTemplateDataEquip* out) {
    const uint32_t t = BitReaderRead(r, 4);
    if (t == TYPE_SKILL)
        return false;
    // The version is read for type 15 alone. Reading it for the older form would swallow its first
    // field, the item width.
    if (t == TYPE_EQUIP && BitReaderRead(r, 4) != VERSION)
        return false;
    return ReadEquipFields(r, out);
}

// Bits of a code's text; the code ends at the first character outside the alphabet.
template <class Char>
void TextToBits(const Char* text, uint32_t count, TArray<uint8_t>* bytes) {
    CBitWriter w;
    BitWriterInit(&w, bytes);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ch = static_cast<uint32_t>(text[i]);
        // Zero is kept out because strchr would find the string's own terminator and give 64,
        // which is no six-bit value. The limit of 128 stops wide characters from being cut down to
        // a letter: U+0141 cast to char would pass as 'A'.
        const char* at = ch && ch < 128 ? std::strchr(ALPHABET, static_cast<char>(ch)) : nullptr;
        if (!at)
            break;
        BitWriterWrite(&w, 6, static_cast<uint32_t>(at - ALPHABET));
    }
    BitWriterFlush(&w);
}

uint32_t WideLength(const char16_t* text) {
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// The code's characters: the flushed bytes read again six bits at a time.
void BitsToText(const TArray<uint8_t>& bytes, char text[ACCOUNT_TEMPLATE_CODE_CHARS]) {
    CBitReader r;
    BitReaderInitArray(&r, bytes);
    // Rounded up so that the last bits are not lost: 3 bytes give 29 / 6 = 4 characters, 4 bytes
    // give 37 / 6 = 6. The last read may ask for more bits than remain, and the reader's error
    // mark is not consulted here.
    const uint32_t chars = (bytes.Count() * 8 + 5) / 6;
    ASSERTMSG(chars < ACCOUNT_TEMPLATE_CODE_CHARS, "chars < ACCOUNT_TEMPLATE_CODE_CHARS");
    for (uint32_t i = 0; i < chars; ++i)
        text[i] = ALPHABET[BitReaderRead(&r, 6)];
    text[chars] = 0;
}

void Widen(const char* text, char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS]) {
    uint32_t i = 0;
    for (; text[i]; ++i)
        code[i] = static_cast<char16_t>(text[i]);
    code[i] = 0;
}

template <class Data, class Reader>
bool Decode(const TArray<uint8_t>& bytes, Data* data, Reader read) {
    CBitReader r;
    BitReaderInitArray(&r, bytes);
    // Reading works on a copy of the caller's data, so after a success the entries past the stored
    // counts keep what the caller had there. After a failure the caller's data is zeroed, not left
    // as it was.
    Data read_ = *data;
    if (!read(&r, &read_)) {
        memset(data, 0, sizeof(Data));
        return false;
    }
    *data = read_;
    return true;
}

}  // namespace

void AcctTemplateSkillToText(const AccountTemplateDataSkill& data, char text[ACCOUNT_TEMPLATE_CODE_CHARS]) {
    TArray<uint8_t> bytes;
    CBitWriter w;
    BitWriterInit(&w, &bytes);
    WriteSkill(&w, data);
    BitWriterFlush(&w);
    BitsToText(bytes, text);
}

void AcctTemplateEquipToText(const AccountTemplateDataEquip& data, char text[ACCOUNT_TEMPLATE_CODE_CHARS]) {
    TArray<uint8_t> bytes;
    CBitWriter w;
    BitWriterInit(&w, &bytes);
    WriteEquip(&w, data);
    BitWriterFlush(&w);
    BitsToText(bytes, text);
}

// Takes a length rather than a terminator, so it can be given a piece of a larger buffer; decoding
// still stops at the first character outside the alphabet.
bool AcctTemplateTextToSkill(const char* text, uint32_t count, AccountTemplateDataSkill* data) {
    TArray<uint8_t> bytes;
    TextToBits(text, count, &bytes);
    return Decode(bytes, data, ReadSkill);
}

bool AcctTemplateTextToEquip(const char* text, uint32_t count, AccountTemplateDataEquip* data) {
    TArray<uint8_t> bytes;
    TextToBits(text, count, &bytes);
    return Decode(bytes, data, ReadEquip);
}

void AccountCliTemplateSkillToCode(const AccountTemplateDataSkill* data, char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS]) {
    ASSERTMSG(data, "skillData");
    ASSERTMSG(code, "code");
    char text[ACCOUNT_TEMPLATE_CODE_CHARS];
    AcctTemplateSkillToText(*data, text);
    Widen(text, code);
}

void AccountCliTemplateEquipToCode(const AccountTemplateDataEquip* data, char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS]) {
    ASSERTMSG(data, "equipData");
    ASSERTMSG(code, "code");
    char text[ACCOUNT_TEMPLATE_CODE_CHARS];
    AcctTemplateEquipToText(*data, text);
    Widen(text, code);
}

// Unlike the narrow version this needs a terminated code and a non-null error.
// ACCOUNT_TEMPLATE_ERROR_CODE covers bad text, a wrong type and failed field checks alike.
bool AccountCliTemplateCodeToSkill(const char16_t* code, AccountTemplateDataSkill* data, uint32_t* error) {
    ASSERTMSG(code, "code");
    ASSERTMSG(data, "skillData");
    ASSERTMSG(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    TArray<uint8_t> bytes;
    TextToBits(code, WideLength(code), &bytes);
    if (Decode(bytes, data, ReadSkill))
        return true;
    *error = ACCOUNT_TEMPLATE_ERROR_CODE;
    return false;
}

bool AccountCliTemplateCodeToEquip(const char16_t* code, AccountTemplateDataEquip* data, uint32_t* error) {
    ASSERTMSG(code, "code");
    ASSERTMSG(data, "equipData");
    ASSERTMSG(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    TArray<uint8_t> bytes;
    TextToBits(code, WideLength(code), &bytes);
    if (Decode(bytes, data, ReadEquip))
        return true;
    *error = ACCOUNT_TEMPLATE_ERROR_CODE;
    return false;
}

// Decodes the fields fully, so a type is returned just for a code that passes the checks.
// ACCOUNT_TEMPLATE_TYPES is the answer for an invalid one.
uint32_t AccountCliTemplateCodeGetType(const char16_t* code) {
    ASSERTMSG(code, "code");
    TArray<uint8_t> bytes;
    TextToBits(code, WideLength(code), &bytes);
    CBitReader r;
    BitReaderInitArray(&r, bytes);
    AccountTemplateDataSkill skill{};
    AccountTemplateDataEquip equip{};
    const uint32_t t = BitReaderRead(&r, 4);
    if (t == TYPE_SKILL || t == TYPE_EQUIP) {
        if (BitReaderRead(&r, 4) != VERSION)
            return ACCOUNT_TEMPLATE_TYPES;
    }
    // Among the codes without a version, 1 means equipment and the rest are tried as skills.
    if (t == TYPE_EQUIP || t == TYPE_OLD_EQUIP)
        return ReadEquipFields(&r, &equip) ? ACCOUNT_TEMPLATE_TYPE_EQUIP : ACCOUNT_TEMPLATE_TYPES;
    return ReadSkillFields(&r, &skill) ? ACCOUNT_TEMPLATE_TYPE_SKILL : ACCOUNT_TEMPLATE_TYPES;
}

// Tells whether an attribute or skill of the template belongs to its secondary profession. An
// attribute counts by being listed, whatever its rank.
bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill* data) {
    ASSERTMSG(data, "data");
    const uint32_t secondary = data->profSecondary;
    if (!secondary)
        return false;
    // The data may come straight from a caller, so the count is clamped and ids are range-checked
    // before the tables are asked.
    const uint32_t count = data->attribCount < 12 ? data->attribCount : 12;
    for (uint32_t i = count; i-- > 0;) {
        if (data->attrib[i] < ATTRIBUTES && ConstAttribGetProfession(data->attrib[i]) == secondary)
            return true;
    }
    for (uint32_t i = 8; i-- > 0;) {
        // The secondary is not 0 at this point, so skills of profession 0 do not count as using
        // it.
        if (data->skill[i] < SKILLS && SkillProfession(data->skill[i]) == secondary)
            return true;
    }
    return false;
}

// Changes nothing but profSecondary. The template stays consistent, because the field is cleared
// just when no listed attribute or skill needs it.
void AccountCliTemplateSkillDropUnusedSecondary(AccountTemplateDataSkill* data) {
    ASSERTMSG(data, "data");
    if (!AccountCliTemplateSkillUsesSecondary(data))
        data->profSecondary = 0;
}
