// Installation records: the install strings, the registry accessors of the program's
// folder, the actions and the install and uninstall runs.
#include "Base/Os/Install/Install.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Os/Install/InstallAction.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

namespace {

// Capacity in characters of nearly all path and text buffers here, passed to the helpers as their
// limit. Arrays that callers hand in without a size, such as existing in InstallFindExisting, must
// be this large too.
constexpr uint32_t CHARS = MAX_PATH;
constexpr char16_t MAKER_KEY[] = u"Software\\Morvanta\\";
constexpr char16_t UNINSTALL_KEY[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// An empty string doubles as the "not initialized" mark: InstallInitialize fills it,
// InstallShutdown empties it, and the asserts below test its first character.
char16_t s_registryFolder[CHARS];
// Borrowed pointers, not copies. They are null before IInStrSet and again after InstallShutdown,
// which IInStrGet allows for.
const char* s_installStrings[INSTALL_STRING_COUNT];
char16_t s_gameName[CHARS];
uint8_t s_guid[16];
bool s_elevatedRestart;

// Names that become file names: separators would reach other folders.
void SafeName(char16_t* name) {
    // Works in place and keeps the length, so the buffer needs no spare room: "A/B\C" becomes
    // "A_B_C".
    for (char16_t* ch = name; *ch; ++ch) {
        if (*ch == u'\\' || *ch == u'/')
            *ch = u'_';
    }
}

// A whole file written under a temporary name and renamed over path.
bool WriteWholeFile(const char16_t* path, const void* data, size_t bytes) {
    return OsWriteFileWhole(path, data, bytes, true);
}

}  // namespace

// ---- Install strings ------------------------------------------------------------

void IInStrSet(const char* const strings[INSTALL_STRING_COUNT]) {
    for (uint32_t i = 0; i < INSTALL_STRING_COUNT; ++i)
        s_installStrings[i] = strings[i] ? strings[i] : "";
    // Reads the stored entry rather than the argument, so it must follow the loop: a null product
    // name has become "" by then.
    StrFromUtf8(s_gameName, s_installStrings[INSTR_PRODUCT_NAME], CHARS);
}

const char* IInStrGet(uint32_t index) {
    ASSERTMSG(index < INSTALL_STRING_COUNT, "index < arrsize(s_installStrings)");
    // The null test covers calls made before IInStrSet or after InstallShutdown; the caller gets
    // "" and never a null pointer.
    return s_installStrings[index] ? s_installStrings[index] : "";
}

// Returning out lets a call stand directly as an argument. Two such calls in one expression need
// two buffers, as in InstallBuildActions.
char16_t* IInStrGetWide(uint32_t index, uint32_t chars, char16_t* out) {
    StrFromUtf8(out, IInStrGet(index), chars);
    return out;
}

const char16_t* IInStrGetLocalizedGameName() {
    return s_gameName;
}

// ---- Folders --------------------------------------------------------------------

namespace {

// Length of path without trailing separators.
uint32_t TrimmedLength(const char16_t* path) {
    uint32_t length = StrLen(path);
    // Stops at one character so that a lone "/" survives as the root. "C:\Games\\" gives 8, the
    // length of "C:\Games"; an empty path gives 0.
    while (length > 1 && (path[length - 1] == u'\\' || path[length - 1] == u'/'))
        --length;
    return length;
}

// A folder with the reparse attribute does not count, so InstallFindExisting climbs past it to a
// plain folder.
bool IsFolder(const char16_t* path) {
    uint32_t attributes = OsGetFileAttributes(path);
    return attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTR_DIRECTORY) &&
           !(attributes & OS_FILE_ATTR_REPARSE);
}

// Cuts path to its parent folder; false at a root.
bool CutToParent(char16_t* path) {
    // Skips the last name, then the separators before it. "C:\Games\A" has length 10; the first
    // loop stops at 9, the second at 8, leaving "C:\Games". The next call leaves "C:", and the one
    // after that fails.
    uint32_t cut = TrimmedLength(path);
    while (cut && path[cut - 1] != u'\\' && path[cut - 1] != u'/')
        --cut;
    while (cut > 1 && (path[cut - 1] == u'\\' || path[cut - 1] == u'/'))
        --cut;
    // Zero means there was no separator left to cut at; a cut that does not shorten the path means
    // it is already a root such as "/". In both cases the path is left unchanged.
    if (!cut || cut >= TrimmedLength(path))
        return false;
    path[cut] = 0;
    return true;
}

}  // namespace

