#include "Ui/Game/Party/PtFormation.h"

#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Party/PtRoster.h"

namespace {

constexpr int32_t CHILD_ROSTER_VIEW = 0;
constexpr uint32_t VIEW_STYLES = 0x20380;
constexpr uint32_t ROSTER_STYLES = 0x300;
constexpr uint32_t OWN_PARTY = 0;

FrameId RosterView(FrameId panel) {
    return FrameGetChild(panel, CHILD_ROSTER_VIEW);
}

}  // namespace

uintptr_t PtFormationProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CtlViewPageDesc page{ROSTER_STYLES, PtRosterProc, const_cast<uint32_t*>(&OWN_PARTY)};
            FrameCreate(hdr->frameId, VIEW_STYLES, CHILD_ROSTER_VIEW, UiCtlViewProc, &page, nullptr);
            break;
        }
        case PT_FORMATION_MSG_TO_ROSTER: {
            const auto* forward = static_cast<const PtForward*>(data);
            if (forward && RosterView(hdr->frameId))
                FrameSendMsg(RosterView(hdr->frameId), forward->msgId, forward->data, result);
            return 0;
        }
        case PT_FORMATION_MSG_ROSTER_HEIGHT: {
            Coord2f size{};
            if (const FrameId view = RosterView(hdr->frameId))
                FrameMeasure(&size, view, Coord2f{0, 0});
            *static_cast<float*>(result) = size.y;
            return 0;
        }
        case PT_FORMATION_MSG_PLACEMENT: *static_cast<uintptr_t*>(result) = 0; return 0;
        case PT_FORMATION_MSG_ENTER:
        case PT_FORMATION_MSG_BUSY: return 0;
        case FRAME_MSG_LAYOUT:
            if (const FrameId view = RosterView(hdr->frameId)) {
                const auto* layout = static_cast<const FrameLayoutMsg*>(data);
                FrameSetRect(view, Coord2f{0, 0}, Coord2f{layout->width, layout->height});
            }
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* measure = static_cast<const FrameMeasureMsg*>(data);
            *measure->size = Coord2f{measure->width, 0};
            if (const FrameId view = RosterView(hdr->frameId))
                FrameMeasure(measure->size, view, Coord2f{measure->width, 0});
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            // The roster's size changes reach the window as the panel's notification 8.
            const auto* n = static_cast<const FrameNotifyMsg*>(data);
            if (n && n->notifyId == CTL_VIEW_NOTIFY_PAGE_RESIZED)
                FrameNotifyParent(hdr->frameId, 8, nullptr, nullptr);
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
