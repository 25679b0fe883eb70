// The game drop list and its drop-down: see UiCtlStd.h.
#include "Engine/Controls/CtlDropList.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"

namespace {

enum : uint32_t {
    ART_OPEN = 134715,
    ART_ENABLED = 134713,
    ART_DISABLED = 300838,
    ART_ITEM = 134714,
};

}  // namespace

// Open takes precedence: the enabled state matters only for a closed list.
uint32_t UiCtlDropListArt(bool open, bool enabled) {
    return open ? ART_OPEN : enabled ? ART_ENABLED : ART_DISABLED;
}

// Adds the game's look to CtlDropListProc, which it names as its base at class creation. Elements,
// insets, the drop-down's class and the text are answered here; messages that leave the switch by
// break get the base's behaviour.
uintptr_t UiCtlDropListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlDropListProc); return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Only the box itself, kind 0, is drawn here; other elements are left to the base.
            if (add.kind != 0)
                break;
            UiCtlAddNineGrid(self, add.rect, UiCtlDropListArt(CtlDropListIsOpen(self), FrameIsEnabledInTree(self)),
                             Coord2f{128, 32}, 0, add.outModel);
            if (FrameIsHovered(self)) {
                // The glow stays inside the box's border.
                const FrameRect& r = add.rect;
                UiCtlAddHoverGlow(self, FrameRect{r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3}, 0);
            }
            return 0;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 14, 9, 36, 11); return 0;
        case FRAME_MSG_ENABLE:
        // The box art depends on the enabled state and the glow on hovering, so either change
        // needs a repaint.
        case FRAME_MSG_MOUSE_HOVER: FrameInvalidate(self); break;
        case FRAME_MSG_GAMEPAD_SNAP: {
            // The base answers first and its return value is kept; the snap point is then
            // overwritten, so calling it later would undo the lines below. A box of 200 by 36
            // gives the point (169.4, 8).
            const uintptr_t answer = FrameCallBaseProc(hdr, data, result);
            Coord2f size{};
            FrameGetPlacement(self, nullptr, &size, nullptr, nullptr);
            auto* snap = static_cast<FrameGamepadSnapResult*>(result);
            snap->frame = self;
            snap->x = size.x - 30.6f;
            snap->y = (size.y - 20) / 2;
            snap->flags |= 1;
            return answer;
        }
        case CTL_DROPLIST_MSG_GET_DROP_INFO: {
            // This is how UiCtlDropListItemProc comes into play: it is named as the class for the
            // drop-down.
            auto* info = static_cast<CtlDropListDropInfo*>(result);
            *info = CtlDropListDropInfo{UiCtlDropListItemProc, 4, -4, 5, -5};
            return 0;
        }
        // Drawn here so that the colour can follow the enabled state of the whole parent chain.
        // The extra layout and effect bits are added to those in the record, not put in their
        // place.
        case CTL_DROPLIST_MSG_DRAW_TEXT: {
            const auto& r = *static_cast<const FrameTextRecord*>(data);
            FrameAddContentText(self, r.text, r.length, FrameRect{r.rect[0], r.rect[1], r.rect[2], r.rect[3]},
                                r.layoutFlags | 0x10, 0xFFFFFFFF, r.effects | 4,
                                FrameIsEnabledInTree(self) ? UI_CTL_TEXT_ENABLED : UI_CTL_TEXT_DISABLED, r.params,
                                r.models, 6);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlDropListItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlListProc); return 0;
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            // Only kind 0 with value 0 gets the game's art; other combinations fall through to
            // UiCtlListProc.
            if (add.kind != 0 || add.value != 0)
                break;
            UiCtlAddNineGrid(hdr->frameId, add.rect, ART_ITEM, Coord2f{32, 32}, add.layer, add.outModel);
            return 0;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 4, 4, 4, 2); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
