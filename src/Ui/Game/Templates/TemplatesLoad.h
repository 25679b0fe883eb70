// The template load dialog: browses the saved templates of one type and applies the chosen
// one to a target agent, the player's character or one of its heroes, reporting the result
// in the chat log. One procedure serves both floating dialogs ("TempltLoadSkill",
// "TempltLoadEquip") of the game view; the open request's GmTemplateLoad is its create
// parameter.
// Policies: Load acts only on a template whose check against the target passes (skill
// templates also need the party's membership unlocked); a target that leaves (or whose name
// the client does not know) leaves the dialog open but unable to load.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    TEMPLATES_LOAD_CHILD_CLOSE = 0,
    TEMPLATES_LOAD_CHILD_LOAD = 1,
    TEMPLATES_LOAD_CHILD_OPEN = 2,
    TEMPLATES_LOAD_CHILD_REFRESH = 3,
    TEMPLATES_LOAD_CHILD_LIST = 4,
    TEMPLATES_LOAD_CHILD_SUMMARY = 5,
    TEMPLATES_LOAD_CHILD_NOTICE = 6,
};

uintptr_t TempltLoadProc(const FrameMsgHdr* hdr, void* data, void* result);
