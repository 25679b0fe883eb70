/*
 * Builds temporary paths and, by a hook set in a static initializer, makes a fatal assertion print
 * its text and abort.
 */
#include "FuzzSupport.h"

#include "Base/Os/Exe/ErrDump/EdError.h"

#include <cstdio>
#include <cstdlib>

std::string FuzzTempPath(const std::string& name) {
    // An empty TMPDIR counts as unset.
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/" + name;
}

void FuzzAbortOnFatal(const char* text, const char* sourceFile, int line) {
    std::fprintf(stderr, "Fatal assertion: %s (%s:%d)\n", text, sourceFile, line);
    std::abort();
}

namespace {

const bool s_hookSet = (ErrSetFatalHook(FuzzAbortOnFatal), true);

}  // namespace
