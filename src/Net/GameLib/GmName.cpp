/*
 * Checks and tidies typed names, guild names, tags and e-mail addresses. The three name validators
 * pick limits and rules, then share Validate, which classifies each character, judges it against
 * the class before it and writes a display copy with '#' for each offender. Length, script and
 * word rules follow once the text has been read, and the cut of a name that is too long comes
 * last. The e-mail check copies first and marks the copy in place. Nothing is kept between calls;
 * the tables are constant.
 */
#include "Net/GameLib/GmName.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/CharClass.h"

namespace IGmName {

// One name mode's rule bits and inclusive limits. The limits are weighted lengths rather than
// character counts: where script characters count twice, a nameMax of 16 holds eight of them.
struct ModeRow {
    uint32_t rules;
    uint32_t nameMin, nameMax;
    uint32_t guildMin, guildMax;
};
constexpr ModeRow s_modes[NAME_MODES] = {
    {0x77, 4, 16, 4, 16},  // Simplified Chinese
    {0x77, 3, 16, 3, 16},  // Traditional Chinese
    {0x3B, 3, 19, 3, 31},  // English
    {0x77, 4, 16, 4, 16},  // Japanese
    {0x17, 3, 19, 3, 31},  // Korean
};
// Tags share these limits and rules in every mode. TAG_EXTRA 0x06 joins EXTRA_CAPITAL_ANYWHERE
// (0x02) and EXTRA_SINGLE_COUNT (0x04), so four ideographs just fill a tag, where doubling would
// make them 8.
constexpr uint32_t TAG_MIN = 2;
constexpr uint32_t TAG_MAX = 4;
constexpr uint32_t TAG_RULES = 0x73;
constexpr uint32_t TAG_EXTRA = 0x06;

// Extra flags of the common frame.
constexpr uint32_t EXTRA_SINGLE_WORD = 0x01;  // an English name may be one word
// Also makes Validate start as if a lower-case letter came before, so the text may open with a
// small letter.
constexpr uint32_t EXTRA_CAPITAL_ANYWHERE = 0x02;
constexpr uint32_t EXTRA_SINGLE_COUNT = 0x04;  // script characters count once

// Modes per language group: count, then the modes.
constexpr uint32_t s_groupModes[7][2] = {{2, 2}, {4, 2}, {2, 2}, {1, 2}, {3, 2}, {0, 2}, {0, 2}};
// How many entries of the s_groupModes row are reported: group 0 gives only mode 2, group 1 gives
// mode 4 and then 2.
constexpr uint32_t s_groupModeCount[7] = {1, 2, 1, 2, 2, 2, 2};

// CLS_START is never the class of a character; it stands for the position before the first one.
enum Class { CLS_START, CLS_SPACE, CLS_UPPER, CLS_LOWER, CLS_DIGIT, CLS_SCRIPT, CLS_MIDDOT, CLS_PROLONG, CLS_OTHER };

constexpr char16_t MIDDLE_DOT = 0x30FB;
constexpr char16_t PROLONGED_MARK = 0x30FC;

// Only the script test depends on the mode. A character of another script, such as kana in Korean
// mode, becomes CLS_OTHER, which Judge refuses in every mode.
Class Classify(char16_t ch, uint32_t mode) {
    if (ch == u' ')
        return CLS_SPACE;
    if (ch >= u'A' && ch <= u'Z')
        return CLS_UPPER;
    if (ch >= u'a' && ch <= u'z')
        return CLS_LOWER;
    if (ch >= u'0' && ch <= u'9')
        return CLS_DIGIT;
    switch (mode) {
        case NAME_MODE_CHS:
            return ch >= CHAR_CJK_FIRST && ch <= CHAR_CJK_LAST && (CharCjkClass(ch) & 0x40) ? CLS_SCRIPT : CLS_OTHER;
        case NAME_MODE_CHT:
            return ch >= CHAR_CJK_FIRST && ch <= CHAR_CJK_LAST && (CharCjkClass(ch) & 0x10) ? CLS_SCRIPT : CLS_OTHER;
        case NAME_MODE_JPN:
            if (ch == MIDDLE_DOT)
                return CLS_MIDDOT;
            if (ch == PROLONGED_MARK)
                return CLS_PROLONG;
            if ((ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= 0x30FA))
                return CLS_SCRIPT;
            return ch >= CHAR_CJK_FIRST && ch <= CHAR_CJK_LAST && (CharCjkClass(ch) & 0x04) ? CLS_SCRIPT : CLS_OTHER;
        case NAME_MODE_KOREAN:
            return ch >= 0xAC00 && ch <= 0xD7A3 ? CLS_SCRIPT : CLS_OTHER;
        default:
            return CLS_OTHER;
    }
}

bool IsLetterOrScript(Class c) {
    return c == CLS_UPPER || c == CLS_LOWER || c == CLS_SCRIPT;
}

// The failure bits one character earns where it stands (0: it may stay).
uint32_t Judge(Class c, Class prev, uint32_t mode, uint32_t rules, uint32_t extra) {
    const bool afterBreak = prev == CLS_START || prev == CLS_SPACE;
    const bool capitalAnywhere = (extra & EXTRA_CAPITAL_ANYWHERE) != 0;
    switch (mode) {
        case NAME_MODE_CHS:
        case NAME_MODE_CHT:
            switch (c) {
                case CLS_SCRIPT: return 0;
                case CLS_UPPER: return prev == CLS_START || capitalAnywhere ? 0 : NAME_FAIL_INVALID;
                case CLS_LOWER: return IsLetterOrScript(prev) ? 0 : NAME_FAIL_INVALID;
                case CLS_DIGIT: return NAME_FAIL_DIGIT;
                case CLS_SPACE: return NAME_FAIL_SPACE;
                default: return NAME_FAIL_INVALID;
            }
        case NAME_MODE_JPN:
            switch (c) {
                case CLS_SCRIPT: return 0;
                case CLS_MIDDOT: return IsLetterOrScript(prev) ? 0 : NAME_FAIL_INVALID;
                // Only a script character may come before, so a second prolonged mark in a row
                // fails: the first one left prev at CLS_PROLONG.
                case CLS_PROLONG: return prev == CLS_SCRIPT ? 0 : NAME_FAIL_INVALID;
                case CLS_LOWER: return IsLetterOrScript(prev) ? 0 : NAME_FAIL_INVALID;
                case CLS_UPPER:
                    return afterBreak || (capitalAnywhere && prev != CLS_MIDDOT && prev != CLS_PROLONG)
                               ? 0
                               : NAME_FAIL_INVALID;
                case CLS_DIGIT: return NAME_FAIL_DIGIT;
                case CLS_SPACE: return NAME_FAIL_SPACE;
                default: return NAME_FAIL_INVALID;
            }
        case NAME_MODE_KOREAN:
            switch (c) {
                case CLS_SCRIPT: return 0;
                case CLS_DIGIT: return rules & NAME_RULE_FLAG_NO_DIGITS ? NAME_FAIL_DIGIT : 0;
                case CLS_SPACE:
                    if (rules & NAME_RULE_FLAG_NO_SPACES)
                        return NAME_FAIL_SPACE;
                    return afterBreak ? NAME_FAIL_INVALID : 0;
                case CLS_UPPER: return afterBreak || capitalAnywhere ? 0 : NAME_FAIL_INVALID;
                case CLS_LOWER: return afterBreak ? NAME_FAIL_INVALID : 0;
                default: return NAME_FAIL_INVALID;
            }
        default:  // English, and the fallback of any other mode
            switch (c) {
                case CLS_SPACE:
                    if (rules & NAME_RULE_FLAG_NO_SPACES)
                        return NAME_FAIL_SPACE;
                    // The first of two spaces stays and the second is marked. A trailing space
                    // passes here, as the next character is not known yet, and is caught in
                    // Validate.
                    return afterBreak ? NAME_FAIL_INVALID : 0;
                case CLS_UPPER: return afterBreak || capitalAnywhere ? 0 : NAME_FAIL_INVALID;
                // Only the first letter of a word fails for being small: "mary Sue" shows as "#ary
                // Sue".
                case CLS_LOWER: return afterBreak ? NAME_FAIL_INVALID : 0;
                case CLS_DIGIT: return NAME_FAIL_DIGIT;
                default: return NAME_FAIL_INVALID;
            }
    }
}

// Whether the mode's own script counts twice toward the length.
bool ScriptCountsDouble(uint32_t mode, uint32_t extra) {
    return (mode == NAME_MODE_CHS || mode == NAME_MODE_CHT || mode == NAME_MODE_JPN) && !(extra & EXTRA_SINGLE_COUNT);
}

// Asserts that the caller's rules carry the bits forced for the mode. In Korean mode any one of
// three bits is enough; the others need their whole set.
void CheckRuleSet(uint32_t mode, uint32_t rules) {
    switch (mode) {
        case NAME_MODE_CHS:
            ASSERT((rules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE);
            break;
        case NAME_MODE_CHT:
            ASSERT((rules & NAME_RULE_FLAGS_CHT_FORCE) == NAME_RULE_FLAGS_CHT_FORCE);
            break;
        case NAME_MODE_JPN:
            ASSERT((rules & NAME_RULE_FLAGS_JPN_FORCE) == NAME_RULE_FLAGS_JPN_FORCE);
            break;
        case NAME_MODE_KOREAN:
            ASSERT(rules & (NAME_RULE_FLAG_MAXIMUM_CHARS | NAME_RULE_FLAG_MINIMUM_CHARS | NAME_RULE_FLAG_NO_FOREIGN_CHARS));
            break;
        default:
            ASSERT((rules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE);
            break;
    }
}

// The common frame of the validators.
void Validate(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t mode, uint32_t minChars,
              uint32_t maxValidChars, uint32_t rules, uint32_t extra, uint32_t* failedRuleFlags,
              int32_t* vacantEnglishCount) {
    // dst and src must be separate buffers: the end check and the cut read src again after dst has
    // been marked.
    ASSERTMSG(dst, "dst");
    ASSERTMSG(src, "src");
    ASSERTMSG(maxDstChars, "cchMaxDst");
    ASSERTMSG(failedRuleFlags, "failedRuleFlags");
    ASSERTMSG(vacantEnglishCount, "vacantEnglishCount");
    ASSERTMSG(mode < NAME_MODES, "(unsigned)nameMode < NAME_MODES");
    ASSERT(1 < maxDstChars);
    ASSERT(1 < maxValidChars);
    CheckRuleSet(mode, rules);

    const bool doubles = ScriptCountsDouble(mode, extra);
    uint32_t failed = 0;
    int32_t vacant = (int32_t)maxValidChars;
    uint32_t length = 0;
    bool hasScript = false;
    bool hasSpace = false;
    Class prev = extra & EXTRA_CAPITAL_ANYWHERE ? CLS_LOWER : CLS_START;
    uint32_t count = 0;
    for (; count < maxDstChars && src[count]; ++count) {
        const char16_t ch = src[count];
        const Class c = Classify(ch, mode);
        const uint32_t bad = Judge(c, prev, mode, rules, extra);
        dst[count] = bad ? u'#' : ch;
        failed |= bad;
        const bool script = c == CLS_SCRIPT || c == CLS_MIDDOT || c == CLS_PROLONG;
        hasScript |= script;
        hasSpace |= c == CLS_SPACE;
        // vacant ends as the maximum less the weighted length and goes below 0 when that is
        // exceeded: five ideographs in a Simplified Chinese name weigh 10 and leave 6 of 16.
        const uint32_t weight = script && doubles ? 2 : 1;
        length += weight;
        vacant -= (int32_t)weight;
        // Set even when the character was refused, so one offender does not condemn its neighbour:
        // "A1b" in English mode becomes "A#b".
        prev = c;
    }
    // The loop filled dst without reaching the end of src, so the copy has no terminator yet.
    // Overflow always sets NAME_FAIL_TOO_LONG below, and the cut then ends the copy at dst[last].
    const bool overflow = count == maxDstChars;
    if (!overflow)
        dst[count] = 0;

    if ((rules & NAME_RULE_FLAG_MINIMUM_CHARS) && length < minChars)
        failed |= NAME_FAIL_TOO_SHORT;
    if ((rules & NAME_RULE_FLAG_MAXIMUM_CHARS) && length > maxValidChars)
        failed |= NAME_FAIL_TOO_LONG;
    if ((rules & NAME_RULE_FLAG_SCRIPT_CHAR) && !hasScript)
        failed |= NAME_FAIL_NO_SCRIPT;
    const bool english = mode == NAME_MODE_ENGLISH;
    // An empty name fails whatever the rules say, while the length and script tests above depend
    // on rule bits.
    if (count == 0)
        failed |= english ? NAME_FAIL_ONE_WORD : NAME_FAIL_NO_SCRIPT;
    const uint32_t last = count < maxDstChars ? count : maxDstChars - 1;  // units that stay
    if (!overflow && last > 0) {
        // Judge knows only what came before, so a space or middle dot that ends the name has to be
        // caught here. Overflowing text is skipped, as its real end was not read.
        const char16_t end = src[last - 1];
        if ((english || mode == NAME_MODE_KOREAN) && !(rules & NAME_RULE_FLAG_NO_SPACES) && end == u' ') {
            dst[last - 1] = u'#';
            failed |= NAME_FAIL_INVALID;
        }
        if (mode == NAME_MODE_JPN && end == MIDDLE_DOT) {
            dst[last - 1] = u'#';
            failed |= NAME_FAIL_INVALID;
        }
    }
    if (english && count > 0 && !(rules & NAME_RULE_FLAG_NO_SPACES) && !hasSpace && !(extra & EXTRA_SINGLE_WORD))
        failed |= NAME_FAIL_ONE_WORD;
    if (overflow)
        failed |= NAME_FAIL_TOO_LONG;

    if (failed & NAME_FAIL_TOO_LONG) {
        // Cut: what lies past the maximum shows as '#', and the copy ends where it fits.
        uint32_t used = 0;
        for (uint32_t i = 0; i < last; ++i) {
            // Classes are taken from src, as dst may hold '#' by now: a misplaced middle dot
            // weighs 2, its '#' would weigh 1. With a maximum of 16, one letter and eight
            // ideographs use 17, so the eighth ideograph is marked.
            const Class c = Classify(src[i], mode);
            const bool script = c == CLS_SCRIPT || c == CLS_MIDDOT || c == CLS_PROLONG;
            used += script && doubles ? 2 : 1;
            if (used > maxValidChars)
                dst[i] = u'#';
        }
        dst[last] = 0;
    }
    *failedRuleFlags = failed;
    *vacantEnglishCount = vacant;
}

void CheckLimitOutputs(uint32_t* cchMin, uint32_t* cchMax) {
    ASSERTMSG(cchMin, "cchMin");
    ASSERTMSG(cchMax, "cchMax");
}

bool IsBlank(char16_t ch) {
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

}  // namespace IGmName

// An unknown mode gives no rules, and the limit functions below give it limits of 0; the
// validators assert the mode instead.
uint32_t GmNameGetModeRules(uint32_t mode) {
    return mode < NAME_MODES ? IGmName::s_modes[mode].rules : 0;
}

// Returns a row of a constant table, not to be freed, of which only the first *count entries are
// meant. Groups from 7 up use group 0.
const uint32_t* GmNameGetModes(uint32_t languageGroup, uint32_t* count) {
    ASSERTMSG(count, "nameModeCount");
    const uint32_t group = languageGroup < 7 ? languageGroup : 0;
    *count = IGmName::s_groupModeCount[group];
    return IGmName::s_groupModes[group];
}

const uint32_t* GmNameGetTagModes(uint32_t languageGroup, uint32_t* count) {
    ASSERTMSG(count, "nameModeCount");
    const uint32_t group = languageGroup < 7 ? languageGroup : 0;
    *count = 1;
    return IGmName::s_groupModes[group];
}

void GmNameGetLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax) {
    IGmName::CheckLimitOutputs(cchMin, cchMax);
    *cchMin = mode < NAME_MODES ? IGmName::s_modes[mode].nameMin : 0;
    *cchMax = mode < NAME_MODES ? IGmName::s_modes[mode].nameMax : 0;
}

void GmNameGetGuildLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax) {
    IGmName::CheckLimitOutputs(cchMin, cchMax);
    *cchMin = mode < NAME_MODES ? IGmName::s_modes[mode].guildMin : 0;
    *cchMax = mode < NAME_MODES ? IGmName::s_modes[mode].guildMax : 0;
}

void GmNameGetTagLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax) {
    IGmName::CheckLimitOutputs(cchMin, cchMax);
    *cchMin = mode < NAME_MODES ? IGmName::TAG_MIN : 0;
    *cchMax = mode < NAME_MODES ? IGmName::TAG_MAX : 0;
}

