// The shy text: see UiCtlTextShy.h.
#include "Ui/Controls/UiCtlTextShy.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlStdInt.h"

namespace {

constexpr int32_t NONE = -1;
constexpr float OPAQUE = 1.0f, SHY = 0.2f, FADE_OUT_SECONDS = 0.2f, FADE_IN_SECONDS = 0.6f;

struct ShyText {
    FrameId frameId;
    int32_t watchedCode = NONE;
};

ShyText* Record(const FrameMsgHdr* hdr) {
    auto* ptr = static_cast<ShyText*>(*hdr->param);
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

// The sibling is looked up by child code under the shared parent on each call, so no frame id is
// kept that could go stale. NONE gives 0, which Inside reads as not hovered.
FrameId Watched(const ShyText& shy, int32_t code) {
    if (code == NONE)
        return 0;
    const FrameId parentFrameId = FrameGetParent(shy.frameId);
    ASSERTMSG(parentFrameId, "parentFrameId");
    return FrameGetChild(parentFrameId, code);
}

// Whether the hovered frame is the watched one or lies inside it.
bool Inside(FrameId watched, FrameId hovered) {
    // The validity test comes before the ancestor test, so a hover id that no longer names a frame
    // counts as outside.
    return watched && hovered && FrameIsValid(hovered) && FrameIsAncestor(watched, hovered);
}

// Each fade starts from a fixed opacity, not the current one. Calling it without a real change of
// side would make the text jump and fade again, so both callers compare before and after first.
void Fade(FrameId self, bool inside) {
    if (inside)
        FrameFadeOpacity(self, OPAQUE, SHY, FADE_OUT_SECONDS, 0);
    else
        FrameFadeOpacity(self, SHY, OPAQUE, FADE_IN_SECONDS, 0);
}

}  // namespace

uintptr_t UiCtlTextShyProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: UiCtlSetBase(data, CtlTextProc); return 0;
        case FRAME_MSG_CREATE:
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            *hdr->param = new ShyText{hdr->frameId};
            FrameRegisterBroadcast(hdr->frameId, FRAME_MSG_HOVER_CHANGED);
            return 0;
        case FRAME_MSG_DESTROY:
            delete Record(hdr);
            *hdr->param = nullptr;
            return 0;
        case FRAME_MSG_HOVER_CHANGED: {
            const ShyText& shy = *Record(hdr);
            const auto& changed = *static_cast<const FrameHoverChangedMsg*>(data);
            const FrameId watched = Watched(shy, shy.watchedCode);
            const bool now = Inside(watched, changed.hovered);
            // Moving between two frames that both lie inside the watched one gives true twice and
            // starts no fade.
            if (now != Inside(watched, changed.previous))
                Fade(hdr->frameId, now);
            break;
        }
        case UI_TEXT_SHY_MSG_SET_WATCHED: {
            ShyText& shy = *Record(hdr);
            const auto code = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
            if (code == shy.watchedCode)
                return 0;
            const FrameId hovered = FrameGetHovered();
            const bool now = Inside(Watched(shy, code), hovered);
            // Old and new sibling are judged against the same hover, so choosing one already under
            // the mouse fades the text at once, without waiting for the next hover change.
            if (now != Inside(Watched(shy, shy.watchedCode), hovered))
                Fade(hdr->frameId, now);
            // Stored last because the comparison above still needs the old code.
            shy.watchedCode = code;
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
