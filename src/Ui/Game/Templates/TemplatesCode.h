// The template code dialog: shows a skill or equipment template as the code players copy
// and paste, with a name and the build's summary. Opened for an agent it captures the
// agent's current skill build (or, once the item module reports it, its PvP equipment);
// opened with a code and a name it shows them; a code typed or pasted into it is read as
// it changes, and a readable one can be applied to the player's character, saved, and
// linked in chat. One procedure serves both floating dialogs ("TempltCodeSkill",
// "TempltCodeEquip") of the game view.
// Policies: only records the account client decoded are used; Apply is enabled only when
// the template passes its check; a source agent whose name, inventory or equipment is
// missing leaves the dialog empty (logged), as the server may not have sent it.
#pragma once

#include <cstdint>

#include "Char/Cli/AcctTemplate.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

// The template dialogs' UI messages under the names their senders use.
inline constexpr uint32_t UI_MSG_TEMPLATES_DIALOG_CLOSE = UI_MSG_TEMPLATE_CLOSE;
inline constexpr uint32_t UI_MSG_TEMPLATES_DIALOG_IS_SHOWN = UI_MSG_TEMPLATE_IS_OPEN;
inline constexpr uint32_t UI_MSG_TEMPLATES_OPEN_LOAD = UI_MSG_TEMPLATE_REQUEST_1B9;
inline constexpr uint32_t UI_MSG_TEMPLATES_OPEN_MANAGE = UI_MSG_TEMPLATE_REQUEST_1BA;
inline constexpr uint32_t UI_MSG_TEMPLATES_OPEN_SAVE = UI_MSG_TEMPLATE_REQUEST_1BB;
inline constexpr uint32_t UI_MSG_TEMPLATES_OPEN_CODE = UI_MSG_TEMPLATE_REQUEST_1BC;
// The item module's report that an inventory's equipment arrived (data: UiMsgInventory).
inline constexpr uint32_t UI_MSG_ITEM_EQUIP_SPEC = UI_MSG_INVENTORY_EQUIP_SPEC_READY;

// Data of UI_MSG_TEMPLATES_OPEN_CODE and the dialog's create parameter. Without a source
// agent, code and name must be texts.
struct TemplatesCodeOpen {
    uint32_t sourceAgent;  // 0 none
    uint32_t type;         // ACCOUNT_TEMPLATE_TYPE_*
    const char16_t* code;
    uint32_t unused[3];
    const char16_t* name;  // literal
};
// Data of UI_MSG_TEMPLATES_OPEN_SAVE: the type, the source agent and the record's words.
struct TemplatesSaveOpen {
    uint32_t type;
    uint32_t sourceAgent;
    union {
        AccountTemplateDataSkill skills;
        AccountTemplateDataEquip equip;
    };
};

enum : int32_t {
    TEMPLATES_CODE_CHILD_CLOSE = 0,
    TEMPLATES_CODE_CHILD_APPLY = 1,
    TEMPLATES_CODE_CHILD_SAVE = 2,
    TEMPLATES_CODE_CHILD_LINK = 3,
    TEMPLATES_CODE_CHILD_CODE = 4,
    TEMPLATES_CODE_CHILD_NAME = 5,
    TEMPLATES_CODE_CHILD_SUMMARY = 6,
    TEMPLATES_CODE_CHILD_CODE_LABEL = 8,
    TEMPLATES_CODE_CHILD_NAME_LABEL = 9,
};

uintptr_t TempltCodeProc(const FrameMsgHdr* hdr, void* data, void* result);
