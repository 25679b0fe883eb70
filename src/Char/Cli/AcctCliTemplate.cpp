/*
 * Keeps a list of template files for each type and lets callers enumerate, load, save, rename and
 * delete them. AccountCliTemplateLoadAll scans the type's folder and records names only; Load
 * reads a file's data into its record when first needed, while Save fills the record directly. A
 * record sits both in an id manager, whose ids callers hold, and in a hash table searched by name
 * ignoring case, so the two must change together. Files are changed before records, so a failed
 * disk operation leaves the list as it was. Template changes are broadcast by id.
 */
#include "Char/Cli/AcctCliTemplate.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/AcctCliContext.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// Indexed by template type, so the order must follow the type values.
constexpr const char16_t* TYPE_FOLDER[ACCOUNT_TEMPLATE_TYPES] = {u"Templates\\Skills", u"Templates\\Equipment"};
constexpr const char16_t* EXTENSION = u".txt";

// AccountCliTemplateLoadAll takes a type from not loaded through loading to loaded; ForgetType
// takes it back.
enum : uint32_t { STATE_NOT_LOADED, STATE_LOADING, STATE_LOADED };

// One subfolder of a type's folder, known by its path relative to that folder. The record owns its
// copy of the path and frees it in the destructor.
struct TemplateDir {
    void* reserved = nullptr;  // keeps the path in the word the string hash reads
    char16_t* path;
    HashLink hash;
    uint32_t id = 0;
    uint32_t type;

    TemplateDir(const char16_t* dirPath, uint32_t dirType) : path(StrDup(dirPath)), type(dirType) {}
    ~TemplateDir() { MEMFREE(path); }
};
// String lookups read the key pointer at a fixed offset from the start of the record. Putting
// another field before path would make them read the wrong word, so it fails to compile instead.
static_assert(offsetof(TemplateDir, path) == HASH_STR_KEY_OFFSET);

// One template file. The name serves both as the lookup key and, through ResolvePath, as the way
// back to the file, and the record owns it.
struct TemplateRec {
    void* reserved = nullptr;
    char16_t* name;  // relative to the type folder, without the extension
    HashLink hash;
    uint32_t id = 0;
    uint32_t store;
    uint32_t type;
    // The type field tells which member is in use. The data starts as zeros, which counts as not
    // loaded.
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
    } data{};

    TemplateRec(const char16_t* recName, uint32_t recStore, uint32_t recType)
        : name(StrDup(recName)), store(recStore), type(recType) {}
    ~TemplateRec() { MEMFREE(name); }
    // Loaded data has a primary profession, or items.
    bool Loaded() const { return data.equip.itemCount != 0; }
};
static_assert(offsetof(TemplateRec, name) == HASH_STR_KEY_OFFSET);

}  // namespace

// Folders and templates by type; templates of the one store there is.
struct AcctTemplateStore {
    uint32_t state[ACCOUNT_TEMPLATE_TYPES] = {};
    IdMgr dirIds;
    THashTable<TemplateDir> dirs[ACCOUNT_TEMPLATE_TYPES];
    IdMgr templateIds;
    THashTable<TemplateRec> templates[ACCOUNT_TEMPLATE_TYPES];

    AcctTemplateStore() {
        IdMgrInit(&dirIds);
        IdMgrInit(&templateIds);
        for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type) {
            // The offset tells the table where each record keeps its link, as the links live
            // inside the records.
            HashTableInit(&dirs[type], offsetof(TemplateDir, hash), HASH_MAX_SLOTS_DEFAULT);
            HashTableInit(&templates[type], offsetof(TemplateRec, hash), HASH_MAX_SLOTS_DEFAULT);
        }
    }
};

