#include "Base/Os/Linux/Exe/ErrDump/EdError.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

static std::atomic<ErrFatalHook> s_fatalHook{nullptr};

void ErrSetFatalHook(ErrFatalHook hook) {
    s_fatalHook = hook;
}

ErrFatalHook ErrGetFatalHook() {
    return s_fatalHook;
}

void ErrAssertFail(const char* expression, const char* sourceFile, int line) {
    if (!sourceFile)
        sourceFile = __FILE__;
    if (ErrFatalHook hook = s_fatalHook.load())
        hook(expression, sourceFile, line);
    std::fprintf(stderr, "Assertion: %s\n%s(%d)\n", expression, sourceFile, line);
    std::fflush(stderr);
    _exit(1);
}