// Climbs from path to the nearest folder that already exists, path itself included. The result is
// empty when the path cannot be resolved or no ancestor is a folder.
void InstallFindExisting(const char16_t* path, char16_t* existing) {
    char16_t full[CHARS];
    existing[0] = 0;
    if (!PathFromString(full, path, CHARS))
        return;
    full[TrimmedLength(full)] = 0;
    // Ends for certain, because each successful CutToParent makes the path shorter.
    while (!IsFolder(full)) {
        if (!CutToParent(full))
            return;
    }
    StrCopy(existing, full, CHARS);
}

// Removes path and then its parents, up to but not including existing, which should come from
// InstallFindExisting for the same path. The first folder that cannot be removed ends the climb.
void InstallRemoveCreated(const char16_t* path, const char16_t* existing) {
    char16_t full[CHARS];
    if (!PathFromString(full, path, CHARS))
        return;
    full[TrimmedLength(full)] = 0;
    uint32_t keep = TrimmedLength(existing);
    // The strict length test protects the existing folder itself, and the prefix test stops the
    // climb if path does not lie under it. With "C:\G\A\B" and existing "C:\G", "C:\G\A\B" and
    // "C:\G\A" go; then 4 > 4 fails.
    while (TrimmedLength(full) > keep && StrCmpI(full, existing, keep) == 0) {
        if (!PathRemoveDirectoryTree(full, 0) || !CutToParent(full))
            return;
    }
}

// ---- Actions --------------------------------------------------------------------

CInstallDirectory::CInstallDirectory(uint32_t flags, const char16_t* path) : CInstallAction(flags) {
    StrCopy(m_path, path, CHARS);
}

bool CInstallDirectory::Do() {
    // Has to come before the folders are created; afterwards path itself would be the existing
    // folder and Undo would find nothing to remove.
    InstallFindExisting(m_path, m_existing);
    PathCreateDirectoryTree(m_path, PATH_TREE_ALL);
    // Success is judged by what is on disk, not by the result of the create call, so a folder that
    // was already there passes.
    uint32_t attributes = OsGetFileAttributes(m_path);
    return attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTR_DIRECTORY);
}

void CInstallDirectory::Undo() {
    // Only folders this install made go, and only when empty; an uninstall (which never
    // ran Do) removes the folder itself and leaves its parents alone.
    if (!m_path[0])
        return;
    if (m_existing[0])
        InstallRemoveCreated(m_path, m_existing);
    else
        PathRemoveDirectoryTree(m_path, 0);
}

CInstallFile::CInstallFile(uint32_t flags, const char16_t* path, const void* data, uint32_t bytes)
    : CInstallAction(flags), m_data(static_cast<const char*>(data), bytes) {
    StrCopy(m_path, path, CHARS);
}

bool CInstallFile::Do() {
    if (WriteWholeFile(m_path, m_data.data(), m_data.size()))
        return true;
    if (!PathFileExists(m_path))
        m_path[0] = 0;  // nothing of ours to remove
    return false;
}

void CInstallFile::Undo() {
    if (m_path[0])
        PathDeleteFile(m_path);
}

// The image is taken by pointer, so the caller must keep it valid until Do has run. An uninstall
// passes null, which is fine because it only calls Undo.
CInstallProgramFile::CInstallProgramFile(uint32_t flags, const void* image, uint32_t size, const char16_t* path)
    : CInstallAction(flags), m_image(image), m_size(size) {
    StrCopy(m_path, path, CHARS);
}

