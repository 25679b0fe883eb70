// Sequence codes and sequence choice for every agent view: the code of a base id with a
// variant letter, up to two replacement ids per base id (the fallback table), the aliases
// handed once to the models, and the choice among the several sequences of one code.
// Policies: interactive thread only. The fallback table is fixed data, looked up through an
// open-addressed hash built on first use. Sequence index -1 stands for "none" everywhere.
#pragma once

#include <cstdint>

struct HandleRec;
using HModel = HandleRec*;

// Replacement ids a base id may have.
inline constexpr uint32_t SEQ_FALLBACKS = 2;
inline constexpr uint32_t SEQ_NONE = 0xFFFFFFFF;

// A lower-case letter's place among the 23 variant letters (j/k, q/v and x/z share one).
constexpr uint32_t SeqLetterIndex(char c) {
    return uint32_t(c - 'a') - (c >= 'k') - (c >= 'v') - 4 * (c == 'v') - (c >= 'z') - (c == 'z');
}
// The sequence code of a base id played with a variant letter.
constexpr uint32_t SeqCode(uint32_t base, char letter) {
    return base * 23u + SeqLetterIndex(letter) + 0xE0000000u;
}
static_assert(SeqLetterIndex('i') == 8 && SeqLetterIndex('j') == 9 && SeqLetterIndex('k') == 9 &&
              SeqLetterIndex('v') == 15 && SeqLetterIndex('q') == 15 && SeqLetterIndex('y') == 22 &&
              SeqLetterIndex('z') == 21);

// Attempt 0 answers id; 1 and 2 its first and second fallback, SEQ_NONE when it has none.
uint32_t SeqFallback(uint32_t id, uint32_t attempt);
// Hands the models every alias {code of base and letter, target} of the fallback table, once.
void AvSeqRegisterFallbacks();
// A sequence index of the model with the code: the only one, variant n (1-based, wrapping),
// or with variant 0 a random one; -1 when the model has none.
int32_t AvSeqFind(HModel model, uint32_t code, uint32_t variant);
// Seconds; 1.0 for index -1.
float AvSeqGetDuration(HModel model, int32_t index);
// Seconds of the sequence's first event with the id; +infinity when none or for index -1.
float AvSeqGetEventTime(HModel model, int32_t index, uint32_t eventId);
// Logs at the severity, formatted into 256 characters.
void AvLogf(uint32_t severity, const char* format, ...);
// As AvLogf, the text following a coded name (text 1864 with the name and the formatted
// text); logged once the name has decoded.
void AvLogNamed(uint32_t severity, const char16_t* codedName, const char* format, ...);
// Writes the latest error lines of these two (at most 256) to a file of that name in the log
// folder, replacing it; false (logged) when it cannot be written.
bool AvWriteErrorLog(const char16_t* fileName);
