// Assertion macros used by every module. The text of a failed check is the
// asserted expression, or the given text where a module names its own.
#pragma once

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"

#define ASSERT(expr) \
    ((expr) ? (void)0 : ErrAssertFail(#expr, __FILE__, __LINE__))

#define ASSERTMSG(expr, text) \
    ((expr) ? (void)0 : ErrAssertFail((text), __FILE__, __LINE__))

#define FATAL(text) ErrAssertFail((text), __FILE__, __LINE__)

// A switch over an impossible value.
#define FATAL_SWITCH(var) \
    ErrAssertFail("No valid case for switch variable '" #var "'", __FILE__, __LINE__)
