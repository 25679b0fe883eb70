// The template save dialog: stores a skill build or a PvP equipment set as a template file
// under a name the player types, in the folder the player browses to. The build is the
// source agent's (captured when the dialog opens; a hero's equipment once the item module
// reports it) or the one the open request carries (the code dialog's Save). One procedure
// serves both floating dialogs ("TempltSaveSkill", "TempltSaveEquip") of the game view; the
// open request's TemplatesSaveOpen is its create parameter (its record is read only
// without a source agent).
// Policies: a typed name that matches a template of the folder selects it and saving
// overwrites it without a question; "name\" selects that folder and "..\" the parent entry;
// whatever is typed, the file is written inside the type's folder (separators, dots and
// drive letters cannot lead out of it), and a name that leaves no file name is refused.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    TEMPLATES_SAVE_CHILD_CLOSE = 0,
    TEMPLATES_SAVE_CHILD_OPEN = 1,
    TEMPLATES_SAVE_CHILD_SAVE = 2,
    TEMPLATES_SAVE_CHILD_REFRESH = 3,
    TEMPLATES_SAVE_CHILD_NAME = 4,
    TEMPLATES_SAVE_CHILD_LIST = 5,
    TEMPLATES_SAVE_CHILD_SUMMARY = 6,
    TEMPLATES_SAVE_CHILD_NOTICE = 7,
    TEMPLATES_SAVE_CHILD_LABEL = 8,
};

uintptr_t TempltSaveProc(const FrameMsgHdr* hdr, void* data, void* result);
