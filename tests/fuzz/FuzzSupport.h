// What every fuzz target shares: a failed assertion aborts, so the fuzzer's own handler
// reports it and saves the input that caused it (the program's report would end the
// process with exit code 1, which leaves no reproducer behind).
#pragma once

// The fatal hook the targets run under (installed at start-up by FuzzSupport.cpp).
void FuzzAbortOnFatal(const char* text, const char* sourceFile, int line);
