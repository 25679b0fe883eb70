/*
 * Shows a roster limited to incoming invitations in a scroll view, with two answer buttons. The
 * selection is not stored here: Selected asks the roster page for it whenever it is needed.
 * Selection notifications from the view and the leader broadcast both end in Refresh, which
 * derives the buttons' state anew from leadership and selection.
 */
#include "Ui/Game/Party/PtJoin.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Party/PtRoster.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

constexpr uint32_t VIEW_STYLES = 0x20200;
constexpr uint32_t BUTTON_STYLES = 0x40300;
constexpr uint32_t BUTTON_CLASS_FLAG = 1;
constexpr uint32_t TEXT_ACCEPT = 1219;
constexpr uint32_t TEXT_DECLINE = 1220;
constexpr uint32_t PLACE_BUTTON = 259;
constexpr uint32_t PLACE_VIEW = 96;
constexpr uint32_t MEASURE_VIEW = 289;
constexpr float BUTTON_WIDTH = 100;
constexpr uint32_t VIEW_NOTIFY_CHANGED = 0x7FFFFFFF;

class CPtJoin : public CUiCtlMarginsInstance {
public:
    void OnCreate(void*) override {
        // The buttons are made before the view because the view's notifications can lead to
        // Refresh, which looks both of them up.
        for (auto [code, text] : {std::pair{PT_JOIN_CHILD_ACCEPT, TEXT_ACCEPT}, {PT_JOIN_CHILD_DECLINE, TEXT_DECLINE}}) {
            const FrameId button = FrameCreate(m_frameId, BUTTON_STYLES, code, UiCtlBtnProc,
                                               const_cast<char16_t*>(TextEncodeId(text)), nullptr);
            FrameSetClassFlags(button, UiCtlBtnProc, BUTTON_CLASS_FLAG, 0);
            FrameEnable(button, false);
        }
        // The page gets a pointer to the party word, not its value; kOwnParty is static, so the
        // pointer outlives this call.
        CtlViewPageDesc page{ROSTER_STYLE_INCOMING_INVITES_ONLY, PtRosterProc, const_cast<uint32_t*>(&kOwnParty)};
        FrameCreate(m_frameId, VIEW_STYLES, PT_JOIN_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
        Refresh();
        FrameRegisterBroadcast(m_frameId, UI_MSG_PARTY_LEADER);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == PT_JOIN_CHILD_VIEW) {
            // Count and view changes concern the parent and pass through with their data
            // unchanged; a selection is used up here.
            if (n.notifyId == PT_NOTIFY_COUNT)
                FrameNotifyParent(m_frameId, PT_NOTIFY_COUNT, n.data, nullptr);
            else if (n.notifyId == PT_NOTIFY_SELECTION)
                Refresh();
            else if (n.notifyId == VIEW_NOTIFY_CHANGED)
                FrameNotifyParent(m_frameId, VIEW_NOTIFY_CHANGED, n.data, nullptr);
            return;
        }
        if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        // Read at the moment of the click, so the answer goes to the invitation selected now;
        // without one nothing is sent.
        const uint32_t party = Selected();
        if (!party)
            return;
        if (n.childCode == PT_JOIN_CHILD_ACCEPT)
            PartyCliListAAnswer1(party);
        else if (n.childCode == PT_JOIN_CHILD_DECLINE)
            PartyCliListAAnswer2(party);
        else
            return;
        for (int32_t code : {PT_JOIN_CHILD_ACCEPT, PT_JOIN_CHILD_DECLINE})
            FrameEnable(FrameGetChild(m_frameId, code), false);
    }

    // The inviting party of the selected invitation, 0 without one.
    uint32_t Selected() const {
        // Starts zeroed, so a view without a page counts as no selection.
        PtSelection s{};
        if (const FrameId page = CtlViewGetPage(FrameGetChild(m_frameId, PT_JOIN_CHILD_VIEW)))
            FrameSendMsg(page, PT_ROSTER_MSG_GET_SELECTION, nullptr, &s);
        if (!s.valid)
            return 0;
        ASSERTMSG(s.memberType == MEMBER_TYPE_INVITE_IN, "selection.memberType == MEMBER_TYPE_INVITE_IN");
        ASSERTMSG(s.value, "selection.partyId");
        return s.value;
    }

    void Refresh() {
        const bool leader = PartyCliIsLeader();
        // A leader with a selection gets enabled buttons, a leader without one disabled buttons,
        // and anyone else hidden ones. For a non-leader the roster is not even asked.
        const bool enable = leader && Selected() != 0;
        for (int32_t code : {PT_JOIN_CHILD_ACCEPT, PT_JOIN_CHILD_DECLINE}) {
            const FrameId button = FrameGetChild(m_frameId, code);
            // Place leaves hidden buttons out, so the layout is only redone when the visibility
            // really flips.
            if (FrameIsShown(button) != leader) {
                FrameShow(button, leader);
                FrameInvalidateLayout(m_frameId);
            }
            FrameEnable(button, enable);
        }
    }

    void Place(FrameRect* m, Coord2f* occupied) override {
        FrameMarginsParams params{FrameMarginsParams::INPUT_MIN_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
        // The children take their room in this order; the view comes last and gets what the shown
        // buttons leave.
        for (int32_t code : {PT_JOIN_CHILD_DECLINE, PT_JOIN_CHILD_ACCEPT}) {
            const FrameId button = FrameGetChild(m_frameId, code);
            if (FrameIsShown(button))
                UiCtlMarginsPut(button, PLACE_BUTTON, m, occupied, &params);
        }
        UiCtlMarginsPut(FrameGetChild(m_frameId, PT_JOIN_CHILD_VIEW), occupied ? MEASURE_VIEW : PLACE_VIEW, m,
                        occupied);
    }

    static constexpr uint32_t kOwnParty = 0;
};

}  // namespace

uintptr_t PtJoinProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The param word is empty until the instance exists, so a broadcast before that is only passed
    // on.
    if (hdr->msgId == UI_MSG_PARTY_LEADER && hdr->param && *hdr->param)
        UiCtlInstanceGet<CPtJoin>(hdr)->Refresh();
    return UiCtlInstanceProc<CPtJoin>(hdr, data, result);
}
