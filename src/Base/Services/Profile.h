// Profiles: in-memory stores of sections, keys and indexed string values, filled
// from INI-like UTF-16 text (preferences, form files, sound settings, the chat
// filter, the disc description ...) and optionally saved back.
//
// Policies:
// - Files are added to a profile and parsed lazily: every operation but adding
//   first parses the queued files, in queue order, and closes them. Parsing into a profile that
//   holds data merges value by value, so a later text overrides an earlier one.
// - Section and key names compare ignoring ASCII case; the first spelling seen
//   is kept. Sections and keys keep their creation order, which is the order of
//   saving and enumeration.
// - Text without a leading byte-order mark is refused with a log line. Parsing
//   never reads past the given length (nor past a terminator inside it).
// - Values are saved unquoted, so a value with leading or trailing blanks, a
//   comma, a double quote or " ;" does not read back the same; each saved piece
//   (section line, key with its "=", each value) is cut to 4095 characters.
// - Saving goes through the file layer, which replaces a plain file whole (a
//   flushed temporary renamed over it, owner read-write only) or stores an archive
//   stream, so a crash never leaves a half-written profile. The write finishes in
//   the background; a failure there is logged and leaves the old file as it was.
// - Null names, a null value to set and bad handles are programming errors and fatal.
// - A profile is not thread-safe; its user keeps it on one thread.
#pragma once

#include <cstdint>

struct HandleRec;
template <typename T>
class TArray;

// A profile; closed with HandleClose. It lives while an enumerator holds it.
using HProfile = HandleRec*;
// Enumerators of section names and of one section's key names; closed with HandleClose.
using HProfSectionEnum = HandleRec*;
using HProfKeyEnum = HandleRec*;

inline constexpr char16_t UNICODE_BOM = 0xFEFF;

// A new empty profile.
HProfile ProfileCreate();
// Opens a file for reading (a plain path or a coded archive file-id path) and queues
// it for parsing on the next access; false when it cannot be opened. Narrow (UTF-8)
// and big-endian files are read as UTF-16 text.
bool ProfileAddFile(HProfile profile, const char16_t* path);
// Parses text at once (after anything queued); it must start with UNICODE_BOM.
void ProfileParse(HProfile profile, const char16_t* text, uint32_t chars);

// The stored value; def when the section, key or value is absent, null or empty.
const char16_t* ProfileGetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr,
                                 const char16_t* def, uint32_t index);
// The value as a signed number (decimal, 0x hexadecimal or leading-0 octal); def when
// absent or not a number.
int32_t ProfileGetInt(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, int32_t def,
                      uint32_t index);
// As ProfileGetInt, unsigned.
uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, uint32_t def,
                            uint32_t index);
// The value as a decimal floating-point number; def when absent or not a number.
float ProfileGetFloat(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, float def,
                      uint32_t index);

// Stores a copy of value at index, creating the section and key and filling the
// indexes below with nulls as needed.
void ProfileSetString(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, const char16_t* value,
                      uint32_t index);
// ProfileSetString of the value in decimal.
void ProfileSetUnsigned(HProfile profile, const char16_t* sectionStr, const char16_t* keyStr, uint32_t value,
                        uint32_t index);

// Appends the saved form (UTF-16 little-endian, byte-order mark first) to out.
void ProfileSaveToArray(HProfile profile, TArray<uint8_t>* out);
// Replaces the file at path (plain or coded archive path) with the saved form; false
// when it cannot be opened for writing.
bool ProfileSave(HProfile profile, const char16_t* path);

// An enumerator of section names in creation order.
HProfSectionEnum ProfileSectionEnumCreate(HProfile profile);
// An enumerator of one section's key names; empty when the section does not exist.
HProfKeyEnum ProfileKeyEnumCreate(HProfile profile, const char16_t* sectionStr);
// The next name, null at the end; valid while the profile lives.
const char16_t* ProfileSectionEnumNext(HProfSectionEnum enumerator);
const char16_t* ProfileKeyEnumNext(HProfKeyEnum enumerator);