void GmNameValidate(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t mode,
                    uint32_t* failedRuleFlags, int32_t* vacantEnglishCount) {
    // The mode indexes s_modes on the next line, before Validate makes the same check.
    ASSERTMSG(mode < NAME_MODES, "(unsigned)nameMode < NAME_MODES");
    const IGmName::ModeRow& row = IGmName::s_modes[mode];
    IGmName::Validate(dst, src, maxDstChars, mode, row.nameMin, row.nameMax, row.rules, 0, failedRuleFlags,
             vacantEnglishCount);
}

void GmNameValidateGuild(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t mode,
                         uint32_t* failedRuleFlags, int32_t* vacantEnglishCount) {
    ASSERTMSG(mode < NAME_MODES, "(unsigned)nameMode < NAME_MODES");
    const IGmName::ModeRow& row = IGmName::s_modes[mode];
    IGmName::Validate(dst, src, maxDstChars, mode, row.guildMin, row.guildMax, row.rules, 0, failedRuleFlags,
             vacantEnglishCount);
}

void GmNameValidateTag(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t mode,
                       uint32_t* failedRuleFlags, int32_t* vacantEnglishCount) {
    ASSERTMSG(mode < NAME_MODES, "(unsigned)nameMode < NAME_MODES");
    IGmName::Validate(dst, src, maxDstChars, mode, IGmName::TAG_MIN, IGmName::TAG_MAX, IGmName::TAG_RULES, IGmName::TAG_EXTRA, failedRuleFlags,
             vacantEnglishCount);
}