namespace {

// Goes through the thread's context and makes it if needed, so code that tears a store down takes
// the store as a parameter instead.
AcctTemplateStore* Store() {
    return AcctCliContextGet()->templates;
}

void Post(uint32_t msgId, uint32_t value) {
    // The value travels in the pointer argument itself: a receiver casts it back and must not
    // dereference it.
    FrameBroadcast(msgId, reinterpret_cast<void*>(uintptr_t{value}), nullptr);
}

void CheckType(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
}

TemplateRec* GetTemplate(AcctTemplateStore* store, uint32_t templateId) {
    // An id whose template was deleted or unloaded stops here, so callers must drop ids once they
    // are told of the removal.
    ASSERTMSG(IdMgrIsPresent(&store->templateIds, templateId), "m_templateIdManager.Validate(templateId)");
    return static_cast<TemplateRec*>(IdMgrGet(&store->templateIds, templateId));
}

TemplateDir* GetDir(AcctTemplateStore* store, uint32_t dirId) {
    ASSERTMSG(IdMgrIsPresent(&store->dirIds, dirId), "m_templateDirIdManager.Validate(dirId)");
    return static_cast<TemplateDir*>(IdMgrGet(&store->dirIds, dirId));
}

TemplateRec* AddTemplate(AcctTemplateStore* store, const char16_t* name, uint32_t type) {
    auto* rec = new TemplateRec(name, ACCOUNT_TEMPLATE_STORE_LOCAL, type);
    rec->id = IdMgrAdd(&store->templateIds, rec);
    // The hash must ignore case, as FindStrI does; a case-sensitive one would make lookups under
    // another spelling miss. It is taken from the record's own copy of the name.
    store->templates[type].Add(rec, StrHashI(rec->name, STR_COUNT_ALL));
    return rec;
}

void DeleteTemplate(AcctTemplateStore* store, TemplateRec* rec) {
    // Kept aside because the message goes out after the record is freed. By then the id is no
    // longer registered, so a listener cannot reach a half-removed template.
    const uint32_t id = rec->id;
    store->templates[rec->type].Unlink(rec);
    IdMgrRemove(&store->templateIds, id);
    delete rec;
    Post(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, id);
}

// Unlike a template, a folder goes without a message.
void DeleteDir(AcctTemplateStore* store, TemplateDir* dir) {
    store->dirs[dir->type].Unlink(dir);
    IdMgrRemove(&store->dirIds, dir->id);
    delete dir;
}

void ForgetType(AcctTemplateStore* store, uint32_t type) {
    // Each pass removes the head, so the loop ends when the table is empty. Walking on from a
    // deleted record would use freed memory.
    while (TemplateDir* dir = store->dirs[type].Head())
        DeleteDir(store, dir);
    // Posts one removal message for each template.
    while (TemplateRec* rec = store->templates[type].Head())
        DeleteTemplate(store, rec);
    store->state[type] = STATE_NOT_LOADED;
}

// Drops what no file name may hold: leading blanks and dots, control characters and
// . * : / < > | " ? anywhere, trailing blanks. '\' stays (it separates subfolders), but
// not as the first character nor twice in a row: a name always lies inside the type
// folder and names its folders as the listing does. False when nothing is left or the
// name ends in '\' (it would name no file).
bool CleanName(const char16_t* src, char16_t* dst, uint32_t chars) {
    while (*src && *src <= 32)
        ++src;
    while (*src == u'.')
        ++src;
    uint32_t n = 0;
    // One place is kept for the closing zero, so a longer name is cut to chars - 1 characters.
    for (; *src && n + 1 < chars; ++src) {
        const char16_t ch = *src;
        // The test for ch < 128 comes before the narrowing cast: U+012E would otherwise become
        // 0x2E and be dropped as a dot.
        if (ch < 32 || (ch < 128 && std::strchr(".*:/<>|\"?", static_cast<char>(ch))))
            continue;
        // Looks at what was written, not at the source, so a dropped character between two
        // separators does not let both through: "a\*\b" becomes "a\b".
        if (ch == u'\\' && (n == 0 || dst[n - 1] == u'\\'))
            continue;
        dst[n++] = ch;
    }
    while (n && dst[n - 1] <= 32)
        --n;
    dst[n] = 0;
    return n != 0 && dst[n - 1] != u'\\';
}

std::u16string TypeFolder(uint32_t type) {
    char16_t user[MAX_PATH];
    InstallGetUserDataPath(user, MAX_PATH);
    char16_t folder[MAX_PATH];
    // Callers add the separator themselves, and RelativePart skips one character for it.
    PathCombine(folder, user, TYPE_FOLDER[type], MAX_PATH);
    return folder;
}

// The entry of folder named name ignoring case: the exact spelling first, else the first
// other spelling; name itself when there is none.
std::u16string MatchEntry(const std::u16string& folder, const std::u16string& name) {
    TArray<PathFindEntry> entries;
    // Without the recurse flag only this one level is listed. Hidden and system entries are
    // included because they occupy a name too.
    PathFindFiles(&entries, (folder + u"\\*").c_str(),
                  PATH_FIND_FILES | PATH_FIND_FOLDERS | PATH_FIND_HIDDEN | PATH_FIND_SYSTEM);
    const char16_t* found = nullptr;
    for (const PathFindEntry& entry : entries) {
        const char16_t* entryName = PathFindFileName(entry.path);
        // Wins at once, even when another spelling was noted earlier in the listing.
        if (!StrCmp(entryName, name.c_str(), STR_COUNT_ALL))
            return name;
        if (!found && !StrCmpI(entryName, name.c_str(), STR_COUNT_ALL))
            found = entryName;
    }
    // Returns a copy, since found points into entries, which goes away on return.
    return found ? std::u16string(found) : name;
}

// The full path of a relative name ('\' between folders) plus extension in the type
// folder, each part spelled as on disk when it exists in another case. Empty when the
// path would not fit.
std::u16string ResolvePath(uint32_t type, const char16_t* relative, const char16_t* extension) {
    std::u16string path = TypeFolder(type);
    const std::u16string rel = relative;
    size_t start = 0;
    for (;;) {
        // Resolves one part at a time, each looked up in the path built so far. With a folder
        // "PvP" on disk, "pvp\mo" becomes "PvP\mo.txt" below the type folder.
        const size_t end = rel.find(u'\\', start);
        std::u16string part = rel.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        // Added before the lookup, so the last part is compared with whole file names and not with
        // a folder that has the same bare name.
        if (end == std::u16string::npos)
            part += extension;
        if (!part.empty())
            path += u'\\' + MatchEntry(path, part);
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    // The strict comparison leaves room for the closing zero within MAX_PATH.
    return path.size() < MAX_PATH ? path : std::u16string();
}

bool ReadFile(const std::u16string& path, std::string* text) {
    // An empty path is how ResolvePath reports a name that does not fit.
    if (path.empty() || !OsIsPlainFile(path.c_str()))
        return false;
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_READ_ONLY, nullptr);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    // The text is copied while the lock is held; the data pointer must not be used after
    // FileUnlock.
    text->assign(static_cast<const char*>(data), bytes);
    FileUnlock(file, data);
    HandleClose(file);
    return true;
}

// Writes a template file; false when its folders cannot be made, it cannot be written,
// or (without overwrite) it exists.
bool WriteFile(const std::u16string& path, const char* text, bool overwrite) {
    if (path.empty() || PathCreateDirectoryTree(path.c_str(), PATH_TREE_ALL | PATH_TREE_DROP_NAME) != 0)
        return false;
    return OsWriteFileWhole(path.c_str(), text, std::strlen(text), overwrite);
}

// Lets the callers write through error without testing it for null. The local must belong to the
// caller, because the returned pointer may refer to it. It also clears an error left from an
// earlier call.
uint32_t* ErrorOut(uint32_t* error, uint32_t* local) {
    uint32_t* out = error ? error : local;
    *out = ACCOUNT_TEMPLATE_ERROR_NONE;
    return out;
}

// Saves the data of a type under a name: the file first, then the record.
bool Save(uint32_t storeId, const char16_t* name, uint32_t type, const void* data, bool overwrite, uint32_t* error) {
    // Records are touched only after the file is written, so every false return leaves the list
    // unchanged. The caller must pass a non-null error, which ErrorOut provides.
    ASSERTMSG(storeId < ACCOUNT_TEMPLATE_STORES, "store < ACCOUNT_TEMPLATE_STORES");
    ASSERTMSG(name, "name");
    ASSERTMSG(data, "data");
    char16_t clean[MAX_PATH];
    if (!CleanName(name, clean, MAX_PATH)) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return false;
    }
    char text[ACCOUNT_TEMPLATE_CODE_CHARS];
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AcctTemplateSkillToText(*static_cast<const AccountTemplateDataSkill*>(data), text);
    else
        AcctTemplateEquipToText(*static_cast<const AccountTemplateDataEquip*>(data), text);
    ASSERTMSG(storeId == ACCOUNT_TEMPLATE_STORE_LOCAL, "store == ACCOUNT_TEMPLATE_STORE_LOCAL");
    // A path that does not fit would lose the end of the name (or its extension).
    const std::u16string path = ResolvePath(type, clean, EXTENSION);
    if (path.empty()) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return false;
    }
    if (!WriteFile(path, text, overwrite)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    AcctTemplateStore* store = Store();
    // The cleaned name is looked up ignoring case, so saving "heal" over "Heal" updates that
    // record, which keeps its id and its spelling.
    TemplateRec* rec = store->templates[type].FindStrI(clean);
    // The size follows the type because data points to the caller's struct of that type; copying
    // the whole union could read past its end.
    const size_t bytes = type == ACCOUNT_TEMPLATE_TYPE_SKILL ? sizeof(AccountTemplateDataSkill)
                                                             : sizeof(AccountTemplateDataEquip);
    if (rec) {
        memcpy(&rec->data, data, bytes);
        Post(UI_MSG_ACCOUNT_TEMPLATE_CHANGED, rec->id);
    } else {
        rec = AddTemplate(store, clean, type);
        // Filled before the message, so a listener reacting to it finds the new data already in
        // the record.
        memcpy(&rec->data, data, bytes);
        Post(UI_MSG_ACCOUNT_TEMPLATE_ADDED, rec->id);
    }
    return true;
}

