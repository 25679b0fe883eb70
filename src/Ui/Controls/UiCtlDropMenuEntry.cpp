// The drop menu's entry: see UiCtlDropMenu.h.
#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

#include <algorithm>

namespace {

enum : int32_t {
    CHILD_ICON = 0,
    CHILD_TEXT = 1,
};
constexpr uint32_t ICON_STYLES = 0x1300, TEXT_STYLES = 0xa0200, TEXT_FONT_STYLE = 64;
constexpr uint32_t GAMEPAD_FLAGS = FRAME_GAMEPAD_CANDIDATE | FRAME_GAMEPAD_SNAP;
constexpr uint32_t PLACE_ICON = 134, PLACE_TEXT = 96;
constexpr float SIDE_GAP = 2, ICON_GAP = 4;
constexpr uint32_t ICON_MSG_SET_HOVER = 84;

bool Hovered(FrameId self) {
    return FrameIsHovered(self);
}

// Brings the row's look in line with its enabled and hovered state, so it runs at creation and
// after each change of either. Both children are optional, hence the checks.
void UpdateColors(FrameId self) {
    const bool enabled = FrameIsEnabledInTree(self), hovered = Hovered(self);
    if (const FrameId text = FrameGetChild(self, CHILD_TEXT)) {
        const uint32_t color = UiCtlDropMenuEntryColor(enabled, hovered);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    }
    // The icon hears of hovering only while the row is enabled, so a disabled row under the mouse
    // sends 0.
    if (const FrameId icon = FrameGetChild(self, CHILD_ICON))
        CtlSendMsgArg(icon, ICON_MSG_SET_HOVER, hovered && enabled);
    // The highlight is drawn from the hover state at paint time, so the row itself must be
    // repainted too.
    FrameInvalidate(self);
}

// The icon at the left, the text in the rest.
void Layout(FrameId self, float width, float height) {
    // One margins rectangle is handed from step to step, so the icon has to be placed before the
    // text. With a width of 100 the side gaps leave 2 to 98.
    FrameRect margins{0, 0, width, height};
    FrameMarginsShrink(SIDE_GAP, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &margins);
    if (const FrameId icon = FrameGetChild(self, CHILD_ICON)) {
        FramePlaceInMargins(icon, PLACE_ICON, &margins, nullptr);
        FrameMarginsShrink(ICON_GAP, FRAME_MARGINS_LEFT, &margins);
    }
    if (const FrameId text = FrameGetChild(self, CHILD_TEXT))
        FramePlaceInMargins(text, PLACE_TEXT, &margins, nullptr);
}

// The row's natural size: the gaps, the icon and the text side by side.
Coord2f Measure(FrameId self, Coord2f max) {
    // Must add up the same gaps as Layout. An icon of 16x16 and a text of 60x14 give 4 + 16 + 4 +
    // 60 = 84 wide and 16 high.
    Coord2f size{2 * SIDE_GAP, 0};
    const FrameId icon = FrameGetChild(self, CHILD_ICON), text = FrameGetChild(self, CHILD_TEXT);
    for (FrameId child : {icon, text}) {
        if (!child)
            continue;
        Coord2f part{};
        // Each child is offered the width still left, never less than 0. With a maximum of 100
        // that icon is offered 96 and the text 100 - 24 = 76.
        FrameMeasure(&part, child, Coord2f{max.x > size.x ? max.x - size.x : 0, max.y});
        size.x += part.x + (child == icon ? ICON_GAP : 0);
        size.y = std::max(size.y, part.y);
    }
    return size;
}

}  // namespace

uint32_t UiCtlDropMenuEntryColor(bool enabled, bool hovered) {
    // Disabled is tested first, so hovering does not change the colour of a disabled entry.
    return !enabled ? 0xffa0a0a0 : hovered ? 0xffffeab8 : 0xfff0f0f0;
}

uintptr_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The message data points to the create parameter pointer, hence the extra
            // dereference.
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
            // Runs after both children exist, since it sends the first colour and hover state to
            // them.
            UpdateColors(self);
            break;
        }
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_HOVER: UpdateColors(self); break;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // The highlight belongs to layer 0, so paint requests without that bit add nothing.
            if (paint.layerMask & 0x1)
                UiArtAddHighlight(self, paint.outer, 0, false, Hovered(self), nullptr);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            // The text's width is known once it is decoded: the row, and the list it sits in, size anew.
            if (static_cast<const FrameNotifyMsg*>(data)->notifyId == CTL_TEXT_NOTIFY_DECODED)
                FrameUpdateLayout(self);
            break;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 0, 2, 0, 2); return 0;
        case FRAME_MSG_MOUSE_UP: {
            const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
            // Only a direct release of button 0 chooses the entry. Any other release ends here as
            // well, without reaching the base procedure.
            if (mouse.button == 0 && mouse.direct)
                FrameNotifyParent(self, FRAME_NOTIFY_EX, nullptr, nullptr);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            Layout(self, layout.width, layout.height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
            *measure.size = Measure(self, Coord2f{measure.width, measure.height});
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
