// The status dot row: see GmAgentStatusDot.h.
#include "Ui/Game/GmAgentStatusDot.h"

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvView.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/UiArt.h"

#include <algorithm>

namespace {

constexpr uint32_t ART_DOTS = 143004, ART_COMBO = 164481;
// Entry i belongs to child i + 1, because child 0 is the combo icon. The order here therefore
// decides both which image a dot shows and where it stands in the row.
constexpr uint32_t DOT_FLAGS[AGENT_STATUS_DOTS] = {0x80, 0x2, 0x800, 0x8000};
// The union of DOT_FLAGS: 0x80 + 0x2 + 0x800 + 0x8000 = 0x8882. A flag added to the table must be
// added here too, or its changes will not refresh the dots.
constexpr uint32_t STATUS_CHANGES = 0x8882;
constexpr float ICON_MAX = 16;

// Shared by the rows: the first row to be created makes both lists and the last one destroyed
// closes them, as counted in s_rows.
HFrameImageList s_dots, s_combos;
uint32_t s_rows;

struct DotRow {
    FrameId frameId;
    uint32_t agentId;
};

// A child: one image of one of the row's lists.
constexpr uint32_t ICON_MSG_SET_INDEX = FRAME_MSG_EX;
// Holds the address of the static list handle, not the handle itself, so painting sees the
// handle's current value, including null after the lists are closed.
struct Icon {
    HFrameImageList* list;
    uint32_t index;
};

uintptr_t IconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        // The create data points to a pointer to the caller's Icon. That one is a local in
        // GmAgentStatusDotProc, so the child keeps its own heap copy.
        case FRAME_MSG_CREATE:
            *hdr->param = new Icon{**static_cast<Icon* const*>(data)};
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            return 0;
        case FRAME_MSG_DESTROY:
            delete static_cast<Icon*>(*hdr->param);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        case ICON_MSG_SET_INDEX: {
            auto* icon = static_cast<Icon*>(*hdr->param);
            const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            // An unchanged index causes no repaint.
            if (index != icon->index) {
                icon->index = index;
                FrameInvalidate(hdr->frameId);
            }
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto* icon = static_cast<const Icon*>(*hdr->param);
            if (icon && icon->list && *icon->list)
                FrameAddContentImage(hdr->frameId, static_cast<const FramePaintMsg*>(data)->inner, *icon->list,
                                     icon->index, 0, nullptr);
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}

void SetIconIndex(FrameId icon, uint32_t index) {
    FrameSendMsg(icon, ICON_MSG_SET_INDEX, reinterpret_cast<void*>(uintptr_t{index}), nullptr);
}

DotRow* Row(const FrameMsgHdr* hdr) {
    return CtlInstanceGet<DotRow>(hdr);
}

// Shows the dots whose flag is set and hides the others. Status 0x802 shows children 2 and 3; for
// an agent that is no character all four are hidden, whatever the status. The layout is
// invalidated because shown icons close up over hidden ones.
void ShowDots(DotRow* r, uint32_t status, bool character) {
    for (uint32_t i = 0; i < AGENT_STATUS_DOTS; ++i)
        FrameShow(FrameGetChild(r->frameId, static_cast<int32_t>(i + 1)), character && (status & DOT_FLAGS[i]));
    FrameInvalidateLayout(r->frameId);
}

void ShowCombo(DotRow* r, uint32_t state) {
    const FrameId combo = FrameGetChild(r->frameId, AGENT_STATUS_DOT_CHILD_COMBO);
    if (state >= CHAR_COMBO_STATES) {
        // A state past the table comes from outside: show no icon rather than stop.
        LogMsg(2, u"Agent status: combo state %u of agent %u out of range", state, r->agentId);
        state = 0;
    }
    // Images count from 0 and states from 1, so state 3 shows image 2. State 0 has no image: it
    // leaves the index as it was and only hides the icon.
    if (state)
        SetIconIndex(combo, state - 1);
    FrameShow(combo, state != 0);
    FrameInvalidateLayout(r->frameId);
}

}  // namespace

// Takes the child code, not the table index: dot 1 gives 0x80 and dot 4 gives 0x8000. Code 0, the
// combo icon, fails the assertion.
uint32_t GmAgentStatusDotFlag(uint32_t dot) {
    ASSERTMSG(dot >= 1 && dot <= AGENT_STATUS_DOTS, "dot");
    return DOT_FLAGS[dot - 1];
}

