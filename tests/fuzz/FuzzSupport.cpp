// Shared by every fuzz target: a failed assertion aborts, so the fuzzer's own handler
// reports it and saves the input that caused it (the program's report would end the
// process with exit code 1, which leaves no reproducer behind).
#include "Base/Os/Exe/ErrDump/EdError.h"

#include <cstdio>
#include <cstdlib>

namespace {

void AbortOnFatal(const char* text, const char* sourceFile, int line) {
    std::fprintf(stderr, "Fatal assertion: %s (%s:%d)\n", text, sourceFile, line);
    std::abort();
}

const bool s_hookSet = (ErrSetFatalHook(AbortOnFatal), true);

}  // namespace
