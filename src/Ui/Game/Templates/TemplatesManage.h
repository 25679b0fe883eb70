// The template manager: browses the saved templates of both types, one page each, and
// deletes or renames them, reporting each action in the chat log. It is the floating
// dialog "TempltManage" of the game view; the open request's word (the initial type; 2
// opens the skills page) is its create parameter.
// Policies: delete acts at once, without a question; a rename never overwrites another
// template and keeps the old one when it fails; a new name stays inside the type's folder.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr int32_t TEMPLATES_MANAGE_CHILD_PAGES = 0;

enum : int32_t {
    TEMPLATES_MANAGE_PAGE_CHILD_CLOSE = 0,
    TEMPLATES_MANAGE_PAGE_CHILD_DELETE = 1,
    TEMPLATES_MANAGE_PAGE_CHILD_OPEN = 2,
    TEMPLATES_MANAGE_PAGE_CHILD_REFRESH = 3,
    TEMPLATES_MANAGE_PAGE_CHILD_RENAME = 4,
    TEMPLATES_MANAGE_PAGE_CHILD_LIST = 5,
    TEMPLATES_MANAGE_PAGE_CHILD_POPUP = 6,
};

enum : int32_t {
    TEMPLATES_MANAGE_RENAME_CHILD_CANCEL = 0,
    TEMPLATES_MANAGE_RENAME_CHILD_RENAME = 1,
    TEMPLATES_MANAGE_RENAME_CHILD_NAME = 2,
    TEMPLATES_MANAGE_RENAME_CHILD_PROMPT = 3,
};

uintptr_t TempltManageProc(const FrameMsgHdr* hdr, void* data, void* result);
// A page of one type (create parameter: the type itself).
uintptr_t TemplatesManagePageProc(const FrameMsgHdr* hdr, void* data, void* result);
// The rename popup (create parameter: the template id itself).
uintptr_t TemplatesManageRenameProc(const FrameMsgHdr* hdr, void* data, void* result);
