/*
 * Checks the destination pointer and capacity, then converts between UTF-16 and UTF-8 through the
 * Str routines, which take the capacity as their last argument.
 */
#include "Base/Os/OsStr.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"

uint32_t OsStrToNarrow(char* dest, uint32_t destBytes, const char16_t* src) {
    ASSERTMSG(dest != nullptr, "dest != NULL");
    ASSERTMSG(destBytes != (unsigned)-1, "destChars != (unsigned)-1");
    return StrToUtf8(dest, src, destBytes);
}

uint32_t OsStrToWide(char16_t* dest, uint32_t destChars, const char* src) {
    ASSERTMSG(dest != nullptr, "dest != NULL");
    ASSERTMSG(destChars != (unsigned)-1, "destChars != (unsigned)-1");
    return StrFromUtf8(dest, src, destChars);
}
