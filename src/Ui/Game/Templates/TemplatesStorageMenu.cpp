// The template storage menu: see TemplatesStorageMenu.h.
#include "Ui/Game/Templates/TemplatesStorageMenu.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/UiArt.h"

namespace {

// One past the last template type, so it compares unequal to the skill and equipment types and
// still passes the range check of TEMPLATES_STORAGE_MSG_SET_TYPE.
constexpr uint32_t TYPE_NONE = ACCOUNT_TEMPLATE_TYPES;
constexpr uint32_t MENU_STYLES = 0x280;
constexpr float BUTTON_SIZE = 23;
// The button's look: plain, checked while the list shows, clicked on the press.
constexpr uint32_t BUTTON_STYLES = CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_DOWN | CTL_BTN_STYLE_NO_CHECK_BOX;
constexpr uint32_t ICON_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t ART_BACKGROUNDS = 400611, ART_ICONS = 400612, ART_HIGHLIGHT = 152636;
constexpr uint32_t LIST_FORMAT = 0, LIST_TEXTURE_OP = 7, LIST_LAYER_FLAGS = 18;
// Positions in the background list, with the lit image first: TemplatesStorageMenuImage answers
// kind 1 (off) with 1 and kind 2 (on) with 0.
constexpr uint32_t BACKGROUND_ON = 0, BACKGROUND_OFF = 1, BACKGROUNDS = 2;
// Created in FRAME_MSG_CLASS_INIT of TemplatesStorageMenuEntryProc and closed in its
// FRAME_MSG_CLASS_SHUTDOWN; null outside that span.
HFrameImageList s_backgrounds, s_icons, s_highlight;
constexpr uint32_t TEXT_LOAD = 54455, TEXT_SAVE = 54457, TEXT_MANAGE = 54456, TEXT_CODE = 59953;
// The game view's templates dialog numbers.
enum : uint32_t {
    // Fill asks by these numbers whether a dialog shows, and Concerns compares them with the kind
    // of a close broadcast, so they must agree with what the dialogs use.
    DIALOG_CODE_EQUIP = 0,
    DIALOG_CODE_SKILLS = 1,
    DIALOG_LOAD_EQUIP = 2,
    DIALOG_LOAD_SKILLS = 3,
    DIALOG_MANAGE = 4,
    DIALOG_SAVE_EQUIP = 5,
    DIALOG_SAVE_SKILLS = 6,
};

// Owned by the menu's frame through *hdr->param, from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. It
// starts with no agent and no type, which leaves the manager as the one entry.
struct Menu {
    FrameId frameId = 0;
    uint32_t agent = 0;
    uint32_t type = TYPE_NONE;
};

FrameId DropMenu(const Menu* m) {
    return FrameGetChild(m->frameId, TEMPLATES_STORAGE_CHILD_MENU);
}

// Adds no entries itself: the drop menu answers with UI_DROP_MENU_NOTIFY_FILL, and Fill then reads
// the menu's state as it is at that moment.
void Rebuild(const Menu* m) {
    FrameSendMsg(DropMenu(m), UI_DROP_MENU_MSG_REFILL, nullptr, nullptr);
}

// Any type but skills yields the equipment value, TYPE_NONE included, so callers test for a type
// first.
uint32_t ByType(const Menu* m, uint32_t skills, uint32_t equip) {
    return m->type == ACCOUNT_TEMPLATE_TYPE_SKILL ? skills : equip;
}

// The answer comes back in the query itself: result starts at 0 and stays so when no dialog
// responds, which reads as not shown.
bool DialogShown(uint32_t dialog) {
    GmTemplateKind query{dialog, 0};
    FrameBroadcast(UI_MSG_TEMPLATES_DIALOG_IS_SHOWN, &query, nullptr);
    return query.result != 0;
}

// The icon number travels in the pointer value, as the create parameter of the entry's icon class.
// A disabled entry is still added, by another message, so the list keeps its shape.
void Add(const Menu* m, uint32_t entryId, uint32_t icon, uint32_t text, bool enabled) {
    const UiDropMenuEntry entry{entryId, {nullptr, TemplatesStorageMenuEntryProc,
                                          reinterpret_cast<void*>(uintptr_t{icon}), TextEncodeId(text)}};
    FrameSendMsg(DropMenu(m), enabled ? UI_DROP_MENU_MSG_ADD_ENTRY : UI_DROP_MENU_MSG_ADD_DISABLED_ENTRY,
                 const_cast<UiDropMenuEntry*>(&entry), nullptr);
}

// Entries appear in the order they are added here: load, save, manager, code. For a skill menu
// whose load dialog is open, ByType gives 3, DialogShown(3) is true and load is added disabled.
void Fill(const Menu* m) {
    const bool typed = m->type != TYPE_NONE;
    // Templates of the type are loaded the first time a list needs them; a menu of no type has
    // none to load.
    if (typed && !AccountCliTemplateIsReady(m->type))
        AccountCliTemplateLoadAll(m->type);
    if (typed && m->agent) {
        // Load has a second condition that save lacks: it is also disabled while the map is
        // MISSION_MAP_GAME.
        Add(m, TEMPLATES_STORAGE_ENTRY_LOAD, TEMPLATES_STORAGE_ICON_LOAD, TEXT_LOAD,
            !DialogShown(ByType(m, DIALOG_LOAD_SKILLS, DIALOG_LOAD_EQUIP)) && MissionCliGetMap() != MISSION_MAP_GAME);
        Add(m, TEMPLATES_STORAGE_ENTRY_SAVE, TEMPLATES_STORAGE_ICON_SAVE, TEXT_SAVE,
            !DialogShown(ByType(m, DIALOG_SAVE_SKILLS, DIALOG_SAVE_EQUIP)));
    }
    Add(m, TEMPLATES_STORAGE_ENTRY_MANAGE, TEMPLATES_STORAGE_ICON_MANAGE, TEXT_MANAGE, !DialogShown(DIALOG_MANAGE));
    // The test is repeated, not merged with the one above, because the manager entry stands
    // between save and code.
    if (typed && m->agent)
        Add(m, TEMPLATES_STORAGE_ENTRY_CODE, TEMPLATES_STORAGE_ICON_CODE, TEXT_CODE,
            !DialogShown(ByType(m, DIALOG_CODE_SKILLS, DIALOG_CODE_EQUIP)));
}

// Builds the open request on the stack and broadcasts it. The menu is registered for these same
// messages, so a choice also leads back to Rebuild through TemplatesStorageMenuProc.
void Choose(const Menu* m, uint32_t entryId) {
    switch (entryId) {
        case TEMPLATES_STORAGE_ENTRY_CODE: {
            // Names an agent and passes neither a code text nor a title; the summary's code button
            // does the reverse, with agent 0 and a finished code.
            TemplatesCodeOpen open{m->agent, m->type, nullptr, {}, nullptr};
            FrameBroadcast(UI_MSG_TEMPLATES_OPEN_CODE, &open, nullptr);
            return;
        }
        case TEMPLATES_STORAGE_ENTRY_LOAD: {
            // Agent first, then type. TemplatesSaveOpen below takes them the other way round, and
            // as both are plain numbers the compiler would not notice a swap.
            GmTemplateLoad open{m->agent, m->type};
            FrameBroadcast(UI_MSG_TEMPLATES_OPEN_LOAD, &open, nullptr);
            return;
        }
        case TEMPLATES_STORAGE_ENTRY_MANAGE: {
            // The request is the bare type, passed by address from a local copy because the menu
            // is const here. It may be TYPE_NONE.
            uint32_t type = m->type;
            FrameBroadcast(UI_MSG_TEMPLATES_OPEN_MANAGE, &type, nullptr);
            return;
        }
        case TEMPLATES_STORAGE_ENTRY_SAVE: {
            TemplatesSaveOpen open{m->type, m->agent, {}};
            FrameBroadcast(UI_MSG_TEMPLATES_OPEN_SAVE, &open, nullptr);
            return;
        }
        default: return;
    }
}

// Whether a templates dialog number belongs to the menu's type (the manager to both).
bool Concerns(const Menu* m, uint32_t dialog) {
    if (dialog == DIALOG_MANAGE)
        return true;
    if (m->type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        return dialog == DIALOG_CODE_SKILLS || dialog == DIALOG_LOAD_SKILLS || dialog == DIALOG_SAVE_SKILLS;
    if (m->type == ACCOUNT_TEMPLATE_TYPE_EQUIP)
        return dialog == DIALOG_CODE_EQUIP || dialog == DIALOG_LOAD_EQUIP || dialog == DIALOG_SAVE_EQUIP;
    // A menu of no type shows the manager alone, so no other dialog can change its list.
    return false;
}

// The menu's button: a check button that shows the button's icon over its whole face, lit
// while hovered and pushed in while its list shows.
void SyncButtonIcon(FrameId button) {
    // Child 0 is the icon made in FRAME_MSG_CREATE. A message that arrives before it exists finds
    // nothing to update.
    const FrameId icon = FrameGetChild(button, 0);
    if (!icon)
        return;
    // A button that is disabled, itself or through a parent, does not light up under the mouse.
    const bool hovered = FrameIsHovered(button) && FrameIsEnabledInTree(button);
    FrameSendMsg(icon, UI_TOGGLE_ICON_MSG_SET_HOVER, reinterpret_cast<void*>(uintptr_t{hovered}), nullptr);
    // The checked state is asked of the button each time, not tracked here, so the icon cannot
    // drift from it.
    FrameSendMsg(icon, UI_TOGGLE_ICON_MSG_SET_ON,
                 reinterpret_cast<void*>(uintptr_t{CtlSendMsgGet(button, CTL_BTN_MSG_GET_CHECKED) != 0}), nullptr);
}

// Extends the standard button: messages that may change its look go to CtlBtnProc first, and the
// icon then copies the resulting state.
uintptr_t StorageButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = CtlBtnProc;
            *create.styles |= BUTTON_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            // The base builds the button before the icon is attached to it as a child.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            const FrameId icon = FrameCreate(hdr->frameId, ICON_STYLES, 0, TemplatesStorageMenuEntryProc,
                                             reinterpret_cast<void*>(uintptr_t{TEMPLATES_STORAGE_ICON_BUTTON}), nullptr);
            // The presses are the button's.
            FrameSetMouseFlags(icon, 0, ~0u);
            return answer;
        }
        // Answered without the base, so the size is fixed whatever the button holds.
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{BUTTON_SIZE, BUTTON_SIZE};
            return 0;
        // The icon covers the whole face.
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 0, 0, 0); return 0;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_HOVER:
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_KEY_DOWN:
        case CTL_BTN_MSG_SET_CHECKED: {
            // The base must run first, because it is what changes the checked state that
            // SyncButtonIcon reads.
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            // Handling the press can end with the button destroyed, so its id is checked before it
            // is used again.
            if (FrameIsValid(hdr->frameId))
                SyncButtonIcon(hdr->frameId);
            return answer;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

// Maps an element kind to a list number and an index in that list; TEMPLATES_STORAGE_LIST_NONE
// means draw nothing.
TemplatesStorageImage TemplatesStorageMenuImage(uint32_t kind, uint32_t icon) {
    switch (kind) {
        case 1: return {TEMPLATES_STORAGE_LIST_BACKGROUNDS, BACKGROUND_OFF};
        case 2: return {TEMPLATES_STORAGE_LIST_BACKGROUNDS, BACKGROUND_ON};
        case 3: return {TEMPLATES_STORAGE_LIST_HIGHLIGHT, 0};
        case 4:
        case 5:
            // Keeps the index computed below inside the icon list, which holds two images per
            // icon.
            if (icon >= TEMPLATES_STORAGE_ICONS)
                return {TEMPLATES_STORAGE_LIST_NONE, 0};
            // Images come in pairs, the off one first. For the manager's icon 3, kind 5 gives 6
            // and kind 4 gives 7; the last icon, 4, reaches 9 of the list's ten images.
            return {TEMPLATES_STORAGE_LIST_ICONS, icon * 2 + (kind == 4 ? 1 : 0)};
        default: return {TEMPLATES_STORAGE_LIST_NONE, 0};
    }
}

// Creation and destruction come first, since they set and clear the Menu; the second switch runs
// only while one exists, and otherwise the base answers.
uintptr_t TemplatesStorageMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* m = new Menu;
            m->frameId = self;
            *hdr->param = m;
            // The drop menu makes its button from StorageButtonProc, which gives the button this
            // menu's own look.
            UiDropMenuCreate create{StorageButtonProc, nullptr};
            FrameCreate(self, MENU_STYLES, TEMPLATES_STORAGE_CHILD_MENU, UiCtlDropMenuProc, &create, nullptr);
            // Each broadcast registered here has a case below that decides whether the list must
            // be rebuilt; a new one needs both.
            for (uint32_t msgId : {UI_MSG_TEMPLATES_OPEN_CODE, UI_MSG_TEMPLATES_OPEN_LOAD, UI_MSG_TEMPLATES_OPEN_SAVE,
                                   UI_MSG_TEMPLATES_OPEN_MANAGE, UI_MSG_TEMPLATES_DIALOG_CLOSE})
                FrameRegisterBroadcast(self, msgId);
            return FrameCallBaseProc(hdr, data, result);
        }
        // The slot is cleared after the delete, so a later message finds no Menu and goes to the
        // base.
        case FRAME_MSG_DESTROY:
            delete static_cast<Menu*>(*hdr->param);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    auto* m = hdr->param ? static_cast<Menu*>(*hdr->param) : nullptr;
    if (!m)
        return FrameCallBaseProc(hdr, data, result);
    // Meaningful for the two SET messages only, where data is the value itself; in the other cases
    // data is a pointer or unused.
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case TEMPLATES_STORAGE_MSG_SET_AGENT:
            // Setting the same agent again leaves the list alone.
            if (word != m->agent) {
                m->agent = word;
                Rebuild(m);
            }
            return 0;
        case TEMPLATES_STORAGE_MSG_SET_TYPE:
            // TYPE_NONE itself is allowed and turns the menu back into one without a type.
            ASSERTMSG(word <= TYPE_NONE, "templateType <= ACCOUNT_TEMPLATE_TYPES");
            if (word != m->type) {
                m->type = word;
                Rebuild(m);
            }
            return 0;
        // A dialog of the other type does not affect this menu's entries, so only a matching
        // request causes a rebuild; the load and save cases follow the same rule.
        case UI_MSG_TEMPLATES_OPEN_CODE:
            if (data && static_cast<const TemplatesCodeOpen*>(data)->type == m->type)
                Rebuild(m);
            return 0;
        case UI_MSG_TEMPLATES_OPEN_LOAD:
            if (data && static_cast<const GmTemplateLoad*>(data)->selector == m->type)
                Rebuild(m);
            return 0;
        case UI_MSG_TEMPLATES_OPEN_SAVE:
            // Choose broadcasts a TemplatesSaveOpen, which begins with the type. It is read here
            // as a GmTemplateSelect, so selector must lie at that same place in both.
            if (data && static_cast<const GmTemplateSelect*>(data)->selector == m->type)
                Rebuild(m);
            return 0;
        // The manager's entry is in the list whatever the type, so there is no type to compare.
        case UI_MSG_TEMPLATES_OPEN_MANAGE: Rebuild(m); return 0;
        case UI_MSG_TEMPLATES_DIALOG_CLOSE:
            if (data && Concerns(m, static_cast<const GmTemplateKind*>(data)->kind))
                Rebuild(m);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // Notices from any other child go on to the base.
            if (n.childCode != TEMPLATES_STORAGE_CHILD_MENU)
                break;
            if (n.notifyId == UI_DROP_MENU_NOTIFY_FILL)
                Fill(m);
            else if (n.notifyId == UI_DROP_MENU_NOTIFY_CHOSEN)
                Choose(m, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)));
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            FrameSetRect(DropMenu(m), Coord2f{0, 0}, Coord2f{layout.width, layout.height});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            // The menu has no size of its own; it takes that of the drop menu, which fills it in
            // FRAME_MSG_LAYOUT.
            FrameMeasure(measure.size, DropMenu(m), Coord2f{measure.width, measure.height});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t TemplatesStorageMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlToggleIconProc; return 0;
        case FRAME_MSG_CLASS_INIT:
            // The lists must be empty here, or overwriting the handles would lose open ones.
            ASSERTMSG(!s_backgrounds, "!sm_backgroundImageList");
            ASSERTMSG(!s_icons, "!sm_iconImageList");
            ASSERTMSG(!s_highlight, "!sm_highlightImageList");
            s_backgrounds = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS, Coord2u{24, 24},
                                                        Coord2u{64, 32}, UiArtName(ART_BACKGROUNDS), BACKGROUNDS);
            // A 128 by 64 image has room for five 24-wide tiles across and two down, exactly the
            // ten images of five icons.
            s_icons = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS, Coord2u{24, 24},
                                                  Coord2u{128, 64}, UiArtName(ART_ICONS), 2 * TEMPLATES_STORAGE_ICONS);
            s_highlight = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS, Coord2u{32, 32},
                                                      Coord2u{32, 32}, UiArtName(ART_HIGHLIGHT), 1);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            // Closing alone is not enough: the handles must be null again for the asserts of a
            // later FRAME_MSG_CLASS_INIT to hold.
            for (HFrameImageList* list : {&s_backgrounds, &s_icons, &s_highlight}) {
                HandleCloseSafe(*list);
                *list = nullptr;
            }
            return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            const TemplatesStorageImage image = TemplatesStorageMenuImage(add.kind, add.value);
            // Indexed by the TEMPLATES_STORAGE_LIST_ numbers, so the order must follow that
            // enumeration. Entry 0 is null, which makes LIST_NONE add no image.
            const HFrameImageList lists[] = {nullptr, s_backgrounds, s_icons, s_highlight};
            if (const HFrameImageList list = lists[image.list])
                FrameAddContentImage(hdr->frameId, add.rect, list, image.index, add.layer, add.outModel);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{BUTTON_SIZE, BUTTON_SIZE};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
