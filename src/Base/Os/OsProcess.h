// Child processes whose output the program reads: a tool is started straight from an
// argument vector (never through a shell, so no text can change what runs), found on
// the search path, with an empty standard input and its standard output and error each
// in a pipe of their own. It runs in a process group of its own, so ending it ends what
// it started too. Also the system's description for reports.
#pragma once

#include <cstdint>

struct OsProcess;

// The pipes a child writes.
inline constexpr uint32_t OS_PROCESS_OUTPUT = 1;
inline constexpr uint32_t OS_PROCESS_ERROR = 2;

// Results of OsProcessWait.
inline constexpr uint32_t OS_PROCESS_RUNNING = 0;
inline constexpr uint32_t OS_PROCESS_ENDED = 1;
inline constexpr uint32_t OS_PROCESS_WAIT_FAILED = 2;

// Starts argv[0] with the null-terminated argv; null with *error (errno) set when the
// pipes cannot be made or the program cannot be started (a missing one included).
OsProcess* OsProcessStart(const char* const* argv, uint32_t* error);
// Reads what the child wrote to one of its pipes; blocks until there is some. Returns
// the bytes read, 0 at the end of the pipe, -1 on failure. One reader per pipe.
int32_t OsProcessRead(OsProcess* process, uint32_t pipe, void* buffer, uint32_t bytes);
// Waits at most timeoutMs for the child to end; *exitCode gets its exit status
// (128 + the signal when a signal ended it).
uint32_t OsProcessWait(OsProcess* process, uint32_t timeoutMs, int32_t* exitCode);
// Ends the child and everything it started.
void OsProcessTerminate(OsProcess* process);
// Closes the pipes and frees the record; a child still running is ended first.
void OsProcessClose(OsProcess* process);

// One line about the system: kernel name, release and version, and the distribution's
// name when it gives one ("Linux 6.1.0-18-amd64 #1 SMP ... (Debian GNU/Linux 12)").
void OsDescribeSystem(char* buffer, uint32_t bytes);
