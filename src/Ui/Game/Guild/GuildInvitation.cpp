/*
 * Builds one list row from an invitation record and keeps its countdown text current. Creation
 * takes the slot out of the record and drops the pointer; each later tick looks the invitation up
 * again by that slot. The window procedure sends the two selection messages to Look and passes the
 * remaining ones to the instance base. A press changes nothing in the row itself: it is reported
 * to the parent, and the highlight changes when a selection message comes back. The countdown
 * arithmetic sits in two stateless functions, whose result the row compares with what it last
 * showed.
 */
#include "Ui/Game/Guild/GuildInvitation.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Os/OsTime.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/UiApi.h"

namespace {

constexpr uint32_t TEXT_INVITER = 522, TEXT_HOURS_LEFT = 519, TEXT_MINUTES_LEFT = 520;
constexpr uint32_t GUILD_STYLES = 0x80000, TIME_STYLES = 0x88000;
constexpr uint32_t TEXT_OPTION = 16, SMALL_FONT_STYLE = 2;
constexpr uint32_t COLOR_UNSELECTED = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t MS_PER_MINUTE = 60000;

void SetCoded(FrameId text, const char16_t* coded) {
    if (text)
        FrameSendMsg(text, CTL_TEXT_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
}

class CGuildInvitation : public CUiCtlInstance {
public:
    uint32_t m_slot = 0;
    // Starts at a value GuildInviteGetTimeLeft cannot return (at most 8 hours or 59 minutes), so
    // the first Tick is sure to write the text.
    GuildInviteTimeLeft m_shown{~0u, ~0u};

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // data points at the create parameter, which is itself the record's pointer, hence the
        // double indirection.
        const auto* invite = *static_cast<const GuildCliInvite* const*>(data);
        ASSERTMSG(invite, "msg.createParam");
        m_slot = invite->slot;
        const FrameId guild = FrameCreate(m_frameId, GUILD_STYLES, GUILD_INVITATION_CHILD_GUILD, CtlTextProc,
                                          const_cast<char16_t*>(GuildNameLine(invite->guildName, invite->tag)),
                                          u"TxtGuild");
        CtlSendMsgArg(guild, CTL_TEXT_MSG_SET_FONT_STYLE, TEXT_OPTION);
        CTextWords date;
        TextAppendCodedInto(&date, ConstTimeFormatDateTime(OsTimeFromPackedDate(invite->valueB), false));
        const FrameId inviter = FrameCreate(
            m_frameId, 0, GUILD_INVITATION_CHILD_INVITER, CtlTextProc,
            const_cast<char16_t*>(TextEncode(TEXT_INVITER, TEXT_PARAM_LIT1, UiCarriedText(invite->inviter).c_str(),
                                             TEXT_PARAM_CODED2, date.Ptr(), TEXT_PARAM_END)),
            u"TxtInviter");
        CtlSendMsgArg(inviter, CTL_TEXT_MSG_SET_FONT_STYLE, SMALL_FONT_STYLE | TEXT_OPTION);
        // Kind 1 is the guest kind. The time child exists for this kind alone, and Tick uses its
        // presence as the test for having a countdown.
        if (invite->kind == 1) {
            const FrameId time = FrameCreate(m_frameId, TIME_STYLES, GUILD_INVITATION_CHILD_TIME, CtlTextProc, nullptr,
                                             u"TxtTime");
            CtlSendMsgArg(time, CTL_TEXT_MSG_SET_FONT_STYLE, SMALL_FONT_STYLE);
            // Must follow the creation of the time child: Tick fills the empty text and starts the
            // timer, and without the child it would return before doing either.
            Tick();
        }
        const FrameId select =
            FrameCreate(m_frameId, 0, GUILD_INVITATION_CHILD_SELECT, GmCtlSelectionProc, nullptr, u"Select");
        FrameSetDepth(select, -1);
        FrameApplyForm(m_frameId, u"GuildInvitation");
        // Sets the unselected colour at once, so the row does not depend on a first message from
        // the list.
        Look(false);
    }

    // The time left recounted; the text rewritten only when it shows something new.
    void Tick() {
        const GuildCliInvite* invite = GuildCliInviteGet(m_slot);
        // Returning here also skips the FrameSetTimer below, so a row whose invitation is gone
        // does not arm the timer again.
        if (!invite || !Child(GUILD_INVITATION_CHILD_TIME))
            return;
        const GuildInviteTimeLeft left =
            GuildInviteGetTimeLeft(invite->valueA, invite->arrivalMs, GuCliGetOps()->timeMs());
        if (left.hours != m_shown.hours || left.minutes != m_shown.minutes) {
            m_shown = left;
            SetCoded(Child(GUILD_INVITATION_CHILD_TIME), GuildInviteTimeLeftText(left));
        }
        FrameSetTimer(m_frameId, GUILD_INVITATION_TIMER, GUILD_INVITATION_TICK_SECONDS);
    }

    void Look(bool selected) {
        const uint32_t color = selected ? COLOR_SELECTED : COLOR_UNSELECTED;
        FrameSendMsg(Child(GUILD_INVITATION_CHILD_GUILD), CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
        CtlSendMsgArg(Child(GUILD_INVITATION_CHILD_SELECT), GM_CTL_SELECTION_MSG_SELECT, selected);
    }

    void OnTimer(void* data) override {
        if (static_cast<const FrameTimerMsg*>(data)->timerId == GUILD_INVITATION_TIMER)
            Tick();
    }

    void OnMouseHover(void* data) override {
        FrameSendMsg(Child(GUILD_INVITATION_CHILD_SELECT), GM_CTL_SELECTION_MSG_HOVER, data, nullptr);
    }

    void OnMouseDown(void* data) override {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(data);
        // Button 0 is the one that selects; presses of other buttons are ignored. Bit 0 of flags
        // turns the same press into the double-click notification.
        if (mouse.button != 0)
            return;
        FrameNotifyParent(m_frameId,
                          (mouse.flags & 1) ? GUILD_INVITATION_NOTIFY_DOUBLE_CLICK : GUILD_INVITATION_NOTIFY_SELECT,
                          nullptr, nullptr);
    }
};

}  // namespace

// The unsigned difference of the two clock values stays right when the millisecond clock wraps
// once between them. Example: age 100 on arrival and 30 minutes since give 130 elapsed and 350
// remaining, returned as {6, 0}.
GuildInviteTimeLeft GuildInviteGetTimeLeft(uint32_t minutesElapsed, uint32_t receiptMs, uint32_t nowMs) {
    // The server's age may be anything: the sum is made wide so that it cannot wrap.
    const uint64_t elapsed = uint64_t{minutesElapsed} + (nowMs - receiptMs) / MS_PER_MINUTE;
    // The narrowing cast loses nothing, because this branch is reached only with elapsed below
    // 480. An invitation past its time yields 0 and does not wrap.
    const uint32_t remaining =
        elapsed >= GUILD_GUEST_INVITE_MINUTES ? 0 : GUILD_GUEST_INVITE_MINUTES - static_cast<uint32_t>(elapsed);
    // Hours round up: 61 minutes give (61 + 59) / 60 = 2, exactly 60 give 1, and 59 fall through
    // to {0, 59}.
    if (remaining >= 60)
        return {(remaining + 59) / 60, 0};
    return {0, remaining};
}

const char16_t* GuildInviteTimeLeftText(const GuildInviteTimeLeft& left) {
    // A lapsed invitation, {0, 0}, takes the minutes text with the number 0.
    return left.hours ? TextEncode(TEXT_HOURS_LEFT, TEXT_PARAM_NUM1, left.hours, TEXT_PARAM_END)
                      : TextEncode(TEXT_MINUTES_LEFT, TEXT_PARAM_NUM1, left.minutes, TEXT_PARAM_END);
}

uintptr_t GuildInvitationProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case GUILD_INVITATION_MSG_UNSELECTED:
        case GUILD_INVITATION_MSG_SELECTED:
            UiCtlInstanceGet<CGuildInvitation>(hdr)->Look(hdr->msgId == GUILD_INVITATION_MSG_SELECTED);
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CGuildInvitation>(hdr, data, result);
}
