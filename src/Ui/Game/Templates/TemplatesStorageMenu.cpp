// The template storage menu: see TemplatesStorageMenu.h.
#include "Ui/Game/Templates/TemplatesStorageMenu.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesCode.h"

namespace {

constexpr uint32_t TYPE_NONE = ACCOUNT_TEMPLATE_TYPES;
constexpr uint32_t MENU_STYLES = 0x280;
constexpr float BUTTON_SIZE = 23;
constexpr uint32_t TEXT_LOAD = 54455, TEXT_SAVE = 54457, TEXT_MANAGE = 54456, TEXT_CODE = 59953;
// The game view's templates dialog numbers.
enum : uint32_t {
    DIALOG_CODE_EQUIP = 0,
    DIALOG_CODE_SKILLS = 1,
    DIALOG_LOAD_EQUIP = 2,
    DIALOG_LOAD_SKILLS = 3,
    DIALOG_MANAGE = 4,
    DIALOG_SAVE_EQUIP = 5,
    DIALOG_SAVE_SKILLS = 6,
};

struct Menu {
    FrameId frameId = 0;
    uint32_t agent = 0;
    uint32_t type = TYPE_NONE;
};

FrameId DropMenu(const Menu* m) {
    return FrameGetChild(m->frameId, TEMPLATES_STORAGE_CHILD_MENU);
}

void Rebuild(const Menu* m) {
    FrameSendMsg(DropMenu(m), UI_DROP_MENU_MSG_REFILL, nullptr, nullptr);
}

uint32_t ByType(const Menu* m, uint32_t skills, uint32_t equip) {
    return m->type == ACCOUNT_TEMPLATE_TYPE_SKILL ? skills : equip;
}

bool DialogShown(uint32_t dialog) {
    GmTemplateKind query{dialog, 0};
    FrameBroadcast(UI_MSG_TEMPLATES_DIALOG_IS_SHOWN, &query, nullptr);
    return query.result != 0;
}

void Add(const Menu* m, uint32_t entryId, uint32_t text, bool enabled) {
    const UiDropMenuEntry entry{entryId, {nullptr, nullptr, nullptr, TextEncodeId(text)}};
    FrameSendMsg(DropMenu(m), enabled ? UI_DROP_MENU_MSG_ADD_ENTRY : UI_DROP_MENU_MSG_ADD_DISABLED_ENTRY,
                 const_cast<UiDropMenuEntry*>(&entry), nullptr);
}

void Fill(const Menu* m) {
    const bool typed = m->type != TYPE_NONE;
    if (typed && !AccountCliTemplateIsReady(m->type))
        AccountCliTemplateLoadAll(m->type);
    if (typed && m->agent) {
        Add(m, TEMPLATES_STORAGE_ENTRY_LOAD, TEXT_LOAD,
            !DialogShown(ByType(m, DIALOG_LOAD_SKILLS, DIALOG_LOAD_EQUIP)) && MissionCliGetMap() != MISSION_MAP_GAME);
        Add(m, TEMPLATES_STORAGE_ENTRY_SAVE, TEXT_SAVE, !DialogShown(ByType(m, DIALOG_SAVE_SKILLS, DIALOG_SAVE_EQUIP)));
    }
    Add(m, TEMPLATES_STORAGE_ENTRY_MANAGE, TEXT_MANAGE, !DialogShown(DIALOG_MANAGE));
    if (typed && m->agent)
        Add(m, TEMPLATES_STORAGE_ENTRY_CODE, TEXT_CODE, !DialogShown(ByType(m, DIALOG_CODE_SKILLS, DIALOG_CODE_EQUIP)));
}

void Choose(const Menu* m, uint32_t entryId) {
    switch (entryId) {
        case TEMPLATES_STORAGE_ENTRY_CODE: {
            TemplatesCodeOpen open{m->agent, m->type, nullptr, {}, nullptr};
            FrameBroadcast(UI_MSG_TEMPLATES_OPEN_CODE, &open, nullptr);
            return;
        }
        case TEMPLATES_STORAGE_ENTRY_LOAD: {
            GmTemplateLoad open{m->agent, m->type};
            FrameBroadcast(UI_MSG_TEMPLATES_OPEN_LOAD, &open, nullptr);
            return;
        }
        case TEMPLATES_STORAGE_ENTRY_MANAGE: {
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
    return false;
}

}  // namespace

uintptr_t TemplatesStorageMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* m = new Menu;
            m->frameId = self;
            *hdr->param = m;
            UiDropMenuCreate create{TemplatesStorageMenuEntryProc, nullptr};
            FrameCreate(self, MENU_STYLES, TEMPLATES_STORAGE_CHILD_MENU, UiCtlDropMenuProc, &create, nullptr);
            for (uint32_t msgId : {UI_MSG_TEMPLATES_OPEN_CODE, UI_MSG_TEMPLATES_OPEN_LOAD, UI_MSG_TEMPLATES_OPEN_SAVE,
                                   UI_MSG_TEMPLATES_OPEN_MANAGE, UI_MSG_TEMPLATES_DIALOG_CLOSE})
                FrameRegisterBroadcast(self, msgId);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            delete static_cast<Menu*>(*hdr->param);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    auto* m = hdr->param ? static_cast<Menu*>(*hdr->param) : nullptr;
    if (!m)
        return FrameCallBaseProc(hdr, data, result);
    const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case TEMPLATES_STORAGE_MSG_SET_AGENT:
            if (word != m->agent) {
                m->agent = word;
                Rebuild(m);
            }
            return 0;
        case TEMPLATES_STORAGE_MSG_SET_TYPE:
            ASSERTMSG(word <= TYPE_NONE, "templateType <= ACCOUNT_TEMPLATE_TYPES");
            if (word != m->type) {
                m->type = word;
                Rebuild(m);
            }
            return 0;
        case UI_MSG_TEMPLATES_OPEN_CODE:
            if (data && static_cast<const TemplatesCodeOpen*>(data)->type == m->type)
                Rebuild(m);
            return 0;
        case UI_MSG_TEMPLATES_OPEN_LOAD:
            if (data && static_cast<const GmTemplateLoad*>(data)->selector == m->type)
                Rebuild(m);
            return 0;
        case UI_MSG_TEMPLATES_OPEN_SAVE:
            if (data && static_cast<const GmTemplateSelect*>(data)->selector == m->type)
                Rebuild(m);
            return 0;
        case UI_MSG_TEMPLATES_OPEN_MANAGE: Rebuild(m); return 0;
        case UI_MSG_TEMPLATES_DIALOG_CLOSE:
            if (data && Concerns(m, static_cast<const GmTemplateKind*>(data)->kind))
                Rebuild(m);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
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
            FrameMeasure(measure.size, DropMenu(m), Coord2f{measure.width, measure.height});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t TemplatesStorageMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlBtnProc; return 0;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{BUTTON_SIZE, BUTTON_SIZE};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
