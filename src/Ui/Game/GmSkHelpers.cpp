/*
 * Turns skill ids into coded text, levels and usability answers, and sends the use of a hot key. A
 * description is put together from the inside out: the value ranges, then the title or attribute
 * line, then the body that takes the ranges, and last the type line, whose text id is found in
 * tables by type and flags. Nothing is cached here: the text preference, the map and the
 * controlled agent are read again at each call that needs them. A type no table covers is logged
 * and gets TEXT_NO_TYPE, while flags that contradict the type's row stop at an assertion.
 */
#include "Ui/Game/GmSkHelpers.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Char/Cli/ChCliStat.h"
#include "Const/ConstApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"

#include <algorithm>
#include <cmath>

namespace {

// TEXT_EMPTY doubles as a signal: GmSkGetTypeTextOf returns it for a skill without a type line,
// and GmSkBuildDescription compares against it to choose the template.
constexpr uint32_t TEXT_EMPTY = 1, TEXT_NUMBER = 4, TEXT_LITERAL = 8, TEXT_NO_TYPE = 3, TEXT_RANGE = 859;
constexpr uint32_t TEXT_DESC_TYPED = 876, TEXT_DESC_PLAIN = 877, TEXT_ATTRIBUTE_LINE = 878, TEXT_TITLE_LINE = 97702;
// Indexed by the quarters left over after the whole part. Entry 0 is only a placeholder, since
// GmSkFormatFraction returns before reading it.
constexpr char16_t FRACTION_WCHAR_LUT[4] = {0, 0x00BC, 0x00BD, 0x00BE};

const ConstSkillRec* Rec(uint32_t skillId) {
    return ConstSkillGet(skillId);
}

// Counts bytes from the least significant one. The index must be 0 to 3, because a shift by 32 or
// more is undefined.
uint32_t Byte(uint32_t word, uint32_t index) {
    return word >> (8 * index) & 0xFF;
}

bool Concise() {
    return PrefGetFlag(PREF_FLAG_CONCISE_SKILL_TEXT) != 0;
}

// The type-line columns: plain, elite, half range, half range + elite, touch, touch + elite
// (0: the combination is forbidden).
struct TypeTexts {
    uint32_t type;
    // Columns left out of an initializer are zero and so count as forbidden, which is why a row
    // may stop after its last permitted text.
    uint32_t text[6];
};
// Types 14, 17, 18 and 22 have no row because GmSkGetTypeTextOf answers them itself before it
// comes here. A new type without a row ends in the logged fallback.
constexpr TypeTexts TYPE_TEXTS[] = {
    {1, {34036}},           {2, {931}},
    {3, {956, 957}},        {4, {948, 949, 64890, 71977, 64891, 64889}},
    {5, {946, 947, 64887, 71976, 64888, 64886}},
    {6, {950, 951}},        {7, {936, 937, 82819, 82818, 64885, 64884}},
    {8, {940, 941}},        {9, {32224, 32225}},
    {10, {960, 961, 71979, 71978, 64895, 64894}},
    {11, {32222, 32223}},   {12, {952, 953}},
    {13, {52243}},          {15, {944, 945}},
    {16, {942, 943}},       {19, {923, 924}},
    {20, {938, 939}},       {21, {958, 959}},
    {23, {32219}},          {24, {32220, 32221}},
    {25, {954, 955}},       {26, {38863, 39729}},
    {27, {36382, 36383}},   {28, {18450, 18451}},
    {29, {51773}},
};

// The column of the flags; fatal when the row has no text there.
uint32_t PickColumn(const uint32_t text[6], uint32_t flags, bool touchAsPlain) {
    const bool elite = flags & SKILLFLAG_ELITE, half = flags & SKILLFLAG_HALF_RANGE;
    const bool touch = (flags & SKILLFLAG_TOUCH) && !touchAsPlain;
    // Half range and touch each select their own pair of columns, so a record with both has no
    // column to go to.
    ASSERTMSG(!(half && touch), "!((skillFlags & SKILLFLAG_HALF_RANGE) && (skillFlags & SKILLFLAG_TOUCH))");
    // The range picks the pair and elite the second of it: half range with elite is 2 + 1 = 3,
    // touch with elite 4 + 1 = 5. For type 4 these are texts 71977 and 64889.
    const uint32_t column = (half ? 2 : touch ? 4 : 0) + (elite ? 1 : 0);
    // Type 2, for example, has a plain text only, so an elite skill of that type reads column 1,
    // finds 0 and stops here. The last assertion fails unconditionally, so a zero id is not handed
    // on as text.
    if (!text[column]) {
        ASSERTMSG(!elite || text[column & ~1u], "!(skillFlags & SKILLFLAG_ELITE)");
        ASSERTMSG(!half, "!(skillFlags & SKILLFLAG_HALF_RANGE)");
        ASSERTMSG(!touch, "!(skillFlags & SKILLFLAG_TOUCH)");
        ASSERTMSG(false, "!(skillFlags & SKILLFLAG_ELITE)");
    }
    return text[column];
}

uint32_t TypeTextByType(uint32_t skillId, uint32_t type, uint32_t flags) {
    for (const TypeTexts& row : TYPE_TEXTS) {
        if (row.type != type)
            continue;
        // The alternative texts of type 6 replace the table row and so must be tested before it.
        // Otherwise type 6 treats touch as plain, since its row has only the first two columns and
        // a touch skill would stop in PickColumn.
        if (type == 6 && (flags & SKILLFLAG_ALT_TEXT))
            return (flags & SKILLFLAG_ELITE) ? 92312 : 92313;
        return PickColumn(row.text, flags, type == 6);
    }
    LogMsg(LOG_TYPE_ERROR, u"There is no string to describe skill %u's type.", skillId);
    return TEXT_NO_TYPE;
}

// Finds the type line of an attack skill from two keys: the combo state first, then the
// compatibility bits. Both paths end in PickColumn, so the elite and range rules are the same as
// for other types.
uint32_t AttackTypeText(uint32_t skillId, uint32_t compat, uint32_t combo, uint32_t flags) {
    struct Row {
        uint32_t compat;
        uint32_t text[6];
    };
    // The compatibility value is matched as a whole, not bit by bit: 0x46 has a row of its own and
    // does not fall back to 0x40 or 0x02. The zeros in the 0x40 row forbid half range while
    // keeping its touch texts in columns 4 and 5.
    static constexpr Row NO_COMBO[] = {
        {0xFF, {911, 912}},     {0x01, {913, 914}},     {0x02, {915, 916, 64883, 71973}},
        {0x10, {917, 918}},     {0x20, {36630, 36631}}, {0x40, {36632, 36633, 0, 0, 71975, 71974}},
        {0x46, {40705, 40706}}, {0x80, {921, 922}},     {0xB9, {919, 920}},
    };
    if (combo == 0) {
        for (const Row& row : NO_COMBO)
            if (row.compat == compat)
                return PickColumn(row.text, flags, false);
        LogMsg(LOG_TYPE_ERROR,
               u"There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)", compat,
               skillId);
        return TEXT_NO_TYPE;
    }
    // Only compatibility 0x08 has texts for each combo state; 0xB9 shows 919 or 920, as it does
    // without a combo. Combo 2 with 0x08 and elite reads COMBO[1][1], text 930. Columns 2 to 5
    // stay zero, so half range or touch stops in PickColumn.
    if (combo <= 3 && (compat == 0x08 || compat == 0xB9)) {
        static constexpr uint32_t COMBO[3][2] = {{927, 928}, {929, 930}, {925, 926}};
        const uint32_t text[6] = {compat == 0x08 ? COMBO[combo - 1][0] : 919u, compat == 0x08 ? COMBO[combo - 1][1] : 920u};
        return PickColumn(text, flags, false);
    }
    LogMsg(LOG_TYPE_ERROR,
           u"There is no string to describe an attack skill that provides combo state %u and has attackCompat flags "
           u"of 0x%04x. (skill %u)",
           combo, compat, skillId);
    return TEXT_NO_TYPE;
}

}  // namespace