bool CInstallProgramFile::Do() {
    // Opened for writing with a locked old file set aside first (".000" to ".099").
    int fd = OsPatchOpenFile(m_path, true, 0);
    if (fd < 0) {
        // An empty path tells Undo that this action wrote nothing, so a file that could not be
        // opened is not deleted either.
        m_path[0] = 0;
        return false;
    }
    OsPatchCloseFile(fd);
    // A failed write leaves m_path set on purpose: InstallRunActions also undoes the action that
    // failed, and that removes the partial file.
    return OsPatchWriteFile(m_path, m_image, m_size, 0);
}

void CInstallProgramFile::Undo() {
    // A running program's file can be deleted here; its folder goes with the directory
    // action once it is empty.
    if (m_path[0])
        PathDeleteFile(m_path);
}

CInstallShortcut::CInstallShortcut(uint32_t flags, const char16_t* folder, const char16_t* name,
                                   const char16_t* target, const char16_t* arguments)
    : CInstallAction(flags) {
    char16_t file[CHARS];
    StrCopy(file, name, CHARS);
    // Cleaned before the folder is joined on, so separators in the name cannot change the folder
    // while those of the folder itself stay.
    SafeName(file);
    StrAppend(file, u".desktop", CHARS);
    PathCombine(m_linkPath, folder, file, CHARS);
    StrCopy(m_target, target, CHARS);
    StrCopy(m_arguments, arguments ? arguments : u"", CHARS);
}

namespace {

// A value of a desktop entry: one line, with '\\' written as "\\\\".
void AppendEntryValue(std::string* out, const char* text) {
    // Line breaks become spaces because a desktop entry holds one key per line; a break inside a
    // value would start a new key.
    for (const char* ch = text; *ch; ++ch) {
        if (*ch == '\n' || *ch == '\r')
            *out += ' ';
        else if (*ch == '\\')
            *out += "\\\\";
        else
            *out += *ch;
    }
}

std::string Utf8(const char16_t* text) {
    std::string out(StrUtf8Bytes(text, StrLen(text)), '\0');
    // The string is first sized for the whole conversion, then cut to the count that StrToUtf8
    // reports.
    out.resize(StrToUtf8(out.data(), text, static_cast<uint32_t>(out.size())));
    return out;
}

// The launcher's name: the link file's name without ".desktop".
std::string EntryName(const char16_t* linkPath) {
    char16_t name[CHARS];
    PathGetFileName(name, linkPath, CHARS);
    PathRemoveExtension(name, name, CHARS);
    return Utf8(name);
}

// Clears the caller's link path on failure, so a later Undo of the same action does not delete a
// file it never wrote.
bool WriteEntry(char16_t* linkPath, const std::string& text) {
    if (WriteWholeFile(linkPath, text.data(), text.size()))
        return true;
    linkPath[0] = 0;
    return false;
}

}  // namespace

bool CInstallShortcut::Do() {
    char target[4 * CHARS];
    if (!OsPathToSystem(m_target, target, sizeof(target))) {
        m_linkPath[0] = 0;
        return false;
    }
    // Exec takes the program quoted, with the characters the quoting reserves escaped.
    std::string exec = "\"";
    for (const char* ch = target; *ch; ++ch) {
        if (*ch == '"' || *ch == '`' || *ch == '$' || *ch == '\\')
            exec += '\\';
        // A percent sign starts a field code in Exec and is doubled to stand for itself. The
        // target /opt/a$b/50% becomes "/opt/a\$b/50%%" with its quotes.
        if (*ch == '%')
            exec += '%';
        exec += *ch;
    }
    exec += '"';
    if (m_arguments[0]) {
        // Appended in two steps: gcc 12 at -O2 takes `" " + std::string&&` for an
        // overlapping copy (-Wrestrict, a false positive in the standard header).
        exec += ' ';
        // Arguments go in unquoted and unescaped, so spaces separate them; a caller has to pass
        // text that is already valid for an Exec line.
        exec += Utf8(m_arguments);
    }
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    AppendEntryValue(&text, EntryName(m_linkPath).c_str());
    text += "\nExec=";
    // A second layer of escaping on top of the quoting above: a reader undoes the entry's
    // backslashes first and the quotes after that. The \$ in exec is therefore written as \\$.
    AppendEntryValue(&text, exec.c_str());
    text += "\nTerminal=false\n";
    return WriteEntry(m_linkPath, text);
}

