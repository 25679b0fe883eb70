// Server records in the test game server's step syntax hold texts as words.
#pragma once

#include <cstdint>
#include <string>

// The words of a text area of a record: pairs of units, low unit first, zero-filled to
// `words` words.
std::string UiTestTextWords(const std::u16string& text, uint32_t words);
