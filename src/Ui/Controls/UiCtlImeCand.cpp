// The input-method windows and the selectable text row: see UiCtlImeCand.h.
#include "Ui/Controls/UiCtlImeCand.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Ui/Controls/UiCtlBtnExpand.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlStdInt.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t PAGE_TEXT_FLAGS = 17;
// Text and highlight use separate layers, so one can be rebuilt without the other.
constexpr uint32_t TEXT_LAYER = 6, HIGHLIGHT_LAYER = 5;

// Adds the panel to the frame as a further class. Both input-method windows rely on it for their
// background and therefore suppress the standard one.
void AddPanel(FrameId self) {
    FrameAddClass(self, UiCtlPanelProc, UI_PANEL_FLAG_4);
}

// A page button of the candidate window: a small button with a text.
uintptr_t PageButton(const FrameMsgHdr* hdr, void* data, void* result, const char16_t* text) {
    switch (hdr->msgId) {
        // Class creation only names the base procedure. From then on, whatever this function does
        // not answer reaches the small button through FrameCallBaseProc.
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlSmallBtnProc); return 0;
        // The text is meant for the base button, so it waits for the created message, after the
        // creation message itself has passed through to that button.
        case FRAME_MSG_CREATED: CtlBtnSetText(hdr->frameId, text); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

}  // namespace

uintptr_t UiCtlImeCandProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlImeCandProc); return 0;
        case FRAME_MSG_CREATE: AddPanel(hdr->frameId); return 0;
        case FRAME_MSG_PAINT: return 0;  // the panel is the background
        // The standard window asks here for its child procedures and its measures. The whole
        // structure is overwritten in one go, so the order of the values must follow the
        // structure's fields.
        case CTL_IME_CAND_MSG_GET_METRICS:
            ASSERTMSG(result, "param");
            *static_cast<CtlImeCandMetrics*>(result) = CtlImeCandMetrics{
                UiCtlImeNextProc, UiCtlImePrevProc, UiCtlImeListProc, UiCtlScrollProc, UiCtlImePageTextProc,
                2, 3, 6, 16, 60, 24};
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlImeReadingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlImeReadingProc); return 0;
        case FRAME_MSG_CREATE: AddPanel(hdr->frameId); return 0;
        case FRAME_MSG_ADD_ELEMENT:
            // Only elements of kind 0 are swallowed. Other kinds still go to the standard reading
            // window, which draws them.
            if (static_cast<const FrameAddElementMsg*>(data)->kind == 0)
                return 0;  // the panel is the background
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlImeNextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return PageButton(hdr, data, result, u">");
}

uintptr_t UiCtlImePrevProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return PageButton(hdr, data, result, u"<");
}

uintptr_t UiCtlImeListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The candidate row stacks three procedures: this one, the game's selectable row as its
        // base, and the standard selectable text beneath that.
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, UiCtlSelectTextProc); return 0;
        case CTL_TEXTSEL_MSG_DRAW_NUMBER: {
            // The candidate's number stands centred in its column.
            FrameTextMsg centred = *static_cast<const FrameTextMsg*>(data);
            // The incoming message is const, so a copy carries the extra flag. The copy lives on
            // the stack and is valid only during the base call. Incoming flags of 0 become 1 here,
            // and UiCtlSelectTextProc then adds 17, giving 17.
            centred.layoutFlags |= 1;
            return FrameCallBaseProc(hdr, &centred, result);
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlImePageTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlTextProc); return 0;
        case FRAME_MSG_CREATE: CtlSendMsgArg(hdr->frameId, CTL_TEXT_MSG_SET_FONT_STYLE, PAGE_TEXT_FLAGS); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uint32_t UiCtlSelectTextColor(bool enabled, bool selected) {
    // Disabled is tested first, so a row that is both disabled and selected gets 0xffa0a0a0, not
    // the selected colour.
    return !enabled ? 0xffa0a0a0 : selected ? 0xffffeab8 : 0xfff0f0f0;
}

uintptr_t UiCtlSelectTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlTextSelectableProc); return 0;
        case FRAME_MSG_GET_INSETS: UiCtlSetInsets(result, 1, 0, 1, 2); return 0;
        case CTL_TEXTSEL_MSG_DRAW_TEXT:
        case CTL_TEXTSEL_MSG_DRAW_NUMBER: {
            const auto& m = *static_cast<const FrameTextMsg*>(data);
            // Both kinds of text share this branch and differ in one bit: 17 is 16 plus the
            // centring bit 1, used for the number.
            const uint32_t layout = hdr->msgId == CTL_TEXTSEL_MSG_DRAW_TEXT ? 16 : 17;
            const uint32_t color = UiCtlSelectTextColor(FrameIsEnabledInTree(self),
                                                        CtlSendMsgGet(self, CTL_TEXTSEL_MSG_GET_SELECTED) != 0);
            // Layout flags and effects are added to what the caller asked for, and the style
            // passes through as it came, while the colour is decided here from the row's state.
            // The row then returns without calling the base, so the standard row does not draw the
            // same text again.
            FrameAddContentText(self, m.text, m.length, FrameRect{m.rect[0], m.rect[1], m.rect[2], m.rect[3]},
                                m.layoutFlags | layout, m.style, m.effects | 4, color,
                                static_cast<const FrameTextParams*>(m.params), nullptr, TEXT_LAYER);
            return 0;
        }
        case CTL_TEXTSEL_MSG_DRAW_HIGHLIGHT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            // The mask holds one bit per layer, so layer 5 is tested as 0x20. A paint that does
            // not ask for this layer adds no highlight.
            if (paint.layerMask & (1u << HIGHLIGHT_LAYER)) {
                // Hovering counts only on a row that can be selected. The selected state is passed
                // separately, so a selected row is marked even when the pointer is elsewhere.
                const bool hot = FrameIsHovered(self) && CtlSendMsgGet(self, CTL_TEXTSEL_MSG_GET_SELECTABLE);
                UiArtAddHighlight(self, paint.outer, HIGHLIGHT_LAYER,
                                  CtlSendMsgGet(self, CTL_TEXTSEL_MSG_GET_SELECTED) != 0, hot, nullptr);
            }
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
