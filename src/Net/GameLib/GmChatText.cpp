/*
 * Marks typed chat text for display in a single pass: each unit is looked up by script range,
 * tested against the language group's masks, then copied or replaced by '#', with the failures
 * collected along the way.
 */
#include "Net/GameLib/GmChatText.h"

#include "Base/Os/Assert.h"
#include "Base/Services/CharClass.h"

namespace {

struct GroupMasks {
    uint32_t ranges;  // bit i: range i of CharGetRangeIndex
    uint32_t cjk;     // bits tested against an ideograph's class byte
};
constexpr GroupMasks s_groups[8] = {
    {0x1E, 0},          {0x17C76, 0x3}, {0x1E, 0},          {0x16A76, 0x10},
    {0x1E9FE, 0xC},     {0x16856, 0xC0}, {0x16856, 0xC0},   {0xFFFFFFFF, 0xFFFFFFFF},
};
constexpr int RANGE_CJK = 11;

}  // namespace

uint32_t GmChatTextCheck(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t languageGroup,
                         bool unfiltered, uint32_t* failureFlags) {
    ASSERTMSG(dst, "dst");
    ASSERTMSG(maxDstChars, "maxDstChars");
    ASSERTMSG(src, "src");
    ASSERTMSG(failureFlags, "failureFlags");
    const GroupMasks masks = unfiltered ? s_groups[7] : s_groups[languageGroup < 8 ? languageGroup : 0];
    uint32_t failed = 0;
    // Chat text runs in one script at a time: keep the last lookup.
    char16_t cachedChar = 0;
    int cachedIndex = 0;
    uint32_t i = 0;
    for (; i < maxDstChars && src[i]; ++i) {
        const char16_t ch = src[i];
        if (ch != cachedChar) {
            cachedChar = ch;
            cachedIndex = CharGetRangeIndex(ch);
        }
        bool allowed;
        if (cachedIndex <= 0) {
            allowed = false;
            failed |= CHAT_TEXT_FAIL_INVALID;
        } else {
            // Range 11 is decided by the ideograph's class byte alone, so bit 11 of ranges has no
            // effect in any row.
            allowed = cachedIndex == RANGE_CJK ? (masks.cjk & CharCjkClass(ch)) != 0
                                               : (masks.ranges & (1u << cachedIndex)) != 0;
            if (!allowed)
                failed |= CHAT_TEXT_FAIL_SCRIPT;
        }
        dst[i] = allowed ? ch : u'#';
    }
    // A text of exactly maxDstChars units already counts as too long, because the terminator needs
    // the last slot: with maxDstChars 4, "abcd" becomes "abc".
    if (i == maxDstChars) {
        dst[maxDstChars - 1] = 0;
        failed |= CHAT_TEXT_FAIL_TOO_LONG;
    } else {
        dst[i] = 0;
    }
    *failureFlags = failed;
    return failed ? GM_CHAT_TEXT_MARKED : 0;
}
