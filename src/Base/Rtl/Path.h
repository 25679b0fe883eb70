// Composing file paths from parts, and the product's identity.
//
// Every path operation splits its input with PathSplit and rebuilds the result
// with PathMake, so separators ('/' becomes '\'), drives and the dot of an
// extension follow one rule set. Each takes the destination's capacity in
// characters; results that do not fit are cut and terminated. The destination
// may be the source buffer.
#pragma once

#include <cstdint>

// ---- Paths ------------------------------------------------------------------------

// Drive and folder of the program's executable, ending in '\'.
void PathGetProgramDirectory(char16_t* dst, uint32_t dstChars);
// folder and name joined (the name keeps its own extension); dst may be either input.
void PathCombine(char16_t* dst, const char16_t* folder, const char16_t* name, uint32_t dstChars);
// Drive and folder of src.
void PathGetDirectory(char16_t* dst, const char16_t* src, uint32_t dstChars);
// File name and extension of src.
void PathGetFileName(char16_t* dst, const char16_t* src, uint32_t dstChars);
// src without its extension.
void PathRemoveExtension(char16_t* dst, const char16_t* src, uint32_t dstChars);
// src with its extension replaced by ext (the dot is added when ext has none); dst must not be ext.
void PathSetExtension(char16_t* dst, const char16_t* src, const char16_t* ext, uint32_t dstChars);
// src when it has an extension, else src with ext; dst must not be ext.
void PathSetDefaultExtension(char16_t* dst, const char16_t* src, const char16_t* ext, uint32_t dstChars);

// ---- Product identity ----------------------------------------------------------------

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
