// The visibility menus: see InvVisibilityStatus.h.
#include "Ui/Game/Inventory/InvVisibilityStatus.h"

#include <algorithm>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

namespace {

// Lets the player choose how parts of the character's appearance show, one drop menu per part.
// Each part owns two bits of the appearance flags, and a table maps every combination of them to a
// status, which in turn selects the text and the icon. A choice goes out as a change of the part's
// bits only; the button's face and tip are not touched then but follow UI_MSG_STAT_VIS_CHANGED.
// List entries and the face share one frame class, whose image lists exist from class init to
// class shutdown.
constexpr uint32_t OPTIONS = 4, BOTH = 0xFFFFFFFF;
struct Option {
    uint32_t status, value;
};
// The four options of a part must cover the four combinations of its two mask bits, each once;
// otherwise some flags would have no status. Values are stored in place, already shifted to the
// part's bits, and BOTH is cut down by the mask: for mask 0x30 it means 0x30.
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
// Indexed by status, so the order matters: status 3 takes the text 816. Parts share statuses, for
// example 2 in all of them.
constexpr uint32_t STATUS_TEXTS[INV_VISIBILITY_NO_STATUS] = {812, 89054, 813, 816, 814, 815, 817};

// The entries' art: the status icons (a plain and a lit image for each of four looks), the
// two backgrounds and the highlight, shared by every entry and face.
constexpr uint32_t ART_ICONS = 371100, ART_BACKGROUNDS = 371101, ART_HIGHLIGHT = 152636;
constexpr uint32_t LIST_FORMAT = 2, LIST_TEXTURE_OP = 7, LIST_LAYER_FLAGS = 18;
constexpr uint32_t ICON_SIDE = 24;
HFrameImageList s_iconImageList, s_backgroundImageList, s_highlightImageList;

// The state of one menu frame, allocated on create, freed on destroy and kept in the frame's
// param.
struct Menu {
    FrameId frame = 0;
    uint32_t part = 0;
};

uint32_t Status(const Menu& m) {
    return InvVisibilityGetStatus(m.part, CharCliGetAppearanceFlags());
}

// The button belongs to the drop menu, which hands it out by message; the result stays 0 if the
// message sets nothing.
FrameId Button(const Menu& m) {
    FrameId button = 0;
    FrameSendMsg(FrameGetChild(m.frame, INV_VISIBILITY_CHILD_MENU), UI_DROP_MENU_MSG_GET_BUTTON, nullptr, &button);
    return button;
}

// The menu's button shows the current status's icon.
void ShowStatus(const Menu& m, uint32_t status) {
    if (const FrameId button = Button(m))
        if (const FrameId face = FrameGetChild(button, INV_VISIBILITY_CHILD_FACE))
            FrameSendMsg(face, UI_TOGGLE_ICON_MSG_SET_VALUE, reinterpret_cast<void*>(uintptr_t{status}), nullptr);
}

// Runs when the drop menu asks for its entries. The status serves as the entry's key and as the
// create parameter of its icon, and Choose gets the same number back when the entry is picked.
void Fill(const Menu& m) {
    const FrameId menu = FrameGetChild(m.frame, INV_VISIBILITY_CHILD_MENU);
    for (const Option& option : PARTS[m.part].options) {
        UiDropMenuEntry entry{option.status,
                              {nullptr, InvVisibilityMenuItemProc, reinterpret_cast<void*>(uintptr_t{option.status}),
                               TextEncodeId(STATUS_TEXTS[option.status])}};
        FrameSendMsg(menu, UI_DROP_MENU_MSG_ADD_ENTRY, &entry, nullptr);
    }
}

// The button's tip: the part's text naming the status shown now, again whenever the part's
// bits change.
class StatusTip : public UiTipContent {
public:
    explicit StatusTip(uint32_t part) : m_part(part) { Read(); }
    const char16_t* GetCodedText() override { return m_text.c_str(); }
    bool HandleMessage(const FrameMsgHdr* hdr, void* data, void*) override {
        // Changes to other parts' bits return false and leave the text alone: for part 0, mask
        // 0x3, a change with mask 0x30 is ignored.
        const auto* vis = static_cast<const CharUiStatVis*>(data);
        if (hdr->msgId != UI_MSG_STAT_VIS_CHANGED || !vis || !(vis->mask & PARTS[m_part].mask))
            return false;
        Read();
        return true;
    }
    const uint32_t* GetMessageIds(uint32_t* count) override {
        // Static, because the caller gets a pointer that must outlive this call.
        static const uint32_t ids[] = {UI_MSG_STAT_VIS_CHANGED};
        *count = 1;
        return ids;
    }

private:
    void Read() { m_text = InvVisibilityTipText(m_part, CharCliGetAppearanceFlags()); }

