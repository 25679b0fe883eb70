// Assertion handler and crash reports.
// Every failed programming assumption ends here: the report is written, appended to
// the main log and the process ends. Tests install a fatal hook that turns the
// failure into an exception so that the exact assertion text can be checked.
#pragma once

#include <cstdint>

// Called for a failed assertion; never returns (unless the fatal hook throws).
[[noreturn]] void ErrAssertFail(const char* expression, const char* sourceFile, int line);

// A process-wide hook run before any report is written. A hook that throws takes
// over the failure (tests); a hook that returns lets the normal report go on.
using ErrFatalHook = void (*)(const char* text, const char* sourceFile, int line);
void ErrSetFatalHook(ErrFatalHook hook);
ErrFatalHook ErrGetFatalHook();
