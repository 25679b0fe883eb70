// The single-instance check: at most one copy of the program runs per user.
//
// A copy holds an exclusive lock on an owner-only lock file in the product's
// folder under the per-user data folder for as long as it runs; the system
// drops the lock when the process ends, however it ends, so a copy that died
// never blocks the next one. A second copy first looks for the running copy's
// window (through the finder the window layer registers) and, when it shows,
// leaves at once; otherwise it waits for the lock, since the running copy may
// still be starting or already ending.
#pragma once

#include <cstdint>

// Looks for the running copy's window titled title and brings it to the front;
// true when one was found.
using OsInstanceWindowFinder = bool (*)(const char16_t* title);

// 0 when this process may go on (it now holds the lock for its life); 1 when another
// copy runs, with *failed set when the check could not decide within the wait.
uint32_t OsCheckSingleInstance(const char16_t* title, bool* failed);
// Registers the window finder (null: none; the check then only waits).
void OsSetInstanceWindowFinder(OsInstanceWindowFinder finder);
// The wait for a running copy: 60,000 ms in steps of 250 ms unless set (tests).
void OsSetSingleInstanceWait(uint32_t totalMs, uint32_t stepMs);
// Lets go of the lock this process holds (tests; the process end does it otherwise).
void OsReleaseSingleInstance();