// Reads a template's file into its record when it is not loaded yet.
bool Load(TemplateRec* rec, uint32_t* error) {
    // Data already in the record is used as it is; a file changed on disk since then is not read
    // again.
    if (rec->Loaded())
        return true;
    ASSERTMSG(rec->store == ACCOUNT_TEMPLATE_STORE_LOCAL, "ACCOUNT_TEMPLATE_STORE_LOCAL == record->store");
    std::string text;
    if (!ReadFile(ResolvePath(rec->type, rec->name, EXTENSION), &text)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(text.size());
    const bool ok = rec->type == ACCOUNT_TEMPLATE_TYPE_SKILL ? AcctTemplateTextToSkill(text.data(), count, &rec->data.skill)
                                                             : AcctTemplateTextToEquip(text.data(), count, &rec->data.equip);
    if (!ok) {
        // A failed decode may have filled part of the data. Zeroing it keeps the record not
        // loaded, so the next call reads the file again.
        memset(&rec->data, 0, sizeof(rec->data));
        *error = ACCOUNT_TEMPLATE_ERROR_CODE;
    }
    return ok;
}

// Whether text lies directly in the folder filter names: it begins with filter (ignoring
// case) and holds no '\' after it. A match anywhere else would list "XA\t" and "B\A\t"
// in folder "A\".
bool MatchesFilter(const char16_t* text, const char16_t* filter) {
    // With filter "A\", "A\t" matches but "A\B\t" does not. An empty filter matches only entries
    // directly in the type folder.
    const uint32_t chars = StrLen(filter);
    if (chars && StrCmpI(text, filter, chars) != 0)
        return false;
    // Starting past the prefix is in range, as the comparison above showed that text has at least
    // that many characters.
    for (const char16_t* ch = text + chars; *ch; ++ch) {
        if (*ch == u'\\')
            return false;
    }
    return true;
}

// Paths below the type folder of the entries PathFindFiles gave, without an extension of
// extChars characters.
std::u16string RelativePart(const PathFindEntry& entry, size_t folderChars, size_t extChars) {
    // Cut through a view: gcc 12 at -O2 takes the shrinking resize of a string for an
    // overlapping copy (-Wrestrict, a false positive in the standard header).
    const std::u16string_view rel = entry.path + folderChars + 1;
    // For a folder of 20 characters the view starts at character 21; "A\t.txt" with extChars 4
    // then gives "A\t".
    return std::u16string(rel.substr(0, rel.size() - extChars));
}

}  // namespace

