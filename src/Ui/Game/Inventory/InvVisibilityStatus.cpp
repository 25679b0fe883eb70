// The visibility menus: see InvVisibilityStatus.h.
#include "Ui/Game/Inventory/InvVisibilityStatus.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"

namespace {

constexpr uint32_t OPTIONS = 4, BOTH = 0xFFFFFFFF;
struct Option {
    uint32_t status, value;
};
struct Part {
    uint32_t tip, mask;
    Option options[OPTIONS];
};
constexpr Part PARTS[INV_VISIBILITY_PARTS] = {
    {810, 0x3, {{0, BOTH}, {2, 0x1}, {5, 0x2}, {6, 0}}},
    {811, 0xc, {{0, BOTH}, {2, 0x4}, {4, 0x8}, {3, 0}}},
    {89052, 0x30, {{1, BOTH}, {2, 0x10}, {4, 0x20}, {3, 0}}},
    {89053, 0xc0, {{1, BOTH}, {2, 0x40}, {4, 0x80}, {3, 0}}},
};
constexpr uint32_t STATUS_TEXTS[INV_VISIBILITY_NO_STATUS] = {812, 89054, 813, 816, 814, 815, 817};

struct Menu {
    FrameId frame = 0;
    uint32_t part = 0;
};

uint32_t Status(const Menu& m) {
    return InvVisibilityGetStatus(m.part, CharCliGetAppearanceFlags());
}

// The menu's button shows the current status.
void ShowStatus(const Menu& m, uint32_t status) {
    FrameId button = 0;
    FrameSendMsg(FrameGetChild(m.frame, INV_VISIBILITY_CHILD_MENU), UI_DROP_MENU_MSG_GET_BUTTON, nullptr, &button);
    const char16_t* text = status < INV_VISIBILITY_NO_STATUS ? TextEncodeId(STATUS_TEXTS[status]) : u"";
    if (button)
        FrameSendMsg(button, CTL_BTN_MSG_SET_CODED_TEXT, const_cast<char16_t*>(text), nullptr);
}

void Fill(const Menu& m) {
    const FrameId menu = FrameGetChild(m.frame, INV_VISIBILITY_CHILD_MENU);
    for (const Option& option : PARTS[m.part].options) {
        UiDropMenuEntry entry{option.status, {nullptr, nullptr, nullptr, TextEncodeId(STATUS_TEXTS[option.status])}};
        FrameSendMsg(menu, UI_DROP_MENU_MSG_ADD_ENTRY, &entry, nullptr);
    }
}

void Choose(const Menu& m, uint32_t status) {
    if (status == Status(m))
        return;
    const Part& part = PARTS[m.part];
    for (const Option& option : part.options)
        if (option.status == status) {
            CharCliSetAppearanceFlags(part.mask & option.value, part.mask);
            return;
        }
}

}  // namespace

uint32_t InvVisibilityGetStatus(uint32_t part, uint32_t flags) {
    ASSERTMSG(part < INV_VISIBILITY_PARTS, "part < INV_VISIBILITY_PARTS");
    const uint32_t mask = PARTS[part].mask;
    for (const Option& option : PARTS[part].options)
        if ((option.value & mask) == (flags & mask))
            return option.status;
    return INV_VISIBILITY_NO_STATUS;
}

uintptr_t InvVisibilityStatusProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    auto* m = static_cast<Menu*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!m, "!*hdr.param");
            const auto part = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
            m = new Menu{hdr->frameId, part};
            ASSERTMSG(m->part < INV_VISIBILITY_PARTS, "part < INV_VISIBILITY_PARTS");
            *hdr->param = m;
            UiDropMenuCreate create{UiCtlBtnProc, nullptr};
            FrameCreate(m->frame, 0x280, INV_VISIBILITY_CHILD_MENU, UiCtlDropMenuProc, &create, nullptr);
            FrameRegisterBroadcast(m->frame, UI_MSG_STAT_VIS_CHANGED);
            ShowStatus(*m, Status(*m));
            break;
        }
        case FRAME_MSG_DESTROY:
            delete m;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            if (!m || !notify || notify->frameId == m->frame || notify->childCode != INV_VISIBILITY_CHILD_MENU)
                break;
            if (notify->notifyId == UI_DROP_MENU_NOTIFY_FILL)
                Fill(*m);
            else if (notify->notifyId == UI_DROP_MENU_NOTIFY_CHOSEN)
                Choose(*m, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notify->data)));
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            if (m && measure && measure->size)
                FrameMeasure(measure->size, FrameGetChild(m->frame, INV_VISIBILITY_CHILD_MENU),
                             Coord2f{measure->width, measure->height});
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = static_cast<const FrameLayoutMsg*>(data);
            if (m && layout)
                FrameSetRect(FrameGetChild(m->frame, INV_VISIBILITY_CHILD_MENU), Coord2f{0, 0},
                             Coord2f{layout->width, layout->height});
            return 0;
        }
        case UI_MSG_STAT_VIS_CHANGED: {
            const auto* vis = static_cast<const CharUiStatVis*>(data);
            if (m && vis && (vis->mask & PARTS[m->part].mask))
                ShowStatus(*m, InvVisibilityGetStatus(m->part, vis->bits));
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
