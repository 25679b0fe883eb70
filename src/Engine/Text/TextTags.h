// Spellings of the placeholders and fix-up tags that string texts use.
// A placeholder is '%', a name, '%' and names a parameter slot; a tag is a name in square
// brackets and names a grammar rule of the fix-ups. Both are found by the StrHashI of their
// names, so these spellings and the hashes computed from them are one fixed vocabulary of
// our string files. "[sep]", "[sing]" and "[plur]" are written by the number formatter.
//
// Tags (the table itself is in TextFixup.cpp):
// - markers, at the start of a word: [male] [female] (the player), [m] [f] [n] [mpl] [fpl]
//   [npl] (gender and number of the noun), [pl] plural, [def] definite, [noart] no
//   article, [nosep] no digit grouping;
// - escapes and boundaries: [lb] '[', [rb] ']', [nil] nothing, [|] ends the searches;
// - alternatives, after a word: [fa"form"] for a female player, ["form"] and [pla"form"]
//   after a plural count;
// - English [a] [the] [s]; French [un] [le] [s] [x] [al]; German [ein] [einen] [einem]
//   [eines] [der] [den] [dem] [des] [e] [en] [er] [n] [s]; Italian [un] [il] [e] [ia] [i]
//   [hi] [drop]; Spanish [un] [el] [s] [es]; Korean particles [gwa] [eun] [eul] [ga] [ro].
#pragma once

#include "Base/Rtl/Str.h"

#include <cstdint>

// Characters of a placeholder that are hashed: its name and the closing '%'.
inline constexpr uint32_t TEXT_PLACEHOLDER_HASH_CHARS = 5;

// Placeholder names with their closing '%', slots 1..9 ("%arg1%" .. "%arg9%").
inline constexpr const char16_t* TEXT_PLACEHOLDERS[9] = {
    u"arg1%", u"arg2%", u"arg3%", u"arg4%", u"arg5%", u"arg6%", u"arg7%", u"arg8%", u"arg9%",
};

constexpr uint32_t TextTagHash(const char16_t* name) {
    uint32_t n = 0;
    while (name[n])
        ++n;
    return StrHashIConst(name, n);
}

constexpr uint32_t TextPlaceholderHash(uint32_t slot) {
    return StrHashIConst(TEXT_PLACEHOLDERS[slot - 1], TEXT_PLACEHOLDER_HASH_CHARS);
}

// Tags written by the number formatter, and the plural alternative of the empty name.
inline constexpr uint32_t TEXT_TAG_SEP_HASH = TextTagHash(u"sep");
inline constexpr uint32_t TEXT_TAG_PLUR_HASH = TextTagHash(u"plur");
inline constexpr uint32_t TEXT_TAG_SING_HASH = TextTagHash(u"sing");
inline constexpr uint32_t TEXT_TAG_QUOTE_HASH = TextTagHash(u"\"");
static_assert(TEXT_TAG_SEP_HASH == 0x782D2CF2);
static_assert(TEXT_TAG_PLUR_HASH == 0x48D633B8);
static_assert(TEXT_TAG_SING_HASH == 0x9F439ECD);
static_assert(TEXT_TAG_QUOTE_HASH == 0xE87B47C7);
