// The upgrade confirmation window: see InvUpgrade.h.
#include "Ui/Game/Inventory/InvUpgrade.h"

#include <string>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"

namespace {

// Builds the confirmation from the pending upgrade, lays it out and sends the player's answer as a
// request. Creation makes all the children at once, empty ones included, because the layout finds
// them by their codes. Measuring and layout run through one placement routine, so the size
// reported and the positions given follow the same steps. Applying sends its request and destroys
// the window; cancelling closes it, and the close message sends the cancelling request.
constexpr uint32_t TEXT_CANCEL = 24, TEXT_APPLY = 39909, TEXT_QUESTION = 52391;
constexpr uint32_t TEXT_STYLES = 0x300, BUTTON_STYLES = 0x40300, NAME_TEXT_STYLE = 7;
constexpr uint32_t NAME_FLAGS_COMPONENT = 1, NAME_FLAGS_TARGET = 65, DETAIL_FLAGS = 69;
constexpr float IMAGE_W = 52, IMAGE_H = 64;

// Gives an empty string for item 0, an item that is not valid or one whose detail is not there, so
// callers can pass any id unchecked.
std::u16string Name(uint32_t item, uint32_t flags) {
    return item && ItemCliValidate(item) && ItemCliHasDetail(item) ? ItemCliGetName(item, flags, 0)
                                                                  : std::u16string();
}

// The child is created even for an empty text; only the setting of the text is skipped.
FrameId Text(FrameId self, int32_t code, const std::u16string& coded) {
    const FrameId text = FrameCreate(self, TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
    if (!coded.empty())
        CtlTextMlSetCodedText(text, coded.c_str());
    return text;
}

void OnCreate(FrameId self, const InvUpgradeParam& p) {
    // Kept in locals because TextEncode gets bare pointers into both strings, which must live
    // until it returns.
    const std::u16string component = Name(p.component, NAME_FLAGS_COMPONENT),
                         target = Name(p.target, NAME_FLAGS_TARGET);
    Text(self, INV_UPGRADE_CHILD_QUESTION,
         TextEncode(TEXT_QUESTION, TEXT_PARAM_CODED1, component.c_str(), TEXT_PARAM_CODED2, target.c_str(),
                    TEXT_PARAM_END));
    GmCtlItemImageParam image{0, 0, p.replaced, 0};
    // With nothing replaced the image gets no parameter, and the name and detail below stay empty.
    FrameCreate(self, 0, INV_UPGRADE_CHILD_IMAGE, GmCtlItemImageProc, p.replaced ? &image : nullptr, nullptr);
    const FrameId name = Text(self, INV_UPGRADE_CHILD_NAME, Name(p.replaced, NAME_FLAGS_TARGET));
    FrameSetTextStyle(name, NAME_TEXT_STYLE);
    std::u16string detail;
    if (p.replaced && ItemCliValidate(p.replaced) && ItemCliHasDetail(p.replaced))
        detail = ItemCliGetDescription(p.replaced, 0, DETAIL_FLAGS);
    Text(self, INV_UPGRADE_CHILD_DETAIL, detail);
    FrameCreate(self, BUTTON_STYLES, INV_UPGRADE_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
    FrameCreate(self, BUTTON_STYLES, INV_UPGRADE_CHILD_APPLY, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_APPLY)), nullptr);
}

// Works in two modes: with occupied null it positions the children, otherwise it only measures
// them and adds up the room they take. In both, m is the area still free, so the order of the
// calls is the layout itself; a new child needs its step here once for both modes.
void Place(FrameId self, FrameRect* m, Coord2f* occupied) {
    // Half a line is the spacing throughout: a font height of 16 gives gaps of 8.
    const float half = FrameGetFontHeight(self) / 2;
    const auto place = [&](int32_t code, uint32_t flags, FrameMarginsParams* params) {
        if (occupied)
            FrameMeasureInMargins(FrameGetChild(self, code), flags, m, occupied, params);
        else
            FramePlaceInMargins(FrameGetChild(self, code), flags, m, params);
    };
    const auto gap = [&](uint32_t edges) {
        if (occupied)
            FrameMarginsReserve(half, edges, m, occupied);
        else
            FrameMarginsShrink(half, edges, m);
    };
    place(INV_UPGRADE_CHILD_QUESTION, 0x114, nullptr);
    gap(FRAME_MARGINS_TOP);
    // The buttons share one row and narrow the free area as they are placed. Putting the
    // horizontal edges back afterwards gives the rows that follow the full width again, while the
    // height used stays taken.
    const float left = m->x0, right = m->x1;
    place(INV_UPGRADE_CHILD_CANCEL, 0x89, nullptr);
    gap(FRAME_MARGINS_RIGHT);
    place(INV_UPGRADE_CHILD_APPLY, 0x109, nullptr);
    m->x0 = left;
    m->x1 = right;
    gap(FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT);
    // The image has a fixed size of 52 by 64, whatever room is left; name and detail are placed
    // after it, in what remains beside it.
    FrameMarginsParams image{FrameMarginsParams::INPUT_FIXED_WIDTH | FrameMarginsParams::INPUT_FIXED_HEIGHT, IMAGE_W,
                             IMAGE_H, 0, 0, 0, 0};
    place(INV_UPGRADE_CHILD_IMAGE, 0x94, &image);
    gap(FRAME_MARGINS_LEFT);
    place(INV_UPGRADE_CHILD_NAME, 0x114, nullptr);
    gap(FRAME_MARGINS_TOP);
    place(INV_UPGRADE_CHILD_DETAIL, 0x14, nullptr);
}

}  // namespace

uintptr_t InvUpgradeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)  // the class messages
        return FrameCallBaseProc(hdr, data, result);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = *static_cast<const InvUpgradeParam* const*>(data);
            // A null parameter is treated as an upgrade with all ids 0, which gives empty texts
            // and no image.
            OnCreate(self, param ? *param : InvUpgradeParam{});
            break;
        }
        // The one place that cancels: the Cancel button gets here through FrameClose, like any
        // other close of the window.
        case FRAME_MSG_CLOSE: ItemCliRequest129(); break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(data);
            if (notify.frameId == self || notify.notifyId != CTL_BTN_NOTIFY_CLICKED)
                break;
            if (notify.childCode == INV_UPGRADE_CHILD_APPLY) {
                ItemCliRequest130();
                // Destroyed rather than closed: closing would cancel what was just confirmed.
                FrameDestroy(self);
                return 0;
            }
            if (notify.childCode == INV_UPGRADE_CHILD_CANCEL) {
                FrameClose(self);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            // Without a positive width and height there is nothing to lay out, and the children
            // stay as they are.
            if (layout.width <= 0 || layout.height <= 0)
                return 0;
            FrameRect margins{0, 0, layout.width, layout.height};
            Place(self, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            FrameRect margins{0, 0, measure.width, measure.height};
            // Starts at zero and grows as Place measures each child.
            Coord2f occupied{};
            Place(self, &margins, &occupied);
            if (measure.size)
                *measure.size = occupied;
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
