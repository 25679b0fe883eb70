// The observer switch: a row of team buttons (one checked: the current party) and the
// overview button after a wider gap, wrapping into rows 25 units apart.
#include "Ui/Game/Party/PtObserve.h"

#include <algorithm>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Party/PtUtil.h"
#include "Ui/Services/UiTip.h"

namespace {

constexpr uint32_t TEAM_BUTTON_STYLES = 0x10A0000, OVERVIEW_BUTTON_STYLES = 0x2000000;
constexpr uint32_t TEXT_OVERVIEW_TIP = 1234;
constexpr uint32_t TIP_ANCHOR = 8, TIP_ALIGN = 1;
constexpr float TEAM_GAP = 1, OVERVIEW_GAP = 8, ROW_STEP = 25;

// The size is in bytes and takes in the terminating zero: a coded text of 5 units is passed as (5
// + 1) * 2 = 12.
void SetTip(FrameId button, const char16_t* coded) {
    FrameSetTip(button, 0, UiTipTextProc, const_cast<char16_t*>(coded), (StrLen(coded) + 1) * sizeof(char16_t));
    FrameSetTipPlacement(button, TIP_ANCHOR, TIP_ALIGN, Coord2f{0, 0});
}

bool IsOverview(FrameId button) {
    return FrameGetChildCode(button) == PT_OBSERVE_SWITCH_CHILD_OVERVIEW;
}

// m_party, the checked button and the button at depth 1 stand for the same party. Select moves the
// three together, and both a check by the user and the select message go through it.
class CPtObserveSwitch : public CUiCtlInstance {
public:
    // 0 until a team is selected; an overview record sent before that carries 0 as its party.
    uint32_t m_party = 0;

    // The child code is the party plus one, which OnChildNotify takes off again: party 3 has code
    // 4. The result is 0 where there is no such child, which is how OnCreate spots a second token
    // for the same party.
    FrameId Button(uint32_t party) const { return FrameGetChild(m_frameId, static_cast<int32_t>(party) + 1); }

    void OnCreate(void*) override {
        TArray<uint32_t> tokens;
        MissionCliGetTeams(&tokens);
        uint32_t first = 0;
        for (uint32_t token : tokens) {
            uint32_t party = 0;
            // The teams are the server's: a token without a party gets no button.
            if (!MissionCliTeamFromToken(token, 0, &party) || !party || Button(party)) {
                LogMsgAnsi(LOG_TYPE_ERROR, "PtObserveSwitch: team token %u without a party of its own", token);
                continue;
            }
            const FrameId button = FrameCreate(m_frameId, TEAM_BUTTON_STYLES, static_cast<int32_t>(party) + 1,
                                               PtObserveButtonProc, nullptr, nullptr);
            FrameSendMsg(button, PT_OBSERVE_BUTTON_MSG_SET_TEAM, PtWord(party), nullptr);
            SetTip(button, PtUtilGetTeamName(party));
            if (!first)
                first = party;
        }
        if (first)
            Select(first);
        else
            LogMsgAnsi(LOG_TYPE_ERROR, "PtObserveSwitch: the observed game has no team");
        // Created after the teams, because PtObserveSwitchMeasure takes the last button for the
        // overview. It is there even when no team got a button.
        const FrameId overview = FrameCreate(m_frameId, OVERVIEW_BUTTON_STYLES, PT_OBSERVE_SWITCH_CHILD_OVERVIEW,
                                             PtObserveButtonProc, nullptr, nullptr);
        SetTip(overview, TextEncodeId(TEXT_OVERVIEW_TIP));
    }

