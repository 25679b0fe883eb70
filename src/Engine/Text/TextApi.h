// Coded text strings and their decoding into display text.
// All game text travels as coded strings: zero-terminated 16-bit words that name strings
// of the string files by id and carry the values to put into them. The encoders build
// them printf-like into scratch buffers of the calling thread; TextDecode turns one into
// display text in the current language, asynchronously, once its string files are loaded.
// Policies:
// - Everything is per thread (the thread's property context, slot PROP_ID_TEXT); a pointer
//   an encoder returns is valid until that thread's next TextRecycleBuffers.
// - Coded strings built here are checked strictly (a malformed one is a programming error).
//   Coded strings from outside (servers, files) are checked without stopping: an invalid one
//   encodes as id 0 or decodes to empty text, with the "Invalid string:" dump in the log.
// - Parameter lists are (type, value) pairs ended by a type of 0: an unsigned 32-bit number
//   for numeric types, a zero-terminated wide string for literal types, a coded string for
//   nested types.
#pragma once

#include "Base/Rtl/Array.h"
#include "Lang/LangApi.h"

#include <cstdarg>
#include <cstdint>

// Word classes of a coded string.
inline constexpr char16_t TERM_FINAL = 0;          // ends the whole coded string
inline constexpr char16_t TERM_INTERMEDIATE = 1;   // ends a literal run or a nested coded string
inline constexpr char16_t CONCAT_CODED = 2;        // another string segment follows
inline constexpr char16_t CONCAT_LITERAL = 3;      // a literal run follows, ended by TERM_INTERMEDIATE
inline constexpr char16_t STRING_CHAR_FIRST = 10;  // lowest character of a literal run
inline constexpr uint32_t WORD_VALUE_BASE = 0x100;  // a value digit d is the word d + WORD_VALUE_BASE
inline constexpr uint32_t WORD_BIT_MORE = 0x8000;   // set on every digit but the last

// Values are written in base 0x7F00.
inline constexpr uint32_t TEXT_DIGIT_BASE = 0x7F00;

// Parameter types (the parameter word is WORD_VALUE_BASE + type).
inline constexpr uint32_t TEXT_PARAM_END = 0;
inline constexpr uint32_t TEXT_PARAM_NUM1 = 1;  // numeric, placeholder slots 1..6
inline constexpr uint32_t TEXT_PARAM_NUM2 = 2;
inline constexpr uint32_t TEXT_PARAM_NUM3 = 3;
inline constexpr uint32_t TEXT_PARAM_NUM4 = 4;
inline constexpr uint32_t TEXT_PARAM_NUM5 = 5;
inline constexpr uint32_t TEXT_PARAM_NUM6 = 6;
inline constexpr uint32_t TEXT_PARAM_LIT1 = 7;  // literal wide text, slots 7..9
inline constexpr uint32_t TEXT_PARAM_LIT2 = 8;
inline constexpr uint32_t TEXT_PARAM_LIT3 = 9;
inline constexpr uint32_t TEXT_PARAM_CODED1 = 10;  // nested coded string, slots 7..9
inline constexpr uint32_t TEXT_PARAM_CODED2 = 11;
inline constexpr uint32_t TEXT_PARAM_CODED3 = 12;
inline constexpr uint32_t TEXT_PARAM_REF1 = 13;  // numeric reference (agent, player) for TextResolveParams
inline constexpr uint32_t TEXT_PARAM_REF2 = 14;
inline constexpr uint32_t TEXT_PARAM_REF3 = 15;
inline constexpr uint32_t TEXT_PARAM_TYPES = 16;

// Number of strings of the string files; an id equal to it means "no text".
inline constexpr uint32_t TEXT_STR_COUNT = 100298;
inline constexpr uint32_t TEXT_ID_NONE = 100298;

// Word array a caller owns (the functions ending in Into write into one).
using CTextWords = TArray<char16_t>;

// ---- Encoding ------------------------------------------------------------------

// TextEncode without parameters.
const char16_t* TextEncodeId(uint32_t id);
// A fresh scratch buffer holding the coded string of id with its parameters.
const char16_t* TextEncode(uint32_t id, ...);
const char16_t* TextEncodeV(uint32_t id, va_list args);
// Empties buffer and encodes into it; returns its words.
const char16_t* TextEncodeInto(CTextWords* buffer, uint32_t id, ...);
const char16_t* TextEncodeIdInto(CTextWords* buffer, uint32_t id);
// The first segment's id (and key) of codedString with new parameters; the rest is dropped.
const char16_t* TextEncodeCoded(const char16_t* codedString, ...);
// Appends a segment to the coded string in buffer (an empty buffer receives it).
const char16_t* TextAppendInto(CTextWords* buffer, uint32_t id, ...);
const char16_t* TextAppendIdInto(CTextWords* buffer, uint32_t id);
// Appends a whole coded string to buffer.
const char16_t* TextAppendCodedInto(CTextWords* buffer, const char16_t* codedString);
// A copy of existing with a new segment appended (scratch buffer).
const char16_t* TextConcat(const char16_t* existing, uint32_t id, ...);
const char16_t* TextConcatId(const char16_t* existing, uint32_t id);
// A copy of existing with codedString appended (scratch buffer).
const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* codedString);

// Returns a coded string for a reference value, or null for none (shown as empty text).
using TextResolveFunc = const char16_t* (*)(uint32_t value);
// A copy in which every parameter of a type in [first, last] is replaced by callback's
// string (a nested parameter of type t - first + 10, or an empty literal of t - first + 7).
const char16_t* TextResolveParams(const char16_t* codedString, uint32_t first, uint32_t last,
                                  TextResolveFunc callback);

// True when codedString starts with a string id and is a valid coded string.
bool TextValidateCoded(const char16_t* codedString);
// Words up to and including the TERM_FINAL (StrLen + 1).
uint32_t TextCodedWords(const char16_t* codedString);

// A scratch buffer of the calling thread (empty), valid until the next recycle.
CTextWords* TextGetScratchBuffer();
// Returns every buffer handed out since the last call; keeps at most 16 free.
void TextRecycleBuffers();
// The string count and the bit array of ids that may not be encoded by id.
void TextSetEncryptedMask(uint32_t count, const uint32_t* bits);

// ---- Decoding ------------------------------------------------------------------

// Receives the display text (valid only during the call).
using TextResultFunc = void (*)(void* param, const char16_t* text);
// Called with the file id of a string file that must be downloaded.
using TextDownloadFunc = void (*)(uint32_t fileId);

// Languages the cache keeps string files for.
inline constexpr uint32_t TEXT_LANGUAGES = LANGUAGES;

// Sets the download function and the number of strings per file (1024).
void TextInitCache(TextDownloadFunc downloadFunc, uint32_t stringsPerFile);
// The string files of a language (coded file-id paths): file i holds strings
// i * stringsPerFile onwards.
void TextSetLanguageFiles(uint32_t language, uint32_t fileCount, const char16_t* const* fileIdPaths);
// Language (0..17) and player sex (0 male, 1 female) of decodes started afterwards.
void TextSetLanguage(uint32_t language);
uint32_t TextGetLanguage();
void TextSetSex(uint32_t sex);

// Starts a decode; resultFunc(param, text) is called once, inside this call when every
// string is cached, else from a later TextUpdate.
void TextDecode(const char16_t* codedString, TextResultFunc resultFunc, void* param);
// Cancels every running decode of the pair; their result functions are not called.
void TextDecodeCancel(TextResultFunc resultFunc, void* param);
// Advances the cache clock, frees idle strings, polls pending files, serves ready strings.
void TextUpdate(uint32_t elapsedMs);