// Works in place: "  jOHN   smith " becomes "John Smith". Every non-blank character counts toward
// letters, digits and marks too, and fewer than two give GM_NAME_INCOMPLETE.
uint32_t GmNameCanonicalize(char16_t* name) {
    ASSERTMSG(name, "name");
    uint32_t out = 0;
    uint32_t letters = 0;
    bool wordStart = true;
    bool pendingSpace = false;
    for (const char16_t* in = name; *in; ++in) {
        if (IGmName::IsBlank(*in)) {
            // The space is held back until another character follows, which drops trailing blanks,
            // and out > 0 drops leading ones. It replaces at least one blank already read, so
            // writing stays behind reading.
            pendingSpace = out > 0;
            wordStart = true;
            continue;
        }
        if (pendingSpace) {
            name[out++] = u' ';
            pendingSpace = false;
        }
        // Writing never overtakes reading: each kept character was read first.
        name[out++] = wordStart ? CharToUpperAscii(*in) : CharToLowerAscii(*in);
        wordStart = false;
        ++letters;
    }
    name[out] = 0;
    return letters < 2 ? GM_NAME_INCOMPLETE : GM_NAME_OK;
}

bool ValidateEmailChar(char16_t ch, uint32_t flags) {
    if (ch == u'+' || ch == u'-' || ch == u'.' || ch == u'@' || ch == u'_')
        return true;
    if ((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z'))
        return true;
    return (flags & GM_EMAIL_FLAG_SEPARATORS) && (ch == u';' || ch == u'\\');
}

namespace IGmName {

// Matches the copy against "*@*.*" ("*@*" with GM_EMAIL_FLAG_NO_DOT), each '*' one or
// more allowed characters; marks offenders in place.
uint32_t GmNameCheckEmail(char16_t* text, uint32_t flags) {
    bool invalid = false;
    bool incomplete = false;
    bool sawAt = false;
    bool dotAfterAt = false;
    uint32_t partChars = 0;  // since the start or the last '@' or '.'
    char16_t prev = 0;
    uint32_t i = 0;
    for (; text[i]; ++i) {
        char16_t ch = text[i];
        if (!ValidateEmailChar(ch, flags)) {
            text[i] = u'#';
            invalid = true;
            prev = ch;
            continue;
        }
        // A backslash plays the part of '@' in the checks only; the text keeps it, as just the
        // local ch changes.
        if (ch == u'\\')
            ch = u'@';
        const bool afterMark = prev == u'.' || prev == u'@';
        if (ch == u'@' || ch == u'.') {
            // A second '@' or two marks in a row are offenders. A mark that opens the text only
            // makes it incomplete, as prev is still 0.
            if ((ch == u'@' && sawAt) || afterMark) {
                text[i] = u'#';
                invalid = true;
            } else if (partChars == 0) {
                incomplete = true;
            }
            if (ch == u'@')
                sawAt = true;
            else if (sawAt)
                dotAfterAt = true;
            partChars = 0;
        } else if (ch == u'+' && sawAt) {
            text[i] = u'#';
            invalid = true;
        } else {
            ++partChars;
        }
        prev = ch;
    }
    // The last character must be a small letter or a digit, so "a@b." shows as "a@b#" and is
    // invalid rather than incomplete.
    if (i > 0) {
        const char16_t end = text[i - 1];
        if (!((end >= u'0' && end <= u'9') || (end >= u'a' && end <= u'z'))) {
            text[i - 1] = u'#';
            invalid = true;
        }
    }
    if (!sawAt || partChars == 0 || (!dotAfterAt && !(flags & GM_EMAIL_FLAG_NO_DOT)))
        incomplete = true;
    if (invalid)
        return GM_NAME_INVALID_CHAR;
    return incomplete ? GM_NAME_INCOMPLETE : GM_NAME_OK;
}

}  // namespace IGmName

uint32_t GmNameValidateEmail(char16_t* dst, const char16_t* src, uint32_t cchMaxDst, uint32_t flags) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(src, "src");
    ASSERTMSG(cchMaxDst, "cchMaxDst");
    uint32_t count = 0;
    while (count < cchMaxDst && src[count]) {
        dst[count] = src[count];
        ++count;
    }
    // A text of exactly cchMaxDst units is too long as well. The cut copy is still checked so that
    // its offenders are marked, but the length decides the result.
    if (count == cchMaxDst) {
        dst[cchMaxDst - 1] = 0;
        IGmName::GmNameCheckEmail(dst, flags);
        return GM_NAME_TOO_LONG;
    }
    dst[count] = 0;
    return IGmName::GmNameCheckEmail(dst, flags);
}
