/*
 * Joins a team switch with a roster view for the chosen party. The switch alone knows the current
 * party; the panel asks it after creation and after a request to show a party. Each change of
 * roster goes through Show, which replaces the view and reports the party to the parent. Overview
 * requests are passed up, and a changed roster becomes a resize notification.
 */
#include "Ui/Game/Party/PtObserve.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Party/PtRoster.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

constexpr uint32_t SWITCH_STYLES = 0x300, VIEW_STYLES = 0x20300, ROSTER_STYLES = 0x300;
constexpr uint32_t PLACE_SWITCH = 276, PLACE_VIEW = 96, MEASURE_VIEW = 304;
constexpr float SWITCH_GAP = 8;
constexpr uint32_t VIEW_NOTIFY_CHANGED = 0x7FFFFFFF;

class CPtObserve : public CUiCtlMarginsInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void*) override {
        // The switch has to exist first, since ShowCurrent reads the party from it.
        FrameCreate(m_frameId, SWITCH_STYLES, PT_OBSERVE_CHILD_SWITCH, PtObserveSwitchProc, nullptr, nullptr);
        ShowCurrent();
    }

    // The switch's current party; none when the observed game has no team (the server's
    // doing: the panel then shows the switch alone).
    void ShowCurrent() {
        const auto party =
            static_cast<uint32_t>(CtlSendMsgGet(Child(PT_OBSERVE_CHILD_SWITCH), PT_OBSERVE_SWITCH_MSG_GET_PARTY));
        if (party)
            Show(party);
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "PtObserve: no party to show");
    }

    void Show(uint32_t party) {
        // The old view goes first because the new one takes the same child code.
        if (const FrameId view = Child(PT_OBSERVE_CHILD_VIEW))
            FrameDestroy(view);
        // The page gets the address of this function's own parameter, so the roster must read the
        // party while it is being created and not keep the pointer.
        CtlViewPageDesc page{ROSTER_STYLES, PtRosterProc, &party};
        FrameCreate(m_frameId, VIEW_STYLES, PT_OBSERVE_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
        FrameInvalidateLayout(m_frameId);
        FrameNotifyParent(m_frameId, PT_OBSERVE_NOTIFY_PARTY, PtWord(party), nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == PT_OBSERVE_CHILD_SWITCH) {
            // A party word of 0 is ignored and the present roster stays.
            if (n.notifyId == PT_OBSERVE_NOTIFY_PARTY && PtWordOf(n.data))
                Show(PtWordOf(n.data));
            else if (n.notifyId == PT_OBSERVE_NOTIFY_OVERVIEW)
                FrameNotifyParent(m_frameId, PT_OBSERVE_NOTIFY_OVERVIEW, n.data, nullptr);
        } else if (n.childCode == PT_OBSERVE_CHILD_VIEW && n.notifyId == VIEW_NOTIFY_CHANGED) {
            // Stays 0 when the view has no page, so only a roster that reports a change leads to a
            // resize.
            uintptr_t changed = 0;
            if (const FrameId page = CtlViewGetPage(n.frameId))
                FrameSendMsg(page, PT_ROSTER_MSG_GET_CHANGED, nullptr, &changed);
            if (changed)
                FrameNotifyParent(m_frameId, PT_OBSERVE_NOTIFY_RESIZE, nullptr, nullptr);
        }
    }

    void Place(FrameRect* m, Coord2f* occupied) override {
        // The switch takes its room first, then the gap, and the view gets the rest. The view is
        // missing while there is no party; the gap is kept even then.
        UiCtlMarginsPut(Child(PT_OBSERVE_CHILD_SWITCH), PLACE_SWITCH, m, occupied);
        if (occupied)
            FrameMarginsReserve(SWITCH_GAP, FRAME_MARGINS_TOP, m, occupied);
        else
            FrameMarginsShrink(SWITCH_GAP, FRAME_MARGINS_TOP, m);
        if (const FrameId view = Child(PT_OBSERVE_CHILD_VIEW))
            UiCtlMarginsPut(view, occupied ? MEASURE_VIEW : PLACE_VIEW, m, occupied);
    }
};

}  // namespace

uintptr_t PtObserveProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case PT_OBSERVE_MSG_ROSTER_HEIGHT: {
            // Without a roster view the reported height is 0.
            Coord2f size{};
            if (const FrameId view = FrameGetChild(hdr->frameId, PT_OBSERVE_CHILD_VIEW))
                FrameMeasure(&size, view, Coord2f{0, 0});
            if (result)
                *static_cast<float*>(result) = size.y;
            return 0;
        }
        case PT_OBSERVE_MSG_SHOW_PARTY:
            if (data) {
                // The switch is set first because ShowCurrent reads the party back from it. A
                // message without a record changes nothing.
                FrameSendMsg(FrameGetChild(hdr->frameId, PT_OBSERVE_CHILD_SWITCH), PT_OBSERVE_SWITCH_MSG_SELECT, data,
                             nullptr);
                UiCtlInstanceGet<CPtObserve>(hdr)->ShowCurrent();
            }
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPtObserve>(hdr, data, result);
}
