// The product's identity: its names, codes and the ids stamped into what it writes.
#pragma once

#include <cstdint>

// The full name: credential target, settings keys, install names.
const char16_t* ProductGetName();
// The two-letter short name: the base of file names and of the user-agent text.
const char16_t* ProductGetShortName();
// The product code sent at sign-in.
const char16_t* ProductGetCode();
const char* ProductGetCodeAnsi();
// Stamped into crash reports, archive headers and sign-in requests.
uint32_t ProductGetProgramId();
// Stamped into crash reports, event log files and sign-in requests.
uint32_t ProductGetBuildId();