AcctTemplateStore* AcctTemplateStoreCreate() {
    return new AcctTemplateStore;
}

void AcctTemplateStoreDestroy(AcctTemplateStore* store) {
    // The tables are emptied while the id managers still exist, since deleting a record removes
    // its id from them.
    for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
        ForgetType(store, type);
    IdMgrDestroy(&store->dirIds);
    IdMgrDestroy(&store->templateIds);
    delete store;
}

void AccountCliTemplateLoadAll(uint32_t type) {
    CheckType(type);
    AcctTemplateStore* store = Store();
    // A type already loaded, or being loaded, is not scanned again; AccountCliTemplateUnloadAll
    // must come first to pick up new files.
    if (store->state[type] != STATE_NOT_LOADED)
        return;
    store->state[type] = STATE_LOADING;
    const std::u16string folder = TypeFolder(type);
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, (folder + u"\\*").c_str(), PATH_FIND_FOLDERS | PATH_FIND_RECURSE);
    char16_t clean[MAX_PATH];
    for (const PathFindEntry& entry : entries) {
        // Folders have no extension to cut, hence the 0.
        CleanName(RelativePart(entry, folder.size(), 0).c_str(), clean, MAX_PATH);
        if (store->dirs[type].FindStrI(clean))
            continue;
        auto* dir = new TemplateDir(clean, type);
        dir->id = IdMgrAdd(&store->dirIds, dir);
        store->dirs[type].Add(dir, StrHashI(dir->path, STR_COUNT_ALL));
    }
    // Drops the folder entries before the array is used again for the files.
    entries.Release();
    PathFindFiles(&entries, (folder + u"\\*" + EXTENSION).c_str(), PATH_FIND_FILES | PATH_FIND_RECURSE);
    const size_t extChars = StrLen(EXTENSION);
    for (const PathFindEntry& entry : entries) {
        CleanName(RelativePart(entry, folder.size(), extChars).c_str(), clean, MAX_PATH);
        if (store->templates[type].FindStrI(clean)) {
            LogMsg(LOG_TYPE_DEBUG, u"Template '%s' listed once: another file differs only in case", entry.path);
            continue;
        }
        // Only the name is recorded; the file itself stays unread until Load.
        AddTemplate(store, clean, type);
    }
    // Set before the message, so a listener that asks AccountCliTemplateIsReady gets true.
    store->state[type] = STATE_LOADED;
    Post(UI_MSG_ACCOUNT_TEMPLATES_LOADED, type);
}

