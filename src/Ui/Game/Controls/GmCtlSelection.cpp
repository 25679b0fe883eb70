/*
 * Draws a two-bit highlight state and adds a variant of the edit control that can drop keyboard
 * focus. The highlight's state is allocated on create, changed by the hover and select messages,
 * read on paint and freed on destroy. Both procedures pass what they don't finish themselves to
 * their base procedure.
 */
#include "Ui/Game/Controls/GmCtlSelection.h"

#include "Base/Os/Assert.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/UiArt.h"

namespace {

constexpr uint32_t PAINT_LAYER_HIGHLIGHT = 0;

struct Selection {
    uint32_t state = 0;
};

// Changes one bit and leaves the other, so a hovered row (1) that gets selected becomes 3. An
// unchanged state returns early, which spares a repaint when a row repeats the same message.
void SetBit(FrameId frameId, Selection* selection, uint32_t bit, bool on) {
    const uint32_t state = on ? selection->state | bit : selection->state & ~bit;
    if (state == selection->state)
        return;
    selection->state = state;
    FrameInvalidate(frameId);
}

}  // namespace

uintptr_t GmCtlSelectionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* selection = hdr->param ? static_cast<Selection*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!selection, "!obj");
            *hdr->param = new Selection;
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            break;
        case FRAME_MSG_DESTROY:
            delete selection;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_PAINT: {
            const auto* paint = static_cast<const FramePaintMsg*>(data);
            // Layers are tested as bits of the mask, so layer 0 is bit 0x1; a paint without it
            // adds nothing.
            if (selection && (paint->layerMask & (1u << PAINT_LAYER_HIGHLIGHT)))
                UiArtAddHighlight(hdr->frameId, paint->inner, PAINT_LAYER_HIGHLIGHT,
                                  selection->state & GM_CTL_SELECTION_SELECTED,
                                  selection->state & GM_CTL_SELECTION_HOVER, nullptr);
            break;
        }
        // The data pointer is itself the flag and must not be dereferenced: null clears the bit,
        // any other value sets it.
        case GM_CTL_SELECTION_MSG_HOVER:
        case GM_CTL_SELECTION_MSG_SELECT:
            if (selection)
                SetBit(hdr->frameId, selection,
                       hdr->msgId == GM_CTL_SELECTION_MSG_HOVER ? GM_CTL_SELECTION_HOVER : GM_CTL_SELECTION_SELECTED,
                       data != nullptr);
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t UiCtlEditBoxReleaseFocusProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Names the edit control as the base, which is where the call at the end leads for other
    // messages.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = UiCtlEditProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_NOTIFY && data) {
        const uint32_t id = static_cast<const FrameNotifyMsg*>(data)->notifyId;
        // Each id has its own keep flag. With class flags 0x1, notification 10 keeps the focus
        // while 11 drops it; other ids give 0 and leave the focus alone.
        const uint32_t keep = id == 10   ? EDIT_BOX_KEEP_FOCUS_10
                              : id == 11 ? EDIT_BOX_KEEP_FOCUS_11
                              : id == 12 ? EDIT_BOX_KEEP_FOCUS_12
                                         : 0;
        if (keep && !(hdr->classFlags & keep))
            FrameSetFocus(0);
    }
    return FrameCallBaseProc(hdr, data, result);
}
