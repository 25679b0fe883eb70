#include "FuzzSupport.h"

#include "Base/Os/Exe/ErrDump/EdError.h"

#include <cstdio>
#include <cstdlib>

void FuzzAbortOnFatal(const char* text, const char* sourceFile, int line) {
    std::fprintf(stderr, "Fatal assertion: %s (%s:%d)\n", text, sourceFile, line);
    std::abort();
}

namespace {

const bool s_hookSet = (ErrSetFatalHook(FuzzAbortOnFatal), true);

}  // namespace