void CInstallShortcut::Undo() {
    if (m_linkPath[0])
        PathDeleteFile(m_linkPath);
}

bool CInstallUrlShortcut::Do() {
    std::string text = "[Desktop Entry]\nType=Link\nName=";
    AppendEntryValue(&text, EntryName(m_linkPath).c_str());
    text += "\nURL=";
    // The target here is a web address, so it gets neither the system path conversion nor the Exec
    // quoting, only the entry escaping.
    AppendEntryValue(&text, Utf8(m_target).c_str());
    text += "\n";
    return WriteEntry(m_linkPath, text);
}

CInstallRegString::CInstallRegString(uint32_t flags, HOsRegKey root, const char16_t* keyPath,
                                     const char16_t* valueName, const char16_t* data)
    : CInstallAction(flags), m_root(root) {
    StrCopy(m_keyPath, keyPath, CHARS);
    StrCopy(m_valueName, valueName ? valueName : u"", CHARS);
    StrCopy(m_data, data ? data : u"", CHARS);
    // An uninstall undoes without doing: the key it removes must be open already.
    m_key = OsRegOpenKey(m_root, m_keyPath, OS_REG_ALL_ACCESS);
}

CInstallRegString::~CInstallRegString() {
    OsRegClose(m_key);
}

bool CInstallRegString::Do() {
    // Drops the handle the constructor may have opened, which the next line would otherwise
    // overwrite and leak. The key may not have existed yet, so this can be a call with null.
    OsRegClose(m_key);
    m_key = OsRegCreateKey(m_root, m_keyPath, OS_REG_ALL_ACCESS);
    if (!m_key) {
        // Keeps Undo from deleting a key that this action could not create.
        m_keyPath[0] = 0;
        return false;
    }
    // A value that could not be written is a failed install, not a silent gap.
    return !m_valueName[0] || WriteValue();
}

bool CInstallRegString::WriteValue() {
    return OsRegSetString(m_key, m_valueName, m_data);
}

// Takes the value out before trying the key. Several actions can share one key, as "Path" and
// "Src" do, so the delete is attempted once for each of them and its result is ignored.
void CInstallRegString::Undo() {
    if (m_key && m_valueName[0])
        OsRegDeleteValue(m_key, m_valueName);
    if (m_keyPath[0])
        OsRegDeleteKey(m_root, m_keyPath);
}

// The base class gets no text, so its m_data stays empty; only m_dword is written.
CInstallRegDword::CInstallRegDword(uint32_t flags, HOsRegKey root, const char16_t* keyPath,
                                   const char16_t* valueName, uint32_t data)
    : CInstallRegString(flags, root, keyPath, valueName, nullptr), m_dword(data) {}

bool CInstallRegDword::WriteValue() {
    return OsRegSetDword(m_key, m_valueName, m_dword);
}

CInstallDeleteFiles::CInstallDeleteFiles(uint32_t flags, const char16_t* pattern) : CInstallAction(flags) {
    StrCopy(m_pattern, pattern, CHARS);
}

void CInstallDeleteFiles::Undo() {
    TArray<PathFindEntry> entries;
    // Collects the matches before deleting the first one, so the search does not run over a folder
    // that is changing. The pattern may be a plain path or hold wildcards.
    PathFindFiles(&entries, m_pattern, PATH_FIND_FILES);
    for (const PathFindEntry& entry : entries)
        PathDeleteFile(entry.path);
}

// ---- Action lists ---------------------------------------------------------------