uint32_t GmSkGetProfession(uint32_t skillId) {
    return Byte(Rec(skillId)->word[GM_SKILL_WORD_BYTES], 0);
}
uint32_t GmSkGetAttribute(uint32_t skillId) {
    return Byte(Rec(skillId)->word[GM_SKILL_WORD_BYTES], 1);
}
uint32_t GmSkGetTitle(uint32_t skillId) {
    return Byte(Rec(skillId)->word[GM_SKILL_WORD_BYTES], 2);
}
uint32_t GmSkGetFlags(uint32_t skillId) {
    return Rec(skillId)->word[GM_SKILL_WORD_FLAGS];
}

uint32_t GmSkResolveLinked(uint32_t skillId) {
    const ConstSkillRec* rec = Rec(skillId);
    const uint32_t linked = rec->word[GM_SKILL_WORD_LINKED];
    // Both the flag and a linked id below GM_SKILL_NONE are needed, or the skill stands for
    // itself. Only one link is followed.
    return (rec->word[GM_SKILL_WORD_FLAGS] & SKILLFLAG_LINKED) && linked < GM_SKILL_NONE ? linked : skillId;
}

// Scales both ends and writes one number when they come out equal, else a range. The colour
// depends on the two record values and not on the results, so a value that grows with level stays
// coloured even when a single level is shown.
void GmSkFormatValueRange(CTextWords* buffer, int32_t value0, int32_t value15, uint32_t lowLevel, uint32_t highLevel) {
    buffer->Grow(64, 0);
    const uint32_t low = ConstSkillScaleByAttribute(static_cast<int32_t>(lowLevel), value0, value15);
    const uint32_t high = ConstSkillScaleByAttribute(static_cast<int32_t>(highLevel), value0, value15);
    const bool scales = value0 != value15;
    if (scales)
        TextAppendInto(buffer, TEXT_LITERAL, TEXT_PARAM_LIT1, u"<c=#8fff8f>", TEXT_PARAM_END);
    if (low == high)
        TextAppendInto(buffer, TEXT_NUMBER, TEXT_PARAM_NUM1, low, TEXT_PARAM_END);
    else
        TextAppendInto(buffer, TEXT_RANGE, TEXT_PARAM_NUM1, low, TEXT_PARAM_NUM2, high, TEXT_PARAM_END);
    // Tests the same condition as the opening tag, so that the two tags stay paired.
    if (scales)
        TextAppendInto(buffer, TEXT_LITERAL, TEXT_PARAM_LIT1, u"</c>", TEXT_PARAM_END);
}

