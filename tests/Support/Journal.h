// A test's journal: short lines, formatted like printf, that its fakes write in the order
// things happened, so one comparison checks both what happened and in which order.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

template <class... Args>
void JournalLine(std::vector<std::string>* journal, const char* format, Args... args) {
    char line[600];
    std::snprintf(line, sizeof(line), format, args...);
    journal->push_back(line);
}

// A UTF-16 text for a journal line, '?' for what is not ASCII.
inline std::string JournalAscii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return out;
}
