// Coded texts as readable strings for tests: a segment reads "[id|p|p]", with
// numbers in decimal, nested coded texts in place and literal texts in quotes (or plain); the
// segments of a concatenation follow each other.
#pragma once

#include <string>

std::string CodedText(const char16_t* coded, bool quoteLiterals = true);
inline std::string CodedText(const std::u16string& coded) {
    return CodedText(coded.c_str());
}