// Builds the parts in local buffers and nests them as coded parameters of the final template. The
// locals have to stay alive until the last TextEncode has run, because it is given their pointers.
const char16_t* GmSkBuildDescription(uint32_t skillId, uint32_t lowLevel, uint32_t highLevel, bool concise) {
    const ConstSkillRec* rec = Rec(skillId);
    CTextWords values[3];
    // The pairs lie side by side from word GM_SKILL_WORD_VALUES: index 2 reads words 27 and 28.
    for (uint32_t i = 0; i < 3; ++i)
        GmSkFormatValueRange(&values[i], static_cast<int32_t>(rec->word[GM_SKILL_WORD_VALUES + 2 * i]),
                             static_cast<int32_t>(rec->word[GM_SKILL_WORD_VALUES + 2 * i + 1]), lowLevel, highLevel);
    CTextWords attribute;
    const uint32_t title = GmSkGetTitle(skillId);
    // A title takes precedence over an attribute. Skills of type 8 get an empty line even if their
    // record names an attribute.
    if (title != GM_SKILL_TITLE_NONE)
        TextEncodeInto(&attribute, TEXT_TITLE_LINE, TEXT_PARAM_CODED1,
                       TextEncodeId(ConstTitleGetClientData(title)->word[1]), TEXT_PARAM_END);
    else if (GmSkGetAttribute(skillId) == GM_SKILL_ATTRIBUTE_NONE || rec->word[GM_SKILL_WORD_TYPE] == 8)
        TextEncodeIdInto(&attribute, TEXT_EMPTY);
    else
        TextEncodeInto(&attribute, TEXT_ATTRIBUTE_LINE, TEXT_PARAM_CODED1, GmSkGetAttributeName(skillId),
                       TEXT_PARAM_END);
    CTextWords body;
    TextEncodeInto(&body, rec->word[concise ? GM_SKILL_WORD_CONCISE : GM_SKILL_WORD_FULL], TEXT_PARAM_CODED1,
                   values[0].Ptr(), TEXT_PARAM_CODED2, values[1].Ptr(), TEXT_PARAM_CODED3, values[2].Ptr(),
                   TEXT_PARAM_END);
    const uint32_t type = GmSkGetTypeText(skillId, false);
    // Without a type line the two-part template is used, in which the body moves up to the first
    // parameter.
    if (type == TEXT_EMPTY)
        return TextEncode(TEXT_DESC_PLAIN, TEXT_PARAM_CODED1, body.Ptr(), TEXT_PARAM_CODED2, attribute.Ptr(),
                          TEXT_PARAM_END);
    CTextWords typeText;
    TextEncodeIdInto(&typeText, type);
    return TextEncode(TEXT_DESC_TYPED, TEXT_PARAM_CODED1, typeText.Ptr(), TEXT_PARAM_CODED2, body.Ptr(),
                      TEXT_PARAM_CODED3, attribute.Ptr(), TEXT_PARAM_END);
}

