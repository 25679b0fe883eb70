// The held bundle window: see GmBundle.h.
#include "Ui/Game/GmBundle.h"

#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliAgentEvent.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"

#include <algorithm>

namespace {

constexpr uint32_t BUTTON_STYLES = 0x40380;
constexpr uint32_t TEXT_DROP_BUNDLE = 762;

// item is the id of the bundle held, or 0 for none; the button's fades follow its changes.
struct Bundle {
    FrameId frameId;
    uint32_t item;
};

Bundle* GmBundleGet(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param && *hdr->param, "ptr");
    return static_cast<Bundle*>(*hdr->param);
}

// Clicks are switched at once and only the opacity takes time, so a button fading out can no
// longer be pressed.
void Fade(Bundle* b, bool in) {
    const FrameId button = FrameGetChild(b->frameId, BUNDLE_CHILD_BUTTON);
    FrameEnable(button, in ? 1 : 0);
    FrameFadeOpacity(button, in ? 0.0f : 1.0f, in ? 1.0f : 0.0f, BUNDLE_FADE_SECONDS, 0);
}

// Fades only when going from none to some or back. Swapping item 5 for item 9 just stores 9, and a
// repeated 0 does nothing visible.
void SetItem(Bundle* b, uint32_t item) {
    if (b->item && !item)
        Fade(b, false);
    else if (!b->item && item)
        Fade(b, true);
    b->item = item;
}

// The test for 0 matters: with no controlled character, agent 0 would otherwise count as the
// player's own.
bool Own(uint32_t agent) {
    return agent && agent == CharCliAgentGetControlled();
}

}  // namespace

uintptr_t GmBundleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* b = new Bundle{self, 0};
            *hdr->param = b;
            FrameSetMouseFlags(self, 0, 0xffffffff);
            const FrameId button = FrameCreate(self, BUTTON_STYLES, BUNDLE_CHILD_BUTTON, UiCtlCheckFrameProc,
                                               const_cast<char16_t*>(TextEncodeId(TEXT_DROP_BUNDLE)), nullptr);
            // Starts disabled and invisible, the state that matches item 0; SetItem then fades the
            // button in if a bundle is already held.
            FrameEnable(button, 0);
            FrameSetOpacity(button, 0);
            const uint32_t own = CharCliAgentGetControlled();
            SetItem(b, own ? CharCliAgentGetAttachedId(own) : 0);
            FrameRegisterBroadcast(self, UI_MSG_BUNDLE_EQUIPPED);
            FrameRegisterBroadcast(self, UI_MSG_BUNDLE_DROPPED);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete GmBundleGet(hdr);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // This only asks for the drop; the button fades when the dropped message arrives.
            if (n.childCode == BUNDLE_CHILD_BUTTON && n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                CharCliRemoveAttached();
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            Coord2f button{};
            // The window is as wide as offered but never narrower than the button: an offer of 60
            // for a button of 90 by 24 gives 90 by 24.
            FrameGetPreferredSize(&button, FrameGetChild(self, BUNDLE_CHILD_BUTTON));
            *m.size = Coord2f{std::max(m.width, button.x), button.y};
            return 0;
        }
        case UI_MSG_BUNDLE_EQUIPPED: {
            const auto& ui = *static_cast<const CharUiBundle*>(data);
            if (Own(ui.agent))
                SetItem(GmBundleGet(hdr), ui.item);
            break;
        }
        case UI_MSG_BUNDLE_DROPPED:
            // This message carries only the agent id, not a CharUiBundle as the equipped one does.
            if (Own(*static_cast<const uint32_t*>(data)))
                SetItem(GmBundleGet(hdr), 0);
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
