// The drop menu's entry: see UiCtlDropMenu.h.
#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

namespace {

enum : int32_t {
    CHILD_ICON = 0,
    CHILD_TEXT = 1,
};
constexpr uint32_t ICON_STYLES = 0x1300, TEXT_STYLES = 0xa0200, TEXT_FONT_STYLE = 64;
constexpr uint32_t GAMEPAD_FLAGS = FRAME_GAMEPAD_CANDIDATE | FRAME_GAMEPAD_SNAP;
constexpr uint32_t PLACE_ICON = 134, PLACE_TEXT = 96;
constexpr uint32_t ICON_MSG_SET_HOVER = 84;

bool Hovered(FrameId self) {
    return FrameIsHovered(self);
}

void UpdateColors(FrameId self) {
    const bool enabled = FrameIsEnabledInTree(self), hovered = Hovered(self);
    if (const FrameId text = FrameGetChild(self, CHILD_TEXT)) {
        const uint32_t color = UiCtlDropMenuEntryColor(enabled, hovered);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    }
    if (const FrameId icon = FrameGetChild(self, CHILD_ICON))
        CtlSendMsgArg(icon, ICON_MSG_SET_HOVER, hovered && enabled);
    FrameInvalidate(self);
}

// The icon at the left, the text in the rest (measure: the room taken).
void Place(FrameId self, float width, float height, Coord2f* occupied) {
    FrameRect margins{0, 0, width, height};
    FrameMarginsShrink(2, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &margins);
    if (occupied)
        *occupied = Coord2f{4, 0};
    if (const FrameId icon = FrameGetChild(self, CHILD_ICON)) {
        if (occupied)
            FrameMeasureInMargins(icon, PLACE_ICON, &margins, occupied, nullptr);
        else
            FramePlaceInMargins(icon, PLACE_ICON, &margins, nullptr);
        if (occupied)
            FrameMarginsReserve(4, FRAME_MARGINS_LEFT, &margins, occupied);
        else
            FrameMarginsShrink(4, FRAME_MARGINS_LEFT, &margins);
    }
    if (const FrameId text = FrameGetChild(self, CHILD_TEXT)) {
        if (occupied)
            FrameMeasureInMargins(text, PLACE_TEXT, &margins, occupied, nullptr);
        else
            FramePlaceInMargins(text, PLACE_TEXT, &margins, nullptr);
    }
}

}  // namespace

uint32_t UiCtlDropMenuEntryColor(bool enabled, bool hovered) {
    return !enabled ? 0xffa0a0a0 : hovered ? 0xffffeab8 : 0xfff0f0f0;
}

uintptr_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = *static_cast<const UiDropMenuEntryParam* const*>(data);
            ASSERTMSG(param, "msg.createParam");
            if (param->iconProc)
                FrameCreate(self, ICON_STYLES, CHILD_ICON, param->iconProc, param->iconParam, nullptr);
            if (param->codedText) {
                const FrameId text = FrameCreate(self, TEXT_STYLES, CHILD_TEXT, CtlTextProc,
                                                 const_cast<char16_t*>(param->codedText), nullptr);
                CtlSendMsgArg(text, CTL_TEXT_MSG_SET_FONT_STYLE, TEXT_FONT_STYLE);
            }
            FrameSetGamepadFlags(self, GAMEPAD_FLAGS, 0);
            UpdateColors(self);
            break;
        }
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_HOVER: UpdateColors(self); break;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 0x1)
                UiArtAddHighlight(self, paint.outer, 0, false, Hovered(self), nullptr);
            break;
        }
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 2, 0, 2); return 0;
        case FRAME_MSG_MOUSE_UP: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            if (mouse.button == 0 && mouse.direct)
                FrameNotifyParent(self, FRAME_NOTIFY_EX, nullptr, nullptr);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Place(self, layout.width, layout.height, nullptr);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            Coord2f occupied{};
            Place(self, measure.width, measure.height, &occupied);
            *measure.size = occupied;
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
