/*
 * Writes a text as exactly the requested number of words through JournalWord; longer text is cut
 * off, shorter text ends in zeros.
 */
#include "UiTestWords.h"

#include "Support/Journal.h"

std::string UiTestTextWords(const std::u16string& text, uint32_t words) {
    std::string out;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t lo = 2 * i < text.size() ? text[2 * i] : 0;
        const uint32_t hi = 2 * i + 1 < text.size() ? text[2 * i + 1] : 0;
        JournalWord(&out, lo | hi << 16);
    }
    return out;
}
