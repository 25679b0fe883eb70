// A test's journal: short lines, formatted like printf, that its fakes write in the order
// things happened, so one comparison checks both what happened and in which order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

template <class... Args>
void JournalLine(std::vector<std::string>* journal, const char* format, Args... args) {
    char line[600];
    std::snprintf(line, sizeof(line), format, args...);
    journal->push_back(line);
}

// Adds " <value>" to a journal line. Two appends, not `" " + std::to_string(value)`:
// gcc 12 at -O3 takes that join for an overlapping copy (-Wrestrict, a false positive).
template <class T>
void JournalWord(std::string* line, T value) {
    *line += ' ';
    *line += std::to_string(value);
}

// A record as a journal line: the head, then each whole 32-bit word of the record.
inline std::string JournalRecord(const char* head, uint32_t bytes, const void* record) {
    std::string line = head;
    for (uint32_t at = 0; at + 4 <= bytes; at += 4) {
        uint32_t word;
        std::memcpy(&word, static_cast<const uint8_t*>(record) + at, 4);
        JournalWord(&line, word);
    }
    return line;
}

// A UTF-16 text for a journal line, '?' for what is not ASCII.
inline std::string JournalAscii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return out;
}
