// The client installs itself: it copies its program image into the chosen folder and
// records the installation, and removes all of it again on uninstall. Installing is a
// list of reversible actions (InstallAction.h); a failing install undoes what it had
// done, an uninstall builds the same list and undoes all of it. A machine-wide install
// is tried first; when the machine's store cannot be written the install goes on for
// the current user only.
//
// What stands in here for the Windows records: the registry is the settings store of
// OsReg.h; shortcuts are ".desktop" entries (launchers in the applications folder,
// links on the desktop); there is no Games Explorer, Media Center or GameUX, so the
// uninstall list has no clean-up entries for them. "Administrator" means being able to
// write the machine's store; there is no elevation (a request is logged and dropped).
// An uninstall deletes only inside the folder of the registered program file, and only
// when that file carries the program's own name.
//
// Also here: the 15 install strings of the current language, the registry accessors
// of the program's folder (install path, disc path, territory, chapters) and the
// per-user data folder. Everything runs on the calling thread.
#pragma once

#include <cstdint>

#include "Base/Os/OsWindow.h"

// Install strings (InString), in the order start-up hands them in.
enum : uint32_t {
    INSTR_PRODUCT_NAME = 0,     // caption of every installer message box; the localized game name
    INSTR_LOCATION_LABEL = 1,   // "&Location"
    INSTR_FOLDERS_LABEL = 2,    // "&Folders"
    INSTR_FOLDER_CAPTION = 3,   // "Select installation folder"
    INSTR_INVALID_FOLDER = 4,   // "Invalid folder name"
    INSTR_CREATE_FAILED = 5,    // "Error: unable to create folder."
    INSTR_OK = 6,
    INSTR_CANCEL = 7,
    INSTR_DEFAULT_FOLDER = 8,
    INSTR_WEB_SITE_NAME = 9,
    INSTR_SUPPORT_SITE_NAME = 10,
    INSTR_WEB_SITE_URL = 11,
    INSTR_SUPPORT_SITE_URL = 12,
    INSTR_NO_SPACE = 13,        // printf: required MB, available MB
    INSTR_UNINSTALLED = 14,
    INSTALL_STRING_COUNT = 15,
};

// Action flags.
inline constexpr uint32_t INSTALL_FLAG_MACHINE = 1;       // all-users scope
inline constexpr uint32_t INSTALL_FLAG_USER = 2;          // current-user scope
inline constexpr uint32_t INSTALL_FLAG_OPTIONAL = 4;      // failure does not abort
inline constexpr uint32_t INSTALL_FLAG_NOTIFY_SHELL = 8;  // shortcuts: tell the desktop

// Folders of InstallGetFolderPath (the system's folder numbers; INSTALL_CSIDL_CREATE
// creates a missing folder).
inline constexpr uint32_t INSTALL_CSIDL_PROGRAMS = 0x02;         // the user's launchers
inline constexpr uint32_t INSTALL_CSIDL_PERSONAL = 0x05;         // the per-user data folder
inline constexpr uint32_t INSTALL_CSIDL_DESKTOP = 0x10;          // the user's desktop
inline constexpr uint32_t INSTALL_CSIDL_COMMON_PROGRAMS = 0x17;  // launchers for everyone
inline constexpr uint32_t INSTALL_CSIDL_COMMON_DESKTOP = 0x19;   // none here
inline constexpr uint32_t INSTALL_CSIDL_PROGRAM_FILES = 0x26;    // programs for everyone
inline constexpr uint32_t INSTALL_CSIDL_CREATE = 0x8000;

// ---- Install strings ----------------------------------------------------------------

// Takes the 15 strings (pointers kept; the strings must outlive the program's use) and
// makes the localized game name from string 0.
void IInStrSet(const char* const strings[INSTALL_STRING_COUNT]);
// String index (narrow, UTF-8); index 15 or more is fatal.
const char* IInStrGet(uint32_t index);
// String index as wide text in out (chars characters); returns out.
char16_t* IInStrGetWide(uint32_t index, uint32_t chars, char16_t* out);
// The localized game name (wide); empty before IInStrSet.
const char16_t* IInStrGetLocalizedGameName();

// ---- Installation state -------------------------------------------------------------

// Takes the strings and the game-definition GUID; once, before anything else here.
void InstallInitialize(const char* const strings[INSTALL_STRING_COUNT], const uint8_t guid[16]);
// The registered program file ("Path", current user first, then machine), canonical;
// non-zero on success, else out is empty.
uint32_t InstallGetPath(uint32_t chars, char16_t* out);
// The registered disc folder ("CD"), empty when absent.
void InstallGetCdPath(char16_t* out, uint32_t chars);
// The registered territory (current user, else machine): -1 when neither key exists,
// 0 when the key has no "Territory".
int32_t InstallGetTerritory();
// Records the territory / a chapter ("Chapter <n>" = "1") in the registered scope;
// nothing when no installation is registered.
void InstallSetTerritory(uint32_t value);
void InstallSetChapter(uint32_t chapter);
// The per-user data folder: the per-user data base folder joined with the localized game
// name (empty when there is none).
void InstallGetUserDataPath(char16_t* out, uint32_t chars);
// Reads keyPath\valueName from the user root, else from the machine root; *scopeOut
// (may be null) is INSTALL_FLAG_USER or INSTALL_FLAG_MACHINE for where a non-empty
// value was found, else 0.
void InstallRegReadString(uint32_t chars, char16_t* out, const char16_t* keyPath, const char16_t* valueName,
                          uint32_t* scopeOut);
// A special folder (INSTALL_CSIDL_*); 1 with a non-empty path, else 0 with out empty.
uint32_t InstallGetFolderPath(uint32_t csidl, uint32_t chars, char16_t* out);

// ---- Installing and uninstalling ----------------------------------------------------

// 1 when the process may install (always here: without rights to the machine's store
// the install is for the current user; that is logged).
uint32_t InstallIsAdmin();
// Installs a signed program image as exePath, records it and starts the installed
// program (OsPatchApply, image flag passed on); true when every required action
// succeeded. An image whose signature fails is refused before anything is written.
bool InstallProgram(const void* image, uint32_t size, const char16_t* exePath, bool imageFlag);
// Removes the registered installation and says so in a message box.
void InstallUninstall();
// At shutdown: an elevated restart was asked for (never here); logs that it is not
// supported.
void InstallLaunchElevated();

// ---- User interface -----------------------------------------------------------------

// Message box flags.
inline constexpr uint32_t INSTALL_MB_OK = 0;
inline constexpr uint32_t INSTALL_MB_ICON_ERROR = 0x10;

// What the installer takes from the system to show things and measure the disk. The
// default shows message boxes and the folder picker through zenity when it is installed
// and there is a display, else logs the message (and has no picker); tests swap in
// recorders.
struct InstallOps {
    // A modal message box (text and caption UTF-8).
    void (*messageBox)(OsWindowHandle owner, const char* text, const char* caption, uint32_t flags);
    // The system's folder picker: 1 chosen (folder set), 0 cancelled, -1 unavailable.
    int (*pickFolder)(const char* title, uint32_t chars, char16_t* folder);
    // Bytes free to this user on the volume holding path.
    uint64_t (*diskFreeBytes)(const char16_t* path);
};
// Replaces the operations; null restores the default.
void InstallSetOps(const InstallOps* ops);
const InstallOps* InstallGetOps();
