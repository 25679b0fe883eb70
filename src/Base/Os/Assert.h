// Assertion macros used by every module. The text of a failed check is the
// asserted expression, or the given text where a module names its own.
#pragma once

// Called for a failed assertion; never returns (unless the fatal hook throws).
// The crash-report side of it is declared in Base/Os/Exe/ErrDump/EdError.h.
[[noreturn]] void ErrAssertFail(const char* expression, const char* sourceFile, int line);

#define ASSERT(expr) \
    ((expr) ? (void)0 : ErrAssertFail(#expr, __FILE__, __LINE__))

#define ASSERTMSG(expr, text) \
    ((expr) ? (void)0 : ErrAssertFail((text), __FILE__, __LINE__))

#define FATAL(text) ErrAssertFail((text), __FILE__, __LINE__)

// A switch over an impossible value.
#define FATAL_SWITCH(var) \
    ErrAssertFail("No valid case for switch variable '" #var "'", __FILE__, __LINE__)