bool AccountCliTemplateIsReady(uint32_t type) {
    ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < arrsize(m_state)");
    return Store()->state[type] == STATE_LOADED;
}

void AccountCliTemplateUnloadAll(uint32_t type) {
    CheckType(type);
    // Ids held for this type become invalid, and AccountCliTemplateIsReady is false until the next
    // load.
    ForgetType(Store(), type);
}

bool AccountCliTemplateEnumDirs(uint32_t type, const char16_t* filter, uint32_t* dirId) {
    CheckType(type);
    ASSERTMSG(filter, "filter");
    ASSERTMSG(dirId, "dirId");
    AcctTemplateStore* store = Store();
    // 0 starts the enumeration; any other value must be the id of an existing folder of the same
    // type.
    if (*dirId)
        ASSERTMSG(GetDir(store, *dirId)->type == type, "record->type == type");
    const uint32_t count = store->dirIds.refArray.Count();
    // Ids index the array directly, so the search resumes just after the last result. With matches
    // at 1 and 3, successive calls give 1, then 3, then false with the id back at 0.
    for (uint32_t id = *dirId + 1; id < count; ++id) {
        auto* dir = static_cast<TemplateDir*>(store->dirIds.refArray[id]);
        if (dir && dir->type == type && MatchesFilter(dir->path, filter)) {
            *dirId = id;
            return true;
        }
    }
    *dirId = 0;
    return false;
}

bool AccountCliTemplateEnum(uint32_t type, const char16_t* filter, uint32_t* templateId) {
    CheckType(type);
    ASSERTMSG(filter, "filter");
    ASSERTMSG(templateId, "templateId");
    AcctTemplateStore* store = Store();
    ASSERTMSG(!*templateId || IdMgrIsPresent(&store->templateIds, *templateId),
              "!*templateId || m_templateIdManager.Validate(*templateId)");
    // The previous template must still exist: deleting it between two calls makes the next call
    // assert, so fetch the next id first.
    if (*templateId) {
        const TemplateRec* rec = GetTemplate(store, *templateId);
        ASSERTMSG(rec->type == type, "record->type == type");
        ASSERTMSG(rec->store == ACCOUNT_TEMPLATE_STORE_LOCAL, "record->store == store");
    }
    const uint32_t count = store->templateIds.refArray.Count();
    // Results come in id order, not by name; null slots and other types are skipped.
    for (uint32_t id = *templateId + 1; id < count; ++id) {
        auto* rec = static_cast<TemplateRec*>(store->templateIds.refArray[id]);
        if (rec && rec->type == type && rec->store == ACCOUNT_TEMPLATE_STORE_LOCAL && MatchesFilter(rec->name, filter)) {
            *templateId = id;
            return true;
        }
    }
    *templateId = 0;
    return false;
}

const char16_t* AccountCliTemplateGetDirPath(uint32_t dirId) {
    // The pointer belongs to the record and is valid only until that is deleted.
    return GetDir(Store(), dirId)->path;
}