    void Select(uint32_t party) {
        if (party == m_party)
            return;
        const FrameId next = Button(party);
        // A party the switch has no button for (a record from elsewhere) leaves it as it is.
        if (!next) {
            LogMsgAnsi(LOG_TYPE_ERROR, "PtObserveSwitch: party %u has no button", party);
            return;
        }
        if (const FrameId current = m_party ? Button(m_party) : 0) {
            CtlSendMsgArg(current, CTL_BTN_MSG_SET_CHECKED, 0);
            FrameSetDepth(current, 0);
        }
        // Set before the check message: should the button answer with a checked notification, the
        // nested Select finds this party current and returns at once.
        m_party = party;
        CtlSendMsgArg(next, CTL_BTN_MSG_SET_CHECKED, 1);
        FrameSetDepth(next, 1);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (IsOverview(n.frameId)) {
            if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
                return;
            // The button's placement is its rectangle in the switch.
            Coord2f offset{}, size{};
            FrameGetPlacement(n.frameId, &offset, &size, nullptr, nullptr);
            // y grows upwards, so the second value is the top edge and the fourth the bottom:
            // offset (10, 5) with size (20, 20) gives 10, 25, 30, 5.
            PtObserveRecord record{offset.x, offset.y + size.y, offset.x + size.x, offset.y, m_party};
            FrameNotifyParent(m_frameId, PT_OBSERVE_NOTIFY_OVERVIEW, &record, nullptr);
        } else if (n.notifyId == CTL_BTN_NOTIFY_CHECKED) {
            const auto party = static_cast<uint32_t>(n.childCode - 1);
            // The parent is notified even when Select returned early because the party was already
            // current.
            Select(party);
            FrameNotifyParent(m_frameId, PT_OBSERVE_NOTIFY_PARTY, PtWord(party), nullptr);
        }
    }

    std::vector<FrameId> Buttons() const {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(m_frameId, FRAME_RELATION_CHILD_NEXT, c))
            out.push_back(c);
        return out;
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const std::vector<FrameId> buttons = Buttons();
        float x = 0, top = layout.height - PT_OBSERVE_BUTTON_SIDE;
        for (size_t i = 0; i < buttons.size(); ++i) {
            FrameSetRect(buttons[i], Coord2f{x, top}, Coord2f{PT_OBSERVE_BUTTON_SIDE, PT_OBSERVE_BUTTON_SIDE});
            // Looks one button ahead, since the wider gap goes before the overview. With a side of
            // S and three teams in one row, the x positions are 0, S + 1, 2S + 2 and 3S + 10.
            const bool overviewNext = i + 1 < buttons.size() && IsOverview(buttons[i + 1]);
            x += PT_OBSERVE_BUTTON_SIDE + (overviewNext ? OVERVIEW_GAP : TEAM_GAP);
            // x is already the left edge of the next button. It wraps when that button would pass
            // the right edge; an exact fit stays in the row, and a wrap drops the gap.
            if (x > layout.width - PT_OBSERVE_BUTTON_SIDE) {
                x = 0;
                top -= ROW_STEP;
            }
        }
    }

    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        *measure.size = PtObserveSwitchMeasure(static_cast<uint32_t>(Buttons().size()), measure.width);
    }
};

}  // namespace

// The first row is one button side high and each wrap adds 25; without buttons the size is 0 by 0.
Coord2f PtObserveSwitchMeasure(uint32_t buttons, float width) {
    // The overview button is the last: its own gap is the wider one.
    float sum = 0, widest = 0, height = buttons ? PT_OBSERVE_BUTTON_SIDE : 0;
    for (uint32_t i = 0; i < buttons; ++i) {
        const bool last = i + 1 == buttons;
        sum += PT_OBSERVE_BUTTON_SIDE + (last ? OVERVIEW_GAP : TEAM_GAP);
        widest = std::max(widest, sum + PT_OBSERVE_BUTTON_SIDE);
        // The last button opens no new row, as nothing follows it.
        if (!last && sum > width - PT_OBSERVE_BUTTON_SIDE) {
            sum = 0;
            height += ROW_STEP;
        }
    }
    return Coord2f{widest, height};
}

uintptr_t PtObserveSwitchProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case PT_OBSERVE_SWITCH_MSG_GET_PARTY:
            // The caller has to provide room for a whole uintptr_t, although the party is a
            // uint32_t.
            ASSERTMSG(result, "partyId");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CPtObserveSwitch>(hdr)->m_party;
            return 0;
        case PT_OBSERVE_SWITCH_MSG_SELECT:
            // A null record is ignored, and of a given one just the party is read.
            if (data)
                UiCtlInstanceGet<CPtObserveSwitch>(hdr)->Select(static_cast<const PtObserveRecord*>(data)->party);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CPtObserveSwitch>(hdr, data, result);
}