const char16_t* GmSkGetDefaultDescription(uint32_t skillId) {
    // The upper end for title skills equals the cap in GmSkComputeTitleLevel.
    return GmSkBuildDescription(skillId, 0, GmSkGetTitle(skillId) == GM_SKILL_TITLE_NONE ? 12 : 15, Concise());
}

const char16_t* GmSkGetDescription(uint32_t skillId, uint32_t level) {
    // Passing the level as both ends makes each value collapse to a single number.
    return GmSkBuildDescription(skillId, level, level, Concise());
}

uint32_t GmSkGetTypeText(uint32_t skillId, bool plain) {
    return GmSkGetTypeTextOf(skillId, *Rec(skillId), plain);
}

uint32_t GmSkGetTypeTextOf(uint32_t skillId, const ConstSkillRec& record, bool plain) {
    const ConstSkillRec* rec = &record;
    const uint32_t type = rec->word[GM_SKILL_WORD_TYPE];
    // Type 29 loses its type line only on maps of kind 5; elsewhere it has its own table row.
    if (type == 17 || type == 18 || (type == 29 && MissionCliIsMapKind5()))
        return TEXT_EMPTY;
    uint32_t flags = rec->word[GM_SKILL_WORD_FLAGS];
    // Clearing these three flags makes PickColumn choose column 0, so GmSkGetTypeName yields the
    // same name for a skill with or without the variants.
    if (plain)
        flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE);
    // Only concise texts name touch and half range in the type line.
    if (!Concise())
        flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE);
    // The compatibility bits are the upper 16 bits of their word, and the combo state is the top
    // byte of the costs word.
    if (type == 14)
        return AttackTypeText(skillId, rec->word[GM_SKILL_WORD_ATTACK] >> 16,
                              Byte(rec->word[GM_SKILL_WORD_COSTS], 3), flags);
    // The title is tested before the profession, so a skill with title 40 gets that title's text
    // even if its profession is 2 or 8. There are only plain and elite texts here, hence the two
    // assertions on the range flags.
    if (type == 22) {
        ASSERTMSG(!(flags & SKILLFLAG_HALF_RANGE), "!(skillFlags & SKILLFLAG_HALF_RANGE)");
        ASSERTMSG(!(flags & SKILLFLAG_TOUCH), "!(skillFlags & SKILLFLAG_TOUCH)");
        const bool elite = flags & SKILLFLAG_ELITE;
        const uint32_t title = Byte(rec->word[GM_SKILL_WORD_BYTES], 2);
        const uint32_t profession = Byte(rec->word[GM_SKILL_WORD_BYTES], 0);
        if (title == 40)
            return elite ? 73527 : 73526;
        if (profession == 2)
            return elite ? 933 : 932;
        if (profession == 8)
            return elite ? 935 : 934;
        LogMsg(LOG_TYPE_ERROR,
               u"There is no string to describe a global skill that is associated with profession %u and title %u. "
               u"(skill %u)",
               profession, title, skillId);
        return TEXT_NO_TYPE;
    }
    return TypeTextByType(skillId, type, flags);
}

