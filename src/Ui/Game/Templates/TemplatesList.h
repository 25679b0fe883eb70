// The template list: browses the saved templates of one type in the account client's
// folder tree, one folder at a time. It shows the folder's path, a ".." entry below the
// root, the sub-folders and the templates lying directly in the folder; templates that
// cannot be applied to the target agent are greyed and listed after the others. It follows
// the store's additions, removals and changes as they happen and reports selection and
// activation to its owner (the load, save and manage dialogs).
// Policies: entries are ordered folders first (".." leading), applicable templates before
// the others, then by name in natural order ("b2" before "b10"); the selected entry stays
// selected across a refresh while it still exists; the folder path never leaves the type's
// folder (".." at the root does nothing).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t TEMPLATES_LIST_PATH_CHARS = 260;

// A selection: {templateId, 1} a template, {dirId, 0} a folder ({0, 0} the ".." entry),
// {0, 1} nothing.
struct TemplatesListSelection {
    uint32_t id;
    uint32_t isTemplate;
};

enum : uint32_t {
    TEMPLATES_LIST_MSG_GET_PATH = 84,       // data: char16_t[TEMPLATES_LIST_PATH_CHARS], the sub-path
    TEMPLATES_LIST_MSG_GET_SELECTION = 85,  // data: TemplatesListSelection* out
    TEMPLATES_LIST_MSG_OPEN = 86,           // opens the selected folder entry
    TEMPLATES_LIST_MSG_REFRESH = 87,        // reads the type's folder again
    TEMPLATES_LIST_MSG_SELECT = 88,         // data: const TemplatesListSelection*
    TEMPLATES_LIST_MSG_SET_AGENT = 89,      // data: the target agent itself, 0 none
    TEMPLATES_LIST_MSG_SET_TYPE = 90,       // data: the template type itself (2: none)
};

enum : uint32_t {
    TEMPLATES_LIST_NOTIFY_DESELECTED = 7,  // data: the template id itself, 0 after a folder change
    TEMPLATES_LIST_NOTIFY_ACTIVATED = 8,   // data: the entry's child code itself
    TEMPLATES_LIST_NOTIFY_SELECTED = 9,    // data: const TemplatesListSelection*
};

enum : int32_t {
    TEMPLATES_LIST_CHILD_VIEW = 0,
    TEMPLATES_LIST_CHILD_PATH = 1,
    TEMPLATES_LIST_CHILD_WAIT = 2,
};

// Entry child codes of the list page.
inline constexpr int32_t TemplatesListTemplateCode(uint32_t templateId) {
    return static_cast<int32_t>(templateId * 2 + 1);
}
inline constexpr int32_t TemplatesListDirCode(uint32_t dirId) {
    return static_cast<int32_t>(dirId * 2);
}

// What an entry shows (for owners and tests): its name, and whether it is greyed.
struct TemplatesListEntryInfo {
    const char16_t* name;
    bool greyed;
};

uintptr_t TemplatesListProc(const FrameMsgHdr* hdr, void* data, void* result);
// The list page holding the entries (a selectable frame list).
FrameId TemplatesListGetPage(FrameId list);
// An entry of the page; false when the frame is none.
bool TemplatesListGetEntryInfo(FrameId entry, TemplatesListEntryInfo* info);
// The selection of a list (message 85).
TemplatesListSelection TemplatesListGetSelection(FrameId list);
// The sub-path of a list (message 84): "\" at the root, "\A\B\" in folder A\B.
void TemplatesListGetPath(FrameId list, char16_t path[TEMPLATES_LIST_PATH_CHARS]);