    uint32_t m_part;
    std::u16string m_text;
};

// The live part must stay the first member: MakeStatusTip receives a pointer to it and casts that
// back to the whole struct.
struct StatusTipParam {
    UiTipLiveParam live;
    uint32_t part;
};

UiTipContent* MakeStatusTip(const UiTipLiveParam* param) {
    return new StatusTip(reinterpret_cast<const StatusTipParam*>(param)->part);
}

// The menu's button: a game button checked while the list shows, so that a press opens it.
uintptr_t ButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto& create = *static_cast<FrameClassCreateMsg*>(data);
        *create.baseProc = UiCtlBtnProc;
        *create.styles |= CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_DOWN | CTL_BTN_STYLE_NO_CHECK_BOX;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The kind selects the layer: 1 and 2 the backgrounds, 3 the highlight, 4 the lit icon and 5 the
// plain one. For the icons add.value is the status, and one outside the table draws nothing.
void DrawElement(FrameId self, const FrameAddElementMsg& add) {
    HFrameImageList list = nullptr;
    uint32_t image = 0;
    switch (add.kind) {
        case 1: list = s_backgroundImageList, image = 1; break;
        case 2: list = s_backgroundImageList, image = 0; break;
        case 3: list = s_highlightImageList; break;
        case 4:
        case 5:
            if (add.value >= INV_VISIBILITY_NO_STATUS)
                return;
            list = s_iconImageList;
            image = InvVisibilityIconImage(add.value, add.kind == 4);
            break;
        default: return;
    }
    if (!list)
        return;
    // The images are square: centred in a face wider than tall.
    const float side = std::min(add.rect.x1 - add.rect.x0, add.rect.y1 - add.rect.y0);
    // A face from 0 to 60 across and 0 to 24 down gives side 24 and x 18, so the image spans 18 to
    // 42.
    const float x = (add.rect.x0 + add.rect.x1 - side) / 2, y = (add.rect.y0 + add.rect.y1 - side) / 2;
    FrameAddContentImage(self, FrameRect{x, y, x + side, y + side}, list, image, add.layer, add.outModel);
}

// Picking the current status sends nothing, and so does a status the part does not offer.
void Choose(const Menu& m, uint32_t status) {
    if (status == Status(m))
        return;
    const Part& part = PARTS[m.part];
    for (const Option& option : part.options)
        if (option.status == status) {
            // The second argument limits the change to the part's own bits: status 4 of part 3
            // sends 0x80 under mask 0xc0, status 1 sends 0xc0 under the same mask.
            CharCliSetAppearanceFlags(part.mask & option.value, part.mask);
            return;
        }
}

}  // namespace

// Each look has two neighbouring images, the plain one first: status 5 has look 2, so 4 plain and
// 5 lit. Statuses 0 and 1 share look 0, as do 3 and 6 look 3, whose lit image 7 is the last of the
// list's eight.
uint32_t InvVisibilityIconImage(uint32_t status, bool lit) {
    uint32_t look = 0;
    switch (status) {
        case 2: look = 1; break;
        case 3:
        case 6: look = 3; break;
        case 4:
        case 5: look = 2; break;
        default: break;
    }
    return 2 * look + (lit ? 1 : 0);
}

const char16_t* InvVisibilityTipText(uint32_t part, uint32_t flags) {
    ASSERTMSG(part < INV_VISIBILITY_PARTS, "part < INV_VISIBILITY_PARTS");
    const uint32_t status = InvVisibilityGetStatus(part, flags);
    const char16_t* name = status < INV_VISIBILITY_NO_STATUS ? TextEncodeId(STATUS_TEXTS[status]) : u"";
    return TextEncode(PARTS[part].tip, TEXT_PARAM_CODED1, name, TEXT_PARAM_END);
}