namespace {

// The list takes over the action, and InstallDestroyActions deletes it. The order of the calls is
// the order of Do, and the reverse is the order of Undo.
void Add(InstallList* list, CInstallAction* action) {
    list->LinkTail(&action->m_node);
}

// The machine's and then the user's copy of a string value.
void AddRegPair(InstallList* list, const char16_t* keyPath, const char16_t* valueName, const char16_t* data) {
    // The machine's copy must come first: InstallRunActions settles on the first scope that works,
    // and the user's copy is then skipped as conflicting.
    Add(list, new CInstallRegString(INSTALL_FLAG_MACHINE, OS_REG_ROOT_MACHINE, keyPath, valueName, data));
    Add(list, new CInstallRegString(INSTALL_FLAG_USER, OS_REG_ROOT_USER, keyPath, valueName, data));
}

// Scope 0 (undecided) and actions without a scope flag conflict with nothing. Scope 1 with flags 6
// conflicts, because 6 contains the user flag 2; scope 1 with flags 5 does not.
bool Conflicts(uint32_t scope, uint32_t flags) {
    return ((scope & INSTALL_FLAG_MACHINE) && (flags & INSTALL_FLAG_USER)) ||
           ((scope & INSTALL_FLAG_USER) && (flags & INSTALL_FLAG_MACHINE));
}

struct ShortcutRow {
    uint32_t csidl;
    // Sums of the INSTALL_FLAG values: 5 is optional + machine, 6 optional + user, and 13 and 14
    // are the same two with the notify flag 8 added.
    uint32_t flags;
    uint32_t options;  // 2: a product folder inside; 1: the web-site links too
};
// The desktop has one shared launcher folder and no shared desktop; the shared rows
// find nothing where the system has no such folder.
constexpr ShortcutRow SHORTCUT_ROWS[] = {
    {INSTALL_CSIDL_COMMON_PROGRAMS | INSTALL_CSIDL_CREATE, 5, 3},
    {INSTALL_CSIDL_PROGRAMS | INSTALL_CSIDL_CREATE, 6, 3},
    {INSTALL_CSIDL_COMMON_DESKTOP | INSTALL_CSIDL_CREATE, 13, 0},
    {INSTALL_CSIDL_DESKTOP | INSTALL_CSIDL_CREATE, 14, 0},
};

}  // namespace

// Builds one list for both directions: InstallProgram runs it forwards, InstallUninstall undoes it
// backwards with a null image. The records name exePath while the bytes go to writePath, which may
// differ.
void InstallBuildActions(InstallList* list, const char16_t* exePath, const char16_t* writePath, const void* image,
                         uint32_t size) {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    char16_t folder[CHARS];
    PathGetDirectory(folder, exePath, CHARS);
    // First in the list, so it is undone last, when the files inside are already gone.
    Add(list, new CInstallDirectory(0, folder));
    Add(list, new CInstallProgramFile(0, image, size, writePath));
    // The first actions with a scope flag, so during an install they decide between machine and
    // user for all that follows. The empty value name makes them create the key only.
    AddRegPair(list, MAKER_KEY, u"", u"");
    AddRegPair(list, s_registryFolder, u"Path", exePath);
    char16_t running[CHARS];
    PathGetExePath(running, CHARS);
    AddRegPair(list, s_registryFolder, u"Src", running);
    // No clean-up entries: the desktop has no game explorer or media centre to clean.

    char16_t name[CHARS];
    // A copy, because s_gameName must keep its separators for "DisplayName" below.
    StrCopy(name, s_gameName, CHARS);
    SafeName(name);
    for (const ShortcutRow& row : SHORTCUT_ROWS) {
        char16_t base[CHARS];
        if (!InstallGetFolderPath(row.csidl, CHARS, base))
            continue;
        if (row.options & 2)
            PathCombine(base, base, name, CHARS);
        // Placed before the links so that the folder is handled first on install and last on undo.
        Add(list, new CInstallFolder(row.flags, base));
        Add(list, new CInstallShortcut(row.flags, base, s_gameName, exePath, u""));
        if (row.options & 1) {
            // Two buffers, since both texts have to be alive in the same constructor call.
            char16_t linkName[CHARS], url[CHARS];
            Add(list, new CInstallUrlShortcut(row.flags, base, IInStrGetWide(INSTR_WEB_SITE_NAME, CHARS, linkName),
                                              IInStrGetWide(INSTR_WEB_SITE_URL, CHARS, url), u""));
            Add(list,
                new CInstallUrlShortcut(row.flags, base, IInStrGetWide(INSTR_SUPPORT_SITE_NAME, CHARS, linkName),
                                        IInStrGetWide(INSTR_SUPPORT_SITE_URL, CHARS, url), u""));
        }
    }

    char16_t uninstallKey[CHARS];
    StrCopy(uninstallKey, UNINSTALL_KEY, CHARS);
    StrAppend(uninstallKey, ProductGetName(), CHARS);
    AddRegPair(list, uninstallKey, u"", u"");
    AddRegPair(list, uninstallKey, u"DisplayName", s_gameName);
    char16_t command[CHARS];
    // The quotes keep a path with spaces together as one word of the command.
    StrPrintf(command, CHARS, u"\"%s\" -uninstall", exePath);
    AddRegPair(list, uninstallKey, u"UninstallString", command);

    // A null image marks an uninstall. These entries stand at the tail and are undone first, which
    // clears data, temporary and log files out of the folder before its own Undo. For "C:\G\g.exe"
    // they are g.dat, g.tmp and *.log.
    if (!image) {
        char16_t path[CHARS];
        PathSetExtension(path, exePath, u".dat", CHARS);
        Add(list, new CInstallDeleteFiles(0, path));
        PathSetExtension(path, exePath, u".tmp", CHARS);
        Add(list, new CInstallDeleteFiles(0, path));
        PathCombine(path, folder, u"*.log", CHARS);
        Add(list, new CInstallDeleteFiles(0, path));
    }
}

