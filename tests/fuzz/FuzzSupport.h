// What every fuzz target shares: a failed assertion aborts, so the fuzzer's own handler
// reports it and saves the input that caused it (the program's report would end the
// process with exit code 1, which leaves no reproducer behind).
#pragma once

#include <string>

// The fatal hook the targets run under (installed at start-up by FuzzSupport.cpp).
void FuzzAbortOnFatal(const char* text, const char* sourceFile, int line);
// A path in the temporary folder ($TMPDIR, else /tmp), where targets keep their files:
// the corpus replay gives each target a folder of its own there and removes it after.
std::string FuzzTempPath(const std::string& name);
