// The install folder: a default one, a way for the user to pick another, and a check
// that a folder can be created, written and has room for the game. Texts are the
// install strings (Install.h); the folder appended to a base folder is the localized
// game name. Folders are wide, at most 260 characters; the caller gives its buffer size
// in characters. Free space counts decimal megabytes.
#pragma once

#include <cstdint>

#include "Base/Os/OsWindow.h"

// The probe file written into a folder to prove it can be written.
inline constexpr char16_t INFOLDER_PROBE_NAME[] = u"_temp$.dat";
// Room the game needs, in decimal megabytes.
inline constexpr uint32_t INFOLDER_REQUIRED_MB = 3600;
// Names of the setup program, which never installs into its own folder.
inline constexpr char16_t INFOLDER_SETUP_NAME[] = u"KsSetup";
inline constexpr char16_t INFOLDER_SETUP_FULL_NAME[] = u"KsSetupFull";

// The default install folder: the registered program's folder; else the running
// program's folder (unless it is the setup program); else the product folder in the
// programs folder or the per-user data folder, whichever can be made; else the product
// folder in the home folder.
void InFolderGetDefault(uint32_t chars, char16_t* out);
// Lets the user pick a folder (folder holds the current choice and receives the new
// one): 1 chosen, 0 cancelled or no picker could be shown.
uint32_t InFolderBrowse(uint32_t chars, char16_t* folder);
// 1 when the folder can be made, written and has room (folder then holds its canonical
// form); else shows why in a message box owned by owner and returns 0. Folders made
// for the check are removed again.
uint32_t InFolderValidate(OsWindowHandle owner, uint32_t chars, char16_t* folder);
// Canonicalizes folder into normalized, creates it and writes and removes a probe file:
// 0 or an errno value (ENOENT for an empty name); on success folder gets the canonical
// path.
uint32_t InFolderProbe(uint32_t chars, char16_t* folder, char16_t* normalized);
// Appends the localized game name to base in place and probes it (removing what the
// probe made); true when the probe succeeded.
bool InFolderTryBase(uint32_t chars, char16_t* base);
// The program's own folder dialog, used when the system has no folder picker: a path
// field with OK and Cancel; OK validates the path (InFolderValidate). 1 with folder set
// when a folder was accepted, 0 when cancelled or no window can be shown.
uint32_t InFolderDialog(uint32_t chars, char16_t* folder);
