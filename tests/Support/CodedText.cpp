/*
 * Turns a coded text into a readable string in one forward walk. Walk, ReadValue and Literal share
 * one pointer, and each leaves it just past what it read, so a nested text can resume its outer
 * segment. The input must be properly terminated.
 */
#include "Support/CodedText.h"

#include "Engine/Text/TextApi.h"

namespace {

// Digits come highest first, and the word without WORD_BIT_MORE is the last: digits 2 and 5 give 2
// * TEXT_DIGIT_BASE + 5.
uint64_t ReadValue(const char16_t*& p) {
    uint64_t value = 0;
    while (*p & WORD_BIT_MORE)
        value = (value + (*p++ & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * TEXT_DIGIT_BASE;
    return value + *p++ - WORD_VALUE_BASE;
}

// A literal text, its escapes resolved, in quotes unless plain ones were asked for.
void Literal(const char16_t*& p, std::string& out, bool quote) {
    if (quote)
        out += '\'';
    for (; *p != TERM_INTERMEDIATE; ++p) {
        // The character after a backslash is copied as it is, even if it would otherwise end the
        // literal.
        if (*p == u'\\')
            ++p;
        out += static_cast<char>(*p < 0x80 ? *p : '?');
    }
    ++p;
    if (quote)
        out += '\'';
}

// One coded string up to the terminator that ends it.
void Walk(const char16_t*& p, std::string& out, bool quote) {
    for (;;) {
        const char16_t w = *p;
        if (w == TERM_FINAL || w == TERM_INTERMEDIATE) {
            ++p;
            return;
        }
        if (w == CONCAT_LITERAL) {
            ++p;
            Literal(p, out, quote);
            continue;
        }
        if (w == CONCAT_CODED)
            ++p;
        out += '[' + std::to_string(ReadValue(p));
        if (*p & WORD_BIT_MORE)
            ReadValue(p);  // the key
        // Terminators and concatenation marks are not above CONCAT_LITERAL, so they end the
        // parameters.
        while (*p > CONCAT_LITERAL) {
            const uint32_t type = *p++ - WORD_VALUE_BASE;
            out += '|';
            if (type >= TEXT_PARAM_CODED1 && type <= TEXT_PARAM_CODED3)
                Walk(p, out, quote);
            else if (type >= TEXT_PARAM_LIT1 && type <= TEXT_PARAM_LIT3)
                Literal(p, out, quote);
            else
                out += std::to_string(ReadValue(p));
        }
        out += ']';
    }
}

}  // namespace

std::string CodedText(const char16_t* coded, bool quoteLiterals) {
    std::string out;
    if (coded && *coded)
        Walk(coded, out, quoteLiterals);
    return out;
}
