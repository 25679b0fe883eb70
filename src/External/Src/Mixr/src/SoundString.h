// The engine's byte-string routines. Their exact behaviour is part of what callers rely
// on: comparisons return the difference of the first differing bytes read as signed
// 8-bit values, case folding is ASCII only, and the copy limits are the ones noted.
#pragma once

#include <cstdint>

uint32_t SoundStrLen(const char* text);
// Copies including the terminator.
char* SoundStrCopy(char* dst, const char* src);
// Copies until the terminator is copied or n bytes are; after n bytes without one the
// destination is not terminated.
char* SoundStrCopyN(char* dst, const char* src, uint32_t n);
// Appends the source including its terminator.
char* SoundStrCat(char* dst, const char* src);
// n = 0 does nothing; otherwise appends at most n bytes and always terminates.
char* SoundStrCatN(char* dst, const char* src, uint32_t n);
// 'A'..'Z' become 'a'..'z'; every other value is unchanged.
int32_t SoundCharToLower(int32_t ch);
// Bytewise until a difference or the end of a.
int32_t SoundStrCmp(const char* a, const char* b);
// As SoundStrCmp for at most n bytes; the first byte is compared even when n is 0.
int32_t SoundStrCmpN(const char* a, const char* b, uint32_t n);
int32_t SoundStrCaseCmp(const char* a, const char* b);
int32_t SoundStrCaseCmpN(const char* a, const char* b, uint32_t n);
// The first occurrence of pattern; an empty pattern gives text, none gives null.
const char* SoundStrStr(const char* text, const char* pattern);
// Difference of the first differing bytes (signed), 0 when equal or n <= 0.
int32_t SoundMemCmp(const void* a, const void* b, int32_t n);
// Copies n bytes, correctly when the ranges overlap.
void* SoundMemMove(void* dst, const void* src, int32_t n);
// A pool copy of text; null when the pool fails.
char* SoundStrDup(const char* text, const char* file, int line);
// Past any leading tabs, line feeds and spaces (not carriage returns).
const char* SoundSkipSpace(const char* text);

// 16-bit character texts (wide file names).
uint32_t SoundWideStrLen(const char16_t* text);
// At most n characters, stopping after the terminator; returns dst.
char16_t* SoundWideStrCopyN(char16_t* dst, const char16_t* src, uint32_t n);
// 'A'..'Z' lowered; every other value unchanged.
char16_t SoundWideToLower(char16_t c);
// Lower-cased pairs, at least one and at most n; the last pair's difference (a - b).
int32_t SoundWideStrCmpNoCase(const char16_t* a, const char16_t* b, uint32_t n);

#define SOUND_STRDUP(text) SoundStrDup((text), __FILE__, __LINE__)
