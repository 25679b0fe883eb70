// Result codes of every file interface, and the one place where system errors
// become them. Callers report these codes, never raw errno values, so what a
// caller sees does not depend on which system call failed.
#pragma once

#include <cstdint>

inline constexpr uint32_t FILE_SUCCESS = 0;
inline constexpr uint32_t FILE_ERR_NOT_FOUND = 2;
// Path or network not found, and every unexpected error.
inline constexpr uint32_t FILE_ERR_PATH = 3;
// Access denied or the item already exists.
inline constexpr uint32_t FILE_ERR_ACCESS = 4;
// Another open (of this or another process) holds a conflicting lock.
inline constexpr uint32_t FILE_ERR_SHARING = 5;

// The result code of an errno value (0 gives FILE_SUCCESS). *known (may be null) tells
// whether err is one the mapping expects; every other value maps to FILE_ERR_PATH.
uint32_t OsFileErrFromErrno(int err, bool* known = nullptr);
