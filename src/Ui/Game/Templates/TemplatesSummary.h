// The template summary: a control showing one skill template (title, professions, attribute
// ranks, the eight skill images) or one PvP equipment template (its armour's profession and
// a column of item and upgrade images per entry), with an error text when a saved template
// cannot be read and optionally a button opening the template's code. What the source
// agent cannot use is drawn in the warning colour. It serves the code, load and save dialogs
// and the template list's tooltips.
// Policies: the records it is given are copied; a saved template is re-read whenever the
// account client reports it changed.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t TEMPLATES_SUMMARY_STYLE_CODE_BUTTON = 0x1000;
// No mouse input, no tooltips, fixed 32-unit skill images (not with the code button).
inline constexpr uint32_t TEMPLATES_SUMMARY_STYLE_STATIC = 0x2000;

enum : uint32_t {
    TEMPLATES_SUMMARY_MSG_SET_TITLE = 84,     // data: coded title or null
    TEMPLATES_SUMMARY_MSG_SET_NAME = 85,      // data: the literal name
    TEMPLATES_SUMMARY_MSG_SET_AGENT = 86,     // data: the agent id itself
    TEMPLATES_SUMMARY_MSG_SET_EQUIP = 87,     // data: const AccountTemplateDataEquip*
    TEMPLATES_SUMMARY_MSG_SET_TEMPLATE = 88,  // data: the account template id itself, 0 none
    TEMPLATES_SUMMARY_MSG_SET_SKILLS = 89,    // data: const AccountTemplateDataSkill*
};
// Messages of the two contents.
enum : uint32_t {
    TEMPLATES_CONTENT_MSG_SET_AGENT = 84,   // data: the agent id itself
    TEMPLATES_CONTENT_MSG_SET_RECORD = 85,  // data: the content's record
};

enum : int32_t {
    TEMPLATES_SUMMARY_CHILD_CODE = 0,
    TEMPLATES_SUMMARY_CHILD_SKILLS = 1,
    TEMPLATES_SUMMARY_CHILD_EQUIP = 2,
    TEMPLATES_SUMMARY_CHILD_ERROR = 4,
    TEMPLATES_SUMMARY_CHILD_TITLE = 5,
};
// Children of the skill content: images 0..7, then these.
enum : int32_t {
    TEMPLATES_SKILLS_CHILD_ATTRIBS = 9,
    TEMPLATES_SKILLS_CHILD_PROFESSIONS = 10,
};
// Children of the equipment content: the profession line, then for entry k the item image
// k + 1 and its upgrades k + 11, k + 21, k + 31.
enum : int32_t {
    TEMPLATES_EQUIP_CHILD_PROFESSION = 0,
    TEMPLATES_EQUIP_CHILD_ITEM = 1,
    TEMPLATES_EQUIP_CHILD_UPGRADE = 11,
};

uintptr_t TemplatesSummaryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t TemplatesSummarySkillsProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t TemplatesSummaryEquipProc(const FrameMsgHdr* hdr, void* data, void* result);
