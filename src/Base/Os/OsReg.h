// The registry the program uses: keys holding string and 32-bit values, under two
// roots, the machine's and the current user's. Here each root is a small settings
// store of our own, one file: the user's "Registry.txt" in the product's settings
// folder, the machine's "Registry.txt" in the product's folder under the first of
// $XDG_CONFIG_DIRS (else /etc/xdg), which ordinary users cannot write. A store is read
// on every call and replaced whole (temporary file, flush, rename) on every change, so
// other processes see whole states only. Key and value names compare ignoring ASCII
// case, as the registry's do. A store file that cannot be parsed reads as empty and is
// never overwritten by a change (the change fails).
//
// Keys are opaque handles; null is "none". Every call is safe on any thread.
#pragma once

#include <cstdint>

struct OsRegKeyRec;
using HOsRegKey = OsRegKeyRec*;

// The two roots (fixed handles, never closed).
extern OsRegKeyRec* const OS_REG_ROOT_MACHINE;
extern OsRegKeyRec* const OS_REG_ROOT_USER;

// Access rights.
inline constexpr uint32_t OS_REG_READ = 1;
inline constexpr uint32_t OS_REG_WRITE = 2;
inline constexpr uint32_t OS_REG_ALL_ACCESS = OS_REG_READ | OS_REG_WRITE;

// Result codes of OsRegDeleteKey (the system's codes).
inline constexpr uint32_t OS_REG_SUCCESS = 0;
inline constexpr uint32_t OS_REG_NOT_FOUND = 2;
inline constexpr uint32_t OS_REG_ACCESS_DENIED = 5;

// Opens an existing key (sub-key "" is root itself); null when it is missing.
HOsRegKey OsRegOpenKey(HOsRegKey root, const char16_t* subKey, uint32_t access);
// Opens a key, creating it and its missing parents; null when the store cannot be
// written (write access asked) or the key cannot be created.
HOsRegKey OsRegCreateKey(HOsRegKey root, const char16_t* subKey, uint32_t access);
// The name of the index-th direct sub-key of key (in creation order) into name (chars
// characters, always terminated, cut to fit); false when there is no such sub-key or
// key is null.
bool OsRegEnumKey(HOsRegKey key, uint32_t index, char16_t* name, uint32_t chars);
// Closes a key; null and the roots are ignored.
void OsRegClose(HOsRegKey key);
// Reads a string value into dest (chars characters, always terminated, cut to fit);
// empty when the key or value is missing or the value is not a string.
void OsRegGetString(HOsRegKey key, const char16_t* value, uint32_t chars, char16_t* dest);
// True with the value of a 32-bit value; false with 0 when it is missing or not a
// 32-bit value; false with out untouched when key is null.
bool OsRegGetDword(HOsRegKey key, const char16_t* value, uint32_t* out);
// Writes a string value; false when key is null or the store cannot be written.
bool OsRegSetString(HOsRegKey key, const char16_t* value, const char16_t* text);
// Writes a 32-bit value; false when key is null or the store cannot be written.
bool OsRegSetDword(HOsRegKey key, const char16_t* value, uint32_t data);
// Deletes a value (nothing when it or the key is missing).
void OsRegDeleteValue(HOsRegKey key, const char16_t* value);
// Deletes key\subKey with its values; OS_REG_ACCESS_DENIED while it still has sub-keys
// or the store cannot be written, OS_REG_NOT_FOUND when it is missing; nothing
// (OS_REG_NOT_FOUND) for a null key.
uint32_t OsRegDeleteKey(HOsRegKey key, const char16_t* subKey);
// Reads value valueName of "Software\<programName>" from the machine root, else from
// the user root (as OsRegGetString); dest is empty when neither key exists.
void OsRegGetProgramString(const char16_t* programName, const char16_t* valueName, uint32_t chars,
                           char16_t* dest);

// The store file of a root (for messages and tests); empty when it has none.
void OsRegGetStorePath(HOsRegKey root, char16_t* dest, uint32_t chars);
// Parses a store file's bytes; false when they are not a valid store. The fuzz target
// drives it; count (may be null) receives the number of keys.
bool OsRegParseStore(const void* data, uint32_t bytes, uint32_t* count);