// Runs the list in order and settles the scope on the way. Without rights to the machine's store,
// the first machine action fails, s becomes 2, and later machine actions are skipped. Returns null
// on success, else the failed action, with everything up to it already undone.
CInstallAction* InstallRunActions(InstallList* list, uint32_t* scope) {
    uint32_t s = 0;
    for (InstallLink* node = list->Head(); node; node = list->Next(node)) {
        CInstallAction* action = node->action;
        if (Conflicts(s, action->m_flags))
            continue;
        if (action->Do()) {
            s |= action->m_flags & (INSTALL_FLAG_MACHINE | INSTALL_FLAG_USER);
            continue;
        }
        // A failure before any scope is settled is a switch to the other scope, not an error. It
        // can happen once, since s is no longer 0 afterwards.
        if (s == 0 && (action->m_flags & INSTALL_FLAG_MACHINE)) {
            s = INSTALL_FLAG_USER;
            continue;
        }
        if (s == 0 && (action->m_flags & INSTALL_FLAG_USER)) {
            s = INSTALL_FLAG_MACHINE;
            continue;
        }
        if (action->m_flags & INSTALL_FLAG_OPTIONAL)
            continue;
        *scope = s;
        // Starts at the failed action itself, so each Do must leave its members in a state that
        // Undo can work on.
        InstallUndoActions(list, action, s);
        return action;
    }
    *scope = s;
    return nullptr;
}

// Goes backwards from last, or from the tail when last is null, so contents go before their
// folders. Actions of the other scope are left alone; they were never done in this one.
void InstallUndoActions(InstallList* list, CInstallAction* last, uint32_t scope) {
    InstallLink* node = last ? &last->m_node : list->Tail();
    for (; node; node = list->Prev(node)) {
        if (!Conflicts(scope, node->action->m_flags))
            node->action->Undo();
    }
}

void InstallDestroyActions(InstallList* list) {
    while (InstallLink* node = list->Head()) {
        // Unlinked before the delete because the node lives inside the action. Nothing is undone
        // here; only memory and open keys are released.
        list->UnlinkNode(node);
        delete node->action;
    }
}

const char16_t* InstallGetRegistryFolder() {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    return s_registryFolder;
}

void InstallShutdown() {
    // Emptying this also lets InstallInitialize run again, as its assert demands an empty folder.
    s_registryFolder[0] = 0;
    s_gameName[0] = 0;
    std::memset(s_installStrings, 0, sizeof(s_installStrings));
    std::memset(s_guid, 0, sizeof(s_guid));
    s_elevatedRestart = false;
}

// ---- Installation state ---------------------------------------------------------