const char16_t* GmSkGetTypeName(uint32_t skillId) {
    return TextEncodeId(GmSkGetTypeText(skillId, true));
}

const char16_t* GmSkGetAttributeName(uint32_t skillId) {
    const uint32_t attribute = GmSkGetAttribute(skillId);
    return TextEncodeId(attribute == GM_SKILL_ATTRIBUTE_NONE ? TEXT_EMPTY : ConstAttribGetName(attribute));
}

float GmSkGetActivationTime(uint32_t skillId) {
    float seconds;
    const uint32_t bits = Rec(skillId)->word[GM_SKILL_WORD_ACTIVATION];
    static_assert(sizeof seconds == sizeof bits);
    // The word holds the bit pattern of a float, so it is copied and not converted: 0x3F800000
    // must become 1.0, where a cast would give 1065353216.0.
    __builtin_memcpy(&seconds, &bits, sizeof seconds);
    return seconds;
}

const char16_t* GmSkFormatFraction(float value) {
    // The comparison is false for NaN too, so that is stopped here before the rounding.
    ASSERTMSG(value >= 0, "value >= 0");
    uint32_t quarters = 0;
    // Rounds to the nearest quarter but keeps a positive value from vanishing: 0.1 gives 0.4
    // quarters, which rounds to 0 and is raised to 1. 2.75 becomes 11 quarters, shown as 2 and the
    // character for three quarters.
    if (value > 0)
        quarters = std::max(1u, static_cast<uint32_t>(std::lround(value * 4)));
    // Below one the whole part is left empty, so 0.75 shows the fraction character alone and 0
    // gives an empty text, not a zero.
    const char16_t* whole = quarters >= 4 ? TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, quarters / 4, TEXT_PARAM_END)
                                          : TextEncodeId(TEXT_EMPTY);
    const uint32_t fractionIndex = quarters % 4;
    ASSERTMSG(fractionIndex < 4, "fractionIndex < arrsize(FRACTION_WCHAR_LUT)");
    if (!fractionIndex)
        return whole;
    const char16_t fraction[2] = {FRACTION_WCHAR_LUT[fractionIndex], 0};
    return TextConcat(whole, TEXT_LITERAL, TEXT_PARAM_LIT1, fraction, TEXT_PARAM_END);
}

uint32_t GmSkComputeTitleLevel(const uint32_t* trackWords, const uint32_t* tierWords) {
    // A tier still flagged unfinished or a track without a divisor would stop the program or
    // divide by zero; the skill then counts as level 0.
    if (tierWords[0] & 1 || trackWords[6] == 0) {
        LogMsg(LOG_TYPE_ERROR, u"Title track cannot give a skill level (tier flags 0x%x, divisor %u).", tierWords[0],
               trackWords[6]);
        return 0;
    }
    // Multiplies before the integer division so that the ratio is not cut to zero: 3 against a
    // divisor of 7 gives 90 / 7 = 12. 5 against 7 would give 21 and is capped at 15.
    return std::min(15u, 30 * tierWords[1] / trackWords[6]);
}