uintptr_t InvVisibilityMenuItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // The toggle icon draws the elements; its item value is the status.
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlToggleIconProc;
            return 0;
        case FRAME_MSG_CLASS_INIT:
            // The lists belong to the class, not to a frame. A second init without a shutdown
            // would overwrite handles that are still open.
            ASSERTMSG(!s_iconImageList, "!s_iconImageList");
            ASSERTMSG(!s_backgroundImageList, "!s_backgroundImageList");
            ASSERTMSG(!s_highlightImageList, "!s_highlightImageList");
            s_iconImageList = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS,
                                                          Coord2u{ICON_SIDE, ICON_SIDE}, Coord2u{128, 64},
                                                          UiArtName(ART_ICONS), 8);
            s_backgroundImageList = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS,
                                                                Coord2u{ICON_SIDE, ICON_SIDE}, Coord2u{64, 32},
                                                                UiArtName(ART_BACKGROUNDS), 2);
            s_highlightImageList = FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEXTURE_OP, LIST_LAYER_FLAGS,
                                                               Coord2u{32, 32}, Coord2u{32, 32},
                                                               UiArtName(ART_HIGHLIGHT), 1);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            // Cleared after closing, so that a later class init passes its asserts and DrawElement
            // finds no closed handle.
            for (HFrameImageList* list : {&s_iconImageList, &s_backgroundImageList, &s_highlightImageList}) {
                HandleCloseSafe(*list);
                *list = nullptr;
            }
            return 0;
        case FRAME_MSG_ADD_ELEMENT:
            DrawElement(hdr->frameId, *static_cast<const FrameAddElementMsg*>(data));
            return 0;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{ICON_SIDE, ICON_SIDE};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Compares only the part's two bits: for part 1, mask 0xc, flags 0x3b leave 0x8 and give status 4.
// INV_VISIBILITY_NO_STATUS is the answer for flags that match no option.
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
            // The part number itself travels in the create parameter's pointer value; it is not an
            // address.
            const auto part = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(data)));
            m = new Menu{hdr->frameId, part};
            ASSERTMSG(m->part < INV_VISIBILITY_PARTS, "part < INV_VISIBILITY_PARTS");
            *hdr->param = m;
            // The order counts from here: the drop menu must exist before its button can be asked
            // for, and the button before it can hold the face and the tip. The menu state is
            // already in the frame's param, so messages sent during these steps find it.
            UiDropMenuCreate create{ButtonProc, nullptr};
            FrameCreate(m->frame, 0x280, INV_VISIBILITY_CHILD_MENU, UiCtlDropMenuProc, &create, nullptr);
            FrameRegisterBroadcast(m->frame, UI_MSG_STAT_VIS_CHANGED);
            const FrameId button = Button(*m);
            // The face leaves the clicks to the button under it.
            const FrameId face = FrameCreate(button, FRAME_STYLE_FILL_PARENT, INV_VISIBILITY_CHILD_FACE,
                                             InvVisibilityMenuItemProc,
                                             reinterpret_cast<void*>(uintptr_t{Status(*m)}), nullptr);
            FrameSetMouseFlags(face, 0, ~0u);
            StatusTipParam tip{{MakeStatusTip}, m->part};
            // The size given is that of the whole StatusTipParam, so that the part number goes
            // along with the live parameter.
            FrameSetTip(button, 0, UiTipLiveProc, &tip, sizeof tip);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The cleared param makes the null checks in the other cases hold for any message that
            // still arrives.
            delete m;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* notify = static_cast<const FrameNotifyMsg*>(data);
            // Only the drop menu's own notifications are handled here; the rest go to the base
            // procedure.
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
            // The frame has no size of its own: it measures as its drop menu does, and layout
            // gives the menu the whole area.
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
            // The mask names the bits that changed, so a change with mask 0x30 refreshes the face
            // of part 2 and leaves the other parts' menus alone.
            if (m && vis && (vis->mask & PARTS[m->part].mask))
                ShowStatus(*m, InvVisibilityGetStatus(m->part, vis->bits));
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
