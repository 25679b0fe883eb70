// What the download layer takes from self-patching, the installation records and the
// install folder, as one table: the start-up flows and the disc install call through
// it, and tests swap in their own. The default table is those modules.
#pragma once

#include <cstdint>

struct DnInstallOps {
    // Finishes a replacement of the program begun by an earlier run; true when this
    // process is being replaced and must stop.
    bool (*patchFinish)();
    // Starts replacing the program at target with the new program file (checked first:
    // only a signed one is accepted); true when the replacement started (this process
    // then stops). image goes on to the replacement.
    bool (*patchApply)(const void* bytes, uint32_t count, const char16_t* target, bool image);
    // Installs the program file at target (checked as above); true on success.
    bool (*installProgram)(const void* bytes, uint32_t count, const char16_t* target, bool image);
    bool (*isAdmin)();
    // The install media folder; empty when the program was not installed from discs.
    void (*getCdPath)(char16_t* path, uint32_t chars);
    // Records the chapter installed from discs.
    void (*setChapter)(uint32_t chapter);
    // The folder the installation records name; false when there is none.
    bool (*getInstallPath)(char16_t* path, uint32_t chars);
    // The default install folder.
    void (*getDefaultFolder)(char16_t* path, uint32_t chars);
    // Whether the folder can take the installation.
    bool (*validateFolder)(const char16_t* path);
    // Lets the user choose a folder (path holds the current one); false when none was chosen.
    bool (*browseFolder)(char16_t* path, uint32_t chars);
};

const DnInstallOps* DnInstallGetOps();
// Replaces the table (null: the default one).
void DnInstallSetOps(const DnInstallOps* ops);