uint32_t GmSkGetAttributeLevel(uint32_t skillId, uint32_t agentId) {
    ASSERTMSG(skillId, "skillId");
    ASSERTMSG(agentId, "agentId");
    if (GmSkGetTitle(skillId) == GM_SKILL_TITLE_NONE) {
        const uint32_t attribute = GmSkGetAttribute(skillId);
        // An agent without attribute data has level 0; the test keeps the record lookup below from
        // running for it.
        if (attribute == GM_SKILL_ATTRIBUTE_NONE || !ChCliAttribFind(agentId))
            return 0;
        // Negative values are raised to 0 before the cast, which would otherwise turn them into
        // huge levels.
        return static_cast<uint32_t>(std::max(0, ChCliAttribGetRecord(agentId, attribute)->value));
    }
    // Heroes have to be answered before the assertion, which accepts only the controlled agent.
    if (CharCliHeroFindAgent(agentId))
        return 0;
    ASSERTMSG(CharCliAgentGetControlled() == agentId, "CharCliAgentGetControlled() == agentId");
    // The character client keeps no tier records of its title tracks yet: no track gives a
    // level until they come.
    return 0;
}

// Applies the rules from the general to the special: the map record, the unrestricted maps, then
// the sealed deck. The first rule that decides ends the check.
bool GmSkIsUsable(uint32_t skillId) {
    // Id 0 counts as usable and leaves before its flags would be looked up.
    if (!skillId)
        return true;
    const uint32_t mapId = MissionCliGetMapId();
    const ConstMissionRec* map = ConstMissionTryGetClientData(mapId);
    const uint32_t flags = GmSkGetFlags(skillId);
    // A map without a record skips these two rules but still goes through the later ones.
    if (map) {
        if ((flags & (SKILLFLAG_LIMITED | SKILLFLAG_RESTRICTED)) && (map->word[4] & 0x40000))
            return false;
        if ((flags & SKILLFLAG_ELITE) && map->word[3] == 1 && map->word[13] != 20)
            return false;
    }
    // Stands after the map record's rules, so those hold on unrestricted maps as well; only the
    // sealed deck check is bypassed.
    if (ConstSkillIsMapUnrestricted(mapId))
        return true;
    const uint32_t seed = PrefGetValue(PREF_VALUE_SEALED_SEED);
    // A seed of 0 turns the deck check off, even on a sealed deck map.
    if (ConstSealedDeckIsMap(mapId) && seed) {
        // The deck is asked about the skill a linked one stands for, so profession and elite state
        // are read from that skill too.
        const uint32_t skill = GmSkResolveLinked(skillId);
        const bool elite = GmSkGetFlags(skill) & SKILLFLAG_ELITE;
        const uint32_t profession = GmSkGetProfession(skill);
        if (elite && profession != ChCliProfessionGetPrimary(CharCliAgentGetControlled()))
            return false;
        // The skill may be in the deck under its own profession or under profession 0.
        return ConstSealedDeckContains(skill, seed, profession, elite) || ConstSealedDeckContains(skill, seed, 0, elite);
    }
    return true;
}

void GmSkUseHotkey(uint32_t agentId, uint32_t hotKey) {
    ASSERTMSG(agentId, "agentId");
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotkeyIndex < CHAR_SKILL_HOTKEYS");
    ASSERTMSG(CharCliAgentGetControlled() == agentId, "CharCliAgentGetControlled() == agentId");
    uint32_t skill = 0, copy = 0;
    // An empty or unknown hot key is ignored silently; nothing is sent.
    if (!ChCliSkillGetHotKey(agentId, hotKey, &skill, &copy) || !skill)
        return;
    uint32_t target = 0;
    // A target kind of 0 sends target 0, whatever is selected at the moment.
    if (Byte(Rec(skill)->word[GM_SKILL_WORD_BYTES], 3)) {
        // The server judges whether the target fits the skill: the first choice is the
        // automatic target while automatic targeting runs, else the manual one.
        const uint32_t manual = AvValidate(AvSelectGetManualTarget()) ? AvSelectGetManualTarget() : 0;
        const uint32_t autoTarget = AvValidate(AvSelectGetAutoTarget()) ? AvSelectGetAutoTarget() : 0;
        // Each candidate is already 0 if it did not validate. With neither left the use is still
        // sent, without a target.
        target = autoTarget ? autoTarget : manual;
    }
    ChCliSkillUseOnTarget(agentId, hotKey, target);
}
