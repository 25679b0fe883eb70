// Names of input keys as coded text, and the default key bindings. Keys that give a
// printable character in the user's layout are named by it; the others by their text,
// with a number for the numbered keys (F1..F12, numeric pad, extra mouse buttons, the
// eight-key groups of the extended codes).
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsInput.h"

#include <iterator>

namespace {

constexpr uint32_t KEY_CHAR_TEXT = 8;

// Groups of eight keys, numbered by position and group.
constexpr uint32_t kGroups[] = {229, 237, 245, 262, 270, 278, 286};
// Numbered runs: first, last, and the key before number 1.
struct Range {
    uint32_t first, last, base;
};
constexpr Range kRanges[] = {{129, 132, 128}, {150, 157, 149}, {164, 171, 163}, {180, 181, 179}, {198, 201, 189}};
// Our own description texts: one per action, numbered actions sharing their run's first.
constexpr uint32_t KEY_DESCRIPTION_TEXT_FIRST = 98800;

const char16_t* ExtendedName(uint32_t key, uint32_t text) {
    for (uint32_t g = 0; g < std::size(kGroups); ++g)
        if (key >= kGroups[g] && key < kGroups[g] + 8)
            return TextEncode(text, TEXT_PARAM_NUM1, key - kGroups[g] + 1, TEXT_PARAM_NUM2, g + 1, TEXT_PARAM_END);
    for (const Range& r : kRanges)
        if (key >= r.first && key <= r.last)
            return TextEncode(text, TEXT_PARAM_NUM1, key - r.base, TEXT_PARAM_END);
    return TextEncodeId(text);
}

// The first action of the numbered run or group of eight the action belongs to (itself
// when none).
uint32_t RunFirst(uint32_t key) {
    for (uint32_t first : kGroups)
        if (key >= first && key < first + 8)
            return first;
    for (const Range& r : kRanges)
        if (key >= r.first && key <= r.last)
            return r.first;
    return key;
}

}  // namespace

const char16_t* ConstKeyGetName(uint32_t key) {
    if (key < CONST_KEY_BASIC) {
        if (key < 91 || key > 106) {
            char16_t ch = OsInputKeyToChar(key);
            if (ch > 32 && ch != 127) {
                char16_t literal[2] = {ch, 0};
                return TextEncode(KEY_CHAR_TEXT, TEXT_PARAM_LIT1, literal, TEXT_PARAM_END);
            }
        }
        uint32_t text = IConst::s_keyName[key];
        if (key >= 32 && key <= 43)
            return TextEncode(text, TEXT_PARAM_NUM1, key - 31, TEXT_PARAM_END);
        if (key >= 95 && key <= 104)
            return TextEncode(text, TEXT_PARAM_NUM1, key - 95, TEXT_PARAM_END);
        if (key >= 107 && key <= 111)
            return TextEncode(text, TEXT_PARAM_NUM1, key - 106, TEXT_PARAM_END);
        return TextEncodeId(text);
    }
    ASSERTMSG(key - CONST_KEY_FIRST < IConst::s_keyInfo.size(), "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
    return ExtendedName(key, IConst::s_keyInfo[key - CONST_KEY_FIRST].word[0]);
}

const char16_t* ConstKeyGetAltName(uint32_t key) {
    ASSERTMSG(key >= CONST_KEY_FIRST, "key >= CONST_KEY_FIRST");
    ASSERTMSG(key < CONST_KEY_TERM, "key < CONST_KEY_TERM");
    return ExtendedName(key, IConst::s_keyInfo[key - CONST_KEY_FIRST].word[1]);
}

const char16_t* ConstKeyGetDescription(uint32_t key) {
    ASSERTMSG(key >= CONST_KEY_FIRST, "key >= CONST_KEY_FIRST");
    ASSERTMSG(key < CONST_KEY_TERM, "key < CONST_KEY_TERM");
    return ExtendedName(key, KEY_DESCRIPTION_TEXT_FIRST + RunFirst(key) - CONST_KEY_FIRST);
}

const uint32_t* ConstKeyGetDefaultMap() {
    return IConst::s_keyDefaultMap.data();
}