void InstallInitialize(const char* const strings[INSTALL_STRING_COUNT], const uint8_t guid[16]) {
    ASSERTMSG(!s_registryFolder[0], "!s_registryFolder[0]");
    IInStrSet(strings);
    if (guid)
        std::memcpy(s_guid, guid, sizeof(s_guid));
    StrCopy(s_registryFolder, MAKER_KEY, CHARS);
    StrAppend(s_registryFolder, ProductGetName(), CHARS);
}

void InstallRegReadString(uint32_t chars, char16_t* out, const char16_t* keyPath, const char16_t* valueName,
                          uint32_t* scopeOut) {
    uint32_t scope = 0;
    out[0] = 0;
    HOsRegKey key = OsRegOpenKey(OS_REG_ROOT_USER, keyPath, OS_REG_READ);
    OsRegGetString(key, valueName, chars, out);
    OsRegClose(key);
    // The text decides, not a return code: an empty value in the user's store counts as missing
    // and the machine's store is tried.
    if (out[0]) {
        scope = INSTALL_FLAG_USER;
    } else {
        key = OsRegOpenKey(OS_REG_ROOT_MACHINE, keyPath, OS_REG_READ);
        OsRegGetString(key, valueName, chars, out);
        OsRegClose(key);
        if (out[0])
            scope = INSTALL_FLAG_MACHINE;
    }
    if (scopeOut)
        *scopeOut = scope;
}

uint32_t InstallGetPath(uint32_t chars, char16_t* out) {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    char16_t path[CHARS];
    InstallRegReadString(CHARS, path, s_registryFolder, u"Path", nullptr);
    if (!path[0] || !PathFromString(out, path, chars)) {
        // Also reached when a path is registered but cannot be resolved, so the caller never sees
        // a half-made result.
        out[0] = 0;
        return 0;
    }
    return 1;
}

void InstallGetCdPath(char16_t* out, uint32_t chars) {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    InstallRegReadString(chars, out, s_registryFolder, u"CD", nullptr);
}

int32_t InstallGetTerritory() {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    for (HOsRegKey root : {OS_REG_ROOT_USER, OS_REG_ROOT_MACHINE}) {
        HOsRegKey key = OsRegOpenKey(root, s_registryFolder, OS_REG_READ);
        // The first key that opens decides. A user key without "Territory" gives 0, and the
        // machine's key is not consulted.
        if (!key)
            continue;
        uint32_t value = 0;
        OsRegGetDword(key, u"Territory", &value);
        OsRegClose(key);
        return static_cast<int32_t>(value);
    }
    return -1;
}

namespace {

// The registered program file and the scope it was registered in; false when there is
// none, or when it is not a program file of ours in a folder of its own (an uninstall
// would delete around it).
bool RegisteredPath(char16_t* path, uint32_t* scope) {
    char16_t text[CHARS];
    InstallRegReadString(CHARS, text, s_registryFolder, u"Path", scope);
    if (!text[0] || !PathFromString(path, text, CHARS))
        return false;
    char16_t folder[CHARS];
    PathGetDirectory(folder, path, CHARS);
    uint32_t depth = 0;
    // Counts backslashes with something after them: "C:\" has none and is refused, "C:\Games" has
    // one and passes. A program lying directly in a root is thus never treated as an installation.
    for (const char16_t* ch = folder; *ch; ++ch)
        depth += *ch == u'\\' && ch[1];
    if (StrCmpI(PathFindFileName(path), ProductGetShortName(), CHARS) != 0 || depth < 1) {
        LogMsg(LOG_TYPE_ERROR, u"Install: registered program '%s' is not ours; left alone", path);
        return false;
    }
    return true;
}

// Takes ownership of both actions and deletes them in every case, but runs Do on only the one
// whose scope holds the registered path. Building the other merely opened its key.
void WriteRegistered(CInstallRegString* machine, CInstallRegString* user) {
    char16_t path[CHARS];
    uint32_t scope = 0;
    if (RegisteredPath(path, &scope))
        (scope == INSTALL_FLAG_MACHINE ? machine : user)->Do();
    delete machine;
    delete user;
}

}  // namespace