uintptr_t GmAgentStatusDotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* r = new DotRow{hdr->frameId, 0};
            *hdr->param = r;
            // Tests the count before raising it, so only the first living row loads the art.
            if (s_rows++ == 0) {
                s_dots = FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{32, 32}, UiArtName(ART_DOTS), 4);
                s_combos =
                    FrameImageListCreateFromArt(0, 7, 18, Coord2u{16, 16}, Coord2u{32, 32}, UiArtName(ART_COMBO), 3);
            }
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            Icon combo{&s_combos, 0};
            FrameCreate(hdr->frameId, FRAME_STYLE_HIDDEN, AGENT_STATUS_DOT_CHILD_COMBO, IconProc, &combo, nullptr);
            for (uint32_t i = 0; i < AGENT_STATUS_DOTS; ++i) {
                Icon dot{&s_dots, i};
                FrameCreate(hdr->frameId, FRAME_STYLE_HIDDEN, static_cast<int32_t>(i + 1), IconProc, &dot, nullptr);
            }
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_AV_CHAR_STATUS);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete Row(hdr);
            *hdr->param = nullptr;
            // Clearing the handles makes IconProc skip painting; the next row to be created finds
            // the count at 0 and loads the lists again.
            if (--s_rows == 0) {
                HandleCloseSafe(s_dots);
                HandleCloseSafe(s_combos);
                s_dots = s_combos = nullptr;
            }
            return FrameCallBaseProc(hdr, data, result);
        case AGENT_STATUS_DOT_MSG_SET_AGENT: {
            DotRow* r = Row(hdr);
            r->agentId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            // Agent 0 means no agent and is not looked up.
            const bool character = r->agentId && AvGetType(r->agentId) == AV_TYPE_CHAR;
            ShowDots(r, character ? AvCharGetStatus(r->agentId) : 0, character);
            // The previous agent's combo must not carry over. The icon stays hidden until a combo
            // message for the new agent arrives.
            ShowCombo(r, 0);
            return 0;
        }
        case AGENT_STATUS_DOT_MSG_COMBO_STATE: {
            DotRow* r = Row(hdr);
            const auto& combo = *static_cast<const GmAgentStatusDotCombo*>(data);
            ShowCombo(r, r->agentId && combo.agentId == r->agentId ? combo.state : 0);
            return 0;
        }
        case UI_MSG_AV_CHAR_STATUS: {
            DotRow* r = Row(hdr);
            const auto& s = *static_cast<const AvUiCharStatus*>(data);
            // The message only tells that something changed; the dots are set from the agent's
            // full status, so flags that did not change keep their dots.
            if (r->agentId && s.agentId == r->agentId && (s.changed & STATUS_CHANGES))
                ShowDots(r, AvCharGetStatus(r->agentId), AvGetType(r->agentId) == AV_TYPE_CHAR);
            return FrameCallBaseProc(hdr, data, result);
        }
        // Places the shown icons from the right edge leftwards, the combo icon first, and leaves
        // no gap for hidden ones. In a row 100 wide and 20 high the icons are 16 square at y 2:
        // the first is at x 84, the next at x 68.
        case FRAME_MSG_LAYOUT: {
            const auto& l = *static_cast<const FrameLayoutMsg*>(data);
            const float size = std::min(l.height, ICON_MAX);
            float x = l.width;
            for (int32_t code = 0; code <= static_cast<int32_t>(AGENT_STATUS_DOTS); ++code) {
                const FrameId icon = FrameGetChild(hdr->frameId, code);
                if (!FrameIsShown(icon))
                    continue;
                x -= size;
                FrameSetRect(icon, Coord2f{x, (l.height - size) / 2}, Coord2f{size, size});
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            // A height of 0 or less sets no limit and gives the full 16. With a height of 12 and
            // three icons shown the row asks for 36 by 12; with none shown its width is 0 but it
            // keeps its height.
            const float size = m.height > 0 ? std::min(m.height, ICON_MAX) : ICON_MAX;
            uint32_t shown = 0;
            for (int32_t code = 0; code <= static_cast<int32_t>(AGENT_STATUS_DOTS); ++code)
                shown += FrameIsShown(FrameGetChild(hdr->frameId, code)) ? 1 : 0;
            *m.size = Coord2f{static_cast<float>(shown) * size, size};
            return 0;
        }
        default: return FrameCallBaseProc(hdr, data, result);
    }
}
