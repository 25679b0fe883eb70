// The target frame: see GmAgentSelection.h.
#include "Ui/Game/GmAgentSelection.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvView.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmAgentStatus.h"
#include "Ui/UiArt.h"

#include <algorithm>

namespace {

// Shows the player's chosen target as a status widget over a tinted backing, with a button that
// drops the target. Creation builds the three children, runs Update once and then registers for
// target changes, each of which runs Update again. A click on the button changes the selection and
// not the children, which follow when the change is broadcast. The frame keeps no state of its
// own; the one shared thing is the button's image list, counted across the buttons alive.
constexpr uint32_t STATUS_STYLES = 0x20100;
constexpr uint32_t GLOW_STYLES = 128, CLEAR_STYLES = 256;
constexpr uint32_t ART_CLEAR = 293019;
constexpr float FADE_FROM = 0.65f, FADE_SECONDS = 0.25f;
constexpr uint32_t MAP_FLAG_ALLEGIANCE = 0x20000;
constexpr uint32_t ALLEGIANCE_TEAM = 3;
constexpr uint32_t GLOW_ALPHA = 128;

// Shared by the close buttons and valid while s_closeButtons is above zero.
HFrameImageList s_imageList;
uint32_t s_closeButtons;

void Update(FrameId self) {
    const uint32_t target = AvSelectGetTarget();
    const FrameId status = FrameGetChild(self, AGENT_SELECTION_CHILD_STATUS);
    // The status widget is told the target even when the frame is about to be hidden, including 0
    // for none, so it does not hold on to an old agent.
    FrameSendMsg(status, AGENT_STATUS_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{target}), nullptr);
    const bool show = target && AvSelectGetManualTarget();
    if (show) {
        // A status already on screen means the target was switched, which is marked by a short
        // fade. One about to appear is set to full opacity instead. The test works because the
        // loop that shows the children comes last.
        if (FrameIsShown(status))
            FrameFadeOpacity(status, FADE_FROM, 1.0f, FADE_SECONDS, 4);
        else
            FrameSetOpacity(status, 1.0f);
        // The colour travels as the message's data word itself.
        const uintptr_t color = GmAgentSelectionGlowColor(target);
        FrameSendMsg(FrameGetChild(self, AGENT_SELECTION_CHILD_GLOW), UI_DLG_MSG_SET_COLOR,
                     reinterpret_cast<void*>(color), nullptr);
    }
    for (int32_t code : {AGENT_SELECTION_CHILD_STATUS, AGENT_SELECTION_CHILD_GLOW, AGENT_SELECTION_CHILD_CLEAR})
        FrameShow(FrameGetChild(self, code), show);
}

}  // namespace

// The checks run from the map to the agent, so the team and colour lookups are reached only for a
// character that has a view. A result of 0 is fully transparent.
uint32_t GmAgentSelectionGlowColor(uint32_t agentId) {
    if (!MissionCliGetMap() || !AvHasView(agentId) || AvGetType(agentId) != AV_TYPE_CHAR ||
        ConstCharIsNonTag(AgentGetTeamToken(agentId)))
        return 0;
    // On maps with this flag, characters whose allegiance is not 3 get no glow, even if they
    // belong to a team.
    if ((MissionCliGetMapFlags() & MAP_FLAG_ALLEGIANCE) && AvCharGetAllegiance(agentId) != ALLEGIANCE_TEAM)
        return 0;
    // The name colour's own alpha is replaced: 0xFF3366CC becomes 0x803366CC. The shift binds
    // tighter than the OR.
    return (AvCharGetNameColor(agentId, 0) & 0x00ffffff) | GLOW_ALPHA << 24;
}

// Builds on CtlBtnProc by naming it as the base when the class is created. Create and destroy
// break out of the switch so that the button base handles them too.
uintptr_t GmAgentSelectionCloseProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlBtnProc; return 0;
        case FRAME_MSG_CREATE:
            // The first button loads the images and the last one to go frees them. With two
            // buttons the count runs 0, 1, 2, 1, 0, loading at the first step and closing at the
            // last.
            if (s_closeButtons++ == 0) {
                ASSERTMSG(!s_imageList, "!s_imageList");
                s_imageList =
                    FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{64, 16}, UiArtName(ART_CLEAR), 3);
            }
            break;
        case FRAME_MSG_DESTROY:
            if (--s_closeButtons == 0) {
                ASSERTMSG(s_imageList, "s_imageList");
                HandleClose(s_imageList);
                s_imageList = nullptr;
            }
            break;
        case FRAME_MSG_PAINT: {
            const auto& paint = *static_cast<const FramePaintMsg*>(data);
            if (paint.layerMask & 1) {
                // A pressed button is usually hovered as well, so the pressed state is tested
                // first and wins.
                const uint32_t image = CtlSendMsg87Get(self) ? 2 : FrameIsHovered(self) ? 1 : 0;
                FrameAddContentImage(self, paint.inner, s_imageList, image, 0, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{16, 16}; return 0;
        case FRAME_MSG_GET_INSETS: std::fill_n(static_cast<float*>(result), 4, 0.0f); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmAgentSelectionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            FrameSetMouseFlags(self, 0, 0xffffffff);
            FrameCreate(self, STATUS_STYLES, AGENT_SELECTION_CHILD_STATUS, GmAgentStatus::FrameProc, nullptr, nullptr);
            const FrameId glow = FrameCreate(self, GLOW_STYLES, AGENT_SELECTION_CHILD_GLOW, UiCtlTipProc, nullptr, nullptr);
            // Depth -1 puts the glow under the status widget and depth 1 puts the clear button
            // over it.
            FrameSetDepth(glow, -1);
            const FrameId clear =
                FrameCreate(self, CLEAR_STYLES, AGENT_SELECTION_CHILD_CLEAR, GmAgentSelectionCloseProc, nullptr, nullptr);
            FrameSetDepth(clear, 1);
            // Picks up a target chosen before this frame existed, which no broadcast would report.
            Update(self);
            FrameRegisterBroadcast(self, UI_MSG_TARGET_CHANGED);
            return 0;
        }
        case FRAME_MSG_GET_INSETS: {
            ASSERTMSG(result, "clientBorder");
            auto* insets = static_cast<float*>(result);
            insets[0] = 0, insets[1] = 1, insets[2] = 0, insets[3] = 2;
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == AGENT_SELECTION_CHILD_CLEAR && n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                AvSelectSetTarget(0);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            const bool compact = FrameTestStyles(self, AGENT_SELECTION_STYLE_COMPACT) != 0;
            FrameRect m{0, 0, l.width, l.height};
            FrameMarginsShrink(7, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &m);
            FrameMarginsShrink(compact ? 3.0f : 9.0f, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &m);
            // The button is placed before the status widget, in the same margins rectangle.
            FramePlaceInMargins(FrameGetChild(self, AGENT_SELECTION_CHILD_CLEAR), 138, &m, nullptr);
            FramePlaceInMargins(FrameGetChild(self, AGENT_SELECTION_CHILD_STATUS), 96, &m, nullptr);
            // The glow lies behind the whole frame.
            FrameSetRect(FrameGetChild(self, AGENT_SELECTION_CHILD_GLOW), Coord2f{0, 0}, Coord2f{l.width, l.height});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            // The height is a fifth of the width, capped by the height on offer: 300 x 100 gives
            // 300 x 60, and 300 x 40 stays 300 x 40.
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Coord2f{m.width, std::min(0.2f * m.width, m.height)};
            return 0;
        }
        case UI_MSG_TARGET_CHANGED: Update(self); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