void InstallSetTerritory(uint32_t value) {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    WriteRegistered(new CInstallRegDword(INSTALL_FLAG_MACHINE, OS_REG_ROOT_MACHINE, s_registryFolder, u"Territory", value),
                    new CInstallRegDword(INSTALL_FLAG_USER, OS_REG_ROOT_USER, s_registryFolder, u"Territory", value));
}

void InstallSetChapter(uint32_t chapter) {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    char16_t name[32];
    // Chapter 3 is stored as "Chapter 3". The longest result, with an 11-character negative
    // number, is 19 characters and fits the 32.
    StrPrintf(name, 32, u"%s %d", u"Chapter", static_cast<int>(chapter));
    WriteRegistered(new CInstallRegString(INSTALL_FLAG_MACHINE, OS_REG_ROOT_MACHINE, s_registryFolder, name, u"1"),
                    new CInstallRegString(INSTALL_FLAG_USER, OS_REG_ROOT_USER, s_registryFolder, name, u"1"));
}

void InstallGetUserDataPath(char16_t* out, uint32_t chars) {
    ASSERTMSG(out, "userDataPath");
    ASSERTMSG(chars, "chars");
    char16_t base[CHARS];
    if (!PathGetPersonalDir(base, CHARS)) {
        out[0] = 0;
        return;
    }
    PathCombine(out, base, s_gameName, chars);
}

// ---- Installing and uninstalling ------------------------------------------------

bool InstallProgram(const void* image, uint32_t size, const char16_t* target, bool imageFlag) {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    uint32_t programBytes = 0;
    // Comes before anything touches the disk or the registry. programBytes is the size handed to
    // the file action, while OsPatchApply below gets the full image size.
    if (OsPatchCheckImage(image, size, &programBytes) != PATCH_IMAGE_OK)
        return false;
    // One spelling of the path for the records and for the comparison with our own.
    char16_t exePath[CHARS];
    if (!PathFromString(exePath, target, CHARS)) {
        LogMsg(LOG_TYPE_ERROR, u"Install: no such program path '%s'", target);
        return false;
    }
    char16_t running[CHARS];
    PathGetExePath(running, CHARS);
    char16_t writePath[CHARS];
    // When the program runs from the very path it installs to, the new image goes beside it:
    // "C:\G\g.exe" is written as "C:\G\g.tmp". The records still name exePath.
    if (StrCmpI(running, exePath, CHARS) == 0)
        PathSetExtension(writePath, exePath, u".tmp", CHARS);
    else
        StrCopy(writePath, exePath, CHARS);
    InstallList list(offsetof(InstallLink, link));
    InstallBuildActions(&list, exePath, writePath, image, programBytes);
    uint32_t scope = 0;
    CInstallAction* failed = InstallRunActions(&list, &scope);
    // After this, failed points to a deleted action and may only be tested for null.
    InstallDestroyActions(&list);
    if (failed) {
        LogMsg(LOG_TYPE_ERROR, u"Install: installing '%s' failed; undone", exePath);
        return false;
    }
    return OsPatchApply(image, size, writePath, imageFlag);
}

void InstallUninstall() {
    ASSERTMSG(s_registryFolder[0], "s_registryFolder[0]");
    char16_t path[CHARS];
    uint32_t scope = 0;
    if (!RegisteredPath(path, &scope))
        return;
    InstallList list(offsetof(InstallLink, link));
    InstallBuildActions(&list, path, path, nullptr, 0);
    // A null last action undoes the whole list, limited to the scope in which "Path" was found.
    InstallUndoActions(&list, nullptr, scope);
    InstallDestroyActions(&list);
    // The list only knows "Path" and "Src"; deleting the folder in both roots also covers values
    // written later, such as the territory and the chapters.
    OsRegDeleteKey(OS_REG_ROOT_MACHINE, s_registryFolder);
    OsRegDeleteKey(OS_REG_ROOT_USER, s_registryFolder);
    InstallGetOps()->messageBox(0, IInStrGet(INSTR_UNINSTALLED), IInStrGet(INSTR_PRODUCT_NAME), INSTALL_MB_OK);
}

void InstallLaunchElevated() {
    if (s_elevatedRestart)
        LogMsg(LOG_TYPE_ERROR, u"Install: a restart with more rights is not supported here");
}
