// The template store: the player's saved skill and equipment templates, one code per
// text file ("<name>.txt") in a folder tree per type under the per-user data folder
// ("Templates/Skills", "Templates/Equipment"). Folders and templates get small ids for
// the interface (a freed id is reused first); a template's data is read from its file on
// first load. Every change is told by a UI message whose data is the id (or type) itself.
// Names are cleaned of characters no file name may hold, may name subfolders with '\',
// and are matched ignoring case, on disk as well: "build" finds "Build.txt". Files are
// written whole under a temporary name and renamed into place, so a failed save leaves
// the old file; without overwrite an existing target is refused in the same step.
// The store lives in the account context and outlasts the end of a game.
#pragma once

#include "Char/Cli/AcctTemplate.h"

#include <cstdint>

inline constexpr uint32_t ACCOUNT_TEMPLATE_STORE_LOCAL = 0;
inline constexpr uint32_t ACCOUNT_TEMPLATE_STORES = 1;

struct AcctTemplateStore;

AcctTemplateStore* AcctTemplateStoreCreate();
// Deletes every record (posting UI_MSG_ACCOUNT_TEMPLATE_REMOVED for each template).
void AcctTemplateStoreDestroy(AcctTemplateStore* store);

// Lists the type's folders and ".txt" files once (no file is read); posts
// UI_MSG_ACCOUNT_TEMPLATES_LOADED. Nothing happens while listed.
void AccountCliTemplateLoadAll(uint32_t type);
bool AccountCliTemplateIsReady(uint32_t type);
// Forgets the type's folders and templates (posting a removal for each template).
void AccountCliTemplateUnloadAll(uint32_t type);
// The next folder (template) of the type after *id (0: from the start) whose path (name)
// begins with filter (a folder path ending in '\', "" the root) and holds no further '\';
// *id 0 and false at the end.
bool AccountCliTemplateEnumDirs(uint32_t type, const char16_t* filter, uint32_t* dirId);
bool AccountCliTemplateEnum(uint32_t type, const char16_t* filter, uint32_t* templateId);
const char16_t* AccountCliTemplateGetDirPath(uint32_t dirId);
// The name after its last '\'.
const char16_t* AccountCliTemplateGetName(uint32_t templateId);
uint32_t AccountCliTemplateGetStore(uint32_t templateId);
uint32_t AccountCliTemplateGetType(uint32_t templateId);
// The type folder's full path (MAX_PATH characters).
void AccountCliTemplateGetFolder(uint32_t type, char16_t* path);
// A template's data, read from its file when not loaded yet. error may be null.
bool AccountCliTemplateLoadSkill(uint32_t templateId, AccountTemplateDataSkill* data, uint32_t* error);
bool AccountCliTemplateLoadEquip(uint32_t templateId, AccountTemplateDataEquip* data, uint32_t* error);
// Saves under a name (overwriting); a new name makes a record (ADDED), a known one
// updates it (CHANGED).
bool AccountCliTemplateSaveSkill(uint32_t store, const char16_t* name, const AccountTemplateDataSkill* data,
                                 uint32_t* error);
bool AccountCliTemplateSaveEquip(uint32_t store, const char16_t* name, const AccountTemplateDataEquip* data,
                                 uint32_t* error);
// Saves the template under a new name without overwriting, then deletes the old one; a
// failure leaves the old file and record as they were.
void AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error);
bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error);