const char16_t* AccountCliTemplateGetName(uint32_t templateId) {
    const char16_t* name = GetTemplate(Store(), templateId)->name;
    const char16_t* last = name;
    // Keeps the position after the last separator: "PvP\Mo" gives "Mo", a name without one is
    // returned whole. The result points into the record's name and lives no longer than it.
    for (const char16_t* ch = name; *ch; ++ch) {
        if (*ch == u'\\')
            last = ch + 1;
    }
    return last;
}

uint32_t AccountCliTemplateGetStore(uint32_t templateId) {
    return GetTemplate(Store(), templateId)->store;
}

uint32_t AccountCliTemplateGetType(uint32_t templateId) {
    return GetTemplate(Store(), templateId)->type;
}

void AccountCliTemplateGetFolder(uint32_t type, char16_t* path) {
    CheckType(type);
    ASSERTMSG(path, "path");
    // The caller's buffer must hold MAX_PATH characters.
    StrCopy(path, TypeFolder(type).c_str(), MAX_PATH);
}

bool AccountCliTemplateLoadSkill(uint32_t templateId, AccountTemplateDataSkill* data, uint32_t* error) {
    ASSERTMSG(data, "data");
    uint32_t local;
    error = ErrorOut(error, &local);
    TemplateRec* rec = GetTemplate(Store(), templateId);
    ASSERTMSG(rec->type == ACCOUNT_TEMPLATE_TYPE_SKILL, "ACCOUNT_TEMPLATE_TYPE_SKILL == recordBase->type");
    // Cleared before loading, so a failure hands back zeros and not the caller's old contents.
    memset(data, 0, sizeof(*data));
    if (!Load(rec, error))
        return false;
    *data = rec->data.skill;
    return true;
}

bool AccountCliTemplateLoadEquip(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error) {
    ASSERTMSG(data, "data");
    uint32_t local;
    error = ErrorOut(error, &local);
    TemplateRec* rec = GetTemplate(Store(), templateId);
    ASSERTMSG(rec->type == ACCOUNT_TEMPLATE_TYPE_EQUIP, "recordBase->type == ACCOUNT_TEMPLATE_TYPE_EQUIP");
    // As for skills, a failed load leaves the result zeroed.
    memset(data, 0, sizeof(*data));
    if (!Load(rec, error))
        return false;
    *data = rec->data.equip;
    return true;
}

bool AccountCliTemplateSaveSkill(uint32_t store, const char16_t* name, const AccountTemplateDataSkill* data,
                                 uint32_t* error) {
    uint32_t local;
    // Overwriting is on: an existing file of that name is replaced.
    return Save(store, name, ACCOUNT_TEMPLATE_TYPE_SKILL, data, true, ErrorOut(error, &local));
}

bool AccountCliTemplateSaveEquip(uint32_t store, const char16_t* name, const AccountTemplateDataEquip* data,
                                 uint32_t* error) {
    uint32_t local;
    return Save(store, name, ACCOUNT_TEMPLATE_TYPE_EQUIP, data, true, ErrorOut(error, &local));
}

void AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error) {
    ASSERTMSG(templateId, "templateId");
    ASSERTMSG(newName, "newName");
    uint32_t local;
    error = ErrorOut(error, &local);
    TemplateRec* rec = GetTemplate(Store(), templateId);
    // A template never loaded holds zeros: it is read first, so a rename never replaces
    // a build by an empty one.
    if (!Load(rec, error))
        return;
    // Without overwrite, a new name whose file exists is refused with a file error and the old
    // template stays. The copy is written first, so the build is on disk at every moment of the
    // rename.
    if (!Save(ACCOUNT_TEMPLATE_STORE_LOCAL, newName, rec->type, &rec->data, false, error))
        return;
    // Should the old file resist deletion, both templates remain and error says so. After success
    // the old id is invalid; the template lives on under the new record's id.
    AccountCliTemplateDelete(templateId, error);
}

bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error) {
    uint32_t local;
    error = ErrorOut(error, &local);
    AcctTemplateStore* store = Store();
    TemplateRec* rec = GetTemplate(store, templateId);
    if (rec->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
        // Resolved afresh, so the file is found even when its spelling on disk differs in case
        // from the record's name.
        const std::u16string path = ResolvePath(rec->type, rec->name, EXTENSION);
        if (path.empty() || !OsDeleteFile(path.c_str())) {
            *error = ACCOUNT_TEMPLATE_ERROR_FILE;
            return false;
        }
    }
    // Reached only once the file is gone; a file that cannot be deleted keeps its template listed.
    DeleteTemplate(store, rec);
    return true;
}
