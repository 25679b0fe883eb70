// The network diagnostic's report text and its command runner. The report is one
// growable text that several threads append to under its lock (the tests' thread, the
// readers of a child's pipes, socket callbacks). The runner starts a tool from a fixed
// command text plus one target, split at spaces into the tool's arguments and never
// given to a shell, and appends what the tool prints, whole lines at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct ThreadRec;

// The report (or one part of it gathered apart, as each route trace is).
struct DiagReport {
    std::mutex lock;
    std::string text;
};

// Bytes a reader takes from a pipe at a time; a line longer than this is appended in pieces.
inline constexpr uint32_t DIAG_READ_CHUNK = 8192;

// Appends formatted text (the program's formatter: %s narrow, %S wide).
void DiagPrintf(DiagReport* report, const char* format, ...);
// Appends bytes as they are.
void DiagAppend(DiagReport* report, const char* data, size_t bytes);

// Runs "command target" (target may be empty), appending "*--> command line <--*", the
// tool's output and error lines and its exit code when not 0. With cancel, a set flag
// ends the tool (checked at least every 100 ms).
void DiagExecRun(DiagReport* report, const char* command, const char* target, const std::atomic<bool>* cancel);
