// The model file operations of a target that reads one input file: no archive and no other
// file is found, only the input's path opens, and nothing may be written.
#pragma once

#include <string>

#include "Base/Rtl/File.h"
#include "Engine/Model/MdlDecomp.h"

// The path of the file the target wrote its input to.
inline std::u16string g_fuzzModelPath;

inline HandleRec* FuzzModelNoArchive(uint32_t, uint8_t, uint32_t) {
    return nullptr;
}
inline HandleRec* FuzzModelOnlyTheInput(const char16_t* path, uint32_t flags) {
    return g_fuzzModelPath == path ? FileOpen(path, flags, nullptr) : nullptr;
}
inline bool FuzzModelNoFile(uint32_t, uint8_t) {
    return false;
}
inline void FuzzModelNoWrite(HandleRec*, const void*, uint32_t) {
    __builtin_trap();
}
inline constexpr MdlFileOps kFuzzModelInputOnly = {FuzzModelNoArchive, FuzzModelOnlyTheInput, FuzzModelNoFile,
                                                   FuzzModelNoWrite, FileIsLoaded};
